/*
 * Carries log messages from the threads that log them to a text view on the GUI thread. output()
 * queues a copy under the logger's lock; a repeating timer takes the whole queue and appends it to
 * the view outside that lock. The application's line limit bounds both the view and the queue. The
 * constructor attaches the logger and the timer, and the destructor detaches both before the
 * logger is freed.
 */
#include "log_panel/log_widget.h"

#include "qd_gui/application/gui_app.h"
#include "qd_gui/menu/gui_menu.h"

CORE_IMPLEMENT_CLASS(Log, GuiTextEdit)

// ---- Logger ------------------------------------------------------------------------------------

LogLogger::LogLogger(const size_t& max_messages) : m_max_messages(max_messages ? max_messages : 1) {}

void LogLogger::output(const CoreLogMessage& message)
{
    // The copy is made before locking, so that the lock is held only for the queue's own work.
    AppLogMessage copy;
    copy.text = message.get_text();
    copy.level = message.get_level();
    m_lock.lock_short();
    // The oldest message makes room: with a limit of 4, the fifth output drops the first.
    if (m_queue.size() >= m_max_messages) m_queue.pop_front();
    m_queue.push_back(std::move(copy));
    m_lock.unlock();
}

void LogLogger::take(std::vector<AppLogMessage>& messages)
{
    messages.clear();
    m_lock.lock_short();
    messages.insert(messages.end(), std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.end()));
    // The moved-from messages are still elements of the queue, hence the clear.
    m_queue.clear();
    m_lock.unlock();
}

void LogLogger::set_max_messages(const size_t& max_messages)
{
    m_lock.lock_short();
    m_max_messages = max_messages ? max_messages : 1;
    while (m_queue.size() > m_max_messages) m_queue.pop_front();
    m_lock.unlock();
}

size_t LogLogger::get_queued_count()
{
    m_lock.lock_short();
    const size_t count = m_queue.size();
    m_lock.unlock();
    return count;
}

// ---- Panel --------------------------------------------------------------------------------------

Log::Log(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h) : GuiTextEdit(parent, x, y, w, h)
{
    GuiApp& app = get_application();
    const unsigned max_lines = app.get_max_log_widget_lines_number();
    set_max_lines(max_lines);
    enable_autoscroll_last_line(true);
    set_read_only(true, false);
    set_draw_decoration(false);

    m_logger = std::make_unique<LogLogger>(max_lines);
    CoreLogHandler::s_main_log_handler.add_logger(*m_logger);
    app.add_timer(s_drain_period, &Log::on_drain, this, true);

    for (const AppLogMessage& message : app.get_log_history())
        append(message.text, CoreLogHandler::Level(message.level));

    connect(app, "EVT_ID_APPLICATION_MAX_LOG_WIDGET_LINES_NUMBER_CHANGED", &Log::on_max_lines_changed, nullptr);
    register_action("clear", &Log::on_clear, "ctrl+l", "", this, nullptr);
}

Log::~Log()
{
    // The timer holds a raw pointer to this panel, so it goes before the members that drain()
    // uses.
    get_application().remove_timer(&Log::on_drain, this);
    // The handler delivers under the lock that removal takes: once removed,
    // no thread is inside the logger.
    CoreLogHandler::s_main_log_handler.remove_logger(*m_logger);
    m_logger.reset();
}

void Log::add_to_popup_menu(GuiMenu& menu)
{
    if (GuiAction* action = get_action("clear")) menu.add_item(*action, "Clear Log");
    menu.add_separator("");
}

void Log::drain()
{
    m_logger->take(m_drained);
    for (const AppLogMessage& message : m_drained) append(message.text, CoreLogHandler::Level(message.level));
    // Clearing keeps the vector's capacity for the next drain.
    m_drained.clear();
}

void Log::on_drain(void* data)
{
    Log* log = static_cast<Log*>(data);
    log->drain();
    // Asked for after the drain, so the next period starts once this one's messages are appended.
    log->get_application().repeat_timer(s_drain_period, &Log::on_drain, data);
}

void Log::on_clear(GuiWidget&, const GuiAction&, void* data)
{
    Log* log = static_cast<Log*>(data);
    log->clear();
    log->deselect_all();
}

void Log::on_max_lines_changed(EventObject&, const CoreString&, void*)
{
    const unsigned max_lines = get_application().get_max_log_widget_lines_number();
    set_max_lines(max_lines);
    m_logger->set_max_messages(max_lines);
}
