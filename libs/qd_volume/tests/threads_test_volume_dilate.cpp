// Grid dilation on 1, 2 and 8 running workers adds the same voxels with the
// same integer values, and float values within rounding; on a grid of many
// leaves and tiles, eight workers give the brute-force pass, and the same
// values to the bit as one.

#include <memory>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"
#include "volume_tools_oracle.h"

namespace {

template <class GridT>
tools_oracle::VoxelMap<typename GridT::ValueType> dilated_on(AppTestApp& app, const unsigned& workers)
{
    app.set_thread_count(workers);
    // Enough voxels for every task of the parallel mode, and two tiles.
    std::shared_ptr<openvdb::GridBase> grid = tools_oracle::random_grid<GridT>(11, true);
    openvdb::gridPtrCast<GridT>(grid)->tree().addTile(1, openvdb::Coord(-40, 0, 0), typename GridT::ValueType(1), true);
    VolumeOpenvdbTools::qd_dilate(grid, app, 3);
    return tools_oracle::active_voxels(*openvdb::gridPtrCast<GridT>(grid));
}

template <class GridT>
void expect_same_on_every_worker_count()
{
    AppTestApp app;
    const auto one = dilated_on<GridT>(app, 1);
    EXPECT_GT(one.size(), 10000u);
    for (const unsigned workers : {2u, 8u}) tools_oracle::expect_same_voxels(dilated_on<GridT>(app, workers), one, "workers");
}

TEST(VolumeDilateThreads, TheSameVoxelsOnOneTwoAndEightWorkers)
{
    init_openvdb_once();
    expect_same_on_every_worker_count<openvdb::Int32Grid>();
    expect_same_on_every_worker_count<openvdb::FloatGrid>();
    expect_same_on_every_worker_count<openvdb::BoolGrid>();
}

// Hundreds of leaves, so that every worker dilates and averages slices of its
// own, and tiles beside each other, beside voxels and alone.
template <class GridT>
typename GridT::Ptr leaves_and_tiles()
{
    typedef typename GridT::ValueType V;
    auto grid = tools_oracle::random_voxels<GridT>(7, 32, 1);
    std::mt19937 rng(3);
    for (const openvdb::Coord& origin : {openvdb::Coord(-8, -8, -8), openvdb::Coord(0, -8, -8), openvdb::Coord(16, 8, 0),
                                         openvdb::Coord(48, 0, 0)})
        grid->tree().addTile(1, origin, tools_oracle::random_value<V>(rng), true);
    return grid;
}

template <class GridT>
void expect_many_leaves_match()
{
    AppTestApp app;
    app.set_thread_count(8);
    std::shared_ptr<openvdb::GridBase> once = leaves_and_tiles<GridT>();
    const auto before = tools_oracle::active_voxels(*openvdb::gridPtrCast<GridT>(once));
    VolumeOpenvdbTools::qd_dilate(once, app, 1);
    tools_oracle::expect_same_voxels(tools_oracle::active_voxels(*openvdb::gridPtrCast<GridT>(once)),
                                     tools_oracle::dilate(before), "one pass on eight workers");

    std::shared_ptr<openvdb::GridBase> eight = leaves_and_tiles<GridT>();
    VolumeOpenvdbTools::qd_dilate(eight, app, 3);
    app.set_thread_count(1);
    std::shared_ptr<openvdb::GridBase> one = leaves_and_tiles<GridT>();
    VolumeOpenvdbTools::qd_dilate(one, app, 3);
    EXPECT_TRUE(tools_oracle::active_voxels(*openvdb::gridPtrCast<GridT>(eight)) ==
                tools_oracle::active_voxels(*openvdb::gridPtrCast<GridT>(one)));
}

TEST(VolumeDilateThreads, ManyLeavesOnEightWorkersMatchABruteForcePassAndOneWorker)
{
    init_openvdb_once();
    expect_many_leaves_match<openvdb::FloatGrid>();
    expect_many_leaves_match<openvdb::Int64Grid>();
    expect_many_leaves_match<openvdb::Vec3SGrid>();
}

}  // namespace
