/*
 * Checks TubeMeshNakamaru, which cuts each curve segment into primitives and finds ray hits by
 * subdividing them, against hand-computed values and a brute-force distance test. Radii and cuts
 * are given to the tube before set, which builds the primitives. Tracing also needs a context that
 * carries shaders and thread data: the thread data holds a projection frame per ray slot and a
 * pool of raytrace contexts, and geometry_pre_hit can prepare the frames ahead of
 * intersect_primitive. Hits land in the recorder of Rays with v, t, radius and a custom record,
 * from which a fragment sample can be built without going back to the curve.
 */
#include "nakamaru_fixture.h"
#include "qd_geom/geometry_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace tube_rays;
using namespace nakamaru_fixture;

namespace {

// A straight curve (0, 0, 0) to (0, 0, 2) of radius 0.1, cut into pieces.
struct Straight {
    Line line{F3(0, 0, 0), F3(0, 0, 2)};
    CurveMesh mesh;
    TubeMeshNakamaru tube;

    // The line is a single segment, so the number of cuts is also the number of primitives, and v
    // = z / 2 along it.
    explicit Straight(const unsigned int& cuts = 2, const F3* velocity = nullptr, const double& quality = 0.5)
    {
        // EXPECT_TRUE because ASSERT_ macros cannot return from a constructor; after a failed init
        // the tube is still set.
        EXPECT_TRUE(line.init(mesh, velocity));
        tube.set_radius_info(true, 0.1f, 0.1f, 1.0f);
        tube.set_subdiv_count(cuts);
        tube.set(mesh, CoreVector<unsigned int>{0}, 1.0, quality);
    }
};

TEST(TubeMeshNakamaru, PrimitivesCutEachSegmentOfEveryListedCurve)
{
    // Curves of 3 and 2 vertices: 2 and 1 segments.
    std::vector<unsigned int> counts = {3, 2};
    std::vector<F3> points = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {5, 0, 0}, {5, 2, 0}};
    CurveMesh mesh;
    ASSERT_TRUE(mesh.init(CoreBasicArray<unsigned int>(counts.data(), 2), points.data(), nullptr, false));
    TubeMeshNakamaru tube;
    tube.set_subdiv_count(3);
    // A repeated curve is listed twice; an entry naming no curve is dropped.
    tube.set(mesh, CoreVector<unsigned int>{1, 0, 9, 1}, 1.0, 0.5);
    EXPECT_EQ(tube.get_primitive_count(), (1u + 2u + 1u) * 3u);
    EXPECT_EQ(tube.get_first_primitive(0), 0u);
    EXPECT_EQ(tube.get_first_primitive(1), 3u);
    EXPECT_EQ(tube.get_first_primitive(2), 9u);
    // The kept entries are curves 1, 0, 1 with 3, 6 and 3 primitives. Primitive 8 is the sixth of
    // the entry starting at 3: 8 - 3 = 5, and 5 / 3 gives segment 1 with remainder 2 as the cut.
    struct Case {
        unsigned int primitive, curve, segment, in_segment;
    } cases[] = {{0, 1, 0, 0}, {4, 0, 0, 1}, {8, 0, 1, 2}, {11, 1, 0, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(tube.get_curve_index(c.primitive), c.curve) << c.primitive;
        EXPECT_EQ(tube.get_segment_index(c.primitive), c.segment) << c.primitive;
        EXPECT_EQ(tube.get_primitive_in_segment_index(c.primitive), c.in_segment) << c.primitive;
    }
    // The argument is a curve of the mesh, not a position in the selection: curve 0 has 2
    // segments, whereas entry 0 is curve 1 and has one.
    EXPECT_EQ(tube.get_segment_count(0), 2u);
    // 12 is one past the last primitive and gives the all-ones index instead of a curve.
    EXPECT_EQ(tube.get_curve_index(12), 0xFFFFFFFFu);

    // 0 cuts are taken as 1; a primitive count past 32 bits empties the tube.
    tube.set_subdiv_count(0);
    EXPECT_EQ(tube.get_subdiv_count(), 1u);
    // Three segments times 2^31 cuts is 1.5 * 2^32, which would wrap to a plausible 2^31 in 32
    // bits.
    tube.set_subdiv_count(0x80000000u);
    tube.set(mesh, CoreVector<unsigned int>{0, 1}, 1.0, 0.5);
    EXPECT_EQ(tube.get_primitive_count(), 0u);
    EXPECT_EQ(tube.get_bbox().max, D3(0.0));
}

TEST(TubeMeshNakamaru, DepthFollowsQualityAndFlatness)
{
    TubeMeshNakamaru tube;
    const D3 straight[4] = {D3(0, 0, 0), D3(1, 0, 0), D3(2, 0, 0), D3(3, 0, 0)};
    // The second differences b0 - 2 b1 + b2 and b1 - 2 b2 + b3 are both (0, -1, 0), which gives
    // the L = 1 used below. For the straight points they are zero.
    const D3 bent[4] = {D3(0, 0, 0), D3(1, 1, 0), D3(2, 1, 0), D3(3, 0, 0)};
    CurveMesh mesh;
    Line line(F3(0, 0, 0), F3(0, 0, 1));
    ASSERT_TRUE(line.init(mesh));
    // Quality reaches the tube through set, so it is set again for each depth. The control points
    // are passed in directly; the mesh is there to make set succeed, and its shape plays no part.
    const auto depth = [&](const double& quality, const D3 (&b)[4], const double& r) {
        tube.set(mesh, CoreVector<unsigned int>{0}, 1.0, quality);
        return tube.compute_depth(b, r, r);
    };
    // Quality 0 and NaN take a fixed depth of 1 and skip the formula: a tolerance of 1 * 0.2 would
    // give x = 678.8 and a depth of 4.
    EXPECT_EQ(depth(0.0, bent, 0.1), 1u);
    EXPECT_EQ(depth(std::numeric_limits<double>::quiet_NaN(), bent, 0.1), 1u);
    EXPECT_EQ(depth(0.5, straight, 0.1), 0u);
    // L = 1: x = 16.97 * 8 / (0.5 * 0.2) = 1357.6, log4 = 5.2.
    EXPECT_EQ(depth(0.5, bent, 0.1), 5u);
    // At quality 1 or more the finest tolerance 1e-4 * 2r: limited to 9.
    EXPECT_EQ(depth(1.0, bent, 0.1), 9u);
    // x = 16.97 * 8 / (1e-4 * 2e3) = 678.8, log4 = 4.7.
    EXPECT_EQ(depth(2.0, bent, 1e3), 4u);
    // Zero radii: an infinite level is limited to 9, a NaN one to 0.
    EXPECT_EQ(depth(0.5, bent, 0.0), 9u);
    EXPECT_EQ(depth(0.5, straight, 0.0), 0u);
}

TEST(TubeMeshNakamaru, HitsWhereTheRayPassesWithinTheRadiusOfTheCentreLine)
{
    Thread thread;
    // The fixed seed repeats the same curves and rays from run to run, so a failure named by curve
    // and ray number can be found again.
    std::mt19937 random(21107);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), radius(0.02, 0.2);
    unsigned int hits = 0, misses = 0;
    for (unsigned int n = 0; n < 60; ++n) {
        RandomCurve source(random, 4 + n % 3);
        CurveMesh mesh;
        ASSERT_TRUE(source.init(mesh));
        const DenseLine line(mesh, 0);
        // Rounded to float before use, so the tube and the checks below work with exactly the same
        // radius.
        const float r = float(radius(random));
        TubeMeshNakamaru tube;
        tube.set_radius_info(true, r, r, 1.0f);
        tube.set_subdiv_count(1 + n % 2);
        tube.set(mesh, CoreVector<unsigned int>{0}, 1.0, 0.99);
        Rays rays;
        std::vector<D3> origins, directions;
        for (unsigned int k = 0; k < 40; ++k) {
            const D3 from = D3(unit(random), unit(random), unit(random)).normalized() * 20.0;
            // Aimed at a point near the line, up to two radii off it.
            const D3 at = line.points[random() % line.points.size()] +
                          D3(unit(random), unit(random), unit(random)) * (2.0 * r);
            // The factor of 0.5 to 1.5 leaves the directions far from unit length, so the test
            // also catches code that takes them as normalized.
            rays.add(from, (at - from) * (0.5 + std::fabs(unit(random))));
        }
        trace_all(tube, thread.ctx(), rays);
        for (unsigned int k = 0; k < rays.world.size(); ++k) {
            // The reference answer: the distance from the ray to each sampled point of the centre
            // line, found without the tube. A ray should hit exactly when the smallest one is
            // below r.
            const std::vector<double> d = line.distances(rays.world[k].get_origin(), rays.world[k].get_direction());
            const size_t at = std::min_element(d.begin(), d.end()) - d.begin();
            const double nearest = d[at];
            // Neither the sampled line nor the subdivided curve is exact, so grazing rays may go
            // either way. With r = 0.1, distances between 0.099 and 0.101 are left out.
            if (std::fabs(nearest - r) < 0.01 * r) continue;
            // The tube is open: near its ends it is cut across the tangent.
            if ((line.points[at] - line.points.front()).length() < 2.0 * r ||
                (line.points[at] - line.points.back()).length() < 2.0 * r)
                continue;
            const std::vector<Hit> found = rays.of(k);
            // Only whether there is a hit is compared, not how many, since a bent curve may come
            // within reach of a ray in several places.
            ASSERT_EQ(!found.empty(), nearest < r) << "curve " << n << " ray " << k << " passes at " << nearest
                                                    << " of radius " << r;
            for (const Hit& h : found) {
                // v lies where the centre line is within the radius of the ray.
                double off = 1.0;
                // off starts at 1, the full length of the v range, so a hit for which no sampled
                // point is close enough fails the check below.
                for (size_t i = 0; i < d.size(); ++i)
                    if (d[i] <= r * 1.01) off = std::min(off, std::fabs(line.params[i] - h.v));
                EXPECT_LT(off, 1e-3) << "curve " << n << " ray " << k;
                ASSERT_TRUE(h.has_custom);
                // Slot 9 of the custom record carries the radius at the hit, and the radius
                // reported with the hit has to be the same number.
                EXPECT_NEAR(h.custom[9], r, 1e-6);
                EXPECT_EQ(h.radius, h.custom[9]);
            }
            (found.empty() ? misses : hits) += 1;
        }
    }
    // Skipped rays are not counted. Of the 2400 cast, these floors make sure that enough were
    // really compared on both sides.
    EXPECT_GT(hits, 300u);
    EXPECT_GT(misses, 300u);
}

TEST(TubeMeshNakamaru, RayAlongTheYAxisFindsTheHitsOfANeighbour)
{
    Thread thread;
    // A curve across y, bent in x.
    std::vector<unsigned int> counts = {4};
    std::vector<F3> points = {{-1, 0, 0}, {-0.3f, 0.2f, 0}, {0.3f, 0.2f, 0}, {1, 0, 0}};
    CurveMesh mesh;
    ASSERT_TRUE(mesh.init(CoreBasicArray<unsigned int>(counts.data(), 1), points.data(), nullptr, false));
    TubeMeshNakamaru tube;
    tube.set_radius_info(true, 0.05f, 0.05f, 1.0f);
    tube.set_subdiv_count(1);
    tube.set(mesh, CoreVector<unsigned int>{0}, 1.0, 0.9);
    // Both directions along y are tried, and the origin changes sides with the sign so that the
    // ray still heads for the curve.
    for (const double sign : {1.0, -1.0}) {
        Rays rays;
        rays.add(D3(0.01, -5 * sign, 0.01), D3(0, sign, 0));
        // A ray tilted by 1e-7 serves as the reference. Over the 5 units to the curve it drifts by
        // just 5e-7, so v and t must agree to 1e-5 unless the frame for the exact axis breaks
        // down.
        rays.add(D3(0.01, -5 * sign, 0.01), D3(1e-7, sign, 0));
        const std::vector<Hit> hits = trace_all(tube, thread.ctx(), rays);
        ASSERT_EQ(rays.of(0).size(), 1u) << sign;
        ASSERT_EQ(rays.of(1).size(), 1u) << sign;
        EXPECT_NEAR(rays.of(0)[0].v, rays.of(1)[0].v, 1e-5);
        EXPECT_NEAR(rays.of(0)[0].t, rays.of(1)[0].t, 1e-5);
    }
}

TEST(TubeMeshNakamaru, SampleRoundsTheStrokeAndSitsOnItsSilhouetteAtTheEdges)
{
    Thread thread;
    Straight s(1);
    Rays rays;
    rays.add(D3(-5, 0, 0.5), D3(1, 0, 0));
    const std::vector<Hit> hits = trace_all(s.tube, thread.ctx(), rays);
    ASSERT_EQ(hits.size(), 1u);
    // z = 0.5 on a curve of length 2 is v = 0.25. The tolerance is wider than for u and t because
    // v comes from subdividing the curve to a finite depth.
    EXPECT_NEAR(hits[0].v, 0.25, 1e-3);
    EXPECT_NEAR(hits[0].u, 0.5, 1e-6);
    EXPECT_NEAR(hits[0].t, 5.0, 1e-6);

    const D3 eye(1, 0, 0);
    // N = E x T runs along -y, B = N x T along -x (toward the eye).
    struct Case {
        double u;
        D3 geometric, rounded, normal;
    } cases[] = {
        {0.0, D3(0, 0.1, 0.5), D3(0, 0.1, 0.5), D3(0, 1, 0)},
        {1.0, D3(0, -0.1, 0.5), D3(0, -0.1, 0.5), D3(0, -1, 0)},
        {0.5, D3(0, 0, 0.5), D3(-0.1, 0, 0.5), D3(-1, 0, 0)},
    };
    for (const Case& c : cases) {
        // The edges u = 0 and 1 lie on the silhouette, where flat and rounded positions coincide.
        // In the middle the rounded one moves a full radius along B, from x = 0 to -0.1.
        GeometrySample sample;
        s.tube.compute_fragment_sample(thread.ctx(), fragment(0, c.u, 0.25, eye), sample);
        for (unsigned int a = 0; a < 3; ++a) {
            EXPECT_NEAR(sample.get_geometric_position()[a], c.geometric[a], 1e-6) << c.u;
            EXPECT_NEAR(sample.get_smoothed_position()[a], c.rounded[a], 1e-6) << c.u;
            EXPECT_NEAR(sample.get_smoothed_normal().normalized()[a], c.normal[a], 1e-6) << c.u;
        }
    }
    // The record a hit leaves gives the same sample as the curve.
    GeometrySample from_curve, from_record;
    // u = 0.3 is off the middle and off the edges, so both the sideways offset and the rounding
    // enter the comparison.
    s.tube.compute_fragment_sample(thread.ctx(), fragment(0, 0.3, hits[0].v, eye), from_curve);
    CtxRaytracePool& pool = thread.shaders.get_shader(0).get_raytrace_pool();
    // The hit's record is copied into a block from the shader's pool, which is how it is handed to
    // a fragment.
    GeometryCustomData* block = pool.new_custom_data(sizeof(hits[0].custom));
    std::memcpy(block->get_data(), hits[0].custom, sizeof(hits[0].custom));
    GeometryFragment f = fragment(0, 0.3, hits[0].v, eye);
    f.set_custom_data(block);
    s.tube.compute_fragment_sample(thread.ctx(), f, from_record);
    // The block goes back to the pool it came from, and only after the sample has been taken,
    // because f still refers to it until then.
    pool.free_custom_data(block);
    for (unsigned int a = 0; a < 3; ++a)
        EXPECT_NEAR(from_record.get_smoothed_position()[a], from_curve.get_smoothed_position()[a], 1e-9);
}

TEST(TubeMeshNakamaru, MovingCurvesAtEachRaysTimeAndTheirSampleDelta)
{
    Thread thread;
    const F3 velocity(0, 1, 0);
    Straight s(2, &velocity);
    Rays rays;
    rays.add(D3(-5, 0.5, 0.5), D3(1, 0, 0), 0.5);
    // At time 0 the curve is at y = 0, half a unit from this ray. Sharing a batch with the first
    // ray, it must not be tested against the positions of time 0.5.
    rays.add(D3(-5, 0.5, 0.5), D3(1, 0, 0), 0.0);
    trace_all(s.tube, thread.ctx(), rays, 1);
    EXPECT_EQ(rays.of(0).size(), 1u);
    EXPECT_TRUE(rays.of(1).empty());
    GeometrySample sample;
    // Starting at time 0.25 with a delta of 0.5 and a speed of 1, the curve goes from y = 0.25 to
    // 0.75; the dt getter returns the end position.
    s.tube.compute_fragment_sample(thread.ctx(), fragment(0, 0.5, 0.25, D3(1, 0, 0), 0.25, 0.5), sample);
    EXPECT_NEAR(sample.get_geometric_position().y, 0.25, 1e-6);
    EXPECT_NEAR(sample.get_geometric_position_dt().y, 0.75, 1e-6);
}

TEST(TubeMeshNakamaru, FramesFollowTheRayInTheirSlot)
{
    Thread thread;
    Straight s(1);
    Rays rays;
    rays.add(D3(-5, 0, 0.5), D3(1, 0, 0));
    GeometryRaytraceCtx& c = rays.ctx();
    // Prepares the frame of slot 0 for the first ray. The later calls leave this step out on
    // purpose.
    TubeMeshNakamaru::geometry_pre_hit(thread.ctx(), c, nullptr);
    s.tube.intersect_primitive(thread.ctx(), 0, c);
    ASSERT_EQ(rays.recorder.hits.size(), 1u);
    // The same slot with another local ray and no pre-hit step (as inside a
    // second instance, or a motion-vector pass): its own frame.
    rays.local[0] = RUzuzBasicRay(D3(-5, 3, 0.5), D3(1, 0, 0));
    s.tube.intersect_primitive(thread.ctx(), 0, c);
    // The new ray passes at y = 3 and misses. Had the frame of the first ray been used again, it
    // would have added a second hit.
    EXPECT_EQ(rays.recorder.hits.size(), 1u);
    rays.local[0] = RUzuzBasicRay(D3(0.05, -5, 1.5), D3(0, 1, 0));
    s.tube.intersect_primitive(thread.ctx(), 0, c);
    ASSERT_EQ(rays.recorder.hits.size(), 2u);
    // This ray runs along y through z = 1.5, hence v = 1.5 / 2 = 0.75.
    EXPECT_NEAR(rays.recorder.hits[1].v, 0.75, 1e-3);

    // A batch larger than the frames prepared for it grows them.
    Rays many;
    // z runs from 0.025 to 1.975 in steps of 0.05, which stays between the open ends of the tube,
    // so each of the 40 rays has to hit.
    for (unsigned int i = 0; i < 40; ++i) many.add(D3(-5, 0, 0.025 + 0.05 * i), D3(1, 0, 0));
    GeometryRaytraceCtx& big = many.ctx();
    s.tube.intersect_primitive(thread.ctx(), 0, big);
    EXPECT_EQ(many.recorder.hits.size(), 40u);
    EXPECT_GE(thread.data.get_proj_matrices().get_count(), 40u);
}

TEST(TubeMeshNakamaru, NothingIsPushedWithoutShadingContextOrThreadData)
{
    Straight s(1);
    Rays rays;
    rays.add(D3(-5, 0, 0.5), D3(1, 0, 0));
    TubeMeshNakamaruThreadData data;
    CtxEvalShaders shaders(1);
    const CtxEval& with_shader = shaders.get_ctx(0);  // no thread data
    const CtxEval bare;                               // neither
    for (const CtxEval* ctx : {&with_shader, &bare}) {
        GeometryRaytraceCtx& c = rays.ctx();
        TubeMeshNakamaru::geometry_pre_hit(*ctx, c, nullptr);
        s.tube.intersect_primitive(*ctx, 0, c);
        EXPECT_TRUE(rays.recorder.hits.empty());
        // The flags must stay untouched too, or the ray would count as hit with no record behind
        // it.
        EXPECT_EQ(rays.flags[0], 0u);
    }
    // A null pointer must be accepted, as there may be no thread data to destroy.
    TubeMeshNakamaru::destroy_thread_data(nullptr);
}

TEST(TubeMeshNakamaruThreadData, PoolIsLastInFirstOutAndNeverCopied)
{
    TubeMeshNakamaruThreadData data;
    NakamaruCtx* a = data.new_raytrace_ctx();
    NakamaruCtx* b = data.new_raytrace_ctx();
    EXPECT_EQ(a->m_curve[0], D3(0.0));
    data.free_raytrace_ctx(a);
    data.free_raytrace_ctx(b);
    data.reset(3);
    // Computes the frame of slot 1 and marks it as available, which gives the copies below a flag
    // to carry over.
    data.get_ray_proj_matrix(1, D3(1, 0, 0), D3(0.0));
    const TubeMeshNakamaruThreadData copy(data);
    // The free contexts stay with the pool that made them; if a copy listed the same pointers,
    // both pools could hand out one context at once. Frames and flags are plain values and are
    // copied.
    EXPECT_EQ(copy.get_free_ctx_count(), 0u);
    EXPECT_EQ(data.get_free_ctx_count(), 2u);
    TubeMeshNakamaruThreadData assigned;
    assigned = data;
    EXPECT_EQ(assigned.get_free_ctx_count(), 0u);
    EXPECT_TRUE(assigned.get_proj_matrices_avalability()[1]);
    // b was freed last and so comes back first. It is returned right away to leave the pool as it
    // was.
    EXPECT_EQ(data.new_raytrace_ctx(), b);
    data.free_raytrace_ctx(b);
    // Clearing keeps the frames, drops the flags.
    data.reset(2);
    EXPECT_EQ(data.get_proj_matrices().get_count(), 3u);
    EXPECT_FALSE(data.get_proj_matrices_avalability()[1]);
}

TEST(TubeMeshNakamaru, BoxesHoldTheCurveAndAreaMeasuresThePrimitive)
{
    // A symmetrical arch: along y the cubic term of the middle segment is 0.
    std::vector<unsigned int> counts = {4};
    std::vector<F3> points = {{-1, -1, 0}, {0, 0, 0}, {1, 0, 0}, {2, -1, 0}};
    CurveMesh mesh;
    ASSERT_TRUE(mesh.init(CoreBasicArray<unsigned int>(counts.data(), 1), points.data(), nullptr, false));
    TubeMeshNakamaru tube;
    tube.set_radius_info(true, 0.01f, 0.01f, 1.0f);
    tube.set_subdiv_count(2);
    tube.set(mesh, CoreVector<unsigned int>{0}, 1.0, 0.5);
    const DenseLine line(mesh, 0);
    const CtxEval eval;
    for (unsigned int p = 0; p < tube.get_primitive_count(); ++p) {
        RUzuzBbox3<double> box;
        tube.compute_primitive_bbox(eval, p, box);
        // With 2 cuts per segment, primitive 3 is segment 1, cut 1, and covers the local range 0.5
        // to 1.
        const unsigned int segment = p / 2, cut = p % 2;
        for (size_t i = 0; i < line.points.size(); ++i) {
            // v spans the curve's 3 segments evenly, so v * 3 - segment is the position within
            // this segment. Points of other primitives fall outside the cut's range and are
            // skipped.
            const double local = line.params[i] * 3.0 - segment;
            if (local < cut * 0.5 || local > cut * 0.5 + 0.5) continue;
            for (unsigned int a = 0; a < 3; ++a) {
                // The box may be larger than needed but must hold a radius around each point. The
                // slack of 1e-9 also covers 0.01f being about 2e-10 below 0.01.
                EXPECT_LE(box.min[a], line.points[i][a] - 0.01 + 1e-9) << p << " " << a;
                EXPECT_GE(box.max[a], line.points[i][a] + 0.01 - 1e-9) << p << " " << a;
            }
        }
        EXPECT_GE(tube.get_bbox().max.y, box.max.y);
    }

    // The area of a primitive: its own ends' chord and radii.
    Straight s(2);
    RUzuzMatrix4x4<double> m;
    m.m[2][2] = 2.0;
    // Primitive 1 runs from z = 1 to 2: its chord of 1 is doubled by m and multiplied by the width
    // 0.2, giving 0.4. The chord of the whole segment would give 0.8.
    EXPECT_NEAR(s.tube.estimate_primitive_area(eval, 1, m), 0.2 * 2.0, 1e-6);
}

TEST(TubeMeshNakamaru, CopiesKeepTheirPrimitives)
{
    Thread thread;
    auto source = std::make_unique<Straight>(2);
    std::unique_ptr<GeometryObject> copy(source->tube.get_copy());
    TubeMeshNakamaru assigned;
    assigned = source->tube;
    const unsigned int count = source->tube.get_primitive_count();
    EXPECT_STREQ(copy->get_class_info().get_name().get_data(), "TubeMeshNakamaru");
    Rays rays;
    rays.add(D3(-5, 0, 1.5), D3(1, 0, 0));
    for (const GeometryObject* tube : std::vector<const GeometryObject*>{copy.get(), &assigned}) {
        // The recorder keeps adding hits, so those of the first copy are cleared before the second
        // is traced.
        rays.recorder.hits.clear();
        ASSERT_EQ(tube->get_primitive_count(), count);
        GeometryRaytraceCtx& c = rays.ctx();
        // Both primitives are tried, but the ray at z = 1.5 crosses only the second, so a copy
        // with wrong cuts would report another index or count.
        for (unsigned int p = 0; p < count; ++p) tube->intersect_primitive(thread.ctx(), p, c);
        ASSERT_EQ(rays.recorder.hits.size(), 1u);
        EXPECT_EQ(rays.recorder.hits[0].primitive, 1u);
    }
}

}  // namespace
