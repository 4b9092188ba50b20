#pragma once
// SysThreadManager: the process's pool of worker threads. Task managers
// (SysThreadTaskManager) register with it; workers take their tasks
// breadth-first through the trees of child task managers. The static lock
// operations behind SysThreadLock and SysThreadLockRecursive live here
// because a waiting worker may run the holder's tasks.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qd_base/core_base_object.h"
#include "qd_system/sys_lock.h"

class SysThreadData;
class SysThreadWorker;
class SysThreadTaskManager;
class SysThreadSleepControl;
class SysThreadCountTable;
class SysThreadDeque;
template <class T> class CoreVector;

class SysThreadManager : public CoreBaseObject {
public:
    // count is the max thread count and the initial thread count (>= 1).
    explicit SysThreadManager(const unsigned int& count);
    ~SysThreadManager() override;
    SysThreadManager(const SysThreadManager&) = delete;
    SysThreadManager& operator=(const SysThreadManager&) = delete;

    void set_thread_count(const unsigned int& count);
    unsigned int get_thread_count() const { return m_thread_count.load(std::memory_order_relaxed); }
    const unsigned int& get_max_thread_count() const { return m_max_thread_count; }
    unsigned int get_sleeping_thread_count() const;
    unsigned int get_working_thread_count() const;
    void log_hardware_info() const;

    // The calling worker's index, 4294967295 on any other thread.
    static unsigned int get_current_thread_index();
    static SysThreadManager* get_current_thread_manager();
    // Runs one task of tm or of its descendants on the calling worker;
    // false on a thread that is not a worker or when nothing was found.
    static bool process_first_task(SysThreadTaskManager* tm);
    // One step of waiting: a worker may run other tasks (allow_tasks) and
    // sleeps once its idle count passes sleep_threshold.
    static void yield(const unsigned int& sleep_threshold, const bool& allow_tasks);

    static void lock(SysThreadLock& lock, const SysThreadLockBase::Duration& duration);
    static void lock(SysThreadLockRecursive& lock, const SysThreadLockBase::Duration& duration);
    static bool try_lock(SysThreadLock& lock, const SysThreadLockBase::Duration& duration);
    static bool try_lock(SysThreadLockRecursive& lock, const SysThreadLockBase::Duration& duration);
    static void unlock(SysThreadLock& lock);
    static void unlock(SysThreadLockRecursive& lock);

    CORE_DECLARE_CLASS(SysThreadManager, CoreBaseObject)

private:
    friend class SysThreadWorker;
    friend class SysThreadTaskManager;
    friend struct SysThreadManagerProbe;  // tests look at the workers

    static const bool s_lock_is_preemptible[3];
    static const unsigned int s_lock_sleep_time[3];

    static void lock_base(SysThreadLockBase& lock, const SysThreadLockBase::Duration& duration, SysThreadId* caller);
    static bool try_lock_base(SysThreadLockBase& lock, const SysThreadLockBase::Duration& duration, SysThreadId* caller);
    // recursion_count: null for SysThreadLock.
    static void unlock_base(SysThreadLockBase& lock, uint32_t* recursion_count);
    // A worker waiting for a lock runs one task of the task managers that
    // the holder registered after taking it; true when a task ran.
    bool help_holder(SysThreadWorker& worker, SysThreadData& holder, const SysThreadLockBase& lock);

    void add_task_manager(SysThreadTaskManager* tm);
    void remove_task_manager(SysThreadTaskManager* tm);
    // Tasks that entered (inc) or left (dec) the queues of the task managers.
    void inc_task_count(const unsigned int& count);
    void dec_task_count(const unsigned int& count);
    // A task was published: starts the workers on the first one, otherwise
    // wakes one sleeper if any sleeps.
    void notify_new_task();
    void create_workers();
    // Starts a worker's thread under m_control and counts it if the system
    // created it.
    void start_worker(const unsigned int& index);
    // While no worker thread runs (the system refused them all), a waiting
    // thread that is not a worker runs tm's tasks itself, so no wait is left
    // without anyone to serve it; with restart it first tries the workers
    // again. False when it ran nothing.
    bool run_without_workers(SysThreadTaskManager& tm, const bool& restart);
    void destroy_workers();
    // An idle worker sleeps until a task arrives when, counted as a sleeper,
    // it still sees no work. True when it returns counted as searching (it
    // saw work, or was woken for it); false when only told to stop.
    bool sleep(SysThreadWorker& worker);
    // A few milliseconds at most, for a yield whose caller waits for a
    // condition of its own.
    void sleep_bounded(SysThreadWorker& worker);
    // A worker waiting for a lock sleeps only while the lock word still
    // shows the holder it saw; every lock release by a worker wakes it.
    void sleep(SysThreadWorker& worker, const unsigned int& threshold, const SysThreadLockBase* lock,
               const uint32_t& seen_word);
    // Wakes one sleeper, or every one (shutdown, thread count changes).
    void wake_one();
    void wake_workers();
    void wake_lock_waiters();
    // Whether any queue or deque of this manager holds a task.
    bool has_visible_work() const;
    // The deques: one per worker, then the manager's own thread's.
    unsigned int get_deque_count() const { return m_max_thread_count + 1; }
    SysThreadDeque* get_deque(const unsigned int& index) const;
    SysThreadData* get_thread_data(const unsigned int& index) const;
    template <class Accept> void reference_task_managers(CoreVector<SysThreadTaskManager*>& list, const Accept& accept);

    // Tasks in the queues of the task managers (the deques are looked at
    // directly).
    alignas(64) std::atomic<int32_t> m_pending_task_count;
    alignas(64) std::unique_ptr<SysThreadData> m_main_thread_data;
    std::unique_ptr<SysThreadWorker[]> m_worker_storage;
    // m_worker_storage once the workers exist.
    std::atomic<SysThreadWorker*> m_workers;
    std::unique_ptr<unsigned int[]> m_worker_groups;
    unsigned int m_max_thread_count;
    std::atomic<unsigned int> m_thread_count;
    std::unique_ptr<SysThreadSleepControl> m_sleep_control;
};
