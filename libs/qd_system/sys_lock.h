#pragma once
// The system's two locks: SysThreadLock (not re-entrant) and
// SysThreadLockRecursive. Each is a lock word and the holder's identity, no
// kernel object; taking, waiting for and releasing live in SysThreadManager.

#include <atomic>
#include <cstdint>

class SysThreadId;
class SysThreadManager;

class SysThreadLockBase {
public:
    // A promise of the requester about how long it holds the lock; governs
    // how others wait (see SysThreadManager).
    enum Duration {
        DURATION_SHORT = 0,   // waiters spin and yield
        DURATION_MEDIUM = 1,  // waiting workers may run the holder's tasks
        DURATION_LONG = 2     // the same, and they sleep sooner
    };

    SysThreadId* get_locking_thread() const { return m_locking_thread.load(std::memory_order_acquire); }
    // A lock being taken or released counts as locked.
    bool is_locked() const { return m_word.load(std::memory_order_acquire) != 0; }

protected:
    SysThreadLockBase() : m_locking_thread(nullptr), m_word(0) {}
    // Copies are plain field copies: a copy of a held lock is held.
    SysThreadLockBase(const SysThreadLockBase& other)
        : m_locking_thread(other.m_locking_thread.load(std::memory_order_relaxed)),
          m_word(other.m_word.load(std::memory_order_relaxed)) {}
    SysThreadLockBase& operator=(const SysThreadLockBase& other) {
        m_locking_thread.store(other.m_locking_thread.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_word.store(other.m_word.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    ~SysThreadLockBase() = default;

private:
    friend class SysThreadManager;
    friend struct SysThreadLockProbe;  // tests read the lock word

    // Word layout: bits 0-1 state (0 free, 1 claimed, 2 held), bits 2-3 the
    // holder's duration, bits 4-31 the holder's index plus 1 (0: no record).
    std::atomic<SysThreadId*> m_locking_thread;
    std::atomic<uint32_t> m_word;
};

class SysThreadLock : public SysThreadLockBase {
public:
    // Thrown when a thread takes a lock it already holds.
    struct DeadLockException {
        SysThreadLock* lock;
    };

    SysThreadLock() = default;
    SysThreadLock(const SysThreadLock&) = default;
    SysThreadLock& operator=(const SysThreadLock&) = default;

    void lock(const SysThreadLockBase::Duration& duration);
    void lock_short();
    void lock_long();
    bool try_lock(const SysThreadLockBase::Duration& duration);
    bool try_lock_short();
    bool try_lock_long();
    void unlock();
};

class SysThreadLockRecursive : public SysThreadLockBase {
public:
    SysThreadLockRecursive() : m_count(0) {}
    SysThreadLockRecursive(const SysThreadLockRecursive& other) : SysThreadLockBase(other), m_count(other.m_count) {}
    SysThreadLockRecursive& operator=(const SysThreadLockRecursive& other) {
        SysThreadLockBase::operator=(other);
        m_count = other.m_count;
        return *this;
    }

    void lock(const SysThreadLockBase::Duration& duration);
    void lock_short();
    void lock_long();
    bool try_lock(const SysThreadLockBase::Duration& duration);
    bool try_lock_short();
    bool try_lock_long();
    void unlock();

private:
    friend class SysThreadManager;
    friend struct SysThreadLockProbe;

    // Touched only by the holder.
    uint32_t m_count;
};

// ---------------------------------------------------------------------------
// SysThreadLockGuard: holds a lock for a scope. The lock is taken when the
// guard is made and released when the scope is left, by return or by an
// exception. Works with SysThreadLock, SysThreadLockRecursive and any class
// with the same lock(duration) and unlock().
//
//     SysThreadLockGuard guard(m_lock);                       // short
//     SysThreadLockGuard guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
template <class Lock>
class SysThreadLockGuard {
public:
    explicit SysThreadLockGuard(Lock& lock,
                                const SysThreadLockBase::Duration& duration = SysThreadLockBase::DURATION_SHORT)
        : m_lock(lock) {
        m_lock.lock(duration);
    }
    ~SysThreadLockGuard() { m_lock.unlock(); }
    SysThreadLockGuard(const SysThreadLockGuard&) = delete;
    SysThreadLockGuard& operator=(const SysThreadLockGuard&) = delete;

private:
    Lock& m_lock;
};
