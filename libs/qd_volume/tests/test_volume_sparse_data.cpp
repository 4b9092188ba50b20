// The sparse density volume: its records and paged pools, the data object's
// copies, moves, cleanup, box and memory, and filling it from a callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_volume/volume_sparse/volume_sparse_data.h"
#include "volume_sparse_test_fields.h"

namespace {

TEST(VolumeSparseRecords, TileSamplesCornersAndConstancy)
{
    // VOXEL_SIZE is one seventh, the edge of a voxel in units of its tile. UVW_TO_VOXEL stops just
    // short of 7: a position of 1 scales to 6.9993 and truncates to voxel 6, whose far sample is
    // 7, the last of the 8 on an axis. A factor of exactly 7 would ask for sample 8.
    EXPECT_FLOAT_EQ(VolumeSparseConst::VOXEL_SIZE, 0.14285715f);
    EXPECT_FLOAT_EQ(VolumeSparseConst::UVW_TO_VOXEL, 6.9993f);
    VolumeSparseTile tile;
    EXPECT_TRUE(tile.is_constant());
    tile.set_value(4, 5, 6, 77);
    // Samples are not stored row by row. The two low bits of x, y and z place a sample inside a
    // 4x4x4 block and the high bits pick the block. Here x = 4 adds 64, y = 5 adds 4 + 128 and z =
    // 6 adds 32 + 256, in sum 484, where plain rows would give 428.
    EXPECT_EQ(tile.values[484], 77);
    EXPECT_EQ(tile.get_value(4, 5, 6), 77);
    EXPECT_FALSE(tile.is_constant());
    // Coordinates, then the expected offset. A 7 sets all three bits of its axis, so x adds 1 + 2
    // + 64 = 67, y adds 4 + 8 + 128 = 140 and z adds 16 + 32 + 256 = 304. The axes simply add up,
    // as in 67 + 140 = 207, and the far corner ends at 511.
    const unsigned corners[8][4] = {{0, 0, 0, 0},   {7, 0, 0, 67},  {0, 7, 0, 140}, {7, 7, 0, 207},
                                    {0, 0, 7, 304}, {7, 0, 7, 371}, {0, 7, 7, 444}, {7, 7, 7, 511}};
    for (const auto& c : corners) {
        VolumeSparseTile t;
        t.set_value(c[0], c[1], c[2], 9);
        EXPECT_EQ(t.values[c[3]], 9) << c[3];
    }
    // +0 and -0 are different patterns: such a tile is not constant.
    VolumeSparseTile signs;
    // 0x8000 is negative zero as a half float. It equals the surrounding zeros as a number, so a
    // numeric comparison would wrongly find this tile constant.
    signs.values[300] = 0x8000;
    EXPECT_FALSE(signs.is_constant());
    for (uint16_t& v : signs.values) v = 0x8000;
    EXPECT_TRUE(signs.is_constant());

    VolumeSparseNode node;
    EXPECT_EQ(node.child_count, 0u);
    // A new node must start with "no data" in its slots, because a fill that covers the cell only
    // partly leaves the unvisited ones as they are.
    EXPECT_EQ(node.get_child(6, 6, 6), VolumeSparseConst::CHILD_NO_DATA);
    node.set_child(1, 2, 3, 5);
    // Children, unlike samples, are stored in plain rows of 7: x + 7y + 49z, so (1, 2, 3) is entry
    // 162.
    EXPECT_EQ(node.children[1 + 14 + 147], 5u);
    VolumeSparseTile corners_tile;
    for (unsigned i = 0; i < 8; ++i) corners_tile.values[VolumeSparseConst::CORNER_INDEX[i]] = uint16_t(100 + i);
    // Seven children on an axis share 8 lattice points, so the node can keep a coarse copy of the
    // field made of its children's corner samples. Corner 0 of child (2, 3, 4) lands on lattice
    // point (2, 3, 4), and corner 7 on (3, 4, 5), which is also corner 0 of the next child along
    // the diagonal.
    node.copy_child_corners(2, 3, 4, corners_tile);
    EXPECT_EQ(node.values[VolumeSparseConst::VALUE_OFFSET_X[2] + VolumeSparseConst::VALUE_OFFSET_Y[3] +
                          VolumeSparseConst::VALUE_OFFSET_Z[4]], 100);
    EXPECT_EQ(node.values[VolumeSparseConst::VALUE_OFFSET_X[3] + VolumeSparseConst::VALUE_OFFSET_Y[4] +
                          VolumeSparseConst::VALUE_OFFSET_Z[5]], 107);
}

typedef VolumeSparseData::PrimitivePool Pool;

// Takes one record and stamps it with its own id, so that a later read shows whether another
// allocation has overwritten it.
uint32_t allocate(Pool& pool)
{
    uint32_t id;
    VolumeSparsePrimitive* record;
    EXPECT_TRUE(pool.allocate(id, record));
    record->child = id;  // each record remembers its id
    return id;
}

// Ids combine a page index with a slot in the low 8 bits, 256 slots to a page. The steps build on
// one pool, so the expected ids depend on the allocations and frees before them.
TEST(VolumeSparsePools, PagesAreReleasedWhenEmptyAndTheirEntriesReused)
{
    Pool pool;
    const uint32_t first = allocate(pool);
    EXPECT_EQ(first, 0u);
    pool.free(first);
    // Freeing the last used slot gives up the page's storage at once, but its entry stays in the
    // table, counted as released, so that the page index can be used again.
    EXPECT_FALSE(pool.is_page_live(0));
    EXPECT_EQ(pool.get_released_count(), 1u);
    // The released entry is reused: same page index, slot 0.
    EXPECT_EQ(allocate(pool), 0u);
    EXPECT_EQ(pool.get_released_count(), 0u);
    EXPECT_EQ(pool.get_page_count(), 1u);

    // A full page leaves the open list; freeing one of its slots lists it again.
    std::vector<uint32_t> ids = {0};
    // Slot 0 is already taken by the allocation above, so 255 more fill the page exactly and the
    // last id is 255.
    for (int i = 1; i < 256; ++i) ids.push_back(allocate(pool));
    EXPECT_EQ(ids.back(), 255u);
    EXPECT_TRUE(pool.get_open_pages().empty());
    // A page's header stores its place in the open list, and -1 stands for not being listed. The
    // two must change together, or a later free would list a page twice or not at all.
    EXPECT_EQ(pool.get_header(0).open_position, -1);
    pool.free(ids[17]);
    ASSERT_EQ(pool.get_open_pages().size(), 1u);
    EXPECT_EQ(pool.get_header(0).open_position, 0);
    // The freed slot is handed out again first.
    EXPECT_EQ(allocate(pool), 17u);
    // Slot 17 was the only free one, so page 0 is full again and the next id is the first slot of
    // page 1: 1 * 256 + 0.
    EXPECT_EQ(allocate(pool), 256u);  // a second page
    EXPECT_EQ(pool.get_page_count(), 2u);
    // The page table has room beyond the two pages in use. The memory size counts this capacity,
    // not the page count.
    EXPECT_EQ(pool.get_page_capacity(), 16u);
}

// Runs the pool against a plain set of live ids. The generator has a fixed seed, so a failure
// repeats with the same sequence.
TEST(VolumeSparsePools, RandomAllocationsKeepTheirIdsAndReleaseEmptyPages)
{
    Pool pool;
    std::mt19937 random(7);
    std::set<uint32_t> live;
    for (int step = 0; step < 100000; ++step) {
        // The chance of allocating falls by ten points every 20000 steps, from 55 to 15 percent.
        // The pool first grows by roughly 2000 records, then shrinks and is emptied again and
        // again, which exercises new pages, released pages and reused slots in one run.
        if (live.empty() || int(random() % 100) < 55 - (step / 20000) * 10) {
            const uint32_t id = allocate(pool);
            ASSERT_TRUE(live.insert(id).second) << "id handed out twice: " << id;
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            // The stamp still matches only if no other live id shares this record and the page has
            // not been replaced while in use.
            ASSERT_EQ(pool.get(*it).child, *it);
            pool.free(*it);
            live.erase(it);
        }
    }
    for (const uint32_t& id : live) ASSERT_EQ(pool.get(id).child, id);
    // A page is live exactly while it holds a live id.
    std::set<uint32_t> pages;
    // Shifting off the 8 slot bits leaves the page index, so the set holds the pages that must
    // still have storage.
    for (const uint32_t& id : live) pages.insert(id >> 8);
    for (uint32_t p = 0; p < pool.get_page_count(); ++p) EXPECT_EQ(pool.is_page_live(p), pages.count(p) == 1) << p;
    for (const uint32_t& id : live) pool.free(id);
    for (uint32_t p = 0; p < pool.get_page_count(); ++p) EXPECT_FALSE(pool.is_page_live(p));
    // The table does not shrink: with no id left, its pages are all released entries.
    EXPECT_EQ(pool.get_released_count(), pool.get_page_count());
}

RUzuzBbox3<float> box(const float& x0, const float& y0, const float& z0, const float& x1, const float& y1,
                      const float& z1)
{
    return RUzuzBbox3<float>(RUzuzVec3<float>(x0, y0, z0), RUzuzVec3<float>(x1, y1, z1));
}

TEST(VolumeSparseData, CopiesOwnTheirStorageAndMovesLeaveTheSourceEmpty)
{
    // The size of an object without pages: itself and its three pool objects, with nothing for
    // page tables or records. A moved-from object must come back to this figure.
    const uint64_t empty_size = sizeof(VolumeSparseData) + sizeof(VolumeSparseData::TilePool) +
                                sizeof(VolumeSparseData::NodePool) + sizeof(VolumeSparseData::PrimitivePool);
    VolumeSparseData data(1.0f);
    EXPECT_EQ(data.get_meomory_size(), empty_size);
    EXPECT_EQ(data.get_bbox().min, RUzuzVec3<float>(0.0f));
    data.fill_region(box(0, 0, 0, 2, 1, 1), 2, &sparse_test_ball, nullptr);
    ASSERT_GT(data.get_primitive_count(), 0u);
    const std::string filled = sparse_test_describe(data);
    EXPECT_GT(data.get_meomory_size(), empty_size);

    auto copy = std::make_unique<VolumeSparseData>(data);
    VolumeSparseData assigned(3.0f);
    assigned = data;
    // Clearing the source after both copies were made shows that they share no pages with it. A
    // shallow copy would lose its tiles here.
    data.clear();
    EXPECT_EQ(data.get_primitive_count(), 0u);
    // After a clear, the open list holds as many pages as there are released entries: the emptied
    // pages remain listed so that the next fill can take them up again.
    EXPECT_EQ(data.get_nodes().get_open_pages().size(), data.get_nodes().get_released_count());
    EXPECT_EQ(sparse_test_describe(*copy), filled);
    EXPECT_EQ(sparse_test_describe(assigned), filled);
    // Assignment replaces the cell size as well, 3 by 1. The copied cells would otherwise be
    // placed and sampled at the wrong scale.
    EXPECT_EQ(assigned.get_primitive_size(), 1.0f);

    VolumeSparseData moved(std::move(*copy));
    // The source is destroyed before the moved object is read, so a pointer left behind into the
    // source would show up in the description.
    copy.reset();
    EXPECT_EQ(sparse_test_describe(moved), filled);
    VolumeSparseData target(1.0f);
    target = std::move(moved);
    EXPECT_EQ(moved.get_primitive_count(), 0u);
    EXPECT_EQ(moved.get_meomory_size(), empty_size);
    EXPECT_EQ(sparse_test_describe(target), filled);
    // A moved-from object is not just destructible. It can be filled again and gives the same
    // content as the first fill.
    moved.fill_region(box(0, 0, 0, 2, 1, 1), 2, &sparse_test_ball, nullptr);
    EXPECT_EQ(sparse_test_describe(moved), filled);
}

TEST(VolumeSparseData, CleaningReleasesSubtreesAndTheBoxFollowsTheKeptCells)
{
    VolumeSparseData data(1.0f);
    // A child word is either a constant, "no data" or an index into a pool, told apart by its type
    // bits. Cleaning must look at them first: 5 is a density pattern here, and reading it as an
    // index would free a record that was never allocated.
    data.clean_child(5);  // a constant: nothing
    data.clean_child(VolumeSparseConst::CHILD_NO_DATA);
    data.compute_bbox();
    EXPECT_EQ(data.get_bbox().min, RUzuzVec3<float>(0.0f));
    EXPECT_EQ(data.get_bbox().max, RUzuzVec3<float>(0.0f));

    // At depth 3 the cell's node has further nodes below it before the tiles are reached, so the
    // cleanup further down has to descend more than one level.
    data.fill_region(box(0.2f, 0.2f, 0.2f, 0.35f, 0.35f, 0.35f), 3, &sparse_test_ball, nullptr);
    ASSERT_EQ(data.get_primitive_count(), 1u);
    EXPECT_EQ(data.get_bbox().min, RUzuzVec3<float>(0.2f));
    // The fill leaves the requested region as the box, while compute_bbox rebuilds it from the
    // whole cells kept. The region starting at 0.2 lies in cell [0, 1], so the box grows to that
    // cell.
    data.compute_bbox();
    EXPECT_EQ(data.get_bbox().min, RUzuzVec3<float>(0.0f));
    EXPECT_EQ(data.get_bbox().max, RUzuzVec3<float>(1.0f));
    const uint32_t child = data.get_primitive(0).child;
    ASSERT_EQ(child & VolumeSparseConst::CHILD_TYPE_MASK, VolumeSparseConst::CHILD_NODE_MASK);
    // The only cell owns the entire tree, so releasing its child must empty the tile and node
    // pools down to their last page. One forgotten subtree would keep a page live.
    data.clean_child(child);
    for (uint32_t p = 0; p < data.get_tiles().get_page_count(); ++p) EXPECT_FALSE(data.get_tiles().is_page_live(p));
    for (uint32_t p = 0; p < data.get_nodes().get_page_count(); ++p) EXPECT_FALSE(data.get_nodes().is_page_live(p));
}

TEST(VolumeSparseFill, AnEmptyFieldKeepsNoCellAndReportsItsCounts)
{
    CoreLogCapture log(3);
    VolumeSparseData data(1.0f);
    data.fill_region(box(0, 0, 0, 3, 2, 1), 2, &sparse_test_zero, nullptr);
    EXPECT_EQ(data.get_primitive_count(), 0u);
    // The box is the requested region even when all 6 cells were zero and dropped. Only
    // compute_bbox would shrink it.
    EXPECT_EQ(data.get_bbox().max, RUzuzVec3<float>(3.0f, 2.0f, 1.0f));
    const std::vector<CoreString> lines = log.get_texts(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "primitive_count=0 (0 bytes)\n");
    EXPECT_EQ(lines[1], "node_count=0 (0 bytes)\n");
    EXPECT_EQ(lines[2], "leaf_count=0 (0 bytes)\n");
}

TEST(VolumeSparseFill, ConstantFieldsDepthsAndCellRanges)
{
    const float two = 2.0f;
    // Expected counts for each fill. A constant cell keeps its value in the primitive's child word
    // and needs no tile. A ramp needs one tile at depth 0 or 1, and at depth 2 one node with 7 * 7
    // * 7 = 343 tiles. The region -0.5 to 0.5 touches cells -1 and 0, while one ending exactly on
    // a grid plane does not open the next cell.
    const struct {
        const char* what;
        RUzuzBbox3<float> region;
        unsigned depth;
        VolumeSparseFillCallback callback;
        unsigned primitives;
        unsigned nodes, leaves;
    } cases[] = {
        {"constant, cells on the grid", box(0, 0, 0, 2, 3, 1), 2, &sparse_test_constant, 6, 0, 0},
        {"constant at depth 0", box(0, 0, 0, 2, 1, 1), 0, &sparse_test_constant, 2, 0, 0},
        {"half-open cells", box(-0.5f, 0, 0, 0.5f, 1, 1), 1, &sparse_test_constant, 2, 0, 0},
        {"a ramp at depth 0", box(0, 0, 0, 1, 1, 1), 0, &sparse_test_ramp, 1, 0, 1},
        {"a ramp at depth 1", box(0, 0, 0, 1, 1, 1), 1, &sparse_test_ramp, 1, 0, 1},
        {"a ramp at depth 2", box(0, 0, 0, 1, 1, 1), 2, &sparse_test_ramp, 1, 1, 343},
    };
    for (const auto& c : cases) {
        VolumeSparseData data(1.0f);
        data.fill_region(c.region, c.depth, c.callback, const_cast<float*>(&two));
        EXPECT_EQ(data.get_primitive_count(), c.primitives) << c.what;
        EXPECT_EQ(data.get_node_count(), c.nodes) << c.what;
        EXPECT_EQ(data.get_leaf_count(), c.leaves) << c.what;
        // The box keeps the exact region, so the half-open case reports -0.5 to 0.5 and not the
        // cell bounds -1 to 1.
        EXPECT_EQ(data.get_bbox().min, c.region.min) << c.what;
        EXPECT_EQ(data.get_bbox().max, c.region.max) << c.what;
        for (unsigned i = 0; i < data.get_primitive_count(); ++i) {
            EXPECT_EQ(data.get_primitive(i).depth, c.depth) << c.what;
            if (c.callback == &sparse_test_constant) {
                // The child word of a constant cell is the quantized density itself, so it can be
                // compared without a lookup.
                EXPECT_EQ(data.get_primitive(i).child, VolumeSparseConst::quantize_density(2.0f)) << c.what;
            }
        }
    }
    // Depths 0 and 1 build the same tiles.
    VolumeSparseData d0(1.0f), d1(1.0f);
    d0.fill_region(box(0, 0, 0, 1, 1, 1), 0, &sparse_test_ramp, nullptr);
    d1.fill_region(box(0, 0, 0, 1, 1, 1), 1, &sparse_test_ramp, nullptr);
    // The descriptions start at the child word and not at the primitive, because the primitives
    // record different depths.
    EXPECT_EQ(sparse_test_describe(d0, d0.get_primitive(0).child), sparse_test_describe(d1, d1.get_primitive(0).child));
}

TEST(VolumeSparseFill, APartlyCoveredNodeKeepsWhatItsChildrenHold)
{
    // Depth 2 over the upper half of a cell: children below the region are
    // never visited and keep "no data"; the visited constant children agree,
    // so the cell is that constant, not dropped.
    const float two = 2.0f;
    VolumeSparseData data(1.0f);
    // With child edges of 1/7, z = 0.6 falls into child 4 (0.6 * 7 = 4.2), so layers 4 to 6 are
    // visited and 0 to 3 are not. Had the unvisited ones counted as a differing value, the node
    // could not collapse.
    data.fill_region(box(0, 0, 0.6f, 1, 1, 1), 2, &sparse_test_constant, const_cast<float*>(&two));
    ASSERT_EQ(data.get_primitive_count(), 1u);
    EXPECT_EQ(data.get_primitive(0).child, VolumeSparseConst::quantize_density(2.0f));

    // Children whose constants differ keep their node.
    VolumeSparseData steps(1.0f);
    steps.fill_region(box(0, 0, 0.6f, 1, 1, 1), 2, &sparse_test_steps, nullptr);
    ASSERT_EQ(steps.get_primitive_count(), 1u);
    const uint32_t child = steps.get_primitive(0).child;
    ASSERT_EQ(child & VolumeSparseConst::CHILD_TYPE_MASK, VolumeSparseConst::CHILD_NODE_MASK);
    const VolumeSparseNode& node = steps.get_node(child & VolumeSparseConst::CHILD_INDEX_MASK);
    // A layer below the region still says "no data", which is distinct from a stored density of
    // zero.
    EXPECT_EQ(node.get_child(0, 0, 0), VolumeSparseConst::CHILD_NO_DATA);
    EXPECT_EQ(node.get_child(3, 3, 4), VolumeSparseConst::quantize_density(3.0f));
    EXPECT_EQ(node.get_child(3, 3, 5), VolumeSparseConst::quantize_density(5.0f));
    EXPECT_EQ(steps.get_node_count(), 1u);
}

TEST(VolumeSparseFill, BadSizesRegionsAndDepthsAreRefused)
{
    const float inf = INFINITY;
    // Inputs that the fill must turn down before it builds cells. The region of 2048 * 1024 * 1024
    // cells has 2^31 of them, twice the limit, although no single axis is extreme.
    const struct {
        const char* what;
        float size;
        RUzuzBbox3<float> region;
        unsigned depth;
    } cases[] = {
        {"zero size", 0.0f, box(0, 0, 0, 1, 1, 1), 1},
        {"negative size", -1.0f, box(0, 0, 0, 1, 1, 1), 1},
        {"infinite size", inf, box(0, 0, 0, 1, 1, 1), 1},
        {"infinite region", 1.0f, box(0, 0, 0, inf, 1, 1), 1},
        {"NaN region", 1.0f, box(0, 0, 0, NAN, 1, 1), 1},
        {"huge region", 1.0f, box(-1e9f, 0, 0, 1e9f, 1, 1), 1},
        {"more than 2^30 cells", 1.0f, box(0, 0, 0, 2048, 1024, 1024), 1},
        {"depth 11", 1.0f, box(0, 0, 0, 1, 1, 1), 11},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that the count of exactly one message belongs to this
        // input alone.
        CoreLogCapture log(1);
        VolumeSparseData data(c.size);
        data.fill_region(c.region, c.depth, &sparse_test_constant, nullptr);
        EXPECT_EQ(data.get_primitive_count(), 0u) << c.what;
        EXPECT_EQ(log.get_texts(1).size(), 1u) << c.what;
        EXPECT_TRUE(log.contains("VolumeSparseData::fill_region: ", 1)) << c.what;
    }
}

// The finest tiles of one depth-2 cell, each filled by the callback over the
// box the fill hands it (rows accumulate their x minimum as the fill does).
struct DenseCell {
    RUzuzVec3<float> origin;
    std::vector<VolumeSparseTile> tiles = std::vector<VolumeSparseTile>(343);

    // Fills the 343 tiles directly, without nodes or merging of constants, to serve as the
    // reference for the hierarchy.
    DenseCell(const RUzuzVec3<float>& cell_origin, const float& size, VolumeSparseFillCallback callback)
        : origin(cell_origin)
    {
        const RUzuzBbox3<float> cell(cell_origin, cell_origin + RUzuzVec3<float>(size));
        // The edge is computed with VOXEL_SIZE and not by dividing by 7. The two can differ in the
        // last bit, and the comparison below is tight enough to want equal boxes.
        const RUzuzVec3<float> c = (cell.max - cell.min) * VolumeSparseConst::VOXEL_SIZE;
        for (unsigned z = 0; z < 7; ++z)
            for (unsigned y = 0; y < 7; ++y) {
                RUzuzBbox3<float> tile_box;
                tile_box.min = RUzuzVec3<float>(cell.min.x, cell.min.y + float(y) * c.y, cell.min.z + float(z) * c.z);
                for (unsigned x = 0; x < 7; ++x) {
                    tile_box.max = tile_box.min + c;
                    callback(0, tiles[x + 7 * y + 49 * z], tile_box, nullptr);
                    tile_box.min.x += c.x;
                }
            }
    }
    // Interpolates at p in two steps: first the child tile, then the voxel in it. For origin 0,
    // size 1 and p.x = 0.5, floor(3.5) gives child 3, and (0.5 - 3/7) * 49 = 3.5 gives voxel 3
    // with fraction 0.5.
    float at(const RUzuzVec3<float>& p, const float& size) const
    {
        const float voxel = size / 7.0f, fine = voxel / 7.0f;
        unsigned child[3];
        float q[3];
        unsigned i[3];
        for (unsigned a = 0; a < 3; ++a) {
            // A point on the far face, or one rounded up to it, would give child 7. The clamp
            // keeps it in the last child.
            child[a] = static_cast<unsigned>(std::clamp(std::floor((p[a] - origin[a]) / voxel), 0.0f, 6.0f));
            // Limiting the position to 6.9993 keeps the voxel index at 6 or below, so the
            // interpolation can read the sample after it.
            q[a] = std::clamp((p[a] - (origin[a] + float(child[a]) * voxel)) / fine, 0.0f,
                              VolumeSparseConst::UVW_TO_VOXEL);
            i[a] = static_cast<unsigned>(q[a]);
            q[a] -= float(i[a]);
        }
        return sparse_test_interpolate(tiles[child[0] + 7 * child[1] + 49 * child[2]], i, q);
    }
};

TEST(VolumeSparseFill, TheHierarchyHoldsTheFieldEverywhere)
{
    VolumeSparseData data(1.0f);
    data.fill_region(box(-1, -1, -1, 1, 1, 1), 2, &sparse_test_ball, nullptr);
    EXPECT_GT(data.get_node_count(), 0u);
    // Float keys are exact here because the cells have size 1 and their origins are the whole
    // numbers -1 and 0.
    std::map<std::tuple<float, float, float>, unsigned> cells;
    for (unsigned i = 0; i < data.get_primitive_count(); ++i) {
        const RUzuzVec3<float>& o = data.get_primitive(i).origin;
        cells[{o.x, o.y, o.z}] = i;
    }
    // The same callback on every finest tile of every cell, kept dense.
    std::map<std::tuple<float, float, float>, DenseCell> dense;
    for (int z = -1; z < 1; ++z)
        for (int y = -1; y < 1; ++y)
            for (int x = -1; x < 1; ++x) {
                const RUzuzVec3<float> o{float(x), float(y), float(z)};
                dense.emplace(std::make_tuple(o.x, o.y, o.z), DenseCell(o, 1.0f, &sparse_test_ball));
            }
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-0.999f, 0.999f);
    for (int n = 0; n < 100000; ++n) {
        const RUzuzVec3<float> p(coordinate(random), coordinate(random), coordinate(random));
        const RUzuzVec3<float> cell(std::floor(p.x), std::floor(p.y), std::floor(p.z));
        const auto it = cells.find({cell.x, cell.y, cell.z});
        // A cell missing from the map was dropped as all zero, so its stored density counts as 0.
        // The dense reference still has to agree with that.
        const float stored = it == cells.end() ? 0.0f : sparse_test_lookup(data, it->second, p);
        const float reference = dense.at({cell.x, cell.y, cell.z}).at(p, 1.0f);
        // Both sides interpolate the same quantized samples, so only rounding may separate them.
        // The comparison with the formula below allows far more, since it also includes the
        // interpolation and half-float error.
        ASSERT_NEAR(stored, reference, 1e-6f + 1e-6f * reference) << p.x << " " << p.y << " " << p.z;
        ASSERT_NEAR(stored, sparse_test_ball_at(p), 3e-3f) << p.x << " " << p.y << " " << p.z;
    }
}

TEST(VolumeSparseFill, RoundedNodeBoxesVisitAtMostSevenChildrenPerAxis)
{
    // Cell sizes and places where the box extent over the child edge rounds
    // just above 7: every node still fills exactly its 7^3 children, each
    // inside the node's box.
    // The fill may call back from the application's workers.
    struct Seen {
        // Atomic, because several workers may run the callback at the same time on this one
        // record.
        std::atomic<int> calls{0};
        RUzuzBbox3<float> cell;
        std::atomic<bool> inside{true};
    };
    const struct {
        float size;
        float origin;
    } cases[] = {{0.1f, 0.0f}, {0.3f, 0.3f}, {1.0f / 3.0f, 1.0f / 3.0f}, {0.7f, 700.7f}, {3.3f, -33.0f}};
    for (const auto& c : cases) {
        Seen seen;
        VolumeSparseData data(c.size);
        const float lo = std::floor(c.origin / c.size) * c.size;
        seen.cell = RUzuzBbox3<float>(RUzuzVec3<float>(lo), RUzuzVec3<float>(lo + c.size));
        const float inner = lo + 0.5f * c.size;
        // The region is a line with no extent in x and y, running through the middle of the cell.
        // Even so it must reach at least one tile and stay within the children of one node.
        data.fill_region(box(inner, inner, inner, inner, inner, inner + 0.25f * c.size), 2,
                         [](const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>& b, void* user) {
                             Seen& s = *static_cast<Seen*>(user);
                             ++s.calls;
                             // The slack grows with the coordinate, as float spacing does. Near
                             // 701 it is about 0.007, still far below the child edge of 0.1, so a
                             // tile one child outside the cell would be noticed.
                             const float slack = 1e-5f * (std::fabs(s.cell.max.x) + 1.0f);
                             for (unsigned a = 0; a < 3; ++a)
                                 if (b.min[a] < s.cell.min[a] - slack || b.max[a] > s.cell.max[a] + slack)
                                     s.inside = false;
                             tile.values[0] = 1;
                         },
                         &seen);
        EXPECT_GE(seen.calls.load(), 1) << c.size;
        EXPECT_LE(seen.calls.load(), 7 * 7 * 7) << c.size;
        EXPECT_TRUE(seen.inside.load()) << c.size;
    }
    // The whole cell: exactly 343 tiles.
    for (const auto& c : cases) {
        std::atomic<int> calls{0};
        VolumeSparseData data(c.size);
        const float lo = std::floor(c.origin / c.size) * c.size;
        data.fill_region(box(lo, lo, lo, lo + c.size, lo + c.size, lo + c.size), 2,
                         [](const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>&, void* user) {
                             ++*static_cast<std::atomic<int>*>(user);
                             // One sample that differs from the rest keeps the tile from being
                             // constant. It is therefore stored, and the leaf count can be
                             // compared with the number of calls.
                             tile.values[0] = 1;
                         },
                         &calls);
        // An eighth child on one axis would give 8 * 7 * 7 = 392 calls, which leaves a remainder
        // of 49.
        EXPECT_EQ(calls.load() % 343, 0) << c.size;
        EXPECT_EQ(data.get_leaf_count(), unsigned(calls.load())) << c.size;
    }
}

TEST(VolumeSparseData, EveryLivePageAddsItsRecordsAndHeader)
{
    VolumeSparseData data(1.0f);
    data.fill_region(box(-1, -1, -1, 1, 1, 1), 2, &sparse_test_ball, nullptr);
    // Recomputes a pool's size from its public state: the pool object, one pointer for each table
    // entry including unused ones, and for each live page 256 records plus a header of four 32-bit
    // integers. Released pages add only their pointer. The sizeof of the reference gives the size
    // of the pool it refers to.
    const auto pool_size = [](const auto& pool, const uint64_t& record_size) {
        uint64_t live = 0;
        for (uint32_t p = 0; p < pool.get_page_count(); ++p) live += pool.is_page_live(p) ? 1 : 0;
        return uint64_t(sizeof(pool)) + uint64_t(pool.get_page_capacity()) * sizeof(void*) +
               live * (256 * record_size + 4 * sizeof(int32_t));
    };
    const uint64_t expected = sizeof(VolumeSparseData) + pool_size(data.get_tiles(), sizeof(VolumeSparseTile)) +
                              pool_size(data.get_nodes(), sizeof(VolumeSparseNode)) +
                              pool_size(data.get_primitives(), sizeof(VolumeSparsePrimitive));
    // With several tile pages the sum really depends on the number of pages and not on a single
    // one.
    EXPECT_GT(data.get_tiles().get_page_count(), 1u);
    EXPECT_EQ(data.get_meomory_size(), expected);
}

TEST(VolumeSparsePools, APageLimitRefusesNewPagesButNotFreedSlots)
{
    Pool pool;
    uint32_t id;
    VolumeSparsePrimitive* record;
    // The last argument caps the number of pages. One page holds 256 records, so the cap is
    // reached exactly when this loop ends.
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(pool.allocate(id, record, 1));
    EXPECT_FALSE(pool.allocate(id, record, 1));
    EXPECT_EQ(pool.get_page_count(), 1u);
    pool.free(42);
    // The cap applies to new pages only: slot 42 lies in a page that already exists, so the
    // request succeeds, and the next one is refused again.
    ASSERT_TRUE(pool.allocate(id, record, 1));
    EXPECT_EQ(id, 42u);
    EXPECT_FALSE(pool.allocate(id, record, 1));
}

} // namespace
