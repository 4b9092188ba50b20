/*
 * Joins a label, a selector area and a text edit into one field and translates the edit's events
 * into tag field events. The values are held twice: in m_values with their separators, for the
 * selector's menu, and as candidates in the edit, for completion. Edit events pass through private
 * forwarders to virtual handlers, which raise the field's own events. A selector press builds a
 * temporary list button from the arrays, copies the choice into the edit and reports it through
 * the same change handler. Both constructors must create the label and the edit before calling
 * build.
 */
#include "qd_gui/fields/gui_tag_field.h"

#include <FL/Fl_Group.H>

#include <cstring>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/private/gui_field_clip.h"

CORE_IMPLEMENT_CLASS(GuiTagField, GuiWidget)

namespace {

constexpr int k_height = 18;
constexpr int k_selector = 18;

// A copy is created under the same parent as its original, so the original must have one.
GuiWidget& parent_of(const GuiTagField& other) { return *other.get_parent(); }

// Compares only as many characters as the prefix has, so "separator2" matches "separator"; a
// shorter string fails at its terminator.
bool starts_with(const CoreString& s, const char* prefix)
{
    return std::strncmp(s.get_data(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

GuiTagField::GuiTagField(GuiWidget& parent, const int& x, const int& y, const int& w, const CoreString& label)
    : GuiLabelledEdit(parent, x, y, w, k_height, GuiEvents::s_tag_field_menu_show,
                      GuiEvents::s_tag_field_menu_item_selected, k_selector, true)
{
    set_focus_receiver(true);
    int tw = 0, th = 0;
    get_text_size(label, tw, th);
    m_label = new GuiLabel(*this, x - tw - 4, y + 1, tw, 16, label);
    // The edit begins right of the selector: a field 200 wide leaves it 182.
    m_edit = new GuiLineEdit(*this, x + k_selector, y, w - k_selector, 17, "");
    build();
    // The label stands left of the field's own rectangle, so the clip region has to reach out on
    // that side.
    set_clip_region(x - tw, y, w + tw, k_height);
}

// Copies the arrays and the look, but builds a new label and edit; of the edit's state only the
// text and the candidates are carried over. m_popup_list stays null, since it belongs to a press
// being handled on the original.
GuiTagField::GuiTagField(const GuiTagField& other)
    : GuiLabelledEdit(parent_of(other), other.get_x(), other.get_y(), other.get_width(), other.get_height(),
                      GuiEvents::s_tag_field_menu_show, GuiEvents::s_tag_field_menu_item_selected, k_selector, true),
      m_custom_icon(other.m_custom_icon), m_values(other.m_values), m_hints(other.m_hints),
      m_item_data(other.m_item_data), m_item_menu_style(other.m_item_menu_style)
{
    // These members belong to a base class, so they cannot stand in the initializer list.
    m_roundness = other.m_roundness;
    m_pressed = other.m_pressed;
    m_hovered = other.m_hovered;
    set_focus_receiver(true);
    const int x = get_x(), y = get_y(), w = get_width();
    const int tw = other.label_width();
    m_label = new GuiLabel(*this, x - tw - 4, y + 1, tw, 16, other.m_label->get_label());
    m_edit = new GuiLineEdit(*this, x + k_selector, y, w - k_selector, 17, "");
    build();
    m_edit->set_text(other.get_text(), false);
    // Separators are left out as in add_value, and the data array may be shorter than the values
    // or empty.
    for (unsigned i = 0; i < m_values.get_count(); ++i)
        if (!is_value_separator(m_values[i]))
            m_edit->add_candidate_value(m_values[i], i < m_item_data.get_count() ? m_item_data[i] : nullptr);
    set_clip_region(other.m_clip[0], other.m_clip[1], other.m_clip[2], other.m_clip[3]);
}

void GuiTagField::build()
{
    m_label->set_active_constraints(false);
    m_edit->set_active_constraints(false);
    m_edit->set_draw_decoration(false);
    m_edit->set_style(GuiLineEdit::STYLE_FLAT);
    m_edit->enable_canditates_popup_on_keypressed(true);
    // Both vertical sides are tied to the left and both horizontal ones to the top, so the field
    // keeps its size when the parent grows.
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    // Through forwarders, so that overrides of the virtual handlers hear the events.
    connect(*m_edit, GuiEvents::s_line_edit_value_edited, &GuiTagField::forward_value_edited, nullptr);
    // Both events go to one handler, which tells them apart by name.
    connect(*m_edit, GuiEvents::s_line_edit_changed, &GuiTagField::validate, nullptr);
    connect(*m_edit, GuiEvents::s_line_edit_validate, &GuiTagField::validate, nullptr);
    connect_focus_forwarders();
    connect(*m_edit, GuiEvents::s_key_down, &GuiTagField::forward_keypressed, nullptr);
    connect(*m_edit, GuiEvents::s_line_edit_candidates_popup_opening, &GuiTagField::forward_popup_opening, nullptr);
    connect_menu_forwarders();
}

// "{Colours}" and "{}" are separators, a lone "{" is a value. The length test also keeps n - 1
// from wrapping round on an empty string.
bool GuiTagField::is_value_separator(const CoreString& value)
{
    if (starts_with(value, "separator")) return true;
    const size_t n = std::strlen(value.get_data());
    return n >= 2 && value.get_data()[0] == '{' && value.get_data()[n - 1] == '}';
}

// ---- Overrides -------------------------------------------------------------------------------

void GuiTagField::set_tooltip(const CoreString& tooltip) { m_edit->set_tooltip(tooltip); }

// ---- Values ----------------------------------------------------------------------------------

void GuiTagField::set_read_only(const bool& read_only, const bool& greyed) { m_edit->set_read_only(read_only, greyed); }

// Replaces the arrays and the candidates together. The edit is handed the whole list, separators
// included, whereas add_value holds them back.
void GuiTagField::set_values(const CoreBasicArray<CoreString>& values, const CoreBasicArray<bool>& hints,
                             const CoreBasicArray<void*>& data)
{
    m_values = CoreVector<CoreString>(values);
    m_hints = CoreVector<bool>(hints);
    m_item_data = CoreVector<void*>(data);
    m_edit->set_candidate_values(values, data);
}

void GuiTagField::set_values(const CoreBasicArray<CoreString>& values, const CoreBasicArray<bool>& hints)
{
    m_values = CoreVector<CoreString>(values);
    m_hints = CoreVector<bool>(hints);
    // Data left from the previous list would otherwise be paired by index with the new values.
    m_item_data.remove_all();
    m_edit->set_candidate_values(values);
}

void GuiTagField::set_values(const CoreBasicArray<CoreString>& values)
{
    m_values = CoreVector<CoreString>(values);
    m_hints.remove_all();
    m_item_data.remove_all();
    m_edit->set_candidate_values(values);
}

// A separator is stored like any value, so that the menu can show it in its place.
void GuiTagField::add_value(const CoreString& value, const bool& hint, void* data)
{
    m_values.add(value);
    m_hints.add(hint);
    m_item_data.add(data);
    if (!is_value_separator(value)) m_edit->add_candidate_value(value, data);
}

// Empties the menu and the completion; the text in the edit is not touched here.
void GuiTagField::remove_all_values()
{
    m_values.remove_all();
    m_hints.remove_all();
    m_item_data.remove_all();
    m_edit->remove_all_candidate_values();
}

// ---- Events ----------------------------------------------------------------------------------

void GuiTagField::on_value_edited() { raise_event(GuiEvents::s_tag_field_value_edited); }
// Called for the edit's change events and also directly after a menu choice, so an override hears
// both.
void GuiTagField::on_value_changed() { raise_event(GuiEvents::s_tag_field_value_changed); }
void GuiTagField::on_value_validate(const GuiLineEdit::Validation&) { raise_event(GuiEvents::s_tag_field_value_validate); }

void GuiTagField::on_keypressed(GuiLineEdit&, const CoreString&, void*) { raise_event(GuiEvents::s_tag_field_selector_pressed); }

void GuiTagField::on_canditates_popup_opening(GuiLineEdit&, const CoreString&, void*) { raise_event(GuiEvents::s_tag_field_candidates_popup_opening); }

// The validation is read from the edit while its event is being handled, and only for the validate
// event.
void GuiTagField::validate(GuiLineEdit& edit, const CoreString& event, void*)
{
    if (event == GuiEvents::s_line_edit_validate) on_value_validate(edit.get_validation());
    else on_value_changed();
}

void GuiTagField::forward_value_edited(GuiLineEdit&, const CoreString&, void*) { on_value_edited(); }
void GuiTagField::forward_keypressed(GuiLineEdit& edit, const CoreString& event, void* data)
{
    on_keypressed(edit, event, data);
}

void GuiTagField::forward_popup_opening(GuiLineEdit& edit, const CoreString& event, void* data)
{
    on_canditates_popup_opening(edit, event, data);
}

void GuiTagField::on_selector_pressed()
{
    m_edit->lose_focus();
    // Raised before the menu is filled, so a listener may still replace the values and the menu
    // shows the new ones.
    raise_event(GuiEvents::s_tag_field_selector_pressed);
    m_popup_list = new GuiListButton(*this, get_x(), get_y() + get_height(), 5, 0);
    m_popup_list->set_item_style(m_item_menu_style);
    // The list button numbers selectable items only: the matching value is
    // preselected by its item number, separators not counted.
    int selected = -1;
    // For "A", "{Group}", "B", "separator", "C" the items are numbered 0, 1 and 2, so the text "C"
    // selects 2 although its array index is 4. Hints and data are read with i, the list button is
    // addressed with item.
    unsigned item = 0;
    for (unsigned i = 0; i < m_values.get_count(); ++i) {
        const CoreString& value = m_values[i];
        if (!is_value_separator(value)) {
            // The loop does not stop at a match, so the last of several equal values is
            // preselected; without a match -1 remains.
            if (value == get_text()) selected = int(item);
            m_popup_list->add_item(value, false, nullptr, i < m_item_data.get_count() ? m_item_data[i] : nullptr);
            if (i < m_hints.get_count()) m_popup_list->set_item_hint(item, m_hints[i]);
            ++item;
        } else if (starts_with(value, "separator")) {
            m_popup_list->add_separator("");
        } else {
            // Drops the two braces: "{Group}" has 7 characters and yields the 5 from index 1. "{}"
            // yields an empty title.
            const std::string text(value.get_data());
            m_popup_list->add_separator(text.substr(1, text.size() - 2).c_str());
        }
    }
    m_popup_list->set_selected_item_by_index(selected);
    // The choice is read straight afterwards, so this relies on show_menu returning only when the
    // menu is done.
    m_popup_list->show_menu();
    // The field may have been emptied meanwhile: the list button tells what was chosen.
    if (m_popup_list->get_selected_item_index() >= 0) {
        m_edit->set_text(m_popup_list->get_selected_item_name(), false);
        // As a completion choice does, so that get_item_data names the chosen value.
        m_edit->set_item_data(m_popup_list->get_selected_item_data());
        // Comes after both the text and the data are set, so listeners read a matching pair. It is
        // raised even if the chosen value equals the old text.
        on_value_changed();
    }
    m_popup_list->destroy();
    m_popup_list = nullptr;
}

// The area is shifted by one pixel to lie inside the frame: with the field at x 100 it takes 101
// to 118.
bool GuiTagField::over_button() const
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    const int x = get_x() + 1, y = get_y() + 1;
    return mx >= x && mx < x + k_selector && my >= y && my < y + get_height();
}

void GuiTagField::draw(GuiDc& dc)
{
    GuiWidgetDc* wdc = draw_start(dc, false, 1);
    // Without a widget drawing context nothing of the selector or the frame is painted.
    if (!wdc) return;
    using S = GuiColorScheme;
    const int x = get_x(), y = get_y(), h = get_height();
    const bool active = is_enabled() && !m_edit->is_read_only();
    const RUzuzVec3<unsigned char>& border = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
    if (m_pressed)
        dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, 17, h - 2), get_color(S::GROUP_NORMAL, S::ROLE_SELECTION));
    else if (m_hovered)
        dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, 17, h - 2), get_color(S::GROUP_HIGHLIGHTED, S::ROLE_BACKGROUND));
    // A custom icon replaces the magnifier and is also drawn inactive while pressed; the magnifier
    // reacts to hovering instead.
    if (m_custom_icon) m_custom_icon->draw(active && !m_pressed, x + 1, y + 2, false);
    else GuiResource::magnifier().draw(active, x + 2, y + 1, m_hovered);
    // Drawn last, over the fills, and measured from the edit's current width so that it encloses
    // selector and edit.
    wdc->draw_round_frame(m_roundness, x, y, m_edit->get_width() + k_selector, h, border.x, border.y, border.z);
}
