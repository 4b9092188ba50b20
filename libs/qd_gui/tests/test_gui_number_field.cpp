// The number field's tidy step for a value range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_pen_tablet.h"
#include "qd_gui/core/gui_slider.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/toolbars/gui_toolbar.h"

// Checks how a number field turns a value range into a tidy step, then how a live field answers
// dragging, resizing, cursor keys and layout. The step arithmetic is called as a plain static
// function; the rest runs in a shown window, where real pointer warps are paired with hand-sent
// widget events. A drag needs press() before drag(), and a mouse release before the next press.
// Both value events land in one vector, so their order is compared as well as their number.
class GuiNumberFieldTestAccess {
public:
    static double user_increment(const GuiNumberField& f) { return f.get_user_increment(); }
    static GuiSlider* slider(const GuiNumberField& f) { return f.m_slider; }
    static GuiNumberEdit& edit(const GuiNumberField& f) { return *f.m_edit; }
};

namespace {

TEST(GuiNumberFieldSmartIncrement, TidyStepsForRanges)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The quotient is brought to a mantissa of 1, 2, 2.5, 5 or 7.5 and capped at 1: 3 / 1000 =
    // 0.003 gives 0.0025, and 3000 / 1000 = 3 gives 1. 9 / 1000 stays in its decade and gives
    // 0.001. The sign is dropped, and a zero divisor leaves the range unscaled, so 0.5 over 0
    // gives 0.5.
    const struct {
        double range, divisor, step;
    } cases[] = {
        {1, 1000, 0.001},      {20, 1000, 0.02},     {3000, 1000, 1.0},  {-20, 1000, 0.02},
        {3, 1000, 0.0025},     {5, 1000, 0.005},     {7, 1000, 0.0075},  {9, 1000, 0.001},
        {1.4, 1, 1.0},         {0.03, 1, 0.025},     {0.5, 0, 0.5},      {40, 0, 1.0},
        {12345, 1e6, 0.01},    {0.07, 1, 0.075},     {1e-9, 1, 1e-9},    {1e200, 1e250, 1e-50},
        // Nothing to scale: a step of 1.
        {0, 1000, 1.0},        {0, 0, 1.0},          {inf, 1000, 1.0},   {-inf, 1, 1.0},
        {nan, 1000, 1.0},      {1, nan, 1.0},        {1e300, 1e-300, 1.0},
    };
    for (const auto& c : cases) {
        const double step = GuiNumberField::get_smart_increment(c.range, c.divisor);
        EXPECT_TRUE(std::isfinite(step)) << c.range << " / " << c.divisor;
        // The tolerance is relative to the expected step; a fixed 1e-9 would let a result of 0
        // pass for 1e-50.
        EXPECT_NEAR(step, c.step, c.step * 1e-9) << c.range << " / " << c.divisor;
    }
}

// Every finite range ends with a tidy mantissa.
TEST(GuiNumberFieldSmartIncrement, EveryFiniteRangeGivesATidyStep)
{
    // The exponents end at 295, and the smallest quotient is about 1e-303, so neither the product
    // nor the division leaves the range of normal doubles.
    for (int e = -300; e <= 300; e += 7) {
        for (const double mantissa : {1.0, 1.7, 2.4, 3.9, 6.3, 8.8, 9.99}) {
            const double step = GuiNumberField::get_smart_increment(mantissa * std::pow(10.0, e), 1000);
            ASSERT_TRUE(std::isfinite(step)) << e;
            ASSERT_GT(step, 0.0) << e;
            ASSERT_LE(step, 1.0) << e;
            // Divides out the decade: 0.0025 has a log10 of about -2.6, floored to -3, which
            // leaves 2.5. The added 1e-9 guards exact powers of ten, whose logarithm may come out
            // a hair low and would then give a mantissa of 10.
            const double scaled = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
            bool tidy = false;
            for (const double s : {1.0, 2.0, 2.5, 5.0, 7.5}) tidy = tidy || std::fabs(scaled - s) < 1e-6;
            EXPECT_TRUE(tidy) << mantissa << "e" << e << " -> " << step;
        }
    }
}

}  // namespace

namespace {

namespace E = GuiEvents;
namespace F = GuiNumberFieldEvents;
typedef GuiNumberFieldTestAccess A;

// The router of any widget, for synthetic key events.
struct RouterOf : GuiWidget {
    // Naming the member through the derived struct meets the access rule for a protected member,
    // while the pointer keeps the type of the base that declares it and so applies to any
    // GuiWidget.
    static Fl_Widget* of(const GuiWidget& w) { return (w.*(&RouterOf::get_widget))(); }
};

class GuiNumberFieldTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 600, 300);
        window->show();
        // The X window must exist and be shown before a test warps the pointer, as the warps are
        // computed from its screen position.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        field = new GuiNumberField(*window, 100, 50, 200, "Value");
        field->show();
        EventObject::connect(*field, F::s_value_changed, &GuiNumberFieldTest::record, &events);
        EventObject::connect(*field, F::s_value_changing, &GuiNumberFieldTest::record, &events);
    }
    void TearDown() override
    {
        // The pen state is set through a static call, so a stylus left over from one test would
        // change how the next one drags.
        GuiPenTablet::set_state_for_test(GuiPenState());
        window->destroy();
        GuiAppTest::TearDown();
    }
    static void record(EventObject&, const CoreString& name, void* events)
    {
        // Two events are connected to this callback, so whatever is not "changed" must be
        // "changing".
        static_cast<std::vector<std::string>*>(events)->push_back(name == F::s_value_changed ? "changed" : "changing");
    }
    int screen_x(int x) const { return window->fl_window()->x() + x; }
    int screen_y(int y) const { return window->fl_window()->y() + y; }
    // Over the handle, then pressed.
    void press()
    {
        // The point lies 5 pixels inside the field's corner at (100, 50). A failed ASSERT here
        // leaves this helper alone, and the calling test goes on.
        ASSERT_TRUE(gui_test_warp_pointer(screen_x(105), screen_y(55)));
        field->process_event(E::s_mouse_move);
        field->process_event(E::s_mouse_down);
    }
    // The pointer moved by (dx, dy) from the drag's origin, then a drag event.
    void drag(int dx, int dy)
    {
        ASSERT_TRUE(gui_test_warp_pointer(screen_x(105) + dx, screen_y(55) + dy));
        field->process_event(E::s_mouse_drag);
    }
    void key(int k)
    {
        GuiTestEvent e;
        e.event = FL_KEYDOWN;
        e.key = k;
        gui_test_send(*RouterOf::of(A::edit(*field)), e);
    }
    TestWindow* window = nullptr;
    GuiNumberField* field = nullptr;
    std::vector<std::string> events;
};

TEST_F(GuiNumberFieldTest, OnePixelStepsSnapTowardZero)
{
    // The remainder is dropped toward zero: -1.2 moved by +0.5 is -0.7 and becomes -0.5, where a
    // floor would give -1.
    const struct {
        double start, increment;
        int dx;
        double value;
    } cases[] = {
        {1.2, 0.5, 1, 1.5},
        {-1.2, 0.5, -1, -1.5},
        {-1.2, 0.5, 1, -0.5},
        {1.2, 0.25, 2, 1.5},
        // No positive increment: the last positive one (0.5 at first).
        {1.2, 0.0, 1, 1.5},
        {1.2, -3.0, 1, 1.5},
    };
    for (const auto& c : cases) {
        // Makes 0.5 the last positive increment for every row. Without it the 0.0 row would fall
        // back to the 0.25 of the row before and give 1.25.
        field->set_increment(0.5);
        field->set_increment(c.increment);
        field->set_value(c.start);
        press();
        drag(c.dx, 0);
        EXPECT_DOUBLE_EQ(field->get_value(), c.value) << c.start << " " << c.increment << " " << c.dx;
        field->process_event(E::s_mouse_up);
    }
    // Up counts as right; the slider's cut uses the same step.
    field->set_increment(0.0);
    field->set_value(0.0);
    press();
    // Screen y grows downward, so -2 is two pixels up: two steps of 0.5 from 0 give 1.
    drag(0, -2);
    EXPECT_DOUBLE_EQ(field->get_value(), 1.0);
    field->process_event(E::s_mouse_up);
}

TEST_F(GuiNumberFieldTest, TheSliderRangeStopsTheDragAndIsKeptInOrder)
{
    field->set_increment(1.0);
    field->set_slider_range(10.0, 0.0);  // given backwards
    double min = -1, max = -1;
    field->get_slider_range(min, max);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 10.0);
    field->enable_slider_range(true);
    field->set_value(8.0);
    press();
    // 8 + 5 = 13 is cut to the upper end, and the delta reports the 2 really applied, not the 5
    // asked for.
    drag(5, 0);
    EXPECT_DOUBLE_EQ(field->get_value(), 10.0);
    EXPECT_DOUBLE_EQ(field->get_delta_value(), 2.0);
    drag(-30, 0);
    EXPECT_DOUBLE_EQ(field->get_value(), 0.0);
    field->process_event(E::s_mouse_up);
}

TEST_F(GuiNumberFieldTest, DragEventsEscapeAndRelease)
{
    field->set_increment(1.0);
    field->set_value(3.0);
    // Away and back: changing on the way, no changed at the end.
    press();
    // A mouse pointer is put back at the origin after a drag event, so the offsets add up: 3 goes
    // to 5, then -2 brings it back to 3.
    drag(2, 0);
    drag(-2, 0);
    field->process_event(E::s_mouse_up);
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "changing"}));
    EXPECT_DOUBLE_EQ(field->get_value(), 3.0);

    // Escape restores at once; the release then raises nothing.
    events.clear();
    press();
    drag(4, 0);
    Fl::e_keysym = FL_Escape;
    field->process_event(E::s_key_down);
    EXPECT_DOUBLE_EQ(field->get_value(), 3.0);
    field->process_event(E::s_mouse_up);
    // The first "changing" comes from the drag to 7, the second from Escape putting 3 back.
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "changing"}));

    // A drag that ends elsewhere: changed once.
    events.clear();
    press();
    drag(1, 0);
    field->process_event(E::s_mouse_up);
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "changed"}));
    EXPECT_DOUBLE_EQ(field->get_value(), 4.0);
}

TEST_F(GuiNumberFieldTest, APenDragMovesTheOrigin)
{
    GuiPenState pen;
    pen.device = Gui::DEVICE_STYLUS;
    GuiPenTablet::set_state_for_test(pen);
    field->set_increment(1.0);
    field->set_value(0.0);
    press();
    drag(3, 0);
    EXPECT_DOUBLE_EQ(field->get_value(), 3.0);
    // Not warped back: the next step counts from where the pen is.
    drag(4, 0);
    // The origin followed the pen to offset 3, so offset 4 adds one step. Counted from the press
    // point again, it would add 4 to the 3 already there.
    EXPECT_DOUBLE_EQ(field->get_value(), 4.0);
    EXPECT_EQ(Gui::get_mouse_screen_position_x(), screen_x(105) + 4);
    field->process_event(E::s_mouse_up);
}

TEST_F(GuiNumberFieldTest, TheSliderHidesBelow118Pixels)
{
    field->show_slider(true);
    GuiSlider* slider = A::slider(*field);
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->is_shown());
    // The 18 pixels at the left come off the width first, and the edit gets half of the rest: 91
    // of 182.
    EXPECT_EQ(A::edit(*field).get_width(), (200 - 18) / 2);
    field->resize(100, 50, 117, 18);
    EXPECT_FALSE(slider->is_shown());
    // With the slider hidden the edit takes all that is left, 99 pixels. One pixel more brings the
    // slider back, with 50 for the edit and a gap of 4 before the slider.
    EXPECT_EQ(A::edit(*field).get_width(), 117 - 18);
    field->resize(100, 50, 118, 18);
    EXPECT_TRUE(slider->is_shown());
    EXPECT_EQ(A::edit(*field).get_width(), 50);
    EXPECT_EQ(slider->get_x(), 100 + 18 + 50 + 4);
}

TEST_F(GuiNumberFieldTest, TheUserIncrementFollowsTheDigitLeftOfTheCursor)
{
    field->set_unit_type("distance");
    field->set_force_unit_system("metric");
    field->set_force_unit_base("centimeter");
    A::edit(*field).set_text("12.345 cm", false);
    A::edit(*field).set_focus();
    // After four steps right the cursor stands behind the 3 in 12.345, the tenths, hence 0.1. At
    // the very start there is no digit to its left, and the step is one place above the leading
    // digit: 100.
    const struct {
        int rights;  // from the start
        double increment;
    } cases[] = {{4, 0.1}, {1, 10.0}, {5, 0.01}, {0, 100.0}};
    for (const auto& c : cases) {
        key(FL_Home);
        for (int i = 0; i < c.rights; ++i) key(FL_Right);
        EXPECT_NEAR(A::user_increment(*field), c.increment, c.increment * 1e-9) << c.rights;
    }
}

TEST_F(GuiNumberFieldTest, TheLabelLeftOfTheFieldIsNotClippedAway)
{
    int lx = 0, ly = 0, lw = 0, lh = 0;
    field->get_clip_region(lx, ly, lw, lh);
    int tw = 0, th = 0;
    field->get_font().get_text_size("Value", tw, th);
    // The clip region reaches left past the field's own x of 100 by the label's width and a gap of
    // 4, while its right edge stays at 100 + 200.
    EXPECT_EQ(lx, 100 - tw - 4);
    EXPECT_EQ(lx + lw, 300);
    const GuiWidget* label = nullptr;
    for (const GuiWidget* child : field->get_children())
        if (child != &A::edit(*field)) label = child;
    ASSERT_NE(label, nullptr);
    label->get_clip_region(lx, ly, lw, lh);
    EXPECT_EQ(label->get_x(), 100 - tw - 4);
    EXPECT_GT(lw, 0);
    EXPECT_GT(lh, 0);
}

TEST_F(GuiNumberFieldTest, AToolbarLaysANumberFieldOutAtItsWidth)
{
    GuiToolbar& toolbar = *new GuiToolbar(*window, 10, 100, 400, "tools");
    toolbar.show();
    GuiNumberField* in_bar = toolbar.create_number_field("Tip", 150, GuiToolbar::ANCHOR_LEFT);
    EXPECT_EQ(in_bar->get_tooltip(), CoreString("Tip"));
    // The edit is a widget of its own inside the field, so the tip is checked on both.
    EXPECT_EQ(A::edit(*in_bar).get_tooltip(), CoreString("Tip"));
    EXPECT_EQ(in_bar->get_height(), 18);
    EXPECT_EQ(toolbar.get_widget(0), in_bar);
}

} // namespace
