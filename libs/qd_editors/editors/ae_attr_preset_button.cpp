/*
 * Fills a drop-down list with an attribute's presets and writes the chosen preset's value back.
 * The list is rebuilt whenever the attribute is synchronised or its enumeration changes, and it is
 * muted meanwhile so that selecting the current item does not count as a user's choice. A real
 * choice passes through on_select_item or on_select_item_unchanged to synchronize_to_attrs. That
 * method finds the preset by the index stored with the item and writes either through the value
 * manager or as a command, depending on the field.
 */
#include "qd_editors/editors/ae_attr_preset_button.h"

#include <cstdint>
#include <map>
#include <string>

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_array.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Any one of the three is enough. The constructor and resize both use this test to decide how the
// button's corners are rounded.
bool shows_left_buttons(const AEAttrField& row)
{
    return row.has_modifiers() || row.has_shading_variable_button() || row.has_expression_button();
}

}  // namespace

AEAttrPresetButton::AEAttrPresetButton(GuiWidget& parent, const int& x, const int& y, AEAttrField& row,
                                       const int& value_index)
    : GuiListButton(parent, x, y, 16, 18), AEAttrEdit(row, value_index)
{
    const OfAttr* attr = row.get_attr();
    if (attr && attr->get_visual_hint() == OfAttr::VISUAL_HINT_ENUM) {
        // Stays null for attributes without the enumeration hint; they then have no label
        // separator and no enumeration event to follow.
        m_enum = attr->get_enum();
        if (OfObject* object = attr->get_parent_object())
            connect(object->get_factory(), "EVT_ID_OF_ENUM_CHANGE", &AEAttrPresetButton::synchronize_from_enum, nullptr);
    }
    if (shows_left_buttons(row)) set_roundness(GuiWidget::ROUNDNESS_RIGHT);
    // Must follow the assignment of m_enum, whose separator decides how labels are split.
    synchronize_from_attrs();
}

void AEAttrPresetButton::synchronize_from_attrs()
{
    // on_select_item writes nothing while the button is muted, so the selection made below cannot
    // change the attribute. Both ways out of this method have to lift the mute again.
    set_mute(true);
    remove_all();
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) {
        set_mute(false);
        return;
    }
    const char separator = m_enum ? m_enum->get_separator() : '\0';
    const CoreString raw = attr->get_raw_string(0, OfAttr::VALUE_PAGE_LIVE, true);
    CoreString shown = raw;
    if (separator) {
        const unsigned int at = raw.find(separator);
        // Only the part after the first separator is compared with item names. With '/' as
        // separator, "Blur/Soft" is shown as "Soft".
        if (at != CoreBasicString::npos) shown = raw.sub_string(at + 1);
    }
    CoreArray<bool> hints;
    attr->get_preset_hints(hints);
    std::map<std::string, GuiListButtonItem*> groups;
    // n counts selectable items while i counts presets, and separators advance only i. With an
    // item, a separator and an item, the last one has preset index 2 but item index 1.
    int selected = -1, n = 0;
    for (unsigned int i = 0; i < attr->get_preset_count(); ++i) {
        const CoreString& label = attr->get_preset_label(i);
        const CoreString& value = attr->get_preset_value(i);
        if (value == "separator") {
            add_separator(label);
            continue;
        }
        CoreString name = label;
        GuiListButtonItem* parent = nullptr;
        const unsigned int at = separator ? label.find(separator) : CoreBasicString::npos;
        if (at != CoreBasicString::npos) {
            name = label.sub_string(at + 1);
            const std::string group = label.sub_string(0, at).get_data();
            auto found = groups.find(group);
            // A group's sub-menu is created at its first label and reused for later ones, even if
            // other groups come in between.
            if (found == groups.end()) found = groups.emplace(group, add_submenu(group.c_str())).first;
            parent = found->second;
        }
        // A preset beyond the end of the hint list is treated as hinted.
        const bool hint = i < hints.get_count() ? hints[i] : true;
        add_hinted_item(name, hint, false, attr->get_preset_icon(i), reinterpret_cast<void*>(uintptr_t(i)), parent);
        // Either the full value or the shortened name may match. The loop does not stop at a
        // match, so the last matching item is selected.
        if (raw == value || shown == name) selected = n;
        ++n;
    }
    // No preset matches the current value, so the button shows the raw string in its label and -1
    // is passed as the selection.
    if (selected == -1) set_undefined_label("Undefined Value (" + raw + ")");
    set_selected_item_by_index(selected);
    set_mute(false);
}

void AEAttrPresetButton::synchronize_from_enum(OfObjectFactory& factory, const CoreString&, void*)
{
    // The factory reports changes of other enumerations too; only this button's own one causes a
    // rebuild.
    if (m_enum && factory.get_last_event_enum() == m_enum) synchronize_from_attrs();
}

void AEAttrPresetButton::on_select_item()
{
    if (!m_attr_field->get_modifiable_attrs().is_empty() && !is_mute()) synchronize_to_attrs();
}

void AEAttrPresetButton::on_select_item_unchanged()
{
    // Choosing the shown item again unifies the items.
    if (m_attr_field->is_value_mixed() && !m_attr_field->get_modifiable_attrs().is_empty() && !is_mute())
        synchronize_to_attrs();
}

void AEAttrPresetButton::synchronize_to_attrs()
{
    AEAttrField& row = *m_attr_field;
    // Works on a copy of the list, so the set of attributes stays the same throughout the write.
    const CoreVector<OfAttr*> attrs = row.get_modifiable_attrs();
    if (attrs.is_empty()) return;
    OfAttr& last = *attrs[attrs.get_count() - 1];
    // The item data is the preset index stored by synchronize_from_attrs. It was counted on the
    // field's attribute but is looked up in the last modifiable one, so it is checked against that
    // one's preset count.
    const unsigned int preset = unsigned(uintptr_t(get_selected_item_data()));
    // A selection that names no preset of the attribute writes nothing.
    if (get_selected_item_index() < 0 || preset >= last.get_preset_count()) return;
    // The field is marked as the source of the change until the write and the label update are
    // done. There is no return in between, so the mark is always cleared at the end.
    row.set_is_change_issuer(true);
    const CoreString value = last.get_preset_value(preset);
    const unsigned int index = unsigned(m_value_index);
    if (!row.is_issuing_command()) {
        // The value manager receives only the last attribute, while the command below receives a
        // path for each one.
        get_application().get_attr_value_manager().change_value(last, value, index, &row);
    } else {
        CoreVector<CoreString> paths;
        for (unsigned int a = 0; a < attrs.get_count(); ++a) {
            CoreString path = attrs[a]->get_full_name();
            // An index is added only for an attribute with several values: with value index 2,
            // "a.b" holding four values becomes "a.b[2]", while a single value keeps the plain
            // path.
            if (attrs[a]->get_value_count(false) > 1) {
                path += "[";
                path += index;
                path += "]";
            }
            paths.add(path);
        }
        get_application().get_builtin_commands().set_value(paths, value, &row);
    }
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

void AEAttrPresetButton::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiListButton::resize(x, y, w, h);
    // Applied after the base class has resized, to whatever roundness is set by then. The mask can
    // only take rounded corners away, not add them.
    if (shows_left_buttons(*m_attr_field)) set_roundness(GuiWidget::Roundness(int(get_roundness()) & 0xA));
}
