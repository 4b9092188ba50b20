#pragma once
// A modal dialog that asks for one value, or several values one row each:
// a line of text, a number, a block of text, a choice from a drop-down list
// or from a visible list. Number, choice and list values are ";"-separated
// texts: "value;min;max" for a number, the items then the selected item's
// text for a choice or a list. Closing (Ok, Return in a line edit, list
// validation, Cancel, Escape) hides the dialog and requests its deferred
// destruction, so the caller reads the value once show_modal returns.
//
// GUI thread only.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class GuiLabel;
class GuiLineEdit;
class GuiListButton;
class GuiListView;
class GuiNumberEdit;
class GuiPushButton;
class GuiTextEdit;

class GuiInputDialog : public GuiWindow {
public:
    enum ValueType : int32_t { VALUE_TYPE_STRING = 0, VALUE_TYPE_NUMBER = 1, VALUE_TYPE_TEXT = 2,
                               VALUE_TYPE_CHOICE = 3, VALUE_TYPE_LIST = 4 };

    GuiInputDialog(GuiApp& app, int x, int y, const CoreString& title, const CoreString& label,
                   const CoreString& value, GuiInputDialog::ValueType type);
    CORE_DECLARE_CLASS(GuiInputDialog, GuiWindow)

    // A further row below the others; the window grows.
    void add_widget(const CoreString& label, const CoreString& value, GuiInputDialog::ValueType type);
    // Focus (and all text selected) on the first row, then runs until closed.
    void show_modal() override;
    // Escape, as a key event, cancels.
    int process_event(const CoreString& event) override;

    const bool& is_ok() const { return m_accepted; }
    // Empty and false unless accepted; else the first row's value text.
    bool get_value(CoreString& value) const;
    // The first row's value text, accepted or not.
    CoreString get_value() const;
    // Empty unless accepted; else the value text of the latest control of that kind.
    CoreString get_value(GuiInputDialog::ValueType type) const;
    const CoreString& get_prompt() const { return m_prompt; }
    // The value text as given.
    const CoreString& get_initial_value() const { return m_initial; }
    const ValueType& get_value_type() const { return m_type; }
    // Closes as Ok would, the first row holding the value text (for a
    // choice or a list, the index to select); or as Cancel would.
    void accept(const CoreString& value);
    void cancel();

protected:
    ~GuiInputDialog() override;
    int on_modal_loop() override { return -1; }

private:
    friend class GuiInputDialogTestAccess;
    // The row's control at (x, y); the label's width is known.
    GuiWidget* add_control(const ValueType& type, const CoreString& value, const int& label_w, const int& y,
                           const bool& first);
    CoreString value_text(const ValueType& type, GuiWidget* control) const;
    void align_labels();
    void close(const bool& accepted);
    void on_ok(GuiPushButton&, const CoreString&, void*);
    void on_cancel(GuiPushButton&, const CoreString&, void*);
    void on_line_edit(GuiLineEdit&, const CoreString&, void*);
    void on_list_validate(GuiListView&, const CoreString&, void*);

    CoreVector<GuiLabel*> m_labels;
    CoreVector<GuiWidget*> m_controls;
    GuiLineEdit* m_line_edit = nullptr;
    GuiTextEdit* m_text_edit = nullptr;
    GuiListButton* m_list_button = nullptr;
    GuiNumberEdit* m_number_edit = nullptr;
    GuiListView* m_list_view = nullptr;
    GuiWidget* m_background = nullptr;
    bool m_accepted = false;
    ValueType m_type;
    CoreString m_prompt;
    CoreString m_initial;
};
