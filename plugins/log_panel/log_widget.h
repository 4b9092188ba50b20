#pragma once
// The log panel: a read-only text view of every message logged in the
// process. Its LogLogger, attached to the main log handler, only queues
// what any thread logs; a 10 ms timer on the GUI thread moves the queue
// into the view. Made after messages were logged, the view starts with the
// application's log history.

#include <cstddef>
#include <deque>
#include <vector>

#include "qd_application/app_log_history.h"
#include "qd_base/core_log.h"
#include "qd_gui/text_editor/gui_text_edit.h"
#include "qd_system/sys_lock.h"

class EventObject;

class LogLogger : public CoreLogger {
public:
    // Keeps at most max_messages queued: older ones are dropped, as the
    // view would trim them anyway (0 keeps one).
    explicit LogLogger(const size_t& max_messages);

    // Any thread: queues a copy of the message.
    void output(const CoreLogMessage& message) override;
    // Moves the queue into messages (emptied first), oldest first.
    void take(std::vector<AppLogMessage>& messages);
    void set_max_messages(const size_t& max_messages);
    size_t get_queued_count();

private:
    SysThreadLock m_lock;
    std::deque<AppLogMessage> m_queue;
    size_t m_max_messages;
};

class Log : public GuiTextEdit {
public:
    static constexpr unsigned int s_drain_period = 10;  // milliseconds

    Log(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~Log() override;
    CORE_DECLARE_CLASS(Log, GuiTextEdit)

    void add_to_popup_menu(GuiMenu& menu) override;

    // Appends what the logger queued; the timer calls it.
    void drain();
    LogLogger& get_logger() { return *m_logger; }

private:
    static void on_drain(void* data);
    static void on_clear(GuiWidget& widget, const GuiAction& action, void* data);
    void on_max_lines_changed(EventObject& sender, const CoreString& name, void* data);

    std::unique_ptr<LogLogger> m_logger;
    std::vector<AppLogMessage> m_drained;  // reused by each drain
};
