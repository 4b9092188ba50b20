/*
 * Hands out image tiles and their data buffers from large pages: one chain of tile pages, and one
 * chain of buffer pages per block size. A tile comes from the calling thread's cache, which
 * refills in batches from a page's free stack; a buffer comes from the list for its size, which
 * grows by a page when no block is free. Both paths run inside a Walk, which marks the thread's
 * slot. A Maintenance raises a flag, waits until the other slots are unmarked, and may then delete
 * pages, move blocks and rearrange the lists. Page and list pointers are therefore valid only
 * within the walk that read them.
 */
#include "qd_img/image_tile_factory.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_tile.h"

namespace {

// The page memory comes from std::aligned_alloc and has to go back through std::free; the default
// deleter would call delete.
struct AlignedFree {
    void operator()(unsigned char* p) const { std::free(p); }
};

// A stack of free indices under a lock; a fresh stack gives 0, 1, 2, ...
struct FreeStack {
    // Entries 0 to free_count - 1 of `indices` are the free ones, with the top at free_count - 1;
    // what lies above is stale. The count is atomic so that used, all_free and the empty checks
    // can read it without the lock.
    SysThreadLock lock;
    std::unique_ptr<uint32_t[]> indices;
    std::atomic<uint32_t> free_count{0};
    uint32_t capacity = 0;

    bool make(const uint32_t& count)
    {
        indices.reset(new (std::nothrow) uint32_t[count]);
        if (!indices) return false;
        capacity = count;
        // Filled so that the last entry is 0: for count 4 the array is 3, 2, 1, 0 and the first
        // pop reads indices[3], which is 0.
        for (uint32_t i = 0; i < count; ++i) indices[i] = count - 1 - i;
        free_count.store(count, std::memory_order_release);
        return true;
    }
    // The index on top, or false when the stack is empty.
    bool pop(uint32_t& index)
    {
        // A full page is passed over without touching its lock, which helps a search that runs
        // down a chain of full pages. The count is read again under the lock, as another thread
        // can take the last index in between.
        if (free_count.load(std::memory_order_acquire) == 0) return false;
        lock.lock(SysThreadLockBase::DURATION_SHORT);
        const uint32_t n = free_count.load(std::memory_order_relaxed);
        const bool got = n != 0;
        if (got) {
            index = indices[n - 1];
            free_count.store(n - 1, std::memory_order_release);
        }
        lock.unlock();
        return got;
    }
    void push(const uint32_t& index)
    {
        lock.lock(SysThreadLockBase::DURATION_SHORT);
        const uint32_t n = free_count.load(std::memory_order_relaxed);
        // A block given back twice would write past the stack.
        if (n < capacity) {
            indices[n] = index;
            free_count.store(n + 1, std::memory_order_release);
        }
        lock.unlock();
    }
    // Up to `wanted` indices off the top, kept in stack order (out[count - 1]
    // is the one pop would have given first).
    uint32_t pop_many(uint32_t* out, const uint32_t& wanted)
    {
        if (free_count.load(std::memory_order_acquire) == 0) return 0;
        lock.lock(SysThreadLockBase::DURATION_SHORT);
        const uint32_t n = free_count.load(std::memory_order_relaxed);
        const uint32_t taken = std::min(n, wanted);
        // With n = 5 and wanted = 3 this copies indices[2] to indices[4]. The old top lands in
        // out[2], so a cache that pops from its end gives the same order as repeated calls of pop.
        std::memcpy(out, indices.get() + (n - taken), taken * sizeof(uint32_t));
        free_count.store(n - taken, std::memory_order_release);
        lock.unlock();
        return taken;
    }
    // Pushes in[0] first.
    void push_many(const uint32_t* in, const uint32_t& count)
    {
        lock.lock(SysThreadLockBase::DURATION_SHORT);
        const uint32_t n = free_count.load(std::memory_order_relaxed);
        // The same bound as in push: what does not fit is dropped instead of being written past
        // the array. With capacity 8 and n = 6, a run of 3 pushes its first two.
        const uint32_t pushed = std::min(count, capacity - n);
        std::memcpy(indices.get() + n, in, pushed * sizeof(uint32_t));
        free_count.store(n + pushed, std::memory_order_release);
        lock.unlock();
    }
    // Tiles waiting in a thread's cache have been popped and count as used until the cache is
    // flushed. Read without the lock, the result is a snapshot.
    uint32_t used() const { return capacity - free_count.load(std::memory_order_acquire); }
    bool all_free() const { return free_count.load(std::memory_order_acquire) == capacity; }
};

// ---- keeping page removal away from allocations ------------------------
//
// Allocations and releases walk page chains and the list table without
// locks. free_unused_tiles frees pages and moves lists, so it raises a
// maintenance flag and waits until no thread is inside such a walk; a walk
// that starts while the flag is up waits for it to drop. Each thread marks
// itself in a slot of its own, so walks share no written memory.

// Free tiles kept by one thread in front of the tile pages, in stack order
// (the last one is given out first), so that most allocations and releases
// take no shared lock. Only the owning thread touches it inside a walk; a
// maintenance gives every cache back to the pages. 256 tiles are about
// 14 KB, what a general allocator keeps per thread and size.
struct TileCache {
    static constexpr uint32_t CAPACITY = 256;
    static constexpr uint32_t BATCH = 128;  // moved to or from the pages at once
    // Entries 0 to count - 1 are valid and allocation takes tiles[count - 1]; entries from count
    // on are stale.
    uint32_t count = 0;
    ImageMapTile* tiles[CAPACITY];
};

// Aligned so that no two threads' slots share a cache line.
struct alignas(64) WalkSlot {
    // 1 while the owning thread is in its outermost walk. The owner writes it and a maintainer on
    // another thread polls it, hence the atomic; depth and maintainer are plain because only the
    // owning thread uses them.
    std::atomic<uint32_t> active{0};
    uint32_t depth = 0;       // nested walks of the owning thread
    bool maintainer = false;  // the owning thread runs the maintenance
    bool in_use = true;
    TileCache cache;
};

// Gives a thread's cached tiles back to the pages of the existing factory.
void flush_thread_cache(TileCache& cache);

// The slots and their lock. A thread's slot record holds the registry, so
// a thread that ends while the process exits (workers detach themselves)
// still finds it when it gives its slot back, after the static is gone.
struct SlotRegistry {
    std::mutex mutex;
    // Records are reused but not erased, so a WalkSlot pointer stays valid for as long as the
    // registry lives; the unique_ptr keeps the record in place when the vector grows. The size
    // follows the largest number of threads that held slots at the same time.
    std::vector<std::unique_ptr<WalkSlot>> slots;
};
const std::shared_ptr<SlotRegistry> s_registry = std::make_shared<SlotRegistry>();
// 1 while a maintenance runs, otherwise 0. It is a flag and not a counter, so two maintenances
// must not overlap: the end of the first would let walks in under the second. free_unused_tiles
// and print_stats hold m_tile_data_lock around theirs.
std::atomic<uint32_t> s_maintenance{0};

// A walk's entry orders its slot's store before its load of the flag. A
// full fence there (a locked instruction) cost more than the rest of a
// cached allocation; where the system offers it, the rare maintenance
// makes every running thread of the process pass a full barrier instead
// (membarrier), and a walk keeps only the compiler's order. The thread
// sanitizer does not know that barrier: its builds keep the fence.
#if defined(__SANITIZE_THREAD__)
#define QD_IMG_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QD_IMG_THREAD_SANITIZER 1
#endif
#endif
// Walk and Maintenance must act on the same answer, which is why it is worked out once and kept. A
// light entry paired with a maintainer that issues no barrier could leave the walk unseen.
bool light_walks()
{
#if defined(QD_IMG_THREAD_SANITIZER)
    return false;
#elif defined(__NR_membarrier)
    static const bool s_light = [] {
        // The query returns a bit mask of supported commands, or a negative value when the call is
        // not available. The process also has to register for the private expedited command before
        // using it, so the answer is true only once that has succeeded.
        const long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    return s_light;
#else
    return false;
#endif
}

// The maintainer's side of a light walk's entry, after raising the flag.
void heavy_barrier()
{
#if defined(__NR_membarrier)
    // Reached only when light_walks said yes. Going on after a failure could mean that a walk
    // whose slot store is not yet visible is overlooked and its pages deleted, so the process
    // stops instead.
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) std::abort();
#endif
}

// Ties a slot to the life of a thread: the destructor runs at thread exit and frees the slot for a
// later thread. A null slot means that the thread never took one.
struct SlotOwner {
    WalkSlot* slot = nullptr;
    std::shared_ptr<SlotRegistry> registry;
    ~SlotOwner()
    {
        if (!slot) return;
        // The thread's free tiles go back inside a walk of its own, so no
        // page release runs meanwhile.
        for (;;) {
            // The slot is marked before the flag is read, so either this thread sees the flag or
            // the maintainer sees the mark. With the flag up the mark is withdrawn before waiting,
            // since the maintainer is itself waiting for it to drop.
            slot->active.store(1, std::memory_order_seq_cst);
            if (s_maintenance.load(std::memory_order_seq_cst) == 0) break;
            slot->active.store(0, std::memory_order_seq_cst);
            while (s_maintenance.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        }
        flush_thread_cache(slot->cache);
        slot->active.store(0, std::memory_order_release);
        {
            // The mark is already down here. Maintenance holds this mutex while it waits for
            // marked slots, so locking it with the mark still up could leave the two threads
            // waiting for each other.
            const std::lock_guard<std::mutex> hold(registry->mutex);
            slot->in_use = false;
        }
        registry.reset();
    }
};
thread_local SlotOwner t_slot_owner;
// The same slot, read on every allocation: a plain pointer in the static
// TLS block needs neither the dynamic TLS lookup nor the owner's guard.
__attribute__((tls_model("initial-exec"))) thread_local WalkSlot* t_slot = nullptr;

WalkSlot* take_slot()
{
    if (t_slot_owner.slot) return t_slot = t_slot_owner.slot;
    SlotRegistry& registry = *s_registry;
    const std::lock_guard<std::mutex> hold(registry.mutex);
    t_slot_owner.registry = s_registry;
    // A slot left by an ended thread is taken over before a new one is made. Its cache needs no
    // reset, because the earlier owner flushed it before clearing in_use.
    for (const std::unique_ptr<WalkSlot>& slot : registry.slots)
        if (!slot->in_use) {
            slot->in_use = true;
            slot->depth = 0;
            slot->maintainer = false;
            t_slot_owner.slot = slot.get();
            return t_slot = slot.get();
        }
    registry.slots.push_back(std::make_unique<WalkSlot>());
    t_slot_owner.slot = registry.slots.back().get();
    return t_slot = t_slot_owner.slot;
}

inline WalkSlot* my_slot()
{
    WalkSlot* slot = t_slot;
    return slot ? slot : take_slot();
}

// Scope guard for code that follows page chains, reads the list table or uses the thread's tile
// cache. While it lives, no other thread deletes pages or moves list entries. The constructor can
// block for the length of a maintenance.
class Walk {
public:
    Walk() : m_slot(my_slot())
    {
        // The maintainer must not wait for the flag it raised itself, so it passes at once and
        // leaves depth alone, which the destructor mirrors. A nested walk is covered by the outer
        // one; waiting there would deadlock, since the maintainer waits for this very slot.
        if (m_slot->maintainer || m_slot->depth++ > 0) return;
        if (light_walks()) {
            // The fence binds only the compiler, so the processor may read the flag before the
            // mark is visible to others. If it read 0 too early, the maintainer's barrier, issued
            // after the flag went up, makes the mark visible before the slots are checked.
            m_slot->active.store(1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (s_maintenance.load(std::memory_order_acquire) == 0) return;
            m_slot->active.store(0, std::memory_order_seq_cst);
            while (s_maintenance.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        }
        // After a wait the mark is set again before the flag is read again. Waiting for the flag
        // to drop and then simply going in could miss a second maintenance that started in
        // between.
        for (;;) {
            m_slot->active.store(1, std::memory_order_seq_cst);
            if (s_maintenance.load(std::memory_order_seq_cst) == 0) return;
            m_slot->active.store(0, std::memory_order_seq_cst);
            while (s_maintenance.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        }
    }
    ~Walk()
    {
        if (m_slot->maintainer) return;
        // Release is enough: the maintainer only needs to see this walk's
        // work done once it reads the slot idle.
        if (--m_slot->depth == 0) m_slot->active.store(0, std::memory_order_release);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    WalkSlot& slot() const { return *m_slot; }

private:
    WalkSlot* m_slot;
};

// Scope guard that gives its thread sole use of pages and lists: once the constructor returns, no
// other thread is in a walk and new walks wait. With `own_slot` false the thread's own slot is
// waited for too, so it must not be inside a walk.
class Maintenance {
public:
    // `own_slot` false when the thread must not take a slot (the factory's
    // destructor may run after the thread's own records are gone).
    explicit Maintenance(const bool& own_slot = true) : m_slot(own_slot ? my_slot() : nullptr)
    {
        // The flag goes up before the slots are read. In the other order a walk could start behind
        // the scan, read 0 and run alongside the maintenance.
        s_maintenance.store(1, std::memory_order_seq_cst);
        if (light_walks()) heavy_barrier();
        if (m_slot) m_slot->maintainer = true;
        // The mutex keeps the vector still during the scan. A thread that wants its first slot
        // meanwhile waits in take_slot, and its walk then reads the flag before going in.
        const std::lock_guard<std::mutex> hold(s_registry->mutex);
        for (const std::unique_ptr<WalkSlot>& slot : s_registry->slots)
            if (slot.get() != m_slot)
                while (slot->active.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
    ~Maintenance()
    {
        if (m_slot) m_slot->maintainer = false;
        s_maintenance.store(0, std::memory_order_seq_cst);
    }
    Maintenance(const Maintenance&) = delete;
    Maintenance& operator=(const Maintenance&) = delete;
    // Every thread's cached tiles back to the pages (or dropped with
    // `keep` false, when the pages are about to go).
    void flush_caches(const bool& keep) const
    {
        // The caches belong to other threads and have no lock. They can be changed here because
        // their owners touch them only inside a walk, and walks are shut out.
        const std::lock_guard<std::mutex> hold(s_registry->mutex);
        for (const std::unique_ptr<WalkSlot>& slot : s_registry->slots)
            if (keep) flush_thread_cache(slot->cache);
            else slot->cache.count = 0;
    }

private:
    WalkSlot* m_slot;
};

void log_error(const char* text)
{
    if (CoreLogHandler::s_main_log_handler.admits(CoreLogHandler::LEVEL_ERROR))
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_ERROR, text);
}

void log_info(const char* text)
{
    // The level is not asked here: print_stats and print_image_stats check it once, before they
    // build any text.
    CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_INFO, text);
}

float to_mib(const uint64_t& bytes)
{
    return static_cast<float>(bytes) * (1.0f / 1048576.0f);
}

} // namespace

// ---- pages -------------------------------------------------------------

struct MemoryPageImageMapTileData {
    FreeStack stack;
    // Walks follow this chain without a lock. It runs in the same order as the list's `pages`
    // vector, which owns the pages, and the last page has a null link.
    std::atomic<MemoryPageImageMapTileData*> next{nullptr};
    std::unique_ptr<unsigned char, AlignedFree> data;
    // Blocks times block size, without the rounding of the allocation. It fits 32 bits because
    // get_list limits a page to MAX_PAGE_BYTES.
    uint32_t total_bytes = 0;
    uint32_t block_size = 0;

    // Null when the memory cannot be had.
    static std::unique_ptr<MemoryPageImageMapTileData> make(const uint32_t& blocks, const uint32_t& block_size)
    {
        std::unique_ptr<MemoryPageImageMapTileData> page(new (std::nothrow) MemoryPageImageMapTileData);
        if (!page || !page->stack.make(blocks)) return nullptr;
        const size_t bytes = size_t(blocks) * block_size;
        // The size given to aligned_alloc is rounded up to a multiple of the alignment: 300 bytes
        // become 427 / 128 * 128 = 384. Only the start of the page is sure to be aligned to 128;
        // later blocks are when the block size is a multiple of it.
        page->data.reset(static_cast<unsigned char*>(std::aligned_alloc(128, (bytes + 127) / 128 * 128)));
        if (!page->data) return nullptr;
        page->total_bytes = static_cast<uint32_t>(bytes);
        page->block_size = block_size;
        return page;
    }
    bool holds(const unsigned char* block) const
    {
        const unsigned char* begin = data.get();
        return block >= begin && block < begin + total_bytes;
    }
    unsigned char* pop()
    {
        uint32_t index;
        return stack.pop(index) ? data.get() + size_t(index) * block_size : nullptr;
    }
};

struct MemoryPageImageMapTile {
    FreeStack stack;
    std::atomic<MemoryPageImageMapTile*> next{nullptr};
    // The tiles of a page are constructed together and live as long as the page. A tile is free
    // when its index is on the stack or its pointer is in a thread's cache; it is not destroyed or
    // built again on reuse.
    std::unique_ptr<ImageMapTile[]> tiles;

    static std::unique_ptr<MemoryPageImageMapTile> make()
    {
        std::unique_ptr<MemoryPageImageMapTile> page(new (std::nothrow) MemoryPageImageMapTile);
        if (!page || !page->stack.make(ImageTileFactory::TILES_PER_PAGE)) return nullptr;
        page->tiles.reset(new (std::nothrow) ImageMapTile[ImageTileFactory::TILES_PER_PAGE]);
        if (!page->tiles) return nullptr;
        return page;
    }
    bool holds(const ImageMapTile* tile) const
    {
        return tile >= tiles.get() && tile < tiles.get() + ImageTileFactory::TILES_PER_PAGE;
    }
};

struct ImageTileCacheAccess {
    static void flush(TileCache& cache);
};

// ---- lifetime ----------------------------------------------------------

std::atomic<ImageTileFactory*> ImageTileFactory::s_factory{nullptr};

namespace {
std::mutex s_factory_mutex;
std::unique_ptr<ImageTileFactory> s_factory_owner;
} // namespace

ImageTileFactory::ImageTileFactory()
    : m_lists(std::make_unique<MemoryPageList[]>(MAX_LIST_COUNT)),
      m_scratch_flags(std::make_unique<unsigned char[]>(TILES_PER_PAGE)),
      m_scratch_indices(std::make_unique<uint32_t[]>(TILES_PER_PAGE))
{
    // Made up front so that take_tiles has a chain to follow. No page lock is needed, as
    // get_factory publishes the factory only after the constructor is done.
    if (MemoryPageImageMapTile* page = new_tile_page()) {
        m_first_tile_page.store(page, std::memory_order_release);
        m_current_tile_page.store(page, std::memory_order_release);
    }
}

ImageTileFactory::~ImageTileFactory()
{
    {
        // Cached free tiles point into the pages about to go.
        const Maintenance maintenance(false);
        maintenance.flush_caches(false);
    }
    m_scratch_flags.reset();
    m_scratch_indices.reset();
    // Tiles hand back the buffers they still hold, so tile pages go first.
    m_first_tile_page.store(nullptr, std::memory_order_release);
    m_current_tile_page.store(nullptr, std::memory_order_release);
    while (!m_tile_pages.empty()) m_tile_pages.pop_back();
    // The lists had to stay usable up to here, since a returned buffer is looked up by its block
    // size and pushed onto its page. The loop covers the whole table, as an entry not in use is
    // simply empty.
    for (uint32_t i = 0; i < MAX_LIST_COUNT; ++i) {
        m_lists[i].first.store(nullptr, std::memory_order_release);
        m_lists[i].current.store(nullptr, std::memory_order_release);
        m_lists[i].pages.clear();
    }
}

void ImageTileFactory::init()
{
    get_factory();
}

ImageTileFactory* ImageTileFactory::get_factory()
{
    // Once the factory exists this load is the whole cost. Acquire pairs with the release store
    // below, so a thread that sees the pointer also sees the finished factory.
    if (ImageTileFactory* factory = s_factory.load(std::memory_order_acquire)) return factory;
    const std::lock_guard<std::mutex> hold(s_factory_mutex);
    if (!s_factory_owner) {
        s_factory_owner.reset(new ImageTileFactory);
        s_factory.store(s_factory_owner.get(), std::memory_order_release);
    }
    return s_factory_owner.get();
}

void ImageTileFactory::destroy()
{
    // The mutex is held during the whole teardown and one thread cannot lock it twice, so calls of
    // get_factory made meanwhile by the tiles have to return from its first load. After destroy,
    // the next get_factory builds a new factory.
    const std::lock_guard<std::mutex> hold(s_factory_mutex);
    // s_factory stays set while the factory is destroyed: its tiles give
    // their buffers back through it.
    s_factory_owner.reset();
    s_factory.store(nullptr, std::memory_order_release);
}

// ---- lists -------------------------------------------------------------

MemoryPageList* ImageTileFactory::get_existing_list(const unsigned& size) const
{
    // Entries below the count are complete, because get_list fills an entry before it raises the
    // count. The scan is linear, so its cost grows with the number of block sizes in use.
    const int32_t count = m_list_count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i)
        if (m_lists[i].block_size.load(std::memory_order_acquire) == size) return &m_lists[i];
    return nullptr;
}

// Searches without a lock and takes m_list_lock only to add a list. Callers must be inside a walk
// and must not keep the pointer beyond it, as free_unused_tiles moves table entries.
MemoryPageList* ImageTileFactory::get_list(const unsigned& size)
{
    int32_t scanned = 0;
    for (;;) {
        const int32_t count = m_list_count.load(std::memory_order_acquire);
        for (int32_t i = scanned; i < count; ++i)
            if (m_lists[i].block_size.load(std::memory_order_acquire) == size) return &m_lists[i];
        scanned = count;
        m_list_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
        // Another thread added a list since the scan, perhaps for this very size. With 5 entries
        // scanned and a count of 6, the next round looks only at entry 5. Without this check one
        // size could get two lists, and released blocks would be searched for in the first alone.
        if (m_list_count.load(std::memory_order_acquire) != count) {
            m_list_lock.unlock();
            continue;
        }
        // A block above 1 GiB would leave no block in a page, and the table
        // has room for 1024 sizes: both are refused.
        if (size == 0 || size > MAX_PAGE_BYTES || count >= static_cast<int32_t>(MAX_LIST_COUNT)) {
            m_list_lock.unlock();
            char text[160];
            if (count >= static_cast<int32_t>(MAX_LIST_COUNT))
                std::snprintf(text, sizeof(text),
                              "ImageTileFactory: no room for a list of %u-byte blocks (%u block sizes in use)\n", size,
                              MAX_LIST_COUNT);
            else
                std::snprintf(text, sizeof(text),
                              "ImageTileFactory: a block of %u bytes does not fit a page of at most 1 GiB\n", size);
            log_error(text);
            return nullptr;
        }
        // Halved until the page fits: a 1 MiB block gets at most 1024 blocks. The product is taken
        // in 64 bits so that it cannot wrap, and the size limit checked above makes the loop stop
        // at one block or more.
        uint32_t blocks = MAX_BLOCKS_PER_PAGE;
        while (uint64_t(size) * blocks > MAX_PAGE_BYTES) blocks /= 2;
        MemoryPageList& list = m_lists[count];
        // Both values are set before the count is raised, because other threads scan up to the
        // count without the lock and must not meet a half-filled entry.
        list.blocks_per_page.store(blocks, std::memory_order_relaxed);
        list.block_size.store(size, std::memory_order_release);
        m_list_count.store(count + 1, std::memory_order_release);
        m_list_lock.unlock();
        return &list;
    }
}

// Tries the page that last had a free block, then goes through the chain from its start, and
// appends a page on reaching the end. Returns null when a new page cannot be had.
unsigned char* ImageTileFactory::take_block(MemoryPageList& list)
{
    if (MemoryPageImageMapTileData* current = list.current.load(std::memory_order_acquire))
        if (unsigned char* block = current->pop()) return block;
    auto append = [&](std::atomic<MemoryPageImageMapTileData*>& link) {
        // One lock serves the chains of all block sizes. The link is tested again under it, as
        // several threads can reach the end of a chain together; the first adds a page and the
        // others use that one.
        m_buffer_page_lock.lock(SysThreadLockBase::DURATION_SHORT);
        if (!link.load(std::memory_order_acquire)) {
            std::unique_ptr<MemoryPageImageMapTileData> page = MemoryPageImageMapTileData::make(
                list.blocks_per_page.load(std::memory_order_relaxed), list.block_size.load(std::memory_order_relaxed));
            if (page) {
                link.store(page.get(), std::memory_order_release);
                list.pages.push_back(std::move(page));
            }
        }
        m_buffer_page_lock.unlock();
        MemoryPageImageMapTileData* made = link.load(std::memory_order_acquire);
        if (!made) {
            char text[160];
            std::snprintf(text, sizeof(text), "ImageTileFactory: out of memory for a page of %u blocks of %u bytes\n",
                          list.blocks_per_page.load(std::memory_order_relaxed),
                          list.block_size.load(std::memory_order_relaxed));
            log_error(text);
        }
        return made;
    };
    MemoryPageImageMapTileData* page = list.first.load(std::memory_order_acquire);
    if (!page && !(page = append(list.first))) return nullptr;
    while (page) {
        if (unsigned char* block = page->pop()) {
            list.current.store(page, std::memory_order_release);
            return block;
        }
        // A page that was just appended can be used up by other threads before this one pops from
        // it. The loop then simply moves on and may append again.
        MemoryPageImageMapTileData* next = page->next.load(std::memory_order_acquire);
        if (!next && !(next = append(page->next))) return nullptr;
        page = next;
    }
    return nullptr;
}

// The page is found by address, so the cost grows with the chain. The index is the distance from
// the page's start divided by the block size: offset 192 with 64-byte blocks is index 3. False
// means that no page of this list holds the address.
bool ImageTileFactory::give_block(MemoryPageList& list, unsigned char* block)
{
    for (MemoryPageImageMapTileData* page = list.first.load(std::memory_order_acquire); page;
         page = page->next.load(std::memory_order_acquire))
        if (page->holds(block)) {
            page->stack.push(static_cast<uint32_t>((block - page->data.get()) / page->block_size));
            return true;
        }
    return false;
}

// ---- tiles and buffers -------------------------------------------------

MemoryPageImageMapTile* ImageTileFactory::new_tile_page()
{
    std::unique_ptr<MemoryPageImageMapTile> page = MemoryPageImageMapTile::make();
    if (!page) {
        log_error("ImageTileFactory: out of memory for a page of 131072 tiles\n");
        return nullptr;
    }
    // The order of this vector is the order of the next links. Outside the constructor the caller
    // holds m_tile_page_lock, as the vector has no protection of its own.
    m_tile_pages.push_back(std::move(page));
    return m_tile_pages.back().get();
}

MemoryPageImageMapTile* ImageTileFactory::get_tile_page(const ImageMapTile* tile) const
{
    for (MemoryPageImageMapTile* page = m_first_tile_page.load(std::memory_order_acquire); page;
         page = page->next.load(std::memory_order_acquire))
        if (page->holds(tile)) return page;
    return nullptr;
}

// Fills `out` from a single page, so it can return fewer than wanted although other pages have
// more. At most BATCH are given, the size of the local index array. 0 means that no page had a
// free tile and none could be added.
unsigned ImageTileFactory::take_tiles(ImageMapTile** out, const unsigned& wanted)
{
    uint32_t indices[TileCache::BATCH];
    const uint32_t n = std::min<uint32_t>(wanted, TileCache::BATCH);
    auto take = [&](MemoryPageImageMapTile& page) {
        const uint32_t taken = page.stack.pop_many(indices, n);
        for (uint32_t i = 0; i < taken; ++i) out[i] = page.tiles.get() + indices[i];
        return taken;
    };
    if (MemoryPageImageMapTile* current = m_current_tile_page.load(std::memory_order_acquire))
        if (const uint32_t taken = take(*current)) return taken;
    MemoryPageImageMapTile* page = m_first_tile_page.load(std::memory_order_acquire);
    while (page) {
        if (const uint32_t taken = take(*page)) {
            m_current_tile_page.store(page, std::memory_order_release);
            return taken;
        }
        MemoryPageImageMapTile* next = page->next.load(std::memory_order_acquire);
        if (!next) {
            m_tile_page_lock.lock(SysThreadLockBase::DURATION_SHORT);
            if (!page->next.load(std::memory_order_acquire))
                if (MemoryPageImageMapTile* made = new_tile_page()) page->next.store(made, std::memory_order_release);
            m_tile_page_lock.unlock();
            next = page->next.load(std::memory_order_acquire);
            if (!next) return 0;
        }
        page = next;
    }
    return 0;
}

void ImageTileFactory::give_tiles(ImageMapTile* const* tiles, const unsigned& count) const
{
    uint32_t indices[TileCache::CAPACITY];
    // The inner loop advances i while the tiles belong to the same page: tiles of pages A, A, B
    // give two rounds with runs of 2 and 1. A pointer that no page holds is skipped by the else
    // branch, without which i would stand still.
    for (unsigned i = 0; i < count;) {
        // Each run of tiles of one page goes back under one lock, first one first.
        MemoryPageImageMapTile* page = get_tile_page(tiles[i]);
        uint32_t run = 0;
        for (; i < count && run < TileCache::CAPACITY && page && page->holds(tiles[i]); ++i)
            indices[run++] = static_cast<uint32_t>(tiles[i] - page->tiles.get());
        if (page) page->stack.push_many(indices, run);
        else ++i;
    }
}

ImageMapTile* ImageTileFactory::allocate_tile()
{
    const Walk walk;
    TileCache& cache = walk.slot().cache;
    // A refill takes a page's lock once for up to 128 tiles. It waits until the cache is empty
    // because take_tiles writes from tiles[0] on. If the count is still 0 afterwards, the caller
    // gets null.
    if (cache.count == 0) cache.count = take_tiles(cache.tiles, TileCache::BATCH);
    return cache.count != 0 ? cache.tiles[--cache.count] : nullptr;
}

// Must run inside a walk, as it searches the list table and a page chain. The tile's memory size
// is what leads back to the right list, so it has to be the same as when the buffer was taken.
void ImageTileFactory::give_buffer(ImageMapTile* tile)
{
    unsigned char* data = tile->m_data.load(std::memory_order_acquire);
    if (!data) return;
    if (MemoryPageList* list = get_existing_list(tile->get_memory_size())) give_block(*list, data);
    tile->m_data.store(nullptr, std::memory_order_release);
}

void ImageTileFactory::free_tile(ImageMapTile* tile)
{
    if (!tile) return;
    const Walk walk;
    // The buffer goes back now and does not wait with the tile in the cache. A tile handed out
    // again must hold none, because allocate_tile_buffer leaves a tile that already has a buffer
    // alone.
    give_buffer(tile);
    // A tile from outside the pages gives up its buffer but is not cached, otherwise allocate_tile
    // would later hand it out as one of the factory's own.
    if (!get_tile_page(tile)) return;
    TileCache& cache = walk.slot().cache;
    if (cache.count == TileCache::CAPACITY) {
        // The oldest half goes back to the pages; the newest stay next in line.
        give_tiles(cache.tiles, TileCache::BATCH);
        std::memmove(cache.tiles, cache.tiles + TileCache::BATCH,
                     (TileCache::CAPACITY - TileCache::BATCH) * sizeof(ImageMapTile*));
        // A full cache of 256 drops to 128 and the new tile makes 129, so the next 127 releases
        // need no page lock.
        cache.count -= TileCache::BATCH;
    }
    cache.tiles[cache.count++] = tile;
}

void ImageTileCacheAccess::flush(TileCache& cache)
{
    // The cache ends up empty in both cases. Without a factory there are no pages to take the
    // tiles, so the pointers are just dropped.
    if (cache.count == 0) return;
    if (const ImageTileFactory* factory = ImageTileFactory::get_existing_factory())
        factory->give_tiles(cache.tiles, cache.count);
    cache.count = 0;
}

namespace {
void flush_thread_cache(TileCache& cache)
{
    ImageTileCacheAccess::flush(cache);
}
} // namespace

void ImageTileFactory::allocate_tile_buffer(ImageMapTile* tile, const bool& clear)
{
    // Tested here without the lock and again under it, as two threads may ask for the same tile's
    // buffer and only one block may be attached.
    if (!tile || tile->has_data_buffer()) return;
    const Walk walk;
    tile->m_lock.lock(SysThreadLockBase::DURATION_SHORT);
    if (!tile->has_data_buffer()) {
        MemoryPageList* list = get_list(tile->get_memory_size());
        if (unsigned char* block = list ? take_block(*list) : nullptr) {
            // A uniform tile has one value and no buffer, so the new buffer has to start out
            // filled with that value. Zero and NaN take the other branch: the block is zeroed if
            // `clear` is set and otherwise keeps what its last user left in it.
            const float value = tile->m_value;
            if (tile->is_uniform() && value != 0.0f && !std::isnan(value))
                tile->fill_block(block, value);
            else if (clear)
                std::memset(block, 0, tile->get_memory_size());
            // The data pointer is published last, so a thread that sees it also sees the filled
            // block and the dropped uniform flag. When no block could be had, neither is touched
            // and the tile stays as it was.
            tile->m_uniform.store(false, std::memory_order_release);
            tile->m_data.store(block, std::memory_order_release);
        }
    }
    tile->m_lock.unlock();
}

void ImageTileFactory::free_tile_buffer(ImageMapTile* tile)
{
    if (!tile || !tile->has_data_buffer()) return;
    const Walk walk;
    tile->m_lock.lock(SysThreadLockBase::DURATION_SHORT);
    // give_buffer reads the pointer again, so a buffer that another thread released through this
    // method before the lock was taken is not given back twice.
    give_buffer(tile);
    tile->m_lock.unlock();
}

// The block is not cleared and no tile refers to it. Null means that get_list refused the size or
// that no page could be had.
unsigned char* ImageTileFactory::allocate_temp_data(const unsigned& size)
{
    const Walk walk;
    MemoryPageList* list = get_list(size);
    return list ? take_block(*list) : nullptr;
}

// ---- maintenance -------------------------------------------------------

unsigned ImageTileFactory::remove_free_pages(MemoryPageList& list)
{
    // Pages are deleted outright here, so walks must be shut out. The links are then rebuilt from
    // the vector, and `current` goes back to the first page because it may have named a deleted
    // one.
    const size_t before = list.pages.size();
    std::erase_if(list.pages, [](const std::unique_ptr<MemoryPageImageMapTileData>& page) { return page->stack.all_free(); });
    const unsigned removed = static_cast<unsigned>(before - list.pages.size());
    if (removed == 0) return 0;
    for (size_t i = 0; i < list.pages.size(); ++i)
        list.pages[i]->next.store(i + 1 < list.pages.size() ? list.pages[i + 1].get() : nullptr,
                                  std::memory_order_release);
    list.first.store(list.pages.empty() ? nullptr : list.pages.front().get(), std::memory_order_release);
    list.current.store(list.first.load(std::memory_order_relaxed), std::memory_order_release);
    return removed;
}

void ImageTileFactory::free_unused_tiles(const bool& compact_lists)
{
    // Taken before the flag goes up, so walks carry on while this thread waits for a holder of
    // lock_tile_data.
    m_tile_data_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    {
        const Maintenance maintenance;
        // The caches are emptied first: a tile kept in one counts as used and would stop its page
        // from being all free.
        maintenance.flush_caches(true);
        const int32_t count = m_list_count.load(std::memory_order_acquire);
        unsigned removed = 0;
        for (int32_t i = 0; i < count; ++i) removed += remove_free_pages(m_lists[i]);

        bool tile_pages_removed = false;
        // Page 0 is kept even when it is free, so m_first_tile_page needs no update. Going
        // backwards, an erase shifts only pages that were already looked at.
        for (size_t i = m_tile_pages.size(); i-- > 1;)
            if (m_tile_pages[i]->stack.all_free()) {
                m_tile_pages.erase(m_tile_pages.begin() + static_cast<std::ptrdiff_t>(i));
                tile_pages_removed = true;
            }
        if (tile_pages_removed) {
            for (size_t i = 0; i < m_tile_pages.size(); ++i)
                m_tile_pages[i]->next.store(i + 1 < m_tile_pages.size() ? m_tile_pages[i + 1].get() : nullptr,
                                            std::memory_order_release);
            m_current_tile_page.store(m_first_tile_page.load(std::memory_order_relaxed), std::memory_order_release);
            ++removed;
        }

        if (compact_lists)
            for (int32_t i = 0; i < count; ++i) removed += compact(m_lists[i]);

        if (removed != 0) {
            int32_t n = m_list_count.load(std::memory_order_relaxed);
            // With lists A, empty, C, the list C moves to entry 1, n drops to 2 and C is examined
            // next. If the empty list is itself the last one, only n drops. Relaxed stores are
            // enough, as walks cannot read the table until the flag is lowered.
            for (int32_t i = 0; i < n;) {
                MemoryPageList& list = m_lists[i];
                if (!list.pages.empty()) {
                    ++i;
                    continue;
                }
                // The last list moves into the gap and is looked at in turn.
                MemoryPageList& last = m_lists[n - 1];
                if (&last != &list) {
                    list.block_size.store(last.block_size.load(std::memory_order_relaxed), std::memory_order_relaxed);
                    list.blocks_per_page.store(last.blocks_per_page.load(std::memory_order_relaxed),
                                               std::memory_order_relaxed);
                    list.first.store(last.first.load(std::memory_order_relaxed), std::memory_order_relaxed);
                    list.current.store(last.current.load(std::memory_order_relaxed), std::memory_order_relaxed);
                    list.pages = std::move(last.pages);
                }
                last.pages.clear();
                last.first.store(nullptr, std::memory_order_relaxed);
                last.current.store(nullptr, std::memory_order_relaxed);
                last.block_size.store(0, std::memory_order_relaxed);
                --n;
            }
            m_list_count.store(n, std::memory_order_release);
        }
    }
    m_tile_data_lock.unlock();
}

namespace {
typedef CoreHashTable<unsigned char*, ImageMapTile*> BufferTiles;
} // namespace

unsigned ImageTileFactory::compact(MemoryPageList& list)
{
    if (list.pages.size() < 2) return 0;
    uint64_t free_blocks = 0;
    for (const auto& page : list.pages) free_blocks += page->stack.free_count.load(std::memory_order_relaxed);
    // Fewer free blocks than one page holds cannot empty a page: with 8 blocks per page, 3 and 4
    // free ones make 7 and nothing is moved. The pages of a list share one capacity, so the first
    // speaks for the rest.
    if (free_blocks < list.pages.front()->stack.capacity) return 0;

    const uint32_t size = list.block_size.load(std::memory_order_relaxed);
    BufferTiles lookup;
    // A block does not record its owner, so this builds the way back from a buffer's address to
    // its tile. Here a scratch flag of 1 marks a free tile; move_page_contents later uses the same
    // array with 1 for a used block.
    for (const auto& tile_page : m_tile_pages) {
        std::memset(m_scratch_flags.get(), 0, TILES_PER_PAGE);
        const uint32_t free_count = tile_page->stack.free_count.load(std::memory_order_relaxed);
        for (uint32_t k = 0; k < free_count; ++k) m_scratch_flags[tile_page->stack.indices[k]] = 1;
        for (uint32_t i = 0; i < TILES_PER_PAGE; ++i) {
            ImageMapTile& tile = tile_page->tiles[i];
            // Free tiles hold no buffer; only tiles in use have a channel to ask for the size.
            if (m_scratch_flags[i] || !tile.has_data_buffer() || tile.get_memory_size() != size) continue;
            lookup.set(tile.get_data(), &tile);
        }
    }

    unsigned freed = 0;
    // Each round moves from the emptiest partly used page to the fullest. Either the source
    // becomes empty and is deleted, or the destination becomes full and is no longer a candidate,
    // so the partial pages dwindle and the loop ends. On a tie the earlier page is chosen, and the
    // loop stops when both choices name one page.
    for (;;) {
        MemoryPageImageMapTileData* source = nullptr;
        MemoryPageImageMapTileData* destination = nullptr;
        for (const auto& page : list.pages) {
            const uint32_t free_count = page->stack.free_count.load(std::memory_order_relaxed);
            const uint32_t capacity = page->stack.capacity;
            if (free_count != 0 && free_count != capacity &&
                (!source || free_count > source->stack.free_count.load(std::memory_order_relaxed)))
                source = page.get();
            if (free_count != 0 && free_count != capacity &&
                (!destination || page->stack.used() > destination->stack.used()))
                destination = page.get();
        }
        if (!source || !destination || source == destination) break;
        if (move_page_contents(*source, *destination, &lookup)) {
            freed += remove_free_pages(list);
            if (list.pages.empty()) break;
        }
    }
    return freed;
}

// Returns true when the source is left empty. With 3 used blocks in the source and 2 free ones in
// the destination, it moves 2, fills the destination and returns false. `lookup_data` must point
// to a BufferTiles table, a type local to these sources.
bool ImageTileFactory::move_page_contents(MemoryPageImageMapTileData& source, MemoryPageImageMapTileData& destination,
                                          void* lookup_data)
{
    BufferTiles& lookup = *static_cast<BufferTiles*>(lookup_data);
    const uint32_t capacity = source.stack.capacity;
    // Both scratch arrays have TILES_PER_PAGE entries, so the capacity of a buffer page must not
    // exceed that.
    std::memset(m_scratch_flags.get(), 1, capacity);
    uint32_t source_free = source.stack.free_count.load(std::memory_order_relaxed);
    for (uint32_t k = 0; k < source_free; ++k) m_scratch_flags[source.stack.indices[k]] = 0;
    uint32_t used = 0;
    for (uint32_t i = 0; i < capacity; ++i)
        if (m_scratch_flags[i]) m_scratch_indices[used++] = i;

    uint32_t destination_free = destination.stack.free_count.load(std::memory_order_relaxed);
    const uint32_t moves = std::min(used, destination_free);
    const uint32_t block = source.block_size;
    for (uint32_t m = 0; m < moves; ++m) {
        const uint32_t from = m_scratch_indices[m];
        // The stacks are changed directly through local counts, without their locks, which only
        // works while walks are shut out. The real counts are stored after the loop.
        source.stack.indices[source_free++] = from;
        const uint32_t to = destination.stack.indices[--destination_free];
        unsigned char* old_address = source.data.get() + size_t(from) * block;
        unsigned char* new_address = destination.data.get() + size_t(to) * block;
        std::memcpy(new_address, old_address, block);
        if (ImageMapTile* const* tile = lookup.find(old_address)) {
            // Copied out before the table is changed, as `tile` points into the table. The entry
            // is then moved to the new address so that the table keeps matching the pages.
            ImageMapTile* owner = *tile;
            owner->m_data.store(new_address, std::memory_order_release);
            lookup.remove(old_address);
            lookup.set(new_address, owner);
        }
    }
    source.stack.free_count.store(source_free, std::memory_order_release);
    destination.stack.free_count.store(destination_free, std::memory_order_release);
    return moves == used;
}

void ImageTileFactory::lock_tile_data()
{
    // Keeps free_unused_tiles out and with it compact, so buffers are not moved to other addresses
    // before unlock_tile_data. Allocations and releases are not held up.
    m_tile_data_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
}

void ImageTileFactory::unlock_tile_data()
{
    m_tile_data_lock.unlock();
}

// Counts whole pages, free tiles and blocks included, so releasing a tile does not lower the
// figure; removing pages in free_unused_tiles does.
uint64_t ImageTileFactory::get_memory_usage() const
{
    const Walk walk;
    uint64_t bytes = 0;
    for (MemoryPageImageMapTile* page = m_first_tile_page.load(std::memory_order_acquire); page;
         page = page->next.load(std::memory_order_acquire))
        bytes += uint64_t(page->stack.capacity) * sizeof(ImageMapTile);
    const int32_t count = m_list_count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i)
        for (MemoryPageImageMapTileData* page = m_lists[i].first.load(std::memory_order_acquire); page;
             page = page->next.load(std::memory_order_acquire))
            bytes += page->total_bytes;
    return bytes;
}

bool ImageTileFactory::get_list_info(const unsigned& size, ListInfo& info) const
{
    const Walk walk;
    const MemoryPageList* list = get_existing_list(size);
    // `info` is left untouched when there is no list for this size; unlike get_list, the query
    // does not add one.
    if (!list) return false;
    info = ListInfo();
    info.block_size = list->block_size.load(std::memory_order_acquire);
    info.blocks_per_page = list->blocks_per_page.load(std::memory_order_acquire);
    for (MemoryPageImageMapTileData* page = list->first.load(std::memory_order_acquire); page;
         page = page->next.load(std::memory_order_acquire)) {
        ++info.page_count;
        // Each page is read at a slightly different moment, so the sum is approximate while other
        // threads allocate or release.
        info.used_blocks += page->stack.used();
    }
    return true;
}

unsigned ImageTileFactory::get_tile_page_count() const
{
    const Walk walk;
    unsigned count = 0;
    for (MemoryPageImageMapTile* page = m_first_tile_page.load(std::memory_order_acquire); page;
         page = page->next.load(std::memory_order_acquire))
        ++count;
    return count;
}

// ---- images and statistics ---------------------------------------------

void ImageTileFactory::notify_image(const ImageMap* image)
{
    m_image_lock.lock(SysThreadLockBase::DURATION_SHORT);
    // Duplicates are not looked for: an image added twice needs two calls of denotify_image, which
    // removes one entry at a time.
    m_images.add(image);
    m_image_lock.unlock();
}

void ImageTileFactory::denotify_image(const ImageMap* image)
{
    m_image_lock.lock(SysThreadLockBase::DURATION_SHORT);
    const unsigned count = m_images.get_count();
    for (unsigned i = 0; i < count; ++i)
        if (m_images[i] == image) {
            // The last image fills the gap, so the order is not kept: taking B out of A, B, C, D
            // leaves A, D, C. An image that is not listed changes nothing.
            m_images[i] = m_images[count - 1];
            m_images.set_count(count - 1);
            break;
        }
    m_image_lock.unlock();
}

unsigned ImageTileFactory::get_image_count() const
{
    m_image_lock.lock(SysThreadLockBase::DURATION_SHORT);
    const unsigned count = m_images.get_count();
    m_image_lock.unlock();
    return count;
}

namespace {

// Serves both kinds of page, which share `stack` and `next`. `size` is the number printed in the
// heading and, for tiles, also the bytes per tile, as a tile page has no total_bytes.
template <class Page>
void print_pages(const char* name, const uint32_t& size, Page* first, const char* empty_name)
{
    uint32_t pages = 0, used = 0, capacity = 0;
    uint64_t bytes = 0;
    for (Page* page = first; page; page = page->next.load(std::memory_order_acquire)) {
        ++pages;
        used += page->stack.used();
        capacity += page->stack.capacity;
        if constexpr (std::is_same_v<Page, MemoryPageImageMapTile>)
            bytes += uint64_t(page->stack.capacity) * size;
        else
            bytes += page->total_bytes;
    }
    char text[256];
    if (pages == 0) {
        std::snprintf(text, sizeof(text), "%s<> empty", empty_name);
        log_info(text);
    } else {
        std::snprintf(text, sizeof(text), "%s<%d> pages[%d] [%d/%d] mem[%0.2fmb]\n", name, static_cast<int>(size),
                      static_cast<int>(pages), static_cast<int>(used), static_cast<int>(capacity),
                      static_cast<double>(to_mib(bytes)));
        // The tile summary is followed by an empty line.
        if constexpr (std::is_same_v<Page, MemoryPageImageMapTile>) std::strncat(text, "\n", sizeof(text) - std::strlen(text) - 1);
        log_info(text);
    }
    for (Page* page = first; page; page = page->next.load(std::memory_order_acquire)) {
        // all_free is asked first, because a wholly free page also has a non-zero free count and
        // would otherwise be shown as partial.
        const char* state = page->stack.all_free() ? "empty"
                            : page->stack.free_count.load(std::memory_order_acquire) != 0 ? "partial"
                                                                                          : "full";
        std::snprintf(text, sizeof(text), "\t%s[%d/%d] %s\n", "", static_cast<int>(page->stack.used()),
                      static_cast<int>(page->stack.capacity), state);
        log_info(text);
    }
}

} // namespace

void ImageTileFactory::print_stats() const
{
    if (!CoreLogHandler::s_main_log_handler.admits(CoreLogHandler::LEVEL_INFO)) return;
    // Tiles cached by threads are free: they go back first to be counted so.
    m_tile_data_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    {
        const Maintenance maintenance;
        maintenance.flush_caches(true);
    }
    m_tile_data_lock.unlock();
    // The pages are read in an ordinary walk after the maintenance has ended. Other threads may
    // already be filling their caches again, so the figures are close but not exact.
    const Walk walk;
    print_pages("tiles", sizeof(ImageMapTile), m_first_tile_page.load(std::memory_order_acquire), "tiles");
    const int32_t count = m_list_count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i)
        print_pages("tile data", m_lists[i].block_size.load(std::memory_order_acquire),
                    m_lists[i].first.load(std::memory_order_acquire), "tile data");
}

void ImageTileFactory::print_image_stats() const
{
    if (!CoreLogHandler::s_main_log_handler.admits(CoreLogHandler::LEVEL_INFO)) return;
    // Held through the whole loop, so an image that calls denotify_image waits until the printing
    // is done and is not read after it has left the list.
    m_image_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    char text[256];
    std::snprintf(text, sizeof(text), "Images[%u]....................\n", m_images.get_count());
    log_info(text);
    for (const ImageMap* image : m_images) {
        ImageMap::Stats stats;
        image->get_stats(stats);
        std::snprintf(text, sizeof(text),
                      "\t{%p}(%0.2fmb) channels[%d]\n\ttiles{ %d(with-data)/%d(occupied)/%d(total)\n",
                      static_cast<const void*>(image), static_cast<double>(stats.memory_mb),
                      static_cast<int>(stats.channel_count), static_cast<int>(stats.data_tile_count),
                      static_cast<int>(stats.occupied_tile_count), static_cast<int>(stats.tile_count));
        log_info(text);
    }
    m_image_lock.unlock();
}
