// Thumbnail resizes on the application's workers: a resizer is queued at
// most once, serves the latest request, and is freed exactly once whether
// its owner goes before, during or after the run.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/item_views/gui_image_thumbnail.h"
#include "qd_gui/item_views/gui_thumbnail_resize_task.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_img/image_canvas.h"
#include "qd_system/sys_thread_manager.h"

namespace {

// A latch the test opens; tasks and callbacks wait on it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Counts arrivals and is never reset, and open never goes back to false, so a Gate serves one
    // use: whoever enters after release passes straight through.
    int entered = 0;
    bool open = false;
    void enter()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        // Both sides wait on the one cv, so notifying a single waiter could wake another held task
        // and leave wait_entered asleep.
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    void wait_entered(const int& count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return entered >= count; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

class GateTask : public SysThreadTask {
public:
    explicit GateTask(Gate& gate) : m_gate(gate) {}
    void run(const unsigned int&) override { m_gate.enter(); }

private:
    // Held by reference: the gate must outlive the task, so the test has to wait for its tasks
    // before its gates leave scope.
    Gate& m_gate;
};

struct Results {
    std::atomic<int> calls{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    Gate* hold = nullptr;  // the callback waits here when set
};

void on_result(const ImageHandle& result, void* client)
{
    Results& r = *static_cast<Results*>(client);
    r.width = result->get_width();
    r.height = result->get_height();
    // Counted after the size is stored and before the wait, so a result already shows in calls
    // while the callback is held.
    r.calls.fetch_add(1);
    if (r.hold) r.hold->enter();
}

class ThumbnailResizeThreadsTest : public GuiAppTest {
protected:
    // Occupies every worker, so what is queued next stays queued.
    void block_workers(Gate& gate)
    {
        const int count = int(app().get_thread_manager().get_thread_count());
        for (int i = 0; i < count; ++i) app().run_thread_task(*std::make_unique<GateTask>(gate).release(), true, false);
        // Once as many tasks as workers sit in the gate, no worker is left to take more. Before
        // that, one could still pick up the next request.
        gate.wait_entered(count);
    }
    // Call this with the gates open; a task still held in one would keep it from returning.
    void wait_for_tasks() { app().get_task_manager()->wait_until_completed(); }
};

} // namespace

TEST_F(ThumbnailResizeThreadsTest, QueuedRunAndReleaseFreeOnceInEveryOrder)
{
    const ImageHandle source(64, 32, 4);
    enum Release { WHILE_QUEUED, WHILE_RUNNING, AFTER_RUN };
    struct Case {
        const char* name;
        Release release;
        int requests;  // made while queued
        int calls;
        int width, height;  // of the one result
    };
    // The third row asks for 10 by 5 and then 20 by 10 before a worker is free. One call with 20
    // by 10 shows that the later request replaced the earlier one.
    const Case cases[] = {
        {"destroyed while queued", WHILE_QUEUED, 1, 0, 0, 0},
        {"destroyed while queued after two requests", WHILE_QUEUED, 2, 0, 0, 0},
        {"requested twice while queued", AFTER_RUN, 2, 1, 20, 10},
        {"destroyed while running", WHILE_RUNNING, 1, 1, 10, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int live = GuiThumbnailResizer::get_live_count();
        Results results;
        Gate workers, body;
        if (c.release == WHILE_RUNNING) results.hold = &body;
        auto resizer = std::make_unique<GuiThumbnailResizer>(&GuiImageThumbnailResizeTask::make);
        if (c.release != WHILE_RUNNING) block_workers(workers);
        for (int i = 1; i <= c.requests; ++i)
            resizer->request(app(), source, 10u * unsigned(i), 5u * unsigned(i), false, &on_result, &results);
        // Only held workers keep it queued; a free worker may already run
        // the body, which holds the resizer's lock until the test opens it.
        if (c.release != WHILE_RUNNING) {
            EXPECT_TRUE(resizer->is_queued());
        }
        if (c.release == WHILE_QUEUED) {
            GuiThumbnailResizer::release(resizer);
            EXPECT_EQ(GuiThumbnailResizer::get_live_count(), live + 1);  // the queued run frees it
            workers.release();
        } else if (c.release == WHILE_RUNNING) {
            body.wait_entered(1);
            std::atomic<bool> returned{false};
            // release waits for the body, and the body waits for the gate opened below, so calling
            // release on this thread would deadlock.
            std::thread releasing([&] {
                GuiThumbnailResizer::release(resizer);
                returned = true;
            });
            // The body holds the lock: release cannot have returned yet.
            EXPECT_FALSE(returned.load());
            body.release();
            releasing.join();
        } else {
            workers.release();
            wait_for_tasks();
            EXPECT_FALSE(resizer->is_queued());
            GuiThumbnailResizer::release(resizer);
        }
        // Lets the run that frees a resizer released while queued finish, and gets the tasks out
        // of the gates before those leave scope.
        wait_for_tasks();
        EXPECT_EQ(results.calls.load(), c.calls);
        EXPECT_EQ(results.width.load(), c.width);
        EXPECT_EQ(results.height.load(), c.height);
        EXPECT_EQ(GuiThumbnailResizer::get_live_count(), live);
    }
}

TEST_F(ThumbnailResizeThreadsTest, EightThumbnailsUnderRequestsAndRandomDestruction)
{
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    RecordingWidget* owner = new RecordingWidget(*window, 0, 0, 100, 100);
    const int live = GuiThumbnailResizer::get_live_count();
    const ImageHandle source(96, 48, 4);
    std::vector<std::unique_ptr<GuiImageThumbnail>> thumbnails;
    for (int i = 0; i < 8; ++i)
        thumbnails.push_back(std::make_unique<GuiImageThumbnail>(source, *owner, 32, 0, 0, CoreString("")));
    // The fixed seed repeats the same sizes and replacements on each run; the timing of the
    // workers still varies.
    std::mt19937 random(148);
    int destroyed = 0;
    for (int round = 0; round < 100; ++round) {
        for (std::unique_ptr<GuiImageThumbnail>& t : thumbnails) {
            // Widths run from 4 to 31 and heights from 3 to 16 (4 / 2 + 1 is 3, 31 / 2 + 1 is 16),
            // so no size is zero.
            const unsigned w = 4 + unsigned(random() % 28);
            t->thread_resize_image(source, w, w / 2 + 1, random() % 2 == 0);
            if (random() % 10 == 0) {
                // The new thumbnail is built first, then the assignment destroys the old one
                // straight after its request, which may by then be queued, running or done.
                t = std::make_unique<GuiImageThumbnail>(source, *owner, 32, 0, 0, CoreString(""));
                ++destroyed;
            }
        }
    }
    EXPECT_GT(destroyed, 0);
    // Clearing before the wait lets the last releases meet pending runs, and the live count is
    // settled only after both. The thumbnails were built on owner, so they also go before the
    // window.
    thumbnails.clear();
    wait_for_tasks();
    EXPECT_EQ(GuiThumbnailResizer::get_live_count(), live);
    window->destroy();
}
