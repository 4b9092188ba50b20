#include "qd_text_parser/private/parser_arena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "qd_text_parser/parser_arenas.h"

// Initial-exec: the library is loaded with the program, and the current
// arena is read for every object a read makes.
thread_local ParserArena* ParserArena::s_current __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local ParserArena::Batch ParserArena::s_batch __attribute__((tls_model("initial-exec")));

namespace {

constexpr size_t s_first_block = 64 * 1024;
// Blocks of this size are mappings of their own on huge-page bounds, so a
// large tree takes one page fault per huge page instead of one per page; the
// unused end of the last block stays small beside such a tree.
constexpr size_t s_largest_block = 2 * 1024 * 1024;

// Mapped blocks of the trees built and dropped at once (ParserTreeScope),
// kept for the next arenas: a save makes and drops a tree for every
// top-level context, and each fresh mapping is faulted and cleared again by
// the kernel (a 10^5-object save mapped some 600 blocks). Bounded; a read's
// tree gives its blocks back, so that a load's peak stays as it was.
class KeptBlocks {
public:
    void* take(const size_t& bytes)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (unsigned int i = 0; i < m_count; ++i)
            if (m_kept[i].bytes == bytes) {
                void* block = m_kept[i].block;
                m_kept[i] = m_kept[--m_count];
                m_total -= bytes;
                return block;
            }
        return nullptr;
    }
    // False when it is not kept (the caller unmaps it). At most `most`
    // blocks are kept, so that small ones leave room for a save's.
    bool keep(void* block, const size_t& bytes, const unsigned int& most = s_most)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_count >= most || m_count == s_most || m_total + bytes > s_most_bytes) return false;
        m_kept[m_count++] = {block, bytes};
        m_total += bytes;
        return true;
    }

    static constexpr unsigned int s_most = 32;

private:
    static constexpr size_t s_most_bytes = 8 * 1024 * 1024;
    struct Kept {
        void* block;
        size_t bytes;
    };
    std::mutex m_lock;
    Kept m_kept[s_most] = {};
    unsigned int m_count = 0;
    size_t m_total = 0;
};

// Arenas may die while the process exits: the keeper has nothing to tear down.
static_assert(std::is_trivially_destructible_v<KeptBlocks>);

KeptBlocks& kept_blocks()
{
    static KeptBlocks s_kept;
    return s_kept;
}

// A mapping of bytes (a multiple of alignment) aligned to alignment, or
// null; huge pages are asked for the blocks of the largest size. A block's
// alignment follows from its size (see the callers), so a kept block of the
// same size serves.
void* map_aligned(const size_t& bytes, const size_t& alignment)
{
    if (void* kept = kept_blocks().take(bytes)) return kept;
    const size_t span = bytes + alignment;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t at = (start + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    if (at > start) munmap(raw, at - start);
    if (start + span > at + bytes) munmap(reinterpret_cast<void*>(at + bytes), start + span - (at + bytes));
#ifdef MADV_HUGEPAGE
    if (bytes >= s_largest_block) madvise(reinterpret_cast<void*>(at), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(at);
}

}  // namespace

struct ParserArena::Block {
    ParserArena* arena;  // first: an object block's first unit starts here
    Block* next;
    size_t size;
    bool mapped;
};

namespace {

// The first blocks of small trees are kept whatever made them (up to a few,
// 64 KiB each): a load of many small files mapped, cleared and unmapped
// such a block for each tree it read.
constexpr unsigned int s_most_small = 8;

void free_block(void* block, const size_t& size, const bool& mapped, const bool& keep, const bool& small)
{
    if (!mapped) std::free(block);
    else if (keep ? !kept_blocks().keep(block, size) : !small || !kept_blocks().keep(block, size, s_most_small))
        munmap(block, size);
}

}  // namespace

std::atomic<long> ParserArena::s_live{0};

long parser_get_live_arena_count() { return ParserArena::get_live_count(); }

ParserArena* ParserArena::create()
{
    s_live.fetch_add(1, std::memory_order_relaxed);
    return new ParserArena();
}

ParserArena::~ParserArena()
{
    s_live.fetch_sub(1, std::memory_order_relaxed);
    for (Block* list : {m_objects.blocks, m_late.blocks, m_blocks, m_array_blocks}) {
        while (list) {
            Block* next = list->next;
            free_block(list, list->size, list->mapped, m_keeps_blocks, list->size <= s_unit);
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
        Block* fresh = static_cast<Block*>(mapped ? map_aligned(bytes, s_largest_block) : std::malloc(bytes));
        if (!fresh) throw std::bad_alloc();
        fresh->arena = this;
        fresh->next = block;
        fresh->size = bytes;
        fresh->mapped = mapped;
        block = fresh;
        m_reserved.fetch_add(bytes, std::memory_order_relaxed);
        cursor = reinterpret_cast<char*>(fresh + 1);
        end = reinterpret_cast<char*>(fresh) + bytes;
        at = (reinterpret_cast<uintptr_t>(cursor) + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
    }
    cursor = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<char*>(at);
}

void* ParserArena::take_object_slow(ObjectChain& chain, const size_t& size)
{
    static_assert(sizeof(Block) <= 32, "the first object of a block follows its header");
    if (chain.cursor) {
        // The next unit of the block, headed by the arena's address.
        const uintptr_t unit = (reinterpret_cast<uintptr_t>(chain.cursor) + s_unit - 1) & ~(s_unit - 1);
        if (unit + s_arena_mark + size <= reinterpret_cast<uintptr_t>(chain.end)) {
            *reinterpret_cast<ParserArena**>(unit) = this;
            chain.cursor = reinterpret_cast<char*>(unit + s_arena_mark + size);
            return reinterpret_cast<char*>(unit + s_arena_mark);
        }
    }
    size_t bytes = chain.blocks ? chain.blocks->size * 2 : s_unit;
    if (bytes > s_largest_block) bytes = s_largest_block;
    Block* fresh = static_cast<Block*>(map_aligned(bytes, bytes >= s_largest_block ? s_largest_block : s_unit));
    if (!fresh) throw std::bad_alloc();
    fresh->arena = this;
    fresh->next = chain.blocks;
    fresh->size = bytes;
    fresh->mapped = true;
    chain.blocks = fresh;
    m_reserved.fetch_add(bytes, std::memory_order_relaxed);
    char* at = reinterpret_cast<char*>(fresh) + 32 + s_arena_mark;
    chain.cursor = at + size;
    chain.end = reinterpret_cast<char*>(fresh) + bytes;
    return at;
}

void* ParserArena::allocate_object(const size_t& size)
{
    const size_t rounded = (size + s_object_align - 1) & ~(s_object_align - 1);
    ParserArena* arena = s_current;
    if (arena) {
        void* object = arena->take_object(rounded);
        ++arena->m_pending;
        return object;
    }
    void* object = std::aligned_alloc(s_object_align, rounded);
    if (!object) throw std::bad_alloc();
    return object;
}

void* ParserArena::allocate_beside(const void* neighbour, const size_t& size)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(neighbour);
    if (!neighbour || (at & (s_object_align - 1)) != s_arena_mark) return nullptr;
    ParserArena* arena = *reinterpret_cast<ParserArena* const*>(at & ~(s_unit - 1));
    if (arena == s_current) return allocate_object(size);
    // What such an object copies goes into the running read's arena.
    if (s_current) return nullptr;
    const size_t rounded = (size + s_object_align - 1) & ~(s_object_align - 1);
    while (arena->m_late_busy.exchange(true, std::memory_order_acquire))
        while (arena->m_late_busy.load(std::memory_order_relaxed)) {
        }
    void* object = nullptr;
    try {
        char* cursor = arena->m_late.cursor;
        const uintptr_t last = reinterpret_cast<uintptr_t>(cursor) + rounded - 1;
        if (cursor && cursor + rounded <= arena->m_late.end && ((reinterpret_cast<uintptr_t>(cursor) ^ last) < s_unit)) {
            arena->m_late.cursor = cursor + rounded;
            object = cursor;
        } else {
            object = arena->take_object_slow(arena->m_late, rounded);
        }
    } catch (...) {
        arena->m_late_busy.store(false, std::memory_order_release);
        throw;
    }
    arena->m_late_busy.store(false, std::memory_order_release);
    arena->add_reference();
    return object;
}

void ParserArena::release_object(void* object)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(object);
    if ((at & (s_object_align - 1)) != s_arena_mark) {
        std::free(object);
        return;
    }
    ParserArena* arena = *reinterpret_cast<ParserArena* const*>(at & ~(s_unit - 1));
    // The batch holds only an arena that no read on this thread fills.
    if (arena == s_batch.arena) {
        ++s_batch.count;
        return;
    }
    // While a read runs, its own count is lowered first: the shared count
    // must not reach zero before the read has added what it made.
    if (arena == s_current) {
        if (arena->m_pending > 0) --arena->m_pending;
        else arena->release();
        return;
    }
    if (s_batch.depth == 0) {
        arena->release();
        return;
    }
    flush_batch();
    s_batch.arena = arena;
    s_batch.count = 1;
}

void ParserArena::flush_batch()
{
    ParserArena* const arena = s_batch.arena;
    const uint64_t count = s_batch.count;
    s_batch.arena = nullptr;
    s_batch.count = 0;
    if (count && arena->m_references.fetch_sub(count, std::memory_order_acq_rel) == count) delete arena;
}

void* ParserArena::new_array(void* items, const unsigned int& count, const unsigned int& capacity,
                             const size_t& item_size, unsigned int& new_capacity)
{
    // A new array at the end, one item larger: the next growth is in place.
    new_capacity = capacity + 1;
    const size_t bytes = new_capacity * item_size;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(m_array_cursor) + (alignof(void*) - 1)) & ~(alignof(void*) - 1);
    char* fresh;
    if (m_array_cursor && at + bytes <= reinterpret_cast<uintptr_t>(m_array_end)) {
        fresh = reinterpret_cast<char*>(at);
        m_array_cursor = fresh + bytes;
    } else {
        fresh = take_from_block(m_array_blocks, m_array_cursor, m_array_end, bytes, alignof(void*));
    }
    // Most arrays leave an entry's one value (16 bytes): a fixed move.
    const size_t used = count * item_size;
    if (used == 16) std::memcpy(fresh, items, 16);
    else if (used) std::memcpy(fresh, items, used);
    m_last_array = fresh;
    return fresh;
}

ParserArena::Scope::Scope(ParserArena* arena) : m_previous(s_current), m_arena(arena)
{
    m_arena->add_reference();
    // A batch never holds back the releases of the arena a read fills.
    if (s_batch.arena == m_arena) flush_batch();
    s_current = m_arena;
}

ParserArena::Scope::~Scope()
{
    if (m_previous && s_batch.arena == m_previous) flush_batch();
    s_current = m_previous;
    const uint64_t made = m_arena->m_pending;
    m_arena->m_pending = 0;
    if (made) m_arena->m_references.fetch_add(made, std::memory_order_relaxed);
    m_arena->release();
}

struct ParserTreeScope::State {
    // The owner's reference goes after the scope's.
    struct Owner {
        ParserArena* arena;
        ~Owner() { arena->release(); }
    } owner;
    ParserArena::Scope scope;
    State() : owner{make_arena()}, scope(owner.arena) {}
    static ParserArena* make_arena()
    {
        ParserArena* arena = ParserArena::create();
        arena->keep_blocks_when_done();
        return arena;
    }
};

ParserTreeScope::ParserTreeScope() : m_state(std::make_unique<State>()) {}

ParserTreeScope::~ParserTreeScope() = default;
