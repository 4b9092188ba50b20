#pragma once
// Process-wide logging. Levels: 0 Fatal, 1 Error, 2 Warning, 3 Info,
// 4 Debug, n > 4 "Debug<n-4>". Callers test the level before they build a
// message:
//     if (CoreLogHandler::s_main_log_handler.get_level() >= 2)
//         CoreLogHandler::s_main_log_handler.log(2, CoreLogStream() << "A.b: " << x << "\n");
// or CORE_LOG_WARNING("A.b: " << x << "\n");
// Delivery is serialised: loggers see one message at a time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"

class CoreLogMessage {
public:
    CoreLogMessage(const int32_t& level, const CoreBasicString& text) : m_level(level), m_text(text) {}
    const int32_t& get_level() const { return m_level; }
    const CoreString& get_text() const { return m_text; }

private:
    int32_t m_level;
    CoreString m_text;
};

// Builds a message text; << appends what CoreString::operator+= takes.
class CoreLogStream {
public:
    CoreLogStream() = default;
    explicit CoreLogStream(const CoreBasicString& text) : m_text(text) {}
    template <class T>
        requires(!std::is_pointer_v<T>)
    CoreLogStream& operator<<(const T& value)
    {
        m_text += value;
        return *this;
    }
    CoreLogStream& operator<<(const char* text)
    {
        m_text += text;
        return *this;
    }
    CoreLogStream& operator<<(char* text) { return *this << static_cast<const char*>(text); }
    CoreLogStream& operator<<(const void* pointer);  // 0x and hex digits
    const CoreString& get_text() const { return m_text; }
    const char* get_data() const { return m_text.get_data(); }

private:
    CoreString m_text;
};

class CoreLogger : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(CoreLogger, CoreBaseObject)
    // Runs once per delivered message.
    virtual void output(const CoreLogMessage& message) = 0;
};

// Prints the text as it is (messages carry their own line ends).
class CoreLoggerStdout : public CoreLogger {
public:
    CORE_DECLARE_CLASS(CoreLoggerStdout, CoreLogger)
    void output(const CoreLogMessage& message) override;
};

// Loggers attached besides the main one (at most s_max_loggers).
class CoreLogCtx {
public:
    static constexpr unsigned int s_max_loggers = 32;
    constexpr CoreLogCtx() = default;
    // False when the logger is already attached or there is no room.
    bool add_logger(CoreLogger& logger);
    bool remove_logger(CoreLogger& logger);

protected:
    std::mutex m_mutex;
    CoreLogger* m_loggers[s_max_loggers] = {};
    unsigned int m_logger_count = 0;
};

class CoreLogHandler : public CoreLogCtx {
public:
    enum Level { LEVEL_FATAL = 0, LEVEL_ERROR = 1, LEVEL_WARNING = 2, LEVEL_INFO = 3, LEVEL_DEBUG = 4 };
    static constexpr int s_default_level = LEVEL_INFO;

    constexpr CoreLogHandler() = default;

    // The handler every caller logs to.
    static CoreLogHandler s_main_log_handler;

    int get_level() const { return m_level.load(std::memory_order_relaxed); }
    void set_level(const int& level) { m_level.store(level, std::memory_order_relaxed); }
    bool admits(const int& level) const { return get_level() >= level; }

    // Delivers the message to the main logger (standard output when none is
    // set) and every attached logger, when the level admits it.
    void log(const int& level, const CoreLogStream& stream);
    void log(const int& level, const CoreBasicString& text);
    void log(const int& level, const char* text) { log(level, CoreBasicString(text)); }

    // Installs the main logger; returns the previous one (null: standard output).
    CoreLogger* set_logger(CoreLogger& logger);
    CoreLogger* set_logger(CoreLogger* logger);
    CoreLogger* get_logger();

    // "Fatal", "Error", "Warning", "Info", "Debug", then "Debug1", "Debug2"...;
    // "Unknown" below 0.
    static CoreString get_level_name(const int& level);

private:
    std::atomic<int> m_level{s_default_level};
    CoreLogger* m_logger = nullptr;
};

// Builds and delivers a message only when the main handler admits the level.
#define CORE_LOG(level, expr)                                                         \
    do {                                                                              \
        const int core_log_level__ = (level);                                         \
        if (CoreLogHandler::s_main_log_handler.get_level() >= core_log_level__) {     \
            CoreLogStream core_log_stream__;                                          \
            core_log_stream__ << expr;                                                \
            CoreLogHandler::s_main_log_handler.log(core_log_level__, core_log_stream__); \
        }                                                                             \
    } while (0)
#define CORE_LOG_FATAL(expr) CORE_LOG(0, expr)
#define CORE_LOG_ERROR(expr) CORE_LOG(1, expr)
#define CORE_LOG_WARNING(expr) CORE_LOG(2, expr)
#define CORE_LOG_INFO(expr) CORE_LOG(3, expr)
#define CORE_LOG_DEBUG(expr) CORE_LOG(4, expr)

inline bool core_log_admits(const int& level) { return CoreLogHandler::s_main_log_handler.get_level() >= level; }
