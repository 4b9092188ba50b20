#pragma once
// The menus' hover watch: how long the pointer rests on a sub-menu entry.
// Tests may put a clock of their own in place of the system's, so that the
// hover delay is checked without waiting.

#include <cstdint>

#include "qd_gui/menu/gui_menu.h"
#include "qd_system/sys_timer.h"

struct GuiMenu::HoverWatch {
    // Restarts from zero.
    void start();
    void stop();
    bool is_running() const { return running; }
    uint32_t get_elapsed_time() const;

    // Milliseconds of the test clock; null: the system's.
    static void set_test_clock(uint32_t (*clock)());

    SysWatch watch;
    bool running = false;
    uint32_t test_start = 0;
};
