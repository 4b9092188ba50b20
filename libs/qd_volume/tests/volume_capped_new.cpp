// Test support: operator new and delete over malloc, throwing std::bad_alloc
// for any request above 256 MB, as a plain build throws for the absurd sizes
// that damaged files make OpenVDB ask for. The sanitizers' own operator new
// ends the process on such a request even with allocator_may_return_null,
// which the program sets for the C allocations of the decompressors.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t CAP = std::size_t(256) << 20;

void* allocate(std::size_t size)
{
    if (size > CAP) throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocate(std::size_t size, std::align_val_t alignment)
{
    const std::size_t a = static_cast<std::size_t>(alignment);
    if (size > CAP) throw std::bad_alloc();
    const std::size_t rounded = (size + a - 1) / a * a;
    void* p = std::aligned_alloc(a, rounded ? rounded : a);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// OpenVDB 10.0.1 leaks the child node whose topology read throws
// (RootNode::readTopology allocates it bare), which no caller can free.
extern "C" const char* __lsan_default_suppressions() { return "leak:tree::RootNode<*>::readTopology\n"; }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, alignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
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
