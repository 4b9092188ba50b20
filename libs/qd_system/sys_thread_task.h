#pragma once
// SysThreadTask, one unit of work, and SysThreadTaskManager, a first-in
// first-out queue of tasks served by the workers of a SysThreadManager.
// Without a thread manager the tasks run serially on the waiting thread.
//
// Rules for every user: a task destroys every task manager it created
// before it returns, a task manager is destroyed on the thread that created
// it, and all task managers are destroyed before their thread manager.

#include <atomic>
#include <cstdint>

#include "qd_base/core_base_object.h"
#include "qd_base/core_queue.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"

class SysThreadManager;
class SysThreadWorker;
class SysThreadTaskManager;
class SysThreadCountTable;

class SysThreadTask : public CoreBaseObject {
public:
    SysThreadTask() : m_task_manager(nullptr), m_auto_delete(true), m_preemptible(true) {}
    SysThreadTask(const SysThreadTask& other) = default;
    SysThreadTask& operator=(const SysThreadTask& other) = default;
    ~SysThreadTask() override = default;

    // thread_index: the worker's index, or 0 when run serially.
    virtual void run(const unsigned int& thread_index) = 0;

    void set_auto_delete(const bool& auto_delete) { m_auto_delete = auto_delete; }
    const bool& is_auto_deleted() const { return m_auto_delete; }
    const bool& is_preemptible() const { return m_preemptible; }
    SysThreadTaskManager* get_task_manager() const { return m_task_manager; }

    CORE_DECLARE_CLASS(SysThreadTask, CoreBaseObject)

private:
    friend class SysThreadTaskManager;

    SysThreadTaskManager* m_task_manager;
    bool m_auto_delete;
    bool m_preemptible;
};

class SysThreadTaskManager : public CoreBaseObject {
public:
    // Null: the calling thread's thread manager, if any.
    explicit SysThreadTaskManager(SysThreadManager* manager = nullptr);
    ~SysThreadTaskManager() override;
    SysThreadTaskManager(const SysThreadTaskManager&) = delete;
    SysThreadTaskManager& operator=(const SysThreadTaskManager&) = delete;

    void add_task(SysThreadTask& task, const bool& auto_delete = true, const bool& preemptible = true);
    // Returns once every added task has finished; a waiting worker runs this
    // manager's and its descendants' tasks meanwhile (any waiting thread runs
    // this manager's own while the system grants no worker thread).
    void wait_until_completed();
    // One step of waiting; true when a task was run.
    bool yield();
    // Drops the queued tasks and waits for the running ones; the manager
    // accepts new tasks afterwards.
    void shutdown();
    void abort() { m_aborted.store(true, std::memory_order_release); }
    bool is_aborted() const { return m_aborted.load(std::memory_order_acquire); }
    bool has_pending_tasks() const { return m_pending_count.load(std::memory_order_acquire) > 0; }

    void set_thread_manager(SysThreadManager* manager);
    SysThreadManager* get_thread_manager() const { return m_thread_manager; }
    unsigned int get_thread_count() const;
    unsigned int get_max_thread_count() const;

    CORE_DECLARE_CLASS(SysThreadTaskManager, CoreBaseObject)

private:
    friend class SysThreadManager;
    friend class SysThreadWorker;
    friend struct SysThreadTaskManagerProbe;  // tests read the counts

    bool get_task(SysThreadTask*& task);
    // Runs the task; returns the lock of a caught dead lock, or null.
    SysThreadLock* process_task(SysThreadTask* task, const unsigned int& thread_index);
    void destroy_task(SysThreadTask* task);
    void destroy_all_tasks();
    bool has_tasks() const;
    void add_child(SysThreadTaskManager* child);
    void remove_child(SysThreadTaskManager* child);
    void reference_children(CoreVector<SysThreadTaskManager*>& list, const SysThreadCountTable& excluded);
    SysThreadTaskManager* reference_first_child(const SysThreadCountTable& excluded);
    void add_reference() { m_reference_count.fetch_add(1, std::memory_order_relaxed); }
    void remove_reference() { m_reference_count.fetch_sub(1, std::memory_order_release); }
    void inc_work_count();
    void dec_work_count();
    bool has_children_with_work() const;
    void set_parent(SysThreadTaskManager* parent) { m_parent.store(parent, std::memory_order_release); }
    SysThreadTaskManager* get_parent() const { return m_parent.load(std::memory_order_acquire); }
    // Serial mode: runs one queued task on the calling thread.
    bool run_one_serially();
    // Takes the oldest queued task under the takers' spin word.
    bool pop_task(SysThreadTask*& task);
    void detach_from_thread_manager();

    SysThreadManager* m_thread_manager;
    std::atomic<bool> m_aborted;
    std::atomic<SysThreadTaskManager*> m_parent;
    CoreVector<SysThreadTaskManager*>* m_children;
    SysThreadLock m_children_lock;
    // The counters change with every add and take, each on its own line,
    // away from the fields above that workers only read.
    alignas(64) std::atomic<uint32_t> m_reference_count;
    CoreQueue<SysThreadTask*> m_queue;
    // The spin word of the takers: one taker at a time reaches the queue's
    // head, so contention is spun out here and never sleeps in the kernel.
    alignas(64) std::atomic<uint32_t> m_take_word;
    alignas(64) std::atomic<int32_t> m_pending_count;
    alignas(64) std::atomic<int32_t> m_queued_count;
    // Queued tasks plus children that have work (see inc_work_count).
    alignas(64) std::atomic<int32_t> m_work_count;
};
