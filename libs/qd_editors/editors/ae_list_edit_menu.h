#pragma once
// The "Edit" menu that the file-name list and the reference list put on
// their toolbar: its items, their enabling and what each one does.

class AEAttrEdit;
class AEAttrField;
class GuiMenu;
class GuiMenuItem;
class GuiSpreadsheet;

struct AEListEditMenu {
    // Adds the items to the menu, in their order.
    void build(GuiMenu& menu);
    // Before the menu shows: Select All and Remove All want a row, the
    // selection items a selected row; Remove All also a value in any
    // editable attribute, whether the list shows it or not.
    void update(const GuiSpreadsheet& sheet, const AEAttrField& row) const;
    // The chosen item; Remove Selection is the editor's on_delete.
    void run(const GuiMenu& menu, GuiSpreadsheet& sheet, AEAttrEdit& editor) const;
    // Every editable attribute of the row down to no value, within the
    // command history rule of the list editors.
    static void remove_all_values(const AEAttrField& row);

    GuiMenuItem* select_all = nullptr;  // items owned by the menu
    GuiMenuItem* deselect_all = nullptr;
    GuiMenuItem* invert_selection = nullptr;
    GuiMenuItem* remove_selection = nullptr;
    GuiMenuItem* remove_all = nullptr;
};
