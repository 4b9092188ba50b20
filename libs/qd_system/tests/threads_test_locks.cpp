// Locks taken from threads: outside threads, workers and the manager's own
// thread, under contention and with misuse.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "threads_test_function_task.h"
#include "threads_test_probes.h"

namespace {

// Puts the locks under use from several threads at once, then starts and ends thread objects. In
// the contention tests plain, non-atomic counters stand in for guarded data, so a broken exclusion
// shows up as a wrong sum, while the probes read the lock word and the calling thread's lock
// records. Threads and tasks report through variables captured by reference, which must outlive
// them; the tests therefore join the threads or wait for the task manager before they check a
// result. Where the order of events matters, atomic flags hand over from one thread to the next.
TEST(SysThreadLockThreads, ThreadIdentityDiffersAcrossThreads)
{
    SysThreadId* mine = sys_get_current_thread_id();
    SysThreadId* other = nullptr;
    std::thread([&] { other = sys_get_current_thread_id(); }).join();
    EXPECT_FALSE(sys_thread_equal(mine, other));
}

TEST(SysThreadLockThreads, TryLockOfALockHeldElsewhereFailsAtOnceWithoutLogging)
{
    CoreLogCapture capture(4);
    SysThreadLock lock;
    SysThreadLockRecursive recursive;
    lock.lock_long();
    recursive.lock_short();
    // Both start as true, the outcome not wanted, so a false afterwards proves that the attempts
    // were made and refused. They run on a second thread because the recursive lock would let its
    // own holder in again.
    bool plain_taken = true, recursive_taken = true;
    std::thread([&] {
        plain_taken = lock.try_lock_short();
        recursive_taken = recursive.try_lock_long();
    }).join();
    EXPECT_FALSE(plain_taken);
    EXPECT_FALSE(recursive_taken);
    EXPECT_EQ(capture.get_count(), 0u);
    lock.unlock();
    recursive.unlock();
}

TEST(SysThreadLockThreads, UnlockFromAnotherThreadWarnsAndKeepsTheLock)
{
    CoreLogCapture capture(4);
    SysThreadLock lock;
    SysThreadLockRecursive recursive;
    lock.lock_long();
    recursive.lock_long();
    std::thread([&] {
        lock.unlock();
        recursive.unlock();
    }).join();
    const std::vector<CoreString> warnings = capture.get_texts(2);
    ASSERT_EQ(warnings.size(), 2u);
    for (const CoreString& text : warnings)
        EXPECT_EQ(std::string(text.get_data()), "SysThreadManager.unlock: trying to unlock from the wrong thread!\n");
    // The word holds the owner from bit 4 up, the duration in bits 2 and 3, and the value 2 below
    // them while held. An outside thread has no worker number, so a long lock reads (0 << 4) | (2
    // << 2) | 2 = 10, and the refused unlock must not have altered that.
    EXPECT_EQ(SysThreadLockProbe::word(lock), 10u);
    EXPECT_EQ(lock.get_locking_thread(), sys_get_current_thread_id());
    EXPECT_TRUE(recursive.is_locked());
    // The holder's own unlock still works after the refused ones, so neither lock lost its owner.
    lock.unlock();
    recursive.unlock();
    EXPECT_FALSE(lock.is_locked());
    EXPECT_FALSE(recursive.is_locked());
}

TEST(SysThreadLockThreads, OutsideThreadsExcludeEachOther)
{
    SysThreadLock lock;
    SysThreadLockRecursive recursive;
    long long plain_counter = 0, recursive_counter = 0;
    constexpr int threads = 8, rounds = 20000;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // The duration cycles through 0, 1 and 2, shifted by the thread's number: in round
                // 1 thread 0 asks for 1 and thread 1 for 2. Threads that meet at the lock can thus
                // differ in duration.
                lock.lock(static_cast<SysThreadLockBase::Duration>((i + t) % 3));
                ++plain_counter;
                lock.unlock();
                recursive.lock_short();
                // The same thread must get in again although the duration differs, and the lock
                // stays held until the second of the two unlocks. With one unlock missing the
                // other threads would wait forever.
                recursive.lock_long();
                ++recursive_counter;
                recursive.unlock();
                recursive.unlock();
            }
        });
    }
    for (std::thread& thread : pool) thread.join();
    // Eight threads of 20000 rounds make 160000; an increment lost to two threads inside at once
    // would leave less.
    EXPECT_EQ(plain_counter, threads * rounds);
    EXPECT_EQ(recursive_counter, threads * rounds);
    EXPECT_FALSE(lock.is_locked());
    EXPECT_FALSE(recursive.is_locked());
}

TEST(SysThreadLockWorkers, WordOfAWorkerAndOfTheManagersThread)
{
    SysThreadManager manager(4);
    // Lock words store the thread's index plus one, which leaves 0 for outside threads. With a
    // maximum of 4 the manager's own thread has index 4 and stores 5: a medium lock reads 80 + 4 +
    // 2 = 86, a short one 80 + 2 = 82.
    const uint32_t own = manager.get_max_thread_count() + 1;
    {
        // The manager's own thread takes index max thread count.
        SysThreadLock lock;
        lock.lock(SysThreadLockBase::DURATION_MEDIUM);
        EXPECT_EQ(SysThreadLockProbe::word(lock), (own << 4) | (1u << 2) | 2u);
        EXPECT_EQ(SysThreadManagerProbe::held_lock_count(), 1u);
        lock.unlock();
        EXPECT_EQ(SysThreadManagerProbe::held_lock_count(), 0u);
        lock.lock_short();  // short locks keep no record
        EXPECT_EQ(SysThreadLockProbe::word(lock), (own << 4) | 2u);
        EXPECT_EQ(SysThreadManagerProbe::held_lock_count(), 0u);
        lock.unlock();
    }
    struct Seen {
        unsigned int index = 0;
        uint32_t word = 0;
        unsigned int records = 0;
        // The two values taken after the unlock start at 1 because 0 is expected: a task that
        // never wrote its entry would fail the check.
        uint32_t word_after = 1;
        unsigned int records_after = 1;
    };
    // Sized before the tasks exist and never resized, since they hold a reference to it. Task t
    // writes to entry t alone, so the results need no lock.
    std::vector<Seen> seen(16);
    {
        SysThreadTaskManager tm(&manager);
        for (unsigned int t = 0; t < seen.size(); ++t) {
            tm.add_task(*new FunctionTask([&seen, t](unsigned int index) {
                SysThreadLock lock;
                lock.lock(SysThreadLockBase::DURATION_MEDIUM);
                seen[t].index = index;
                seen[t].word = SysThreadLockProbe::word(lock);
                seen[t].records = SysThreadManagerProbe::held_lock_count();
                lock.unlock();
                seen[t].word_after = SysThreadLockProbe::word(lock);
                seen[t].records_after = SysThreadManagerProbe::held_lock_count();
            }));
        }
        tm.wait_until_completed();
    }
    for (const Seen& s : seen) {
        ASSERT_LT(s.index, 4u);
        EXPECT_EQ(s.word, ((s.index + 1) << 4) | (1u << 2) | 2u);  // index 3: 70
        EXPECT_EQ(s.records, 1u);
        EXPECT_EQ(s.word_after, 0u);
        EXPECT_EQ(s.records_after, 0u);
    }
}

// Workers contend on locks of every duration while outside threads do too;
// waiting workers run other tasks meanwhile and some of them sleep.
TEST(SysThreadLockWorkers, WorkersAndOutsideThreadsExcludeEachOther)
{
    SysThreadManager manager(6);
    SysThreadLock lock;
    long long counter = 0;
    constexpr int tasks = 600, rounds = 200, outside = 3;
    std::atomic<int> finished{0};
    {
        SysThreadTaskManager tm(&manager);
        for (int t = 0; t < tasks; ++t) {
            tm.add_task(*new FunctionTask([&, t](unsigned int) {
                // One duration per task: 200 of the 600 tasks use each of the three values, so the
                // lock is asked for with different durations at a time.
                const auto duration = static_cast<SysThreadLockBase::Duration>(t % 3);
                for (int i = 0; i < rounds; ++i) {
                    lock.lock(duration);
                    ++counter;
                    lock.unlock();
                }
                finished.fetch_add(1);
            }));
        }
        std::vector<std::thread> others;
        for (int o = 0; o < outside; ++o) {
            others.emplace_back([&] {
                for (int i = 0; i < rounds * 10; ++i) {
                    lock.lock_long();
                    ++counter;
                    lock.unlock();
                }
            });
        }
        tm.wait_until_completed();
        // A std::thread destroyed while still joinable ends the process, and the counter is final
        // once these threads are done too.
        for (std::thread& thread : others) thread.join();
    }
    EXPECT_EQ(finished.load(), tasks);
    // 600 tasks of 200 rounds give 120000 and three outside threads of 2000 rounds give 6000,
    // together 126000.
    EXPECT_EQ(counter, static_cast<long long>(tasks) * rounds + outside * rounds * 10);
    EXPECT_FALSE(lock.is_locked());
}

// A worker holding a long lock creates a task manager; a worker waiting for
// that lock runs the holder's tasks instead of idling, and only those.
TEST(SysThreadLockWorkers, WaitingWorkerRunsTheHoldersTasks)
{
    SysThreadManager manager(2);  // the holder and the waiter, nobody else
    SysThreadLock lock;
    std::atomic<bool> holder_locked{false};
    std::atomic<bool> waiter_started{false};
    std::atomic<int> helped_on_waiter{0};
    std::atomic<int> child_runs{0};
    // Neither of the two workers has index 99, so no child run can count as help before the waiter
    // has stored its own index.
    std::atomic<unsigned int> waiter_index{99};
    constexpr int children = 50;
    SysThreadTaskManager tm(&manager);
    // The two tasks hand over in a fixed order: this one takes the lock, the other announces
    // itself and goes for the lock, then the child tasks appear. The unlock comes last, as a free
    // lock would end the wait that is being tested.
    tm.add_task(*new FunctionTask([&](unsigned int) {
        lock.lock_long();
        holder_locked.store(true);
        while (!waiter_started.load()) sys_thread_yield();
        {
            // Registered after the lock was taken, and filled only once the
            // other worker waits for the lock: only that wait can run them.
            SysThreadTaskManager child;
            for (int i = 0; i < children; ++i) {
                child.add_task(*new FunctionTask([&](unsigned int index) {
                    child_runs.fetch_add(1);
                    if (index == waiter_index.load()) helped_on_waiter.fetch_add(1);
                }));
            }
            while (helped_on_waiter.load() == 0) sys_thread_yield();
            // The loop above ends after the first child that ran on the waiter. How the rest
            // divide between the workers is left open, which is why the test asks for at least
            // one.
            child.wait_until_completed();
        }
        lock.unlock();
    }));
    tm.add_task(*new FunctionTask([&](unsigned int index) {
        while (!holder_locked.load()) sys_thread_yield();
        // The index has to be stored before the flag: the holder adds the children once it sees
        // the flag, and they compare their worker with this index.
        waiter_index.store(index);
        waiter_started.store(true);
        lock.lock_long();
        lock.unlock();
    }));
    tm.wait_until_completed();
    EXPECT_EQ(child_runs.load(), children);
    EXPECT_GE(helped_on_waiter.load(), 1);
}

}  // namespace

namespace {

class PollingThread : public SysThread {
public:
    ~PollingThread() override
    {
        // destroy() has to come first, as the body loops until asked to stop and the wait would
        // never return. Both calls belong in this destructor: the thread uses this class's
        // members, which are gone by the time the base destructor runs.
        destroy();
        wait_destruction();
    }
    void entry() override
    {
        m_runs.fetch_add(1);
        m_thread.store(sys_get_current_thread_id());
        while (!test_destroy()) sys_thread_yield();
    }
    std::atomic<int> m_runs{0};
    std::atomic<SysThreadId*> m_thread{nullptr};
};

TEST(SysThreadObjectThreads, RunsUntilDestroyedAndRestarts)
{
    CoreLogCapture capture(4);
    PollingThread thread;
    thread.create();
    thread.run(0);
    EXPECT_TRUE(thread.is_running());
    while (thread.m_runs.load() == 0) sys_thread_yield();
    thread.run(0);  // already running: refused, the first thread goes on
    const std::vector<CoreString> errors = capture.get_texts(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::string(errors[0].get_data()), "SysThread::run: use create first!\n");
    EXPECT_NE(thread.m_thread.load(), sys_get_current_thread_id());
    thread.destroy();
    thread.wait_destruction();
    EXPECT_FALSE(thread.is_running());
    EXPECT_FALSE(thread.is_alive());
    // Still 1, so the refused run() started no second body.
    EXPECT_EQ(thread.m_runs.load(), 1);

    thread.create();
    thread.run(0);
    while (thread.m_runs.load() == 1) sys_thread_yield();
    EXPECT_TRUE(thread.is_alive());
    thread.destroy();
    thread.wait_destruction();
    EXPECT_EQ(thread.m_runs.load(), 2);
}

// The thread's own end is over when its owner stops waiting: the objects it
// keeps per thread are gone (the body returning is not enough: a thread
// still ending while the process exits raced with what runs at exit).
std::atomic<int> g_thread_ends{0};
struct ThreadEndMark {
    ~ThreadEndMark() { g_thread_ends.fetch_add(1); }
};
class MarkingThread : public SysThread {
public:
    void entry() override
    {
        // Constructed when a thread passes this line and destroyed while that thread exits, after
        // entry() has returned. A run uses a new thread and so adds one to the count.
        thread_local ThreadEndMark mark;
        (void)&mark;
    }
};

TEST(SysThreadObjectThreads, TheThreadHasEndedWhenTheWaitOrTheObjectsEndReturns)
{
    // The counter is global, so a repetition of the test in the same process has to start from
    // zero.
    g_thread_ends.store(0);
    MarkingThread thread;
    for (int run = 1; run <= 3; ++run) {
        thread.create();
        thread.run(0);
        // No destroy() is needed before the wait, because this body returns by itself.
        thread.wait_destruction();
        EXPECT_EQ(g_thread_ends.load(), run);
    }
    {
        MarkingThread dropped;
        dropped.create();
        dropped.run(0);
        while (dropped.is_running()) sys_thread_yield();
    }  // not waited for: the destructor joins
    EXPECT_EQ(g_thread_ends.load(), 4);
}

}  // namespace
