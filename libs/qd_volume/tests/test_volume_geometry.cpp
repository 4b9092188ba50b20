// The grid-backed volume object: what create chooses and builds, its bounds
// (linear and frustum), area, steps and settings, the refused settings, and
// copies.

#include <cmath>
#include <limits>
#include <memory>

#include "qd_base/testing/core_log_capture.h"
#include "qd_volume/volume_operators/volume_geometry_op_table.h"
#include "volume_geometry_fixture.h"

namespace {

// Grids are registered in VolumeGeometryTestData, a VolumeGeometry is built on that data, and
// create picks the density and velocity records by index, with 0xFFFFFFFF standing for none. The
// tests then read bounds, steps and indices back from the object. Order matters: create puts the
// raymarch steps and ray differential multipliers back to their defaults, so a setting meant to
// last is made after it. Boxes of linear grids are in index space and reach half a voxel past the
// outer active voxels, while frustum bounds are in local space.
typedef RUzuzVec3<double> D3;

// With the default tolerance of 0 the comparison is exact; only callers that expect rounding need
// to pass one.
void expect_box(const RUzuzBbox3<double>& box, const D3& lo, const D3& hi, const double& tolerance = 0.0)
{
    EXPECT_NEAR(box.min.x, lo.x, tolerance);
    EXPECT_NEAR(box.min.y, lo.y, tolerance);
    EXPECT_NEAR(box.min.z, lo.z, tolerance);
    EXPECT_NEAR(box.max.x, hi.x, tolerance);
    EXPECT_NEAR(box.max.y, hi.y, tolerance);
    EXPECT_NEAR(box.max.z, hi.z, tolerance);
}

// All sixteen entries are written, so the result does not rest on what the default constructor
// leaves. The caller passes a y scale of -3 and expects a factor of 3, so an estimate must use the
// size of a scale and drop its sign.
RUzuzMatrix4x4<double> scale_matrix(const double& x, const double& y, const double& z)
{
    RUzuzMatrix4x4<double> m;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) m.m[r][c] = 0.0;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    m.m[3][3] = 1.0;
    m.m[0][3] = 5.0;  // a translation changes nothing
    return m;
}

TEST(VolumeGeometryCreate, ALinearGridGivesItsActiveBoxStepsAndPlacement)
{
    // The voxel ranges 2..11, 3..7 and 4..20 hold 10, 5 and 17 voxels. With half a voxel added at
    // each end, the box runs from 1.5 to 11.5 in x, and likewise in y and z.
    openvdb::FloatGrid::Ptr grid = block_grid(openvdb::Coord(2, 3, 4), openvdb::Coord(11, 7, 20), 1.0f);
    // The voxel size of 0.5 must not scale the box or the steps, which stay in index units; it
    // shows up only in the model matrix.
    grid->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
    VolumeGeometryTestData data({grid});
    VolumeGeometry volume(data.data());
    EXPECT_EQ(volume.get_primitive_count(), 0u);
    volume.create(data.app(), 0, 0xFFFFFFFFu, 0, false, nullptr);

    EXPECT_EQ(volume.get_density_grid_index(), 0u);
    EXPECT_EQ(volume.get_primitive_count(), 1u);
    EXPECT_FALSE(volume.is_animated());
    EXPECT_FALSE(volume.is_frustum());
    expect_box(volume.get_bbox(), D3(1.5, 2.5, 3.5), D3(11.5, 7.5, 20.5));
    RUzuzBbox3<double> box;
    volume.compute_primitive_bbox(CtxEval(), 0, box);
    expect_box(box, D3(1.5, 2.5, 3.5), D3(11.5, 7.5, 20.5));
    // Without velocity the box at any time is the static one.
    volume.compute_primitive_bbox_at(CtxEval(), 0, 0.7, box);
    expect_box(box, D3(1.5, 2.5, 3.5), D3(11.5, 7.5, 20.5));
    EXPECT_FALSE(volume.get_node_tree().is_empty());

    EXPECT_EQ(volume.get_base_step(), 0.8660254037844386);
    const float ex = 10.0f, ey = 5.0f, ez = 17.0f;
    // The box diagonal is sqrt(100 + 25 + 289), about 20.35, and the factor brings the step to
    // about 35.24. The root is taken in float and widened afterwards, since the exact comparison
    // needs the same rounding as the code under test.
    EXPECT_EQ(volume.get_max_step(), static_cast<double>(std::sqrt(ex * ex + ey * ey + ez * ez)) * 1.7320508075688772);
    // Without a quality call, each ray type starts at the base step, the same as quality 1.
    for (unsigned t = 0; t < VOLUME_RAY_TYPE_COUNT; ++t) {
        EXPECT_EQ(volume.get_raymarch_settings().m_step[t], 0.8660254037844386);
        EXPECT_EQ(volume.get_raymarch_settings().m_ray_diff_multiplier[t], 1.0);
    }
    // The placement registered with the grid.
    EXPECT_EQ(volume.get_model_matrix().m[0][0], 0.5);
    EXPECT_EQ(volume.get_model_matrix().m[2][2], 0.5);
    EXPECT_EQ(volume.get_model_matrix().m[0][3], 0.0);
    // Area: the index box under the matrix's scales, translation ignored.
    EXPECT_DOUBLE_EQ(volume.estimate_primitive_area(CtxEval(), 0, scale_matrix(2.0, -3.0, 0.5)),
                     (2.0 * 10.0) * (3.0 * 5.0) * (0.5 * 17.0));
}

TEST(VolumeGeometryCreate, InvalidOrEmptyDensityLeavesNoPrimitive)
{
    // The records hold all grids first and then their companion slots. With two grids, 0 and 1 are
    // the grids, and 2 and 3 are the companions.
    VolumeGeometryTestData data({block_grid(openvdb::Coord(0), openvdb::Coord(3), 1.0f),
                                 make_registered_grid<openvdb::FloatGrid>(0.0f, "empty")});
    struct Case {
        unsigned index;
        const char* label;
    };
    // 2 is the first grid's empty companion slot; 4 is past every record.
    for (const Case& c : {Case{1, "no active voxel"}, Case{2, "empty record"}, Case{4, "out of range"},
                          Case{0xFFFFFFFFu, "none"}}) {
        SCOPED_TRACE(c.label);
        VolumeGeometry volume(data.data());
        // A quality set before a failing create must be dropped as well: the step checked below is
        // the full base step, not a third of it.
        volume.set_raytrace_quality(3.0);
        volume.create(data.app(), c.index, 0xFFFFFFFFu, 0, false, nullptr);
        // The requested index is not kept when its record is unusable, so a reader of this value
        // sees the same "none" in all four cases.
        EXPECT_EQ(volume.get_density_grid_index(), 0xFFFFFFFFu);
        EXPECT_EQ(volume.get_primitive_count(), 0u);
        expect_box(volume.get_bbox(), D3(0, 0, 0), D3(0, 0, 0));
        EXPECT_EQ(volume.get_max_step(), 0.0);
        EXPECT_EQ(volume.get_raymarch_settings().m_step[0], 0.8660254037844386);
        // The placement falls back to the identity, so the matrix can still be read on a volume
        // without primitives.
        const RUzuzMatrix4x4<double>& m = volume.get_model_matrix();
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned col = 0; col < 4; ++col) EXPECT_EQ(m.m[r][col], r == col ? 1.0 : 0.0);
    }
}

TEST(VolumeGeometryCreate, QualityGivesTheStepPerRayType)
{
    VolumeGeometryTestData data({block_grid(openvdb::Coord(0), openvdb::Coord(9), 1.0f)});
    VolumeGeometry volume(data.data());
    volume.set_raytrace_quality(7.0);
    volume.create(data.app(), 0, 0xFFFFFFFFu, 0, false, nullptr);
    // Ten voxels per axis give a largest step of about 30 against a base of about 0.866. These are
    // read after create, as they depend on the grid's box.
    const double base = volume.get_base_step(), top = volume.get_max_step();
    // What was set before create is gone.
    EXPECT_EQ(volume.get_raymarch_settings().m_step[3], base);
    struct Case {
        double quality, step;
    };
    // The step is the base divided by the quality, held between base / 50 and the largest step.
    // Quality 0 therefore gives the largest step instead of a division by zero, 100 gives the same
    // as 50, and base / top is the point where the upper limit is reached.
    for (const Case& c : {Case{0.0, top}, Case{1.0, base}, Case{2.0, base / 2.0}, Case{50.0, base / 50.0},
                          Case{100.0, base / 50.0}, Case{base / top, top}}) {
        SCOPED_TRACE(c.quality);
        volume.set_raytrace_quality(c.quality);
        for (unsigned t = 0; t < VOLUME_RAY_TYPE_COUNT; ++t) EXPECT_EQ(volume.get_raymarch_settings().m_step[t], c.step);
    }
    // The overload with a ray type changes that type alone. Camera rays still have the largest
    // step, left there by the last row of the loop.
    volume.set_raytrace_quality(RUzuzRay::TYPE_SHADOW, 4.0);
    EXPECT_EQ(volume.get_raymarch_settings().m_step[RUzuzRay::TYPE_SHADOW], base / 4.0);
    EXPECT_EQ(volume.get_raymarch_settings().m_step[RUzuzRay::TYPE_CAMERA], top);
    volume.set_ray_diff_multiplier(RUzuzRay::TYPE_GI, 3.0);
    EXPECT_EQ(volume.get_raymarch_settings().m_ray_diff_multiplier[RUzuzRay::TYPE_GI], 3.0);
    EXPECT_EQ(volume.get_raymarch_settings().m_ray_diff_multiplier[RUzuzRay::TYPE_CAMERA], 1.0);
    // A second create on the same object clears the per-type settings too, not only those given
    // for all types.
    volume.create(data.app(), 0, 0xFFFFFFFFu, 0, false, nullptr);
    EXPECT_EQ(volume.get_raymarch_settings().m_step[RUzuzRay::TYPE_SHADOW], base);
    EXPECT_EQ(volume.get_raymarch_settings().m_ray_diff_multiplier[RUzuzRay::TYPE_GI], 1.0);
}

TEST(VolumeGeometryCreate, FrustumBoundsAreTheLocalBoundsOfTheIndexBox)
{
    const openvdb::BBoxd region(openvdb::Vec3d(0, 0, 0), openvdb::Vec3d(15, 15, 15));
    openvdb::FloatGrid::Ptr grid = block_grid(openvdb::Coord(2, 1, 0), openvdb::Coord(12, 9, 14), 1.0f);
    // A frustum transform tapers with depth, so it cannot be written as scales and a translation.
    // The bounds have to come from mapping the index box through the grid's own transform.
    grid->setTransform(openvdb::math::Transform::createFrustumTransform(region, 0.5, 2.0, 1.0));
    VolumeGeometryTestData data({grid});
    VolumeGeometry volume(data.data());
    volume.create(data.app(), 0, 0xFFFFFFFFu, 0, false, nullptr);
    ASSERT_EQ(volume.get_primitive_count(), 1u);
    EXPECT_TRUE(volume.is_frustum());
    // m_bbox stays in index space; the bounds are the grid transform's.
    const RUzuzBbox3<float>& index_box = volume.get_index_bbox();
    EXPECT_EQ(index_box.min.x, 1.5f);
    EXPECT_EQ(index_box.max.z, 14.5f);
    // The expected bounds map the same half-voxel-wider box, 1.5..12.5 by 0.5..9.5 by -0.5..14.5,
    // and must match exactly.
    const openvdb::math::Transform& transform = data.vdb().get_grid(0).grid->transform();
    const openvdb::BBoxd local = transform.indexToWorld(
        openvdb::BBoxd(openvdb::Vec3d(1.5, 0.5, -0.5), openvdb::Vec3d(12.5, 9.5, 14.5)));
    expect_box(volume.get_bbox(), D3(local.min().x(), local.min().y(), local.min().z()),
               D3(local.max().x(), local.max().y(), local.max().z()));
    // The node tree is in local space and covers the local bounds.
    const RUzuzBbox3<float>& root = volume.get_node_tree().get_bbox();
    // The tree's box is stored in float while the expected bounds are double, so a small
    // difference is allowed.
    EXPECT_NEAR(root.min.x, local.min().x(), 1e-3);
    EXPECT_NEAR(root.max.z, local.max().z(), 1e-3);
}

TEST(VolumeGeometryCreate, LevelsPastTwelveAreClampedWithAWarning)
{
    VolumeGeometryTestData data({block_grid(openvdb::Coord(0), openvdb::Coord(3), 1.0f)});
    VolumeGeometry volume(data.data());
    CoreLogCapture log(2);
    // The level is clamped even though no velocity grid is given.
    volume.create(data.app(), 0, 0xFFFFFFFFu, 40, false, nullptr);
    EXPECT_EQ(volume.get_velocity_level(), 12u);
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"VolumeGeometry.create: velocity level 40 clamped to 12.\n"});
    // Cleared so that the count below covers only the second create: 12 itself is allowed and must
    // not warn.
    log.clear();
    volume.create(data.app(), 0, 0xFFFFFFFFu, 12, false, nullptr);
    EXPECT_EQ(volume.get_velocity_level(), 12u);
    EXPECT_EQ(log.get_count(), 0u);
}

TEST(VolumeGeometryCreate, AVelocityWithoutOperatorsIsDroppedWithAnError)
{
    VolumeGeometryTestData data({block_grid(openvdb::Coord(0), openvdb::Coord(3), 1.0f),
                                 block_grid(openvdb::Coord(0), openvdb::Coord(3), 1.0f, "speed")});
    VolumeGeometry volume(data.data());
    CoreLogCapture log(1);
    // Record 3, the second grid's companion slot, holds no grid.
    volume.create(data.app(), 0, 3, 0, false, nullptr);
    // Only the velocity is given up. The density is still valid, so the volume keeps its primitive
    // and becomes a static one.
    EXPECT_EQ(volume.get_velocity_grid_index(), 0xFFFFFFFFu);
    EXPECT_FALSE(volume.is_animated());
    EXPECT_EQ(volume.get_primitive_count(), 1u);
    EXPECT_TRUE(log.contains("VolumeGeometry.create: the velocity grid cannot drive motion blur", 1));
}

TEST(VolumeGeometrySettings, FrameDurationsThatGiveNoFiniteInverseAreRefused)
{
    VolumeGeometryTestData data({block_grid(openvdb::Coord(0), openvdb::Coord(3), 1.0f)});
    VolumeGeometry volume(data.data());
    // Gives the inverse a known value of 2, which each refused duration below must leave
    // untouched.
    volume.set_frame_duration(0.5f);
    EXPECT_EQ(volume.get_inverse_frame_duration(), 2.0f);
    // The last value is positive and finite, but its inverse of 1e40 is beyond the float range and
    // would become infinite. Checking the duration alone would let it through.
    for (const float bad : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 1e-40f}) {
        SCOPED_TRACE(bad);
        CoreLogCapture log(2);
        volume.set_frame_duration(bad);
        EXPECT_EQ(volume.get_inverse_frame_duration(), 2.0f);
        ASSERT_EQ(log.get_count(), 1u);
        EXPECT_TRUE(log.contains("VolumeGeometry.set_frame_duration: the frame duration must be positive and finite", 2));
    }
    volume.set_density_offset(0.25);
    EXPECT_EQ(volume.get_density_offset(), 0.25f);
    volume.set_density_multiplier(3.0f, nullptr);
    EXPECT_EQ(volume.get_density_multiplier(), 3.0f);
}

TEST(VolumeGeometryCopy, CopiesKeepTheSettingsAndGoInEitherOrder)
{
    VolumeGeometryTestData data({block_grid(openvdb::Coord(0), openvdb::Coord(20), 1.0f),
                                 block_grid(openvdb::Coord(0), openvdb::Coord(20), 0.5f, "speed")});
    // Both orders of destruction are tried, because storage shared without proper ownership might
    // show up in one order only, as a dangling pointer or a double release.
    for (const bool original_first : {true, false}) {
        SCOPED_TRACE(original_first);
        auto original = std::make_unique<VolumeGeometry>(data.data());
        original->create(data.app(), 0, 1, 1, false, nullptr);
        // Set after create, which would otherwise put the steps back to their defaults and leave
        // nothing for the copy to prove.
        original->set_raytrace_quality(4.0);
        original->set_velocity_multiplier(2.0f);
        // The caller owns what get_copy returns.
        std::unique_ptr<GeometryObject> copy(original->get_copy());
        const VolumeGeometry& c = static_cast<const VolumeGeometry&>(*copy);
        EXPECT_EQ(c.get_class_info().get_name(), CoreString("VolumeGeometry"));
        EXPECT_EQ(c.get_density_grid_index(), original->get_density_grid_index());
        EXPECT_EQ(c.get_velocity_grid_index(), original->get_velocity_grid_index());
        EXPECT_EQ(c.get_raymarch_settings().m_step[0], original->get_base_step() / 4.0);
        EXPECT_EQ(c.get_velocity_multiplier(), 2.0f);
        EXPECT_EQ(c.get_node_tree().get_leaf_count(), original->get_node_tree().get_leaf_count());
        expect_box(c.get_bbox(), original->get_bbox().min, original->get_bbox().max);
        // Assignment is tested on an object that never ran create, so all of its state has to come
        // from the source. It also outlives the original and the copy, which are both released
        // before the loop body ends.
        VolumeGeometry assigned(data.data());
        assigned = *original;
        EXPECT_EQ(assigned.get_velocity_level(), 1u);
        // With the original gone first, the copy is destroyed on its own, and the second reset
        // further down does nothing.
        if (original_first) original.reset();
        copy.reset();
        original.reset();
    }
}

}  // namespace
