/*
 * Replaces the global allocation operators so that each request raises its thread's count and can
 * be refused at a chosen count. The operator new forms go through allocate(), which counts first,
 * then decides on a refusal, and only then takes memory from malloc or aligned_alloc; free()
 * accepts memory from both, so the operator delete forms need no cases. FailedAllocation merely
 * sets and clears the thread-local state that allocate() reads, so it must be made and destroyed
 * on the thread whose allocations it refuses.
 */
#include "qd_base/testing/allocation/core_allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local long t_allocations = 0;
// The count at which allocations fail; 0: none.
thread_local long t_fail_at = 0;
thread_local bool t_fail_after = false;
thread_local bool t_failed = false;

// Every form of operator new comes here, so that each build counts the
// same allocations: the sanitizers' runtimes replace the array and aligned
// forms, which would otherwise not reach a replacement of the plain form.
void* allocate(std::size_t size, std::size_t alignment)
{
    ++t_allocations;
    // Refused requests have been counted too, so the exact match fires once and a retry gets the
    // next number.
    if (t_fail_at && (t_allocations == t_fail_at || (t_fail_after && t_allocations > t_fail_at))) {
        t_failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken for exhausted memory below.
    if (size == 0)
        size = 1;
    // aligned_alloc gets a multiple of the alignment: 100 bytes at alignment 64 become (100 + 63)
    // / 64 * 64 = 128. The plain forms pass alignment 0 and take the malloc branch, so the
    // division never sees it.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* allocate(std::size_t size, std::size_t alignment, const std::nothrow_t&) noexcept
{
    // The nothrow forms are noexcept: an exception that left here would end the program.
    try {
        return allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
} // namespace

long allocations_on_this_thread() { return t_allocations; }

FailedAllocation::FailedAllocation(long nth, const Then& then)
{
    // With 10 allocations counted so far, nth 1 gives 11, the next one. There is one such state
    // per thread, so a second object made on it replaces the first one's settings.
    t_fail_at = t_allocations + nth;
    t_fail_after = then == EVERY_LATER_ONE_FAILS;
    t_failed = false;
}
// Zero alone turns the refusals off, whatever t_fail_after still holds.
FailedAllocation::~FailedAllocation() { t_fail_at = 0; }
bool FailedAllocation::happened() const { return t_failed; }

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, std::size_t(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, std::size_t(alignment)); }
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, 0, tag); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, 0, tag); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return allocate(size, std::size_t(alignment), tag);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return allocate(size, std::size_t(alignment), tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
