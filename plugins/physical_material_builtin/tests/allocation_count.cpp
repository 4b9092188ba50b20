// Test support: the global operator new and delete over malloc, counting
// every allocation, so that a test can assert that a stretch of code made
// none.

#include "allocation_count.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Replaces the program's global operator new and delete so that heap requests are counted on their
// way to the C allocator. The throwing forms go straight to one of two allocate helpers, chosen by
// whether an alignment is given, and the nothrow forms end there too but turn the exception into
// null. The counter is a function-local static, so an allocation made while another unit's globals
// are being constructed still finds it initialised.
std::atomic<uint64_t>& heap_allocation_count()
{
    static std::atomic<uint64_t> s_count{0};
    return s_count;
}

namespace {

void* allocate(std::size_t size)
{
    // Counted before the memory is requested, so an attempt that fails and throws is counted as
    // well.
    heap_allocation_count().fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure below; asking for one byte
    // avoids that.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocate(std::size_t size, std::align_val_t alignment)
{
    heap_allocation_count().fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at 16 become (20 +
    // 15) / 16 * 16 = 32. Size 0 stays 0 and is replaced by one alignment unit below.
    const std::size_t rounded = (size + a - 1) / a * a;
    void* p = std::aligned_alloc(a, rounded ? rounded : a);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, alignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving this noexcept function would terminate the program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new(size, alignment, tag);
}

// free takes memory from malloc and aligned_alloc alike, and null, so the delete forms can ignore
// size and alignment.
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
