#include "qd_system/sys_thread_task.h"

#include "qd_system/private/sys_thread_manager_private.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {
constexpr unsigned int s_no_sleep = 4294967295u;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool s_pool_tasks = false;  // the sanitizers watch every task's memory
#else
constexpr bool s_pool_tasks = true;
#endif

// Task memory in classes of 16 bytes up to 256. Each thread keeps a stack
// of free blocks per class, as pointers: taking a block reads nothing of
// the block itself, whose line was last written by the thread that freed
// it. A stack that grows past two batches gives one batch to the shared
// store; an empty one takes a batch from there (or a new chunk).
constexpr std::size_t s_grain = 16;
constexpr std::size_t s_classes = 16;
constexpr uint32_t s_batch_blocks = 64;

struct TaskMemoryCache {
    void* blocks[s_classes][2 * s_batch_blocks];
    uint32_t counts[s_classes];
};

class TaskMemoryStore {
public:
    static TaskMemoryStore& get()
    {
        // Never destroyed: threads may hand memory back during exit.
        static TaskMemoryStore* s_store = new TaskMemoryStore();
        return *s_store;
    }
    // Fills out with one batch of free blocks.
    void take_batch(const std::size_t& cls, void** out)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        take_batch_locked(cls, out);
    }
    void give_batch(const std::size_t& cls, void* const* blocks)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_free[cls].insert(m_free[cls].end(), blocks, blocks + s_batch_blocks);
    }
    // One block at a time, for a thread whose cache has gone.
    void* take_one(const std::size_t& cls)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_free[cls].empty()) {
            void* batch[s_batch_blocks];
            take_batch_locked(cls, batch);
            m_free[cls].insert(m_free[cls].end(), batch, batch + s_batch_blocks);
        }
        void* block = m_free[cls].back();
        m_free[cls].pop_back();
        return block;
    }
    void give_one(const std::size_t& cls, void* block)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_free[cls].push_back(block);
    }
    // Caches are kept for the life of the process and reused by later
    // threads, so a task deleted late in a thread's exit finds memory that
    // is still valid.
    TaskMemoryCache* take_cache()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_spare_caches.empty()) {
            TaskMemoryCache* cache = m_spare_caches.back();
            m_spare_caches.pop_back();
            return cache;
        }
        m_caches.push_back(std::make_unique<TaskMemoryCache>());
        TaskMemoryCache* cache = m_caches.back().get();
        for (std::size_t cls = 0; cls < s_classes; ++cls) cache->counts[cls] = 0;
        return cache;
    }
    void give_cache(TaskMemoryCache* cache)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (std::size_t cls = 0; cls < s_classes; ++cls) {
            m_free[cls].insert(m_free[cls].end(), cache->blocks[cls], cache->blocks[cls] + cache->counts[cls]);
            cache->counts[cls] = 0;
        }
        m_spare_caches.push_back(cache);
    }

private:
    void take_batch_locked(const std::size_t& cls, void** out)
    {
        std::vector<void*>& free = m_free[cls];
        if (free.size() >= s_batch_blocks) {
            std::copy(free.end() - s_batch_blocks, free.end(), out);
            free.resize(free.size() - s_batch_blocks);
            return;
        }
        // A new chunk, kept for the life of the process.
        const std::size_t size = (cls + 1) * s_grain;
        m_chunks.push_back(std::make_unique<unsigned char[]>(size * s_batch_blocks));
        unsigned char* chunk = m_chunks.back().get();
        // Handed out from the end: the first block first.
        for (uint32_t i = 0; i < s_batch_blocks; ++i) out[i] = chunk + (s_batch_blocks - 1 - i) * size;
    }

    std::mutex m_mutex;
    std::vector<void*> m_free[s_classes];
    std::vector<std::unique_ptr<unsigned char[]>> m_chunks;
    std::vector<std::unique_ptr<TaskMemoryCache>> m_caches;
    std::vector<TaskMemoryCache*> m_spare_caches;
};

constinit thread_local TaskMemoryCache* t_task_memory __attribute__((tls_model("initial-exec"))) = nullptr;
constinit thread_local bool t_task_memory_gone __attribute__((tls_model("initial-exec"))) = false;

// Hands a thread's cache back when it ends.
struct TaskMemoryExit {
    ~TaskMemoryExit()
    {
        t_task_memory_gone = true;
        if (!t_task_memory) return;
        TaskMemoryStore::get().give_cache(t_task_memory);
        t_task_memory = nullptr;
    }
};

// The calling thread's cache; null once the thread's exit handed it back.
TaskMemoryCache* task_memory()
{
    TaskMemoryCache* cache = t_task_memory;
    if (cache || t_task_memory_gone) return cache;
    static thread_local TaskMemoryExit t_exit __attribute__((tls_model("initial-exec")));
    (void)t_exit;
    t_task_memory = TaskMemoryStore::get().take_cache();
    return t_task_memory;
}

void* allocate_task_memory(const std::size_t& cls)
{
    TaskMemoryCache* cache = task_memory();
    if (!cache) return TaskMemoryStore::get().take_one(cls);
    uint32_t& count = cache->counts[cls];
    void** blocks = cache->blocks[cls];
    if (count == 0) {
        TaskMemoryStore::get().take_batch(cls, blocks);
        count = s_batch_blocks;
    }
    return blocks[--count];
}

void release_task_memory(const std::size_t& cls, void* memory)
{
    TaskMemoryCache* cache = task_memory();
    if (!cache) {
        TaskMemoryStore::get().give_one(cls, memory);
        return;
    }
    uint32_t& count = cache->counts[cls];
    if (count == 2 * s_batch_blocks) {
        count -= s_batch_blocks;
        TaskMemoryStore::get().give_batch(cls, cache->blocks[cls] + count);
    }
    cache->blocks[cls][count++] = memory;
}

// Where waiters sleep once a wait has spun a while: one slot per few task
// managers, kept for the life of the process, so a finisher may still wake
// through the slot after the last count let the waiter destroy its manager.
struct WaitSlot {
    std::mutex mutex;
    std::condition_variable condition;
    // Waiters of any manager of this slot between their last look and their
    // wake; read by every finish.
    std::atomic<int32_t> blocked{0};
};

constexpr std::size_t s_wait_slots = 64;
// Passes of a wait that find nothing to run before it sleeps (each pass
// looks for work, then pauses a moment).
constexpr unsigned int s_wait_spin_passes = 64;
// A worker also wakes now and then without a finish: work added below the
// waited manager meanwhile is then helped with, though idle workers take it
// anyway.
constexpr auto s_worker_wait_backstop = std::chrono::milliseconds(1);

WaitSlot& wait_slot(const SysThreadTaskManager* tm)
{
    static WaitSlot* s_slots = new WaitSlot[s_wait_slots];
    return s_slots[(reinterpret_cast<std::uintptr_t>(tm) >> 6) % s_wait_slots];
}

}  // namespace

int32_t sys_thread_blocked_waiters(const SysThreadTaskManager* tm)
{
    return wait_slot(tm).blocked.load(std::memory_order_seq_cst);
}

void* SysThreadTask::operator new(std::size_t size)
{
    if (!s_pool_tasks || size == 0 || size > s_grain * s_classes) return ::operator new(size);
    return allocate_task_memory((size - 1) / s_grain);
}

void SysThreadTask::operator delete(void* memory, std::size_t size) noexcept
{
    if (!memory) return;
    if (!s_pool_tasks || size == 0 || size > s_grain * s_classes) {
        ::operator delete(memory);
        return;
    }
    release_task_memory((size - 1) / s_grain, memory);
}

CORE_IMPLEMENT_CLASS(SysThreadTask, CoreBaseObject)
CORE_IMPLEMENT_CLASS(SysThreadTaskManager, CoreBaseObject)

SysThreadTaskManager::SysThreadTaskManager(SysThreadManager* manager)
    : m_thread_manager(nullptr),
      m_creator(nullptr),
      m_aborted(false),
      m_waiters(0),
      m_parent(nullptr),
      m_depth(0),
      m_reference_count(0),
      m_thief(0),
      m_pending_count(0),
      m_creator_added(0),
      m_queued_count(0),
      m_work_count(0),
      m_queue_word(0),
      m_in_queue(0),
      m_queue_head(nullptr),
      m_queue_tail(nullptr)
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
        while (pop_queued(task)) {
            if (task->m_auto_delete) delete task;
            else task->m_task_manager = nullptr;
        }
    }
}

void SysThreadTaskManager::detach_from_thread_manager()
{
    m_aborted.store(true, std::memory_order_release);
    destroy_all_tasks();
    wait_until_completed();
    m_aborted.store(false, std::memory_order_release);
    SysThreadManager* manager = m_thread_manager;
    manager->remove_task_manager(this);
    m_creator = nullptr;
    // Workers that hold a reference may still be looking at this manager.
    while (m_reference_count.load(std::memory_order_acquire) > 0) SysThreadManager::yield(s_no_sleep, false);
}

void SysThreadTaskManager::set_thread_manager(SysThreadManager* manager)
{
    if (m_thread_manager) detach_from_thread_manager();
    m_thread_manager = manager;
    if (manager) manager->add_task_manager(this);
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
    SysThreadData* data = sys_thread_current_data();
    const bool by_creator = m_thread_manager && data && data == m_creator;
    // Counted before the task is visible, so no count ever dips below 0;
    // the creator's adds on a line only it writes.
    if (by_creator) m_creator_added.store(m_creator_added.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    else m_pending_count.fetch_add(1, std::memory_order_relaxed);
    if (m_queued_count.fetch_add(1, std::memory_order_acq_rel) == 0) inc_work_count();
    if (by_creator) {
        // The creator waits for these tasks: it takes them back newest first,
        // and idle workers take the oldest.
        data->m_deque->push(&task);
        m_thread_manager->notify_new_task();
        return;
    }
    push_queued(&task);
}

void SysThreadTaskManager::push_queued(SysThreadTask* task)
{
    task->m_next = nullptr;
    sys_spin_word_take(m_queue_word);
    if (m_queue_tail) m_queue_tail->m_next = task;
    else m_queue_head = task;
    m_queue_tail = task;
    m_in_queue.fetch_add(1, std::memory_order_relaxed);
    sys_spin_word_release(m_queue_word);
    if (m_thread_manager) {
        m_thread_manager->inc_task_count(1);
        m_thread_manager->notify_new_task();
    }
}

bool SysThreadTaskManager::pop_queued(SysThreadTask*& task)
{
    if (m_in_queue.load(std::memory_order_acquire) <= 0) return false;
    sys_spin_word_take(m_queue_word);
    task = m_queue_head;
    if (task) {
        m_queue_head = task->m_next;
        if (!m_queue_head) m_queue_tail = nullptr;
        task->m_next = nullptr;
        m_in_queue.fetch_sub(1, std::memory_order_relaxed);
    }
    sys_spin_word_release(m_queue_word);
    if (task && m_thread_manager) m_thread_manager->dec_task_count(1);
    return task != nullptr;
}

bool SysThreadTaskManager::get_task(SysThreadTask*& task)
{
    if (m_aborted.load(std::memory_order_acquire)) return false;
    return pop_queued(task);
}

SysThreadLock* SysThreadTaskManager::process_task(SysThreadTask* task, const unsigned int& thread_index)
{
    try {
        task->run(thread_index);
    } catch (const SysThreadLock::DeadLockException& exception) {
        // The caller re-queues or cancels it.
        task->m_task_manager = nullptr;
        return exception.lock;
    }
    if (task->m_auto_delete) delete task;
    else task->m_task_manager = nullptr;
    return nullptr;
}

// The one way a task stops counting: queued and work counts first, the
// pending count last, as a waiter may destroy the manager once it is 0.
// A sleeping waiter is woken through its slot, which outlives the manager.
void SysThreadTaskManager::finish_tasks(const uint32_t& n)
{
    if (m_queued_count.fetch_sub(static_cast<int32_t>(n), std::memory_order_acq_rel) == static_cast<int32_t>(n))
        dec_work_count();
    WaitSlot& slot = wait_slot(this);
    // Sequentially consistent with the waiter's count of itself in the slot
    // and its look at this count: one of the two sees the other.
    m_pending_count.fetch_sub(static_cast<int64_t>(n), std::memory_order_seq_cst);
    if (slot.blocked.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard<std::mutex> guard(slot.mutex);
        slot.condition.notify_all();
    }
}

// Retires a task taken off a queue: deleted or handed back to its owner,
// and counted finished.
void SysThreadTaskManager::destroy_task(SysThreadTask* task)
{
    if (task->m_auto_delete) delete task;
    else task->m_task_manager = nullptr;
    finish_tasks(1);
}

void SysThreadTaskManager::requeue_task(SysThreadTask* task)
{
    task->m_task_manager = this;
    m_pending_count.fetch_add(1, std::memory_order_relaxed);
    if (m_queued_count.fetch_add(1, std::memory_order_acq_rel) == 0) inc_work_count();
    push_queued(task);
}

void SysThreadTaskManager::destroy_all_tasks()
{
    SysThreadTask* task = nullptr;
    while (pop_queued(task)) destroy_task(task);
    // The creator's own deque too; tasks a worker took from it in a batch
    // are dropped by whoever takes them while this manager is aborted.
    SysThreadData* data = sys_thread_current_data();
    if (data && data == m_creator && get_pending_count() > 0) {
        CoreVector<SysThreadTask*> dropped;
        data->m_deque->take_all([this](const SysThreadTask* t) { return t->m_task_manager == this; }, dropped);
        for (unsigned int i = 0; i < dropped.get_count(); ++i) destroy_task(dropped[i]);
    }
}

bool SysThreadTaskManager::has_tasks() const
{
    return !m_aborted.load(std::memory_order_acquire) && m_work_count.load(std::memory_order_acquire) > 0;
}

bool SysThreadTaskManager::take_own_task(SysThreadTask*& task)
{
    if (pop_queued(task)) return true;
    const auto mine = [this](const SysThreadTask* t) { return t->m_task_manager == this; };
    SysThreadData* data = sys_thread_current_data();
    if (data && data->m_manager == m_thread_manager && (task = data->m_deque->take_newest(mine))) return true;
    if (!m_thread_manager) return false;
    for (unsigned int i = 0; i < m_thread_manager->get_deque_count(); ++i) {
        SysThreadDeque* deque = m_thread_manager->get_deque(i);
        if (!deque || (data && deque == data->m_deque.get())) continue;
        if ((task = deque->steal(mine))) return true;
    }
    return false;
}

bool SysThreadTaskManager::run_one_serially()
{
    SysThreadTask* task = nullptr;
    if (!take_own_task(task)) return false;
    const bool run = !m_aborted.load(std::memory_order_acquire);
    if (run) task->run(0);
    destroy_task(task);
    return run;
}

bool SysThreadTaskManager::run_queued_task()
{
    if (!m_thread_manager) return run_one_serially();
    if (m_aborted.load(std::memory_order_acquire)) return false;
    SysThreadData* data = sys_thread_current_data();
    if (data && data->m_worker && data->m_manager == m_thread_manager) return SysThreadManager::process_first_task(this);
    SysThreadTask* task = nullptr;
    if (!take_own_task(task)) return false;
    const bool run = !m_aborted.load(std::memory_order_acquire);
    if (run) task->run(m_thread_manager->get_max_thread_count());
    destroy_task(task);
    return run;
}

void SysThreadTaskManager::wait_until_completed()
{
    struct Waiting {
        std::atomic<int32_t>& waiters;
        explicit Waiting(std::atomic<int32_t>& w) : waiters(w) { waiters.fetch_add(1, std::memory_order_seq_cst); }
        ~Waiting() { waiters.fetch_sub(1, std::memory_order_relaxed); }
    } waiting(m_waiters);
    bool restart = true;
    unsigned int idle_passes = 0;
    SysThreadData* data = sys_thread_current_data();
    SysThreadWorker* worker = data && data->m_manager == m_thread_manager ? data->m_worker : nullptr;
    // Sleeps until a task of this manager finishes (a worker also wakes now
    // and then), leaving the processor to the workers.
    const auto sleep_until_finish = [this, worker] {
        // Its own finished tasks handed over first: only other threads'
        // finishes are waited for.
        if (worker) worker->flush_finished();
        WaitSlot& slot = wait_slot(this);
        std::unique_lock<std::mutex> guard(slot.mutex);
        slot.blocked.fetch_add(1, std::memory_order_seq_cst);
        const int64_t pending =
            m_pending_count.load(std::memory_order_seq_cst) + m_creator_added.load(std::memory_order_seq_cst);
        if (pending > 0 && !m_aborted.load(std::memory_order_acquire)) {
            if (worker) slot.condition.wait_for(guard, s_worker_wait_backstop);
            else slot.condition.wait(guard);
        }
        slot.blocked.fetch_sub(1, std::memory_order_relaxed);
    };
    // A waiting worker counts the tasks it finished itself without handing
    // them over at every step; they are handed over before it returns.
    while (get_pending_count() - (worker ? worker->get_finished(this) : 0) > 0) {
        if (m_thread_manager) {
            if (!m_aborted.load(std::memory_order_acquire)) {
                if (SysThreadManager::process_first_task(this)) {
                    idle_passes = 0;
                    continue;
                }
                if (get_pending_count() - (worker ? worker->get_finished(this) : 0) <= 0)
                    break;
                // A thread that is no worker runs the tasks itself while no
                // worker thread runs; a worker looks at that seldom.
                if (!worker || idle_passes % s_wait_spin_passes == s_wait_spin_passes - 1) {
                    const bool ran = m_thread_manager->run_without_workers(*this, restart);
                    restart = false;
                    if (ran) {
                        idle_passes = 0;
                        continue;
                    }
                }
                if (++idle_passes % s_wait_spin_passes != 0) {
                    // What is left runs on other workers and often ends
                    // soon: the waiter keeps its processor a short while.
                    for (int i = 0; i < 32; ++i) sys_cpu_pause();
                    continue;
                }
                if (worker || m_thread_manager->m_sleep_control->m_started_workers.load(std::memory_order_seq_cst) > 0)
                    sleep_until_finish();
                else
                    SysThreadManager::yield(s_no_sleep, false);
            } else {
                SysThreadTask* task = nullptr;
                if (take_own_task(task)) destroy_task(task);
                else SysThreadManager::yield(s_no_sleep, false);
            }
        } else if (!run_one_serially()) {
            // Only a task still running elsewhere can be left: let it end.
            sys_thread_yield();
        }
    }
    if (worker) worker->flush_finished();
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
    if (take_own_task(task)) destroy_task(task);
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
    m_children.add(child);
    m_children_lock.unlock();
}

void SysThreadTaskManager::remove_child(SysThreadTaskManager* child)
{
    m_children_lock.lock_short();
    m_children.remove(child);
    m_children_lock.unlock();
}

void SysThreadTaskManager::set_parent(SysThreadTaskManager* parent)
{
    m_depth.store(parent ? parent->m_depth.load(std::memory_order_relaxed) + 1 : 0, std::memory_order_relaxed);
    m_parent.store(parent, std::memory_order_release);
}

void SysThreadTaskManager::reference_children(CoreVector<SysThreadTaskManager*>& list,
                                              const SysThreadCountTable& excluded)
{
    reference_children(list, [&excluded](const SysThreadTaskManager* child) { return !excluded.contains(child); });
}

SysThreadTaskManager* SysThreadTaskManager::reference_first_child(const SysThreadCountTable& excluded)
{
    if (!has_children_with_work()) return nullptr;
    SysThreadTaskManager* found = nullptr;
    m_children_lock.lock_short();
    for (unsigned int i = 0; i < m_children.get_count(); ++i) {
        SysThreadTaskManager* child = m_children[i];
        if (!excluded.contains(child) && child->has_tasks()) {
            found = child;
            found->add_reference();
            break;
        }
    }
    m_children_lock.unlock();
    return found;
}

// The work count of a task manager is 1 while it has queued tasks, plus its
// children that have work; a change between none and some is passed to the
// parent. So a task touches its ancestors only when their subtree gains its
// first or loses its last queued task, and a scan still finds work anywhere
// below.
// Concurrent changes may leave a count briefly off by one, in either
// direction; it settles once they are done, and taking a task decides anyway.
void SysThreadTaskManager::inc_work_count()
{
    SysThreadTaskManager* p = this;
    while (p->m_work_count.fetch_add(1, std::memory_order_acq_rel) == 0) {
        p = p->get_parent();
        if (!p) return;
    }
}

void SysThreadTaskManager::dec_work_count()
{
    SysThreadTaskManager* p = this;
    while (p->m_work_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        p = p->get_parent();
        if (!p) return;
    }
}

bool SysThreadTaskManager::has_children_with_work() const
{
    const int32_t own = m_queued_count.load(std::memory_order_acquire) > 0 ? 1 : 0;
    return m_work_count.load(std::memory_order_acquire) - own > 0;
}
