// Grid dilation on 1, 2 and 8 running workers adds the same voxels with the
// same integer values, and float values within rounding.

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

}  // namespace
