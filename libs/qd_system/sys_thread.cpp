#include "qd_system/sys_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "qd_base/core_log.h"
#include "qd_system/private/sys_thread_manager_private.h"

// The state shared between the owner and the running thread. The flags are
// polled from both sides, so they are atomics.
class SysThreadPrivate {
public:
    explicit SysThreadPrivate(SysThread* owner) : thread(owner) {}

    static void* procedure(void* argument);

    SysThread* thread;
    pthread_t handle{};
    // A started thread not yet joined. The owner joins it once the body has
    // returned, so that the thread's own end (its thread-local objects, the
    // library's teardown of it) is over when the owner goes on: a thread
    // still ending while the process exits raced with what runs at exit.
    std::atomic<bool> joinable{false};
    std::atomic<bool> alive{false};
    std::atomic<bool> running{false};
    std::atomic<bool> destroy_requested{false};
    std::atomic<bool> paused{false};
};

void* SysThreadPrivate::procedure(void* argument)
{
    SysThreadPrivate* record = static_cast<SysThreadPrivate*>(argument);
    // One step below normal priority; on Linux the nice value is per thread.
    errno = 0;
    const int nice_value = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && nice_value < 19) setpriority(PRIO_PROCESS, 0, nice_value + 1);
    record->paused.store(false, std::memory_order_relaxed);
    record->thread->entry();
    // Clearing running comes last: the owner joins the thread as soon as it
    // reads it.
    record->alive.store(false, std::memory_order_release);
    record->running.store(false, std::memory_order_release);
    return nullptr;
}

CORE_IMPLEMENT_CLASS(SysThread, CoreBaseObject)

namespace {

// Joins a thread whose body has returned; from the thread itself (an owner
// ending its own thread object) it lets the thread release itself instead.
void join_ended(SysThreadPrivate& record)
{
    if (record.running.load(std::memory_order_acquire) || !record.joinable.exchange(false)) return;
    if (pthread_equal(record.handle, pthread_self()))
        pthread_detach(record.handle);
    else
        pthread_join(record.handle, nullptr);
}

}  // namespace

SysThread::SysThread() : m_private(new SysThreadPrivate(this)) {}

SysThread::~SysThread()
{
    if (m_private->running.load(std::memory_order_acquire)) {
        CORE_LOG_WARNING("SysThread.~SysThread: The thread didn't received destroy event, and is still running.\n");
        CORE_LOG_WARNING("SysThread.~SysThread: Calling destroy() and waiting for destruction...\n");
        m_private->destroy_requested.store(true, std::memory_order_release);
        while (m_private->running.load(std::memory_order_acquire)) sys_thread_yield();
        CORE_LOG_INFO("done.\n");
    }
    join_ended(*m_private);
    delete m_private;
}

void SysThread::create()
{
    m_private->alive.store(true, std::memory_order_release);
    m_private->destroy_requested.store(false, std::memory_order_release);
}

void SysThread::run(const unsigned int& group)
{
    if (m_private->running.load(std::memory_order_acquire)) {
        CORE_LOG_ERROR("SysThread::run: use create first!\n");
        return;
    }
    join_ended(*m_private);  // a previous run's thread
    m_private->running.store(true, std::memory_order_release);
    if (pthread_create(&m_private->handle, nullptr, &SysThreadPrivate::procedure, m_private) == 0) {
        m_private->joinable.store(true);
    } else {
        m_private->running.store(false, std::memory_order_release);
        CORE_LOG_ERROR("SysThread::run: a problem has occurred with thread creation failed.\n");
        return;
    }
    if (sys_get_hardware_group_count() > 1) set_group_affinity(group);
}

void SysThread::destroy() { m_private->destroy_requested.store(true, std::memory_order_release); }

bool SysThread::test_destroy() const { return m_private->destroy_requested.load(std::memory_order_acquire); }

void SysThread::wait_destruction()
{
    while (m_private->running.load(std::memory_order_acquire)) sys_thread_yield();
    join_ended(*m_private);
}

bool SysThread::is_alive() const { return m_private->alive.load(std::memory_order_acquire); }

bool SysThread::is_paused() const { return m_private->paused.load(std::memory_order_acquire); }

bool SysThread::is_running() const { return m_private->running.load(std::memory_order_acquire); }

bool SysThread::pause()
{
    CORE_LOG_WARNING("SysThread.pause: suspending another thread is not supported on this platform.\n");
    return false;
}

bool SysThread::resume()
{
    CORE_LOG_WARNING("SysThread.resume: suspending another thread is not supported on this platform.\n");
    return false;
}

void SysThread::kill()
{
    CORE_LOG_WARNING("SysThread.kill: terminating another thread is not supported on this platform.\n");
}

void SysThread::set_affinity(const unsigned int*, const unsigned int&) {}

void SysThread::set_group_affinity(const unsigned int& group)
{
    // One group on Linux: the processors the process may use.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    unsigned long long mask = 0;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && (group & 0xFFFF) == 0) {
        for (int cpu = 0, bit = 0; cpu < CPU_SETSIZE && bit < 64; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) mask |= 1ull << bit++;
        }
        if (pthread_setaffinity_np(m_private->handle, sizeof(allowed), &allowed) == 0) return;
    }
    CORE_LOG_WARNING("Unable to set the thread group affinity with the group " << (group & 0xFFFF) << " using mask: "
                                                                                << mask << "\n");
}

constinit thread_local SysThreadSelf t_sys_thread_self __attribute__((tls_model("initial-exec"))) = {nullptr, nullptr,
                                                                                                        0, 0};

SysThreadId* sys_get_current_thread_id()
{
    SysThreadId* id = t_sys_thread_self.id;
    if (!id) {
        // gettid is a system call: ask once per thread.
        id = reinterpret_cast<SysThreadId*>(static_cast<uintptr_t>(syscall(SYS_gettid)));
        t_sys_thread_self.id = id;
    }
    return id;
}

bool sys_thread_equal(const SysThreadId* a, const SysThreadId* b) { return a == b; }

void sys_thread_yield() { sched_yield(); }

void sys_sleep(const unsigned int& milliseconds)
{
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

unsigned int sys_get_hardware_group_count() { return sys_get_hardware_group_core_count(0) > 0 ? 1 : 0; }

unsigned int sys_get_hardware_group_core_count(const unsigned int& group)
{
    if ((group & 0xFFFF) != 0) return 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? static_cast<unsigned int>(online) : 1;
    }
    return static_cast<unsigned int>(CPU_COUNT(&allowed));
}

unsigned int sys_get_hardware_core_count()
{
    unsigned int total = 0;
    const unsigned int groups = sys_get_hardware_group_count();
    for (unsigned int group = 0; group < groups; ++group) total += sys_get_hardware_group_core_count(group);
    return total;
}

bool sys_compare_and_swap(void* target, void* new_value, void* expected)
{
    void** slot = static_cast<void**>(target);
    void* found = expected;
    __atomic_compare_exchange_n(slot, &found, new_value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return found != nullptr;
}
