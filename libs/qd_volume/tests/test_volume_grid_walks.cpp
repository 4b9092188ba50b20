// Region walks: boxes and cells of random trees against an oracle that finds
// the content voxel by voxel, every level from 0 to 13, and the cases at the
// edges (empty trees, zero tiles, shared cells, the item limit).

#include <algorithm>
#include <map>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "volume_test_grids.h"

namespace {

// Builds OpenVDB trees in memory, walks them through a record's collect_boxes and collect_cells at
// a given level, and compares what comes back with expected lists. The random test takes its
// expectation from Oracle, which reads the same tree and box and fills its lists while it is
// constructed; the other tests write theirs by hand. Results pass through boxes_of and cells_of,
// whose tuples bring the ordering and equality that sorted and the comparisons need. A box reaches
// half a voxel past the voxel centres it holds, and a cell is named by its lowest corner. The
// collect functions append, so a caller who wants one walk alone must pass an empty list.
typedef std::tuple<float, float, float, float, float, float> Box;
typedef std::tuple<int, int, int> Cell;

std::vector<Box> boxes_of(const CoreVector<RUzuzBbox3<float>>& list)
{
    std::vector<Box> out;
    for (const RUzuzBbox3<float>& b : list) out.emplace_back(b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
    return out;
}
std::vector<Cell> cells_of(const CoreVector<RUzuzVec3<int>>& list)
{
    std::vector<Cell> out;
    for (const RUzuzVec3<int>& c : list) out.emplace_back(c.x, c.y, c.z);
    return out;
}
// Takes its argument by value, so the caller's list keeps its order. Duplicates stay in, so a
// comparison of two sorted lists still notices an item that comes once too often or too rarely.
template <class T>
std::vector<T> sorted(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Rounds v down to a multiple of s, which must be positive. Integer division rounds towards zero,
// so a negative v needs the correction: for v = -13 and s = 8, q is -1, and -8 lies above -13, so
// the result is -16. For v = -16, q is -2 and fits exactly.
int64_t floor_to(const int64_t& v, const int64_t& s)
{
    const int64_t q = v / s;
    return (q * s > v ? q - 1 : q) * s;
}

// Decides whether a tile's value is content: a bool must be true, a number must be neither zero
// nor NaN, and a vector needs one component that counts. So (0, 2, NaN) counts and (0, 0, NaN)
// does not. Active voxels in leaves are not put through this test.
template <class V>
bool counts(const V& v)
{
    if constexpr (std::is_same_v<V, bool>) return v;
    else if constexpr (std::is_arithmetic_v<V>) return !std::isnan(double(v)) && v != V(0);
    else return counts(v[0]) || counts(v[1]) || counts(v[2]);
}

// What the walk must give, found through other means: tiles and leaves from
// the tree's value and leaf iterators, the node that holds each from a
// probe, leaf content voxel by voxel.
template <class GridT>
class Oracle {
public:
    typedef typename GridT::TreeType TreeT;
    typedef typename TreeT::RootNodeType RootT;
    typedef typename RootT::ChildNodeType UpperT;
    typedef typename UpperT::ChildNodeType LowerT;

    // The grid must outlive the oracle, which keeps a reference to its tree. Content is gathered
    // in three passes that do not overlap: single tiles, nodes summarised by their active box, and
    // leaves reached through opened nodes. Levels above 12 are cut to 12, where a cell has 4096
    // voxels a side, the size of an upper node.
    Oracle(const GridT& grid, const RUzuzBbox3<int32_t>& bbox, const unsigned& level)
        : m_tree(grid.tree()), m_bbox(bbox), m_level(std::min(level, 12u)), m_size(int64_t(1) << m_level)
    {
        if (bbox.is_empty() || m_tree.root().empty()) return;
        for (auto it = m_tree.cbeginValueAll(); it; ++it) {
            // Voxel values are left to the leaf pass below. The iterator also gives inactive
            // tiles, so here a tile's value decides, not its active state.
            if (it.isVoxelValue() || !counts(*it)) continue;
            const openvdb::Coord at = it.getCoord();
            const unsigned depth = it.getDepth();  // 0 root tile, 1 upper node tile, 2 lower node tile
            // A tile inside a node that is not opened is skipped, because the next loop describes
            // that whole node by one active box. Root tiles have no such node and are taken at
            // each level.
            if (depth >= 1 && !upper_opened(at)) continue;
            if (depth >= 2 && !lower_opened(at)) continue;
            region(it.getBoundingBox());
        }
        for (auto it = m_tree.cbeginNode(); it; ++it) {
            const openvdb::Coord at = it.getCoord();
            openvdb::CoordBBox active;
            if (it.getDepth() == 1 && !upper_opened(at)) {
                const UpperT* node = nullptr;
                it.getNode(node);
                // With true, OpenVDB measures the box down to single voxels and not just to whole
                // leaves. It goes by active state alone: active zeros widen it, and inactive tiles
                // with a value do not.
                node->evalActiveBoundingBox(active, true);
            } else if (it.getDepth() == 2 && upper_opened(at) && !lower_opened(at)) {
                const LowerT* node = nullptr;
                it.getNode(node);
                node->evalActiveBoundingBox(active, true);
            } else {
                continue;
            }
            if (!active.empty()) region(active);
        }
        for (auto leaf = m_tree.cbeginLeaf(); leaf; ++leaf) {
            if (!upper_opened(leaf->origin()) || !lower_opened(leaf->origin())) continue;
            // The map is made anew for each leaf, so two leaves in one cell each add that cell. A
            // leaf has 8 voxels a side: level 0 gives one block per voxel, level 2 up to eight
            // blocks, and levels 3 to 6 one block.
            std::map<Cell, Box> blocks;
            // Active voxels count whatever their value, even zero or NaN.
            for (auto v = leaf->cbeginValueOn(); v; ++v) {
                const openvdb::Coord c = v.getCoord();
                if (!inside(c)) continue;
                const Cell key(int(floor_to(c.x(), m_size)), int(floor_to(c.y(), m_size)), int(floor_to(c.z(), m_size)));
                auto found = blocks.find(key);
                // Voxel centres lie on whole coordinates, so voxel 5 reaches from 4.5 to 5.5.
                const Box unit(c.x() - 0.5f, c.y() - 0.5f, c.z() - 0.5f, c.x() + 0.5f, c.y() + 0.5f, c.z() + 0.5f);
                if (found == blocks.end()) {
                    blocks[key] = unit;
                } else {
                    Box& b = found->second;
                    b = Box(std::min(std::get<0>(b), std::get<0>(unit)), std::min(std::get<1>(b), std::get<1>(unit)),
                            std::min(std::get<2>(b), std::get<2>(unit)), std::max(std::get<3>(b), std::get<3>(unit)),
                            std::max(std::get<4>(b), std::get<4>(unit)), std::max(std::get<5>(b), std::get<5>(unit)));
                }
            }
            for (const auto& [cell, box] : blocks) {
                cells.push_back(cell);
                boxes.push_back(box);
            }
        }
    }

    std::vector<Box> boxes;
    std::vector<Cell> cells;

private:
    bool inside(const openvdb::Coord& c) const
    {
        return c.x() >= m_bbox.min.x && c.x() <= m_bbox.max.x && c.y() >= m_bbox.min.y && c.y() <= m_bbox.max.y &&
               c.z() >= m_bbox.min.z && c.z() <= m_bbox.max.z;
    }
    // An upper node is opened, that is looked into, only below level 12 and only if it has a
    // child. One that holds nothing but tiles is therefore summarised at level 0 too.
    bool upper_opened(const openvdb::Coord& at) const
    {
        const UpperT* upper = m_tree.template probeConstNode<UpperT>(at);
        return upper && m_level < 12 && !upper->getChildMask().isOff();
    }
    // The same rule one step down: a lower node is 128 voxels a side, so from level 7 on a cell is
    // at least as large as the node and the node is summarised.
    bool lower_opened(const openvdb::Coord& at) const
    {
        const LowerT* lower = m_tree.template probeConstNode<LowerT>(at);
        return lower && m_level < 7 && !lower->getChildMask().isOff();
    }
    // Clips b to the walk's box, both ends inclusive, then adds one box and each cell the clipped
    // part touches. For a tile from 8 to 15 on each axis at level 2, the cells start at 8 and 12,
    // which makes 8 cells and still one box.
    void region(const openvdb::CoordBBox& b)
    {
        // 64 bits, because the loops below step past hi by up to a cell before they stop, which
        // could overflow 32 bits near the end of the coordinate range.
        int64_t lo[3], hi[3];
        const int32_t* bl = &m_bbox.min.x;
        const int32_t* bh = &m_bbox.max.x;
        for (unsigned a = 0; a < 3; ++a) {
            lo[a] = std::max<int64_t>(b.min()[a], bl[a]);
            hi[a] = std::min<int64_t>(b.max()[a], bh[a]);
            if (lo[a] > hi[a]) return;
        }
        boxes.emplace_back(float(lo[0]) - 0.5f, float(lo[1]) - 0.5f, float(lo[2]) - 0.5f, float(hi[0]) + 0.5f,
                           float(hi[1]) + 0.5f, float(hi[2]) + 0.5f);
        for (int64_t z = floor_to(lo[2], m_size); z <= hi[2]; z += m_size)
            for (int64_t y = floor_to(lo[1], m_size); y <= hi[1]; y += m_size)
                for (int64_t x = floor_to(lo[0], m_size); x <= hi[0]; x += m_size) cells.emplace_back(int(x), int(y), int(z));
    }

    const TreeT& m_tree;
    RUzuzBbox3<int32_t> m_bbox;
    // Must stay declared before m_size: members are initialised in the order of declaration, and
    // m_size is computed from this clamped level.
    unsigned m_level;
    int64_t m_size;
};

// Draws a tile or voxel value, about one in five of them zero. Floats are sometimes NaN as well.
// The vectors always have NaN in z or are all zero, so whether one counts hangs on y alone: 1 or 2
// counts, 0 does not.
template <class V>
V content_value(std::mt19937& rng)
{
    // Zero values now and then: tiles that do not count.
    const bool zero = rng() % 5 == 0;
    if constexpr (std::is_same_v<V, bool>) {
        return !zero;
    } else if constexpr (std::is_arithmetic_v<V>) {
        if (rng() % 11 == 0) return V(std::nan(""));
        return zero ? V(0) : V(1 + rng() % 7);
    } else {
        typedef typename V::value_type S;
        return zero ? V(S(0)) : V(S(0), S(rng() % 3), S(std::nan("")));
    }
}

template <class GridT>
class VolumeWalkTypes : public ::testing::Test {};
// One type for each branch of counts and content_value: number, bool and vector.
typedef ::testing::Types<openvdb::FloatGrid, openvdb::BoolGrid, openvdb::Vec3SGrid> WalkTypes;
TYPED_TEST_SUITE(VolumeWalkTypes, WalkTypes);

TYPED_TEST(VolumeWalkTypes, RandomTreesMatchTheVoxelOracleAtEveryLevel)
{
    typedef TypeParam GridT;
    typedef typename GridT::ValueType V;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed);
        auto grid = make_grid<GridT>(V(0));
        auto& tree = grid->tree();
        // Tiles of the root and of an upper node, not active, clipped by the box.
        tree.addTile(3, openvdb::Coord(0, -4096, 0), content_value<V>(rng), false);
        // The loop below puts nothing in this octant, so the upper node here has no child and is
        // not opened at any level. As the tile is inactive, the node's active box is empty and the
        // oracle expects nothing from it.
        tree.addTile(2, openvdb::Coord(-128, 0, 0), content_value<V>(rng), false);
        std::uniform_int_distribution<int> coord(-40, 40);
        for (int n = 0; n < 400; ++n) {
            const openvdb::Coord c(coord(rng), coord(rng), coord(rng));
            const bool root_tile = c.x() >= 0 && c.y() < 0 && c.z() >= 0;
            const bool upper_tile = c.x() < 0 && c.y() >= 0 && c.z() >= 0;
            // A value set inside either of the two tiles would split it into child nodes, so these
            // octants are left alone.
            if (root_tile || upper_tile) continue;
            if (n % 10 == 0) {
                // A tile of a lower node, active or not.
                tree.addTile(1, openvdb::Coord(c.x() & ~7, c.y() & ~7, c.z() & ~7), content_value<V>(rng), rng() & 1);
            } else {
                // setValue also makes the voxel active, so a zero drawn here is still content once
                // it lies in a leaf.
                tree.setValue(c, content_value<V>(rng));
            }
        }
        VolumeOpenvdbGrid record = record_of(grid);
        // With an empty box both sides would be empty and each comparison would pass without
        // testing anything.
        ASSERT_FALSE(record.bbox.is_empty());
        for (const bool clipped : {false, true}) {
            // None of these ends falls on a leaf border, so the box cuts through leaves and tiles.
            // The root tile, if its value counts, is left with x 0 to 23, y -13 to -1 and z 0 to
            // 6.
            if (clipped) record.bbox = RUzuzBbox3<int32_t>(RUzuzVec3<int32_t>(-29, -13, -35), RUzuzVec3<int32_t>(23, 31, 6));
            for (unsigned level = 0; level <= 13; ++level) {
                const Oracle<GridT> want(*grid, record.bbox, level);
                CoreVector<RUzuzBbox3<float>> boxes;
                CoreVector<RUzuzVec3<int>> cells;
                EXPECT_TRUE(record.collect_boxes(record, level, boxes));
                EXPECT_TRUE(record.collect_cells(record, level, cells));
                EXPECT_EQ(sorted(boxes_of(boxes)), sorted(want.boxes)) << "seed " << seed << " level " << level;
                EXPECT_EQ(sorted(cells_of(cells)), sorted(want.cells)) << "seed " << seed << " level " << level;
                // Stops at the first mismatch, since further levels and seeds would mostly repeat
                // it.
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

struct Walked {
    std::vector<Box> boxes;
    std::vector<Cell> cells;
};
// Runs both walks on fresh lists and leaves their order as the walk gave it. The return values are
// dropped, so a test of the item limit has to call the collect functions itself.
Walked walk(const VolumeOpenvdbGrid& record, const unsigned& level)
{
    CoreVector<RUzuzBbox3<float>> boxes;
    CoreVector<RUzuzVec3<int>> cells;
    record.collect_boxes(record, level, boxes);
    record.collect_cells(record, level, cells);
    return {boxes_of(boxes), cells_of(cells)};
}

TEST(VolumeWalks, EmptyTreesAndEmptyBoxesGiveNothing)
{
    VolumeOpenvdbGrid empty = record_of(make_grid<openvdb::FloatGrid>(0.0f));
    EXPECT_TRUE(empty.bbox.is_empty());
    EXPECT_TRUE(walk(empty, 0).boxes.empty());
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    grid->tree().setValue(openvdb::Coord(3), 1.0f);
    VolumeOpenvdbGrid record = record_of(grid);
    // The tree has content here, so it is the empty box alone that must keep both lists empty.
    record.bbox = RUzuzBbox3<int32_t>();
    const Walked none = walk(record, 0);
    EXPECT_TRUE(none.boxes.empty());
    EXPECT_TRUE(none.cells.empty());
}

TEST(VolumeWalks, TheLastVoxelOfTheBoxCounts)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    grid->tree().setValue(openvdb::Coord(5, 5, 5), 1.0f);
    const VolumeOpenvdbGrid record = record_of(grid);
    const Walked at0 = walk(record, 0);
    EXPECT_EQ(at0.boxes, (std::vector<Box>{Box(4.5f, 4.5f, 4.5f, 5.5f, 5.5f, 5.5f)}));
    EXPECT_EQ(at0.cells, (std::vector<Cell>{Cell(5, 5, 5)}));
    // Summarised at level 7: the node's box is that one voxel, in its 128 cell.
    const Walked at7 = walk(record, 7);
    EXPECT_EQ(at7.boxes, at0.boxes);
    EXPECT_EQ(at7.cells, (std::vector<Cell>{Cell(0, 0, 0)}));
}

TEST(VolumeWalks, LeavesGiveOneBoxPerBlockAndEachLeafListsItsCells)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    // Two leaves of one 16-voxel cell, negative coordinates.
    grid->tree().setValue(openvdb::Coord(-16, -16, -16), 1.0f);
    grid->tree().setValue(openvdb::Coord(-14, -13, -16), 1.0f);
    grid->tree().setValue(openvdb::Coord(-8, -16, -16), 1.0f);
    const VolumeOpenvdbGrid record = record_of(grid);
    EXPECT_EQ(sorted(walk(record, 0).boxes),
              sorted(std::vector<Box>{Box(-16.5f, -16.5f, -16.5f, -15.5f, -15.5f, -15.5f),
                                      Box(-14.5f, -13.5f, -16.5f, -13.5f, -12.5f, -15.5f),
                                      Box(-8.5f, -16.5f, -16.5f, -7.5f, -15.5f, -15.5f)}));
    // Blocks are now 8 voxels a side. The two voxels of the first leaf share one, and their box
    // joins x -16 to -14 and y -16 to -13, each widened by 0.5.
    EXPECT_EQ(sorted(walk(record, 3).boxes),
              sorted(std::vector<Box>{Box(-16.5f, -16.5f, -16.5f, -13.5f, -12.5f, -15.5f),
                                      Box(-8.5f, -16.5f, -16.5f, -7.5f, -15.5f, -15.5f)}));
    // Level 4: both leaves list the cell (-16, -16, -16).
    EXPECT_EQ(walk(record, 4).cells, (std::vector<Cell>{Cell(-16, -16, -16), Cell(-16, -16, -16)}));
    // Twice on one list: the items come twice.
    CoreVector<RUzuzVec3<int>> cells;
    record.collect_cells(record, 4, cells);
    record.collect_cells(record, 4, cells);
    EXPECT_EQ(cells.get_count(), 4u);
}

TEST(VolumeWalks, ZeroTilesCountOnlyThroughTheBoxesOfSummarisedNodes)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    // Also gives the lower node a leaf, without which it would be summarised even at level 0.
    grid->tree().setValue(openvdb::Coord(1, 1, 1), 1.0f);
    // Active tiles of a lower node whose values do not count: zero and NaN.
    grid->tree().addTile(1, openvdb::Coord(16, 0, 0), 0.0f, true);
    grid->tree().addTile(1, openvdb::Coord(24, 0, 0), std::nanf(""), true);
    const VolumeOpenvdbGrid record = record_of(grid);
    EXPECT_EQ(walk(record, 0).boxes, (std::vector<Box>{Box(0.5f, 0.5f, 0.5f, 1.5f, 1.5f, 1.5f)}));
    // At level 7 the lower node is summarised; its active box holds the tiles.
    EXPECT_EQ(walk(record, 7).boxes, (std::vector<Box>{Box(0.5f, -0.5f, -0.5f, 31.5f, 7.5f, 7.5f)}));
    // An inactive tile whose value counts is content.
    grid->tree().addTile(1, openvdb::Coord(8, 0, 0), 2.0f, false);
    // The inactive tile covers x 8 to 15, between the voxel at 1 and the active tiles that end at
    // 31, and comes as one box, not one per voxel.
    EXPECT_EQ(sorted(walk(record_of(grid), 0).boxes),
              sorted(std::vector<Box>{Box(0.5f, 0.5f, 0.5f, 1.5f, 1.5f, 1.5f),
                                      Box(7.5f, -0.5f, -0.5f, 15.5f, 7.5f, 7.5f)}));
}

TEST(VolumeWalks, LevelsAboveTwelveActAsTwelve)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    grid->tree().setValue(openvdb::Coord(-300, 7, 4000), 1.0f);
    grid->tree().setValue(openvdb::Coord(300, -7, 4100), 1.0f);
    const VolumeOpenvdbGrid record = record_of(grid);
    const Walked at12 = walk(record, 12);
    EXPECT_EQ(walk(record, 13).boxes, at12.boxes);
    EXPECT_EQ(walk(record, 40).cells, at12.cells);
    // Compared unsorted, so the order is tested too. -300 rounds down to -4096, while 7 and 4000
    // round to 0; in the second voxel -7 gives -4096 and 4100 gives 4096.
    EXPECT_EQ(at12.cells, (std::vector<Cell>{Cell(-4096, 0, 0), Cell(0, -4096, 4096)}));
}

TEST(VolumeWalks, AWalkStopsAtItsItemLimitWithOneError)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f, "big");
    // The cube fits one 128-voxel tile of an upper node exactly, so the tree stores a single tile:
    // one box, but 128^3 = 2097152 cells at level 0.
    grid->tree().fill(openvdb::CoordBBox(openvdb::Coord(0), openvdb::Coord(127)), 1.0f, true);
    const VolumeOpenvdbGrid record = record_of(grid);
    CoreLogCapture log;
    CoreVector<RUzuzVec3<int>> cells;
    EXPECT_FALSE(volume_grid::collect_cells_limited<openvdb::FloatGrid>(record, 0, cells, 1000));
    // The items found before the stop stay in the list, exactly as many as the limit allows.
    EXPECT_EQ(cells.get_count(), 1000u);
    CoreVector<RUzuzBbox3<float>> boxes;
    EXPECT_TRUE(volume_grid::collect_boxes_limited<openvdb::FloatGrid>(record, 0, boxes, 1000));
    EXPECT_EQ(boxes.get_count(), 1u);
    EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{"VolumeOpenvdbGrid: collect_cells of grid 'big' at level 0 "
                                                         "stopped after 1000 items.\n"}));
    // Within the limit: the whole tile, 16^3 cells at level 3.
    cells.remove_all();
    // 4096 items are more than the 1000 set above, so that limit belonged to the one call and not
    // to the record.
    EXPECT_TRUE(record.collect_cells(record, 3, cells));
    EXPECT_EQ(cells.get_count(), 4096u);
}

}  // namespace
