// Rays and frusta against the primitives of a polygon mesh: the reported
// (u, v, t) of triangles and quad halves with both kernels, the distance
// window, tolerance, degenerate cases, motion, the frustum modes, a
// double-precision oracle and closed surfaces that no ray may slip through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "poly_mesh_fixture.h"
#include "poly_ray_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_polymesh/poly_helpers.h"
#include "qd_polymesh/poly_quad_kernels.h"
#include "qd_polymesh/private/poly_sphere_input.h"

namespace {

using namespace poly_fixture;

const CtxEval NO_SHADER;  // no shading context: a shutter of one sample

// Sets just the points, corners and counts; the other settings keep the defaults of Input. The
// vectors are taken by value and moved in, so callers can pass plain lists.
Input polygons(std::vector<F3> positions, std::vector<unsigned int> indices, std::vector<unsigned int> counts)
{
    Input input;
    input.positions = std::move(positions);
    input.indices = std::move(indices);
    input.counts = std::move(counts);
    return input;
}

// With corners at the origin and one unit along x and y, the weights of corners 1 and 2 are x and
// y themselves. A ray through (0.2, 0.3) must therefore report u = 0.2 and v = 0.3.
Input triangle_input() { return polygons({F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0)}, {0, 1, 2}, {3}); }

std::vector<RecordedHit> trace(const PolyMesh& mesh, RayBatch& batch, const unsigned int& primitive = 0,
                               const unsigned int& motion_mode = 0, const CtxEval& eval = NO_SHADER)
{
    // Calls the primitive directly, with no search structure in between. Hits are added to the
    // batch's recorder and the whole list is returned, so a batch traced twice has to be cleared
    // in between. Motion mode 0 means the mesh at rest.
    mesh.intersect_primitive(eval, primitive, batch.ctx(motion_mode));
    return batch.recorder.hits;
}

TEST(PolyMeshIntersect, ATriangleIsHitFromAboveAndBelowWithItsWeights)
{
    PolyMesh mesh;
    set(mesh, triangle_input());
    // Kernel 1 uses edge functions and 0 is Moller-Trumbore. The number 7 names neither and still
    // has to give the same hits.
    for (const unsigned int kernel : {1u, 0u, 7u}) {
        SCOPED_TRACE(kernel);
        RayBatch batch(kernel);
        batch.add(D3(0.2, 0.3, 5), D3(0, 0, -2));  // t in units of D: 2.5
        // Comes from below: no side is culled, and the weights are the same as from above instead
        // of being swapped.
        batch.add(D3(0.2, 0.3, -4), D3(0, 0, 1));
        const std::vector<RecordedHit> hits = trace(mesh, batch);
        ASSERT_EQ(hits.size(), 2u);
        const double distances[2] = {2.5, 4.0};
        for (unsigned int i = 0; i < 2; ++i) {
            EXPECT_EQ(hits[i].ray, i);
            EXPECT_EQ(hits[i].primitive, 0u);
            EXPECT_NEAR(hits[i].u, 0.2, 1e-6);
            EXPECT_NEAR(hits[i].v, 0.3, 1e-6);
            EXPECT_EQ(hits[i].w, 0.0);
            EXPECT_NEAR(hits[i].t, distances[i], 1e-6);
            // What a plain surface hit carries as its medium: opaque, without thickness, and with
            // the largest float as density.
            EXPECT_EQ(hits[i].medium.opacity, 1.0f);
            EXPECT_EQ(hits[i].medium.thickness, 0.0f);
            EXPECT_EQ(hits[i].medium.density, 3.4028235e38f);
            EXPECT_EQ(hits[i].medium.density_diff, F3(0, 0, 0));
        }
    }
}

TEST(PolyMeshIntersect, QuadHalvesReportTheUnitSquareAndTheDiagonalTwice)
{
    Input input = grid(1, 1);
    PolyMesh mesh;
    set(mesh, input);
    // Masked before the comparison, because the info byte also holds the edge bits.
    ASSERT_EQ(mesh.get_primitive_info(0) & PolyMesh::INFO_QUAD, PolyMesh::INFO_QUAD);
    for (const unsigned int kernel : {1u, 0u}) {
        SCOPED_TRACE(kernel);
        RayBatch batch(kernel);
        // In the first half the point is b1 P1 + b2 P2 = (b1 + b2, b2). For (0.75, 0.25) that is
        // b1 = 0.5, b2 = 0.25, reported as u = b1 + b2 = 0.75 and v = b2 = 0.25. In the second
        // half u = b1 and v = b1 + b2.
        batch.add(D3(0.75, 0.25, 1), D3(0, 0, -1));  // the half (P0, P1, P2)
        batch.add(D3(0.25, 0.75, 1), D3(0, 0, -1));  // the half (P0, P2, P3)
        batch.add(D3(0.5, 0.5, 1), D3(0, 0, -1));    // on the diagonal: both halves
        const std::vector<RecordedHit> hits = trace(mesh, batch);
        ASSERT_EQ(hits.size(), 4u);
        // Each row holds u, v and the index of the ray. The last two rows belong to the same ray,
        // once for each half.
        const double expected[4][3] = {{0.75, 0.25, 0}, {0.25, 0.75, 1}, {0.5, 0.5, 2}, {0.5, 0.5, 2}};
        for (unsigned int i = 0; i < 4; ++i) {
            EXPECT_EQ(hits[i].ray, unsigned(expected[i][2]));
            EXPECT_NEAR(hits[i].u, expected[i][0], 1e-6);
            EXPECT_NEAR(hits[i].v, expected[i][1], 1e-6);
            EXPECT_NEAR(hits[i].t, 1.0, 1e-6);
        }
        // Compared exactly: the two halves must agree on the distance along their shared diagonal,
        // not just come close.
        EXPECT_EQ(hits[2].t, hits[3].t);
    }
}

TEST(PolyMeshIntersect, CutTrianglesReportTheirOwnWeights)
{
    // A dart fails the quad test: two cut triangles (0, 1, 3) and (1, 2, 3).
    Input input = polygons({F3(0, 0, 0), F3(0.5f, 0.2f, 0), F3(1, 0, 0), F3(0.5f, 1, 0)}, {0, 1, 2, 3}, {4});
    PolyMesh mesh;
    set(mesh, input);
    ASSERT_EQ(mesh.get_primitive_count(), 2u);
    unsigned int slots[4];
    // The corners are read through the slots of each primitive, so the expected weights hold
    // whichever corner the cut triangle starts with.
    for (unsigned int p = 0; p < 2; ++p) {
        mesh.get_primitive_slots(p, slots);
        const F3 a = input.positions[slots[0]], b = input.positions[slots[1]], c = input.positions[slots[2]];
        // Weights 0.5, 0.25 and 0.25 lie well inside the triangle. A cut triangle reports b1 and
        // b2 of its own corners; nothing is mapped back to the polygon.
        const F3 point = a * 0.5f + b * 0.25f + c * 0.25f;  // b1 = b2 = 0.25
        for (const unsigned int kernel : {1u, 0u}) {
            RayBatch batch(kernel);
            batch.add(D3(point.x, point.y, 2), D3(0, 0, -1));
            const std::vector<RecordedHit> hits = trace(mesh, batch, p);
            ASSERT_EQ(hits.size(), 1u) << p << " " << kernel;
            EXPECT_NEAR(hits[0].u, 0.25, 1e-6);
            EXPECT_NEAR(hits[0].v, 0.25, 1e-6);
            EXPECT_NEAR(hits[0].t, 2.0, 1e-6);
        }
    }
}

TEST(PolyMeshIntersect, AtRestEveryPrimitiveFormGivesTheKernelsOwnHitsBitForBit)
{
    // A direct triangle, a dart cut into two triangles and a quad, each
    // traced as one batch of rays through its corners, its edge midpoints,
    // its centre and points just outside: the mesh must push exactly what
    // the kernels give on the stored corners, in ray order.
    const std::vector<F3> corners = {F3(0, 0, 0),       F3(1, 0, 0),       F3(0, 1, 0),     // triangle
                                     F3(2, 0, 0),       F3(2.5f, 0.2f, 0), F3(3, 0, 0),     // dart
                                     F3(2.5f, 1, 0),                                        //
                                     F3(4, 0, 0.25f),   F3(5, 0, 0),       F3(5, 1, 0.25f), // quad
                                     F3(4, 1, 0)};
    Input input = polygons(corners, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {3, 4, 4});
    PolyMesh mesh;
    set(mesh, input);
    // Three polygons but four primitives: the triangle is 0, the two halves of the dart are 1 and
    // 2, and the quad is 3.
    ASSERT_EQ(mesh.get_primitive_count(), 4u);
    ASSERT_EQ(mesh.get_primitive_info(0) & PolyMesh::INFO_DIRECT, PolyMesh::INFO_DIRECT);
    ASSERT_EQ(mesh.get_primitive_info(1) & PolyMesh::INFO_DIRECT, 0u);
    ASSERT_EQ(mesh.get_primitive_info(3) & PolyMesh::INFO_QUAD, PolyMesh::INFO_QUAD);
    std::mt19937 random(219);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) {
        unsigned int slots[4];
        const unsigned int n = mesh.get_primitive_slots(p, slots);
        poly_quad_kernels::Quad quad;
        // Reads the corners in the order of the primitive's slots. The kernels have to start from
        // the same corner as the mesh, or u and v would be those of a rotated triangle.
        for (unsigned int c = 0; c < n; ++c) quad.p[c] = corners[mesh.get_topology().polygon_vertex_indices.get(slots[c])];
        // Derives the edge vectors from the corners, so it must follow the loop that fills them;
        // e1 and e2 go into the Moller-Trumbore call below.
        quad.set_edges();
        std::vector<F3> targets;
        F3 centre(0, 0, 0);
        for (unsigned int c = 0; c < n; ++c) {
            // Corners and midpoints alternate, filling targets 0 to 2n - 1. The centre is
            // therefore target 2n, the ray that must hit for certain, and the n points just
            // outside come after it.
            targets.push_back(quad.p[c]);
            targets.push_back((quad.p[c] + quad.p[(c + 1) % n]) * 0.5f);
            centre = centre + quad.p[c] * (1.0f / float(n));
        }
        targets.push_back(centre);
        // Pushes each corner outwards by a millionth of its distance from the centre, which is
        // close to the rounding of floats at these coordinates.
        for (unsigned int c = 0; c < n; ++c) targets.push_back(quad.p[c] + (quad.p[c] - centre) * 1e-6f);
        for (const unsigned int kernel : {1u, 0u}) {
            SCOPED_TRACE(testing::Message() << "primitive " << p << " kernel " << kernel);
            RayBatch batch(kernel);
            std::vector<RecordedHit> expected;
            for (const F3& target : targets) {
                // Origins lie 1 to 3 units above the target and up to 1 unit to the side. As d is
                // the full way from o to the target, hits come out near t = 1.
                const F3 o = target + F3(unit(random), unit(random), 2.0f + unit(random));
                const F3 d = target - o;
                // Taken before the ray is added, so it is the index the new ray is about to get.
                const unsigned int ray = unsigned(batch.world.size());
                // Going from float to double is exact, so the batch holds the very values the
                // direct kernel call uses.
                batch.add(D3(o.x, o.y, o.z), D3(d.x, d.y, d.z));
                // Builds the record the mesh is expected to make. The quad kernel may call it
                // twice for one ray, once for each half, and the order of those calls is part of
                // the comparison.
                const auto push = [&](const float& u, const float& v, const float& t) {
                    expected.push_back({ray, p, double(u), double(v), 0.0, double(t), GeometryMediumDescriptor()});
                };
                PolyTriangleHit hit;
                if (n == 4)
                    kernel == 1 ? poly_quad_kernels::intersect_quad<true>(quad, o, d, false, push)
                                : poly_quad_kernels::intersect_quad<false>(quad, o, d, false, push);
                else if (kernel == 1 ? poly_quad_kernels::edge_function(quad.p[0], quad.p[1], quad.p[2], o, d, hit)
                                     : poly_quad_kernels::moller_trumbore(quad.p[0], quad.e1[0], quad.e2[0], o, d, hit))
                    push(hit.b1, hit.b2, hit.t);
            }
            const std::vector<RecordedHit> hits = trace(mesh, batch, p);
            // Rounded rays may pass beside a corner or an edge; the centre is hit.
            EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [&](const RecordedHit& h) { return h.ray == 2 * n; }));
            // A differing count ends the test before the loop can read past the shorter list.
            ASSERT_EQ(hits.size(), expected.size());
            for (size_t i = 0; i < hits.size(); ++i) {
                // Exact comparisons on purpose: one more rounding step on the way from the kernel
                // to the recorder would already fail here.
                EXPECT_EQ(hits[i].ray, expected[i].ray) << i;
                EXPECT_EQ(hits[i].primitive, p) << i;
                EXPECT_EQ(hits[i].u, expected[i].u) << i;
                EXPECT_EQ(hits[i].v, expected[i].v) << i;
                EXPECT_EQ(hits[i].t, expected[i].t) << i;
            }
        }
    }
}

TEST(PolyMeshIntersect, HitsBehindTheOriginArePushedAndTheWindowRefusesThem)
{
    PolyMesh mesh;
    set(mesh, triangle_input());
    for (const unsigned int kernel : {1u, 0u}) {
        SCOPED_TRACE(kernel);
        // The ray starts at z = -1 and points down, so the plane z = 0 lies at t = -1. The
        // primitive reports that hit; dropping it is left to the distance window.
        RayBatch open(kernel);  // window from -inf: the push shows
        open.add(D3(0.2, 0.3, -1), D3(0, 0, -1));
        const std::vector<RecordedHit> hits = trace(mesh, open);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_NEAR(hits[0].t, -1.0, 1e-6);
        // The same ray with a window that begins at 0: nothing is recorded and the ray does not
        // count as hit.
        RayBatch forward(kernel, true, 0.0);
        forward.add(D3(0.2, 0.3, -1), D3(0, 0, -1));
        EXPECT_TRUE(trace(mesh, forward).empty());
        EXPECT_FALSE(forward.hit(0));
    }
}

TEST(PolyMeshIntersect, OnlyMollerTrumboreHitsJustOutsideAnEdge)
{
    PolyMesh mesh;
    set(mesh, triangle_input());
    // 4e-7 outside the edge x + y = 1 and outside the edge x = 0: within the
    // tolerance 2^-20 of the second kernel, outside for the edge functions.
    const D3 origins[] = {D3(0.5 + 4e-7, 0.5, 1), D3(-4e-7, 0.5, 1), D3(0.5, -4e-7, 1)};
    // Each origin makes one weight negative by 4e-7: first 1 - x - y, then x, then y. The
    // tolerance 2^-20 is about 9.5e-7, so the second kernel accepts all three.
    for (const D3& origin : origins) {
        SCOPED_TRACE(origin.x);
        RayBatch edges(1), tolerant(0);
        edges.add(origin, D3(0, 0, -1));
        tolerant.add(origin, D3(0, 0, -1));
        EXPECT_TRUE(trace(mesh, edges).empty());
        EXPECT_EQ(trace(mesh, tolerant).size(), 1u);
    }
    // Beyond the tolerance both miss.
    RayBatch far(0);
    // Ten times as far out: a weight of -4e-6 is beyond -9.5e-7.
    far.add(D3(0.5 + 4e-6, 0.5, 1), D3(0, 0, -1));
    EXPECT_TRUE(trace(mesh, far).empty());
}

TEST(PolyMeshIntersect, ZeroAreaAndParallelRaysNeverHit)
{
    PolyMesh line;
    set(line, polygons({F3(0, 0, 0), F3(1, 0, 0), F3(2, 0, 0)}, {0, 1, 2}, {3}));
    PolyMesh mesh;
    set(mesh, triangle_input());
    for (const unsigned int kernel : {1u, 0u}) {
        SCOPED_TRACE(kernel);
        // Runs only if the collinear triangle was given a primitive; without one there is nothing
        // to intersect.
        if (line.get_primitive_count() == 1) {
            RayBatch batch(kernel);
            // Both rays pass exactly through the line at (0.5, 0, 0), one at right angles to the
            // plane z = 0 and one inside it, and still must not be reported.
            batch.add(D3(0.5, 0, 1), D3(0, 0, -1));
            batch.add(D3(0.5, 1, 0), D3(0, -1, 0));
            EXPECT_TRUE(trace(line, batch).empty());
        }
        RayBatch batch(kernel);
        // These rays run at right angles to the triangle's normal, so the division that gives t
        // would have a zero below it. The one in the plane even passes over the triangle itself.
        batch.add(D3(-1, 0.3, 0), D3(1, 0, 0));  // in the plane
        batch.add(D3(-1, 0.3, 1), D3(1, 0, 0));  // above it
        // A NaN in the origin spreads into the computed values, and comparisons with NaN are
        // false, so the tests have to be written in a way that turns this into a miss.
        batch.add(D3(0.2, 0.3, std::nan("")), D3(0, 0, -1));
        EXPECT_TRUE(trace(mesh, batch).empty());
    }
}

TEST(PolyMeshIntersect, MovingMeshesAreHitAtRestWithoutTimesAndAtEachRaysTimeWithThem)
{
    Input input = triangle_input();
    // One velocity for each of the three points, which is what makes the mesh count as animated.
    input.velocities.assign(3, F3(0, 0, 1));  // the plane z = time
    PolyMesh mesh;
    set(mesh, input);
    ASSERT_TRUE(mesh.is_animated());
    CtxEvalShaders shaders(1);
    // Repeated with and without a shading context, since the time must come from the ray in either
    // case.
    for (const CtxEval* eval : {&NO_SHADER, &shaders.get_ctx(0)}) {
        for (const unsigned int kernel : {1u, 0u}) {
            SCOPED_TRACE(kernel);
            RayBatch batch(kernel);
            // The last argument is the ray's time. At time 2 the plane has moved to z = 2, so a
            // ray from z = 5 hits at t = 3. At time -0.5 it is at z = -0.5, giving t = 5.5.
            batch.add(D3(0.2, 0.3, 5), D3(0, 0, -1), 2.0);
            batch.add(D3(0.2, 0.3, 5), D3(0, 0, -1), -0.5);
            // In motion mode 0 the times are ignored: both rays meet the resting plane z = 0 at t
            // = 5.
            std::vector<RecordedHit> hits = trace(mesh, batch, 0, 0, *eval);
            ASSERT_EQ(hits.size(), 2u);
            EXPECT_NEAR(hits[0].t, 5.0, 1e-6);
            EXPECT_NEAR(hits[1].t, 5.0, 1e-6);
            // The recorder keeps adding, so without this the second trace would return four hits.
            batch.recorder.hits.clear();
            hits = trace(mesh, batch, 0, 1, *eval);
            ASSERT_EQ(hits.size(), 2u);
            EXPECT_NEAR(hits[0].t, 3.0, 1e-6);
            EXPECT_NEAR(hits[1].t, 5.5, 1e-6);
            EXPECT_NEAR(hits[0].u, 0.2, 1e-6);
        }
    }
}

// ---- Frustum ----------------------------------------------------------------------

TEST(PolyMeshFrustum, EachModeCountsFlagsOrMarks)
{
    // In the overlap mode a primitive is refused when all its corners lie outside the same plane.
    // Corners at z = -2, 2 and 2 are each beyond a cap, but not the same one, so that row is a
    // hit. The contain mode asks for each corner to be inside.
    struct Case {
        const char* name;
        int32_t mode;
        // Without side planes only the caps limit the query, which is why corners at x = 50 pass.
        bool sides;
        std::vector<F3> corners;
        int32_t hits;
        // In modes 0 and 1 a primitive either raises the hit count or sets this flag. The marking
        // modes and the unknown mode do neither, so their rows expect 0 and false.
        bool missed;
    } cases[] = {
        {"overlap: every corner outside one side", 0, true, {F3(2, 0, 0), F3(3, 0, 0), F3(2, 1, 0)}, 0, true},
        {"overlap: across the boundary", 0, true, {F3(0.5f, 0.5f, 0), F3(3, 0.5f, 0), F3(0.5f, 3, 0)}, 1, false},
        {"overlap: inside", 0, true, {F3(0.1f, 0.1f, 0), F3(0.9f, 0.1f, 0), F3(0.1f, 0.9f, 0)}, 1, false},
        {"overlap: beyond a cap", 0, true, {F3(0.1f, 0.1f, 2), F3(0.9f, 0.1f, 2), F3(0.1f, 0.9f, 2)}, 0, true},
        {"overlap: through both caps", 0, true, {F3(0.1f, 0.1f, -2), F3(0.9f, 0.1f, 2), F3(0.1f, 0.9f, 2)}, 1, false},
        {"contain: across the boundary", 1, true, {F3(0.5f, 0.5f, 0), F3(3, 0.5f, 0), F3(0.5f, 3, 0)}, 0, true},
        {"contain: inside", 1, true, {F3(0.1f, 0.1f, 0), F3(0.9f, 0.1f, 0), F3(0.1f, 0.9f, 0)}, 1, false},
        {"contain: past a cap", 1, true, {F3(0.1f, 0.1f, 0), F3(0.9f, 0.1f, 0), F3(0.1f, 0.9f, 1.5f)}, 0, true},
        {"contain: a NaN corner", 1, true, {F3(0.1f, 0.1f, 0), F3(0.9f, 0.1f, 0), F3(NAN, 0.9f, 0)}, 0, true},
        {"no sides: the caps decide", 0, false, {F3(50, 50, 0), F3(60, 50, 0), F3(50, 60, 0)}, 1, false},
        {"no sides: beyond a cap", 0, false, {F3(50, 50, 3), F3(60, 50, 3), F3(50, 60, 3)}, 0, true},
        {"no sides, contain", 1, false, {F3(50, 50, 0), F3(60, 50, 0), F3(50, 60, 0.5f)}, 1, false},
        {"points", 2, true, {F3(9, 9, 9), F3(1, 0, 0), F3(0, 1, 0)}, 0, false},
        {"point cloud vertices", 3, true, {F3(9, 9, 9), F3(1, 0, 0), F3(0, 1, 0)}, 0, false},
        {"another mode", 4, true, {F3(0.1f, 0.1f, 0), F3(0.9f, 0.1f, 0), F3(0.1f, 0.9f, 0)}, 0, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Input input;
        input.positions = row.corners;
        input.positions.push_back(F3(0, 0, 0));  // point 3 belongs to no primitive
        input.indices = {0, 1, 2};
        input.counts = {3};
        CoreLogCapture log;  // the NaN corner is warned about
        PolyMesh mesh;
        set(mesh, input);
        FrustumQuery query(row.mode, row.sides);
        // Room for all four points, so that point 3, which no primitive uses, can be seen to stay
        // unmarked.
        query.ctx().m_point_marks.set_count(4);
        mesh.intersect_primitive(NO_SHADER, 0, query.ctx());
        EXPECT_EQ(query.ctx().m_hit_count, row.hits);
        EXPECT_EQ(query.ctx().m_missed, row.missed);
        // Marking does not depend on the position: point 0 at (9, 9, 9) is marked like the others,
        // because it is a corner of the primitive.
        const bool marks = row.mode == 2 || row.mode == 3;
        for (unsigned int k = 0; k < 4; ++k)
            EXPECT_EQ(query.ctx().m_point_marks[k], marks && k < 3 ? 1 : 0) << k;
    }
}

TEST(PolyMeshFrustum, PointModesMarkOnlyThePointsTheMarksHold)
{
    PolyMesh mesh;
    set(mesh, grid(1, 1));
    FrustumQuery query(2);
    // The quad also uses points 2 and 3, which have no place in the array. The marks must be
    // checked against its size before they are written.
    query.ctx().m_point_marks.set_count(2);  // room for points 0 and 1 only
    mesh.intersect_primitive(NO_SHADER, 0, query.ctx());
    EXPECT_EQ(query.ctx().m_point_marks[0], 1);
    EXPECT_EQ(query.ctx().m_point_marks[1], 1);
    // An empty array has to stay empty: marking never makes it grow.
    FrustumQuery none(3);  // no marks at all
    mesh.intersect_primitive(NO_SHADER, 0, none.ctx());
    EXPECT_EQ(none.ctx().m_point_marks.get_count(), 0u);
}

// ---- Oracle and closed surfaces ----------------------------------------------------

TEST(PolyMeshIntersect, BothKernelsAgreeWithADoublePrecisionOracle)
{
    // One generator feeds the meshes and the rays in turn, so adding or removing a draw changes
    // all the values after it.
    std::mt19937 random(103);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto point = [&](const double& s) { return D3(unit(random) * s, unit(random) * s, unit(random) * s); };
    // 1000 triangles and 1000 planar convex quads, apart from each other.
    Input input;
    input.names = {"default"};
    // Rounding the corners to floats moves them slightly off their plane. With the quad test off
    // they are not cut for that, which keeps one primitive for each polygon: primitive p is
    // polygon p, and the count is 2000.
    input.quad_test = false;
    for (unsigned int k = 0; k < 2000; ++k) {
        const unsigned int first = unsigned(input.positions.size());
        const D3 centre = point(10.0);
        if (k < 1000) {
            for (unsigned int c = 0; c < 3; ++c) {
                const D3 p = centre + point(1.0);
                input.positions.push_back(F3(float(p.x), float(p.y), float(p.z)));
            }
            input.indices.insert(input.indices.end(), {first, first + 1, first + 2});
            input.counts.push_back(3);
            continue;
        }
        // A planar quad in a random plane: corners at rising angles.
        D3 x = point(1.0);
        x = x * (1.0 / std::sqrt(x.dot(x)));
        D3 y = x.cross(point(1.0));
        y = y * (1.0 / std::sqrt(y.dot(y)));
        double angle = unit(random) * 3.14159;
        for (unsigned int c = 0; c < 4; ++c) {
            // Steps lie between 0.5 and 1.5, so four of them come to at most 6, less than 2 pi,
            // and the corners go round the centre once without overtaking the first.
            angle += 1.0 + unit(random) * 0.5;  // four steps below 2 pi
            const double radius = 0.75 + 0.25 * unit(random);
            const D3 p = centre + x * (radius * std::cos(angle)) + y * (radius * std::sin(angle));
            input.positions.push_back(F3(float(p.x), float(p.y), float(p.z)));
        }
        input.indices.insert(input.indices.end(), {first, first + 1, first + 2, first + 3});
        input.counts.push_back(4);
    }
    PolyMesh mesh;
    set(mesh, input);
    ASSERT_EQ(mesh.get_primitive_count(), 2000u);

    unsigned int compared = 0, hits = 0;
    for (const unsigned int kernel : {1u, 0u}) {
        RayBatch batch(kernel);
        for (unsigned int p = 0; p < 2000; ++p) {
            unsigned int slots[4];
            const unsigned int n = mesh.get_primitive_slots(p, slots);
            D3 corner[4];
            // Takes the corners in slot order, from the floats stored in the input and not from
            // the doubles they were made from, so the oracle judges the same triangle as the
            // kernels.
            for (unsigned int c = 0; c < n; ++c) corner[c] = wide(input.positions[input.indices[slots[c]]]);
            batch.clear_rays();
            // One list for each half: (0, 1, 2) and, for quads, (0, 2, 3). They are indexed by the
            // ray, so both are filled in the order in which rays are added.
            std::vector<Oracle> expected[2];
            const D3 centre = (corner[0] + corner[1] + corner[2]) * (1.0 / 3.0);
            for (unsigned int r = 0; r < 25; ++r) {
                // Floats, so that the oracle sees the ray the kernels see.
                const D3 o = rounded(centre + point(3.0));
                // Targets spread over a box somewhat wider than the shape, which gives a mix of
                // hits and misses.
                const D3 target = centre + point(1.2);
                const D3 d = rounded(target - o);
                batch.add(o, d);
                expected[0].push_back(exact(corner[0], corner[1], corner[2], o, d));
                if (n == 4) expected[1].push_back(exact(corner[0], corner[2], corner[3], o, d));
            }
            mesh.intersect_primitive(NO_SHADER, p, batch.ctx());
            for (unsigned int r = 0; r < 25; ++r) {
                for (unsigned int half = 0; half < (n == 4 ? 2u : 1u); ++half) {
                    const Oracle& o = expected[half][r];
                    // Close to an edge or at a grazing angle the rounding of floats alone can turn
                    // a hit into a miss, so those rays are left out.
                    if (o.margin < 1e-5 || o.cosine < 0.05) continue;  // near an edge, or grazing
                    ++compared;
                    const auto found = std::find_if(batch.recorder.hits.begin(), batch.recorder.hits.end(),
                                                    [&](const RecordedHit& h) {
                                                        if (h.ray != r) return false;
                                                        if (n == 3) return true;
                                                        // Tells the halves apart by their reported weights:
                                                        // (0, 1, 2) covers v <= u and (0, 2, 3) covers v >=
                                                        // u. They meet at u = v on the diagonal, which the
                                                        // margin has already ruled out.
                                                        return half == 0 ? h.v <= h.u : h.v >= h.u;
                                                    });
                    const bool found_hit = found != batch.recorder.hits.end();
                    // Works both ways: a hit the oracle does not see fails just like one that is
                    // missing.
                    ASSERT_EQ(found_hit, o.hit) << kernel << " " << p << " " << r << " " << half;
                    if (!o.hit) continue;
                    ++hits;
                    // The oracle gives weights of a triangle, the mesh those of the unit square.
                    // With b1 = 0.5 and b2 = 0.25 the first half reports (0.75, 0.25) and the
                    // second (0.5, 0.75).
                    double u = o.b1, v = o.b2;
                    if (n == 4 && half == 0) u = o.b1 + o.b2;
                    if (n == 4 && half == 1) v = o.b1 + o.b2;
                    // The tolerance is absolute up to a value of 1 and relative above it, as long
                    // distances carry larger rounding errors.
                    EXPECT_NEAR(found->u, u, 1e-5 * std::max(1.0, std::fabs(u))) << kernel << " " << p << " " << r;
                    EXPECT_NEAR(found->v, v, 1e-5 * std::max(1.0, std::fabs(v))) << kernel << " " << p << " " << r;
                    EXPECT_NEAR(found->t, o.t, 1e-5 * std::max(1.0, std::fabs(o.t))) << kernel << " " << p << " " << r;
                }
            }
        }
    }
    // Keeps the filters from emptying the test. At most 2 x (1000 x 25 + 1000 x 2 x 25) = 150000
    // pairs can be compared, so at least two thirds must remain, and more than one in 25 of those
    // must be hits.
    EXPECT_GT(compared, 100000u);
    EXPECT_GT(hits, compared / 25);
}

// Every ray from inside a closed surface leaves through it: 10^5 rays in
// random directions with either kernel, and for the edge-function kernel
// also rays aimed at points on primitive edges (the diagonals included) and
// at their corners, where neighbouring primitives compute the same edge
// values.
void expect_closed(const PolyMesh& mesh, std::mt19937& random, const double& inner_radius)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    // Leads from a slot to its vertex and on to the position as doubles. Neighbouring primitives
    // that name the same vertex get identical coordinates.
    auto corner = [&](const unsigned int& slot) {
        return wide(cloud.get_position(mesh.get_topology().polygon_vertex_indices.get(slot)));
    };
    struct Run {
        unsigned int kernel;
        unsigned int target;  // 0 random, 1 on an edge or diagonal, 2 a corner
        // Rounds of 1000 rays each: 100 rounds make the 10^5 random rays, 30 rounds the aimed
        // ones.
        unsigned int rounds;
    } runs[] = {{1, 0, 100}, {0, 0, 100}, {1, 1, 30}, {1, 2, 30}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.kernel);
        SCOPED_TRACE(run.target);
        unsigned int missed = 0;
        // The window begins at 0, so only hits ahead of the origin count. Without that, a gap in
        // front could be hidden by the hit behind, since the line through an inner point crosses
        // the surface on both sides.
        RayBatch batch(run.kernel, false, 0.0);
        for (unsigned int round = 0; round < run.rounds; ++round) {
            batch.clear_rays();
            for (unsigned int r = 0; r < 1000; ++r) {
                // Origins fill a cube, not a ball: inner_radius is half its side, and its corners
                // are about 1.73 times as far out. For 0.5 that is 0.87, and the surface has to
                // lie outside it.
                const D3 o(unit(random) * inner_radius, unit(random) * inner_radius, unit(random) * inner_radius);
                D3 target(unit(random), unit(random), unit(random));
                if (run.target != 0) {
                    unsigned int slots[4];
                    const unsigned int p = random() % mesh.get_primitive_count();
                    const unsigned int n = mesh.get_primitive_slots(p, slots);
                    // For k < n this picks the edge from corner k to the next. For k = n the ends
                    // are corner 0 and corner n - 2: the diagonal 0-2 of a quad, or once more the
                    // edge 0-1 of a triangle.
                    const unsigned int k = random() % (n + 1);  // n: the diagonal of a quad, else an edge
                    const D3 p0 = corner(slots[k == n ? 0 : k]);
                    const D3 p1 = corner(slots[k == n ? n - 2 : (k + 1) % n]);
                    const double s = (unit(random) + 1.0) * 0.5;
                    // s runs from 0 to 1 along the edge. The corner run ignores it and aims at p0
                    // exactly.
                    target = run.target == 2 ? p0 : p0 * (1.0 - s) + p1 * s;
                }
                batch.add(o, target - o);
            }
            // Taken once the rays are in and kept for all primitives, so a ray counts as hit if
            // any of them stops it.
            GeometryRaytraceCtx& ctx = batch.ctx();
            for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) mesh.intersect_primitive(NO_SHADER, p, ctx);
            for (unsigned int r = 0; r < 1000; ++r) missed += batch.hit(r) ? 0 : 1;
        }
        EXPECT_EQ(missed, 0u);
    }
}

TEST(PolyMeshIntersect, NoRayLeavesAClosedPolySphereUnhit)
{
    // The caller owns the returned mesh, and the null check comes before it is dereferenced.
    std::unique_ptr<PolyMesh> sphere(PolyHelpers::create_poly_sphere(8, 6, D3(1, 1, 1)));
    ASSERT_TRUE(sphere);
    std::mt19937 random(58);
    expect_closed(*sphere, random, 0.5);
}

TEST(PolyMeshIntersect, NoRayLeavesAClosedRandomTriangulatedSurfaceUnhit)
{
    std::mt19937 random(20);
    std::uniform_real_distribution<double> radius(0.6, 1.4);
    PolySphereInput sphere;
    ASSERT_TRUE(make_poly_sphere_input(12, 6, D3(1, 1, 1), sphere));
    Input input;
    // Moves each point along its own radius. The polygons share points by index, so the surface
    // stays closed however uneven it becomes.
    for (const F3& p : sphere.positions) input.positions.push_back(p * float(radius(random)));
    unsigned int first = 0;
    for (const unsigned int& n : sphere.counts) {
        // Points at the first corner of the current polygon. It is valid only because first is
        // advanced by n at the end of each pass, for triangles as well as quads.
        const unsigned int* c = &sphere.indices[first];
        // Quads are cut here along either diagonal at random, as their corners no longer lie in
        // one plane: (0, 1, 2) and (0, 2, 3), or (0, 1, 3) and (1, 2, 3). Both pairs keep the
        // direction of the corners.
        if (n == 3) input.indices.insert(input.indices.end(), {c[0], c[1], c[2]});
        else if (random() % 2) input.indices.insert(input.indices.end(), {c[0], c[1], c[2], c[0], c[2], c[3]});
        else input.indices.insert(input.indices.end(), {c[0], c[1], c[3], c[1], c[2], c[3]});
        first += n;
    }
    // After the cuts there are only triangles, so the number of corners divided by 3 gives the
    // number of polygons.
    input.counts.assign(input.indices.size() / 3, 3);
    PolyMesh mesh;
    set(mesh, input);
    // A smaller cube than for the sphere, since points may now be as close as 0.6 of their old
    // distance. Its corners reach to about 0.35.
    expect_closed(mesh, random, 0.2);
}

// From points inside a closed surface, a ray through each of its vertices
// and through the midpoint of each of its edges (the quad diagonals too)
// leaves through it: the edge-function kernel decides an edge value that
// comes out exactly zero in double precision, so the primitives around a
// vertex or an edge leave no gap between them. The surfaces also stand far
// from the origin, where single-precision products cancel more often.
TEST(PolyMeshIntersect, RaysThroughEveryVertexAndEdgeMidpointOfAClosedSurfaceHit)
{
    // The generator is not reset between surfaces, so each bumpy one gets other radii.
    std::mt19937 random(96);
    std::uniform_real_distribution<double> radius(0.6, 1.4);
    PolySphereInput sphere;
    ASSERT_TRUE(make_poly_sphere_input(16, 9, D3(1, 1, 1), sphere));
    for (const D3 centre : {D3(0, 0, 0), D3(0.25, -0.125, 0.5), D3(1000.5, -2000.25, 300.0)}) {
        for (const bool bumpy : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "centre " << centre.x << " " << centre.y << " " << centre.z
                                              << " bumpy " << bumpy);
            Input input;
            for (const F3& p : sphere.positions) {
                const float r = bumpy ? float(radius(random)) : 1.0f;
                // Scaled and moved in double, then rounded once. Near 2000 floats are about 1.2e-4
                // apart, so the far surface is visibly uneven; it still has no gaps, because
                // polygons share the rounded points.
                input.positions.push_back(F3(float(p.x * r + centre.x), float(p.y * r + centre.y),
                                             float(p.z * r + centre.z)));
            }
            input.indices = sphere.indices;
            input.counts = sphere.counts;
            PolyMesh mesh;
            set(mesh, input);
            const GeometryPointCloud& cloud = *mesh.get_point_cloud();
            auto corner = [&](const unsigned int& slot) {
                return wide(cloud.get_position(mesh.get_topology().polygon_vertex_indices.get(slot)));
            };
            std::vector<D3> targets;
            // Goes over the points themselves, so each vertex is aimed at once, however many
            // primitives meet there.
            for (unsigned int v = 0; v < cloud.get_point_count(); ++v) targets.push_back(wide(cloud.get_position(v)));
            for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) {
                unsigned int slots[4];
                const unsigned int n = mesh.get_primitive_slots(p, slots);
                // An edge between two primitives is added from both sides, which only repeats the
                // ray. The sum of the two corners is formed in double, so the target does not
                // suffer from float rounding.
                for (unsigned int k = 0; k < n; ++k) targets.push_back((corner(slots[k]) + corner(slots[(k + 1) % n])) * 0.5);
                // Quads are intersected as two halves that meet on the diagonal 0-2, so a gap
                // could open there too. Cut triangles have this line among their own edges
                // already.
                if (n == 4) targets.push_back((corner(slots[0]) + corner(slots[2])) * 0.5);
            }
            unsigned int missed = 0, rays = 0;
            // Three origins inside the surface, the centre among them. They meet the same targets
            // at different angles and so give the edge functions different products to cancel.
            for (const D3 offset : {D3(0, 0, 0), D3(0.3, 0.1, -0.2), D3(-0.05, 0.4, 0.15)}) {
                const D3 o = centre + offset;
                // Only the edge-function kernel is held to this, again counting forward hits
                // alone.
                RayBatch batch(1, false, 0.0);
                for (const D3& target : targets) batch.add(o, target - o);
                GeometryRaytraceCtx& ctx = batch.ctx();
                for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) mesh.intersect_primitive(NO_SHADER, p, ctx);
                for (unsigned int r = 0; r < targets.size(); ++r) missed += batch.hit(r) ? 0 : 1;
                rays += unsigned(targets.size());
            }
            // Adds the number of rays to the message, so a failure shows whether a few rays slip
            // through or many.
            EXPECT_EQ(missed, 0u) << "of " << rays;
        }
    }
}

} // namespace
