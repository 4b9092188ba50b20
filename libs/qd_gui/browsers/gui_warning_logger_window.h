#pragma once
// A window listing log messages in a read-only text view, each line after
// the time since the application started ("hh:mm:ss" and a tab), with a
// "Close" and/or a "Hide" button. It remembers how it was last dismissed,
// so the caller can tell close from hide. Dismissing it, by any path,
// discards the messages shown. GUI thread only.

#include <cstdint>

#include "qd_base/core_log.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui_window.h"

class GuiFrame;
class GuiPushButton;
class GuiTextEdit;

class GuiWarningLoggerWindow : public GuiWindow {
public:
    enum Style : int { STYLE_CLOSE = 0, STYLE_HIDE = 1 };  // 2: both
    enum Value : int { VALUE_CLOSE = 0, VALUE_HIDE = 1 };

    GuiWarningLoggerWindow(GuiApp& app, const int& x, const int& y, const CoreString& title);
    GuiWarningLoggerWindow(GuiWindow& parent, const int& x, const int& y, const CoreString& title);
    CORE_DECLARE_CLASS(GuiWarningLoggerWindow, GuiWindow)

    void show() override;
    void hide() override;
    int process_event(const CoreString& event) override;
    bool is_enabled() const override { return true; }

    void append_message(const CoreString& text, CoreLogHandler::Level level);
    void set_message(const CoreString& text, CoreLogHandler::Level level);
    CoreString get_messages() const;
    void clear();
    void set_max_lines(const unsigned int& count);
    void set_style(const Style& style);
    const Style& get_style() const { return m_style; }
    // -1 until first dismissed, then the Value of the last dismissal.
    int get_value() const { return m_value; }
    static const char* get_style_name(const Style& style);
    static const char* get_value_name(const Value& value);
    // "hh:mm:ss" and a tab for a running time in milliseconds.
    static CoreString get_time_stamp(const uint32_t& milliseconds);

    GuiTextEdit& get_text_edit() const { return *m_text; }
    GuiPushButton& get_close_button() const { return *m_close_button; }
    GuiPushButton& get_hide_button() const { return *m_hide_button; }

protected:
    ~GuiWarningLoggerWindow() override = default;

private:
    void init();
    void set_button_layout();
    void on_button(GuiPushButton& button, const CoreString& event, void* data);

    int m_value = -1;
    GuiFrame* m_frame = nullptr;  // children
    GuiPushButton* m_close_button = nullptr;
    GuiPushButton* m_hide_button = nullptr;
    Style m_style = STYLE_CLOSE;
    GuiTextEdit* m_text = nullptr;
};
