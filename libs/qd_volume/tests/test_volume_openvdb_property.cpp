// Grid properties: what create_property gives and refuses, the type table,
// values and derivatives at the hits of a volume of the same container (the
// position mapped into the property grid's index space), component cycling,
// conversions with saturation, mip levels read through their own accessor,
// fragments of other geometry, and the file voxel count.

#include <cmath>
#include <limits>
#include <memory>

#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_volume/volume_geometry/volume_openvdb_property.h"
#include "volume_geometry_fixture.h"

namespace {

// Builds small OpenVDB grids with values that can be worked out by hand and compares them with
// what a grid property reports and evaluates. The fixture's make turns a list of grids into a
// container, a volume over it and thread data installed in one evaluation context. Then at turns
// an index position into a fragment, property creates the object under test, and evaluate fills
// the arrays passed to it and returns how many entries it filled. The first grid fixes the box
// that at normalises by, so tests of other grids keep a ramp at index 0.
typedef RUzuzVec3<double> D3;

// x + 2y + 3z on the voxels 0..9: trilinear blends give it exactly.
openvdb::FloatGrid::Ptr ramp(const char* name = "density")
{
    openvdb::FloatGrid::Ptr grid = make_registered_grid<openvdb::FloatGrid>(0.0f, name);
    // The loops write one layer below 0 and up to 11, so a blend near the edge of 0..9 finds ramp
    // values in all eight neighbours and not the background 0. The test that reads at x = -1
    // relies on this layer.
    for (int x = -1; x <= 11; ++x)
        for (int y = -1; y <= 11; ++y)
            for (int z = -1; z <= 11; ++z)
                grid->tree().setValue(openvdb::Coord(x, y, z), static_cast<float>(x + 2 * y + 3 * z));
    return grid;
}

// A volume over record 0 and the evaluation's thread data.
class VolumeProperty : public ::testing::Test {
protected:
    // Call this before at or property, which dereference the pointers set here. The volume is
    // built on the container's data, so the container has to exist first.
    void make(const std::vector<openvdb::GridBase::Ptr>& grids)
    {
        data = std::make_unique<VolumeGeometryTestData>(grids);
        volume = std::make_unique<VolumeGeometry>(data->data());
        volume->create(data->app(), 0, 0xFFFFFFFFu, 0, false, nullptr);
        data->install(eval.get_ctx(0));
    }
    // The fragment at index position p of the density grid.
    GeometryFragment at(const D3& p) const
    {
        // Maps p to fractions of the volume's index box: on a box from 0 to 10, 2.5 becomes 0.25.
        // The box needs an extent above zero on each axis, which the ramp at index 0 provides.
        const RUzuzBbox3<float>& b = volume->get_index_bbox();
        GeometryFragment f;
        f.set_geometry(volume.get(), volume.get());
        f.set_uvw((p.x - b.min.x) / (b.max.x - b.min.x), (p.y - b.min.y) / (b.max.y - b.min.y),
                  (p.z - b.min.z) / (b.max.z - b.min.z));
        return f;
    }
    std::unique_ptr<GeometryProperty> property(const unsigned& index, const unsigned& level = 0)
    {
        // The caller owns the result of create_property. A refused index or level comes back as a
        // null pointer, which the tests compare with nullptr.
        return std::unique_ptr<GeometryProperty>(data->data().create_property(index, level));
    }

    // Members are destroyed in reverse order: the volume goes before the container it was built
    // on, and the container before the evaluation that received its thread data.
    CtxEvalShaders eval{1};
    std::unique_ptr<VolumeGeometryTestData> data;
    std::unique_ptr<VolumeGeometry> volume;
};

TEST_F(VolumeProperty, CreatePropertyGivesOneForEveryRecordAndRefusesTheRest)
{
    make({ramp(), make_registered_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f), "velocity")});
    VolumeGeometryData& d = data->data();
    // Two grids give four records, because companion slots are counted too. Index 4 is therefore
    // the first one past the end, and index 2 below is a companion slot.
    ASSERT_EQ(d.get_total_grid_count(), 4u);
    EXPECT_EQ(property(4), nullptr);
    // The largest unsigned value catches a bounds check that adds 1 to the index, since the sum
    // would wrap to 0 and pass.
    EXPECT_EQ(property(0xFFFFFFFFu), nullptr);
    std::unique_ptr<GeometryProperty> by_name(d.create_property(CoreString("velocity"), 0));
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name->get_name(), CoreString("velocity"));
    EXPECT_EQ(by_name->get_class_info().get_name(), CoreString("VolumeOpenvdbProperty"));
    EXPECT_EQ(std::unique_ptr<GeometryProperty>(d.create_property(CoreString("nothing"), 0)), nullptr);
    // A companion slot holds no grid yet: a property without a type.
    std::unique_ptr<GeometryProperty> companion = property(2);
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->get_value_type(), GeometryProperty::NO_TYPE);
    EXPECT_EQ(companion->get_value_extent(), 0u);
    // The 7.0 is a marker: a return of 0 must also mean that the output was left alone.
    double out = 7.0;
    EXPECT_EQ(companion->evaluate(eval.get_ctx(0), at(D3(1, 1, 1)), 0, &out, nullptr, nullptr, nullptr, 1), 0u);
    EXPECT_EQ(out, 7.0);
    // Levels the grid does not have are refused with a warning.
    CoreLogCapture log(2);
    EXPECT_EQ(property(0, 1), nullptr);
    // The whole list is compared, so an extra message fails the test as much as a missing one.
    EXPECT_EQ(log.get_texts(2),
              std::vector<CoreString>{"VolumeGeometryData.create_property: grid 0 has 0 mip levels, not 1.\n"});
}

TEST_F(VolumeProperty, TypesExtentsAndValueCountsFollowTheGrid)
{
    openvdb::FloatGrid::Ptr counted = ramp("counted");
    counted->insertMeta(openvdb::GridBase::META_FILE_VOXEL_COUNT, openvdb::Int64Metadata(12345));
    openvdb::FloatGrid::Ptr huge = ramp("huge");
    // The count is stored in 64 bits but reported in 32. 2^40 has to saturate to 0xFFFFFFFF; plain
    // truncation would give 0, because its low 32 bits are all zero.
    huge->insertMeta(openvdb::GridBase::META_FILE_VOXEL_COUNT, openvdb::Int64Metadata(int64_t(1) << 40));
    openvdb::FloatGrid::Ptr negative = ramp("negative");
    // A negative count has to become 0. A plain cast of -5 to 32 bits would report 4294967291.
    negative->insertMeta(openvdb::GridBase::META_FILE_VOXEL_COUNT, openvdb::Int64Metadata(-5));
    // The position in this list is the index used in the table below, so a grid inserted in the
    // middle shifts the rows after it.
    make({ramp(), make_registered_grid<openvdb::BoolGrid>(false, "b"), make_registered_grid<openvdb::DoubleGrid>(0.0, "d"),
          make_registered_grid<openvdb::Int32Grid>(0, "i"), make_registered_grid<openvdb::Int64Grid>(0, "l"),
          make_registered_grid<openvdb::Vec3IGrid>(openvdb::Vec3i(0), "vi"),
          make_registered_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f), "vs"),
          make_registered_grid<openvdb::Vec3DGrid>(openvdb::Vec3d(0.0), "vd"), counted, huge, negative});
    // The type is written as a number, so a renumbered enum fails here. A vector grid has the type
    // of its component and an extent of 3: Vec3I gives 4 like Int32, Vec3S gives 9 like float.
    struct Case {
        unsigned index;
        int type;
        unsigned extent, count;
    };
    for (const Case& c : {Case{0, 9, 1, 0}, Case{1, 1, 1, 0}, Case{2, 10, 1, 0}, Case{3, 4, 1, 0}, Case{4, 6, 1, 0},
                          Case{5, 4, 3, 0}, Case{6, 9, 3, 0}, Case{7, 10, 3, 0}, Case{8, 9, 1, 12345},
                          Case{9, 9, 1, 0xFFFFFFFFu}, Case{10, 9, 1, 0}}) {
        SCOPED_TRACE(c.index);
        std::unique_ptr<GeometryProperty> p = property(c.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->get_name(), data->data().get_grid_name(c.index));
        EXPECT_EQ(static_cast<int>(p->get_value_type()), c.type);
        EXPECT_EQ(p->get_value_extent(), c.extent);
        // The count comes from the file metadata and not from the tree: the ramp at index 0 has 13
        // x 13 x 13 voxels set and still reports 0.
        EXPECT_EQ(p->get_value_count(), c.count);
        EXPECT_EQ(p->get_index_count(), 0u);
    }
}

TEST_F(VolumeProperty, AFloatGridIsReadTrilinearlyWithItsDerivatives)
{
    make({ramp()});
    std::unique_ptr<GeometryProperty> p = property(0);
    const GeometryFragment f = at(D3(2.5, 4.25, 5.5));
    double v[2] = {0, 0}, dx[2] = {0, 0}, dy[2] = {0, 0}, dz[2] = {0, 0};
    // Two values are asked of a grid with one component, so the second entry repeats the first and
    // the return value is the requested count, 2.
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), f, 0, v, nullptr, nullptr, nullptr, 2), 2u);
    EXPECT_NEAR(v[0], 2.5 + 8.5 + 16.5, 1e-5);
    EXPECT_EQ(v[1], v[0]);
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), f, 0, v, dx, dy, dz, 2), 2u);
    EXPECT_NEAR(v[0], 27.5, 1e-5);
    // Entry 1 is checked to show that derivatives are repeated over the count like values. The
    // expected numbers are the slopes of x + 2y + 3z along the three axes.
    EXPECT_NEAR(dx[1], 1.0, 1e-6);
    EXPECT_NEAR(dy[1], 2.0, 1e-6);
    EXPECT_NEAR(dz[1], 3.0, 1e-6);
    // Only a derivative asked: the gradient sampler still runs.
    double only[1] = {-1.0};
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), f, 0, nullptr, only, nullptr, nullptr, 1), 1u);
    EXPECT_NEAR(only[0], 1.0, 1e-6);
    // Integers: -1 - 0.9 + 0.3 = -1.6 truncated toward zero.
    long long lv[1] = {0};
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), at(D3(-1.0, -0.45, 0.1)), 0, lv, nullptr, nullptr, nullptr, 1), 1u);
    // Rounding down or to the nearest integer would both give -2, so only truncation passes.
    EXPECT_EQ(lv[0], -1);
}

TEST_F(VolumeProperty, IntegerResultsTruncateAndSaturate)
{
    openvdb::FloatGrid::Ptr values = make_registered_grid<openvdb::FloatGrid>(0.0f, "values");
    values->tree().setValue(openvdb::Coord(1, 1, 1), -2.7f);
    // 1e30 is far above the largest long long, about 9.2e18, and C++ leaves such a cast undefined,
    // so the conversion has to clamp first. This voxel also touches the one at x = 1: a weight of
    // just 1e-16 on it would add 1e14 to the -2.7.
    values->tree().setValue(openvdb::Coord(2, 1, 1), 1e30f);
    // Apart: a trilinear blend weights a NaN neighbour by 0 into a NaN.
    values->tree().setValue(openvdb::Coord(5, 1, 1), std::numeric_limits<float>::quiet_NaN());
    values->tree().setValue(openvdb::Coord(8, 1, 1), -1e30f);
    make({ramp(), values});
    std::unique_ptr<GeometryProperty> p = property(1);
    struct Case {
        int x;
        long long want;
    };
    for (const Case& c : {Case{1, -2}, Case{2, std::numeric_limits<long long>::max()}, Case{5, 0},
                          Case{8, std::numeric_limits<long long>::min()}}) {
        SCOPED_TRACE(c.x);
        // Starting at 5 shows that the 0 expected for NaN was really written.
        long long v[1] = {5};
        EXPECT_EQ(p->evaluate(eval.get_ctx(0), at(D3(c.x, 1, 1)), 0, v, nullptr, nullptr, nullptr, 1), 1u);
        EXPECT_EQ(v[0], c.want);
    }
}

TEST_F(VolumeProperty, VectorComponentsCycleOverTheCount)
{
    // No voxel is set here, so the reads below give the value passed at creation wherever they
    // fall.
    openvdb::Vec3SGrid::Ptr vectors = make_registered_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(1.0f, 2.0f, 3.0f), "v");
    make({ramp(), vectors});
    std::unique_ptr<GeometryProperty> p = property(1);
    double v[4] = {0, 0, 0, 0};
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), at(D3(3, 3, 3)), 0, v, nullptr, nullptr, nullptr, 3), 3u);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], 3.0);
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), at(D3(3, 3, 3)), 0, v, nullptr, nullptr, nullptr, 4), 4u);
    // Entry i holds component i mod 3, so entry 3 starts over with the first component.
    EXPECT_EQ(v[3], 1.0);
}

TEST_F(VolumeProperty, ABoolGridReadsItsContainingVoxel)
{
    openvdb::BoolGrid::Ptr flags = make_registered_grid<openvdb::BoolGrid>(false, "flags");
    flags->tree().setValue(openvdb::Coord(3, 4, 5), true);
    // This second voxel matters only to the y derivative at the end, where both neighbours along y
    // have to be true.
    flags->tree().setValue(openvdb::Coord(3, 5, 5), true);
    make({ramp(), flags});
    std::unique_ptr<GeometryProperty> p = property(1);
    long long v[1], dx[1], dy[1];
    // The position is rounded down to voxel (3, 4, 5), which is true. The nearest voxel would be
    // (4, 4, 6), which is false.
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), at(D3(3.7, 4.2, 5.9)), 0, v, nullptr, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), at(D3(4.1, 4.2, 5.9)), 0, v, nullptr, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(v[0], 0);
    // (4, 4, 5) differs along x, (3, 5, 5) does not along y.
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), at(D3(3.2, 4.2, 5.2)), 0, v, dx, dy, nullptr, 1), 1u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(dx[0], 1);
    EXPECT_EQ(dy[0], 0);
}

TEST_F(VolumeProperty, AGridOfAnotherPlacementIsReadAtTheSamePlace)
{
    // Voxels twice as large: index position p of the density is p / 2 there.
    openvdb::FloatGrid::Ptr coarse = ramp("coarse");
    coarse->setTransform(openvdb::math::Transform::createLinearTransform(2.0));
    make({ramp(), coarse});
    std::unique_ptr<GeometryProperty> p = property(1);
    double v[1];
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), at(D3(3.0, 5.0, 8.0)), 0, v, nullptr, nullptr, nullptr, 1), 1u);
    // Position (3, 5, 8) becomes (1.5, 2.5, 4) in the coarse grid, giving 1.5 + 5 + 12 = 18.5.
    // Without the mapping the result would be 3 + 10 + 24 = 37.
    EXPECT_NEAR(v[0], 1.5 + 5.0 + 12.0, 1e-5);
}

TEST_F(VolumeProperty, ALevelIsReadThroughThatLevelsAccessor)
{
    openvdb::FloatGrid::Ptr fine = ramp("fine");
    make({ramp(), fine});
    // Level 1 of the second grid: 100 + x on voxels twice as large.
    openvdb::FloatGrid::Ptr level = make_registered_grid<openvdb::FloatGrid>(0.0f, "fine_mipmap_lv_1");
    for (int x = -1; x <= 8; ++x)
        for (int y = -1; y <= 8; ++y)
            for (int z = -1; z <= 8; ++z) level->tree().setValue(openvdb::Coord(x, y, z), 100.0f + x);
    level->setTransform(openvdb::math::Transform::createLinearTransform(2.0));
    VolumeOpenvdbGrid record = record_of(level);
    // The record needs its transform before it is added as a level, and the level has to be there
    // before property(1, 1), which would otherwise return null.
    record.xform = data->vdb().register_transform(level);
    ASSERT_NE(data->vdb().add_mip_level(1, record), nullptr);
    std::unique_ptr<GeometryProperty> p = property(1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(property(1, 2), nullptr);
    CoreLogCapture log(3);
    double v[1];
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(p->evaluate(eval.get_ctx(0), at(D3(5.0, 2.0, 2.0)), 0, v, nullptr, nullptr, nullptr, 1), 1u);
        // x = 5 is 2.5 on the level, giving 100 + 2.5. The full-size grid would give 5 + 4 + 6 =
        // 15, so the two sources can't be confused.
        EXPECT_NEAR(v[0], 102.5, 1e-5);
    }
    // The level's accessor of this thread, made on first use.
    VolumeOpenvdbThreadData* thread = static_cast<VolumeOpenvdbThreadData*>(eval.get_ctx(0).get_thread_data());
    // Asserted rather than expected, because the next line reads element 0.
    ASSERT_GT(thread->mip_accessors[1].get_count(), 0u);
    EXPECT_NE(thread->mip_accessors[1][0], nullptr);
    // The level choice is reported once per property.
    EXPECT_EQ(log.get_texts(3), std::vector<CoreString>{"VolumeOpenvdbProperty: 1\n"});
}

TEST_F(VolumeProperty, FragmentsOfOtherGeometryFillNothing)
{
    make({ramp()});
    std::unique_ptr<GeometryProperty> p = property(0);
    double v[1] = {9.0};
    GeometryFragment none;
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), none, 0, v, nullptr, nullptr, nullptr, 1), 0u);
    // A volume of another container.
    VolumeGeometryTestData other({ramp()});
    // The other container holds an equal ramp, so the refusal must come from whose container it is
    // and not from the grid's content.
    VolumeGeometry elsewhere(other.data());
    elsewhere.create(other.app(), 0, 0xFFFFFFFFu, 0, false, nullptr);
    GeometryFragment foreign = at(D3(1, 1, 1));
    foreign.set_geometry(&elsewhere, &elsewhere);
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), foreign, 0, v, nullptr, nullptr, nullptr, 1), 0u);
    // A volume without a density grid.
    VolumeGeometry empty(data->data());
    // The empty volume uses this test's container but create was not called on it, which leaves
    // the missing grid as the reason for the refusal.
    GeometryFragment hollow = at(D3(1, 1, 1));
    hollow.set_geometry(&empty, &empty);
    EXPECT_EQ(p->evaluate(eval.get_ctx(0), hollow, 0, v, nullptr, nullptr, nullptr, 1), 0u);
    EXPECT_EQ(v[0], 9.0);
    // Without the evaluation's thread data.
    CtxEvalShaders bare(1);
    // The fragment is valid here; the context differs in that make did not install thread data in
    // it.
    EXPECT_EQ(p->evaluate(bare.get_ctx(0), at(D3(1, 1, 1)), 0, v, nullptr, nullptr, nullptr, 1), 0u);
    EXPECT_EQ(v[0], 9.0);
}

TEST_F(VolumeProperty, CopiesReadTheSameGrid)
{
    make({ramp()});
    std::unique_ptr<GeometryProperty> p = property(0);
    const VolumeOpenvdbProperty copy(static_cast<const VolumeOpenvdbProperty&>(*p));
    EXPECT_EQ(copy.get_grid_index(), 0u);
    EXPECT_EQ(copy.get_name(), p->get_name());
    double a[1], b[1];
    p->evaluate(eval.get_ctx(0), at(D3(1.5, 2, 3)), 0, a, nullptr, nullptr, nullptr, 1);
    copy.evaluate(eval.get_ctx(0), at(D3(1.5, 2, 3)), 0, b, nullptr, nullptr, nullptr, 1);
    // Exact equality is right here: both objects do the same arithmetic on the same grid, with 1.5
    // + 4 + 9 = 14.5 as the ramp's value.
    EXPECT_EQ(a[0], b[0]);
}

}  // namespace
