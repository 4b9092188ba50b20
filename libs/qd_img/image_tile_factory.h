#pragma once
// ImageTileFactory: the one process-wide allocator of image tiles and of
// their sample buffers.
//
// - Tiles come from pages of 131072 tile objects, buffers from pages of
//   equally sized blocks, one list of pages per block size (at most 1024
//   sizes). A page hands out indices from a stack of free ones, so a fresh
//   page gives its blocks in ascending order and a freed block is the next
//   one its page gives out.
// - A list's pages hold 16384 blocks, halved until a page is at most 1 GiB.
//   A block larger than 1 GiB, a 1025th block size and a page the system
//   cannot allocate are logged as errors; the allocation then gives null
//   (tile operations keep such a tile uniform).
// - Each thread keeps up to 256 free tiles in front of the tile pages and
//   moves them to and from a page 128 at a time, under the page's lock. The
//   order is the pages' own: a thread's freed tile is the next one it gets.
//   free_unused_tiles and print_stats first give every thread's kept tiles
//   back, and a thread that ends gives its own back.
// - Any thread may allocate and free at once. free_unused_tiles gives back
//   pages that became entirely free and may move the list table: it waits
//   until no thread is inside an allocation or a release and keeps new ones
//   out while it works. lock_tile_data keeps free_unused_tiles out.
// - Compaction (free_unused_tiles(true)) moves buffers between pages and
//   re-points their tiles; nothing may use those buffers meanwhile.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"

class ImageMap;
class ImageMapTile;
struct MemoryPageImageMapTileData;
struct MemoryPageImageMapTile;

// The pages of one block size.
struct MemoryPageList {
    std::atomic<MemoryPageImageMapTileData*> first{nullptr};
    std::atomic<MemoryPageImageMapTileData*> current{nullptr};
    std::atomic<uint32_t> block_size{0};
    std::atomic<uint32_t> blocks_per_page{0};
    // Owns the pages of the chain, in chain order.
    std::vector<std::unique_ptr<MemoryPageImageMapTileData>> pages;
};

class ImageTileFactory {
public:
    static constexpr uint32_t TILES_PER_PAGE = 131072;
    static constexpr uint32_t MAX_BLOCKS_PER_PAGE = 16384;
    static constexpr uint64_t MAX_PAGE_BYTES = 1073741824;  // 1 GiB
    static constexpr uint32_t MAX_LIST_COUNT = 1024;

    ~ImageTileFactory();
    ImageTileFactory(const ImageTileFactory&) = delete;
    ImageTileFactory& operator=(const ImageTileFactory&) = delete;

    // Creates the factory when there is none (safe from any thread).
    static void init();
    // The factory, created first when there is none.
    static ImageTileFactory* get_factory();
    // The factory or null; creates nothing.
    static ImageTileFactory* get_existing_factory() { return s_factory.load(std::memory_order_acquire); }
    // Destroys the factory (no tile may be in use by then).
    static void destroy();

    // A free tile as its last user left it; the caller initialises it.
    // Null only when a new tile page cannot be allocated.
    ImageMapTile* allocate_tile();
    // Gives the tile's buffer back, then the tile.
    void free_tile(ImageMapTile* tile);
    // Gives a tile without buffer one of its size: its uniform value
    // (when neither zero nor NaN) in every sample, border included, else
    // zeros when `clear`. The tile stops being uniform. Nothing when the
    // tile has a buffer or no block can be had.
    void allocate_tile_buffer(ImageMapTile* tile, const bool& clear);
    void free_tile_buffer(ImageMapTile* tile);
    // One block of `size` bytes, handed back when a tile that adopted it
    // as its buffer releases that buffer. Null when refused.
    unsigned char* allocate_temp_data(const unsigned& size);

    // Gives back entirely free pages (never the first tile page); with
    // `compact`, first moves buffers out of sparsely used pages.
    void free_unused_tiles(const bool& compact);
    void lock_tile_data();
    void unlock_tile_data();
    // Bytes of the tile arrays and buffer pages.
    uint64_t get_memory_usage() const;

    void notify_image(const ImageMap* image);
    void denotify_image(const ImageMap* image);
    unsigned get_image_count() const;
    void print_stats() const;
    void print_image_stats() const;

    // What a list of a block size looks like (for statistics and tests):
    // pages, blocks in use, blocks per page; false when there is no list.
    struct ListInfo {
        uint32_t block_size = 0;
        uint32_t blocks_per_page = 0;
        uint32_t page_count = 0;
        uint32_t used_blocks = 0;
    };
    bool get_list_info(const unsigned& size, ListInfo& info) const;
    unsigned get_list_count() const { return static_cast<unsigned>(m_list_count.load(std::memory_order_acquire)); }
    unsigned get_tile_page_count() const;

private:
    ImageTileFactory();
    friend class ImageMapTile;
    friend struct ImageTileFactoryTestAccess;
    friend struct ImageTileCacheAccess;

    MemoryPageList* get_list(const unsigned& size);
    MemoryPageList* get_existing_list(const unsigned& size) const;
    unsigned char* take_block(MemoryPageList& list);
    bool give_block(MemoryPageList& list, unsigned char* block);
    void give_buffer(ImageMapTile* tile);
    unsigned remove_free_pages(MemoryPageList& list);
    unsigned compact(MemoryPageList& list);
    bool move_page_contents(MemoryPageImageMapTileData& source, MemoryPageImageMapTileData& destination,
                            void* lookup);
    MemoryPageImageMapTile* new_tile_page();
    MemoryPageImageMapTile* get_tile_page(const ImageMapTile* tile) const;
    // Up to `wanted` free tiles off a page, in the order it gives them.
    unsigned take_tiles(ImageMapTile** out, const unsigned& wanted);
    void give_tiles(ImageMapTile* const* tiles, const unsigned& count) const;

    static std::atomic<ImageTileFactory*> s_factory;

    mutable SysThreadLock m_image_lock;
    SysThreadLock m_list_lock;
    mutable SysThreadLockRecursive m_tile_data_lock;
    SysThreadLock m_buffer_page_lock;
    SysThreadLock m_tile_page_lock;
    CoreVector<const ImageMap*> m_images;
    std::unique_ptr<MemoryPageList[]> m_lists;
    std::atomic<int32_t> m_list_count{0};
    std::atomic<MemoryPageImageMapTile*> m_first_tile_page{nullptr};
    std::atomic<MemoryPageImageMapTile*> m_current_tile_page{nullptr};
    std::vector<std::unique_ptr<MemoryPageImageMapTile>> m_tile_pages;
    std::unique_ptr<unsigned char[]> m_scratch_flags;
    std::unique_ptr<uint32_t[]> m_scratch_indices;
};
