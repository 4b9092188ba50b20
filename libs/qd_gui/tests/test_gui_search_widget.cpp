// The search bar: its layout by mode and highlight wish, the events its
// controls turn into, texts set from code, and widening.
#include <gtest/gtest.h>

#include "gui_controls_test_support.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_search_widget.h"

// Gives the tests the bar's inner controls, so that they can check each one's place and visibility
// and raise its events directly. It owns nothing: it keeps a reference to the bar and follows the
// bar's pointers at each call, so the bar has to outlive it.
class GuiSearchWidgetTestAccess {
public:
    explicit GuiSearchWidgetTestAccess(GuiSearchWidget& w) : m(w) {}
    GuiLineEdit& source() { return *m.m_source_edit; }
    GuiLineEdit& replace() { return *m.m_replace_edit; }
    GuiLabel& replace_label() { return *m.m_replace_label; }
    GuiCheckButton& case_button() { return *m.m_case_button; }
    GuiPushButton& main() { return *m.m_main_button; }
    GuiPushButton& replace_button() { return *m.m_replace_button; }
    GuiPushButton& replace_all() { return *m.m_replace_all_button; }
    GuiPushButton& highlight() { return *m.m_highlight_button; }

private:
    GuiSearchWidget& m;
};

namespace {

// The log listens to all of these at once, so a control that raises the wrong event, or a second
// one beside the right one, fails the comparison.
const std::vector<const char*> k_events = {
    GuiEvents::s_search_source_text_changed, GuiEvents::s_search_replace_text_changed,
    GuiEvents::s_search_validate,            GuiEvents::s_search_case_changed,
    GuiEvents::s_search_replace,             GuiEvents::s_search_replace_all,
    GuiEvents::s_search_highlight_word};

class GuiSearchWidgetTest : public GuiControlsTest {
protected:
    // The bar is created on the heap with the window as its parent. Each test makes its own, so no
    // mode or text carries over from one test to the next.
    GuiSearchWidget* make() { return new GuiSearchWidget(*window, 0, 0, 360, 70, 4); }
};

}  // namespace

TEST_F(GuiSearchWidgetTest, ANewBarRenamesWithBothTextsAndCaseSensitivity)
{
    GuiSearchWidget* w = make();
    show();
    GuiSearchWidgetTestAccess a(*w);
    // This is the state before any set_mode() call: renaming, with both edits, an "Apply" button
    // and neither of the replace buttons.
    EXPECT_EQ(w->get_mode(), GuiSearchWidget::MODE_RENAME);
    EXPECT_TRUE(w->get_is_case_sensitive());
    EXPECT_FALSE(w->get_show_highlight_button());
    EXPECT_STREQ(a.main().get_label().get_data(), "Apply");
    EXPECT_TRUE(a.main().is_shown());
    EXPECT_TRUE(a.source().is_shown());
    EXPECT_TRUE(a.replace().is_shown());
    EXPECT_FALSE(a.replace_button().is_shown());
    EXPECT_FALSE(a.replace_all().is_shown());
    EXPECT_FALSE(a.highlight().is_shown());
    // Case sensitivity starts on, so switching it off is the direction that shows the setter has
    // an effect.
    w->set_is_case_sensitive(false);
    EXPECT_FALSE(w->get_is_case_sensitive());
}

// The replace edit and its label go together, and so do the two replace buttons, but the pairs
// differ: renaming shows the edit without the buttons. The highlight button needs both the wish
// and a mode that has one.
TEST_F(GuiSearchWidgetTest, LayoutByModeAndHighlightWish)
{
    GuiSearchWidget* w = make();
    show();
    GuiSearchWidgetTestAccess a(*w);
    struct Case {
        int mode;
        bool highlight;
        const char* main;
        bool replace_edit, replace_buttons, highlight_shown;
    } cases[] = {
        {0, false, "Find", false, false, false},
        {0, true, "Find", false, false, true},
        {1, true, "Apply", true, false, false},  // wanted, but renaming has none
        {1, false, "Apply", true, false, false},
        {2, false, "Find", true, true, false},
        {2, true, "Find", true, true, true},
    };
    for (const Case& c : cases) {
        // The wish is set while the bar is still in the previous case's mode, so it has to be
        // remembered and applied again when set_mode() lays the bar out.
        w->set_show_highlight_button(c.highlight);
        w->set_mode(GuiSearchWidget::Mode(c.mode));
        const std::string at = std::to_string(c.mode) + (c.highlight ? " highlight" : "");
        EXPECT_STREQ(a.main().get_label().get_data(), c.main) << at;
        EXPECT_EQ(a.replace().is_shown(), c.replace_edit) << at;
        EXPECT_EQ(a.replace_label().is_shown(), c.replace_edit) << at;
        EXPECT_EQ(a.replace_button().is_shown(), c.replace_buttons) << at;
        EXPECT_EQ(a.replace_all().is_shown(), c.replace_buttons) << at;
        EXPECT_EQ(a.highlight().is_shown(), c.highlight_shown) << at;
        // A hidden highlight button has no position worth checking.
        if (!c.highlight_shown) continue;
        // Left of the main button alone, left of "Replace All" when replacing.
        GuiPushButton& reference = c.mode == 0 ? a.main() : a.replace_all();
        // The button ends 3 pixels before its reference. With the reference at x = 300 and a width
        // of 60 it would start at 300 - 60 - 3 = 237.
        EXPECT_EQ(a.highlight().get_x(), reference.get_x() - a.highlight().get_width() - 3) << at;
        EXPECT_EQ(a.highlight().get_y(), reference.get_y()) << at;
    }
    // An unknown mode keeps the layout.
    w->set_mode(GuiSearchWidget::Mode(7));
    EXPECT_TRUE(a.replace_all().is_shown());
    EXPECT_TRUE(a.highlight().is_shown());
}

TEST_F(GuiSearchWidgetTest, ControlsRaiseTheBarsEventsAndCodeRaisesNone)
{
    GuiSearchWidget* w = make();
    show();
    GuiSearchWidgetTestAccess a(*w);
    EventLog log;
    // Listening starts before the texts are set, so the empty log further down covers both setters
    // and reset().
    log.listen(*w, k_events);
    w->set_source_text("alpha");
    w->set_replace_text("beta");
    EXPECT_STREQ(w->get_source_text().get_data(), "alpha");
    EXPECT_STREQ(w->get_replace_text().get_data(), "beta");
    w->reset();
    EXPECT_STREQ(w->get_source_text().get_data(), "");
    EXPECT_STREQ(w->get_replace_text().get_data(), "");
    EXPECT_TRUE(log.names.empty());

    struct Case {
        // The sender is the inner control and raised is its own event; expected is what the bar
        // makes of it. The control's events are raised by hand, so no pointer or key handling is
        // involved.
        GuiWidget* sender;
        const char* raised;
        const char* expected;  // null: nothing
    } cases[] = {
        {&a.source(), GuiEvents::s_line_edit_value_edited, GuiEvents::s_search_source_text_changed},
        {&a.source(), GuiEvents::s_line_edit_changed, nullptr},  // validates in search-only mode only
        {&a.replace(), GuiEvents::s_line_edit_value_edited, GuiEvents::s_search_replace_text_changed},
        {&a.case_button(), GuiEvents::s_check_button_click, GuiEvents::s_search_case_changed},
        {&a.main(), GuiEvents::s_push_button_click, GuiEvents::s_search_validate},
        {&a.replace_button(), GuiEvents::s_push_button_click, GuiEvents::s_search_replace},
        {&a.replace_all(), GuiEvents::s_push_button_click, GuiEvents::s_search_replace_all},
        {&a.highlight(), GuiEvents::s_push_button_click, GuiEvents::s_search_highlight_word},
    };
    // The mapping must be the same in both modes, even though the replace buttons are hidden in
    // mode 1: the bar does not look at visibility before passing an event on.
    for (const int mode : {1, 2}) {
        w->set_mode(GuiSearchWidget::Mode(mode));
        for (const Case& c : cases) {
            log.clear();
            c.sender->raise_event(c.raised);
            // A null expectation becomes an empty list, so silence is compared exactly like an
            // event.
            const std::vector<std::string> want = c.expected ? std::vector<std::string>{c.expected}
                                                             : std::vector<std::string>{};
            EXPECT_EQ(log.names, want) << mode << " " << c.raised;
        }
    }
    w->set_mode(GuiSearchWidget::MODE_SEARCH);
    log.clear();
    // The same event that gave nothing in modes 1 and 2 counts as a validation in search-only
    // mode, so here a finished change of the source text is enough to search.
    a.source().raise_event(GuiEvents::s_line_edit_changed);
    EXPECT_EQ(log.names, std::vector<std::string>{GuiEvents::s_search_validate});
}

TEST_F(GuiSearchWidgetTest, WideningStretchesTheEditsAndKeepsButtonsAtTheRightEdge)
{
    GuiSearchWidget* w = make();
    // The wish together with the replacing mode brings out every control, so the widening is
    // checked with all of them visible.
    w->set_show_highlight_button(true);
    w->set_mode(GuiSearchWidget::MODE_SEARCH_REPLACE);
    show();
    GuiSearchWidgetTestAccess a(*w);
    GuiWidget* edits[] = {&a.source(), &a.replace()};
    GuiWidget* buttons[] = {&a.case_button(), &a.main(), &a.replace_button(), &a.replace_all(), &a.highlight()};
    std::vector<int> edit_widths, edit_x, button_gaps;
    for (GuiWidget* e : edits) {
        edit_widths.push_back(e->get_width());
        edit_x.push_back(e->get_x());
    }
    const int right = w->get_x() + w->get_width();
    // The gap runs from the bar's right edge to the button's left edge. It is taken before the
    // resize because afterwards the old positions are gone.
    for (GuiWidget* b : buttons) button_gaps.push_back(right - b->get_x());
    // Only the width changes, so any difference found below comes from the horizontal layout.
    w->resize(w->get_x(), w->get_y(), w->get_width() + 100, w->get_height());
    const int new_right = w->get_x() + w->get_width();
    for (size_t i = 0; i < 2; ++i) {
        // Each edit takes the full 100 pixels and keeps its left edge, since the two stand in
        // separate rows and do not share the gain.
        EXPECT_EQ(edits[i]->get_width(), edit_widths[i] + 100) << i;
        EXPECT_EQ(edits[i]->get_x(), edit_x[i]) << i;
    }
    // An equal gap means that the button moved by the whole 100 pixels: a right edge going from
    // 360 to 460 takes a button from 300 to 400, with a gap of 60 both times.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(new_right - buttons[i]->get_x(), button_gaps[i]) << i;
}
