// Waking sleeping workers: a burst of tasks that can only finish together
// needs every worker awake, so a wake that goes missing hangs the round.
// Each test runs in a child process with a bounded wait.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "threads_test_child.h"
#include "threads_test_function_task.h"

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

}  // namespace
