#pragma once
// CoreScratchpadMemory: scratch memory handed out from 4096-byte blocks and
// reset as a whole. Objects and arrays made through it are destroyed, last
// made first, by reset and by the destructor; plain allocations are not.
// Not thread-safe: each scratchpad belongs to one thread of work.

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

    // Uninitialised memory valid until the next reset. size 0 gives a
    // valid, unique pointer; alignment is a power of two.
    void* allocate(size_t size, size_t alignment = alignof(std::max_align_t)) {
        if (alignment == 0 || (alignment & (alignment - 1)) != 0) alignment = alignof(std::max_align_t);
        if (size == 0) size = 1;
        // Reuse the blocks kept from before the last reset, in order.
        while (m_current < m_blocks.size()) {
            if (void* p = take_from(m_blocks[m_current], size, alignment)) return p;
            ++m_current;
            m_used = 0;
        }
        const size_t needed = size + (alignment > BLOCK_ALIGN ? alignment : 0);
        const size_t block_size = needed > BLOCK_SIZE ? needed : BLOCK_SIZE;
        m_blocks.push_back(Block{static_cast<unsigned char*>(::operator new(block_size, std::align_val_t(BLOCK_ALIGN))), block_size});
        m_current = m_blocks.size() - 1;
        m_used = 0;
        return take_from(m_blocks.back(), size, alignment);
    }

    template <class T, class... Args>
    T* new_object(Args&&... args) {
        T* object = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            m_destructors.push_back({object, 1, [](void* p, size_t) { static_cast<T*>(p)->~T(); }});
        }
        return object;
    }
    // count value-initialised items.
    template <class T>
    T* new_array(size_t count) {
        T* items = static_cast<T*>(allocate(sizeof(T) * (count ? count : 1), alignof(T)));
        for (size_t i = 0; i < count; ++i) new (items + i) T();
        if constexpr (!std::is_trivially_destructible_v<T>) {
            m_destructors.push_back({items, count, [](void* p, size_t n) {
                                         T* a = static_cast<T*>(p);
                                         for (size_t i = n; i > 0; --i) a[i - 1].~T();
                                     }});
        }
        return items;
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
