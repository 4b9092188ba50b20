#pragma once
// The small modal window that asks for a line number and moves a text
// editor's cursor there. It destroys itself when it closes (Ok, Return in
// the field, Cancel or Escape); its caller keeps no pointer to it.

#include "qd_gui/core/gui_window.h"

class GuiLineEdit;
class GuiPushButton;
class GuiTextEdit;

class GuiTextEditGotoLineWindow : public GuiWindow {
public:
    GuiTextEditGotoLineWindow(GuiApp& app, GuiTextEdit& editor, const int& x, const int& y);
    // A copy would share the child controls (deleted twice).
    GuiTextEditGotoLineWindow(const GuiTextEditGotoLineWindow&) = delete;
    GuiTextEditGotoLineWindow& operator=(const GuiTextEditGotoLineWindow&) = delete;
    CORE_DECLARE_CLASS(GuiTextEditGotoLineWindow, GuiWindow)

    int process_event(const CoreString& event) override;
    // Shows the window, then gives the field the focus with its text selected.
    void show_modal() override;

    GuiLineEdit& get_line_field() const { return *m_line_field; }
    GuiPushButton& get_ok_button() const { return *m_ok; }
    GuiPushButton& get_cancel_button() const { return *m_cancel; }

protected:
    ~GuiTextEditGotoLineWindow() override = default;
    void on_ok(GuiWidget& sender, const CoreString& event, void* data);
    void on_cancel(GuiWidget& sender, const CoreString& event, void* data);
    void on_line_edit(GuiWidget& sender, const CoreString& event, void* data);

private:
    void go_to_line();
    void close();

    GuiPushButton* m_ok = nullptr;  // children of the window's background
    GuiPushButton* m_cancel = nullptr;
    GuiLineEdit* m_line_field = nullptr;
    GuiTextEdit* m_editor = nullptr;  // not owned
    bool m_closed = false;
};
