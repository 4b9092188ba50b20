// The frustum grid ray marchers against the reference built from the
// stepping rules over the sorted leaves, and the frustum step against the
// voxel length of a frustum grid.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "volume_raymarch_reference.h"

namespace {

using namespace raymarch_reference;

// The frustum counterpart of the linear type check. It moves random voxels into a grid with a
// frustum transform, rebuilds the node tree from local boxes, and compares the marcher with the
// reference for two depth offsets. The seed selects the settings: odd seeds use 3 and even ones 4
// for the boxes, and seed % 4 goes to the ray batch.
template <class GridT>
void check_frustum_type(VolumeOpenvdbGrid::RayMarch marcher, const unsigned& seed)
{
    std::mt19937 rng(seed);
    typedef typename GridT::ValueType V;
    std::shared_ptr<GridT> g = make_grid<GridT>(V(openvdb::zeroVal<V>()));
    // Set before MarchedGrid is built, whose record must come out as not linear; the assertion
    // below stops the check otherwise.
    g->setTransform(frustum_transform());
    // The random clusters moved into the frustum's index box.
    std::shared_ptr<GridT> content = random_grid<GridT>(rng);
    typename GridT::Accessor acc = g->getAccessor();
    // Copies active voxels only, so inactive values of the random grid are not carried over.
    for (auto it = content->cbeginValueOn(); it; ++it) acc.setValueOn(it.getCoord() + openvdb::Coord(32, 32, 60), *it);
    MarchedGrid grid(g, seed % 2 ? 3 : 4);
    ASSERT_FALSE(grid.record.is_linear);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    grid.march.step = 0.3 + unit(rng);
    grid.march.density_multiplier = 1.5f;
    // A negative offset, unlike in the linear check, lowers the factor applied to the density.
    grid.march.density_offset = -0.25f;
    // The node tree of a frustum grid is built over local boxes by the
    // volume; here the index boxes mapped to their local bounds.
    CoreVector<RUzuzBbox3<float>> boxes;
    // The second argument repeats the one given to MarchedGrid, so the boxes collected here match
    // the level the grid is marched at.
    grid.record.collect_boxes(grid.record, seed % 2 ? 3 : 4, boxes);
    const openvdb::math::Transform& xf = g->transform();
    for (unsigned b = 0; b < boxes.get_count(); ++b) {
        // Grown corner by corner, which needs a default-built box to start out empty, with min
        // above max.
        RUzuzBbox3<float> local;
        // Bits 0, 1 and 2 of the counter choose max or min for x, y and z: corner 5 is max x, min
        // y, max z. All eight are needed because the frustum widens with depth, so mapping just
        // the min and max corners would not bound the box.
        for (unsigned corner = 0; corner < 8; ++corner) {
            const openvdb::Vec3d i(corner & 1 ? boxes[b].max.x : boxes[b].min.x,
                                   corner & 2 ? boxes[b].max.y : boxes[b].min.y,
                                   corner & 4 ? boxes[b].max.z : boxes[b].min.z);
            const openvdb::Vec3d w = xf.indexToWorld(i);
            local.min = F3(std::min(local.min.x, float(w.x())), std::min(local.min.y, float(w.y())),
                           std::min(local.min.z, float(w.z())));
            local.max = F3(std::max(local.max.x, float(w.x())), std::max(local.max.y, float(w.y())),
                           std::max(local.max.z, float(w.z())));
        }
        boxes[b] = local;
    }
    // Replaces the tree with one over the local boxes, since the rays are traced in local space.
    // Without this the leaves found would not match the voxels.
    grid.tree.create(boxes, nullptr);

    // Offset 0 and a nonzero one, because the reference follows a different rule for each: it is
    // told whether the offset is 0. The random generator runs on, so the two passes use different
    // rays.
    for (const unsigned depth_offset : {0u, 2u}) {
        SCOPED_TRACE(depth_offset);
        VolumeRayBatch batch(1.0, seed % 4);
        // Centres are chosen in index space, around the offset (32, 32, 60) of the moved voxels,
        // and then mapped to world space where the rays live.
        for (const openvdb::Vec3d& index : {openvdb::Vec3d(12, 32, 64), openvdb::Vec3d(32, 35, 60), openvdb::Vec3d(50, 27, 69)}) {
            const openvdb::Vec3d centre = xf.indexToWorld(index);
            // The frustum is 0.6 units wide and 7 deep around z = 20.
            for (const VolumeTestRay& ray : random_rays(rng, 6, D3(centre.x(), centre.y(), centre.z()), 0.5))
                batch.add(ray);
        }
        GeometryRaytraceCtx& ctx = batch.ctx();
        // Has to be set before the march, as it changes what the marcher pushes.
        batch.map().set_depth_offset(depth_offset);
        CtxEval eval = batch.eval();
        marcher(eval, grid.march.density, grid.march, ctx);
        unsigned samples = 0;
        for (unsigned i = 0; i < batch.get_count(); ++i) {
            SCOPED_TRACE(i);
            const RUzuzRay& world = ctx.get_world_ray(i);
            const RayInputs in{ctx.get_local_ray(i), world.get_spot_size(), world.get_spot_size_diff(),
                               ctx.get_tnear(i), ctx.get_tfar(i), batch.jitter(i)};
            bool cut;
            const std::vector<Expected> want = reference_frustum(
                grid, sorted_leaves(batch, grid, in.ray, in.tnear, in.tfar), in, depth_offset == 0, cut);
            EXPECT_FALSE(cut);
            expect_same(batch.pushed(i), want, 7);
            samples += static_cast<unsigned>(want.size());
        }
        // Guards against a pass in which both lists are empty for every ray.
        EXPECT_GT(samples, 0u);
    }
}

// Seeds 11 to 18 give the eight types different grids and rays, and alternate between the two box
// settings.
TEST(VolumeGridRayMarchFrustum, EveryTypeMatchesTheReference)
{
    check_frustum_type<openvdb::BoolGrid>(&ray_march_frustum_bool, 11);
    check_frustum_type<openvdb::FloatGrid>(&ray_march_frustum_float, 12);
    check_frustum_type<openvdb::DoubleGrid>(&ray_march_frustum_double, 13);
    check_frustum_type<openvdb::Int32Grid>(&ray_march_frustum_int32, 14);
    check_frustum_type<openvdb::Int64Grid>(&ray_march_frustum_int64, 15);
    check_frustum_type<openvdb::Vec3IGrid>(&ray_march_frustum_vec3i, 16);
    check_frustum_type<openvdb::Vec3SGrid>(&ray_march_frustum_vec3s, 17);
    check_frustum_type<openvdb::Vec3DGrid>(&ray_march_frustum_vec3d, 18);
}

// Follows a single column of voxels through the depth of the frustum and measures the distance
// between neighbouring samples. It must be the larger of 0.75 voxels and the ray's footprint at
// the sample the step starts from.
TEST(VolumeGridRayMarchFrustum, StepsAreStepVoxelsAlongTheFastestAxisAndNeverBelowTheFootprint)
{
    std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
    g->setTransform(frustum_transform());
    openvdb::FloatGrid::Accessor acc = g->getAccessor();
    // Only column (31, 31) is set. At (31.25, 31.25) it has the trilinear weight 0.75 x 0.75 =
    // 0.5625, so the density is never zero along the ray and no sample is left out of the measured
    // gaps.
    for (int k = 0; k <= 127; ++k) acc.setValueOn(openvdb::Coord(31, 31, k), 1.0f);
    MarchedGrid grid(g, 7);
    const openvdb::math::Transform& xf = g->transform();
    // Along the column of index (31.25, 31.25, k) only k changes.
    const openvdb::Vec3d near = xf.indexToWorld(openvdb::Vec3d(31.25, 31.25, 0));
    const openvdb::Vec3d far = xf.indexToWorld(openvdb::Vec3d(31.25, 31.25, 127));
    const double length = (far - near).length();
    const D3 dir = D3(far.x() - near.x(), far.y() - near.y(), far.z() - near.z()) * (1.0 / length);
    // One index step along the column, in ray-parameter units.
    const double voxel = length / 127.0;
    RUzuzBbox3<float> whole(F3(-1e3f, -1e3f, -1e3f), F3(1e3f, 1e3f, 1e3f));
    // A single box around everything, so no leaf border can shorten a step or restart the
    // sampling.
    grid.tree.create(CoreBasicArray<RUzuzBbox3<float>>(&whole, 1), nullptr);
    grid.march.step = 0.75;
    // With spot 0 the footprint vanishes and the voxel length alone sets the step. With 0.5 the
    // footprint also grows by 0.005 per unit of t, for example to 0.55 at t = 10.
    for (const double spot : {0.0, 0.5}) {
        SCOPED_TRACE(spot);
        VolumeRayBatch batch;
        VolumeTestRay ray;
        ray.origin = D3(near.x(), near.y(), near.z());
        ray.direction = dir;
        ray.tnear = 0.0;
        ray.tfar = length;
        ray.spot_size = spot;
        ray.spot_size_diff = spot * 0.01;
        batch.add(ray);
        CtxEval eval = batch.eval();
        ray_march_frustum_float(eval, grid.march.density, grid.march, batch.ctx());
        const std::vector<VolumeTestHit> hits = batch.pushed(0);
        ASSERT_GT(hits.size(), 20u);
        // The first step is the jittered part of a full one (id 0, seed 0:
        // the jitter is 0, so the full step).
        EXPECT_DOUBLE_EQ(hits[0].t, 0.0);
        // Starts at the second hit because the first step is subject to the jitter.
        for (size_t k = 1; k + 1 < hits.size(); ++k) {
            const double step = hits[k + 1].t - hits[k].t;
            const double footprint = spot + spot * 0.01 * hits[k].t;
            EXPECT_NEAR(step, std::max(0.75 * voxel, footprint), 1e-6) << k;
            // A much tighter bound than the one above: the step may miss the expected length by
            // 1e-6 but must not fall below the footprint.
            EXPECT_GE(step, footprint - 1e-12);
        }
    }
}

}  // namespace
