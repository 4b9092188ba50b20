// Stopping workers while they are in use: thread counts changed from inside
// a task or while holding a lock a worker waits for, and pools stopped while
// tasks are being added. Each test runs in a child process with a bounded
// wait, as what it guards against is a hang.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_pool.h"
#include "qd_system/sys_thread_task.h"
#include "threads_test_child.h"
#include "threads_test_function_task.h"
#include "threads_test_probes.h"

namespace {

// Changes the worker count or shuts a pool down while the workers concerned are busy, blocked or
// adding tasks. In the parent process a test starts itself again in a child and returns; the child
// runs the real body, and this limit in seconds turns a hang into a failed expectation. The
// manager tests occupy the four workers, change the count to 1 and back to 4, then hand over 200
// new tasks to show that the manager still works. The pool tests count runs and deletions, which
// must both match the number of counted tasks added.
constexpr int s_child_seconds = 120;

// Four tasks that each hold one of the four workers until all have started;
// the one on the last worker then calls on_last_worker.
void run_on_every_worker(SysThreadManager& manager, const std::function<void()>& on_last_worker,
                         std::atomic<bool>& release, std::atomic<int>& done)
{
    // Lives in this frame and is captured by reference, which works because the wait below returns
    // after the four tasks are done.
    std::atomic<int> started{0};
    SysThreadTaskManager tm(&manager);
    for (int i = 0; i < 4; ++i) {
        tm.add_task(*new FunctionTask([&](unsigned int index) {
            started.fetch_add(1);
            while (started.load() < 4) sys_thread_yield();
            if (index == 3) on_last_worker();
            while (!release.load()) sys_thread_yield();
            // Counted at the very end, so a total of 4 shows that the task on the stopped worker
            // was finished too.
            done.fetch_add(1);
        }));
    }
    tm.wait_until_completed();
}

int run_tasks(SysThreadManager& manager, const int& count)
{
    std::atomic<int> runs{0};
    SysThreadTaskManager tm(&manager);
    for (int i = 0; i < count; ++i) tm.add_task(*new FunctionTask([&runs](unsigned int) { runs.fetch_add(1); }));
    tm.wait_until_completed();
    return runs.load();
}

TEST(SysThreadStopping, ThreadCountLoweredAndRaisedFromATaskOnAWorkerItStops)
{
    if (!in_child_process()) {
        EXPECT_TRUE(run_current_test_in_child(s_child_seconds));
        return;
    }
    SysThreadManager manager(4);
    std::atomic<bool> release{false};
    std::atomic<int> done{0};
    // The other tasks wait for release, so their workers are still busy during both changes.
    // set_thread_count() must not wait here for the stopped workers to leave, since its caller is
    // one of them.
    run_on_every_worker(
        manager,
        [&] {
            manager.set_thread_count(1);  // sends this very worker away
            manager.set_thread_count(4);  // and takes that back
            release.store(true);
        },
        release, done);
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(manager.get_thread_count(), 4u);
    EXPECT_EQ(run_tasks(manager, 200), 200);
}

TEST(SysThreadStopping, ThreadCountLoweredAndRaisedHoldingALockAStoppedWorkerWaitsFor)
{
    if (!in_child_process()) {
        EXPECT_TRUE(run_current_test_in_child(s_child_seconds));
        return;
    }
    SysThreadManager manager(4);
    SysThreadLock lock;
    std::atomic<bool> locked{false};
    std::atomic<bool> waiting{false};
    // True from the start, unlike in the test before: the other tasks may end at once, and the
    // last worker is held up by the lock alone.
    std::atomic<bool> release{true};
    std::atomic<int> done{0};
    // The changer keeps the lock during both calls. If set_thread_count(1) waited for the stopped
    // worker to leave, that worker would wait for the lock and the changer for the worker, and
    // neither could go on.
    std::thread changer([&] {
        lock.lock_long();
        locked.store(true);
        while (!waiting.load()) sys_thread_yield();
        manager.set_thread_count(1);
        manager.set_thread_count(4);
        lock.unlock();
    });
    run_on_every_worker(
        manager,
        [&] {
            while (!locked.load()) sys_thread_yield();
            // Set just before the call, because the worker cannot report anything once it is
            // blocked.
            waiting.store(true);
            lock.lock_long();  // held by the thread that changes the count
            lock.unlock();
        },
        release, done);
    changer.join();
    EXPECT_EQ(done.load(), 4);
    EXPECT_FALSE(lock.is_locked());
    EXPECT_EQ(run_tasks(manager, 200), 200);
}

class CountedTask : public SysThreadPoolTask {
public:
    // Both counters have to outlive the task, as its destructor still writes to one of them.
    CountedTask(std::atomic<int>& runs, std::atomic<int>& deleted) : m_runs(runs), m_deleted(deleted) {}
    ~CountedTask() override { m_deleted.fetch_add(1); }
    void run(const unsigned int&) override { m_runs.fetch_add(1); }

private:
    std::atomic<int>& m_runs;
    std::atomic<int>& m_deleted;
};

TEST(SysThreadStopping, TasksAddedWhileThePoolShutsDownAreRun)
{
    if (!in_child_process()) {
        EXPECT_TRUE(run_current_test_in_child(s_child_seconds));
        return;
    }
    SysThreadPool pool(4);
    std::atomic<int> runs{0}, deleted{0};
    std::atomic<bool> started{false};
    // A local class cannot use the local variables of the function around it, so they are passed
    // in by reference.
    class AddingTask : public SysThreadPoolTask {
    public:
        AddingTask(SysThreadPool& pool, std::atomic<bool>& started, std::atomic<int>& runs, std::atomic<int>& deleted)
            : m_pool(pool), m_started(started), m_runs(runs), m_deleted(deleted)
        {
        }
        void run(const unsigned int&) override
        {
            m_started.store(true);
            while (!SysThreadPoolProbe::is_stopping(m_pool)) sys_thread_yield();
            // Added from a worker while the stop is under way. Unlike tasks queued before a
            // shutdown, which are dropped, these ten must be run and deleted.
            for (int i = 0; i < 10; ++i) m_pool.add(*new CountedTask(m_runs, m_deleted), true, false);
        }

    private:
        SysThreadPool& m_pool;
        std::atomic<bool>& m_started;
        std::atomic<int>& m_runs;
        std::atomic<int>& m_deleted;
    };
    AddingTask adding(pool, started, runs, deleted);
    pool.add(adding, false, false);
    while (!started.load()) sys_thread_yield();
    // Called once the adding task is known to run; still queued, it would be dropped and the ten
    // tasks never added.
    pool.shutdown();
    EXPECT_FALSE(pool.is_running());
    // Read without a further wait: shutdown() must not return before the ten tasks are done.
    EXPECT_EQ(runs.load(), 10);
    EXPECT_EQ(deleted.load(), 10);
}

TEST(SysThreadStopping, TasksAddedWhileAnotherThreadWaitsForThePoolAllRun)
{
    if (!in_child_process()) {
        EXPECT_TRUE(run_current_test_in_child(s_child_seconds));
        return;
    }
    constexpr int tasks = 20000;
    SysThreadPool pool(4);
    std::atomic<int> runs{0}, deleted{0};
    std::atomic<bool> added{false};
    // Adds while the loop below waits over and over, so the workers may stop and be started again
    // many times in between.
    std::thread adder([&] {
        for (int i = 0; i < tasks; ++i) pool.add(*new CountedTask(runs, deleted), true, false);
        added.store(true);
    });
    while (!added.load()) EXPECT_TRUE(pool.wait_until_completed());
    adder.join();
    // Tasks may have been added after the last wait in the loop returned, so one more wait is
    // needed once the adder has finished.
    EXPECT_TRUE(pool.wait_until_completed());
    EXPECT_FALSE(pool.is_running());
    EXPECT_EQ(runs.load(), tasks);
    EXPECT_EQ(deleted.load(), tasks);
}

}  // namespace
