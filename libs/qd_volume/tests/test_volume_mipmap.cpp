// Grid mip-map levels: decimation and its means, tiles, transforms, names
// and level entries, the dilation flags, a file that vdb_lod writes, and
// random grids of every value type against a brute-force decimation.

#include <memory>
#include <string>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_system/sys_process.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"
#include "volume_tools_oracle.h"

namespace {

using openvdb::Coord;
using tools_oracle::active_voxels;
typedef VolumeOpenvdbTools::GridList GridList;

// The static inside the function is built on the first call and then shared by the tests here, so
// no application object has to exist before the test runner starts.
AppTestApp& test_app()
{
    static AppTestApp app;
    return app;
}

// Runs the decimation with an identity matrix, so placement comes from the source's transform
// alone. The returned list leaves out the source: entry 0 is the first halving, and the last entry
// is level number `levels`.
GridList mipmap(const std::shared_ptr<openvdb::GridBase>& grid, const uint32_t& levels, const bool& dilate_levels = false,
                const bool& dilate_first = false)
{
    return VolumeOpenvdbTools::qd_create_mipmap(grid, openvdb::math::Mat4d::identity(), test_app(), levels,
                                                dilate_levels, dilate_first);
}

// Gives level i as its concrete grid type. The EXPECT checks record a failure but do not stop, so
// at() is what ends a test with a bad index, by throwing. gridPtrCast gives null when the stored
// type is not GridT, which tells a caller that a level kept its source's value type.
template <class GridT>
typename GridT::Ptr level_of(const GridList& levels, const size_t& i)
{
    EXPECT_LT(i, levels.size());
    typename GridT::Ptr level = openvdb::gridPtrCast<GridT>(levels.at(i));
    EXPECT_TRUE(level);
    return level;
}

// Two ways to get an empty list: a mask grid is refused with one message, while zero levels is a
// valid request and stays silent.
TEST(VolumeMipmap, UnsupportedTypesAndNoLevelsGiveAnEmptySequence)
{
    auto mask = make_grid<openvdb::MaskGrid>(false);
    mask->tree().setValueOn(Coord(0, 0, 0));
    {
        // The inner block ends this capture before the second one starts, so the refusal's message
        // cannot count towards the silent case below.
        CoreLogCapture log(2);
        EXPECT_TRUE(mipmap(mask, 2).empty());
        ASSERT_EQ(log.get_count(), 1u);
        EXPECT_EQ(log.get_texts(2).at(0), "VolumeOpenvdbTools::qd_create_mipmap -- Grid type not supported.\n");
    }
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    grid->tree().setValue(Coord(0, 0, 0), 1.0f);
    CoreLogCapture log(3);
    // Both dilation flags are on, to show that they neither create a level nor log anything when
    // no level is asked for.
    EXPECT_TRUE(mipmap(grid, 0, true, true).empty());
    EXPECT_EQ(log.get_count(), 0u);
}

// An empty source is not refused. It gives the full count of levels, each with no active voxel and
// the background 0.25, and dilation has nothing to grow from.
TEST(VolumeMipmap, AnEmptySourceGivesEmptyLevelsWithItsBackground)
{
    auto grid = make_grid<openvdb::DoubleGrid>(0.25);
    const GridList levels = mipmap(grid, 3, true);
    ASSERT_EQ(levels.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        auto level = level_of<openvdb::DoubleGrid>(levels, i);
        EXPECT_TRUE(level->tree().empty());
        EXPECT_EQ(level->background(), 0.25);
    }
}

// Level voxel c comes from source voxel 2c and is active if that one is. Its value is the mean of
// the active neighbours around 2c, without 2c's own value.
TEST(VolumeMipmap, EvenVoxelsKeepTheMeanOfTheirActiveNeighbours)
{
    {
        auto grid = make_grid<openvdb::FloatGrid>(0.0f);
        // A lone voxel has no neighbour to average, so its level voxel stays active with value 0
        // and its own 5 is lost. The negative y halves exactly: (2, -4, 6) becomes (1, -2, 3).
        grid->tree().setValue(Coord(2, -4, 6), 5.0f);
        auto level = level_of<openvdb::FloatGrid>(mipmap(grid, 1), 0);
        const auto voxels = active_voxels(*level);
        ASSERT_EQ(voxels.size(), 1u);
        EXPECT_EQ(voxels.begin()->first, Coord(1, -2, 3));
        EXPECT_EQ(voxels.begin()->second, 0.0f);
    }
    // Voxels at odd coordinates are dropped, not rounded to a nearby level voxel. Both signs are
    // tried because -1 / 2 truncates to 0 in C++, and -1 % 2 is -1, not 1, so a careless parity
    // test or halving would let -1 through.
    for (const int x : {1, -1}) {
        auto grid = make_grid<openvdb::FloatGrid>(0.0f);
        grid->tree().setValue(Coord(x, 0, 0), 5.0f);
        EXPECT_TRUE(level_of<openvdb::FloatGrid>(mipmap(grid, 1), 0)->tree().empty()) << x;
    }
    // The same three voxels go into an integer and a float grid. At x = 2 the neighbours hold 3
    // and 4, so the mean is 7 / 2: 3.5 as float and 3 as integer. The 100 in the middle would show
    // at once if the centre were counted.
    auto ints = make_grid<openvdb::Int32Grid>(0);
    auto floats = make_grid<openvdb::FloatGrid>(0.0f);
    for (const auto& [x, v] : {std::pair<int, int>{1, 3}, {2, 100}, {3, 4}}) {
        ints->tree().setValue(Coord(x, 0, 0), v);
        floats->tree().setValue(Coord(x, 0, 0), float(v));
    }
    auto int_level = level_of<openvdb::Int32Grid>(mipmap(ints, 1), 0);
    auto float_level = level_of<openvdb::FloatGrid>(mipmap(floats, 1), 0);
    EXPECT_EQ(int_level->activeVoxelCount(), 1u);
    EXPECT_EQ(int_level->tree().getValue(Coord(1, 0, 0)), 3);
    EXPECT_EQ(float_level->activeVoxelCount(), 1u);
    EXPECT_EQ(float_level->tree().getValue(Coord(1, 0, 0)), 3.5f);
}

// A tile stands for many voxels without storing them, so the decimation has to treat it as if each
// voxel were set.
TEST(VolumeMipmap, AnActiveTileKeepsItsEvenVoxelsAsABlockOfHalfItsExtent)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    // A level 1 tile covers one leaf's 8x8x8 voxels, here (8, 0, 16) to (15, 7, 23). The even x
    // are 8, 10, 12 and 14, which halve to 4 to 7. Four per axis gives the 64 voxels expected
    // below, in the box (4, 0, 8) to (7, 3, 11). Neighbours outside the tile are inactive and do
    // not pull the mean away from 2.
    grid->tree().addTile(1, Coord(8, 0, 16), 2.0f, true);
    auto level = level_of<openvdb::FloatGrid>(mipmap(grid, 1), 0);
    const auto voxels = active_voxels(*level);
    EXPECT_EQ(voxels.size(), 64u);
    for (const auto& [c, v] : voxels) {
        EXPECT_TRUE(openvdb::CoordBBox(Coord(4, 0, 8), Coord(7, 3, 11)).isInside(c)) << c;
        EXPECT_EQ(v, 2.0f) << c;
    }
}

// Halving the index coordinates must not move the grid in world space, so the voxel size grows to
// make up for it: 0.1 becomes 0.2, 0.4 and 0.8.
TEST(VolumeMipmap, EachLevelDoublesTheVoxelSizeAfterTheMatrix)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
    grid->tree().setValue(Coord(0, 0, 0), 1.0f);
    const GridList levels = mipmap(grid, 3);
    ASSERT_EQ(levels.size(), 3u);
    const double sizes[] = {0.2, 0.4, 0.8};
    for (size_t i = 0; i < 3; ++i) {
        const openvdb::Vec3d size = levels[i]->voxelSize();
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(size[c], sizes[i], 1e-12) << i;
    }
    // Level voxel (1, 1, 1) was taken from source voxel (2, 2, 2), so both must land on the same
    // world point.
    const openvdb::Vec3d a = levels[0]->indexToWorld(openvdb::Vec3d(1, 1, 1));
    const openvdb::Vec3d b = grid->indexToWorld(openvdb::Vec3d(2, 2, 2));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-12);

    // The matrix comes between the doubling and the source's transform.
    openvdb::math::Mat4d shift = openvdb::math::Mat4d::identity();
    shift.setTranslation(openvdb::Vec3d(1, 0, 0));
    const GridList moved = VolumeOpenvdbTools::qd_create_mipmap(grid, shift, test_app(), 2, false, false);
    // Worked through for level 1: (1, 1, 1) doubles to (2, 2, 2), the shift makes it (3, 2, 2),
    // and the voxel size 0.1 gives 0.3 and 0.2. With the shift applied before the doubling, x
    // would come out as 0.4.
    const openvdb::Vec3d m = moved[0]->indexToWorld(openvdb::Vec3d(1, 1, 1));
    EXPECT_NEAR(m[0], 0.3, 1e-12);
    EXPECT_NEAR(m[1], 0.2, 1e-12);
    // On level 2, x = 1 is scaled by 4, shifted to 5 and placed at 0.5. The matrix thus counts
    // once per level: carried on from level 1's already shifted transform, the result would be
    // 0.7.
    const openvdb::Vec3d m2 = moved[1]->indexToWorld(openvdb::Vec3d(1, 0, 0));
    EXPECT_NEAR(m2[0], 0.5, 1e-12);
}

// The name's counter goes on from the number that follows the level marker, so decimating a level
// again gives the next number and not a second suffix.
TEST(VolumeMipmap, LevelNamesCountOnFromTheSourceName)
{
    struct Case {
        const char* source;
        uint32_t levels;
        const char* last;
    };
    // Level k gets the source's number plus k. A marker without digits counts as 0, and text after
    // the digits is kept, so "_x" with two levels ends in "_2x". A number too large for 32 bits is
    // held at 2147483647 before the 1 is added, which gives 2147483648 and not a wrapped negative.
    const Case cases[] = {
        {"density", 3, "density_mipmap_lv_3"},
        {"density_mipmap_lv_3", 1, "density_mipmap_lv_4"},
        {"smoke_mipmap_lv_2_hi", 1, "smoke_mipmap_lv_3_hi"},
        {"smoke_mipmap_lv_", 1, "smoke_mipmap_lv_1"},
        {"smoke_mipmap_lv_x", 2, "smoke_mipmap_lv_2x"},
        {"a_mipmap_lv_99999999999", 1, "a_mipmap_lv_2147483648"},
    };
    for (const Case& c : cases) {
        auto grid = make_grid<openvdb::FloatGrid>(0.0f, c.source);
        // The grids hold no voxels, as naming does not depend on the tree. back() is the level
        // with the highest number.
        const GridList levels = mipmap(grid, c.levels);
        ASSERT_EQ(levels.size(), c.levels);
        EXPECT_EQ(levels.back()->getName(), c.last) << c.source;
    }
    auto grid = make_grid<openvdb::FloatGrid>(0.0f, "density");
    const GridList levels = mipmap(grid, 3);
    EXPECT_EQ(levels[0]->getName(), "density_mipmap_lv_1");
    EXPECT_EQ(levels[1]->getName(), "density_mipmap_lv_2");
}

// Other metadata and the grid class pass to each level, while the level entry is taken off the
// intermediate levels and written anew on the last.
TEST(VolumeMipmap, OnlyTheLastLevelKeepsItsLevelNumber)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f, "density");
    grid->setGridClass(openvdb::GRID_FOG_VOLUME);
    grid->insertMeta("MultiResGrid_Level", openvdb::Int64Metadata(7));
    grid->insertMeta("note", openvdb::StringMetadata("kept"));
    const GridList levels = mipmap(grid, 3);
    ASSERT_EQ(levels.size(), 3u);
    // Without dilate_first the call works on the grid it was given, so the caller's own grid loses
    // the entry. Looking up a missing name gives a null pointer, which is what these checks rely
    // on.
    EXPECT_FALSE((*grid)["MultiResGrid_Level"]);
    EXPECT_FALSE((*levels[0])["MultiResGrid_Level"]);
    EXPECT_FALSE((*levels[1])["MultiResGrid_Level"]);
    // The value is the level's position in this run, 3, and does not go on from the source's 7 as
    // the name's counter would.
    EXPECT_EQ(levels[2]->metaValue<int64_t>("MultiResGrid_Level"), 3);
    for (const auto& level : levels) {
        EXPECT_EQ(level->metaValue<std::string>("note"), "kept");
        EXPECT_EQ(level->getGridClass(), openvdb::GRID_FOG_VOLUME);
    }
}

// OpenVDB throws when an existing metadata entry is overwritten with a value of another type. The
// float entry must therefore be removed before the 64-bit integer is inserted, and
// metaValue<int64_t> would throw here too if the float had survived.
TEST(VolumeMipmap, ALevelEntryOfAnotherTypeIsReplaced)
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f, "density_level_0.5");
    grid->insertMeta("MultiResGrid_Level", openvdb::FloatMetadata(0.5f));
    grid->tree().setValue(Coord(0, 0, 0), 1.0f);
    const GridList levels = mipmap(grid, 1);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0]->metaValue<int64_t>("MultiResGrid_Level"), 1);
}

TEST(VolumeMipmap, AFileOfFractionalLevelsFromVdbLodBuildsLevels)
{
#if !defined(QD_VDB_TOOL) || !defined(QD_VDB_LOD)
    GTEST_SKIP() << "vdb_tool or vdb_lod is not installed";
#else
    // The grid types must be registered before a file is read, as the reader creates its grids by
    // type name.
    init_openvdb_once();
    CoreTempFolder folder;
    const std::string sphere = folder.get_file("sphere.vdb");
    const std::string lod = folder.get_file("lod.vdb");
    int code = -1;
    // Launching the process and its exit code are checked apart, since a tool can start and still
    // fail. Both are ASSERTs, so a missing file is not read further down.
    ASSERT_TRUE(sys_launch_process_and_wait_result(
        QD_VDB_TOOL, "", CoreVector<CoreString>{"-quiet", "-sphere", "dim=32", "-ls2fog", "-write", sphere.c_str()},
        code));
    ASSERT_EQ(code, 0);
    // The range runs from 0 to 1.5 in steps of 0.5, which makes the four grids asserted below: 0,
    // 0.5, 1 and 1.5.
    ASSERT_TRUE(sys_launch_process_and_wait_result(
        QD_VDB_LOD, "", CoreVector<CoreString>{sphere.c_str(), lod.c_str(), "-range", "0-1.5:0.5"}, code));
    ASSERT_EQ(code, 0);
    openvdb::io::File file(lod);
    file.open();
    openvdb::GridPtrVecPtr grids = file.getGrids();
    file.close();
    ASSERT_EQ(grids->size(), 4u);
    for (const openvdb::GridBase::Ptr& grid : *grids) {
        const GridList levels = mipmap(grid, 2, true);
        ASSERT_EQ(levels.size(), 2u) << grid->getName();
        EXPECT_EQ(levels[1]->metaValue<int64_t>("MultiResGrid_Level"), 2) << grid->getName();
        EXPECT_GT(levels[0]->activeVoxelCount(), 0u) << grid->getName();
    }
#endif
}

// Checks the four flag combinations against the oracle, and that a dilated level, not its plain
// form, is both returned and used as the source of the next one.
TEST(VolumeMipmap, DilationFlagsDilateTheFirstSourceAndEveryLevelButTheLast)
{
    auto grid = tools_oracle::random_grid<openvdb::Int32Grid>(5, true);
    grid->insertMeta("MultiResGrid_Level", openvdb::Int64Metadata(4));
    const auto source = active_voxels(*grid);
    for (const bool dilate_first : {false, true})
        for (const bool dilate_levels : {false, true}) {
            // Each round gets its own deep copy, because a run without dilate_first takes the
            // level entry off its input, and the last part of the test needs that entry still in
            // place.
            const GridList levels = mipmap(grid->deepCopyGrid(), 3, dilate_levels, dilate_first);
            auto want = dilate_first ? tools_oracle::dilate(source) : source;
            for (size_t i = 0; i < 3; ++i) {
                want = tools_oracle::decimate(want);
                // With three levels, those at i = 0 and 1 are dilated before the next decimation
                // reads them. The last feeds no further level and stays plain.
                if (dilate_levels && i < 2) want = tools_oracle::dilate(want);
                tools_oracle::expect_same_voxels(active_voxels(*level_of<openvdb::Int32Grid>(levels, i)), want,
                                                 dilate_levels ? "dilated levels" : "plain levels");
            }
        }
    // Built from a dilated copy, the input keeps its tree and its entries.
    const GridList levels = mipmap(grid, 2, true, true);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(active_voxels(*grid), source);
    EXPECT_EQ(grid->metaValue<int64_t>("MultiResGrid_Level"), 4);
    EXPECT_EQ(grid->getName(), "random");
}

// Random grids of every value type, with and without a tile: two levels.
template <class GridT>
class VolumeMipmapOracle : public ::testing::Test {};
typedef ::testing::Types<openvdb::BoolGrid, openvdb::FloatGrid, openvdb::DoubleGrid, openvdb::Int32Grid,
                         openvdb::Int64Grid, openvdb::Vec3IGrid, openvdb::Vec3SGrid, openvdb::Vec3DGrid>
    GridTypes;
TYPED_TEST_SUITE(VolumeMipmapOracle, GridTypes);

TYPED_TEST(VolumeMipmapOracle, MatchesABruteForceDecimation)
{
    // Two seeds, each without and with a tile, give four grids per value type. A failure can be
    // repeated from the seed.
    for (unsigned seed = 1; seed <= 2; ++seed)
        for (const bool with_tile : {false, true}) {
            auto grid = tools_oracle::random_grid<TypeParam>(seed, with_tile);
            auto want = active_voxels(*grid);
            const GridList levels = mipmap(grid, 2);
            for (size_t i = 0; i < 2; ++i) {
                // The second expected level is decimated from the first expected one and not from
                // the source, because its means are means of level 1 values.
                want = tools_oracle::decimate(want);
                tools_oracle::expect_same_voxels(active_voxels(*level_of<TypeParam>(levels, i)), want,
                                                 with_tile ? "with a tile" : "voxels only");
            }
        }
}

}  // namespace
