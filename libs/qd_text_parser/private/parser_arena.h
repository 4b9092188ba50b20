#pragma once
// The memory of a tree read from text. Entries, values and groups made
// while a read runs come from one arena of large blocks instead of one heap
// block each, and the characters of names and value texts are copied into it
// once. Every object keeps the arena alive: the arena is freed when its
// owning group and the last object made in it are gone, so objects may move
// freely between trees.

#include <atomic>
#include <cstddef>
#include <cstdint>

class ParserArena {
public:
    // A new arena with one reference (the owner's).
    static ParserArena* create();
    void add_reference() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // Bytes of objects and characters handed out (the blocks' sum).
    unsigned long long get_reserved_bytes() const { return m_reserved; }

    // Class operator new and delete of the tree's objects: from the arena of
    // the read running on this thread, else from the heap.
    static void* allocate_object(const size_t& size);
    static void release_object(void* object);

    // A zero-terminated copy of the characters in the current arena; null
    // when no read runs on this thread.
    static const char* copy_text(const char* text, const unsigned int& length);

    // An array of the current arena (items of item_size bytes) that grows
    // in place while it is the last one handed out (entries are read one
    // after the other); null when no read runs on this thread.
    static void* grow_array(void* items, const unsigned int& count, const unsigned int& capacity,
                            const size_t& item_size, unsigned int& new_capacity);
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
    ParserArena() = default;
    ~ParserArena();
    char* take(const size_t& size, const size_t& align);
    char* take_from_block(Block*& block, char*& cursor, char*& end, const size_t& size, const size_t& align);

    static thread_local ParserArena* s_current __attribute__((tls_model("initial-exec")));

    std::atomic<uint64_t> m_references{1};
    // Objects made by the running read, counted once at its end.
    uint64_t m_pending = 0;
    Block* m_blocks = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    // Pointer arrays grow in their own blocks, so the last array stays last
    // while values are made between its additions.
    Block* m_array_blocks = nullptr;
    char* m_array_cursor = nullptr;
    char* m_array_end = nullptr;
    void* m_last_array = nullptr;
    unsigned long long m_reserved = 0;
};
