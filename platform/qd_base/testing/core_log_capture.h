#pragma once
// Test support: a logger that records every message (level and text) while
// it lives. It installs itself as the main logger of the main log handler
// (and, when a level is given, sets the handler's level), and restores the
// previous logger and level when destroyed. Safe to log into from threads.

#include <mutex>
#include <vector>

#include "qd_base/core_log.h"

class CoreLogCapture : public CoreLogger {
public:
    struct Entry {
        int level;
        CoreString text;
    };

    // level < 0 keeps the handler's level.
    explicit CoreLogCapture(const int& level = -1);
    ~CoreLogCapture() override;
    CoreLogCapture(const CoreLogCapture&) = delete;
    CoreLogCapture& operator=(const CoreLogCapture&) = delete;

    void output(const CoreLogMessage& message) override;

    std::vector<Entry> get_entries() const;
    // Texts in order; only those of one level when level >= 0.
    std::vector<CoreString> get_texts(const int& level = -1) const;
    size_t get_count() const;
    // Every text, in order, concatenated.
    CoreString get_all_text() const;
    // Some message (of that level when level >= 0) contains the fragment.
    bool contains(const CoreBasicString& fragment, const int& level = -1) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    CoreLogger* m_previous;
    int m_previous_level;
};
