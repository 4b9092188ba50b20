#pragma once
// The value list of the tag list editor: one row per value of the row's
// reference attribute, an eye that switches the value on or off in column
// 0 and its text, editable in place, in column 1. A right click offers
// "Edit", "Delete" and "Clear"; F2 and Delete work through the same
// actions. A row index that no longer names a value of the reference
// attribute (a change arrived meanwhile) sends nothing.

#include "qd_gui/item_views/gui_spreadsheet.h"

class AEAttrField;
class AEAttrTagListField;
class GuiAction;

class TagListFieldSpreadsheet : public GuiSpreadsheet {
public:
    // The parent is the owning tag list editor.
    TagListFieldSpreadsheet(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(TagListFieldSpreadsheet, GuiSpreadsheet)

    int process_event(const CoreString& event) override;

    GuiAction* get_rename_action() const { return m_rename_action; }
    GuiAction* get_delete_action() const { return m_delete_action; }
    GuiAction* get_clear_action() const { return m_clear_action; }

    static void on_rename(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_delete_values(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_clear(GuiWidget& widget, const GuiAction& action, void* data);
    // Asks for a name and keeps nothing of it.
    static void on_make_preset(GuiWidget& widget, const GuiAction& action, void* data);

protected:
    ~TagListFieldSpreadsheet() override;

private:
    void on_cell_updated(GuiSpreadsheet& sheet, const CoreString& event, void* data);
    AEAttrField& get_attr_field() const;

    GuiAction* m_rename_action = nullptr;
    GuiAction* m_delete_action = nullptr;
    GuiAction* m_clear_action = nullptr;
    GuiAction* m_make_preset_action = nullptr;
    GuiAction* m_edit_preset_action = nullptr;
    AEAttrTagListField* m_owner;
};
