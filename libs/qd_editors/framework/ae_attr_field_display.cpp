// What a row shows (label, marks, tooltip), how it draws, and how it takes
// the mouse and passes the keyboard focus through the panel's editors.
#include <algorithm>
#include <utility>

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_attr_filename_field.h"
#include "qd_editors/editors/ae_attr_modifier.h"
#include "qd_editors/editors/ae_attr_string.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/fields/gui_script_field.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {

// The first click is shared by every row: a press on one label and the
// release on another still pair up.
int s_first_click_button = -1;
int s_first_click_x = 0;
int s_first_click_y = 0;

constexpr unsigned int k_tooltip_entries = 20;

const char* const k_sticky_label = "StickyLabel";
const char* const k_sticky_tooltip = "StickyTooltip";

CoreString custom_text(const AEAttrField& row, const char* key)
{
    CoreString text;
    row.get_custom_data(CoreCustomData::get_custom_data_key(key), text);
    return text;
}

// Each component times f, held within a byte (a plain cast of 1.1 x 240 wraps to a dark value).
RUzuzVec3<unsigned char> scaled(const RUzuzVec3<unsigned char>& c, const double& f)
{
    // The cap comes before the cast, so 240 x 1.1 = 264 is held at 255. Fractions are cut off: 255
    // x 0.9 = 229.5 gives 229.
    auto one = [&](const unsigned char& v) { return static_cast<unsigned char>(std::min(255.0, double(v) * f)); };
    return RUzuzVec3<unsigned char>(one(c.x), one(c.y), one(c.z));
}

}  // namespace

// Builds the label in a fixed order: base text, face, measured size, attribute count, mixed mark.
// The text is measured before the count and the mark are added, since their widths are accounted
// for separately.
void AEAttrField::update_label()
{
    const OfAttr* last = get_attr();
    if (!last) return;
    if (last->get_type() == OfAttr::TYPE_ACTION) {
        m_label = CoreString();
        m_label_size = RUzuzVec2<int>(0, 0);
        return;
    }
    const OfAttr* first = m_attrs[0] ? m_attrs[0] : last;
    CoreString label = first->get_name().get_title();
    const CoreString sticky = custom_text(*this, k_sticky_label);
    if (!sticky.is_empty()) label = sticky.get_title();
    // The font keeps its face between calls, so weight and style go back to normal first.
    // Otherwise a row that was once bold or italic would stay so.
    GuiFont& font = get_font();
    font.set_weight(GuiFont::WEIGHT_NORMAL);
    font.set_style(GuiFont::STYLE_NORMAL);
    if (m_has_instance_attr && !m_has_editable_object_attr) {
        if (m_has_localized_attr) font.set_weight(GuiFont::WEIGHT_BOLD);
        else font.set_style(GuiFont::STYLE_ITALIC);
    }
    if (!m_muted_attrs.is_empty()) {
        font.set_style(GuiFont::STYLE_ITALIC);
        label = "(" + label + ")";
    }
    // Measuring is the dear part of a build: only a new text or face is measured.
    if (!m_label_measured || label != m_measured_text || m_measured_weight != int(font.get_weight()) ||
        m_measured_style != int(font.get_style())) {
        int w = 0, h = 0;
        get_text_size(" (m)", w, h);
        m_mixed_mark_size = RUzuzVec2<int>(w, h);
        int lw = 0, lh = 0;
        get_text_size(label, lw, lh);
        // The width of " (m)" is reserved whether or not the mark is shown, so the layout holds
        // still when values turn mixed. An 80 pixel label with a 20 pixel mark gives 100, and the
        // drawing code takes the 20 off again while the mark is absent.
        m_label_size = RUzuzVec2<int>(lw + w, std::max(lh, h));
        // Stored before the count is added below. If the cached size included the count, each
        // later call would widen the label by it again.
        m_measured_size = m_label_size;
        m_measured_text = label;
        m_measured_weight = int(font.get_weight());
        m_measured_style = int(font.get_style());
        m_label_measured = true;
    } else {
        m_label_size = m_measured_size;
    }
    const AEWidget* panel = get_panel();
    const unsigned int n = m_modifiable_attrs.get_count();
    // Sticky mode shows the count from one attribute on, otherwise it takes two. Three modifiable
    // attributes give " [3]", whose width is measured on each pass because the cache leaves it
    // out.
    if ((panel && panel->is_in_sticky_mode()) ? n >= 1 : n >= 2) {
        CoreString count = " [";
        count += n;
        count += "]";
        int cw = 0, ch = 0;
        get_text_size(count, cw, ch);
        m_label_size.x += cw;
        m_label_size.y = std::max(m_label_size.y, ch);
        label += count;
    }
    if (m_value_mixed) label += " (m)";
    m_label = label;
    redraw();
}

void AEAttrField::update_tooltip()
{
    const OfAttr* last = get_attr();
    if (!last) return;
    CoreString tip = last->get_name().get_title();
    tip += "\n";
    const CoreString& doc = last->get_doc();
    tip += doc.is_empty() ? CoreString("No documentation.") : doc;
    const CoreString sticky = custom_text(*this, k_sticky_tooltip);
    if (!sticky.is_empty()) {
        tip += sticky;
        // The tidying runs on the whole text so far, not just on the sticky part: a lower-case
        // first letter of the title becomes a capital, and a full stop is added unless the text
        // already ends in one.
        std::string t(tip.get_data(), tip.get_length());
        if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = char(t[0] - 'a' + 'A');
        if (t.empty() || t.back() != '.') t += ".";
        tip = CoreString(t.c_str());
    }
    const AEWidget* panel = get_panel();
    const unsigned int n = m_modifiable_attrs.get_count();
    const bool sticky_mode = panel && panel->is_in_sticky_mode();
    const bool several_selected = panel && panel->get_selection().get_count() > 1;
    // The list appears for several attributes, for a single one in sticky mode, and for a single
    // one while more than one object is selected, to tell which object the row reaches.
    if (n > 1 || (sticky_mode && n >= 1) || (several_selected && n == 1)) {
        tip += "\n\nApplies for:\n";
        for (unsigned int i = 0; i < n; ++i) {
            if (n > 1) {
                tip += i + 1;
                tip += ". ";
            }
            const OfObject* o = m_modifiable_attrs[i]->get_parent_object();
            if (o) tip += o->get_full_name();
            if (i + 1 == k_tooltip_entries) {
                tip += "\n...";
                break;
            }
            tip += "\n";
        }
    }
    set_tooltip(tip);
}

// Refreshes the texts first, then the modifier strip. The strip is created the first time the row
// has modifiers and is only hidden when they go, so a set m_modifier alone does not mean that it
// takes up room.
void AEAttrField::update_display()
{
    update_label();
    update_tooltip();
    if (m_has_modifiers) {
        if (!m_modifier) m_modifier = new AEAttrModifier(*this);
        else m_modifier->update_state();
        if (m_sub_widget_disabled) m_modifier->disable();
        else m_modifier->enable();
    } else if (m_modifier) {
        m_modifier->hide();
    }
    redraw();
}

RUzuzVec2<int> AEAttrField::get_modifier_size() const
{
    return m_modifier && m_has_modifiers ? m_modifier->get_size() : RUzuzVec2<int>(0, 0);
}

bool AEAttrField::has_expression_button() const
{
    return m_modifier && (m_modifier->get_flags() & AEAttrModifier::FLAG_EXPRESSION);
}

bool AEAttrField::has_shading_variable_button() const
{
    return m_modifier && (m_modifier->get_flags() & AEAttrModifier::FLAG_SHADING_VARIABLE);
}

// Changes the editor's height by delta and fits the row to it. A 20 pixel editor with delta 10 and
// a 16 pixel label gives a row of 30, or of 46 in bottom layout, where the label's height is
// added. A hidden editor leaves just the label's height.
void AEAttrField::update_height(const int& delta)
{
    if (!m_edit_widget) return;
    m_edit_widget->set_size(m_edit_widget->get_x(), m_edit_widget->get_y(), m_edit_widget->get_width(),
                            std::max(1, m_edit_widget->get_height() + delta));
    int h = m_edit_widget->get_height();
    if (m_edit_widget->is_bottom_layout()) h += m_label_size.y;
    if (m_edit_widget->is_hidden()) h = m_label_size.y;
    // Naming the base class here bypasses any resize override of the row. The group lays out
    // afterwards, once the new height is in place.
    GuiWidget::resize(get_x(), get_y(), get_width(), std::max(1, h));
    m_group->rebuild_layout(m_index);
}

// Any one of the reasons below greys the label. Being read-only counts only while nothing can be
// localized, because a localizable row still offers that action.
RUzuzVec3<unsigned char> AEAttrField::get_label_color() const
{
    const OfAttr* last = get_attr();
    const bool grey = !is_enabled() || m_any_cam_disabled || !m_muted_attrs.is_empty() ||
                      !m_disabled_attrs.is_empty() || (m_read_only && m_localizable_attrs.is_empty());
    GuiColorScheme::Role role = GuiColorScheme::ROLE_TEXT;
    if (m_any_using_override) role = GuiColorScheme::ROLE_REFERENCED;
    else if (last && last->is_overriden()) role = GuiColorScheme::ROLE_OVERRIDDEN;
    const RUzuzVec3<unsigned char>& c =
        get_color(grey ? GuiColorScheme::GROUP_DISABLED : GuiColorScheme::GROUP_NORMAL, role);
    return !grey && m_hovered ? scaled(c, 1.1) : c;
}

// Width in which the label is drawn: the shown text, or the room before the modifier strip if that
// is smaller. The result can be negative when the label is short, and draw() raises it to zero.
int AEAttrField::get_label_box_width() const
{
    if (is_bottom_layout()) return m_label_size.x - int(get_x_margin()) - 12;
    const int label = m_label_size.x - (m_value_mixed ? 0 : m_mixed_mark_size.x);
    // With a label size of 100, an unshown mark of 20, a widest strip of 30, an offset of 10, a
    // strip of 16 and a gap of 5, the room is 30 + 10 - 16 - 5 + 100 = 119, so the text's 80 wins.
    return std::min(label, int(m_max_modifier_width) + int(m_widget_x_offset) - int(get_modifier_size().x) -
                               s_label_gap + m_label_size.x);
}

// With a label size of 100, a mark of 20 and a gap of 5, an unmixed row needs max(100, 85) = 100
// and a mixed one max(100, 105) = 105.
int AEAttrField::get_label_column_width() const
{
    const int shown = m_label_size.x - (m_value_mixed ? 0 : m_mixed_mark_size.x);
    return std::max(m_label_size.x, shown + s_label_gap);
}

// Paints in layers on top of the base class: background, groove, triangle, then the label with its
// strike and underline. Damage level 1 stops after the base class, level 2, which the hover step
// of process_event() asks for, repaints just the label, and other levels paint everything.
void AEAttrField::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const unsigned char damage_level = get_damage();
    if (damage_level == 1) return;
    const bool full = damage_level != 2;
    const OfAttr* last = get_attr();
    const AEWidget* panel = get_panel();
    const bool drawable = last && !((!panel || !const_cast<AEWidget*>(panel)->is_ask_rebuild()) &&
                                    last->get_type() == OfAttr::TYPE_ACTION);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    const GuiColorScheme::Group group = !is_enabled() ? GuiColorScheme::GROUP_DISABLED : GuiColorScheme::GROUP_NORMAL;
    const RUzuzVec3<unsigned char>& background = get_color(group, GuiColorScheme::ROLE_BACKGROUND);
    const bool bottom = is_bottom_layout();
    const int margin = int(get_x_margin());
    const int strip = get_modifier_size().x;
    if (full) {
        // A row with m_range_in_row.y at 0 fills its own rectangle. Of the others, the one with x
        // at 0 fills the whole group width and the rest fill nothing, so they don't paint over
        // their neighbours.
        if (m_range_in_row.y == 0) dc.draw_rectf(get_x(), get_y(), get_width(), get_height(), background.x,
                                                  background.y, background.z);
        else if (m_range_in_row.x == 0)
            dc.draw_rectf(get_x(), get_y(), m_group->get_width(), get_height(), background.x, background.y,
                          background.z);
    }
    if (full && drawable && wdc) {
        // The groove starts 3 pixels past the shown text and ends 3 before the modifier strip, or
        // 4 before the right edge in bottom layout. An unshown mark's width is taken off, so no
        // hole follows the text.
        int x1 = get_x() + m_label_size.x + 3 + margin + (bottom ? 12 : 0) - (m_value_mixed ? 0 : m_mixed_mark_size.x);
        int x2 = bottom ? get_x() + get_width() - 4
                        : int(m_widget_x_offset) + m_label_size.x + get_x() + margin + int(m_max_modifier_width) -
                              strip - 3;
        const int y = get_y() + m_label_size.y / 2;
        if (x1 < x2) {
            const RUzuzVec3<unsigned char>& light = get_color(group, GuiColorScheme::ROLE_LIGHT);
            const RUzuzVec3<unsigned char>& border = get_color(group, GuiColorScheme::ROLE_BORDER);
            wdc->draw_line(x1, y, x2, y, light.x, light.y, light.z, GuiWidgetDc::LINE_STYLE_SOLID);
            wdc->draw_line(x1, y + 1, x2, y + 1, border.x, border.y, border.z, GuiWidgetDc::LINE_STYLE_SOLID);
        }
    }
    if (full && bottom)
        (m_expanded ? GuiResource::down_triangle_label() : GuiResource::right_triangle_label())
            .draw(get_x() + 2, get_y() - 1);
    if (!drawable) return;
    const int lx = get_x() + margin + (bottom ? 12 : 0);
    const int box_w = bottom ? m_label_size.x - lx + get_x() : get_label_box_width();
    // The label area is cleared on each pass, because a hover repaint skips the full background
    // above and would otherwise draw over the old text.
    dc.draw_rectf(lx, get_y(), std::max(0, box_w), m_label_size.y, background.x, background.y, background.z);
    const RUzuzVec3<unsigned char> color = get_label_color();
    const GuiFont& font = get_font();
    if (bottom || !wdc)
        dc.draw_text(m_label, lx, get_y() + m_label_size.y - font.get_descent(), color.x, color.y, color.z);
    else
        wdc->draw_text_clampable(m_label, lx, get_y(), std::max(0, box_w), font.get_height() + font.get_descent(),
                                 color.x, color.y, color.z, true, false, false);
    if (!wdc) return;
    int tw = 0, th = 0;
    // Measured anew because m_label_size may include a reserved but unshown mark, and the lines
    // below have to match the text as drawn.
    get_text_size(m_label, tw, th);
    if (!m_disabled_attrs.is_empty())
        wdc->draw_line(lx, get_y() + th / 2, lx + tw, get_y() + th / 2, color.x, color.y, color.z,
                       GuiWidgetDc::LINE_STYLE_SOLID);
    if (m_any_using_override || (last && last->is_overriden())) {
        const RUzuzVec3<unsigned char> under = scaled(color, 0.9);
        const int uy = get_y() + th - font.get_descent() + 2;
        wdc->draw_line(lx, uy, lx + tw, uy, under.x, under.y, under.z, GuiWidgetDc::LINE_STYLE_SOLID);
    }
}

// Tells whether there is something to pop up. If the row has no menu of its own or the panel
// allows none, the panel's parent is asked through an event to fill it.
bool AEAttrField::fill_label_menu(GuiMenu& menu)
{
    AEWidget* panel = get_panel();
    if (panel && can_build_popup_menu() && panel->is_allow_contextual_menu()) {
        build_popup_menu(menu);
        return true;
    }
    GuiWidget* parent = panel ? panel->get_parent() : nullptr;
    if (!parent) return false;
    // The pair lives on this stack frame, so a handler has to use it during raise_event() and must
    // not keep its address.
    std::pair<OfAttr*, GuiMenu*> request(get_attr(), &menu);
    parent->raise_event(EventObject::EventInfo("EVT_ID_AE_WIDGET_POPUP_MENU", &request));
    return !menu.get_items().is_empty();
}

// A null menu turns this into a question: the result says whether there would be entries, and
// nothing is built. process_event() asks that way before it creates a menu.
bool AEAttrField::fill_row_menu(GuiMenu* menu)
{
    AEWidget* panel = get_panel();
    if (!panel) return false;
    const CoreVector<OfObject*>& objects = m_custom_attr_objects.get_items();
    const CoreVector<OfContext*>& contexts = m_cam_contexts.get_items();
    const bool custom = panel->can_build_custom_attribute_menu(m_custom_attrs, objects);
    const bool cam = panel->can_build_CAM_menu(m_cam_attrs, contexts);
    if (menu && custom) {
        AEWidget::CustomAttrMenuParam p;
        p.attributes = &m_custom_attrs;
        p.objects = &objects;
        p.group_name = m_group->get_group_name();
        p.create = m_group->get_action("Create in group");
        p.remove = get_action("Remove");
        p.edit = get_action("Edit");
        p.remove_all_in_group = m_group->get_action("Remove All in group");
        p.remove_all = get_action("Remove All");
        AEWidget::build_custom_attribute_menu(*menu, p);
    }
    if (menu && cam) {
        AEWidget::CamMenuParam p;
        p.attributes = &m_cam_attrs;
        p.contexts = &contexts;
        p.create = get_action("Create CAM");
        p.edit = get_action("Edit CAM");
        p.remove = get_action("Remove CAM");
        p.remove_all = get_action("Remove All CAMs");
        p.disable = get_action("Disable CAM");
        p.enable = get_action("Enable CAM");
        AEWidget::build_CAM_menu(*menu, p);
    }
    return custom || cam;
}

// Returns 1 when the row consumes the event. Events over the label are dealt with first, then
// right clicks elsewhere for the row menu. What is left outside the label marks the row as hovered
// and goes to the base class.
int AEAttrField::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_widget_hide) return 0;
    const OfAttr* last = get_attr();
    if (!last || last->get_type() == OfAttr::TYPE_ACTION) return 0;
    const bool down = event == GuiEvents::s_mouse_down;
    const bool up = event == GuiEvents::s_mouse_up;
    const int button = int(Gui::get_event_mouse_button());
    // The flag is tested first, so a stream of mouse moves asks for one label repaint and not for
    // one per move.
    auto hover = [&] {
        if (m_hovered) return;
        m_hovered = true;
        damage(2);
    };
    auto record_click = [&] {
        // A press already on record is kept; a second button pressed meanwhile does not replace
        // it.
        if (s_first_click_button != -1) return;
        s_first_click_button = button;
        Gui::get_absolute_mouse_coords(this, s_first_click_x, s_first_click_y);
    };
    const GuiWindow* window = get_window();
    const int wx = window ? window->get_x() : 0;
    const int wy = window ? window->get_y() : 0;
    if (Gui::is_mouse_over_region(this, get_x(), get_y(), m_label_size.x, m_label_size.y)) {
        if (event == GuiEvents::s_mouse_enter || event == GuiEvents::s_mouse_move) hover();
        if (down) {
            record_click();
            return 1;
        }
        if (up && button == Gui::MOUSE_BUTTON_ID_RIGHT) {
            // Owned by the row while it runs; destroyed after the popup returns.
            GuiMenu* menu = new GuiMenu(this);
            if (fill_label_menu(*menu)) menu->popup(wx + get_x(), wy + get_y() + m_label_size.y);
            menu->destroy();
            return 1;
        }
        if (up) {
            if (button == s_first_click_button) s_first_click_button = -1;
            // Only a release within the left margin, ahead of the text, folds or unfolds the row.
            // A release on the text itself is consumed without effect.
            if (is_bottom_layout() &&
                Gui::is_mouse_over_region(this, get_x(), get_y(), int(get_x_margin()), m_label_size.y)) {
                m_expanded = !m_expanded;
                rebuild_layout();
                redraw();
            }
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    AEWidget* panel = get_panel();
    if (button == Gui::MOUSE_BUTTON_ID_RIGHT && panel && panel->is_allow_contextual_menu()) {
        if ((down || up) && fill_row_menu(nullptr)) {
            if (down) {
                record_click();
                return 1;
            }
            GuiMenu* menu = new GuiMenu(this);
            fill_row_menu(menu);
            int x = 0, y = 0;
            Gui::get_mouse_screen_position(x, y);
            // Near the row's right edge the menu moves to the row's left edge. With the row ending
            // at 500 and a menu 150 wide, a click past x = 450 leaves less than a third of the
            // menu's width, so it moves.
            if (wx + get_width() + get_x() < menu->get_width() / 3 + x) x = wx + get_x();
            menu->popup(x, y);
            menu->destroy();
            return 1;
        }
        // With no menu to show, a right press still on record is cleared here, so that a later
        // press can be recorded again.
        if (s_first_click_button == button) {
            s_first_click_button = -1;
            return 1;
        }
    }
    hover();
    return GuiWidget::process_event(event);
}

// The shading-variable name field, else the first (or last) text, number
// or script editor of the row.
GuiWidget* AEAttrField::find_focus_in(const AEAttrField& row, const bool& backwards) const
{
    const AEAttrEditField* edit = row.get_edit_widget();
    if (!edit) return nullptr;
    // The name field is taken ahead of the editors in both directions, but only while it is shown
    // and visible in the edit widget.
    if (const AEAttrModifier* strip = row.get_modifier())
        if (strip->is_shading_variable_shown() && strip->get_name_field() &&
            edit->is_widget_visible(*static_cast<GuiWidget*>(strip->get_name_field())))
            return static_cast<GuiWidget*>(strip->get_name_field());
    const CoreVector<AEAttrEdit*>& editors = edit->get_widgets();
    const unsigned int n = editors.get_count();
    for (unsigned int k = 0; k < n; ++k) {
        AEAttrEdit* e = editors[backwards ? n - 1 - k : k];
        GuiWidget* w = e ? e->get_widget() : nullptr;
        // Text and file rows take the focus too: Tab from a number jumped over them.
        if (!w || !(w->is_kindof(GuiNumberField::class_info()) || w->is_kindof(GuiScriptField::class_info()) ||
                    w->is_kindof(AEAttrFilenameField::class_info()) || w->is_kindof(AEAttrString::class_info())))
            continue;
        if (AEWidget* panel = get_panel()) panel->ensure_visibility(*w);
        return w;
    }
    return nullptr;
}

namespace {

// Tries the sibling rows on one side of self within its group, then the other groups in turn.
// in_row is a plain function pointer, so callers pass lambdas without captures and self travels as
// an argument.
GuiWidget* search_focus(const AEAttrField& self, const bool& backwards,
                        GuiWidget* (*in_row)(const AEAttrField&, const AEAttrField&, const bool&))
{
    const AEAttrGroup* group = self.get_parent_group();
    const CoreVector<GuiWidget*>& children = group->get_children();
    const unsigned int n = children.get_count();
    const unsigned int at = children.find(const_cast<AEAttrField*>(&self));
    for (unsigned int k = 1; k < n; ++k) {
        // Keeps the unsigned index in range. From position 2 of 5, going backwards visits 1 and 0
        // and stops at k = 3, before at - k could wrap; going forwards visits 3 and 4.
        if (backwards ? k > at : at + k >= n) break;
        GuiWidget* child = children[backwards ? at - k : at + k];
        if (!group->is_widget_visible(*child) || !child->is_kindof(AEAttrField::class_info())) continue;
        if (GuiWidget* w = in_row(self, *static_cast<AEAttrField*>(child), backwards)) return w;
    }
    AEWidget* panel = self.get_panel();
    if (!panel) return nullptr;
    AEAttrGroup* start = const_cast<AEAttrGroup*>(group);
    const AEAttrGroup* first = panel->get_groups().is_empty() ? nullptr : panel->get_groups()[0];
    // Enter on the keypad does not go round: reaching the panel's first group ends its search,
    // while other keys may carry on through the groups ahead of the starting one.
    const bool keypad_enter = !backwards && Gui::get_last_key_pressed() == 0xFF8D;
    // Coming back to the starting group ends the walk, as does a null group, so the own group is
    // searched only by the loop above.
    for (AEAttrGroup* g = panel->get_next_group(start, backwards); g && g != start;
         g = panel->get_next_group(g, backwards)) {
        if (keypad_enter && g == first) break;
        for (AEAttrField* r = g->get_next_field(nullptr, backwards); r; r = g->get_next_field(r, backwards)) {
            if (!g->is_widget_visible(*r)) continue;
            if (GuiWidget* w = in_row(self, *r, backwards)) return w;
        }
    }
    return nullptr;
}

}  // namespace

// Searches only from a row that its parent lists as a child, since the search counts from that
// position. The base class decides if the row isn't listed or no other row offers an editor.
GuiWidget* AEAttrField::get_next_focus_widget() const
{
    const GuiWidget* parent = get_parent();
    if (!parent || parent->get_children().find(const_cast<AEAttrField*>(this)) == CoreVector<GuiWidget*>::npos)
        return GuiWidget::get_next_focus_widget();
    GuiWidget* w = search_focus(*this, false, [](const AEAttrField& self, const AEAttrField& row, const bool& b) {
        return self.find_focus_in(row, b);
    });
    return w ? w : GuiWidget::get_next_focus_widget();
}

GuiWidget* AEAttrField::get_previous_focus_widget() const
{
    const GuiWidget* parent = get_parent();
    if (!parent || parent->get_children().find(const_cast<AEAttrField*>(this)) == CoreVector<GuiWidget*>::npos)
        return GuiWidget::get_previous_focus_widget();
    GuiWidget* w = search_focus(*this, true, [](const AEAttrField& self, const AEAttrField& row, const bool& b) {
        return self.find_focus_in(row, b);
    });
    return w ? w : GuiWidget::get_previous_focus_widget();
}
