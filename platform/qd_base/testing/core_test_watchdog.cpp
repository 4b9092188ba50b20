/*
 * Runs a thread that sleeps on a condition variable until the destructor sets m_finished, or
 * aborts the process when the limit passes first.
 */
#include "qd_base/testing/core_test_watchdog.h"

#include <cstdio>
#include <cstdlib>

CoreTestWatchdog::CoreTestWatchdog(const std::chrono::seconds& limit, std::string message)
    : m_message(std::move(message)), m_thread([this, limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          // The predicate covers spurious wakeups and a finish that comes before the wait begins.
          if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
              std::fprintf(stderr, "watchdog: %s\n", m_message.c_str());
              std::abort();
          }
      })
{
}

CoreTestWatchdog::~CoreTestWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    // The lock is released by now; joining while holding it would block the thread, which needs it
    // to wake.
    m_done.notify_all();
    m_thread.join();
}
