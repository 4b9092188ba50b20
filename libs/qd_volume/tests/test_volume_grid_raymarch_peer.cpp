// The linear grid ray marcher's integral of a fog sphere against OpenVDB's
// own ray intersector and box sampler (apart: the level-set tools' headers
// alone take a gigabyte to compile).

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <openvdb/math/Ray.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/RayIntersector.h>

#include "volume_raymarch_reference.h"

namespace {

using namespace raymarch_reference;

// Sums density times thickness over 10000 rays through a fog sphere and compares the total with a
// fine integration by OpenVDB. Only the totals are compared, so errors of single rays may cancel
// out.
TEST(VolumeGridRayMarchLinear, IntegralMatchesTheIntersectorAndBoxSampler)
{
    init_openvdb_once();
    // With voxel size 1 index and world coordinates coincide, so the same rays can go to the
    // marcher and, as index rays, to the intersector.
    openvdb::FloatGrid::Ptr fog = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(12.0f, openvdb::Vec3f(0.3f, -0.2f, 0.1f), 1.0f, 3.0f);
    openvdb::tools::sdfToFogVolume(*fog);
    MarchedGrid grid(fog, 7);
    grid.march.step = 0.1;
    grid.march.density_scale_compensation = false;

    // Dilated by one voxel because trilinear sampling reads a neighbour on each axis and so gives
    // density just outside the active voxels too.
    openvdb::tools::VolumeRayIntersector<openvdb::FloatGrid> intersector(*fog, 1);
    openvdb::FloatGrid::ConstAccessor acc = fog->getConstAccessor();
    std::mt19937 rng(7676);
    const std::vector<VolumeTestRay> rays = random_rays(rng, 10000, D3(0, 0, 0), 26.0);
    VolumeRayBatch batch;
    double ours = 0.0, peer = 0.0;
    // Batches of 500 keep the stored hits small. The inner loop needs the ray count to be a
    // multiple of 500, as 10000 is.
    for (unsigned start = 0; start < rays.size(); start += 500) {
        batch.clear();
        for (unsigned i = start; i < start + 500; ++i) {
            VolumeTestRay ray = rays[i];
            // No footprint, so the step of 0.1 alone sets the sampling.
            ray.spot_size = ray.spot_size_diff = 0.0;
            ray.tnear = 0.0;
            ray.tfar = 1e308;
            batch.add(ray);
        }
        CtxEval eval = batch.eval();
        ray_march_linear_float(eval, grid.march.density, grid.march, batch.ctx(false));
        for (const VolumeTestHit& hit : batch.pushed()) ours += double(hit.medium.density) * hit.medium.thickness;
    }
    const double fine = 0.01;
    for (const VolumeTestRay& r : rays) {
        const openvdb::Vec3d o(r.origin.x, r.origin.y, r.origin.z), d(r.direction.x, r.direction.y, r.direction.z);
        openvdb::math::Ray<double> ray(o, d);
        if (!intersector.setIndexRay(ray)) continue;
        const double length = d.length();
        double t0, t1;
        while (intersector.march(t0, t1)) {
            // The step is 0.01 voxels in space, divided by the direction's length to become a step
            // in t. Both sums are thus taken over t, which is why compensation is switched off
            // above.
            const double dt = fine / length;
            // Samples the middle of each small interval, which is more accurate than sampling its
            // start.
            for (double t = t0 + 0.5 * dt; t < t1; t += dt)
                peer += openvdb::tools::BoxSampler::sample(acc, ray(t)) * dt;
        }
    }
    // Makes sure that the rays really hit the sphere, so the ratio below is not formed from nearly
    // nothing.
    ASSERT_GT(peer, 1000.0);
    EXPECT_NEAR(ours / peer, 1.0, 1e-3);
}

}  // namespace
