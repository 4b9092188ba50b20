// The input facade under an X server: pointer queries against warped
// pointer positions, clicks through XTest, the vocabulary's names, UTF-8
// lead bytes, the clipboard signature; and the pen state behind it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <cmath>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_pen_tablet.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Gives each test a window at (100, 100) on the screen, 300 x 200 in size, not yet shown. Widgets
// are added first and show() is called afterwards; the screen positions in the tests are these 100
// pixels plus window coordinates.
class GuiInputTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // The pen state is static and outlives a test. A stylus left over from an earlier one
        // would make set_mouse_screen_position refuse to move the pointer, so it is reset here and
        // again in TearDown.
        GuiPenTablet::set_state_for_test(GuiPenState());
        window = new TestWindow(app(), 100, 100, 300, 200);
    }
    void TearDown() override
    {
        GuiPenTablet::set_state_for_test(GuiPenState());
        // The window goes before the base class takes down the application it was created with.
        window->destroy();
        GuiAppTest::TearDown();
    }
    void show()
    {
        window->show();
        // Waits until the window has an X id, lets the server catch up through XSync, then waits
        // for the position, because the tests compute with x = 100. A failing ASSERT here leaves
        // only this helper, not the calling test.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        XSync(fl_display, False);
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->x() == 100; }));
    }
    TestWindow* window = nullptr;
};

TEST_F(GuiInputTest, MouseOverCountsTheRightAndBottomEdges)
{
    // At (10, 20) in the window, so its corner is at (110, 120) on the screen. Its far edges at
    // 160 and 160 still count as inside, 161 does not.
    RecordingWidget* w = new RecordingWidget(*window, 10, 20, 50, 40);
    show();
    struct Case {
        int x, y;
        bool over;
    } cases[] = {
        {110, 120, true},  {160, 160, true},  {160, 120, true},  {110, 160, true},  {135, 140, true},
        {161, 160, false}, {160, 161, false}, {109, 120, false}, {110, 119, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(gui_test_warp_pointer(c.x, c.y));
        EXPECT_EQ(Gui::is_mouse_over_widget(w), c.over) << c.x << "," << c.y;
        EXPECT_EQ(Gui::is_mouse_over_region(window, 10, 20, 50, 40), c.over) << c.x << "," << c.y;
        const int rect[4] = {110, 120, 50, 40};
        EXPECT_EQ(Gui::is_mouse_over_screen_region(rect[0], rect[1], rect[2], rect[3]), c.over);
        // Measured from the window's corner, not from the widget's: at screen x 110 the result is
        // 10, although the pointer is on the widget's left edge.
        EXPECT_EQ(Gui::get_absolute_mouse_x(w), c.x - 100);
        EXPECT_EQ(Gui::get_absolute_mouse_y(w), c.y - 100);
    }
    EXPECT_FALSE(Gui::is_mouse_over_widget(nullptr));
    EXPECT_FALSE(Gui::is_mouse_over_region(w, nullptr));
    // Started at -1 to show that the call writes zeros for a null widget instead of leaving the
    // values alone.
    int x = -1, y = -1;
    Gui::get_relative_mouse_coords(nullptr, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(GuiInputTest, EventPositionFromTheWidgetsCornerAndTheScreens)
{
    RecordingWidget* w = new RecordingWidget(*window, 10, 20, 50, 40);
    show();
    GuiTestEvent e;
    e.event = FL_MOVE;
    e.x = 15, e.y = 27;  // in the window
    gui_test_send(*window->fl_window(), e);
    // Window coordinates less the widget's corner: 15 - 10 = 5 and 27 - 20 = 7. For the window
    // itself they stay as sent.
    EXPECT_EQ(Gui::get_relative_mouse_x(w), 5);
    EXPECT_EQ(Gui::get_relative_mouse_y(w), 7);
    EXPECT_EQ(Gui::get_relative_mouse_x(window), 15);
    EXPECT_EQ(Gui::get_relative_mouse_y(window), 27);
    const RUzuzVec4<int> screen = Gui::get_screen_bbox(800, 600);
    // The result is the size of the test's screen, not the 800 x 600 passed in.
    EXPECT_EQ(screen, RUzuzVec4<int>(0, 0, 1600, 1200));
    EXPECT_EQ(Gui::get_screen_width(), 1600);
    EXPECT_EQ(Gui::get_screen_height(), 1200);
    Gui::set_mouse_cursor(Gui::MOUSE_CURSOR_CROSS);
    Gui::set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
}

TEST_F(GuiInputTest, ClickCountsThroughRealClicks)
{
    RecordingWidget* w = new RecordingWidget(*window, 0, 0, 300, 200);
    struct Clicks {
        static void on_down(EventObject&, const CoreString&, void* p)
        {
            auto* seen = static_cast<std::vector<std::vector<int>>*>(p);
            // In order: the click count, whether it is a single, double or triple click, and the
            // button.
            seen->push_back({int(Gui::get_event_clicks_count()), Gui::is_one_click(), Gui::is_double_click(),
                             Gui::is_triple_click(), int(Gui::get_event_mouse_button())});
        }
    };
    std::vector<std::vector<int>> seen;
    EventObject::connect(*w, GuiEvents::s_mouse_down, &Clicks::on_down, &seen);
    w->results[GuiEvents::s_mouse_down] = 1;
    w->results[GuiEvents::s_mouse_up] = 1;
    show();
    ASSERT_TRUE(gui_test_warp_pointer(250, 200));
    for (int i = 1; i <= 4; ++i) {
        gui_test_xtest_button(1, true);
        gui_test_xtest_button(1, false);
        // Each click must arrive before the next is sent, so that entry i - 1 belongs to click i.
        ASSERT_TRUE(pump_until([&] { return seen.size() >= size_t(i); }));
    }
    ASSERT_EQ(seen.size(), 4u);
    // The count runs on to 4, but the kind of click starts over after three: the fourth is a
    // single click again.
    const std::vector<std::vector<int>> expected = {
        {1, 1, 0, 0, 1}, {2, 0, 1, 0, 1}, {3, 0, 0, 1, 1}, {4, 1, 0, 0, 1}};
    EXPECT_EQ(seen, expected);
}

TEST_F(GuiInputTest, BelowMouseTakesTheLaterSiblingsDeepestChild)
{
    RecordingWidget* a = new RecordingWidget(*window, 0, 0, 150, 150);
    RecordingWidget* b = new RecordingWidget(*window, 50, 50, 150, 100);
    // Children are placed in window coordinates, not relative to their parent. c covers 160 to 190
    // on the screen, and d, inside it, 170 to 180.
    RecordingWidget* c = new RecordingWidget(*b, 60, 60, 30, 30);
    RecordingWidget* d = new RecordingWidget(*c, 70, 70, 10, 10);
    // Covers the whole window and is the last sibling, so it would win at every point inside if
    // hidden widgets were not skipped.
    RecordingWidget* hidden = new RecordingWidget(*window, 0, 0, 300, 200);
    show();
    hidden->hide();
    struct Case {
        int x, y;
        GuiWidget* expected;
    } cases[] = {
        {110, 110, a},       // only a
        {155, 155, b},       // a and b overlap: the later one
        {175, 175, d},       // b's child's child
        {165, 165, c},       // b's child outside its child
        {290, 290, window},  // the window itself
        {1500, 1100, nullptr},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(gui_test_warp_pointer(k.x, k.y));
        EXPECT_EQ(Gui::get_below_mouse_widget(), k.expected) << k.x << "," << k.y;
    }
}

// Checks named values together with neighbours just outside a range, such as 65482 after F12, or
// in a gap, such as device 3. Those must give the UNKNOWN name.
TEST_F(GuiInputTest, NamesOverTheirRanges)
{
    struct Case {
        const char* (*name)(const int&);
        int value;
        const char* expected;
    } cases[] = {
        {&Gui::get_key_id_name, 65481, "KEY_ID_F12"},
        {&Gui::get_key_id_name, 65288, "KEY_ID_BACKSPACE"},
        {&Gui::get_key_id_name, 65535, "KEY_ID_DELETE"},
        {&Gui::get_key_id_name, 65460, "KEY_ID_KEYPAD_4"},
        {&Gui::get_key_id_name, 'a', "KEY_ID_UNKNOWN"},
        {&Gui::get_key_id_name, 65482, "KEY_ID_UNKNOWN"},
        {&Gui::get_modifier_key_id_name, 0x10000, "MODIFIER_KEY_ID_SHIFT"},
        {&Gui::get_modifier_key_id_name, 0x4000000, "MODIFIER_KEY_ID_BUTTON_RIGHT"},
        {&Gui::get_modifier_key_id_name, 0x200000, "MODIFIER_KEY_ID_UNKNOWN"},
        {&Gui::get_mouse_button_id_name, 1, "MOUSE_BUTTON_ID_LEFT"},
        {&Gui::get_mouse_button_id_name, 3, "MOUSE_BUTTON_ID_RIGHT"},
        {&Gui::get_mouse_button_id_name, 4, "MOUSE_BUTTON_ID_UNKNOWN"},
        {&Gui::get_mouse_button_id_name, 0, "MOUSE_BUTTON_ID_UNKNOWN"},
        {&Gui::get_mouse_cursor_name, 0, "MOUSE_CURSOR_DEFAULT"},
        {&Gui::get_mouse_cursor_name, 81, "MOUSE_CURSOR_NESW"},
        {&Gui::get_mouse_cursor_name, 255, "MOUSE_CURSOR_NONE"},
        {&Gui::get_mouse_cursor_name, 82, "MOUSE_CURSOR_UNKNOWN"},
        {&Gui::get_device_id_name, 0, "DEVICE_MOUSE"},
        {&Gui::get_device_id_name, 5, "DEVICE_TOUCH"},
        {&Gui::get_device_id_name, 3, "DEVICE_UNKNOWN"},
        {&Gui::get_device_id_name, 6, "DEVICE_UNKNOWN"},
        {&Gui::get_channel_depth_name, 0, "COLOR_DEPTH_RGB"},
        {&Gui::get_channel_depth_name, 4, "COLOR_DEPTH_A"},
        {&Gui::get_channel_depth_name, 5, "COLOR_DEPTH_UNKNOWN"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.name(c.value), c.expected) << c.value;
    // Indexed by colour depth: 0 is RGB with 3 channels, 4 is A with 1, and 5, which has no name,
    // gives 0.
    const unsigned int channels[6] = {3, 4, 1, 2, 1, 0};
    for (int d = 0; d < 6; ++d)
        EXPECT_EQ(Gui::get_channel_count_by_color_depth(static_cast<Gui::ColorDepth>(d)), channels[d]) << d;
}

// The length follows from the lead byte alone. Continuation bytes (0x80 to 0xBF) and bytes from
// 0xF8 up count as 1, so a loop stepping through malformed text still moves on.
TEST_F(GuiInputTest, LengthOfTheNextUtf8Character)
{
    const struct {
        unsigned char byte;
        int length;
    } cases[] = {{0x00, 1}, {'a', 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC3, 2}, {0xDF, 2}, {0xE2, 3},
                 {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 1}, {0xFB, 1}, {0xFC, 1}, {0xFD, 1}, {0xFE, 1}, {0xFF, 1}};
    // Where char is signed, the cast turns bytes from 0x80 up negative, so the ranges must hold
    // for negative values too.
    for (const auto& c : cases) EXPECT_EQ(Gui::get_count_of_next_character(char(c.byte)), c.length) << int(c.byte);
}

TEST_F(GuiInputTest, ClipboardSignatureEmptiedByNullAndByAnotherClient)
{
    show();
    Gui::copy_to_clipboard("first", "sig-1");
    EXPECT_EQ(Gui::clipboard_signature, CoreString("sig-1"));
    // A copy without a signature must drop the old one, which would otherwise describe text that
    // is no longer on the clipboard.
    Gui::copy_to_clipboard("second", nullptr);
    EXPECT_TRUE(Gui::clipboard_signature.is_empty());
    Gui::copy_to_clipboard("third", "sig-3");
    EXPECT_EQ(Gui::clipboard_signature, CoreString("sig-3"));
    // Our own copy arrives without emptying it.
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(Gui::clipboard_signature, CoreString("sig-3"));

    // Another X client takes the clipboard.
    Display* other = XOpenDisplay(DisplayString(fl_display));
    ASSERT_NE(other, nullptr);
    const Window owner = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False), owner, CurrentTime);
    XSync(other, False);
    // The signature is emptied while events are handled, not at the moment of the takeover, hence
    // the pumping.
    EXPECT_TRUE(pump_until([] { return Gui::clipboard_signature.is_empty(); }));
    XDestroyWindow(other, owner);
    XCloseDisplay(other);
}

// ---- Pen --------------------------------------------------------------------------------------------------

TEST(GuiPenTablet, StubReportsNotLoaded)
{
    EXPECT_FALSE(GuiPenTablet::load());
    EXPECT_FALSE(GuiPenTablet::is_loaded());
    int native = 0;
    // The pointer comes back unchanged when no tablet library is loaded.
    EXPECT_EQ(GuiPenTablet::window_hidden(&native), &native);
    GuiPenTablet::unload();
    EXPECT_FALSE(GuiPenTablet::is_loaded());
}

TEST(GuiPenTablet, PacketsToPenState)
{
    // The reciprocal of the maximum, so that 512 of 1024 reads as 0.5.
    const float scale = GuiPenTablet::pressure_scale_of(1024);
    const struct {
        unsigned int cursor, pressure;
        int azimuth, altitude;
        float expected_pressure, x_tilt, y_tilt;
    } cases[] = {
        {1, 0, 0, 900, 0.0f, 0.0f, 0.0f},          {1, 512, 900, 900, 0.5f, 0.0f, 0.0f},
        {1, 1024, 1800, 900, 1.0f, 0.0f, 0.0f},    {2, 256, 2700, 900, 0.25f, 0.0f, 0.0f},
        {1, 1024, 900, 0, 1.0f, 1.0f, 0.0f},       {4, 0, 0, 0, 0.0f, 0.0f, 1.0f},
        {1, 0, 2700, 450, 0.0f, -0.5f, 0.0f},      {5, 0, 1800, 0, 0.0f, 0.0f, -1.0f},
    };
    for (const auto& c : cases) {
        // Angles are in tenths of a degree. Altitude 900 is an upright pen without tilt. Azimuth
        // 2700 with altitude 450 gives 1 - 450 / 900 = 0.5 times the sine of 270 degrees, so x is
        // -0.5 and y is 0.
        const GuiPenState s = GuiPenTablet::state_of_packet(GuiPenPacket{c.cursor, c.pressure, c.azimuth, c.altitude, 0},
                                                            0, scale);
        EXPECT_EQ(int(s.device), int(c.cursor));
        EXPECT_NEAR(s.pressure, c.expected_pressure, 1e-6) << c.azimuth << " " << c.altitude;
        EXPECT_NEAR(s.x_tilt, c.x_tilt, 1e-5) << c.azimuth << " " << c.altitude;
        EXPECT_NEAR(s.y_tilt, c.y_tilt, 1e-5) << c.azimuth << " " << c.altitude;
    }
    const GuiPenState out = GuiPenTablet::state_out_of_proximity();
    EXPECT_EQ(out.device, Gui::DEVICE_MOUSE);
    EXPECT_EQ(out.pressure, 0.0f);
    EXPECT_EQ(out.x_tilt, 0.0f);
    EXPECT_EQ(out.y_tilt, 0.0f);
}

TEST(GuiPenTablet, DeviceWithoutPressureAxisReadsFullPressure)
{
    // A maximum of zero or less gives scale 0, which stands for "no pressure axis". The pressure
    // 300 is then ignored and read as full, with no division by zero.
    for (const int maximum : {0, -5}) {
        const float scale = GuiPenTablet::pressure_scale_of(maximum);
        EXPECT_EQ(scale, 0.0f);
        const GuiPenState s = GuiPenTablet::state_of_packet(GuiPenPacket{1, 300, 0, 900, 0}, 0, scale);
        EXPECT_TRUE(std::isfinite(s.pressure));
        EXPECT_EQ(s.pressure, 1.0f);
    }
    // Out of proximity the pressure is still 0, so the rule of full pressure applies only to
    // packets.
    EXPECT_EQ(GuiPenTablet::state_out_of_proximity().pressure, 0.0f);
}

TEST_F(GuiInputTest, PointerIsNotMovedUnderAStylus)
{
    show();
    // Placed before the stylus becomes the current device, as a known position to compare with
    // afterwards.
    ASSERT_TRUE(gui_test_warp_pointer(200, 200));
    GuiPenState stylus;
    stylus.device = Gui::DEVICE_STYLUS;
    stylus.pressure = 0.4f;
    stylus.x_tilt = 0.25f;
    GuiPenTablet::set_state_for_test(stylus);
    EXPECT_EQ(Gui::get_device_type(), Gui::DEVICE_STYLUS);
    EXPECT_EQ(Gui::set_mouse_screen_position(600, 500), -1);
    EXPECT_FLOAT_EQ(Gui::get_x_tilt(), 0.25f);
    // Gives a move that was wrongly sent the time to arrive before the position is checked.
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(Gui::get_mouse_screen_position_x(), 200);
    EXPECT_EQ(Gui::get_mouse_screen_position_y(), 200);

    GuiPenTablet::set_state_for_test(GuiPenTablet::state_out_of_proximity());
    EXPECT_EQ(Gui::set_mouse_screen_position(600, 500), 0);
    // FLTK's own event position is right at once, whereas the pointer query below is polled.
    EXPECT_EQ(Fl::event_x_root(), 600);
    EXPECT_TRUE(pump_until([] { return Gui::get_mouse_screen_position_x() == 600 && Gui::get_mouse_screen_position_y() == 500; }));
}

TEST_F(GuiInputTest, PressureOfTheMouse)
{
    GuiPenState pen;
    pen.pressure = 0.3f;  // the last pen value, the mouse current again
    pen.x_tilt = 0.5f;
    GuiPenTablet::set_state_for_test(pen);
    // Fl::e_state is global to FLTK. It is put back at the end, and the checks between are
    // EXPECTs, so a failure does not skip that.
    const int saved = Fl::e_state;
    Fl::e_state = FL_BUTTON1;
    EXPECT_EQ(Gui::get_pressure(), 1.0f);
    Fl::e_state = FL_BUTTON3;
    EXPECT_EQ(Gui::get_pressure(), 1.0f);
    Fl::e_state = 0;
    // With no button down, the last pen value shows through; a pressed button overrides it with 1.
    EXPECT_FLOAT_EQ(Gui::get_pressure(), 0.3f);
    EXPECT_EQ(Gui::get_x_tilt(), 0.0f);  // no tilt with the mouse
    GuiPenTablet::set_state_for_test(GuiPenState());
    EXPECT_EQ(Gui::get_pressure(), 0.0f);
    Fl::e_state = saved;
}

} // namespace
