#pragma once
// Elapsed time in milliseconds (SysTimer), a pausable stopwatch (SysWatch)
// and the wall clock (sys_time). Timers and watches read a monotonic clock,
// so a change of the system time or of the day never disturbs them.

#include <cstdint>

class SysTimer {
public:
    SysTimer();
    // Starts again now.
    void reset();
    // Milliseconds since the start.
    uint64_t get_elapsed_time() const;
    // The same, and starts again at the time just read.
    uint64_t get_elapsed_time_and_reset();

protected:
    uint64_t m_start;  // monotonic milliseconds
};

class SysWatch : public SysTimer {
public:
    // Reads 0 until started.
    SysWatch();
    // Starts a running segment; the accumulated time stays (resumes after pause).
    void start();
    // Adds the running segment to the accumulated time.
    void pause();
    // Accumulated 0 and running from now.
    void reset();
    // Accumulated 0, not running: reads 0.
    void stop();
    uint32_t get_elapsed_time() const;
    const bool& is_running() const { return m_running; }
    const bool& is_paused() const { return m_paused; }

private:
    uint32_t m_accumulated;
    bool m_running;
    bool m_paused;
};

// Seconds since 1970-01-01 00:00:00 UTC.
uint64_t sys_time();
// The second of the UTC day (hour * 3600 + minute * 60 + second) and the
// millisecond within it.
void sys_time(uint32_t& seconds, uint32_t& milliseconds);
