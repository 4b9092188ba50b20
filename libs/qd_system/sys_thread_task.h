#pragma once
// SysThreadTask, one unit of work, and SysThreadTaskManager, a first-in
// first-out queue of tasks served by the workers of a SysThreadManager.
// Without a thread manager the tasks run serially on the waiting thread.
//
// Rules for every user: a task destroys every task manager it created
// before it returns, a task manager is destroyed on the thread that created
// it, and all task managers are destroyed before their thread manager.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "qd_base/core_base_object.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"

class SysThreadManager;
class SysThreadWorker;
class SysThreadTaskManager;
class SysThreadCountTable;
class SysThreadData;

class SysThreadTask : public CoreBaseObject {
public:
    SysThreadTask() : m_task_manager(nullptr), m_auto_delete(true), m_preemptible(true), m_next(nullptr) {}
    SysThreadTask(const SysThreadTask& other)
        : CoreBaseObject(other), m_task_manager(other.m_task_manager), m_auto_delete(other.m_auto_delete),
          m_preemptible(other.m_preemptible), m_next(nullptr)
    {
    }
    SysThreadTask& operator=(const SysThreadTask& other)
    {
        m_task_manager = other.m_task_manager;
        m_auto_delete = other.m_auto_delete;
        m_preemptible = other.m_preemptible;
        return *this;
    }
    ~SysThreadTask() override = default;

    // thread_index: the worker's index, 0 when run serially, or the thread
    // manager's max thread count when a waiting thread that is no worker
    // runs it (SysThreadTaskManager::run_queued_task).
    virtual void run(const unsigned int& thread_index) = 0;

    // Tasks are made on one thread and deleted on another, many per second:
    // small ones come from per-thread caches that trade freed memory in
    // batches instead of meeting in the general allocator.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;
    static void* operator new(std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
    static void operator delete(void* memory, std::size_t size, std::align_val_t alignment) noexcept
    {
        // The unsized form: clang declares the sized aligned one only with -fsized-deallocation.
        (void)size;
        ::operator delete(memory, alignment);
    }

    void set_auto_delete(const bool& auto_delete) { m_auto_delete = auto_delete; }
    const bool& is_auto_deleted() const { return m_auto_delete; }
    const bool& is_preemptible() const { return m_preemptible; }
    SysThreadTaskManager* get_task_manager() const { return m_task_manager; }

    CORE_DECLARE_CLASS(SysThreadTask, CoreBaseObject)

private:
    friend class SysThreadTaskManager;
    friend class SysThreadWorker;

    SysThreadTaskManager* m_task_manager;
    bool m_auto_delete;
    bool m_preemptible;
    // The next task in its task manager's queue.
    SysThreadTask* m_next;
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
    // Runs one of this manager's queued tasks on the calling thread, also
    // while workers are running: a worker of the manager under its index,
    // any other thread under get_max_thread_count() (an index no worker
    // has). False when none was queued or the manager is aborted.
    bool run_queued_task();
    // Drops the queued tasks and waits for the running ones; the manager
    // accepts new tasks afterwards.
    void shutdown();
    void abort() { m_aborted.store(true, std::memory_order_release); }
    bool is_aborted() const { return m_aborted.load(std::memory_order_acquire); }
    bool has_pending_tasks() const { return get_pending_count() > 0; }

    void set_thread_manager(SysThreadManager* manager);
    SysThreadManager* get_thread_manager() const { return m_thread_manager; }
    unsigned int get_thread_count() const;
    unsigned int get_max_thread_count() const;

    CORE_DECLARE_CLASS(SysThreadTaskManager, CoreBaseObject)

private:
    friend class SysThreadManager;
    friend class SysThreadWorker;
    friend struct SysThreadTaskManagerProbe;  // tests read the counts

    int64_t get_pending_count() const
    {
        const int64_t shared = m_pending_count.load(std::memory_order_acquire);
        return shared + m_creator_added.load(std::memory_order_acquire);
    }
    bool get_task(SysThreadTask*& task);
    // Runs the task; returns the lock of a caught dead lock, or null. The
    // task is counted finished by the caller.
    SysThreadLock* process_task(SysThreadTask* task, const unsigned int& thread_index);
    void destroy_task(SysThreadTask* task);
    void destroy_all_tasks();
    bool has_tasks() const;
    void add_child(SysThreadTaskManager* child);
    void remove_child(SysThreadTaskManager* child);
    // Appends, referenced, the children that have work and that accept takes.
    template <class Accept> void reference_children(CoreVector<SysThreadTaskManager*>& list, const Accept& accept);
    void reference_children(CoreVector<SysThreadTaskManager*>& list, const SysThreadCountTable& excluded);
    SysThreadTaskManager* reference_first_child(const SysThreadCountTable& excluded);
    void add_reference() { m_reference_count.fetch_add(1, std::memory_order_relaxed); }
    void remove_reference() { m_reference_count.fetch_sub(1, std::memory_order_release); }
    void inc_work_count();
    void dec_work_count();
    bool has_children_with_work() const;
    void set_parent(SysThreadTaskManager* parent);
    SysThreadTaskManager* get_parent() const { return m_parent.load(std::memory_order_acquire); }
    // Whether this manager is sub or one of its descendants: its ancestor
    // at sub's depth is sub.
    bool is_within(const SysThreadTaskManager* sub) const
    {
        const uint32_t depth = sub->m_depth.load(std::memory_order_relaxed);
        const SysThreadTaskManager* p = this;
        while (p && p->m_depth.load(std::memory_order_relaxed) > depth) p = p->get_parent();
        return p == sub;
    }
    // Serial mode: runs one queued task on the calling thread.
    bool run_one_serially();
    // Takes one queued task of this manager wherever it waits: the queue, the
    // caller's own deque, or the oldest task of another deque.
    bool take_own_task(SysThreadTask*& task);
    // The queue of the tasks added by threads that did not create this
    // manager (and of re-queued ones), oldest first.
    void push_queued(SysThreadTask* task);
    bool pop_queued(SysThreadTask*& task);
    // A task that dead-locked goes back at the end of the queue.
    void requeue_task(SysThreadTask* task);
    // n tasks taken for a worker have finished.
    void finish_tasks(const uint32_t& n);
    void detach_from_thread_manager();

    // Read by every worker that looks at this manager, written rarely.
    SysThreadManager* m_thread_manager;
    // The thread data of the creating thread: its adds go to its own deque.
    SysThreadData* m_creator;
    std::atomic<bool> m_aborted;
    // Threads in wait_until_completed: workers hand over their finished
    // counts at once only while someone waits.
    std::atomic<int32_t> m_waiters;
    std::atomic<SysThreadTaskManager*> m_parent;
    // 0 for a manager without a parent.
    std::atomic<uint32_t> m_depth;
    // The children: most managers have a few, kept without an allocation.
    class Children {
    public:
        unsigned int get_count() const { return m_count + m_more.get_count(); }
        SysThreadTaskManager* operator[](const unsigned int& i) const { return i < s_few ? m_few[i] : m_more[i - s_few]; }
        void add(SysThreadTaskManager* child)
        {
            if (m_count < s_few) m_few[m_count++] = child;
            else m_more.add(child);
        }
        // Replaces child by the last one.
        void remove(const SysThreadTaskManager* child)
        {
            const unsigned int count = get_count();
            for (unsigned int i = 0; i < count; ++i) {
                if ((*this)[i] != child) continue;
                SysThreadTaskManager* last = (*this)[count - 1];
                if (i < s_few) m_few[i] = last;
                else m_more[i - s_few] = last;
                if (m_more.get_count()) m_more.remove(m_more.get_count() - 1);
                else --m_count;
                return;
            }
        }

    private:
        static constexpr unsigned int s_few = 4;
        SysThreadTaskManager* m_few[s_few] = {};
        unsigned int m_count = 0;
        CoreVector<SysThreadTaskManager*> m_more;
    };
    alignas(64) Children m_children;
    SysThreadLock m_children_lock;
    alignas(64) std::atomic<uint32_t> m_reference_count;
    // The deque index plus 1 of the worker that last took one of its tasks
    // from another deque: where its waiter looks for the rest of its work.
    std::atomic<uint32_t> m_thief;
    // Every count changes with the adds and, once per run of tasks, with the
    // workers that finish them; each on its own line.
    // Pending tasks: the shared count (adds by other threads, and every
    // finish) plus the creator's adds; read in that order, the sum never
    // dips below the tasks still pending.
    alignas(64) std::atomic<int64_t> m_pending_count;
    alignas(64) std::atomic<int64_t> m_creator_added;
    alignas(64) std::atomic<int32_t> m_queued_count;
    // 1 while tasks are queued, plus children that have work (see
    // inc_work_count).
    alignas(64) std::atomic<int32_t> m_work_count;
    // The queue: an intrusive list under a spin word.
    alignas(64) std::atomic<uint32_t> m_queue_word;
    std::atomic<int32_t> m_in_queue;
    SysThreadTask* m_queue_head;
    SysThreadTask* m_queue_tail;
};
