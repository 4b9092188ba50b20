// A real file: a fog sphere that vdb_tool writes, read back with OpenVDB,
// walked and sampled through its record.

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_system/sys_process.h"
#include "volume_test_grids.h"

namespace {

TEST(VolumeFileGrids, AFogSphereFromVdbToolIsWalkedAndSampledWhole)
{
#ifndef QD_VDB_TOOL
    GTEST_SKIP() << "vdb_tool is not installed";
#else
    init_openvdb_once();
    CoreTempFolder folder;
    const std::string path = folder.get_file("sphere.vdb");
    int code = -1;
    ASSERT_TRUE(sys_launch_process_and_wait_result(
        QD_VDB_TOOL, "", CoreVector<CoreString>{"-quiet", "-sphere", "dim=64", "-ls2fog", "-write", path.c_str()}, code));
    openvdb::io::File file(path);
    file.open();
    openvdb::GridPtrVecPtr grids = file.getGrids();
    file.close();
    ASSERT_EQ(grids->size(), 1u);
    openvdb::FloatGrid::Ptr fog = openvdb::gridPtrCast<openvdb::FloatGrid>((*grids)[0]);
    ASSERT_TRUE(fog);
    EXPECT_EQ(fog->getGridClass(), openvdb::GRID_FOG_VOLUME);
    const VolumeOpenvdbGrid record = record_of(fog);
    ASSERT_FALSE(record.bbox.is_empty());

    // At level 7 the boxes together are the active box, half a voxel out.
    CoreVector<RUzuzBbox3<float>> boxes;
    ASSERT_TRUE(record.collect_boxes(record, 7, boxes));
    RUzuzBbox3<float> all;
    for (const RUzuzBbox3<float>& b : boxes) all.extend_by_box(b);
    EXPECT_EQ(all.min.x, record.bbox.min.x - 0.5f);
    EXPECT_EQ(all.max.y, record.bbox.max.y + 0.5f);
    EXPECT_EQ(all.max.z, record.bbox.max.z + 0.5f);

    // At level 3 the cells are those of the active voxels and the 8-voxel
    // tiles inside the sphere.
    CoreVector<RUzuzVec3<int>> cells;
    ASSERT_TRUE(record.collect_cells(record, 3, cells));
    std::set<std::tuple<int, int, int>> listed, want;
    for (const RUzuzVec3<int>& c : cells) listed.emplace(c.x, c.y, c.z);
    for (auto it = fog->cbeginValueOn(); it; ++it) {
        if (*it == 0.0f && !it.isVoxelValue()) continue;
        const openvdb::CoordBBox b = it.getBoundingBox();
        for (int z = b.min().z() & -8; z <= b.max().z(); z += 8)
            for (int y = b.min().y() & -8; y <= b.max().y(); y += 8)
                for (int x = b.min().x() & -8; x <= b.max().x(); x += 8) want.emplace(x, y, z);
    }
    EXPECT_EQ(listed, want);

    // Dense at the centre (index 0, where vdb_tool puts the sphere), empty outside.
    HeldAccessor held(record);
    float value = 0;
    RUzuzVec3<float> gradient;
    record.sample_scalar(held.get(), RUzuzVec3<double>(0, 0, 0), value, gradient);
    EXPECT_EQ(value, 1.0f);
    record.sample_scalar(held.get(), RUzuzVec3<double>(record.bbox.max.x + 10.0, 0, 0), value, gradient);
    EXPECT_EQ(value, 0.0f);
#endif
}

}  // namespace
