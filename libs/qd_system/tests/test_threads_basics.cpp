// Locks, serial task managers, timers, identifiers and thread functions on
// one thread (no thread manager).

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "qd_system/sys_timer.h"
#include "qd_system/sys_uuid.h"
#include "threads_test_probes.h"

namespace {

TEST(SysThreadLockOutside, FreshLockIsFree)
{
    SysThreadLock lock;
    SysThreadLockRecursive recursive;
    EXPECT_FALSE(lock.is_locked());
    EXPECT_EQ(lock.get_locking_thread(), nullptr);
    // A free lock has a word of zero in full, not just a cleared held bit, so the tests below can
    // compare whole words.
    EXPECT_EQ(SysThreadLockProbe::word(lock), 0u);
    EXPECT_FALSE(recursive.is_locked());
    EXPECT_EQ(SysThreadLockProbe::count(recursive), 0u);
}

TEST(SysThreadLockOutside, WordCarriesStateAndDuration)
{
    struct Case {
        SysThreadLockBase::Duration duration;
        uint32_t word;
    };
    // A held lock stores 2, plus 4 for each step of duration: short 2 + 0, medium 2 + 4 = 6, long
    // 2 + 8 = 10.
    const Case cases[] = {{SysThreadLockBase::DURATION_SHORT, 2},
                          {SysThreadLockBase::DURATION_MEDIUM, 6},
                          {SysThreadLockBase::DURATION_LONG, 10}};
    for (const Case& c : cases) {
        SysThreadLock lock;
        lock.lock(c.duration);
        EXPECT_EQ(SysThreadLockProbe::word(lock), c.word) << c.duration;
        EXPECT_EQ(lock.get_locking_thread(), sys_get_current_thread_id());
        lock.unlock();
        // Unlocking must clear the duration along with the held state; a leftover 4 or 8 would
        // show here.
        EXPECT_EQ(SysThreadLockProbe::word(lock), 0u);
        EXPECT_EQ(lock.get_locking_thread(), nullptr);

        // The recursive lock codes its word the same way and keeps its depth in a separate count.
        SysThreadLockRecursive recursive;
        ASSERT_TRUE(recursive.try_lock(c.duration));
        EXPECT_EQ(SysThreadLockProbe::word(recursive), c.word);
        recursive.unlock();
        EXPECT_EQ(SysThreadLockProbe::word(recursive), 0u);
    }
    // The named shortcuts must leave the same words as the calls that take a duration.
    SysThreadLock lock;
    lock.lock_short();
    EXPECT_EQ(SysThreadLockProbe::word(lock), 2u);
    lock.unlock();
    lock.lock_long();
    EXPECT_EQ(SysThreadLockProbe::word(lock), 10u);
    lock.unlock();
    EXPECT_TRUE(lock.try_lock_long());
    EXPECT_EQ(SysThreadLockProbe::word(lock), 10u);
    lock.unlock();
}

TEST(SysThreadLockOutside, RetakingAHeldLockThrowsAndChangesNothing)
{
    SysThreadLock lock;
    lock.lock_short();
    // The first pass goes through lock and the second through try_lock_long. Even the try form
    // throws when the caller already holds the lock; it does not return false.
    for (int use_try = 0; use_try < 2; ++use_try) {
        SysThreadLock* thrown = nullptr;
        try {
            if (use_try) lock.try_lock_long();
            else lock.lock(SysThreadLockBase::DURATION_MEDIUM);
        } catch (const SysThreadLock::DeadLockException& exception) {
            thrown = exception.lock;
        }
        EXPECT_EQ(thrown, &lock);
        // The refused calls asked for medium (6) and long (10), so a word still at 2 proves that
        // the first lock's duration was not overwritten.
        EXPECT_EQ(SysThreadLockProbe::word(lock), 2u);
        EXPECT_EQ(lock.get_locking_thread(), sys_get_current_thread_id());
    }
    // The exception does not release the lock, so the one successful lock still needs its unlock.
    lock.unlock();
    EXPECT_FALSE(lock.is_locked());
}

TEST(SysThreadLockOutside, RecursiveLockCountsAndFreesOnLastUnlock)
{
    SysThreadLockRecursive lock;
    // Each successful take, including a try, needs its own unlock. The count goes 3, 2, 1 with the
    // lock still held, and only the last unlock clears the word and the owner.
    lock.lock_long();
    lock.lock_short();
    EXPECT_TRUE(lock.try_lock_short());
    EXPECT_EQ(SysThreadLockProbe::count(lock), 3u);
    EXPECT_EQ(SysThreadLockProbe::word(lock), 10u);  // the first duration stays
    lock.unlock();
    lock.unlock();
    EXPECT_TRUE(lock.is_locked());
    EXPECT_EQ(SysThreadLockProbe::count(lock), 1u);
    lock.unlock();
    EXPECT_FALSE(lock.is_locked());
    EXPECT_EQ(SysThreadLockProbe::count(lock), 0u);
    EXPECT_EQ(lock.get_locking_thread(), nullptr);
}

TEST(SysThreadLockOutside, UnlockOfAFreeLockWarns)
{
    CoreLogCapture capture(4);
    SysThreadLock lock;
    SysThreadLockRecursive recursive;
    lock.unlock();
    recursive.unlock();
    const std::vector<CoreLogCapture::Entry> entries = capture.get_entries();
    // Both kinds of lock log the same text, one entry per call, so the message does not tell which
    // lock was meant.
    ASSERT_EQ(entries.size(), 2u);
    for (const CoreLogCapture::Entry& entry : entries) {
        EXPECT_EQ(entry.level, 2);
        EXPECT_EQ(std::string(entry.text.get_data()), "SysThreadManager.unlock: trying to unlock but not locked.\n");
    }
    EXPECT_FALSE(lock.is_locked());
}

TEST(SysThreadLockOutside, CopyOfAHeldLockIsHeld)
{
    SysThreadLock lock;
    lock.lock_long();
    // The copy takes over the word and the owning thread but is a lock of its own, so both need an
    // unlock.
    SysThreadLock copy(lock);
    EXPECT_EQ(SysThreadLockProbe::word(copy), 10u);
    EXPECT_EQ(copy.get_locking_thread(), lock.get_locking_thread());
    copy.unlock();
    lock.unlock();
    EXPECT_FALSE(copy.is_locked());
    EXPECT_FALSE(lock.is_locked());
}

// A task that appends its number and records the index and thread it saw.
class RecordingTask : public SysThreadTask {
public:
    // The order vector and the optional counter are held by reference and pointer, so they must
    // outlive the task, including one that a manager deletes later.
    RecordingTask(std::vector<int>& order, int number, int* deleted = nullptr)
        : m_order(order), m_number(number), m_deleted(deleted)
    {
    }
    ~RecordingTask() override
    {
        // Counting destructions lets a test tell tasks the manager deleted from tasks it merely
        // let go.
        if (m_deleted) ++*m_deleted;
    }
    void run(const unsigned int& thread_index) override
    {
        // The append needs no lock because a serial manager runs its tasks on the thread that
        // waits.
        m_order.push_back(m_number);
        m_index = thread_index;
        m_thread = sys_get_current_thread_id();
    }
    std::vector<int>& m_order;
    int m_number;
    int* m_deleted;
    // No serial task gets index 99, so a 0 read later proves that run stored it.
    unsigned int m_index = 99;
    SysThreadId* m_thread = nullptr;
};

TEST(SysThreadTaskManagerSerial, RunsInOrderOnTheWaitingThreadWithIndexZero)
{
    // The task manager works serially only because no thread manager is current, so the test stops
    // here if an earlier one was left behind.
    ASSERT_EQ(SysThreadManager::get_current_thread_manager(), nullptr);
    SysThreadTaskManager tm;
    EXPECT_EQ(tm.get_thread_manager(), nullptr);
    EXPECT_EQ(tm.get_thread_count(), 1u);
    EXPECT_EQ(tm.get_max_thread_count(), 1u);
    tm.wait_until_completed();  // nothing queued: returns at once

    std::vector<int> order;
    int deleted = 0;
    // This task lives on the stack, so the manager must not delete it. Passing false and true when
    // adding it leaves ownership here, while the tasks added with default arguments are deleted by
    // the manager.
    RecordingTask kept(order, 0);
    tm.add_task(kept, false, true);
    for (int i = 1; i < 5; ++i) tm.add_task(*new RecordingTask(order, i, &deleted));
    EXPECT_TRUE(tm.has_pending_tasks());
    EXPECT_EQ(kept.get_task_manager(), &tm);
    EXPECT_TRUE(order.empty());  // nothing runs before the wait
    tm.wait_until_completed();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // The four heap tasks, 1 to 4, are gone after the wait; kept was not counted because it has no
    // counter.
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(kept.m_index, 0u);
    EXPECT_EQ(kept.m_thread, sys_get_current_thread_id());
    // A finished task is detached from its manager, so it no longer points to one that may be
    // destroyed first.
    EXPECT_EQ(kept.get_task_manager(), nullptr);
    EXPECT_FALSE(tm.has_pending_tasks());
}

TEST(SysThreadTaskManagerSerial, YieldRunsOneTaskAndAbortDropsThem)
{
    SysThreadTaskManager tm;
    std::vector<int> order;
    int deleted = 0;
    for (int i = 0; i < 3; ++i) tm.add_task(*new RecordingTask(order, i, &deleted));
    // On a serial manager yield takes one queued task, runs it on this thread and returns true.
    EXPECT_TRUE(tm.yield());
    EXPECT_EQ(order, (std::vector<int>{0}));
    tm.abort();
    EXPECT_TRUE(tm.is_aborted());
    // False does not mean that the queue was empty: after an abort the task is removed without
    // being run.
    EXPECT_FALSE(tm.yield());  // taken but dropped
    tm.wait_until_completed();
    EXPECT_EQ(order, (std::vector<int>{0}));
    // One task ran and two were dropped, yet all three were deleted, so aborting does not leak
    // them.
    EXPECT_EQ(deleted, 3);
    EXPECT_FALSE(tm.yield());  // empty
}

TEST(SysThreadTaskManagerSerial, ShutdownDropsQueuedTasksAndAcceptsNewOnes)
{
    SysThreadTaskManager tm;
    std::vector<int> order;
    int deleted = 0;
    RecordingTask kept(order, 7);
    tm.add_task(kept, false, true);
    tm.add_task(*new RecordingTask(order, 1, &deleted));
    // Shutdown empties the queue without running it: it deletes the task it owns and detaches the
    // one it does not.
    tm.shutdown();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(kept.get_task_manager(), nullptr);
    EXPECT_FALSE(tm.is_aborted());
    // The manager stays usable after a shutdown and is not marked as aborted, so this task runs
    // and raises the counter from 1 to 2.
    tm.add_task(*new RecordingTask(order, 2, &deleted));
    tm.wait_until_completed();
    EXPECT_EQ(order, (std::vector<int>{2}));
    EXPECT_EQ(deleted, 2);
}

TEST(SysThreadTaskManagerSerial, DestructionDeletesQueuedAutoDeleteTasks)
{
    std::vector<int> order;
    int deleted = 0;
    // Declared outside the inner scope, the task outlives the manager. Its cleared manager pointer
    // can then be checked after the destruction.
    RecordingTask kept(order, 0);
    {
        SysThreadTaskManager tm;
        tm.add_task(kept, false, true);
        tm.add_task(*new RecordingTask(order, 1, &deleted));
    }
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(kept.get_task_manager(), nullptr);
}

TEST(SysThreadFunctions, IdentityAndTopology)
{
    EXPECT_TRUE(sys_thread_equal(sys_get_current_thread_id(), sys_get_current_thread_id()));
    EXPECT_NE(sys_get_current_thread_id(), nullptr);
    const unsigned int groups = sys_get_hardware_group_count();
    EXPECT_EQ(groups, 1u);
    unsigned int sum = 0;
    // The core count of the machine must equal the sum over its groups, so both queries have to
    // count the same way.
    for (unsigned int g = 0; g < groups; ++g) sum += sys_get_hardware_group_core_count(g);
    EXPECT_EQ(sys_get_hardware_core_count(), sum);
    EXPECT_GE(sum, 1u);
    // With one group the only valid index is 0; an index past the end yields 0 cores.
    EXPECT_EQ(sys_get_hardware_group_core_count(1), 0u);
}

TEST(SysThreadFunctions, CompareAndSwapReportsWhetherTheOldPointerWasSet)
{
    int a = 0, b = 0;
    void* slot = nullptr;
    // The arguments are the slot, the new pointer and the expected one. The result tells whether
    // the slot was non-null before the call, not whether the swap took place, so a caller must not
    // read it as success.
    EXPECT_FALSE(sys_compare_and_swap(&slot, &a, nullptr));  // replaced, but null before
    EXPECT_EQ(slot, &a);
    EXPECT_TRUE(sys_compare_and_swap(&slot, &b, &b));  // not replaced: expected differs
    EXPECT_EQ(slot, &a);
    // Here the expected pointer matches and the slot was not null, so it is replaced and the
    // result is true as well.
    EXPECT_TRUE(sys_compare_and_swap(&slot, &b, &a));
    EXPECT_EQ(slot, &b);
    slot = nullptr;
    EXPECT_FALSE(sys_compare_and_swap(&slot, &b, &a));  // null stays, still false
    EXPECT_EQ(slot, nullptr);
}

TEST(SysThreadFunctions, ManagerLogsTheHardwareWithoutStartingWorkers)
{
    CoreLogCapture capture(4);
    {
        // The constructor makes this manager the current one and the destructor clears that again,
        // which the serial tests rely on.
        SysThreadManager manager(2);
        EXPECT_EQ(SysThreadManager::get_current_thread_manager(), &manager);
        manager.log_hardware_info();
        EXPECT_EQ(manager.get_sleeping_thread_count(), 0u);
        // With no task given, both configured threads already count as working and none as
        // sleeping.
        EXPECT_EQ(manager.get_working_thread_count(), 2u);
    }
    EXPECT_EQ(SysThreadManager::get_current_thread_manager(), nullptr);
    const std::string expected = "SysThreadManager processor group count = 1\nSysThreadManager processor core count = " +
                                 std::to_string(sys_get_hardware_core_count()) + "\n";
    // The whole log is compared after the manager is gone, so its constructor and destructor must
    // not log anything at the captured levels.
    EXPECT_EQ(std::string(capture.get_all_text().get_data()), expected);
    EXPECT_EQ(capture.get_texts(3).size(), 2u);
}

class IdleThread : public SysThread {
public:
    // An empty body suffices, as the test looks only at the state kept in the thread object.
    void entry() override {}
};

TEST(SysThreadObject, SuspendAndKillAreRefusedWithAWarning)
{
    CoreLogCapture capture(4);
    IdleThread thread;
    EXPECT_FALSE(thread.is_alive());
    EXPECT_FALSE(thread.is_running());
    thread.create();
    // The body returns at once, so alive here cannot depend on it still running.
    EXPECT_TRUE(thread.is_alive());
    EXPECT_FALSE(thread.test_destroy());
    // This only raises a request that test_destroy reports; the thread still counts as alive
    // afterwards.
    thread.destroy();
    EXPECT_TRUE(thread.test_destroy());
    EXPECT_FALSE(thread.pause());
    EXPECT_FALSE(thread.resume());
    thread.kill();
    EXPECT_FALSE(thread.is_paused());
    EXPECT_TRUE(thread.is_alive());  // kill did nothing
    // One warning each comes from pause, resume and kill.
    EXPECT_EQ(capture.get_texts(2).size(), 3u);
    thread.create();
    EXPECT_FALSE(thread.test_destroy());  // create clears the request
}

TEST(SysTimerAndWatch, WatchStates)
{
    SysWatch watch;
    EXPECT_FALSE(watch.is_running());
    EXPECT_EQ(watch.get_elapsed_time(), 0u);
    watch.pause();  // not running: unchanged
    EXPECT_FALSE(watch.is_paused());
    EXPECT_EQ(watch.get_elapsed_time(), 0u);

    // Reset also starts the watch, so no separate start is needed.
    watch.reset();
    EXPECT_TRUE(watch.is_running());
    watch.pause();
    EXPECT_TRUE(watch.is_paused());
    EXPECT_FALSE(watch.is_running());
    const uint32_t paused = watch.get_elapsed_time();
    EXPECT_EQ(watch.get_elapsed_time(), paused);  // a paused watch stands still
    watch.start();
    EXPECT_TRUE(watch.is_running());
    EXPECT_FALSE(watch.is_paused());
    EXPECT_GE(watch.get_elapsed_time(), paused);  // resumed from the accumulated time
    // Unlike pause, stop discards the accumulated time.
    watch.stop();
    EXPECT_FALSE(watch.is_running());
    EXPECT_EQ(watch.get_elapsed_time(), 0u);
}

TEST(SysTimerAndWatch, TimerNeverRunsBackwardsAndCopiesShareTheStart)
{
    SysTimer timer;
    uint64_t last = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = timer.get_elapsed_time();
        // Two readings may fall into the same clock tick, so equal values are allowed.
        EXPECT_GE(now, last);
        last = now;
    }
    SysTimer copy = timer;
    EXPECT_GE(copy.get_elapsed_time(), last);
    // The reset moves the start of this timer alone. The copy keeps the earlier start and
    // therefore reads at least as much in the last check.
    const uint64_t first = timer.get_elapsed_time_and_reset();
    EXPECT_GE(first, last);
    EXPECT_LE(timer.get_elapsed_time(), copy.get_elapsed_time());
}

TEST(SysTimerAndWatch, WallClock)
{
    uint32_t seconds = 0, milliseconds = 0;
    sys_time(seconds, milliseconds);
    // The seconds count from midnight, so they stay below 24 * 3600 = 86400, and the milliseconds
    // are the part within the second.
    EXPECT_LT(seconds, 86400u);
    EXPECT_LT(milliseconds, 1000u);
    EXPECT_GT(sys_time(), 1600000000ull);  // after September 2020
}

// The workers' exclusion table against a plain map, with enough keys to
// grow it and removals that shift probe chains.
TEST(SysThreadCountTable, MatchesAMapThroughGrowthAndRemoval)
{
    SysThreadCountTable table;
    std::map<const void*, unsigned int> reference;
    // Only the addresses of these 300 bytes serve as keys. The vector must not be resized, or the
    // keys would change.
    std::vector<char> storage(300);
    // The fixed seed repeats the same sequence on each run, so a reported step can be reproduced.
    std::mt19937 generator(7);
    for (int step = 0; step < 20000; ++step) {
        const void* key = &storage[generator() % storage.size()];
        // Two of the three remainders lead to an increment, so counts tend to grow and the table
        // fills up while removals still occur.
        if (generator() % 3) {
            table.increment(key);
            ++reference[key];
        } else {
            // The key may be absent; the table must then do nothing, as the map does. A key
            // disappears only when its count reaches 0.
            table.decrement(key);
            auto found = reference.find(key);
            if (found != reference.end() && --found->second == 0) reference.erase(found);
        }
        // Comparing all 300 keys after every step would be slow. Once in 97 steps still gives 207
        // full comparisons, from step 0 to step 19982.
        if (step % 97 == 0) {
            for (size_t i = 0; i < storage.size(); ++i)
                ASSERT_EQ(table.contains(&storage[i]), reference.count(&storage[i]) == 1) << step;
        }
    }
    EXPECT_EQ(table.is_empty(), reference.empty());
    // Clearing must drop keys whose counts are still above zero, not just lower them.
    table.clear();
    EXPECT_TRUE(table.is_empty());
    EXPECT_FALSE(table.contains(&storage[0]));
}

TEST(SysUuid, VersionFourLayout)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const CoreString uuid = sys_create_uuid_v4();
        // Building the text from pointer and count makes the size check cover the stored length,
        // not just the part before a null character.
        const std::string text(uuid.get_data(), uuid.get_count());
        ASSERT_EQ(text.size(), 36u);
        for (size_t k = 0; k < text.size(); ++k) {
            // The groups have 8, 4, 4, 4 and 12 digits, which puts the dashes at 8, 8 + 5 = 13, 18
            // and 23. Letters must be lower case.
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(text[k], '-') << text;
            } else {
                EXPECT_TRUE((text[k] >= '0' && text[k] <= '9') || (text[k] >= 'a' && text[k] <= 'f')) << text;
            }
        }
        EXPECT_EQ(text[14], '4') << text;
        // The top two bits of this digit are fixed to 10 as the variant, which leaves 8, 9, a and
        // b.
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    // A set keeps equal texts once, so a repeated identifier would make it smaller than 64.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
