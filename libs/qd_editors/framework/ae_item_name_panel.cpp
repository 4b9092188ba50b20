/*
 * Shows the name of the selected items in one row and lets the user change it. set_items remembers
 * the caller's set and fills the field, the label's font and the tooltip from it, with separate
 * rules for no item, one item and several. An edit arrives in on_name_edited, which sends a rename
 * command for each item that allows it and then calls refresh_items, so that the row shows the
 * names the items have afterwards. For an options object, the name and the right to rename are
 * those of its context.
 */
#include "qd_editors/framework/ae_item_name_panel.h"

#include <string>

#include "qd_application/app_builtin_commands.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_of/of_class.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(AEItemNamePanel, GuiWidget)

namespace {

// The context an options object stands for, else null.
OfContext* options_context(OfItem& item)
{
    // The type test has to come before the cast, since the set may hold items that are not
    // objects.
    if (!item.is_object()) return nullptr;
    OfObject& object = static_cast<OfObject&>(item);
    OfContext* context = object.get_context();
    return context && context->is_options(object) ? context : nullptr;
}

bool is_instance_with_locals(OfItem& item)
{
    return item.is_object() && item.is_instance() && static_cast<OfObject&>(item).has_public_local_attrs();
}

void set_label_font(GuiLabel& label, const GuiFont::Weight& weight, const GuiFont::Style& style)
{
    GuiFont font = label.get_font();
    font.set_weight(weight);
    font.set_style(style);
    label.set_font(font);
    label.redraw();
}

}  // namespace

AEItemNamePanel::AEItemNamePanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    m_label = new GuiLabel(*this, x + 8, y, 50, h, "Name");
    m_name_field = new GuiLineEdit(*this, x + w - 52, y + (h - 18) / 2, 50, 18, "");
    m_name_field->set_offset_position_text(0xFFFFFFFFu, 0xFFFFFFFFu);
    int tw = 0, th = 0;
    get_text_size(m_label->get_label(), tw, th);
    // Measured once, here: resize places the field from this width and draw ends its rule by it,
    // so the two must keep using the same value.
    m_label_width = tw + 20;
    connect(*m_name_field, GuiEvents::s_line_edit_changed, &AEItemNamePanel::on_name_edited, nullptr);
}

void AEItemNamePanel::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    m_label->set_size(x + 18, y, m_label_width, m_label->get_height());
    // The field ends one pixel before the panel's right edge. With w = 350 and a label width of 50
    // it starts at x + 69 and is 280 wide, up to x + 349.
    m_name_field->set_size(x + m_label_width + 19, m_name_field->get_y(), w - m_label_width - 20,
                           m_name_field->get_height());
}

void AEItemNamePanel::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const GuiColorScheme::Group g = is_enabled() ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED;
    const int x = get_x(), y = get_y();
    const RUzuzVec3<unsigned char>& back = get_color(g, GuiColorScheme::ROLE_BACKGROUND);
    dc.draw_rectf(x, y, get_width(), get_height(), back.x, back.y, back.z);
    int t = 0, th = 0;
    get_text_size(m_label->get_label(), t, th);
    const int m = m_label->get_height() / 2 + y;
    const RUzuzVec3<unsigned char>& light = get_color(g, GuiColorScheme::ROLE_LIGHT);
    const RUzuzVec3<unsigned char>& border = get_color(g, GuiColorScheme::ROLE_BORDER);
    GuiWidgetDc* lines = dynamic_cast<GuiWidgetDc*>(&dc);
    // Styled lines need a GuiWidgetDc; on another kind of device the row gets its background and
    // no rule or strike-through.
    if (!lines) return;
    // Fills the gap between label and field. As m_label_width is the text width plus 20, the rule
    // runs from x + t + 21 to x + t + 36, and the field starts at x + t + 39.
    lines->draw_line(x + t + 21, m, x + m_label_width + 16, m, light.x, light.y, light.z, GuiWidgetDc::LINE_STYLE_SOLID);
    lines->draw_line(x + t + 21, m + 1, x + m_label_width + 16, m + 1, border.x, border.y, border.z, GuiWidgetDc::LINE_STYLE_SOLID);
    if (m_disabled_look) {
        const RUzuzVec3<unsigned char>& text = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_TEXT);
        const int lx = m_label->get_x();
        lines->draw_line(lx - 1, m, lx + t + 1, m, text.x, text.y, text.z, GuiWidgetDc::LINE_STYLE_SOLID);
    }
}

void AEItemNamePanel::set_items(const CoreSet<OfItem*>& items)
{
    // Keeps the address, not a copy: the set must outlive every later call of refresh_items and
    // on_name_edited.
    m_items = &items;
    m_names.remove_all();
    for (uint32_t i = 0; i < items.get_count(); ++i) m_names.add(items[i]->get_full_name());
    CoreString tooltip;
    const uint32_t n = items.get_count();
    if (n == 0) {
        // Read-only: there is nothing to rename.
        m_name_field->set_text("", false);
        m_name_field->set_null_label("");
        m_name_field->set_read_only(true, false);
        m_label->disable();
        set_label_font(*m_label, GuiFont::WEIGHT_NORMAL, GuiFont::STYLE_NORMAL);
        m_disabled_look = false;
    } else if (n == 1) {
        OfItem& o = *items[0];
        OfContext* context = options_context(o);
        // The name, the remote state and the right to rename are read from s, the context if there
        // is one; the disabled and instance states further down are read from the object itself.
        OfItem& s = context ? static_cast<OfItem&>(*context) : o;
        if (context) tooltip = "Context";
        else if (o.is_object()) tooltip = static_cast<OfObject&>(o).get_class_name();
        const bool read_only = s.is_remote() || !s.get_can_rename();
        m_name_field->set_read_only(read_only, read_only);
        m_name_field->set_text(s.get_name(), false);
        m_name_field->set_null_label("");
        if (read_only) m_label->disable();
        else m_label->enable();
        m_disabled_look = o.is_disabled();
        if (o.is_instance())
            set_label_font(*m_label, is_instance_with_locals(o) ? GuiFont::WEIGHT_BOLD : GuiFont::WEIGHT_NORMAL,
                           is_instance_with_locals(o) ? GuiFont::STYLE_NORMAL : GuiFont::STYLE_ITALIC);
        else
            set_label_font(*m_label, GuiFont::WEIGHT_NORMAL, GuiFont::STYLE_NORMAL);
    } else {
        m_name_field->set_text("", false);
        m_name_field->set_read_only(false, false);
        m_label->enable();
        bool all_disabled = true, all_options = true, all_with_locals = true, all_without = true;
        bool same_class = !options_context(*items[0]) && items[0]->is_object();
        // Stays null when the first item rules out a common class. The comparison in the loop then
        // fails too, so same_class cannot be true with a null first_class when the tooltip reads
        // it.
        const OfClass* first_class = same_class ? &static_cast<OfObject&>(*items[0]).get_class() : nullptr;
        CoreString names;
        for (uint32_t i = 0; i < n; ++i) {
            OfItem& item = *items[i];
            OfContext* context = options_context(item);
            if (!item.is_disabled()) all_disabled = false;
            if (!context) all_options = false;
            if (!item.is_object() || &static_cast<OfObject&>(item).get_class() != first_class) same_class = false;
            const bool instance = item.is_instance();
            // An item that is no instance clears both flags, so a mixed selection ends with the
            // plain font.
            if (!instance || !is_instance_with_locals(item)) all_with_locals = false;
            if (!instance || is_instance_with_locals(item)) all_without = false;
            if (i < 20) {
                if (i) names += ", ";
                names += context ? context->get_name() : item.get_name();
            }
        }
        // The list stops at 20 names and the rest is counted: 23 items give 20 names followed by "
        // + [3]".
        if (n > 20) {
            names += " + [";
            names += std::to_string(n - 20).c_str();
            names += "]";
        }
        m_disabled_look = all_disabled;
        if (all_options) tooltip = "Context";
        else if (same_class) tooltip = first_class->get_name();
        else tooltip = "multiple classes";
        if (all_with_locals) set_label_font(*m_label, GuiFont::WEIGHT_BOLD, GuiFont::STYLE_NORMAL);
        else if (all_without) set_label_font(*m_label, GuiFont::WEIGHT_NORMAL, GuiFont::STYLE_ITALIC);
        else set_label_font(*m_label, GuiFont::WEIGHT_NORMAL, GuiFont::STYLE_NORMAL);
        // The names go into the placeholder while the text stays empty, so what the user types is
        // the new name alone and not an edit of the list.
        m_name_field->set_null_label(names);
    }
    set_tooltip(tooltip);
    redraw();
}

void AEItemNamePanel::refresh_items()
{
    if (m_items) set_items(*m_items);
}

void AEItemNamePanel::on_name_edited(GuiLineEdit&, const CoreString&, void*)
{
    if (!m_items || m_items->is_empty()) return;
    // The items' renames raise events that may rebuild the editor: work on a copy.
    CoreVector<OfItem*> items;
    for (uint32_t i = 0; i < m_items->get_count(); ++i) items.add((*m_items)[i]);
    // Read once before the first rename, because a refresh set off by a rename would replace the
    // field's text.
    const CoreString text = m_name_field->get_text();
    GuiApp& app = get_application();
    const bool batch = items.get_count() > 1;
    // Begin and end must stay paired: the loop skips items with continue, and a return inside it
    // would leave the batch open.
    if (batch) app.get_command_manager().begin_batch("RenameItems...");
    for (unsigned int i = 0; i < items.get_count(); ++i) {
        OfItem& item = *items[i];
        OfContext* context = options_context(item);
        // Contexts, through their options object, and objects of the ProjectItem kind can be
        // renamed here; other items are passed over.
        if (!context && !(item.is_object() && static_cast<OfObject&>(item).is_kindof("ProjectItem"))) continue;
        OfItem& target = context ? static_cast<OfItem&>(*context) : item;
        // The single-item field is read-only for these; the same holds for several.
        if (target.is_remote() || !target.get_can_rename()) continue;
        CoreString name = text;
        // The number is the item's place in the selection, not a count of renames. Typing "wall"
        // for three items asks for wall, wall1 and wall2; if the second is skipped, the others
        // still get wall and wall2.
        if (i) name += std::to_string(i).c_str();
        app.get_builtin_commands().rename_item(target.get_full_name(), name, nullptr);
    }
    if (batch) app.get_command_manager().end_batch();
    refresh_items();
}
