/*
 * Sends each log message straight to the console or, while held, into a queue that release prints
 * and drop discards. Both also end the hold. find_parse_error searches that same queue, so it has
 * to run before either of them empties it.
 */
#include "qd_host/host_logger.h"

#include <cstdio>
#include <cstring>

CORE_IMPLEMENT_CLASS(HostLogger, CoreLogger)

void HostLogger::output(const CoreLogMessage& message)
{
    if (m_holding) m_held.push_back(message);
    else print(message);
}

void HostLogger::print(const CoreLogMessage& message) const
{
    if (m_before_output) m_before_output(m_before_output_data);
    const int level = message.get_level();
    // Larger level numbers are less severe, so whatever is below a warning prints as an error.
    if (level > CoreLogHandler::LEVEL_WARNING) {
        std::fputs(message.get_text().get_data(), stdout);
        std::fflush(stdout);
        return;
    }
    std::fputs(level == CoreLogHandler::LEVEL_WARNING ? "Warning: " : "Error: ", stderr);
    std::fputs(message.get_text().get_data(), stderr);
    std::fflush(stderr);
}

void HostLogger::release()
{
    m_holding = false;
    for (const CoreLogMessage& message : m_held) print(message);
    m_held.clear();
}

void HostLogger::drop()
{
    m_holding = false;
    m_held.clear();
}

bool HostLogger::find_parse_error(unsigned int& line, unsigned int& column, CoreString& text, size_t from) const
{
    static const char* const s_prefix = "ParserGroup.set_text: (";
    const size_t prefix_length = std::strlen(s_prefix);
    for (size_t i = from; i < m_held.size(); ++i) {
        const CoreLogMessage& message = m_held[i];
        const char* data = message.get_text().get_data();
        if (message.get_level() != CoreLogHandler::LEVEL_WARNING || std::strncmp(data, s_prefix, prefix_length) != 0)
            continue;
        unsigned int l = 0, c = 0;
        int used = 0;
        if (std::sscanf(data + prefix_length, "%u:%u)%n", &l, &c, &used) != 2 || used == 0) continue;
        line = l;
        column = c;
        text = CoreString(data + prefix_length + used);
        while (text.get_length() > 0 && (text[0] == ' ')) text = text.sub_string(1);
        while (text.get_length() > 0 && (text[text.get_length() - 1] == '\n' || text[text.get_length() - 1] == '.'))
            text = text.sub_string(0, text.get_length() - 1);
        return true;
    }
    return false;
}
