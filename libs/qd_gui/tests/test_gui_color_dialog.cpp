// The colour dialog's face: colour conversions, the formula calculator,
// what pickers, fields and patches do to the live and previous colours,
// modes, layout by colour depth, units, custom swatches and colour spaces.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/x.H>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gui_color_dialog_test_support.h"
#include "gui_controls_test_support.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/browsers/gui_color_dialog_widgets.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/fields/gui_color_field.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_number_edit.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_math/ruzuz_color.h"
#include "qd_math/ruzuz_units.h"

namespace {

// The string is built from the data pointer and the length together, so the copy does not depend
// on a terminator.
std::string str(const CoreString& s) { return std::string(s.get_data(), s.get_length()); }

using D = GuiColorDialogTestAccess;
using W = GuiColorWidgetsTestAccess;
using V3 = RUzuzVec3<double>;
using V4 = RUzuzVec4<double>;
// The order is that of the dialog's number fields: these values go straight into D::field as
// indices, H being 0 and A being 6. Loops from 0 to 6 in the layout test rely on the same order.
enum { H, S, V, R, G, B, A };

// A tolerance of 0.0 demands equality, which the tests use where a colour should have been carried
// over rather than computed again.
void expect_near(const V3& got, const V3& want, const double& tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Compares the first three channels through the overload above and the fourth by itself, so a
// failure names the channel that differs.
void expect_near(const V4& got, const V4& want, const double& tolerance)
{
    expect_near(V3(got.x, got.y, got.z), V3(want.x, want.y, want.z), tolerance);
    EXPECT_NEAR(got.w, want.w, tolerance);
}

// The edit is found among the field's direct children by its dynamic type, and the first match
// wins. Tests need it for the unit type and forced unit system, which they read from the edit and
// not from the field.
GuiNumberEdit& edit_of(GuiNumberField& field)
{
    for (GuiWidget* child : field.get_children())
        if (auto* edit = dynamic_cast<GuiNumberEdit*>(child)) return *edit;
    ADD_FAILURE() << "no number edit";
    return *static_cast<GuiNumberEdit*>(nullptr);
}

// What the user does through a control.
void select(GuiListButton& list, const int& index)
{
    // The index goes in before the event is raised, so handlers that ask the list for its
    // selection find the new one.
    list.set_selected_item_by_index(index);
    list.raise_event(GuiEvents::s_list_button_select);
}
// Stands in for keystrokes: the value is put in place first and the change announced after, so a
// handler reading the field sees the new number.
void type(GuiNumberField& field, const double& value)
{
    field.set_value(value);
    field.raise_event(GuiNumberFieldEvents::s_value_changed);
}
void click(GuiPushButton& button) { button.raise_event(GuiEvents::s_push_button_click); }

// Gives each test its own dialog on the test application and an event log. Tests reach private
// controls through D and W, drive them by raised events or by pointer events sent after placing
// the pointer, and then read back the live colour (A), the previous colour (B) and the formula's
// result (C).
class GuiColorDialogTest : public GuiControlsTest {
protected:
    // The base fixture is set up first because the dialog is built on app().
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        dialog = new GuiColorDialog(app(), 200, 150);
    }
    // The dialog goes before the base fixture. A test that has destroyed the dialog itself must
    // leave the pointer null or aimed at a new dialog, or it would be destroyed twice here.
    void TearDown() override
    {
        if (dialog) dialog->destroy();
        GuiControlsTest::TearDown();
    }
    // Tests that place the pointer or capture pixels call this first, so that the window is up and
    // laid out for its depth. The assertions leave this helper alone when they fail; the calling
    // test carries on after it.
    void show_dialog(const Gui::ColorDepth& depth)
    {
        dialog->show(depth);
        ASSERT_TRUE(pump_until([&] { return dialog->is_shown(); }));
        ASSERT_TRUE(pump_ticks(3));
        // Waits until the X server has handled the requests sent so far. False keeps the events
        // already queued.
        XSync(fl_display, False);
    }
    // The pointer at dialog coordinates, and FLTK's event place with it
    // (what a press falling through to the window's children is routed by).
    void point_dialog(const int& x, const int& y)
    {
        // Dialog coordinates become screen coordinates by adding the window's present position:
        // with the dialog at 200, 150, the point 300, 100 is 500, 250 on the screen.
        point_screen(dialog->get_x() + x, dialog->get_y() + y);
        Fl::e_x = x, Fl::e_y = y;
        Fl::e_x_root = dialog->get_x() + x, Fl::e_y_root = dialog->get_y() + y;
    }
    // The first custom swatch's corner (Store's left edge, 4 below it).
    int grid_x() const { return D::store_button(*dialog).get_x(); }
    // Measured from the Store button as it stands now, so the value is to be asked for after
    // show_dialog, which may move the controls.
    int grid_y() const
    {
        const GuiPushButton& store = D::store_button(*dialog);
        return store.get_y() + store.get_height() + 4;
    }

    GuiColorDialog* dialog = nullptr;
    EventLog log;
};

// Runs random colours through the dialog both ways and checks each direction against FLTK's own
// conversion as a second opinion.
TEST_F(GuiColorDialogTest, RgbHsvRoundTripsAndAgreesWithFltk)
{
    // The fixed seed gives the same sequence of colours on each run, so a failure can be repeated.
    std::mt19937 random(162);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The largest deviations are gathered over the whole loop and judged once at the end, which
    // keeps a failure to one or two lines instead of thousands.
    double worst_trip = 0.0, worst_fltk = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const V3 c(unit(random), unit(random), unit(random));
        dialog->set_rgb_color(c.x, c.y, c.z);
        const V3 hsv = dialog->get_hsv_color();
        double fh = 0, fs = 0, fv = 0;
        Fl_Color_Chooser::rgb2hsv(c.x, c.y, c.z, fh, fs, fv);
        // FLTK counts hue from 0 to 6 and the dialog in degrees, hence the factor 60: FLTK's 4.0
        // is 240 here.
        worst_fltk = std::max({worst_fltk, std::fabs(hsv.x - fh * 60.0), std::fabs(hsv.y - fs), std::fabs(hsv.z - fv)});
        // The dialog's own HSV is fed back in, so the RGB read next must come out as the colour
        // the round started with.
        dialog->set_hsv_color(hsv.x, hsv.y, hsv.z);
        const V3 rgb = dialog->get_rgb_color();
        worst_trip = std::max({worst_trip, std::fabs(rgb.x - c.x), std::fabs(rgb.y - c.y), std::fabs(rgb.z - c.z)});
        double r = 0, g = 0, b = 0;
        Fl_Color_Chooser::hsv2rgb(hsv.x / 60.0, hsv.y, hsv.z, r, g, b);
        worst_fltk = std::max({worst_fltk, std::fabs(rgb.x - r), std::fabs(rgb.y - g), std::fabs(rgb.z - b)});
    }
    // The round trip inside the dialog is held to a tighter limit than the comparison with FLTK,
    // where two separate implementations may round differently.
    EXPECT_LE(worst_trip, 1e-12);
    EXPECT_LE(worst_fltk, 1e-9);
}

TEST_F(GuiColorDialogTest, FormulasCombineTheLiveAndPreviousColours)
{
    // a is the live colour, b the previous one and c the expected result, each with alpha as the
    // fourth channel. Results are not clamped: 1.0 + 0.5 gives an alpha of 1.5, and 0.2 - 0.5
    // gives a red of -0.3.
    struct Case {
        GuiColorDialog::Formula formula;
        V4 a, b, c;
    } cases[] = {
        {GuiColorDialog::FORMULA_A, {0.2, 0.4, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {0.2, 0.4, 0.8, 1.0}},
        {GuiColorDialog::FORMULA_B, {0.2, 0.4, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {0.5, 0.25, 0.1, 0.5}},
        {GuiColorDialog::FORMULA_A_ADD_B, {0.2, 0.4, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {0.7, 0.65, 0.9, 1.5}},
        {GuiColorDialog::FORMULA_A_SUB_B, {0.2, 0.4, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {-0.3, 0.15, 0.7, 0.5}},
        {GuiColorDialog::FORMULA_B_SUB_A, {0.2, 0.4, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {0.3, -0.15, -0.7, -0.5}},
        {GuiColorDialog::FORMULA_A_MUL_B, {0.2, 0.4, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {0.1, 0.1, 0.08, 0.5}},
        {GuiColorDialog::FORMULA_A_DIV_B, {0.2, 0.4, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {0.4, 1.6, 8.0, 2.0}},
        // A zero channel of the divisor gives 10 for that channel.
        {GuiColorDialog::FORMULA_A_DIV_B, {0.2, 0.4, 0.8, 1.0}, {0.0, 0.5, 0.0, 1.0}, {10.0, 0.8, 10.0, 1.0}},
        {GuiColorDialog::FORMULA_B_DIV_A, {0.2, 0.0, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {2.5, 10.0, 0.125, 0.5}},
        {GuiColorDialog::FORMULA_MEAN_A_B, {0.2, 0.4, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {0.35, 0.325, 0.45, 0.75}},
        {GuiColorDialog::FORMULA_INV_A, {0.2, 0.4, 0.8, 1.0}, {0.5, 0.25, 0.1, 0.5}, {0.8, 0.6, 0.2, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GuiColorDialog::get_formula_name(c.formula));
        // Each case starts from the plain formula, so selecting c.formula below is what brings the
        // result about.
        select(D::formula_list(*dialog), GuiColorDialog::FORMULA_A);
        // B has no setter in use here. Its value is first made the live colour, alpha included,
        // and the set_current_rgb_color call below then moves it into B while bringing in A.
        dialog->set_rgb_color(c.b.x, c.b.y, c.b.z);
        dialog->set_a_color(c.b.w);
        // The live colour before becomes B.
        dialog->set_current_rgb_color(c.a.x, c.a.y, c.a.z, c.a.w);
        select(D::formula_list(*dialog), c.formula);
        EXPECT_EQ(dialog->get_formula(), c.formula);
        // B is a copy of the earlier live colour, so it has to match without any tolerance.
        expect_near(D::previous(*dialog), c.b, 0.0);
        expect_near(D::result(*dialog), c.c, 1e-12);
        double h = 0, s = 0, v = 0;
        const V4 got = D::result(*dialog);
        const double rgb[3] = {got.x, got.y, got.z};
        // The result's HSV must be exactly what the shared conversion makes of the result's RGB,
        // also for channels below 0 or above 1.
        ruzuz_rgb_to_hsv(rgb, h, s, v);
        expect_near(D::result_hsv(*dialog), V3(h, s, v), 0.0);
    }
    // Numbers outside the enums get a fixed fallback name instead of reading past a table or
    // returning null.
    EXPECT_STREQ(GuiColorDialog::get_formula_name(GuiColorDialog::Formula(10)), "FORMULA_UNKNOWN");
    EXPECT_STREQ(GuiColorDialog::get_mode_name(GuiColorDialog::Mode(-1)), "MODE_UNKNOWN");
    EXPECT_STREQ(GuiColorDialog::get_mode_name(GuiColorDialog::MODE_BRIGHTNESS), "MODE_BRIGHTNESS");
}

// Tells a press from a drag and from typing: each changes the live colour and announces it once,
// but the press alone saves the colour it replaces in B.
TEST_F(GuiColorDialogTest, APickerPressPushesTheLiveColourIntoBOncePerPressAndTypingNever)
{
    log.listen(*dialog, {GuiColorDialog::s_event_color_changing});
    dialog->set_rgb_color(0.1, 0.2, 0.3);
    // The steps run in this order on one dialog, each starting from the colour the step before
    // left. The lambdas capture nothing, which is what lets them be stored as plain function
    // pointers.
    struct Step {
        const char* what;
        void (*act)(GuiColorDialog&);
        bool pushes;
    } steps[] = {
        {"press", [](GuiColorDialog& d) { D::palette(d).raise_event(GuiColorPalette::s_event_color_change); }, true},
        {"drag", [](GuiColorDialog& d) { D::palette(d).raise_event(GuiColorPalette::s_event_color_drag); }, false},
        {"type red", [](GuiColorDialog& d) { type(D::field(d, R), 0.9); }, false},
        {"type hue", [](GuiColorDialog& d) { type(D::field(d, H), 40.0); }, false},
        {"gradient press", [](GuiColorDialog& d) { D::gradient(d).raise_event(GuiColorPalette::s_event_color_change); },
         true},
        {"alpha drag",
         [](GuiColorDialog& d) { D::alpha_gradient(d).raise_event(GuiColorPalette::s_event_color_drag); }, false},
    };
    // The palette picks at its cursor: the corner colour of the current mode.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Both colours are taken before the step acts: after a press B must equal the old live
        // colour, after anything else the old B.
        const V4 before = dialog->get_current_rgba_color(), previous = D::previous(*dialog);
        log.clear();
        s.act(*dialog);
        // Comparing the whole list of names also catches a second announcement for the same
        // action.
        EXPECT_EQ(log.names, std::vector<std::string>{GuiColorDialog::s_event_color_changing});
        expect_near(D::previous(*dialog), s.pushes ? before : previous, 0.0);
    }
    // The live colour is what the last picker gave, its HSV in agreement.
    EXPECT_EQ(dialog->get_current_rgb_color().x, D::gradient(*dialog).get_rgb().x);
    // The alpha gradient hands over its pick as a colour, and its red channel is the alpha. That
    // drag came last and left the RGB of the gradient press alone, as the check above shows.
    EXPECT_NEAR(dialog->get_current_a_color(), D::alpha_gradient(*dialog).get_rgb().x, 0.0);
    // Typed values reach the live colour, the others derived.
    type(D::field(*dialog, R), 0.25);
    type(D::field(*dialog, G), 0.5);
    type(D::field(*dialog, B), 1.0);
    // Blue is the largest channel at 1.0 and red the smallest at 0.25, so the saturation is 0.75
    // and the hue 240 + 60 * (0.25 - 0.5) / 0.75 = 220.
    expect_near(dialog->get_current_hsv_color(), V3(220.0, 0.75, 1.0), 1e-12);
    type(D::field(*dialog, V), 0.5);
    // Halving the value from 1.0 to 0.5 with hue and saturation kept halves each channel of 0.25,
    // 0.5, 1.0.
    expect_near(dialog->get_current_rgb_color(), V3(0.125, 0.25, 0.5), 1e-12);
    type(D::field(*dialog, A), 0.3);
    EXPECT_EQ(dialog->get_current_a_color(), 0.3);
    // The dialog's colour waits for OK.
    EXPECT_EQ(dialog->get_rgb_color().x, 0.1);
}

// A press on B swaps the live and previous colours, so two presses cancel out. A press on C copies
// the result into the live colour without that swap.
TEST_F(GuiColorDialogTest, ClickingTheBPatchTwiceRestoresAAndBAndCTakesTheResult)
{
    show_dialog(Gui::COLOR_DEPTH_RGB);
    dialog->set_rgb_color(0.1, 0.2, 0.3);
    // Setting the live colour moves 0.1, 0.2, 0.3 into B, which gives the two patches different
    // colours to exchange.
    dialog->set_current_rgb_color(0.6, 0.5, 0.4, 1.0);
    GuiColorBackground& background = D::background(*dialog);
    const int p = background.get_patch_x();
    log.listen(*dialog, {GuiColorDialog::s_event_color_changing});
    // By the rectangles in the drawing test below, B covers p + 1 to p + 60 across and 87 to 106
    // down, so this point is near its middle.
    point_dialog(p + 30, 97);
    EXPECT_EQ(send(background, GuiEvents::s_mouse_down), 1);
    expect_near(dialog->get_current_rgb_color(), V3(0.1, 0.2, 0.3), 0.0);
    expect_near(V3(D::previous(*dialog).x, D::previous(*dialog).y, D::previous(*dialog).z), V3(0.6, 0.5, 0.4), 0.0);
    EXPECT_EQ(send(background, GuiEvents::s_mouse_down), 1);
    expect_near(dialog->get_current_rgb_color(), V3(0.6, 0.5, 0.4), 0.0);
    expect_near(V3(D::previous(*dialog).x, D::previous(*dialog).y, D::previous(*dialog).z), V3(0.1, 0.2, 0.3), 0.0);
    // One announcement for each of the two presses.
    EXPECT_EQ(log.count(GuiColorDialog::s_event_color_changing), 2);
    // Over the patches the hand; a release brings the default back.
    EXPECT_EQ(send(background, GuiEvents::s_mouse_move), 1);
    EXPECT_EQ(background.get_mouse_cursor(), Gui::MOUSE_CURSOR_HAND);
    EXPECT_EQ(send(background, GuiEvents::s_mouse_up), 1);
    EXPECT_EQ(background.get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);

    // C = A + B; a click on C makes it the live colour and alpha, B untouched.
    select(D::formula_list(*dialog), GuiColorDialog::FORMULA_A_ADD_B);
    // C is the right half of the lower strip, from p + 61 to p + 120, at the same height as B.
    point_dialog(p + 90, 97);
    EXPECT_EQ(send(background, GuiEvents::s_mouse_down), 1);
    // A is 0.6, 0.5, 0.4 and B is 0.1, 0.2, 0.3, so each channel adds up to 0.7. The alphas 1.0 +
    // 1.0 give 2.0, which reaches the live colour unclamped.
    expect_near(dialog->get_current_rgba_color(), V4(0.7, 0.7, 0.7, 2.0), 1e-15);
    expect_near(D::previous(*dialog), V4(0.1, 0.2, 0.3, 1.0), 0.0);
    // Elsewhere the press is not the background's.
    point_dialog(p + 30, 60);
    // Height 60 is inside A's patch, which runs from 17 to 86. The background answers 0 there, so
    // A takes no press.
    EXPECT_EQ(send(background, GuiEvents::s_mouse_down), 0);
}

TEST_F(GuiColorDialogTest, TheBackgroundDrawsItsBevelAndTheThreePatches)
{
    dialog->set_rgb_color(0.5, 0.25, 1.5);
    dialog->set_current_rgb_color(0.2, 0.4, 0.6, 1.0);
    select(D::formula_list(*dialog), GuiColorDialog::FORMULA_A_ADD_B);
    GuiColorBackground& background = D::background(*dialog);
    // The recording context keeps each drawing call as an entry in ops, so the drawing can be
    // checked without a shown window.
    GuiRecordingDc dc(background);
    background.draw(dc);
    const int p = background.get_patch_x(), w = background.get_width(), h = background.get_height();
    // The expected scheme colours are asked of the widget itself, so the test follows whatever
    // scheme is in force.
    const RUzuzVec3<unsigned char> fill = background.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(1));
    const RUzuzVec3<unsigned char> light = background.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(4));
    const RUzuzVec3<unsigned char> dark = background.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(3));
    // The entries stand in drawing order. The frame of 122 by 92 leaves one pixel around an inside
    // of 120 by 90: A takes the upper 70 rows, B and C share the lower 20 with 60 columns each.
    // Channels are clamped, multiplied by 255 and truncated: 0.5 gives 127, 1.5 gives 255, and C's
    // green 0.4 + 0.25 gives 165.
    struct Want {
        GuiRecordingDc::Kind kind;
        int x, y, w, h;
        RUzuzVec3<unsigned char> color;
    } wants[] = {
        {GuiRecordingDc::RECTF, 1, 1, w, h, fill},
        {GuiRecordingDc::LINE, 1, 1, w, 1, light},
        {GuiRecordingDc::LINE, 1, 1, 1, h, light},
        {GuiRecordingDc::LINE, 1, h, w, h, dark},
        {GuiRecordingDc::LINE, w, 1, w, h, dark},
        {GuiRecordingDc::RECT, p, 16, 122, 92, dark},
        // Without a colour configuration the converter passes colours through.
        {GuiRecordingDc::RECTF, p + 1, 17, 120, 70, {51, 102, 153}},
        {GuiRecordingDc::RECTF, p + 1, 87, 60, 20, {127, 63, 255}},
        {GuiRecordingDc::RECTF, p + 61, 87, 60, 20, {178, 165, 255}},
    };
    // The count is asserted before the loop because the loop runs over the recorded calls and uses
    // the same index into wants.
    ASSERT_EQ(dc.ops.size(), std::size(wants));
    for (size_t i = 0; i < dc.ops.size(); ++i) {
        SCOPED_TRACE(i);
        const GuiRecordingDc::Op& op = dc.ops[i];
        const Want& want = wants[i];
        EXPECT_EQ(op.kind, want.kind);
        EXPECT_EQ(std::vector<int>({op.x, op.y, op.w, op.h}), std::vector<int>({want.x, want.y, want.w, want.h}));
        EXPECT_EQ(std::vector<int>({op.r, op.g, op.b}), std::vector<int>({want.color.x, want.color.y, want.color.z}));
    }
}

// The gradient varies the channel the mode is named after, and the palette spreads the other two
// over its width and height.
TEST_F(GuiColorDialogTest, ModesSetTheGradientAndThePalette)
{
    using M = GuiColorDialog;
    // marker, cx and cy are pixel offsets on a scale of 255 steps, with the largest value on top.
    // Hue 240 of 360 is 85 below the top and brightness 0.8 is 51 below it. In red mode the
    // palette runs blue across and green up, so blue 0.8 gives 204 and green 0.4 gives 153.
    // Corners go clockwise from the top left.
    struct Case {
        M::Mode mode;
        bool rgb;
        V3 top, bottom;
        int marker;
        V3 corners[4];
        int cx, cy;
    };
    // Current colour: HSV (240, 0.5, 0.8), RGB (0.4, 0.4, 0.8).
    const Case cases[] = {
        {M::MODE_HUE, false, {360, 1, 1}, {0, 1, 1}, 85, {{240, 0, 1}, {240, 1, 1}, {240, 1, 0}, {240, 0, 0}}, 127, 51},
        {M::MODE_SATURATION, false, {240, 1, 0.8}, {240, 0, 0.8}, 127,
         {{0, 0.5, 1}, {360, 0.5, 1}, {360, 0.5, 0}, {0, 0.5, 0}}, 170, 51},
        {M::MODE_BRIGHTNESS, false, {240, 0.5, 1}, {240, 0.5, 0}, 51,
         {{0, 1, 0.8}, {360, 1, 0.8}, {360, 0, 0.8}, {0, 0, 0.8}}, 170, 127},
        {M::MODE_RED, true, {1, 0.4, 0.8}, {0, 0.4, 0.8}, 153, {{0.4, 1, 0}, {0.4, 1, 1}, {0.4, 0, 1}, {0.4, 0, 0}}, 204,
         153},
        {M::MODE_GREEN, true, {0.4, 1, 0.8}, {0.4, 0, 0.8}, 153, {{1, 0.4, 0}, {1, 0.4, 1}, {0, 0.4, 1}, {0, 0.4, 0}},
         204, 153},
        {M::MODE_BLUE, true, {0.4, 0.4, 1}, {0.4, 0.4, 0}, 51, {{0, 1, 0.8}, {1, 1, 0.8}, {1, 0, 0.8}, {0, 0, 0.8}}, 102,
         153},
    };
    // The colour is set once. Each mode selected in the loop must rebuild the gradient and palette
    // from it without changing it, or the later cases would fail.
    dialog->set_hsv_color(240.0, 0.5, 0.8);
    GuiColorGradient& gradient = D::gradient(*dialog);
    GuiColorPalette& palette = D::palette(*dialog);
    for (const Case& c : cases) {
        SCOPED_TRACE(M::get_mode_name(c.mode));
        select(D::mode_list(*dialog), c.mode);
        EXPECT_EQ(dialog->get_mode(), c.mode);
        EXPECT_EQ(W::rgb_space(gradient), c.rgb);
        expect_near(V3(W::top(gradient).x, W::top(gradient).y, W::top(gradient).z), c.top, 1e-12);
        expect_near(V3(W::bottom(gradient).x, W::bottom(gradient).y, W::bottom(gradient).z), c.bottom, 1e-12);
        EXPECT_EQ(W::top(gradient).w, 1.0);
        // The ramp starts 4 pixels below the gradient's top edge. The palette's picture starts 1
        // pixel inside its corner, which is the + 1 further down.
        EXPECT_EQ(gradient.get_marker(), gradient.get_y() + 4 + c.marker);
        EXPECT_EQ(W::rgb_space(palette), c.rgb);
        for (int i = 0; i < 4; ++i) expect_near(W::corner(palette, i), c.corners[i], 1e-12);
        EXPECT_EQ(W::cursor_x(palette), palette.get_x() + 1 + c.cx);
        EXPECT_EQ(W::cursor_y(palette), palette.get_y() + 1 + c.cy);
    }
    // A main gradient pick in hue mode changes the hue alone.
    select(D::mode_list(*dialog), M::MODE_HUE);
    show_dialog(Gui::COLOR_DEPTH_RGB);
    // Both ends get the same colour, so the pick is 90, 0.1, 0.1 wherever on the ramp the pointer
    // lands. Its saturation and value differ from the live 0.5 and 0.8, which must survive the
    // pick.
    gradient.set_colors(V4(90, 0.1, 0.1, 1), V4(90, 0.1, 0.1, 1), false);
    point_dialog(300, 100);
    send(gradient, GuiEvents::s_mouse_down);
    send(gradient, GuiEvents::s_mouse_up);
    expect_near(dialog->get_current_hsv_color(), V3(90, 0.5, 0.8), 1e-12);
}

// Brightness has no upper limit of 1 as a value, but the controls that display it do: the number
// is kept while the marker stops at the top.
TEST_F(GuiColorDialogTest, BrightnessAboveOneKeepsTheValueWithTheMarkerOnTop)
{
    dialog->set_hsv_color(120.0, 0.5, 2.5);
    EXPECT_EQ(dialog->get_mode(), GuiColorDialog::MODE_BRIGHTNESS);
    EXPECT_EQ(D::field(*dialog, V).get_value(), 2.5);
    // At hue 120 green carries the full value 2.5, and the saturation of 0.5 leaves red and blue
    // at half of it, 1.25.
    expect_near(dialog->get_current_rgb_color(), V3(1.25, 2.5, 1.25), 1e-12);
    GuiColorGradient& gradient = D::gradient(*dialog);
    EXPECT_EQ(gradient.get_marker(), gradient.get_y() + 4);
    // The palette is painted at brightness 1.0 and not at 2.5, so its colours stay within the
    // displayable range.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(W::corner(D::palette(*dialog), i).z, 1.0);
    // Typed above 1 it stays as typed.
    type(D::field(*dialog, V), 3.0);
    EXPECT_EQ(dialog->get_current_hsv_color().z, 3.0);
    EXPECT_EQ(gradient.get_marker(), gradient.get_y() + 4);
}

// Converting 1e300 or a NaN straight to int is undefined in C++, so positions have to be limited
// while they are still floating point. The test does this for each mode because the mode decides
// which channel feeds the marker and which two feed the cursor.
TEST_F(GuiColorDialogTest, ColoursFarOutOfRangeGiveBoundedMarkersAndCursors)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        V3 hsv;
        double alpha;
    } cases[] = {
        {"huge", {1e300, 1e300, 1e300}, 1e300},
        {"huge negative", {-1e300, -1e300, -1e300}, -1e300},
        {"not a number", {nan, nan, nan}, nan},
    };
    GuiColorGradient& gradient = D::gradient(*dialog);
    GuiColorGradient& alpha = D::alpha_gradient(*dialog);
    GuiColorPalette& palette = D::palette(*dialog);
    for (const Case& c : cases) {
        for (int mode = GuiColorDialog::MODE_HUE; mode <= GuiColorDialog::MODE_BLUE; ++mode) {
            SCOPED_TRACE(std::string(c.what) + " " + GuiColorDialog::get_mode_name(GuiColorDialog::Mode(mode)));
            // From the second round on, the mode changes while an extreme colour is already live,
            // so the mode switch is exercised with such values as well as the setters.
            select(D::mode_list(*dialog), mode);
            dialog->set_hsv_color(c.hsv.x, c.hsv.y, c.hsv.z);
            dialog->set_a_color(c.alpha);
            // Positions are taken relative to their widget, so the limit applies to the offset
            // computed from the colour and not to where the widget sits.
            for (const int& at : {gradient.get_marker() - gradient.get_y(), alpha.get_marker() - alpha.get_y(),
                                  W::cursor_x(palette) - palette.get_x(), W::cursor_y(palette) - palette.get_y()}) {
                EXPECT_LE(std::abs(at), 1000005);
            }
        }
    }
    // In range, offsets truncate as before: alpha 0.5 puts the marker at 127.
    dialog->set_a_color(0.5);
    EXPECT_EQ(alpha.get_marker(), alpha.get_y() + 4 + 127);
}

// One dialog is shown and hidden for each depth in turn, so the layout must also come back
// correctly from a depth with alpha to one without.
TEST_F(GuiColorDialogTest, TheColourDepthPlacesTheColumnAndShowsOrHidesAlpha)
{
    struct Case {
        Gui::ColorDepth depth;
        bool alpha;
        int column;
    } cases[] = {
        {Gui::COLOR_DEPTH_RGB, false, 345}, {Gui::COLOR_DEPTH_RGBA, true, 400}, {Gui::COLOR_DEPTH_L, false, 345},
        {Gui::COLOR_DEPTH_LA, true, 400},   {Gui::COLOR_DEPTH_A, true, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.depth));
        show_dialog(c.depth);
        EXPECT_EQ(dialog->get_color_depth(), c.depth);
        // The value is -1 while the dialog is open and unanswered; OK makes it 0 and Cancel 1.
        EXPECT_EQ(dialog->get_value(), -1);
        const int b = D::background(*dialog).get_patch_x();
        EXPECT_EQ(b, c.column);
        // Both cases start from the main gradient's right edge. The alpha gradient takes 55 pixels
        // more, 78 - 23, the same step as from 345 to 400.
        EXPECT_EQ(b, D::gradient(*dialog).get_x() + D::gradient(*dialog).get_width() + (c.alpha ? 78 : 23));
        EXPECT_EQ(D::alpha_gradient(*dialog).is_shown(), c.alpha);
        EXPECT_EQ(D::field(*dialog, A).is_shown(), c.alpha);
        // With alpha hidden, blue is the last field of its stack and gets the rounded lower
        // corners that alpha has otherwise.
        EXPECT_EQ(D::field(*dialog, B).get_roundness(),
                  c.alpha ? GuiWidget::ROUNDNESS_NONE : GuiWidget::ROUNDNESS_BOTTOM);
        // The controls follow the column; the window fits them.
        const int field_y[7] = {163, 180, 197, 222, 239, 256, 273};
        // Fields of a group are 17 pixels apart, and the step from brightness at 197 to red at 222
        // is 25, which separates the HSV group from the RGBA group.
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(D::field(*dialog, i).get_x(), b);
            EXPECT_EQ(D::field(*dialog, i).get_y(), field_y[i]);
        }
        EXPECT_EQ(D::mode_list(*dialog).get_y(), 137);
        EXPECT_EQ(D::use_button(*dialog).get_x(), b + 128);
        EXPECT_EQ(D::ok_button(*dialog).get_x(), b + 140);
        EXPECT_EQ(D::formula_list(*dialog).get_y(), 85);
        EXPECT_EQ(D::label_c(*dialog).get_x() + D::label_c(*dialog).get_width(), b + 140);
        // For a column at 345 this is 587, for one at 400 it is 642.
        EXPECT_EQ(dialog->get_width(), b + 140 + 86 + 16);
        // The height comes from the alpha field's row at 273 for each depth, so hiding alpha does
        // not make the window shorter.
        EXPECT_EQ(dialog->get_height(), 273 + 18 + 20);
        EXPECT_EQ(D::background(*dialog).get_width(), dialog->get_width() - 2);
        EXPECT_TRUE(D::field(*dialog, R).has_focus());
        // Hidden again so that the next case goes through a whole show with its own depth.
        dialog->hide();
    }
}

TEST_F(GuiColorDialogTest, AnIntegerUnitSystemInAnyCaseShowsPercentages)
{
    // Units for "color" before the dialog lists them.
    dialog->destroy();
    RUzuzUnits::UnitTypes& types = app().get_units().get_unit_types();
    RUzuzUnits::add_unit(types, "color", "float", "float", 1.0, "");
    RUzuzUnits::add_unit(types, "color", "InTeGer", "integer", 1.0, "");
    // The new dialog takes the pointer's place, so TearDown destroys this one and not the one
    // already gone.
    dialog = new GuiColorDialog(app(), 200, 150);
    GuiListButton& units = D::unit_list(*dialog);
    ASSERT_EQ(units.get_item_count(), 2u);
    EXPECT_TRUE(units.is_enabled());
    EXPECT_EQ(str(units.get_selected_item_name()), "float");
    // The integer system comes first and the float system second, so the second case also proves
    // that percentages and the slider limit of 1.0 are taken back.
    struct Case {
        int index;
        const char* system;
        const char* unit_type;
        double slider_max;
    } cases[] = {{1, "InTeGer", "percentage", 1.0}, {0, "float", "", 9999999999.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        select(units, c.index);
        // Red, green, blue and alpha take over the chosen system by name, in the spelling it was
        // registered with.
        for (int i : {R, G, B, A}) EXPECT_EQ(str(edit_of(D::field(*dialog, i)).get_force_unit_system()), c.system);
        // Saturation and value have no unit type under float and turn into percentages under the
        // integer system.
        for (int i : {S, V}) {
            EXPECT_EQ(str(edit_of(D::field(*dialog, i)).get_unit_type()), c.unit_type);
            // Starting both at -1 makes the checks fail if the call leaves them unwritten.
            double lo = -1, hi = -1;
            D::field(*dialog, i).get_slider_range(lo, hi);
            EXPECT_EQ(lo, 0.0);
            EXPECT_EQ(hi, c.slider_max);
        }
        // Hue is an angle under both systems.
        EXPECT_EQ(str(edit_of(D::field(*dialog, H)).get_unit_type()), "angle");
    }
}

// Checks the other constructor, which takes a parent window instead of the application, and the
// state before any show.
TEST_F(GuiColorDialogTest, ADialogOfAParentWindowStartsLaidOutForRgb)
{
    auto* owned = new GuiColorDialog(*window, 10, 20);
    EXPECT_EQ(owned->get_parent(), window);
    EXPECT_EQ(str(owned->get_title()), "Color Picker");
    EXPECT_FALSE(owned->is_resizable());
    EXPECT_EQ(owned->get_value(), -1);
    EXPECT_EQ(owned->get_mode(), GuiColorDialog::MODE_BRIGHTNESS);
    EXPECT_EQ(owned->get_formula(), GuiColorDialog::FORMULA_A);
    EXPECT_EQ(D::mode_list(*owned).get_selected_item_index(), int(GuiColorDialog::MODE_BRIGHTNESS));
    EXPECT_EQ(D::formula_list(*owned).get_selected_item_index(), int(GuiColorDialog::FORMULA_A));
    // 242 is what follows the column: 140 to the buttons, 86 for their width and 16 of margin.
    EXPECT_EQ(owned->get_width(), 345 + 242);
    EXPECT_EQ(owned->get_height(), 311);
    // The addresses are compared: two dialogs in the same colour space use one converter object
    // and not two equal ones.
    EXPECT_EQ(&owned->get_color_converter(), &dialog->get_color_converter());
    owned->destroy();
    // destroy() puts the deletion off, so the test runs the pending deletions before it ends.
    EXPECT_TRUE(pump_deletions());
}

// Tells when it is deleted, asking a palette render as it goes.
class ProbedDialog : public GuiColorDialog {
public:
    // The flag belongs to the test and is held by reference, so it must outlive the dialog.
    ProbedDialog(GuiApp& app, bool& deleted) : GuiColorDialog(app, 0, 0), m_deleted(deleted) {}

protected:
    // This body runs before the GuiColorDialog part is torn down, so the setter still works on a
    // whole dialog. The colour change asks for a palette render at the latest moment a subclass
    // can.
    ~ProbedDialog() override
    {
        set_rgb_color(0.3, 0.3, 0.3);
        m_deleted = true;
    }

private:
    bool& m_deleted;
};

TEST_F(GuiColorDialogTest, ADestroyedDialogsPaletteRendersNothingWhileItWaitsForDeletion)
{
    // A render is pending when the dialog goes; its pickers are deleted in
    // a later pass than the window.
    bool deleted = false;
    auto* probed = new ProbedDialog(app(), deleted);
    // The address is taken while the dialog exists. After destroy() it serves as the key to look
    // up the timer and is not dereferenced here.
    GuiColorPalette* palette = &D::palette(*probed);
    probed->destroy();
    ASSERT_TRUE(pump_until([&] { return deleted; }));
    // The request made in the destructor must not have left a timer behind for this palette.
    EXPECT_FALSE(app().is_timer_pending(W::render_timer(), palette));
    // A freed dialog read by the render shows under ASan.
    app().fire_pending_timers();
    EXPECT_TRUE(pump_deletions());
}

// The list gets a single placeholder entry, so it shows a text instead of being blank, and being
// disabled it cannot be used to select that entry.
TEST_F(GuiColorDialogTest, WithoutColourUnitsTheListSaysSoAndIsDisabled)
{
    GuiListButton& units = D::unit_list(*dialog);
    ASSERT_EQ(units.get_item_count(), 1u);
    EXPECT_EQ(str(units.get_selected_item_name()), "No Units");
    EXPECT_FALSE(units.is_enabled());
}

TEST_F(GuiColorDialogTest, SwatchPressesSelectUseAndStore)
{
    show_dialog(Gui::COLOR_DEPTH_RGB);
    dialog->set_rgb_color(0.5, 0.5, 0.5);
    log.listen(*dialog, {GuiColorDialog::s_event_color_changing});
    // Taken after the dialog is shown, when the controls have their final places for this depth.
    const int x0 = grid_x(), y0 = grid_y();
    // The grid has 5 columns and 7 rows at a pitch of 20 pixels, and a swatch's index is row * 5 +
    // column: row 1, column 2 is 7 and row 6, column 4 is 34. Offsets up to 16 within a cell hit
    // it and 17 is already the gap. The misses expect 34 because the selection stays where the
    // last hit left it, so the order of the cases matters.
    struct Case {
        const char* what;
        int dx, dy;
        unsigned selected;  // after the press
        int taken;
    } cases[] = {
        {"first cell", 3, 3, 0, 1},
        {"row 1, column 2 far corner", 2 * 20 + 16, 20 + 16, 7, 1},
        {"last cell", 4 * 20 + 8, 6 * 20 + 8, 34, 1},
        {"gap right of a cell", 17, 5, 34, 0},
        {"gap below a cell", 25, 18, 34, 0},
        {"right of the grid", 97, 5, 34, 0},
    };
    // A press in a cell picks its colour; one in a gap or beside the grid changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // The live colour goes back to grey before each press, so both a picked swatch and an
        // ignored press can be recognised.
        dialog->set_current_rgb_color(0.5, 0.5, 0.5, 1.0);
        point_dialog(x0 + c.dx, y0 + c.dy);
        const int taken = send(*dialog, GuiEvents::s_mouse_down);
        // The return value is checked for hits alone. A missed press goes on to the window's
        // children, and what they answer is not this test's concern.
        if (c.taken) {
            EXPECT_EQ(taken, 1);
        }
        EXPECT_EQ(D::selected_custom(*dialog), c.selected);
        EXPECT_EQ(log.count(GuiColorDialog::s_event_color_changing), c.taken) << Fl::event_clicks();
        expect_near(dialog->get_current_rgb_color(), c.taken ? dialog->get_custom_colors()[c.selected] : V3(0.5, 0.5, 0.5), 0.0);
    }
    log.clear();
    // A double click takes the swatch into the live colour.
    point_dialog(x0 + 20 + 5, y0 + 5);
    // FLTK counts the extra clicks, so 1 means a double click. The counter is global and is put
    // back to 0 at once, or later presses would pass for double clicks.
    Fl::e_clicks = 1;
    EXPECT_EQ(dialog->process_event(GuiEvents::s_mouse_down), 1);
    Fl::e_clicks = 0;
    EXPECT_EQ(D::selected_custom(*dialog), 1u);
    const V3 swatch = dialog->get_custom_colors()[1];
    // Swatches hold single precision: 0.65f widened to double is not the double 0.65, so the
    // expectation has to make the same detour.
    EXPECT_EQ(swatch.x, double(0.65f));
    expect_near(dialog->get_current_rgb_color(), swatch, 0.0);
    EXPECT_EQ(D::field(*dialog, R).get_value(), double(0.65f));
    EXPECT_EQ(log.count(GuiColorDialog::s_event_color_changing), 1);
    // Store keeps the live colour at single precision; Use brings one back.
    dialog->set_current_rgb_color(0.1, 0.2, 0.3, 1.0);
    click(D::store_button(*dialog));
    // Swatch 1 is still the selected one from the double click, and Store writes there.
    EXPECT_EQ(dialog->get_custom_colors()[1].x, double(0.1f));
    EXPECT_EQ(D::swatch_bytes(*dialog, 1)[2], 76);  // 0.3f * 255 truncated
    // An index past the swatches is refused, not written beyond them.
    for (unsigned index : {35u, 4294967295u}) dialog->set_custom_color(index, V3(1, 1, 1));
    // Neither 35, the first index past the end, nor the largest unsigned value may enlarge the
    // array, and the checks below confirm that the last swatch is still black.
    EXPECT_EQ(dialog->get_custom_colors().get_count(), 35u);
    EXPECT_EQ(dialog->get_custom_colors()[34].x, 0.0);
    EXPECT_EQ(D::swatch_bytes(*dialog, 34)[0], 0);
    dialog->set_current_rgb_color(0.9, 0.9, 0.9, 1.0);
    log.clear();
    // The live colour was moved to 0.9 beforehand, so getting the stored values back shows that
    // Use read the swatch.
    click(D::use_button(*dialog));
    expect_near(dialog->get_current_rgb_color(), V3(double(0.1f), double(0.2f), double(0.3f)), 0.0);
    EXPECT_EQ(log.names, std::vector<std::string>{GuiColorDialog::s_event_color_changing});
}

TEST_F(GuiColorDialogTest, TheWindowDrawsTheSwatchGridOverTheBackground)
{
    show_dialog(Gui::COLOR_DEPTH_RGBA);
    Fl_Window* fl = nullptr;
    // The FLTK window is found by its title, since the capture needs the native window and not the
    // dialog object.
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->label() && std::string(w->label()) == "Color Picker") fl = w;
    ASSERT_NE(fl, nullptr);
    // Row 3, column 2 selects swatch 3 * 5 + 2 = 17, whose frame is examined below.
    point_dialog(grid_x() + 20 * 2 + 5, grid_y() + 20 * 3 + 5);
    send(*dialog, GuiEvents::s_mouse_down);
    ASSERT_EQ(D::selected_custom(*dialog), 17u);
    dialog->redraw();
    // redraw() just marks the window; the event loop has to run before the pixels can be captured.
    ASSERT_TRUE(pump_ticks(3));
    const GuiTestCapture shot = gui_test_capture(*fl);
    // Gives the pixel in the middle of a cell. The drawn cell begins 1 pixel above and to the left
    // of the grid's corner, and 9 pixels further in is clear of the frame.
    const auto centre = [&](const int& row, const int& column) {
        return shot.at(grid_x() - 1 + 20 * column + 9, grid_y() - 1 + 20 * row + 9);
    };
    // Packs the swatch's display bytes as 0xRRGGBB, the form the capture returns its pixels in.
    const auto bytes = [&](const unsigned& i) {
        const unsigned char* b = D::swatch_bytes(*dialog, i);
        return (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
    };
    EXPECT_EQ(centre(0, 0), 0xff0000u);
    EXPECT_EQ(centre(0, 4), 0xffffffu);
    EXPECT_EQ(centre(3, 2), bytes(17));
    EXPECT_EQ(centre(6, 4), 0x000000u);
    // The selected swatch's outer frame in the selection colour, another's
    // place there left to the background.
    const uint32_t selection = rgb(dialog->get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18)));
    // The top edge of cell 17 at its middle column. The next line looks at the same height one
    // column to the left, where no frame may appear.
    EXPECT_EQ(shot.at(grid_x() - 1 + 40 + 9, grid_y() - 1 + 60), selection);
    EXPECT_NE(shot.at(grid_x() - 1 + 20 + 9, grid_y() - 1 + 60), selection);
    // A failed comparison leaves the picture behind in TMPDIR, or in /tmp when that is not set, so
    // it can be looked at.
    if (HasFailure()) shot.write_png(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/grid.png");
}

// Follows an edit from the application's shared dialog to the field that opened it: typed values
// arrive while the dialog is open, OK keeps them and Cancel restores the starting colour.
TEST_F(GuiColorDialogTest, OkAndCancelButtonsReachAListeningColourField)
{
    auto* field = new GuiColorField(*window, 150, 60, "Colour");
    show();
    // This is the application's own dialog, which colour fields share, and not the fixture's.
    GuiColorDialog& shared = app().get_color_dialog();
    log.listen(*field, {GuiColorField::s_event_value_changing, GuiColorField::s_event_value_changed,
                        GuiColorDialog::s_event_color_cancel});
    struct Case {
        const char* what;
        bool ok;
        V3 color;
        int value;
    } cases[] = {{"Ok", true, {0.4, 0.5, 0.6}, 0}, {"Cancel", false, {0.1, 0.2, 0.3}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        field->set_color(0.1, 0.2, 0.3);
        // The point lies 9 pixels inside the field's right edge at half height; pressing and
        // releasing there opens the dialog.
        point(field->get_x() + field->get_width() - 9, field->get_y() + field->get_height() / 2);
        send(*field, GuiEvents::s_mouse_down, 0, FL_Button + 1);
        send(*field, GuiEvents::s_mouse_up, 0, FL_Button + 1);
        ASSERT_TRUE(shared.is_shown());
        // Cleared after the opening, so the count below covers the three typed channels and
        // nothing else.
        log.clear();
        type(D::field(shared, R), 0.4);
        type(D::field(shared, G), 0.5);
        type(D::field(shared, B), 0.6);
        EXPECT_EQ(log.count(GuiColorField::s_event_value_changing), 3);
        click(c.ok ? D::ok_button(shared) : D::cancel_button(shared));
        EXPECT_FALSE(shared.is_shown());
        EXPECT_EQ(shared.get_value(), c.value);
        // The field started at 0.1, 0.2, 0.3, so the Cancel case shows that the three changes
        // already passed on were undone.
        expect_near(field->get_rgb_color(), c.color, 0.0);
    }
}

TEST_F(GuiColorDialogTest, AnEmptyColourSpaceListKeepsTheSpaceAndTheConverter)
{
    // The test needs a process without a colour configuration, so this is asserted before anything
    // else.
    ASSERT_EQ(ColorIO::get_color_space_names().get_count(), 0u);
    EXPECT_EQ(D::color_space_list(*dialog).get_item_count(), 0u);
    const CoreString space = dialog->get_color_space();
    const ColorIOConverter* converter = &dialog->get_color_converter();
    app().set_color_picker_color_space("Another");
    show_dialog(Gui::COLOR_DEPTH_RGB);
    // The announcement normally makes the dialog refill its list. With no names to offer, neither
    // the space nor the converter may change, although the application's setting did.
    ColorIO::get_instance()->raise_event(ColorIO::s_event_lut_list_changed);
    EXPECT_EQ(dialog->get_color_space(), space);
    EXPECT_EQ(&dialog->get_color_converter(), converter);
    EXPECT_EQ(D::color_space_list(*dialog).get_item_count(), 0u);
}

// Goes through each choice in the list, then a refill, then the difference between a space chosen
// by name and the "Use Default" entry, which follows the application.
TEST_F(GuiColorDialogTest, TheColourSpaceListChoosesTheDisplaySpaceAndSurvivesARefill)
{
    // The dialog was made before the configuration: the configuration's
    // announcement fills the list, and the converter follows it.
    ASSERT_TRUE(ColorIO::init(&app()));
    app().set_color_picker_color_space(ColorIO::s_default_color_picking);
    const CoreBasicArray<CoreString>& names = ColorIO::get_color_space_names();
    // Later steps use names[1] and list item 2, so at least two names are required.
    ASSERT_GT(names.get_count(), 1u);
    GuiListButton& list = D::color_space_list(*dialog);
    // The additional entry is "Use Default" at position 0, which moves each name one place down.
    ASSERT_EQ(list.get_item_count(), names.get_count() + 1);
    EXPECT_EQ(str(list.get_item_name(0)), "Use Default");
    EXPECT_EQ(list.get_selected_item_index(), 0);
    // An entry carries its index into names as data, with -1 for the default. Item 2 therefore
    // carries 1.
    EXPECT_EQ(list.get_item_data(0), reinterpret_cast<void*>(intptr_t(-1)));
    EXPECT_EQ(list.get_item_data(2), reinterpret_cast<void*>(intptr_t(1)));
    EXPECT_EQ(dialog->get_color_space(), app().get_color_picker_color_space_name(false));
    // Each name converts the swatches as a fresh converter would.
    const CoreString source = ColorIO::get_default_color_space_name();
    for (unsigned i = 0; i < names.get_count(); ++i) {
        SCOPED_TRACE(names[i].get_data());
        select(list, int(i) + 1);
        EXPECT_EQ(dialog->get_color_space(), names[i]);
        // The reference converter is configured from the default space to the chosen one,
        // independently of the dialog's own.
        ColorIOConverter expected;
        expected.configure(source, names[i]);
        const V3 c = dialog->get_custom_colors()[6];
        float pixel[4] = {float(c.x), float(c.y), float(c.z), 1.f};
        expected.convert_buffer(pixel, 1, 1, 4);
        const unsigned char* bytes = D::swatch_bytes(*dialog, 6);
        // The converted channel is scaled by 255, clamped and truncated, the same steps the swatch
        // bytes must have gone through.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(int(bytes[k]), int(std::clamp(pixel[k] * 255.f, 0.f, 255.f))) << k;
        }
    }
    // A refill of the list keeps the chosen name.
    select(list, 2);
    ColorIO::get_instance()->raise_event(ColorIO::s_event_lut_list_changed);
    EXPECT_EQ(list.get_selected_item_index(), 2);
    EXPECT_EQ(dialog->get_color_space(), names[1]);
    // The application's picker space moves the dialog only on "Use Default".
    app().set_color_picker_color_space(names[0]);
    // The second name was chosen by hand, so the application's change to the first name leaves the
    // dialog where it is.
    EXPECT_EQ(dialog->get_color_space(), names[1]);
    select(list, 0);
    ColorIO::get_instance()->raise_event(ColorIO::s_event_lut_list_changed);
    EXPECT_EQ(list.get_selected_item_index(), 0);
    EXPECT_EQ(dialog->get_color_space(), app().get_color_picker_color_space_name(false));
    app().set_color_picker_color_space(names[1]);
    // With "Use Default" selected, the application's change takes effect at once, without a refill
    // announcement.
    EXPECT_EQ(dialog->get_color_space(), names[1]);
    // Its swatches then show through the application's display converter
    // unless the space is the picking role's.
    const V3 c = dialog->get_custom_colors()[6];
    RUzuzVec4<float> pixel(float(c.x), float(c.y), float(c.z), 0.f);
    if (names[1] != ColorIO::get_role_color_space(0)) app().convert_linear_to_default(pixel);
    const unsigned char* bytes = D::swatch_bytes(*dialog, 6);
    EXPECT_EQ(int(bytes[0]), int(std::clamp(pixel.x * 255.f, 0.f, 255.f)));
    EXPECT_EQ(int(bytes[2]), int(std::clamp(pixel.z * 255.f, 0.f, 255.f)));
    dialog->destroy();
    // The pointer is cleared so that TearDown does not destroy the dialog a second time.
    dialog = nullptr;
    ASSERT_TRUE(pump_deletions());
    // The configuration goes after the dialog has really been deleted. Removing it also returns
    // the process to the state without colour spaces that the test before this one asserts.
    ColorIO::destroy();
}

}  // namespace
