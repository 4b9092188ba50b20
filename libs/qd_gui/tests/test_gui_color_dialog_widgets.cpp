// The colour dialog's palette and gradient: presses and wheel steps, what
// they pick and raise, the deferred palette render with clamped corners,
// the cursor, and the converter shared by several dialogs.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "gui_color_dialog_test_support.h"
#include "gui_controls_test_support.h"
#include "qd_color/color_io_converter.h"
#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/browsers/gui_color_dialog_widgets.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/testing/gui_recording_dc.h"

namespace {

using A = GuiColorWidgetsTestAccess;
using V3 = RUzuzVec3<double>;
using V4 = RUzuzVec4<double>;

// Drives the colour dialog's gradient and palette through simulated pointer, key and wheel events,
// then reads back markers, picked colours, raised events and rendered bytes. Each test gets its
// own dialog, and the widgets are built on that dialog and on the window from the base fixture. A
// pointer test first places the pointer with point() and then sends the event, which carries no
// position itself. Rendered pixels and the timer state are reached through A, while raised events
// are collected by name in log.
class GuiColorWidgetsTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the dialog is built on app(); TearDown goes in the
        // reverse order.
        GuiControlsTest::SetUp();
        dialog = new GuiColorDialog(app(), 0, 0);
    }
    void TearDown() override
    {
        dialog->destroy();
        GuiControlsTest::TearDown();
    }
    GuiColorDialog* dialog = nullptr;
    EventLog log;
};

// The image is 256 rows high and sits 4 pixels below the widget's top, so with y 16 it covers
// window rows 20 to 275. A press on the border above or below is taken as a press on the nearest
// row, and the marker is kept in window coordinates, not as a row index.
TEST_F(GuiColorWidgetsTest, GradientPressesClampToTheImageRowsAndPickTheEnds)
{
    auto* gradient = new GuiColorGradient(*dialog, *window, 50, 20);  // widget y 16, height 266
    gradient->set_colors(V4(0.0, 0.2, 0.4, 1.0), V4(1.0, 0.6, 0.0, 0.0), true);
    show();
    struct Case {
        // Row 281 is the widget's last pixel, 16 + 266 - 1, so the cases cover both edges of the
        // widget as well as the pixels next to the image.
        int y;  // window coordinates
        int marker;
        V3 rgb;
    } cases[] = {
        {16, 20, {0.0, 0.2, 0.4}},   // top edge: the first row
        {19, 20, {0.0, 0.2, 0.4}},   // still inside the top 4 pixels
        {276, 275, {1.0, 0.6, 0.0}}, // below y + height - 7: the last row
        {281, 275, {1.0, 0.6, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        point(60, c.y);
        EXPECT_EQ(send(*gradient, GuiEvents::s_mouse_down), 1);
        // The release ends the press, so the next case starts a new one instead of running as part
        // of a drag.
        send(*gradient, GuiEvents::s_mouse_up);
        EXPECT_EQ(gradient->get_marker(), c.marker);
        EXPECT_NEAR(gradient->get_rgb().x, c.rgb.x, 1e-12);
        EXPECT_NEAR(gradient->get_rgb().y, c.rgb.y, 1e-12);
        EXPECT_NEAR(gradient->get_rgb().z, c.rgb.z, 1e-12);
    }
    // The image runs from the top colour to the bottom one, alpha included.
    EXPECT_EQ(A::pixel(*gradient, 0)[3], 255);
    // Red goes from 0.0 to 1.0 and alpha from 1.0 to 0.0, so the last row must hold exactly 255
    // and 0. An interpolation that stopped one row short would miss both.
    EXPECT_EQ(A::pixel(*gradient, 255)[0], 255);
    EXPECT_EQ(A::pixel(*gradient, 255)[3], 0);
}

// A single change raises the change event, and a move while the button is down raises the drag
// event. The wheel follows the same rule: with the button held it counts as part of the drag, and
// after the release it raises a change again.
TEST_F(GuiColorWidgetsTest, PressDragAndWheelRaiseChangeThenDrag)
{
    auto* gradient = new GuiColorGradient(*dialog, *window, 50, 20);
    auto* palette = new GuiColorPalette(*dialog, *window);
    gradient->set_colors(V4(0, 0, 0, 1), V4(1, 1, 1, 1), true);
    show();
    const char* change = GuiColorPalette::s_event_color_change;
    const char* drag = GuiColorPalette::s_event_color_drag;
    log.listen(*gradient, {change, drag});
    log.listen(*palette, {change, drag});
    point(60, 100);
    // The steps depend on their order, since the press and release of one row decide what the
    // wheel and drag rows after it raise. A release raises nothing.
    struct Step {
        GuiWidget* widget;
        const char* event;
        int dy;
        std::vector<std::string> raised;
    } steps[] = {
        {gradient, GuiEvents::s_mouse_wheel, 3, {change}},
        {gradient, GuiEvents::s_mouse_down, 0, {change}},
        {gradient, GuiEvents::s_mouse_drag, 0, {drag}},
        {gradient, GuiEvents::s_mouse_wheel, -2, {drag}},
        {gradient, GuiEvents::s_mouse_up, 0, {}},
        {gradient, GuiEvents::s_mouse_wheel, 1, {change}},
        {palette, GuiEvents::s_mouse_down, 0, {change}},
        {palette, GuiEvents::s_mouse_drag, 0, {drag}},
        {palette, GuiEvents::s_mouse_up, 0, {}},
        {palette, GuiEvents::s_mouse_down, 0, {change}},
        {palette, GuiEvents::s_mouse_up, 0, {}},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        // Clearing before each step makes the comparison cover the events of that step alone,
        // including the steps that must raise none.
        log.clear();
        EXPECT_EQ(send(*s.widget, s.event, 0, 0, s.dy), 1);
        EXPECT_EQ(log.names, s.raised);
    }
    // A wheel step moves the marker by its amount.
    const int marker = gradient->get_marker();
    // The marker stands well inside the image here, so the five rows are not cut by the clamp at
    // the ends.
    send(*gradient, GuiEvents::s_mouse_wheel, 0, 0, 5);
    EXPECT_EQ(gradient->get_marker(), marker + 5);
}

// Rendering and picking use different scales. The image divides the column by 256, so its last
// column stays just short of the right corners, while the pick divides by 255 and reaches the
// corner itself. The image clamps the corners to 0-1 first; the pick leaves them as they are.
TEST_F(GuiColorWidgetsTest, PaletteRendersClampedOneStepShortAndPicksTheCornersExactly)
{
    auto* palette = new GuiColorPalette(*dialog, *window);
    // The corners are passed clockwise from the top left, so the left side is dark and the right
    // side bright. The last two arguments are the cursor's column and row, here the top right
    // corner.
    const V3 dark(0, 0, 0), bright(1, 2, 2);
    // Many requests, one render.
    for (int i = 0; i < 3; ++i) palette->set_corners(dark, bright, bright, dark, true, 255, 0);
    // set_corners leaves the rendering to a timer, so the pixels are not current until the timer
    // has fired. Reading them before the next line would show an older image.
    EXPECT_TRUE(app().is_timer_pending(A::render_timer(), palette));
    app().fire_pending_timers();
    EXPECT_FALSE(A::pending(*palette));
    EXPECT_FALSE(app().is_timer_pending(A::render_timer(), palette));
    struct Case {
        int row, column;
        unsigned char rgb[3];
    } cases[] = {
        {0, 0, {0, 0, 0}},
        // 255/256 of the corner: 254, the clamped 2 included (unclamped it would be 255).
        {0, 255, {254, 254, 254}},
        {255, 255, {254, 254, 254}},
        {128, 128, {127, 127, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        const unsigned char* p = A::pixel(*palette, c.row, c.column);
        EXPECT_EQ(std::vector<int>(p, p + 3), std::vector<int>(c.rgb, c.rgb + 3));
    }
    // The cursor on the last column picks the unclamped corner.
    A::pick(*palette);
    // Green and blue come back as 2.0 although the rendered bytes stopped at 254, so a colour
    // brighter than white survives being picked.
    EXPECT_DOUBLE_EQ(palette->get_rgb().x, 1.0);
    EXPECT_DOUBLE_EQ(palette->get_rgb().y, 2.0);
    EXPECT_DOUBLE_EQ(palette->get_rgb().z, 2.0);
    // A palette destroyed with a render pending takes its timer with it.
    palette->set_corners(dark, bright, bright, dark, true, 0, 0);
    EXPECT_TRUE(app().is_timer_pending(A::render_timer(), palette));
    palette->destroy();
    // destroy() leaves the deletion to a later pass, which has to run before the timer can be
    // checked.
    EXPECT_TRUE(pump_deletions());
    EXPECT_FALSE(app().is_timer_pending(A::render_timer(), palette));
}

// Bytes come from clamping to 0-1, multiplying by 255 and dropping the fraction; a value that is
// not a number becomes 0. Both the drawn cursor and the gradient's pixels must keep to this.
TEST_F(GuiColorWidgetsTest, ColoursOutsideZeroToOneOrNotANumberGiveBytesAtTheEnds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto* palette = new GuiColorPalette(*dialog, *window);
    const V3 odd(2.0, -1.0, 0.5);
    // With four equal corners the pick is the same colour wherever the cursor stands, so the
    // position 10, 10 has no effect on the expected bytes.
    palette->set_corners(odd, odd, odd, odd, true, 10, 10);
    GuiRecordingDc dc(*palette);
    palette->draw(dc);
    // back() on an empty list is undefined, so the test has to stop here if nothing was drawn.
    ASSERT_FALSE(dc.ops.empty());
    // The cursor square in the complement of the pick, each channel kept to a byte.
    const GuiRecordingDc::Op& square = dc.ops.back();
    EXPECT_EQ(std::vector<int>({square.w, square.h}), std::vector<int>({7, 7}));
    // The complement of (2.0, -1.0, 0.5) is (-1.0, 2.0, 0.5), which gives 0, 255 and 127.
    EXPECT_EQ(std::vector<int>({square.r, square.g, square.b}), std::vector<int>({0, 255, 127}));
    auto* gradient = new GuiColorGradient(*dialog, *window, 50, 20);
    gradient->set_colors(V4(nan, 2.0, -1.0, nan), V4(nan, 2.0, -1.0, nan), true);
    const unsigned char* p = A::pixel(*gradient, 100);
    EXPECT_EQ(std::vector<int>(p, p + 4), std::vector<int>({0, 255, 0, 0}));
}

// The cross cursor belongs to the palette's area, but a drag may go beyond it. So leaving while
// the button is down changes nothing, and the release decides by where the pointer is at that
// moment.
TEST_F(GuiColorWidgetsTest, ReleaseOutsideThePaletteRestoresTheCursor)
{
    auto* palette = new GuiColorPalette(*dialog, *window);
    show();
    point(100, 100);
    send(*palette, GuiEvents::s_mouse_down);
    EXPECT_EQ(palette->get_mouse_cursor(), Gui::MOUSE_CURSOR_CROSS);
    point(100, 100);
    send(*palette, GuiEvents::s_mouse_up);
    EXPECT_EQ(palette->get_mouse_cursor(), Gui::MOUSE_CURSOR_CROSS);
    send(*palette, GuiEvents::s_mouse_down);
    point(350, 100);
    // A leave during the drag keeps the cross; the release outside drops it.
    send(*palette, GuiEvents::s_mouse_leave);
    EXPECT_EQ(palette->get_mouse_cursor(), Gui::MOUSE_CURSOR_CROSS);
    send(*palette, GuiEvents::s_mouse_up);
    EXPECT_EQ(palette->get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);
}

// Both dialogs must return the same converter object, and destroying one of them must not free it
// while the other still uses it.
TEST_F(GuiColorWidgetsTest, TwoDialogsShareOneConverterUntilTheLastGoes)
{
    auto* other = new GuiColorDialog(app(), 0, 0);
    EXPECT_EQ(&other->get_color_converter(), &dialog->get_color_converter());
    other->destroy();
    // The deletion has to be carried out before the converter is used again, otherwise the other
    // dialog would still be holding it and the check would prove nothing.
    EXPECT_TRUE(pump_deletions());
    // Still alive for the remaining dialog (a freed one shows under ASan).
    float pixel[3] = {0.25f, 0.5f, 0.75f};
    dialog->get_color_converter().convert_buffer(pixel, 1, 1, 3);
    auto* gradient = new GuiColorGradient(*dialog, *window, 50, 20);
    gradient->set_colors(V4(0.5, 0.5, 0.5, 1), V4(0.5, 0.5, 0.5, 1), true);
    // Using the converter through a gradient checks the path that the widgets take; 0.5 * 255 =
    // 127.5 is cut to 127.
    EXPECT_EQ(A::pixel(*gradient, 0)[0], 127);
}

// Both ways out raise the cancel event, leave the value at 1 and bring back the red and blue set
// by set_rgb_color. They differ in alpha: Escape leaves the edited 0.25, and Cancel returns to the
// 0.75 set before the edit.
TEST_F(GuiColorWidgetsTest, EscapeKeepsTheEditedAlphaWhereCancelRestoresIt)
{
    struct Case {
        const char* what;
        bool escape;
        double alpha;
    } cases[] = {{"Escape", true, 0.25}, {"Cancel", false, 0.75}};
    log.listen(*dialog, {GuiColorDialog::s_event_color_cancel});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start colour and alpha are set again in each case, because the case before may have
        // left another alpha behind.
        dialog->set_rgb_color(0.1, 0.2, 0.3);
        dialog->set_a_color(0.75);
        dialog->set_current_rgb_color(0.6, 0.5, 0.4, 0.25);
        // Cleared after the setters, so that the log holds what closing the dialog raises and
        // nothing from the preparation.
        log.clear();
        if (c.escape) {
            EXPECT_EQ(send(*dialog, GuiEvents::s_key_down, 0, FL_Escape), 1);
        } else {
            GuiColorDialogTestAccess::cancel(*dialog);
        }
        EXPECT_EQ(log.names, std::vector<std::string>{GuiColorDialog::s_event_color_cancel});
        EXPECT_EQ(dialog->get_value(), 1);
        EXPECT_EQ(dialog->get_rgb_color().x, 0.1);
        EXPECT_EQ(dialog->get_rgb_color().z, 0.3);
        EXPECT_EQ(dialog->get_a_color(), c.alpha);
    }
    // Another key does nothing but is taken.
    EXPECT_EQ(send(*dialog, GuiEvents::s_key_down, 0, 'x'), 1);
}

}  // namespace
