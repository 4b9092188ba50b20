// The motion trees of a grid-backed volume: one leaf per density cell, the
// three root boxes against a brute force over the cells' corner velocities,
// the blended box at a time, a multiplier of 0, and a velocity-less volume.

#include <cmath>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"
#include "qd_volume/volume_operators/volume_voxel_map.h"
#include "volume_geometry_fixture.h"

namespace {

// Checks the boxes a moving VolumeGeometry reports through get_bbox_at against boxes worked out
// cell by cell. The helpers build a round density and a varying velocity, and brute_force moves
// the cell corners back and forth by their velocity to get the box at rest and one frame to either
// side. The volume's trees are built on demand, so a test first calls create(), then the setters,
// and the first get_bbox_at does the build. Later calls at other times blend the boxes already
// found. The remaining tests cover the velocity's companion record, a single cell, zero motion and
// an emptied density.
typedef RUzuzVec3<float> F3;

// The box of the cells at rest, and the boxes one frame duration earlier and later.
struct Roots {
    RUzuzBbox3<float> fixed, before, after;
};

// The roots from the cells of the density record and the velocities its
// cell corners read, the motion k = multiplier x frame duration.
Roots brute_force(VolumeOpenvdb& vdb, const VolumeGeometry& volume, const float& k)
{
    // Both record indices are read back from the volume, since create() may have replaced the
    // velocity index by that of a companion record. The function therefore needs a volume that has
    // been created.
    const VolumeOpenvdbGrid& density = vdb.get_grid(volume.get_density_grid_index());
    const VolumeOpenvdbGrid& record = vdb.get_grid(volume.get_velocity_grid_index());
    const unsigned level = volume.get_velocity_level();
    // Level 0 is the record itself and level n is entry n - 1 of its mip levels, so level 2 reads
    // mip_levels[1]. A level beyond those present falls back to the full-resolution record.
    const VolumeOpenvdbGrid& velocity =
        level > 0 && level <= record.mip_levels.get_count() ? *record.mip_levels[level - 1] : record;
    HeldAccessor held(velocity);
    CoreVector<RUzuzVec3<int>> cells;
    density.collect_cells(density, level, cells);
    // A cell at level n is 2^n voxels wide. At level 3 a cell with origin 0 has its far corner at
    // voxel 8, whose position is 8 - 0.5 = 7.5.
    const int size = 1 << level;
    Roots r;
    for (const RUzuzVec3<int>& o : cells)
        for (int c = 0; c < 8; ++c) {
            const openvdb::Coord voxel(o.x + ((c & 1) ? size : 0), o.y + ((c & 2) ? size : 0),
                                       o.z + ((c & 4) ? size : 0));
            // The velocity voxel nearest to the corner voxel (a mip level has
            // a placement of its own).
            const RUzuzVec3<int> at =
                map_voxel_to_grid_linear(RUzuzVec3<int>(voxel.x(), voxel.y(), voxel.z()), &density, &velocity);
            F3 v;
            velocity.get_vector_value(held.get(), openvdb::Coord(at.x, at.y, at.z), v);
            const F3 p(static_cast<float>(voxel.x()) - 0.5f, static_cast<float>(voxel.y()) - 0.5f,
                       static_cast<float>(voxel.z()) - 0.5f);
            // The arithmetic stays in float, and the displacement is formed before it is added,
            // because the results are later compared for exact equality.
            const F3 w(v.x * k, v.y * k, v.z * k);
            r.fixed.extend(p);
            r.before.extend(F3(p.x - w.x, p.y - w.y, p.z - w.z));
            r.after.extend(F3(p.x + w.x, p.y + w.y, p.z + w.z));
        }
    return r;
}

// Compares without tolerance: the double box has to hold exactly the float values, so even a
// difference in rounding fails.
void expect_box(const RUzuzBbox3<double>& got, const RUzuzBbox3<float>& want)
{
    EXPECT_EQ(got.min.x, want.min.x);
    EXPECT_EQ(got.min.y, want.min.y);
    EXPECT_EQ(got.min.z, want.min.z);
    EXPECT_EQ(got.max.x, want.max.x);
    EXPECT_EQ(got.max.y, want.max.y);
    EXPECT_EQ(got.max.z, want.max.z);
}

// A density sphere-ish blob and a velocity varying with position, both on
// the same placement.
template <class GridT>
typename GridT::Ptr velocity_field(const int& r)
{
    typename GridT::Ptr grid = make_registered_grid<GridT>(typename GridT::ValueType(0), "velocity");
    for (int x = -r; x <= r; ++x)
        for (int y = -r; y <= r; ++y)
            for (int z = -r; z <= r; ++z)
                grid->tree().setValue(openvdb::Coord(x, y, z), typename GridT::ValueType(x - 2 * y + (z % 3)));
    // The value differs along each axis and takes both signs, so a mixed-up axis or corner changes
    // the boxes. In C++ the remainder follows the sign of z, so z = -4 adds -1 and not 2.
    return grid;
}

openvdb::FloatGrid::Ptr blob(const int& r)
{
    openvdb::FloatGrid::Ptr grid = make_registered_grid<openvdb::FloatGrid>(0.0f, "density");
    for (int x = -r; x <= r; ++x)
        for (int y = -r; y <= r; ++y)
            for (int z = -r; z <= r; ++z)
                if (x * x + y * y + z * z <= r * r) grid->tree().setValue(openvdb::Coord(x, y, z), 1.0f);
    return grid;
}

template <class VelocityT>
void expect_brute_force_roots(const char* label)
{
    SCOPED_TRACE(label);
    VolumeGeometryTestData data({blob(9), velocity_field<VelocityT>(14)});
    CtxEvalShaders eval(2);
    struct Case {
        unsigned level;
        float multiplier, duration;
    };
    // The motion factors k are 1, 2.5 * 0.5 = 1.25, -1 * 2 = -2 and 0.25. A negative one exchanges
    // the earlier and the later box. The durations are powers of two, so their reciprocals are
    // exact in float.
    for (const Case& c : {Case{0, 1.0f, 1.0f}, Case{1, 2.5f, 0.5f}, Case{2, -1.0f, 2.0f}, Case{3, 0.25f, 1.0f}}) {
        SCOPED_TRACE(c.level);
        VolumeGeometry volume(data.data());
        volume.create(data.app(), 0, 1, c.level, false, nullptr);
        ASSERT_TRUE(volume.is_animated());
        volume.set_velocity_multiplier(c.multiplier);
        volume.set_frame_duration(c.duration);
        EXPECT_TRUE(volume.is_motion_tree_dirty());
        // The first box request builds the trees and clears the dirty flag. It has to come after
        // both setters, as the build depends on their values.
        const RUzuzBbox3<double> at_zero = volume.get_bbox_at(eval.get_ctx(0), 0.0);
        EXPECT_FALSE(volume.is_motion_tree_dirty());
        // Written as a division by the frame rate and not as a product with the duration, for a
        // duration of 0.5 that is 2.5 / 2 = 1.25.
        const float k = c.multiplier / (1.0f / c.duration);
        const Roots want = brute_force(data.vdb(), volume, k);
        CoreVector<RUzuzVec3<int>> cells;
        const VolumeOpenvdbGrid& density = data.vdb().get_grid(0);
        density.collect_cells(density, c.level, cells);
        EXPECT_EQ(volume.get_cell_origins().get_count(), cells.get_count());
        EXPECT_EQ(volume.get_static_tree().get_leaf_count(), cells.get_count());
        expect_box(at_zero, want.fixed);
        // One frame duration is the full displacement, so at that time the blend has to yield the
        // end box itself.
        expect_box(volume.get_bbox_at(eval.get_ctx(0), c.duration), want.after);
        expect_box(volume.get_bbox_at(eval.get_ctx(0), -c.duration), want.before);
        // Half-way: the blend of the static and the end box.
        const RUzuzBbox3<double> half = volume.get_bbox_at(eval.get_ctx(0), 0.5 * c.duration);
        // The weight is time times frame rate, taken in double and only then narrowed to float.
        // For these durations it is exactly 0.5, which puts each bound midway between rest and
        // end.
        const float e = static_cast<float>(0.5 * c.duration * static_cast<double>(1.0f / c.duration));
        EXPECT_EQ(half.max.x, (1.0f - e) * want.fixed.max.x + e * want.after.max.x);
        EXPECT_EQ(half.min.y, (1.0f - e) * want.fixed.min.y + e * want.after.min.y);
    }
}

TEST(VolumeGeometryMotion, RootBoxesAreThoseOfTheCellCornersMovedByTheirVelocity)
{
    expect_brute_force_roots<openvdb::FloatGrid>("float");
    expect_brute_force_roots<openvdb::Int32Grid>("int32");
}

// A uniform velocity under each operator set: linear and frustum density
// transforms, scalar and vector velocity, stored or turned from world space.
// Corner positions are the density transform's images of the index corners,
// and the motion of a corner the image of the corner moved by the velocity
// minus its own (the velocity itself for linear grids).
TEST(VolumeGeometryMotion, RootBoxesUnderEveryOperatorSet)
{
    // The index region the frustum is laid over. The density of radius 5 stays within it, also
    // after a move of 0.75 * 1.5 = 1.125 voxels.
    const openvdb::BBoxd region(openvdb::Vec3d(-8, -8, -8), openvdb::Vec3d(8, 8, 8));
    struct Case {
        const char* label;
        bool frustum, vector, world;
    };
    for (const Case& c : {Case{"linear float", false, false, false}, Case{"linear Vec3s", false, true, false},
                          Case{"linear Vec3s world", false, true, true}, Case{"linear float world", false, false, true},
                          Case{"frustum float", true, false, false}, Case{"frustum Vec3s", true, true, false}}) {
        SCOPED_TRACE(c.label);
        openvdb::FloatGrid::Ptr density = blob(5);
        openvdb::math::Transform::Ptr transform =
            c.frustum ? openvdb::math::Transform::createFrustumTransform(region, 0.5, 2.0, 1.0)
                      : openvdb::math::Transform::createLinearTransform(0.5);
        density->setTransform(transform);
        openvdb::GridBase::Ptr velocity;
        const openvdb::Vec3s v3(0.75f, -0.5f, 0.25f);
        if (c.vector) {
            // Background and filled voxels hold the same vector, so neither the mip level nor the
            // place of a lookup changes the velocity read, and the expected boxes can use the
            // plain constant.
            openvdb::Vec3SGrid::Ptr g = make_registered_grid<openvdb::Vec3SGrid>(v3, "velocity");
            g->tree().denseFill(openvdb::CoordBBox(openvdb::Coord(-12), openvdb::Coord(12)), v3, true);
            velocity = g;
        } else {
            openvdb::FloatGrid::Ptr g = make_registered_grid<openvdb::FloatGrid>(0.75f, "velocity");
            g->tree().denseFill(openvdb::CoordBBox(openvdb::Coord(-12), openvdb::Coord(12)), 0.75f, true);
            velocity = g;
        }
        // Density and velocity get the same placement but separate transform objects.
        velocity->setTransform(transform->copy());
        VolumeGeometryTestData data({density, velocity});
        CtxEvalShaders eval(2);
        VolumeGeometry volume(data.data());
        volume.create(data.app(), 0, 1, 1, c.world, nullptr);
        ASSERT_TRUE(volume.is_animated());
        const float k = 1.5f;
        volume.set_velocity_multiplier(k);

        const VolumeOpenvdbGrid& record = data.vdb().get_grid(0);
        const openvdb::math::Transform& w = record.grid->transform();
        const F3 v = c.vector ? F3(v3.x(), v3.y(), v3.z()) : F3(0.75f, 0.75f, 0.75f);
        F3 m = v;
        if (c.world) {
            // Only the 3x3 part is applied, because a velocity is a direction and must not pick up
            // the translation. With a voxel size of 0.5, a world velocity of 0.75 becomes 1.5
            // voxels.
            const RUzuzMatrix4x4<float>& r = record.xform->inverse_f;
            m = F3((r.m[0][0] * v.x + r.m[0][1] * v.y) + r.m[0][2] * v.z,
                   (r.m[1][0] * v.x + r.m[1][1] * v.y) + r.m[1][2] * v.z,
                   (r.m[2][0] * v.x + r.m[2][1] * v.y) + r.m[2][2] * v.z);
        }
        CoreVector<RUzuzVec3<int>> cells;
        record.collect_cells(record, 1, cells);
        Roots want;
        for (const RUzuzVec3<int>& o : cells)
            for (int n = 0; n < 8; ++n) {
                // The cells come from level 1, so their edges are 2 voxels long.
                const F3 p(static_cast<float>(o.x) - 0.5f + ((n & 1) ? 2.0f : 0.0f),
                           static_cast<float>(o.y) - 0.5f + ((n & 2) ? 2.0f : 0.0f),
                           static_cast<float>(o.z) - 0.5f + ((n & 4) ? 2.0f : 0.0f));
                F3 at = p, d = m;
                // Only frustum corners are taken through indexToWorld here; the boxes of a linear
                // grid remain in index coordinates.
                if (c.frustum) {
                    const openvdb::Vec3d a = w.indexToWorld(openvdb::Vec3d(p.x, p.y, p.z));
                    const openvdb::Vec3d b = w.indexToWorld(openvdb::Vec3d(p.x + m.x, p.y + m.y, p.z + m.z));
                    at = F3(static_cast<float>(a.x()), static_cast<float>(a.y()), static_cast<float>(a.z()));
                    // A frustum map scales differently from place to place, so the same index
                    // velocity has a different image at each corner and has to be taken as a
                    // difference of two mapped points.
                    d = F3(static_cast<float>(b.x()) - at.x, static_cast<float>(b.y()) - at.y,
                           static_cast<float>(b.z()) - at.z);
                }
                // The factor k scales the mapped difference and not the index velocity. A corner
                // thus moves on a straight line, and mapping p + m * k directly would land
                // elsewhere under a frustum.
                const F3 s(d.x * k, d.y * k, d.z * k);
                want.fixed.extend(at);
                want.before.extend(F3(at.x - s.x, at.y - s.y, at.z - s.z));
                want.after.extend(F3(at.x + s.x, at.y + s.y, at.z + s.z));
            }
        const RUzuzBbox3<double> fixed = volume.get_bbox_at(eval.get_ctx(0), 0.0);
        const RUzuzBbox3<double> after = volume.get_bbox_at(eval.get_ctx(0), 1.0);
        const RUzuzBbox3<double> before = volume.get_bbox_at(eval.get_ctx(0), -1.0);
        for (unsigned a = 0; a < 3; ++a) {
            // Unlike the axis-aligned cases with exact checks, these positions pass through
            // matrices or the frustum map, so they are held to 1e-4.
            EXPECT_NEAR(fixed.min[a], want.fixed.min[a], 1e-4) << a;
            EXPECT_NEAR(fixed.max[a], want.fixed.max[a], 1e-4) << a;
            EXPECT_NEAR(after.min[a], want.after.min[a], 1e-4) << a;
            EXPECT_NEAR(after.max[a], want.after.max[a], 1e-4) << a;
            EXPECT_NEAR(before.min[a], want.before.min[a], 1e-4) << a;
            EXPECT_NEAR(before.max[a], want.before.max[a], 1e-4) << a;
        }
        // The motion is not nothing.
        EXPECT_GT(std::fabs(after.max.x - fixed.max.x) + std::fabs(after.min.y - fixed.min.y), 0.1);
    }
}

TEST(VolumeGeometryMotion, AFileVelocityIsReadThroughItsDilatedCompanionAndItsLevels)
{
    VolumeGeometryTestData data({blob(6), velocity_field<openvdb::FloatGrid>(10)});
    // The count covers the two grids supplied, although records 2 and 3 can be addressed as well:
    // they are the companion slots of records 0 and 1.
    ASSERT_EQ(data.vdb().get_grid_count(), 2u);
    struct Case {
        unsigned level;
    };
    for (const Case& c : {Case{0}, Case{2}}) {
        SCOPED_TRACE(c.level);
        VolumeGeometry volume(data.data());
        volume.create(data.app(), 0, 1, c.level, false, nullptr);
        // Record 1 + 2: the velocity's companion slot, now holding its grid.
        EXPECT_EQ(volume.get_velocity_grid_index(), 3u);
        EXPECT_TRUE(volume.is_animated());
        const VolumeOpenvdbGrid& companion = data.vdb().get_grid(3);
        ASSERT_NE(companion.grid, nullptr);
        EXPECT_EQ(companion.get_name(), CoreString("velocity_dilated"));
        EXPECT_GE(companion.mip_levels.get_count(), c.level);
    }
    // A companion index is used as it is.
    VolumeGeometry direct(data.data());
    direct.create(data.app(), 0, 3, 0, false, nullptr);
    EXPECT_EQ(direct.get_velocity_grid_index(), 3u);
}

TEST(VolumeGeometryMotion, OneCellGivesOneLeafAndItsUndisplacedBox)
{
    // No voxel is set, so each lookup gives the background value of 3 and the velocity is the same
    // at all eight corners.
    openvdb::Int32Grid::Ptr velocity = make_registered_grid<openvdb::Int32Grid>(3, "velocity");
    VolumeGeometryTestData data({block_grid(openvdb::Coord(4), openvdb::Coord(7), 1.0f), velocity});
    CtxEvalShaders eval(1);
    VolumeGeometry volume(data.data());
    // Level 2 cells are 4 voxels wide, so the block from 4 to 7 is exactly the one cell with
    // origin 4, and its box runs from 4 - 0.5 to 8 - 0.5.
    volume.create(data.app(), 0, 1, 2, false, nullptr);
    const RUzuzBbox3<double> box = volume.get_bbox_at(eval.get_ctx(0), 0.0);
    EXPECT_EQ(volume.get_static_tree().get_leaf_count(), 1u);
    ASSERT_EQ(volume.get_cell_origins().get_count(), 1u);
    EXPECT_EQ(volume.get_cell_origins()[0].x, 4);
    expect_box(box, RUzuzBbox3<float>(F3(3.5f, 3.5f, 3.5f), F3(7.5f, 7.5f, 7.5f)));
    // A background velocity of 3 moves the whole cell by 3 per unit of time.
    expect_box(volume.get_bbox_at(eval.get_ctx(0), 1.0), RUzuzBbox3<float>(F3(6.5f, 6.5f, 6.5f), F3(10.5f, 10.5f, 10.5f)));
    expect_box(volume.get_bbox_at(eval.get_ctx(0), -1.0), RUzuzBbox3<float>(F3(0.5f, 0.5f, 0.5f), F3(4.5f, 4.5f, 4.5f)));
    // The application shows the build with one bar.
    AppBase& app = eval.get_factory().get_application();
    app.flush_progress_bars();
    EXPECT_EQ(app.get_progress_bars_count(), 0u);
    // Three boxes were requested above but only one bar was finished: the trees were built on the
    // first request and reused for the other two times.
    ASSERT_EQ(app.get_old_progress_bars_count(), 1u);
    EXPECT_EQ(app.get_old_progress_bar_text(0), CoreString("Building motion blur acceleration structure for object ''"));
}

TEST(VolumeGeometryMotion, AMultiplierOfZeroGivesThreeEqualBoxes)
{
    VolumeGeometryTestData data({blob(6), velocity_field<openvdb::FloatGrid>(10)});
    CtxEvalShaders eval(1);
    VolumeGeometry volume(data.data());
    volume.create(data.app(), 0, 1, 1, false, nullptr);
    volume.set_velocity_multiplier(0.0f);
    const RUzuzBbox3<double> fixed = volume.get_bbox_at(eval.get_ctx(0), 0.0);
    // The times include one well past a frame, 7.0. A blend of equal boxes has to stay where it is
    // for any weight, even one outside 0 to 1.
    for (const double t : {1.0, -1.0, 0.3, 7.0}) {
        const RUzuzBbox3<double> b = volume.get_bbox_at(eval.get_ctx(0), t);
        EXPECT_EQ(b.min.x, fixed.min.x);
        EXPECT_EQ(b.max.z, fixed.max.z);
    }
    // The boxes stored in the motion tree have to match the static tree as well, not just the
    // blended result.
    EXPECT_EQ(volume.get_motion_tree().get_bbox(0).min.x, volume.get_static_tree().get_bbox().min.x);
    EXPECT_EQ(volume.get_motion_tree().get_bbox(1).max.y, volume.get_static_tree().get_bbox().max.y);
}

TEST(VolumeGeometryMotion, ADensityWithoutCellsGivesTheZeroBox)
{
    // A density emptied after create lists no cells.
    openvdb::FloatGrid::Ptr density = block_grid(openvdb::Coord(0), openvdb::Coord(3), 1.0f);
    VolumeGeometryTestData data({density, make_registered_grid<openvdb::FloatGrid>(1.0f, "velocity")});
    CtxEvalShaders eval(1);
    VolumeGeometry volume(data.data());
    volume.create(data.app(), 0, 1, 0, false, nullptr);
    // The order matters: create() still sees a filled density, and the trees are not built until
    // the box is requested, so the build is what meets the empty tree.
    density->tree().clear();
    const RUzuzBbox3<double> box = volume.get_bbox_at(eval.get_ctx(0), 0.5);
    // An empty result counts as built too, so the flag must be cleared although there is no leaf.
    EXPECT_FALSE(volume.is_motion_tree_dirty());
    EXPECT_TRUE(volume.get_static_tree().is_empty());
    EXPECT_EQ(volume.get_cell_origins().get_count(), 0u);
    EXPECT_EQ(box.min.x, 0.0);
    EXPECT_EQ(box.max.z, 0.0);
}

}  // namespace
