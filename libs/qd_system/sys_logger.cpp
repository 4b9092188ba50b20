/*
 * Writes log messages to standard output behind optional time and memory columns, and manages
 * which logger the main log handler uses. For each message, output prints the enabled columns,
 * then the text that format has prefixed and wrapped. Installing swaps the handler's logger and
 * frees the one installed before, so s_logger owns at most one logger at a time.
 */
#include "qd_system/sys_logger.h"

#include <cstdio>

#include "qd_system/sys_process.h"

CoreLogger* SysLogger::s_logger = nullptr;

namespace {

// 7 becomes "07"; 100 or more keeps all its digits, so long runs widen the hours.
void append_two_digits(CoreString& out, const unsigned int& value)
{
    if (value < 10) out += '0';
    out += value;
}

}  // namespace

SysLogger::SysLogger(const unsigned int& width)
    : m_width(width), m_print_timer(true), m_print_memory(true)
{
}

void SysLogger::print_time(CoreString& out) const
{
    const uint32_t t = static_cast<uint32_t>(m_timer.get_elapsed_time()) / 1000u;
    append_two_digits(out, t / 3600u);
    out += ':';
    append_two_digits(out, (t % 3600u) / 60u);
    out += ':';
    append_two_digits(out, t % 60u);
    out += "  ";
}

// Shifting by 20 turns bytes into units of 1048576. "12/34MB" has 7 characters and gets 6 blanks
// in front; text over 13 is not cut.
void SysLogger::print_memory(CoreString& out)
{
    CoreString text;
    text += sys_get_memory_usage() >> 20;
    text += '/';
    text += sys_get_peak_memory_usage() >> 20;
    text += "MB";
    for (unsigned int i = text.get_length(); i < 13; ++i) out += ' ';
    out += text;
    out += "  ";
}

CoreString SysLogger::format(const CoreLogMessage& message) const
{
    CoreString indent;
    if (m_print_timer) indent += "            ";
    if (m_print_memory) indent += "            ";
    long long limit = static_cast<long long>(m_width) - indent.get_length();
    // A width below the indent counts as 80: width 10 with both columns gives 80 - 24 = 56.
    if (limit < 0) limit = 80 - static_cast<long long>(indent.get_length());

    CoreString line;
    unsigned long long column;
    switch (message.get_level()) {
    case 0:
        line = "FATAL: ";
        column = 6;
        break;
    case 1:
        line = "ERROR: ";
        column = 6;
        break;
    case 2:
        line = "WARNING: ";
        column = 8;
        break;
    default:
        column = 1;
        break;
    }
    const CoreString& text = message.get_text();
    const unsigned int n = text.get_length();
    for (unsigned int i = 0; i < n; ++i) {
        const char c = text[i];
        ++column;
        // Width 0 turns wrapping off.
        if (m_width != 0 && column >= static_cast<unsigned long long>(limit)) {
            line += '\n';
            line += indent;
            column = 0;
        }
        line += c;
        // A final newline gets no indent, so the next message starts at the left margin.
        if (i + 1 < n && c == '\n') {
            line += indent;
            column = 1;
        }
    }
    return line;
}

void SysLogger::output(const CoreLogMessage& message)
{
    if (m_print_timer) {
        CoreString time;
        print_time(time);
        std::fputs(time.get_data(), stdout);
    }
    if (m_print_memory) {
        CoreString memory;
        print_memory(memory);
        std::fputs(memory.get_data(), stdout);
    }
    const CoreString line = format(message);
    std::fwrite(line.get_data(), 1, line.get_length(), stdout);
}

void SysLogger::install(CoreLogger* logger)
{
    // The handler gets the new logger before the old one is deleted, so it never keeps a deleted
    // one.
    CoreLogHandler::s_main_log_handler.set_logger(logger);
    CoreLogger* previous = s_logger;
    s_logger = logger;
    delete previous;
}

void SysLogger::set_default_logger() { install(new CoreLoggerStdout()); }

void SysLogger::set_trace_logger(const unsigned int&) { install(new SysLogger(80)); }
