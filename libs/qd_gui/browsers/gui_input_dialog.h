#pragma once
// A modal dialog that asks for one value: a title, a prompt and a value of
// a type. With VALUE_TYPE_CHOICE the value is a ";"-separated list of
// choices whose last element names the current choice. This much holds the
// dialog's protocol (the modal run, the answer and its value); its fields
// join it later.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_window.h"

class GuiInputDialog : public GuiWindow {
public:
    enum ValueType : int32_t { VALUE_TYPE_STRING = 0, VALUE_TYPE_INTEGER = 1, VALUE_TYPE_DOUBLE = 2,
                               VALUE_TYPE_CHOICE = 3 };

    GuiInputDialog(GuiApp& app, const int& x, const int& y, const CoreString& title, const CoreString& prompt,
                   const CoreString& value, GuiInputDialog::ValueType type);
    CORE_DECLARE_CLASS(GuiInputDialog, GuiWindow)

    // Runs until the dialog is answered or hidden (hiding cancels).
    void show_modal() override;
    void hide() override;
    // The chosen value (for a choice, the chosen element's index); true
    // when the dialog was accepted.
    bool get_value(CoreString& value) const;
    const CoreString& get_prompt() const { return m_prompt; }
    // The value as given.
    const CoreString& get_initial_value() const { return m_initial; }
    const ValueType& get_value_type() const { return m_type; }
    // Ends the run: accepted with the value, or cancelled.
    void accept(const CoreString& value);
    void cancel();

protected:
    int on_modal_loop() override { return m_result; }

private:
    CoreString m_prompt;
    CoreString m_initial;
    CoreString m_value;
    ValueType m_type;
    bool m_accepted = false;
    int m_result = -1;
};
