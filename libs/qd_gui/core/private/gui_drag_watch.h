#pragma once
// The routers' drag watch: a stopwatch in milliseconds. Tests may put a
// clock of their own in place of the system's, so that the drag rule is
// checked without waiting (GuiTestDragClock).

#include <cstdint>

#include "qd_system/sys_timer.h"

class GuiDragWatch {
public:
    void start();
    void stop();
    void reset();
    uint32_t get_elapsed_time() const;

    // Milliseconds of the test clock; null: the system's.
    static void set_test_clock(uint32_t (*clock)());

private:
    SysWatch m_watch;
    bool m_running = false;
    uint32_t m_test_start = 0;
};

GuiDragWatch& gui_drag_watch();
