// Taking, waiting for and releasing the two locks. Outside threads spin and
// yield; a waiting worker may run the tasks of the task managers that the
// holder created after taking the lock, and may sleep.

#include "qd_system/sys_lock.h"

#include "qd_base/core_log.h"
#include "qd_system/private/sys_thread_manager_private.h"


namespace {

inline uint32_t make_word(const uint32_t& index, const uint32_t& duration, const uint32_t& state)
{
    return (index << 4) | (duration << 2) | state;
}

// Holder index plus 1 of the calling thread: 0 for an outside thread.
inline uint32_t holder_index(const SysThreadData* data) { return data ? data->m_holder_index + 1 : 0; }


// Claims a free word for a thread that only spins. Waiters back off
// exponentially so that the holder keeps the cache line for its critical
// section, then give their time slice away.
inline void claim_spinning(std::atomic<uint32_t>& word, const uint32_t& claimed)
{
    unsigned int backoff = 1;
    for (;;) {
        uint32_t expected = 0;
        if (word.load(std::memory_order_relaxed) == 0 &&
            word.compare_exchange_weak(expected, claimed, std::memory_order_seq_cst, std::memory_order_relaxed))
            return;
        if (backoff <= 256) {
            for (unsigned int i = 0; i < backoff; ++i) sys_cpu_pause();
            backoff <<= 1;
        } else {
            sys_thread_yield();
        }
    }
}

inline bool is_preemptible(const uint32_t& duration) { return duration < 3 && duration != 0; }

void record_held_lock(SysThreadData* data, const SysThreadLockBase* lock)
{
    data->take_spin();
    data->m_held_locks.add(SysThreadData::HeldLock{lock, data->m_task_managers.get_count()});
    data->release_spin();
}

void remove_held_lock(SysThreadData* data, const SysThreadLockBase* lock)
{
    data->take_spin();
    for (unsigned int i = data->m_held_locks.get_count(); i-- > 0;) {
        if (data->m_held_locks[i].lock == lock) {
            data->m_held_locks.remove(i);
            break;
        }
    }
    data->release_spin();
}

}  // namespace

const bool SysThreadManager::s_lock_is_preemptible[3] = {false, true, true};
const unsigned int SysThreadManager::s_lock_sleep_time[3] = {4294967295u, 8000u, 4000u};

void SysThreadLock::lock_slow(const SysThreadLockBase::Duration& duration) { SysThreadManager::lock(*this, duration); }
bool SysThreadLock::try_lock_slow(const SysThreadLockBase::Duration& duration)
{
    return SysThreadManager::try_lock(*this, duration);
}
void SysThreadLock::unlock_slow() { SysThreadManager::unlock(*this); }

void SysThreadLockRecursive::lock_slow(const SysThreadLockBase::Duration& duration)
{
    SysThreadManager::lock(*this, duration);
}
bool SysThreadLockRecursive::try_lock_slow(const SysThreadLockBase::Duration& duration)
{
    return SysThreadManager::try_lock(*this, duration);
}
void SysThreadLockRecursive::unlock_slow() { SysThreadManager::unlock(*this); }

void SysThreadManager::lock(SysThreadLock& lock, const SysThreadLockBase::Duration& duration)
{
    SysThreadId* caller = sys_thread_current_id();
    // Only the holder itself can find its own identity here.
    if (lock.m_locking_thread.load(std::memory_order_relaxed) == caller) throw SysThreadLock::DeadLockException{&lock};
    lock_base(lock, duration, caller);
}

void SysThreadManager::lock(SysThreadLockRecursive& lock, const SysThreadLockBase::Duration& duration)
{
    SysThreadId* caller = sys_thread_current_id();
    if (lock.m_locking_thread.load(std::memory_order_relaxed) == caller) {
        ++lock.m_count;
        return;
    }
    lock_base(lock, duration, caller);
    lock.m_count = 1;
}

bool SysThreadManager::try_lock(SysThreadLock& lock, const SysThreadLockBase::Duration& duration)
{
    SysThreadId* caller = sys_thread_current_id();
    if (lock.m_locking_thread.load(std::memory_order_relaxed) == caller) throw SysThreadLock::DeadLockException{&lock};
    return try_lock_base(lock, duration, caller);
}

bool SysThreadManager::try_lock(SysThreadLockRecursive& lock, const SysThreadLockBase::Duration& duration)
{
    SysThreadId* caller = sys_thread_current_id();
    if (lock.m_locking_thread.load(std::memory_order_relaxed) == caller) {
        ++lock.m_count;
        return true;
    }
    if (!try_lock_base(lock, duration, caller)) return false;
    lock.m_count = 1;
    return true;
}

void SysThreadManager::unlock(SysThreadLock& lock) { unlock_base(lock, nullptr); }

void SysThreadManager::unlock(SysThreadLockRecursive& lock) { unlock_base(lock, &lock.m_count); }

void SysThreadManager::lock_base(SysThreadLockBase& lock, const SysThreadLockBase::Duration& duration, SysThreadId* caller)
{
    const uint32_t d = static_cast<uint32_t>(duration) & 3;
    SysThreadData* data = sys_thread_current_data();
    const uint32_t x = holder_index(data);
    // Without a record to append, the word goes straight to held; the
    // locking thread follows, and waiters treat the holder as not yet known
    // until it does.
    const bool record = data && is_preemptible(static_cast<uint32_t>(duration));
    const uint32_t claimed = make_word(x, d, record ? 1 : 2);

    if (!data || !data->m_worker) {
        claim_spinning(lock.m_word, claimed);
    } else {
        SysThreadWorker& worker = *data->m_worker;
        SysThreadManager& manager = *data->m_manager;
        // The holder may wait for tasks this worker finished.
        worker.flush_finished();
        uint32_t old = 0;
        while (!lock.m_word.compare_exchange_strong(old, claimed, std::memory_order_seq_cst, std::memory_order_seq_cst)) {
            const uint32_t holder_x = old >> 4;
            SysThreadData* holder = holder_x ? manager.get_thread_data(holder_x - 1) : nullptr;
            // An outside holder, or one that has not published itself yet.
            if (!holder || holder->m_thread.load(std::memory_order_acquire) !=
                               lock.m_locking_thread.load(std::memory_order_acquire)) {
                sys_thread_yield();
                old = 0;
                continue;
            }
            const uint32_t h = (old >> 2) & 3;
            if (is_preemptible(h) && manager.help_holder(worker, *holder, lock)) {
                old = 0;
                continue;
            }
            if (!holder->m_worker) {
                sys_thread_yield();
            } else {
                const unsigned int threshold = h < 3 ? s_lock_sleep_time[h] : s_lock_sleep_time[0];
                if (worker.m_idle_count.load(std::memory_order_relaxed) > threshold) {
                    manager.sleep(worker, threshold, &lock, old);
                } else {
                    sys_thread_yield();
                    worker.m_idle_count.fetch_add(1, std::memory_order_relaxed);
                }
            }
            old = 0;
        }
    }
    lock.m_locking_thread.store(caller, std::memory_order_relaxed);
    if (!record) return;
    record_held_lock(data, &lock);
    // Only the claimer changes a claimed word: the promotion is a store.
    lock.m_word.store(make_word(x, d, 2), std::memory_order_release);
}

bool SysThreadManager::try_lock_base(SysThreadLockBase& lock, const SysThreadLockBase::Duration& duration,
                                     SysThreadId* caller)
{
    const uint32_t d = static_cast<uint32_t>(duration) & 3;
    SysThreadData* data = sys_thread_current_data();
    const uint32_t x = holder_index(data);
    const uint32_t claimed = make_word(x, d, 1);
    uint32_t expected = 0;
    if (!lock.m_word.compare_exchange_strong(expected, claimed, std::memory_order_seq_cst)) return false;
    if (data && is_preemptible(static_cast<uint32_t>(duration))) record_held_lock(data, &lock);
    lock.m_locking_thread.store(caller, std::memory_order_relaxed);
    lock.m_word.store(make_word(x, d, 2), std::memory_order_release);
    return true;
}

void SysThreadManager::unlock_base(SysThreadLockBase& lock, uint32_t* recursion_count)
{
    const uint32_t w = lock.m_word.load(std::memory_order_relaxed);
    if ((w & 3) < 2) {
        CORE_LOG_WARNING("SysThreadManager.unlock: trying to unlock but not locked.\n");
        return;
    }
    if (lock.m_locking_thread.load(std::memory_order_relaxed) != sys_thread_current_id()) {
        CORE_LOG_WARNING("SysThreadManager.unlock: trying to unlock from the wrong thread!\n");
        return;
    }
    if (recursion_count && *recursion_count != 1) {
        --*recursion_count;
        return;
    }
    const uint32_t d = (w >> 2) & 3;
    const uint32_t base = (w & ~15u) | (d << 2);
    // Only the holder changes a held word: demotion and release are stores.
    lock.m_word.store(base | 1, std::memory_order_relaxed);
    lock.m_locking_thread.store(nullptr, std::memory_order_relaxed);
    if (recursion_count) *recursion_count = 0;

    SysThreadData* data = sys_thread_current_data();
    if (data && is_preemptible(d)) remove_held_lock(data, &lock);
    if (!data || !data->m_worker) {
        lock.m_word.store(0, std::memory_order_release);
        return;
    }
    // Sequentially consistent: ordered before the read of the sleepers.
    lock.m_word.store(0, std::memory_order_seq_cst);
    if (!recursion_count) data->m_worker->release_deadlock_records(&lock);
    data->m_manager->wake_lock_waiters();
}
