/*
 * Fills the edit menu of a list editor, enables its items before it shows and carries out the
 * chosen one. Since build stores the item pointers that update switches and run compares, it has
 * to come first. Selection items act on the sheet, while removals go through the editor or a host
 * command.
 */
#include "qd_editors/editors/ae_list_edit_menu.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_vector.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_attr_filenames_field.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_attr.h"

void AEListEditMenu::build(GuiMenu& menu)
{
    select_all = menu.add_item("Select All");
    deselect_all = menu.add_item("Deselect All");
    invert_selection = menu.add_item("Invert Selection");
    menu.add_separator(CoreString());
    remove_selection = menu.add_item("Remove Selection");
    remove_all = menu.add_item("Remove All");
}

void AEListEditMenu::update(const GuiSpreadsheet& sheet, const AEAttrField& row) const
{
    const bool rows = sheet.get_row_count() > 0;
    CoreVector<unsigned int> selected;
    sheet.get_selected_rows(selected);
    bool values = false;
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    // Stops at the first attribute that has a value.
    for (unsigned int a = 0; a < attrs.get_count() && !values; ++a) values = attrs[a]->get_value_count() > 0;
    for (GuiMenuItem* item : {select_all, remove_all}) rows ? item->enable() : item->disable();
    for (GuiMenuItem* item : {deselect_all, invert_selection, remove_selection})
        selected.is_empty() ? item->disable() : item->enable();
    // Has to follow the loop that disables Remove All for an empty sheet: with no row shown but 3
    // values in an attribute, Select All stays disabled and Remove All is enabled.
    if (values) remove_all->enable();
}

void AEListEditMenu::run(const GuiMenu& menu, GuiSpreadsheet& sheet, AEAttrEdit& editor) const
{
    // Once build has set the members, a null item matches none of them and nothing runs.
    const GuiMenuItem* item = menu.get_last_selected_item();
    if (item == invert_selection) sheet.invert_selection_rows();
    else if (item == remove_selection) editor.on_delete();
    else if (item == deselect_all) sheet.unselect_all(false);
    else if (item == select_all) sheet.select_all();
    else if (item == remove_all) remove_all_values(editor.get_attr_field());
}

void AEListEditMenu::remove_all_values(const AEAttrField& row)
{
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    if (attrs.is_empty()) return;
    // Names and counts run in parallel, one zero per attribute.
    CoreVector<CoreString> names;
    CoreVector<unsigned int> counts;
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        names.add(attrs[a]->get_full_name());
        counts.add(0u);
    }
    // Lives to the end of the function, so the command runs while it is in place.
    AEHistoryPause pause(row);
    row.get_application().get_builtin_commands().set_value_count(names, counts, nullptr);
}
