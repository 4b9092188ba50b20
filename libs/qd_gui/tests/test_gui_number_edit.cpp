// The number edit: formatting, clamping, commits of plain numbers, operators,
// units and texts that are no numbers, the null number and unit events.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <cmath>
#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_application/app_preferences.h"
#include "qd_application/app_units.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/fields/gui_number_edit.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

namespace {

// Lets the tests drive the edit without a keyboard or focus. commit() puts the typed text straight
// into the members and calls the change handler itself, while router() exposes the protected FLTK
// widget for the one test that sends a real key event.
class ProbeNumberEdit : public GuiNumberEdit {
public:
    using GuiNumberEdit::GuiNumberEdit;
    // What a user's typing and enter key do: the committed text stays the previous one.
    void commit(const std::string& text)
    {
        // Only the current text is replaced. Nothing here updates the last committed text, so the
        // handler can still compare with it or go back to it.
        m_text = CoreString(text.data(), static_cast<int>(text.size()));
        m_modified = true;
        on_changed();
    }
    Fl_Widget* router() const { return get_widget(); }
};

// Built from pointer and length, so the copy does not depend on a terminating zero.
std::string text_of(const GuiLineEdit& e) { return std::string(e.get_text().get_data(), e.get_text().get_length()); }

class GuiNumberEditTest : public GuiControlsTest {
protected:
    // Each call adds another edit at the same place in the window and hooks it to the one shared
    // log, so a test with several edits sees their events mixed unless it clears the log in
    // between.
    ProbeNumberEdit* make()
    {
        auto* edit = new ProbeNumberEdit(*window, 50, 40, 200, 20, "");
        log.listen(*edit, {GuiEvents::s_line_edit_changed, GuiNumberEdit::s_event_unchanged,
                           GuiEvents::s_line_edit_validate});
        return edit;
    }
    EventLog log;
};

}  // namespace

TEST_F(GuiNumberEditTest, FormatsAndClampsSetValues)
{
    ProbeNumberEdit* edit = make();
    // A fresh edit already reads as zero with one decimal. The default format then rounds 1.23456
    // to 1.2346, and precision 2 shortens the text to 1.23 while the full number stays stored.
    EXPECT_EQ(text_of(*edit), "0.0");
    EXPECT_EQ(edit->get_value(), 0.0);
    edit->set_value(1.23456, true);
    EXPECT_EQ(text_of(*edit), "1.2346");
    edit->set_float_precision(2);
    EXPECT_EQ(text_of(*edit), "1.23");
    EXPECT_EQ(edit->get_value_with_precision(), 1.23456);

    // The integer format rounds on reading, not on storing: 3.6 stays 3.6 but reads 4, and -2.5
    // reads -3, halves going away from zero. Values beyond 32 bits, such as 5e9, are already cut
    // to the integer limits when stored.
    struct Case {
        double set;
        double stored, read;
    } integer_cases[] = {
        {3.6, 3.6, 4.0}, {-2.5, -2.5, -3.0}, {5e9, 2147483647.0, 2147483647.0}, {-5e9, -2147483648.0, -2147483648.0},
    };
    ProbeNumberEdit* integer = make();
    integer->set_format(GuiNumberEdit::FORMAT_INTEGER);
    for (const Case& c : integer_cases) {
        integer->set_value(c.set, true);
        EXPECT_EQ(integer->get_value_with_precision(), c.stored) << c.set;
        EXPECT_EQ(integer->get_value(), c.read) << c.set;
    }
    // Neither edit may have raised a listened event: set_value() called this way is silent, unlike
    // a commit.
    EXPECT_TRUE(log.names.empty());
}

TEST_F(GuiNumberEditTest, RangeIsStoredOrdered)
{
    ProbeNumberEdit* edit = make();
    // The bounds are given in reverse on purpose; they must come back as 0 and 10, and clamping
    // must use them in that order, so -3 gives 0 and 12 gives 10.
    edit->set_range(10.0, 0.0);
    double min = 0, max = 0;
    edit->get_range(min, max);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 10.0);
    edit->enable_range(true);
    for (const double v : {-3.0, 4.0, 12.0}) {
        edit->set_value(v, true);
        EXPECT_EQ(edit->get_value(), std::fmin(std::fmax(v, 0.0), 10.0)) << v;
    }
}

TEST_F(GuiNumberEditTest, CommitsTable)
{
    const char* changed = GuiEvents::s_line_edit_changed;
    const char* unchanged = GuiNumberEdit::s_event_unchanged;
    // One commit per row: the start value, the typed text, then the expected value, event,
    // operator character and operand. When the operand or the result is not finite, the operator
    // is still reported but the operand stays 0: 1e300 times 1e308 exceeds a double, so the row
    // expects '*' and 0. Dividing 3 by 1e-10 would be finite, yet it is refused too, and there the
    // operand is kept.
    struct Case {
        const char* what;
        double start;
        std::string typed;
        double value;
        const char* event;
        int op = GuiNumberEdit::EXPRESSION_OPERATOR_NONE;
        double expression = 0.0;
        bool range = false;
    } cases[] = {
        {"plain number", 3, "7", 7, changed},
        {"range clamps 15", 3, "15", 10, changed, 0, 0, true},
        {"range already at 10", 10, "15", 10, unchanged, 0, 0, true},
        {"multiply", 3, "*=2", 6, changed, '*', 2},
        {"divide by 0 keeps", 3, "/=0", 3, unchanged, '/', 0},
        {"subtract", 3, "-=1", 2, changed, '-', 1},
        {"leading blank add", 3, " += 4", 7, changed, '+', 4},
        {"'+=' alone is a text", 3, "+=", 3, unchanged},
        {"decimal comma", 3, "1,5", 1.5, changed},
        {"not a number", 3, "abc", 3, unchanged},
        {"nan", 3, "nan", 3, unchanged},
        {"inf", 3, "inf", 3, unchanged},
        {"-inf", 3, "-inf", 3, unchanged},
        {"1e999", 3, "1e999", 3, unchanged},
        {"multiply by 1e999", 3, "*=1e999", 3, unchanged, '*'},
        {"multiply overflows", 1e300, "*=1e308", 1e300, unchanged, '*'},
        {"add overflows", 1.7e308, "+=1.7e308", 1.7e308, unchanged, '+'},
        {"subtract overflows", -1.7e308, "-=1.7e308", -1.7e308, unchanged, '-'},
        {"divide by a tiny divisor keeps", 3, "/=1e-10", 3, unchanged, '/', 1e-10},
        {"divide overflows", 1e301, "/=2e-8", 1e301, unchanged, '/'},
    };
    // A new edit per row keeps the operator and operand of one row from leaking into the next.
    for (const Case& c : cases) {
        ProbeNumberEdit* edit = make();
        edit->set_range(0, 10);
        edit->enable_range(c.range);
        edit->set_value(c.start, true);
        const std::string before = text_of(*edit);
        // Cleared after the setup, so the single event expected below can only come from the
        // commit.
        log.clear();
        edit->commit(c.typed);
        EXPECT_EQ(edit->get_value(), c.value) << c.what;
        EXPECT_TRUE(std::isfinite(edit->get_value())) << c.what;
        // Must be fatal, since the next line reads the first entry.
        ASSERT_EQ(log.names.size(), 1u) << c.what;
        EXPECT_EQ(log.names[0], c.event) << c.what;
        // An unchanged value also puts the old text back: "abc" gives way to the text of 3, and 15
        // typed over a clamped 10 shows 10 again.
        if (c.event == unchanged) {
            EXPECT_EQ(text_of(*edit), before) << c.what;
        }
        EXPECT_EQ(int(edit->get_expression_operator()), c.op) << c.what;
        EXPECT_EQ(edit->get_expression_value(), c.expression) << c.what;
    }
}

// Goes through the real key path, so the edit has to be shown and focused first. Nothing was
// typed, so Enter only validates; even the unchanged event stays out, whereas commit() marks the
// text as modified and gets one of the two number events.
TEST_F(GuiNumberEditTest, EnterOnAnUnchangedTextRaisesNoNumberEvent)
{
    ProbeNumberEdit* edit = make();
    show();
    edit->set_focus();
    GuiTestEvent e;
    e.event = FL_KEYDOWN;
    e.key = FL_Enter;
    gui_test_send(*edit->router(), e);
    EXPECT_EQ(log.count(GuiEvents::s_line_edit_changed), 0);
    EXPECT_EQ(log.count(GuiNumberEdit::s_event_unchanged), 0);
    EXPECT_EQ(log.count(GuiEvents::s_line_edit_validate), 1);
}

// The null number may lie outside the range: with 0 to 10 enabled, -5 is kept because it equals
// the null value, while its neighbour -4 is clamped to 0.
TEST_F(GuiNumberEditTest, NullNumberIsNotClamped)
{
    ProbeNumberEdit* edit = make();
    edit->set_null_value("-5");
    EXPECT_EQ(std::string(edit->get_null_value().get_data()), "-5");
    edit->set_range(0, 10);
    edit->enable_range(true);
    edit->set_value(-5, true);
    EXPECT_EQ(edit->get_value(), -5.0);
    EXPECT_EQ(text_of(*edit), "-5.0");
    edit->set_value(-4, true);
    EXPECT_EQ(edit->get_value(), 0.0);
}

TEST_F(GuiNumberEditTest, UnitsFollowTheTypedTextThePreferenceAndTheFrameRate)
{
    // The preference is registered as 0 before any commit, so the first bare number is taken in
    // the stored unit: "2" gives 2 although the text shows cm.
    app().get_preferences().add_long("user_interface", "input_unit_mode", 0, nullptr, nullptr, "");
    ProbeNumberEdit* edit = make();
    edit->set_unit_type("distance");
    edit->set_value(5, true);
    const std::string five = text_of(*edit);
    EXPECT_NE(five.find("cm"), std::string::npos) << five;
    edit->commit("2");
    EXPECT_EQ(edit->get_value(), 2.0);

    ProbeNumberEdit* meters = make();
    meters->set_unit_type("distance");
    // Two metres are stored as 200, so distances are held in centimetres. This commit also leaves
    // metres as the unit shown, which the bare "3" below relies on to become 300.
    meters->commit("2 m");
    EXPECT_EQ(meters->get_value(), 200.0);
    // With the input unit mode on, a bare number takes the unit shown.
    ASSERT_TRUE(app().get_preferences().set_long_value("user_interface", "input_unit_mode", 1));
    meters->commit("3");
    EXPECT_EQ(meters->get_value(), 300.0) << text_of(*meters);

    ProbeNumberEdit* time = make();
    time->set_unit_type("time");
    time->set_force_unit_system("second");
    time->set_value(48, true);
    // A reference to the application's own time object, so changing its rate reaches the edit
    // without any call on the edit itself.
    OfTime& clock = app().get_factory().get_time();
    const double fps = clock.get_fps();
    const std::string before = text_of(*time);
    clock.set_fps(fps * 2);
    EXPECT_NE(text_of(*time), before);
    // Restoring the rate checks that the text is derived again from the unchanged 48, and leaves
    // the shared object as it was found.
    clock.set_fps(fps);
    EXPECT_EQ(text_of(*time), before);
}
