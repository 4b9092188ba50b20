#pragma once
// Inner records of the thread manager, shared by the lock, task and
// manager sources. Not part of the public interface.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qd_base/core_queue.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

// A small map from a task manager to a count, searched linearly: the
// tables of a worker hold a handful of entries at most.
class SysThreadCountTable {
public:
    struct Entry {
        const void* key;
        uint32_t count;
    };
    bool is_empty() const { return m_entries.get_count() == 0; }
    bool contains(const void* key) const { return find(key) != CoreVector<Entry>::npos; }
    void increment(const void* key)
    {
        const unsigned int index = find(key);
        if (index == CoreVector<Entry>::npos) m_entries.add(Entry{key, 1});
        else ++m_entries[index].count;
    }
    // Removes the entry when its count is 1 or less.
    void decrement(const void* key)
    {
        const unsigned int index = find(key);
        if (index == CoreVector<Entry>::npos) return;
        if (m_entries[index].count <= 1) m_entries.remove_fast(index);
        else --m_entries[index].count;
    }
    void clear() { m_entries.remove_all(); }

private:
    unsigned int find(const void* key) const
    {
        for (unsigned int i = 0; i < m_entries.get_count(); ++i)
            if (m_entries[i].key == key) return i;
        return CoreVector<Entry>::npos;
    }
    CoreVector<Entry> m_entries;
};

// The record of a thread that belongs to a manager: the task managers it
// created and the locks it holds with a preemptible duration.
class SysThreadData {
public:
    struct HeldLock {
        const SysThreadLockBase* lock;
        uint32_t first_index;
    };

    SysThreadData(SysThreadManager* manager, SysThreadWorker* worker, SysThreadId* thread)
        : m_manager(manager), m_worker(worker), m_thread(thread)
    {
    }

    void take_spin()
    {
        uint32_t expected = 0;
        while (!m_spin.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            expected = 0;
            sys_thread_yield();
        }
    }
    void release_spin() { m_spin.exchange(0, std::memory_order_release); }

    SysThreadManager* const m_manager;
    SysThreadWorker* const m_worker;
    // Read by waiting workers while the thread may restart: atomic.
    std::atomic<SysThreadId*> m_thread;
    CoreVector<HeldLock> m_held_locks;  // under m_spin
    CoreVector<SysThreadTaskManager*> m_task_managers;  // under m_spin
    std::atomic<uint32_t> m_spin{0};
};

// The sleeping workers wait on one condition. A sleeper counts itself and
// re-checks for work under the mutex; a waker publishes its work first and
// then reads the counts (both sequentially consistent), so a wake is never
// lost between the check and the wait.
class SysThreadSleepControl {
public:
    std::mutex m_mutex;
    std::condition_variable m_condition;       // sleepers waiting for work
    std::condition_variable m_lock_condition;  // sleepers waiting for a lock
    // Sleepers not woken yet; a waker takes the count to 0 as it wakes them.
    std::atomic<unsigned int> m_sleeping{0};
    std::atomic<unsigned int> m_sleeping_for_lock{0};
    uint64_t m_generation = 0;       // under m_mutex
    uint64_t m_lock_generation = 0;  // under m_mutex
    // Serialises starting, resizing and stopping the workers.
    std::mutex m_control;
};

class SysThreadWorker : public SysThread {
public:
    SysThreadWorker();
    ~SysThreadWorker() override;

    void entry() override;

    CORE_DECLARE_CLASS(SysThreadWorker, SysThread)

    // Runs one task from the candidates (each carries one reference).
    bool process_candidates(const bool& requeue_on_deadlock);
    // Called by the lock release of this worker.
    void release_deadlock_records(const SysThreadLockBase* lock);

    struct DeadLockRecord {
        const SysThreadLockBase* lock;
        CoreVector<SysThreadTaskManager*> task_managers;
    };

    SysThreadManager* m_manager = nullptr;
    SysThreadData* m_thread_data = nullptr;
    CoreVector<SysThreadTaskManager*> m_active;
    CoreVector<SysThreadTaskManager*> m_candidates;
    CoreVector<SysThreadTask*> m_running_tasks;
    SysThreadCountTable m_excluded;
    CoreVector<DeadLockRecord> m_deadlock_records;
    // The task manager chains counted into m_excluded by running tasks, so
    // the same chain is uncounted even if a parent link changed meanwhile.
    CoreVector<SysThreadTaskManager*> m_excluded_chains;
    uint32_t m_requeue_depth = 0;
    uint32_t m_non_preemptible_depth = 0;
    uint32_t m_index = 0;
    std::atomic<uint32_t> m_idle_count{0};
};

// The calling thread's current thread data (null outside any manager).
SysThreadData* sys_thread_current_data();
void sys_thread_set_current_data(SysThreadData* data);
