// Per-point normals against an angle-weighted oracle, area estimates, the
// conversion of normal maps and their expansion per primitive corner.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "poly_mesh_fixture.h"
#include "qd_math/ruzuz_half_float.h"

namespace {

using namespace poly_fixture;

// The oracle works in double, so its own rounding stays far below one step of the 16-bit codes it
// is compared with.
typedef RUzuzVec3<double> D3;

// Encodes a normal one 16-bit code per axis, so that the oracle can be compared with the stored
// point normals code by code.
RUzuzShortNormal code(const D3& n)
{
    RUzuzShortNormal c;
    c.x = RUzuzHalfFloatConverter::convert_float_to_normalized_half(float(n.x));
    c.y = RUzuzHalfFloatConverter::convert_float_to_normalized_half(float(n.y));
    c.z = RUzuzHalfFloatConverter::convert_float_to_normalized_half(float(n.z));
    return c;
}

// Bit 15 is the sign and the lower 15 bits the size, so raw codes just either side of zero lie far
// apart. As signed numbers, neighbours differ by 1: 0x0001 gives 1, 0x8001 gives -1, and both
// 0x0000 and 0x8000 give 0.
int magnitude(const uint16_t& c) { return (c & 0x8000) ? -int(c & 0x7FFF) : int(c & 0x7FFF); }

TEST(PolyMeshNormals, PointNormalsMatchADoubleAngleWeightedOracle)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    for (unsigned int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        // A bumpy grid of quads and triangles (every third quad split).
        Input input;
        const unsigned int w = 6, h = 5;
        for (unsigned int y = 0; y <= h; ++y)
            for (unsigned int x = 0; x <= w; ++x)
                input.positions.push_back(F3(float(x) + jitter(random), float(y) + jitter(random), jitter(random) * 3));
        for (unsigned int y = 0; y < h; ++y)
            for (unsigned int x = 0; x < w; ++x) {
                // In the first cell the corners are 0, 1, 8 and 7, as a row holds w + 1 = 7
                // points. A split cell is cut along the diagonal from a to a + w + 2, and its
                // triangles turn the same way as the quads.
                const unsigned int a = y * (w + 1) + x;
                if ((x + y) % 3 == 0) {
                    input.indices.insert(input.indices.end(), {a, a + 1, a + w + 2, a, a + w + 2, a + w + 1});
                    input.counts.insert(input.counts.end(), {3, 3});
                } else {
                    input.indices.insert(input.indices.end(), {a, a + 1, a + w + 2, a + w + 1});
                    input.counts.push_back(4);
                }
            }
        input.quad_test = false;
        PolyMesh mesh;
        set(mesh, input);
        // The oracle: every primitive's triangles, corner weights 1 - cos in double.
        std::vector<D3> sums(input.positions.size(), D3(0.0));
        CoreArray<unsigned int> corners;
        mesh.get_primitive_indices(corners);
        unsigned int at = 0;
        for (unsigned int i = 0; i < mesh.get_primitive_count(); ++i) {
            const unsigned int n = mesh.get_primitive_edge_count(i);
            // For a triangle the fourth entry is a filler 0. The second row of tris is built from
            // it, but the loop over t ends before reading that row.
            const unsigned int v[4] = {corners[at], corners[at + 1], corners[at + 2], n == 4 ? corners[at + 3] : 0};
            at += n;
            // A quad is cut from corner 0 to corner 2, so these two corners collect a weight from
            // each half, with that half's own normal, while corners 1 and 3 collect one.
            const unsigned int tris[2][3] = {{v[0], v[1], v[2]}, {v[0], v[2], v[3]}};
            for (unsigned int t = 0; t < (n == 4 ? 2u : 1u); ++t) {
                D3 p[3];
                for (unsigned int k = 0; k < 3; ++k) {
                    const F3& q = input.positions[tris[t][k]];
                    p[k] = D3(q.x, q.y, q.z);
                }
                D3 normal = (p[1] - p[0]).cross(p[2] - p[0]);
                // Without unit length here, larger triangles would count for more than their
                // angles.
                normal = normal * (1.0 / std::sqrt(normal.dot(normal)));
                for (unsigned int k = 0; k < 3; ++k) {
                    D3 a = p[(k + 1) % 3] - p[k], b = p[(k + 2) % 3] - p[k];
                    // The weight 1 - cosine grows from 0 at a closed corner through 1 at a right
                    // angle towards 2 at a straight one.
                    const double cosine = a.dot(b) / std::sqrt(a.dot(a) * b.dot(b));
                    sums[tris[t][k]] = sums[tris[t][k]] + normal * (1.0 - cosine);
                }
            }
        }
        const uint16_t* codes = mesh.get_point_cloud()->get_geometry().m_normals.get();
        ASSERT_TRUE(codes);
        for (unsigned int p = 0; p < sums.size(); ++p) {
            const D3 n = sums[p] * (1.0 / std::sqrt(sums[p].dot(sums[p])));
            const RUzuzShortNormal expected = code(n);
            const uint16_t got[3] = {codes[3 * p], codes[3 * p + 1], codes[3 * p + 2]};
            const uint16_t want[3] = {expected.x, expected.y, expected.z};
            // One step is allowed, since a value near the border between two codes may round
            // either way.
            for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(magnitude(got[a]), magnitude(want[a]), 1) << p << " " << a;
        }
    }
}

TEST(PolyMeshNormals, AreaEstimatesOfASquareACubeAndTheCornerWeights)
{
    PolyMesh square;
    set(square, grid(1, 1));
    const RUzuzVec4<float>& a = square.get_geometry_record().area_estimate;
    // x, y and z hold the area as seen along each axis, and w tells where the true area lies
    // between the length of that vector and the sum of its parts. For one flat square both are 1,
    // so w is 0.
    EXPECT_EQ(a, RUzuzVec4<float>(0, 0, 1, 0));
    EXPECT_EQ(square.get_point_cloud()->get_normal(2), F3(0, 0, 1));

    Input box = cube();
    box.names = {"faces"};
    PolyMesh cube_mesh;
    set(cube_mesh, box);
    const RUzuzVec4<float>& c = cube_mesh.get_geometry_record().shading_group_area_estimates[0];
    EXPECT_EQ(c.x, 2.0f);
    EXPECT_EQ(c.y, 2.0f);
    EXPECT_EQ(c.z, 2.0f);
    // L is the length of (2, 2, 2), about 3.464. Opposite faces add up instead of cancelling, so b
    // = 1 is needed to reach the true area of six unit faces.
    EXPECT_NEAR(c.w, 1.0f, 1e-6f);  // 6 = L + b (6 - sqrt(12))
    EXPECT_NEAR(cube_mesh.estimate_area(CtxEval(), RUzuzMatrix4x4<double>()), 6.0, 1e-5);
    // Each corner point weighs three faces at right angles alike.
    const F3 corner = cube_mesh.get_point_cloud()->get_normal(7);
    EXPECT_NEAR(corner.x, 1.0f / std::sqrt(3.0f), 1e-4f);
    EXPECT_NEAR(corner.x, corner.z, 1e-6f);

    // A right angle at A weighs 1 there; the two 45-degree corners 1 - cos 45.
    Input right;
    // Point 3 repeats the position of point 0 but no corner names it, which shows that normals
    // gather by point index and not by position.
    right.positions = {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0), F3(0, 0, 0)};
    right.indices = {0, 1, 2};
    right.counts = {3};
    PolyMesh triangle;
    set(triangle, right);
    EXPECT_EQ(triangle.get_point_cloud()->get_normal(0), F3(0, 0, 1));
    EXPECT_EQ(triangle.get_point_cloud()->get_normal(3), F3(0, 0, 0));  // no primitive: zero
}

GeometryNormalMap normal_map(const std::vector<F3>& values, const std::vector<unsigned int>& indices)
{
    GeometryNormalMap map;
    map.m_name = "n";
    map.m_values.copy_from(values.data(), unsigned(values.size()));
    map.m_indices.copy_from(indices.data(), unsigned(indices.size()));
    return map;
}

// Reads back what the mesh stored for each corner slot. A number below the vertex count names that
// point's normal, the vertex count plus i names own normal i of the map, and NO_INDEX stands for
// the face normal.
std::vector<unsigned int> entries(const PolyMesh& mesh, const unsigned int& map)
{
    std::vector<unsigned int> out;
    const CoreIndexArray& indices = mesh.get_geometry_record().normal_maps[map].indices;
    for (unsigned int s = 0; s < indices.get_count(); ++s) out.push_back(indices.get(s));
    return out;
}

TEST(PolyMeshNormals, NormalMapsPreferThePointThenTheFaceThenOwnNormals)
{
    // A flat grid: the point normal is the face normal, and the point test comes first.
    Input flat = grid(2, 1);
    // Both layouts are covered: 6 values for the 6 points without indices, and one index for each
    // of the 8 corners. The length 2 of the first map's values must not matter, as the direction
    // decides.
    flat.normal_maps = {normal_map(std::vector<F3>(6, F3(0, 0, 2)), {}),
                        normal_map(std::vector<F3>(8, F3(0, 0, 1)), {0, 1, 2, 3, 4, 5, 6, 7})};
    PolyMesh mesh;
    set(mesh, flat);
    ASSERT_EQ(mesh.get_normal_map_count(), 2u);
    for (unsigned int m = 0; m < 2; ++m) {
        EXPECT_EQ(entries(mesh, m), flat.indices) << m;
        EXPECT_EQ(mesh.get_geometry_record().normal_maps[m].normals.get_count(), 0u);
    }

    // A cube whose per-corner map gives each face its normal: all face normals.
    Input box = cube();
    std::vector<F3> faces = {F3(0, 0, -1), F3(0, 0, 1), F3(0, -1, 0), F3(0, 1, 0), F3(-1, 0, 0), F3(1, 0, 0)};
    std::vector<unsigned int> face_of_corner;
    for (unsigned int f = 0; f < 6; ++f) face_of_corner.insert(face_of_corner.end(), 4, f);
    box.normal_maps = {normal_map(faces, face_of_corner)};
    set(mesh, box);
    // At a cube corner the point normal is oblique, so the point test fails and the face test
    // matches in all 24 slots.
    EXPECT_EQ(entries(mesh, 0), std::vector<unsigned int>(24, PolyMesh::NO_INDEX));
    EXPECT_EQ(mesh.get_geometry_record().normal_maps[0].normals.get_count(), 0u);

    // Point 0 of the cube, on two faces, given two value indices of one
    // vector unlike its point normal and both faces: one own normal.
    std::vector<unsigned int> odd(24, 0);
    // Values 1 and 2 are equal under different indices, so sharing has to go by the vector. Value
    // 0 is named by no slot once the loop below has run.
    std::vector<F3> values = {F3(0, 0, -1), F3(1, 1, 0), F3(1, 1, 0)};
    // Corner 0 of face 0 (slot 0) and of face 2 (slot 8) are point 0.
    odd[0] = 1;
    odd[8] = 2;
    for (unsigned int s = 1; s < 24; ++s)
        if (s != 8) odd[s] = PolyMesh::NO_INDEX;
    box.normal_maps = {normal_map(values, odd)};
    set(mesh, box);
    const std::vector<unsigned int> got = entries(mesh, 0);
    EXPECT_EQ(got[0], 8u);  // P + 0
    EXPECT_EQ(got[8], 8u);
    EXPECT_EQ(mesh.get_geometry_record().normal_maps[0].normals.get_count(), 1u);

    // Maps that fit neither layout are dropped and the others move up; a
    // value index beyond the values takes the face normal.
    box.normal_maps = {normal_map({F3(1, 0, 0)}, {0}), normal_map({F3(0, 1, 0)}, std::vector<unsigned int>(24, 5))};
    set(mesh, box);
    // The first map has one value for 8 points and one index for 24 corners, so it goes. The
    // second has its 24 indices and becomes map 0.
    ASSERT_EQ(mesh.get_normal_map_count(), 1u);
    EXPECT_EQ(entries(mesh, 0), std::vector<unsigned int>(24, PolyMesh::NO_INDEX));
    // An empty list removes them all; so does set without maps.
    mesh.set_normal_maps(CoreBasicArray<GeometryNormalMap>(), nullptr);
    EXPECT_EQ(mesh.get_normal_map_count(), 0u);
}

TEST(PolyMeshNormals, ANonPlanarQuadKeepsAValueThatFitsOnlyOneHalf)
{
    Input bent;
    bent.positions = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 1), F3(0, 1, 0)};
    bent.indices = {0, 1, 2, 3};
    bent.counts = {4};
    bent.quad_test = false;
    // This gives (0, -1, 1), whereas the half (0, 2, 3) gives (-1, 0, 1). At point 0 both weigh
    // the same, so its normal points along (-1, -1, 2), and neither the point nor both halves can
    // stand in for the value.
    const F3 half = (F3(1, 0, 0)).cross(F3(1, 1, 1));  // the normal of (0, 1, 2)
    bent.normal_maps = {normal_map({half}, {0, PolyMesh::NO_INDEX, PolyMesh::NO_INDEX, PolyMesh::NO_INDEX})};
    PolyMesh mesh;
    set(mesh, bent);
    EXPECT_EQ(entries(mesh, 0)[0], 4u);  // own normal 0
    EXPECT_EQ(mesh.get_geometry_record().normal_maps[0].normals.get_count(), 1u);
}

TEST(PolyMeshNormals, GetDataExpandsEveryPrimitiveCorner)
{
    Input input = cube();
    input.indices.insert(input.indices.end(), {0, 1, 3});  // a triangle over face 0
    input.counts.push_back(3);
    // 24 slots for the cube and three for the triangle. Slot 1 lies on face 0, slot 5 on face 1,
    // and slot 24 is the triangle's first corner.
    std::vector<unsigned int> indices(27, PolyMesh::NO_INDEX);
    indices[1] = 0;  // an own normal
    indices[5] = 1;
    indices[24] = 2;  // a zero value: the face normal
    std::vector<F3> values = {F3(1, 1, 1), F3(0, 1, 1), F3(0, 0, 0)};
    input.normal_maps = {normal_map(values, indices)};
    PolyMesh mesh;
    set(mesh, input);
    const PolyMeshNormalMap& record = mesh.get_geometry_record().normal_maps[0];
    CoreArray<RUzuzVec3<float>> normals;
    CoreArray<unsigned int> out;
    ASSERT_TRUE(mesh.get_normal_map_data(0, normals, out));
    ASSERT_EQ(out.get_count(), mesh.get_primitive_index_count());
    // Brute force: the normal every primitive corner ends with.
    CoreArray<unsigned int> vertices;
    mesh.get_primitive_indices(vertices);
    unsigned int t = 0;
    for (unsigned int i = 0; i < mesh.get_primitive_count(); ++i) {
        unsigned int slots[4];
        const unsigned int m = mesh.get_primitive_slots(i, slots);
        const F3 c0 = input.positions[vertices[t]];
        // Three corners are enough because each primitive is flat. Coming from unit-cube corners,
        // the result is free of rounding, which the exact comparison below needs.
        F3 face = (input.positions[vertices[t + 1]] - c0).cross(input.positions[vertices[t + 2]] - c0);
        const float length = std::sqrt(face.dot(face));
        face = F3(face.x / length, face.y / length, face.z / length);
        for (unsigned int k = 0; k < m; ++k) {
            const unsigned int entry = record.indices.get(slots[k]);
            F3 expected;
            // NO_INDEX has to be tested first, or it would be taken for the number of a point or
            // of an own normal.
            if (entry == PolyMesh::NO_INDEX) expected = face;
            else if (entry < mesh.get_vertex_count()) expected = mesh.get_point_cloud()->get_normal(entry);
            else {
                const RUzuzShortNormal& c = record.normals[entry - mesh.get_vertex_count()];
                expected = F3(RUzuzHalfFloatConverter::convert_normalized_half_to_float(c.x),
                              RUzuzHalfFloatConverter::convert_normalized_half_to_float(c.y),
                              RUzuzHalfFloatConverter::convert_normalized_half_to_float(c.z));
            }
            // Compares the normals reached through out and not the indices themselves, so the
            // order in which the expansion lays out its normals stays free.
            EXPECT_EQ(normals[out[t + k]], expected) << i << " " << k;
        }
        t += m;
    }
    // One face slot per primitive at most, shared by its corners.
    EXPECT_EQ(out[0], out[3]);

    // For a mesh without primitives normals is emptied while out stays as it was; the 7 put in
    // beforehand would reveal a write.
    PolyMesh empty;
    out.set_count(1);
    out[0] = 7;
    record.get_data(empty, normals, out);
    EXPECT_EQ(normals.get_count(), 0u);
    EXPECT_EQ(out[0], 7u);
}

} // namespace
