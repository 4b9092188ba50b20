// The widget operations other threads may call, and the draw lock.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <atomic>
#include <thread>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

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
    const int updates = w->updates;
    ASSERT_TRUE(pump_ticks(3));
    stop = true;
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
                acquired_in_phase = phase.load();
                get_application().unlock_draw();
            });
            while (!asking.load()) std::this_thread::yield();
            for (int i = 0; i < 20000; ++i) std::this_thread::yield();
            // The same thread takes the lock again without blocking.
            get_application().lock_draw();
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
