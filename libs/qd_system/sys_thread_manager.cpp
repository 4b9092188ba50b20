#include "qd_system/sys_thread_manager.h"

#include <chrono>
#include <cstdlib>

#include "qd_base/core_log.h"
#include "qd_system/private/sys_thread_manager_private.h"

thread_local SysThreadData* t_sys_thread_current_data __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

constexpr unsigned int s_no_index = 4294967295u;
// Passes without work before an idle worker sleeps.
constexpr unsigned int s_worker_sleep_threshold = 4000;
// Bound of the sleeps whose end the manager cannot see coming.
constexpr auto s_bounded_sleep = std::chrono::milliseconds(5);
constexpr auto s_lock_sleep_backstop = std::chrono::milliseconds(20);
}  // namespace


CORE_IMPLEMENT_CLASS(SysThreadManager, CoreBaseObject)
CORE_IMPLEMENT_CLASS(SysThreadWorker, SysThread)

SysThreadManager::SysThreadManager(const unsigned int& count)
    : m_pending_task_count(0),
      m_main_thread_data(nullptr),
      m_workers(nullptr),
      m_worker_groups(nullptr),
      m_max_thread_count(count ? count : 1),
      m_thread_count(count ? count : 1),
      m_sleep_control(new SysThreadSleepControl())
{
    // Spread the workers over the processor groups, wrapping after the last.
    m_worker_groups = new unsigned int[m_max_thread_count];
    const unsigned int group_count = sys_get_hardware_group_count();
    unsigned int group = 0;
    unsigned int left = group_count ? sys_get_hardware_group_core_count(group) : m_max_thread_count;
    for (unsigned int i = 0; i < m_max_thread_count; ++i) {
        unsigned int guard = 0;
        while (left == 0 && group_count && guard++ <= group_count) {
            group = (group + 1) % group_count;
            left = sys_get_hardware_group_core_count(group);
        }
        m_worker_groups[i] = group;
        if (left) --left;
    }
    m_main_thread_data = new SysThreadData(this, nullptr, sys_get_current_thread_id());
    if (!t_sys_thread_current_data) t_sys_thread_current_data = m_main_thread_data;
}

SysThreadManager::~SysThreadManager()
{
    // Shut down what is still registered; the list is copied first so that
    // no spin word is held while running tasks finish.
    CoreVector<SysThreadTaskManager*> left;
    m_main_thread_data->take_spin();
    left = m_main_thread_data->m_task_managers;
    m_main_thread_data->release_spin();
    for (unsigned int i = 0; i < left.get_count(); ++i) left[i]->shutdown();

    if (m_workers.load(std::memory_order_acquire)) destroy_workers();
    delete[] m_worker_groups;
    delete m_sleep_control;
    if (t_sys_thread_current_data == m_main_thread_data) t_sys_thread_current_data = nullptr;
    delete m_main_thread_data;
}

unsigned int SysThreadManager::get_sleeping_thread_count() const
{
    return m_sleep_control->m_sleeping.load(std::memory_order_relaxed) +
           m_sleep_control->m_sleeping_for_lock.load(std::memory_order_relaxed);
}

unsigned int SysThreadManager::get_working_thread_count() const
{
    const unsigned int count = get_thread_count();
    const unsigned int sleeping = get_sleeping_thread_count();
    return count > sleeping ? count - sleeping : 0;
}

void SysThreadManager::log_hardware_info() const
{
    CORE_LOG_INFO("SysThreadManager processor group count = " << sys_get_hardware_group_count() << "\n");
    CORE_LOG_INFO("SysThreadManager processor core count = " << sys_get_hardware_core_count() << "\n");
}

void SysThreadManager::set_thread_count(const unsigned int& count)
{
    const unsigned int wanted = count == 0 ? 1 : (count < m_max_thread_count ? count : m_max_thread_count);
    std::lock_guard<std::mutex> guard(m_sleep_control->m_control);
    const unsigned int old = m_thread_count.load(std::memory_order_relaxed);
    m_thread_count.store(wanted, std::memory_order_relaxed);
    SysThreadWorker* workers = m_workers.load(std::memory_order_acquire);
    if (!workers) return;
    if (wanted < old) {
        for (unsigned int i = wanted; i < old; ++i) workers[i].destroy();
        wake_workers(true);
    } else if (wanted > old) {
        for (unsigned int i = old; i < wanted; ++i) {
            SysThreadWorker& worker = workers[i];
            worker.m_idle_count.store(0, std::memory_order_relaxed);
            // A worker told to stop may still be on its way out: let it end
            // before it is started again, so it cannot miss the restart.
            if (worker.is_running() && worker.test_destroy()) worker.wait_destruction();
            worker.create();
            if (!worker.is_running()) start_worker(i);
        }
    }
}

unsigned int SysThreadManager::get_current_thread_index()
{
    const SysThreadData* data = t_sys_thread_current_data;
    return data && data->m_worker ? data->m_worker->m_index : s_no_index;
}

SysThreadManager* SysThreadManager::get_current_thread_manager()
{
    const SysThreadData* data = t_sys_thread_current_data;
    return data ? data->m_manager : nullptr;
}

bool SysThreadManager::process_first_task(SysThreadTaskManager* tm)
{
    SysThreadData* data = t_sys_thread_current_data;
    if (!data || !data->m_worker || !tm || tm->m_thread_manager != data->m_manager) return false;
    SysThreadWorker& worker = *data->m_worker;
    tm->add_reference();
    worker.m_candidates.remove_all();
    worker.m_candidates.add(tm);
    return worker.process_candidates(false);
}

void SysThreadManager::yield(const unsigned int& sleep_threshold, const bool& allow_tasks)
{
    SysThreadData* data = t_sys_thread_current_data;
    if (!data || !data->m_worker) {
        sys_thread_yield();
        return;
    }
    SysThreadWorker& worker = *data->m_worker;
    SysThreadManager& manager = *data->m_manager;
    if (allow_tasks && worker.m_requeue_depth == 0 && worker.m_non_preemptible_depth == 0) {
        const unsigned int active = worker.m_active.get_count();
        if (active && worker.m_active[active - 1]) {
            SysThreadTaskManager* child = worker.m_active[active - 1]->reference_first_child(worker.m_excluded);
            if (child) {
                worker.m_candidates.remove_all();
                worker.m_candidates.add(child);
                if (worker.process_candidates(true)) return;
            }
        }
        worker.m_candidates.remove_all();
        manager.reference_task_managers(worker.m_candidates, worker.m_excluded);
        if (worker.process_candidates(true)) return;
    }
    if (sleep_threshold < s_no_index) {
        if (worker.m_idle_count.load(std::memory_order_relaxed) <= sleep_threshold) {
            sys_thread_yield();
            worker.m_idle_count.fetch_add(1, std::memory_order_relaxed);
        } else {
            manager.sleep(worker, sleep_threshold, true);
        }
    } else {
        sys_thread_yield();
    }
}

bool SysThreadManager::help_holder(SysThreadWorker& worker, SysThreadData& holder, const SysThreadLockBase& lock)
{
    worker.m_candidates.remove_all();
    holder.take_spin();
    for (unsigned int i = holder.m_held_locks.get_count(); i-- > 0;) {
        if (holder.m_held_locks[i].lock != &lock) continue;
        for (unsigned int k = holder.m_held_locks[i].first_index; k < holder.m_task_managers.get_count(); ++k) {
            SysThreadTaskManager* tm = holder.m_task_managers[k];
            // A task manager whose task dead-locked on a lock this worker
            // holds is not served again until that lock is released.
            if (worker.m_excluded.contains(tm)) continue;
            tm->add_reference();
            worker.m_candidates.add(tm);
        }
        break;
    }
    holder.release_spin();
    if (worker.m_candidates.get_count() == 0) return false;
    return worker.process_candidates(true);
}

void SysThreadManager::add_task_manager(SysThreadTaskManager* tm)
{
    SysThreadData* data = t_sys_thread_current_data;
    if (data && data->m_manager == this) {
        data->take_spin();
        data->m_task_managers.add(tm);
        data->release_spin();
        SysThreadWorker* worker = data->m_worker;
        if (worker && worker->m_active.get_count()) {
            SysThreadTaskManager* parent = worker->m_active[worker->m_active.get_count() - 1];
            tm->set_parent(parent);
            parent->add_child(tm);
            // A manager that already has tasks counts as work of its parent.
            if (tm->m_work_count.load(std::memory_order_acquire) > 0) {
                parent->inc_work_count();
                notify_new_tasks();
            }
        }
        if (!tm->get_parent() && tm->m_work_count.load(std::memory_order_acquire) > 0) {
            inc_task_count(1);
            notify_new_tasks();
        }
        return;
    }
    m_main_thread_data->take_spin();
    m_main_thread_data->m_task_managers.add(tm);
    m_main_thread_data->release_spin();
    // A manager that already has tasks brings them along.
    if (tm->m_work_count.load(std::memory_order_acquire) > 0) {
        inc_task_count(1);
        notify_new_tasks();
    }
}

namespace {
// Removes tm from the list of data; keeps the held-lock records' first
// indices pointing at the same task managers. False when tm is not there.
bool remove_registered(SysThreadData* data, SysThreadTaskManager* tm)
{
    bool found = false;
    data->take_spin();
    CoreVector<SysThreadTaskManager*>& list = data->m_task_managers;
    for (unsigned int p = list.get_count(); p-- > 0;) {
        if (list[p] != tm) continue;
        list.remove(p);
        for (unsigned int j = data->m_held_locks.get_count(); j-- > 0;) {
            if (data->m_held_locks[j].first_index > p) --data->m_held_locks[j].first_index;
            else break;
        }
        found = true;
        break;
    }
    data->release_spin();
    return found;
}
}  // namespace

void SysThreadManager::remove_task_manager(SysThreadTaskManager* tm)
{
    SysThreadData* data = t_sys_thread_current_data;
    if (!data || data->m_manager != this) data = m_main_thread_data;
    // A task manager destroyed on another thread than its creator's is
    // still found, so no dangling pointer stays registered.
    if (!remove_registered(data, tm) && !(data != m_main_thread_data && remove_registered(m_main_thread_data, tm))) {
        SysThreadWorker* workers = m_workers.load(std::memory_order_acquire);
        for (unsigned int i = 0; workers && i < m_max_thread_count; ++i) {
            if (workers[i].m_thread_data != data && remove_registered(workers[i].m_thread_data, tm)) break;
        }
    }
    SysThreadTaskManager* parent = tm->get_parent();
    const bool has_work = tm->m_work_count.load(std::memory_order_acquire) > 0;
    if (parent) {
        if (has_work) parent->dec_work_count();
        parent->remove_child(tm);
        tm->set_parent(nullptr);
    } else if (has_work) {
        dec_task_count(1);
    }
}

// The count is of top-level task managers with work (see
// SysThreadTaskManager::inc_work_count); the adder wakes the workers once
// its task is in the queue.
void SysThreadManager::inc_task_count(const unsigned int& count)
{
    m_pending_task_count.fetch_add(static_cast<int32_t>(count), std::memory_order_seq_cst);
}

void SysThreadManager::dec_task_count(const unsigned int& count)
{
    m_pending_task_count.fetch_sub(static_cast<int32_t>(count), std::memory_order_acq_rel);
}

void SysThreadManager::notify_new_tasks()
{
    if (!m_workers.load(std::memory_order_acquire)) {
        create_workers();
        return;
    }
    wake_workers(false);
}

void SysThreadManager::create_workers()
{
    std::lock_guard<std::mutex> guard(m_sleep_control->m_control);
    if (m_workers.load(std::memory_order_relaxed)) return;
    SysThreadWorker* workers = new SysThreadWorker[m_max_thread_count];
    for (unsigned int i = 0; i < m_max_thread_count; ++i) {
        workers[i].m_manager = this;
        workers[i].m_index = i;
        workers[i].m_thread_data = new SysThreadData(this, &workers[i], nullptr);
    }
    m_workers.store(workers, std::memory_order_release);
    const unsigned int count = m_thread_count.load(std::memory_order_relaxed);
    for (unsigned int i = 0; i < count; ++i) {
        workers[i].create();
        start_worker(i);
    }
}

void SysThreadManager::start_worker(const unsigned int& index)
{
    SysThreadWorker& worker = m_workers.load(std::memory_order_relaxed)[index];
    worker.run(m_worker_groups[index]);
    // Stop requests are made under m_control too: a thread that started
    // here is still running.
    if (worker.is_running()) m_sleep_control->m_started_workers.fetch_add(1, std::memory_order_seq_cst);
}

bool SysThreadManager::run_without_workers(SysThreadTaskManager& tm, const bool& restart)
{
    SysThreadSleepControl& control = *m_sleep_control;
    if (control.m_started_workers.load(std::memory_order_seq_cst) > 0) return false;
    SysThreadWorker* workers = m_workers.load(std::memory_order_acquire);
    if (!workers) return false;  // not started yet: the first task starts them
    {
        // Also waits for workers being started right now.
        std::lock_guard<std::mutex> guard(control.m_control);
        const unsigned int count = m_thread_count.load(std::memory_order_relaxed);
        for (unsigned int i = 0; restart && i < count; ++i) {
            if (workers[i].is_running()) continue;
            workers[i].create();
            start_worker(i);
        }
        if (control.m_started_workers.load(std::memory_order_seq_cst) > 0) return false;
    }
    return tm.run_one_serially();
}

void SysThreadManager::destroy_workers()
{
    std::lock_guard<std::mutex> guard(m_sleep_control->m_control);
    SysThreadWorker* workers = m_workers.load(std::memory_order_acquire);
    if (!workers) return;
    // Every worker, also those a smaller thread count sent away and that
    // may still be finishing.
    for (unsigned int i = 0; i < m_max_thread_count; ++i) workers[i].destroy();
    wake_workers(true);
    for (unsigned int i = 0; i < m_max_thread_count; ++i) workers[i].wait_destruction();
    m_workers.store(nullptr, std::memory_order_release);
    delete[] workers;
}

void SysThreadManager::sleep(SysThreadWorker& worker, const unsigned int& threshold, const bool& bounded)
{
    SysThreadSleepControl& control = *m_sleep_control;
    std::unique_lock<std::mutex> guard(control.m_mutex);
    if (worker.m_idle_count.load(std::memory_order_relaxed) <= threshold) return;
    control.m_sleeping.fetch_add(1, std::memory_order_seq_cst);
    // Checked after counting ourselves: a task added from now on sees the
    // count and wakes us; one added before is seen here (its top-level
    // manager counts as having work before the adder looks for sleepers).
    if (m_pending_task_count.load(std::memory_order_seq_cst) > 0 || worker.test_destroy()) {
        control.m_sleeping.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    const uint64_t generation = control.m_generation;
    const auto woken = [&] { return control.m_generation != generation; };
    if (!bounded) {
        control.m_condition.wait(guard, woken);
    } else if (!control.m_condition.wait_for(guard, s_bounded_sleep, woken)) {
        control.m_sleeping.fetch_sub(1, std::memory_order_relaxed);  // not woken: still counted
        return;
    }
    worker.m_idle_count.store(0, std::memory_order_relaxed);
}

void SysThreadManager::sleep(SysThreadWorker& worker, const unsigned int& threshold, const SysThreadLockBase* lock,
                             const uint32_t& seen_word)
{
    SysThreadSleepControl& control = *m_sleep_control;
    std::unique_lock<std::mutex> guard(control.m_mutex);
    if (worker.m_idle_count.load(std::memory_order_relaxed) <= threshold) return;
    control.m_sleeping_for_lock.fetch_add(1, std::memory_order_seq_cst);
    if (lock->m_word.load(std::memory_order_seq_cst) != seen_word || worker.test_destroy()) {
        control.m_sleeping_for_lock.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    const uint64_t generation = control.m_lock_generation;
    // The backstop covers a holder change the release of which this
    // manager does not hear of (a holder of another manager).
    if (!control.m_lock_condition.wait_for(guard, s_lock_sleep_backstop,
                                           [&] { return control.m_lock_generation != generation; }))
        control.m_sleeping_for_lock.fetch_sub(1, std::memory_order_relaxed);
    worker.m_idle_count.store(0, std::memory_order_relaxed);
}

void SysThreadManager::wake_workers(const bool& all_workers)
{
    SysThreadSleepControl& control = *m_sleep_control;
    // Stopping must never miss a sleeper: then the mutex is always taken.
    if (!all_workers && control.m_sleeping.load(std::memory_order_seq_cst) == 0 &&
        control.m_sleeping_for_lock.load(std::memory_order_seq_cst) == 0)
        return;
    std::lock_guard<std::mutex> guard(control.m_mutex);
    const bool work_sleepers = control.m_sleeping.exchange(0, std::memory_order_relaxed) > 0;
    const bool lock_sleepers = control.m_sleeping_for_lock.exchange(0, std::memory_order_relaxed) > 0;
    if (!work_sleepers && !lock_sleepers && !all_workers) return;
    SysThreadWorker* workers = m_workers.load(std::memory_order_acquire);
    const unsigned int count = all_workers ? m_max_thread_count : m_thread_count.load(std::memory_order_relaxed);
    for (unsigned int i = 0; workers && i < count; ++i) workers[i].m_idle_count.exchange(0, std::memory_order_relaxed);
    ++control.m_generation;
    ++control.m_lock_generation;
    control.m_condition.notify_all();
    control.m_lock_condition.notify_all();
}

void SysThreadManager::wake_lock_waiters()
{
    SysThreadSleepControl& control = *m_sleep_control;
    if (control.m_sleeping_for_lock.load(std::memory_order_seq_cst) == 0) return;
    std::lock_guard<std::mutex> guard(control.m_mutex);
    if (control.m_sleeping_for_lock.exchange(0, std::memory_order_relaxed) == 0) return;
    ++control.m_lock_generation;
    control.m_lock_condition.notify_all();
}

SysThreadData* SysThreadManager::get_thread_data(const unsigned int& index) const
{
    if (index == m_max_thread_count) return m_main_thread_data;
    SysThreadWorker* workers = m_workers.load(std::memory_order_acquire);
    if (workers && index < m_max_thread_count) return workers[index].m_thread_data;
    return nullptr;
}

SysThreadTaskManager* SysThreadManager::reference_first_task_manager()
{
    if (m_pending_task_count.load(std::memory_order_acquire) < 1) return nullptr;
    SysThreadTaskManager* found = nullptr;
    m_main_thread_data->take_spin();
    const CoreVector<SysThreadTaskManager*>& list = m_main_thread_data->m_task_managers;
    for (unsigned int i = 0; i < list.get_count(); ++i) {
        if (list[i]->has_tasks()) {
            found = list[i];
            found->add_reference();
            break;
        }
    }
    m_main_thread_data->release_spin();
    return found;
}

void SysThreadManager::reference_task_managers(CoreVector<SysThreadTaskManager*>& out)
{
    if (m_pending_task_count.load(std::memory_order_acquire) < 1) return;
    m_main_thread_data->take_spin();
    const CoreVector<SysThreadTaskManager*>& list = m_main_thread_data->m_task_managers;
    for (unsigned int i = 0; i < list.get_count(); ++i) {
        if (list[i]->has_tasks()) {
            list[i]->add_reference();
            out.add(list[i]);
        }
    }
    m_main_thread_data->release_spin();
}

void SysThreadManager::reference_task_managers(CoreVector<SysThreadTaskManager*>& out,
                                               const SysThreadCountTable& excluded)
{
    if (m_pending_task_count.load(std::memory_order_acquire) < 1) return;
    m_main_thread_data->take_spin();
    const CoreVector<SysThreadTaskManager*>& list = m_main_thread_data->m_task_managers;
    for (unsigned int i = 0; i < list.get_count(); ++i) {
        if (!excluded.contains(list[i]) && list[i]->has_tasks()) {
            list[i]->add_reference();
            out.add(list[i]);
        }
    }
    m_main_thread_data->release_spin();
}

// ---------------------------------------------------------------------------
// Workers

SysThreadWorker::SysThreadWorker() = default;

SysThreadWorker::~SysThreadWorker()
{
    // The thread has ended (destroy_workers waits for it) before the array
    // goes; stop it here too so that entry() never runs on a dead object.
    if (is_running()) {
        destroy();
        wait_destruction();
    }
    delete m_thread_data;
}

void SysThreadWorker::entry()
{
    SysThreadData* data = m_thread_data;
    data->m_thread.store(sys_get_current_thread_id(), std::memory_order_release);
    t_sys_thread_current_data = data;
    // The task manager that gave the last task keeps one reference and is
    // tried first (with its children): a busy worker neither takes the
    // registration list's spin word nor walks down from the top for every
    // task. It holds nothing up: a task manager is only destroyed once the
    // tasks of its subtree are done.
    SysThreadTaskManager* sticky = nullptr;
    while (!test_destroy()) {
        if (!m_excluded.is_empty()) m_excluded.clear();
        if (data->m_task_managers.get_count() > 0) {
            CORE_LOG_FATAL("SysThreadManager: a task returned without destroying the task managers it created.\n");
            std::abort();
        }
        m_candidates.remove_all();
        if (sticky) {
            SysThreadTaskManager* last = sticky;
            sticky = nullptr;
            if (!last->is_aborted()) {
                m_candidates.add(last);  // hands its reference over
                if (process_candidates(false, &sticky)) continue;
            } else {
                last->remove_reference();
            }
        }
        m_candidates.remove_all();
        m_manager->reference_task_managers(m_candidates);
        if (process_candidates(false, &sticky)) continue;
        if (m_idle_count.load(std::memory_order_relaxed) > s_worker_sleep_threshold) {
            m_manager->sleep(*this, s_worker_sleep_threshold);
        } else {
            sys_thread_yield();
            m_idle_count.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (sticky) sticky->remove_reference();
    for (unsigned int i = 0; i < m_active.get_count(); ++i)
        if (m_active[i]) m_active[i]->remove_reference();
    m_active.remove_all();
    m_running_tasks.remove_all();
    m_excluded.clear();
    m_excluded_chains.remove_all();
    m_deadlock_records.remove_all();
    m_requeue_depth = 0;
    m_non_preemptible_depth = 0;
    data->take_spin();
    data->m_held_locks.remove_all();
    data->m_task_managers.remove_all();
    data->release_spin();
    t_sys_thread_current_data = nullptr;
    m_manager->m_sleep_control->m_started_workers.fetch_sub(1, std::memory_order_seq_cst);
}

bool SysThreadWorker::process_candidates(const bool& requeue_on_deadlock, SysThreadTaskManager** keep)
{
    SysThreadTaskManager* tm = nullptr;
    SysThreadTask* task = nullptr;
    // The count is read at every step: children appended during the walk
    // are visited in turn (breadth first).
    for (unsigned int i = 0; i < m_candidates.get_count(); ++i) {
        SysThreadTaskManager* candidate = m_candidates[i];
        if (candidate->get_task(task)) {
            tm = candidate;
            for (unsigned int j = i + 1; j < m_candidates.get_count(); ++j) m_candidates[j]->remove_reference();
            break;
        }
        candidate->reference_children(m_candidates, m_excluded);
        candidate->remove_reference();
    }
    m_candidates.remove_all();
    if (!tm) return false;

    const uint32_t requeue = requeue_on_deadlock ? 1 : 0;
    const uint32_t non_preemptible = task->is_preemptible() ? 0 : 1;
    m_idle_count.store(0, std::memory_order_relaxed);

    m_active.add(tm);
    const unsigned int chain_start = m_excluded_chains.get_count();
    for (SysThreadTaskManager* p = tm; p; p = p->get_parent()) {
        m_excluded.increment(p);
        m_excluded_chains.add(p);
    }
    m_running_tasks.add(task);
    m_requeue_depth += requeue;
    m_non_preemptible_depth += non_preemptible;

    SysThreadLock* dead_lock = tm->process_task(task, m_index);
    if (dead_lock) {
        unsigned int r = 0;
        while (r < m_deadlock_records.get_count() && m_deadlock_records[r].lock != dead_lock) ++r;
        if (r == m_deadlock_records.get_count()) m_deadlock_records.add(DeadLockRecord{dead_lock, {}});
        m_deadlock_records[r].task_managers.add(tm);
        m_excluded.increment(tm);
        if (requeue) {
            tm->add_task(*task, task->is_auto_deleted(), task->is_preemptible());
        } else {
            CORE_LOG_WARNING("SysThreadManager: a dead lock has been detected, the corresponding task has been canceled!\n");
            if (task->is_auto_deleted()) delete task;
        }
        // Only now the task counts as finished: a re-queued task is in the
        // queue before its waiter can see the manager idle.
        tm->m_pending_count.fetch_sub(1, std::memory_order_acq_rel);
    }

    m_requeue_depth -= requeue;
    m_non_preemptible_depth -= non_preemptible;
    m_running_tasks.remove(m_running_tasks.get_count() - 1);
    m_active.remove(m_active.get_count() - 1);
    for (unsigned int i = chain_start; i < m_excluded_chains.get_count(); ++i) m_excluded.decrement(m_excluded_chains[i]);
    m_excluded_chains.set_count(chain_start);
    if (keep) *keep = tm;  // our reference goes with it
    else tm->remove_reference();
    return true;
}

void SysThreadWorker::release_deadlock_records(const SysThreadLockBase* lock)
{
    for (unsigned int r = 0; r < m_deadlock_records.get_count(); ++r) {
        if (m_deadlock_records[r].lock != lock) continue;
        const CoreVector<SysThreadTaskManager*>& list = m_deadlock_records[r].task_managers;
        for (unsigned int i = 0; i < list.get_count(); ++i) m_excluded.decrement(list[i]);
        m_deadlock_records.remove(r);
        return;
    }
}
