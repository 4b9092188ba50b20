#pragma once
// ImageMapTileTree: finds a channel's tile by its tile column and row
// without a dense grid. A binary tree of boxes over the tiles' coordinates,
// rebuilt whenever the channel's tile list changes.
//
// - find_tile_index gives the tile's position in the list the tree was
//   built from; among tiles that share coordinates, the first in the list.
//   All bits set when there is none.
// - Tiles whose places fill a dense enough box also get a grid of list
//   positions, looked up directly; it gives the tree's answers.
// - Lookups take no lock and may run while another thread rebuilds or
//   clears the tree: a replaced node array is freed only once no lookup can
//   still be reading it. A lookup writes only its own thread's record, so
//   lookups on many threads share no written memory. A ReadScope around
//   many lookups makes that record once for all of them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_system/sys_lock.h"

class ImageMapTile;

class ImageMapTileTree {
public:
    static constexpr uint32_t NONE = 0xFFFFFFFFu;

    struct Node {
        RUzuzBbox2<float> box;  // tile columns and rows below the node, inclusive
        uint32_t first = NONE;  // first child; NONE for a leaf
        uint32_t second = 0;    // second child; for a leaf, its tile's list position
    };

    // Marks the calling thread as reading trees until it ends; nests.
    class ReadScope {
    public:
        ReadScope();
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
    };

    ImageMapTileTree() = default;
    virtual ~ImageMapTileTree();
    ImageMapTileTree(const ImageMapTileTree&) = delete;
    ImageMapTileTree& operator=(const ImageMapTileTree&) = delete;

    void build(CoreVector<ImageMapTile*> tiles);
    uint32_t find_tile_index(const int& tile_x, const int& tile_y) const;
    void clear();

    // Nodes in use: 2n - 1 over n tiles, 0 when empty.
    uint32_t get_node_count() const;

private:
    struct Nodes {
        uint32_t count = 0;
        std::unique_ptr<Node[]> nodes;
        // The grid: columns [grid_x, grid_x + grid_width), rows likewise.
        std::unique_ptr<uint32_t[]> grid;
        int64_t grid_x = 0, grid_y = 0, grid_width = 0, grid_height = 0;
        uint64_t retired_at = 0;  // the retirement that replaced it
    };
    // Adds the grid when the tiles' places fill their box densely enough.
    static void make_grid(const CoreVector<ImageMapTile*>& tiles, Nodes& nodes);
    // Publishes `next` (may be null) and frees what no lookup can hold.
    void replace(std::unique_ptr<Nodes> next);

    std::unique_ptr<Nodes> m_current;
    std::vector<std::unique_ptr<Nodes>> m_retired;
    std::atomic<Nodes*> m_published{nullptr};
    SysThreadLock m_build_lock;
};
