// The cell cursor: its cell block per level, the velocity record it samples
// (a mip level only when the grid has it), its reuse and its corner blend.

#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"
#include "qd_volume/volume_operators/volume_cell_cursor.h"
#include "volume_test_grids.h"

namespace {

// Every case starts from one float grid, one vector grid and a single mip level hung on the vector
// grid. The thread data is created last, when all three are registered. The destructor body hands
// it back while vdb still exists, because members are destroyed only after that body has run.
class VolumeCellCursorTest : public ::testing::Test {
protected:
    VolumeCellCursorTest()
    {
        density = add(make_grid<openvdb::FloatGrid>(0.0f, "density"));
        velocity = add(make_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f), "vel"));
        auto level_grid = make_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f), "vel_mipmap_lv_1");
        // The returned pointer is kept so that a case can tell by address whether a cursor samples
        // the level or the grid itself.
        level = vdb.add_mip_level(velocity, record_of(level_grid));
        data = vdb.create_thread_data();
    }
    ~VolumeCellCursorTest() override { vdb.destroy_thread_data(data); }
    unsigned add(std::shared_ptr<openvdb::GridBase> grid)
    {
        VolumeOpenvdbGrid record = record_of(grid);
        // The transform has to be in the record before add_grid receives it.
        record.xform = vdb.register_transform(grid);
        return vdb.add_grid(record);
    }

    VolumeOpenvdb vdb{false, false, 0};
    unsigned density = 0, velocity = 0;
    VolumeOpenvdbGrid* level = nullptr;
    VolumeOpenvdbThreadData* data = nullptr;
};

TEST_F(VolumeCellCursorTest, ANewCursorIsZeroAndPointsAtNothing)
{
    const VolumeCellCursor cursor;
    for (unsigned i = 0; i < 8; ++i)
        for (unsigned lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(cursor.m_corner_positions[i].get(lane), 0.0f);
            EXPECT_EQ(cursor.m_corner_samples[i].get(lane), 0.0f);
        }
    EXPECT_EQ(cursor.m_op_table, nullptr);
    EXPECT_EQ(cursor.m_density_grid, nullptr);
    EXPECT_EQ(cursor.m_velocity_grid, nullptr);
    EXPECT_EQ(cursor.m_velocity_accessor, nullptr);
    EXPECT_EQ(cursor.m_cell_origin.x, 0);
    EXPECT_EQ(cursor.m_cell_min.z, 0.0f);
}

TEST_F(VolumeCellCursorTest, LevelsGiveTheCellBlockAndTheVelocityRecordThatExists)
{
    struct Case {
        unsigned level;
        // The size is 1 << level and the mask is its negative: level 2 gives 4 and -4, whose two
        // low bits are clear.
        int32_t size, mask;
        bool uses_level;
    };
    // The grid has one mip level: level 1 samples it, level 2 the grid itself.
    for (const Case& c : {Case{0, 1, -1, false}, Case{1, 2, -2, true}, Case{2, 4, -4, false}, Case{3, 8, -8, false}}) {
        VolumeCellCursor cursor;
        // A stale origin, which prepare must reset to zero.
        cursor.m_cell_origin = RUzuzVec3<int32_t>(5, 6, 7);
        cursor.prepare(nullptr, vdb, *data, density, velocity, c.level);
        EXPECT_EQ(cursor.m_level, c.level);
        EXPECT_EQ(cursor.m_cell_size, c.size);
        EXPECT_EQ(cursor.m_cell_mask, c.mask);
        EXPECT_EQ(cursor.m_cell_origin.x, 0);
        EXPECT_EQ(cursor.m_cell_origin.z, 0);
        EXPECT_EQ(cursor.m_density_grid, &vdb.get_grid(density));
        if (c.uses_level) {
            EXPECT_EQ(cursor.m_velocity_grid, level) << c.level;
            // Mip accessors count from 0, so cursor level 1 belongs to accessor 0.
            EXPECT_EQ(cursor.m_velocity_accessor, data->get_mip_accessor(vdb, velocity, 0)) << c.level;
        } else {
            EXPECT_EQ(cursor.m_velocity_grid, &vdb.get_grid(velocity)) << c.level;
            EXPECT_EQ(cursor.m_velocity_accessor, data->get_accessor(vdb, velocity)) << c.level;
        }
        // Without this, two null accessors would satisfy the equality above.
        EXPECT_NE(cursor.m_velocity_accessor, nullptr);
    }
    VolumeCellCursor cursor;
    cursor.prepare(nullptr, vdb, *data, density, velocity, 3);
    // The mask rounds down to a multiple of 8, for negative coordinates too: -1 becomes -8, where
    // a division by 8 would give cell 0. 5 becomes 0 and 17 becomes 16.
    const RUzuzVec3<int32_t> target(-1, 5, 17);
    EXPECT_EQ(target.x & cursor.m_cell_mask, -8);
    EXPECT_EQ(target.y & cursor.m_cell_mask, 0);
    EXPECT_EQ(target.z & cursor.m_cell_mask, 16);
}

TEST_F(VolumeCellCursorTest, AReusedCursorIsPreparedAfresh)
{
    VolumeGeometryMarchCtx march;
    // Leaves the mip level, size 2 and mask -2 in the cursor, so whatever the next prepare fails
    // to overwrite shows up below.
    march.cursor.prepare(nullptr, vdb, *data, density, velocity, 1);
    // Another volume on the same thread: its grids, no mip level.
    VolumeOpenvdb other{false, false, 0};
    VolumeOpenvdbGrid d = record_of(make_grid<openvdb::FloatGrid>(0.0f, "d2"));
    VolumeOpenvdbGrid v = record_of(make_grid<openvdb::FloatGrid>(0.0f, "v2"));
    const unsigned od = other.add_grid(d), ov = other.add_grid(v);
    VolumeOpenvdbThreadData* other_data = other.create_thread_data();
    march.cursor.prepare(nullptr, other, *other_data, od, ov, 0);
    EXPECT_EQ(march.cursor.m_density_grid, &other.get_grid(od));
    EXPECT_EQ(march.cursor.m_velocity_grid, &other.get_grid(ov));
    EXPECT_EQ(march.cursor.m_velocity_accessor, other_data->get_accessor(other, ov));
    EXPECT_EQ(march.cursor.m_cell_size, 1);
    EXPECT_EQ(march.cursor.m_cell_mask, -1);
    // No velocity grid at all: nothing to sample.
    march.cursor.prepare(nullptr, other, *other_data, od, VolumeOpenvdb::NO_GRID, 0);
    EXPECT_EQ(march.cursor.m_velocity_grid, nullptr);
    EXPECT_EQ(march.cursor.m_velocity_accessor, nullptr);
    // The cursor still refers to this data's volume, so it is released only after the last check,
    // and by the volume that created it.
    other.destroy_thread_data(other_data);
}

TEST_F(VolumeCellCursorTest, CellLocalCoordinatesBlendTheCornerSamples)
{
    VolumeCellCursor cursor;
    // Bit 0 of a corner's index stands for high x, bit 1 for high y and bit 2 for high z. Corner i
    // holds (i, 10i, -i), so each result names the corners that went into it. Lane 3 has no place
    // in the three-component result.
    for (unsigned i = 0; i < 8; ++i) cursor.m_corner_samples[i] = SimdF(float(i), float(10 * i), -float(i), 99.0f);
    const RUzuzVec3<float> low = cursor.interpolate_samples(0, 0, 0);
    const RUzuzVec3<float> high = cursor.interpolate_samples(1, 1, 1);
    EXPECT_EQ(low.x, 0.0f);
    EXPECT_EQ(high.x, 7.0f);
    EXPECT_EQ(high.y, 70.0f);
    EXPECT_EQ(high.z, -7.0f);
    // Only x is high, which selects corner 1 and its y value of 10.
    const RUzuzVec3<float> x_only = cursor.interpolate_samples(1, 0, 0);
    EXPECT_EQ(x_only.y, 10.0f);
    // Each corner weighs 1/8, so x is (0 + 1 + ... + 7) / 8 = 3.5, exact in binary and fit for an
    // equality check.
    const RUzuzVec3<float> middle = cursor.interpolate_samples(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(middle.x, 3.5f);
}

}  // namespace
