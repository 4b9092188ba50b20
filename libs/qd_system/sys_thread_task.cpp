#include "qd_system/sys_thread_task.h"

#include "qd_system/private/sys_thread_manager_private.h"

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

// Task memory in classes of 16 bytes up to 256. Each thread keeps a list
// per class; a list that grows past two batches gives one batch to the
// shared store, and an empty one takes a batch from there (or a new chunk).
constexpr std::size_t s_grain = 16;
constexpr std::size_t s_classes = 16;
constexpr uint32_t s_batch_blocks = 64;

struct FreeBlock {
    FreeBlock* next;
};

class TaskMemoryStore {
public:
    static TaskMemoryStore& get()
    {
        // Never destroyed: threads may hand memory back during exit.
        static TaskMemoryStore* s_store = new TaskMemoryStore();
        return *s_store;
    }
    FreeBlock* take_batch(const std::size_t& cls)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<FreeBlock*>& batches = m_batches[cls];
        if (!batches.empty()) {
            FreeBlock* batch = batches.back();
            batches.pop_back();
            return batch;
        }
        // A new chunk, kept for the life of the process.
        const std::size_t size = (cls + 1) * s_grain;
        m_chunks.push_back(std::make_unique<unsigned char[]>(size * s_batch_blocks));
        unsigned char* chunk = m_chunks.back().get();
        FreeBlock* list = nullptr;
        for (uint32_t i = s_batch_blocks; i-- > 0;) {
            FreeBlock* block = reinterpret_cast<FreeBlock*>(chunk + i * size);
            block->next = list;
            list = block;
        }
        return list;
    }
    void give_batch(const std::size_t& cls, FreeBlock* batch)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_batches[cls].push_back(batch);
    }

private:
    std::mutex m_mutex;
    std::vector<FreeBlock*> m_batches[s_classes];
    std::vector<std::unique_ptr<unsigned char[]>> m_chunks;
};

// Plain data, so that it stays usable after the thread's exit has handed
// its lists back (a task deleted by a later destructor of the thread).
struct TaskMemoryCache {
    void* allocate(const std::size_t& cls)
    {
        if (!lists[cls]) {
            lists[cls] = TaskMemoryStore::get().take_batch(cls);
            counts[cls] = s_batch_blocks;
        }
        FreeBlock* block = lists[cls];
        lists[cls] = block->next;
        --counts[cls];
        if (gone) give_all();
        return block;
    }
    void release(const std::size_t& cls, void* memory)
    {
        FreeBlock* block = static_cast<FreeBlock*>(memory);
        block->next = lists[cls];
        lists[cls] = block;
        if (++counts[cls] >= 2 * s_batch_blocks) TaskMemoryStore::get().give_batch(cls, cut_batch(cls));
        if (gone) give_all();
    }
    void give_all()
    {
        for (std::size_t cls = 0; cls < s_classes; ++cls) {
            while (lists[cls]) TaskMemoryStore::get().give_batch(cls, cut_batch(cls));
        }
    }
    // Takes up to one batch off the front of a list.
    FreeBlock* cut_batch(const std::size_t& cls)
    {
        FreeBlock* batch = lists[cls];
        FreeBlock* last = batch;
        uint32_t n = 1;
        while (n < s_batch_blocks && last->next) {
            last = last->next;
            ++n;
        }
        lists[cls] = last->next;
        last->next = nullptr;
        counts[cls] -= n;
        return batch;
    }

    FreeBlock* lists[s_classes];
    uint32_t counts[s_classes];
    bool gone;
};

constinit thread_local TaskMemoryCache t_task_memory __attribute__((tls_model("initial-exec"))) = {};

// Hands a thread's lists back when it ends.
struct TaskMemoryExit {
    ~TaskMemoryExit()
    {
        t_task_memory.gone = true;
        t_task_memory.give_all();
    }
};

TaskMemoryCache& task_memory()
{
    static thread_local TaskMemoryExit t_exit __attribute__((tls_model("initial-exec")));
    (void)t_exit;
    return t_task_memory;
}

}  // namespace

void* SysThreadTask::operator new(std::size_t size)
{
    if (!s_pool_tasks || size == 0 || size > s_grain * s_classes) return ::operator new(size);
    return task_memory().allocate((size - 1) / s_grain);
}

void SysThreadTask::operator delete(void* memory, std::size_t size) noexcept
{
    if (!memory) return;
    if (!s_pool_tasks || size == 0 || size > s_grain * s_classes) {
        ::operator delete(memory);
        return;
    }
    task_memory().release((size - 1) / s_grain, memory);
}

CORE_IMPLEMENT_CLASS(SysThreadTask, CoreBaseObject)
CORE_IMPLEMENT_CLASS(SysThreadTaskManager, CoreBaseObject)

SysThreadTaskManager::SysThreadTaskManager(SysThreadManager* manager)
    : m_thread_manager(nullptr),
      m_creator(nullptr),
      m_aborted(false),
      m_parent(nullptr),
      m_depth(0),
      m_reference_count(0),
      m_thief(0),
      m_pending_count(0),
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
    // Counted before the task is visible, so no count ever dips below 0.
    m_pending_count.fetch_add(1, std::memory_order_relaxed);
    if (m_queued_count.fetch_add(1, std::memory_order_acq_rel) == 0) inc_work_count();
    SysThreadData* data = sys_thread_current_data();
    if (m_thread_manager && data && data == m_creator) {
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
void SysThreadTaskManager::finish_tasks(const uint32_t& n)
{
    if (m_queued_count.fetch_sub(static_cast<int32_t>(n), std::memory_order_acq_rel) == static_cast<int32_t>(n))
        dec_work_count();
    m_pending_count.fetch_sub(static_cast<int32_t>(n), std::memory_order_acq_rel);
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
    if (data && data == m_creator && m_pending_count.load(std::memory_order_acquire) > 0) {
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

void SysThreadTaskManager::wait_until_completed()
{
    bool restart = true;
    unsigned int idle_passes = 0;
    SysThreadData* data = sys_thread_current_data();
    SysThreadWorker* worker = data && data->m_manager == m_thread_manager ? data->m_worker : nullptr;
    // A waiting worker counts the tasks it finished itself without handing
    // them over at every step; they are handed over before it returns.
    while (m_pending_count.load(std::memory_order_acquire) - (worker ? worker->get_finished(this) : 0) > 0) {
        if (m_thread_manager) {
            if (!m_aborted.load(std::memory_order_acquire)) {
                if (SysThreadManager::process_first_task(this)) {
                    idle_passes = 0;
                    continue;
                }
                if (m_pending_count.load(std::memory_order_acquire) - (worker ? worker->get_finished(this) : 0) <= 0)
                    break;
                if (worker && ++idle_passes % 64 != 0) {
                    // What is left runs on other workers and usually ends
                    // soon: a waiting worker keeps its processor a while
                    // rather than giving it away at every look.
                    for (int i = 0; i < 32; ++i) sys_cpu_pause();
                    continue;
                }
                if (!m_thread_manager->run_without_workers(*this, restart)) SysThreadManager::yield(s_no_sleep, false);
                restart = false;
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
