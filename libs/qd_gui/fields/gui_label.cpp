// The label's sources sit here, beside the line edit it edits its text in
// with; its header stays among the basic controls of core/.

#include "qd_gui/fields/gui_label.h"

#include "qd_application/app_object.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_line_edit.h"

// The macro pairs with CORE_DECLARE_CLASS in the header and names GuiWidget as the base;
// class_info(), called just below, belongs to this class registration.
CORE_IMPLEMENT_CLASS(GuiLabel, GuiWidget)

GuiLineEdit* GuiLabel::m_line_edit = nullptr;

namespace {
// The comma operator calls class_info() for its effect and yields true, so the call is made while
// this source's static objects are initialized and does not wait for a first label.
const bool s_classes_made = (GuiLabel::class_info(), true);

using S = GuiColorScheme;

// Reads null once the shared edit is destroyed or deleted.
GuiWidgetHandle& shared_edit_link()
{
    // Function-local, so the handle is built on the first call and does not depend on the order in
    // which other sources initialize their static objects.
    static GuiWidgetHandle s_link;
    return s_link;
}
}  // namespace

GuiLineEdit* GuiLabel::get_shared_line_edit()
{
    // The link is tested before the pointer is followed: once it reads null,
    // is_recursive_destroyed() is not called on a freed edit. An edit still allocated but already
    // being destroyed counts as gone too.
    if (m_line_edit && (!shared_edit_link().get() || m_line_edit->is_recursive_destroyed())) m_line_edit = nullptr;
    return m_line_edit;
}

GuiLabel::GuiLabel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const CoreString& label)
    : GuiWidget(parent, x, y, w, h),
      m_text_color(get_color(S::GROUP_NORMAL, S::ROLE_TEXT)),
      m_text_selected_color(get_color(S::GROUP_NORMAL, S::ROLE_SELECTION)),
      m_disabled_text_color(get_color(S::GROUP_DISABLED, S::ROLE_SELECTION)),
      m_label(label),
      m_click(std::make_unique<ClickRecord>())
{
    m_click->label = this;
}

GuiLabel::~GuiLabel()
{
    // The pending decision must not run on the freed label.
    gui_app_services(get_application()).get_app_object().remove_timer(&GuiLabel::on_click_timer, m_click.get());
    // Only the label that currently holds the edit clears the static pointer, because the edit
    // goes with its parent. Any other label leaves it to its holder.
    if (GuiLineEdit* edit = get_shared_line_edit(); edit && edit->get_parent() == this) m_line_edit = nullptr;
}

void GuiLabel::set_label(const CoreString& label)
{
    // An edit that ends with the text unchanged stops here, so it raises no rename event.
    if (label == m_label) return;
    m_label = label;
    raise_event(GuiEvents::s_label_renamed);
    redraw();
}

int GuiLabel::get_label_width() const
{
    int w = 0, h = 0;
    get_text_size(m_label, w, h);
    return w;
}

void GuiLabel::set_text_color(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    set_text_color(RUzuzVec3<unsigned char>(r, g, b));
}

void GuiLabel::set_text_color(const RUzuzVec3<unsigned char>& color)
{
    if (color == m_text_color) return;
    m_text_color = color;
    redraw();
}

void GuiLabel::set_text_selected_color(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    set_text_selected_color(RUzuzVec3<unsigned char>(r, g, b));
}

void GuiLabel::set_text_selected_color(const RUzuzVec3<unsigned char>& color)
{
    if (color == m_text_selected_color) return;
    m_text_selected_color = color;
    redraw();
}

void GuiLabel::set_editable(const bool& editable)
{
    if (editable == m_editable) return;
    m_editable = editable;
    // The focus right follows the flag, since the way to the edit box in process_event leads
    // through a label that has the focus.
    set_focus_receiver(editable);
}

void GuiLabel::set_justification(const Justify& justification)
{
    if (justification == m_justification) return;
    m_justification = justification;
    redraw();
}

// ---- Events ----------------------------------------------------------------------------------------------------

int GuiLabel::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_widget_focus_in || event == GuiEvents::s_widget_focus_out) {
        // Focus changes the text colour only where the label can hold it, so a plain label leaves
        // both events to the base class.
        if (!m_editable) return GuiWidget::process_event(event);
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_down) {
        if (!m_editable) {
            // Without an edit to tell apart from an activation there is nothing to wait for, so
            // the double click acts at once.
            if (Gui::is_double_click()) raise_event(GuiEvents::s_label_activate);
            return 1;
        }
        if (has_focus()) {
            // One timer serves a whole double click. A press at 0 ms arms it, a press at 120 ms
            // finds armed set and adds nothing, and the callback at 250 ms decides once for both.
            if (!m_click->armed) {
                m_click->armed = true;
                gui_app_services(get_application()).get_app_object().add_timer(250, &GuiLabel::on_click_timer, m_click.get(), true);
            }
        } else {
            set_focus();
        }
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiLabel::on_click_timer(void* data)
{
    ClickRecord& record = *static_cast<ClickRecord*>(data);
    GuiLabel* label = record.label;
    // A label destroyed meanwhile (its deletion still to come) opens nothing.
    if (!label || label->is_recursive_destroyed()) {
        record.armed = false;
        return;
    }
    // Listeners and the virtual hooks may destroy the label, so the handle is asked after each of
    // them.
    GuiWidgetHandle self(*label);
    if (Gui::is_double_click()) {
        label->raise_event(GuiEvents::s_label_activate);
        if (self.get()) label->on_activate();
    } else {
        label->raise_event(GuiEvents::s_label_edit);
        if (self.get()) label->on_edit();
    }
    // The record is owned by the label and freed with it, so it is written only while the label
    // lives. It is cleared last: a press handled during the calls above starts no second timer.
    if (self.get()) record.armed = false;
}

void GuiLabel::on_edit()
{
    gui_app_services(get_application()).get_app_object().remove_timer(&GuiLabel::on_click_timer, m_click.get());
    m_editing = true;
    redraw();
    display_edit_box();
}

void GuiLabel::display_edit_box()
{
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    GuiLineEdit* edit = get_shared_line_edit();
    if (edit) {
        // One pixel is left free on each side so that the frame drawn by draw() stays visible: a
        // label at 10, 20 of 100 by 18 puts the edit at 11, 21 with 98 by 16.
        edit->resize(x + 1, y + 1, w - 2, h - 2);
        if (edit->get_parent() != this) edit->set_parent(this);
        if (edit->get_text() != m_label) edit->set_text(m_label, false);
    } else {
        edit = new GuiLineEdit(*this, x + 1, y + 1, w - 2, h - 2, "");
        m_line_edit = edit;
        shared_edit_link() = GuiWidgetHandle(*edit);
        edit->set_style(GuiLineEdit::STYLE_FLAT);
        edit->set_text(m_label, false);
        // With tab navigation off, the keypad's Enter makes the edit lose the focus and does not
        // pass it to the next widget.
        edit->enable_tab_navigation(false);
    }
    // The edit is reused, so what the previous editing connected goes before the new connections
    // are made; otherwise handlers would pile up with each opening.
    edit->remove_all_connection();
    // Shown first: showing a hidden field moves its caret to the end.
    edit->show();
    edit->select_all();
    edit->set_focus();
    // Connected after set_focus, so that an event raised while the focus moves here cannot end the
    // edit that is just opening.
    connect(*edit, GuiEvents::s_widget_focus_out, &GuiLabel::on_edit_end, nullptr);
    connect(*edit, GuiEvents::s_line_edit_changed, &GuiLabel::on_edit_end, nullptr);
    if (GuiWindow* window = get_window()) connect(*window, GuiEvents::s_mouse_down, &GuiLabel::on_edit_end, nullptr);
}

void GuiLabel::on_edit_end(GuiWidget&, const CoreString& event, void*)
{
    GuiLineEdit* edit = get_shared_line_edit();
    // Several events can report the same ending: Enter raises the change event and then takes the
    // focus away. The first one ends the editing, and later ones, as well as window presses
    // outside an editing, return here.
    if (!edit || !edit->is_shown() || !m_editing) return;
    // The window also reports presses that land on the label itself, which place the caret in the
    // edit and must not close it.
    if (event == GuiEvents::s_mouse_down && Gui::is_mouse_over_widget(this)) return;
    GuiWidgetHandle self(*this);
    // A rename listener may destroy the label or the shared edit, so the handle is tested next and
    // the edit is fetched again before it is hidden.
    set_label(edit->get_text());
    if (!self.get()) return;
    if ((edit = get_shared_line_edit())) edit->hide();
    m_editing = false;
    redraw();
}

// ---- Drawing -------------------------------------------------------------------------------------------------------

void GuiLabel::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    if (!is_enabled()) {
        // The disabled look comes first and returns, so a disabled label shows neither the focus
        // colour nor the editing box.
        const RUzuzVec3<unsigned char>& c = m_disabled_text_color;
        wdc->draw_text(m_label, x, y, w, h, c.x, c.y, c.z, m_justification);
        return;
    }
    if (m_editing) {
        wdc->draw_rectf(x, y, w, h, 80, 80, 80);
        wdc->draw_rect(x, y, w, h, 40, 40, 40);
    }
    const RUzuzVec3<unsigned char>& c = has_focus() ? m_text_selected_color : m_text_color;
    wdc->draw_text(m_label, x, y, w, h, c.x, c.y, c.z, m_justification);
}
