// The polygon sphere: its counts, winding, normals and uv values, the
// smallest resolution, ellipsoids, and counts that would not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "poly_mesh_fixture.h"
#include "qd_polymesh/poly_helpers.h"
#include "qd_polymesh/poly_neighbourhood.h"
#include "qd_polymesh/private/poly_sphere_input.h"

namespace {

using namespace poly_fixture;

// Builds spheres and ellipsoids around the origin and checks them at two levels: the finished
// PolyMesh from create_poly_sphere, and the raw arrays from make_poly_sphere_input. Both take
// segments around the y axis, then rings from pole to pole, then the three radii. The checks share
// one point order: point 0 is the bottom pole, then come rings - 1 rings of one point per segment,
// then the top pole. Changing that order breaks the index arithmetic in several tests.
typedef RUzuzVec3<double> D3;

TEST(PolySphere, ResolutionsBelowTwoMakeTheSmallestSphere)
{
    // Zero segments and one ring are raised to two of each: two poles and one ring of two points
    // make 4 vertices, and two fans of two triangles make 4 polygons without a quad. The 7 uv
    // values are 2 for the bottom fan, 3 for the ring with its seam repeated, and 2 for the top
    // fan.
    std::unique_ptr<PolyMesh> small(PolyHelpers::create_poly_sphere(0, 1, D3(1, 1, 1)));
    std::unique_ptr<PolyMesh> two(PolyHelpers::create_poly_sphere(2, 2, D3(1, 1, 1)));
    ASSERT_TRUE(small && two);
    EXPECT_EQ(small->get_vertex_count(), 4u);
    EXPECT_EQ(small->get_polygon_count(), 4u);
    EXPECT_EQ(small->get_topology().triangle_count, 4u);
    EXPECT_EQ(small->get_topology().quad_count, 0u);
    CoreArray<RUzuzVec3<float>> uvs;
    CoreArray<unsigned int> uv_indices;
    ASSERT_TRUE(small->get_polygon_uv_map_data(0, uvs, uv_indices, false));
    EXPECT_EQ(uvs.get_count(), 7u);
    CoreArray<unsigned int> a, b;
    small->get_polygon_vertex_indices(a);
    two->get_polygon_vertex_indices(b);
    EXPECT_EQ(to_vector(a), to_vector(b));
    EXPECT_EQ(small->get_hash_key(), two->get_hash_key());
}

TEST(PolySphere, EightByFourIsClosedWoundOutwardWithUnitNormals)
{
    std::unique_ptr<PolyMesh> mesh(PolyHelpers::create_poly_sphere(8, 4, D3(1, 1, 1)));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->get_vertex_count(), 26u);
    EXPECT_EQ(mesh->get_polygon_count(), 32u);
    // Sixteen triangles in the two fans give 6 * 8 indices, and two bands of eight quads give 4 *
    // 8 * 2, together 112.
    EXPECT_EQ(mesh->get_polygon_index_count(), 6u * 8 + 4u * 8 * 2);
    EXPECT_EQ(mesh->get_topology().triangle_count, 16u);
    EXPECT_EQ(mesh->get_topology().quad_count, 16u);
    EXPECT_EQ(mesh->get_shading_group_names().get_count(), 1u);
    EXPECT_EQ(mesh->get_shading_group_names()[0], CoreString("surface"));
    ASSERT_EQ(mesh->get_uv_map_count(), 1u);
    EXPECT_EQ(mesh->get_uv_map_name(0), CoreString("parametric"));
    ASSERT_EQ(mesh->get_normal_map_count(), 1u);
    EXPECT_EQ(mesh->get_normal_map_name(0), CoreString("default"));

    CoreArray<unsigned int> counts, indices;
    mesh->get_polygon_vertex_count(counts);
    mesh->get_polygon_vertex_indices(indices);
    unsigned int first = 0;
    for (unsigned int p = 0; p < counts.get_count(); ++p) {
        SCOPED_TRACE(p);
        // The bottom fan comes first as polygons 0 to 7, then the 16 quads, then the top fan from
        // polygon 24.
        EXPECT_EQ(counts[p], p < 8 || p >= 24 ? 3u : 4u);
        const F3 a = mesh->get_point_cloud()->get_position(indices[first]);
        const F3 b = mesh->get_point_cloud()->get_position(indices[first + 1]);
        const F3 c = mesh->get_point_cloud()->get_position(indices[first + 2]);
        const F3 centre = (a + b + c) * (1.0f / 3.0f);
        // The sphere surrounds the origin, so the centre of the first three corners points
        // outward. A positive product with their cross product means the polygon is wound
        // counterclockwise seen from outside.
        EXPECT_GT((b - a).cross(c - a).dot(centre), 0.0f);
        first += counts[p];
    }
    // Closed and consistently wound: every edge is shared cleanly.
    CoreArray<unsigned int> firsts(counts.get_count());
    for (unsigned int p = 1; p < counts.get_count(); ++p) firsts[p] = firsts[p - 1] + counts[p - 1];
    CoreArray<unsigned int> faces, edges;
    CoreArray<unsigned char> shared;
    compute_polygons_neighbourhood(faces, edges, shared, indices, counts, firsts, 26, nullptr);
    for (unsigned int s = 0; s < shared.get_count(); ++s) EXPECT_EQ(shared[s], 1) << s;

    PolySphereInput input;
    ASSERT_TRUE(make_poly_sphere_input(8, 4, D3(1, 1, 1), input));
    ASSERT_EQ(input.normal_map.m_values.get_count(), 26u);
    // There are as many normals as points and no index list, so normal k belongs to point k.
    EXPECT_TRUE(input.normal_map.m_indices.is_empty());
    for (unsigned int k = 0; k < 26; ++k) {
        const F3& n = input.normal_map.m_values[k];
        EXPECT_NEAR(std::sqrt(n.dot(n)), 1.0f, 1e-6f) << k;
        // On a unit sphere the normal is the position.
        EXPECT_NEAR((n - input.positions[k]).dot(n - input.positions[k]), 0.0f, 1e-12f) << k;
    }
    // Uv: the bottom fan, three rings of nine values, the top fan.
    ASSERT_EQ(input.uv_map.m_values.get_count(), 8u + 3 * 9 + 8);
    // In a fan each triangle has its own pole value in the middle of its segment: 0.5 / 8 = 0.0625
    // for the first and 7.5 / 8 = 0.9375 for the last, value 42. Each ring has nine values because
    // the seam needs both u = 0 and u = 1; values 8 and 16 are those two ends of the first ring.
    EXPECT_EQ(input.uv_map.m_values[0], F3(0.0625f, 0.0f, 0.0f));
    EXPECT_EQ(input.uv_map.m_values[8], F3(0.0f, 0.25f, 0.0f));
    EXPECT_EQ(input.uv_map.m_values[16], F3(1.0f, 0.25f, 0.0f));
    EXPECT_EQ(input.uv_map.m_values[42], F3(0.9375f, 1.0f, 0.0f));
    ASSERT_EQ(input.uv_map.m_indices.get_count(), indices.get_count());
    // Every corner's uv sits at its point's angles: u follows the segment
    // (1 on the seam), v the ring.
    for (unsigned int s = 0; s < indices.get_count(); ++s) {
        const unsigned int point = indices[s];
        const F3 uv = input.uv_map.m_values[input.uv_map.m_indices[s]];
        // Only v is checked at the poles, since u there differs from triangle to triangle.
        if (point == 0 || point == 25) {
            EXPECT_EQ(uv.y, point == 0 ? 0.0f : 1.0f) << s;
            continue;
        }
        // Undoes the point order: point 10 gives ring 9 / 8 + 1 = 2 and segment 1, so its uv must
        // be (0.125, 0.5).
        const unsigned int ring = (point - 1) / 8 + 1, segment = (point - 1) % 8;
        EXPECT_FLOAT_EQ(uv.y, ring / 4.0f) << s;
        EXPECT_TRUE(uv.x == segment / 8.0f || (segment == 0 && uv.x == 1.0f)) << s;
    }
}

TEST(PolySphere, AnEllipsoidScalesItsPointsAndNormals)
{
    PolySphereInput input;
    ASSERT_TRUE(make_poly_sphere_input(8, 4, D3(2, 3, 4), input));
    EXPECT_EQ(input.positions[0], F3(0, -3, 0));
    // The normals are not of unit length here. Each component of the unit sphere's normal is
    // scaled by the product of the other two radii, so the pole on y gets 2 * 4 = 8. With radii of
    // 1 the factors vanish.
    EXPECT_EQ(input.normal_map.m_values[0], F3(0, -8, 0));
    EXPECT_EQ(input.positions[25], F3(0, 3, 0));
    EXPECT_EQ(input.normal_map.m_values[25], F3(0, 8, 0));
    for (unsigned int k = 0; k < 26; ++k) {
        SCOPED_TRACE(k);
        const F3& p = input.positions[k];
        EXPECT_NEAR(p.x * p.x / 4 + p.y * p.y / 9 + p.z * p.z / 16, 1.0f, 1e-6f);
        // The normal runs along the ellipsoid's gradient.
        const F3 gradient(p.x / 4, p.y / 9, p.z / 16);
        const F3 n = input.normal_map.m_values[k];
        // A zero cross product only shows that the two lie on one line; the positive dot product
        // below rules out a normal pointing inward.
        EXPECT_NEAR(n.cross(gradient).dot(n.cross(gradient)), 0.0f, 1e-10f);
        EXPECT_GT(n.dot(gradient), 0.0f);
    }
}

TEST(PolySphere, SegmentZeroSitsAtAngleZeroAndAnglesDoNotDrift)
{
    const unsigned int segments = 1000;
    PolySphereInput input;
    ASSERT_TRUE(make_poly_sphere_input(segments, 3, D3(1, 1, 1), input));
    const double pi = 3.141592653589;
    for (unsigned int r = 1; r < 3; ++r)
        for (unsigned int s = 0; s < segments; ++s) {
            // Each reference angle is computed directly from its index, so no rounding builds up
            // over the 1000 segments. The shortened pi is off by less than 1e-12, far below the
            // tolerance.
            const double theta = pi * r / 3, phi = 2 * pi * s / segments;
            const F3& p = input.positions[1 + (r - 1) * segments + s];
            ASSERT_NEAR(p.x, -std::sin(theta) * std::sin(phi), 2e-7) << r << " " << s;
            ASSERT_NEAR(p.z, -std::sin(theta) * std::cos(phi), 2e-7) << r << " " << s;
        }
    // The first segment must have x exactly zero, not merely within the tolerance above.
    EXPECT_EQ(std::fabs(input.positions[1].x), 0.0f);
}

TEST(PolySphere, CountsPastThirtyTwoBitsGiveNoMesh)
{
    EXPECT_EQ(PolyHelpers::create_poly_sphere(0xFFFFFFFFu, 3, D3(1, 1, 1)), nullptr);
    // 65536 segments on 65536 inner rings are exactly 2^32 points before the poles are added. In
    // 32 bits that product wraps to 0 and would pass for a tiny mesh.
    EXPECT_EQ(PolyHelpers::create_poly_sphere(65536, 65537, D3(1, 1, 1)), nullptr);
    EXPECT_EQ(PolyHelpers::create_poly_sphere(3, 0xFFFFFFFFu, D3(1, 1, 1)), nullptr);
}

} // namespace
