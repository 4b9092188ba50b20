// The application's passes fired one at a time through the host's timer
// hook: coalescing, deferred deletion and its locks, the modal event check
// (its stopwatch and waits through the seam, so counted, never timed), the
// stopping flag, and what the application owns.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_application/app_associations.h"
#include "qd_components/component_factory.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_system/sys_statistic.h"
#include "qd_texture_util/texture_evaluator_manager.h"

namespace {

// Drives an application's redraw and idle passes by firing its pending timers by hand, and checks
// what each pass updates, redraws, deletes or leaves for a later one. Test widgets count their
// updates and redraws, or write a name into a shared log from their destructor, so a test can tell
// in which pass an object went. The modal event check reads a clock and waits through functions
// the test supplies, which makes its steps countable. One test builds its own application to watch
// its start and end; the others share a fixture that resets the seam and flags before it destroys
// its window.
typedef std::vector<std::string> Names;
namespace E = GuiEvents;

// Widgets that report their deletion.
struct Deleted {
    // In order of destruction. An object deleted twice would appear twice, so tests that care
    // about this compare the whole vector and do not use has().
    std::vector<std::string> names;
    bool has(const std::string& name) const
    {
        for (const std::string& n : names)
            if (n == name) return true;
        return false;
    }
};

// Writes to the log by reference from its destructor. With a log local to a test body, the widget
// must be deleted before that body returns, because the fixture destroys its window only in
// TearDown.
class WatchedWidget : public RecordingWidget {
public:
    WatchedWidget(GuiWidget& parent, Deleted& log, const char* name)
        : RecordingWidget(parent, 0, 0, 10, 10), m_log(log), m_name(name)
    {
    }
    ~WatchedWidget() override
    {
        m_log.names.push_back(m_name);
        // Queues another widget while a deletion pass is running, which is the case where a pass
        // could trip over its own list.
        if (destroy_on_delete) destroy_on_delete->destroy();
    }
    // Not owned. The widget named here must still exist when this one's destructor runs.
    GuiWidget* destroy_on_delete = nullptr;

private:
    Deleted& m_log;
    std::string m_name;
};

// Joins the application's list of top windows when constructed and needs no owner in the test. The
// log has to outlive it, as with WatchedWidget.
class WatchedWindow : public TestWindow {
public:
    WatchedWindow(GuiApp& app, Deleted& log, const char* name) : TestWindow(app, 10, 10, 100, 100), m_log(log), m_name(name)
    {
    }
    ~WatchedWindow() override { m_log.names.push_back(m_name); }

private:
    Deleted& m_log;
    std::string m_name;
};

// The modal event check's stopwatch and wait: each wait moves the clock on.
struct FakeClock {
    // Starts well above zero, so a check that compared the bare reading with its limit, and not
    // the time since its own start, would stop at once and give a wrong number of waits.
    uint64_t now = 1000;
    // Milliseconds added by each wait, whatever length was asked for; a large step plays a slow
    // machine.
    uint64_t step = 1;
    int waits = 0;
    double waited = 0.0;
    // The seam takes plain functions plus a context pointer, so the clock must stay alive for as
    // long as an event check can run.
    static uint64_t read(void* self) { return static_cast<FakeClock*>(self)->now; }
    static void wait(const double& seconds, void* self)
    {
        FakeClock& c = *static_cast<FakeClock*>(self);
        ++c.waits;
        c.waited += seconds;
        c.now += c.step;
    }
};

class GuiAppLoopTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 300, 200);
    }
    void TearDown() override
    {
        // Comes first because the seam may still hold the address of a FakeClock that was local to
        // the finished test body.
        app().set_event_check_seam(nullptr, nullptr, nullptr);
        // While the flag is set the redraw pass does not arm its timer again, and some tests end
        // with it set.
        app().set_stopping(false);
        app().set_quick_check(false);
        // Null when the test has destroyed the window itself.
        if (window) window->destroy();
        GuiAppTest::TearDown();
    }
    // One redraw and one idle pass (and any other timer pending).
    void fire() { app().fire_pending_timers(); }
    // Handed over with destroy(); the memory goes in a later idle pass. A test that destroys it
    // early must set this to null.
    TestWindow* window = nullptr;
};

// A listener is known by its function and context together: two logs can share listen(), and
// removing one leaves the other in place.
struct MouseLog {
    Names events;
    // When set, each event heard asks for the removal again, so two events before it takes effect
    // ask twice.
    GuiApp* remove_self_from = nullptr;
    static void listen(GuiWidget&, const CoreString& event, void* self)
    {
        MouseLog& log = *static_cast<MouseLog*>(self);
        log.events.push_back(event.get_data());
        if (log.remove_self_from) log.remove_self_from->remove_mouse_listener(&MouseLog::listen, &log);
    }
};

} // namespace

TEST_F(GuiAppLoopTest, APassUpdatesAndRedrawsEachQueuedWidgetOnceAndWhatItQueuesWaitsForTheNext)
{
    // Marks another widget from inside its own update, when the pass is already working through
    // its queue.
    struct Queuer : RecordingWidget {
        using RecordingWidget::RecordingWidget;
        void widget_update() override
        {
            RecordingWidget::widget_update();
            if (other) other->redraw();
            if (other) other->set_is_dirty(true);
        }
        GuiWidget* other = nullptr;
    };
    RecordingWidget* plain = new RecordingWidget(*window, 0, 0, 20, 20);
    Queuer* queuer = new Queuer(*window, 30, 0, 20, 20);
    RecordingWidget* later = new RecordingWidget(*window, 60, 0, 20, 20);
    queuer->other = later;
    Deleted deleted;
    WatchedWidget* gone = new WatchedWidget(*window, deleted, "gone");
    window->show();
    // Gets the drawing caused by show() out of the way. Redraws are therefore compared with counts
    // taken after it, while updates are compared with plain numbers, as nothing has been marked
    // dirty yet.
    ASSERT_TRUE(pump_ticks(1));
    const int plain_redraws = plain->redraws, later_redraws = later->redraws;

    // Three redraw requests and two dirty marks have to fold into one redraw and one update.
    for (int i = 0; i < 3; ++i) plain->redraw();
    plain->set_is_dirty(true);
    plain->set_is_dirty(true);
    queuer->set_is_dirty(true);
    gone->redraw();
    gone->set_is_dirty(true);
    gone->destroy();  // queued, then destroyed: never touched, deleted once
    fire();
    EXPECT_EQ(plain->updates, 1);
    EXPECT_EQ(plain->redraws, plain_redraws + 1);
    EXPECT_EQ(queuer->updates, 1);
    // The queuer asked for this during the pass, so it belongs to the next one. A pass that also
    // took new entries might never end if two widgets kept marking each other.
    EXPECT_EQ(later->updates, 0);
    EXPECT_EQ(later->redraws, later_redraws);
    EXPECT_TRUE(deleted.has("gone"));
    fire();
    EXPECT_EQ(plain->updates, 1);
    EXPECT_EQ(later->updates, 1);
    EXPECT_EQ(later->redraws, later_redraws + 1);
}

// Leaving the list of top windows and losing the memory are separate moments: destroy() does the
// first at once, and an idle pass does the second, but not between on_quit() and on_start().
TEST_F(GuiAppLoopTest, DestroyedWindowsLeaveAtOnceAndAreDeletedOnlyWhileDeletionIsUnlocked)
{
    Deleted deleted;
    WatchedWindow* a = new WatchedWindow(app(), deleted, "a");
    const unsigned int count = app().get_top_windows().get_count();
    ASSERT_EQ(app().get_top_windows()[count - 1], a);
    app().on_quit();
    a->destroy();
    EXPECT_EQ(app().get_top_windows().get_count(), count - 1);
    EXPECT_EQ(app().get_top_windows().find(a), CoreVector<GuiWindow*>::npos);
    // Several passes, so that a deletion that is merely one pass late is not mistaken for a locked
    // one.
    for (int i = 0; i < 3; ++i) fire();
    EXPECT_FALSE(deleted.has("a"));  // after on_quit nothing goes
    app().on_start();
    fire();
    EXPECT_TRUE(deleted.has("a"));

    // A quick check unlocks deletion, even after on_quit.
    WatchedWindow* b = new WatchedWindow(app(), deleted, "b");
    FakeClock clock;
    app().set_event_check_seam(&FakeClock::read, &FakeClock::wait, &clock);
    app().on_quit();
    b->destroy();
    // Shows that the lock holds for this window too, so its later deletion is owed to the quick
    // check.
    fire();
    EXPECT_FALSE(deleted.has("b"));
    app().set_quick_check(true);
    app().check_for_events();
    app().set_quick_check(false);
    // The window may go during the check or in this pass; the test asks only that it is gone by
    // now.
    fire();
    EXPECT_TRUE(deleted.has("b"));
    app().on_start();
}

// Needs an application of its own, since the fixture's already deletes in its passes and could not
// show the state before on_start().
TEST(GuiAppLife, NothingIsDeletedBeforeOnStartAndTheApplicationDestroysAllItMade)
{
    Deleted deleted;
    {
        GuiApp app;
        EXPECT_EQ(app.get_type(), AppBase::TYPE_GUI);
        WatchedWindow* early = new WatchedWindow(app, deleted, "early");
        early->destroy();
        EXPECT_EQ(app.get_top_windows().get_count(), 0u);
        app.fire_pending_timers();
        EXPECT_FALSE(deleted.has("early"));
        // Shared windows and what they make go with the application (the
        // leak checker sees what stays).
        app.get_file_browser();
        app.get_browser_picker();
        app.get_color_dialog();
        // Kept in no variable and never destroyed here, so the application's destructor has to
        // delete it.
        new WatchedWindow(app, deleted, "open");
        // The manager exists from on_start() to on_quit(), so whatever needs it must run between
        // the two.
        EXPECT_FALSE(TextureEvaluatorManager::is_initialized());
        app.on_start();
        EXPECT_TRUE(TextureEvaluatorManager::is_initialized());
        EXPECT_EQ(TextureEvaluatorManager::get_application(), &app);
        app.on_quit();
        EXPECT_FALSE(TextureEvaluatorManager::is_initialized());
    }
    // on_start unlocks deletion and runs ready timers: on a loaded machine
    // "early" can go there, before the application's end.
    Names names = deleted.names;
    std::sort(names.begin(), names.end());
    // Sorting drops the order but keeps repeats, so this still proves that each window went
    // exactly once.
    EXPECT_EQ(names, (Names{"early", "open"}));
    // Gives FLTK a turn after the application is gone; a ready timer still registered would call
    // into the destroyed object here.
    Fl::check();
}

TEST_F(GuiAppLoopTest, AWidgetDestroyedByADeletedOneWaitsForTheNextPassAndIsDeletedOnce)
{
    Deleted deleted;
    WatchedWidget* first = new WatchedWidget(*window, deleted, "first");
    WatchedWidget* second = new WatchedWidget(*window, deleted, "second");
    first->destroy_on_delete = second;
    first->destroy();
    // The second call must not add a second queue entry, which would delete memory already freed.
    first->destroy();
    fire();
    EXPECT_EQ(deleted.names, (Names{"first"}));
    fire();
    EXPECT_EQ(deleted.names, (Names{"first", "second"}));
    // An empty round: an entry left in the queue would show up now.
    fire();
    EXPECT_EQ(deleted.names, (Names{"first", "second"}));
}

// A window's destructor destroys its children, which wait for the next idle
// pass: until then their descendants must not call handlers that read the
// window, nor be updated or drawn.
TEST_F(GuiAppLoopTest, DescendantsOfADestroyedWidgetAreNeitherConnectedNorUpdatedUntilTheyGo)
{
    struct Reader {
        static void on_event(EventObject&, const CoreString&, void* data)
        {
            auto& self = *static_cast<Reader*>(data);
            ++self.calls;
            self.title = self.window->get_title().get_data();  // freed memory once the window went
        }
        GuiWindow* window = nullptr;
        int calls = 0;
        std::string title;
    };
    Deleted deleted;
    WatchedWindow* other = new WatchedWindow(app(), deleted, "window");
    // The window's destructor destroys only this direct child. The two widgets below it get no
    // destroy() of their own at that point, so they must be silenced through their ancestor.
    WatchedWidget* child = new WatchedWidget(*other, deleted, "child");
    // Not a watched type, so its deletion adds no name: four objects go, but the log ends with
    // three names.
    RecordingWidget* grandchild = new RecordingWidget(*child, 0, 0, 10, 10);
    WatchedWidget* deepest = new WatchedWidget(*grandchild, deleted, "deepest");
    Reader reader;
    reader.window = other;
    EventObject::connect(*grandchild, E::s_mouse_down, &Reader::on_event, &reader);
    EventObject::connect(*deepest, E::s_mouse_down, &Reader::on_event, &reader);
    grandchild->raise_event(E::s_mouse_down);
    // Proves that the handler is connected; without this, the unchanged count further down would
    // mean nothing.
    ASSERT_EQ(reader.calls, 1);

    other->destroy();
    fire();
    ASSERT_EQ(deleted.names, (Names{"window"}));  // its child waits one more pass
    app().on_quit();  // deletion waits while the test reads the widgets
    grandchild->raise_event(E::s_mouse_down);
    deepest->raise_event(E::s_mouse_down);
    EXPECT_EQ(reader.calls, 1);
    // Marking or redrawing such a widget is allowed but must have no effect when the pass comes.
    grandchild->set_is_dirty(true);
    deepest->redraw();
    fire();
    EXPECT_EQ(grandchild->updates, 0);
    EXPECT_EQ(deepest->redraws, 0);
    app().on_start();
    fire();
    // All went in that pass, each once (ASan would see a second deletion).
    EXPECT_EQ(deleted.names, (Names{"window", "child", "deepest"}));
}

TEST_F(GuiAppLoopTest, TheModalCheckStepsUntilItsStopwatchReadsSixteenAndKeepsOneRedrawTimer)
{
    RecordingWidget* w = new RecordingWidget(*window, 0, 0, 20, 20);
    // The timer count is taken after a pass has run, when the timers that re-arm themselves are
    // pending again.
    ASSERT_TRUE(pump_ticks(1));
    const unsigned int timers = app().get_pending_timer_count();
    // Waits go on until the clock has moved 16 from its start. At 5 ms a wait it has moved 5, 10,
    // 15 and then 20, so the fourth wait ends it. A quick check stops after one wait, although the
    // clock has moved only 1.
    const struct {
        const char* name;
        uint64_t step;  // ms the clock moves per wait
        bool quick;
        int waits;
    } cases[] = {
        {"1 ms a wait", 1, false, 16},
        {"5 ms a wait", 5, false, 4},
        {"16 ms a wait", 16, false, 1},
        {"quick check", 1, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a new clock, so the seam is set again each time; the previous address is
        // dead.
        FakeClock clock;
        clock.step = c.step;
        app().set_event_check_seam(&FakeClock::read, &FakeClock::wait, &clock);
        app().set_quick_check(c.quick);
        const int updates = w->updates, before = ticks();
        w->set_is_dirty(true);
        app().check_for_events();
        app().set_quick_check(false);
        EXPECT_EQ(clock.waits, c.waits);
        // Every wait asks for one millisecond, however far the clock then moves.
        EXPECT_DOUBLE_EQ(clock.waited, 0.001 * c.waits);
        // The first step uses up the dirty mark and the later steps find nothing to update.
        EXPECT_EQ(w->updates, updates + 1);
        // One pass a step, each re-arming the redraw timer: still one timer.
        EXPECT_EQ(ticks() - before, c.waits);
        EXPECT_EQ(app().get_pending_timer_count(), timers);
    }
    // A forced quick check is one too.
    FakeClock clock;
    app().set_event_check_seam(&FakeClock::read, &FakeClock::wait, &clock);
    app().set_quick_check_forced(true);
    app().check_for_events();
    // Has to be cleared here, since this fixture's TearDown resets only the plain quick check
    // flag.
    app().set_quick_check_forced(false);
    EXPECT_EQ(clock.waits, 1);
}

TEST_F(GuiAppLoopTest, AModalLoopInsideAnUpdateLeavesDeletionAndRedrawsRunning)
{
    // The loop's own timers fire while the outer pass runs: both passes are
    // refused then, and must come back.
    struct Modal : RecordingWidget {
        using RecordingWidget::RecordingWidget;
        void widget_update() override
        {
            RecordingWidget::widget_update();
            if (!open_loop) return;
            // Cleared before the loop starts, so that another update of this widget cannot open a
            // second loop inside it.
            open_loop = false;
            for (int i = 0; i < 3; ++i) {
                get_application().check_for_events();
                // Fires timers while the outer redraw pass is still on the stack. A pass called
                // this way does no work but must arm its timer again, or no later pass would come.
                refused += get_application().fire_pending_timers();
            }
        }
        bool open_loop = true;
        unsigned int refused = 0;
    };
    FakeClock clock;
    app().set_event_check_seam(&FakeClock::read, &FakeClock::wait, &clock);
    Modal* modal = new Modal(*window, 0, 0, 20, 20);
    RecordingWidget* w = new RecordingWidget(*window, 30, 0, 20, 20);
    ASSERT_TRUE(pump_ticks(1));
    modal->set_is_dirty(true);
    fire();
    EXPECT_EQ(modal->updates, 1);
    // Three rounds with at least one timer each.
    EXPECT_GE(modal->refused, 3u);

    // The outer pass is over. A timer that was not armed again, or a busy mark still set, would
    // leave this widget undeleted or the other one without its update.
    Deleted deleted;
    WatchedWidget* gone = new WatchedWidget(*window, deleted, "gone");
    gone->destroy();
    w->set_is_dirty(true);
    fire();
    EXPECT_TRUE(deleted.has("gone"));
    EXPECT_EQ(w->updates, 1);
}

// The flag does not cancel a timer already armed: that pass runs and does its work, and only the
// arming at its end is left out.
TEST_F(GuiAppLoopTest, TheStoppingFlagRunsTheRedrawPassOnceMoreAndLeavesItUnarmed)
{
    RecordingWidget* w = new RecordingWidget(*window, 0, 0, 20, 20);
    ASSERT_TRUE(pump_ticks(1));
    const unsigned int timers = app().get_pending_timer_count();
    app().set_stopping(true);
    w->set_is_dirty(true);
    const int before = ticks();
    fire();
    EXPECT_EQ(ticks(), before + 1);
    EXPECT_EQ(w->updates, 1);
    EXPECT_EQ(app().get_pending_timer_count(), timers - 1);  // the idle pass only
    // This mark stays in the queue, because no redraw pass is left to take it.
    w->set_is_dirty(true);
    fire();
    EXPECT_EQ(ticks(), before + 1);
    EXPECT_EQ(w->updates, 1);
}

TEST_F(GuiAppLoopTest, EnableAndDisableRedrawTheWindowsOnlyOnAChange)
{
    struct Counted : TestWindow {
        using TestWindow::TestWindow;
        void widget_redraw() override
        {
            ++redraws;
            TestWindow::widget_redraw();
        }
        int redraws = 0;
    };
    Counted* counted = new Counted(app(), 400, 40, 100, 100);
    counted->show();
    ASSERT_TRUE(pump_ticks(2));
    // The rows depend on their order: each starts from the state the row before it left, and the
    // first relies on the application being enabled from the beginning.
    const struct {
        const char* name;
        void (GuiApp::*call)();
        bool enabled;
        int redraws;
    } steps[] = {
        {"enable when enabled", &GuiApp::enable, true, 0},
        {"disable", &GuiApp::disable, false, 1},
        {"disable when disabled", &GuiApp::disable, false, 0},
        {"enable", &GuiApp::enable, true, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const int before = counted->redraws;
        (app().*s.call)();
        fire();
        EXPECT_EQ(app().is_enabled(), s.enabled);
        // The counter runs on through all rows, so only the difference belongs to this call.
        EXPECT_EQ(counted->redraws - before, s.redraws);
    }
    counted->destroy();
}

TEST_F(GuiAppLoopTest, OnWaitWithoutLimitQuitsAtOnceWhenNoWindowIsLeft)
{
    window->destroy();
    // Keeps TearDown from using a window that is already deleted.
    window = nullptr;
    // The first pass deletes the window, the second whatever its destructor destroyed.
    fire();
    fire();
    // Asserted, because with a window still open the unlimited wait below might not return.
    ASSERT_EQ(Fl::first_window(), nullptr);
    EXPECT_FALSE(app().is_stopping());
    app().on_wait(4294967295u);
    EXPECT_TRUE(app().is_stopping());
}

TEST_F(GuiAppLoopTest, AListenerRemovingItselfDuringDispatchHearsUntilTheNextBatch)
{
    RecordingWidget* w = new RecordingWidget(*window, 0, 0, 50, 50);
    MouseLog leaving, staying;
    leaving.remove_self_from = &app();
    app().add_mouse_listener(&MouseLog::listen, &leaving);
    app().add_mouse_listener(&MouseLog::listen, &staying);
    // Removals take effect in a pass and not at the call; one runs here too, so that both logs are
    // listening before the first event.
    fire();
    GuiTestEvent move;
    move.event = FL_MOVE;
    gui_test_send(*w->router(), move);
    gui_test_send(*w->router(), move);  // the removal is still queued
    fire();
    gui_test_send(*w->router(), move);
    // Two moves come before the pass that applies the removal and the third comes after it: two
    // events here, three in the other log.
    EXPECT_EQ(leaving.events, (Names{E::s_mouse_move, E::s_mouse_move}));
    EXPECT_EQ(staying.events, (Names{E::s_mouse_move, E::s_mouse_move, E::s_mouse_move}));
    // The log is a local variable, so the application must drop its pointer before the test
    // returns; the pass that follows carries that out.
    app().remove_mouse_listener(&MouseLog::listen, &staying);
    fire();
}

TEST_F(GuiAppLoopTest, AccessorsMemoryAndStatistics)
{
    EXPECT_EQ(app().get_foreground_color(), RUzuzVec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(app().get_background_color(), RUzuzVec3<double>(1.0, 1.0, 1.0));
    EXPECT_TRUE(app().get_clipboard().is_empty());
    app().set_clipboard("copied");
    EXPECT_EQ(app().get_clipboard(), "copied");
    EXPECT_FLOAT_EQ(app().get_font_size_factor(), 1.0f);
    // The cast relies on a GUI application holding this derived type of associations.
    EXPECT_EQ(app().get_associations_file_path(),
              static_cast<AppOpenWithAssociations&>(app().get_associations()).get_user_filename());
    EXPECT_NE(app().get_component_factory().find_interface("icon"), nullptr);

    // The window of the last event's widget, through its parents.
    RecordingWidget* inner = new RecordingWidget(*window, 0, 0, 50, 50);
    RecordingWidget* leaf = new RecordingWidget(*inner, 0, 0, 10, 10);
    GuiTestEvent move;
    move.event = FL_MOVE;
    gui_test_send(*leaf->router(), move);
    EXPECT_EQ(app().get_event_window(), window);
    GuiWindow* made = app().create_window(5, 6, 70, 80, "made");
    EXPECT_EQ(made->get_width(), 70);
    EXPECT_EQ(app().get_top_windows()[app().get_top_windows().get_count() - 1], made);

    unsigned long long windows = 0;
    // Covers the fixture's window as well as the one just made.
    for (const GuiWindow* w : app().get_top_windows()) windows += w->get_memory_size();
    EXPECT_EQ(app().get_widgets_memory_size(), windows);
    SysStatistic statistic;
    app().get_statistics(statistic);
    EXPECT_EQ(statistic.application.widgets, windows);
    EXPECT_EQ(statistic.application.image_history, app().get_image_history()->get_memory_size());
    // Only a lower bound, as the total may include other parts such as the image history.
    EXPECT_GE(statistic.application.total_memory_size, windows + statistic.application.core);
    made->destroy();
}
