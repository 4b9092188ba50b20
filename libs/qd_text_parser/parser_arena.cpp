#include "qd_text_parser/private/parser_arena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

// Initial-exec: the library is loaded with the program, and the current
// arena is read for every object a read makes.
thread_local ParserArena* ParserArena::s_current __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

// In front of every object: its arena, or null for a heap block.
struct alignas(8) ObjectHeader {
    ParserArena* arena;
};
static_assert(sizeof(ObjectHeader) == 8, "the header keeps objects 8-byte aligned");

constexpr size_t s_first_block = 64 * 1024;
// Blocks of this size are mappings of their own on huge-page bounds, so a
// large tree takes one page fault per huge page instead of one per page; the
// unused end of the last block stays small beside such a tree.
constexpr size_t s_largest_block = 2 * 1024 * 1024;

// A mapping of bytes (a multiple of s_largest_block) aligned to that size,
// or null.
void* map_aligned(const size_t& bytes)
{
    const size_t span = bytes + s_largest_block;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t at = (start + s_largest_block - 1) & ~static_cast<uintptr_t>(s_largest_block - 1);
    if (at > start) munmap(raw, at - start);
    if (start + span > at + bytes) munmap(reinterpret_cast<void*>(at + bytes), start + span - (at + bytes));
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(at), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(at);
}

}  // namespace

struct ParserArena::Block {
    Block* next;
    size_t size;
    bool mapped;
};

namespace {

void free_block(void* block, const size_t& size, const bool& mapped)
{
    if (mapped) munmap(block, size);
    else std::free(block);
}

}  // namespace

ParserArena* ParserArena::create() { return new ParserArena(); }

ParserArena::~ParserArena()
{
    for (Block* list : {m_blocks, m_array_blocks}) {
        while (list) {
            Block* next = list->next;
            free_block(list, list->size, list->mapped);
            list = next;
        }
    }
}

void ParserArena::release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

char* ParserArena::take_from_block(Block*& block, char*& cursor, char*& end, const size_t& size, const size_t& align)
{
    uintptr_t at = (reinterpret_cast<uintptr_t>(cursor) + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
    if (!cursor || at + size > reinterpret_cast<uintptr_t>(end)) {
        // Blocks double up to a bound; a larger request gets a block of its own size.
        size_t grown = block ? block->size * 2 : s_first_block;
        if (grown > s_largest_block) grown = s_largest_block;
        const size_t need = size + align + sizeof(Block);
        size_t bytes = grown > need ? grown : need;
        const bool mapped = bytes >= s_largest_block;
        if (mapped) bytes = (bytes + s_largest_block - 1) & ~(s_largest_block - 1);
        Block* fresh = static_cast<Block*>(mapped ? map_aligned(bytes) : std::malloc(bytes));
        if (!fresh) throw std::bad_alloc();
        fresh->next = block;
        fresh->size = bytes;
        fresh->mapped = mapped;
        block = fresh;
        m_reserved += bytes;
        cursor = reinterpret_cast<char*>(fresh + 1);
        end = reinterpret_cast<char*>(fresh) + bytes;
        at = (reinterpret_cast<uintptr_t>(cursor) + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
    }
    cursor = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<char*>(at);
}

void* ParserArena::allocate_object(const size_t& size)
{
    ParserArena* arena = s_current;
    ObjectHeader* header;
    if (arena) {
        header = reinterpret_cast<ObjectHeader*>(arena->take(sizeof(ObjectHeader) + size, alignof(ObjectHeader)));
        ++arena->m_pending;
    } else {
        header = static_cast<ObjectHeader*>(std::malloc(sizeof(ObjectHeader) + size));
        if (!header) throw std::bad_alloc();
    }
    header->arena = arena;
    return header + 1;
}

void ParserArena::release_object(void* object)
{
    if (!object) return;
    ObjectHeader* header = static_cast<ObjectHeader*>(object) - 1;
    ParserArena* arena = header->arena;
    // While a read runs, its own count is lowered first: the shared count
    // must not reach zero before the read has added what it made.
    if (arena && arena == s_current && arena->m_pending > 0) --arena->m_pending;
    else if (arena) arena->release();
    else std::free(header);
}

void* ParserArena::new_array(void* items, const unsigned int& count, const unsigned int& capacity,
                             const size_t& item_size, unsigned int& new_capacity)
{
    // A new array at the end, one item larger: the next growth is in place.
    new_capacity = capacity + 1;
    void* fresh = take_from_block(m_array_blocks, m_array_cursor, m_array_end, new_capacity * item_size, alignof(void*));
    if (count) std::memcpy(fresh, items, count * item_size);
    m_last_array = fresh;
    return fresh;
}

ParserArena::Scope::Scope(ParserArena* arena) : m_previous(s_current), m_arena(arena)
{
    m_arena->add_reference();
    s_current = m_arena;
}

ParserArena::Scope::~Scope()
{
    s_current = m_previous;
    const uint64_t made = m_arena->m_pending;
    m_arena->m_pending = 0;
    if (made) m_arena->m_references.fetch_add(made, std::memory_order_relaxed);
    m_arena->release();
}
