#pragma once
// A shown window at a known screen place for the controls' tests: the
// pointer is warped to window coordinates, events are handed to a
// widget's process_event with FLTK's event state set, raises are counted
// by name, and captures are written as PNG files into QD_GUI_TEST_SHOTS
// (always) or the test's temporary folder (when a probe failed).

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/testing/gui_test_app.h"

// Records the names raised on the objects it listens to, in order.
class EventLog {
public:
    void listen(EventObject& sender, const std::vector<const char*>& names)
    {
        for (const char* name : names) EventObject::connect(sender, name, &EventLog::on_raised, this);
    }
    int count(const std::string& name) const
    {
        int n = 0;
        for (const std::string& seen : names) n += seen == name;
        return n;
    }
    void clear() { names.clear(); }
    std::vector<std::string> names;

private:
    static void on_raised(EventObject&, const CoreString& name, void* self)
    {
        static_cast<EventLog*>(self)->names.push_back(name.get_data());
    }
};

class GuiControlsTest : public GuiAppTest {
protected:
    static constexpr int k_window_x = 100, k_window_y = 100;
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), k_window_x, k_window_y, 400, 300);
    }
    void TearDown() override
    {
        if (window) window->destroy();
        GuiAppTest::TearDown();
    }
    void show()
    {
        window->show();
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        XSync(fl_display, False);
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->x() == k_window_x; }));
    }
    // The pointer at window coordinates.
    void point(const int& x, const int& y) { ASSERT_TRUE(gui_test_warp_pointer(k_window_x + x, k_window_y + y)); }
    static void point_screen(const int& x, const int& y) { ASSERT_TRUE(gui_test_warp_pointer(x, y)); }
    // FLTK's state for an event at the pointer, then the widget's handling.
    static int send(GuiWidget& widget, const char* name, const int& state = 0, const int& key = 0, const int& dy = 0)
    {
        Fl::e_state = state;
        Fl::e_keysym = key;
        Fl::e_dy = dy;
        Fl::e_clicks = 0;
        return widget.process_event(name);
    }
    GuiTestCapture capture(const std::string& name)
    {
        pump_ticks(2);
        GuiTestCapture shot = gui_test_capture(*window->fl_window());
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/" + name + ".png");
        m_last_shot = shot;
        m_last_name = name;
        return shot;
    }
    // Keeps the last capture beside the test's output when a probe failed.
    void keep_shot_on_failure()
    {
        if (!HasFailure() || m_last_name.empty()) return;
        const char* tmp = std::getenv("TMPDIR");
        const std::string path = std::string(tmp ? tmp : "/tmp") + "/" + m_last_name + ".png";
        if (m_last_shot.write_png(path)) std::fprintf(stderr, "capture kept in %s\n", path.c_str());
    }

    TestWindow* window = nullptr;

private:
    GuiTestCapture m_last_shot;
    std::string m_last_name;
};

inline uint32_t rgb(const RUzuzVec3<unsigned char>& c) { return (uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z; }
