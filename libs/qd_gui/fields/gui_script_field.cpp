#include "qd_gui/fields/gui_script_field.h"

#include <FL/Fl_Group.H>

#include "qd_base/core_vector.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/private/gui_field_clip.h"

CORE_IMPLEMENT_CLASS(GuiScriptField, GuiWidget)

namespace {
const bool s_classes_made = (GuiScriptField::class_info(), true);

constexpr int k_height = 18;
constexpr int k_button = 18;

typedef GuiColorScheme S;

// "\r\n" is one line end, as "\n" is: scripts written elsewhere keep no
// carriage return inside a line.
CoreVector<CoreString> split_lines(const CoreString& script)
{
    CoreVector<CoreString> lines;
    const char* text = script.get_data();
    const unsigned length = script.get_length();
    unsigned start = 0;
    for (unsigned i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\n') continue;
        unsigned end = i;
        if (i < length && end > start && text[end - 1] == '\r') --end;
        lines.add(script.sub_string(start, end - start));
        start = i + 1;
    }
    return lines;
}

CoreString one_liner(const CoreString& script)
{
    CoreString out;
    const CoreVector<CoreString> lines = split_lines(script);
    for (unsigned i = 0; i < lines.get_count(); ++i) {
        if (i) out += ";";
        out += lines[i].get_trim_right();
    }
    return out;
}

CoreString preview(const CoreString& script)
{
    CoreString out;
    const CoreVector<CoreString> lines = split_lines(script);
    for (unsigned i = 0; i < lines.get_count() && i < 4; ++i) {
        out += lines[i];
        out += i == 3 ? "..." : "  ";
    }
    return out;
}
}  // namespace

GuiScriptField::GuiScriptField(GuiWidget& parent, const int& x, const int& y, const int& w, const CoreString& label)
    : GuiLabelledEdit(parent, x, y, w, k_height, s_event_script_menu_show, s_event_script_menu_item_selected,
                      k_button, false)
{
    set_focus_receiver(true);
    int tw = 0, th = 0;
    get_text_size(label, tw, th);
    m_label = new GuiLabel(*this, x - tw - 4, y + 1, tw, 16, label);
    m_label->set_active_constraints(false);
    m_edit = new GuiLineEdit(*this, x + k_button, y, w - k_button, 17, "");
    m_edit->set_active_constraints(false);
    m_edit->set_draw_decoration(false);
    m_edit->set_style(GuiLineEdit::STYLE_FLAT);
    m_edit->set_is_align_text_on_the_right(false);
    m_edit->set_read_only(true, true);
    connect(*m_edit, GuiEvents::s_line_edit_changed, &GuiScriptField::on_edit_changed, nullptr);
    connect(*m_edit, GuiEvents::s_line_edit_validate, &GuiScriptField::on_edit_validate, nullptr);
    connect_menu_forwarders();
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    set_clip_region(x - tw, y, w + tw, k_height);
}

// ---- Script -----------------------------------------------------------------------------------

void GuiScriptField::set_script(const CoreString& script)
{
    if (m_field_editable) {
        m_script = one_liner(script);
        m_edit->set_text(m_script, false);
    } else {
        m_script = script;
        m_edit->set_text(preview(script), false);
    }
    m_edit->deselect_all();
    m_edit->focus_on_cursor();
}

CoreString GuiScriptField::get_script() const { return m_field_editable ? one_liner(m_script) : m_script; }

void GuiScriptField::update_script_from_line_edit()
{
    if (!m_field_editable) return;
    CoreString text = m_edit->get_text();
    text.replace("\n", ";");
    m_script = text;
    on_value_changed();
}

void GuiScriptField::set_field_editable(const bool& editable)
{
    m_field_editable = editable;
    const bool read_only = !editable || m_read_only;
    m_edit->set_read_only(read_only, read_only);
    set_script(m_script);
}

void GuiScriptField::set_read_only(const bool& read_only, const bool&)
{
    const bool edit_read_only = !m_field_editable || read_only;
    m_edit->set_read_only(edit_read_only, edit_read_only);
    m_read_only = read_only;
}

void GuiScriptField::on_field_changed(GuiLineEdit&, CoreString&, void*) { update_script_from_line_edit(); }
void GuiScriptField::on_field_validate(GuiLineEdit&, CoreString&, void*) { update_script_from_line_edit(); }
void GuiScriptField::on_value_changed() { raise_event(s_event_script_validate); }

void GuiScriptField::on_edit_changed(GuiLineEdit& edit, const CoreString& event, void* data)
{
    CoreString name = event;
    on_field_changed(edit, name, data);
}

void GuiScriptField::on_edit_validate(GuiLineEdit& edit, const CoreString& event, void* data)
{
    CoreString name = event;
    on_field_validate(edit, name, data);
}

// ---- Shared members -----------------------------------------------------------------------------

void GuiScriptField::set_tooltip(const CoreString& tooltip) { m_edit->set_tooltip(tooltip); }
void GuiScriptField::deselect_text() { m_edit->deselect_all(); }
void GuiScriptField::enable() { GuiWidget::enable(); }

// ---- Button and pointer -----------------------------------------------------------------------

bool GuiScriptField::is_button_active() const { return is_enabled(); }

// ---- Drawing ----------------------------------------------------------------------------------

void GuiScriptField::draw(GuiDc& dc)
{
    GuiWidgetDc* wdc = draw_start(dc, true, 2);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), h = get_height();
    const RUzuzVec3<unsigned char>& border = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
    const S::Group text_group = is_enabled() ? S::GROUP_NORMAL : S::GROUP_DISABLED;
    if (m_pressed) {
        dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, 17, h - 2), get_color(S::GROUP_NORMAL, S::ROLE_SELECTION));
        if (m_custom_icon) {
            m_custom_icon->draw(false, x + 1, y + 2, false);
        } else {
            const RUzuzVec3<unsigned char>& c = get_color(text_group, S::ROLE_SELECTED_TEXT);
            wdc->draw_text("...", x + 5, y + h - 5, c.x, c.y, c.z);
        }
    } else {
        if (m_hovered)
            dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, 17, h - 2), get_color(S::GROUP_HIGHLIGHTED, S::ROLE_BACKGROUND));
        if (m_custom_icon) {
            m_custom_icon->draw(is_enabled() && !m_edit->is_read_only(), x + 1, y + 2, false);
        } else {
            const RUzuzVec3<unsigned char>& c = get_color(text_group, S::ROLE_FIELD_TEXT);
            wdc->draw_text("...", x + 5, y + h - 5, c.x, c.y, c.z);
        }
    }
    wdc->draw_round_frame(m_roundness, x, y, m_edit->get_width() + k_button, h, border.x, border.y, border.z);
}
