#pragma once
// The list inside the file-name list editor: one row per value of the
// editor's displayed attribute (its row's last attribute) with an eye that
// enables or disables the value, a sigma that shows and switches its
// expression, and the file name (with a browse button) or the expression.
// Rows move by dragging inside the list; Delete removes the selected values.

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_gui/fields/gui_filename_field.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_edit.h"

#include <memory>

class AEAttrEdit;
class AEAttrFilenamesField;
class GuiImage;
class OfAttr;

class AEAttrFilenamesSpreadsheetRow : public GuiSpreadsheetRow {
public:
    AEAttrFilenamesSpreadsheetRow(GuiSpreadsheet& sheet, OfAttr* attr, const unsigned int& index)
        : GuiSpreadsheetRow(sheet), m_attr(attr), m_value_index(index)
    {
    }
    ~AEAttrFilenamesSpreadsheetRow() override;
    OfAttr* get_attr() const { return m_attr; }
    unsigned int get_value_index() const { return m_value_index; }
    bool is_expression_edit() const { return m_expression_edit; }
    void set_expression_edit(const bool& edit) { m_expression_edit = edit; }

private:
    OfAttr* m_attr;  // the factory owns it
    unsigned int m_value_index;
    bool m_expression_edit = false;
};

// The sigma: whether the value has an expression and whether it is active.
class AEAttrFilenamesSpreadsheetCellExprState : public GuiSpreadsheetCellBasic {
public:
    explicit AEAttrFilenamesSpreadsheetCellExprState(GuiSpreadsheetRow& row) : GuiSpreadsheetCellBasic(row)
    {
        set_is_selectable(false);
    }
    CORE_DECLARE_CLASS(AEAttrFilenamesSpreadsheetCellExprState, GuiSpreadsheetCellBasic)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    // Switches the activation unless locked or disabled; both clicks do.
    bool on_double_click() override { return toggle(); }
    bool on_click(const bool&) override { return toggle(); }
    CoreString get_text() override { return CoreString(); }

    bool is_bound() const { return m_bound; }
    bool is_activated() const { return m_activated; }
    void set_bound(const bool& bound) { m_bound = bound; }
    void set_activated(const bool& activated) { m_activated = activated; }

private:
    bool toggle();
    bool m_bound = false;
    bool m_activated = false;
};

class AEAttrFilenamesSpreadsheetCellFilename : public GuiSpreadsheetCellFilename {
public:
    AEAttrFilenamesSpreadsheetCellFilename(GuiSpreadsheetRow& row, const GuiFilenameField::Mode& mode,
                                           AEAttrFilenamesField& editor)
        : GuiSpreadsheetCellFilename(row, mode), m_editor(&editor)
    {
    }
    CORE_DECLARE_CLASS(AEAttrFilenamesSpreadsheetCellFilename, GuiSpreadsheetCellFilename)

    bool is_enabled() const override;
    void refresh_data() override;
    bool pressed_button() override;

private:
    AEAttrFilenamesField* m_editor;
};

class AEAttrFilenamesSpreadsheetCellExpressionField : public GuiSpreadsheetCellExpressionField {
public:
    AEAttrFilenamesSpreadsheetCellExpressionField(GuiSpreadsheetRow& row, AEAttrFilenamesField& editor)
        : GuiSpreadsheetCellExpressionField(row), m_editor(&editor)
    {
    }
    CORE_DECLARE_CLASS(AEAttrFilenamesSpreadsheetCellExpressionField, GuiSpreadsheetCellExpressionField)

    void pressed_button() override;

private:
    AEAttrFilenamesField* m_editor;
};

class AEAttrFilenamesSpreadsheet : public GuiSpreadsheet {
public:
    AEAttrFilenamesSpreadsheet(GuiWidget& parent, AEAttrFilenamesField& editor, const int& x, const int& y,
                               const int& w, const int& h);
    CORE_DECLARE_CLASS(AEAttrFilenamesSpreadsheet, GuiSpreadsheet)

    int process_event(const CoreString& event) override;
    bool do_initiate_dnd_event() override;
    bool is_valid_dnd_data() override;
    int on_dnd_release() override;

    // A new row for value i of the attribute, not added yet.
    AEAttrFilenamesSpreadsheetRow* create_row(OfAttr* attr, const unsigned int& index);
    void show_expression_cell(AEAttrFilenamesSpreadsheetRow& row, const bool& quote);
    void show_filename_cell(AEAttrFilenamesSpreadsheetRow& row);
    // The value indices a command on the rows concerned (the selection, or
    // the row under the mouse when it is not selected) stands for: one list
    // per modifiable attribute of the row, each found in that attribute's
    // own values. all_matching: every value whose text is one of the rows'
    // texts; otherwise as many values of each text as rows hold it, first
    // ones first (the rows themselves in the displayed attribute).
    void collect_value_indices(CoreArray<CoreArray<unsigned int>>& lists, const bool& all_matching) const;
    // The same over the given attributes.
    void collect_value_indices(CoreArray<CoreArray<unsigned int>>& lists, const bool& all_matching,
                               const CoreBasicArray<OfAttr*>& attrs) const;
    // The rows the commands act on.
    CoreVector<unsigned int> get_rows_concerned() const;

    AEAttrFilenamesField& get_editor() const { return *m_editor; }
    GuiImage* get_eye_image() const { return m_eye.get(); }
    GuiImage* get_selected_eye_image() const { return m_selected_eye.get(); }

protected:
    ~AEAttrFilenamesSpreadsheet() override;

private:
    std::unique_ptr<GuiImage> m_eye;
    std::unique_ptr<GuiImage> m_selected_eye;
    AEAttrFilenamesField* m_editor;
    AEAttrEdit* m_edit;
};
