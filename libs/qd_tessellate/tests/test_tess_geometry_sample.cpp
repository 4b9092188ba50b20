// Samples at hits on the tessellation quads (the triangle and weights of a
// hit, smoothing, zero corner normals, motion), vertex samples, positions
// at a time in the array and one-vertex forms (renormalised when a sample
// is dropped), boxes now and at a time, area estimates and the normal map.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/ctx_eval.h"
#include "tess_fixture.h"

namespace {

using namespace tess_fixture;

const CtxEval NO_SHADER;  // a shutter of one sample

// The defaults put the hit on the mesh at rest. The id is passed on unchecked, so a test may also
// name a primitive past the end.
GeometryFragment fragment(const unsigned int& primitive, const double& u, const double& v, const double& time = 0.0,
                          const double& delta = 0.0)
{
    GeometryFragment f;
    f.set_primitive_id(primitive);
    f.set_uv(u, v);
    f.set_time(time, delta);
    return f;
}

// The corners of one tessellation quad, as vertex indices and as positions in the same order. The
// positions are copies taken at rest, to which a test adds any motion itself.
struct Quad {
    unsigned int q[4];
    F3 p[4];
};

// Corner c of a primitive is entry 4 * primitive + c of the full index list, so primitive 21 reads
// entries 84 to 87. The entries index the positions unchecked: the primitive must exist and belong
// to a tessellated patch, since an untessellated one holds NONE.
Quad quad_of(const Built& b, const unsigned int& primitive, const F3* positions = nullptr)
{
    CoreArray<unsigned int> indices;
    b.base.get_primitive_indices(indices);
    Quad quad;
    for (unsigned int c = 0; c < 4; ++c) {
        quad.q[c] = indices[4 * primitive + c];
        quad.p[c] = (positions ? positions : b.positions())[quad.q[c]];
    }
    return quad;
}

void expect_near(const D3& a, const D3& b, const double& tolerance)
{
    for (unsigned int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << k;
}
D3 w3(const F3& p) { return D3(p.x, p.y, p.z); }

TEST(TessellationMeshGeometrySample, TriangleAndWeightsOfAHit)
{
    Built b(sds_cages::regular_grid(3, false), 2);
    const unsigned int primitive = 21;
    const Quad quad = quad_of(b, primitive);
    // For u > v the weights are 1 - u, u - v and v, so (0.7, 0.2) gives 0.3, 0.5 and 0.2.
    // Otherwise they are 1 - v, u and v - u, so (0.1, 0.6) gives 0.4, 0.1 and 0.5.
    struct Case {
        double u, v;
        unsigned int corners[3];
        double weights[3];
    } cases[] = {
        {0.7, 0.2, {0, 1, 2}, {0.3, 0.5, 0.2}},  // u > v: (P0, P1, P2)
        {0.4, 0.4, {0, 2, 3}, {0.6, 0.4, 0.0}},  // the diagonal takes (P0, P2, P3)
        {0.1, 0.6, {0, 2, 3}, {0.4, 0.1, 0.5}},
        {0.0, 0.0, {0, 2, 3}, {1.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << " " << c.v);
        GeometrySample sample;
        b.geometry.compute_fragment_sample(NO_SHADER, fragment(primitive, c.u, c.v), sample);
        D3 expected(0.0);
        for (unsigned int k = 0; k < 3; ++k) expected = expected + w3(quad.p[c.corners[k]]) * c.weights[k];
        expect_near(sample.get_geometric_position(), expected, 1e-6);
        const bool upper = c.corners[1] == 2;
        // The derivatives follow from the weights. In (P0, P2, P3) the position is (1 - v) P0 + u
        // P2 + (v - u) P3, so its u derivative is P2 - P3 and its v derivative P3 - P0. The other
        // triangle gives P1 - P0 and P2 - P1.
        const F3 du = upper ? quad.p[2] - quad.p[3] : quad.p[1] - quad.p[0];
        const F3 dv = upper ? quad.p[3] - quad.p[0] : quad.p[2] - quad.p[1];
        expect_near(sample.get_geometric_dpdu(), w3(du), 1e-6);
        expect_near(sample.get_geometric_dpdv(), w3(dv), 1e-6);
        // At corner 0 the other weights are zero and the corner's own tangent plane already passes
        // through the hit, so smoothing must not move it.
        if (c.u == 0.0 && c.v == 0.0) {
            expect_near(sample.get_smoothed_position(), w3(quad.p[0]), 1e-6);
        }
    }
}

TEST(TessellationMeshGeometrySample, ZeroCornerNormalAddsNoTangentPlane)
{
    Built b(sds_cages::regular_grid(2, false), 1);
    const unsigned int primitive = 2;
    const Quad quad = quad_of(b, primitive);
    CoreArray<unsigned int> normal_indices;
    CoreArray<F3> normals;
    ASSERT_TRUE(b.geometry.get_normal_map_data(0, normals, normal_indices));
    // This sample has to be taken while all the normals are intact, because the last check
    // compares against it.
    GeometrySample before;
    b.geometry.compute_fragment_sample(NO_SHADER, fragment(primitive, 0.6, 0.3), before);
    // Entry 4 * 2 + 1 is corner 1 of primitive 2. At (0.6, 0.3) its weight is 0.6 - 0.3 = 0.3, so
    // it takes part in the smoothing until its normal is cleared.
    GProbe::normals(b.geometry)[normal_indices[4 * primitive + 1]] = F3(0.0f);
    GeometrySample sample;
    b.geometry.compute_fragment_sample(NO_SHADER, fragment(primitive, 0.6, 0.3), sample);
    const D3 ps = sample.get_smoothed_position();
    // Projecting onto a tangent plane divides by the squared length of the normal, which for the
    // cleared corner would be 0 / 0 unless that corner is left out.
    EXPECT_TRUE(std::isfinite(ps.x) && std::isfinite(ps.y) && std::isfinite(ps.z));
    // Only corners 0 and 2 pull: weights 0.4 and 0.3.
    const D3 pg = sample.get_geometric_position();
    D3 expected = pg;
    for (const auto& [corner, weight] : {std::pair<unsigned int, double>{0, 0.4}, {2, 0.3}}) {
        // Each corner moves the flat hit along its normal by its weight times the distance to its
        // tangent plane. Dividing by the squared length allows normals of any nonzero length. The
        // two remaining weights are not scaled up to make up for corner 1.
        const D3 n = w3(normals[normal_indices[4 * primitive + corner]]);
        expected = expected + n * (weight * (w3(quad.p[corner]) - pg).dot(n) / n.dot(n));
    }
    expect_near(ps, expected, 1e-6);
    // Without this difference the test would also pass on a quad where corner 1 pulled nothing.
    EXPECT_NE(before.get_smoothed_position(), ps);
}

TEST(TessellationMeshGeometrySample, PositionsAtATimeArrayAndVertexForms)
{
    const Cage cage = strip(2);
    Built b(cage, 1);
    b.sds.set_positions_sampling(RUzuzTimeSampling(2, 0.0, 1.0), shift_loader(cage.positions));
    // A second geometry, set only after the source has its two-key sampling, so that its cloud
    // holds both of the samples compared below.
    TessellationMeshGeometry g;
    g.set(b.base, b.sds, nullptr);
    const GeometryPointCloud& cloud = *g.get_point_cloud();
    const F3* s0 = cloud.get_sample_positions(0);
    const F3* s1 = cloud.get_sample_positions(1);
    ASSERT_TRUE(s0 && s1);
    const RUzuzTimeSampling one(0.0), two(2, 0.0, 1.0);
    // Plain linear weights at 0.99995 are 0.00005 and 0.99995. The tolerance of 1e-6 is finer than
    // that gap of 5e-5, so keeping the small sample and dropping it without renormalising would
    // both fail. Times outside the keys take the nearest sample alone.
    struct Case {
        const char* name;
        double time;
        const RUzuzTimeSampling* shutter;
        float w0, w1;  // of samples 0 and 1, renormalised
    } cases[] = {
        {"0.99995: sample 1 alone", 0.99995, &one, 0.0f, 1.0f},
        {"5e-5: sample 0 alone", 5e-5, &one, 1.0f, 0.0f},
        {"middle", 0.25, &one, 0.75f, 0.25f},
        {"before the first sample", -3.0, &one, 1.0f, 0.0f},
        {"after the last sample", 7.0, &one, 0.0f, 1.0f},
        {"shutter, at its second key", 0.99995, &two, 0.0f, 1.0f},
        {"shutter, between keys", 0.5, &two, 0.5f, 0.5f},
    };
    const unsigned int v = b.base.get_patch_vertices_offset();  // an interior vertex
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeometryPositionArray array = TessellationMeshGeometry::get_positions_at_time(cloud, c.time, *c.shutter);
        float weight0 = 0.0f, weight1 = 0.0f;
        // Adding up by source pointer keeps the check independent of the order of the sources and
        // of whether a dropped sample is still listed.
        for (unsigned int s = 0; s < array.get_source_count(); ++s) {
            if (array.get_source(s) == s0) weight0 += array.get_weight(s);
            if (array.get_source(s) == s1) weight1 += array.get_weight(s);
        }
        EXPECT_NEAR(weight0, c.w0, 1e-6f);
        EXPECT_NEAR(weight1, c.w1, 1e-6f);
        const F3 vertex = TessellationMeshGeometry::get_vertex_position_at_time(cloud, v, c.time, *c.shutter);
        for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(vertex[a], array[v][a], 1e-6f);
    }
}

TEST(TessellationMeshGeometrySample, VelocitiesAndTinyTimes)
{
    const Cage cage = strip(2);
    const std::vector<F3> motion(cage.positions.size(), F3(0.0f, 2.0f, 4.0f));
    Built b(cage, 2, motion);
    const unsigned int primitive = 3;
    const Quad rest = quad_of(b, primitive);
    // The expected motion uses the velocities stored for the tessellation vertices, which share
    // their indices with the positions, and not those given for the cage.
    const F3* velocities = b.geometry.get_point_cloud()->get_geometry().m_velocities.get();
    // A time of 5e-9 is expected to act as time 0, and a delta of 1e-9 as no delta at all.
    struct Case {
        double time, delta;
        double at;        // the time the position is taken at
        bool with_delta;  // a position after the delta is set
    } cases[] = {{5e-9, 0.0, 0.0, false}, {0.5, 0.0, 0.5, false}, {0.5, 0.25, 0.5, true}, {-0.5, 1e-9, -0.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " " << c.delta);
        GeometrySample sample;
        b.geometry.compute_fragment_sample(NO_SHADER, fragment(primitive, 0.7, 0.2, c.time, c.delta), sample);
        // The fragment stays at (0.7, 0.2), in the triangle (P0, P1, P2), hence the fixed weights.
        // Corners move in straight lines from rest, and a negative time moves them backwards.
        auto at = [&](const double& t) {
            D3 p(0.0);
            const double w[3] = {0.3, 0.5, 0.2};
            for (unsigned int k = 0; k < 3; ++k)
                p = p + (w3(rest.p[k]) + w3(velocities[rest.q[k]]) * (t == 0.0 ? 0.0 : t)) * w[k];
            return p;
        };
        expect_near(sample.get_geometric_position(), at(c.at), 1e-5);
        EXPECT_EQ((sample.get_flags() & GeometrySample::FLAG_MOTION) != 0, c.with_delta);
        // This is a second position and not a rate: time 0.5 with delta 0.25 gives the hit at time
        // 0.75.
        if (c.with_delta) expect_near(sample.get_geometric_position_dt(), at(c.time + c.delta), 1e-5);
    }
    // A vertex sample at time 0.5 sits at its position plus half its velocity.
    GeometryFragment vertex;
    vertex.set_vertex_id(rest.q[2]);
    vertex.set_time(0.5, 0.0);
    GeometrySample sample;
    b.geometry.compute_fragment_sample(NO_SHADER, vertex, sample);
    expect_near(sample.get_geometric_position(), w3(rest.p[2]) + w3(velocities[rest.q[2]]) * 0.5, 1e-6);
    // The vertex count is the first id past the end. The sample still holds the previous result,
    // so a zero position shows that it was overwritten.
    vertex.set_vertex_id(b.geometry.get_vertex_count());
    b.geometry.compute_fragment_sample(NO_SHADER, vertex, sample);
    EXPECT_EQ(sample.get_geometric_position(), D3(0.0));
}

TEST(TessellationMeshGeometrySample, BoxesAreasAndNormalMapOfValidAndUntessellatedPrimitives)
{
    // Patch 1 is not tessellated; its edge to patch 2 is numbered but only
    // its own: those edge vertices are NaN and widen no box.
    Built b(strip(3, 0.0f), 1,
            {F3(0, 0, 1), F3(0, 0, 1), F3(0, 0, 1), F3(0, 0, 1), F3(0, 0, 1), F3(0, 0, 1), F3(0, 0, 1), F3(0, 0, 1)},
            {CoreString("a"), CoreString("b"), CoreString("c")}, nullptr, {4 + 0});
    ASSERT_EQ(b.base.get_patch_inner_indices()[1], NONE);
    const unsigned int s = b.base.get_sample_count();
    RUzuzBbox3<double> box;
    // Level 1 makes four primitives per patch: 4, 5 and 7 lie in patch 1, while 12 is the first
    // past the three patches. They answer with a zero box and zero area.
    for (const unsigned int primitive : {4u, 5u, 7u, 12u, 99u}) {
        SCOPED_TRACE(primitive);
        b.geometry.compute_primitive_bbox(NO_SHADER, primitive, box);
        EXPECT_EQ(box, RUzuzBbox3<double>(D3(0.0), D3(0.0)));
        b.geometry.compute_primitive_bbox_at(NO_SHADER, primitive, 0.5, box);
        EXPECT_EQ(box, RUzuzBbox3<double>(D3(0.0), D3(0.0)));
        EXPECT_EQ(b.geometry.estimate_primitive_area(NO_SHADER, primitive, RUzuzMatrix4x4<double>()), 0.0);
    }
    const Quad quad = quad_of(b, 9);
    b.geometry.compute_primitive_bbox_at(NO_SHADER, 9, 0.5, box);
    for (unsigned int a = 0; a < 3; ++a) {
        // The velocities point along z with length 1, so at time 0.5 the lower bound rises by 0.5
        // in z and stays put in x and y.
        const double lo = std::min({quad.p[0][a], quad.p[1][a], quad.p[2][a], quad.p[3][a]});
        EXPECT_DOUBLE_EQ(box.min[a], lo + (a == 2 ? 0.5 : 0.0));
    }
    // The box at a time skips the NaN edge vertices.
    const RUzuzBbox3<float> later = b.geometry.get_bbox_at(NO_SHADER, 1.0);
    EXPECT_TRUE(std::isfinite(later.min.x) && std::isfinite(later.max.z));
    EXPECT_FLOAT_EQ(later.min.z, b.geometry.get_bbox().min.z + 1.0f);
    EXPECT_EQ(b.geometry.get_shading_group_bbox(3), RUzuzBbox3<float>(F3(0.0f), F3(0.0f)));
    EXPECT_EQ(b.geometry.estimate_shading_group_area(NO_SHADER, 3, RUzuzMatrix4x4<double>()), 0.0);

    // The prefilled arrays show that a refused map index leaves the caller's arrays at their old
    // size.
    CoreArray<F3> normals(2, F3(7.0f));
    CoreArray<unsigned int> indices(3, 7u);
    EXPECT_FALSE(b.geometry.get_normal_map_data(1, normals, indices));
    EXPECT_EQ(normals.get_count(), 2u);
    EXPECT_EQ(indices.get_count(), 3u);
    ASSERT_TRUE(b.geometry.get_normal_map_data(0, normals, indices));
    EXPECT_EQ(normals.get_count(), GProbe::normals(b.geometry).get_count());
    ASSERT_EQ(indices.get_count(), 4 * b.base.get_primitive_count());
    for (unsigned int c = 0; c < 4; ++c) EXPECT_EQ(indices[4 * 5 + c], NONE);
    // Primitive 9: patch 2 (inner index 1), quad 1 at grid (0, 1).
    const unsigned int g = 1 * s * s + 1;
    EXPECT_EQ(indices[4 * 9 + 0], g);
    EXPECT_EQ(indices[4 * 9 + 1], g + 1);
    EXPECT_EQ(indices[4 * 9 + 2], g + s + 1);
    EXPECT_EQ(indices[4 * 9 + 3], g + s);
}

TEST(TessellationMeshGeometrySample, BoxAtATimeWithoutMotionIsTheBox)
{
    Built b(strip(2), 2);
    // The comparison is exact: with nothing moving, a negative or tiny time must give the very
    // values of the box at rest.
    for (const double t : {0.0, 0.5, -2.0, 1e-9})
        EXPECT_EQ(b.geometry.get_bbox_at(NO_SHADER, t), b.geometry.get_bbox()) << t;
}

TEST(TessellationMeshGeometrySample, AreaEstimatesUnderATransform)
{
    Built b(strip(2, 0.0f), 2, {}, {CoreString("a"), CoreString("b")});
    RUzuzMatrix4x4<double> scale;
    // The surface lies in the xy plane, so its area grows by 2 * 3 = 6. The z scale and the
    // translation must not count, and the mirroring in y must not turn the area negative.
    scale.m[0][0] = 2.0, scale.m[1][1] = -3.0, scale.m[2][2] = 4.0, scale.m[0][3] = 9.0;
    const double area = GProbe::area(b.geometry).z;
    EXPECT_NEAR(b.geometry.estimate_area(NO_SHADER, RUzuzMatrix4x4<double>()), area, 1e-6 * area);
    EXPECT_NEAR(b.geometry.estimate_area(NO_SHADER, scale), 6.0 * area, 1e-5 * area);
    EXPECT_NEAR(b.geometry.estimate_shading_group_area(NO_SHADER, 1, scale), 6.0 * GProbe::group_areas(b.geometry)[1].z,
                1e-5 * area);
    const Quad quad = quad_of(b, 5);
    // The length of the cross product of two edges at corner 0 is the area of a parallelogram, so
    // the quad is taken to be one. Differences of corners carry no translation, which is why the 9
    // does not appear.
    const D3 e1 = w3(quad.p[1] - quad.p[0]), e2 = w3(quad.p[3] - quad.p[0]);
    const D3 n = D3(2 * e1.x, -3 * e1.y, 4 * e1.z).cross(D3(2 * e2.x, -3 * e2.y, 4 * e2.z));
    EXPECT_NEAR(b.geometry.estimate_primitive_area(NO_SHADER, 5, scale), n.length(), 1e-9);
}

}  // namespace
