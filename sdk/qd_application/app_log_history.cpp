/*
 * Keeps the newest log messages in a bounded queue, with one mutex guarding both the queue and its
 * bound.
 */
#include "qd_application/app_log_history.h"

CORE_IMPLEMENT_CLASS(AppLogHistory, CoreLogger)

void AppLogHistory::output(const CoreLogMessage& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Added first, trimmed after: with a capacity of 3, a fourth message pushes out the first.
    m_messages.push_back(AppLogMessage{message.get_text(), message.get_level()});
    while (m_messages.size() > m_capacity) m_messages.pop_front();
}

std::vector<AppLogMessage> AppLogHistory::get_messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<AppLogMessage>(m_messages.begin(), m_messages.end());
}

void AppLogHistory::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

size_t AppLogHistory::get_capacity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capacity;
}

void AppLogHistory::set_capacity(const size_t& capacity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero becomes 1, as in the constructor, so the latest message is always kept.
    m_capacity = capacity ? capacity : 1;
    while (m_messages.size() > m_capacity) m_messages.pop_front();
}
