#pragma once
// The modal question window: a read-only message beside an icon, one to
// three answer buttons chosen by a style, an optional list of strings under
// the message and an optional "Apply settings for all" check box that adds
// VALUE_ALL to the answer. The answer is an AppDialog: -1 while shown, the
// chosen bits afterwards. A box closed without its buttons or keys answers
// as Escape would, so that no caller reads -1 (every bit set) as a yes.
//
// GUI thread only.

#include "qd_appcore/app_dialog.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class GuiCheckbox;
class GuiFrame;
class GuiIcon;
class GuiListView;
class GuiPushButton;
class GuiTextEdit;

class GuiMessageBox : public GuiWindow {
public:
    GuiMessageBox(GuiApp& app, int x, int y, const CoreString& title, const CoreString& message);
    GuiMessageBox(GuiWindow& parent, int x, int y, const CoreString& title, const CoreString& message);
    CORE_DECLARE_CLASS(GuiMessageBox, GuiWindow)

    // Runs modally until answered; a nested call only shows the window.
    void show() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // Buttons and default answer from the style (STYLE_APPLY_ALL aside).
    void set_style(int style);
    void set_message(const CoreString& message);
    // Ticks the check box exactly when the value has VALUE_ALL.
    void set_default_value(const AppDialog& value);
    // Laid out by the next message, style or label call.
    void set_list(const CoreVector<CoreString>& strings);
    // The first button is the rightmost; an empty label keeps the standard name.
    void set_custom_button1_label(const CoreString& label);
    void set_custom_button2_label(const CoreString& label);
    void set_custom_button3_label(const CoreString& label);

    AppDialog get_value() const { return AppDialog(m_value); }
    const CoreString& get_message() const { return m_message; }
    const int& get_style() const { return m_style; }

protected:
    ~GuiMessageBox() override;
    int on_modal_loop() override { return m_value; }

private:
    friend class GuiMessageBoxTestAccess;
    void init(const CoreString& message);
    void set_button_layout();
    void on_button(GuiPushButton& button, const CoreString& event, void* data);
    // The icon the style shows.
    const GuiIcon& get_icon() const;
    int get_escape_value() const;
    int get_return_value() const;

    int m_value = -1;
    int m_default_value = AppDialog::VALUE_OK;
    bool m_showing = false;
    GuiFrame* m_frame = nullptr;
    CoreArray<GuiPushButton*> m_buttons;
    CoreArray<unsigned> m_button_values;
    int m_button_count = 1;
    CoreString m_message;
    GuiTextEdit* m_message_view = nullptr;
    GuiCheckbox* m_apply_all = nullptr;
    GuiListView* m_list = nullptr;
    int m_list_count = 0;
    int m_style = AppDialog::STYLE_OK;
    CoreString m_custom_labels[3];
};
