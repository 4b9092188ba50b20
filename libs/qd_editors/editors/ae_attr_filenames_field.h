#pragma once
// The editor of a list of file names: a toolbar with an "Edit" menu and an
// "Add..." button above a list (AEAttrFilenamesSpreadsheet) of the values
// of the row's displayed attribute. Every change goes to the row's
// modifiable attributes through the host's commands; the file names of
// file-reference contexts through their contexts' reference commands. The
// values a change stands for in each attribute are found in that
// attribute's own values by their texts. The editor grows with its rows up
// to 41 of them.

#include "qd_base/core_array.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_list_edit_menu.h"
#include "qd_events/event_object.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/fields/gui_filename_field.h"

class AEAttrFilenamesSpreadsheet;
class AEAttrFilenamesSpreadsheetRow;
class GuiAction;
class GuiMenu;
class GuiPushButton;
class GuiSpreadsheet;
class GuiSpreadsheetCell;
class GuiToolbar;
class OfAttr;
class OfObjectFactory;

// Switches the command history off around an editor's commands while the
// panel does not issue commands, and on again exactly when it switched it off.
class AEHistoryPause {
public:
    explicit AEHistoryPause(const AEAttrField& row);
    ~AEHistoryPause();
    AEHistoryPause(const AEHistoryPause&) = delete;
    AEHistoryPause& operator=(const AEHistoryPause&) = delete;

private:
    GuiApp* m_app = nullptr;  // set when the history was switched off
};

class AEAttrFilenamesField : public GuiWidget, public AEAttrEdit {
public:
    AEAttrFilenamesField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrFilenamesField, GuiWidget)

    void synchronize_from_attrs() override;
    int on_delete() override;
    using AEAttrEdit::set_read_only;
    void set_read_only(const bool& read_only) override;
    void clear_data() override;

    void update_rows();
    void fit_height();
    void set_file_mode(const GuiFilenameField::Mode& mode) { m_file_mode = mode; }
    const GuiFilenameField::Mode& get_file_mode() const { return m_file_mode; }
    // The panel shows expressions resolved (its expression mode button released).
    bool shows_resolved_expressions() const;

    GuiToolbar& get_toolbar() const { return *m_toolbar; }
    GuiMenu& get_edit_menu() const { return *m_edit_menu; }
    GuiPushButton& get_add_button() const { return *m_add_button; }
    AEAttrFilenamesSpreadsheet& get_spreadsheet() const { return *m_spreadsheet; }

    // Cell commits (column 2 of a row).
    void commit_filename_cell(GuiSpreadsheetCell& cell);
    void commit_expression_cell(GuiSpreadsheetCell& cell);

protected:
    ~AEAttrFilenamesField() override;

private:
    bool is_parent_locked() const;
    void on_disable_cell_click(GuiSpreadsheetCell& cell, const int& row);
    void on_expression_state_click(GuiSpreadsheetCell& cell, const int& row);
    // Collects with the clicked row taking the selection's place while it is not selected.
    void collect_for_click(const int& row, CoreArray<CoreArray<unsigned int>>& lists,
                           const CoreBasicArray<OfAttr*>* attrs);
    void on_edit_menu_show(GuiMenu& menu, const CoreString& event, void* data);
    void on_edit_menu_click(GuiMenu& menu, const CoreString& event, void* data);
    void on_add(GuiPushButton& button, const CoreString& event, void* data);
    void on_spreadsheet_click(GuiSpreadsheet& sheet, const EventObject::EventInfo& info, void* data);
    void on_cell_updated(GuiSpreadsheet& sheet, const CoreString& event, void* data);
    void on_line_edit_hidden(GuiSpreadsheet& sheet, const CoreString& event, void* data);
    void on_attr_change(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    static void on_edit_action(GuiWidget& widget, const GuiAction& action, void* data);

    GuiToolbar* m_toolbar = nullptr;  // child widget
    GuiMenu* m_edit_menu = nullptr;   // owned by the toolbar
    GuiPushButton* m_add_button = nullptr;
    AEListEditMenu m_edit_items;
    GuiFilenameField::Mode m_file_mode = GuiFilenameField::MODE_OPEN_FILE;
    AEAttrFilenamesSpreadsheet* m_spreadsheet = nullptr;  // child widget
    bool m_removal_pending = false;
};
