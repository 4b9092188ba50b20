#pragma once
// CoreHashTable: a table of key-value pairs in two forms.
//
// Up to 256 pairs it is a list in insertion order (the sparse form, also
// named CoreHashTableSparse), searched by comparing cached 32-bit hashes.
// When a 257th pair is added it becomes an open-addressing table (the
// dense form, CoreHashTableDense): at least 16 slots, linear probing, a
// load limit of 0.8 of the slots counting removed slots, growth by 1.8
// times; a slot's hash word is -1 when empty and -2 when removed. When a
// removal leaves 255 pairs or fewer it goes back to the list form, in slot
// order (a removal never fails: without memory for the list it stays dense
// until a later removal). An add that cannot allocate leaves the table as
// it was. Iteration follows insertion order in the list form and slot order
// in the dense form. From a list capacity of 32 the list keeps beside it a
// small open-addressing index of positions (twice the capacity, 16 bits a
// position), so that lookups need not scan it. Adding or removing invalidates iterators and
// pointers or references to keys and values.
//
// A dense lookup compares the hash words of the eight slots from the home
// slot at once (the hash array has room past its end for that), so finding
// a key takes no branch that depends on how far it sits from home.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qd_base/core_hash_key.h"

template <class K, class V, class Hasher = CoreHashKey<K>>
class CoreHashTable {
public:
    static constexpr uint32_t SPARSE_LIMIT = 256;      // most pairs of the list form
    static constexpr uint32_t MIN_SLOT_COUNT = 16;
    static constexpr uint32_t SLOT_EMPTY = 0xFFFFFFFFu;   // -1
    static constexpr uint32_t SLOT_REMOVED = 0xFFFFFFFEu; // -2
    static constexpr uint32_t INDEX_FROM_CAPACITY = 32;  // list capacity that gets an index
    static constexpr uint32_t PROBE_WINDOW = 8;          // dense slots compared at once

    struct Entry {
        K key;
        V value;
        const K& get_key() const { return key; }
        V& get_value() { return value; }
        const V& get_value() const { return value; }
    };

    template <class Table, class E>
    class BasicIterator {
    public:
        BasicIterator(Table* table, uint32_t index) : m_table(table), m_index(index) { skip(); }
        E& operator*() const { return m_table->m_entries.get()[m_index]; }
        E* operator->() const { return &m_table->m_entries.get()[m_index]; }
        const K& get_key() const { return (**this).key; }
        auto& get_value() const { return (**this).value; }
        BasicIterator& operator++() {
            ++m_index;
            skip();
            return *this;
        }
        bool operator==(const BasicIterator& other) const { return m_index == other.m_index; }
        bool operator!=(const BasicIterator& other) const { return m_index != other.m_index; }

    private:
        void skip() {
            if (!m_table->m_dense) return;
            while (m_index < m_table->m_capacity && m_table->m_hashes[m_index] >= SLOT_REMOVED) ++m_index;
        }
        Table* m_table;
        uint32_t m_index;
    };
    using Iterator = BasicIterator<CoreHashTable, Entry>;
    using ConstIterator = BasicIterator<const CoreHashTable, const Entry>;

    CoreHashTable() = default;
    CoreHashTable(const CoreHashTable& other) { copy_from(other); }
    CoreHashTable(CoreHashTable&& other) noexcept { take(other); }
    ~CoreHashTable() { release(); }
    CoreHashTable& operator=(const CoreHashTable& other) {
        if (this != &other) {
            CoreHashTable copy(other);
            release();
            take(copy);
        }
        return *this;
    }
    CoreHashTable& operator=(CoreHashTable&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    // Adds the pair, or replaces the value of a key already present.
    // True when the key is new.
    bool add(const K& key, const V& value) { return set(key, value); }
    bool set(const K& key, const V& value) {
        const uint32_t hash = hash_of(key);
        if (Entry* entry = lookup(key, hash)) {
            entry->value = value;
            return false;
        }
        insert_new(key, hash, value);
        return true;
    }
    // The value of key, added default-made when missing.
    V& operator[](const K& key) {
        const uint32_t hash = hash_of(key);
        if (Entry* entry = lookup(key, hash)) return entry->value;
        return insert_new(key, hash, V())->value;
    }

    V* get(const K& key) { return find(key); }
    const V* get(const K& key) const { return find(key); }
    bool get(const K& key, V& out) const {
        const V* value = find(key);
        if (!value) return false;
        out = *value;
        return true;
    }
    V* find(const K& key) {
        Entry* entry = lookup(key, hash_of(key));
        return entry ? &entry->value : nullptr;
    }
    const V* find(const K& key) const { return const_cast<CoreHashTable*>(this)->find(key); }
    bool contains(const K& key) const { return find(key) != nullptr; }

    // Removes the pair of key; false when it is not there.
    bool remove(const K& key) {
        const uint32_t hash = hash_of(key);
        if (!m_dense) {
            const uint32_t i = find_in_list(key, hash);
            if (i == SLOT_EMPTY) return false;
            for (uint32_t j = i + 1; j < m_count; ++j) {
                m_entries.get()[j - 1] = std::move(m_entries.get()[j]);
                m_hashes[j - 1] = m_hashes[j];
            }
            --m_count;
            m_entries.get()[m_count].~Entry();
            // Every later position moved down one.
            if (m_index) rebuild_index();
            return true;
        }
        const uint32_t slot = find_slot(key, hash);
        if (slot == SLOT_EMPTY) return false;
        m_entries.get()[slot].~Entry();
        m_hashes[slot] = SLOT_REMOVED;
        --m_count;
        ++m_removed;
        if (m_count < SPARSE_LIMIT) to_sparse();
        return true;
    }
    void remove_all() { release(); }

    uint32_t get_count() const { return m_count; }
    bool is_empty() const { return m_count == 0; }
    bool is_dense() const { return m_dense; }
    // Slots of the dense form; capacity of the list form.
    uint32_t get_slot_count() const { return m_capacity; }
    uint64_t get_memory_size() const {
        return sizeof(*this) + uint64_t(m_capacity) * (sizeof(uint32_t) + sizeof(Entry)) +
               (m_dense ? (PROBE_WINDOW - 1) * sizeof(uint32_t) : 0) +
               (m_index ? uint64_t(m_index_size) * sizeof(uint16_t) : 0);
    }

    Iterator begin() { return Iterator(this, 0); }
    Iterator end() { return Iterator(this, end_index()); }
    ConstIterator begin() const { return ConstIterator(this, 0); }
    ConstIterator end() const { return ConstIterator(this, end_index()); }

private:
    template <class, class>
    friend class BasicIterator;

    static uint32_t hash_of(const K& key) {
        const uint32_t hash = static_cast<uint32_t>(Hasher::hash(key));
        // Keep the two marker values free.
        return hash >= SLOT_REMOVED ? hash - 2 : hash;
    }
    static uint32_t load_limit(uint32_t slots) { return static_cast<uint32_t>(uint64_t(slots) * 4 / 5); }
    static uint32_t grown(uint32_t slots) { return static_cast<uint32_t>(slots * 1.8); }
    uint32_t end_index() const { return m_dense ? m_capacity : m_count; }

    // Frees the storage of the pairs; the pairs are destroyed before.
    struct FreeEntries {
        void operator()(Entry* entries) const { ::operator delete(entries, std::align_val_t(alignof(Entry))); }
    };
    using EntryStorage = std::unique_ptr<Entry, FreeEntries>;
    using HashStorage = std::unique_ptr<uint32_t[]>;
    static EntryStorage allocate_entries(uint32_t count) {
        return EntryStorage(static_cast<Entry*>(::operator new(sizeof(Entry) * count, std::align_val_t(alignof(Entry)))));
    }
    // Hash words for slots slots and the probe window past the last.
    static HashStorage allocate_dense_hashes(uint32_t slots) {
        HashStorage hashes = std::make_unique_for_overwrite<uint32_t[]>(slots + PROBE_WINDOW - 1);
        std::fill(hashes.get(), hashes.get() + slots + PROBE_WINDOW - 1, SLOT_EMPTY);
        return hashes;
    }

    Entry* lookup(const K& key, uint32_t hash) {
        if (!m_dense) {
            const uint32_t i = find_in_list(key, hash);
            return i == SLOT_EMPTY ? nullptr : &m_entries.get()[i];
        }
        const uint32_t slot = find_slot(key, hash);
        return slot == SLOT_EMPTY ? nullptr : &m_entries.get()[slot];
    }
    // Position of key in the list form, or SLOT_EMPTY. Through the index
    // when there is one; else the cached hashes are compared 16 at a time,
    // keys only where a hash matches.
    uint32_t find_in_list(const K& key, uint32_t hash) const {
        if (m_index) {
            const uint32_t mask = m_index_size - 1;
            for (uint32_t slot = index_home(hash);; slot = (slot + 1) & mask) {
                const uint32_t position = m_index[slot];
                if (position == 0) return SLOT_EMPTY;
                if (matches(position - 1, key, hash)) return position - 1;
            }
        }
        uint32_t i = 0;
#if defined(__SSE2__)
        const __m128i needle = _mm_set1_epi32(static_cast<int>(hash));
        for (; i + 16 <= m_count; i += 16) {
            const __m128i* words = reinterpret_cast<const __m128i*>(m_hashes.get() + i);
            const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(words), needle);
            const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(words + 1), needle);
            const __m128i c = _mm_cmpeq_epi32(_mm_loadu_si128(words + 2), needle);
            const __m128i d = _mm_cmpeq_epi32(_mm_loadu_si128(words + 3), needle);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
            uint32_t bits = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(a))) |
                            uint32_t(_mm_movemask_ps(_mm_castsi128_ps(b))) << 4 |
                            uint32_t(_mm_movemask_ps(_mm_castsi128_ps(c))) << 8 |
                            uint32_t(_mm_movemask_ps(_mm_castsi128_ps(d))) << 12;
            while (bits) {
                const uint32_t at = i + static_cast<uint32_t>(__builtin_ctz(bits));
                if (m_entries.get()[at].key == key) return at;
                bits &= bits - 1;
            }
        }
#endif
        for (; i < m_count; ++i) {
            if (m_hashes[i] == hash && m_entries.get()[i].key == key) return i;
        }
        return SLOT_EMPTY;
    }
    // Slot holding key in the dense form, or SLOT_EMPTY. The first slot of
    // the window whose hash word matches is nearly always the key's: a key
    // sits before the first empty slot of its run and its hash rarely
    // repeats, so a match past an empty slot only sends the probe the slow
    // way. Anything else (no match, another key, a run that wraps) takes
    // the slot-by-slot probe.
    uint32_t find_slot(const K& key, uint32_t hash) const {
        uint32_t slot = home_slot(hash);
#if defined(__SSE2__)
        static_assert(PROBE_WINDOW == 8);
        // The key is most often in its home slot: fetch that pair while the
        // hash words are compared, rather than after.
        __builtin_prefetch(&m_entries.get()[slot]);
        const __m128i needle = _mm_set1_epi32(static_cast<int>(hash));
        const __m128i* words = reinterpret_cast<const __m128i*>(m_hashes.get() + slot);
        const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(words), needle);
        const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(words + 1), needle);
        // Two bits a slot.
        const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi32(low, high)));
        if (bits != 0) {
            const uint32_t at = slot + (static_cast<uint32_t>(__builtin_ctz(bits)) >> 1);
            if (m_entries.get()[at].key == key) return at;
        }
#endif
        for (;;) {
            const uint32_t h = m_hashes[slot];
            if (h == SLOT_EMPTY) return SLOT_EMPTY;
            if (h == hash && m_entries.get()[slot].key == key) return slot;
            if (++slot == m_capacity) slot = 0;
        }
    }
    // Keys that compare as cheaply as their hashes are compared directly.
    static constexpr bool CHEAP_KEY = std::is_scalar_v<K>;
    bool matches(uint32_t i, const K& key, uint32_t hash) const {
        if constexpr (CHEAP_KEY) {
            (void)hash;
            return m_entries.get()[i].key == key;
        } else {
            return m_hashes[i] == hash && m_entries.get()[i].key == key;
        }
    }

    // The list index: twice the list capacity (a power of two), each slot
    // a position + 1, 0 when free; at most half full, so probes stay short.
    uint32_t index_home(uint32_t hash) const { return (hash * 0x9E3779B9u) >> m_index_shift; }
    void index_insert(uint32_t position, uint32_t hash) {
        const uint32_t mask = m_index_size - 1;
        uint32_t slot = index_home(hash);
        while (m_index[slot] != 0) slot = (slot + 1) & mask;
        m_index[slot] = static_cast<uint16_t>(position + 1);
    }
    // Makes the index of the list form afresh (none below its capacity),
    // in fresh when given (zeroed, of the size the capacity needs).
    void rebuild_index(std::unique_ptr<uint16_t[]> fresh = nullptr) {
        if (m_dense || m_capacity < INDEX_FROM_CAPACITY) {
            m_index.reset();
            return;
        }
        const uint32_t size = m_capacity * 2;
        if (fresh || !m_index || m_index_size != size) {
            m_index = fresh ? std::move(fresh) : std::make_unique<uint16_t[]>(size);
            m_index_size = size;
            m_index_shift = 32 - static_cast<uint32_t>(__builtin_ctz(size));
        } else {
            std::fill(m_index.get(), m_index.get() + size, uint16_t(0));
        }
        for (uint32_t i = 0; i < m_count; ++i) index_insert(i, m_hashes[i]);
    }
    // The storage of a list form, all of it had before the table changes.
    struct SparseStorage {
        EntryStorage entries;
        HashStorage hashes;
        std::unique_ptr<uint16_t[]> index;
    };
    static SparseStorage allocate_sparse(uint32_t capacity) {
        SparseStorage storage{allocate_entries(capacity), std::make_unique_for_overwrite<uint32_t[]>(capacity), nullptr};
        if (capacity >= INDEX_FROM_CAPACITY) storage.index = std::make_unique<uint16_t[]>(capacity * 2);
        return storage;
    }

    // Where the probe for hash starts: the hash scrambled by a multiply (so
    // weak key hashes still spread) and scaled to the slot count.
    uint32_t home_slot(uint32_t hash) const {
        return static_cast<uint32_t>((uint64_t(hash * 0x9E3779B9u) * m_capacity) >> 32);
    }
    // First empty or removed slot on the probe path of hash.
    uint32_t free_slot(uint32_t hash) const {
        uint32_t slot = home_slot(hash);
        while (m_hashes[slot] < SLOT_REMOVED) {
            if (++slot == m_capacity) slot = 0;
        }
        return slot;
    }

    template <class Value>
    Entry* insert_new(const K& key, uint32_t hash, Value&& value) {
        if (!needs_room()) return place_new(key, hash, std::forward<Value>(value));
        // The key or value may live in the storage about to move (a value
        // read from this table): copy them first.
        Entry pending{key, std::forward<Value>(value)};
        make_room();
        return place_new(std::move(pending.key), hash, std::move(pending.value));
    }
    bool needs_room() const {
        if (!m_dense) return m_count == m_capacity || m_count == SPARSE_LIMIT;
        return m_count + m_removed + 1 > load_limit(m_capacity);
    }
    void make_room() {
        if (!m_dense) {
            if (m_count < SPARSE_LIMIT) {
                reallocate_sparse(m_capacity ? std::min(m_capacity * 2, SPARSE_LIMIT) : 4);
            } else {
                to_dense(m_count + 1);
            }
            return;
        }
        // Grow when the pairs fill half the limit, else only drop the
        // removed slots; either way many inserts pass before the next.
        uint32_t slots = m_capacity;
        if (m_count + 1 > load_limit(slots) / 2) slots = grown(slots);
        while (m_count + 1 > load_limit(slots)) slots = grown(slots);
        rehash(slots);
    }
    // Adds a pair for which there is room.
    template <class Key, class Value>
    Entry* place_new(Key&& key, uint32_t hash, Value&& value) {
        if (!m_dense) {
            Entry* entry = new (&m_entries.get()[m_count]) Entry{std::forward<Key>(key), std::forward<Value>(value)};
            if (m_index) index_insert(m_count, hash);
            m_hashes[m_count++] = hash;
            return entry;
        }
        const uint32_t slot = free_slot(hash);
        if (m_hashes[slot] == SLOT_REMOVED) --m_removed;
        Entry* entry = new (&m_entries.get()[slot]) Entry{std::forward<Key>(key), std::forward<Value>(value)};
        m_hashes[slot] = hash;
        ++m_count;
        return entry;
    }

    void reallocate_sparse(uint32_t capacity) {
        SparseStorage fresh = allocate_sparse(capacity);
        for (uint32_t i = 0; i < m_count; ++i) {
            new (&fresh.entries.get()[i]) Entry(std::move(m_entries.get()[i]));
            m_entries.get()[i].~Entry();
            fresh.hashes[i] = m_hashes[i];
        }
        m_entries = std::move(fresh.entries);
        m_hashes = std::move(fresh.hashes);
        m_capacity = capacity;
        rebuild_index(std::move(fresh.index));
    }

    // Moves every pair into a dense table sized for pair_count pairs.
    void to_dense(uint32_t pair_count) {
        uint32_t slots = MIN_SLOT_COUNT;
        while (pair_count > load_limit(slots)) slots = grown(slots);
        EntryStorage entries = allocate_entries(slots);
        HashStorage hashes = allocate_dense_hashes(slots);
        const uint32_t old_count = m_count;
        const EntryStorage old_entries = std::move(m_entries);
        const HashStorage old_hashes = std::move(m_hashes);
        start_dense(slots, std::move(entries), std::move(hashes));
        for (uint32_t i = 0; i < old_count; ++i) {
            place(std::move(old_entries.get()[i]), old_hashes[i]);
            old_entries.get()[i].~Entry();
        }
    }
    void rehash(uint32_t slots) {
        EntryStorage entries = allocate_entries(slots);
        HashStorage hashes = allocate_dense_hashes(slots);
        const uint32_t old_capacity = m_capacity;
        const EntryStorage old_entries = std::move(m_entries);
        const HashStorage old_hashes = std::move(m_hashes);
        start_dense(slots, std::move(entries), std::move(hashes));
        for (uint32_t i = 0; i < old_capacity; ++i) {
            if (old_hashes[i] < SLOT_REMOVED) {
                place(std::move(old_entries.get()[i]), old_hashes[i]);
                old_entries.get()[i].~Entry();
            }
        }
    }
    // Takes storage allocated beforehand: from here nothing can fail.
    void start_dense(uint32_t slots, EntryStorage entries, HashStorage hashes) {
        m_entries = std::move(entries);
        m_hashes = std::move(hashes);
        m_capacity = slots;
        m_count = 0;
        m_removed = 0;
        m_dense = true;
        m_index.reset();
    }
    void place(Entry&& entry, uint32_t hash) {
        const uint32_t slot = free_slot(hash);
        new (&m_entries.get()[slot]) Entry(std::move(entry));
        m_hashes[slot] = hash;
        ++m_count;
    }
    // Back to the list form, keeping slot order; a removal calls it, so
    // without the memory the table stays dense.
    void to_sparse() {
        SparseStorage fresh;
        try {
            fresh = allocate_sparse(SPARSE_LIMIT);
        } catch (const std::bad_alloc&) {
            return;
        }
        const uint32_t old_capacity = m_capacity;
        const EntryStorage old_entries = std::move(m_entries);
        const HashStorage old_hashes = std::move(m_hashes);
        m_entries = std::move(fresh.entries);
        m_hashes = std::move(fresh.hashes);
        m_capacity = SPARSE_LIMIT;
        m_count = 0;
        m_removed = 0;
        m_dense = false;
        for (uint32_t i = 0; i < old_capacity; ++i) {
            if (old_hashes[i] < SLOT_REMOVED) {
                new (&m_entries.get()[m_count]) Entry(std::move(old_entries.get()[i]));
                old_entries.get()[i].~Entry();
                m_hashes[m_count++] = old_hashes[i];
            }
        }
        rebuild_index(std::move(fresh.index));
    }

    void release() {
        if (m_entries) {
            for (uint32_t i = 0, n = end_index(); i < n; ++i) {
                if (!m_dense || m_hashes[i] < SLOT_REMOVED) m_entries.get()[i].~Entry();
            }
            m_entries.reset();
        }
        m_hashes.reset();
        m_capacity = 0;
        m_count = 0;
        m_removed = 0;
        m_dense = false;
        m_index.reset();
    }
    void take(CoreHashTable& other) {
        m_entries = std::move(other.m_entries);
        m_hashes = std::move(other.m_hashes);
        m_capacity = other.m_capacity;
        m_count = other.m_count;
        m_removed = other.m_removed;
        m_dense = other.m_dense;
        m_index = std::move(other.m_index);
        m_index_size = other.m_index_size;
        m_index_shift = other.m_index_shift;
        other.m_capacity = other.m_count = other.m_removed = 0;
        other.m_dense = false;
    }
    // Same form, same order.
    void copy_from(const CoreHashTable& other) {
        if (!other.m_capacity) return;
        m_entries = allocate_entries(other.m_capacity);
        m_capacity = other.m_capacity;
        m_dense = other.m_dense;
        m_removed = other.m_removed;
        m_count = other.m_count;
        m_hashes = m_dense ? allocate_dense_hashes(m_capacity) : std::make_unique_for_overwrite<uint32_t[]>(m_capacity);
        // The list form's hashes past its count are unset: copy what is used.
        std::copy(other.m_hashes.get(), other.m_hashes.get() + other.end_index(), m_hashes.get());
        for (uint32_t i = 0, n = other.end_index(); i < n; ++i) {
            if (!m_dense || m_hashes[i] < SLOT_REMOVED) new (&m_entries.get()[i]) Entry(other.m_entries.get()[i]);
        }
        rebuild_index();
    }

    EntryStorage m_entries;
    HashStorage m_hashes;  // per entry (list), per slot and the probe window past them (dense)
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_removed = 0;  // removed slots of the dense form
    bool m_dense = false;
    std::unique_ptr<uint16_t[]> m_index;  // positions of the list form, from INDEX_FROM_CAPACITY
    uint32_t m_index_size = 0;
    uint32_t m_index_shift = 0;
};

// The two forms under their own names; one type changes between them.
template <class K, class V, class Hasher = CoreHashKey<K>>
using CoreHashTableSparse = CoreHashTable<K, V, Hasher>;
template <class K, class V, class Hasher = CoreHashKey<K>>
using CoreHashTableDense = CoreHashTable<K, V, Hasher>;
