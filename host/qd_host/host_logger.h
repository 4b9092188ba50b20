#pragma once
// The host's console logger: information to standard output, warnings and
// errors to standard error. While held, messages wait, so that a step that
// fails can say what went wrong in one line instead of every layer's words;
// a step that succeeds lets them through in their order.

#include <vector>

#include "qd_base/core_log.h"

class HostLogger : public CoreLogger {
public:
    CORE_DECLARE_CLASS(HostLogger, CoreLogger)
    void output(const CoreLogMessage& message) override;

    void hold() { m_holding = true; }
    // Prints what waited, then lets messages through again.
    void release();
    // Forgets what waited, then lets messages through again.
    void drop();
    const std::vector<CoreLogMessage>& get_held() const { return m_held; }
    // Finds "(line:column) text" in the first held warning of the serial text
    // reader, from the held message at index from on.
    bool find_parse_error(unsigned int& line, unsigned int& column, CoreString& text, size_t from = 0) const;

    // Called before anything is written, e.g. to end a progress bar's line.
    void set_before_output(void (*callback)(void*), void* data)
    {
        m_before_output = callback;
        m_before_output_data = data;
    }

private:
    void print(const CoreLogMessage& message) const;

    bool m_holding = false;
    std::vector<CoreLogMessage> m_held;
    void (*m_before_output)(void*) = nullptr;
    void* m_before_output_data = nullptr;
};
