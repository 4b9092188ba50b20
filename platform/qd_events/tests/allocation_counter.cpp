/*
 * Counts the operator new calls each thread makes and lets one chosen call throw std::bad_alloc,
 * so a test can measure a path or watch it run out of memory.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long t_allocations = 0;
// The count at which an allocation fails; 0: none.
thread_local long t_fail_at = 0;
thread_local bool t_failed = false;
}

long allocations_on_this_thread() { return t_allocations; }

FailedAllocation::FailedAllocation(long nth)
{
    // After 5 allocations, nth 1 sets 6, the value the pre-increment in operator new reaches on
    // the next call.
    t_fail_at = t_allocations + nth;
    t_failed = false;
}
FailedAllocation::~FailedAllocation() { t_fail_at = 0; }
bool FailedAllocation::happened() const { return t_failed; }

void* operator new(std::size_t size)
{
    if (++t_allocations == t_fail_at) {
        t_failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would read as failure.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
