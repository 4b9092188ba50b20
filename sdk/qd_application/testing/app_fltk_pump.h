#pragma once
// Test support: runs FLTK's loop in bounded slices until a condition holds.
// The watchdog only ends a test that would otherwise hang (a lost timer, a
// missed wake-up); it is not a measurement.
//
//     ASSERT_TRUE(app_fltk_pump_until([&] { return ran == 3; }));

#include <FL/Fl.H>

#include <chrono>
#include <functional>

// True when done() held before the watchdog ran out.
inline bool app_fltk_pump_until(const std::function<bool()>& done, const double& watchdog_seconds = 30.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(watchdog_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Fl::wait(0.01);
    }
    return true;
}
