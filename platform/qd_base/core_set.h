#pragma once
// CoreSet: items without repetition, kept in a vector in insertion order,
// plus a hash index from item to position. Removal moves the last item
// into the hole. A set of up to 32 items has no index and is searched
// linearly.

#include <cstdint>
#include <vector>

#include "qd_base/core_hash_key.h"
#include "qd_base/core_vector.h"

template <class T, class Hasher = CoreHashKey<T>>
class CoreSet {
public:
    static constexpr uint32_t npos = 0xFFFFFFFFu;
    static constexpr uint32_t LINEAR_LIMIT = 32;  // most items searched without index

    // Adds item unless it is there; true when it was added. An add that
    // cannot allocate leaves the set as it was.
    bool add(const T& item) {
        if (!m_index.empty()) {
            const uint32_t hash = hash_of(item);
            if (find_slot(item, hash) != npos) return false;
            m_items.add(item);
            try {
                index_insert(hash, m_items.get_count() - 1);
            } catch (...) {
                m_items.remove(m_items.get_count() - 1);
                throw;
            }
            return true;
        }
        if (find_linear(item) != npos) return false;
        m_items.add(item);
        if (m_items.get_count() > LINEAR_LIMIT) {
            try {
                rebuild_index();
            } catch (...) {
                m_items.remove(m_items.get_count() - 1);
                throw;
            }
        }
        return true;
    }
    // Removes item; the last item takes its position. False when absent.
    bool remove(const T& item) {
        uint32_t position;
        if (!m_index.empty()) {
            const uint32_t slot = find_slot(item, hash_of(item));
            if (slot == npos) return false;
            position = m_index[slot].position;
            m_index[slot].hash = SLOT_REMOVED;
            ++m_removed;
            const uint32_t last = m_items.get_count() - 1;
            if (position != last) {
                const T& moved = m_items[last];
                m_index[find_slot(moved, hash_of(moved))].position = position;
            }
        } else {
            position = find_linear(item);
            if (position == npos) return false;
        }
        m_items.remove_fast(position);
        if (!m_index.empty() && m_items.get_count() <= LINEAR_LIMIT) drop_index();
        return true;
    }
    void remove_all() {
        m_items.remove_all();
        drop_index();
    }

    // Position of item, or 0xFFFFFFFF.
    uint32_t find(const T& item) const {
        if (m_index.empty()) return find_linear(item);
        const uint32_t slot = find_slot(item, hash_of(item));
        return slot == npos ? npos : m_index[slot].position;
    }
    bool contains(const T& item) const { return find(item) != npos; }
    bool exists(const T& item) const { return find(item) != npos; }

    uint32_t get_count() const { return m_items.get_count(); }
    bool is_empty() const { return m_items.get_count() == 0; }
    const T& operator[](uint32_t position) const { return m_items[position]; }
    const T& get_item(uint32_t position) const { return m_items[position]; }
    const CoreVector<T>& get_items() const { return m_items; }
    const T* get_data() const { return m_items.get_data(); }
    const T* begin() const { return m_items.begin(); }
    const T* end() const { return m_items.end(); }

    bool has_index() const { return !m_index.empty(); }
    uint64_t get_memory_size() const {
        return sizeof(*this) + m_items.get_memory_size() - sizeof(m_items) + m_index.capacity() * sizeof(Slot);
    }

private:
    static constexpr uint32_t SLOT_EMPTY = 0xFFFFFFFFu;
    static constexpr uint32_t SLOT_REMOVED = 0xFFFFFFFEu;
    struct Slot {
        uint32_t hash;
        uint32_t position;
    };

    static uint32_t hash_of(const T& item) {
        // Mixed, since the index is a power of two and a key hash may be weak.
        uint32_t h = static_cast<uint32_t>(Hasher::hash(item));
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        return h >= SLOT_REMOVED ? h - 2 : h;
    }
    uint32_t find_linear(const T& item) const {
        for (uint32_t i = 0, n = m_items.get_count(); i < n; ++i) {
            if (m_items[i] == item) return i;
        }
        return npos;
    }
    uint32_t find_slot(const T& item, uint32_t hash) const {
        const uint32_t mask = static_cast<uint32_t>(m_index.size()) - 1;
        for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const Slot& s = m_index[slot];
            if (s.hash == SLOT_EMPTY) return npos;
            if (s.hash == hash && m_items[s.position] == item) return slot;
        }
    }
    void index_insert(uint32_t hash, uint32_t position) {
        if ((m_items.get_count() + m_removed) * 4 > m_index.size() * 3) {
            rebuild_index();  // also takes the new item
            return;
        }
        place(hash, position);
    }
    void place(uint32_t hash, uint32_t position) {
        const uint32_t mask = static_cast<uint32_t>(m_index.size()) - 1;
        uint32_t slot = hash & mask;
        while (m_index[slot].hash < SLOT_REMOVED) slot = (slot + 1) & mask;
        if (m_index[slot].hash == SLOT_REMOVED) --m_removed;
        m_index[slot] = Slot{hash, position};
    }
    // Indexes every item, at most half the slots used.
    void rebuild_index() {
        size_t slots = 64;
        while (slots < size_t(m_items.get_count()) * 2) slots *= 2;
        m_index.assign(slots, Slot{SLOT_EMPTY, 0});
        m_removed = 0;
        for (uint32_t i = 0, n = m_items.get_count(); i < n; ++i) place(hash_of(m_items[i]), i);
    }
    void drop_index() {
        std::vector<Slot>().swap(m_index);
        m_removed = 0;
    }

    CoreVector<T> m_items;
    std::vector<Slot> m_index;
    uint32_t m_removed = 0;
};
