// Scroll bars: knob size, value and content offset over ranges around the
// track length, paging, drags pinned at the ends, the wheel, the change
// events of shown and hidden bars, offsets kept across set_range and
// resize, and the drawing.
#include <gtest/gtest.h>

#include "gui_controls_test_support.h"
#include "qd_gui/core/gui_scrollbar.h"

namespace {

class GuiScrollbarTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        bar = new GuiScrollbar(*window, 10, 10, 14, 100);  // vertical, L = 100
    }
    GuiScrollbar* bar = nullptr;
};

}  // namespace

TEST_F(GuiScrollbarTest, RangesAroundTheTrackLength)
{
    show();
    point(15, 20);  // the wheel over the bar
    // max value: L - knob; max offset: what get_offset gives at max value.
    struct Case {
        unsigned range;
        unsigned max_value;
        int max_offset;
        unsigned wheel;  // content pixels per wheel step
        unsigned step;   // knob pixels of one wheel step from 0
    } cases[] = {
        {0, 0, 0, 0, 0},    {1, 0, 0, 0, 0}, {99, 0, 0, 0, 0}, {100, 0, 0, 0, 0},
        {101, 1, 1, 80, 1},   // knob trunc(99.0099) = 99: one pixel of travel
        {1000, 88, 900, 80, 9},  // knob 10 raised to 12; 80 / 900 x 100 = 8.9 knob pixels a step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        bar->set_range(c.range);
        EXPECT_EQ(bar->get_range(), c.range);
        EXPECT_EQ(bar->get_wheel_factor(), c.wheel);
        bar->set_value(1000000);
        EXPECT_EQ(bar->get_value(), c.max_value);
        EXPECT_EQ(bar->get_offset(), c.max_offset);
        bar->set_value(static_cast<unsigned>(-5));  // read as signed: below 0
        EXPECT_EQ(bar->get_value(), 0u);
        EXPECT_EQ(bar->get_offset(), 0);
        bar->set_offset(1 << 30);
        EXPECT_EQ(bar->get_value(), c.max_value);
        bar->set_offset(-100);
        EXPECT_EQ(bar->get_value(), 0u);
        // The wheel: ceil(wheel factor) knob pixels a step, nothing while the content fits.
        send(*bar, GuiEvents::s_mouse_wheel, 0, 0, 1);
        EXPECT_EQ(bar->get_value(), c.step);
        send(*bar, GuiEvents::s_mouse_wheel, 0, 0, -1);
        EXPECT_EQ(bar->get_value(), 0u);
    }
    // Range 10 L: offsets and values convert both ways with the factor 900 / 88.
    bar->set_range(1000);
    bar->set_offset(450);
    EXPECT_EQ(bar->get_value(), 44u);
    EXPECT_EQ(bar->get_offset(), 450);
    bar->set_value(1);
    EXPECT_EQ(bar->get_offset(), 10);  // 10.23 rounds down
    bar->set_value(3);
    EXPECT_EQ(bar->get_offset(), 31);  // 30.68 rounds up
    bar->set_value(0);
    send(*bar, GuiEvents::s_mouse_wheel, 0, 0, 2);
    EXPECT_EQ(bar->get_value(), 18u);
    bar->set_wheel_factor(180);
    EXPECT_EQ(bar->get_wheel_factor(), 180u);
    send(*bar, GuiEvents::s_mouse_wheel, 0, 0, 1);
    EXPECT_EQ(bar->get_value(), 18u + 20u);
}

TEST_F(GuiScrollbarTest, TheWheelMovesABarOnlyWithThePointerOverWhatItScrolls)
{
    // FLTK offers a wheel that the widgets under the pointer left to every
    // widget of the window: a list's bar beside a tree took the tree's.
    GuiWidget* owner = new GuiWidget(*window, 200, 10, 150, 120);
    GuiScrollbar* owned = new GuiScrollbar(*owner, 336, 10, 14, 100);  // L = 100
    show();
    owned->set_range(1000);
    struct Case {
        const char* where;
        int x, y;  // window coordinates of the pointer
        bool moves;
    } cases[] = {
        {"over the bar", 340, 50, true},
        {"over its owner beside the bar", 250, 50, true},
        {"over the window beside the owner", 100, 200, false},
        {"outside the window", -50, -50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        owned->set_value(0);
        point(c.x, c.y);
        EXPECT_EQ(send(*owned, GuiEvents::s_mouse_wheel, 0, 0, 1), c.moves ? 1 : 0);
        EXPECT_EQ(owned->get_value(), c.moves ? 9u : 0u);
    }
}

TEST_F(GuiScrollbarTest, TheKnobIsAtLeast12PixelsButNeverLongerThanTheBar)
{
    GuiScrollbar* shortbar = new GuiScrollbar(*window, 40, 10, 14, 10);
    GuiScrollbar* wide = new GuiScrollbar(*window, 60, 200, 300, 14);
    wide->set_orientation(GuiScrollbar::ORIENTATION_HORIZONTAL);
    show();
    bar->set_range(100000);  // knob 0.1 pixel: 12
    bar->set_value(1000);
    EXPECT_EQ(bar->get_value(), 88u);
    shortbar->set_range(100000);  // 12 is more than the bar: knob 10
    shortbar->set_value(5);
    EXPECT_EQ(shortbar->get_value(), 0u);
    EXPECT_EQ(shortbar->get_offset(), 0);
    wide->set_range(600);  // knob 150 along x
    wide->set_value(1000);
    EXPECT_EQ(wide->get_value(), 150u);
    EXPECT_EQ(wide->get_offset(), 300);
}

TEST_F(GuiScrollbarTest, SetValueRaisesOnAShownBarOnlyAndAlsoWhenUnchanged)
{
    EventLog log;
    log.listen(*bar, {GuiEvents::s_scrollbar_value_changed});
    bar->set_range(1000);
    bar->set_value(10);
    EXPECT_EQ(bar->get_value(), 10u);
    EXPECT_EQ(log.names.size(), 0u);  // hidden: stored only
    show();
    log.clear();  // showing lays the bar out, which keeps its offset through set_offset
    bar->set_value(10);
    bar->set_value(20);
    EXPECT_EQ(log.names.size(), 2u);
    bar->set_offset(0);
    EXPECT_EQ(log.names.size(), 3u);
}

TEST_F(GuiScrollbarTest, SetRangeAndResizeKeepTheContentOffset)
{
    show();
    bar->set_range(980);  // factor (980 - 100) / 88 = 10
    bar->set_offset(440);
    ASSERT_EQ(bar->get_value(), 44u);
    bar->set_range(1860);  // factor 20
    EXPECT_EQ(bar->get_value(), 22u);
    EXPECT_EQ(bar->get_offset(), 440);
    bar->set_range(980);
    bar->set_offset(450);
    ASSERT_EQ(bar->get_offset(), 450);
    bar->resize(10, 10, 14, 190);  // knob 36, factor 790 / 154
    EXPECT_EQ(bar->get_value(), 88u);
    EXPECT_EQ(bar->get_offset(), 451);  // the nearest offset the new bar can show
    // The range shrinking to fit: the knob fills the track and the offset is 0.
    bar->set_range(50);
    EXPECT_EQ(bar->get_value(), 0u);
    EXPECT_EQ(bar->get_offset(), 0);
}

TEST_F(GuiScrollbarTest, PressesPageByOneKnobAndDragsArePinnedAtBothEnds)
{
    show();
    bar->set_range(400);  // knob 25, values 0 .. 75
    bar->set_value(30);   // knob rows 40 .. 64 in the window
    struct Press {
        unsigned from;
        int y;
        unsigned expected;
    } presses[] = {
        {30, 20, 5},    // above the knob (rows 40 .. 65): up one knob
        {10, 12, 0},    // clamped at 0
        {0, 100, 25},   // below: down one knob
        {60, 108, 75},  // clamped at L - knob
    };
    for (const Press& p : presses) {
        bar->set_value(p.from);
        point(16, p.y);
        send(*bar, GuiEvents::s_mouse_down, FL_BUTTON1);
        send(*bar, GuiEvents::s_mouse_up);
        EXPECT_EQ(bar->get_value(), p.expected) << p.y;
    }
    // A drag from inside the knob, moved by the pointer's travel.
    bar->set_value(30);
    point(16, 50);
    send(*bar, GuiEvents::s_mouse_down, FL_BUTTON1);
    struct Drag {
        int y;
        unsigned expected;
    } drags[] = {
        {60, 40}, {45, 25}, {10, 0}, {-40, 0}, {110, 75}, {300, 75}, {51, 31},
    };
    for (const Drag& d : drags) {
        point(16, d.y);
        send(*bar, GuiEvents::s_mouse_drag, FL_BUTTON1);
        EXPECT_EQ(bar->get_value(), d.expected) << d.y;
    }
    send(*bar, GuiEvents::s_mouse_up);
    // Without a press on the knob, a drag moves nothing.
    point(16, 100);
    send(*bar, GuiEvents::s_mouse_drag, FL_BUTTON1);
    EXPECT_EQ(bar->get_value(), 31u);
}

TEST_F(GuiScrollbarTest, DrawsTheTrackAndTheKnobHighlightedUnderThePointer)
{
    GuiScrollbar* wide = new GuiScrollbar(*window, 60, 200, 300, 14);
    wide->set_orientation(GuiScrollbar::ORIENTATION_HORIZONTAL);
    show();
    bar->set_range(400);
    bar->set_value(30);
    wide->set_range(600);
    wide->set_value(50);
    const uint32_t track = rgb(bar->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER));
    const uint32_t knob = rgb(bar->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND));
    const uint32_t lit = rgb(bar->get_color(GuiColorScheme::GROUP_HIGHLIGHTED, GuiColorScheme::ROLE_BACKGROUND));
    ASSERT_NE(knob, lit);
    point(300, 100);
    GuiTestCapture shot = capture("scrollbar");
    // Vertical: knob (11, 41, 12, 23).
    EXPECT_EQ(shot.at(10, 10), track);
    EXPECT_EQ(shot.at(16, 40), track);
    EXPECT_EQ(shot.at(11, 41), knob);
    EXPECT_EQ(shot.at(22, 63), knob);
    EXPECT_EQ(shot.at(16, 64), track);
    EXPECT_EQ(shot.at(23, 50), track);
    // Horizontal: knob (111, 201, 148, 12).
    EXPECT_EQ(shot.at(110, 205), track);
    EXPECT_EQ(shot.at(111, 201), knob);
    EXPECT_EQ(shot.at(258, 212), knob);
    EXPECT_EQ(shot.at(259, 205), track);
    point(16, 50);
    send(*bar, GuiEvents::s_mouse_move);
    shot = capture("scrollbar_hovered");
    EXPECT_EQ(shot.at(16, 50), lit);
    point(300, 100);
    send(*bar, GuiEvents::s_mouse_leave);
    shot = capture("scrollbar_left");
    EXPECT_EQ(shot.at(16, 50), knob);
    keep_shot_on_failure();
}
