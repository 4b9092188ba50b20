#pragma once
// The memory of a tree read from text. Entries, values and groups made
// while a read runs come from one arena of large blocks instead of one heap
// block each, and the characters of names and value texts are copied into it
// once. Every object keeps the arena alive: the arena is freed when its
// owning group and the last object made in it are gone, so objects may move
// freely between trees.
//
// Objects carry no header: they lie in blocks of their own whose every
// 64 KiB unit starts with the arena's address, at addresses 8 past a
// multiple of 16, while the heap's objects are on multiples of 16.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ParserArena {
public:
    // Objects of an arena lie 8 past a multiple of 16, the heap's on multiples of 16.
    static constexpr uintptr_t s_arena_mark = 8;
    static constexpr uintptr_t s_object_align = 16;

    // A new arena with one reference (the owner's).
    static ParserArena* create();
    void add_reference() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // Its mapped blocks are kept for the next arenas when it dies (a tree
    // built, used and dropped at once, which another like it follows).
    void keep_blocks_when_done() { m_keeps_blocks = true; }

    // Arenas alive in the process (the tests' view of what a tree holds).
    static long get_live_count() { return s_live.load(std::memory_order_relaxed); }

    // Bytes of objects and characters handed out (the blocks' sum).
    unsigned long long get_reserved_bytes() const { return m_reserved.load(std::memory_order_relaxed); }

    // Class operator new and delete of the tree's objects: from the arena of
    // the read running on this thread, else from the heap.
    static void* allocate_object(const size_t& size);
    static void release_object(void* object);
    // release_object inline, for a read's objects let go one after another.
    static void release_read_object(void* object)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(object);
        if ((at & (s_object_align - 1)) == s_arena_mark &&
            *reinterpret_cast<ParserArena* const*>(at & ~(s_unit - 1)) == s_batch.arena) {
            ++s_batch.count;
            return;
        }
        release_object(object);
    }
    // While one lives on a thread, the tree objects let go there lower their
    // arena's count once at its end instead of once each (an atomic step an
    // object when a tree goes). Nested ones add to the outermost; an arena
    // is freed no earlier than without them.
    class ReleaseBatch {
    public:
        ReleaseBatch() { ++s_batch.depth; }
        ~ReleaseBatch()
        {
            if (--s_batch.depth == 0) flush_batch();
        }
        ReleaseBatch(const ReleaseBatch&) = delete;
        ReleaseBatch& operator=(const ReleaseBatch&) = delete;
    };
    // Memory for an object made after the read, in the arena of neighbour
    // (an object of the tree) so that it goes with the tree; null when
    // neighbour is not in an arena. Several threads may ask at once.
    static void* allocate_beside(const void* neighbour, const size_t& size);

    // A zero-terminated copy of the characters in the current arena; null
    // when no read runs on this thread. Inline: a read copies every word.
    static const char* copy_text(const char* text, const unsigned int& length)
    {
        ParserArena* arena = s_current;
        if (!arena) return nullptr;
        char* copy = arena->take(length + 1ull, 1);
        copy_bytes(copy, text, length);
        copy[length] = '\0';
        return copy;
    }

    // A copy of a list of pointers in the current arena, after its count
    // (one pointer-sized word); null when no read runs on this thread.
    static void** copy_list(void* const* items, const size_t& count)
    {
        ParserArena* arena = s_current;
        if (!arena) return nullptr;
        void** list = reinterpret_cast<void**>(arena->take((count + 1) * sizeof(void*), alignof(void*)));
        list[0] = reinterpret_cast<void*>(static_cast<uintptr_t>(count));
        std::memcpy(list + 1, items, count * sizeof(void*));
        return list;
    }

    // An array of the current arena (items of item_size bytes) that grows
    // in place while it is the last one handed out (entries are read one
    // after the other); null when no read runs on this thread.
    static void* grow_array(void* items, const unsigned int& count, const unsigned int& capacity,
                            const size_t& item_size, unsigned int& new_capacity)
    {
        ParserArena* arena = s_current;
        if (!arena) return nullptr;
        // The last array grows in place by one item.
        if (items && items == arena->m_last_array &&
            static_cast<char*>(items) + capacity * item_size == arena->m_array_cursor &&
            arena->m_array_cursor + item_size <= arena->m_array_end) {
            arena->m_array_cursor += item_size;
            new_capacity = capacity + 1;
            return items;
        }
        return arena->new_array(items, count, capacity, item_size, new_capacity);
    }

    // The entries of the groups being read, nested groups' above their
    // parent's (each group takes its own when it closes).
    static std::vector<void*>& pending_entries() { return s_current->m_pending_entries; }
    static bool is_reading() { return s_current != nullptr; }

    // Makes arena the current one of this thread for its lifetime.
    class Scope {
    public:
        explicit Scope(ParserArena* arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ParserArena* m_previous;
        ParserArena* m_arena;
    };

private:
    struct Block;
    // Blocks of objects, each 64 KiB unit headed by the arena's address.
    struct ObjectChain {
        Block* blocks = nullptr;
        char* cursor = nullptr;
        char* end = nullptr;
    };
    static constexpr uintptr_t s_unit = 64 * 1024;
    ParserArena() = default;
    void* take_object(const size_t& size)
    {
        char* at = m_objects.cursor;
        const uintptr_t last = reinterpret_cast<uintptr_t>(at) + size - 1;
        if (at && at + size <= m_objects.end && ((reinterpret_cast<uintptr_t>(at) ^ last) < s_unit)) {
            m_objects.cursor = at + size;
            return at;
        }
        return take_object_slow(m_objects, size);
    }
    void* take_object_slow(ObjectChain& chain, const size_t& size);
    ~ParserArena();
    char* take(const size_t& size, const size_t& align)
    {
        const uintptr_t at = (reinterpret_cast<uintptr_t>(m_cursor) + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
        if (m_cursor && at + size <= reinterpret_cast<uintptr_t>(m_end)) {
            m_cursor = reinterpret_cast<char*>(at + size);
            return reinterpret_cast<char*>(at);
        }
        return take_from_block(m_blocks, m_cursor, m_end, size, align);
    }
    char* take_from_block(Block*& block, char*& cursor, char*& end, const size_t& size, const size_t& align);
    void* new_array(void* items, const unsigned int& count, const unsigned int& capacity, const size_t& item_size,
                    unsigned int& new_capacity);
    // Words are short: fixed-size moves that stay within the source.
    static void copy_bytes(char* to, const char* from, const unsigned int& length)
    {
        if (length >= 8 && length <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + length - 8, from + length - 8, 8);
        } else if (length >= 4 && length < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + length - 4, from + length - 4, 4);
        } else if (length < 4) {
            for (unsigned int i = 0; i < length; ++i) to[i] = from[i];
        } else {
            std::memcpy(to, from, length);
        }
    }

    // The releases a ReleaseBatch holds back: count of them, all of arena.
    struct Batch {
        ParserArena* arena = nullptr;
        uint64_t count = 0;
        unsigned int depth = 0;
    };
    static void flush_batch();

    static thread_local ParserArena* s_current __attribute__((tls_model("initial-exec")));
    static thread_local Batch s_batch __attribute__((tls_model("initial-exec")));
    static std::atomic<long> s_live;

    std::atomic<uint64_t> m_references{1};
    // Objects made by the running read, counted once at its end.
    uint64_t m_pending = 0;
    ObjectChain m_objects;
    Block* m_blocks = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    // Pointer arrays grow in their own blocks, so the last array stays last
    // while values are made between its additions.
    Block* m_array_blocks = nullptr;
    char* m_array_cursor = nullptr;
    char* m_array_end = nullptr;
    void* m_last_array = nullptr;
    std::atomic<unsigned long long> m_reserved{0};
    // Objects made after the read, under their own lock: any thread that
    // reads the tree may make them.
    ObjectChain m_late;
    std::atomic<bool> m_late_busy{false};
    bool m_keeps_blocks = false;
    std::vector<void*> m_pending_entries;
};
