// Rays and frusta against the refined quads: a double-precision oracle over
// random quads and rays with both kernels, the diagonal's two hits, the
// Moller-Trumbore band, parallel rays and hits behind the origin, motion,
// the frustum modes, and a closed refined cage that no ray slips through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "../../qd_polymesh/tests/poly_ray_fixture.h"
#include "osd_fixture.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_frustum.h"

namespace {

using namespace osd_fixture;
using namespace poly_fixture;
typedef RUzuzVec3<double> D3;

const CtxEval NO_SHADER;  // no shading context: a shutter of one sample

// Quads given directly, four corners each, all in group 0.
void set_quads(OsdMesh& mesh, const std::vector<F3>& positions, const std::vector<uint32_t>& indices,
               const std::vector<F3>& velocities = {})
{
    // Expects four indices per quad; the division drops a remainder, so a list of another length
    // would describe fewer quads than it has indices for.
    const uint32_t quads = uint32_t(indices.size() / 4);
    const std::vector<uint32_t> counts(quads, 4), groups(quads, 0);
    const CoreArray<CoreString> names{CoreString("default")};
    mesh.set(array(positions), array(velocities), array(indices), array(counts), array(groups), names,
             CoreArray<GeometryUvMap>(), CoreArray<GeometryColorMap>(), 1, nullptr, nullptr, nullptr);
    // A failed ASSERT returns from this helper only, so the calling test still goes on to its own
    // checks.
    ASSERT_EQ(mesh.get_primitive_count(), quads);
}

// Traces the rays of the batch against one quad and returns a copy of what its recorder then
// holds. By default that is quad 0, without motion and without a shading context.
std::vector<RecordedHit> trace(const OsdMesh& mesh, RayBatch& batch, const unsigned int& primitive = 0,
                               const unsigned int& motion_mode = 0, const CtxEval& eval = NO_SHADER)
{
    mesh.intersect_primitive(eval, primitive, batch.ctx(motion_mode));
    return batch.recorder.hits;
}

// The quad is split along the diagonal from corner 0 to corner 2. On this square the u and v of a
// hit equal its x and y, which the expected values below rely on.
const std::vector<F3> UNIT_SQUARE = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)};

TEST(OsdMeshIntersect, HalvesReportTheUnitSquareWithTheHitRecord)
{
    OsdMesh mesh;
    set_quads(mesh, UNIT_SQUARE, {0, 1, 2, 3});
    // All three kernel values must agree here, because both rays pass well inside a half, away
    // from the edges where the kernels may differ.
    for (const unsigned int kernel : {1u, 0u, 5u}) {
        SCOPED_TRACE(kernel);
        RayBatch batch(kernel);
        // The direction is not of unit length and t counts in multiples of it: from z = 2 down to
        // 0 at 0.5 per unit gives t = 4.
        batch.add(D3(0.75, 0.25, 2), D3(0, 0, -0.5));  // the half (0, 1, 2), t = 4
        batch.add(D3(0.25, 0.75, -1), D3(0, 0, 1));    // the half (0, 2, 3), from below
        const std::vector<RecordedHit> hits = trace(mesh, batch);
        ASSERT_EQ(hits.size(), 2u);
        const double expected[2][3] = {{0.75, 0.25, 4.0}, {0.25, 0.75, 1.0}};
        for (unsigned int i = 0; i < 2; ++i) {
            EXPECT_EQ(hits[i].ray, i);
            EXPECT_EQ(hits[i].primitive, 0u);
            EXPECT_NEAR(hits[i].u, expected[i][0], 1e-6);
            EXPECT_NEAR(hits[i].v, expected[i][1], 1e-6);
            EXPECT_NEAR(hits[i].t, expected[i][2], 1e-6);
            EXPECT_EQ(hits[i].w, 0.0);
            EXPECT_EQ(hits[i].medium.opacity, 1.0f);
            EXPECT_EQ(hits[i].medium.thickness, 0.0f);
            // The largest finite float, compared exactly: the hit must carry this very value and
            // not infinity.
            EXPECT_EQ(hits[i].medium.density, 3.4028235e38f);
            EXPECT_EQ(hits[i].medium.density_diff, F3(0, 0, 0));
        }
    }
}

TEST(OsdMeshIntersect, SpecialRaysTable)
{
    OsdMesh mesh;
    set_quads(mesh, UNIT_SQUARE, {0, 1, 2, 3});
    // 2^-20 is about 9.5e-7, so 4e-7 falls within it. The rows widen it to double before adding it
    // to 1.0, where a float sum would be rounded to a neighbouring step.
    const float band = 4e-7f;  // inside the 2^-20 band, outside the square
    struct Case {
        const char* name;
        D3 origin, direction;
        double tnear;
        unsigned int edge_hits, mt_hits;  // hits pushed and kept by each kernel
    } cases[] = {
        {"the diagonal: once per half", D3(0.5, 0.5, 1), D3(0, 0, -1), -INFINITY, 2, 2},
        {"the diagonal's end at corner 2", D3(1, 1, 1), D3(0, 0, -1), -INFINITY, 2, 2},
        {"just outside edge 0", D3(0.5, -double(band), 1), D3(0, 0, -1), -INFINITY, 0, 1},
        {"just outside edge 1", D3(1.0 + double(band), 0.5, 1), D3(0, 0, -1), -INFINITY, 0, 1},
        {"parallel in the plane", D3(-1, 0.5, 0), D3(1, 0, 0), -INFINITY, 0, 0},
        {"parallel above", D3(-1, 0.5, 1), D3(1, 0, 0), -INFINITY, 0, 0},
        {"behind the origin: pushed", D3(0.3, 0.6, -1), D3(0, 0, -1), -INFINITY, 1, 1},
        {"behind the origin: refused by the window", D3(0.3, 0.6, -1), D3(0, 0, -1), 0.0, 0, 0},
        {"outside", D3(1.5, 0.5, 1), D3(0, 0, -1), -INFINITY, 0, 0},
    };
    // The rows that expect hits all look straight down at the plane z = 0 with a direction of
    // length 1, so t equals the z of the origin and u, v equal its x, y. A ray starting at z = -1
    // therefore expects t = -1.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        for (const unsigned int kernel : {1u, 0u}) {
            SCOPED_TRACE(kernel);
            // The near limit decides about hits behind the origin: minus infinity lets t = -1
            // through, while 0.0 refuses the same hit.
            RayBatch batch(kernel, true, row.tnear);
            batch.add(row.origin, row.direction);
            const std::vector<RecordedHit> hits = trace(mesh, batch);
            ASSERT_EQ(hits.size(), kernel == 1 ? row.edge_hits : row.mt_hits);
            for (const RecordedHit& h : hits) {
                // Unclamped: a band hit lies outside the square by its distance.
                EXPECT_NEAR(h.u, row.origin.x, 1e-6);
                EXPECT_NEAR(h.v, row.origin.y, 1e-6);
                EXPECT_NEAR(h.t, row.origin.z, 1e-6);
            }
            // Only the two diagonal rows expect two hits, one from each half. Both halves must put
            // the hit exactly on the diagonal and at the same t, so these comparisons have no
            // tolerance.
            if (hits.size() == 2) {
                EXPECT_EQ(hits[0].u, hits[0].v);
                EXPECT_EQ(hits[1].u, hits[1].v);
                EXPECT_EQ(hits[0].t, hits[1].t);
            }
            // Picks out the two band rows under the kernel that accepts them. hits[0] exists, as
            // the ASSERT above has checked for one hit. The reported u or v must really lie
            // outside 0 to 1, for instance v near -4e-7, and not be moved back onto the edge.
            if (kernel != 1 && row.mt_hits == 1 && row.edge_hits == 0) {
                EXPECT_TRUE(hits[0].u < 0.0 || hits[0].u > 1.0 || hits[0].v < 0.0 || hits[0].v > 1.0);
            }
        }
    }
}

TEST(OsdMeshIntersect, MotionNeedsBothTheQueryAndTheMesh)
{
    // The plane z = time with velocities; z = 0 always without.
    struct Case {
        bool velocities;
        unsigned int motion_mode;
        // With velocity (0, 0, 1) the quad stands at z = 2 at time 2, so a ray from z = 5
        // downwards meets it at t = 3. Without motion it stays at z = 0 and t is 5.
        double t_at_time_2;
    } cases[] = {{false, 0, 5.0}, {false, 1, 5.0}, {true, 0, 5.0}, {true, 1, 3.0}};
    CtxEvalShaders shaders(1);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.velocities);
        SCOPED_TRACE(row.motion_mode);
        OsdMesh mesh;
        set_quads(mesh, UNIT_SQUARE, {0, 1, 2, 3}, row.velocities ? std::vector<F3>(4, F3(0, 0, 1)) : std::vector<F3>());
        // Whether the mesh is animated follows from its velocities alone; the motion mode belongs
        // to the query.
        EXPECT_EQ(mesh.is_animated(), row.velocities);
        // The results must be the same with no shading context and with a real one.
        for (const CtxEval* eval : {&NO_SHADER, &shaders.get_ctx(0)}) {
            for (const unsigned int kernel : {1u, 0u}) {
                RayBatch batch(kernel);
                // The third argument is the time of the ray. One batch holds times 2 and -0.5, so
                // a moving quad has to be placed for each ray separately and also before time 0.
                batch.add(D3(0.2, 0.7, 5), D3(0, 0, -1), 2.0);
                batch.add(D3(0.7, 0.2, 5), D3(0, 0, -1), -0.5);
                const std::vector<RecordedHit> hits = trace(mesh, batch, 0, row.motion_mode, *eval);
                ASSERT_EQ(hits.size(), 2u);
                EXPECT_NEAR(hits[0].t, row.t_at_time_2, 1e-6);
                // At time -0.5 the moving quad is at z = -0.5, hence 5.5. The expected t of the
                // first ray tells whether the row moves at all.
                EXPECT_NEAR(hits[1].t, row.t_at_time_2 == 5.0 ? 5.0 : 5.5, 1e-6);
                EXPECT_NEAR(hits[0].u, 0.2, 1e-6);
                EXPECT_NEAR(hits[1].v, 0.2, 1e-6);
            }
        }
    }
}

// ---- Frustum ---------------------------------------------------------------------

TEST(OsdMeshFrustum, EachModeCountsFlagsOrMarks)
{
    // The shapes differ in how their corners lie to the query volume. The test gets by with few of
    // them because the modes give different answers for the same shape: across overlaps but is not
    // contained.
    const std::vector<F3> inside = {F3(0.1f, 0.1f, 0), F3(0.9f, 0.1f, 0), F3(0.9f, 0.9f, 0), F3(0.1f, 0.9f, 0)};
    const std::vector<F3> across = {F3(0.5f, 0.5f, 0), F3(3, 0.5f, 0), F3(3, 3, 0), F3(0.5f, 3, 0)};
    const std::vector<F3> outside = {F3(2, 0, 0), F3(3, 0, 0), F3(3, 1, 0), F3(2, 1, 0)};
    // Every plane has a corner inside, yet the quad misses the box.
    const std::vector<F3> near_corner = {F3(3, -0.5f, 0), F3(3.1f, -0.4f, 0), F3(-0.4f, 3.1f, 0), F3(-0.5f, 3, 0)};
    // The inside quad with its fourth corner lifted to z = 1.5. One corner past an end still
    // overlaps, but it is enough to fail containment.
    const std::vector<F3> past_end = {F3(0.1f, 0.1f, 0), F3(0.9f, 0.1f, 0), F3(0.9f, 0.9f, 0), F3(0.1f, 0.9f, 1.5f)};
    struct Case {
        const char* name;
        int32_t mode;
        bool sides;
        std::vector<F3> corners;
        // In modes 0 and 1 a row expects either one hit or the missed flag, not both. The other
        // modes expect neither and are told apart by the point marks.
        int32_t hits;
        bool missed;
    } cases[] = {
        {"overlap: inside", 0, true, inside, 1, false},
        {"overlap: across the boundary", 0, true, across, 1, false},
        {"overlap: every corner outside one side", 0, true, outside, 0, true},
        {"overlap: conservative near a corner", 0, true, near_corner, 1, false},
        {"overlap: past an end plane", 0, true, past_end, 1, false},
        {"contain: inside", 1, true, inside, 1, false},
        {"contain: across the boundary", 1, true, across, 0, true},
        {"contain: past an end plane", 1, true, past_end, 0, true},
        {"contain: no sides, between the ends", 1, false, across, 1, false},
        {"points", 2, true, outside, 0, false},
        {"point cloud vertices", 3, true, inside, 0, false},
        {"another mode", 4, true, inside, 0, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<F3> positions = row.corners;
        positions.push_back(F3(0.5f, 0.5f, 0));  // vertex 4 belongs to no quad
        OsdMesh mesh;
        set_quads(mesh, positions, {0, 1, 2, 3});
        FrustumQuery query(row.mode, row.sides);
        // Marks are indexed by vertex, not by corner, so there must be room for all five vertices
        // before the query runs.
        query.ctx().m_point_marks.set_count(5);
        mesh.intersect_primitive(NO_SHADER, 0, query.ctx());
        EXPECT_EQ(query.ctx().m_hit_count, row.hits);
        EXPECT_EQ(query.ctx().m_missed, row.missed);
        // Modes 2 and 3 mark the corners of the quad and leave vertex 4 alone. The "points" row
        // uses the outside quad, so a mark does not mean that the point lies in the volume.
        const bool marks = row.mode == 2 || row.mode == 3;
        for (unsigned int k = 0; k < 5; ++k) EXPECT_EQ(query.ctx().m_point_marks[k], marks && k < 4 ? 1 : 0) << k;
    }
}

// ---- Oracle and closed surfaces ----------------------------------------------------

TEST(OsdMeshIntersect, BothKernelsAgreeWithADoublePrecisionOracle)
{
    // The seed fixes the numbers of the engine, but the standard leaves the algorithm of the
    // distribution to the library, so exact counts of hits cannot be relied on.
    std::mt19937 random(106);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto point = [&](const double& s) { return D3(unit(random) * s, unit(random) * s, unit(random) * s); };
    // 1000 random (not planar) quads apart from each other.
    std::vector<F3> positions;
    std::vector<uint32_t> indices;
    for (uint32_t k = 0; k < 1000; ++k) {
        const D3 centre = point(10.0);
        for (unsigned int c = 0; c < 4; ++c) {
            const D3 p = centre + point(1.0);
            positions.push_back(F3(float(p.x), float(p.y), float(p.z)));
            // No vertex is shared: quad p owns positions 4p to 4p + 3, which the loop below uses
            // to find its corners again.
            indices.push_back(4 * k + c);
        }
    }
    OsdMesh mesh;
    set_quads(mesh, positions, indices);

    unsigned int compared = 0, hits = 0, behind = 0;
    for (const unsigned int kernel : {1u, 0u}) {
        RayBatch batch(kernel);
        for (uint32_t p = 0; p < 1000; ++p) {
            D3 corner[4];
            // Read back from the stored floats and not from the doubles they were made of, so the
            // oracle and the mesh work on the same corners.
            for (unsigned int c = 0; c < 4; ++c) corner[c] = wide(positions[4 * p + c]);
            batch.clear_rays();
            // One list per half, (0, 1, 2) and then (0, 2, 3), each filled in step with the batch
            // so that the ray number of a hit is also its place in the list.
            std::vector<Oracle> expected[2];
            const D3 centre = (corner[0] + corner[1] + corner[2] + corner[3]) * 0.25;
            for (unsigned int r = 0; r < 30; ++r) {
                // Rays of all kinds: random, aimed at a point of an edge or
                // the diagonal (grazing the boundary), and some whose origin
                // lies past the quad.
                const D3 o = rounded(centre + point(3.0));
                D3 target = centre + point(1.2);
                // Ten of the thirty rays, r = 1, 4 and so on up to 28.
                if (r % 3 == 1) {
                    const unsigned int e = random() % 5;  // 4: the diagonal
                    // Moves the range from -1..1 to 0..1, so the target lies between the two ends.
                    const double s = (unit(random) + 1.0) * 0.5;
                    const D3 a = corner[e == 4 ? 0 : e], b = corner[e == 4 ? 2 : (e + 1) % 4];
                    target = a * (1.0 - s) + b * s;
                }
                D3 d = rounded(target - o);
                // Rays 9, 19 and 29 are turned round, which puts their target near t = -1. Ray 19
                // is also one of those aimed at an edge or the diagonal.
                if (r % 10 == 9) d = d * -1.0;  // the quad behind the origin
                batch.add(o, d);
                expected[0].push_back(exact(corner[0], corner[1], corner[2], o, d));
                expected[1].push_back(exact(corner[0], corner[2], corner[3], o, d));
            }
            mesh.intersect_primitive(NO_SHADER, p, batch.ctx());
            for (unsigned int r = 0; r < 30; ++r) {
                for (unsigned int half = 0; half < 2; ++half) {
                    const Oracle& o = expected[half][r];
                    // So close to an edge, or at so flat an angle, rounding alone can turn a hit
                    // into a miss, so neither answer is held against the kernel.
                    if (o.margin < 1e-5 || o.cosine < 0.05) continue;  // on an edge, or grazing
                    ++compared;
                    // The halves of a bent quad can both be hit by one ray, so a hit is matched by
                    // ray, half and t together. The diagonal u = v belongs to both halves. The
                    // loose 1e-3 only selects the hit; its t is checked more tightly below.
                    const auto found =
                        std::find_if(batch.recorder.hits.begin(), batch.recorder.hits.end(), [&](const RecordedHit& h) {
                            return h.ray == r && (half == 0 ? h.v <= h.u : h.v >= h.u) &&
                                   std::fabs(h.t - o.t) < 1e-3 * std::max(1.0, std::fabs(o.t));
                        });
                    const bool found_hit = found != batch.recorder.hits.end();
                    // Works both ways: a hit of the oracle must have been recorded, and a miss
                    // must have no recorded hit that fits.
                    ASSERT_EQ(found_hit, o.hit) << kernel << " " << p << " " << r << " " << half;
                    if (!o.hit) continue;
                    ++hits;
                    behind += o.t < 0.0 ? 1 : 0;
                    // Turns the weights b1 and b2 of the second and third triangle corner into
                    // quad coordinates. Half 0 has its corners at (0,0), (1,0), (1,1), half 1 at
                    // (0,0), (1,1), (0,1). With b1 = 0.5 and b2 = 0.25 that gives (0.75, 0.25) on
                    // half 0 and (0.5, 0.75) on half 1.
                    const double u = half == 0 ? o.b1 + o.b2 : o.b1;
                    const double v = half == 0 ? o.b2 : o.b1 + o.b2;
                    EXPECT_NEAR(found->u, u, 1e-5) << kernel << " " << p << " " << r;
                    EXPECT_NEAR(found->v, v, 1e-5) << kernel << " " << p << " " << r;
                    EXPECT_NEAR(found->t, o.t, 1e-5 * std::max(1.0, std::fabs(o.t))) << kernel << " " << p << " " << r;
                }
            }
            // Every hit pushed is one the oracle knows (on either half).
            for (const RecordedHit& h : batch.recorder.hits) {
                const Oracle& lower = expected[0][h.ray];
                const Oracle& upper = expected[1][h.ray];
                // A half that was too close to call above also counts as an explanation, since a
                // kernel may rightly report a hit there.
                const bool known = (lower.hit || lower.margin < 1e-5 || lower.cosine < 0.05) ||
                                   (upper.hit || upper.margin < 1e-5 || upper.cosine < 0.05);
                EXPECT_TRUE(known) << kernel << " " << p << " " << h.ray;
            }
        }
    }
    // Guards against a test that passes by skipping. There are 1000 quads, 30 rays, 2 halves and 2
    // kernels, so 120000 possible comparisons; more than 50000 must have been made, and over a
    // twentieth of those must be hits.
    EXPECT_GT(compared, 50000u);
    EXPECT_GT(hits, compared / 20);
    EXPECT_GT(behind, 0u);
}

// Every ray from inside a closed refined cage leaves through it: rays in
// random directions with either kernel, and rays aimed at points on the
// quads' edges and diagonals and at their corners, where neighbouring quads
// must agree.
TEST(OsdMeshIntersect, NoRayLeavesAClosedRefinedCageUnhit)
{
    Cage cage = cube();
    // Off-centre and uneven, so that the refined quads are not planar.
    cage.positions[7] = F3(1.4f, 1.2f, 1.3f);
    cage.positions[0] = F3(-0.2f, 0.1f, -0.3f);
    Records records(cage);
    OsdMesh mesh;
    records.refine(mesh, 3);
    // Three levels split each of the six faces into 4 * 4 * 4 = 64 quads, 384 in all.
    ASSERT_EQ(mesh.get_primitive_count(), 6u * 64u);
    std::mt19937 random(24);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    CoreArray<unsigned int> corners;
    mesh.get_primitive_indices(corners);
    auto corner = [&](const unsigned int& p, const unsigned int& k) { return wide(cloud.get_position(corners[4 * p + k])); };
    struct Run {
        unsigned int kernel;
        unsigned int target;  // 0 random, 1 on an edge or diagonal, 2 a corner
    } runs[] = {{1, 0}, {0, 0}, {1, 1}, {1, 2}, {0, 2}};
    // Origins stay within 0.1 of this point along each axis. They have to lie inside the cage,
    // because a ray from outside could miss it quite properly.
    const D3 centre(0.55, 0.55, 0.5);
    for (const Run& run : runs) {
        SCOPED_TRACE(run.kernel);
        SCOPED_TRACE(run.target);
        unsigned int missed = 0;
        // The near limit of 0 keeps a hit behind the origin from hiding a gap in front of it.
        RayBatch batch(run.kernel, false, 0.0);
        for (unsigned int round = 0; round < 20; ++round) {
            batch.clear_rays();
            for (unsigned int r = 0; r < 1000; ++r) {
                const D3 o = centre + D3(unit(random), unit(random), unit(random)) * 0.1;
                // A random target may lie inside the cage, so the surface can be met beyond t = 1.
                D3 target = centre + D3(unit(random), unit(random), unit(random));
                const unsigned int p = random() % mesh.get_primitive_count();
                const unsigned int k = random() % 5;  // 4: the diagonal
                if (run.target == 1) {
                    const double s = (unit(random) + 1.0) * 0.5;
                    const D3 a = corner(p, k == 4 ? 0 : k), b = corner(p, k == 4 ? 2 : (k + 1) % 4);
                    target = a * (1.0 - s) + b * s;
                } else if (run.target == 2) {
                    // A k of 4 folds back to corner 0, which is therefore chosen twice as often as
                    // the others.
                    target = corner(p, k % 4);
                }
                batch.add(o, target - o);
            }
            GeometryRaytraceCtx& ctx = batch.ctx();
            // All quads are run with the same context before anything is counted, since a ray has
            // slipped through only when none of the 384 quads stopped it.
            for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) mesh.intersect_primitive(NO_SHADER, p, ctx);
            for (unsigned int r = 0; r < 1000; ++r) missed += batch.hit(r) ? 0 : 1;
        }
        EXPECT_EQ(missed, 0u);
    }
}

} // namespace
