// The thread pool: synchronous pools, started and stopped workers, deletion
// after run and dropped tasks.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_pool.h"
#include "threads_test_probes.h"

namespace {

// Sends tasks through pools that run them inside add, through started workers and through a
// shutdown, and checks what became of them. A task adds one to its slot, so 0 means never run and
// 2 a repeated run; an optional counter tells of deletions. Slots, counters and gate belong to the
// test and must outlive the tasks. Results kept in a task are read after the pool's wait, or
// straight after add where the task runs inside it.
class SlotTask : public SysThreadPoolTask {
public:
    SlotTask(std::vector<std::atomic<int>>& slots, unsigned int slot, std::atomic<int>* deleted = nullptr,
             std::atomic<bool>* gate = nullptr, std::atomic<int>* started = nullptr)
        : m_slots(slots), m_slot(slot), m_deleted(deleted), m_gate(gate), m_started(started)
    {
    }
    ~SlotTask() override
    {
        if (m_deleted) m_deleted->fetch_add(1);
    }
    void run(const unsigned int& id) override
    {
        // Counted before the gate, so a test that sees the count knows that a worker is held
        // inside this task.
        if (m_started) m_started->fetch_add(1);
        if (m_gate)
            while (!m_gate->load()) sys_thread_yield();
        m_slots[m_slot].fetch_add(1);
        m_run_id.store(id);
        // A plain pointer, unlike the other results, so it may be read from another thread only
        // once the task is known to be done.
        m_thread = sys_get_current_thread_id();
    }
    std::vector<std::atomic<int>>& m_slots;
    unsigned int m_slot;
    std::atomic<int>* m_deleted;
    std::atomic<bool>* m_gate;
    std::atomic<int>* m_started;
    std::atomic<unsigned int> m_run_id{99};
    SysThreadId* m_thread = nullptr;
};

TEST(SysThreadPool, PoolsOfOneThreadRunInsideAddAndNeverDelete)
{
    for (unsigned int count : {0u, 1u}) {
        SysThreadPool pool(count);
        EXPECT_EQ(pool.get_max_thread_count(), 1u);
        std::vector<std::atomic<int>> slots(1);
        std::atomic<int> deleted{0};
        SlotTask task(slots, 0, &deleted);
        // The second argument asks for deletion after the run. A pool of one thread leaves the
        // task alone all the same, and here it lives on the stack.
        pool.add(task, true, true);
        EXPECT_EQ(slots[0].load(), 1);  // already ran
        EXPECT_EQ(task.m_run_id.load(), 0u);
        EXPECT_EQ(task.m_thread, sys_get_current_thread_id());
        EXPECT_FALSE(pool.is_running());
        EXPECT_TRUE(pool.wait_until_completed());
        EXPECT_EQ(deleted.load(), 0);
    }
}

TEST(SysThreadPool, EveryJobRunsOnceAndTheWorkersStopAfterTheWait)
{
    SysThreadPool pool(4);
    EXPECT_FALSE(pool.is_running());
    // The later rounds add to a pool whose workers stopped in the wait before, so add() has to
    // start them again.
    for (int round = 0; round < 3; ++round) {
        constexpr unsigned int jobs = 2000;
        // One slot more than there are deletable jobs: index 2000 belongs to the kept task.
        std::vector<std::atomic<int>> slots(jobs + 1);
        std::atomic<int> deleted{0};
        for (unsigned int i = 0; i < jobs; ++i) pool.add(*new SlotTask(slots, i, &deleted), true, (i % 500) == 0);
        SlotTask kept(slots, jobs);
        pool.add(kept, false, false);
        EXPECT_TRUE(pool.is_running());
        EXPECT_TRUE(pool.wait_until_completed());
        EXPECT_FALSE(pool.is_running());
        unsigned int wrong = 0;
        // Counts the slots that differ from 1. In a plain sum a job left out and a job run twice
        // would cancel out.
        for (const std::atomic<int>& slot : slots) wrong += slot.load() != 1;
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(deleted.load(), static_cast<int>(jobs));
        EXPECT_LT(kept.get_id(), 4u);  // tells which worker ran it
        EXPECT_EQ(kept.get_id(), kept.m_run_id.load());
    }
}

TEST(SysThreadPool, ShutdownDropsQueuedTasks)
{
    std::vector<std::atomic<int>> slots(10);
    std::atomic<int> deleted{0};
    std::atomic<bool> gate{false};
    SysThreadPool pool(2);
    // Both workers get a gated task; the rest stays queued.
    std::atomic<int> started{0};
    SlotTask first(slots, 0, nullptr, &gate, &started);
    SlotTask second(slots, 1, nullptr, &gate, &started);
    pool.add(first, false, false);
    pool.add(second, false, false);
    SlotTask kept(slots, 2);
    pool.add(*new SlotTask(slots, 3, &deleted), true, false);
    pool.add(kept, false, false);
    // Wait until both workers hold a gated task, then stop meanwhile.
    while (started.load() < 2) sys_thread_yield();
    std::atomic<bool> opened{false};
    // The gate has to be opened from another thread, since this one is inside shutdown(), which
    // returns after the running tasks have finished. As the gate waits for a deletion, shutdown()
    // must drop the queue before it waits for the workers, or neither side would go on.
    std::thread opener([&] {
        // Open the gate once the queued tasks were dropped.
        while (deleted.load() == 0) sys_thread_yield();
        opened.store(true);
        gate.store(true);
    });
    pool.shutdown();
    opener.join();
    EXPECT_TRUE(opened.load());
    EXPECT_FALSE(pool.is_running());
    EXPECT_EQ(slots[2].load(), 0);
    EXPECT_EQ(slots[3].load(), 0);
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(slots[0].load() + slots[1].load(), 2);  // the running ones finished
}

// A pool that the system gives no thread runs each task inside add, deleting
// it as asked; a later add starts the workers once threads are allowed.
TEST(SysThreadPool, PoolWithoutThreadsRunsTasksInsideAdd)
{
    CoreLogCapture capture(4);
    SysThreadPool pool(3);
    std::vector<std::atomic<int>> slots(6);
    std::atomic<int> deleted{0};
    {
        RefusedThreads refused;
        // Without the refusal the pool would start workers, and the checks below would say nothing
        // about running inside add().
        ASSERT_TRUE(refused.m_refusing);
        for (unsigned int i = 0; i < 5; ++i) pool.add(*new SlotTask(slots, i, &deleted), true, false);
        EXPECT_FALSE(pool.is_running());
    }
    for (unsigned int i = 0; i < 5; ++i) EXPECT_EQ(slots[i].load(), 1);
    EXPECT_EQ(deleted.load(), 5);
    EXPECT_TRUE(capture.contains("SysThread::run: a problem has occurred with thread creation failed.\n", 1));

    SlotTask kept(slots, 5);
    pool.add(kept, false, false);
    EXPECT_TRUE(pool.is_running());
    EXPECT_TRUE(pool.wait_until_completed());
    EXPECT_EQ(slots[5].load(), 1);
    // Another thread ran it, so workers did start and add() did not fall back to running the task
    // itself.
    EXPECT_NE(kept.m_thread, sys_get_current_thread_id());
}

}  // namespace
