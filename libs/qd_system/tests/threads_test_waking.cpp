// Waking sleeping workers: a burst of tasks that can only finish together
// needs every worker awake, so a wake that goes missing hangs the round.
// Each test runs in a child process with a bounded wait.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "threads_test_child.h"
#include "threads_test_function_task.h"
#include "threads_test_probes.h"

namespace {

constexpr int s_child_seconds = 120;

// Rounds of as many tasks as workers, each waiting until all have started,
// added while every worker sleeps: by the manager's thread (to its own
// deque), or by an outside thread (to the task manager's queue).
TEST(SysThreadWaking, BurstsThatNeedEveryWorkerWakeThemAll)
{
    if (!in_child_process()) {
        EXPECT_TRUE(run_current_test_in_child(s_child_seconds));
        return;
    }
    constexpr unsigned int workers = 4;
    SysThreadManager manager(workers);
    SysThreadTaskManager tm(&manager);
    std::atomic<int> runs{0};
    const auto burst = [&](SysThreadTaskManager& target) {
        std::atomic<unsigned int> started{0};
        for (unsigned int i = 0; i < workers; ++i) {
            target.add_task(*new FunctionTask([&](unsigned int) {
                started.fetch_add(1);
                while (started.load() < workers) sys_thread_yield();
                runs.fetch_add(1);
            }));
        }
        target.wait_until_completed();
    };
    burst(tm);  // starts the workers
    for (int round = 0; round < 60; ++round) {
        while (manager.get_sleeping_thread_count() < workers) sys_thread_yield();
        if (round % 2 == 0) {
            burst(tm);
        } else {
            std::thread outside([&] {
                SysThreadTaskManager outside_tm(&manager);
                burst(outside_tm);
            });
            outside.join();
        }
    }
    EXPECT_EQ(runs.load(), 61 * static_cast<int>(workers));
}

// A wait that finds nothing to run sleeps until a task of its manager
// finishes: each task here ends only once its waiter sleeps, so a waiter
// that kept spinning, or slept through the finish, hangs the test. Waiters:
// the pool's own thread, an outside thread, and a worker waiting for a
// nested manager whose task another worker runs.
TEST(SysThreadWaking, ASleepingWaiterWakesWhenItsTaskFinishes)
{
    if (!in_child_process()) {
        EXPECT_TRUE(run_current_test_in_child(s_child_seconds));
        return;
    }
    SysThreadManager manager(2);
    // The task that ends once a waiter of tm sleeps.
    const auto ends_once_slept = [](SysThreadTaskManager& tm, std::atomic<int>& finished) {
        return new FunctionTask([&tm, &finished](unsigned int) {
            while (SysThreadTaskManagerProbe::blocked_waiters(tm) == 0) sys_thread_yield();
            finished.fetch_add(1);
        });
    };
    enum Waiter { POOL_THREAD, OUTSIDE_THREAD, WORKER };
    for (const Waiter waiter : {POOL_THREAD, OUTSIDE_THREAD, WORKER}) {
        SCOPED_TRACE(static_cast<int>(waiter));
        std::atomic<int> finished{0};
        const auto wait_for_one = [&] {
            SysThreadTaskManager tm(&manager);
            tm.add_task(*ends_once_slept(tm, finished));
            tm.wait_until_completed();
            EXPECT_EQ(finished.load(), 1);
        };
        if (waiter == POOL_THREAD) {
            wait_for_one();
        } else if (waiter == OUTSIDE_THREAD) {
            std::thread outside(wait_for_one);
            outside.join();
        } else {
            SysThreadTaskManager outer(&manager);
            outer.add_task(*new FunctionTask([&](unsigned int) {
                SysThreadTaskManager nested(&manager);
                std::atomic<bool> started{false};
                nested.add_task(*new FunctionTask([&](unsigned int) {
                    started.store(true);
                    while (SysThreadTaskManagerProbe::blocked_waiters(nested) == 0) sys_thread_yield();
                    finished.fetch_add(1);
                }));
                // Taken by the other worker before this one waits.
                while (!started.load()) sys_thread_yield();
                nested.wait_until_completed();
                EXPECT_EQ(finished.load(), 1);
                finished.fetch_add(1);
            }));
            outer.wait_until_completed();
            EXPECT_EQ(finished.load(), 2);
        }
    }
}

// Waits racing the completions: outside threads wait for tasks that end
// around the time their waiters go to sleep, each round with a manager that
// is destroyed at once (the finisher's wake must not touch it), and several
// waiters at a time, so that managers share wake slots.
TEST(SysThreadWaking, WaitsRacingCompletionsLoseNoWake)
{
    if (!in_child_process()) {
        EXPECT_TRUE(run_current_test_in_child(s_child_seconds));
        return;
    }
    constexpr int waiters = 4;
    constexpr int rounds = 3000;
    SysThreadManager manager(4);
    std::atomic<long long> runs{0};
    std::vector<int> waited(waiters, 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < waiters; ++w) {
        threads.emplace_back([&, w] {
            for (int round = 0; round < rounds; ++round) {
                SysThreadTaskManager tm(&manager);
                const int tasks = 1 + round % 3;
                for (int t = 0; t < tasks; ++t) {
                    // From no work to a little past the waiter's spin.
                    const int spins = (round * 7 + t * 13 + w * 5) % 200 * 40;
                    tm.add_task(*new FunctionTask([&runs, spins](unsigned int) {
                        for (int i = 0; i < spins; ++i) sys_cpu_pause();
                        runs.fetch_add(1);
                    }));
                }
                tm.wait_until_completed();
                if (!tm.has_pending_tasks()) ++waited[w];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int w = 0; w < waiters; ++w) EXPECT_EQ(waited[w], rounds);
    EXPECT_EQ(runs.load(), static_cast<long long>(waiters) * (rounds / 3) * (1 + 2 + 3));
}

}  // namespace
