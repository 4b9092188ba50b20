/*
 * Gives a compound field its shared behaviour: a label to the left of its rectangle, a button
 * strip at its left edge and a line edit filling the rest. The derived class creates both children
 * and supplies press_button; the base lays them out, tracks the pointer over the strip and draws
 * the common ground. Pointer events set m_hovered first, a press on a hovered button sets
 * m_pressed, and a release over the field runs the action. Focus and menu events of the edit are
 * raised again on the field once the derived class has called the connect methods.
 */
#include "qd_gui/fields/gui_labelled_edit.h"

#include <FL/Fl_Group.H>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/private/gui_field_clip.h"

// Both children stay null here. A derived class has to set m_edit and m_label before a resize or
// an event arrives, since those paths follow the pointers untested. The two event names are kept
// as pointers, so their strings must outlive the field.
GuiLabelledEdit::GuiLabelledEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                                 const char* menu_show, const char* menu_item_selected, const int& button_width,
                                 const bool& keep_end_in_view)
    : GuiWidget(parent, x, y, w, h), m_menu_show(menu_show), m_menu_item_selected(menu_item_selected),
      m_button_width(button_width), m_keep_end_in_view(keep_end_in_view)
{}

void GuiLabelledEdit::disable()
{
    m_pressed = false;
    m_hovered = false;
    GuiWidget::disable();
}

// The label lies outside the field's own rectangle. With x 100, w 200, a button of 20 and a label
// text of 50, the label starts at 46 and ends 4 pixels before the field, while the edit starts at
// 120 and is 180 wide.
void GuiLabelledEdit::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    const int lw = label_width();
    m_label->resize(x - lw - 4, y + 1, lw, h - 2);
    m_edit->resize(x + m_button_width, y, w - m_button_width, h - 1);
    if (m_keep_end_in_view) m_edit->align_text_on_the_right();
    apply_children_constraints(x, y, w, h);
}

void GuiLabelledEdit::set_roundness(const GuiWidget::Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

bool GuiLabelledEdit::is_button_active() const { return is_enabled() && !m_edit->is_read_only(); }

bool GuiLabelledEdit::over_button() const
{
    return Gui::is_mouse_over_region(this, get_x() + 1, get_y() + 1, m_button_width, get_height());
}

int GuiLabelledEdit::process_event(const CoreString& event)
{
    // While the button is inactive the pointer state is left alone and a press does not hand the
    // focus to the edit from here.
    if (!is_button_active()) return GuiWidget::process_event(event);
    if (event == GuiEvents::s_mouse_down) {
        // The press relies on the hover state that earlier move and enter events left, and does
        // not measure the pointer again.
        if (m_hovered) {
            m_pressed = true;
            redraw();
            return 1;
        }
        m_edit->set_focus();
    } else if (event == GuiEvents::s_mouse_move) {
        const bool over = over_button();
        if (over != m_hovered) {
            m_hovered = over;
            redraw();
        }
    } else if (event == GuiEvents::s_mouse_up) {
        if (m_pressed) {
            // A release away from the field only lets the button go.
            const bool inside = Gui::is_mouse_over_widget(this);
            // The flag decides what a redraw during press_button shows: normally the button is
            // already up, and with the flag set it stays down until the action returns.
            if (!m_pressed_while_acting) m_pressed = false;
            if (inside) {
                GuiWidgetHandle alive(*this);
                press_button();
                // press_button may destroy the field, so no member may be touched after it unless
                // the handle still answers.
                if (!alive.get()) return 1;
            }
            m_pressed = false;
            redraw();
        }
    } else if (event == GuiEvents::s_mouse_leave) {
        m_hovered = false;
        redraw();
    } else if (event == GuiEvents::s_mouse_enter) {
        if (!m_hovered && over_button()) {
            m_hovered = true;
            redraw();
        }
    }
    return GuiWidget::process_event(event);
}

GuiWidgetDc* GuiLabelledEdit::draw_start(GuiDc& dc, const bool& pad_bare, const int& inset)
{
    using S = GuiColorScheme;
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return nullptr;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const int lw = label_width();
    // The padding joins label and field: the label's ground starts lw + 4 left of x and, being lw
    // + 4 + 1 wide, also covers the field's first pixel column.
    const int p = lw > 0 || pad_bare ? 4 : 0;
    const RUzuzVec3<unsigned char>& back = get_color(S::GROUP_NORMAL, S::ROLE_BACKGROUND);
    dc.draw_rectf(RUzuzVec4<int>(x - lw - p, y, lw + p + 1, m_label->get_height()), back);
    dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, w - inset, h - 2), back);
    const RUzuzVec3<unsigned char>& border = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
    const int ex = m_edit->get_x();
    wdc->draw_line(ex, y, ex, y + h, border.x, border.y, border.z, GuiWidgetDc::LINE_STYLE_SOLID);
    dc.draw_rectf(RUzuzVec4<int>(ex + 1, m_edit->get_y() + 1, m_edit->get_width() - 2, m_edit->get_height() - inset),
                  get_color(S::GROUP_NORMAL, S::ROLE_BASE));
    return wdc;
}

// A missing label counts as width 0, so this can be asked before the derived class has made one.
int GuiLabelledEdit::label_width() const { return m_label ? m_label->get_label_width() : 0; }

void GuiLabelledEdit::set_focus() { m_edit->set_focus(); }

void GuiLabelledEdit::redraw()
{
    // Tested because a redraw may be asked for before the edit exists.
    if (m_edit) m_edit->redraw();
    GuiWidget::redraw();
}

void GuiLabelledEdit::set_clip_region(const int& x, const int& y, const int& w, const int& h)
{
    // The region is stored as well as passed on, because apply_clipping computes the effective one
    // from it again, with the label's overhang added.
    m_clip[0] = x, m_clip[1] = y, m_clip[2] = w, m_clip[3] = h;
    GuiWidget::set_clip_region(x, y, w, h);
}

void GuiLabelledEdit::apply_clipping()
{
    if (!is_shown()) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    int ex = 0, ey = 0, ew = 0, eh = 0;
    gui_field_clip(*this, label_width() + 4, m_clip, ex, ey, ew, eh);
    set_effective_clip_region(ex, ey, ew, eh);
    if (Fl_Group* group = get_group()) {
        // The qualified call sets the group's rectangle alone: Fl_Group::resize would also move
        // and scale the children. init_sizes() then drops the sizes the group remembered, so that
        // a later resize starts from the present layout.
        group->Fl_Widget::resize(ex, ey, ew, eh);
        group->init_sizes();
    }
    if (Fl_Widget* router = get_widget(); router && router != get_group()) router->resize(x + 4, y, w - 4, h);
    apply_children_clipping();
}

void GuiLabelledEdit::connect_focus_forwarders()
{
    connect(*m_edit, GuiEvents::s_widget_focus_in, &GuiLabelledEdit::forward_focus, nullptr);
    connect(*m_edit, GuiEvents::s_widget_focus_out, &GuiLabelledEdit::forward_focus, nullptr);
}

void GuiLabelledEdit::connect_menu_forwarders()
{
    connect(*m_edit, GuiEvents::s_line_edit_menu_show, &GuiLabelledEdit::forward_menu_show, nullptr);
    connect(*m_edit, GuiEvents::s_line_edit_menu_item_selected, &GuiLabelledEdit::forward_menu_item_selected, nullptr);
}

void GuiLabelledEdit::forward_focus(GuiLineEdit&, const CoreString& event, void*) { raise_event(event); }

void GuiLabelledEdit::forward_menu_show(GuiLineEdit&, const EventObject::EventInfo& info, void*)
{
    // The event is rebuilt under the name given at construction and carries the edit's data on, so
    // listeners of the field still receive the menu.
    raise_event(EventObject::EventInfo(m_menu_show, info.get_data()));
}

void GuiLabelledEdit::forward_menu_item_selected(GuiLineEdit&, const EventObject::EventInfo& info, void*)
{
    raise_event(EventObject::EventInfo(m_menu_item_selected, info.get_data()));
}
