#include "qd_system/sys_timer.h"

#include <time.h>

namespace {
uint64_t monotonic_milliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
}  // namespace

SysTimer::SysTimer() : m_start(monotonic_milliseconds()) {}

void SysTimer::reset() { m_start = monotonic_milliseconds(); }

uint64_t SysTimer::get_elapsed_time() const { return monotonic_milliseconds() - m_start; }

uint64_t SysTimer::get_elapsed_time_and_reset()
{
    const uint64_t now = monotonic_milliseconds();
    const uint64_t elapsed = now - m_start;
    m_start = now;
    return elapsed;
}

SysWatch::SysWatch() : SysTimer(), m_accumulated(0), m_running(false), m_paused(false) {}

void SysWatch::start()
{
    SysTimer::reset();
    m_running = true;
    m_paused = false;
}

void SysWatch::pause()
{
    if (!m_running) return;
    m_accumulated += static_cast<uint32_t>(SysTimer::get_elapsed_time());
    m_running = false;
    m_paused = true;
}

void SysWatch::reset()
{
    m_accumulated = 0;
    SysTimer::reset();
    m_running = true;
    m_paused = false;
}

void SysWatch::stop()
{
    m_accumulated = 0;
    m_running = false;
    m_paused = false;
}

uint32_t SysWatch::get_elapsed_time() const
{
    if (!m_running) return m_accumulated;
    return static_cast<uint32_t>(SysTimer::get_elapsed_time()) + m_accumulated;
}

uint64_t sys_time()
{
    // Whole seconds: the coarse clock (at most a tick behind) is enough and
    // much cheaper; dates are stamped on every attribute change. One clock for
    // every date keeps a modification from reading earlier than a creation.
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec);
}

void sys_time(uint32_t& seconds, uint32_t& milliseconds)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    seconds = static_cast<uint32_t>(now.tv_sec % 86400);
    milliseconds = static_cast<uint32_t>(now.tv_nsec / 1000000);
}
