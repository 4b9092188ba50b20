/*
 * Puts itself in place of the main log handler's logger, stores the level and text of the messages
 * it is handed, and answers queries on that store. The destructor puts back the saved logger and
 * level, so nested captures must end in the reverse order of their making. One mutex guards the
 * entries, and the queries return their results by value, so a result stays usable while other
 * threads go on logging.
 */
#include "qd_base/testing/core_log_capture.h"

CoreLogCapture::CoreLogCapture(const int& level)
    : m_previous(nullptr), m_previous_level(CoreLogHandler::s_main_log_handler.get_level())
{
    // The old level was saved in the initialiser list, before this change.
    if (level >= 0) CoreLogHandler::s_main_log_handler.set_level(level);
    m_previous = CoreLogHandler::s_main_log_handler.set_logger(*this);
}

CoreLogCapture::~CoreLogCapture()
{
    CoreLogHandler::s_main_log_handler.set_logger(m_previous);
    CoreLogHandler::s_main_log_handler.set_level(m_previous_level);
}

void CoreLogCapture::output(const CoreLogMessage& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(Entry{message.get_level(), message.get_text()});
}

std::vector<CoreLogCapture::Entry> CoreLogCapture::get_entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

std::vector<CoreString> CoreLogCapture::get_texts(const int& level) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CoreString> texts;
    for (const Entry& e : m_entries)
        if (level < 0 || e.level == level) texts.push_back(e.text);
    return texts;
}

size_t CoreLogCapture::get_count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

CoreString CoreLogCapture::get_all_text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CoreString all;
    for (const Entry& e : m_entries) all += e.text;
    return all;
}

bool CoreLogCapture::contains(const CoreBasicString& fragment, const int& level) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each text is searched by itself: a fragment that spans two messages is not found here,
    // though get_all_text() would show it.
    for (const Entry& e : m_entries)
        if ((level < 0 || e.level == level) && e.text.find(fragment) != CoreBasicString::npos) return true;
    return false;
}

void CoreLogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}
