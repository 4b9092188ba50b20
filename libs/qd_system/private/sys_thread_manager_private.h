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

// Takes a spin word (0 free, 1 taken): a test-and-test-and-set with
// exponential backoff, giving the time slice away once the backoff is long.
inline void sys_spin_word_take(std::atomic<uint32_t>& word)
{
    unsigned int backoff = 1;
    for (;;) {
        uint32_t expected = 0;
        if (word.load(std::memory_order_relaxed) == 0 &&
            word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        if (backoff <= 128) {
            for (unsigned int i = 0; i < backoff; ++i) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            backoff <<= 1;
        } else {
            sys_thread_yield();
        }
    }
}
inline void sys_spin_word_release(std::atomic<uint32_t>& word) { word.exchange(0, std::memory_order_release); }

// A map from a task manager to a count: open addressing with linear
// probing, kept at most half full. A worker counts every task manager of
// its nesting chain here for each task it runs, so look-ups must not grow
// with the depth.
class SysThreadCountTable {
public:
    bool is_empty() const { return m_used == 0; }
    bool contains(const void* key) const { return m_used && m_slots[find(key)].key == key; }
    void increment(const void* key)
    {
        if ((m_used + 1) * 2 > m_slots.get_count()) grow();
        Entry& entry = m_slots[find(key)];
        if (entry.key == key) {
            ++entry.count;
            return;
        }
        entry.key = key;
        entry.count = 1;
        ++m_used;
    }
    // Removes the entry when its count is 1 or less.
    void decrement(const void* key)
    {
        if (!m_used) return;
        unsigned int i = find(key);
        if (m_slots[i].key != key) return;
        if (m_slots[i].count > 1) {
            --m_slots[i].count;
            return;
        }
        // Backward-shift deletion keeps every probe sequence unbroken.
        const unsigned int mask = m_slots.get_count() - 1;
        for (unsigned int j = (i + 1) & mask; m_slots[j].key; j = (j + 1) & mask) {
            const unsigned int home = slot_of(m_slots[j].key);
            const bool movable = (j > i) ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i] = Entry{nullptr, 0};
        --m_used;
    }
    void clear()
    {
        if (!m_used) return;
        for (unsigned int i = 0; i < m_slots.get_count(); ++i) m_slots[i] = Entry{nullptr, 0};
        m_used = 0;
    }

private:
    struct Entry {
        const void* key;
        uint32_t count;
    };
    unsigned int slot_of(const void* key) const
    {
        uint64_t x = reinterpret_cast<uintptr_t>(key);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return static_cast<unsigned int>(x) & (m_slots.get_count() - 1);
    }
    // The slot holding key, or the empty slot where it would go.
    unsigned int find(const void* key) const
    {
        const unsigned int mask = m_slots.get_count() - 1;
        unsigned int i = slot_of(key);
        while (m_slots[i].key && m_slots[i].key != key) i = (i + 1) & mask;
        return i;
    }
    void grow()
    {
        CoreVector<Entry> old;
        old.swap(m_slots);
        const unsigned int capacity = old.get_count() ? old.get_count() * 2 : 16;
        m_slots.set_count(capacity);
        for (unsigned int i = 0; i < capacity; ++i) m_slots[i] = Entry{nullptr, 0};
        for (unsigned int i = 0; i < old.get_count(); ++i) {
            if (!old[i].key) continue;
            m_slots[find(old[i].key)] = old[i];
        }
    }

    CoreVector<Entry> m_slots;
    unsigned int m_used = 0;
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

    void take_spin() { sys_spin_word_take(m_spin); }
    void release_spin() { sys_spin_word_release(m_spin); }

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
    // Worker threads started and not ended yet.
    std::atomic<int32_t> m_started_workers{0};
    // Serialises starting, resizing and stopping the workers.
    std::mutex m_control;
};

class SysThreadWorker : public SysThread {
public:
    SysThreadWorker();
    ~SysThreadWorker() override;

    void entry() override;

    CORE_DECLARE_CLASS(SysThreadWorker, SysThread)

    // Runs one task from the candidates (each carries one reference). With
    // keep, the task manager that gave the task is stored there with one
    // reference of its own.
    bool process_candidates(const bool& requeue_on_deadlock, SysThreadTaskManager** keep = nullptr);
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

// The calling thread's current thread data (null outside any manager) and
// its identity, read on every lock operation: initial-exec thread locals.
extern thread_local SysThreadData* t_sys_thread_current_data __attribute__((tls_model("initial-exec")));
extern thread_local SysThreadId* t_sys_thread_id __attribute__((tls_model("initial-exec")));
inline SysThreadData* sys_thread_current_data() { return t_sys_thread_current_data; }
inline void sys_thread_set_current_data(SysThreadData* data) { t_sys_thread_current_data = data; }
inline SysThreadId* sys_thread_current_id()
{
    SysThreadId* id = t_sys_thread_id;
    return id ? id : sys_get_current_thread_id();
}
