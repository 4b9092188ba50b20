// The search field: the event sequences of opening, typing, validating,
// escaping, leaving and refreshing, set_selection, the result text and
// where the tooltip goes.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_gui/fields/gui_search_field.h"

namespace {

// The router of a widget the test did not make.
struct RouterOf : GuiWidget {
    // An inherited member named through RouterOf still has the type of a GuiWidget member pointer,
    // so it can be called on a widget that is no RouterOf. C++ lets a subclass reach an inherited
    // protected member of another object this way.
    static Fl_Widget* of(const GuiWidget& widget)
    {
        Fl_Widget* (GuiWidget::*get)() const = &RouterOf::get_widget;
        return (widget.*get)();
    }
};

// The length is passed along, so a zero byte inside the text would not cut the comparison short.
std::string str(const CoreString& s) { return std::string(s.get_data(), s.get_length()); }

class GuiSearchFieldTest : public GuiControlsTest {
protected:
    // The base SetUp has to run first because the widgets below need the window. The second widget
    // accepts the focus so that tests can take it away from the edit, and the log listens from the
    // start, which is why tests clear it before the part they measure.
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        other = new RecordingWidget(*window, 10, 250, 50, 20);
        other->set_focus_receiver(true);
        field = new GuiSearchField(*window, 50, 40, 200);
        log.listen(*field, {GuiSearchField::s_event_enter, GuiSearchField::s_event_key_pressed,
                            GuiSearchField::s_event_select, GuiSearchField::s_event_leave});
    }
    // The key goes straight to the FLTK widget behind the edit, not to the field. Keys that type
    // nothing, such as the arrows, leave text empty.
    void key(const int& k, const char* text = "")
    {
        GuiTestEvent e;
        e.event = FL_KEYDOWN;
        e.key = k;
        e.text = text;
        gui_test_send(*RouterOf::of(field->get_edit()), e);
    }
    // The coordinates are those of the window. The field covers x from 50 to 249, so 60 lies on
    // the left icon, 120 on the message and 240 on the right icon.
    void click(const int& x, const int& y)
    {
        point(x, y);
        send(*field, GuiEvents::s_mouse_move);
        send(*field, GuiEvents::s_mouse_down, FL_BUTTON1);
        send(*field, GuiEvents::s_mouse_up);
    }
    RecordingWidget* other = nullptr;
    GuiSearchField* field = nullptr;
    EventLog log;
};

}  // namespace

TEST_F(GuiSearchFieldTest, EventSequences)
{
    show();
    const std::string enter = GuiSearchField::s_event_enter, key_pressed = GuiSearchField::s_event_key_pressed,
                      select = GuiSearchField::s_event_select, leave = GuiSearchField::s_event_leave;
    // Each case is a small script of these steps. CLEAR_LOG splits it into preparation and the
    // part whose events are compared.
    enum Op { CLICK_MESSAGE, TYPE_A, TYPE_B, LEFT, BACKSPACE, ENTER, ESCAPE, FOCUS_OUT_OVER, FOCUS_OUT_OUTSIDE,
              OUTDATED, CLICK_REFRESH, CLICK_CROSS, CLEAR_LOG };
    struct Case {
        const char* what;
        std::vector<Op> ops;
        std::vector<std::string> events;
        std::string selection;
        bool edit_shown;
        std::string result;
        bool result_shown;
    } cases[] = {
        {"a click on the message opens", {CLICK_MESSAGE}, {enter}, "", true, "", false},
        {"typing ab, an arrow changes nothing", {CLICK_MESSAGE, CLEAR_LOG, TYPE_A, TYPE_B, LEFT},
         {key_pressed, key_pressed}, "ab", true, "", false},
        {"enter runs the search", {CLICK_MESSAGE, TYPE_A, TYPE_B, CLEAR_LOG, ENTER}, {select}, "ab", true,
         "0 matches", true},
        {"enter on an emptied edit", {CLICK_MESSAGE, TYPE_A, BACKSPACE, CLEAR_LOG, ENTER}, {select}, "", false,
         "0 matches", false},
        {"escape ends the search", {CLICK_MESSAGE, TYPE_A, CLEAR_LOG, ESCAPE}, {select, leave}, "", false, "",
         false},
        {"leaving an empty edit with the mouse outside", {CLICK_MESSAGE, CLEAR_LOG, FOCUS_OUT_OUTSIDE},
         {select, leave}, "", false, "", false},
        {"leaving an empty edit with the mouse over it", {CLICK_MESSAGE, CLEAR_LOG, FOCUS_OUT_OVER}, {}, "", true,
         "", false},
        {"the refresh picture while outdated",
         {CLICK_MESSAGE, TYPE_A, ENTER, OUTDATED, CLEAR_LOG, CLICK_REFRESH}, {select}, "a", true, "0 matches", true},
        {"the cross ends a shown result", {CLICK_MESSAGE, TYPE_A, ENTER, CLEAR_LOG, CLICK_CROSS}, {select, leave},
         "", false, "0 matches", false},
    };
    for (const Case& c : cases) {
        // One field serves all the cases, so each starts by closing the search, dropping the
        // outdated state and moving the focus away. The log is cleared last, since these steps may
        // raise events themselves.
        field->clear(false);
        field->set_outdated(false);
        other->set_focus();
        log.clear();
        for (const Op& op : c.ops) {
            switch (op) {
            case CLICK_MESSAGE: click(120, 48); break;
            case TYPE_A: key('a', "a"); break;
            case TYPE_B: key('b', "b"); break;
            case LEFT: key(FL_Left); break;
            case BACKSPACE: key(FL_BackSpace); break;
            case ENTER: key(FL_Enter); break;
            case ESCAPE: key(FL_Escape); break;
            case FOCUS_OUT_OVER:
                // The entered flag stands for a pointer over the edit while the focus moves away.
                // An empty edit then stays open and raises nothing; the flag is taken back so that
                // it does not leak into the next case.
                field->get_edit().set_entered(true);
                other->set_focus();
                field->get_edit().set_entered(false);
                break;
            case FOCUS_OUT_OUTSIDE:
                // Here the pointer is really moved off the field and the flag is false before the
                // focus goes, so the empty edit closes with select followed by leave.
                point(30, 200);
                pump_ticks(2);
                field->get_edit().set_entered(false);
                other->set_focus();
                break;
            case OUTDATED: field->set_outdated(true); break;
            case CLICK_REFRESH: click(240, 48); break;
            case CLICK_CROSS: click(60, 48); break;
            case CLEAR_LOG: log.clear(); break;
            }
        }
        // The full list is compared, so a missing, extra or reordered event fails. Escape, for
        // one, must give select before leave.
        EXPECT_EQ(log.names, c.events) << c.what;
        EXPECT_EQ(str(field->get_selection()), c.selection) << c.what;
        EXPECT_EQ(field->get_edit().is_shown(), c.edit_shown) << c.what;
        // An empty result in the table means "not checked". The text outlives its display: after
        // the cross the edit still holds "0 matches" while is_show_result_count() is false.
        if (!c.result.empty()) {
            EXPECT_EQ(str(field->get_edit().get_result_text()), c.result) << c.what;
        }
        EXPECT_EQ(field->get_edit().is_show_result_count(), c.result_shown) << c.what;
    }
}

TEST_F(GuiSearchFieldTest, ResultCountSelectionAndTooltip)
{
    show();
    struct Count {
        int n;
        const char* text;
    } counts[] = {{0, "0 matches"}, {1, "1 result"}, {12, "12 results"}, {-3, "-3 results"}};
    // Zero has its own wording and only exactly 1 is singular. Every other number takes the
    // plural, including the negative -3, which is neither clamped nor refused.
    for (const Count& c : counts) {
        field->set_result_count(c.n);
        EXPECT_EQ(str(field->get_edit().get_result_text()), c.text);
    }

    // A non-empty selection set from code opens the edit and shows the count without raising an
    // event.
    field->set_selection("abc");
    EXPECT_TRUE(log.names.empty());
    EXPECT_TRUE(field->get_edit().is_shown());
    EXPECT_EQ(str(field->get_edit().get_text()), "abc");
    EXPECT_TRUE(field->get_edit().is_show_result_count());
    // An empty selection does raise select, and it closes the edit. The log has not been cleared
    // since SetUp, so this is the one event of the whole test so far.
    field->set_selection("");
    EXPECT_EQ(log.names, std::vector<std::string>{GuiSearchField::s_event_select});
    EXPECT_FALSE(field->get_edit().is_shown());

    // The tooltip is handed on to the edit and the field keeps none of its own.
    field->set_tooltip("find");
    EXPECT_EQ(str(field->get_edit().get_tooltip()), "find");
    EXPECT_TRUE(field->get_tooltip().is_empty());

    // Outdated, the edit leaves the right icon square free.
    const int wide = field->get_edit().get_width();
    field->set_outdated(true);
    // The edit gives up 18 pixels while outdated and must get exactly those back afterwards, so
    // repeated switching cannot shrink it.
    EXPECT_EQ(field->get_edit().get_width(), wide - 18);
    field->set_outdated(false);
    EXPECT_EQ(field->get_edit().get_width(), wide);
}

TEST_F(GuiSearchFieldTest, DrawsAtRestAndWithAnOutdatedResult)
{
    show();
    ASSERT_TRUE(pump_ticks(2));
    const GuiTestCapture rest = capture("search_field_rest");
    field->set_selection("abc");
    field->set_result_count(3);
    field->set_outdated(true);
    ASSERT_TRUE(pump_ticks(2));
    const GuiTestCapture result = capture("search_field_result");
    // Without this check an empty first capture would differ from the second and the comparison
    // below would pass without proving anything.
    ASSERT_FALSE(rest.rgb.empty());
    EXPECT_NE(rest.rgb, result.rgb);
}

TEST_F(GuiSearchFieldTest, EnterLeavesTheEditShownAndUnfocused)
{
    show();
    click(120, 48);
    EXPECT_TRUE(field->get_edit().has_focus());
    key('a', "a");
    key(FL_Enter);
    EXPECT_TRUE(field->get_edit().is_shown());
    // Enter gives up the focus but keeps the edit open, so being shown and having the focus must
    // be checked separately.
    EXPECT_FALSE(field->get_edit().has_focus());
}

TEST_F(GuiSearchFieldTest, TheCountGivesWayToAQueryThatWouldRunUnderIt)
{
    show();
    struct Case {
        const char* query;
        int count;
        const char* text;
        bool drawn;
    } cases[] = {
        {"lamp", 1, "1 result", true},
        {"lamp", 7, "7 results", true},
        {"a_very_long_query_that_fills_the_field", 1, "1 result", false},
    };
    for (const Case& c : cases) {
        click(120, 48);
        for (const char* p = c.query; *p; ++p) {
            // The key's text has to be a zero-terminated string, so each character is wrapped in a
            // two-element array.
            const char one[2] = {*p, 0};
            key(*p, one);
        }
        key(FL_Enter);
        field->set_selection(c.query);
        // The count is set after Enter because running the search leaves "0 matches" when nobody
        // reports a number.
        field->set_result_count(c.count);
        ASSERT_TRUE(pump_ticks(2));
        capture(std::string("search_field_count_") + std::to_string(c.count) + (c.drawn ? "" : "_long"));
        EXPECT_EQ(str(field->get_edit().get_text()), c.query);
        EXPECT_EQ(str(field->get_edit().get_result_text()), c.text);
        // Only the drawing gives way. For the long query the text is still "1 result", as the line
        // above checks, but it is not painted.
        EXPECT_EQ(field->get_edit().is_result_count_drawn(), c.drawn) << c.query;
        // This closes the edit, so the next round's click lands on the message again and opens an
        // empty one.
        field->set_selection("");
    }
}

TEST_F(GuiSearchFieldTest, WhereTheWholeCountDoesNotFitBesideTheQueryTheNumberAloneIsShown)
{
    show();
    GuiLineEditSearch& edit = field->get_edit();
    // Measuring with the edit's own font keeps the test independent of the font installed on the
    // machine.
    const auto width_of = [&](const std::string& text) {
        int w = 0, h = 0;
        edit.get_font().get_text_size(CoreString(text.c_str()), w, h);
        return w;
    };
    // A query long enough that "100 results" would run under it, short enough for "100".
    std::string query = "m";
    while (width_of(query) + 11 <= edit.get_width() - width_of("100 results")) query += 'm';
    // The same query must still leave room for the bare number, otherwise the second case would
    // test nothing. The assertion stops the test on a font where one letter overshoots both
    // limits.
    ASSERT_LE(width_of(query) + 11, edit.get_width() - width_of("100"));
    struct Case {
        int count;
        const char* shown;
    } cases[] = {{1, "1 result"}, {100, "100"}};
    for (const Case& c : cases) {
        // "1 result" fits where "100 results" does not.
        const std::string q = c.count == 1 ? query.substr(0, query.size() - 3) : query;
        field->set_selection(q.c_str());
        field->set_result_count(c.count);
        ASSERT_TRUE(pump_ticks(2));
        capture(std::string("search_field_narrow_") + std::to_string(c.count));
        int width = 0;
        EXPECT_EQ(str(edit.get_drawn_result_text(width)), c.shown) << c.count;
        EXPECT_TRUE(edit.is_result_count_drawn()) << c.count;
        // The width handed back belongs to the string actually drawn, so for "100" it is that of
        // the number and not of "100 results".
        EXPECT_EQ(width, width_of(c.shown)) << c.count;
        field->set_selection("");
    }
}
