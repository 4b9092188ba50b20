/*
 * Steps, aborts, creates and destroys progress bars from many threads, and checks that sums stay
 * exact and that workers do not drive the application's hooks. Two small tasks do the stepping,
 * either on plain threads or through the application's thread manager. The last test destroys an
 * application with tasks still queued and expects them all to have run. Amounts are powers of two,
 * which is what allows the float sums to be compared with plain equality.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace {
constexpr int s_workers = 8;
constexpr int s_steps = 1024;
// 8 x 1024 steps of 2^-13 sum to exactly 1 in float; a lost update shows.
constexpr float s_amount = 1.0f / 8192.0f;

// Takes half its steps through the bar's stored increment and half with an explicit amount, so
// both overloads compete for the same sum. The caller must call set_increment(s_amount) first, or
// the odd steps would add something else.
class StepTask : public SysThreadTask {
public:
    explicit StepTask(AppProgressBar& bar) : m_bar(bar) {}
    void run(const unsigned int&) override
    {
        for (int i = 0; i < s_steps; ++i) {
            if (i % 2) m_bar.increment();
            else m_bar.increment(s_amount);
        }
    }

private:
    AppProgressBar& m_bar;
};

// No draining of its own: the base must stop its threads before it frees anything.
class BareApp : public AppBase {
public:
    // The stubs answer with fixed values; only the lookup paths need a member, because their
    // getter returns a reference.
    double get_evaluation_frame() const override { return 0; }
    double get_evaluation_time() const override { return 0; }
    double get_evaluation_quality() const override { return 0; }
    bool request_temp_sub_folder(const CoreString&, CoreString&) override { return false; }
    const CoreVector<CoreString>& get_lookup_paths() const override { return m_paths; }
    void set_lookup_paths(const CoreVector<CoreString>& paths) override { m_paths = paths; }
    bool get_use_in_place_parenting() const override { return false; }
    void set_use_in_place_parenting(const bool&) override {}
    void execute_directives() override {}

private:
    CoreVector<CoreString> m_paths;
};

// Counts itself only after its last write to the bar, so a full count proves that every task
// finished writing. 64 tasks of 64 steps add 4096/8192, which leaves the bar at half.
class CountTask : public SysThreadTask {
public:
    CountTask(std::atomic<int>& count, AppProgressBar& bar) : m_count(count), m_bar(bar) {}
    void run(const unsigned int&) override
    {
        for (int i = 0; i < 64; ++i) m_bar.increment(s_amount);
        m_count.fetch_add(1);
    }

private:
    std::atomic<int>& m_count;
    AppProgressBar& m_bar;
};
} // namespace

TEST(AppProgressThreads, EightThreadsSteppingANestedTaskSumExactly)
{
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("parallel", false, true);
    bar->begin_task("half", 0.5f, false);
    bar->set_increment(s_amount);
    // Taken after the setup calls, so that a later difference can come only from the workers.
    const unsigned int updates = app.get_progress_update_count();
    const unsigned int checks = app.get_check_for_events_count();

    // Holds each worker until all eight have arrived; without it the first could finish before the
    // last starts and the increments would hardly overlap.
    std::latch start(s_workers);
    std::vector<std::thread> threads;
    for (int w = 0; w < s_workers; ++w) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            StepTask(*bar).run(0);
            EXPECT_FALSE(bar->must_abort());
            // The bar belongs to the thread that made it, here the test's own. In the test with
            // bars made on workers the same question gives true.
            EXPECT_FALSE(bar->is_valid_context());
        });
    }
    for (std::thread& t : threads) t.join();

    // The 8192 steps fill the nested task to 1.0, and the task is worth 0.5 of the whole bar,
    // hence 0.5 globally.
    EXPECT_EQ(bar->get_global_value(), 0.5f);
    EXPECT_EQ(bar->get_value(), 1.0f);
    // The bar reports to the application thread, but no worker pumped it.
    EXPECT_EQ(app.get_progress_update_count(), updates);
    EXPECT_EQ(app.get_check_for_events_count(), checks);
    EXPECT_EQ(app.get_off_thread_hook_count(), 0u);

    bar->end_task();
    EXPECT_EQ(app.get_progress_update_count(), updates + 1);
    bar->destroy();
}

TEST(AppProgressThreads, TasksOnTheApplicationThreadManagerSumExactly)
{
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("tasks", false, false);
    bar->set_increment(s_amount);
    {
        SysThreadTaskManager tasks(&app.get_thread_manager());
        for (int w = 0; w < s_workers; ++w) tasks.add_task(*new StepTask(*bar), true, true);
        tasks.wait_until_completed();
    }
    EXPECT_EQ(bar->get_global_value(), 1.0f);
    EXPECT_EQ(app.get_off_thread_hook_count(), 0u);

    // An abort requested by the GUI is seen by the workers.
    AppProgressBar* abortable = app.create_progress_bar("abortable", false, true);
    app.flush_progress_bars();
    ASSERT_TRUE(app.abort_progress_bar(1));
    std::atomic<int> seen{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < s_workers; ++w) {
        // Adds 1 only when the abort is seen, so the total equals the number of workers only if
        // none missed it.
        threads.emplace_back([&] { seen.fetch_add(abortable->must_abort() ? 1 : 0); });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(seen.load(), s_workers);
    bar->destroy();
    abortable->destroy();
}

TEST(AppProgressThreads, BarsMadeOnWorkersWhileTheApplicationFlushes)
{
    AppTestApp app;
    constexpr int per_thread = 16;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < s_workers; ++w) {
        // The index is captured by value, because the loop variable changes and then goes away
        // while the thread is running.
        threads.emplace_back([&, w] {
            for (int i = 0; i < per_thread; ++i) {
                AppProgressBar* bar = app.create_progress_bar(CoreString("w") + w, true, false);
                EXPECT_TRUE(bar->is_valid_context());
                bar->set_value(0.5f);
                bar->destroy();
            }
            // Counted after this worker's last destroy, so the flushing loop below cannot end
            // while a worker may still create a bar.
            done.fetch_add(1);
        });
    }
    while (done.load() < s_workers) app.flush_progress_bars();
    for (std::thread& t : threads) t.join();
    // A bar can be destroyed while the loop's last flush is under way; this flush, after the
    // joins, picks up such leftovers.
    app.flush_progress_bars();
    EXPECT_EQ(app.get_progress_bars_count(), 0u);
    // 8 x 16 = 128 bars were made and destroyed, but the list of old bars is expected to stop at
    // 100.
    EXPECT_EQ(app.get_old_progress_bars_count(), 100u);
    EXPECT_EQ(app.get_progress_update_count(), 0u);  // bars of workers never report
}

TEST(AppProgressThreads, DestructionDrainsTheTasksBeforeFreeing)
{
    // Declared before the application, so that it outlives the tasks, which hold a reference to
    // it.
    std::atomic<int> count{0};
    auto app = std::make_unique<BareApp>();
    AppProgressBar* bar = app->create_progress_bar("background", false, false);
    for (int i = 0; i < 64; ++i) app->run_thread_task(*new CountTask(count, *bar), true, true);
    app.reset();  // the tasks still write into the bar while the application goes
    EXPECT_EQ(count.load(), 64);
}
