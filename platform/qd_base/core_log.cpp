#include "qd_base/core_log.h"

#include <cstdio>

constinit CoreLogHandler CoreLogHandler::s_main_log_handler;

CORE_IMPLEMENT_CLASS(CoreLogger, CoreBaseObject)
CORE_IMPLEMENT_CLASS(CoreLoggerStdout, CoreLogger)

CoreLogStream& CoreLogStream::operator<<(const void* pointer)
{
    static const char digits[] = "0123456789abcdef";
    char buffer[19];
    unsigned long long v = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer));
    int n = 0;
    do {
        buffer[sizeof(buffer) - 1 - n++] = digits[v & 15];
        v >>= 4;
    } while (v);
    m_text += "0x";
    m_text.append(buffer + sizeof(buffer) - n, static_cast<unsigned int>(n));
    return *this;
}

void CoreLoggerStdout::output(const CoreLogMessage& message)
{
    const CoreString& text = message.get_text();
    std::fwrite(text.get_data(), 1, text.get_length(), stdout);
    std::fflush(stdout);
}

bool CoreLogCtx::add_logger(CoreLogger& logger)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (unsigned int i = 0; i < m_logger_count; ++i)
        if (m_loggers[i] == &logger) return false;
    if (m_logger_count == s_max_loggers) return false;
    m_loggers[m_logger_count++] = &logger;
    return true;
}

bool CoreLogCtx::remove_logger(CoreLogger& logger)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (unsigned int i = 0; i < m_logger_count; ++i) {
        if (m_loggers[i] == &logger) {
            for (unsigned int j = i + 1; j < m_logger_count; ++j) m_loggers[j - 1] = m_loggers[j];
            m_loggers[--m_logger_count] = nullptr;
            return true;
        }
    }
    return false;
}

void CoreLogHandler::log(const int& level, const CoreLogStream& stream) { log(level, stream.get_text()); }

void CoreLogHandler::log(const int& level, const CoreBasicString& text)
{
    if (!admits(level)) return;
    const CoreLogMessage message(level, text);
    // A logger that logs while it outputs runs on this thread, which already
    // holds the lock.
    static thread_local bool s_delivering = false;
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    if (!s_delivering) lock.lock();
    const bool outer = !s_delivering;
    s_delivering = true;
    if (m_logger) {
        m_logger->output(message);
    } else {
        CoreLoggerStdout stdout_logger;
        stdout_logger.output(message);
    }
    for (unsigned int i = 0; i < m_logger_count; ++i) m_loggers[i]->output(message);
    if (outer) s_delivering = false;
}

CoreLogger* CoreLogHandler::set_logger(CoreLogger& logger) { return set_logger(&logger); }

CoreLogger* CoreLogHandler::set_logger(CoreLogger* logger)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CoreLogger* previous = m_logger;
    m_logger = logger;
    return previous;
}

CoreLogger* CoreLogHandler::get_logger()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logger;
}

CoreString CoreLogHandler::get_level_name(const int& level)
{
    static const char* const names[] = {"Fatal", "Error", "Warning", "Info", "Debug"};
    if (level < 0) return CoreString("Unknown");
    if (level <= LEVEL_DEBUG) return CoreString(names[level]);
    CoreString name("Debug");
    name += level - LEVEL_DEBUG;
    return name;
}
