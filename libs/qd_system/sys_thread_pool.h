#pragma once
// SysThreadPool: a fixed set of worker threads that take SysThreadPoolTask
// objects from one first-in first-out queue. Independent of the thread
// manager; its workers poll and yield, and run only between the first add
// and the next wait_until_completed or shutdown.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_base/core_base_object.h"
#include "qd_base/core_queue.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_thread.h"

class SysThreadPool;

class SysThreadPoolTask : public CoreBaseObject {
public:
    SysThreadPoolTask() : m_id(0), m_delete_after_run(false) {}
    SysThreadPoolTask(const SysThreadPoolTask& other) = default;
    SysThreadPoolTask& operator=(const SysThreadPoolTask& other) = default;
    ~SysThreadPoolTask() override = default;

    // id: the worker that runs the task (0 when run inside add).
    virtual void run(const unsigned int& id) = 0;
    // The worker that ran the task.
    const unsigned int& get_id() const { return m_id; }

    CORE_DECLARE_CLASS(SysThreadPoolTask, CoreBaseObject)

private:
    friend class SysThreadPool;
    friend class SysThreadPoolWorker;
    void set_id(const unsigned int& id) { m_id = id; }
    void init(const bool& delete_after_run) { m_delete_after_run = delete_after_run; }
    const bool& should_delete_task() const { return m_delete_after_run; }

    unsigned int m_id;
    bool m_delete_after_run;
};

class SysThreadPoolWorker : public SysThread {
public:
    SysThreadPoolWorker(SysThreadPool& pool, const unsigned int& id);
    ~SysThreadPoolWorker() override;

    const unsigned int& get_id() const { return m_id; }
    bool available() const { return m_available.load(std::memory_order_acquire); }
    SysThreadPoolTask* get_task() const { return m_task.load(std::memory_order_acquire); }
    void set_task(SysThreadPoolTask* task) { m_task.store(task, std::memory_order_release); }
    void entry() override;

    CORE_DECLARE_CLASS(SysThreadPoolWorker, SysThread)

private:
    friend class SysThreadPool;
    SysThreadPool* m_pool;
    unsigned int m_id;
    std::atomic<SysThreadPoolTask*> m_task;
    std::atomic<bool> m_available;
};

class SysThreadPool : public CoreBaseObject {
public:
    // A count of 0 is taken as 1; with 1 every task runs inside add.
    explicit SysThreadPool(const unsigned int& count);
    ~SysThreadPool() override;
    SysThreadPool(const SysThreadPool&) = delete;
    SysThreadPool& operator=(const SysThreadPool&) = delete;

    // Queues the task (starting the workers if needed); with
    // wait_for_empty_queue, first waits until the queue is empty. While the
    // pool is being stopped, the task runs here instead (as in a pool of
    // one), so no task added is ever lost.
    void add(SysThreadPoolTask& task, const bool& delete_after_run, const bool& wait_for_empty_queue);
    // Waits until every task added has run, then stops the workers.
    bool wait_until_completed();
    // Drops the queued tasks (deleting those flagged) and stops the workers.
    void shutdown();
    bool is_running() const { return m_running.load(std::memory_order_acquire); }
    const unsigned int& get_max_thread_count() const { return m_thread_count; }

    CORE_DECLARE_CLASS(SysThreadPool, CoreBaseObject)

private:
    friend class SysThreadPoolWorker;
    friend struct SysThreadPoolProbe;  // tests see a stop in progress
    // Takes the oldest task and marks the worker busy in one step, so that
    // an empty queue and an available worker mean the task has finished.
    bool take(SysThreadPoolWorker& worker, SysThreadPoolTask*& task);
    // Under m_control: queue empty and every worker available.
    bool is_idle();
    // Called by the one thread that set m_stopping: drops what is queued,
    // stops the workers (not under m_control: their tasks may add) and
    // clears both flags.
    void stop();
    // Until a stop begun by another thread has ended.
    void wait_for_stop();
    void take_lock();
    void release_lock() { m_take_word.store(0, std::memory_order_release); }

    unsigned int m_thread_count;
    CoreQueue<SysThreadPoolTask*> m_queue;
    std::atomic<uint32_t> m_take_word;  // 0 free, 1 taken
    std::atomic<unsigned int> m_queued;
    std::vector<std::unique_ptr<SysThreadPoolWorker>> m_workers;
    std::atomic<bool> m_running;
    // Set, under m_control, from the moment a stop is decided until the
    // workers have ended: adds meanwhile run on their caller.
    std::atomic<bool> m_stopping;
    std::mutex m_control;  // starting, queueing and deciding to stop
};
