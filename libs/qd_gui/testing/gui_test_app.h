#pragma once
// Test support of the GUI toolkit.
//
// GuiAppTest: a fixture with a started GuiApp per test; pump_until runs
// FLTK's loop in bounded slices until a condition holds (the watchdog only
// ends a test that would otherwise hang), pump_ticks until the redraw tick
// has run a number of times.
//
// Synthetic events: gui_test_send sets FLTK's public event state and calls
// the FLTK widget's handle, as FLTK's dispatch would.
//
// The drag watch reads GuiTestDragClock's milliseconds while one lives.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qd_gui/application/gui_app.h"

class Fl_Widget;
class Fl_Window;

class GuiAppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The application of each test; a fixture may bring a subclass (one that
    // answers message boxes, say).
    virtual std::unique_ptr<GuiApp> make_app() { return std::make_unique<GuiApp>(0, nullptr); }
    // True when done() held before the watchdog ran out.
    bool pump_until(const std::function<bool()>& done, const double& watchdog_seconds = 30.0);
    // Waits until the redraw tick ran count more times.
    bool pump_ticks(const int& count);
    // Lets the idle pass delete what was destroyed.
    bool pump_deletions();
    GuiApp& app() { return *m_app; }
    int ticks() const { return m_ticks; }

private:
    static void on_tick(EventObject&, const CoreString&, void* self);
    std::unique_ptr<GuiApp> m_app;
    int m_ticks = 0;
};

// The event state handed with a synthetic event.
struct GuiTestEvent {
    int event = 0;
    int key = 0;            // Fl::event_key
    int state = 0;          // Fl::event_state (modifiers and buttons)
    int x = 0, y = 0;       // window coordinates
    const char* text = "";  // Fl::event_text
};
// Sets FLTK's event state as described and calls widget.handle(event).
int gui_test_send(Fl_Widget& widget, const GuiTestEvent& e);

class GuiTestDragClock {
public:
    GuiTestDragClock();
    ~GuiTestDragClock();
    GuiTestDragClock(const GuiTestDragClock&) = delete;
    GuiTestDragClock& operator=(const GuiTestDragClock&) = delete;
    void advance(const uint32_t& milliseconds);

private:
    static uint32_t now();
};

// Moves the pointer (XWarpPointer on FLTK's display) and waits until FLTK
// reports it there.
bool gui_test_warp_pointer(const int& screen_x, const int& screen_y);

// Real input through the XTest extension: a key (an X keysym, as FLTK's key
// codes are) or a mouse button pressed or released; the request is flushed
// to the server, so the caller pumps until its effect shows.
bool gui_test_xtest_key(const unsigned int& keysym, const bool& press);
bool gui_test_xtest_button(const unsigned int& button, const bool& press);
// The close a window manager sends when its title bar's close button is
// pressed (WM_DELETE_WINDOW), through the X server to the shown window.
bool gui_test_wm_close(Fl_Window& window);

// The window's pixels as 8-bit RGB rows, read back from the X server.
struct GuiTestCapture {
    int width = 0, height = 0;
    std::string rgb;
    // The pixel at (x, y) as 0xRRGGBB.
    uint32_t at(const int& x, const int& y) const;
    bool write_png(const std::string& path) const;
};
GuiTestCapture gui_test_capture(Fl_Window& window);
