// Grid dilation: the grown blocks and their means per value type, wide sums
// of large integers, tiles standing for all their voxels, and random grids
// of every value type against a brute-force dilation.

#include <algorithm>
#include <climits>
#include <memory>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_volume/private/volume_openvdb_tools_private.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"
#include "volume_tools_oracle.h"

namespace {

using openvdb::Coord;
using tools_oracle::active_voxels;

// Each test builds a small grid, runs it through the local dilate, which hands it to
// VolumeOpenvdbTools::qd_dilate as a base pointer, and then reads the result back through its own
// typed pointer. Most expectations are worked out by hand from one rule: a pass activates the 26
// neighbours of an active voxel, and a new voxel takes the mean of the active values touching it.
// The typed suite at the end checks the same rule against tools_oracle. One application object,
// built on the first call, serves every test here.
AppTestApp& test_app()
{
    static AppTestApp app;
    return app;
}

// GridT appears only inside GridT::Ptr, where it cannot be deduced, so callers have to name it.
template <class GridT>
void dilate(const typename GridT::Ptr& grid, const unsigned& passes)
{
    // This pointer shares ownership of the caller's grid. The tests look at their own pointer
    // afterwards, so they pass only if the dilation changes that grid in place; a new grid stored
    // in base would go unseen.
    std::shared_ptr<openvdb::GridBase> base = grid;
    VolumeOpenvdbTools::qd_dilate(base, test_app(), passes);
}

TEST(VolumeDilate, NoPassOrNoActiveValueChangesNothing)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.5f);
    grid->tree().setValue(Coord(1, 2, 3), 4.0f);
    dilate<openvdb::FloatGrid>(grid, 0);
    EXPECT_EQ(grid->activeVoxelCount(), 1u);

    auto empty = make_grid<openvdb::FloatGrid>(0.5f);
    dilate<openvdb::FloatGrid>(empty, 3);
    EXPECT_EQ(empty->activeVoxelCount(), 0u);
    // The active count would miss inactive leaves or tiles left behind by the passes; an empty
    // tree rules those out too.
    EXPECT_TRUE(empty->tree().empty());
}

TEST(VolumeDilate, OneVoxelGrowsIntoBlocksOfItsValue)
{
    // Each pass reaches one voxel further along every axis and diagonal, so r passes fill a cube
    // of side 2r + 1: 27 voxels for one pass, 125 for two.
    for (unsigned passes : {1u, 2u}) {
        auto grid = make_grid<openvdb::FloatGrid>(0.0f, "density");
        grid->tree().setValue(Coord(0, 0, 0), 5.0f);
        grid->insertMeta("note", openvdb::StringMetadata("kept"));
        // Copied before the dilation, since comparing the grid's transform with a reference to
        // itself would prove nothing.
        const openvdb::math::Transform::Ptr xform = grid->transform().copy();
        dilate<openvdb::FloatGrid>(grid, passes);
        const int r = int(passes);
        const auto voxels = active_voxels(*grid);
        EXPECT_EQ(voxels.size(), size_t((2 * r + 1) * (2 * r + 1) * (2 * r + 1)));
        for (const auto& [c, v] : voxels) {
            // The largest coordinate offset bounds the voxel to the cube. Together with the count
            // above, it means the cube is filled completely and nothing lies outside it.
            EXPECT_LE(std::max({std::abs(c.x()), std::abs(c.y()), std::abs(c.z())}), r) << c;
            EXPECT_EQ(v, 5.0f) << c;
        }
        EXPECT_EQ(grid->getName(), "density");
        EXPECT_EQ(grid->metaValue<std::string>("note"), "kept");
        EXPECT_EQ(grid->transform(), *xform);
        EXPECT_EQ(grid->background(), 0.0f);
    }
}

TEST(VolumeDilate, NewVoxelsTakeTheMeanOfTheActiveValuesTouchingThem)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    grid->tree().setValue(Coord(0, 0, 0), 1.0f);
    // The two voxels are close enough for their grown blocks to overlap at x = 1. Voxels there
    // touch both values, giving (1 + 3) / 2 = 2, while x = -1 touches only the 1 and x = 3 only
    // the 3.
    grid->tree().setValue(Coord(2, 0, 0), 3.0f);
    dilate<openvdb::FloatGrid>(grid, 1);
    const auto& tree = grid->tree();
    EXPECT_EQ(tree.getValue(Coord(1, 0, 0)), 2.0f);
    EXPECT_EQ(tree.getValue(Coord(1, 1, 0)), 2.0f);
    EXPECT_EQ(tree.getValue(Coord(1, -1, 1)), 2.0f);
    EXPECT_EQ(tree.getValue(Coord(-1, 0, 0)), 1.0f);
    EXPECT_EQ(tree.getValue(Coord(3, 0, 0)), 3.0f);
    // Voxels that were active before the pass keep their values; only new ones are averaged.
    EXPECT_EQ(tree.getValue(Coord(0, 0, 0)), 1.0f);
    EXPECT_EQ(tree.getValue(Coord(2, 0, 0)), 3.0f);
    // The blocks cover x -1..1 and 1..3. They share the layer at x = 1, so the union is 5 long and
    // not 6.
    EXPECT_EQ(grid->activeVoxelCount(), 3u * 3u * 5u);
}

// Two voxels two apart: the voxel between them takes their mean.
template <class GridT>
typename GridT::ValueType mean_between(const typename GridT::ValueType& a, const typename GridT::ValueType& b)
{
    auto grid = make_grid<GridT>(openvdb::zeroVal<typename GridT::ValueType>());
    grid->tree().setValue(Coord(0, 0, 0), a);
    grid->tree().setValue(Coord(2, 0, 0), b);
    dilate<GridT>(grid, 1);
    // The background is zero, so a wanted mean of 0 would also be read from a voxel that was never
    // activated. The state has to be checked apart from the value.
    EXPECT_TRUE(grid->tree().isValueOn(Coord(1, 0, 0)));
    return grid->tree().getValue(Coord(1, 0, 0));
}

TEST(VolumeDilate, IntegerMeansTruncateTowardZeroAndSumWithoutOverflow)
{
    struct Case {
        int64_t a, b, want;
    };
    // The third and fourth rows have sums outside 32 bits, such as 2 * INT_MAX = 4294967294. Row
    // two tells truncation from rounding down: -3 / 2 must give -1, not -2. In the last row the
    // sum is -1, which truncates to 0.
    const Case int32_cases[] = {
        {1, 2, 1}, {-1, -2, -1}, {INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MIN}, {INT_MAX, INT_MIN, 0}};
    for (const Case& c : int32_cases) {
        EXPECT_EQ(mean_between<openvdb::Int32Grid>(int32_t(c.a), int32_t(c.b)), c.want) << c.a << " " << c.b;
        // The same pair goes into x and z in opposite order, with zeros in y, so each component
        // must be averaged alone and the order of the two voxels must not matter.
        const openvdb::Vec3i v = mean_between<openvdb::Vec3IGrid>(openvdb::Vec3i(int32_t(c.a), 0, int32_t(c.b)),
                                                                   openvdb::Vec3i(int32_t(c.b), 0, int32_t(c.a)));
        EXPECT_EQ(v, openvdb::Vec3i(int32_t(c.want), 0, int32_t(c.want))) << c.a << " " << c.b;
    }
    // Here even a 64-bit sum overflows: LLONG_MAX twice is 2^64 - 2. The next line does the same
    // on the negative side, where half of -2^64 + 2 is LLONG_MIN + 1.
    EXPECT_EQ(mean_between<openvdb::Int64Grid>(LLONG_MAX, LLONG_MAX), LLONG_MAX);
    EXPECT_EQ(mean_between<openvdb::Int64Grid>(LLONG_MIN, LLONG_MIN + 2), LLONG_MIN + 1);
    EXPECT_EQ(mean_between<openvdb::Int64Grid>(-3, -4), -3);
    EXPECT_EQ(mean_between<openvdb::DoubleGrid>(1.0, 2.0), 1.5);
    EXPECT_EQ(mean_between<openvdb::Vec3SGrid>(openvdb::Vec3s(1, 2, 3), openvdb::Vec3s(2, 4, 6)),
              openvdb::Vec3s(1.5f, 3.0f, 4.5f));
    EXPECT_EQ(mean_between<openvdb::Vec3DGrid>(openvdb::Vec3d(1, 2, 3), openvdb::Vec3d(2, 4, 6)),
              openvdb::Vec3d(1.5, 3.0, 4.5));
}

TEST(VolumeDilate, BoolVoxelsBecomeTrueWhenAnyActiveNeighbourIsTrue)
{
    auto grid = make_grid<openvdb::BoolGrid>(false);
    grid->tree().setValue(Coord(0, 0, 0), true);
    // An active false voxel. It must still grow, although its value equals the background, so the
    // checks below look at the state of (3, 0, 0) as well as its value. The voxel at x = 1 touches
    // both and becomes true.
    grid->tree().setValue(Coord(2, 0, 0), false);
    dilate<openvdb::BoolGrid>(grid, 1);
    EXPECT_TRUE(grid->tree().getValue(Coord(1, 0, 0)));
    EXPECT_TRUE(grid->tree().isValueOn(Coord(3, 0, 0)));
    EXPECT_FALSE(grid->tree().getValue(Coord(3, 0, 0)));
    EXPECT_FALSE(grid->tree().getValue(Coord(2, 0, 0)));
}

TEST(VolumeDilate, AnActiveTileGrowsFromAllItsFaces)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    // A level 1 tile stands for the 8^3 voxels 0..7. One pass adds a layer on each side, giving
    // -1..8, or 10 voxels per axis.
    grid->tree().addTile(1, Coord(0, 0, 0), 2.0f, true);
    dilate<openvdb::FloatGrid>(grid, 1);
    const auto voxels = active_voxels(*grid);
    EXPECT_EQ(voxels.size(), size_t(10 * 10 * 10));
    for (const auto& [c, v] : voxels) {
        EXPECT_TRUE(openvdb::CoordBBox(Coord(-1), Coord(8)).isInside(c)) << c;
        EXPECT_EQ(v, 2.0f) << c;
    }
}

// A 128^3 tile with an 8^3 one against its +x face: both grow outward only,
// their interiors stay tiles, and a voxel touching both takes the mean of
// the tile voxels around it.
TEST(VolumeDilate, TilesSideBySideGrowOnlyOutward)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    grid->tree().addTile(2, Coord(0, 0, 0), 3.0f, true);
    grid->tree().addTile(1, Coord(128, 0, 0), 5.0f, true);
    dilate<openvdb::FloatGrid>(grid, 1);
    // The small tile's grown box is 10 long in x, but its layers at 127 and 128 already lie in the
    // large one's box. Only 8 layers of 10 x 10 add to the 130^3.
    const auto& tree = grid->tree();
    // [-1, 128]^3 and [127, 136] x [-1, 8]^2.
    EXPECT_EQ(tree.activeVoxelCount(), 130u * 130u * 130u + 8u * 10u * 10u);
    // No leaf at these points means the interior is still held as tiles; splitting a 128^3 tile
    // into voxels would cost a great deal of memory for no new values.
    EXPECT_EQ(tree.probeConstLeaf(Coord(64, 64, 64)), nullptr);
    EXPECT_EQ(tree.probeConstLeaf(Coord(130, 3, 3)), nullptr);
    EXPECT_EQ(tree.getValue(Coord(64, 64, 64)), 3.0f);
    struct Case {
        Coord xyz;
        float want;
    };
    // The first five points touch a single tile, so they take its value exactly. The last touches
    // both: 9 * 3 + 6 * 5 = 57 over 15 voxels.
    const Case cases[] = {{Coord(-1, 5, 5), 3.0f},   {Coord(128, 128, 128), 3.0f}, {Coord(64, -1, 128), 3.0f},
                          {Coord(136, 3, 3), 5.0f},  {Coord(132, 8, -1), 5.0f},
                          // Nine big-tile voxels of x 127 and six small-tile ones of y 7.
                          {Coord(128, 8, 3), 57.0f / 15.0f}};
    for (const Case& c : cases) {
        EXPECT_TRUE(tree.isValueOn(c.xyz)) << c.xyz;
        EXPECT_EQ(tree.getValue(c.xyz), c.want) << c.xyz;
    }
    // Both points lie one voxel past the grown boxes. The second is also beyond x = 128, where the
    // large tile's growth ends.
    EXPECT_FALSE(tree.isValueOn(Coord(137, 3, 3)));
    EXPECT_FALSE(tree.isValueOn(Coord(129, 9, 3)));
}

// A new voxel where the grid holds an inactive tile or only the background
// gets a leaf of its own; the rest of that leaf keeps the inactive value
// that was there.
TEST(VolumeDilate, NewLeavesKeepTheInactiveValuesAroundTheirNewVoxels)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.5f);
    grid->tree().addTile(1, Coord(8, 0, 0), 7.0f, false);
    // The voxel sits on a leaf border in x and in z, so its block, x 6..8, y 2..4, z -1..1,
    // spreads over four leaves. One of them replaces the inactive tile and the others lie in
    // background.
    grid->tree().setValue(Coord(7, 3, 0), 2.0f);
    dilate<openvdb::FloatGrid>(grid, 1);
    const auto& tree = grid->tree();
    EXPECT_EQ(tree.activeVoxelCount(), 27u);
    struct Case {
        Coord xyz;
        bool on;
        float want;
    };
    // Values of 2 show that the inactive 7 and the background 0.5 take no part in a mean. The
    // inactive rows show what fills the rest of each leaf: 7 where the tile was, 0.5 elsewhere.
    const Case cases[] = {{Coord(8, 3, 0), true, 2.0f},    {Coord(8, 4, -1), true, 2.0f}, {Coord(6, 2, -1), true, 2.0f},
                          {Coord(9, 3, 0), false, 7.0f},   {Coord(15, 7, 7), false, 7.0f},
                          {Coord(7, 3, -2), false, 0.5f},  {Coord(8, 3, -1), true, 2.0f},
                          {Coord(12, 3, -1), false, 0.5f}, {Coord(5, 3, 0), false, 0.5f}};
    for (const Case& c : cases) {
        EXPECT_EQ(tree.isValueOn(c.xyz), c.on) << c.xyz;
        EXPECT_EQ(tree.getValue(c.xyz), c.want) << c.xyz;
    }
    ASSERT_NE(tree.probeConstLeaf(Coord(8, 0, 0)), nullptr);
    ASSERT_NE(tree.probeConstLeaf(Coord(8, 0, -8)), nullptr);
}

TEST(VolumeDilate, AnUnsupportedGridIsLeftWithAWarning)
{
    // A mask grid stores only active states, with no separate value to average.
    auto grid = make_grid<openvdb::MaskGrid>(false);
    grid->tree().setValueOn(Coord(0, 0, 0));
    CoreLogCapture log(2);
    std::shared_ptr<openvdb::GridBase> base = grid;
    VolumeOpenvdbTools::qd_dilate(base, test_app(), 1);
    EXPECT_EQ(grid->activeVoxelCount(), 1u);
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_texts(2).at(0), "VolumeOpenvdbTools::qd_dilate -- Grid type not supported.\n");
}

TEST(VolumeDilate, TheNeighbourMeanIsZeroWithoutActiveNeighbours)
{
    // The background of 7 differs from the expected 0, so a result of 0 cannot be a background
    // value read by mistake.
    auto grid = make_grid<openvdb::Int32Grid>(7);
    grid->tree().setValue(Coord(0, 0, 0), 9);
    grid->tree().setValue(Coord(5, 0, 0), 9);
    grid->tree().setValue(Coord(6, 1, 0), 3);
    grid->tree().setValue(Coord(4, -1, 1), -8);
    openvdb::Int32Grid::ConstAccessor accessor = grid->getConstAccessor();
    EXPECT_EQ(VolumeOpenvdbTools::get_active_neighbor_mean(accessor, Coord(0, 0, 0)), 0);
    EXPECT_EQ(VolumeOpenvdbTools::get_active_neighbor_mean(accessor, Coord(-5, 0, 0)), 0);
    // 3 and -8, the voxel's own 9 taking no part: -5 / 2 truncated.
    EXPECT_EQ(VolumeOpenvdbTools::get_active_neighbor_mean(accessor, Coord(5, 0, 0)), -2);
    // This neighbour is not active itself and touches all three voxels: (9 + 3 - 8) / 3 = 4 / 3,
    // truncated to 1.
    EXPECT_EQ(VolumeOpenvdbTools::get_active_neighbor_mean(accessor, Coord(5, 0, 1)), 1);
}

// Random grids of every value type, with and without a tile, 1 to 3 passes.
template <class GridT>
class VolumeDilateOracle : public ::testing::Test {};
typedef ::testing::Types<openvdb::BoolGrid, openvdb::FloatGrid, openvdb::DoubleGrid, openvdb::Int32Grid,
                         openvdb::Int64Grid, openvdb::Vec3IGrid, openvdb::Vec3SGrid, openvdb::Vec3DGrid>
    GridTypes;
TYPED_TEST_SUITE(VolumeDilateOracle, GridTypes);

TYPED_TEST(VolumeDilateOracle, MatchesABruteForceDilation)
{
    // The seed is also the number of passes, so the three random grids are grown by 1, 2 and 3
    // passes.
    for (unsigned seed = 1; seed <= 3; ++seed)
        for (const bool with_tile : {false, true}) {
            auto grid = tools_oracle::random_grid<TypeParam>(seed, with_tile);
            // Taken before the grid is dilated, because that call overwrites the starting state
            // the oracle needs. Each oracle pass then works on the result of the one before, so
            // later means include voxels added earlier.
            auto want = active_voxels(*grid);
            for (unsigned pass = 1; pass <= seed; ++pass) want = tools_oracle::dilate(want);
            dilate<TypeParam>(grid, seed);
            tools_oracle::expect_same_voxels(active_voxels(*grid), want, with_tile ? "with a tile" : "voxels only");
        }
}

}  // namespace
