#pragma once
// Test access to the inner state of the locks and the thread manager, and
// a way to make the system refuse new threads.

#include <pthread.h>

#include "qd_system/private/sys_thread_manager_private.h"
#include "qd_system/sys_thread_pool.h"

struct SysThreadLockProbe {
    static uint32_t word(const SysThreadLockBase& lock) { return lock.m_word.load(); }
    static uint32_t count(const SysThreadLockRecursive& lock) { return lock.m_count; }
};

struct SysThreadManagerProbe {
    static bool has_workers(const SysThreadManager& manager) { return manager.m_workers.load() != nullptr; }
    static unsigned int worker_group(const SysThreadManager& manager, unsigned int index)
    {
        return manager.m_worker_groups[index];
    }
    // Held-lock records of the calling thread.
    static unsigned int held_lock_count()
    {
        const SysThreadData* data = sys_thread_current_data();
        return data ? data->m_held_locks.get_count() : 0;
    }
    // Whether the calling worker no longer serves tm in yields and child scans.
    static bool is_excluded(const SysThreadTaskManager* tm)
    {
        const SysThreadData* data = sys_thread_current_data();
        return data && data->m_worker && data->m_worker->m_excluded.contains(tm);
    }
};

struct SysThreadTaskManagerProbe {
    // Whether a scan of tm's children finds work.
    static bool has_children_with_work(const SysThreadTaskManager& tm) { return tm.has_children_with_work(); }
    static int32_t queued(const SysThreadTaskManager& tm) { return tm.m_queued_count.load(); }
    static SysThreadTaskManager* parent(const SysThreadTaskManager& tm) { return tm.get_parent(); }
    // Waiters asleep where a finish of tm wakes them (also those of the few
    // managers that share tm's wake slot).
    static int32_t blocked_waiters(const SysThreadTaskManager& tm) { return sys_thread_blocked_waiters(&tm); }
};

// While it lives, the system refuses new threads: their default stack
// (16 TiB) is more memory than the system grants.
class RefusedThreads {
public:
    RefusedThreads()
    {
        pthread_getattr_default_np(&m_saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 44);
        m_refusing = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~RefusedThreads()
    {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    bool m_refusing = false;

private:
    pthread_attr_t m_saved;
};

struct SysThreadPoolProbe {
    // Whether a stop of the pool is under way.
    static bool is_stopping(const SysThreadPool& pool) { return pool.m_stopping.load(); }
};
