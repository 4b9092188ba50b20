// The thread manager with its workers: nested task managers, waiting
// workers, sleeping and waking, dead locks, shutdown.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "threads_test_probes.h"

namespace {

// Raised by the constructors and lowered by the destructors of the two task classes below. Tests
// compare it with a value taken beforehand, which shows that each task handed over was deleted,
// and not twice.
std::atomic<long long> g_tasks_alive{0};

class FunctionTask : public SysThreadTask {
public:
    // The body often captures locals of a test by reference, so the test must wait for the task
    // before those locals go out of scope.
    explicit FunctionTask(std::function<void(unsigned int)> body) : m_body(std::move(body)) { g_tasks_alive.fetch_add(1); }
    ~FunctionTask() override { g_tasks_alive.fetch_sub(1); }
    void run(const unsigned int& thread_index) override { m_body(thread_index); }

private:
    std::function<void(unsigned int)> m_body;
};

const char* const s_dead_lock_warning =
    "SysThreadManager: a dead lock has been detected, the corresponding task has been canceled!\n";

int count_texts(const CoreLogCapture& capture, const char* text)
{
    int count = 0;
    // Only a text equal to the whole message counts, line break included; a message that merely
    // contains it does not.
    for (const CoreString& t : capture.get_texts()) count += std::string(t.get_data()) == text;
    return count;
}

// Splits [begin, end) in two until one item is left; every split waits for
// its halves on a task manager of its own.
class SplitTask : public SysThreadTask {
public:
    // The range must not be empty. With begin equal to end the size is 0, not 1, and the task
    // would split into empty halves without end. The counters are shared by the whole tree and
    // therefore atomic.
    SplitTask(std::vector<std::atomic<int>>& hits, std::atomic<long long>& runs, unsigned int begin, unsigned int end)
        : m_hits(hits), m_runs(runs), m_begin(begin), m_end(end)
    {
        g_tasks_alive.fetch_add(1);
    }
    ~SplitTask() override { g_tasks_alive.fetch_sub(1); }
    void run(const unsigned int& thread_index) override
    {
        m_runs.fetch_add(1);
        EXPECT_LT(thread_index, SysThreadManager::get_current_thread_manager()->get_max_thread_count());
        if (m_end - m_begin == 1) {
            m_hits[m_begin].fetch_add(1);
            return;
        }
        // Both halves keep at least one item when the range has two or more: [0, 3) splits at 1
        // into [0, 1) and [1, 3).
        const unsigned int middle = m_begin + (m_end - m_begin) / 2;
        SysThreadTaskManager tm;
        tm.add_task(*new SplitTask(m_hits, m_runs, m_begin, middle));
        tm.add_task(*new SplitTask(m_hits, m_runs, middle, m_end));
        // The halves must be done before run() returns, so a finished root means that its whole
        // tree is finished.
        tm.wait_until_completed();
    }

private:
    std::vector<std::atomic<int>>& m_hits;
    std::atomic<long long>& m_runs;
    unsigned int m_begin, m_end;
};

TEST(SysThreadManagerTasks, HundredThousandNestedTasksRunExactlyOnce)
{
    const long long alive_before = g_tasks_alive.load();
    // Four roots over 50002 leaves start at 0, 12500, 25001 and 37501. Multiplying before dividing
    // leaves no gap between them, although 50002 is not a multiple of 4.
    constexpr unsigned int leaves = 50002;
    constexpr unsigned int roots = 4;  // 100,000 tasks in all
    std::vector<std::atomic<int>> hits(leaves);
    std::atomic<long long> runs{0};
    {
        // Declared before the task manager, so it is destroyed after it. Both are gone by the time
        // the counters are checked.
        SysThreadManager manager(8);
        SysThreadTaskManager tm(&manager);
        // Several roots, so that workers also meet at the top level.
        for (unsigned int r = 0; r < roots; ++r)
            tm.add_task(*new SplitTask(hits, runs, r * leaves / roots, (r + 1) * leaves / roots));
        tm.wait_until_completed();
        EXPECT_FALSE(tm.has_pending_tasks());
    }
    unsigned int wrong = 0;
    // Comparing with 1 catches skipped leaves as well as those run twice, and the single sum
    // spares 50002 separate assertions.
    for (const std::atomic<int>& hit : hits) wrong += hit.load() != 1;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(runs.load(), 2LL * leaves - roots);  // each root splits n leaves with 2n - 1 tasks
    EXPECT_EQ(g_tasks_alive.load(), alive_before);  // every auto-delete task deleted
}

TEST(SysThreadManagerTasks, CountsAndIndices)
{
    SysThreadManager manager(3);
    EXPECT_EQ(SysThreadManager::get_current_thread_manager(), &manager);
    // The thread that creates the manager is no worker, and its index reads as the largest 32-bit
    // value.
    EXPECT_EQ(SysThreadManager::get_current_thread_index(), 4294967295u);
    EXPECT_FALSE(SysThreadManagerProbe::has_workers(manager));  // started lazily
    // The count is already 3 although no worker has started yet, so it must not be taken as a sign
    // that threads exist.
    EXPECT_EQ(manager.get_working_thread_count(), 3u);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(SysThreadManagerProbe::worker_group(manager, i), 0u);  // one group here

    // Requests are clamped to the range from 1 to the maximum given at construction: 0 becomes 1,
    // and 99 becomes 3.
    manager.set_thread_count(0);
    EXPECT_EQ(manager.get_thread_count(), 1u);
    manager.set_thread_count(99);
    EXPECT_EQ(manager.get_thread_count(), 3u);
    EXPECT_EQ(manager.get_max_thread_count(), 3u);

    // The value 99 stands for "not run" and would fail the check against 3 at the end. Each task
    // writes an element of its own, so the vector needs no lock.
    std::vector<unsigned int> indices(200, 99);
    {
        SysThreadTaskManager tm;  // the calling thread's manager
        EXPECT_EQ(tm.get_thread_manager(), &manager);
        EXPECT_EQ(tm.get_thread_count(), 3u);
        for (unsigned int i = 0; i < indices.size(); ++i)
            tm.add_task(*new FunctionTask([&indices, i](unsigned int index) {
                EXPECT_EQ(SysThreadManager::get_current_thread_index(), index);
                indices[i] = index;
            }));
        tm.wait_until_completed();
    }
    EXPECT_TRUE(SysThreadManagerProbe::has_workers(manager));
    for (unsigned int index : indices) EXPECT_LT(index, 3u);
}

TEST(SysThreadManagerTasks, OneWorkerRunsTasksInOrderAndAutoDeleteIsHonoured)
{
    SysThreadManager manager(1);
    SysThreadTaskManager tm(&manager);
    std::vector<int> order;
    FunctionTask kept([&order](unsigned int) { order.push_back(-1); });
    // Taken after the kept task was built, so the count includes it; the final comparison holds
    // only if the other 100 tasks are gone and this one is not.
    const long long alive_before = g_tasks_alive.load();
    // This task lives on the stack, so it is added with arguments that stop the manager from
    // deleting it.
    tm.add_task(kept, false, true);
    for (int i = 0; i < 100; ++i) tm.add_task(*new FunctionTask([&order, i](unsigned int) { order.push_back(i); }));
    tm.wait_until_completed();
    ASSERT_EQ(order.size(), 101u);
    // The kept task was added first and pushed -1, so order[0] is -1, order[1] is 0 and order[100]
    // is 99.
    for (int i = 0; i < 101; ++i) EXPECT_EQ(order[i], i - 1);
    EXPECT_EQ(kept.get_task_manager(), nullptr);
    EXPECT_EQ(g_tasks_alive.load(), alive_before);  // only the kept one is left
}

// With a single worker, the worker sleeps once idle; every new task must
// wake it, whatever the timing of the add against the falling asleep.
TEST(SysThreadManagerTasks, OneWorkerWakesForEveryTaskOnAQuietSystem)
{
    SysThreadManager manager(1);
    SysThreadTaskManager tm(&manager);
    std::atomic<int> runs{0};
    for (int round = 0; round < 30; ++round) {
        // Rounds 1, 4, 7 and so on meet a worker that is surely asleep; the others add right after
        // the last wait, when it may be awake or just dozing off. Round 0 must not wait here,
        // because no worker has been started to fall asleep.
        if (round % 3 == 1) {
            // Let the worker (started by the first task) go to sleep first.
            while (manager.get_sleeping_thread_count() == 0) sys_thread_yield();
            EXPECT_EQ(manager.get_working_thread_count(), 0u);
        }
        tm.add_task(*new FunctionTask([&runs](unsigned int) { runs.fetch_add(1); }));
        tm.wait_until_completed();
        EXPECT_EQ(runs.load(), round + 1);
    }
}

// A worker that waits for its task manager runs that manager's tasks and
// its descendants', and not the tasks of an unrelated manager.
TEST(SysThreadManagerTasks, WaitingWorkerRunsOwnAndDescendantTasksOnly)
{
    SysThreadManager manager(1);
    SysThreadTaskManager first(&manager);
    SysThreadTaskManager unrelated(&manager);
    std::atomic<bool> unrelated_ran{false};
    // Starts as true, the failing value, so the test also fails if the outer task never gets to
    // store its result. The -1 below serves the same purpose.
    std::atomic<bool> unrelated_ran_during_wait{true};
    std::atomic<int> grandchildren{0};
    std::atomic<int> children{0};
    SysThreadId* outer_thread = nullptr;
    std::atomic<bool> all_on_outer_thread{true};
    std::atomic<bool> work_below_seen{false};
    std::atomic<int32_t> child_queued_seen{-1};
    first.add_task(*new FunctionTask([&](unsigned int) {
        // Set before any child task is queued, so the children can read this plain pointer without
        // a lock.
        outer_thread = sys_get_current_thread_id();
        SysThreadTaskManager child;
        // A task manager built inside a running task becomes a child of the manager that task
        // belongs to; this link decides whose tasks a waiting worker may take.
        EXPECT_EQ(SysThreadTaskManagerProbe::parent(child), &first);
        for (int i = 0; i < 10; ++i) {
            child.add_task(*new FunctionTask([&](unsigned int index) {
                EXPECT_EQ(index, 0u);
                if (sys_get_current_thread_id() != outer_thread) all_on_outer_thread.store(false);
                children.fetch_add(1);
                SysThreadTaskManager grandchild;
                for (int k = 0; k < 3; ++k)
                    grandchild.add_task(*new FunctionTask([&](unsigned int) {
                        if (sys_get_current_thread_id() != outer_thread) all_on_outer_thread.store(false);
                        grandchildren.fetch_add(1);
                    }));
                grandchild.wait_until_completed();
            }));
        }
        work_below_seen.store(SysThreadTaskManagerProbe::has_children_with_work(first));
        // The only worker is still busy with this very task, so none of the ten children can have
        // started and the queue length is exact.
        child_queued_seen.store(SysThreadTaskManagerProbe::queued(child));
        child.wait_until_completed();
        // Read directly after the wait and before the outer task ends. The unrelated task may have
        // been queued at any point during the wait, yet the only worker must not have touched it.
        unrelated_ran_during_wait.store(unrelated_ran.load());
    }));
    unrelated.add_task(*new FunctionTask([&](unsigned int) { unrelated_ran.store(true); }));
    first.wait_until_completed();
    unrelated.wait_until_completed();
    EXPECT_EQ(children.load(), 10);
    EXPECT_EQ(grandchildren.load(), 30);
    EXPECT_TRUE(all_on_outer_thread.load());
    EXPECT_FALSE(unrelated_ran_during_wait.load());
    EXPECT_TRUE(unrelated_ran.load());
    EXPECT_TRUE(work_below_seen.load());
    EXPECT_EQ(child_queued_seen.load(), 10);
    EXPECT_FALSE(SysThreadTaskManagerProbe::has_children_with_work(first));
}

// A child task that takes a lock its waiting worker already holds is
// cancelled with a warning; the child manager is left alone by that worker
// until the lock is released.
TEST(SysThreadManagerTasks, DeadLockInAWaitCancelsTheTask)
{
    CoreLogCapture capture(2);
    SysThreadManager manager(1);
    SysThreadLock lock;
    std::atomic<int> entered{0};
    std::atomic<int> completed{0};
    std::atomic<bool> excluded_while_held{false};
    std::atomic<bool> excluded_after_release{true};
    const long long alive_before = g_tasks_alive.load();
    {
        SysThreadTaskManager tm(&manager);
        tm.add_task(*new FunctionTask([&](unsigned int) {
            // The single worker holds the lock while it runs the children from inside its wait.
            // They sit on top of the holder on the same stack, so the lock could not be released
            // before they return.
            lock.lock_long();
            SysThreadTaskManager child;
            for (int i = 0; i < 2; ++i) {
                child.add_task(*new FunctionTask([&](unsigned int) {
                    entered.fetch_add(1);
                    lock.lock_short();
                    // Not reached: the cancelled task leaves its body at the lock call, so the
                    // unlock below is skipped too and the outer task keeps its lock.
                    completed.fetch_add(1);
                    lock.unlock();
                }));
            }
            child.wait_until_completed();
            excluded_while_held.store(SysThreadManagerProbe::is_excluded(&child));
            lock.unlock();
            // The child manager still exists here, so the change from excluded to not excluded
            // comes from the unlock alone.
            excluded_after_release.store(SysThreadManagerProbe::is_excluded(&child));
        }));
        tm.wait_until_completed();
    }
    EXPECT_EQ(entered.load(), 2);
    EXPECT_EQ(completed.load(), 0);
    EXPECT_EQ(count_texts(capture, s_dead_lock_warning), 2);
    EXPECT_EQ(capture.get_texts(2).size(), 2u);
    EXPECT_TRUE(excluded_while_held.load());
    EXPECT_FALSE(excluded_after_release.load());
    // Cancelled tasks count as finished for the wait and are deleted like the others.
    EXPECT_EQ(g_tasks_alive.load(), alive_before);
    EXPECT_FALSE(lock.is_locked());
}

// The same dead lock met while waiting for another lock re-queues the task
// silently; it runs later, once its lock is free.
TEST(SysThreadManagerTasks, DeadLockInALockWaitRequeuesTheTask)
{
    CoreLogCapture capture(2);
    SysThreadManager manager(2);  // exactly the two workers below
    SysThreadLock first;           // held by the waiting worker
    SysThreadLock second;          // held by the other worker
    std::atomic<bool> second_ready{false};
    std::atomic<int> attempts{0};
    std::atomic<int> completed{0};
    std::atomic<int> attempts_on_waiter{0};
    // No worker has the index 99, so an attempt cannot be credited to the waiter before it has
    // stored its own index.
    std::atomic<unsigned int> waiter_index{99};
    {
        SysThreadTaskManager tm(&manager);
        tm.add_task(*new FunctionTask([&](unsigned int index) {
            // This worker takes its own lock first and then waits until the other one holds the
            // second lock and has queued the child. Without that handshake the dead lock would
            // depend on timing.
            first.lock_short();
            waiter_index.store(index);
            while (!second_ready.load()) sys_thread_yield();
            second.lock_long();  // helps the holder: runs the task below, which dead-locks
            second.unlock();
            first.unlock();
        }));
        tm.add_task(*new FunctionTask([&](unsigned int) {
            second.lock_long();
            {
                SysThreadTaskManager child;
                child.add_task(*new FunctionTask([&](unsigned int index) {
                    attempts.fetch_add(1);
                    if (index == waiter_index.load()) attempts_on_waiter.fetch_add(1);
                    first.lock_short();
                    completed.fetch_add(1);
                    first.unlock();
                }));
                // Signalled only after the child is queued, so the waiter finds a task to help
                // with. This worker then spins instead of waiting on its manager, which leaves the
                // first attempt to the waiter.
                second_ready.store(true);
                while (attempts.load() == 0) sys_thread_yield();
                // Lets the waiter obtain the second lock and then give up both. Only then is the
                // first lock free for the re-queued task, so this has to come before the wait.
                second.unlock();
                child.wait_until_completed();
            }
        }));
        tm.wait_until_completed();
    }
    // The first attempt dead-locks on the waiter; the re-queued task then
    // runs on whichever worker takes it first.
    EXPECT_GE(attempts_on_waiter.load(), 1);
    // One attempt ends in the dead lock and one completes, which means the waiter must not pick
    // the task up again while it still holds the first lock.
    EXPECT_EQ(attempts.load(), 2);
    EXPECT_EQ(completed.load(), 1);
    EXPECT_EQ(count_texts(capture, s_dead_lock_warning), 0);
    EXPECT_FALSE(first.is_locked());
    EXPECT_FALSE(second.is_locked());
}

TEST(SysThreadManagerTasks, ShutdownDropsQueuedTasksAndWaitsForRunningOnes)
{
    SysThreadManager manager(1);
    SysThreadTaskManager tm(&manager);
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    std::atomic<bool> blocker_done{false};
    std::atomic<int> queued_runs{0};
    std::atomic<int> dropped{0};
    // Counts runs and deletions apart, so a dropped task shows up as deleted but not run.
    class CountedTask : public SysThreadTask {
    public:
        CountedTask(std::atomic<int>& runs, std::atomic<int>& deleted) : m_runs(runs), m_deleted(deleted) {}
        ~CountedTask() override { m_deleted.fetch_add(1); }
        void run(const unsigned int&) override { m_runs.fetch_add(1); }
        std::atomic<int>& m_runs;
        std::atomic<int>& m_deleted;
    };
    tm.add_task(*new FunctionTask([&](unsigned int) {
        started.store(true);
        while (!go.load()) sys_thread_yield();
        blocker_done.store(true);
    }));
    while (!started.load()) sys_thread_yield();
    // The kept task gets a deletion counter of its own, declared ahead of it so that it is still
    // there when the destructor counts.
    std::atomic<int> kept_deleted{0};
    CountedTask kept(queued_runs, kept_deleted);
    tm.add_task(kept, false, true);
    for (int i = 0; i < 5; ++i) tm.add_task(*new CountedTask(queued_runs, dropped));
    // Release the running task once the queued ones were dropped.
    std::thread releaser([&] {
        while (dropped.load() < 5) sys_thread_yield();
        go.store(true);
    });
    tm.shutdown();
    releaser.join();
    EXPECT_TRUE(blocker_done.load());
    EXPECT_EQ(queued_runs.load(), 0);
    EXPECT_EQ(dropped.load(), 5);
    EXPECT_EQ(kept.get_task_manager(), nullptr);
    // Shutdown is not an abort: the same manager accepts and runs a new task afterwards, which
    // takes the run count from 0 to 1.
    EXPECT_FALSE(tm.is_aborted());
    tm.add_task(*new CountedTask(queued_runs, dropped));
    tm.wait_until_completed();
    EXPECT_EQ(queued_runs.load(), 1);
}

TEST(SysThreadManagerTasks, AWaitingThreadThatIsNoWorkerRunsQueuedTasks)
{
    SysThreadManager manager(1);
    SysThreadTaskManager tm(&manager);
    EXPECT_FALSE(tm.run_queued_task());  // nothing queued
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    // The only worker is held until the queued tasks have run elsewhere.
    tm.add_task(*new FunctionTask([&](unsigned int) {
        started.store(true);
        while (!go.load()) sys_thread_yield();
    }));
    while (!started.load()) sys_thread_yield();
    const std::thread::id self = std::this_thread::get_id();
    // Plain variables are enough, because the one worker is held and only this thread should run
    // the ten tasks.
    std::vector<unsigned int> indices;
    int elsewhere = 0;
    for (int i = 0; i < 10; ++i)
        tm.add_task(*new FunctionTask([&](unsigned int index) {
            indices.push_back(index);
            elsewhere += std::this_thread::get_id() != self;
        }));
    // Each successful call runs a queued task on this thread; false means that the queue is empty
    // and ends the loop.
    while (tm.run_queued_task()) {
    }
    // The worker is released only after the queue is drained, otherwise it could take some of the
    // tasks. The wait needs it released, since the blocking task is pending as well.
    go.store(true);
    tm.wait_until_completed();
    // A thread that is no worker gets the index one past the last worker, here 1 with a single
    // worker. Data kept per index therefore needs room for one more entry than there are workers.
    EXPECT_EQ(indices, std::vector<unsigned int>(10, manager.get_max_thread_count()));
    EXPECT_EQ(elsewhere, 0);

    // An aborted manager runs nothing.
    tm.abort();
    EXPECT_FALSE(tm.run_queued_task());
}

TEST(SysThreadManagerTasks, ThreadCountChangesKeepServing)
{
    SysThreadManager manager(4);
    SysThreadTaskManager tm(&manager);
    std::atomic<int> runs{0};
    // The counts move both up and down within the maximum of 4, so none is clamped and
    // get_thread_count() must return it unchanged.
    const unsigned int counts[] = {4, 1, 3, 2, 4, 1};
    int expected = 0;
    for (unsigned int count : counts) {
        manager.set_thread_count(count);
        for (int i = 0; i < 200; ++i) tm.add_task(*new FunctionTask([&runs](unsigned int) { runs.fetch_add(1); }));
        expected += 200;
        tm.wait_until_completed();
        EXPECT_EQ(runs.load(), expected);
        EXPECT_EQ(manager.get_thread_count(), count);
    }
}

// Workers the system refuses to start leave no wait without anyone to serve
// it: the waiting thread runs the tasks (nested ones too), and a later wait
// starts the workers again once the system allows it.
TEST(SysThreadManagerTasks, WaitsFinishWhenNoWorkerCanStart)
{
    CoreLogCapture capture(4);
    SysThreadManager manager(2);
    SysThreadId* const self = sys_get_current_thread_id();
    std::atomic<int> runs{0}, elsewhere{0};
    auto body = [&](unsigned int index) {
        runs.fetch_add(1);
        // With no worker at all, the waiting thread serves under index 0, unlike a direct
        // run_queued_task() call, which uses the index past the workers.
        if (sys_get_current_thread_id() != self || index != 0) elsewhere.fetch_add(1);
    };
    {
        // Thread creation stays refused until the end of this block. It is declared before the
        // task manager, so the refusal outlasts that manager.
        RefusedThreads refused;
        ASSERT_TRUE(refused.m_refusing);
        SysThreadTaskManager tm(&manager);
        for (int i = 0; i < 20; ++i) tm.add_task(*new FunctionTask(body));
        tm.add_task(*new FunctionTask([&](unsigned int) {
            SysThreadTaskManager nested(&manager);
            for (int i = 0; i < 5; ++i) nested.add_task(*new FunctionTask(body));
            nested.wait_until_completed();
        }));
        tm.wait_until_completed();
        // 20 direct tasks and 5 nested ones; the task that queues the nested ones does not count
        // itself.
        EXPECT_EQ(runs.load(), 25);
        EXPECT_EQ(elsewhere.load(), 0);
    }
    EXPECT_TRUE(capture.contains("SysThread::run: a problem has occurred with thread creation failed.\n", 1));

    SysThreadTaskManager tm(&manager);
    // Stays at 99 if the waiting thread runs the task itself, so a value below 2 proves that a
    // worker did start this time.
    std::atomic<unsigned int> index{99};
    tm.add_task(*new FunctionTask([&](unsigned int i) {
        if (sys_get_current_thread_id() != self) index.store(i);
    }));
    tm.wait_until_completed();
    EXPECT_LT(index.load(), 2u);  // ran on a worker
}

// Tasks added from several outside threads to task managers of their own.
TEST(SysThreadManagerTasks, OutsideThreadsShareTheManager)
{
    SysThreadManager manager(4);
    std::atomic<long long> sum{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // are still running.
        threads.emplace_back([&, t] {
            // The current manager belongs to the thread that created it, so these threads must
            // name it explicitly.
            EXPECT_EQ(SysThreadManager::get_current_thread_manager(), nullptr);
            SysThreadTaskManager tm(&manager);
            for (int i = 1; i <= 1000; ++i) tm.add_task(*new FunctionTask([&sum, i, t](unsigned int) { sum += i * (t + 1); }));
            tm.wait_until_completed();
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Each thread adds 1 to 1000, which is 500500, times its own weight from 1 to 4, so the total
    // is 5005000.
    EXPECT_EQ(sum.load(), 500500LL * (1 + 2 + 3 + 4));
}

}  // namespace
