// The box router: synthetic FLTK events (FLTK's public event state, then the
// router's handle, as FLTK's dispatch does) and what reaches the widget and
// its listeners.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_router.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/text_editor/gui_text_edit.h"

namespace {

// Follows synthetic FLTK events through a widget's box router to the widget and then to its
// listeners. RecordingWidget keeps the names it was given in processed and those its listeners got
// in raised, while results scripts its answers: 1 is raised and reported, 2 is reported without
// being raised, 0 is neither. The router also keeps pressed and entered state, and GuiWidget holds
// the drag and drag-and-drop widgets for the whole process, so the order of sends matters. Tests
// clear the lists after steps that cause events of their own, such as showing or pushing.
typedef std::vector<std::string> Names;
namespace E = GuiEvents;

// These are the names the listeners subscribe to. Focus, enabling, disabling and selection-clear
// names are left out, so an empty raised list says nothing about them.
const std::vector<const char*> s_all_names = {
    E::s_mouse_down, E::s_mouse_up, E::s_mouse_enter, E::s_mouse_leave, E::s_mouse_drag,
    E::s_mouse_drag_real_time, E::s_mouse_move, E::s_mouse_wheel, E::s_key_down, E::s_key_up,
    E::s_key_shortcut, E::s_dnd_enter, E::s_dnd_drag, E::s_dnd_leave, E::s_dnd_release, E::s_paste,
    E::s_widget_show, E::s_widget_hide};

// The two widgets take x 0 to 80 and 100 to 180 of a window at 40, 40. They sit side by side
// without touching, so a pointer position can belong to one alone.
class GuiRoutingTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 300, 200);
        a = make(0);
        b = make(100);
        window->show();
        // The pointer away from every widget.
        ASSERT_TRUE(gui_test_warp_pointer(1500, 1100));
        for (RecordingWidget* w : {a, b}) {
            // Creating and showing the widgets may already have recorded events; the tests compare
            // whole lists and need them empty at the start.
            w->processed.clear();
            w->raised.clear();
        }
    }
    void TearDown() override
    {
        window->destroy();
        GuiAppTest::TearDown();
    }
    // x = 200 leaves room for a third widget, ending at 280 of 300. A test that makes one after
    // the window is shown has to show it itself.
    RecordingWidget* make(const int& x)
    {
        RecordingWidget* w = new RecordingWidget(*window, x, 0, 80, 80);
        w->listen(s_all_names);
        return w;
    }
    // Hands the event directly to the widget's router, past FLTK's own choice of a target. A test
    // can so address a widget that has neither the pointer nor the focus.
    static int send(RecordingWidget& w, const int& event, const int& key = 0, const int& state = 0,
                    const char* text = "")
    {
        GuiTestEvent e;
        e.event = event;
        e.key = key;
        e.state = state;
        e.text = text;
        return gui_test_send(*w.router(), e);
    }

    TestWindow* window = nullptr;
    RecordingWidget* a = nullptr;
    RecordingWidget* b = nullptr;
};

// The user data given to register_action() is a counter, so a test can tell which of several
// actions with the same shortcut ran.
void run_action(GuiWidget&, const GuiAction&, void* runs) { ++*static_cast<int*>(runs); }

} // namespace

TEST_F(GuiRoutingTest, TheVocabularyMapsBothWays)
{
    GuiRouter& router = *dynamic_cast<GuiRouter*>(a->router());
    // Translating is not a pure lookup: the FL_PUSH row leaves the widget pressed, and the first
    // release after the loop needs that.
    const struct {
        int number;
        const char* name;
    } table[] = {{FL_FOCUS, E::s_widget_focus_in}, {FL_UNFOCUS, E::s_widget_focus_out},
                 {FL_KEYDOWN, E::s_key_down}, {FL_KEYUP, E::s_key_up}, {FL_MOVE, E::s_mouse_move},
                 {FL_SHORTCUT, E::s_key_shortcut}, {FL_DEACTIVATE, E::s_widget_disabled},
                 {FL_ACTIVATE, E::s_widget_enabled}, {FL_HIDE, E::s_widget_hide}, {FL_SHOW, E::s_widget_show},
                 {FL_PASTE, E::s_paste}, {FL_SELECTIONCLEAR, E::s_selection_clear},
                 {FL_MOUSEWHEEL, E::s_mouse_wheel}, {FL_DND_DRAG, E::s_dnd_drag},
                 {FL_DND_RELEASE, E::s_dnd_release}, {FL_PUSH, E::s_mouse_down}};
    for (const auto& row : table) {
        EXPECT_STREQ(router.to_event_name(row.number), row.name);
        EXPECT_EQ(router.to_fltk_event(row.name), row.number) << row.name;
    }
    EXPECT_STREQ(router.to_event_name(FL_CLOSE), E::s_unknown);
    EXPECT_STREQ(router.to_event_name(99), E::s_unknown);
    // 255 means that there is no FLTK number. The real-time drag has a name but no event of its
    // own, since both drag names come out of FL_DRAG.
    EXPECT_EQ(router.to_fltk_event(E::s_mouse_drag_real_time), 255);
    EXPECT_EQ(router.to_fltk_event("EVT_ID_NOTHING"), 255);
    // The pushed state decides release and drag, the entered flag enter and leave.
    EXPECT_STREQ(router.to_event_name(FL_RELEASE), E::s_mouse_up);  // pressed by the push above
    // The release before has used up the pressed state, so the same number now has no name, and
    // neither has a drag.
    EXPECT_STREQ(router.to_event_name(FL_RELEASE), E::s_unknown);
    EXPECT_STREQ(router.to_event_name(FL_DRAG), E::s_unknown);
    // Asking for the number changes state too: this call sets the entered flag, which makes the
    // FL_ENTER below a repeat.
    EXPECT_EQ(router.to_fltk_event(E::s_mouse_enter), FL_ENTER);
    EXPECT_TRUE(a->is_entered());
    EXPECT_STREQ(router.to_event_name(FL_ENTER), E::s_unknown);
    EXPECT_STREQ(router.to_event_name(FL_LEAVE), E::s_mouse_leave);
    EXPECT_FALSE(a->is_entered());
    // Drag-and-drop shares the one entered flag with the ordinary pointer events.
    EXPECT_STREQ(router.to_event_name(FL_DND_ENTER), E::s_dnd_enter);
    EXPECT_TRUE(a->is_entered());
    EXPECT_STREQ(router.to_event_name(FL_DND_LEAVE), E::s_dnd_leave);
    EXPECT_FALSE(a->is_entered());
}

TEST_F(GuiRoutingTest, SequencesOfEventsAndWhatReachesTheWidgetAndItsListeners)
{
    struct Step {
        int event;
        int expected_result;  // -1: not checked
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> results;  // scripted process_event answers
        std::vector<Step> steps;
        Names processed;
        Names raised;
    };
    // The answers are scripted per name, and a step with -1 leaves the return value open. In the
    // case of two enters, the second enter and the second leave find the entered flag already as
    // they would set it, so four steps deliver two names.
    const Case cases[] = {
        {"a release without a push", {}, {{FL_RELEASE, -1}}, {}, {}},
        {"a drag without a push", {}, {{FL_DRAG, -1}}, {}, {}},
        {"push and release", {{E::s_mouse_down, 1}, {E::s_mouse_up, 1}},
         {{FL_PUSH, 1}, {FL_RELEASE, 1}}, {E::s_mouse_down, E::s_mouse_up}, {E::s_mouse_down, E::s_mouse_up}},
        {"two enters in a row", {{E::s_mouse_enter, 1}, {E::s_mouse_leave, 1}},
         {{FL_ENTER, 1}, {FL_ENTER, -1}, {FL_LEAVE, 1}, {FL_LEAVE, -1}}, {E::s_mouse_enter, E::s_mouse_leave},
         {E::s_mouse_enter, E::s_mouse_leave}},
        {"result 2 is not raised but reported", {{E::s_mouse_down, 2}}, {{FL_PUSH, 2}}, {E::s_mouse_down}, {}},
        {"result 0 is neither raised nor used", {{E::s_mouse_move, 0}}, {{FL_MOVE, 0}}, {E::s_mouse_move}, {}},
        {"a key for a widget without focus, mouse or key receiver", {{E::s_key_down, 1}},
         {{FL_KEYDOWN, 0}, {FL_KEYUP, 0}, {FL_SHORTCUT, 0}}, {}, {}},
        {"the wheel", {{E::s_mouse_wheel, 1}}, {{FL_MOUSEWHEEL, 1}}, {E::s_mouse_wheel}, {E::s_mouse_wheel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new widget for each case keeps pressed and entered state from leaking into the next
        // one.
        RecordingWidget* w = make(200);
        w->show();
        // Must follow show(), which can itself record an event.
        w->processed.clear();
        w->raised.clear();
        for (const auto& r : c.results) w->results[r.first] = r.second;
        for (const Step& step : c.steps) {
            const int r = send(*w, step.event);
            if (step.expected_result >= 0) {
                EXPECT_EQ(r, step.expected_result) << step.event;
            }
        }
        EXPECT_EQ(w->processed, c.processed);
        EXPECT_EQ(w->raised, c.raised);
        // The next case puts its widget at the same place.
        w->destroy();
    }
}

TEST_F(GuiRoutingTest, ADisabledWidgetSeesNothing)
{
    // With the answer 1 a push that got through would show in both lists, so two empty lists mean
    // that it was stopped before the widget.
    a->results[E::s_mouse_down] = 1;
    a->disable();
    // Disabling has an event name of its own, so what it recorded is dropped before the push.
    a->processed.clear();
    a->raised.clear();
    send(*a, FL_PUSH);
    EXPECT_TRUE(a->processed.empty());
    EXPECT_TRUE(a->raised.empty());
    // Not even the application's notice: the idle watch keeps running.
    a->enable();
    a->processed.clear();
    send(*a, FL_PUSH);
    // The same push now arrives, which shows that the disabled state held it back and not the
    // setup.
    EXPECT_EQ(a->processed, (Names{E::s_mouse_down}));
}

TEST_F(GuiRoutingTest, TheKeyGateLetsInTheFocusedWidgetTheKeyReceiverAndTheWidgetUnderThePointer)
{
    a->results[E::s_key_down] = 1;
    b->results[E::s_key_down] = 1;
    a->set_focus_receiver(true);
    a->set_focus();
    // Guards the lines below: the refusal for b means something only while the focus is on the
    // other widget.
    ASSERT_TRUE(a->has_focus());
    EXPECT_EQ(send(*a, FL_KEYDOWN, 'x'), 1);  // wherever the pointer is
    EXPECT_EQ(send(*b, FL_KEYDOWN, 'x'), 0);
    b->set_key_receiver(true);
    EXPECT_EQ(send(*b, FL_KEYDOWN, 'x'), 1);
    // Switched off again so that the pointer alone has to open the gate in the next step.
    b->set_key_receiver(false);
    // The pointer over b (right and bottom edges included).
    ASSERT_TRUE(gui_test_warp_pointer(40 + 100 + 80, 40 + 80));
    EXPECT_EQ(send(*b, FL_KEYDOWN, 'x'), 1);
    // Three keys were sent to b after its first clearing, but the one that was refused left no
    // trace, so two names remain.
    EXPECT_EQ(b->processed, (Names{E::s_key_down, E::s_key_down}));
    EXPECT_EQ(b->raised, (Names{E::s_key_down, E::s_key_down}));
}

TEST_F(GuiRoutingTest, TabMovesTheFocusAndATextEditorKeepsIt)
{
    RecordingWidget* c = make(200);
    c->show();
    // The focus moves in the order a, b, c used here, and widgets must accept the focus to be part
    // of it.
    for (RecordingWidget* w : {a, b, c}) w->set_focus_receiver(true);
    a->set_focus();
    EXPECT_EQ(send(*a, FL_KEYDOWN, FL_Tab), 1);
    EXPECT_TRUE(b->has_focus());
    EXPECT_EQ(send(*b, FL_KEYDOWN, FL_Tab, FL_SHIFT), 1);
    EXPECT_TRUE(a->has_focus());
    // Going back from the first widget leads to the last one, and the key counts as used.
    EXPECT_EQ(send(*a, FL_KEYDOWN, FL_Tab, FL_SHIFT), 1);
    EXPECT_TRUE(c->has_focus());  // wraps

    GuiTextEdit* editor = new GuiTextEdit(*window, 0, 100, 80, 80);
    editor->show();
    editor->set_focus_receiver(true);
    editor->set_focus();
    ASSERT_TRUE(editor->has_focus());
    GuiTestEvent tab;
    tab.event = FL_KEYDOWN;
    tab.key = FL_Tab;
    // send() takes a RecordingWidget, so the editor's router is read from FLTK's focus instead.
    // This relies on set_focus() having moved it there, which the ASSERT above confirms.
    Fl_Widget* editor_router = Fl::focus();
    gui_test_send(*editor_router, tab);
    EXPECT_TRUE(editor->has_focus());
}

TEST_F(GuiRoutingTest, AnUnconsumedKeyRunsTheNearestMatchingAction)
{
    RecordingWidget* panel = make(200);
    RecordingWidget* inner = new RecordingWidget(*panel, 200, 0, 40, 40);
    panel->show();
    inner->set_focus_receiver(true);
    inner->set_focus();
    // One counter for each owner of the shortcut, so that a key run by the wrong one shows up.
    int panel_runs = 0, window_runs = 0, inner_runs = 0;
    window->register_action("w", &run_action, "ctrl+s", "", &window_runs, nullptr);
    panel->register_action("p", &run_action, "ctrl+s", "", &panel_runs, nullptr);
    // The search goes outwards from the focused widget. The panel is met before the window and
    // ends the search, although the window registered its action first.
    EXPECT_EQ(send(*inner, FL_KEYDOWN, 's', FL_CTRL), 1);
    EXPECT_EQ(panel_runs, 1);
    EXPECT_EQ(window_runs, 0);
    // The widget's own action comes first; a disabled one swallows the key.
    GuiAction* own = inner->register_action("i", &run_action, "ctrl+s", "", &inner_runs, nullptr);
    EXPECT_EQ(send(*inner, FL_KEYDOWN, 's', FL_CTRL), 1);
    EXPECT_EQ(inner_runs, 1);
    own->set_enabled(false);
    // Still reported as used: the disabled action matches and stops the search, so the panel's
    // count stays at 1 too.
    EXPECT_EQ(send(*inner, FL_KEYDOWN, 's', FL_CTRL), 1);
    EXPECT_EQ(inner_runs, 1);
    EXPECT_EQ(panel_runs, 1);
    // Nothing matches: nothing consumes it.
    EXPECT_EQ(send(*inner, FL_KEYDOWN, 'q', FL_CTRL), 0);
}

TEST_F(GuiRoutingTest, DragsAreDeliveredAtMostOncePer15MsAndRealTimeMotionsNeverRaised)
{
    // Stands in for the real time, so that the 15 ms limit is reached exactly when the test
    // advances it.
    GuiTestDragClock clock;
    a->results[E::s_mouse_down] = 1;
    a->results[E::s_mouse_drag] = 1;
    // With the answer 0 the real-time motions raise nothing, so the names in raised can come from
    // the limited drag alone.
    a->results[E::s_mouse_drag_real_time] = 0;
    send(*a, FL_PUSH);
    a->processed.clear();
    a->raised.clear();
    // Times since the start in milliseconds. The limited drag is due at 15 and again at 30, 15
    // later; at 0, 5, 10, 20 and 35 the real-time motion goes out by itself. That makes nine
    // deliveries from seven events, the drag coming before the real-time motion when both are due.
    const int times[] = {0, 5, 10, 15, 20, 30, 35};
    int now = 0;
    for (const int t : times) {
        // The clock takes a difference while the table holds absolute times, so the step from 20
        // to 30 advances it by 10.
        clock.advance(static_cast<uint32_t>(t - now));
        now = t;
        send(*a, FL_DRAG);
    }
    const Names rt = {E::s_mouse_drag_real_time};
    EXPECT_EQ(a->processed, (Names{E::s_mouse_drag_real_time, E::s_mouse_drag_real_time, E::s_mouse_drag_real_time,
                                   E::s_mouse_drag, E::s_mouse_drag_real_time, E::s_mouse_drag_real_time,
                                   E::s_mouse_drag, E::s_mouse_drag_real_time, E::s_mouse_drag_real_time}));
    EXPECT_EQ(a->raised, (Names{E::s_mouse_drag, E::s_mouse_drag}));

    // Another widget's first drag restarts the count for it.
    b->results[E::s_mouse_drag] = 1;
    b->results[E::s_mouse_drag_real_time] = 1;
    send(*b, FL_PUSH);
    b->processed.clear();
    // The clock goes from 35 to 45, which is 15 after the last drag delivered to the first widget.
    // With a shared count a drag would be due now; b gets the real-time motion alone.
    clock.advance(10);
    send(*b, FL_DRAG);
    EXPECT_EQ(b->processed, rt);
    EXPECT_EQ(GuiWidget::get_drag_widget(), b);
    clock.advance(15);
    send(*b, FL_DRAG);
    EXPECT_EQ(b->processed, (Names{E::s_mouse_drag_real_time, E::s_mouse_drag, E::s_mouse_drag_real_time}));
    // Under 15 ms a real-time motion answered 1 raises the drag name.
    EXPECT_EQ(b->raised, (Names{E::s_mouse_drag, E::s_mouse_drag}));

    // During a drag-and-drop started here drags are swallowed.
    GuiWidget::set_dnd_running(true);
    b->processed.clear();
    // The event is reported as used although the widget gets nothing.
    EXPECT_EQ(send(*b, FL_DRAG), 1);
    EXPECT_TRUE(b->processed.empty());
    // The flag is static and would go on swallowing the drags of later tests.
    GuiWidget::set_dnd_running(false);
}

TEST_F(GuiRoutingTest, DragAndDropLeavesTheAcceptingWidgetBeforeTheNextEnterAndAnswersRefusedDrops)
{
    for (RecordingWidget* w : {a, b}) {
        w->results[E::s_dnd_enter] = 1;
        w->results[E::s_dnd_drag] = 1;
        w->results[E::s_dnd_release] = 1;
        w->results[E::s_dnd_leave] = 1;
    }
    EXPECT_EQ(send(*a, FL_DND_ENTER), 1);
    // The answer 1 to the enter makes this widget the accepting one; drags, drops and the leave
    // are judged by it.
    EXPECT_EQ(GuiWidget::get_dnd_accepting_widget(), a);
    EXPECT_EQ(send(*a, FL_DND_DRAG), 1);
    // The script would answer 1, so the 0 shows that the event was stopped before the widget.
    EXPECT_EQ(send(*b, FL_DND_DRAG), 0);  // b did not accept
    EXPECT_EQ(send(*b, FL_DND_ENTER), 1);
    // No leave was sent to a: the router produced it when b was entered, so that a widget which
    // accepted is told before another takes over.
    EXPECT_EQ(a->processed, (Names{E::s_dnd_enter, E::s_dnd_drag, E::s_dnd_leave}));
    EXPECT_EQ(a->raised, (Names{E::s_dnd_enter, E::s_dnd_leave}));
    EXPECT_EQ(b->processed, (Names{E::s_dnd_enter}));
    EXPECT_EQ(GuiWidget::get_dnd_accepting_widget(), b);
    EXPECT_EQ(send(*b, FL_DND_RELEASE), 1);
    EXPECT_EQ(b->processed, (Names{E::s_dnd_enter, E::s_dnd_release}));
    EXPECT_EQ(b->raised, (Names{E::s_dnd_enter}));  // drag and release are not raised
    // A drop does not end the acceptance. The leave after it is still delivered, and it is what
    // clears the accepting widget.
    EXPECT_EQ(send(*b, FL_DND_LEAVE), 1);
    EXPECT_EQ(b->raised, (Names{E::s_dnd_enter, E::s_dnd_leave}));
    EXPECT_EQ(GuiWidget::get_dnd_accepting_widget(), nullptr);

    // A refused enter: the drop is answered but never delivered.
    RecordingWidget* refusing = make(200);
    refusing->show();
    refusing->processed.clear();
    refusing->results[E::s_dnd_enter] = 0;
    EXPECT_EQ(send(*refusing, FL_DND_ENTER), 0);
    // Answered 1 even though the enter was refused; processed below holds the enter alone.
    EXPECT_EQ(send(*refusing, FL_DND_RELEASE), 1);
    EXPECT_EQ(send(*refusing, FL_DND_LEAVE), 1);
    EXPECT_EQ(refusing->processed, (Names{E::s_dnd_enter}));
    EXPECT_TRUE(refusing->raised.empty());
}

TEST_F(GuiRoutingTest, WidgetsDestroyedMidDragLeaveNoProcessWidePointerBehind)
{
    a->results[E::s_dnd_enter] = 1;
    a->results[E::s_mouse_down] = 1;
    // These sends fill the accepting and the drag widget through the router. The drag-and-drop
    // widget and the running flag are set by hand, because no real drag-and-drop is started here.
    send(*a, FL_DND_ENTER);
    send(*a, FL_PUSH);
    send(*a, FL_DRAG);
    GuiWidget::set_dnd_widget(a);
    GuiWidget::set_dnd_running(true);
    ASSERT_EQ(GuiWidget::get_dnd_accepting_widget(), a);
    ASSERT_EQ(GuiWidget::get_drag_widget(), a);
    a->destroy();
    // Checked before the deletions are pumped: destroy() itself has to clear the pointers, as
    // events may arrive while the widget waits to be deleted.
    EXPECT_EQ(GuiWidget::get_dnd_accepting_widget(), nullptr);
    EXPECT_EQ(GuiWidget::get_drag_widget(), nullptr);
    EXPECT_EQ(GuiWidget::get_dnd_widget(), nullptr);
    EXPECT_FALSE(GuiWidget::is_dnd_running());
    ASSERT_TRUE(pump_deletions());
    // A later drag-and-drop on another widget reads no gone widget.
    b->results[E::s_dnd_enter] = 1;
    EXPECT_EQ(send(*b, FL_DND_ENTER), 1);
    EXPECT_EQ(b->processed, (Names{E::s_dnd_enter}));
    // Ends the acceptance, so that the part below starts with no accepting widget.
    send(*b, FL_DND_LEAVE);

    // The destructor clears them too, for a widget deleted with its parent.
    RecordingWidget* parent = make(200);
    RecordingWidget* child = new RecordingWidget(*parent, 200, 0, 10, 10);
    parent->show();
    child->results[E::s_dnd_enter] = 1;
    send(*child, FL_DND_ENTER);
    ASSERT_EQ(GuiWidget::get_dnd_accepting_widget(), child);
    // destroy() is called on the parent and not on the accepting child, so the pointer is checked
    // after the pump, when the child's destructor has run.
    parent->destroy();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(GuiWidget::get_dnd_accepting_widget(), nullptr);
}
