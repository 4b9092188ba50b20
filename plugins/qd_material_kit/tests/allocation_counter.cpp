/*
 * Routes the replaced global new forms through one allocate function, which counts the request,
 * applies the size cap and picks malloc or aligned_alloc. The throwing forms turn its null into
 * bad_alloc, while the nothrow forms pass the null on. Memory from both sources can go to
 * std::free, so each delete form is a plain free. The count only grows: deletes don't lower it.
 */
#include "allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// Per thread, so it needs no locking and other threads don't disturb a before-and-after
// difference.
thread_local long t_allocations = 0;
constexpr std::size_t s_cap = std::size_t(1) << 30;

void* allocate(std::size_t size, std::size_t alignment)
{
    // Ahead of the cap, so refused requests count as well.
    ++t_allocations;
    if (size > s_cap) return nullptr;
    // The plain forms pass alignment 0 and land here. A size of 0 asks for 1 byte, because
    // malloc(0) may return null, which would read as a failure.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size ? size : 1);
    // Rounds up to a multiple of the alignment, as aligned_alloc wants: 100 bytes at 64 give 163 /
    // 64 * 64 = 128. Size 0 rounds to 0, so one whole alignment is asked for instead.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded ? rounded : alignment);
}
} // namespace

long allocations_on_this_thread() { return t_allocations; }

void* operator new(std::size_t size)
{
    if (void* p = allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocate(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
// The array forms too: the sanitizers' runtimes replace them, so they would
// not reach the plain form there and go uncounted.
void* operator new[](std::size_t size)
{
    if (void* p = allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocate(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
