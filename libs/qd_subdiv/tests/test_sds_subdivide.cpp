/*
 * Checks how a cage of polygons is split into quads, one for each polygon corner, and the tables
 * built along with them. The new mesh numbers the cage's own vertices first, then the edge
 * vertices, then one face vertex for each polygon. Quad edge e belongs to quad e / 4 and starts at
 * the vertex in quad index e; opposite edges and creases are looked up by that number. Meshes are
 * filled with set and read back through Probe, while a cage without polygons goes straight to
 * Probe::subdivide.
 */
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "sds_test_support.h"

using namespace sds_test;

namespace {

// Flattens the corner ranges to pairs so that a whole table compares in one expectation. The count
// comes first and the start second.
std::vector<std::pair<unsigned int, unsigned int>> ranges_of(const SdsMeshBase& mesh)
{
    std::vector<std::pair<unsigned int, unsigned int>> out;
    for (const SdsMeshBase::CornerRange& r : Probe::subdivision(mesh)->m_vertex_corner_ranges)
        out.emplace_back(r.m_count, r.m_first);
    return out;
}

}  // namespace

TEST(SdsSubdivide, OneTriangle)
{
    SdsMeshBase mesh;
    set(mesh, cage_of(3, {{0, 1, 2}}));
    const SdsMeshBase::SubdivisionTopology* st = Probe::subdivision(mesh);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->m_base_vertex_count, 3u);
    EXPECT_EQ(st->m_first_face_vertex, 6u);
    // Quad c starts at corner c's own vertex, then takes the vertex of the edge leaving it, the
    // face vertex and the vertex of the edge entering it. Corner 1 gives 1, 4, 6, 3: vertex 4 lies
    // on 1 -> 2 and vertex 3 on 0 -> 1.
    EXPECT_EQ(items(Probe::quad_indices(mesh)), (std::vector<unsigned int>{0, 3, 6, 5, 1, 4, 6, 3, 2, 5, 6, 4}));
    // Inner edges name each other: edge 1 runs 3 -> 6 in quad 0 and edge 6 runs 6 -> 3 in quad 1.
    // Edges 0 and 3 of each quad lie on the outline and have no opposite.
    EXPECT_EQ(items(Probe::edges(mesh).m_opposite_edges),
              (std::vector<unsigned int>{none, 6, 9, none, none, 10, 1, none, none, 2, 5, none}));
    // One byte covers the four edges of a quad, so twelve edges give three entries.
    EXPECT_EQ(items(Probe::edges(mesh).m_edge_flags), (std::vector<unsigned char>{0x99, 0x99, 0x99}));
    // Each outline vertex touches two border edges; face vertex 6 touches none.
    EXPECT_EQ(sharp_counts(Probe::vertex_infos(mesh)), (std::vector<unsigned int>{2, 2, 2, 2, 2, 2, 0}));
    // Each start is the sum of the counts before it, and the last range ends at 9 + 3 = 12, the
    // number of quad corners.
    EXPECT_EQ(ranges_of(mesh), (std::vector<std::pair<unsigned int, unsigned int>>{
                                   {1, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 5}, {2, 7}, {3, 9}}));
    // The entries are positions in the quad indices, ascending within a vertex. Vertex 3 has the
    // range {2, 3}, which holds 1 and 7, and quad indices 1 and 7 are both 3.
    EXPECT_EQ(items(st->m_vertex_corners), (std::vector<unsigned int>{0, 4, 8, 1, 7, 5, 11, 3, 9, 2, 6, 10}));
    EXPECT_EQ(items(st->m_quad_polygons), (std::vector<unsigned int>{0, 0, 0}));
    EXPECT_EQ(items(Probe::shading_group_indices(mesh)), (std::vector<unsigned int>{0, 0, 0}));
}

TEST(SdsSubdivide, Cases)
{
    struct Case {
        const char* name;
        Cage cage;
        // Expected distance from the end of the cage vertices to the first face vertex.
        unsigned int edge_vertices;
        // The source polygon of each quad, in quad order; a polygon with a missing vertex still
        // has its entries.
        std::vector<unsigned int> quad_polygons;
        std::function<void(const SdsMeshBase&)> check;
    };
    const std::vector<Case> cases = {
        {"two triangles on one edge", cage_of(4, {{0, 1, 2}, {0, 2, 3}}), 5, {0, 0, 0, 1, 1, 1},
         [](const SdsMeshBase& m) {
             const auto& opp = Probe::edges(m).m_opposite_edges;
             const auto& quads = Probe::quad_indices(m);
             // Edge 2 -> 0 of the first meets edge 0 -> 2 of the second: one
             // edge vertex, each half opposite the half at the same source vertex.
             EXPECT_EQ(quads[4 * 2 + 1], 6u);
             EXPECT_EQ(quads[4 * 3 + 1], 6u);
             // Edge 8 is 2 -> 6 in quad 2 and edge 19 is 6 -> 2 in quad 4.
             EXPECT_EQ(opp[8], 19u);
             EXPECT_EQ(opp[19], 8u);
             EXPECT_EQ(opp[3], 12u);
             EXPECT_EQ(opp[12], 3u);
             EXPECT_FALSE(edge_crease(m, 8));
             EXPECT_FALSE(edge_crease(m, 3));
             EXPECT_FALSE(edge_crease(m, 12));
             EXPECT_FALSE(edge_crease(m, 19));
             // Vertex 6 sits on the shared edge and counts 0 like the face vertices 9 and 10; the
             // other vertices are on the outline.
             EXPECT_EQ(sharp_counts(Probe::vertex_infos(m)), (std::vector<unsigned int>{2, 2, 2, 2, 2, 2, 0, 2, 2, 0, 0}));
         }},
        {"a quad beside a triangle", cage_of(5, {{0, 1, 2, 3}, {1, 4, 2}}), 6, {0, 0, 0, 0, 1, 1, 1},
         [](const SdsMeshBase& m) {
             const auto& st = *Probe::subdivision(m);
             // A face vertex has as many corners as its polygon has sides.
             EXPECT_EQ(st.m_vertex_corner_ranges[st.m_first_face_vertex].m_count, 4u);
             EXPECT_EQ(st.m_vertex_corner_ranges[st.m_first_face_vertex + 1].m_count, 3u);
             EXPECT_EQ(Probe::quad_indices(m).get_count(), 28u);
         }},
        {"a pentagon", cage_of(5, {{0, 1, 2, 3, 4}}), 5, {0, 0, 0, 0, 0},
         [](const SdsMeshBase& m) {
             const auto& st = *Probe::subdivision(m);
             EXPECT_EQ(st.m_first_face_vertex, 10u);
             EXPECT_EQ(st.m_vertex_corner_ranges[10].m_count, 5u);
             for (unsigned int q = 0; q < 5; ++q) EXPECT_EQ(Probe::quad_indices(m)[4 * q + 2], 10u);
         }},
        {"an edge of three polygons", cage_of(5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}), 7, {0, 0, 0, 1, 1, 1, 2, 2, 2},
         [](const SdsMeshBase& m) {
             const auto& quads = Probe::quad_indices(m);
             // Polygon edges 0, 3 and 6 are the shared edge: one edge vertex.
             EXPECT_EQ(quads[4 * 0 + 1], 5u);
             EXPECT_EQ(quads[4 * 3 + 1], 5u);
             EXPECT_EQ(quads[4 * 6 + 1], 5u);
             // Both halves of it in every polygon are creases.
             for (const unsigned int e : {0u, 7u, 12u, 19u, 24u, 31u}) EXPECT_TRUE(edge_crease(m, e)) << e;
         }},
        {"a polygon with a missing vertex", cage_of(4, {{0, 1, 2}, {2, 1, none}}), 6, {0, 0, 0, 1, 1, 1},
         [](const SdsMeshBase& m) {
             const auto& quads = Probe::quad_indices(m);
             const auto& opp = Probe::edges(m).m_opposite_edges;
             // Quads 3 to 5 come from the second polygon. They keep their places, so quad numbers
             // still follow the polygon corners.
             for (unsigned int i = 12; i < 24; ++i) {
                 EXPECT_EQ(quads[i], none) << i;
                 EXPECT_EQ(opp[i], none) << i;
             }
             // Nothing lies across the first triangle's edge 1 -> 2.
             EXPECT_EQ(opp[4], none);
             EXPECT_EQ(opp[11], none);
             EXPECT_EQ(Probe::edges(m).m_edge_flags[4], 0x99);
             const auto& st = *Probe::subdivision(m);
             // 4 cage vertices and 6 edge vertices: edge 2 -> 1 of the second polygon does not
             // share the vertex of 1 -> 2.
             EXPECT_EQ(st.m_first_face_vertex, 10u);
             EXPECT_EQ(st.m_vertex_corner_ranges.get_count(), 12u);
             // The second polygon keeps its face vertex, 10 + 1, but no corner refers to it; the
             // 12 corners below all come from the first.
             EXPECT_EQ(st.m_vertex_corner_ranges[11].m_count, 0u);
             EXPECT_EQ(st.m_vertex_corners.get_count(), 12u);
         }},
        {"no polygons", cage_of(4, {}), 0, {},
         [](const SdsMeshBase& m) {
             const auto& st = *Probe::subdivision(m);
             EXPECT_EQ(st.m_first_face_vertex, 4u);
             EXPECT_EQ(st.m_vertex_corner_ranges.get_count(), 4u);
             for (const auto& r : st.m_vertex_corner_ranges) EXPECT_EQ(r.m_count, 0u);
             EXPECT_EQ(Probe::vertex_infos(m).get_count(), 4u);
             EXPECT_EQ(Probe::quad_indices(m).get_count(), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Through the step itself (set takes a mesh without polygons as all quads).
        CoreArray<unsigned int> offsets(c.cage.counts.size());
        // Running sum of the counts: a quad followed by a triangle gives offsets 0 and 4.
        unsigned int o = 0;
        for (unsigned int p = 0; p < c.cage.counts.size(); ++p) {
            offsets[p] = o;
            o += c.cage.counts[p];
        }
        SdsMeshBase mesh;
        if (c.cage.counts.empty()) {
            CoreArray<unsigned int> quads;
            CoreArray<VertexInfo> infos;
            SdsMeshBase::EdgesTopology edges;
            SdsMeshBase::SubdivisionTopology st;
            Probe::subdivide(view(c.cage.indices), view(c.cage.counts), offsets, c.cage.vertex_count, quads, infos, edges,
                             st, nullptr);
            EXPECT_EQ(quads.get_count(), 0u);
            EXPECT_EQ(infos.get_count(), 4u);
            EXPECT_EQ(st.m_first_face_vertex, 4u);
            EXPECT_EQ(st.m_vertex_corner_ranges.get_count(), 4u);
            EXPECT_EQ(st.m_vertex_corners.get_count(), 0u);
            continue;
        }
        set(mesh, c.cage);
        const SdsMeshBase::SubdivisionTopology* st = Probe::subdivision(mesh);
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->m_first_face_vertex - st->m_base_vertex_count, c.edge_vertices);
        EXPECT_EQ(items(st->m_quad_polygons), c.quad_polygons);
        c.check(mesh);
    }
}

TEST(SdsSubdivide, ProgressEndsFullWithoutChangingTheResult)
{
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("subdivide", false, false);
    // Mixed polygon sizes with two shared edges, 0-2 and 3-4, so the comparison covers merged edge
    // vertices too.
    const Cage cage = cage_of(6, {{0, 1, 2}, {0, 2, 3, 4}, {4, 3, 5}});
    SdsMeshBase with_bar, without;
    std::vector<unsigned int> groups(3, 0);
    std::vector<CoreString> names{CoreString("a")};
    with_bar.set(cage.vertex_count, view(cage.indices), view(cage.counts), view(groups), view(names), bar);
    set(without, cage);
    // Compared exactly: the last update has to land on 1, not merely close to it.
    EXPECT_EQ(bar->get_value(), 1.0f);
    EXPECT_EQ(items(Probe::quad_indices(with_bar)), items(Probe::quad_indices(without)));
    EXPECT_EQ(items(Probe::subdivision(with_bar)->m_vertex_corners), items(Probe::subdivision(without)->m_vertex_corners));
    bar->destroy();
}
