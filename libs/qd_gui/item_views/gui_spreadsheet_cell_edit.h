#pragma once
// Spreadsheet text cells whose value is changed through an editor of their
// own: a number typed in a number edit laid over the cell (each change
// reported at once), a file or folder name chosen in a dialog or typed, a
// script shown as a one-line summary, and an expression edited in a
// variable-edit window. The number and expression cells own or track
// widgets, so cells of this family are made fresh, never copied.
// GUI thread only.

#include <vector>

#include "qd_gui/core/gui_widget.h"
#include "qd_gui/fields/gui_filename_field.h"
#include "qd_gui/fields/gui_number_edit.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

class GuiSpreadsheetCellNumberEdit;
class OfAttr;

// The number cell's editor: hides itself and ends the cell's edit when it
// loses the focus.
class CellNumberEdit : public GuiNumberEdit {
public:
    CellNumberEdit(GuiWidget& parent, GuiSpreadsheetCellNumberEdit& cell);
    CORE_DECLARE_CLASS(CellNumberEdit, GuiNumberEdit)
    int process_event(const CoreString& event) override;
    // The cell is going: events that still reach the editor touch it no more.
    void forget_cell() { m_cell = nullptr; }

protected:
    ~CellNumberEdit() override = default;
    void on_changed() override;

private:
    GuiSpreadsheetCellNumberEdit* m_cell;
};

class GuiSpreadsheetCellNumberEdit : public GuiSpreadsheetCellBasicText {
public:
    explicit GuiSpreadsheetCellNumberEdit(GuiSpreadsheetRow& row);
    GuiSpreadsheetCellNumberEdit(const GuiSpreadsheetCellNumberEdit&) = delete;
    GuiSpreadsheetCellNumberEdit& operator=(const GuiSpreadsheetCellNumberEdit&) = delete;
    ~GuiSpreadsheetCellNumberEdit() override;
    CORE_DECLARE_CLASS(GuiSpreadsheetCellNumberEdit, GuiSpreadsheetCellBasicText)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    // Shows the editor and gives it the focus; the cell edits by itself.
    bool on_edit_content() override;
    // Null once the sheet that held the editor is gone.
    CellNumberEdit* get_number_edit() const;

private:
    GuiWidgetHandle m_number_edit;  // owned: destroyed with the cell
};

class GuiSpreadsheetCellFilename : public GuiSpreadsheetCellBasicText {
public:
    GuiSpreadsheetCellFilename(GuiSpreadsheetRow& row, const GuiFilenameField::Mode& mode);
    CORE_DECLARE_CLASS(GuiSpreadsheetCellFilename, GuiSpreadsheetCellBasicText)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    bool is_selectable(const bool& flag) const override;
    bool on_click(const bool& pressed) override;
    bool on_double_click() override;
    int get_edit_offset() override { return 18; }
    // Opens the mode's dialog at the text (or "PDIR" for an empty one);
    // true when a different path was chosen and stored.
    virtual bool pressed_button();

    const GuiFilenameField::Mode& get_mode() const { return m_mode; }
    const CoreString& get_browser_filter() const { return m_browser_filter; }
    void set_browser_filter(const CoreString& filter) { m_browser_filter = filter; }
    const int32_t* get_browse_button() const { return m_browse_button; }

protected:
    // The dialog itself (a seam for tests): the path chosen, or empty.
    virtual CoreString run_dialog(const CoreString& start, const CoreString& title);

private:
    int32_t m_browse_button[4] = {0, 0, 0, 0};
    GuiFilenameField::Mode m_mode;
    CoreString m_browser_filter;
};

class GuiSpreadsheetCellScriptField : public GuiSpreadsheetCellBasicText {
public:
    explicit GuiSpreadsheetCellScriptField(GuiSpreadsheetRow& row);
    CORE_DECLARE_CLASS(GuiSpreadsheetCellScriptField, GuiSpreadsheetCellBasicText)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    bool is_selectable(const bool& flag) const override;
    bool on_click(const bool& pressed) override;
    bool on_double_click() override;
    int get_edit_offset() override { return 18; }
    virtual void pressed_button() {}
    // The text becomes a summary: the first four lines, each followed by
    // two spaces, the fourth by "..." (at most 1024 bytes, cut between
    // characters).
    void set_script(const CoreString& script);
    const CoreString& get_script() const { return m_script; }
    const int32_t* get_button() const { return m_button; }

private:
    int32_t m_button[4] = {0, 0, 0, 0};
    CoreString m_script;
};

class GuiSpreadsheetCellExpressionField : public GuiSpreadsheetCellBasicText {
public:
    explicit GuiSpreadsheetCellExpressionField(GuiSpreadsheetRow& row);
    GuiSpreadsheetCellExpressionField(const GuiSpreadsheetCellExpressionField&) = delete;
    GuiSpreadsheetCellExpressionField& operator=(const GuiSpreadsheetCellExpressionField&) = delete;
    // Closes the windows it opened: they would write into a gone cell's attributes.
    ~GuiSpreadsheetCellExpressionField() override;
    CORE_DECLARE_CLASS(GuiSpreadsheetCellExpressionField, GuiSpreadsheetCellBasicText)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    bool is_selectable(const bool& flag) const override;
    bool on_click(const bool& pressed) override;
    bool on_double_click() override;
    void remove_all_data() override { close_windows(); }
    // Brings this cell's open windows forward, or opens one on the sheet's window.
    virtual void pressed_button();

    // Each attribute takes the index at its position, or 0 without indices.
    void set_attrs(const CoreVector<OfAttr*>& attrs, const CoreVector<unsigned int>& indices);
    const CoreVector<OfAttr*>& get_attrs() const { return m_attrs; }
    const CoreVector<unsigned int>& get_value_indices() const { return m_value_indices; }
    void set_expression(const CoreString& text) { set_text(text); }
    CoreString get_expression() { return get_text(); }
    const int32_t* get_button() const { return m_button; }

private:
    void close_windows();

    int32_t m_button[4] = {0, 0, 0, 0};
    CoreVector<OfAttr*> m_attrs;  // not owned
    CoreVector<unsigned int> m_value_indices;
    std::vector<GuiWidgetHandle> m_windows;  // opened here
};
