// Ray batches through a grid-backed volume: the motion march against the
// static march (zero velocity sample for sample; a uniform velocity against
// the static march of the moved grid), sub-primitive ids, the iteration
// guard, missing contexts, a dropped velocity, overlapping moved cells, and
// the moved-cell test against a double-precision oracle.

#include <cmath>
#include <random>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"
#include "volume_geometry_fixture.h"
#include "volume_ray_batch.h"

namespace {

// Drives ray batches through VolumeGeometry::intersect_primitive and checks the samples it pushes.
// The grid builders and random_rays supply the input; Scene ties a batch to the volume data, and
// its run() sets motion mode and ray times, intersects primitive 0 and hands back the hits. Three
// tests take their expected values from a static march and compare a second march with them. Rays
// have to be added before run(), and a volume needs create() first. The last test leaves volumes
// aside and feeds random distorted cells to volume_intersect_moved_cell beside a double-precision
// version of the same intersection.
typedef RUzuzVec3<double> D3;
typedef RUzuzVec3<float> F3;

// Given to create() as the velocity index, it makes a volume without motion, which the tests use
// as the static reference.
constexpr unsigned NO_GRID = 0xFFFFFFFFu;

// A smooth positive field on the block 0..23 x 0..15 x 0..19, with an
// active slab of zeros at x = 10 and 11.
openvdb::FloatGrid::Ptr field_grid()
{
    openvdb::FloatGrid::Ptr grid = make_registered_grid<openvdb::FloatGrid>(0.0f, "density");
    // The lowest value outside the slab is 1 - 0.03 * 15 = 0.55, at x = 0, y = 15, z = 0, so a
    // zero voxel inside the block is a slab voxel. setValue also activates the voxel, which makes
    // the slab's zeros part of the grid and not mere background.
    for (int x = 0; x < 24; ++x)
        for (int y = 0; y < 16; ++y)
            for (int z = 0; z < 20; ++z)
                grid->tree().setValue(openvdb::Coord(x, y, z),
                                      (x == 10 || x == 11) ? 0.0f : 1.0f + 0.05f * x - 0.03f * y + 0.02f * z);
    return grid;
}

openvdb::FloatGrid::Ptr uniform_velocity(const float& v)
{
    // The background is v as well, so a lookup beyond the filled box still reads the same velocity
    // and the field has no edge.
    openvdb::FloatGrid::Ptr grid = make_registered_grid<openvdb::FloatGrid>(v, "velocity");
    grid->tree().denseFill(openvdb::CoordBBox(openvdb::Coord(-8), openvdb::Coord(40)), v, true);
    return grid;
}

std::vector<VolumeTestRay> random_rays(const unsigned& count, const unsigned& seed)
{
    // A fixed seed repeats the rays from run to run, but not between toolchains: the
    // distribution's algorithm is left to the library, and the order of the u(rng) calls inside
    // one argument list is unspecified. Checks on these rays therefore need loose counts or a
    // second march of the same rays.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<VolumeTestRay> rays;
    for (unsigned i = 0; i < count; ++i) {
        VolumeTestRay r;
        // From outside the block's low x side towards a point inside it.
        r.origin = D3(-6.0 - 3.0 * u(rng), 2.0 + 11.0 * u(rng), 2.0 + 15.0 * u(rng));
        const D3 target(6.0 + 12.0 * u(rng), 2.0 + 11.0 * u(rng), 2.0 + 15.0 * u(rng));
        // The direction is not normalised: t = 1 is the target point, and the x part is at least 6
        // + 6 = 12. Distances in t are thus much smaller than distances in voxels.
        r.direction = D3(target.x - r.origin.x, target.y - r.origin.y, target.z - r.origin.z);
        r.spot_size = 0.01 * u(rng);
        r.spot_size_diff = 0.002 * u(rng);
        r.id = i;
        r.seed = 17 * i + 3;
        rays.push_back(r);
    }
    return rays;
}

// A ray batch with the volume's thread data on its evaluation.
struct Scene {
    // Members are built in declaration order, so the batch and its evaluation exist by the time
    // the body installs the thread data there.
    explicit Scene(const std::vector<openvdb::GridBase::Ptr>& grids) : data(grids) { data.install(batch.eval()); }

    // The pushed hits of one call; times only matter with motion.
    std::vector<VolumeTestHit> run(const VolumeGeometry& volume, const bool& motion, const double& time)
    {
        // Motion mode and ray times are written afresh on each call, so one scene can march a
        // static volume first and a moving one next without the earlier settings leaking in.
        GeometryRaytraceCtx& c = batch.ctx(true, true);
        c.m_motion_mode = motion ? 1u : 0u;
        for (unsigned i = 0; i < batch.get_count(); ++i) batch.data().m_world_rays[i].set_time(time);
        volume.intersect_primitive(batch.eval(), 0, c);
        return batch.pushed();
    }

    VolumeRayBatch batch;
    VolumeGeometryTestData data;
};

// Approximates the density integral along one ray as the sum of density times thickness over its
// samples. A ray without hits gives 0. Unlike a comparison hit by hit, it does not need two
// marches to place their samples at the same points.
double integral(const std::vector<VolumeTestHit>& hits, const unsigned& ray)
{
    double sum = 0.0;
    for (const VolumeTestHit& h : hits)
        if (h.ray == ray) sum += static_cast<double>(h.medium.density) * h.medium.thickness;
    return sum;
}

TEST(VolumeGeometryMarch, ZeroVelocityMarchesTheStaticSamplesInsideTheCells)
{
    Scene scene({field_grid(), uniform_velocity(0.0f)});
    for (const VolumeTestRay& r : random_rays(12, 5)) scene.batch.add(r);
    VolumeGeometry still(scene.data.data());
    still.create(scene.data.app(), 0, NO_GRID, 0, false, nullptr);
    const std::vector<VolumeTestHit> expected = scene.run(still, false, 0.0);
    for (const unsigned level : {0u, 1u, 2u}) {
        SCOPED_TRACE(level);
        VolumeGeometry moving(scene.data.data());
        moving.create(scene.data.app(), 0, 1, level, false, nullptr);
        // Multiplier and time are both non-zero on purpose: the displacement is 0 * 3 * 0.37 = 0,
        // yet the moving march still runs with real motion settings, so a difference would come
        // from the march and not from the field.
        moving.set_velocity_multiplier(3.0f);
        const std::vector<VolumeTestHit> got = scene.run(moving, true, 0.37);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t h = 0; h < got.size(); ++h) {
            SCOPED_TRACE(h);
            const VolumeTestHit& a = got[h];
            const VolumeTestHit& b = expected[h];
            ASSERT_EQ(a.ray, b.ray);
            EXPECT_EQ(a.primitive, 0u);
            // Sample positions and ids have to agree exactly, since zero motion must not shift the
            // stepping. Density and the reference position get a tolerance, because the moving
            // march may reach the same point through different float arithmetic.
            EXPECT_EQ(a.t, b.t);
            EXPECT_EQ(a.sub_primitive, b.sub_primitive);
            EXPECT_NEAR(a.medium.density, b.medium.density, 1e-4 * (1.0 + std::fabs(b.medium.density)));
            EXPECT_NEAR(a.medium.density_diff.x, b.medium.density_diff.x, 1e-3 * (1.0 + std::fabs(b.medium.density_diff.x)));
            EXPECT_NEAR(a.u, b.u, 1e-6);
            EXPECT_NEAR(a.v, b.v, 1e-6);
            EXPECT_NEAR(a.w, b.w, 1e-6);
            // The last sample of a ray reaches to the farthest cell box,
            // which the motion tree rounds outward.
            const bool last = h + 1 == got.size() || got[h + 1].ray != a.ray;
            if (!last) {
                EXPECT_NEAR(a.medium.thickness, b.medium.thickness, 1e-5);
            }
        }
    }
    // The zero slab: samples there push nothing, and the ids jump over them.
    bool jumped = false;
    // Ids are compared only within one ray, as they are not ordered across rays. A step from 4 to
    // 7, for example, means that samples 5 and 6 were taken and dropped.
    for (size_t h = 1; h < expected.size(); ++h)
        if (expected[h].ray == expected[h - 1].ray && expected[h].sub_primitive > expected[h - 1].sub_primitive + 1)
            jumped = true;
    EXPECT_TRUE(jumped);
}

TEST(VolumeGeometryMarch, AUniformVelocityMarchesTheMovedGrid)
{
    Scene scene({field_grid(), uniform_velocity(0.8f)});
    const std::vector<VolumeTestRay> rays = random_rays(10, 9);
    for (const VolumeTestRay& r : rays) scene.batch.add(r);
    VolumeGeometry moving(scene.data.data());
    moving.create(scene.data.app(), 0, 1, 0, false, nullptr);
    struct Case {
        float multiplier;
        double time;
    };
    // With the velocity of 0.8 the shifts are 0.8 * 1 * 0.5 = 0.4, 0.8 * 2 * -0.75 = -1.2 and 0.8
    // * 0.5 * 1 = 0.4. The cases cover both directions of time and reuse one volume, so a changed
    // multiplier has to take effect after an earlier march.
    for (const Case& c : {Case{1.0f, 0.5}, Case{2.0f, -0.75}, Case{0.5f, 1.0}}) {
        SCOPED_TRACE(c.time);
        moving.set_velocity_multiplier(c.multiplier);
        const std::vector<VolumeTestHit> got = scene.run(moving, true, c.time);
        // The static march of the grid moved by v m t is the static march
        // of rays moved back by it.
        const double shift = 0.8 * c.multiplier * c.time;
        Scene moved({field_grid()});
        // Each ray is taken by value, because rays has to stay unmoved for the next case. The
        // shift goes to all three axes, as a scalar velocity acts equally on x, y and z.
        for (VolumeTestRay r : rays) {
            r.origin = D3(r.origin.x - shift, r.origin.y - shift, r.origin.z - shift);
            moved.batch.add(r);
        }
        VolumeGeometry still(moved.data.data());
        still.create(moved.data.app(), 0, NO_GRID, 0, false, nullptr);
        const std::vector<VolumeTestHit> want = moved.run(still, false, 0.0);
        unsigned crossed = 0;
        for (unsigned i = 0; i < rays.size(); ++i) {
            const double a = integral(got, i), b = integral(want, i);
            if (b > 0.0) ++crossed;
            // The tolerance is relative for integrals above 1 and a flat 1e-3 below, so a ray that
            // misses the volume, with b = 0, is still checked.
            EXPECT_NEAR(a, b, 1e-3 * std::max(1.0, b)) << "ray " << i;
        }
        // Guards against a hollow pass: if the rays missed the block, both integrals would be 0
        // and the comparison above would hold for nothing.
        EXPECT_GT(crossed, 5u);
        // Every kept sample carries the velocity, not yet multiplied.
        unsigned carried = 0;
        for (unsigned i = 0; i < rays.size(); ++i)
            for (const GeometryIntersection* hit = scene.batch.map().get_path(i).m_first; hit; hit = hit->get_next()) {
                ASSERT_NE(hit->get_custom_data(), nullptr);
                // Twelve bytes are the three floats of the velocity, and the size has to be
                // checked before the data is read as floats.
                ASSERT_GE(hit->get_custom_data()->get_size(), 12u);
                const float* v = static_cast<const float*>(hit->get_custom_data()->get_data());
                EXPECT_NEAR(v[0], 0.8f, 1e-6f);
                EXPECT_NEAR(v[2], 0.8f, 1e-6f);
                ++carried;
            }
        EXPECT_EQ(carried, got.size());
    }
}

TEST(VolumeGeometryMarch, ARunawayRayStopsAtTheIterationLimitWithOneReport)
{
    // At about 58 steps for each of the 2000 voxels, a full crossing would take some 116000 steps.
    // The march has to give up long before that, which the bounds of 9000 and 10000 on the kept
    // samples show.
    Scene scene({block_grid(openvdb::Coord(0), openvdb::Coord(1999, 0, 0), 1.0f), uniform_velocity(0.0f)});
    VolumeTestRay r;
    r.origin = D3(-2.0, 0.1, 0.05);
    r.direction = D3(1.0, 0.0, 0.0);
    scene.batch.add(r);
    VolumeGeometry moving(scene.data.data());
    moving.create(scene.data.app(), 0, 1, 0, false, nullptr);
    moving.set_raytrace_quality(100.0);  // about 58 steps per voxel
    const std::vector<VolumeTestHit> got = scene.run(moving, true, 0.25);
    EXPECT_GT(got.size(), 9000u);
    EXPECT_LT(got.size(), 10000u);
    // A find result of 0 means the diagnostic text begins with this message, so no other report
    // came before it.
    EXPECT_EQ(scene.batch.shader().m_diagnostic_text.find("Potential infinite loop detected during volume raytracing"), 0u);
}

TEST(VolumeGeometryMarch, WithoutThreadDataOrShadingContextNothingIsPushedAndOneErrorLogged)
{
    VolumeGeometryTestData data({block_grid(openvdb::Coord(0), openvdb::Coord(7), 1.0f)});
    VolumeGeometry volume(data.data());
    volume.create(data.app(), 0, NO_GRID, 0, false, nullptr);
    VolumeTestRay r;
    r.origin = D3(-2.0, 3.3, 3.1);
    r.direction = D3(1.0, 0.0, 0.0);
    {
        // Thread data never made for this evaluation.
        VolumeRayBatch batch;
        batch.add(r);
        CoreLogCapture log(1);
        // The same volume is intersected twice with the same defect, and the log must still hold a
        // single entry: the error is not repeated for each call.
        volume.intersect_primitive(batch.eval(), 0, batch.ctx());
        volume.intersect_primitive(batch.eval(), 0, batch.ctx());
        EXPECT_TRUE(batch.pushed().empty());
        EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{
                                        "VolumeGeometry.intersect_primitive: no volume thread data for this thread; "
                                        "nothing is rendered.\n"});
    }
    {
        VolumeRayBatch batch;
        batch.add(r);
        // A second volume, which has not been intersected yet, so its error does not depend on
        // what the first one has already logged.
        VolumeGeometry other(data.data());
        other.create(data.app(), 0, NO_GRID, 0, false, nullptr);
        CoreLogCapture log(1);
        const CtxEval no_shader;
        other.intersect_primitive(no_shader, 0, batch.ctx());
        other.intersect_primitive(no_shader, 0, batch.ctx());
        EXPECT_TRUE(batch.pushed().empty());
        EXPECT_EQ(log.get_count(), 1u);
        EXPECT_TRUE(log.contains("no shading context", 1));
    }
}

TEST(VolumeGeometryMarch, ADroppedVelocityRendersStatic)
{
    Scene scene({field_grid()});
    for (const VolumeTestRay& r : random_rays(4, 2)) scene.batch.add(r);
    VolumeGeometry still(scene.data.data());
    still.create(scene.data.app(), 0, NO_GRID, 0, false, nullptr);
    const std::vector<VolumeTestHit> want = scene.run(still, false, 0.0);
    VolumeGeometry dropped(scene.data.data());
    CoreLogCapture log(1);
    // Record 1 is the grid's companion slot, which holds no grid.
    dropped.create(scene.data.app(), 0, 1, 0, false, nullptr);
    EXPECT_EQ(log.get_count(), 1u);
    const std::vector<VolumeTestHit> got = scene.run(dropped, true, 0.6);
    ASSERT_EQ(got.size(), want.size());
    for (size_t h = 0; h < got.size(); ++h) {
        // Exact equality is asked for although the second run has motion mode on and a time of
        // 0.6: once the velocity is dropped, both volumes must go through the same static march.
        EXPECT_EQ(got[h].t, want[h].t);
        EXPECT_EQ(got[h].medium.density, want[h].medium.density);
    }
}

TEST(VolumeGeometryMarch, OverlappingMovedCellsAreMarchedWithoutGoingBack)
{
    // Velocity along x only: 0 up to voxel 2, -1.5 at voxel 3, 0 beyond, so
    // at m t = 1 the cell of voxel 3 folds back over its two neighbours.
    openvdb::Vec3SGrid::Ptr velocity = make_registered_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f), "velocity");
    velocity->tree().denseFill(openvdb::CoordBBox(openvdb::Coord(-4), openvdb::Coord(12)), openvdb::Vec3s(0.0f), true);
    // A cell's lower corner lies half a voxel below its voxel and moves with that voxel's
    // velocity, so the corner at 2.5 goes to 1.0. Cell 3 then spans 1.0 to 3.5, cell 2 is turned
    // over to 1.5 down to 1.0, and cell 1 stays at 0.5 to 1.5: all three cover 1.0 to 1.5. The y
    // and z range includes the corner voxels 0 to 2 of the two-voxel-wide block.
    for (int y = -1; y <= 3; ++y)
        for (int z = -1; z <= 3; ++z) velocity->tree().setValue(openvdb::Coord(3, y, z), openvdb::Vec3s(-1.5f, 0, 0));
    Scene scene({block_grid(openvdb::Coord(0, 0, 0), openvdb::Coord(7, 1, 1), 1.0f), velocity});
    VolumeTestRay r;
    r.origin = D3(-3.0, 0.3, 0.2);
    r.direction = D3(1.0, 0.0, 0.0);
    scene.batch.add(r);
    VolumeGeometry moving(scene.data.data());
    moving.create(scene.data.app(), 0, 1, 0, false, nullptr);
    ASSERT_TRUE(moving.is_animated());
    moving.set_raytrace_quality(4.0);
    const std::vector<VolumeTestHit> got = scene.run(moving, true, 1.0);
    ASSERT_GT(got.size(), 10u);
    const RUzuzBbox3<float>& box = moving.get_index_bbox();
    for (size_t h = 1; h < got.size(); ++h) EXPECT_GT(got[h].t, got[h - 1].t);
    // Each sample's reference point, moved by its velocity over m t = 1,
    // lies on the ray where the sample is: the march read the density where
    // the matter came from, in whichever of the overlapping cells.
    size_t kept = 0;
    for (const GeometryIntersection* hit = scene.batch.map().get_path(0).m_first; hit; hit = hit->get_next()) {
        // The hit's u is a fraction of the index box, so with a box from -0.5 to 7.5 a u of 0.25
        // means x = 1.5.
        const double px = box.min.x + hit->get_u() * (box.max.x - box.min.x);
        EXPECT_GE(px, -0.5 - 1e-4);
        EXPECT_LE(px, 7.5 + 1e-4);
        const float* v = static_cast<const float*>(hit->get_custom_data()->get_data());
        // The direction is a unit vector along x, so the sample lies at -3 + t. A reference point
        // at 3.0, midway in cell 3, carries -0.75 and has to turn up at 2.25, where t is 5.25.
        EXPECT_NEAR(px + v[0], r.origin.x + hit->m_t, 1e-4) << "t " << hit->m_t;
        EXPECT_EQ(v[1], 0.0f);
        ++kept;
    }
    EXPECT_EQ(kept, got.size());
    // Every stretch of the ray in the moved volume has samples: no gap longer
    // than a few steps between the first and the last.
    for (size_t h = 1; h < got.size(); ++h) EXPECT_LT(got[h].t - got[h - 1].t, 0.6);
}

// The moved-cell test against the same test in double precision.
TEST(VolumeGeometryMarch, TheMovedCellTestMatchesADoubleOracle)
{
    // Two triangles for each cell face. Corner bits 0, 1 and 2 select the upper x, y and z side,
    // so corner 6 is low x, high y, high z. The diagonal chosen matters: the faces of a distorted
    // cell are not flat, and the other split would give a different surface.
    constexpr int TRI[12][3] = {{0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                {2, 6, 7}, {2, 7, 3}, {0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    VolumeGeometryMarchCtx march;
    unsigned compared = 0, hits = 0;
    for (unsigned trial = 0; trial < 3000; ++trial) {
        D3 corner[8];
        for (int c = 0; c < 8; ++c) {
            corner[c] = D3(3.0 * (c & 1) + 0.8 * u(rng), 3.0 * ((c >> 1) & 1) + 0.8 * u(rng),
                           3.0 * ((c >> 2) & 1) + 0.8 * u(rng));
            // Rounding to float first gives the oracle exactly the values the tested function
            // receives, so a mismatch comes from the arithmetic and not from the input.
            corner[c] = D3(static_cast<float>(corner[c].x), static_cast<float>(corner[c].y),
                           static_cast<float>(corner[c].z));
            march.moved_corner[c] = SimdF(static_cast<float>(corner[c].x), static_cast<float>(corner[c].y),
                                          static_cast<float>(corner[c].z), 0.0f);
        }
        const D3 o(static_cast<float>(1.5 + 6.0 * u(rng)), static_cast<float>(1.5 + 6.0 * u(rng)),
                   static_cast<float>(-6.0 + u(rng)));
        const D3 target(1.5 + 2.0 * u(rng), 1.5 + 2.0 * u(rng), 1.5 + 2.0 * u(rng));
        const D3 d(static_cast<float>(target.x - o.x), static_cast<float>(target.y - o.y),
                   static_cast<float>(target.z - o.z));
        // Entries 0 to 2 take the ray's origin and 3 to 5 its direction, one component each.
        march.ray_lanes[0] = SimdF(static_cast<float>(o.x));
        march.ray_lanes[1] = SimdF(static_cast<float>(o.y));
        march.ray_lanes[2] = SimdF(static_cast<float>(o.z));
        march.ray_lanes[3] = SimdF(static_cast<float>(d.x));
        march.ray_lanes[4] = SimdF(static_cast<float>(d.y));
        march.ray_lanes[5] = SimdF(static_cast<float>(d.z));

        // The range starts inverted at the limits of float, so a cell without a hit keeps t_out
        // below t_in. The same two values are expected from the tested function on a miss.
        double t_in = 3.4028235e38, t_out = -3.4028235e38;
        D3 at_in, at_out;
        bool near_edge = false;
        for (int k = 0; k < 12; ++k) {
            const D3 &A = corner[TRI[k][0]], &B = corner[TRI[k][1]], &C = corner[TRI[k][2]];
            const D3 e1(B.x - A.x, B.y - A.y, B.z - A.z), e2(C.x - A.x, C.y - A.y, C.z - A.z);
            const D3 p(d.y * e2.z - d.z * e2.y, d.z * e2.x - d.x * e2.z, d.x * e2.y - d.y * e2.x);
            const double det = e1.x * p.x + e1.y * p.y + e1.z * p.z;
            // A ray nearly parallel to a triangle makes the division by det unstable, so the whole
            // trial is set aside, not only this triangle.
            if (std::fabs(det) < 1e-3) {
                near_edge = true;
                continue;
            }
            const D3 tv(o.x - A.x, o.y - A.y, o.z - A.z);
            const double a = (tv.x * p.x + tv.y * p.y + tv.z * p.z) / det;
            const D3 q(tv.y * e1.z - tv.z * e1.y, tv.z * e1.x - tv.x * e1.z, tv.x * e1.y - tv.y * e1.x);
            const double b = (d.x * q.x + d.y * q.y + d.z * q.z) / det;
            const double t = (e2.x * q.x + e2.y * q.y + e2.z * q.z) / det;
            // The triangles are widened by 1e-4, and a hit within 1e-3 of a widened edge could be
            // decided either way in float. With a = 0.0005 the distance is 0.0006 and the trial is
            // skipped. It has to run before the inside test, since narrow misses are just as
            // undecided as narrow hits.
            for (const double edge : {a + 1e-4, b + 1e-4, a - 1.0001, a + b - 1.0001})
                if (std::fabs(edge) < 1e-3) near_edge = true;
            if (!(a >= -1e-4 && b >= -1e-4 && a <= 1.0001 && a + b <= 1.0001)) continue;
            const auto unit = [](const int& c) { return D3(c & 1, (c >> 1) & 1, (c >> 2) & 1); };
            const D3 pa = unit(TRI[k][0]), pb = unit(TRI[k][1]), pc = unit(TRI[k][2]);
            // The weights found on the moved triangle are applied to the same corners of the unit
            // cell, giving the place the hit came from. For triangle 0, 2, 6 with a = 0.25 and b =
            // 0.5 that is (0, 0.75, 0.5).
            const D3 at(pa.x + a * (pb.x - pa.x) + b * (pc.x - pa.x), pa.y + a * (pb.y - pa.y) + b * (pc.y - pa.y),
                        pa.z + a * (pb.z - pa.z) + b * (pc.z - pa.z));
            if (t < t_in) {
                t_in = t;
                at_in = at;
            }
            if (t > t_out) {
                t_out = t;
                at_out = at;
            }
        }
        if (near_edge) continue;
        ++compared;
        float got_in, got_out;
        F3 got_at_in(0, 0, 0), got_at_out(0, 0, 0);
        const bool hit = volume_intersect_moved_cell(march, got_in, got_at_in, got_out, got_at_out);
        ASSERT_EQ(hit, t_out >= t_in) << "trial " << trial;
        if (!hit) {
            EXPECT_EQ(got_in, 3.4028235e38f);
            EXPECT_EQ(got_out, -3.4028235e38f);
            continue;
        }
        ++hits;
        EXPECT_NEAR(got_in, t_in, 1e-4 * std::max(1.0, std::fabs(t_in))) << "trial " << trial;
        EXPECT_NEAR(got_out, t_out, 1e-4 * std::max(1.0, std::fabs(t_out))) << "trial " << trial;
        EXPECT_NEAR(got_at_in.x, at_in.x, 1e-3);
        EXPECT_NEAR(got_at_in.y, at_in.y, 1e-3);
        EXPECT_NEAR(got_at_in.z, at_in.z, 1e-3);
        EXPECT_NEAR(got_at_out.x, at_out.x, 1e-3);
        EXPECT_NEAR(got_at_out.z, at_out.z, 1e-3);
    }
    // Keeps the edge filter honest: if it discarded too many of the 3000 trials, or nearly all
    // rays missed, the comparisons above would prove little.
    EXPECT_GT(compared, 2000u);
    EXPECT_GT(hits, 500u);
}

}  // namespace
