#include "qd_system/sys_thread_task.h"

#include "qd_system/private/sys_thread_manager_private.h"

namespace {
constexpr unsigned int s_no_sleep = 4294967295u;
}

CORE_IMPLEMENT_CLASS(SysThreadTask, CoreBaseObject)
CORE_IMPLEMENT_CLASS(SysThreadTaskManager, CoreBaseObject)

SysThreadTaskManager::SysThreadTaskManager(SysThreadManager* manager)
    : m_thread_manager(nullptr),
      m_aborted(false),
      m_parent(nullptr),
      m_children(new CoreVector<SysThreadTaskManager*>()),
      m_reference_count(0),
      m_take_word(0),
      m_pending_count(0),
      m_queued_count(0),
      m_work_count(0)
{
    set_thread_manager(manager ? manager : SysThreadManager::get_current_thread_manager());
}

SysThreadTaskManager::~SysThreadTaskManager()
{
    if (m_thread_manager) {
        detach_from_thread_manager();
    } else {
        // Serial mode: what is still queued never ran; auto-delete tasks are
        // deleted rather than leaked, the others go back to their owners.
        SysThreadTask* task = nullptr;
        while (m_queue.pop(task)) {
            if (task->m_auto_delete) delete task;
            else task->m_task_manager = nullptr;
        }
    }
    delete m_children;
}

void SysThreadTaskManager::detach_from_thread_manager()
{
    m_aborted.store(true, std::memory_order_release);
    destroy_all_tasks();
    wait_until_completed();
    m_aborted.store(false, std::memory_order_release);
    SysThreadManager* manager = m_thread_manager;
    manager->remove_task_manager(this);
    // Workers that hold a reference may still be looking at this manager.
    while (m_reference_count.load(std::memory_order_acquire) > 0) SysThreadManager::yield(s_no_sleep, false);
}

void SysThreadTaskManager::set_thread_manager(SysThreadManager* manager)
{
    if (m_thread_manager) detach_from_thread_manager();
    m_thread_manager = manager;
    if (manager) {
        manager->add_task_manager(this);
    }
}

unsigned int SysThreadTaskManager::get_thread_count() const
{
    return m_thread_manager ? m_thread_manager->get_thread_count() : 1;
}

unsigned int SysThreadTaskManager::get_max_thread_count() const
{
    return m_thread_manager ? m_thread_manager->get_max_thread_count() : 1;
}

void SysThreadTaskManager::add_task(SysThreadTask& task, const bool& auto_delete, const bool& preemptible)
{
    task.m_task_manager = this;
    task.m_auto_delete = auto_delete;
    task.m_preemptible = preemptible;
    // Counted before the task is visible, so no count ever dips below 0;
    // the workers are woken only once the task is in the queue.
    m_queued_count.fetch_add(1, std::memory_order_acq_rel);
    m_pending_count.fetch_add(1, std::memory_order_acq_rel);
    inc_work_count();
    m_queue.push(&task);
    if (m_thread_manager) m_thread_manager->notify_new_tasks();
}

bool SysThreadTaskManager::pop_task(SysThreadTask*& task)
{
    if (m_queued_count.load(std::memory_order_acquire) <= 0) return false;
    sys_spin_word_take(m_take_word);
    const bool found = m_queue.pop(task);
    sys_spin_word_release(m_take_word);
    return found;
}

bool SysThreadTaskManager::get_task(SysThreadTask*& task)
{
    if (m_aborted.load(std::memory_order_acquire)) return false;
    if (!pop_task(task)) return false;
    m_queued_count.fetch_sub(1, std::memory_order_acq_rel);
    dec_work_count();
    return true;
}

SysThreadLock* SysThreadTaskManager::process_task(SysThreadTask* task, const unsigned int& thread_index)
{
    try {
        task->run(thread_index);
    } catch (const SysThreadLock::DeadLockException& exception) {
        // The caller re-queues or cancels it, and then counts it finished.
        task->m_task_manager = nullptr;
        return exception.lock;
    }
    if (task->m_auto_delete) delete task;
    else task->m_task_manager = nullptr;
    m_pending_count.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
}

void SysThreadTaskManager::destroy_task(SysThreadTask* task)
{
    m_queued_count.fetch_sub(1, std::memory_order_acq_rel);
    dec_work_count();
    if (task->m_auto_delete) delete task;
    else task->m_task_manager = nullptr;
    m_pending_count.fetch_sub(1, std::memory_order_acq_rel);
}

void SysThreadTaskManager::destroy_all_tasks()
{
    SysThreadTask* task = nullptr;
    while (pop_task(task)) destroy_task(task);
}

bool SysThreadTaskManager::has_tasks() const
{
    return !m_aborted.load(std::memory_order_acquire) &&
           m_work_count.load(std::memory_order_acquire) > 0;
}

bool SysThreadTaskManager::run_one_serially()
{
    SysThreadTask* task = nullptr;
    if (!pop_task(task)) return false;
    m_queued_count.fetch_sub(1, std::memory_order_acq_rel);
    dec_work_count();
    const bool run = !m_aborted.load(std::memory_order_acquire);
    if (run) task->run(0);
    if (task->m_auto_delete) delete task;
    else task->m_task_manager = nullptr;
    m_pending_count.fetch_sub(1, std::memory_order_acq_rel);
    return run;
}

void SysThreadTaskManager::wait_until_completed()
{
    bool restart = true;
    while (m_pending_count.load(std::memory_order_acquire) > 0) {
        if (m_thread_manager) {
            if (!m_aborted.load(std::memory_order_acquire)) {
                if (SysThreadManager::process_first_task(this)) continue;
                if (!m_thread_manager->run_without_workers(*this, restart)) SysThreadManager::yield(s_no_sleep, false);
                restart = false;
            } else {
                SysThreadTask* task = nullptr;
                if (pop_task(task)) destroy_task(task);
                else SysThreadManager::yield(s_no_sleep, false);
            }
        } else if (!run_one_serially()) {
            // Only a task still running elsewhere can be left: let it end.
            sys_thread_yield();
        }
    }
}

bool SysThreadTaskManager::yield()
{
    if (!m_thread_manager) return run_one_serially();
    if (!m_aborted.load(std::memory_order_acquire)) {
        if (SysThreadManager::process_first_task(this) || m_thread_manager->run_without_workers(*this, false))
            return true;
        SysThreadManager::yield(s_no_sleep, false);
        return false;
    }
    SysThreadTask* task = nullptr;
    if (pop_task(task)) destroy_task(task);
    else SysThreadManager::yield(s_no_sleep, false);
    return false;
}

void SysThreadTaskManager::shutdown()
{
    m_aborted.store(true, std::memory_order_release);
    destroy_all_tasks();
    wait_until_completed();
    m_aborted.store(false, std::memory_order_release);
}

void SysThreadTaskManager::add_child(SysThreadTaskManager* child)
{
    m_children_lock.lock_short();
    m_children->add(child);
    m_children_lock.unlock();
}

void SysThreadTaskManager::remove_child(SysThreadTaskManager* child)
{
    m_children_lock.lock_short();
    const unsigned int index = m_children->find(child);
    if (index != CoreVector<SysThreadTaskManager*>::npos) m_children->remove_fast(index);
    m_children_lock.unlock();
}

void SysThreadTaskManager::reference_children(CoreVector<SysThreadTaskManager*>& list, const SysThreadCountTable& excluded)
{
    if (!has_children_with_work()) return;
    m_children_lock.lock_short();
    for (unsigned int i = 0; i < m_children->get_count(); ++i) {
        SysThreadTaskManager* child = (*m_children)[i];
        if (!excluded.contains(child) && child->has_tasks()) {
            child->add_reference();
            list.add(child);
        }
    }
    m_children_lock.unlock();
}

SysThreadTaskManager* SysThreadTaskManager::reference_first_child(const SysThreadCountTable& excluded)
{
    if (!has_children_with_work()) return nullptr;
    SysThreadTaskManager* found = nullptr;
    m_children_lock.lock_short();
    for (unsigned int i = 0; i < m_children->get_count(); ++i) {
        SysThreadTaskManager* child = (*m_children)[i];
        if (!excluded.contains(child) && child->has_tasks()) {
            found = child;
            found->add_reference();
            break;
        }
    }
    m_children_lock.unlock();
    return found;
}

// The work count of a task manager is its queued tasks plus its children
// that have work; a change between none and some is passed to the parent.
// So a task touches its ancestors only when their subtree gains its first
// or loses its last queued task, and a scan still finds work anywhere below.
// Concurrent changes may leave a count briefly off by one, in either
// direction; it settles once they are done, and get_task decides anyway.
// A top-level task manager passes the change to its thread manager, whose
// count of top-level managers with work tells the workers whether to scan
// and whether to sleep.
void SysThreadTaskManager::inc_work_count()
{
    SysThreadTaskManager* p = this;
    while (p->m_work_count.fetch_add(1, std::memory_order_seq_cst) == 0) {
        SysThreadTaskManager* parent = p->get_parent();
        if (!parent) {
            if (p->m_thread_manager) p->m_thread_manager->inc_task_count(1);
            return;
        }
        p = parent;
    }
}

void SysThreadTaskManager::dec_work_count()
{
    SysThreadTaskManager* p = this;
    while (p->m_work_count.fetch_sub(1, std::memory_order_seq_cst) == 1) {
        SysThreadTaskManager* parent = p->get_parent();
        if (!parent) {
            if (p->m_thread_manager) p->m_thread_manager->dec_task_count(1);
            return;
        }
        p = parent;
    }
}

bool SysThreadTaskManager::has_children_with_work() const
{
    return m_work_count.load(std::memory_order_acquire) - m_queued_count.load(std::memory_order_acquire) > 0;
}
