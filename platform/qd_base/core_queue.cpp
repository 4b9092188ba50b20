/*
 * Blocks and wakes threads for CoreQueueLock through the Linux futex call.
 */
#include "qd_base/core_queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic itself");

void CoreQueueLock::sleep_while(uint32_t value)
{
    // The kernel rechecks the word before sleeping, so an unlock just before is not missed.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void CoreQueueLock::wake_one()
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
