#pragma once
// The messages the application logged, kept for panels made later: the
// last ones up to a bound, oldest first. Attached to the main log handler
// by the application object for its life; any thread may log while any
// thread reads.

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/core_string.h"

struct AppLogMessage {
    CoreString text;
    int level = 0;  // CoreLogHandler's levels
};

class AppLogHistory : public CoreLogger {
public:
    static constexpr size_t s_default_capacity = 1000;

    explicit AppLogHistory(const size_t& capacity = s_default_capacity) : m_capacity(capacity ? capacity : 1) {}
    CORE_DECLARE_CLASS(AppLogHistory, CoreLogger)

    void output(const CoreLogMessage& message) override;
    // A copy of what is kept, oldest first.
    std::vector<AppLogMessage> get_messages() const;
    void clear();
    size_t get_capacity() const;
    // Drops the oldest messages beyond the new bound.
    void set_capacity(const size_t& capacity);

private:
    mutable std::mutex m_mutex;
    std::deque<AppLogMessage> m_messages;
    size_t m_capacity;
};
