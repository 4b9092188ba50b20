// Setting a polygon mesh: primitives and their infos, the quad test, cut
// polygons and the fan with its warning, malformed polygons, support
// records, the primitive-corner expansion, uv and colour maps with their
// compression, the hash key, and who owns the records of copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "poly_mesh_fixture.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/core_hash.h"
#include "qd_base/testing/core_log_capture.h"

namespace {

using namespace poly_fixture;

// In the info byte the bits 4, 8, 16 and 32 show edges 0 to 3. A polygon kept whole shows them
// all: 63 = 1 + 2 + 4 + 8 + 16 + 32 for a quad, and 62, without the 1, for a triangle, which gets
// the bit of edge 3 as well.
TEST(PolyMeshPrimitives, TrianglesQuadsAndTheQuadTest)
{
    struct Case {
        const char* name;
        std::vector<F3> corners;
        bool quad_test;
        // One expected info byte for each primitive, in primitive order. An empty list stands for
        // two cut triangles whose edge bits are left open, so that row does not fix where the cut
        // starts.
        std::vector<uint8_t> infos;
    } cases[] = {
        {"triangle", {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0)}, true, {62}},
        {"square", {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)}, true, {63}},
        {"square without the test", {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)}, false, {63}},
        // Corner 1 pushed inside: two cut triangles, each with its two polygon edges.
        {"dart", {F3(0, 0, 0), F3(0.5f, 0.2f, 0), F3(1, 0, 0), F3(0.5f, 1, 0)}, true, {4 | 8, 4 | 16}},
        {"dart without the test", {F3(0, 0, 0), F3(0.5f, 0.2f, 0), F3(1, 0, 0), F3(0.5f, 1, 0)}, false, {63}},
        {"a corner on a diagonal", {F3(0, 0, 0), F3(0.5f, 0.5f, 0), F3(1, 1, 0), F3(0, 1, 0)}, true, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Input input;
        input.positions = row.corners;
        // Indices simply count up, so corner k, slot k and point k are the same number in each of
        // these one-polygon meshes.
        for (unsigned int k = 0; k < row.corners.size(); ++k) input.indices.push_back(k);
        input.counts = {unsigned(row.corners.size())};
        input.quad_test = row.quad_test;
        PolyMesh mesh;
        set(mesh, input);
        if (row.infos.empty()) {  // fails the test: cut by the triangulation, as two triangles
            EXPECT_EQ(mesh.get_primitive_count(), 2u);
            // A cut triangle carries no direct bits, while the uncut triangle and the quads do. In
            // the dart the hidden edge is the diagonal 1-3: it is the third edge of the first
            // primitive (4 | 8, no 16) and the second edge of the other one (4 | 16, no 8).
            EXPECT_EQ(mesh.get_primitive_info(0) & PolyMesh::INFO_DIRECT, 0);
            continue;
        }
        // Stops here on a wrong count, because the loop below reads one info for each expected
        // value.
        ASSERT_EQ(mesh.get_primitive_count(), row.infos.size());
        for (unsigned int i = 0; i < row.infos.size(); ++i) EXPECT_EQ(mesh.get_primitive_info(i), row.infos[i]) << i;
    }
}

TEST(PolyMeshPrimitives, APentagonShowsOnlyItsOwnEdgesAndShortPolygonsKeepTheirSlots)
{
    Input input;
    for (unsigned int k = 0; k < 5; ++k) {
        const double a = 2.0 * M_PI * k / 5;
        input.positions.push_back(F3(float(std::cos(a)), float(std::sin(a)), 0.0f));
    }
    // Point 5 lies off the pentagon's plane and is named by the short polygons alone, so a corner
    // fetched from a wrong slot shows up as a 5 in the expansion.
    input.positions.push_back(F3(5, 5, 5));
    // Polygons of 0, 1 and 2 corners before and after the pentagon.
    input.indices = {5, 5, 5, 0, 1, 2, 3, 4, 5, 0, 1};
    // The slots add up to 0 + 1 + 2 + 5 + 1 + 2 = 11. The pentagon is polygon 3 and starts at slot
    // 3, so both its id and its slots go wrong if the short polygons before it are skipped instead
    // of counted.
    input.counts = {0, 1, 2, 5, 1, 2};
    input.groups = {0, 0, 0, 1, 0, 0};
    input.names = {"a", "b"};
    PolyMesh mesh;
    set(mesh, input);
    EXPECT_EQ(mesh.get_polygon_count(), 6u);
    EXPECT_EQ(mesh.get_polygon_index_count(), 11u);
    // A polygon of n corners is cut into n - 2 triangles, here 5 - 2 = 3 with 9 corners. The five
    // short polygons add none.
    ASSERT_EQ(mesh.get_primitive_count(), 3u);
    EXPECT_EQ(mesh.get_primitive_index_count(), 9u);
    // (0, 1, 2): edges 0-1 and 1-2; (3, 4, 0): 3-4 and 4-0; (2, 3, 0): 2-3.
    EXPECT_EQ(mesh.get_primitive_info(0), 4 | 8);
    EXPECT_EQ(mesh.get_primitive_info(1), 4 | 8);
    EXPECT_EQ(mesh.get_primitive_info(2), 4);
    // Each of the five polygon edges must be visible in exactly one triangle: 2 + 2 + 1 = 5. The
    // two cuts, 0-2 and 0-3, are each shared by two triangles and stay hidden in both.
    unsigned int edges = 0;
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.get_primitive_polygon_id(i), 3u);
        EXPECT_EQ(mesh.get_primitive_shading_group_index(i), 1u);
        for (unsigned int e = 0; e < 3; ++e) edges += mesh.is_primitive_edge_visible(i, e);
    }
    EXPECT_EQ(edges, 5u);
    CoreArray<unsigned int> corners;
    mesh.get_primitive_indices(corners);
    // Pins the order of the triangles and the corner each starts with. The edge bits count from
    // that first corner, so a triangle rotated to start elsewhere would need other info values.
    EXPECT_EQ(to_vector(corners), (std::vector<unsigned int>{0, 1, 2, 3, 4, 0, 2, 3, 0}));

    // Edge e is the bit 4 << e: clearing edge 1 takes 8 out of 12 and leaves 4. Edge 3 is accepted
    // on a cut triangle too and sets 32, although the triangle has no fourth side.
    mesh.set_primitive_edge_visibility(0, 1, false);
    EXPECT_FALSE(mesh.is_primitive_edge_visible(0, 1));
    EXPECT_EQ(mesh.get_primitive_info(0), 4);
    mesh.set_primitive_edge_visibility(0, 3, true);
    EXPECT_EQ(mesh.get_primitive_info(0), 4 | 32);
    // Primitive 9 of 3 and edge 4 of 0 to 3 are both past the end. Primitive 0 is read back
    // afterwards to show that neither call changed its byte.
    mesh.set_primitive_edge_visibility(9, 0, false);  // out of range: nothing
    mesh.set_primitive_edge_visibility(0, 4, false);
    EXPECT_EQ(mesh.get_primitive_info(0), 4 | 32);
}

TEST(PolyMeshPrimitives, APolygonOnALineIsCutAsAFanAndWarned)
{
    Input input;
    // Five points on the x axis span no area, so whichever three corners are taken make a triangle
    // without area.
    for (unsigned int k = 0; k < 5; ++k) input.positions.push_back(F3(float(k), 0, 0));
    input.indices = {0, 1, 2, 3, 4};
    input.counts = {5};
    for (const bool with_bar : {false, true}) {
        SCOPED_TRACE(with_bar);
        AppTestApp app;
        // The bar's title replaces the mesh's own name at the head of the warning, so both texts
        // are tried. Without a bar the pointer stays null and set gets that null.
        AppProgressBar* bar = with_bar ? app.create_progress_bar("Loading the teapot", false, false) : nullptr;
        CoreLogCapture log(2);
        PolyMesh mesh;
        set(mesh, input, bar);
        // Cutting still yields 5 - 2 = 3 triangles, and all three count as degenerate. The polygon
        // keeps its primitives instead of vanishing from the mesh.
        EXPECT_EQ(mesh.get_degenerate_count(), 3u);
        CoreArray<unsigned int> corners;
        mesh.get_primitive_indices(corners);
        // A fan around corner 0: (0, 1, 2), (0, 2, 3), (0, 3, 4).
        EXPECT_EQ(to_vector(corners), (std::vector<unsigned int>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
        const CoreString expected = CoreString(with_bar ? "Loading the teapot" : "PolyMesh") +
                                    ": the triangulation has detected 3 degenerated triangles\n";
        // Compares the whole list of captured texts, so the three triangles must share a single
        // message with their number in it; one message for each would fail.
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{expected});
        if (bar) bar->destroy();
    }
}

TEST(PolyMeshPrimitives, PolygonsPastTheCornersOrThePointsGetNoPrimitive)
{
    Input input = grid(1, 1);
    input.positions.push_back(F3(2, 0, 0));  // point 4
    // A triangle naming a vertex beyond the points, a good triangle, then a
    // quad running past the corner list.
    input.indices = {0, 1, 9, 1, 4, 2, 0, 1};
    // Polygon 0 has slots 0 to 2 and names point 9 of 5. Polygon 1 has slots 3 to 5 and is good.
    // The quad would need slots 6 to 9, but the list ends after slot 7.
    input.counts = {3, 3, 4};
    input.groups = {0, 7, 0};  // group 7: beyond the names
    PolyMesh mesh;
    set(mesh, input);
    ASSERT_EQ(mesh.get_primitive_count(), 1u);
    // The surviving primitive keeps polygon id 1, its place in the input, not 0, its place among
    // the accepted polygons. Its group number is also returned as given, even though no name
    // belongs to it.
    EXPECT_EQ(mesh.get_primitive_polygon_id(0), 1u);
    EXPECT_EQ(mesh.get_primitive_shading_group_index(0), 7u);
    unsigned int slots[4];
    EXPECT_EQ(mesh.get_primitive_slots(0, slots), 3u);
    EXPECT_EQ(slots[0], 3u);  // the first polygon's slots still count
    // Asking for the box of a group without a name gives a box of zero size at the origin.
    EXPECT_EQ(mesh.get_shading_group_bbox(7), RUzuzBbox3<double>(RUzuzVec3<double>(0.0), RUzuzVec3<double>(0.0)));
    EXPECT_GT(mesh.estimate_area(CtxEval(), RUzuzMatrix4x4<double>()), 0.0);  // the group beyond counts in the mesh
}

TEST(PolyMeshPrimitives, SupportRecordsNameTheLastPrimitiveOfEachVertex)
{
    // Quad 0 becomes primitive 0 and quad 1 primitive 1. The triangle (2, 5, 4) added below is
    // primitive 2 and reuses three of the second quad's points, which gives those points more than
    // one candidate for their record.
    Input input = grid(2, 1);  // points 0..5, quads (0,1,4,3), (1,2,5,4)
    input.positions.push_back(F3(9, 9, 9));  // unused point 6
    input.indices.insert(input.indices.end(), {2, 5, 4});
    input.counts.push_back(3);
    PolyMesh mesh;
    set(mesh, input);
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    ASSERT_TRUE(cloud.has_support());
    struct Expect {
        // The rows follow the rule that the last primitive wins. Point 1 is corner 1 of quad 0 and
        // corner 0 of quad 1, so it holds primitive 1 at (0, 0). Point 4 is in all three and ends
        // as corner 2 of the triangle, at (0, 1).
        unsigned int point;
        // Signed, because -1 marks a point that no primitive uses, such as point 6.
        int primitive;
        float u, v;
    } expected[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {3, 0, 0, 1}, {2, 2, 0, 0}, {5, 2, 1, 0}, {4, 2, 0, 1}, {6, -1, 0, 0}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.point);
        GeometryPointSample sample;
        cloud.get_sample(e.point, sample);
        EXPECT_EQ(sample.primitive_id, e.primitive);
        EXPECT_EQ(sample.u, e.u);
        EXPECT_EQ(sample.v, e.v);
        // For the unused point only the id and the zero weights are checked, not its base
        // geometry.
        if (e.primitive >= 0) {
            EXPECT_EQ(sample.base_geometry, &mesh);
        }
    }
}

TEST(PolyMeshPrimitives, ThePrimitiveCornerExpansionMatchesAWalkOfThePolygons)
{
    // The seed is fixed and the numbers are taken straight from the generator, whose sequence the
    // C++ standard defines, so the polygons come out the same on each platform.
    std::mt19937 random(7);
    Input input;
    for (unsigned int k = 0; k < 40; ++k) {
        const double a = 2.0 * M_PI * k / 40;
        input.positions.push_back(F3(float(std::cos(a)), float(std::sin(a)), float(k % 3) * 0.01f));
    }
    // Convex polygons of 0 to 8 corners over consecutive points of the circle.
    unsigned int start = 0;
    for (unsigned int p = 0; p < 60; ++p) {
        const unsigned int n = random() % 9;
        for (unsigned int k = 0; k < n; ++k) input.indices.push_back((start + k) % 40);
        input.counts.push_back(n);
        // Starts move on by 5 while polygons have up to 8 corners, so neighbours share points. A
        // vertex index alone therefore does not tell which polygon it came from; the slot does.
        start = (start + 5) % 40;
    }
    PolyMesh mesh;
    set(mesh, input);
    // Brute force: every polygon's primitives and their corners through
    // their slots.
    std::vector<unsigned int> walked;
    // slot_base is the first slot of polygon p and primitive the next one not yet walked. Both
    // only move forward, which relies on primitives being stored in polygon order.
    unsigned int slot_base = 0, primitive = 0;
    for (unsigned int p = 0; p < input.counts.size(); ++p) {
        const unsigned int n = input.counts[p];
        while (primitive < mesh.get_primitive_count() && mesh.get_primitive_polygon_id(primitive) == p) {
            unsigned int slots[4];
            const unsigned int m = mesh.get_primitive_slots(primitive, slots);
            for (unsigned int c = 0; c < m; ++c) {
                // A primitive may only name slots of its own polygon, the range from slot_base to
                // slot_base + n - 1.
                EXPECT_GE(slots[c], slot_base);
                EXPECT_LT(slots[c], slot_base + n);
                walked.push_back(input.indices[slots[c]]);
            }
            ++primitive;
        }
        // Advances for polygons of 0, 1 or 2 corners too: they give no primitive, yet their
        // corners still take up slots.
        slot_base += n;
    }
    // Catches primitives out of polygon order: the inner loop would stop at such a one and leave
    // it and those after it unwalked.
    EXPECT_EQ(primitive, mesh.get_primitive_count());
    CoreArray<unsigned int> expanded;
    mesh.get_primitive_indices(expanded);
    EXPECT_EQ(to_vector(expanded), walked);
    EXPECT_EQ(expanded.get_count(), mesh.get_primitive_index_count());
}

GeometryUvMap uv_map(const char* name, const std::vector<F3>& values, const std::vector<unsigned int>& indices)
{
    GeometryUvMap map;
    map.m_name = name;
    map.m_values.copy_from(values.data(), unsigned(values.size()));
    // An empty list leaves the map without indices, which marks it as one value for each point.
    map.m_indices.copy_from(indices.data(), unsigned(indices.size()));
    return map;
}

TEST(PolyMeshMaps, MapsAreAcceptedByTheirCornersOrPointsAndLaterOnesMoveUp)
{
    Input input = grid(1, 1);  // 4 points, 4 corner slots
    input.indices = {0, 1, 3, 2, 1, 2};  // a quad and a short polygon: 6 slots
    input.counts = {4, 2};
    const std::vector<F3> four = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)};
    // A map is kept if it has values and either one index for each of the 6 slots, or no indices
    // and one value for each of the 4 points. The two dropped maps fail on 3 indices and on
    // missing values, so "per point" moves from place 2 to place 1.
    input.uv_maps = {
        uv_map("per corner", four, {0, 1, 2, 4, 0, 1}),  // 4 is beyond the values: no index
        uv_map("neither", {F3(0, 0, 0)}, {0, 0, 0}),       // dropped
        uv_map("per point", four, {}),
        uv_map("no values", {}, {0, 0, 0, 0, 0, 0}),       // dropped
    };
    GeometryColorMap colors;
    colors.m_name = "tint";
    colors.m_values.set_count(2);
    colors.m_values[1] = RUzuzVec4<unsigned char>(255, 0, 0, 255);
    const unsigned int color_indices[6] = {1, 1, 7, 0, 0, 0};
    colors.m_indices.copy_from(color_indices, 6);
    input.color_maps = {colors};
    PolyMesh mesh;
    set(mesh, input);
    ASSERT_EQ(mesh.get_uv_map_count(), 2u);
    EXPECT_EQ(mesh.get_uv_map_name(0), "per corner");
    EXPECT_EQ(mesh.get_uv_map_name(1), "per point");
    EXPECT_FALSE(mesh.is_primitive_uv_mapped(0, 0));  // slot 3 holds no index
    // The arguments are the primitive, then the map. Map 2 does not exist after the drop, and
    // neither does primitive 1, since the polygon of two corners gives none; both simply answer
    // false.
    EXPECT_TRUE(mesh.is_primitive_uv_mapped(0, 1));
    EXPECT_FALSE(mesh.is_primitive_uv_mapped(0, 2));
    EXPECT_FALSE(mesh.is_primitive_uv_mapped(1, 0));

    CoreArray<RUzuzVec3<float>> values;
    CoreArray<unsigned int> indices;
    ASSERT_TRUE(mesh.get_uv_map_data(0, values, indices));
    // Indices come back for primitive corners here: four for the quad and none for the short
    // polygon, with the 4 that pointed past the values turned into NO_INDEX.
    EXPECT_EQ(to_vector(indices), (std::vector<unsigned int>{0, 1, 2, PolyMesh::NO_INDEX}));
    EXPECT_NEAR(values[2].y, 1.0f, 1e-4f);
    // A per-point map shares the vertex indices: with the flag, or none.
    GeometryUvMap out;
    // This call works on polygon corners instead, so it returns all 6 slots, those of the short
    // polygon included.
    ASSERT_TRUE(mesh.get_polygon_uv_map(1, out, true));
    EXPECT_EQ(to_vector(out.m_indices), input.indices);
    ASSERT_TRUE(mesh.get_polygon_uv_map(1, out, false));
    // The same map object is filled again, so the six indices of the call before must be cleared,
    // not left behind.
    EXPECT_EQ(out.m_indices.get_count(), 0u);
    EXPECT_EQ(out.m_name, "per point");
    // A marker value: a failed call has to leave the caller's arrays as they were.
    indices.set_count(1);
    indices[0] = 42;
    EXPECT_FALSE(mesh.get_uv_map_data(2, values, indices));
    EXPECT_EQ(indices[0], 42u);  // untouched

    // Colour indices beyond the values become no index too.
    CoreArray<RUzuzVec4<unsigned char>> color_values;
    ASSERT_TRUE(mesh.get_polygon_color_map_data(0, color_values, indices, true));
    EXPECT_EQ(to_vector(indices), (std::vector<unsigned int>{1, 1, PolyMesh::NO_INDEX, 0, 0, 0}));
    EXPECT_EQ(color_values[1].x, 255);
}

TEST(PolyMeshMaps, AutoCompressionKeepsFloatsFromOneShortEdgeInAHundred)
{
    // 99 triangles with 3 short uv edges, then one polygon of `extra`
    // corners: c = 297 + extra corner slots walked, s = 3 short pairs.
    auto stays_float = [](const unsigned int& extra) {
        Input input;
        std::vector<F3> uvs;
        std::vector<unsigned int> uv_indices;
        // Gives each corner a point and a uv value of its own, so changing one uv value moves a
        // single corner.
        auto corner = [&](const unsigned int& k, const F3& uv) {
            input.positions.push_back(F3(float(k), float(k % 2), float(k % 3)));
            input.indices.push_back(k);
            uv_indices.push_back(k);
            uvs.push_back(uv);
        };
        unsigned int k = 0;
        for (unsigned int t = 0; t < 99; ++t) {
            for (unsigned int c = 0; c < 3; ++c, ++k) corner(k, F3(float(t) / 100.0f, float(c) / 3.0f, 0.0f));
            input.counts.push_back(3);
        }
        for (unsigned int c = 0; c < extra; ++c, ++k) corner(k, F3(0.995f, float(c) / 4.0f, 0.0f));
        input.counts.push_back(extra);
        // Pulls corner 1 of the first three triangles to within 1e-6 of corner 0. That makes one
        // short edge in each; the other two sides stay about 2/3 long in v.
        for (unsigned int t = 0; t < 3; ++t) uvs[3 * t + 1] = uvs[3 * t] + F3(1e-6f, 0, 0);
        input.uv_maps = {uv_map("uv", uvs, uv_indices)};
        PolyMesh mesh;
        // Chosen before the mesh is set, so that it already applies when the maps arrive.
        mesh.set_uv_map_compression_mode(PolyMesh::COMPRESSION_MODE_AUTO);
        set(mesh, input);
        CoreArray<RUzuzVec3<float>> values;
        CoreArray<unsigned int> indices;
        mesh.get_uv_map_data(0, values, indices);
        return values[1].x == uvs[1].x;  // kept exactly: stored as floats
    };
    EXPECT_TRUE(stays_float(2));   // 100 s = c + 1
    EXPECT_TRUE(stays_float(3));   // 100 s = c
    EXPECT_FALSE(stays_float(4));  // 100 s = c - 1: compressed
}

TEST(PolyMeshHash, TheKeyOfTheFiveArraysAndNullWhenEmpty)
{
    Input input = grid(2, 1);
    // One velocity for six points: the mesh stays at rest, yet the key still covers the array.
    input.velocities = {F3(1, 0, 0)};  // not as many as the points: hashed but not used
    input.groups = {1, 0};
    input.names = {"a", "b"};
    PolyMesh mesh;
    set(mesh, input);
    EXPECT_FALSE(mesh.is_animated());
    // Five keys of 16 bytes, in the order positions, velocities, indices, counts, groups, are
    // joined to 80 bytes and hashed again. Swapping two of them would change the result. The
    // lengths are in bytes: 12 for a vector of three floats, 4 for an index.
    Core128BitHashKey keys[5], expected;
    CoreHash::generate_murmur3(input.positions.data(), 12ull * input.positions.size(), keys[0], 0);
    CoreHash::generate_murmur3(input.velocities.data(), 12ull * input.velocities.size(), keys[1], 0);
    CoreHash::generate_murmur3(input.indices.data(), 4ull * input.indices.size(), keys[2], 0);
    CoreHash::generate_murmur3(input.counts.data(), 4ull * input.counts.size(), keys[3], 0);
    CoreHash::generate_murmur3(input.groups.data(), 4ull * input.groups.size(), keys[4], 0);
    unsigned char bytes[80];
    std::memcpy(bytes, keys, 80);
    CoreHash::generate_murmur3(bytes, 80, expected, 0);
    EXPECT_EQ(mesh.get_hash_key(), expected);
    // Names and maps play no part; velocities do.
    Input renamed = input;
    renamed.names = {"x", "y"};
    PolyMesh other;
    set(other, renamed);
    EXPECT_EQ(other.get_hash_key(), expected);
    // An empty array still contributes a key, and it differs from that of the single velocity.
    renamed.velocities.clear();
    set(other, renamed);
    EXPECT_NE(other.get_hash_key(), expected);

    // The null key is expected both from a mesh never set and from one set again with empty input,
    // so the old key must not survive.
    PolyMesh empty;
    EXPECT_EQ(empty.get_hash_key(), CoreHash::null_key());
    set(other, Input());
    EXPECT_EQ(other.get_hash_key(), CoreHash::null_key());
    EXPECT_EQ(other.get_vertex_count(), 0u);
    EXPECT_EQ(other.get_primitive_count(), 0u);
}

TEST(PolyMeshOwnership, CopiesShareAndSettersMakeTheirRecordsPrivate)
{
    Input input = grid(2, 2);
    auto owner = std::make_unique<PolyMesh>();
    set(*owner, input);
    // Bit 1 means the mesh owns its topology record and bit 2 its geometry record. After being set
    // it owns both, 1 + 2 = 3.
    EXPECT_EQ(owner->get_flags(), 3u);

    // Copies share both records and own neither.
    PolyMesh copy(*owner);
    std::unique_ptr<GeometryObject> cloned(owner->get_copy());
    // A cast to a reference throws if the copy has another type, so the test cannot go on with a
    // null pointer.
    PolyMesh& clone = dynamic_cast<PolyMesh&>(*cloned);
    for (const PolyMesh* m : {&copy, &clone}) {
        EXPECT_EQ(m->get_flags(), 0u);
        EXPECT_EQ(&m->get_topology(), &owner->get_topology());
        EXPECT_EQ(&m->get_geometry_record(), &owner->get_geometry_record());
        EXPECT_EQ(m->get_hash_key(), owner->get_hash_key());
    }

    // Copy on write: the copy's creases are its own.
    CoreArray<int> creases{1, 2};
    CoreArray<float> sharpness{0.5f};
    copy.set_creases(creases, sharpness);
    // Writing creases first gives the copy a topology record of its own. Only that bit appears;
    // the geometry record stays shared.
    EXPECT_EQ(copy.get_flags(), 1u);
    EXPECT_NE(&copy.get_topology(), &owner->get_topology());
    CoreArray<int> seen;
    owner->get_polygon_creases_indice(seen);
    EXPECT_EQ(seen.get_count(), 0u);
    copy.get_polygon_creases_indice(seen);
    EXPECT_EQ(seen.get_count(), 2u);
    EXPECT_EQ(copy.get_primitive_count(), owner->get_primitive_count());

    // set_point_cloud: refused for foreign points, accepted for a copy of its own.
    PolyMesh stranger;
    set(stranger, grid(2, 2));
    // The stranger was set from an equal grid, so equal contents are not enough to be accepted.
    // The refusal must also leave the flags as they were.
    EXPECT_FALSE(copy.set_point_cloud(*stranger.get_point_cloud(), nullptr));
    EXPECT_EQ(copy.get_flags(), 1u);
    // Derived from the clone's own cloud, which is what makes it acceptable; only the positions
    // change, raised by 1 in z.
    GeometryPointCloud lifted(*clone.get_point_cloud());
    CoreArray<F3> positions;
    lifted.get_positions(positions);
    for (F3& p : positions) p.z += 1.0f;
    lifted.init_positions(positions.get_data());
    EXPECT_TRUE(clone.set_point_cloud(lifted, nullptr));
    // The mirror image of the creases: now the geometry record becomes private and the topology
    // stays shared.
    EXPECT_EQ(clone.get_flags(), 2u);
    EXPECT_EQ(clone.get_bbox().min.z, 1.0);
    EXPECT_EQ(owner->get_bbox().min.z, 0.0);  // the owner keeps its geometry record

    // Assignment: onto itself, both ways, and a copy back onto its owner.
    copy = copy;
    EXPECT_EQ(copy.get_flags(), 1u);
    PolyMesh second;
    set(second, grid(1, 1));
    // The second mesh owned both records of its own grid. It gives them up and shares those of the
    // copy, hence flags 0.
    second = copy;
    EXPECT_EQ(second.get_flags(), 0u);
    EXPECT_EQ(&second.get_topology(), &copy.get_topology());
    // This copy shares the owner's records, so assigning it back must not free the very records
    // being taken over.
    PolyMesh back(*owner);
    *owner = back;  // the records stay the owner's
    EXPECT_EQ(owner->get_flags(), 3u);
    EXPECT_EQ(owner->get_primitive_count(), 4u);
    *owner = copy;  // takes the copy's topology, lets its own go, keeps its geometry
    // The copy has its own topology but still shares the owner's geometry. The owner therefore
    // loses bit 1 and keeps bit 2.
    EXPECT_EQ(owner->get_flags(), 2u);

    // Destruction in any order frees each record once (ASan watches).
    cloned.reset();
    owner.reset();
    EXPECT_EQ(copy.get_primitive_count(), 4u);
}

} // namespace
