#pragma once
// Inner records of the thread manager, shared by the lock, task and
// manager sources. Not part of the public interface.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qd_base/core_queue.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

// Tells the processor that this thread spins.
inline void sys_cpu_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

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
            for (unsigned int i = 0; i < backoff; ++i) sys_cpu_pause();
            backoff <<= 1;
        } else {
            sys_thread_yield();
        }
    }
}
inline void sys_spin_word_release(std::atomic<uint32_t>& word) { word.exchange(0, std::memory_order_release); }

// The wake protocol orders an adder's publication of a task before its look
// at the sleepers, and a sleeper's count of itself before its last look at
// the queues. Where the kernel offers a barrier across the process, the
// sleeper (rare) pays for both sides and the adder (every task) only keeps
// the compiler from moving its look; otherwise both fence. The thread
// sanitizer sees neither kind: both sides then update one shared word.
extern std::atomic<bool> g_sys_thread_process_barrier;
extern std::atomic<uint32_t> g_sys_thread_fence_word;
inline void sys_thread_adder_fence()
{
#if defined(__SANITIZE_THREAD__)
    g_sys_thread_fence_word.fetch_add(0, std::memory_order_acq_rel);
#else
    if (g_sys_thread_process_barrier.load(std::memory_order_relaxed)) std::atomic_signal_fence(std::memory_order_seq_cst);
    else std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}
void sys_thread_sleeper_fence();
// Sets up the barrier across the process once; afterwards the adders may
// rely on it.
void sys_thread_enable_process_barrier();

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

// The tasks added by one thread (a worker, or the manager's own thread) to
// the task managers it created, and those it took from others in a batch.
// The owner pushes and pops at the bottom without a lock (newest first);
// any other thread takes from the top (oldest first) under the deque's
// spin word, so a taker may look at the oldest task before it takes it:
// nobody else can take that one meanwhile.
class SysThreadDeque {
public:
    // Most tasks a top-level worker takes from another deque at once.
    static constexpr int64_t s_batch = 32;

    SysThreadDeque() : m_ring(make_ring(256)) {}
    SysThreadDeque(const SysThreadDeque&) = delete;
    SysThreadDeque& operator=(const SysThreadDeque&) = delete;

    // Owner only.
    void push(SysThreadTask* task)
    {
        const int64_t b = m_bottom.load(std::memory_order_relaxed);
        Ring* ring = m_ring.get();
        // Room is kept for a batch being taken: its slots are read only after
        // the top moved past them. The top only grows, so an old copy of it
        // is enough until it says the ring is full.
        if (b - m_known_top >= ring->mask + 1 - s_batch) {
            m_known_top = m_top.load(std::memory_order_acquire);
            if (b - m_known_top >= ring->mask + 1 - s_batch) ring = grow();
        }
        ring->slots[b & ring->mask].store(task, std::memory_order_relaxed);
        m_pushes.store(m_pushes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        // Ordered before the adder's look for sleepers by its fence.
        m_bottom.store(b + 1, std::memory_order_release);
    }
    // Owner only: pushes count tasks, the last of them the newest, published
    // at once.
    void push_all(SysThreadTask* const* tasks, const int64_t& count)
    {
        const int64_t b = m_bottom.load(std::memory_order_relaxed);
        const int64_t t = m_top.load(std::memory_order_acquire);
        Ring* ring = m_ring.get();
        while (b + count - t >= ring->mask + 1 - s_batch) ring = grow();
        for (int64_t i = 0; i < count; ++i) ring->slots[(b + i) & ring->mask].store(tasks[i], std::memory_order_relaxed);
        m_pushes.store(m_pushes.load(std::memory_order_relaxed) + static_cast<uint64_t>(count), std::memory_order_relaxed);
        m_bottom.store(b + count, std::memory_order_release);
    }
    // Owner only: the newest task, or null.
    SysThreadTask* pop()
    {
        const int64_t b = m_bottom.load(std::memory_order_relaxed) - 1;
        Ring* ring = m_ring.get();
        // Ordered before the read of the top, as a taker's move of the top is
        // before its read of the bottom.
        m_bottom.exchange(b, std::memory_order_seq_cst);
        const int64_t t = m_top.load(std::memory_order_seq_cst);
        if (t < b) return ring->slots[b & ring->mask].load(std::memory_order_relaxed);
        if (t > b + 1) {
            // Empty even if a taker gives part of its reservation back.
            m_bottom.store(b + 1, std::memory_order_relaxed);
            return nullptr;
        }
        // The last task, or a taker at work: decided under the spin word.
        sys_spin_word_take(m_spin);
        const int64_t top = m_top.load(std::memory_order_relaxed);
        SysThreadTask* task = nullptr;
        if (top <= b) {
            task = ring->slots[b & ring->mask].load(std::memory_order_relaxed);
            if (top == b) {
                m_top.store(b + 1, std::memory_order_relaxed);
                m_bottom.store(b + 1, std::memory_order_relaxed);
            }
        } else {
            m_bottom.store(b + 1, std::memory_order_relaxed);
        }
        sys_spin_word_release(m_spin);
        return task;
    }
    // Owner only: takes the newest task that accept takes; the others keep
    // their order.
    template <class Accept> SysThreadTask* take_newest(const Accept& accept)
    {
        sys_spin_word_take(m_spin);
        Ring* ring = m_ring.get();
        const int64_t t = m_top.load(std::memory_order_relaxed);
        const int64_t b = m_bottom.load(std::memory_order_relaxed);
        SysThreadTask* found = nullptr;
        for (int64_t i = b - 1; i >= t && !found; --i) {
            SysThreadTask* task = ring->slots[i & ring->mask].load(std::memory_order_relaxed);
            if (!accept(task)) continue;
            found = task;
            for (int64_t k = i; k + 1 < b; ++k)
                ring->slots[k & ring->mask].store(ring->slots[(k + 1) & ring->mask].load(std::memory_order_relaxed),
                                                  std::memory_order_relaxed);
            m_bottom.store(b - 1, std::memory_order_relaxed);
        }
        sys_spin_word_release(m_spin);
        return found;
    }
    // Owner only: takes out every task that accept takes.
    template <class Accept> void take_all(const Accept& accept, CoreVector<SysThreadTask*>& out)
    {
        sys_spin_word_take(m_spin);
        Ring* ring = m_ring.get();
        const int64_t t = m_top.load(std::memory_order_relaxed);
        const int64_t b = m_bottom.load(std::memory_order_relaxed);
        int64_t kept = t;
        for (int64_t i = t; i < b; ++i) {
            SysThreadTask* task = ring->slots[i & ring->mask].load(std::memory_order_relaxed);
            if (accept(task)) out.add(task);
            else ring->slots[kept++ & ring->mask].store(task, std::memory_order_relaxed);
        }
        m_bottom.store(kept, std::memory_order_relaxed);
        sys_spin_word_release(m_spin);
    }
    // Any thread but the owner: the oldest task when accept takes it.
    template <class Accept> SysThreadTask* steal(const Accept& accept)
    {
        if (looks_empty()) return nullptr;
        SysThreadTask* task = nullptr;
        sys_spin_word_take(m_spin);
        const int64_t t = m_top.load(std::memory_order_relaxed);
        if (t < m_bottom.load(std::memory_order_acquire)) {
            Ring* ring = m_ring.get();
            SysThreadTask* oldest = ring->slots[t & ring->mask].load(std::memory_order_relaxed);
            if (accept(oldest) && reserve(t, 1) == 1) task = oldest;
        }
        sys_spin_word_release(m_spin);
        return task;
    }
    // Any thread but the owner: up to half of the tasks (at most s_batch),
    // oldest first. Returns how many were taken into out.
    int64_t steal_batch(SysThreadTask** out)
    {
        if (looks_empty()) return 0;
        sys_spin_word_take(m_spin);
        const int64_t t = m_top.load(std::memory_order_relaxed);
        const int64_t b = m_bottom.load(std::memory_order_acquire);
        int64_t n = (b - t) / 2;
        n = n < 1 ? 1 : (n > s_batch ? s_batch : n);
        n = t < b ? reserve(t, n) : 0;
        Ring* ring = m_ring.get();
        for (int64_t i = 0; i < n; ++i) out[i] = ring->slots[(t + i) & ring->mask].load(std::memory_order_relaxed);
        sys_spin_word_release(m_spin);
        return n;
    }
    // How many tasks were ever pushed (exact for the owner).
    uint64_t get_push_count() const { return m_pushes.load(std::memory_order_relaxed); }
    // A mark of the deque's content: while it stays the same, so does the
    // oldest task (it changes with every take and every push).
    struct Mark {
        int64_t top, bottom;
        uint64_t pushes;
        bool operator==(const Mark& other) const
        {
            return top == other.top && bottom == other.bottom && pushes == other.pushes;
        }
    };
    Mark get_mark() const
    {
        return Mark{m_top.load(std::memory_order_acquire), m_bottom.load(std::memory_order_acquire),
                    m_pushes.load(std::memory_order_acquire)};
    }
    bool looks_empty() const
    {
        return m_bottom.load(std::memory_order_seq_cst) <= m_top.load(std::memory_order_seq_cst);
    }

private:
    struct Ring {
        int64_t mask;
        std::unique_ptr<std::atomic<SysThreadTask*>[]> slots;
    };
    static std::unique_ptr<Ring> make_ring(const int64_t& capacity)
    {
        std::unique_ptr<Ring> ring(new Ring{capacity - 1, std::make_unique<std::atomic<SysThreadTask*>[]>(capacity)});
        return ring;
    }
    // Under the spin word: moves the top past n tasks from t, fewer when the
    // owner took some from the bottom meanwhile. Returns how many are ours.
    int64_t reserve(const int64_t& t, int64_t n)
    {
        m_top.store(t + n, std::memory_order_seq_cst);
        const int64_t b = m_bottom.load(std::memory_order_seq_cst);
        if (t + n > b) {
            n = b > t ? b - t : 0;
            m_top.store(t + n, std::memory_order_relaxed);
        }
        return n;
    }
    Ring* grow()
    {
        sys_spin_word_take(m_spin);
        Ring* old = m_ring.get();
        const int64_t t = m_top.load(std::memory_order_relaxed);
        const int64_t b = m_bottom.load(std::memory_order_relaxed);
        std::unique_ptr<Ring> ring = make_ring((old->mask + 1) * 2);
        for (int64_t i = t; i < b; ++i)
            ring->slots[i & ring->mask].store(old->slots[i & old->mask].load(std::memory_order_relaxed),
                                              std::memory_order_relaxed);
        // Takers read the ring only under the spin word: the old one can go.
        m_ring = std::move(ring);
        sys_spin_word_release(m_spin);
        return m_ring.get();
    }

    alignas(64) std::atomic<int64_t> m_top{0};
    alignas(64) std::atomic<int64_t> m_bottom{0};
    std::unique_ptr<Ring> m_ring;
    std::atomic<uint64_t> m_pushes{0};
    int64_t m_known_top = 0;  // owner only
    alignas(64) std::atomic<uint32_t> m_spin{0};
};

// The record of a thread that belongs to a manager: the task managers it
// created and the locks it holds with a preemptible duration.
class SysThreadData {
public:
    struct HeldLock {
        const SysThreadLockBase* lock;
        uint32_t first_index;
    };

    // holder_index: the worker's index, or the max thread count for the
    // manager's own thread.
    SysThreadData(SysThreadManager* manager, SysThreadWorker* worker, SysThreadId* thread,
                  const uint32_t& holder_index)
        : m_manager(manager), m_worker(worker), m_thread(thread), m_holder_index(holder_index),
          m_deque(std::make_unique<SysThreadDeque>())
    {
    }

    void take_spin() { sys_spin_word_take(m_spin); }
    void release_spin() { sys_spin_word_release(m_spin); }

    SysThreadManager* const m_manager;
    SysThreadWorker* const m_worker;
    // Read by waiting workers while the thread may restart: atomic.
    std::atomic<SysThreadId*> m_thread;
    const uint32_t m_holder_index;
    const std::unique_ptr<SysThreadDeque> m_deque;
    CoreVector<HeldLock> m_held_locks;  // under m_spin
    CoreVector<SysThreadTaskManager*> m_task_managers;  // under m_spin
    std::atomic<uint32_t> m_spin{0};
};

// Idle workers sleep on one condition. A sleeper counts itself and then
// looks for work once more; an adder publishes its task and then reads the
// count (the two fences above order each side), so a wake is never lost
// between the look and the wait. An adder that sees a searcher wakes nobody and leaves
// that to the searcher (see the worker loop). Each wake hands one token to
// one sleeper.
class SysThreadSleepControl {
public:
    std::mutex m_mutex;
    std::condition_variable m_condition;          // sleepers waiting for work
    std::condition_variable m_bounded_condition;  // bounded sleeps of a yield
    std::condition_variable m_lock_condition;     // sleepers waiting for a lock
    // Sleepers not woken yet; read by every add, so on a line of its own.
    alignas(64) std::atomic<unsigned int> m_sleeping{0};
    // Idle workers still looking for work, woken ones included: while one
    // looks, a new task wakes nobody; the last one to find work wakes the
    // next looker.
    alignas(64) std::atomic<unsigned int> m_searching{0};
    alignas(64) std::atomic<unsigned int> m_sleeping_for_lock{0};
    unsigned int m_tokens = 0;       // under m_mutex
    uint64_t m_lock_generation = 0;  // under m_mutex
    // Worker threads started and not ended yet.
    std::atomic<int32_t> m_started_workers{0};
    // Serialises starting, resizing and stopping the workers; never held
    // while waiting for one.
    std::mutex m_control;
};

class SysThreadWorker : public SysThread {
public:
    SysThreadWorker();
    ~SysThreadWorker() override;

    void entry() override;

    CORE_DECLARE_CLASS(SysThreadWorker, SysThread)

    // Where a worker may take its next task from.
    enum Mode {
        MODE_ANY,    // the worker loop: any task
        MODE_WAIT,   // waiting for m_target: its tasks and its descendants'
        MODE_YIELD,  // an explicit yield: what its running tasks leave free
        MODE_HELP    // waiting for a lock: the holder's task managers in m_roots
    };
    // Finds a task as the mode allows and runs it; false when none was found.
    bool process(const Mode& mode, SysThreadTaskManager* target, const bool& requeue_on_deadlock);
    // Runs a task taken for this worker (its manager counts it queued and
    // pending until it is counted finished).
    void run_task(SysThreadTask* task, const bool& requeue_on_deadlock);
    // How many finished tasks of tm are counted here and not handed over.
    int32_t get_finished(const SysThreadTaskManager* tm) const
    {
        return tm == m_finished_tm ? static_cast<int32_t>(m_finished_count) : 0;
    }
    // Hands the finished tasks counted here to their task manager; the
    // second form only when someone waits for it.
    void flush_finished_if_waited();
    void flush_finished()
    {
        if (!m_finished_count) return;
        flush_finished_slow();
    }
    // Called by the lock release of this worker.
    void release_deadlock_records(const SysThreadLockBase* lock);

    struct DeadLockRecord {
        const SysThreadLockBase* lock;
        CoreVector<SysThreadTaskManager*> task_managers;
    };

    SysThreadManager* m_manager = nullptr;
    std::unique_ptr<SysThreadData> m_thread_data;
    CoreVector<SysThreadTaskManager*> m_active;
    // The greatest depth of m_active up to each entry, read without touching
    // the managers.
    CoreVector<uint32_t> m_active_depths;
    CoreVector<SysThreadTaskManager*> m_candidates;
    // The task managers the lock waits help, each with one reference; the
    // innermost wait's from m_roots_begin.
    CoreVector<SysThreadTaskManager*> m_roots;
    unsigned int m_roots_begin = 0;
    CoreVector<SysThreadTask*> m_running_tasks;
    // Task managers whose task dead-locked on a lock this worker holds.
    SysThreadCountTable m_excluded;
    CoreVector<DeadLockRecord> m_deadlock_records;
    uint32_t m_requeue_depth = 0;
    uint32_t m_non_preemptible_depth = 0;
    uint32_t m_index = 0;
    std::atomic<uint32_t> m_idle_count{0};
    // Set under the control mutex when the worker has left its loop for good.
    bool m_exiting = false;

private:
    bool accepts(const Mode& mode, SysThreadTaskManager* target, const SysThreadTaskManager* tm) const;
    // Whether tm is the task manager of a running task of this worker or an
    // ancestor of one.
    bool is_on_active_chain(const SysThreadTaskManager* tm) const;
    // No task manager from tm up to (not including) stop is excluded.
    bool is_path_free(const SysThreadTaskManager* tm, const SysThreadTaskManager* stop) const;
    SysThreadTask* find_task(const Mode& mode, SysThreadTaskManager* target);
    SysThreadTask* take_from_queues(const Mode& mode, SysThreadTaskManager* target);
    SysThreadTask* steal(const Mode& mode, SysThreadTaskManager* target);
    SysThreadTask* steal_from_all(const Mode& mode, SysThreadTaskManager* target);
    void count_finished(SysThreadTaskManager* tm);
    void flush_finished_slow();
    void set_slow_unlock();

    // Tasks finished here and not yet handed to their task manager: the
    // shared counts change once per run of tasks of one manager.
    SysThreadTaskManager* m_finished_tm = nullptr;
    uint32_t m_finished_count = 0;
    // A search of the own deque that found nothing is not repeated until the
    // deque or the wanted task manager changes.
    uint64_t m_failed_scan_stamp = ~uint64_t(0);
    // During a search for a wait: whether a running task of this worker
    // belongs to the waited task manager's subtree (rarely: only then can a
    // task manager below it be on the active chain).
    bool m_chain_below_target = false;
    const SysThreadTaskManager* m_failed_scan_target = nullptr;
    uint32_t m_random = 0;
    uint32_t m_wait_steals = 0;
    // The last deque a wait found nothing acceptable in, and its mark then:
    // its spin word is not taken again until the mark changes.
    const SysThreadDeque* m_refused_deque = nullptr;
    const SysThreadTaskManager* m_refused_target = nullptr;
    SysThreadDeque::Mark m_refused_mark{0, 0, 0};
};

// The calling thread's current thread data (null outside any manager) and
// its identity, read on every lock operation.
inline SysThreadData* sys_thread_current_data() { return t_sys_thread_self.data; }
void sys_thread_set_current_data(SysThreadData* data);
// Waiters asleep on the slot of tm (shared with a few other managers).
int32_t sys_thread_blocked_waiters(const SysThreadTaskManager* tm);
inline SysThreadId* sys_thread_current_id()
{
    SysThreadId* id = t_sys_thread_self.id;
    return id ? id : sys_get_current_thread_id();
}

template <class Accept>
void SysThreadTaskManager::reference_children(CoreVector<SysThreadTaskManager*>& list, const Accept& accept)
{
    if (!has_children_with_work()) return;
    m_children_lock.lock_short();
    for (unsigned int i = 0; i < m_children.get_count(); ++i) {
        SysThreadTaskManager* child = m_children[i];
        if (child->has_tasks() && accept(child)) {
            child->add_reference();
            list.add(child);
        }
    }
    m_children_lock.unlock();
}

template <class Accept>
void SysThreadManager::reference_task_managers(CoreVector<SysThreadTaskManager*>& list, const Accept& accept)
{
    if (m_pending_task_count.load(std::memory_order_acquire) < 1) return;
    m_main_thread_data->take_spin();
    const CoreVector<SysThreadTaskManager*>& registered = m_main_thread_data->m_task_managers;
    for (unsigned int i = 0; i < registered.get_count(); ++i) {
        SysThreadTaskManager* tm = registered[i];
        if (tm->has_tasks() && accept(tm)) {
            tm->add_reference();
            list.add(tm);
        }
    }
    m_main_thread_data->release_spin();
}
