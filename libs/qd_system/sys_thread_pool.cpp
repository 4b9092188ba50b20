#include "qd_system/sys_thread_pool.h"

CORE_IMPLEMENT_CLASS(SysThreadPoolTask, CoreBaseObject)
CORE_IMPLEMENT_CLASS(SysThreadPoolWorker, SysThread)
CORE_IMPLEMENT_CLASS(SysThreadPool, CoreBaseObject)

SysThreadPoolWorker::SysThreadPoolWorker(SysThreadPool& pool, const unsigned int& id)
    : m_pool(&pool), m_id(id), m_task(nullptr), m_available(true)
{
}

SysThreadPoolWorker::~SysThreadPoolWorker()
{
    if (is_running()) {
        destroy();
        wait_destruction();
    }
}

void SysThreadPoolWorker::entry()
{
    while (!test_destroy()) {
        SysThreadPoolTask* task = nullptr;
        if (m_pool->take(*this, task)) {
            set_task(task);
            task->set_id(m_id);
            task->run(m_id);
            if (task->should_delete_task()) delete task;
            set_task(nullptr);
            m_available.store(true, std::memory_order_release);
        }
        sys_thread_yield();
    }
}

SysThreadPool::SysThreadPool(const unsigned int& count)
    : m_thread_count(count ? count : 1), m_take_word(0), m_queued(0), m_running(false), m_stopping(false)
{
    if (m_thread_count > 1)
        for (unsigned int i = 0; i < m_thread_count; ++i) m_workers.push_back(std::make_unique<SysThreadPoolWorker>(*this, i));
}

SysThreadPool::~SysThreadPool()
{
    if (m_thread_count > 1) shutdown();
}

void SysThreadPool::take_lock()
{
    // Held for a pop only: a tight loop on a plain read.
    for (;;) {
        uint32_t expected = 0;
        if (m_take_word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
        while (m_take_word.load(std::memory_order_relaxed) != 0) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
}

bool SysThreadPool::take(SysThreadPoolWorker& worker, SysThreadPoolTask*& task)
{
    take_lock();
    const bool found = m_queue.pop(task);
    if (found) {
        worker.m_available.store(false, std::memory_order_release);
        m_queued.fetch_sub(1, std::memory_order_release);
    }
    release_lock();
    return found;
}

void SysThreadPool::add(SysThreadPoolTask& task, const bool& delete_after_run, const bool& wait_for_empty_queue)
{
    if (m_thread_count < 2) {
        task.set_id(0);
        task.run(0);
        return;
    }
    if (wait_for_empty_queue)
        while (m_queued.load(std::memory_order_acquire) > 0 && is_running()) sys_thread_yield();
    {
        std::lock_guard<std::mutex> guard(m_control);
        if (!m_stopping.load(std::memory_order_relaxed)) {
            if (!m_running.load(std::memory_order_relaxed)) {
                bool started = false;
                for (unsigned int i = 0; i < m_workers.size(); ++i) {
                    m_workers[i]->create();
                    m_workers[i]->run(0);
                    started = m_workers[i]->is_running() || started;
                }
                m_running.store(started, std::memory_order_release);
            }
            if (m_running.load(std::memory_order_relaxed)) {
                // Queued under m_control: a stop is decided only on an empty
                // queue, so it can never drop a task added after its check.
                task.init(delete_after_run);
                m_queued.fetch_add(1, std::memory_order_acq_rel);
                m_queue.push(&task);
                return;
            }
        }
    }
    // The pool is being stopped (the caller may even be one of its tasks,
    // which the stop waits for), or the system gave no thread: the task
    // runs here, as in a pool of one, and is deleted as asked.
    task.set_id(0);
    task.run(0);
    if (delete_after_run) delete &task;
}

bool SysThreadPool::is_idle()
{
    take_lock();
    bool idle = m_queued.load(std::memory_order_acquire) == 0;
    for (unsigned int i = 0; idle && i < m_workers.size(); ++i) idle = m_workers[i]->available();
    release_lock();
    return idle;
}

bool SysThreadPool::wait_until_completed()
{
    bool mine = false;
    while (!mine) {
        if (!is_running()) return true;
        while (m_queued.load(std::memory_order_acquire) > 0 && is_running()) sys_thread_yield();
        // A worker marks itself busy before the queued count drops, so an
        // available worker seen now has finished its last task.
        for (unsigned int i = 0; i < m_workers.size(); ++i) {
            while (!m_workers[i]->available() && is_running()) sys_thread_yield();
        }
        std::lock_guard<std::mutex> guard(m_control);
        if (!m_running.load(std::memory_order_relaxed)) return true;
        if (m_stopping.load(std::memory_order_relaxed)) break;  // another thread stops it
        // Tasks added meanwhile are waited for too.
        mine = is_idle();
        if (mine) m_stopping.store(true, std::memory_order_release);
    }
    if (mine) stop();
    else wait_for_stop();
    return true;
}

void SysThreadPool::shutdown()
{
    if (m_thread_count < 2) return;
    bool mine = false;
    {
        std::lock_guard<std::mutex> guard(m_control);
        if (!m_running.load(std::memory_order_relaxed)) return;
        mine = !m_stopping.load(std::memory_order_relaxed);
        if (mine) m_stopping.store(true, std::memory_order_release);
    }
    if (mine) stop();
    else wait_for_stop();
}

void SysThreadPool::wait_for_stop()
{
    while (m_stopping.load(std::memory_order_acquire)) sys_thread_yield();
}

void SysThreadPool::stop()
{
    take_lock();
    SysThreadPoolTask* task = nullptr;
    while (m_queue.pop(task)) {
        m_queued.fetch_sub(1, std::memory_order_acq_rel);
        if (task->should_delete_task()) delete task;
    }
    release_lock();
    for (unsigned int i = 0; i < m_workers.size(); ++i) m_workers[i]->destroy();
    for (unsigned int i = 0; i < m_workers.size(); ++i) m_workers[i]->wait_destruction();
    std::lock_guard<std::mutex> guard(m_control);
    m_running.store(false, std::memory_order_release);
    m_stopping.store(false, std::memory_order_release);
}
