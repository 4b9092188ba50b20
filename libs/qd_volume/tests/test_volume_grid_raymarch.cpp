// The linear grid ray marchers against a reference built from the stepping
// rules over the sorted leaves (the frustum ones in
// test_volume_grid_raymarch_frustum.cpp) and the marchers' edge cases; the
// integral against OpenVDB's own ray intersector is in
// test_volume_grid_raymarch_peer.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "qd_samplers/halton_sampler_nd.h"
#include "volume_raymarch_reference.h"

namespace {

using namespace raymarch_reference;

// Marches one random grid of the given type with 24 random rays and compares every pushed sample
// with the reference. The seed drives both the random data and the settings: odd seeds use 3 as
// the second MarchedGrid argument and even ones 4, seeds divisible by 3 turn the scale
// compensation on, and seed % 4 goes to the ray batch. The reference walks the same sorted leaves
// with the same ray inputs as the marcher, so the two lists must agree sample by sample.
template <class GridT>
void check_linear_type(VolumeOpenvdbGrid::RayMarch marcher, const unsigned& seed)
{
    std::mt19937 rng(seed);
    MarchedGrid grid(random_grid<GridT>(rng), seed % 2 ? 3 : 4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Steps lie between 0.2 and 1.5 and the footprint multiplier below between 0.5 and 1.5, so
    // either one may decide the spacing of the samples.
    grid.march.step = 0.2 + unit(rng) * 1.3;
    grid.march.ray_diff_multiplier = 0.5 + unit(rng);
    // 0.75 and 0.125 are exact in binary, so the multiplier and the offset add no rounding of
    // their own to the comparison.
    grid.march.density_multiplier = 0.75f;
    grid.march.density_offset = 0.125f;
    grid.march.density_scale_compensation = seed % 3 == 0;
    VolumeRayBatch batch(1.0, seed % 4);
    for (const D3& centre : {D3(-20, 0, 4), D3(0, 3, 0), D3(18, -5, 9)})
        for (const VolumeTestRay& ray : random_rays(rng, 8, centre, 10.0)) batch.add(ray);
    // Taken once all rays are in the batch and kept by reference: the loop below reads back from
    // it the very rays and limits that the marcher was given.
    GeometryRaytraceCtx& ctx = batch.ctx();
    CtxEval eval = batch.eval();
    marcher(eval, grid.march.density, grid.march, ctx);
    unsigned samples = 0;
    for (unsigned i = 0; i < batch.get_count(); ++i) {
        SCOPED_TRACE(i);
        const RUzuzRay& world = ctx.get_world_ray(i);
        // The inputs come from the context and not from the VolumeTestRay, so any conversion on
        // the way in affects the marcher and the reference alike. The ray is the local one, while
        // the spot sizes belong to the world ray.
        const RayInputs in{ctx.get_local_ray(i), world.get_spot_size(), world.get_spot_size_diff(), ctx.get_tnear(i),
                           ctx.get_tfar(i), batch.jitter(i)};
        // Filled by reference_linear. A ray for which it comes back true fails the test, even if
        // its samples agree.
        bool cut;
        const std::vector<Expected> want =
            reference_linear(grid, sorted_leaves(batch, grid, in.ray, in.tnear, in.tfar), in, cut);
        EXPECT_FALSE(cut);
        expect_same(batch.pushed(i), want, 7);
        samples += static_cast<unsigned>(want.size());
    }
    // Two empty lists also compare as equal, so the 24 rays must yield more than 20 samples
    // between them for the comparison to mean anything.
    EXPECT_GT(samples, 20u);
    // An ordinary march leaves the shader's diagnostic text untouched; the sample limit tested
    // further down is what writes to it.
    EXPECT_TRUE(batch.shader().m_diagnostic_text.is_empty());
}

// Each type has its own seed, so the settings differ as well: only seeds 3 and 6, the double and
// Vec3i grids, run with compensation. Changing a seed changes which type meets which setting.
TEST(VolumeGridRayMarchLinear, EveryTypeMatchesTheReference)
{
    check_linear_type<openvdb::BoolGrid>(&ray_march_linear_bool, 1);
    check_linear_type<openvdb::FloatGrid>(&ray_march_linear_float, 2);
    check_linear_type<openvdb::DoubleGrid>(&ray_march_linear_double, 3);
    check_linear_type<openvdb::Int32Grid>(&ray_march_linear_int32, 4);
    check_linear_type<openvdb::Int64Grid>(&ray_march_linear_int64, 5);
    check_linear_type<openvdb::Vec3IGrid>(&ray_march_linear_vec3i, 6);
    check_linear_type<openvdb::Vec3SGrid>(&ray_march_linear_vec3s, 7);
    check_linear_type<openvdb::Vec3DGrid>(&ray_march_linear_vec3d, 8);
}

// Two parts: first the sample positions, ids and thicknesses along one ray with gaps in its
// density, then the density factor under scale compensation. The ray starts at z = -10 with a unit
// direction, so a voxel at z is met at t = z + 10.
TEST(VolumeGridRayMarchLinear, EdgeCases)
{
    std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
    openvdb::FloatGrid::Accessor acc = g->getAccessor();
    for (int z = 0; z < 40; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) acc.setValueOn(openvdb::Coord(x, y, z), z % 7 == 3 ? 0.0f : 2.0f);
    // A second stretch far along the ray.
    for (int z = 200; z < 204; ++z) acc.setValueOn(openvdb::Coord(0, 0, z), 1.0f);
    MarchedGrid grid(g, 3);
    // With a step of one voxel and jitter 0 the samples fall on whole z, so a zero slice swallows
    // exactly one sample.
    grid.march.step = 1.0;

    VolumeRayBatch batch;
    VolumeTestRay along;
    along.origin = D3(0.1, 0.1, -10);
    along.direction = D3(0, 0, 1);
    VolumeTestRay miss = along;
    // Parallel to the first ray but 50 voxels to the side, clear of both stretches, so it must
    // push nothing.
    miss.origin = D3(50, 50, -10);
    batch.add(along);
    batch.add(miss);
    CtxEval eval = batch.eval();
    ray_march_linear_float(eval, grid.march.density, grid.march, batch.ctx());
    std::vector<VolumeTestHit> hits = batch.pushed(0);
    ASSERT_FALSE(hits.empty());
    EXPECT_TRUE(batch.pushed(1).empty());
    EXPECT_TRUE(batch.shader().m_diagnostic_text.is_empty());
    // Samples one voxel apart at the jitter 0; zero samples raise the id of
    // the next push; the far stretch is reached by one placement (id + 1).
    unsigned placements = 0;
    for (size_t k = 1; k < hits.size(); ++k) {
        const double gap = hits[k].t - hits[k - 1].t;
        // The last sample with density before the empty space is at z = 39, t = 49, and the next
        // one at z = 200, t = 210. This gap of 161 is the only one above 50.
        if (gap > 50) {
            ++placements;
            // One placement, after the zero samples that end the first leaf.
            EXPECT_GE(hits[k].sub_primitive, hits[k - 1].sub_primitive + 1);
            // Exact on purpose: z = 200 is the first voxel of the far stretch, and 200 + 10 has to
            // come out without rounding drift after the jump.
            EXPECT_EQ(hits[k].t, 210.0);
        } else if (gap > 1.5) {
            // The id rises by the number of zero samples in between. From z = 2 to z = 4 the gap
            // is 2, so one sample was zero and the id grows by 2 - 1 = 1.
            EXPECT_EQ(hits[k].sub_primitive, hits[k - 1].sub_primitive + unsigned(std::lround(gap)) - 1);
        } else {
            // Neighbouring samples with no zero between them share one id.
            EXPECT_EQ(hits[k].sub_primitive, hits[k - 1].sub_primitive);
        }
        // Never longer than the distance to the farthest leaf exit.
        EXPECT_LE(hits[k].t + hits[k].medium.thickness, 214.0 + 1e-4);
    }
    EXPECT_EQ(placements, 1u);

    // Compensation and offset: the factor is multiplier x |scaled d| +
    // offset; a bool grid gives exactly the factor, a Vec3i voxel (1, 2, 3)
    // twice the factor.
    std::shared_ptr<openvdb::BoolGrid> b = make_grid<openvdb::BoolGrid>(false);
    std::shared_ptr<openvdb::Vec3IGrid> vi = make_grid<openvdb::Vec3IGrid>(openvdb::Vec3i(0, 0, 0));
    for (int z = 0; z < 8; ++z) {
        b->tree().setValueOn(openvdb::Coord(0, 0, z), true);
        vi->tree().setValueOn(openvdb::Coord(0, 0, z), openvdb::Vec3i(1, 2, 3));
    }
    // Only the last member, a scale of 2 on each axis, is given a value; the matrices are
    // default-built.
    const VolumeOpenvdbGrid::XForm doubled{RUzuzMatrix4x4<double>(), RUzuzMatrix4x4<double>(),
                                           RUzuzMatrix4x4<float>(), RUzuzMatrix4x4<float>(), D3(2, 2, 2)};
    // Every row states its expected factor. With compensation on, a doubled grid and a direction
    // of length 1 give 0.75 x 2 + 0.5 = 2.0, while length 0.5 cancels the scale and gives 0.75 x 1
    // + 0.5 = 1.25. With compensation off, neither the scale nor a length of 3 may change the
    // 1.25.
    const struct {
        bool compensation;
        // Null stands for a grid without a transform, where the length of the direction counts
        // unscaled.
        const VolumeOpenvdbGrid::XForm* xform;
        // Length of the ray direction, which is deliberately not always 1.
        double length;
        float factor;
    } rows[] = {
        {false, nullptr, 1.0, 0.75f + 0.5f},
        {false, &doubled, 3.0, 0.75f + 0.5f},
        {true, nullptr, 1.0, 0.75f + 0.5f},
        {true, &doubled, 1.0, 0.75f * 2 + 0.5f},
        {true, &doubled, 0.5, 0.75f + 0.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        MarchedGrid bools(b, 3), vecs(vi, 3);
        for (MarchedGrid* m : {&bools, &vecs}) {
            // The record holds a pointer to the transform, so the doubled one has to outlive every
            // march in this loop.
            m->record.xform = row.xform;
            m->march.density_multiplier = 0.75f;
            m->march.density_offset = 0.5f;
            m->march.density_scale_compensation = row.compensation;
        }
        VolumeRayBatch rays;
        VolumeTestRay ray;
        ray.origin = D3(0, 0, -3);
        ray.direction = D3(0, 0, row.length);
        rays.add(ray);
        CtxEval e = rays.eval();
        ray_march_linear_bool(e, bools.march.density, bools.march, rays.ctx());
        ASSERT_FALSE(rays.pushed(0).empty());
        for (const VolumeTestHit& hit : rays.pushed(0)) EXPECT_FLOAT_EQ(hit.medium.density, row.factor);
        // The second marcher runs on the same batch. The loop below expects twice the factor of
        // every hit, so hits left over from the bool march would fail it.
        ray_march_linear_vec3i(e, vecs.march.density, vecs.march, rays.ctx());
        ASSERT_FALSE(rays.pushed(0).empty());
        for (const VolumeTestHit& hit : rays.pushed(0)) EXPECT_FLOAT_EQ(hit.medium.density, 2.0f * row.factor);
    }
}

// The sample limit counts per ray, while the report is written once for the whole batch. Two
// identical rays exceed the limit, and a third stays below it.
TEST(VolumeGridRayMarchLinear, LongRaysStopAt9999SamplesWithOneReport)
{
    std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
    // The block is 61 voxels deep, from z = 0 to z = 61. From z = 0.25 a step of 0.005 needs about
    // 60.75 / 0.005 = 12150 samples, well over 9999.
    g->tree().fill(openvdb::CoordBBox(openvdb::Coord(-4, -4, 0), openvdb::Coord(4, 4, 60)), 1.0f, true);
    MarchedGrid grid(g, 3);
    grid.march.step = 0.005;  // 12000 samples across the block
    VolumeRayBatch batch;
    VolumeTestRay ray;
    ray.origin = D3(0, 0, 0.25);  // inside the first leaf: no placement
    ray.direction = D3(0, 0, 1);
    batch.add(ray);
    // The same ray again: it must get its own 9999 samples and must not add a second report.
    batch.add(ray);
    // From z = 59.75 to the end at z = 61 there are about 1.25 / 0.005 = 250 samples, hence the
    // bounds of 100 and 400 below. It comes last to show that the rays after a cut one are still
    // marched in full.
    ray.origin = D3(1, 1, 59.75);  // near the end of the block: a few hundred samples
    batch.add(ray);
    CtxEval eval = batch.eval();
    ray_march_linear_float(eval, grid.march.density, grid.march, batch.ctx());
    EXPECT_EQ(batch.pushed(0).size(), 9999u);
    EXPECT_EQ(batch.pushed(1).size(), 9999u);
    EXPECT_GT(batch.pushed(2).size(), 100u);
    EXPECT_LT(batch.pushed(2).size(), 400u);
    const std::string text = batch.shader().m_diagnostic_text.get_data();
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the message.
    EXPECT_EQ(text.rfind("Potential infinite loop detected during volume raytracing:", 0), 0u);
    // Searching from index 1 skips the first report; a second one anywhere in the text would be
    // found.
    EXPECT_EQ(text.find("Potential", 1), std::string::npos);
    // The report names the local ray by origin and direction. The first two rays are equal, so
    // this does not tell which of them was reported.
    EXPECT_NE(text.find("local_ray=[(0,0,0.25)-(0,0,1)>"), std::string::npos);
}

// An evaluation context that did not come from the batch has no place to push to, so both marchers
// must return without samples.
TEST(VolumeGridRayMarch, PushNothingWithoutAShadingContext)
{
    std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
    g->tree().setValueOn(openvdb::Coord(0, 0, 0), 1.0f);
    MarchedGrid grid(g, 3);
    VolumeRayBatch batch;
    VolumeTestRay ray;
    ray.origin = D3(0, 0, -3);
    ray.direction = D3(0, 0, 1);
    batch.add(ray);
    CtxEval bare;
    ray_march_linear_float(bare, grid.march.density, grid.march, batch.ctx());
    ray_march_frustum_float(bare, grid.march.density, grid.march, batch.ctx());
    EXPECT_TRUE(batch.pushed().empty());
    // The control: the same grid and ray do push samples once the batch's own context is used, so
    // the empty result above is not just a ray that misses.
    CtxEval eval = batch.eval();
    ray_march_linear_float(eval, grid.march.density, grid.march, batch.ctx());
    EXPECT_FALSE(batch.pushed().empty());
}

// Checks three things for each size: the entries ascend, every record moves as a whole, and no
// leaf is lost or doubled. Sizes 0 and 1 leave nothing to sort, and 5000 is a long list with many
// equal keys.
TEST(VolumeGridRayMarchLinear, SortsLeavesByEntryOnItsOwnStack)
{
    std::mt19937 rng(76);
    for (const unsigned count : {0u, 1u, 2u, 7u, 100u, 5000u}) {
        std::vector<GasLeafHit> hits(count);
        for (unsigned i = 0; i < count; ++i) {
            // The original position serves as identity, so the ids start out as 0 to count - 1 in
            // order.
            hits[i].leaf = i;
            // Many ties, and runs already in order.
            hits[i].t_enter = i % 5 == 0 ? float(i) : float(rng() % 50);
            // The exit is tied to the entry, so a sort that moved the keys without their records
            // would show up below. Whole numbers of this size plus 1 are exact in float.
            hits[i].t_exit = hits[i].t_enter + 1.0f;
        }
        std::vector<GasLeafHit> sorted = hits;
        volume_sort_leaf_hits(sorted.data(), count);
        // Equal entries pass: the order among ties is left open.
        for (unsigned i = 1; i < count; ++i) ASSERT_LE(sorted[i - 1].t_enter, sorted[i].t_enter);
        std::vector<unsigned> before, after;
        for (unsigned i = 0; i < count; ++i) {
            before.push_back(hits[i].leaf);
            after.push_back(sorted[i].leaf);
            EXPECT_EQ(sorted[i].t_exit, sorted[i].t_enter + 1.0f);
        }
        // Sorted again, the ids must be the same 0 to count - 1 as before, which proves the result
        // is a permutation of the input.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
    }
}

// Σ density x thickness along many rays against OpenVDB's intersector and
// trilinear sampler integrating the same fog sphere finely.
// A ray that ends inside a medium of constant density sigma: its samples
// together stand for exactly the length it travels, so the transmittance
// is exp(-sigma d) with d = tfar - tnear, also when tfar falls within a
// step and far from the origin (the tree's float distances round up).
TEST(VolumeGridRayMarch, TransmittanceToAFarDistanceWithinAStep)
{
    const float sigma = 0.8f;
    // The distances are chosen so that tfar falls inside a step. With the step of 0.5, a march
    // from 0 to 13.37 makes 26 full steps, and the last 0.37 must still be counted, no more and no
    // less. The cases near 1000 and 2000 have the same short paths at large t, where floats are
    // coarser.
    struct Case {
        bool frustum;
        double tnear, tfar;
    } cases[] = {
        {false, 0.0, 13.37}, {false, 2.1, 9.05}, {false, 990.0, 1000.3}, {false, 1990.25, 2003.71},
        {true, 0.0, 7.77},   {true, 1.3, 23.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.frustum ? "frustum " : "linear ") << c.tnear << " " << c.tfar);
        std::shared_ptr<openvdb::FloatGrid> g = make_grid<openvdb::FloatGrid>(0.0f);
        D3 origin, dir;
        if (c.frustum) {
            g->setTransform(frustum_transform());
            // The fill extends past the lowest and highest indices the direction is aimed through,
            // so trilinear sampling finds sigma at all eight corners and the density stays
            // constant.
            g->fill(openvdb::CoordBBox(openvdb::Coord(-4, -4, -4), openvdb::Coord(67, 67, 131)), sigma, true);
            const openvdb::Vec3d near = g->transform().indexToWorld(openvdb::Vec3d(31.3, 30.8, 0.5));
            const openvdb::Vec3d far = g->transform().indexToWorld(openvdb::Vec3d(32.1, 31.4, 126.5));
            // Unit length, so t is a distance and sigma times tfar - tnear is the optical depth.
            // The linear direction below keeps to the same rule.
            const openvdb::Vec3d d = (far - near).unit();
            origin = D3(near.x(), near.y(), near.z());
            dir = D3(d.x(), d.y(), d.z());
        } else {
            // The longest linear path is 13.46, starting at x = -20, so it ends well inside the
            // block and never sees its border.
            g->fill(openvdb::CoordBBox(openvdb::Coord(-40, -40, -40), openvdb::Coord(40, 40, 40)), sigma, true);
            dir = D3(0.96, 0.2, -0.1962141687034858);  // unit length
            // The ray runs from x = -20 at tnear.
            origin = D3(-20.0, 0.3, 0.1) - dir * c.tnear;
        }
        MarchedGrid grid(g, 3);
        // One huge box replaces the tree that MarchedGrid holds. No leaf border then cuts the
        // path, and only tnear and tfar limit it.
        RUzuzBbox3<float> whole(F3(-1e4f, -1e4f, -1e4f), F3(1e4f, 1e4f, 1e4f));
        grid.tree.create(CoreBasicArray<RUzuzBbox3<float>>(&whole, 1), nullptr);
        grid.march.step = 0.5;
        VolumeRayBatch batch;
        // Six copies of one ray that differ only in id and seed, the inputs of the jitter. The sum
        // must not depend on where the first sample falls.
        for (uint32_t id = 0; id < 6; ++id) {
            VolumeTestRay ray;
            ray.origin = origin;
            ray.direction = dir;
            ray.tnear = c.tnear;
            ray.tfar = c.tfar;
            ray.id = id;
            ray.seed = 3 * id;
            batch.add(ray);
        }
        CtxEval eval = batch.eval();
        (c.frustum ? ray_march_frustum_float : ray_march_linear_float)(eval, grid.march.density, grid.march,
                                                                         batch.ctx());
        const double want = std::exp(-double(sigma) * (c.tfar - c.tnear));
        for (unsigned i = 0; i < batch.get_count(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<VolumeTestHit> hits = batch.pushed(i);
            ASSERT_GT(hits.size(), 5u);
            double depth = 0.0;
            for (const VolumeTestHit& hit : hits) {
                EXPECT_FLOAT_EQ(hit.medium.density, sigma);
                // Each sample stands for a stretch of its own thickness, so the sum is the optical
                // depth of the whole path.
                depth += double(hit.medium.density) * hit.medium.thickness;
            }
            // The last sample's stretch may not reach beyond tfar, apart from a relative 1e-7 for
            // float rounding.
            EXPECT_LE(hits.back().t + hits.back().medium.thickness, c.tfar * (1.0 + 1e-7));
            // Compared as a ratio because the values are tiny: for a path of 21.75 the
            // transmittance is exp(-17.4), about 3e-8, and an absolute tolerance of 1e-6 would
            // accept even 0.
            EXPECT_NEAR(std::exp(-depth) / want, 1.0, 1e-6);
        }
    }
}

}  // namespace
