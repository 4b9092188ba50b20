// Grids derived from a container's grids: dilated companions of file grids
// in their reserved slots, and mip levels added to a record, both registered
// like loaded grids; refusals and failures add nothing.

#include <memory>
#include <string>
#include <vector>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"
#include "qd_volume/volume_grids/volume_openvdb_helpers.h"
#include "volume_registered_grids.h"
#include "volume_tools_oracle.h"

namespace {

using openvdb::Coord;
using tools_oracle::active_voxels;

AppTestApp& test_app()
{
    static AppTestApp app;
    return app;
}

openvdb::Vec3SGrid& vec3s_of(const VolumeOpenvdbGrid& record)
{
    openvdb::Vec3SGrid::Ptr grid = openvdb::gridPtrCast<openvdb::Vec3SGrid>(record.grid);
    EXPECT_TRUE(grid);
    return *grid;
}

// Three file grids placed at voxel size 0.5 and (1, 2, 3); the middle one,
// "velocity", holds one voxel.
class VolumeDerivedGrids : public ::testing::Test {
protected:
    VolumeDerivedGrids()
    {
        std::vector<std::shared_ptr<void>> grids;
        for (const char* name : {"density", "velocity", "temperature"}) {
            openvdb::GridBase::Ptr grid;
            if (std::string(name) == "velocity") {
                openvdb::Vec3SGrid::Ptr velocity = make_registered_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f), name);
                velocity->tree().setValue(Coord(1, 2, 3), openvdb::Vec3s(3.0f, -6.0f, 9.0f));
                grid = velocity;
            } else {
                openvdb::FloatGrid::Ptr scalar = make_registered_grid<openvdb::FloatGrid>(0.0f, name);
                scalar->tree().setValue(Coord(0, 0, 0), 1.0f);
                grid = scalar;
            }
            openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(0.5);
            transform->postTranslate(openvdb::Vec3d(1, 2, 3));
            grid->setTransform(transform);
            grids.push_back(grid);
        }
        VolumeOpenVdbHelpers::init_volume_from_grids(grids.data(), 3, false, vdb);
    }

    VolumeOpenvdb vdb{false, false, 0};
};

TEST_F(VolumeDerivedGrids, AFileGridsCompanionIsGrownOnceIntoItsReservedSlot)
{
    ASSERT_EQ(vdb.get_grid_count(), 3u);
    ASSERT_EQ(vdb.get_total_grid_count(), 6u);
    const VolumeOpenvdbGrid& source = vdb.get_grid(1);
    EXPECT_EQ(vdb.get_dilated_grid(1, test_app()), 4u);
    const VolumeOpenvdbGrid& companion = vdb.get_grid(4);
    ASSERT_TRUE(companion.grid);
    EXPECT_EQ(companion.grid->getName(), "velocity_dilated");
    EXPECT_EQ(companion.get_name(), CoreString("velocity_dilated"));
    // One layer around the voxel, each new voxel the mean of the one it
    // touches; the source keeps its single voxel and its name.
    const auto voxels = active_voxels(vec3s_of(companion));
    EXPECT_EQ(voxels.size(), 27u);
    EXPECT_EQ(voxels.at(Coord(0, 1, 2)), openvdb::Vec3s(3.0f, -6.0f, 9.0f));
    EXPECT_EQ(voxels.at(Coord(1, 2, 3)), openvdb::Vec3s(3.0f, -6.0f, 9.0f));
    EXPECT_EQ(active_voxels(vec3s_of(source)).size(), 1u);
    EXPECT_EQ(source.grid->getName(), "velocity");
    // Registered like a loaded grid: the functions of its type, its box and
    // the source's cached placement, the grid's own transform in local space.
    EXPECT_TRUE(companion.get_vector_value && companion.sample_vector && companion.ray_march);
    EXPECT_TRUE(companion.is_linear);
    EXPECT_EQ(companion.bbox.min, RUzuzVec3<int32_t>(0, 1, 2));
    EXPECT_EQ(companion.bbox.max, RUzuzVec3<int32_t>(2, 3, 4));
    ASSERT_TRUE(source.xform);
    EXPECT_EQ(companion.xform, source.xform);
    EXPECT_EQ(companion.grid->transform(), source.grid->transform());
    EXPECT_EQ(source.xform->scale.x, 0.5);
    EXPECT_EQ(source.xform->matrix.m[2][3], 3.0);

    // Later calls return it as it is.
    const std::shared_ptr<openvdb::GridBase> made = companion.grid;
    EXPECT_EQ(vdb.get_dilated_grid(1, test_app()), 4u);
    EXPECT_EQ(vdb.get_grid(4).grid, made);
    EXPECT_EQ(active_voxels(vec3s_of(vdb.get_grid(4))).size(), 27u);
    // Companions, empty slots and indices past the records have none.
    for (const unsigned index : {4u, 3u, 5u, 6u, VolumeOpenvdb::NO_GRID})
        EXPECT_EQ(vdb.get_dilated_grid(index, test_app()), index) << index;
    EXPECT_FALSE(vdb.get_grid(3).grid);
    EXPECT_FALSE(vdb.get_grid(5).grid);
    EXPECT_EQ(vdb.get_total_grid_count(), 6u);
}

// Most placements do not come back bit for bit from world space and back:
// the companion keeps its source's cached record all the same.
TEST(VolumeDerivedGridPlacement, ARotatedScaledPlacementIsSharedWithTheCompanion)
{
    openvdb::FloatGrid::Ptr grid = make_registered_grid<openvdb::FloatGrid>(0.0f, "smoke");
    grid->tree().setValue(Coord(1, 2, 3), 2.0f);
    openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(0.3);
    transform->postRotate(0.7, openvdb::math::Y_AXIS);
    transform->postTranslate(openvdb::Vec3d(1.1, -0.7, 3.3));
    grid->setTransform(transform);
    const openvdb::Vec3d world = transform->indexToWorld(openvdb::Vec3d(1, 2, 3));
    std::vector<std::shared_ptr<void>> grids{grid};
    VolumeOpenvdb vdb(false, false, 0);
    VolumeOpenVdbHelpers::init_volume_from_grids(grids.data(), 1, false, vdb);

    // The world-space copy puts the placement back, up to rounding.
    const std::shared_ptr<openvdb::GridBase> copy = vdb.get_grid(0).create_dilated_copy(test_app());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->activeVoxelCount(), 27u);
    const openvdb::Vec3d back = copy->transform().indexToWorld(openvdb::Vec3d(1, 2, 3));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], world[i], 1e-12) << i;
    EXPECT_FALSE(VolumeOpenvdbGrid().create_dilated_copy(test_app()));

    ASSERT_EQ(vdb.get_dilated_grid(0, test_app()), 1u);
    const VolumeOpenvdbGrid& source = vdb.get_grid(0);
    const VolumeOpenvdbGrid& companion = vdb.get_grid(1);
    ASSERT_TRUE(source.xform);
    EXPECT_EQ(companion.xform, source.xform);
    EXPECT_EQ(companion.grid->transform(), source.grid->transform());
    EXPECT_EQ(companion.grid->activeVoxelCount(), 27u);
}

TEST_F(VolumeDerivedGrids, MipLevelsAreAddedFromTheLastOneThere)
{
    ASSERT_EQ(vdb.get_dilated_grid(1, test_app()), 4u);
    const VolumeOpenvdbGrid& record = vdb.get_grid(4);
    vdb.create_mipmaps(4, test_app(), 1, true, false);
    ASSERT_EQ(record.mip_levels.get_count(), 1u);
    const VolumeOpenvdbGrid* first = record.mip_levels[0];
    ASSERT_TRUE(first && first->grid);
    EXPECT_EQ(first->grid->getName(), "velocity_dilated_mipmap_lv_1");
    // Even voxels of the 3^3 block: x 0 and 2, y 2, z 2 and 4, halved.
    EXPECT_EQ(active_voxels(vec3s_of(*first)).size(), 4u);
    ASSERT_TRUE(first->xform);
    EXPECT_EQ(first->xform->scale.x, 1.0);
    EXPECT_EQ(first->xform->matrix.m[0][3], 1.0);
    EXPECT_TRUE(first->sample_vector && first->create_accessor);

    // What the two further levels must be: built from level 1 with its
    // placement, dilated first.
    std::shared_ptr<openvdb::GridBase> level_one = first->grid->deepCopyGrid();
    openvdb::Mat4d placement;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) placement(r, c) = first->xform->matrix.m[c][r];
    const VolumeOpenvdbTools::GridList want =
        VolumeOpenvdbTools::qd_create_mipmap(level_one, placement, test_app(), 2, true, true);
    ASSERT_EQ(want.size(), 2u);

    vdb.create_mipmaps(4, test_app(), 3, true, false);
    ASSERT_EQ(record.mip_levels.get_count(), 3u);
    EXPECT_EQ(record.mip_levels[0], first);
    const char* names[2] = {"velocity_dilated_mipmap_lv_2", "velocity_dilated_mipmap_lv_3"};
    const double scales[2] = {2.0, 4.0};
    for (unsigned i = 0; i < 2; ++i) {
        const VolumeOpenvdbGrid& level = *record.mip_levels[i + 1];
        EXPECT_EQ(level.grid->getName(), names[i]);
        const auto got = active_voxels(vec3s_of(level));
        // Without the dilation first level 2 would be empty (level 1 has no
        // even y).
        EXPECT_FALSE(got.empty()) << i;
        tools_oracle::expect_same_voxels(got, active_voxels(*openvdb::gridPtrCast<openvdb::Vec3SGrid>(want[i])),
                                         names[i]);
        ASSERT_TRUE(level.xform);
        EXPECT_EQ(level.xform->scale.x, scales[i]);
        EXPECT_EQ(level.xform->matrix.m[1][3], 2.0);
    }
    // Enough levels already: nothing changes.
    for (const unsigned count : {1u, 3u}) {
        vdb.create_mipmaps(4, test_app(), count, true, false);
        EXPECT_EQ(record.mip_levels.get_count(), 3u) << count;
    }
    // Thread data made now covers the levels.
    VolumeOpenvdbThreadData* data = vdb.create_thread_data();
    ASSERT_EQ(data->mip_accessors[4].get_count(), 3u);
    EXPECT_TRUE(data->mip_accessors[4][2]);
    vdb.destroy_thread_data(data);
}

TEST_F(VolumeDerivedGrids, AFileGridGetsLevelsOfItsOwn)
{
    vdb.create_mipmaps(0, test_app(), 2, false, false);
    const VolumeOpenvdbGrid& record = vdb.get_grid(0);
    ASSERT_EQ(record.mip_levels.get_count(), 2u);
    EXPECT_EQ(record.mip_levels[1]->grid->getName(), "density_mipmap_lv_2");
    EXPECT_EQ(record.mip_levels[1]->xform->scale.y, 2.0);
    EXPECT_EQ(vdb.get_grid(4).mip_levels.get_count(), 0u);
}

TEST_F(VolumeDerivedGrids, NoLevelsPastTheRecordsOrWithoutAGrid)
{
    CoreLogCapture log(3);
    for (const unsigned index : {3u, 6u, VolumeOpenvdb::NO_GRID}) vdb.create_mipmaps(index, test_app(), 2, true, false);
    for (unsigned i = 0; i < vdb.get_total_grid_count(); ++i) EXPECT_EQ(vdb.get_grid(i).mip_levels.get_count(), 0u) << i;
    EXPECT_EQ(log.get_count(), 0u);
}

TEST_F(VolumeDerivedGrids, AtMostTwelveLevelsWithAWarning)
{
    CoreLogCapture log(2);
    vdb.create_mipmaps(2, test_app(), 40, false, false);
    EXPECT_EQ(vdb.get_grid(2).mip_levels.get_count(), VolumeOpenvdb::MAX_MIP_LEVELS);
    EXPECT_EQ(VolumeOpenvdb::MAX_MIP_LEVELS, 12u);
    EXPECT_EQ(log.get_texts(2),
              std::vector<CoreString>{"VolumeOpenvdb.create_mipmaps: 40 levels asked of grid 2, 12 made at most.\n"});
    EXPECT_EQ(vdb.get_grid(2).mip_levels[11]->grid->getName(), "temperature_mipmap_lv_12");
}

// A container whose file grid 0 is of an unsupported type, grid 1 has a
// singular cached placement, grid 2 has no reserved slot.
TEST(VolumeDerivedGridFailures, FailuresAddNothingAndGiveNoGrid)
{
    init_openvdb_once();
    VolumeOpenvdb vdb(false, false, 0);
    openvdb::MaskGrid::Ptr mask = make_registered_grid<openvdb::MaskGrid>(false, "mask");
    mask->tree().setValueOn(Coord(0, 0, 0));
    VolumeOpenvdbGrid unsupported;
    unsupported.grid = mask;
    vdb.add_grid(unsupported);
    openvdb::FloatGrid::Ptr flat = make_registered_grid<openvdb::FloatGrid>(0.0f, "flat");
    flat->tree().setValue(Coord(0, 0, 0), 1.0f);
    VolumeOpenvdbGrid singular = record_of(flat);
    RUzuzMatrix4x4<double> zero_scale;
    zero_scale.m[2][2] = 0.0;
    singular.xform = vdb.get_xform(zero_scale);
    vdb.add_grid(singular);
    vdb.add_grid(record_of(make_registered_grid<openvdb::FloatGrid>(0.0f, "unreserved")));
    vdb.add_grid(VolumeOpenvdbGrid());
    vdb.add_grid(VolumeOpenvdbGrid());
    vdb.set_grid_count(3);
    ASSERT_EQ(vdb.get_total_grid_count(), 5u);

    // The exception's own text follows the head.
    struct Case {
        unsigned index;
        const char* head;
        const char* text;
    };
    const Case cases[] = {
        {0, "The dilatation of grid 0:mask failed.\n", ""},
        {2, "The dilatation of grid 2:unreserved failed: no grid or no slot for it\n", ""},
    };
    for (const Case& c : cases) {
        CoreLogCapture log(1);
        EXPECT_EQ(vdb.get_dilated_grid(c.index, test_app()), VolumeOpenvdb::NO_GRID) << c.index;
        const std::vector<CoreString> errors = log.get_texts(1);
        ASSERT_EQ(errors.size(), 1u) << c.index;
        const std::string error = errors[0].get_data();
        EXPECT_EQ(error.rfind(c.head, 0), 0u) << error;
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
    EXPECT_FALSE(vdb.get_grid(3).grid);
    EXPECT_EQ(vdb.get_total_grid_count(), 5u);
    // The companion takes its source's placement as it is, singular or not.
    EXPECT_EQ(vdb.get_dilated_grid(1, test_app()), 4u);
    EXPECT_EQ(vdb.get_grid(4).xform, vdb.get_grid(1).xform);

    // Levels of the singular placement fail whole; those of the unsupported
    // type are refused by the builder.
    {
        CoreLogCapture log(1);
        vdb.create_mipmaps(1, test_app(), 2, true, false);
        EXPECT_EQ(vdb.get_grid(1).mip_levels.get_count(), 0u);
        const std::vector<CoreString> errors = log.get_texts(1);
        ASSERT_EQ(errors.size(), 1u);
        const std::string error = errors[0].get_data();
        EXPECT_EQ(error.rfind("VolumeOpenvdb.create_mipmaps: the mip levels of grid 1:flat failed: ", 0), 0u) << error;
        EXPECT_NE(error.find("singular matrix\n"), std::string::npos) << error;
    }
    CoreLogCapture log(2);
    vdb.create_mipmaps(0, test_app(), 2, true, false);
    EXPECT_EQ(vdb.get_grid(0).mip_levels.get_count(), 0u);
    EXPECT_EQ(log.get_texts(2),
              std::vector<CoreString>{"VolumeOpenvdbTools::qd_create_mipmap -- Grid type not supported.\n"});
}

}  // namespace
