#include "qd_system/sys_thread_manager.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "qd_base/core_log.h"
#include "qd_system/private/sys_thread_manager_private.h"

namespace {

constexpr unsigned int s_no_index = 4294967295u;
// How long an idle worker keeps looking for work before it sleeps: long
// enough to catch the next task of a burst, short enough that a trickle of
// tasks costs next to no processor time.
constexpr auto s_idle_spin = std::chrono::microseconds(50);
// Bound of the sleeps whose end the manager cannot see coming.
constexpr auto s_bounded_sleep = std::chrono::milliseconds(5);
constexpr auto s_lock_sleep_backstop = std::chrono::milliseconds(20);

}  // namespace

std::atomic<bool> g_sys_thread_process_barrier{false};
std::atomic<uint32_t> g_sys_thread_fence_word{0};

void sys_thread_enable_process_barrier()
{
#if !defined(__SANITIZE_THREAD__)
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        const long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return;
        if (syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0) return;
        g_sys_thread_process_barrier.store(true, std::memory_order_seq_cst);
    });
#endif
}

void sys_thread_sleeper_fence()
{
#if defined(__SANITIZE_THREAD__)
    g_sys_thread_fence_word.fetch_add(0, std::memory_order_acq_rel);
#else
    // Once registered the command does not fail; every thread of the
    // process has passed a full barrier when it returns.
    if (g_sys_thread_process_barrier.load(std::memory_order_relaxed) &&
        syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0)
        return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

void sys_thread_set_current_data(SysThreadData* data)
{
    SysThreadSelf& self = t_sys_thread_self;
    self.id = sys_get_current_thread_id();
    self.data = data;
    self.holder_bits = data ? (data->m_holder_index + 1) << 4 : 0;
    self.slow_unlock = 0;
}

CORE_IMPLEMENT_CLASS(SysThreadManager, CoreBaseObject)
CORE_IMPLEMENT_CLASS(SysThreadWorker, SysThread)

SysThreadManager::SysThreadManager(const unsigned int& count)
    : m_pending_task_count(0),
      m_workers(nullptr),
      m_max_thread_count(count ? count : 1),
      m_thread_count(count ? count : 1),
      m_sleep_control(std::make_unique<SysThreadSleepControl>())
{
    // Spread the workers over the processor groups, wrapping after the last.
    m_worker_groups = std::make_unique<unsigned int[]>(m_max_thread_count);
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
    sys_thread_enable_process_barrier();
    m_main_thread_data =
        std::make_unique<SysThreadData>(this, nullptr, sys_get_current_thread_id(), m_max_thread_count);
    if (!sys_thread_current_data()) sys_thread_set_current_data(m_main_thread_data.get());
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
    if (sys_thread_current_data() == m_main_thread_data.get()) sys_thread_set_current_data(nullptr);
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
        wake_workers();
    } else if (wanted > old) {
        for (unsigned int i = old; i < wanted; ++i) {
            SysThreadWorker& worker = workers[i];
            worker.m_idle_count.store(0, std::memory_order_relaxed);
            // A worker told to stop that is still in its loop simply goes on:
            // it may be the caller itself, or wait for a lock the caller
            // holds, so it is never waited for here. One that has left its
            // loop for good holds nothing any more and ends at once.
            if (worker.is_running() && !worker.m_exiting) {
                worker.create();
                continue;
            }
            if (worker.is_running()) worker.wait_destruction();
            worker.m_exiting = false;
            worker.create();
            start_worker(i);
        }
    }
}

unsigned int SysThreadManager::get_current_thread_index()
{
    const SysThreadData* data = sys_thread_current_data();
    return data && data->m_worker ? data->m_worker->m_index : s_no_index;
}

SysThreadManager* SysThreadManager::get_current_thread_manager()
{
    const SysThreadData* data = sys_thread_current_data();
    return data ? data->m_manager : nullptr;
}

bool SysThreadManager::process_first_task(SysThreadTaskManager* tm)
{
    SysThreadData* data = sys_thread_current_data();
    if (!data || !data->m_worker || !tm || tm->m_thread_manager != data->m_manager) return false;
    return data->m_worker->process(SysThreadWorker::MODE_WAIT, tm, false);
}

void SysThreadManager::yield(const unsigned int& sleep_threshold, const bool& allow_tasks)
{
    SysThreadData* data = sys_thread_current_data();
    if (!data || !data->m_worker) {
        sys_thread_yield();
        return;
    }
    SysThreadWorker& worker = *data->m_worker;
    worker.flush_finished();
    if (allow_tasks && worker.m_requeue_depth == 0 && worker.m_non_preemptible_depth == 0 &&
        worker.process(SysThreadWorker::MODE_YIELD, nullptr, true))
        return;
    if (sleep_threshold < s_no_index) {
        if (worker.m_idle_count.load(std::memory_order_relaxed) <= sleep_threshold) {
            sys_thread_yield();
            worker.m_idle_count.fetch_add(1, std::memory_order_relaxed);
        } else {
            data->m_manager->sleep_bounded(worker);
        }
    } else {
        sys_thread_yield();
    }
}

bool SysThreadManager::help_holder(SysThreadWorker& worker, SysThreadData& holder, const SysThreadLockBase& lock)
{
    // Each lock wait keeps its own range of roots: a task run from here may
    // wait for another lock.
    const unsigned int outer_begin = worker.m_roots_begin;
    const unsigned int begin = worker.m_roots.get_count();
    holder.take_spin();
    for (unsigned int i = holder.m_held_locks.get_count(); i-- > 0;) {
        if (holder.m_held_locks[i].lock != &lock) continue;
        for (unsigned int k = holder.m_held_locks[i].first_index; k < holder.m_task_managers.get_count(); ++k) {
            SysThreadTaskManager* tm = holder.m_task_managers[k];
            // A task manager whose task dead-locked on a lock this worker
            // holds is not served again until that lock is released.
            if (worker.m_excluded.contains(tm)) continue;
            tm->add_reference();
            worker.m_roots.add(tm);
        }
        break;
    }
    holder.release_spin();
    if (worker.m_roots.get_count() == begin) return false;
    worker.m_roots_begin = begin;
    const bool ran = worker.process(SysThreadWorker::MODE_HELP, nullptr, true);
    for (unsigned int i = begin; i < worker.m_roots.get_count(); ++i) worker.m_roots[i]->remove_reference();
    worker.m_roots.set_count(begin);
    worker.m_roots_begin = outer_begin;
    return ran;
}

void SysThreadManager::add_task_manager(SysThreadTaskManager* tm)
{
    SysThreadData* data = sys_thread_current_data();
    SysThreadTaskManager* parent = nullptr;
    if (data && data->m_manager == this) {
        data->take_spin();
        data->m_task_managers.add(tm);
        data->release_spin();
        tm->m_creator = data;
        SysThreadWorker* worker = data->m_worker;
        if (worker && worker->m_active.get_count()) parent = worker->m_active[worker->m_active.get_count() - 1];
    } else {
        m_main_thread_data->take_spin();
        m_main_thread_data->m_task_managers.add(tm);
        m_main_thread_data->release_spin();
        tm->m_creator = nullptr;
    }
    if (parent) {
        tm->set_parent(parent);
        parent->add_child(tm);
        // A manager that already has tasks counts as work of its parent.
        if (tm->m_work_count.load(std::memory_order_acquire) > 0) parent->inc_work_count();
    }
    // Tasks queued while it had no thread manager come along.
    const int32_t queued = tm->m_in_queue.load(std::memory_order_acquire);
    if (queued > 0) {
        inc_task_count(static_cast<unsigned int>(queued));
        notify_new_task();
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
    SysThreadData* data = sys_thread_current_data();
    if (!data || data->m_manager != this) data = m_main_thread_data.get();
    // A task manager destroyed on another thread than its creator's is
    // still found, so no dangling pointer stays registered.
    if (!remove_registered(data, tm) &&
        !(data != m_main_thread_data.get() && remove_registered(m_main_thread_data.get(), tm))) {
        SysThreadWorker* workers = m_workers.load(std::memory_order_acquire);
        for (unsigned int i = 0; workers && i < m_max_thread_count; ++i) {
            if (workers[i].m_thread_data.get() != data && remove_registered(workers[i].m_thread_data.get(), tm)) break;
        }
    }
    SysThreadTaskManager* parent = tm->get_parent();
    if (parent) {
        if (tm->m_work_count.load(std::memory_order_acquire) > 0) parent->dec_work_count();
        parent->remove_child(tm);
        tm->set_parent(nullptr);
    }
    const int32_t queued = tm->m_in_queue.load(std::memory_order_acquire);
    if (queued > 0) dec_task_count(static_cast<unsigned int>(queued));
}

void SysThreadManager::inc_task_count(const unsigned int& count)
{
    // Sequentially consistent: ordered before the adder looks for sleepers.
    m_pending_task_count.fetch_add(static_cast<int32_t>(count), std::memory_order_seq_cst);
}

void SysThreadManager::dec_task_count(const unsigned int& count)
{
    m_pending_task_count.fetch_sub(static_cast<int32_t>(count), std::memory_order_acq_rel);
}

void SysThreadManager::notify_new_task()
{
    if (!m_workers.load(std::memory_order_acquire)) {
        create_workers();
        return;
    }
    // The task is published; a searching worker finds it, or sees it before
    // it sleeps.
    sys_thread_adder_fence();
    SysThreadSleepControl& control = *m_sleep_control;
    // The sleepers first: that count rarely changes while the workers are
    // busy, the searchers' count changes all the time.
    if (control.m_sleeping.load(std::memory_order_relaxed) > 0 &&
        control.m_searching.load(std::memory_order_relaxed) == 0)
        wake_one();
}

void SysThreadManager::create_workers()
{
    std::lock_guard<std::mutex> guard(m_sleep_control->m_control);
    if (m_workers.load(std::memory_order_relaxed)) return;
    m_worker_storage = std::make_unique<SysThreadWorker[]>(m_max_thread_count);
    SysThreadWorker* workers = m_worker_storage.get();
    for (unsigned int i = 0; i < m_max_thread_count; ++i) {
        workers[i].m_manager = this;
        workers[i].m_index = i;
        workers[i].m_thread_data = std::make_unique<SysThreadData>(this, &workers[i], nullptr, i);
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
            workers[i].m_exiting = false;
            workers[i].create();
            start_worker(i);
        }
        if (control.m_started_workers.load(std::memory_order_seq_cst) > 0) return false;
    }
    return tm.run_one_serially();
}

void SysThreadManager::destroy_workers()
{
    SysThreadWorker* workers = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_sleep_control->m_control);
        workers = m_workers.load(std::memory_order_acquire);
        if (!workers) return;
        // Every worker, also those a smaller thread count sent away and that
        // may still be finishing.
        for (unsigned int i = 0; i < m_max_thread_count; ++i) workers[i].destroy();
    }
    wake_workers();
    // Not under m_control: a worker leaving its loop takes it.
    for (unsigned int i = 0; i < m_max_thread_count; ++i) workers[i].wait_destruction();
    std::lock_guard<std::mutex> guard(m_sleep_control->m_control);
    m_workers.store(nullptr, std::memory_order_release);
    m_worker_storage.reset();
}

bool SysThreadManager::has_visible_work() const
{
    if (m_pending_task_count.load(std::memory_order_seq_cst) > 0) return true;
    for (unsigned int i = 0; i < get_deque_count(); ++i) {
        const SysThreadDeque* deque = get_deque(i);
        if (deque && !deque->looks_empty()) return true;
    }
    return false;
}

void SysThreadManager::sleep_bounded(SysThreadWorker& worker)
{
    worker.flush_finished();
    SysThreadSleepControl& control = *m_sleep_control;
    std::unique_lock<std::mutex> guard(control.m_mutex);
    // Not counted as a sleeper, and on a condition of its own: a wake meant
    // for a worker that takes new tasks must not end here.
    control.m_bounded_condition.wait_for(guard, s_bounded_sleep, [&] { return worker.test_destroy(); });
    worker.m_idle_count.store(0, std::memory_order_relaxed);
}

bool SysThreadManager::sleep(SysThreadWorker& worker)
{
    worker.flush_finished();
    SysThreadSleepControl& control = *m_sleep_control;
    std::unique_lock<std::mutex> guard(control.m_mutex);
    control.m_sleeping.fetch_add(1, std::memory_order_seq_cst);
    sys_thread_sleeper_fence();
    // Looked at after counting ourselves: a task added from now on sees the
    // count and wakes us; one added before is seen here. What is seen may
    // have been left to a searcher by its adder: this worker searches again,
    // counted so before it leaves the sleepers.
    if (has_visible_work()) {
        control.m_searching.fetch_add(1, std::memory_order_seq_cst);
        control.m_sleeping.fetch_sub(1, std::memory_order_seq_cst);
        return true;
    }
    if (!worker.test_destroy())
        control.m_condition.wait(guard, [&] { return control.m_tokens > 0 || worker.test_destroy(); });
    worker.m_idle_count.store(0, std::memory_order_relaxed);
    // A waker took us off the sleepers and counted us searching when it
    // left its token.
    if (control.m_tokens > 0) {
        --control.m_tokens;
        return true;
    }
    control.m_sleeping.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

void SysThreadManager::sleep(SysThreadWorker& worker, const unsigned int& threshold, const SysThreadLockBase* lock,
                             const uint32_t& seen_word)
{
    worker.flush_finished();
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

void SysThreadManager::wake_one()
{
    SysThreadSleepControl& control = *m_sleep_control;
    std::lock_guard<std::mutex> guard(control.m_mutex);
    if (control.m_sleeping.load(std::memory_order_relaxed) == 0) return;
    // The woken worker counts as searching from now on: further adds leave
    // their wakes to it instead of waking more sleepers meanwhile.
    control.m_searching.fetch_add(1, std::memory_order_seq_cst);
    control.m_sleeping.fetch_sub(1, std::memory_order_seq_cst);
    ++control.m_tokens;
    control.m_condition.notify_one();
}

void SysThreadManager::wake_workers()
{
    SysThreadSleepControl& control = *m_sleep_control;
    std::lock_guard<std::mutex> guard(control.m_mutex);
    const unsigned int sleeping = control.m_sleeping.load(std::memory_order_relaxed);
    control.m_searching.fetch_add(sleeping, std::memory_order_seq_cst);
    control.m_sleeping.fetch_sub(sleeping, std::memory_order_seq_cst);
    control.m_tokens += sleeping;
    control.m_sleeping_for_lock.store(0, std::memory_order_relaxed);
    SysThreadWorker* workers = m_workers.load(std::memory_order_acquire);
    for (unsigned int i = 0; workers && i < m_max_thread_count; ++i)
        workers[i].m_idle_count.exchange(0, std::memory_order_relaxed);
    ++control.m_lock_generation;
    control.m_condition.notify_all();
    control.m_bounded_condition.notify_all();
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
    if (index == m_max_thread_count) return m_main_thread_data.get();
    SysThreadWorker* workers = m_workers.load(std::memory_order_acquire);
    if (workers && index < m_max_thread_count) return workers[index].m_thread_data.get();
    return nullptr;
}

SysThreadDeque* SysThreadManager::get_deque(const unsigned int& index) const
{
    SysThreadData* data = get_thread_data(index);
    return data ? data->m_deque.get() : nullptr;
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
}

void SysThreadWorker::entry()
{
    SysThreadData* data = m_thread_data.get();
    data->m_thread.store(sys_get_current_thread_id(), std::memory_order_release);
    sys_thread_set_current_data(data);
    m_random = m_index * 2654435761u + 1;
    SysThreadSleepControl& control = *m_manager->m_sleep_control;
    // While a worker counts as searching, an add wakes nobody: the searchers
    // take that duty over. A worker stops searching only in one of three
    // ways: it finds a task and, as the last searcher, wakes a sleeper (which
    // searches in its place); it counts itself asleep and then sees no work;
    // or it leaves and wakes a sleeper if work is left.
    bool searching = false;
    std::chrono::steady_clock::time_point search_start;
    const auto stop_searching = [&] {
        searching = false;
        return control.m_searching.fetch_sub(1, std::memory_order_seq_cst) == 1;
    };
    for (;;) {
        while (!test_destroy()) {
            if (!m_excluded.is_empty()) m_excluded.clear();
            if (data->m_task_managers.get_count() > 0) {
                CORE_LOG_FATAL("SysThreadManager: a task returned without destroying the task managers it created.\n");
                std::abort();
            }
            SysThreadTask* task = find_task(MODE_ANY, nullptr);
            if (task) {
                // The last searcher to find work wakes another one: so the
                // workers come up one by one while work remains.
                if (searching && stop_searching() && control.m_sleeping.load(std::memory_order_seq_cst) > 0)
                    m_manager->wake_one();
                run_task(task, false);
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!searching) {
                searching = true;
                search_start = now;
                control.m_searching.fetch_add(1, std::memory_order_seq_cst);
            } else if (now - search_start > s_idle_spin) {
                stop_searching();
                // Woken, or seeing work at the last look, it searches again.
                searching = m_manager->sleep(*this);
                if (searching) search_start = std::chrono::steady_clock::now();
                continue;
            }
            sys_thread_yield();
        }
        // A thread count raised meanwhile takes the stop request back; the
        // worker goes on searching if it was.
        std::lock_guard<std::mutex> guard(control.m_control);
        if (test_destroy()) {
            m_exiting = true;
            break;
        }
    }
    if (searching) stop_searching();  // before the last look below
    sys_thread_sleeper_fence();
    flush_finished();
    // A task added while this worker searched woke nobody, and what it took
    // in a batch is left to the others: one of them looks again.
    if (m_manager->has_visible_work()) m_manager->wake_one();
    m_active.remove_all();
    m_active_depths.remove_all();
    m_running_tasks.remove_all();
    m_excluded.clear();
    m_deadlock_records.remove_all();
    m_requeue_depth = 0;
    m_non_preemptible_depth = 0;
    data->take_spin();
    data->m_held_locks.remove_all();
    data->m_task_managers.remove_all();
    data->release_spin();
    sys_thread_set_current_data(nullptr);
    control.m_started_workers.fetch_sub(1, std::memory_order_seq_cst);
}

bool SysThreadWorker::process(const Mode& mode, SysThreadTaskManager* target, const bool& requeue_on_deadlock)
{
    SysThreadTask* task = find_task(mode, target);
    if (!task) return false;
    run_task(task, requeue_on_deadlock);
    return true;
}

bool SysThreadWorker::is_on_active_chain(const SysThreadTaskManager* tm) const
{
    const uint32_t depth = tm->m_depth.load(std::memory_order_relaxed);
    for (unsigned int i = 0; i < m_active.get_count(); ++i) {
        const SysThreadTaskManager* p = m_active[i];
        while (p && p->m_depth.load(std::memory_order_relaxed) > depth) p = p->get_parent();
        if (p == tm) return true;
    }
    return false;
}

bool SysThreadWorker::is_path_free(const SysThreadTaskManager* tm, const SysThreadTaskManager* stop) const
{
    const bool check_chain = !m_active.is_empty();
    const bool check_excluded = !m_excluded.is_empty();
    if (!check_chain && !check_excluded) return true;
    for (const SysThreadTaskManager* p = tm; p && p != stop; p = p->get_parent()) {
        if (check_excluded && m_excluded.contains(p)) return false;
        if (check_chain && is_on_active_chain(p)) return false;
    }
    return true;
}

bool SysThreadWorker::accepts(const Mode& mode, SysThreadTaskManager* target, const SysThreadTaskManager* tm) const
{
    switch (mode) {
    case MODE_ANY:
        return true;
    case MODE_WAIT:
        if (!tm->is_within(target)) return false;
        if (tm == target || (!m_chain_below_target && m_excluded.is_empty())) return true;
        return is_path_free(tm, target);
    case MODE_YIELD: {
        // The running task's children, and whatever its chain leaves free.
        const SysThreadTaskManager* top = m_active.is_empty() ? nullptr : m_active[m_active.get_count() - 1];
        if (top && tm != top && tm->is_within(top) && is_path_free(tm, top)) return true;
        return is_path_free(tm, nullptr);
    }
    case MODE_HELP:
        for (unsigned int i = m_roots_begin; i < m_roots.get_count(); ++i) {
            const SysThreadTaskManager* root = m_roots[i];
            if (tm->is_within(root) && (tm == root || is_path_free(tm, root))) return true;
        }
        return false;
    }
    return false;
}

SysThreadTask* SysThreadWorker::find_task(const Mode& mode, SysThreadTaskManager* target)
{
    if (mode == MODE_WAIT) {
        m_chain_below_target = false;
        const uint32_t depth = target->m_depth.load(std::memory_order_relaxed);
        const unsigned int count = m_active.get_count();
        if (count && m_active_depths[count - 1] >= depth) {
            for (unsigned int i = 0; i < count && !m_chain_below_target; ++i)
                m_chain_below_target = m_active[i]->is_within(target);
        }
    }
    const auto accept = [this, &mode, target](const SysThreadTask* task) {
        return accepts(mode, target, task->m_task_manager);
    };
    // The own deque first, newest first: a waiting worker takes back its own
    // children before anything else.
    SysThreadDeque& own = *m_thread_data->m_deque;
    SysThreadTask* task = own.pop();
    if (task) {
        if (mode == MODE_ANY || task->m_task_manager == target || accept(task)) return task;
        own.push(task);
        // Deeper in the deque; a wait does not search it again until this
        // worker pushed something new.
        const uint64_t stamp = own.get_push_count();
        if (mode != MODE_WAIT || stamp != m_failed_scan_stamp || target != m_failed_scan_target) {
            task = own.take_newest(accept);
            if (task) return task;
            m_failed_scan_stamp = stamp;
            m_failed_scan_target = target;
        }
    }
    if (m_manager->m_pending_task_count.load(std::memory_order_acquire) > 0) {
        task = take_from_queues(mode, target);
        if (task) return task;
    }
    task = steal(mode, target);
    if (!task) flush_finished_if_waited();
    return task;
}

SysThreadTask* SysThreadWorker::take_from_queues(const Mode& mode, SysThreadTaskManager* target)
{
    // A task manager is walked into when it is free for this worker: not
    // excluded by a dead lock, not on the chain of its running tasks.
    const auto free = [this](const SysThreadTaskManager* tm) {
        return (m_excluded.is_empty() || !m_excluded.contains(tm)) && (m_active.is_empty() || !is_on_active_chain(tm));
    };
    m_candidates.remove_all();
    switch (mode) {
    case MODE_ANY:
        m_manager->reference_task_managers(m_candidates, [](const SysThreadTaskManager*) { return true; });
        break;
    case MODE_WAIT:
        target->add_reference();
        m_candidates.add(target);
        break;
    case MODE_YIELD:
        if (!m_active.is_empty()) m_active[m_active.get_count() - 1]->reference_children(m_candidates, free);
        m_manager->reference_task_managers(m_candidates, free);
        break;
    case MODE_HELP:
        for (unsigned int i = m_roots_begin; i < m_roots.get_count(); ++i) {
            m_roots[i]->add_reference();
            m_candidates.add(m_roots[i]);
        }
        break;
    }
    // Breadth first: the count is read again at every step, so children
    // appended during the walk are visited in turn.
    SysThreadTask* task = nullptr;
    unsigned int i = 0;
    for (; i < m_candidates.get_count(); ++i) {
        SysThreadTaskManager* candidate = m_candidates[i];
        if (candidate->get_task(task)) break;
        candidate->reference_children(m_candidates, free);
        candidate->remove_reference();
        task = nullptr;
    }
    for (; i < m_candidates.get_count(); ++i) m_candidates[i]->remove_reference();
    m_candidates.remove_all();
    return task;
}

SysThreadTask* SysThreadWorker::steal(const Mode& mode, SysThreadTaskManager* target)
{
    SysThreadTask* task = steal_from_all(mode, target);
    // Where the waiter will look for the rest of that task's work.
    if (task) task->m_task_manager->m_thief.store(m_index + 1, std::memory_order_relaxed);
    return task;
}

SysThreadTask* SysThreadWorker::steal_from_all(const Mode& mode, SysThreadTaskManager* target)
{
    const auto accept = [this, &mode, target](const SysThreadTask* task) {
        return accepts(mode, target, task->m_task_manager);
    };
    // A waiting worker first looks where its manager's tasks went; all the
    // others only now and then, as it has to take each deque's spin word to
    // look at its oldest task.
    if (mode == MODE_WAIT) {
        const uint32_t thief = target->m_thief.load(std::memory_order_relaxed);
        SysThreadDeque* deque = thief && thief != m_index + 1 ? m_manager->get_deque(thief - 1) : nullptr;
        if (deque && !deque->looks_empty()) {
            const SysThreadDeque::Mark mark = deque->get_mark();
            if (deque != m_refused_deque || target != m_refused_target || !(mark == m_refused_mark)) {
                if (SysThreadTask* task = deque->steal(accept)) return task;
                m_refused_deque = deque;
                m_refused_target = target;
                m_refused_mark = mark;
            }
        }
        if (++m_wait_steals % 32 != 0) return nullptr;
    }
    const unsigned int count = m_manager->get_deque_count();
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    const unsigned int start = m_random % count;
    SysThreadDeque* own = m_thread_data->m_deque.get();
    for (unsigned int k = 0; k < count; ++k) {
        const unsigned int index = (start + k) % count;
        SysThreadDeque* deque = m_manager->get_deque(index);
        if (!deque || deque == own) continue;
        // From a worker, the oldest task: the largest piece of its work, and
        // the rest stays where its waiter looks first.
        if (mode != MODE_ANY || index < m_manager->get_max_thread_count()) {
            if (SysThreadTask* task = deque->steal(accept)) return task;
            continue;
        }
        // The manager's own thread never takes its tasks back: a free worker
        // takes up to half of them, so the workers spread out instead of
        // all taking from that one deque; kept in order, the oldest runs
        // first.
        SysThreadTask* batch[SysThreadDeque::s_batch];
        const int64_t n = deque->steal_batch(batch);
        if (n == 0) continue;
        if (n > 1) {
            // Newest first in the deque, so that its owner takes them back
            // in their order.
            SysThreadTask* kept[SysThreadDeque::s_batch];
            for (int64_t j = 1; j < n; ++j) kept[n - 1 - j] = batch[j];
            own->push_all(kept, n - 1);
            m_manager->notify_new_task();
        }
        return batch[0];
    }
    return nullptr;
}

void SysThreadWorker::run_task(SysThreadTask* task, const bool& requeue_on_deadlock)
{
    SysThreadTaskManager* tm = task->m_task_manager;
    // While a task runs, only tasks of its own manager may be counted here
    // and not handed over: nobody can see that manager done meanwhile.
    if (tm != m_finished_tm) flush_finished();
    if (tm->m_aborted.load(std::memory_order_acquire)) {
        // Dropped by a shutdown or abort: never run.
        if (task->m_auto_delete) delete task;
        else task->m_task_manager = nullptr;
        count_finished(tm);
        return;
    }
    const uint32_t requeue = requeue_on_deadlock ? 1 : 0;
    const uint32_t non_preemptible = task->is_preemptible() ? 0 : 1;
    m_idle_count.store(0, std::memory_order_relaxed);
    m_active.add(tm);
    const uint32_t depth = tm->m_depth.load(std::memory_order_relaxed);
    const unsigned int active = m_active_depths.get_count();
    m_active_depths.add(active && m_active_depths[active - 1] > depth ? m_active_depths[active - 1] : depth);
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
        set_slow_unlock();
        if (requeue) {
            // At the end of the queue, with its own flags; counted again
            // before it counts finished below.
            tm->requeue_task(task);
        } else {
            CORE_LOG_WARNING("SysThreadManager: a dead lock has been detected, the corresponding task has been canceled!\n");
            if (task->is_auto_deleted()) delete task;
        }
    }

    m_requeue_depth -= requeue;
    m_non_preemptible_depth -= non_preemptible;
    m_running_tasks.remove(m_running_tasks.get_count() - 1);
    m_active.remove(m_active.get_count() - 1);
    m_active_depths.remove(m_active_depths.get_count() - 1);
    count_finished(tm);
}

void SysThreadWorker::count_finished(SysThreadTaskManager* tm)
{
    if (tm != m_finished_tm) {
        flush_finished();
        m_finished_tm = tm;
    }
    ++m_finished_count;
}

void SysThreadWorker::flush_finished_if_waited()
{
    // Kept while nobody waits for that manager: the shared counts, which its
    // adder updates too, then change once per run of its tasks, not once
    // per task this worker steals.
    if (m_finished_count && m_finished_tm->m_waiters.load(std::memory_order_seq_cst) > 0) flush_finished_slow();
}

void SysThreadWorker::flush_finished_slow()
{
    // Cleared first: the manager may be destroyed as soon as it is told.
    SysThreadTaskManager* tm = m_finished_tm;
    const uint32_t count = m_finished_count;
    m_finished_tm = nullptr;
    m_finished_count = 0;
    tm->finish_tasks(count);
}

void SysThreadWorker::set_slow_unlock() { t_sys_thread_self.slow_unlock = m_deadlock_records.get_count() > 0 ? 1 : 0; }

void SysThreadWorker::release_deadlock_records(const SysThreadLockBase* lock)
{
    for (unsigned int r = 0; r < m_deadlock_records.get_count(); ++r) {
        if (m_deadlock_records[r].lock != lock) continue;
        const CoreVector<SysThreadTaskManager*>& list = m_deadlock_records[r].task_managers;
        for (unsigned int i = 0; i < list.get_count(); ++i) m_excluded.decrement(list[i]);
        m_deadlock_records.remove(r);
        set_slow_unlock();
        return;
    }
}
