// Rays and frusta against the tessellation quads: a double-precision oracle
// with the parameters clamped, the Moller-Trumbore band clamped into the
// square, a closed tessellated cage that no ray leaves unhit, motion, and
// untessellated patches that give no hit, count or mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../../qd_polymesh/tests/poly_ray_fixture.h"
#include "qd_modules/ctx_eval.h"
#include "tess_fixture.h"

namespace {

using namespace tess_fixture;
using namespace poly_fixture;

const CtxEval NO_SHADER;  // a shutter of one sample

// Hits pile up in the recorder, so it is cleared first and one batch can serve several calls. The
// hits are returned by value and survive the next clear.
std::vector<RecordedHit> trace(const TessellationMeshGeometry& g, RayBatch& batch, const unsigned int& primitive,
                               const unsigned int& motion_mode = 0)
{
    batch.recorder.hits.clear();
    g.intersect_primitive(NO_SHADER, primitive, batch.ctx(motion_mode));
    return batch.recorder.hits;
}

// The primitive must belong to a tessellated patch, because its four indices are used without a
// check for NONE.
void corners_of(const Built& b, const unsigned int& primitive, D3 (&corner)[4])
{
    CoreArray<unsigned int> indices;
    b.base.get_primitive_indices(indices);
    for (unsigned int c = 0; c < 4; ++c) corner[c] = wide(b.positions()[indices[4 * primitive + c]]);
}

// Each quad is treated as two triangles, corners 0, 1, 2 and corners 0, 2, 3, and every ray is
// compared with the oracle on both. The hit parameters are checked over the whole quad, with the
// diagonal at u = v.
TEST(TessellationMeshGeometryIntersect, BothKernelsAgreeWithTheOracleClamped)
{
    std::mt19937 rng(105);
    const Cage cage = sds_cages::grid_cage(rng, 3, 3);
    Built b(cage, 2);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    unsigned int compared = 0;
    for (const unsigned int kernel : {1u, 0u}) {
        RayBatch batch(kernel);
        for (unsigned int p = 0; p < b.base.get_primitive_count(); p += 3) {
            D3 corner[4];
            corners_of(b, p, corner);
            const D3 centre = (corner[0] + corner[1] + corner[2] + corner[3]) * 0.25;
            batch.clear_rays();
            std::vector<Oracle> expected[2];
            for (unsigned int r = 0; r < 20; ++r) {
                const D3 o = rounded(centre + D3(unit(rng), unit(rng), 2.0 + unit(rng)));
                // The direction runs from the origin to a point near the quad's centre and is not
                // normalised, so t is close to 1 where the ray reaches that point. The oracle gets
                // the same rounded ray as the batch.
                const D3 d = rounded(centre + D3(unit(rng), unit(rng), unit(rng)) * 0.3 - o);
                batch.add(o, d);
                expected[0].push_back(exact(corner[0], corner[1], corner[2], o, d));
                expected[1].push_back(exact(corner[0], corner[2], corner[3], o, d));
            }
            const std::vector<RecordedHit> hits = trace(b.geometry, batch, p);
            for (const RecordedHit& h : hits) {
                EXPECT_EQ(h.primitive, p);
                EXPECT_GE(h.u, 0.0);
                EXPECT_LE(h.u, 1.0);
                EXPECT_GE(h.v, 0.0);
                EXPECT_LE(h.v, 1.0);
            }
            for (unsigned int r = 0; r < 20; ++r)
                for (unsigned int half = 0; half < 2; ++half) {
                    const Oracle& o = expected[half][r];
                    // Near an edge or at a grazing angle rounding may decide between hit and miss,
                    // so such pairs are not compared.
                    if (o.margin < 1e-5 || o.cosine < 0.05) continue;
                    ++compared;
                    const auto found = std::find_if(hits.begin(), hits.end(), [&](const RecordedHit& h) {
                        // A ray can hit both halves, so the hit is matched by its side of the
                        // diagonal and by a rough t. The exact values are checked afterwards with
                        // tighter limits.
                        return h.ray == r && (half == 0 ? h.v <= h.u : h.v >= h.u) &&
                               std::fabs(h.t - o.t) < 1e-3 * std::max(1.0, std::fabs(o.t));
                    });
                    // Works both ways: a hit the oracle expects must be found, and one it rules
                    // out must not be.
                    ASSERT_EQ(found != hits.end(), o.hit) << kernel << " " << p << " " << r << " " << half;
                    if (!o.hit) continue;
                    // Converts the triangle's weights to quad parameters. With b1 = 0.2 and b2 =
                    // 0.3 the first half gives (0.5, 0.3) and the second (0.2, 0.5).
                    EXPECT_NEAR(found->u, half == 0 ? o.b1 + o.b2 : o.b1, 1e-5);
                    EXPECT_NEAR(found->v, half == 0 ? o.b2 : o.b1 + o.b2, 1e-5);
                    EXPECT_NEAR(found->t, o.t, 1e-5 * std::max(1.0, std::fabs(o.t)));
                    EXPECT_EQ(found->w, 0.0);
                    EXPECT_EQ(found->medium.opacity, 1.0f);
                    EXPECT_EQ(found->medium.density, 3.4028235e38f);
                }
        }
    }
    // Guards against the margin and cosine filter leaving too few comparisons to mean anything.
    EXPECT_GT(compared, 2000u);
}

TEST(TessellationMeshGeometryIntersect, BandHitsAreClampedIntoTheSquare)
{
    // A flat strip: its quads are planar squares in z = 0.
    Built b(strip(1, 0.0f), 1);
    D3 corner[4];
    corners_of(b, 0, corner);
    // The step of 2e-7 of the diagonal puts u and v at about -2e-7, inside the band of 2^-20,
    // which is about 9.5e-7. Corner 0 belongs to both triangles, so the kernel with the band
    // reports two hits, and both must be clamped to 0 or more.
    const D3 outside = corner[0] + (corner[0] - corner[2]) * 2e-7;  // past corner 0, within 2^-20
    struct Case {
        const char* name;
        unsigned int kernel;
        D3 target;
        unsigned int hits;
    } cases[] = {
        {"Moller-Trumbore, just outside corner 0", 0, outside, 2},
        {"edge functions, just outside corner 0", 1, outside, 0},
        {"diagonal: both halves", 1, (corner[0] + corner[2]) * 0.5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayBatch batch(c.kernel);
        batch.add(c.target + D3(0, 0, 1), D3(0, 0, -1));
        const std::vector<RecordedHit> hits = trace(b.geometry, batch, 0);
        ASSERT_EQ(hits.size(), c.hits);
        for (const RecordedHit& h : hits) {
            EXPECT_GE(h.u, 0.0);
            EXPECT_GE(h.v, 0.0);
            EXPECT_LE(h.u, 1.0);
            EXPECT_LE(h.v, 1.0);
            EXPECT_NEAR(h.t, 1.0, 1e-6);
        }
        if (c.hits == 2) {
            // Corner 0 and the middle of the quad both lie on the diagonal, where u equals v.
            EXPECT_NEAR(hits[0].u, hits[0].v, 1e-6);
        }
    }
}

TEST(TessellationMeshGeometryIntersect, NoRayLeavesAClosedTessellationUnhit)
{
    Cage cube = cage_of(8, {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
    for (unsigned int i = 0; i < 8; ++i)
        cube.positions.push_back(F3(i == 1 || i == 2 || i == 5 || i == 6 ? 1.0f : -1.0f,
                                    i == 2 || i == 3 || i >= 6 ? 1.0f : -1.0f, i >= 4 ? 1.0f : -1.0f));
    // Moving one corner breaks the symmetry, so the patches differ in shape and the rays meet them
    // at uneven angles.
    cube.positions[6] = F3(1.3f, 1.1f, 1.2f);
    Built b(cube, 3);
    CoreArray<unsigned int> indices;
    b.base.get_primitive_indices(indices);
    // The origin lies inside the closed surface and off its centre, so every ray has to cross the
    // surface somewhere.
    const D3 o(0.05, -0.03, 0.02);
    for (const unsigned int kernel : {1u, 0u}) {
        RayBatch batch(kernel, true, 0.0);
        // Aimed at every vertex and at the middle of every quad edge and
        // diagonal: where neighbouring quads meet.
        for (unsigned int prim = 0; prim < b.base.get_primitive_count(); ++prim) {
            const unsigned int* q = indices.get_data() + 4 * prim;
            for (unsigned int c = 0; c < 4; ++c) {
                batch.add(o, rounded(wide(b.positions()[q[c]]) - o));
                batch.add(o, rounded((wide(b.positions()[q[c]]) + wide(b.positions()[q[(c + 1) % 4]])) * 0.5 - o));
            }
            batch.add(o, rounded((wide(b.positions()[q[0]]) + wide(b.positions()[q[2]])) * 0.5 - o));
        }
        // All primitives share one context so that hits accumulate over them; trace() would clear
        // the recorder between quads. A ray aimed at a shared edge passes if any quad reports it.
        GeometryRaytraceCtx& ctx = batch.ctx();
        for (unsigned int prim = 0; prim < b.base.get_primitive_count(); ++prim)
            b.geometry.intersect_primitive(NO_SHADER, prim, ctx);
        std::vector<bool> hit(batch.world.size(), false);
        for (const RecordedHit& h : batch.recorder.hits) hit[h.ray] = true;
        EXPECT_EQ(std::count(hit.begin(), hit.end(), false), 0) << kernel;
    }
}

TEST(TessellationMeshGeometryIntersect, MovingQuadsAreTestedAtEachRaysTime)
{
    const Cage cage = strip(1, 0.0f);
    const std::vector<F3> motion(cage.positions.size(), F3(0.0f, 0.0f, 2.0f));
    Built b(cage, 1, motion);
    D3 corner[4];
    corners_of(b, 0, corner);
    const D3 centre = (corner[0] + corner[1] + corner[2] + corner[3]) * 0.25;
    RayBatch batch(1);
    // The small offset keeps the ray off the diagonal, where both halves would report a hit. At
    // time 0.5 the motion of 2 along z lifts the quad to z = 1, so a ray starting at z = 5 travels
    // 4.
    batch.add(centre + D3(0.01, 0.02, 5), D3(0, 0, -1), 0.5);  // the quad at z = 1
    batch.add(centre + D3(0.02, 0.01, 5), D3(0, 0, -1), 0.0);
    const std::vector<RecordedHit> moving = trace(b.geometry, batch, 0, 1);
    ASSERT_EQ(moving.size(), 2u);
    EXPECT_NEAR(moving[0].t, 4.0, 1e-5);
    EXPECT_NEAR(moving[1].t, 5.0, 1e-5);
    // With motion mode 0 the ray's time has no effect: the first ray, at time 0.5, meets the quad
    // at z = 0 and travels 5.
    const std::vector<RecordedHit> still = trace(b.geometry, batch, 0, 0);
    ASSERT_EQ(still.size(), 2u);
    EXPECT_NEAR(still[0].t, 5.0, 1e-5);
}

TEST(TessellationMeshGeometryIntersect, UntessellatedPatchesGiveNoHitCountOrMark)
{
    // Patch 1 is not tessellated; primitive 4 x 4 = 16 is past the patches.
    Built b(strip(2, 0.0f), 1, {}, {CoreString("default")}, nullptr, {4 + 1});
    ASSERT_EQ(b.base.get_patch_inner_indices()[1], NONE);
    // With two patches of four quads, 4 and 7 are the first and last quads of patch 1, and 8 and
    // 100 lie past the last primitive.
    for (const unsigned int primitive : {4u, 7u, 8u, 100u}) {
        SCOPED_TRACE(primitive);
        for (const unsigned int kernel : {1u, 0u}) {
            RayBatch batch(kernel);
            batch.add(D3(1.5, 0.5, 1), D3(0, 0, -1));
            EXPECT_TRUE(trace(b.geometry, batch, primitive).empty());
        }
        for (const int32_t mode : {0, 1, 2, 3}) {
            FrustumQuery query(mode, false);
            query.ctx().m_point_marks.set_count(b.geometry.get_vertex_count());
            b.geometry.intersect_primitive(NO_SHADER, primitive, query.ctx());
            EXPECT_EQ(query.ctx().m_hit_count, 0);
            // A skipped primitive is not the same as one outside the frustum, which sets m_missed
            // in modes 0 and 1.
            EXPECT_FALSE(query.ctx().m_missed);
            for (unsigned char m : query.ctx().m_point_marks) EXPECT_EQ(m, 0);
        }
    }
}

// Primitive numbers are 4 * patch + quad, so 5 is quad 1 of patch 1. Modes 0 and 1 count a hit or
// report a miss, while modes 2 and 3 leave both alone and mark the quad's vertices.
TEST(TessellationMeshGeometryIntersect, FrustumModes)
{
    Built b(strip(2, 0.0f), 1);
    // The box x, y in [0, 1]: quad 0 of patch 0 lies inside, quad 1 of
    // patch 1 (x from 1.5 to 2) outside.
    struct Case {
        int32_t mode;
        unsigned int primitive;
        int32_t hits;
        bool missed;
        unsigned int marks;
    } cases[] = {{0, 0, 1, false, 0}, {0, 5, 0, true, 0},  {1, 0, 1, false, 0},
                 {1, 5, 0, true, 0},  {2, 4, 0, false, 4}, {3, 0, 0, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.primitive);
        FrustumQuery query(c.mode);
        // The marks are indexed by vertex, so the array is sized to the vertex count before the
        // call.
        query.ctx().m_point_marks.set_count(b.geometry.get_vertex_count());
        b.geometry.intersect_primitive(NO_SHADER, c.primitive, query.ctx());
        EXPECT_EQ(query.ctx().m_hit_count, c.hits);
        EXPECT_EQ(query.ctx().m_missed, c.missed);
        unsigned int marks = 0;
        // The mark values are added up, so four corners marked 1 give the expected 4.
        for (unsigned char m : query.ctx().m_point_marks) marks += m;
        EXPECT_EQ(marks, c.marks);
    }
}

}  // namespace
