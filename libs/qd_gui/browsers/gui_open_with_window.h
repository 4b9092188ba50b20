#pragma once
// "Choose Default Widget": which widget classes open items of the item's
// class (or one of its base classes), and which of them is the default. A
// row of class buttons, the most basic on the left, chooses the class; the
// spreadsheet lists every widget class with its "Associate" box, its name
// (bold for the default) and its description. Edits go to a working copy
// of the application's associations, which "Save All" copies back (and
// writes to the user's associations file); Cancel
// and Escape discard them. Each of the three destroys the window.
// show_modal runs until the window closes. GUI thread only.

#include <memory>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

class AssociationsData;
class GuiCheckButton;
class GuiLabel;
class GuiPushButton;
class GuiOpenWithWindow;
class OfItem;

// The widget's name, bold when it is the default.
class GuiOpenWithWindowCellClassName : public GuiSpreadsheetCellBasicText {
public:
    GuiOpenWithWindowCellClassName(GuiSpreadsheetRow& row, CoreString text)
        : GuiSpreadsheetCellBasicText(row, std::move(text))
    {
    }
    void draw(GuiSpreadsheetDrawContext& ctx) override;
    void set_bold(const bool& bold) { m_bold = bold; }
    const bool& is_bold() const { return m_bold; }

private:
    bool m_bold = false;
};

// One widget class: its check box, name and description cells.
class GuiOpenWithSpreadsheetRow : public GuiSpreadsheetRow {
public:
    GuiOpenWithSpreadsheetRow(GuiSpreadsheet& sheet, const CoreString& widget_class)
        : GuiSpreadsheetRow(sheet), m_widget_class(widget_class)
    {
    }
    const CoreString& get_widget_class() const { return m_widget_class; }

private:
    CoreString m_widget_class;
};

// A filled panel; the window's draws the triangles between class buttons.
class GuiOpenWithWindowBackground : public GuiWidget {
public:
    GuiOpenWithWindowBackground(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                                GuiOpenWithWindow* window)
        : GuiWidget(parent, x, y, w, h), m_window(window)
    {
    }
    void draw(GuiDc& dc) override;

protected:
    ~GuiOpenWithWindowBackground() override = default;

private:
    GuiOpenWithWindow* m_window;  // the window whose buttons it marks, or null
};

class GuiOpenWithWindow : public GuiWindow {
public:
    GuiOpenWithWindow(GuiApp& app, const OfItem& item, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiOpenWithWindow, GuiWindow)

    int process_event(const CoreString& event) override;
    // Fills the window, then runs until it closes.
    void show_modal() override;
    // The class buttons and the current class.
    void init();
    // The rows of the current class.
    void populate_spreadsheet();

    const OfItem& get_item() const { return *m_item; }
    const CoreString& get_current_class() const { return m_current_class; }
    const CoreVector<GuiCheckButton*>& get_class_buttons() const { return m_class_buttons; }
    const CoreVector<CoreString>& get_class_names() const { return m_class_names; }
    GuiSpreadsheet& get_spreadsheet() const { return *m_spreadsheet; }
    GuiPushButton& get_default_button() const { return *m_default_button; }
    GuiPushButton& get_ok_button() const { return *m_ok_button; }
    GuiPushButton& get_cancel_button() const { return *m_cancel_button; }
    const AssociationsData& get_working_copy() const { return *m_working; }

protected:
    ~GuiOpenWithWindow() override;

private:
    void on_classes_button(GuiCheckButton& button, const CoreString& event, void* data);
    void on_default(GuiPushButton& button, const CoreString& event, void* data);
    void on_ok(GuiPushButton& button, const CoreString& event, void* data);
    void on_cancel(GuiPushButton& button, const CoreString& event, void* data);
    void on_spreadsheet_cell_value_changed(GuiSpreadsheet& sheet, const CoreString& event, void* data);
    void on_spreadsheet_selection_changed(GuiSpreadsheet& sheet, const CoreString& event, void* data);
    GuiOpenWithSpreadsheetRow* row_at(const unsigned& index) const;
    void close();

    GuiPushButton* m_default_button = nullptr;  // children, owned by the widget tree
    GuiPushButton* m_ok_button = nullptr;
    GuiPushButton* m_cancel_button = nullptr;
    CoreVector<GuiCheckButton*> m_class_buttons;
    CoreVector<CoreString> m_class_names;
    GuiLabel* m_label = nullptr;
    GuiSpreadsheet* m_spreadsheet = nullptr;
    GuiOpenWithWindowBackground* m_background = nullptr;
    CoreString m_current_class;
    const OfItem* m_item;
    std::unique_ptr<AssociationsData> m_working;
};
