#pragma once
// Holds a context's recursive item-table lock for a scope.

#include "qd_system/sys_lock.h"

class OfContextScopedLock {
public:
    explicit OfContextScopedLock(SysThreadLockRecursive& lock) : m_lock(lock) { m_lock.lock(SysThreadLockBase::DURATION_MEDIUM); }
    ~OfContextScopedLock() { m_lock.unlock(); }
    OfContextScopedLock(const OfContextScopedLock&) = delete;
    OfContextScopedLock& operator=(const OfContextScopedLock&) = delete;

private:
    SysThreadLockRecursive& m_lock;
};
