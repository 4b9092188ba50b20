#pragma once
// CorePool: a pool of items allocated in blocks.
//
// A free item is linked through its first eight bytes. A new item pops the
// free list (the most recently freed first), else takes the next slot of
// the last block, else appends a block. Memory is kept until remove_all or
// destruction, which also destroy the items still in use. Not thread-safe:
// each pool belongs to one owner.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class CorePool {
public:
    explicit CorePool(uint32_t items_per_block = 128) : m_items_per_block(items_per_block ? items_per_block : 1) {}
    ~CorePool() { remove_all(); }
    CorePool(const CorePool&) = delete;
    CorePool& operator=(const CorePool&) = delete;

    // Constructs an item in the pool.
    template <class... Args>
    T* new_item(Args&&... args) {
        void* slot = take_slot();
        try {
            T* item = new (slot) T(std::forward<Args>(args)...);
            ++m_used_count;
            return item;
        } catch (...) {
            give_slot(slot);
            throw;
        }
    }
    // Destroys an item of this pool and gives its slot back.
    void delete_item(T* item) {
        if (!item) return;
        item->~T();
        give_slot(item);
        --m_used_count;
    }

    // Destroys the items still in use and frees every block.
    void remove_all() {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            if (m_used_count) destroy_used();
        }
        for (unsigned char* block : m_blocks) {
            ::operator delete(block, std::align_val_t(slot_alignment()));
        }
        m_blocks.clear();
        m_free = nullptr;
        m_next_in_last = 0;
        m_used_count = 0;
    }

    uint32_t get_used_count() const { return m_used_count; }
    uint32_t get_block_count() const { return static_cast<uint32_t>(m_blocks.size()); }
    uint32_t get_items_per_block() const { return m_items_per_block; }
    uint64_t get_memory_size() const {
        return sizeof(*this) + m_blocks.capacity() * sizeof(unsigned char*) +
               uint64_t(m_blocks.size()) * m_items_per_block * slot_size();
    }

private:
    struct FreeSlot {
        FreeSlot* next;
    };
    static constexpr size_t slot_alignment() { return std::max(alignof(T), alignof(FreeSlot)); }
    static constexpr size_t slot_size() {
        const size_t size = std::max(sizeof(T), sizeof(FreeSlot));
        return (size + slot_alignment() - 1) / slot_alignment() * slot_alignment();
    }

    void* take_slot() {
        if (m_free) {
            FreeSlot* slot = m_free;
            m_free = slot->next;
            slot->~FreeSlot();
            return slot;
        }
        if (m_blocks.empty() || m_next_in_last == m_items_per_block) {
            m_blocks.push_back(static_cast<unsigned char*>(
                ::operator new(size_t(m_items_per_block) * slot_size(), std::align_val_t(slot_alignment()))));
            m_next_in_last = 0;
        }
        return m_blocks.back() + size_t(m_next_in_last++) * slot_size();
    }
    void give_slot(void* memory) { m_free = new (memory) FreeSlot{m_free}; }

    // Marks the free slots, then destroys every taken slot that is not free.
    void destroy_used() {
        const size_t per_block = m_items_per_block;
        std::vector<bool> is_free(m_blocks.size() * per_block, false);
        std::vector<std::pair<unsigned char*, size_t>> sorted;
        sorted.reserve(m_blocks.size());
        for (size_t b = 0; b < m_blocks.size(); ++b) sorted.emplace_back(m_blocks[b], b);
        std::sort(sorted.begin(), sorted.end());
        for (FreeSlot* slot = m_free; slot; slot = slot->next) {
            unsigned char* p = reinterpret_cast<unsigned char*>(slot);
            auto it = std::upper_bound(sorted.begin(), sorted.end(), p,
                                       [](unsigned char* a, const std::pair<unsigned char*, size_t>& e) { return a < e.first; });
            --it;  // the block that starts at or before p
            is_free[it->second * per_block + size_t(p - it->first) / slot_size()] = true;
        }
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            const size_t taken = b + 1 == m_blocks.size() ? m_next_in_last : per_block;
            for (size_t i = 0; i < taken; ++i) {
                if (!is_free[b * per_block + i]) {
                    std::launder(reinterpret_cast<T*>(m_blocks[b] + i * slot_size()))->~T();
                }
            }
        }
    }

    uint32_t m_items_per_block;
    std::vector<unsigned char*> m_blocks;
    FreeSlot* m_free = nullptr;
    uint32_t m_next_in_last = 0;
    uint32_t m_used_count = 0;
};
