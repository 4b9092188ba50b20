// Focus, tab navigation and actions on widgets, in a real window.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// A window with a panel of three focus-receiving siblings and one more
// receiver beside the panel.
class GuiWidgetFocusTest : public GuiAppTest {
protected:
    // The order of creation matters: the siblings' tab order is a, b, c, and the tests count on
    // it. The panel itself is not made a focus receiver, so a search passes through it.
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 300, 200);
        panel = new RecordingWidget(*window, 0, 0, 200, 100);
        a = new RecordingWidget(*panel, 0, 0, 20, 20);
        b = new RecordingWidget(*panel, 30, 0, 20, 20);
        c = new RecordingWidget(*panel, 60, 0, 20, 20);
        beside = new RecordingWidget(*window, 210, 0, 20, 20);
        for (RecordingWidget* w : {a, b, c, beside}) w->set_focus_receiver(true);
        window->show();
    }
    void TearDown() override
    {
        window->destroy();
        GuiAppTest::TearDown();
    }

    TestWindow* window = nullptr;
    RecordingWidget* panel = nullptr;
    RecordingWidget *a = nullptr, *b = nullptr, *c = nullptr, *beside = nullptr;
};

int g_calls = 0;
// The data pointer gives each registration its own counter, so a test can tell which of two
// actions with the same name ran.
void count_call(GuiWidget&, const GuiAction&, void* data)
{
    ++g_calls;
    if (data) ++*static_cast<int*>(data);
}

} // namespace

TEST_F(GuiWidgetFocusTest, NextAndPreviousWrapAmongSiblingsAndSkipThoseThatCannotTakeTheFocus)
{
    EXPECT_EQ(a->get_next_focus_widget(), b);
    EXPECT_EQ(c->get_next_focus_widget(), a);
    EXPECT_EQ(a->get_previous_focus_widget(), c);
    EXPECT_EQ(b->get_previous_focus_widget(), a);
    b->hide();
    // With b hidden the search goes on to c. Disabling b below has the same effect in both
    // directions.
    EXPECT_EQ(a->get_next_focus_widget(), c);
    b->show();
    b->disable();
    EXPECT_EQ(a->get_next_focus_widget(), c);
    EXPECT_EQ(c->get_previous_focus_widget(), a);
    b->enable();
    // Tab navigation off: the siblings are not searched, the parent's are.
    a->enable_tab_navigation(false);
    EXPECT_EQ(a->get_next_focus_widget(), beside);
}

TEST_F(GuiWidgetFocusTest, TheSearchClimbsToTheParentAndEndsInLosingTheFocusAtTheWindow)
{
    // Now a is the only receiver in the panel, so a search among its siblings finds nothing and
    // has to climb.
    b->set_focus_receiver(false);
    c->set_focus_receiver(false);
    EXPECT_EQ(a->get_next_focus_widget(), beside);  // the panel's next sibling
    beside->set_focus_receiver(false);
    // With no other receiver left, the search returns the window in both directions. The two
    // give_focus calls below treat that result differently.
    EXPECT_EQ(a->get_next_focus_widget(), window);
    EXPECT_EQ(a->get_previous_focus_widget(), window);

    a->set_focus();
    ASSERT_TRUE(a->has_focus());
    int lost = 0;
    EventObject::connect(*window, GuiEvents::s_widget_focus_loose,
                         +[](EventObject&, const CoreString&, void* n) { ++*static_cast<int*>(n); }, &lost);
    // Backwards, only the widget itself ends in losing the focus: the window
    // takes none.
    a->give_focus_to_previous_widget();
    EXPECT_TRUE(a->has_focus());
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(a->children_has_focus(a));
    a->give_focus_to_next_widget();
    EXPECT_FALSE(a->has_focus());
    // FLTK's focus is not null after the loss: the window's hidden widget holds it.
    EXPECT_EQ(Fl::focus(), window->get_hidden_focus_widget());
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(a->children_has_focus(a));  // the cache follows
}

TEST_F(GuiWidgetFocusTest, SetFocusTellsBothWidgetsAndMovesTheCache)
{
    // Only the events named here are expected in the raised lists, which is why they can be
    // compared as a whole below.
    a->listen({GuiEvents::s_widget_focus_in, GuiEvents::s_widget_focus_out});
    b->listen({GuiEvents::s_widget_focus_in, GuiEvents::s_widget_focus_out});
    a->set_focus();
    EXPECT_TRUE(a->has_focus());
    EXPECT_EQ(GuiWidget::get_focused_widget(), a);
    EXPECT_EQ(GuiWidget::get_last_focused_widget(), a);
    EXPECT_EQ(a->raised, (std::vector<std::string>{GuiEvents::s_widget_focus_in}));
    EXPECT_TRUE(a->children_has_focus(panel));
    EXPECT_TRUE(b->children_has_focus(a));  // whatever widget asks
    EXPECT_FALSE(a->children_has_focus(b));

    a->raised.clear();
    a->processed.clear();
    b->set_focus();
    EXPECT_TRUE(b->has_focus());
    // The list must be known to hold something before front() is called, which is undefined on an
    // empty vector.
    ASSERT_FALSE(a->raised.empty());
    EXPECT_EQ(a->raised.front(), GuiEvents::s_widget_focus_out);
    EXPECT_EQ(b->raised, (std::vector<std::string>{GuiEvents::s_widget_focus_in}));
    EXPECT_TRUE(b->children_has_focus(b));
    EXPECT_FALSE(b->children_has_focus(a));

    // Requests that do not apply are ignored.
    b->raised.clear();
    b->set_focus();
    EXPECT_TRUE(b->raised.empty());
    c->disable();
    c->set_focus();
    EXPECT_TRUE(b->has_focus());
    window->set_focus();
    EXPECT_TRUE(b->has_focus());
}

TEST_F(GuiWidgetFocusTest, IndicesFollowTheChildThatTookTheRemovedOnesPlace)
{
    // The last child fills the gap: a, b, c becomes c, b, so c has index 0 and b keeps 1. Tab
    // order follows the new order. A widget added again goes to the end, which gives a index 2
    // instead of its old 0.
    a->set_parent(nullptr);
    EXPECT_EQ(a->get_index_in_parent(), -1);
    ASSERT_EQ(panel->get_children().get_count(), 2u);
    EXPECT_EQ(panel->get_children()[0], c);
    EXPECT_EQ(c->get_index_in_parent(), 0);
    EXPECT_EQ(b->get_index_in_parent(), 1);
    EXPECT_EQ(c->get_next_focus_widget(), b);
    EXPECT_EQ(b->get_next_focus_widget(), c);
    a->set_parent(panel);
    EXPECT_EQ(a->get_index_in_parent(), 2);
}

TEST_F(GuiWidgetFocusTest, DestroyingTheFocusedWidgetClearsTheStaticPointers)
{
    a->set_focus();
    // Handling an event makes a the last event widget. Both static pointers are checked before the
    // destruction, so that the checks after it show a real change.
    a->process_event(GuiEvents::s_widget_show);
    ASSERT_EQ(GuiWidget::get_last_focused_widget(), a);
    ASSERT_EQ(GuiWidget::get_last_event_widget(), a);
    a->destroy();
    EXPECT_EQ(GuiWidget::get_last_focused_widget(), nullptr);
    EXPECT_NE(GuiWidget::get_last_event_widget(), a);  // FLTK may move the focus on meanwhile
    EXPECT_FALSE(panel->children_has_focus(panel));
}

TEST_F(GuiWidgetFocusTest, ActionsLastRegisteredWinsTheLookupAndADisabledMatchSwallowsTheKey)
{
    g_calls = 0;
    int first = 0, second = 0, other = 0;
    // Both actions share name and shortcut and differ only in their counter. The name lookup
    // returns the later one, while the key below runs the earlier one.
    GuiAction* one = a->register_action("save", &count_call, "ctrl+s", "", &first, nullptr);
    GuiAction* two = a->register_action("save", &count_call, "ctrl+s", "", &second, nullptr);
    a->register_action("other", &count_call, "f5", "", &other, nullptr);
    EXPECT_EQ(a->get_action("save"), two);
    EXPECT_EQ(a->get_action("missing"), nullptr);
    EXPECT_EQ(a->get_actions().get_count(), 3u);

    // The current event: ctrl + s.
    Fl::e_keysym = 's';
    // No real key is pressed: process_actions is driven by FLTK's static event fields, which keep
    // their values until the test writes them again.
    Fl::e_state = FL_CTRL;
    EXPECT_TRUE(a->process_actions());
    EXPECT_EQ(first, 1);  // the first registered runs
    EXPECT_EQ(second, 0);
    // The disabled action still matches the shortcut, so the key counts as handled and the search
    // does not go on to the second action, though that one is enabled.
    one->set_enabled(false);
    EXPECT_TRUE(a->process_actions());  // swallowed
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Modifiers must match exactly: ctrl+shift+s does not run an action registered for ctrl+s.
    Fl::e_state = FL_CTRL | FL_SHIFT;  // an extra modifier: no match
    EXPECT_FALSE(a->process_actions());
    // FLTK numbers the function keys from FL_F, so this is F5, the shortcut of "other". The state
    // is cleared as well, since a leftover ctrl would prevent the match.
    Fl::e_keysym = FL_F + 5;
    Fl::e_state = 0;
    EXPECT_TRUE(a->process_actions());
    EXPECT_EQ(other, 1);
    a->disable();
    EXPECT_FALSE(a->process_actions());  // a disabled widget runs nothing
    a->enable();

    // Taking out the later registration uncovers the earlier one for the name lookup, even though
    // that one is still disabled.
    a->remove_action(two, true);
    EXPECT_EQ(a->get_action("save"), one);
    a->remove_all_actions();
    EXPECT_EQ(a->get_actions().get_count(), 0u);
    // The current event is still F5 and the widget is enabled again, so false here comes from the
    // empty action list alone.
    EXPECT_FALSE(a->process_actions());
    Fl::e_state = 0;
}
