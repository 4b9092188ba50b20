// Ray marching the sparse density volume and the geometry object that shows
// it: sample placement and jitter, densities and gradients, skipped and
// coarse levels, refused samples, runaway steps, and the object's boxes,
// areas, frames and ray classes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_volume/volume_sparse/volume_sparse.h"
#include "qd_volume/volume_sparse/volume_sparse_data.h"
#include "volume_ray_batch.h"
#include "volume_sparse_test_fields.h"

namespace {

RUzuzBbox3<float> box(const float& x0, const float& y0, const float& z0, const float& x1, const float& y1,
                      const float& z1)
{
    return RUzuzBbox3<float>(RUzuzVec3<float>(x0, y0, z0), RUzuzVec3<float>(x1, y1, z1));
}

// Sets only the origin and direction. Other members keep their defaults, and tests that need an
// id, a spot size or a ray type set them afterwards.
VolumeTestRay ray(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& direction)
{
    VolumeTestRay r;
    r.origin = origin;
    r.direction = direction;
    return r;
}

// Marches every primitive of the data with the batch's rays.
void march_all(const VolumeSparseData& data, VolumeRayBatch& batch, const float& step_factor = 1.0f)
{
    // The cells are marched one after the other through one context, so the hits of a ray that
    // crosses several cells are gathered in the same batch.
    GeometryRaytraceCtx& ctx = batch.ctx();
    for (unsigned p = 0; p < data.get_primitive_count(); ++p)
        data.raytrace_primitive(batch.eval(), p, ctx, 1.0f, step_factor);
}

// The equal step of a primitive of depth d: 0.5 P / 8^d.
float equal_step(const float& P, const unsigned& depth) { return 0.5f * P / float(1u << (3 * depth)); }

// The lattice sample (x, y, z) holds x + 2y + 3z: exact in half floats and
// reproduced exactly by the trilinear interpolation.
void lattice_ramp(const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>&, void*)
{
    // The largest sample is 7 + 14 + 21 = 42, and half floats hold whole numbers up to 2048
    // exactly, so quantizing loses nothing.
    for (unsigned z = 0; z < 8; ++z)
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 8; ++x)
                tile.set_value(x, y, z, VolumeSparseConst::quantize_density(float(x + 2 * y + 3 * z)));
}

TEST(VolumeSparseMarch, JitteredSamplesSitOnTheRaysLattice)
{
    // One constant cell of depth 1 (S = 1/16), crossed along x from t = 1.
    VolumeSparseData data(1.0f);
    float density = 2.0f;
    data.fill_region(box(0, 0, 0, 1, 1, 1), 1, &sparse_test_constant, &density);
    ASSERT_EQ(data.get_primitive_count(), 1u);
    const float S = equal_step(1.0f, 1);
    // The jitters follow the base-2 radical inverse of the low 16 bits of id + seed. 2 + 1 = 3 is
    // binary 11 and gives 0.75, 65535 + 4 = 65539 wraps to 3 and gives the same, and 65536 wraps
    // to 0.
    const struct {
        uint32_t id, seed;
        float jitter;
    } cases[] = {{0, 0, 0.0f}, {65536, 0, 0.0f}, {1, 0, 0.5f}, {0, 2, 0.25f}, {2, 1, 0.75f}, {65535, 4, 0.75f}};
    for (const auto& c : cases) {
        VolumeRayBatch batch;
        VolumeTestRay r = ray({-1.0, 0.5, 0.5}, {1.0, 0.0, 0.0});
        r.id = c.id;
        r.seed = c.seed;
        batch.add(r);
        march_all(data, batch);
        const std::vector<VolumeTestHit> hits = batch.pushed(0);
        ASSERT_FALSE(hits.empty()) << c.id;
        // The entry t = 1 rounded up onto the lattice (n - j) S.
        const float first = (std::ceil(1.0f / S + c.jitter) - c.jitter) * S;
        // With S = 1/16 and jitter 0.5 the entry at t = 1 becomes ceil(16.5) - 0.5 = 16.5 steps,
        // so the first sample is at 1.03125. With jitter 0 it falls on the entry itself.
        EXPECT_FLOAT_EQ(float(hits[0].t), first) << c.id << " " << c.seed;
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_FLOAT_EQ(float(hits[i].t), first + float(i) * S) << i;
            // The thickness is the stretch of t that a sample stands for, which in the equal phase
            // is the full step, for the first sample too.
            EXPECT_FLOAT_EQ(hits[i].medium.thickness, S);
            EXPECT_FLOAT_EQ(hits[i].medium.density, density);
            EXPECT_EQ(hits[i].medium.density_diff, RUzuzVec3<float>(0.0f));
            EXPECT_EQ(hits[i].sub_primitive, 0xFFFFFFFFu);
            // The ray starts at x = -1 with unit speed and the cell begins at 0, so its position
            // in the cell is t - 1.
            EXPECT_NEAR(hits[i].u, hits[i].t - 1.0, 1e-6);
            EXPECT_NEAR(hits[i].v, 0.5, 1e-6);
        }
        // The samples must stop before the exit at t = 2, yet the next lattice place has to lie at
        // or past it. Together the two checks exclude both an extra and a missing last sample.
        EXPECT_LT(hits.back().t, 2.0);
        EXPECT_GE(hits.back().t + S, 2.0 - 1e-6);
    }
}

TEST(VolumeSparseMarch, DensitiesScaleWithTheDirectionLength)
{
    VolumeSparseData constant(1.0f), tiles(1.0f);
    float density = 1.5f;
    constant.fill_region(box(0, 0, 0, 1, 1, 1), 0, &sparse_test_constant, &density);
    tiles.fill_region(box(0, 0, 0, 1, 1, 1), 0, &lattice_ramp, nullptr);
    ASSERT_EQ(tiles.get_leaf_count(), 1u);
    // Thickness is measured in t, and one unit of t covers as much space as the direction is long.
    // Multiplying the density by that length makes density times thickness the same optical amount
    // however the direction is scaled.
    for (const double length : {1.0, 2.0, 0.25}) {
        VolumeRayBatch batch;
        batch.add(ray({0.3, 0.4, -1.0}, {0.0, 0.0, length}));
        march_all(constant, batch);
        ASSERT_FALSE(batch.pushed(0).empty());
        for (const VolumeTestHit& hit : batch.pushed(0)) {
            EXPECT_FLOAT_EQ(hit.medium.density, density * float(length));
            EXPECT_EQ(hit.medium.density_diff, RUzuzVec3<float>(0.0f));
        }

        VolumeRayBatch tile_batch;
        tile_batch.add(ray({0.3, 0.4, -1.0}, {0.0, 0.0, length}));
        march_all(tiles, tile_batch);
        ASSERT_FALSE(tile_batch.pushed(0).empty());
        for (const VolumeTestHit& hit : tile_batch.pushed(0)) {
            // Lattice coordinates: 7 x the position in the cell.
            const double q = 7.0 * 0.3 + 2.0 * 7.0 * 0.4 + 3.0 * 7.0 * hit.w;
            EXPECT_NEAR(hit.medium.density, q * length, 2e-4 * q * length) << hit.t;
            // The gradient is taken per lattice step, giving 1, 2 and 3 here, and not per unit of
            // space, which would be seven times as much in this cell of size 1. It carries the
            // direction length just as the density does.
            EXPECT_NEAR(hit.medium.density_diff.x, 1.0 * length, 1e-5);
            EXPECT_NEAR(hit.medium.density_diff.y, 2.0 * length, 1e-5);
            EXPECT_NEAR(hit.medium.density_diff.z, 3.0 * length, 1e-5);
        }
    }
}

TEST(VolumeSparseMarch, ASampleOnTheMaximumFaceReadsTheLastVoxel)
{
    // Lattice samples x + 2y + 3z; a ray along y in the face x = 1 reads
    // local x 6.9993, between samples 6 and 7, never sample 8.
    VolumeSparseData data(1.0f);
    data.fill_region(box(0, 0, 0, 1, 1, 1), 0, &lattice_ramp, nullptr);
    VolumeRayBatch batch;
    batch.add(ray({1.0, -1.0, 0.0}, {0.0, 1.0, 0.0}));
    march_all(data, batch);
    const std::vector<VolumeTestHit> hits = batch.pushed(0);
    ASSERT_FALSE(hits.empty());
    for (const VolumeTestHit& hit : hits) {
        // The same limit applies along the ray near its exit, so the expected value has to cap y
        // as the lookup does. x is capped along the entire ray and z is 0.
        const float qy = std::min(float(hit.v) * 7.0f, VolumeSparseConst::UVW_TO_VOXEL);
        EXPECT_NEAR(hit.medium.density, VolumeSparseConst::UVW_TO_VOXEL + 2.0f * qy, 1e-4f) << hit.t;
        // Only the lookup is capped. The reported position stays on the face.
        EXPECT_FLOAT_EQ(float(hit.u), 1.0f);
    }
}

// Zero in the children whose x index is 2 or 3 (of the node of cell [0, 1]^3
// at depth 2), the ball's shape elsewhere.
void gap_field(const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>& b, void*)
{
    const float centre = 0.5f * (b.min.x + b.max.x);
    // The tile centre decides, since corners lie on planes shared with the neighbours. Children 2
    // and 3 have centres 2.5/7 and 3.5/7, inside the gap, while 1.5/7 and 4.5/7 lie outside.
    // Returning without a write leaves the tile at zero, so the node has nothing to sample there.
    if (centre > 2.0f / 7.0f && centre < 4.0f / 7.0f) return;
    // At least 1 throughout this cell, so the gap is the only place where samples may be absent.
    sparse_test_fill(tile, b, [](const RUzuzVec3<float>& p) { return 1.0f + p.y * p.z + p.x * p.x; });
}

TEST(VolumeSparseMarch, SkippedChildrenResumeTheSameLattice)
{
    VolumeSparseData data(1.0f);
    data.fill_region(box(0, 0, 0, 1, 1, 1), 2, &gap_field, nullptr);
    ASSERT_EQ(data.get_primitive_count(), 1u);
    const float S = equal_step(1.0f, 2);
    for (const uint32_t id : {0u, 1u, 3u}) {
        VolumeRayBatch batch;
        // The slight slope takes the ray through the children at uneven positions, so the way out
        // of the gap does not coincide with a lattice place by symmetry.
        VolumeTestRay r = ray({-0.5, 0.55, 0.45}, {1.0, 0.01, -0.02});
        r.id = id;
        batch.add(r);
        march_all(data, batch);
        const std::vector<VolumeTestHit> hits = batch.pushed(0);
        ASSERT_GT(hits.size(), 10u);
        // The radical inverse of the id: 0, 0.5, 0.75.
        const double j = id == 0 ? 0.0 : id == 1 ? 0.5 : 0.75;
        // Samples are required on both sides of the gap. Without this, a march that gave up at the
        // first empty child would also meet the lattice check.
        bool before = false, after = false;
        for (const VolumeTestHit& hit : hits) {
            // Undoes t = (n - j) S. A march that restarted its lattice at the gap's far side would
            // give a fractional n from there on.
            const double n = hit.t / S + j;
            EXPECT_NEAR(n, std::round(n), 1e-3) << hit.t;
            // The small margin allows for samples that rounding places on the gap's two border
            // planes.
            EXPECT_FALSE(hit.u > 2.0 / 7.0 + 1e-6 && hit.u < 4.0 / 7.0 - 1e-6) << hit.u;
            before |= hit.u < 2.0 / 7.0;
            after |= hit.u > 4.0 / 7.0;
        }
        EXPECT_TRUE(before);
        EXPECT_TRUE(after);
    }
}

// sin^2(7 pi x): zero on every point of a node's coarse lattice (x = k/7),
// positive between them.
void between_lattice(const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>& b, void*)
{
    sparse_test_fill(tile, b, [](const RUzuzVec3<float>& p) {
        const float s = std::sin(7.0f * float(M_PI) * p.x);
        const float v = s * s;
        // In float, the sine at a multiple of pi is tiny but not zero. Cutting small values to 0
        // makes the corner samples, and with them the node's coarse lattice, exactly empty.
        return v < 1e-4f ? 0.0f : v;
    });
}

TEST(VolumeSparseMarch, LongStepsReadTheCoarseLattice)
{
    VolumeSparseData data(1.0f);
    data.fill_region(box(0, 0, 0, 1, 1, 1), 2, &between_lattice, nullptr);
    ASSERT_EQ(data.get_primitive_count(), 1u);
    ASSERT_GT(data.get_node_count(), 0u);
    // The equal step is 0.5 / 64; the node's voxel edge 1/7 (step factor
    // 18.29 reaches it), a child's 1/49.
    const struct {
        float step_factor;
        double spot, spot_growth;
        bool samples;
    } cases[] = {{1.0f, 0.0, 0.0, true},      {18.0f, 0.0, 0.0, true},       {18.3f, 0.0, 0.0, false},
                 {40.0f, 0.0, 0.0, false},    {1.0f, 0.2, 0.0001, false},       {1.0f, 0.0, 0.0001, true}};
    for (const auto& c : cases) {
        VolumeRayBatch batch;
        VolumeTestRay r = ray({-1.0, 0.5, 0.5}, {1.0, 0.0, 0.0});
        // The footprint has the same effect as a long step. A spot size of 0.2 is already wider
        // than 1/7 at the ray's start, whereas a growth of 0.0001 from zero stays far below it
        // within the cell.
        r.spot_size = c.spot;
        r.spot_size_diff = c.spot_growth;
        batch.add(r);
        march_all(data, batch, c.step_factor);
        EXPECT_EQ(!batch.pushed(0).empty(), c.samples) << c.step_factor << " " << c.spot;
    }
}

TEST(VolumeSparseMarch, ARefusedSampleEndsThatRayOnly)
{
    VolumeSparseData data(1.0f);
    data.fill_region(box(0, 0, 0, 1, 1, 1), 2, &sparse_test_ramp, nullptr);
    // The filter state derives from the context's own base type. The callback receives it as that
    // base and casts it back, so it must be passed only together with this callback, and it has to
    // outlive the filter.
    struct Refuser : GeometryRaytraceCtx::FilterData {
        std::map<unsigned, int> seen;
    } refuser;
    VolumeRayBatch batch, reference;
    // Both batches get the same two rays. The second is marched without the filter and shows what
    // the rays would have collected.
    for (VolumeRayBatch* b : {&batch, &reference}) {
        b->add(ray({-1.0, 0.3, 0.3}, {1.0, 0.0, 0.0}));
        b->add(ray({-1.0, 0.6, 0.6}, {1.0, 0.0, 0.0}));
    }
    GeometryRaytraceCtx& ctx = batch.ctx();
    ctx.push_intersection_filter(
        [](const CtxEval&, const GeometryRaytraceCtx&, const unsigned int& r, GeometryIntersection&,
           GeometryRaytraceCtx::FilterData& d) {
            Refuser& self = static_cast<Refuser&>(d);
            // Accepts everything but the third sample of ray 0. The test on r comes first and
            // short-circuits, so samples of ray 1 are not counted in seen.
            return !(r == 0 && ++self.seen[r] == 3);
        },
        refuser);
    data.raytrace_primitive(batch.eval(), 0, ctx, 1.0f, 1.0f);
    // Filters are kept as a stack on the context, so the one pushed above is taken off again
    // before its state goes out of scope.
    ctx.pop_intersection_filter();
    march_all(data, reference);
    // Nothing of ray 0 after the refused third sample; ray 1 whole.
    EXPECT_EQ(refuser.seen[0], 3);
    size_t kept = 0;
    for (const VolumeTestHit& hit : batch.map_hits()) kept += hit.ray == 0 ? 1 : 0;
    // The refused sample itself is not recorded: of the three offered, two remain.
    EXPECT_EQ(kept, 2u);
    EXPECT_GT(reference.pushed(0).size(), 3u);
    // Rays are marched together as a batch, so ending one of them must not shorten the other.
    EXPECT_EQ(batch.pushed(1).size(), reference.pushed(1).size());
}

// A ball of radius 0.9 inside the cells [-1, 1]^3, depth 2: the sum of
// density x thickness along a line equals the line integral of the field.
TEST(VolumeSparseMarch, SummedSamplesIntegrateTheField)
{
    VolumeSparseData data(1.0f);
    data.fill_region(box(-1, -1, -1, 1, 1, 1), 2, &sparse_test_ball, nullptr);
    // The three directions have lengths 1, 2 and the square root of 2, so the sum is right only if
    // the density carries the length. The offsets are the distances of the lines from the origin,
    // for instance sqrt(0.1^2 + 0.2^2) = sqrt(0.05) for the first.
    const struct {
        RUzuzVec3<double> origin, direction;
        double offset;  // distance of the line from the ball's centre
    } lines[] = {{{-2.0, 0.1, 0.2}, {1.0, 0.0, 0.0}, std::sqrt(0.05)},
                 {{0.3, -3.0, -0.1}, {0.0, 2.0, 0.0}, std::sqrt(0.1)},
                 {{-1.5, -1.5, 0.0}, {1.0, 1.0, 0.0}, 0.0}};
    for (const auto& line : lines) {
        VolumeRayBatch batch;
        VolumeTestRay r = ray(line.origin, line.direction);
        r.id = 5;
        batch.add(r);
        march_all(data, batch);
        double sum = 0.0;
        // Contributions are added over all the cells the line crosses. A sample lost or doubled
        // where two cells meet would change the sum.
        for (const VolumeTestHit& hit : batch.pushed(0)) sum += double(hit.medium.density) * hit.medium.thickness;
        // (1 - (d^2 + s^2) / R^2)^2 over the chord: with a = 1 - d^2/R^2 and
        // half-chord c = R sqrt(a), the integral is (16/15) a^2 c.
        const double R2 = 0.81, a = 1.0 - line.offset * line.offset / R2, c = std::sqrt(R2 * a);
        // For the line through the centre a = 1 and c = 0.9, so the integral is 16/15 * 0.9 = 0.96
        // and the allowed error just under 0.001.
        const double exact = 16.0 / 15.0 * a * a * c;
        EXPECT_NEAR(sum, exact, 1e-3 * exact) << line.offset;
    }
}

TEST(VolumeSparseMarch, ARayParallelToAFaceMissesOutsideItsSlab)
{
    VolumeSparseData data(1.0f);
    float density = 1.0f;
    data.fill_region(box(0, 0, 0, 1, 1, 1), 0, &sparse_test_constant, &density);
    // A zero direction component gives no crossing distance for that axis, so the origin alone
    // must decide whether the ray lies between the two faces. The last case has no direction at
    // all and yields no sample, although it starts inside the cell.
    const struct {
        RUzuzVec3<double> origin, direction;
        bool hits;
    } cases[] = {{{0.5, -1.0, 0.5}, {0.0, 1.0, 0.0}, true},  {{1.5, -1.0, 0.5}, {0.0, 1.0, 0.0}, false},
                 {{0.5, -1.0, -0.1}, {0.0, 1.0, 0.0}, false}, {{0.5, 0.5, 2.0}, {0.0, 0.0, -1.0}, true},
                 {{-0.5, 0.5, 2.0}, {0.0, 0.0, -1.0}, false}, {{0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}, false}};
    for (const auto& c : cases) {
        VolumeRayBatch batch;
        batch.add(ray(c.origin, c.direction));
        march_all(data, batch);
        EXPECT_EQ(!batch.pushed(0).empty(), c.hits) << c.origin.x << " " << c.origin.z;
        for (const VolumeTestHit& hit : batch.pushed(0)) {
            // Also for the negative direction, the reported positions have to stay within the
            // cell.
            EXPECT_GE(hit.u, 0.0);
            EXPECT_LE(hit.u, 1.0);
            EXPECT_GE(hit.w, 0.0);
            EXPECT_LE(hit.w, 1.0);
        }
    }
}

TEST(VolumeSparseMarch, ARayInAFaceBetweenTwoCellsIsMarchedOnce)
{
    VolumeSparseData data(1.0f);
    float density = 1.0f;
    data.fill_region(box(0, 0, 0, 2, 1, 1), 0, &sparse_test_constant, &density);
    ASSERT_EQ(data.get_primitive_count(), 2u);
    // A shared face belongs to the cell that begins there, so x = 1 goes to primitive 1. At x = 2
    // no further cell begins, and the last one takes its own outer face. Otherwise a ray in that
    // plane would pass through unseen.
    const struct {
        double x;
        unsigned primitive;
    } cases[] = {{1.0, 1}, {0.0, 0}, {2.0, 1}};
    for (const auto& c : cases) {
        VolumeRayBatch batch;
        batch.add(ray({c.x, -1.0, 0.5}, {0.0, 1.0, 0.0}));
        march_all(data, batch);
        // At depth 0 the step is 0.5 and the crossing runs from t = 1 to 2, which makes two
        // samples, at 1 and 1.5. Marching both neighbours would give four and double the density.
        ASSERT_EQ(batch.pushed(0).size(), 2u) << c.x;
        for (const VolumeTestHit& hit : batch.pushed(0)) EXPECT_EQ(hit.primitive, c.primitive) << c.x;
    }
}

TEST(VolumeSparseMarch, WideFootprintsStepByTheFootprintFromTheStart)
{
    // Footprint w = 0.2 at 0 is wider than the equal step 0.5 / 64: no equal
    // phase; every sample is finite, at or after tnear, and the next one
    // lies one footprint t g + w further.
    VolumeSparseData data(1.0f);
    float density = 1.0f;
    data.fill_region(box(0, 0, 0, 4, 1, 1), 2, &sparse_test_constant, &density);
    for (const double growth : {0.01, 0.5}) {
        VolumeRayBatch batch;
        VolumeTestRay r = ray({-0.5, 0.5, 0.5}, {1.0, 0.0, 0.0});
        r.spot_size = 0.2;
        r.spot_size_diff = growth;
        r.id = 1;
        batch.add(r);
        march_all(data, batch);
        const std::vector<VolumeTestHit> hits = batch.pushed(0);
        ASSERT_GT(hits.size(), 2u) << growth;
        // The ray starts at x = -0.5, so it enters the data at t = 0.5, and nothing may be sampled
        // before that.
        EXPECT_GE(hits[0].t, 0.5);
        for (size_t i = 0; i < hits.size(); ++i) {
            ASSERT_TRUE(std::isfinite(hits[i].t));
            // The footprint at the sample is both its thickness and the distance to the next one,
            // so steps lengthen along the ray. At growth 0.5, a sample at t = 1 has a footprint of
            // 0.7 and is followed by one at 1.7.
            const double footprint = hits[i].t * growth + 0.2;
            EXPECT_NEAR(hits[i].medium.thickness, footprint, 1e-5 * footprint);
            // Within a cell the next sample is one footprint on.
            if (i + 1 < hits.size() && hits[i + 1].primitive == hits[i].primitive) {
                EXPECT_NEAR(hits[i + 1].t - hits[i].t, footprint, 1e-5 * footprint) << i;
            }
        }
        // Growing steps must not be mistaken for a march that is stuck.
        EXPECT_EQ(batch.shader().m_diagnostic_text.get_length(), 0u);
    }
}

TEST(VolumeSparseMarch, ATinyGrowthKeepsEqualSteps)
{
    // K beyond 2^32: the equal phase lasts; samples stay S apart.
    VolumeSparseData data(1.0f);
    float density = 1.0f;
    data.fill_region(box(0, 0, 0, 1, 1, 1), 1, &sparse_test_constant, &density);
    VolumeRayBatch batch;
    VolumeTestRay r = ray({-1.0, 0.5, 0.5}, {1.0, 0.0, 0.0});
    // The footprint would reach the step of 1/16 only at t = 6.25e10, which is 1e12 steps away.
    // Such a count does not fit in 32 bits and must not wrap into a short equal phase.
    r.spot_size_diff = 1e-12;
    batch.add(r);
    march_all(data, batch);
    // The cell is 1 long and the step 1/16, which gives 16 samples from t = 1 to 1.9375. One at
    // the exit, t = 2, would be a seventeenth.
    EXPECT_EQ(batch.pushed(0).size(), 16u);
    for (const VolumeTestHit& hit : batch.pushed(0)) EXPECT_FLOAT_EQ(hit.medium.thickness, equal_step(1.0f, 1));
}

TEST(VolumeSparseMarch, AStepThatDoesNotMoveEndsTheRayWithOneReport)
{
    VolumeSparseData data(1.0f);
    float density = 1.0f;
    data.fill_region(box(0, 0, 0, 1, 1, 1), 2, &sparse_test_constant, &density);
    // 2^20 along the ray the equal step 1/128 is below half a float step.
    VolumeSparseData far(1.0f);
    // Between 2^20 and 2^21 floats are 1/8 apart. Adding 1/128 to such a distance rounds back to
    // the same value, so the march could not advance.
    far.fill_region(box(0x1p20f, 0, 0, 0x1p20f + 1.0f, 1, 1), 2, &sparse_test_constant, &density);
    ASSERT_EQ(far.get_primitive_count(), 1u);
    // Three ways to stand still: a step of zero, a NaN step and a step lost to rounding. NaN is a
    // case of its own because every ordered comparison with it is false.
    const struct {
        const VolumeSparseData* data;
        RUzuzVec3<double> origin;
        float step_factor;
    } cases[] = {{&data, {-1.0, 0.5, 0.5}, 0.0f},
                 {&data, {-1.0, 0.5, 0.5}, std::nanf("")},
                 {&far, {0.0, 0.5, 0.5}, 1.0f}};
    for (const auto& c : cases) {
        VolumeRayBatch batch;
        batch.add(ray(c.origin, {1.0, 0.0, 0.0}));
        // A second, identical ray runs into the same condition, which lets the check below tell
        // one report for the batch from one for each ray.
        batch.add(ray(c.origin, {1.0, 0.0, 0.0}));
        march_all(*c.data, batch, c.step_factor);
        const std::string text = batch.shader().m_diagnostic_text.get_data();
        EXPECT_EQ(text.rfind("Potential infinite loop detected during volume raytracing:", 0), 0u) << text;
        // The first ray's report only.
        EXPECT_EQ(text.find("Potential", 1), std::string::npos);
        // At most the sample taken before the step failed may be present. The march must not pile
        // up hits at one place.
        EXPECT_LE(batch.pushed(0).size(), 1u);
    }
}

// Rays from beyond the float range, from its top and from 10^30 along the
// lines of three axes through the data (one of direction length 2): each
// gives the samples the same line gives from 2 before the data (the same
// positions on its lattice, densities, gradients and thicknesses) at that
// ray's distances carried out, where the far float origin was infinite, or
// a float distance of 10^30 could not take a step. Rays aimed from there
// cross the data within far less than a step off their lattice: no sample
// and no report (from beyond the float range the direction itself is
// infinite in float and the ray gives no sample either).
TEST(VolumeSparseMarch, AFarRayGivesTheSamplesOfItsLineFromNearTheData)
{
    // Three kinds of content, so that constant cells, a single tile and a node with skipped
    // children are each marched from afar.
    VolumeSparseData constant(1.0f), tiles(1.0f), gaps(1.0f);
    float density = 2.0f;
    constant.fill_region(box(0, 0, 0, 2, 1, 1), 1, &sparse_test_constant, &density);
    ASSERT_EQ(constant.get_primitive_count(), 2u);
    tiles.fill_region(box(0, 0, 0, 1, 1, 1), 0, &lattice_ramp, nullptr);
    gaps.fill_region(box(0, 0, 0, 1, 1, 1), 2, &gap_field, nullptr);
    const struct {
        const char* name;
        const VolumeSparseData* data;
        // The tile volume has depth 0 and an equal step of 0.5, so a factor of 0.125 brings it to
        // the 1/16 of the constant cells and yields enough samples to compare.
        float step_factor;  // steps of 1/16, 1/16 and 1/128
    } volumes[] = {{"constant cells", &constant, 1.0f}, {"tiles", &tiles, 0.125f}, {"nodes with gaps", &gaps, 1.0f}};
    // Each line: its direction and the point where it enters the data.
    const struct {
        RUzuzVec3<double> direction, entry;
    } lines[] = {{{1.0, 0.0, 0.0}, {0.0, 0.55, 0.45}},
                 {{0.0, -1.0, 0.0}, {0.7, 1.0, 0.6}},
                 {{0.0, 0.0, 2.0}, {0.15, 0.35, 0.0}}};
    for (const auto& volume : volumes) {
        for (const auto& line : lines) {
            const RUzuzVec3<double>& d = line.direction;
            const double length = std::sqrt(d.dot(d));
            const RUzuzVec3<double> unit = d * (1.0 / length);
            VolumeRayBatch near;
            VolumeTestRay n = ray(line.entry - unit * 2.0, d);
            // Near and far rays use the same id and so the same jitter. With different ones their
            // lattices would be shifted against each other.
            n.id = 3;
            near.add(n);
            march_all(*volume.data, near, volume.step_factor);
            const std::vector<VolumeTestHit> expected = near.pushed(0);
            ASSERT_GT(expected.size(), 4u) << volume.name;
            // The first reach exceeds the largest float, about 3.4e38, the second is just below
            // it, and the third fits but leaves no precision for a step.
            for (const double reach : {1e39, 3.3e38, 1e30}) {
                SCOPED_TRACE(std::string(volume.name) + " along " + std::to_string(d.x) + " " +
                             std::to_string(d.y) + " " + std::to_string(d.z) + " from " + std::to_string(reach));
                VolumeRayBatch batch;
                // Only the coordinate along the line becomes huge. The other two keep the entry's
                // values exactly, because the unit direction is zero there. At 1e30 neighbouring
                // doubles are about 1.4e14 apart, so the entry coordinate itself vanishes in the
                // sum.
                VolumeTestRay r = ray(line.entry - unit * reach, d);
                r.id = 3;
                batch.add(r);
                VolumeTestRay shortened = r;
                // This copy ends at t = 4, long before the data. Moving the start of a far ray
                // closer must not lose its far limit.
                shortened.tfar = 4.0;
                batch.add(shortened);
                // Aimed at the entry point from far off the line's axis.
                RUzuzVec3<double> off = line.entry;
                // Shifts the origin along an axis the line does not use: y for the line along x,
                // otherwise x.
                off[d.x != 0.0 ? 1 : 0] += reach;
                // The direction spans the entire distance, so t = 1 is the entry point and the
                // cells are crossed within a tiny fraction of one unit.
                VolumeTestRay aimed = ray(off, line.entry - off);
                aimed.id = 3;
                batch.add(aimed);
                march_all(*volume.data, batch, volume.step_factor);
                const std::vector<VolumeTestHit> hits = batch.pushed(0);
                ASSERT_EQ(hits.size(), expected.size());
                // The near ray starts 2 units before the entry and the far one reach units before
                // it. Distances are in t, so the difference is divided by the direction length:
                // for length 2 and reach 1e30 it is about 5e29.
                const double moved = (reach - 2.0) / length;
                for (size_t i = 0; i < hits.size(); ++i) {
                    const VolumeTestHit& h = hits[i];
                    const VolumeTestHit& e = expected[i];
                    EXPECT_EQ(h.primitive, e.primitive) << i;
                    // The positions in the cell carry the real comparison. The far t values are
                    // too coarse to tell neighbouring samples apart.
                    EXPECT_NEAR(h.u, e.u, 1e-6) << i;
                    EXPECT_NEAR(h.v, e.v, 1e-6) << i;
                    EXPECT_NEAR(h.w, e.w, 1e-6) << i;
                    EXPECT_FLOAT_EQ(h.medium.density, e.medium.density) << i;
                    EXPECT_FLOAT_EQ(h.medium.thickness, e.medium.thickness) << i;
                    for (unsigned a = 0; a < 3; ++a)
                        EXPECT_NEAR(h.medium.density_diff[a], e.medium.density_diff[a], 1e-4) << i;
                    // The tolerance is relative to the distance, since an absolute one would be
                    // below the spacing of doubles at this size.
                    EXPECT_NEAR(h.t, moved + e.t, 1e-12 * moved) << i;
                }
                EXPECT_TRUE(batch.pushed(1).empty());
                EXPECT_TRUE(batch.pushed(2).empty());
                EXPECT_EQ(std::string(batch.shader().m_diagnostic_text.get_data()), "");
            }
        }
    }
}

// ---- The geometry object ---------------------------------------------------------------------

TEST(VolumeSparseObject, CountsBoxesAndAreas)
{
    VolumeSparseData empty(1.0f);
    empty.fill_region(box(0, 0, 0, 2, 2, 2), 1, &sparse_test_zero, nullptr);
    VolumeSparse none(&empty);
    EXPECT_EQ(none.get_primitive_count(), 0u);
    // No cell was kept, but the box is still the filled region. After compute_bbox the object
    // reports the new box, so it reads the data at the time of the call and holds no box of its
    // own.
    EXPECT_EQ(none.get_bbox().max, RUzuzVec3<double>(2.0));
    empty.compute_bbox();
    EXPECT_EQ(none.get_bbox().max, RUzuzVec3<double>(0.0));

    VolumeSparseData data(0.5f);
    float density = 1.0f;
    data.fill_region(box(-0.2f, 0, 0, 0.7f, 0.5f, 0.5f), 0, &sparse_test_constant, &density);
    VolumeSparse volume(&data);
    // With cells of 0.5 the region from -0.2 to 0.7 touches three: -0.5 to 0, 0 to 0.5 and 0.5 to
    // 1.
    ASSERT_EQ(volume.get_primitive_count(), 3u);
    EXPECT_EQ(volume.get_bbox().min, RUzuzVec3<double>(-0.2f, 0.0, 0.0));
    RUzuzBbox3<double> cell;
    volume.compute_primitive_bbox(CtxEval(), 0, cell);
    // A primitive's box is its cell cut to the data's box, so the first starts at -0.2 and not at
    // -0.5, and the last ends at 0.7 and not at 1. The float literals are widened to double, just
    // as the stored floats are.
    EXPECT_EQ(cell.min, RUzuzVec3<double>(-0.2f, 0.0, 0.0));
    EXPECT_EQ(cell.max, RUzuzVec3<double>(0.0, 0.5, 0.5));
    volume.compute_primitive_bbox(CtxEval(), 2, cell);
    EXPECT_EQ(cell.min, RUzuzVec3<double>(0.5, 0.0, 0.0));
    EXPECT_EQ(cell.max, RUzuzVec3<double>(0.7f, 0.5, 0.5));
    EXPECT_EQ(volume.get_primitive_edge_count(1), 0u);
    EXPECT_EQ(volume.get_primitive_shading_group_index(1), 0u);
    ASSERT_EQ(volume.get_shading_group_names().get_count(), 1u);
    EXPECT_EQ(volume.get_shading_group_names()[0], CoreString("default"));
    EXPECT_EQ(volume.get_class_info().get_name(), "VolumeSparse");
    EXPECT_TRUE(volume.is_geometry_linear());
    // The data is referenced and not owned, so the object counts only itself. Several objects can
    // show one data set without its size being added repeatedly.
    EXPECT_EQ(volume.get_meomory_size(), sizeof(VolumeSparse));

    RUzuzMatrix4x4<double> scale2, mirror;
    scale2.set_identity();
    mirror.set_identity();
    for (unsigned a = 0; a < 3; ++a) scale2.m[a][a] = 2.0;
    mirror.m[0][0] = -1.0;
    mirror.m[1][1] = 3.0;
    // The "area" of a cell is its volume under the transform: 0.5^3 = 0.125 times the determinant,
    // here 2 * 2 * 2 = 8.
    EXPECT_DOUBLE_EQ(volume.estimate_primitive_area(CtxEval(), 1, scale2), 8.0 * 0.125);
    // A mirroring transform has a negative determinant, -3 here, and its magnitude is used.
    // Primitive 0 counts as a full cell although its box is cut at -0.2.
    EXPECT_DOUBLE_EQ(volume.estimate_primitive_area(CtxEval(), 0, mirror), 3.0 * 0.125);

    std::unique_ptr<GeometryObject> copy(volume.get_copy());
    EXPECT_EQ(copy->get_primitive_count(), 3u);
    VolumeSparse assigned(nullptr);
    assigned = volume;
    EXPECT_EQ(assigned.get_primitive_count(), 3u);
}

TEST(VolumeSparseObject, NullDataAndIndicesPastTheCountShowNothing)
{
    VolumeSparseData data(1.0f);
    float density = 1.0f;
    data.fill_region(box(0, 0, 0, 1, 1, 1), 0, &sparse_test_constant, &density);
    VolumeSparse none(nullptr), volume(&data);
    EXPECT_EQ(none.get_primitive_count(), 0u);
    EXPECT_EQ(none.get_bbox().max, RUzuzVec3<double>(0.0));
    EXPECT_EQ(none.estimate_primitive_area(CtxEval(), 0, RUzuzMatrix4x4<double>()), 0.0);
    // Index 1 is past the end for both objects, as one has no data and the other a single
    // primitive. The calls must do without a primitive and not index the pool with it.
    for (const VolumeSparse* v : {&none, &volume}) {
        VolumeRayBatch batch;
        batch.add(ray({-1.0, 0.5, 0.5}, {1.0, 0.0, 0.0}));
        v->intersect_primitive(batch.eval(), 1, batch.ctx());
        EXPECT_TRUE(batch.pushed().empty());
        GeometryFragment fragment;
        fragment.set_primitive_id(1);
        GeometrySample sample;
        // The sample starts with a position that is not zero, so the zeros expected below show
        // that it was reset and not merely left alone.
        sample.init_point(RUzuzVec3<double>(5.0));
        v->compute_fragment_sample(batch.eval(), fragment, sample);
        EXPECT_EQ(sample.get_geometric_position(), RUzuzVec3<double>(0.0));
        EXPECT_EQ(sample.get_geometric_normal(), RUzuzVec3<double>(0.0));
        RUzuzBbox3<double> cell;
        v->compute_primitive_bbox(CtxEval(), 1, cell);
        EXPECT_EQ(cell.max, RUzuzVec3<double>(0.0));
    }
}

TEST(VolumeSparseObject, FramesFollowTheGradientOrTheEye)
{
    VolumeSparseData data(2.0f);
    float density = 1.0f;
    data.fill_region(box(2, 0, 0, 4, 2, 2), 0, &sparse_test_constant, &density);
    VolumeSparse volume(&data);
    typedef RUzuzVec3<double> V;
    // Without a gradient, the eye's largest component by magnitude picks the normal axis and the
    // tangents are the next two axes in cyclic order, so y gives z, then x. The sign of the eye
    // does not matter. With a gradient the eye is ignored and the normal points down the gradient:
    // (0, 3, 0) gives -y, which swaps the tangents.
    const struct {
        RUzuzVec3<float> gradient;
        V eye;
        V dpdu, dpdv;
    } cases[] = {
        {{0, 0, 0}, {0.2, -0.9, 0.3}, {0, 0, 2}, {2, 0, 0}},
        {{0, 0, 0}, {-0.2, 0.9, -0.3}, {0, 0, 2}, {2, 0, 0}},
        {{0, 0, 0}, {0.9, 0.2, 0.3}, {0, 2, 0}, {0, 0, 2}},
        {{0, 0, 0}, {0.5, 0.5, 0.5}, {2, 0, 0}, {0, 2, 0}},  // ties go to the later axis
        {{0, -2, 0}, {1, 0, 0}, {0, 0, 2}, {2, 0, 0}},
        {{0, 3, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 2}},
    };
    for (const auto& c : cases) {
        GeometryFragment fragment;
        fragment.set_primitive_id(0);
        fragment.set_uvw(0.25, 0.5, 1.0);
        fragment.set_local_eye_dir(c.eye);
        GeometryMediumDescriptor medium;
        medium.density_diff = c.gradient;
        fragment.set_medium_desc(medium);
        GeometrySample sample;
        volume.compute_fragment_sample(CtxEval(), fragment, sample);
        // The cell starts at x = 2 and is 2 wide, so u = 0.25 lies at 2 + 0.25 * 2 = 2.5.
        EXPECT_EQ(sample.get_geometric_position(), V(2.5, 1.0, 2.0));
        EXPECT_EQ(sample.get_geometric_dpdu(), c.dpdu) << c.eye.x;
        EXPECT_EQ(sample.get_geometric_dpdv(), c.dpdv) << c.eye.x;
    }
    // A general gradient: the normal is P^2 down it, the tangents P long and
    // square to it and to each other.
    GeometryFragment fragment;
    fragment.set_primitive_id(0);
    GeometryMediumDescriptor medium;
    medium.density_diff = RUzuzVec3<float>(1.0f, 2.0f, -2.0f);
    fragment.set_medium_desc(medium);
    GeometrySample sample;
    volume.compute_fragment_sample(CtxEval(), fragment, sample);
    const V n = sample.get_geometric_normal();
    // The gradient (1, 2, -2) has length 3, so the normal is -4 / 3 times it. Its length of 4 is
    // the product of the two tangent lengths of 2.
    EXPECT_NEAR(n.x, -4.0 / 3.0, 1e-6);
    EXPECT_NEAR(n.y, -8.0 / 3.0, 1e-6);
    EXPECT_NEAR(n.z, 8.0 / 3.0, 1e-6);
    EXPECT_NEAR(sample.get_geometric_dpdu().length(), 2.0, 1e-6);
    EXPECT_NEAR(sample.get_geometric_dpdu().dot(sample.get_geometric_dpdv()), 0.0, 1e-6);
}

TEST(VolumeSparseObject, EachRayClassUsesItsStepFactor)
{
    VolumeSparseData data(1.0f);
    float density = 1.0f;
    data.fill_region(box(0, 0, 0, 1, 1, 1), 1, &sparse_test_constant, &density);
    VolumeSparse volume(&data);
    // The three classes get distinct factors, so the thickness of a sample identifies the class
    // that was used.
    volume.set_step_factor(VolumeSparse::RAY_CLASS_OTHER, 1.0f);
    volume.set_step_factor(VolumeSparse::RAY_CLASS_SHADOW, 2.0f);
    volume.set_step_factor(VolumeSparse::RAY_CLASS_GI, 4.0f);
    const struct {
        RUzuzRay::Type type;
        float factor;
    } cases[] = {{RUzuzRay::TYPE_CAMERA, 1.0f},     {RUzuzRay::TYPE_SHADOW, 2.0f},
                 {RUzuzRay::TYPE_GI, 4.0f},         {RUzuzRay::TYPE_REFLECTION, 1.0f},
                 {RUzuzRay::TYPE_REFRACTION, 1.0f}, {RUzuzRay::TYPE_BAKING, 1.0f}};
    for (const auto& c : cases) {
        VolumeRayBatch batch;
        VolumeTestRay r = ray({-1.0, 0.5, 0.5}, {1.0, 0.0, 0.0});
        r.type = c.type;
        batch.add(r);
        // The batch's first ray decides for all.
        r.type = RUzuzRay::TYPE_SHADOW;
        batch.add(r);
        volume.intersect_primitive(batch.eval(), 0, batch.ctx());
        for (unsigned i = 0; i < 2; ++i) {
            ASSERT_FALSE(batch.pushed(i).empty());
            // At depth 1 the equal step is 1/16, so the thickness becomes 1/16, 1/8 or 1/4. The
            // second ray is a shadow ray in each batch but must show the first ray's factor, since
            // the batch is marched with a single one.
            EXPECT_FLOAT_EQ(batch.pushed(i)[0].medium.thickness, c.factor * equal_step(1.0f, 1)) << c.type;
        }
    }
}

} // namespace
