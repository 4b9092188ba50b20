#pragma once
// SysThread: the one wrapper of an operating-system thread, and the free
// functions for thread identity, yielding, sleeping and processor topology.

#include "qd_base/core_base_object.h"

// Opaque: a thread's numeric identifier widened to a pointer, never
// dereferenced. Two identities are equal when the pointers are equal.
class SysThreadId;

class SysThreadPrivate;

class SysThread : public CoreBaseObject {
public:
    SysThread();
    // A thread object owns its running thread: it is not copied.
    SysThread(const SysThread&) = delete;
    SysThread& operator=(const SysThread&) = delete;
    ~SysThread() override;

    // The thread's body; it must return soon after test_destroy() turns true.
    virtual void entry() = 0;

    // Marks the object alive and clears a previous destroy request; starts
    // nothing.
    void create();
    // Starts the thread. Only the low 16 bits of the group are used.
    void run(const unsigned int& group = 0);
    // Asks the thread to stop; entry() polls test_destroy().
    void destroy();
    bool test_destroy() const;
    // Waits (yielding) until entry() has returned.
    void wait_destruction();

    bool is_alive() const;
    bool is_paused() const;
    bool is_running() const;

    // Linux offers no safe way to suspend, resume or terminate another
    // thread: these log a warning and change nothing.
    bool pause();
    bool resume();
    void kill();

    void set_affinity(const unsigned int* processors, const unsigned int& count);

    CORE_DECLARE_CLASS(SysThread, CoreBaseObject)

private:
    friend class SysThreadPrivate;
    void set_group_affinity(const unsigned int& group);

    SysThreadPrivate* m_private;
};

SysThreadId* sys_get_current_thread_id();
bool sys_thread_equal(const SysThreadId* a, const SysThreadId* b);
void sys_thread_yield();
void sys_sleep(const unsigned int& milliseconds);
// Linux has one processor group: the processors this process may run on.
unsigned int sys_get_hardware_group_count();
unsigned int sys_get_hardware_group_core_count(const unsigned int& group);
unsigned int sys_get_hardware_core_count();
// Atomically stores new_value at target (a void* slot) when it holds
// expected. Returns true when the pointer found there before was not null.
bool sys_compare_and_swap(void* target, void* new_value, void* expected);
