#pragma once
// The system's two locks: SysThreadLock (not re-entrant) and
// SysThreadLockRecursive. Each is a lock word and the holder's identity, no
// kernel object; taking, waiting for and releasing live in SysThreadManager.

#include <atomic>
#include <cstdint>

class SysThreadId;
class SysThreadManager;
class SysThreadData;

// The calling thread as the locks see it, read by the inline paths below:
// its identity (null until first asked for), its thread data, the holder
// bits it puts in a lock word ((holder index + 1) << 4, 0 without thread
// data) and whether its releases must go the long way (a worker with
// dead-lock records).
struct SysThreadSelf {
    SysThreadId* id;
    SysThreadData* data;
    uint32_t holder_bits;
    uint32_t slow_unlock;
};
extern constinit thread_local SysThreadSelf t_sys_thread_self __attribute__((tls_model("initial-exec")));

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

    // Takes a free lock in one compare-and-swap, straight to the held state,
    // when nothing has to be recorded: a short lock, or a thread without
    // thread data. False: the long way decides (it also throws on a lock
    // the caller holds, which can never be free here).
    bool claim_fast(const Duration& duration)
    {
        const SysThreadSelf& self = t_sys_thread_self;
        const uint32_t d = static_cast<uint32_t>(duration) & 3;
        if (!self.id || (d != 0 && self.holder_bits != 0)) return false;
        uint32_t expected = 0;
        if (!m_word.compare_exchange_strong(expected, self.holder_bits | (d << 2) | 2, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            return false;
        m_locking_thread.store(self.id, std::memory_order_relaxed);
        return true;
    }
    // Frees a lock held by the caller in one store when the release owes
    // nobody anything: no held-lock record (short, or an outside holder, whose
    // waiters never sleep) and no dead-lock records of a worker.
    bool release_fast()
    {
        const SysThreadSelf& self = t_sys_thread_self;
        const uint32_t w = m_word.load(std::memory_order_relaxed);
        if ((w & 3) != 2 || ((w & 12) != 0 && (w >> 4) != 0) || self.slow_unlock) return false;
        if (!self.id || m_locking_thread.load(std::memory_order_relaxed) != self.id) return false;
        m_locking_thread.store(nullptr, std::memory_order_relaxed);
        m_word.store(0, std::memory_order_release);
        return true;
    }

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

    // The uncontended cases take one atomic each here; waiting, records and
    // misuse go through SysThreadManager.
    void lock(const SysThreadLockBase::Duration& duration)
    {
        if (!claim_fast(duration)) lock_slow(duration);
    }
    void lock_short() { lock(DURATION_SHORT); }
    void lock_long() { lock(DURATION_LONG); }
    bool try_lock(const SysThreadLockBase::Duration& duration) { return claim_fast(duration) || try_lock_slow(duration); }
    bool try_lock_short() { return try_lock(DURATION_SHORT); }
    bool try_lock_long() { return try_lock(DURATION_LONG); }
    void unlock()
    {
        if (!release_fast()) unlock_slow();
    }

private:
    void lock_slow(const SysThreadLockBase::Duration& duration);
    bool try_lock_slow(const SysThreadLockBase::Duration& duration);
    void unlock_slow();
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

    void lock(const SysThreadLockBase::Duration& duration)
    {
        if (take_again()) return;
        if (claim_fast(duration)) m_count = 1;
        else lock_slow(duration);
    }
    void lock_short() { lock(DURATION_SHORT); }
    void lock_long() { lock(DURATION_LONG); }
    bool try_lock(const SysThreadLockBase::Duration& duration)
    {
        if (take_again()) return true;
        if (!claim_fast(duration)) return try_lock_slow(duration);
        m_count = 1;
        return true;
    }
    bool try_lock_short() { return try_lock(DURATION_SHORT); }
    bool try_lock_long() { return try_lock(DURATION_LONG); }
    void unlock()
    {
        const SysThreadSelf& self = t_sys_thread_self;
        if (self.id && m_locking_thread.load(std::memory_order_relaxed) == self.id) {
            if (m_count > 1) {
                --m_count;
                return;
            }
            if (m_count == 1) {
                // Cleared while still held: the next holder sets its own.
                m_count = 0;
                if (release_fast()) return;
                m_count = 1;
            }
        }
        unlock_slow();
    }

private:
    friend class SysThreadManager;
    friend struct SysThreadLockProbe;

    // The holder taking it again only counts.
    bool take_again()
    {
        const SysThreadSelf& self = t_sys_thread_self;
        if (!self.id || m_locking_thread.load(std::memory_order_relaxed) != self.id) return false;
        ++m_count;
        return true;
    }
    void lock_slow(const SysThreadLockBase::Duration& duration);
    bool try_lock_slow(const SysThreadLockBase::Duration& duration);
    void unlock_slow();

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
