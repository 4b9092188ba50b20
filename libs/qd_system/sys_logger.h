#pragma once
// SysLogger writes each message to standard output, optionally after two
// fixed-width columns (time since the logger was made, memory in use), with
// "FATAL: ", "ERROR: " and "WARNING: " prefixes, wrapping long lines at a set
// width with continuation lines indented under the message column.

#include "qd_base/core_log.h"
#include "qd_base/core_string.h"
#include "qd_system/sys_timer.h"

class SysLoggerFile;

class SysLogger : public CoreLogger {
public:
    SysLogger() : SysLogger(80) {}
    explicit SysLogger(const unsigned int& width);
    SysLogger(const SysLogger&) = default;
    SysLogger& operator=(const SysLogger&) = default;
    ~SysLogger() override = default;

    void output(const CoreLogMessage& message) override;

    void set_width(const unsigned int& width) { m_width = width; }
    const unsigned int& get_width() const { return m_width; }
    void enable_print_timer(const bool& enable) { m_print_timer = enable; }
    const bool& is_print_timer() const { return m_print_timer; }
    void enable_print_memory(const bool& enable) { m_print_memory = enable; }
    const bool& is_print_memory() const { return m_print_memory; }

    // Install the core library's standard-output logger, or a SysLogger with
    // both columns, as the main logger; the one installed before by either is
    // deleted.
    static void set_default_logger();
    static void set_trace_logger(const unsigned int& width);

    // The logger installed by the two operations above (owned), or null.
    static CoreLogger* s_logger;

private:
    friend class SysLoggerFile;
    // The text of one message as it is written, after the columns.
    CoreString format(const CoreLogMessage& message) const;
    void print_time(CoreString& out) const;
    static void print_memory(CoreString& out);
    static void install(CoreLogger* logger);

    unsigned int m_width;
    bool m_print_timer;
    bool m_print_memory;
    SysTimer m_timer;  // started with the logger
};
