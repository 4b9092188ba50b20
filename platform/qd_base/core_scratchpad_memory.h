#pragma once
// CoreScratchpadMemory: scratch memory handed out from 4096-byte blocks and
// reset as a whole. Objects and arrays made through it (or registered with
// it) are destroyed, last made first, by reset and by the destructor; plain
// allocations are not. Not thread-safe: each scratchpad belongs to one
// thread of work.
//
// After a reset the blocks are used again in order. A request that does
// not fit in the current block moves to the next one kept; when that one is
// too small its buffer is replaced by one of exactly the size the request
// needs, so a pattern of requests settles into blocks that fit it. Past the
// last kept block a new one of at least BLOCK_SIZE bytes is added. A block
// that cannot be had fails the request (null); nothing throws.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

class CoreScratchpadMemory {
public:
    static constexpr size_t BLOCK_SIZE = 4096;

    CoreScratchpadMemory() = default;
    virtual ~CoreScratchpadMemory() {
        reset();
        for (Block& block : m_blocks) ::operator delete(block.data, std::align_val_t(BLOCK_ALIGN));
    }
    CoreScratchpadMemory(const CoreScratchpadMemory&) = delete;
    CoreScratchpadMemory& operator=(const CoreScratchpadMemory&) = delete;

    // Uninitialised memory valid until the next reset, or null when no block
    // can be had. size 0 gives a valid, unique pointer; alignment is a power
    // of two.
    void* allocate(size_t size, size_t alignment = alignof(std::max_align_t)) {
        if (alignment == 0 || (alignment & (alignment - 1)) != 0) alignment = alignof(std::max_align_t);
        if (size == 0) size = 1;
        const size_t needed = size + (alignment > BLOCK_ALIGN ? alignment : 0);
        if (m_current < m_blocks.size()) {
            if (void* p = take_from(m_blocks[m_current], size, alignment)) return p;
            // The next block kept from before the last reset.
            if (m_current + 1 < m_blocks.size()) {
                ++m_current;
                m_used = 0;
                Block& next = m_blocks[m_current];
                if (void* p = take_from(next, size, alignment)) return p;
                unsigned char* data = new_block_data(needed);
                if (!data) return nullptr;
                ::operator delete(next.data, std::align_val_t(BLOCK_ALIGN));
                next = Block{data, needed};
                return take_from(next, size, alignment);
            }
        }
        const size_t block_size = needed > BLOCK_SIZE ? needed : BLOCK_SIZE;
        unsigned char* data = new_block_data(block_size);
        if (!data) return nullptr;
        m_blocks.push_back(Block{data, block_size});
        m_current = m_blocks.size() - 1;
        m_used = 0;
        return take_from(m_blocks.back(), size, alignment);
    }

    // Objects are placed at their type's alignment, and at least at that of
    // std::max_align_t. Null, with nothing made, when no memory can be had.
    template <class T, class... Args>
    T* new_object(Args&&... args) {
        void* memory = allocate(sizeof(T), object_alignment<T>());
        if (!memory) return nullptr;
        T* object = new (memory) T(std::forward<Args>(args)...);
        register_object(object);
        return object;
    }
    // count value-initialised items.
    template <class T>
    T* new_array(size_t count) {
        void* memory = allocate(sizeof(T) * (count ? count : 1), object_alignment<T>());
        if (!memory) return nullptr;
        T* items = static_cast<T*>(memory);
        for (size_t i = 0; i < count; ++i) new (items + i) T();
        register_array(items, count);
        return items;
    }
    // Destroy an object (or count items) that the caller constructed in this
    // scratchpad's memory at the next reset, in the same last-first order.
    template <class T>
    void register_object(T* object) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            m_destructors.push_back({object, 1, [](void* p, size_t) { static_cast<T*>(p)->~T(); }});
        }
    }
    template <class T>
    void register_array(T* items, size_t count) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            m_destructors.push_back({items, count, [](void* p, size_t n) {
                                         T* a = static_cast<T*>(p);
                                         for (size_t i = n; i > 0; --i) a[i - 1].~T();
                                     }});
        }
    }
    template <class T>
    static constexpr size_t object_alignment() {
        return alignof(T) > alignof(std::max_align_t) ? alignof(T) : alignof(std::max_align_t);
    }

    // Destroys what was made and makes all memory reusable; blocks are kept.
    void reset() {
        for (size_t i = m_destructors.size(); i > 0; --i) {
            const Destructor& d = m_destructors[i - 1];
            d.destroy(d.object, d.count);
        }
        m_destructors.clear();
        m_current = 0;
        m_used = 0;
    }

    // The blocks (their capacities, in order) and the registrations, for
    // checks.
    size_t get_block_count() const { return m_blocks.size(); }
    size_t get_block_size(const size_t& index) const { return index < m_blocks.size() ? m_blocks[index].size : 0; }
    size_t get_registered_count() const { return m_destructors.size(); }
    size_t get_registration_capacity() const { return m_destructors.capacity(); }

    uint64_t get_memory_size() const {
        uint64_t size = sizeof(*this) + m_blocks.capacity() * sizeof(Block) +
                        m_destructors.capacity() * sizeof(Destructor);
        for (const Block& block : m_blocks) size += block.size;
        return size;
    }

private:
    static constexpr size_t BLOCK_ALIGN = 64;
    struct Block {
        unsigned char* data;
        size_t size;
    };
    struct Destructor {
        void* object;
        size_t count;
        void (*destroy)(void*, size_t);
    };
    static unsigned char* new_block_data(const size_t& size) {
        return static_cast<unsigned char*>(::operator new(size, std::align_val_t(BLOCK_ALIGN), std::nothrow));
    }
    // Memory for size bytes at alignment in block after m_used, or null.
    void* take_from(const Block& block, size_t size, size_t alignment) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(block.data);
        const uintptr_t start = (base + m_used + alignment - 1) & ~uintptr_t(alignment - 1);
        if (start + size > base + block.size) return nullptr;
        m_used = start + size - base;
        return reinterpret_cast<void*>(start);
    }

    std::vector<Block> m_blocks;
    std::vector<Destructor> m_destructors;
    size_t m_current = 0;  // block being filled
    size_t m_used = 0;     // bytes used in it
};
