/*
 * Counts each thread's calls to the global operator new.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long t_allocations = 0;
}

long allocations_on_this_thread() { return t_allocations; }

void* operator new(std::size_t size)
{
    ++t_allocations;
    // A zero size asks for one byte, as malloc(0) may return null.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
