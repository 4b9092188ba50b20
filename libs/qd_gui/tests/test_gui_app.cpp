// The application's runtime core: the redraw tick, deferred deletion,
// deferred pastes, mouse listeners, drawing through the routers.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"

namespace {

typedef std::vector<std::string> Names;
namespace E = GuiEvents;

// Fills its rectangle with one colour and counts its draws.
class PaintedWidget : public RecordingWidget {
public:
    PaintedWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const Fl_Color& color)
        : RecordingWidget(parent, x, y, w, h), m_color(color)
    {
    }
    void draw(GuiDc&) override
    {
        ++draws;
        fl_color(m_color);
        // Fills the full rectangle without looking at any clip, so whatever is cut off in a
        // capture was cut by the routers.
        fl_rectf(get_x(), get_y(), get_width(), get_height());
    }
    int draws = 0;

private:
    Fl_Color m_color;
};

class GuiAppCoreTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // Created but not shown; tests that need drawing or a real FLTK window call show()
        // themselves.
        window = new TestWindow(app(), 40, 40, 300, 200);
    }
    void TearDown() override
    {
        // A test that destroys the window itself sets the pointer to null, so that it is not
        // touched here after its deletion.
        if (window) window->destroy();
        GuiAppTest::TearDown();
    }
    // Waits until a timer given now has run: the 1 ms pastes given before
    // have run by then.
    bool pump_past_pastes()
    {
        struct Marker {
            int runs = 0;
            static void run(void* m) { ++static_cast<Marker*>(m)->runs; }
        } marker;
        // 20 ms is well beyond the 1 ms of the pastes. The marker lives on this function's stack,
        // which is why the function pumps until the timer has run.
        app().add_timer(20, &Marker::run, &marker, true);
        return pump_until([&] { return marker.runs > 0; });
    }
    TestWindow* window = nullptr;
};

// The log's address is the listener's data pointer and also part of its identity: the same
// function with another log counts as another listener.
struct MouseLog {
    Names events;
    static void listen(GuiWidget&, const CoreString& event, void* log)
    {
        static_cast<MouseLog*>(log)->events.push_back(event.get_data());
    }
};

} // namespace

TEST_F(GuiAppCoreTest, RedrawsAndUpdatesAreCoalescedIntoOneTick)
{
    RecordingWidget* w = new RecordingWidget(*window, 0, 0, 50, 50);
    window->show();
    w->redraw();
    w->redraw();
    w->redraw();
    w->set_is_dirty(true);
    w->set_is_dirty(true);
    EXPECT_TRUE(w->get_is_dirty());
    // Two ticks rather than one, so that a request left over from the three redraws or two updates
    // would show up as a count of 2.
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(w->updates, 1);
    EXPECT_EQ(w->redraws, 1);
    EXPECT_FALSE(w->get_is_dirty());
    // A widget that is not shown asks for no redraw; a cleared update is dropped.
    w->hide();
    w->redraw();
    w->set_is_dirty(true);
    // Clearing the flag before the tick cancels the update, so the counts below stay at 1.
    w->set_is_dirty(false);
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(w->updates, 1);
    EXPECT_EQ(w->redraws, 1);
}

TEST_F(GuiAppCoreTest, DestroyingTwiceQueuesOnceAndDestroyedWidgetsAreNeverUpdatedOrDrawn)
{
    PaintedWidget* w = new PaintedWidget(*window, 0, 0, 50, 50, FL_RED);
    RecordingWidget* child = new RecordingWidget(*w, 0, 0, 10, 10);  // deleted with w
    window->show();
    ASSERT_TRUE(pump_until([&] { return w->draws > 0; }));
    // Showing the window may have drawn the widget more than once, so the later check compares
    // with this number and not with a fixed one.
    const int draws = w->draws;
    app().on_quit();  // deletion waits while the test reads the widget
    w->redraw();
    w->set_is_dirty(true);
    child->set_is_dirty(true);
    w->destroy();
    w->destroy();
    EXPECT_TRUE(w->is_destroyed());
    // The widget leaves the tree at once, in destroy(), although the object itself is still alive
    // until the deletion pass.
    EXPECT_EQ(w->get_parent(), nullptr);
    EXPECT_EQ(window->get_children().get_count(), 0u);
    // A destroyed widget is never queued again.
    w->set_is_dirty(true);
    EXPECT_FALSE(w->get_is_dirty());
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(w->updates, 0);
    EXPECT_EQ(w->redraws, 0);
    EXPECT_EQ(w->draws, draws);
    // The idle pass deletes it once (ASan would see a second deletion).
    app().on_start();
    ASSERT_TRUE(pump_deletions());
}

TEST_F(GuiAppCoreTest, AWidgetDestroyedByAnEarlierUpdateOfTheSameTickIsNotTouched)
{
    struct Destroyer : RecordingWidget {
        using RecordingWidget::RecordingWidget;
        void widget_update() override
        {
            // The base counts the update first, so the destroyer's own run is on record before it
            // destroys its victim.
            RecordingWidget::widget_update();
            if (victim) victim->destroy();
        }
        GuiWidget* victim = nullptr;
    };
    Destroyer* first = new Destroyer(*window, 0, 0, 10, 10);
    RecordingWidget* second = new RecordingWidget(*window, 20, 0, 10, 10);
    first->victim = second;
    app().on_quit();  // deletion waits while the test reads the widget
    // Marked in this order because the case needs the destroyer to be updated first, while its
    // victim is already waiting in the same tick.
    first->set_is_dirty(true);
    second->set_is_dirty(true);
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(first->updates, 1);
    EXPECT_EQ(second->updates, 0);
    app().on_start();
    ASSERT_TRUE(pump_deletions());
}

TEST_F(GuiAppCoreTest, DestroyedWindowsLeaveTheTopWindowsAtOnce)
{
    TestWindow* other = new TestWindow(app(), 400, 40, 100, 100);
    // The list keeps the order of creation: the fixture's window is at 0 and this one at 1. The
    // count drops right after destroy(), before any deletion is pumped.
    ASSERT_EQ(app().get_top_windows().get_count(), 2u);
    EXPECT_EQ(app().get_top_windows()[1], other);
    other->destroy();
    EXPECT_EQ(app().get_top_windows().get_count(), 1u);
    EXPECT_EQ(app().get_top_windows()[0], window);
    ASSERT_TRUE(pump_deletions());
    window->show();
    ASSERT_TRUE(pump_until([&] { return Fl::first_window() != nullptr; }));
    EXPECT_EQ(app().get_top_window(), window);
}

TEST_F(GuiAppCoreTest, TextFromOutsideIsPastedLaterIntoLiveWidgetsOnlyAndAsItemsIntoAWritableViewport)
{
    GuiViewportWidget* viewport = new GuiViewportWidget(*window, 0, 0, 200, 200);
    RecordingWidget* inside = new RecordingWidget(*viewport, 0, 0, 50, 50);
    RecordingWidget* outside = new RecordingWidget(*window, 250, 0, 50, 50);
    window->show();
    OfContext* found = app().get_factory().get_root().add_context("shot", nullptr);
    ASSERT_NE(found, nullptr);
    OfContext& context = *found;
    // A precondition: the item pastes expected below need an editable context, and
    // set_private(true) later takes that away.
    ASSERT_TRUE(context.is_editable(0xffff));
    viewport->change_working_context(context);

    GuiTestEvent paste;
    paste.event = FL_PASTE;
    paste.text = "dropped text";
    struct Case {
        const char* name;
        CoreString slot;
        int calls;   // item pastes recorded
        bool local;  // the first argument of the recorded paste
    };
    // The local slot is recorded with local false and a named slot with local true, while the
    // global slot takes no items at all. The plain text reaches the widget in all three cases.
    const Case cases[] = {
        {"the local slot", AppSelection::get_local_slot_label(), 1, false},
        {"a slot of its own", CoreString("viewport_a"), 1, true},
        {"the global slot", AppSelection::get_global_slot_label(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewport->set_active_selection_slot(c.slot);
        // The application's list of calls grows over the whole test, so each case counts from
        // here: it goes from 0 to 1, then to 2, and stays at 2 for the global slot.
        const size_t before = app().get_paste_calls().size();
        inside->pasted.clear();
        EXPECT_EQ(gui_test_send(*inside->router(), paste), 1);
        EXPECT_TRUE(inside->pasted.empty());  // not inside FLTK's dispatch
        ASSERT_TRUE(pump_past_pastes());
        EXPECT_EQ(inside->pasted, (Names{"dropped text"}));
        const std::vector<AppObject::PasteCall> calls = app().get_paste_calls();
        ASSERT_EQ(calls.size(), before + c.calls);
        if (c.calls) {
            EXPECT_EQ(calls.back().local, c.local);
            EXPECT_EQ(calls.back().context_path, context.get_full_name());
            EXPECT_EQ(calls.back().slot, c.slot);
            // The recorded widget is the one that received the event, not the viewport around it.
            EXPECT_EQ(calls.back().widget, inside);
        }
    }

    // Outside a viewport only the text is pasted; a locked context takes no items.
    const size_t before = app().get_paste_calls().size();
    gui_test_send(*outside->router(), paste);
    // The last case left the global slot active, which takes no items anyway; with the local slot
    // back, only the locked context can be the reason that none arrive.
    viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
    context.set_private(true);
    gui_test_send(*inside->router(), paste);
    ASSERT_TRUE(pump_past_pastes());
    // Unlocked only after the pastes have run, so the context is private both when the event is
    // sent and when the timer fires.
    context.set_private(false);
    EXPECT_EQ(outside->pasted, (Names{"dropped text"}));
    EXPECT_EQ(app().get_paste_calls().size(), before);

    // A drop from a widget of this process is not deferred.
    GuiWidget::set_dnd_widget(outside);
    // The paste into the locked context still delivered its text, so the list is emptied before
    // checking that this drop adds nothing.
    inside->pasted.clear();
    gui_test_send(*inside->router(), paste);
    // The drag source is static state shared by all widgets; left set, it would make the next
    // paste look like a drop from this process too.
    GuiWidget::set_dnd_widget(nullptr);
    ASSERT_TRUE(pump_past_pastes());
    EXPECT_TRUE(inside->pasted.empty());

    // A widget destroyed before the timer: nothing runs, the job is freed.
    inside->pasted.clear();
    gui_test_send(*inside->router(), paste);
    // Destroyed with its paste still pending. The widget is deleted by the time of the check, so
    // only the application's list of calls can be read.
    inside->destroy();
    ASSERT_TRUE(pump_deletions());
    ASSERT_TRUE(pump_past_pastes());
    EXPECT_EQ(app().get_paste_calls().size(), before);
}

TEST_F(GuiAppCoreTest, MouseListenersAreAppliedAtTheNextTickAndHearTheRoutersMouseEvents)
{
    RecordingWidget* w = new RecordingWidget(*window, 0, 0, 50, 50);
    window->show();
    MouseLog log, other;
    app().add_mouse_listener(&MouseLog::listen, &log);
    GuiTestEvent move;
    move.event = FL_MOVE;
    gui_test_send(*w->router(), move);
    EXPECT_TRUE(log.events.empty());  // queued until the next tick
    ASSERT_TRUE(pump_ticks(1));
    // Six events go in and four names come out: the wheel and the key press are not passed to
    // mouse listeners.
    const int events[] = {FL_PUSH, FL_DRAG, FL_RELEASE, FL_MOVE, FL_MOUSEWHEEL, FL_KEYDOWN};
    for (const int e : events) {
        move.event = e;
        gui_test_send(*w->router(), move);
    }
    EXPECT_EQ(log.events, (Names{E::s_mouse_down, E::s_mouse_drag, E::s_mouse_up, E::s_mouse_move}));
    // Removed then added again in one batch: still there; two adds: two calls.
    app().remove_mouse_listener(&MouseLog::listen, &log);
    app().add_mouse_listener(&MouseLog::listen, &log);
    app().add_mouse_listener(&MouseLog::listen, &other);
    app().add_mouse_listener(&MouseLog::listen, &other);
    app().remove_mouse_listener(&MouseLog::listen, &window);  // never added: nothing
    // One tick applies the whole batch in order: "log" ends with one registration and "other" with
    // two, so a single move is heard once and twice.
    ASSERT_TRUE(pump_ticks(1));
    log.events.clear();
    move.event = FL_MOVE;
    gui_test_send(*w->router(), move);
    EXPECT_EQ(log.events, (Names{E::s_mouse_move}));
    EXPECT_EQ(other.events, (Names{E::s_mouse_move, E::s_mouse_move}));
    // Each removal takes back one add, so "other" needs two. The move sent afterwards must leave
    // the log at its single earlier entry.
    app().remove_mouse_listener(&MouseLog::listen, &log);
    app().remove_mouse_listener(&MouseLog::listen, &other);
    app().remove_mouse_listener(&MouseLog::listen, &other);
    ASSERT_TRUE(pump_ticks(1));
    gui_test_send(*w->router(), move);
    EXPECT_EQ(log.events, (Names{E::s_mouse_move}));
}

TEST_F(GuiAppCoreTest, RoutersDrawVisibleWidgetsInsideTheirClip)
{
    // Coordinates are those of the window, for nested widgets too. Red covers x 10 to 109 and y 10
    // to 89, so the part of green that can be seen is x 60 to 109 and y 50 to 89.
    PaintedWidget* red = new PaintedWidget(*window, 10, 10, 100, 80, FL_RED);
    PaintedWidget* green = new PaintedWidget(*red, 60, 50, 100, 100, FL_GREEN);  // cut by red's clip
    PaintedWidget* hidden = new PaintedWidget(*window, 200, 10, 50, 50, FL_BLUE);
    PaintedWidget* sliver = new PaintedWidget(*red, 109, 10, 20, 20, FL_YELLOW);  // one pixel left: not drawn
    hidden->hide();
    window->show();
    // Waits only for the two widgets that must be drawn; the hidden one and the sliver are
    // expected to stay at 0 draws.
    ASSERT_TRUE(pump_until([&] { return red->draws > 0 && green->draws > 0; }));
    const GuiTestCapture shot = gui_test_capture(*window->fl_window());
    ASSERT_EQ(shot.width, 300);
    // Writes the picture only when the environment variable names a folder; a failed run saves one
    // to the temporary folder at the end in any case.
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"))
        shot.write_png(std::string(folder) + "/routers_draw.png");
    // A point outside all the widgets gives the background colour, which the clipped and hidden
    // places are compared with.
    const uint32_t ground = shot.at(290, 190);
    EXPECT_NE(ground, 0xff0000u);
    EXPECT_EQ(shot.at(20, 20), 0xff0000u);
    EXPECT_EQ(shot.at(80, 70), 0x00ff00u);  // green inside red
    EXPECT_EQ(shot.at(120, 70), ground);    // green outside red: clipped
    EXPECT_EQ(shot.at(220, 30), ground);    // hidden
    // Column 109 is the last one of red and the first of the sliver, and row 15 lies in both, so
    // yellow here would mean that the sliver was drawn.
    EXPECT_EQ(shot.at(109, 15), 0xff0000u);   // the sliver is not drawn
    EXPECT_EQ(hidden->draws, 0);
    EXPECT_EQ(sliver->draws, 0);
    if (HasFailure()) shot.write_png(::testing::TempDir() + "routers_draw_failed.png");
}

TEST_F(GuiAppCoreTest, TheModalEventCheckRunsThePendingWorkAndTheWaitQuitsWithoutWindows)
{
    RecordingWidget* w = new RecordingWidget(*window, 0, 0, 50, 50);
    window->show();
    w->set_is_dirty(true);
    w->redraw();
    const int ticks_before = ticks();
    // No ticks are pumped by the test: this one call must bring the pending update and the redraw
    // through.
    app().check_for_events();
    EXPECT_EQ(w->updates, 1);
    EXPECT_EQ(w->redraws, 1);
    EXPECT_GT(ticks(), ticks_before);
    // With a quick-check flag: one short wait and one pass.
    app().set_quick_check(true);
    w->set_is_dirty(true);
    app().check_for_events();
    EXPECT_EQ(w->updates, 2);
    app().set_quick_check(false);

    // The interface's state, and the windows told of its change.
    app().disable();
    EXPECT_FALSE(app().is_enabled());
    app().enable();
    EXPECT_TRUE(app().is_enabled());

    window->destroy();
    // Set to null so that TearDown leaves the deleted window alone.
    window = nullptr;
    ASSERT_TRUE(pump_deletions());
    // The wait below may ask the application to stop only because FLTK has no window left, so this
    // is checked first.
    ASSERT_EQ(Fl::first_window(), nullptr);
    EXPECT_FALSE(app().is_stopping());
    app().on_wait(1);
    EXPECT_TRUE(app().is_stopping());
}

TEST_F(GuiAppCoreTest, ADestroyedWidgetLosesItsConnectionsAndItsHandlesReadNull)
{
    RecordingWidget* w = new RecordingWidget(*window, 0, 0, 50, 50);
    w->listen({E::s_mouse_down});
    RecordingWidget* listener = new RecordingWidget(*window, 60, 0, 10, 10);
    const GuiWidgetHandle handle(*w);
    EXPECT_EQ(handle.get(), w);
    w->raise_event(E::s_mouse_down);
    EXPECT_EQ(w->raised.size(), 1u);
    w->destroy();
    // The handle reads null as soon as destroy() returns. No deletion has been pumped yet, so the
    // raw pointer may still be used to raise the event, and the count of 1 shows that the
    // connection is gone.
    EXPECT_EQ(handle.get(), nullptr);
    w->raise_event(E::s_mouse_down);
    EXPECT_EQ(w->raised.size(), 1u);
    // Deleting a widget that was never destroyed clears its handles too.
    const GuiWidgetHandle other(*listener);
    // Only the window is destroyed here; the listener goes as its child when the deletions run,
    // without a destroy() of its own.
    window->destroy();
    window = nullptr;
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(other.get(), nullptr);
}

TEST_F(GuiAppCoreTest, ImageViewDisplayPreferencesRaiseTheirEventEvenUnchanged)
{
    // The starting values matter: 0.5 is set again below, which makes that call the unchanged one.
    EXPECT_TRUE(app().get_image_view_bilinear_filtering());
    EXPECT_EQ(app().get_image_view_overscan_opacity(), 0.5f);
    Names raised;
    // Captures nothing, so the unary plus can turn it into the plain function pointer used to
    // connect and disconnect; the list of names travels through the data pointer.
    const auto record = [](EventObject&, const CoreString& event, void* names) {
        static_cast<Names*>(names)->push_back(event.get_data());
    };
    for (const char* event : {"EVT_ID_APPLICATION_BILINEAR_FILTERING_CHANGED", "EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED"})
        EventObject::connect(app(), event, +record, &raised);
    app().set_image_view_bilinear_filtering(false);
    app().set_image_view_overscan_opacity(0.5f);
    app().set_image_view_overscan_opacity(0.25f);
    EXPECT_FALSE(app().get_image_view_bilinear_filtering());
    EXPECT_EQ(app().get_image_view_overscan_opacity(), 0.25f);
    // Three calls give three events in call order, the middle one for an opacity that stayed at
    // 0.5.
    EXPECT_EQ(raised, (Names{"EVT_ID_APPLICATION_BILINEAR_FILTERING_CHANGED", "EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED",
                             "EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED"}));
    // Disconnected before the end because the data pointer refers to a local list, while the
    // application lives on into TearDown.
    for (const char* event : {"EVT_ID_APPLICATION_BILINEAR_FILTERING_CHANGED", "EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED"})
        EventObject::disconnect(app(), event, +record, &raised);
}
