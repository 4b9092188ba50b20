/*
 * Measures milliseconds since the last start or reset, by the test clock if one is set and else by
 * the system's watch; a stopped watch reads 0.
 */
#include "qd_gui/core/private/gui_drag_watch.h"

namespace {
uint32_t (*s_test_clock)() = nullptr;
}

void GuiDragWatch::set_test_clock(uint32_t (*clock)()) { s_test_clock = clock; }

void GuiDragWatch::start()
{
    m_watch.stop();
    m_watch.start();
    m_running = true;
    m_test_start = s_test_clock ? s_test_clock() : 0;
}

void GuiDragWatch::stop()
{
    m_watch.stop();
    m_running = false;
}

void GuiDragWatch::reset()
{
    m_watch.reset();
    m_running = true;
    m_test_start = s_test_clock ? s_test_clock() : 0;
}

uint32_t GuiDragWatch::get_elapsed_time() const
{
    if (!m_running) return 0;
    // Unsigned subtraction survives a wrap of the test clock: 10 after a start at 4294967290 gives
    // 16.
    return s_test_clock ? s_test_clock() - m_test_start : m_watch.get_elapsed_time();
}

GuiDragWatch& gui_drag_watch()
{
    static GuiDragWatch watch;
    return watch;
}
