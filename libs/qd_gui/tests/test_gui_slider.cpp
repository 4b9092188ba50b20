// Sliders and progress bars: the pointer's mapping with integer rounding,
// the drag's events, the wheel, narrow and empty-range sliders, the
// percentage text and the drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "gui_controls_test_support.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_progress_bar.h"
#include "qd_gui/core/gui_slider.h"

namespace {

// Builds sliders on the shared window and presses them by moving the real pointer. The events go
// to one slider by reference, so it does not matter that the sliders from make() lie on top of
// each other.
class GuiSliderTest : public GuiControlsTest {
protected:
    // 107 wide: 100 pixels of travel from x + 3.
    GuiSlider* make(const GuiSlider::Type& type, const double& min, const double& max, const int& w = 107)
    {
        GuiSlider* s = new GuiSlider(*window, 20, 50, w, 20, type);
        s->set_min_value(min);
        s->set_max_value(max);
        return s;
    }
    void press_at(GuiSlider& s, const int& x)
    {
        // Only x matters to the value; 60 is the middle of a slider that starts at y = 50 and is
        // 20 high.
        point(x, 60);
        send(s, GuiEvents::s_mouse_down, FL_BUTTON1);
    }
};

}  // namespace

TEST_F(GuiSliderTest, PointerPositionsMapToValuesRoundedForIntegerSliders)
{
    GuiSlider* integer = make(GuiSlider::TYPE_INTEGER, 0, 10);
    GuiSlider* negative = make(GuiSlider::TYPE_INTEGER, -10, 0);
    GuiSlider* real = make(GuiSlider::TYPE_REAL, 0, 10);
    show();
    // The value is min + (x - 23) / 100 * (max - min), with the fraction held between 0 and 1. For
    // x = 48 that is 0.25 of 10, or 2.5, which an integer slider takes to 3. For x = 98 on the
    // negative one it is -10 + 7.5 = -2.5, taken to -3.
    struct Case {
        GuiSlider* slider;
        int x;
        double expected;
    } cases[] = {
        {integer, 48, 3},      // 2.5: halves away from zero
        {negative, 98, -3},    // -2.5
        {real, 48, 2.5},
        {integer, 22, 0},      // left of x + 3: the minimum
        {integer, 124, 10},    // right of x + w - 4: the maximum
        {integer, 123, 10},
        {real, 23, 0},
        {real, 122, 9.9},
    };
    for (const Case& c : cases) {
        press_at(*c.slider, c.x);
        // Ends the press, so that the next case on the same slider starts a new one.
        send(*c.slider, GuiEvents::s_mouse_up);
        EXPECT_NEAR(c.slider->get_value(), c.expected, 1e-12) << c.x;
    }
    // The setters round too, and clamp nothing.
    integer->set_value(2.5);
    EXPECT_EQ(integer->get_value(), 3.0);
    integer->set_value(-2.5);
    EXPECT_EQ(integer->get_value(), -3.0);
    // The limits of an integer slider are rounded as well: 7.5 becomes 8.
    integer->set_max_value(7.5);
    EXPECT_EQ(integer->get_max_value(), 8.0);
    // Above the maximum of 10 and kept as it is; only the pointer and the wheel hold values to the
    // range.
    real->set_value(12.25);
    EXPECT_EQ(real->get_value(), 12.25);
}

TEST_F(GuiSliderTest, ADragBackToTheStartRaisesChangingButNoChanged)
{
    GuiSlider* s = make(GuiSlider::TYPE_INTEGER, 0, 10);
    EventLog log;
    log.listen(*s, {GuiEvents::s_slider_value_changing, GuiEvents::s_slider_value_changed});
    show();
    s->set_value(3);
    // (53 - 23) / 100 * 10 is 3, the value already set, so the press raises nothing.
    press_at(*s, 53);  // 3: no change
    EXPECT_EQ(log.names.size(), 0u);
    for (const int x : {63, 73, 63, 53}) {  // 4, 5, 4, 3
        point(x, 60);
        send(*s, GuiEvents::s_mouse_drag, FL_BUTTON1);
    }
    EXPECT_EQ(s->get_value(), 3.0);
    send(*s, GuiEvents::s_mouse_up);
    EXPECT_EQ(log.count(GuiEvents::s_slider_value_changing), 4);
    // The end of a drag is announced only if the value differs from the one before the press. Here
    // both are 3, although it changed four times on the way.
    EXPECT_EQ(log.count(GuiEvents::s_slider_value_changed), 0);
    // A drag that ends elsewhere announces its end once.
    log.clear();
    press_at(*s, 53);
    // Position 83 gives 6 in a single move, hence one changing event and then one changed event at
    // the release.
    point(83, 60);
    send(*s, GuiEvents::s_mouse_drag, FL_BUTTON1);
    send(*s, GuiEvents::s_mouse_up);
    EXPECT_EQ(s->get_value(), 6.0);
    EXPECT_EQ(log.names, (std::vector<std::string>{GuiEvents::s_slider_value_changing,
                                                   GuiEvents::s_slider_value_changed}));
}

TEST_F(GuiSliderTest, TheWheelStepsATenthOfTheRangeOnlyWhenEnabledAndOver)
{
    GuiSlider* s = make(GuiSlider::TYPE_INTEGER, 0, 10);
    EventLog log;
    log.listen(*s, {GuiEvents::s_slider_value_changed});
    show();
    // Keeps the real pointer off the slider, so that being over it depends on the enter and leave
    // events sent in the loop.
    point(300, 200);
    s->set_value(5);
    // The steps build on each other's value. One notch is a tenth of the range, here 1: 5 + 1 = 6,
    // 6 - 3 = 3, 3 + 20 stops at 10, and 10 - 40 stops at 0.
    struct Step {
        bool enabled, over;
        int dy;
        int result;
        double value;
    } steps[] = {
        {false, true, 1, 0, 5},  // disabled: the base class, which takes nothing
        {true, false, 1, 0, 5},  // not over: left unhandled
        {true, true, 1, 1, 6},
        {true, true, -3, 1, 3},
        {true, true, 20, 1, 10},   // limited to the maximum
        {true, true, 20, 1, 10},   // unchanged: no event
        {true, true, -40, 1, 0},
    };
    for (const Step& st : steps) {
        s->enable_used_wheel(st.enabled);
        send(*s, st.over ? GuiEvents::s_mouse_enter : GuiEvents::s_mouse_leave);
        EXPECT_EQ(s->is_mouse_over(), st.over);
        EXPECT_EQ(send(*s, GuiEvents::s_mouse_wheel, 0, 0, st.dy), st.result) << st.dy;
        EXPECT_EQ(s->get_value(), st.value) << st.dy;
    }
    // One event for each value reached: 6, 3, 10 and 0. The second step to 10 is still handled,
    // but it changes nothing and raises nothing.
    EXPECT_EQ(log.names.size(), 4u);
}

TEST_F(GuiSliderTest, NarrowSlidersAndEmptyRangesMapToTheMinimum)
{
    // A slider's travel is its width less 7. At width 7 there is none and each position gives the
    // minimum; at width 8 the one pixel from 23 to 24 covers the whole range from 0 to 10.
    GuiSlider* seven = make(GuiSlider::TYPE_REAL, 0, 10, 7);
    GuiSlider* eight = make(GuiSlider::TYPE_REAL, 0, 10, 8);
    GuiSlider* empty = make(GuiSlider::TYPE_REAL, 4, 4);
    GuiSlider* nan = make(GuiSlider::TYPE_REAL, 0, std::nan(""));
    show();
    struct Case {
        GuiSlider* slider;
        int x;
        double expected;
    } cases[] = {
        {seven, 20, 0}, {seven, 23, 0}, {seven, 27, 0}, {seven, 60, 0},
        {eight, 23, 0}, {eight, 24, 10}, {eight, 25, 10},  // one pixel of travel
        {empty, 20, 4}, {empty, 70, 4}, {empty, 200, 4},
        {nan, 70, 0},
    };
    for (const Case& c : cases) {
        // The setter does not clamp, so -1 stays in place until the press. Reading the minimum
        // afterwards proves that the press wrote it.
        c.slider->set_value(-1);
        press_at(*c.slider, c.x);
        send(*c.slider, GuiEvents::s_mouse_up);
        EXPECT_EQ(c.slider->get_value(), c.expected) << c.x;
    }
}

TEST_F(GuiSliderTest, DrawsTheKnobAtTheValueAndAtTheStartWhenThereIsNoTravel)
{
    GuiSlider* s = make(GuiSlider::TYPE_REAL, 0, 10);
    // Needed only for the picture, so no pointer to it is kept. Its width of 7 leaves the knob no
    // travel.
    new GuiSlider(*window, 20, 100, 7, 20, GuiSlider::TYPE_REAL);
    GuiSlider* empty = new GuiSlider(*window, 200, 100, 107, 20, GuiSlider::TYPE_REAL);
    empty->set_min_value(3);
    empty->set_max_value(3);
    empty->set_value(3);
    s->set_value(5);
    // Moves the pointer away from the sliders, since the colours compared below are those of the
    // normal state.
    point(390, 290);
    show();
    const uint32_t knob = rgb(s->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT));
    const uint32_t ground = rgb(s->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND));
    const uint32_t frame = rgb(s->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER));
    GuiTestCapture shot = capture("slider");
    // Knob of the value 5 at p = 72, cy = 60: fill (71, 56, 5, 9), frame (70, 55, 7, 11).
    EXPECT_EQ(shot.at(73, 57), knob);
    EXPECT_EQ(shot.at(72, 63), knob);
    EXPECT_EQ(shot.at(70, 58), frame);
    EXPECT_EQ(shot.at(76, 58), frame);
    // Above the knob's frame, which starts at y = 55, so the background shows.
    EXPECT_EQ(shot.at(73, 53), ground);
    // No travel: the knob at x + 2, filled (x + 1 .. x + 5).
    EXPECT_EQ(shot.at(23, 106), knob);
    EXPECT_EQ(shot.at(203, 106), knob);
    EXPECT_EQ(shot.at(202, 113), knob);
    keep_shot_on_failure();
}

TEST_F(GuiControlsTest, ProgressTextRoundsUpAndTheBarSplitsItsColours)
{
    GuiProgressBar* bar = new GuiProgressBar(*window, 20, 150, 202, 20);
    EXPECT_EQ(bar->get_font().get_size(), GuiFont::get_default().get_size() - 1);
    // Fractions of a percent round up: 0.123 is 12.3 and shows 13, and 0.001 already shows 1. A
    // progress that is not a number shows 0. With a text, the percentage follows it in brackets.
    struct Case {
        const char* text;
        double progress;
        const char* shown;
    } cases[] = {
        {"", 0.001, "1 %"},          {"", 0.0, "0 %"},   {"", 1.0, "100 %"},
        {"", 0.123, "13 %"},         {"Load", 0.5, "Load (50 %)"},
        {"", std::nan(""), "0 %"},
    };
    for (const Case& c : cases) {
        bar->set(c.text, c.progress);
        EXPECT_STREQ(bar->get_display_text().get_data(), c.shown);
    }
    // 202 wide leaves 200 pixels inside, starting at x = 21. Half of them are 21 to 120, so the
    // colour must change between 120 and 121.
    bar->set("", 0.5);
    const unsigned char custom[3] = {200, 40, 10};
    GuiProgressBar* tinted = new GuiProgressBar(*window, 20, 200, 202, 20);
    // A quarter of 200 is 50 pixels, 21 to 70, which puts the change between 70 and 71.
    tinted->set_progress(0.25);
    tinted->set_custom_bar_color(custom);
    show();
    GuiTestCapture shot = capture("progress_bar");
    EXPECT_EQ(shot.at(25, 155), rgb(bar->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_PROGRESS)));
    EXPECT_EQ(shot.at(120, 168), rgb(bar->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_PROGRESS)));
    EXPECT_EQ(shot.at(121, 168), rgb(bar->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW)));
    EXPECT_EQ(shot.at(215, 155), rgb(bar->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW)));
    EXPECT_EQ(shot.at(25, 205), 0xc8280au);  // 50 pixels of the custom colour
    EXPECT_EQ(shot.at(70, 205), 0xc8280au);
    EXPECT_EQ(shot.at(71, 205), rgb(bar->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW)));
    keep_shot_on_failure();
}
