// The colour field: dragging the numbers with the mouse and with a pen,
// values beyond 0-1, the swatch bytes, silent presses, the label's
// placement, the focus and the colour dialog opened from the swatch.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <cmath>
#include <limits>
#include <string>

#include "gui_color_dialog_test_support.h"
#include "gui_controls_test_support.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_pen_tablet.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/fields/gui_color_field.h"

namespace {

// Exercises the colour field by pressing and dragging at computed window positions, then checks
// its colour, its events, the real pointer position and captured pixels. The fixture builds fields
// whose value area starts at window x 150 and records their events in a log. The pen state is
// global, so a test sets it before a drag and the fixture resets it afterwards. The last test
// connects two fields to the one dialog of the application and follows the colour both ways,
// through edit, cancel, handover and destruction. This helper turns the library's string into one
// that the checks can compare and print.
std::string str(const CoreString& s) { return std::string(s.get_data(), s.get_length()); }

class GuiColorFieldTest : public GuiControlsTest {
protected:
    void TearDown() override
    {
        // The tablet state is static and outlives the fixture, so a stylus left set here would
        // change how drags behave in a later test.
        GuiPenTablet::set_state_for_test(GuiPenState());
        GuiControlsTest::TearDown();
    }
    // The field starts listening at once, so everything it raises after construction lands in log,
    // including anything a setter might raise.
    GuiColorField* make(const char* label = "Colour")
    {
        auto* field = new GuiColorField(*window, 150, 40, label);
        log.listen(*field, {GuiColorField::s_event_value_changing, GuiColorField::s_event_value_changed,
                            GuiColorDialog::s_event_color_cancel});
        return field;
    }
    // A press on the field's swatch.
    void click_swatch(GuiColorField& field)
    {
        // The swatch lies at the right end of the field, so the point is measured from the right
        // edge and stays valid when a longer label widens the field to the left.
        point(field.get_x() + field.get_width() - 9, field.get_y() + field.get_height() / 2);
        // FL_Button + 1 is FLTK's code for the left mouse button.
        send(field, GuiEvents::s_mouse_down, 0, FL_Button + 1);
        send(field, GuiEvents::s_mouse_up, 0, FL_Button + 1);
    }
    // The middle of a number line (0 red, 1 green, 2 blue), in window coordinates.
    static int line_x(const GuiColorField&) { return 150 + 8 + 10; }
    int line_y(const GuiColorField& field, const int& line) const
    {
        const int vh = (GuiColorField::get_value_height() - 4) / 3;
        return field.get_y() + line * vh + vh / 2;
    }
    // Reads the real pointer on the screen, not the position given to the last event, which is how
    // a test can tell whether a drag has moved the pointer back.
    static int screen_x()
    {
        int x = 0, y = 0;
        Gui::get_mouse_screen_position(x, y);
        return x;
    }
    EventLog log;
};

}  // namespace

// The x given to the constructor is the left edge of the value area, not of the whole field. The
// label takes its room to the left of it, so a longer label lowers get_x() and raises the width
// while their sum stays the same.
TEST_F(GuiColorFieldTest, PlacesTheValueAreaAtXAndKeepsItWhenTheLabelChanges)
{
    GuiColorField* field = make("R");
    const int value_w = GuiColorField::get_value_width();
    EXPECT_GE(value_w, 64);
    const int value_x = field->get_x() + field->get_width() - value_w;
    EXPECT_EQ(value_x, 150);
    EXPECT_EQ(field->get_height(), GuiColorField::get_value_height());
    const int narrow_w = field->get_width();
    field->set_label("A much longer label");
    EXPECT_GT(field->get_width(), narrow_w);
    EXPECT_EQ(field->get_x() + field->get_width() - value_w, 150);
    // The window's layout keeps the measured place.
    const int wide_x = field->get_x(), wide_w = field->get_width();
    show();
    // Showing the window runs its layout, which must not stretch the field or move it away from
    // the place measured from its label.
    EXPECT_EQ(field->get_x(), wide_x);
    EXPECT_EQ(field->get_width(), wide_w);
    EXPECT_EQ(field->get_height(), GuiColorField::get_value_height());
    const RUzuzVec3<double> c = field->get_rgb_color();
    // A field that was never given a colour starts at a light grey of 200 out of 255.
    EXPECT_DOUBLE_EQ(c.x, 200.0 / 255.0);
    EXPECT_DOUBLE_EQ(c.z, 200.0 / 255.0);
}

// The byte is clamped and cut, so 0.5 gives 127, but the text shows the value itself with three
// decimals, even outside 0-1. Infinity gives the full byte and not-a-number gives 0.
TEST_F(GuiColorFieldTest, SwatchBytesAndShownTexts)
{
    struct Case {
        double value;
        int byte;
        const char* text;
    } cases[] = {
        {0.5, 127, "0.500"}, {1.0, 255, "1.000"}, {1.2, 255, "1.200"}, {0.0, 0, "0.000"}, {-0.25, 0, "-0.250"},
        {std::numeric_limits<double>::quiet_NaN(), 0, nullptr},
        {std::numeric_limits<double>::infinity(), 255, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuiColorField::to_swatch_byte(c.value), c.byte) << c.value;
        // The two values that are not finite have no expected text, as just their bytes are
        // checked.
        if (c.text) {
            EXPECT_EQ(str(GuiColorField::format_component(c.value)), c.text) << c.value;
        }
    }
}

// A pixel is worth 0.002, so 100 pixels add 0.2. With the mouse the pointer is put back to where
// the drag began after each move, so each new distance counts from there. A pen cannot be put
// back, so the reference point moves along with it instead.
TEST_F(GuiColorFieldTest, DraggingWithTheMouseKeepsThePointerAndWithAPenFollowsIt)
{
    show();
    struct Case {
        Gui::DeviceId device;
        int line;
        double start;
        // After moving 100 pixels right, dragging again in place, then 50 pixels more.
        double after_100, after_again, after_50_more;
    } cases[] = {
        {Gui::DEVICE_MOUSE, 0, 0.5, 0.7, 0.7, 1.0},   // the pointer went back: 150 from the start adds 0.3
        {Gui::DEVICE_MOUSE, 1, 1.0, 1.2, 1.2, 1.5},   // above 1 stays
        {Gui::DEVICE_STYLUS, 2, 0.1, 0.3, 0.3, 0.4},  // the reference followed the pen
    };
    for (const Case& c : cases) {
        GuiPenState pen;
        pen.device = c.device;
        // Set before the press, so that the whole drag, from press to release, sees the same
        // device.
        GuiPenTablet::set_state_for_test(pen);
        GuiColorField* field = make();
        field->set_color(c.start, c.start, c.start);
        log.clear();
        const int x = line_x(*field), y = line_y(*field, c.line);
        point(x, y);
        // Taken after the pointer is placed and before the press, as the reference for whether the
        // drag moved the pointer back.
        const int start_screen_x = screen_x();
        send(*field, GuiEvents::s_mouse_down);
        EXPECT_EQ(field->get_dragged_component(), c.line);
        EXPECT_EQ(field->get_mouse_cursor(), Gui::MOUSE_CURSOR_NONE);
        double* component = nullptr;
        RUzuzVec3<double> value;
        // Fetches the colour again on each call and leaves the full copy in value, which the later
        // check of another component relies on.
        auto read = [&] {
            value = field->get_rgb_color();
            component = c.line == 0 ? &value.x : c.line == 1 ? &value.y : &value.z;
            return *component;
        };
        point(x + 100, y);
        send(*field, GuiEvents::s_mouse_drag);
        EXPECT_NEAR(read(), c.after_100, 1e-12) << c.line;
        if (c.device == Gui::DEVICE_MOUSE)
            EXPECT_EQ(screen_x(), start_screen_x);
        else
            EXPECT_EQ(screen_x(), start_screen_x + 100);
        // A drag event without movement must add nothing. If the mouse pointer had not been put
        // back, or the pen's reference had not followed, the same 100 pixels would be counted
        // twice here.
        send(*field, GuiEvents::s_mouse_drag);
        EXPECT_NEAR(read(), c.after_again, 1e-12) << c.line;
        point(x + 150, y);
        send(*field, GuiEvents::s_mouse_drag);
        EXPECT_NEAR(read(), c.after_50_more, 1e-12) << c.line;
        // Only the dragged component moved.
        EXPECT_EQ((c.line == 0 ? value.y : value.x), c.start);
        send(*field, GuiEvents::s_mouse_up);
        EXPECT_EQ(field->get_dragged_component(), -1);
        EXPECT_EQ(field->get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);
        // Three drag events give two changing events, since the one in place altered nothing; the
        // release adds the final changed event. The extra parentheses keep the macro from
        // splitting the list at its commas.
        EXPECT_EQ(log.names, (std::vector<std::string>{GuiColorField::s_event_value_changing,
                                                       GuiColorField::s_event_value_changing,
                                                       GuiColorField::s_event_value_changed}))
            << c.line;
        // Each case builds its field at the same place, so the old one has to go before the next
        // is pressed.
        field->destroy();
    }
}

// Such a press is still taken, but it starts no drag. The 80 pixels that follow would add 0.16 to
// a number if one had been caught.
TEST_F(GuiColorFieldTest, PressesOffTheNumbersChangeNothing)
{
    show();
    GuiColorField* field = make();
    field->set_color(0.25, 0.5, 0.75);
    const int right = field->get_x() + field->get_width();
    // Between the numbers and the swatch, and on the label.
    const int spots[][2] = {{right - 21, line_y(*field, 1)}, {field->get_x() + 2, line_y(*field, 0)}};
    for (const auto& spot : spots) {
        point(spot[0], spot[1]);
        EXPECT_EQ(send(*field, GuiEvents::s_mouse_down), 1);
        EXPECT_EQ(field->get_dragged_component(), -1);
        point(spot[0] + 80, spot[1]);
        send(*field, GuiEvents::s_mouse_drag);
        send(*field, GuiEvents::s_mouse_up);
        EXPECT_EQ(field->get_mouse_cursor(), Gui::MOUSE_CURSOR_DEFAULT);
    }
    EXPECT_EQ(field->get_rgb_color().x, 0.25);
    EXPECT_EQ(field->get_rgb_color().y, 0.5);
    EXPECT_EQ(field->get_rgb_color().z, 0.75);
    // The log has not been cleared since the field was made, so this also requires set_color to
    // raise no event.
    EXPECT_TRUE(log.names.empty());
}

TEST_F(GuiColorFieldTest, SwatchIsClampedAndDisabledNumbersAreGrey)
{
    GuiColorField* field = make();
    field->set_color(1.2, -0.3, 0.5);
    show();
    const int sx = field->get_x() + field->get_width() - 9, sy = field->get_y() + field->get_height() / 2;
    // 1.2 is held at ff, -0.3 at 00, and 0.5 * 255 = 127.5 is cut to 7f.
    EXPECT_EQ(capture("color_field_swatch").at(sx, sy), 0xff007fu);
    field->disable();
    field->redraw();
    const GuiTestCapture shot = capture("color_field_disabled");
    // Some pixel of the red number is grey now, none is red.
    bool grey = false, red = false;
    const int vh = (GuiColorField::get_value_height() - 4) / 3;
    // The area starts at the left of the first number and is 30 pixels wide, which keeps the
    // swatch and the label out of the search.
    for (int x = 150 + 8; x < 150 + 8 + 30; ++x)
        for (int y = field->get_y(); y < field->get_y() + vh + 2; ++y) {
            grey = grey || shot.at(x, y) == 0x8c8c8cu;
            red = red || shot.at(x, y) == 0xff4b4bu;
        }
    EXPECT_TRUE(grey);
    EXPECT_FALSE(red);
    keep_shot_on_failure();
}

namespace {

// Counts the redraws and passes each on to the base class, so the field still redraws as usual
// while it is being watched.
class CountingColorField : public GuiColorField {
public:
    using GuiColorField::GuiColorField;
    void widget_redraw() override
    {
        ++redraws;
        GuiColorField::widget_redraw();
    }
    int redraws = 0;
};

}  // namespace

TEST_F(GuiColorFieldTest, FocusInAndOutRedrawTheLabel)
{
    auto* field = new CountingColorField(*window, 150, 40, "Colour");
    auto* other = new CountingColorField(*window, 150, 120, "Other");
    show();
    for (const char* name : {GuiEvents::s_widget_focus_in, GuiEvents::s_widget_focus_out})
        EXPECT_EQ(field->process_event(name), 1) << name;
    // Through the routers: the focus moving in and out.
    ASSERT_TRUE(pump_ticks(2));
    // Both rounds watch field, not target: in the first it gains the focus, in the second it loses
    // it to other, and each must cause at least one more redraw.
    for (GuiWidget* target : {static_cast<GuiWidget*>(field), static_cast<GuiWidget*>(other)}) {
        const int before = field->redraws;
        target->set_focus();
        ASSERT_TRUE(pump_ticks(2));
        EXPECT_EQ(field->has_focus(), target == field);
        EXPECT_GT(field->redraws, before);
    }
}

// The application has one colour dialog, and it serves one field at a time, its listener. Edits
// reach that field as changing events, and Ok adds the changed event. Hiding the dialog, or
// opening it from another field, ends the link.
TEST_F(GuiColorFieldTest, TheSwatchOpensTheDialogWhichTheFieldFollowsUntilItHides)
{
    show();
    GuiColorField* first = make("First");
    auto* second = new GuiColorField(*window, 150, 120, "Second");
    EventLog second_log;
    second_log.listen(*second, {GuiColorField::s_event_value_changing, GuiColorField::s_event_value_changed,
                                GuiColorDialog::s_event_color_cancel});
    first->set_color(0.1, 0.2, 0.3);
    second->set_color(0.6, 0.7, 0.8);
    GuiColorDialog& dialog = app().get_color_dialog();
    EXPECT_EQ(&dialog, &app().get_color_dialog());
    const char* changing = GuiColorField::s_event_value_changing;
    const char* changed = GuiColorField::s_event_value_changed;
    const char* cancel = GuiColorDialog::s_event_color_cancel;
    using Names = std::vector<std::string>;

    click_swatch(*first);
    ASSERT_TRUE(dialog.is_shown());
    EXPECT_EQ(dialog.get_listener(), first);
    EXPECT_EQ(str(dialog.get_title()), "Color Dialog : ");
    EXPECT_EQ(dialog.get_rgb_color().y, 0.2);
    // The colour is loaded both as the one to return to and as the current one, which is what lets
    // a later cancel bring it back.
    EXPECT_EQ(dialog.get_current_rgb_color().z, 0.3);

    // The live colour is followed as a change under way; a cancel brings
    // back the colour the dialog opened with, still as a change under way.
    struct Step {
        const char* what;
        void (*act)(GuiColorDialog&);
        RUzuzVec3<double> color;
        Names events;
    } steps[] = {
        {"edited", [](GuiColorDialog& d) { GuiColorDialogTestAccess::edit(d, 0.4, 0.5, 0.6, 1.0); }, {0.4, 0.5, 0.6},
         {changing}},
        {"edited again", [](GuiColorDialog& d) { GuiColorDialogTestAccess::edit(d, 2.0, -1.0, 0.0, 1.0); },
         {2.0, -1.0, 0.0}, {changing}},
        {"cancelled", [](GuiColorDialog& d) { GuiColorDialogTestAccess::cancel(d); }, {0.1, 0.2, 0.3}, {changing}},
    };
    for (const Step& s : steps) {
        log.clear();
        s.act(dialog);
        EXPECT_EQ(first->get_rgb_color().x, s.color.x) << s.what;
        EXPECT_EQ(first->get_rgb_color().y, s.color.y) << s.what;
        EXPECT_EQ(first->get_rgb_color().z, s.color.z) << s.what;
        EXPECT_EQ(log.names, s.events) << s.what;
    }
    EXPECT_FALSE(dialog.is_shown());
    // Cancelling also releases the field. Without that, the edit that follows would still change
    // its colour.
    EXPECT_EQ(dialog.get_listener(), nullptr);
    EXPECT_EQ(dialog.get_value(), 1);
    // Hidden, the dialog no longer reaches the field.
    log.clear();
    GuiColorDialogTestAccess::edit(dialog, 0.9, 0.9, 0.9, 1.0);
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(first->get_rgb_color().x, 0.1);

    // Handed over: the clicking field is told, the first one lets go.
    click_swatch(*first);
    GuiColorDialogTestAccess::edit(dialog, 0.5, 0.5, 0.5, 1.0);
    log.clear();
    click_swatch(*second);
    // The field taking over raises the cancel event itself. The previous holder raises nothing and
    // keeps its last edited 0.5, as the checks at the end of this part show.
    EXPECT_EQ(second_log.names, Names{cancel});
    EXPECT_TRUE(dialog.is_shown());
    EXPECT_EQ(dialog.get_listener(), second);
    EXPECT_EQ(dialog.get_rgb_color().x, 0.6);
    second_log.clear();
    GuiColorDialogTestAccess::edit(dialog, 0.25, 0.35, 0.45, 1.0);
    GuiColorDialogTestAccess::ok(dialog);
    EXPECT_EQ(second_log.names, (Names{changing, changed}));
    EXPECT_EQ(second->get_rgb_color().y, 0.35);
    EXPECT_EQ(dialog.get_rgb_color().y, 0.35);
    EXPECT_EQ(dialog.get_value(), 0);
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(first->get_rgb_color().x, 0.5);

    // A field that goes while it holds the dialog takes its title and
    // listener with it.
    click_swatch(*second);
    dialog.set_dialog_title("Second");
    EXPECT_EQ(str(dialog.get_title()), "Color Dialog : Second");
    second->destroy();
    // The deletion happens later, so the test waits until the dialog has lost its listener instead
    // of checking right after destroy().
    ASSERT_TRUE(pump_until([&] { return dialog.get_listener() == nullptr; }));
    EXPECT_EQ(str(dialog.get_title()), "Color Dialog : ");
    // The dialog must still close properly when no field is left to receive the cancel.
    GuiColorDialogTestAccess::cancel(dialog);
    EXPECT_FALSE(dialog.is_shown());
}
