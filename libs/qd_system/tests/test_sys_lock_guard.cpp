#include "qd_system/sys_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Records what a guard asks of it.
struct RecordingLock {
    std::vector<int> calls;  // the duration of each lock, -1 for unlock
    void lock(const SysThreadLockBase::Duration& duration) { calls.push_back(duration); }
    void unlock() { calls.push_back(-1); }
};

template <class Lock>
void expect_guarded(Lock& lock)
{
    {
        SysThreadLockGuard guard(lock);
        EXPECT_TRUE(lock.is_locked());
    }
    EXPECT_FALSE(lock.is_locked());
    // Released when the scope is left by an exception.
    EXPECT_THROW(
        {
            SysThreadLockGuard guard(lock, SysThreadLockBase::DURATION_LONG);
            throw std::runtime_error("leave");
        },
        std::runtime_error);
    EXPECT_FALSE(lock.is_locked());
    EXPECT_TRUE(lock.try_lock_short());
    lock.unlock();
}

}  // namespace

TEST(SysThreadLockGuard, HoldsForTheScopeAndReleasesOnException)
{
    SysThreadLock plain;
    expect_guarded(plain);
    SysThreadLockRecursive recursive;
    expect_guarded(recursive);
    // A recursive lock may be guarded again inside its own guard.
    {
        SysThreadLockGuard outer(recursive);
        {
            SysThreadLockGuard inner(recursive, SysThreadLockBase::DURATION_MEDIUM);
        }
        EXPECT_TRUE(recursive.is_locked());
    }
    EXPECT_FALSE(recursive.is_locked());
}

TEST(SysThreadLockGuard, PassesTheDurationAndUnlocksOnce)
{
    RecordingLock lock;
    {
        SysThreadLockGuard a(lock);
    }
    {
        SysThreadLockGuard b(lock, SysThreadLockBase::DURATION_MEDIUM);
    }
    const std::vector<int> expected = {SysThreadLockBase::DURATION_SHORT, -1, SysThreadLockBase::DURATION_MEDIUM, -1};
    EXPECT_EQ(lock.calls, expected);
}
