// The widget operations other threads may call, and the draw lock.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <atomic>
#include <thread>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Threads started by the tests mark widgets dirty, ask for redraws, report progress or take the
// draw lock while the test's own thread pumps the application. The ticks turn the marks into
// update and redraw calls, which the widgets count, so the tests compare counts or a recorded
// phase. Started threads use raw widget pointers, so they are joined before the window is
// destroyed.
class GuiAppThreadsTest : public GuiAppTest {};

} // namespace

TEST_F(GuiAppThreadsTest, DirtyMarksFromEightThreadsGiveOneUpdatePerTick)
{
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    RecordingWidget* w = new RecordingWidget(*window, 0, 0, 50, 50);
    window->show();
    for (int round = 1; round <= 3; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([w] {
                for (int i = 0; i < 200; ++i) {
                    w->set_is_dirty(true);
                    w->redraw();
                    (void)w->get_is_dirty();
                }
            });
        }
        // Joining first puts all 1600 marks of the round (8 threads times 200) ahead of the next
        // tick. Marks still arriving during the ticks could rightly cause a second update and
        // spoil the exact count.
        for (std::thread& t : threads) t.join();
        ASSERT_TRUE(pump_ticks(2));
        EXPECT_EQ(w->updates, round);
        EXPECT_EQ(w->redraws, round);
    }

    // Marks racing the ticks and the widget's destruction: once destroyed it
    // is never updated again. Deletion stays locked while the threads hold
    // the widget.
    app().on_quit();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([w, &stop] {
            while (!stop.load()) {
                w->set_is_dirty(true);
                w->redraw();
            }
        });
    }
    ASSERT_TRUE(pump_ticks(3));
    w->destroy();
    // Taken right after destroy while the workers still mark, so an update in the next three ticks
    // would change the count.
    const int updates = w->updates;
    ASSERT_TRUE(pump_ticks(3));
    stop = true;
    // The workers hold a raw pointer to w, so they must end before on_start undoes on_quit.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(w->updates, updates);
    EXPECT_FALSE(w->get_is_dirty());
    app().on_start();
    window->destroy();
}

TEST_F(GuiAppThreadsTest, RouterDrawsHoldTheDrawLockThatAnotherThreadsLockDrawWaitsFor)
{
    // While the widget draws, another thread asks for the draw lock; it gets
    // it only once the router's draw has let go.
    struct Drawing : RecordingWidget {
        using RecordingWidget::RecordingWidget;
        void draw(GuiDc&) override
        {
            if (other.joinable()) return;
            phase = 1;
            other = std::thread([this] {
                asking = true;
                get_application().lock_draw();
                // Reads 1 if the lock came free during the draw and 2 if it came afterwards; -1
                // would mean it was never acquired.
                acquired_in_phase = phase.load();
                get_application().unlock_draw();
            });
            while (!asking.load()) std::this_thread::yield();
            // asking is set just before lock_draw, so it does not prove that the thread is blocked
            // yet. The yields give it time to reach the lock, and to record phase 1 if the lock
            // were free.
            for (int i = 0; i < 20000; ++i) std::this_thread::yield();
            // The same thread takes the lock again without blocking.
            get_application().lock_draw();
            // If this inner unlock gave up the router's hold too, the other thread could get in
            // while phase is still 1.
            get_application().unlock_draw();
            phase = 2;
            ++draws;
        }
        std::thread other;
        std::atomic<int> phase{0};
        std::atomic<bool> asking{false};
        std::atomic<int> acquired_in_phase{-1};
        std::atomic<int> draws{0};
    };
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    Drawing* w = new Drawing(*window, 0, 0, 50, 50);
    window->show();
    ASSERT_TRUE(pump_until([&] { return w->draws.load() > 0; }));
    w->other.join();
    EXPECT_EQ(w->acquired_in_phase.load(), 2);
    window->destroy();
}

namespace {

// Records the pass of each update and redraw, and what ran off the GUI thread.
class PassWidget : public GuiWidget {
public:
    PassWidget(GuiWidget& parent, const int& x, const int& y, const int* pass, const std::thread::id& gui)
        : GuiWidget(parent, x, y, 4, 4), m_pass(pass), m_gui(gui)
    {
    }
    void widget_update() override { record(m_last_update); }
    void widget_redraw() override
    {
        record(m_last_redraw);
        GuiWidget::widget_redraw();
    }
    void draw(GuiDc&) override
    {
        if (std::this_thread::get_id() != m_gui) ++off_thread;
    }
    int updates = 0, redraws = 0, twice = 0, off_thread = 0;

private:
    // The address of last decides which counter grows. With the pass at 5, a first update stores 5
    // in m_last_update; a second one before the pass reaches 6 finds 5 there and adds to twice. A
    // redraw has its own slot, and the initial -1 never matches a pass.
    void record(int& last)
    {
        if (std::this_thread::get_id() != m_gui) ++off_thread;
        if (last == *m_pass) ++twice;
        last = *m_pass;
        ++(&last == &m_last_update ? updates : redraws);
    }
    const int* m_pass;
    std::thread::id m_gui;
    int m_last_update = -1, m_last_redraw = -1;
};

// Reaches the progress hook the application's progress bars call.
struct ProgressAccess : GuiApp {
    // Naming the member through the derived struct satisfies the rule for protected access, yet
    // the pointer keeps the type of the class that declares the member, so it can be applied to a
    // plain GuiApp.
    static void progress(GuiApp& app) { (app.*(&ProgressAccess::progress_update))(); }
};

} // namespace

TEST_F(GuiAppThreadsTest, EightThreadsQueueAThousandWidgetsAndReportProgressWhilePassesRun)
{
    TestWindow* window = new TestWindow(app(), 40, 40, 400, 400);
    const std::thread::id gui = std::this_thread::get_id();
    // Passes done, counted at the end of each pass, read by the widgets.
    int pass = 0;
    struct Counter {
        static void on_pass(EventObject&, const CoreString&, void* pass) { ++*static_cast<int*>(pass); }
    };
    // The client data is the address of a local, so the connection must be undone before the test
    // returns.
    EventObject::connect(app(), GuiEvents::s_application_idle, &Counter::on_pass, &pass);
    std::vector<PassWidget*> widgets;
    for (int i = 0; i < 1000; ++i) widgets.push_back(new PassWidget(*window, (i % 40) * 10, (i / 40) * 10, &pass, gui));
    window->show();
    ASSERT_TRUE(pump_ticks(2));
    std::atomic<int> running{8};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The strides overlap: widget 6 is marked by threads 0, 3 and 6, widget 5 by
                // threads 2 and 5. Starts 0, 1 and 2 already cover every widget.
                for (size_t i = t; i < widgets.size(); i += 3) {
                    widgets[i]->set_is_dirty(true);
                    widgets[i]->redraw();
                }
                ProgressAccess::progress(app());
            }
            --running;
        });
    }
    bool always_enabled = true;
    ASSERT_TRUE(pump_until([&] {
        always_enabled = always_enabled && app().is_enabled();
        return running.load() == 0;
    }));
    for (std::thread& t : threads) t.join();
    // Marks made after the last pass are still pending; these ticks deliver them before the counts
    // are read.
    ASSERT_TRUE(pump_ticks(2));
    EventObject::disconnect(app(), GuiEvents::s_application_idle, &Counter::on_pass, &pass);
    EXPECT_TRUE(always_enabled);
    EXPECT_TRUE(app().is_enabled());
    int twice = 0, off_thread = 0, never = 0;
    for (const PassWidget* w : widgets) {
        twice += w->twice;
        off_thread += w->off_thread;
        never += (w->updates == 0 || w->redraws == 0) ? 1 : 0;
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(off_thread, 0);
    EXPECT_EQ(never, 0);
    window->destroy();
}
