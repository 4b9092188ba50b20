#pragma once
// Test support: ends the process when the guarded work has not finished
// long after it should have, so a deadlock fails with a message instead of
// hanging the run; never used to measure time.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class CoreTestWatchdog {
public:
    // Prints message and aborts once limit has passed with the watchdog alive.
    CoreTestWatchdog(const std::chrono::seconds& limit, std::string message);
    ~CoreTestWatchdog();
    CoreTestWatchdog(const CoreTestWatchdog&) = delete;
    CoreTestWatchdog& operator=(const CoreTestWatchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::string m_message;
    std::thread m_thread;
};
