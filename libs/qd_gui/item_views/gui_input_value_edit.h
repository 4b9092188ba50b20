#pragma once
// The spreadsheet's input value edit: a line edit above the grid bound to
// the cursor cell and to the selection, like a formula bar. A committed
// text goes to every selected cell that accepts edits (enabled, and not in
// a read-only column of a read-only sheet); the cells read the text from
// the field. GUI thread only.

#include "qd_gui/fields/gui_line_edit.h"

class GuiSpreadsheet;
class GuiSpreadsheetCell;

class GuiInputValueEdit : public GuiLineEdit {
public:
    GuiInputValueEdit(GuiWidget& parent, GuiSpreadsheet& spreadsheet, const int& x, const int& y, const int& w);
    GuiInputValueEdit(const GuiInputValueEdit& other) = default;
    CORE_DECLARE_CLASS(GuiInputValueEdit, GuiLineEdit)

    // Empty text without notification, no cell.
    void clear();
    void set_cell(GuiSpreadsheetCell* cell, const int& c, const int& row);
    GuiSpreadsheetCell* get_cell() const { return m_cell; }
    const int& get_column() const { return m_column; }
    const int& get_row() const { return m_row; }

protected:
    friend class GuiSpreadsheet;
    ~GuiInputValueEdit() override = default;
    void on_changed() override;

private:
    GuiSpreadsheetCell* m_cell = nullptr;
    GuiSpreadsheet* m_spreadsheet;
    int m_column = -1, m_row = -1;
};
