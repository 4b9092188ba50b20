/*
 * Checks what SdsMeshBase::set derives from a polygon cage and how the classifiers then mark its
 * vertices. A cage of quads alone is stored as it is, with opposite edges, crease flags and
 * sharp-edge counts worked out from it, while one with other polygons also gets a subdivision
 * record. The classifiers read those indices and edges and change the fixed bits of a vertex array
 * handed to them. Input whose arrays disagree must leave the mesh empty with a single error.
 */
#include "qd_base/testing/core_log_capture.h"
#include "sds_test_support.h"

using namespace sds_test;

TEST(SdsImportQuads, Cases)
{
    // Edges are numbered 4 * quad + corner, and opposite has one entry per edge, flags one byte
    // per quad and sharp one count per vertex.
    struct Case {
        const char* name;
        Cage cage;
        std::vector<unsigned int> opposite;  // empty: not checked
        std::vector<unsigned char> flags;
        std::vector<unsigned int> sharp;
    };
    Cage flipped = cube();
    // Swapping corners 1 and 3 reverses the winding, so each edge of quad 0 now runs the same way
    // as its neighbour's instead of against it.
    std::swap(flipped.indices[1], flipped.indices[3]);  // (0, 1, 2, 3)
    // In the first case edge 1 of quad 0 (1 -> 4) meets edge 3 of quad 1 (4 -> 1), so entries 1
    // and 7 name each other. The low four bits of a flag byte mark creased edges: 0xFD has only
    // bit 1 clear, the shared edge. In the last case vertex 2 lies on four border edges but its
    // count is 3, where the counter stops.
    const std::vector<Case> cases = {
        {"two quads", cage_of(6, {{0, 1, 4, 3}, {1, 2, 5, 4}}), {none, 7, none, none, none, none, none, 1},
         {0xFD, 0xF7}, {2, 2, 2, 2, 2, 2}},
        {"closed cube", cube(), {}, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        // Each same-way edge counts its start vertex from both quads.
        {"cube with one flipped quad", flipped, {}, {0xFF, 0xF0, 0xF1, 0xF1, 0xF1, 0xF1}, {2, 2, 2, 2, 0, 0, 0, 0}},
        {"a vertex on four sharp edges", cage_of(7, {{0, 1, 2, 3}, {2, 4, 5, 6}}), {}, {0xFF, 0xFF},
         {2, 2, 3, 2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdsMeshBase mesh;
        set(mesh, c.cage);
        // Quads alone need no subdivision step, so there is no record of one and the indices are
        // kept in their order.
        EXPECT_EQ(Probe::subdivision(mesh), nullptr);
        EXPECT_EQ(items(Probe::quad_indices(mesh)), c.cage.indices);
        if (!c.opposite.empty()) {
            EXPECT_EQ(items(Probe::edges(mesh).m_opposite_edges), c.opposite);
        }
        EXPECT_EQ(items(Probe::edges(mesh).m_edge_flags), c.flags);
        EXPECT_EQ(sharp_counts(Probe::vertex_infos(mesh)), c.sharp);
        for (const VertexInfo& info : Probe::vertex_infos(mesh)) EXPECT_FALSE(info.is_held());
    }
}

TEST(SdsImportQuads, FlippedQuadPairsItsEdgesTheSameWay)
{
    Cage flipped = cube();
    std::swap(flipped.indices[1], flipped.indices[3]);
    SdsMeshBase mesh;
    set(mesh, flipped);
    const auto& opp = Probe::edges(mesh).m_opposite_edges;
    // Quad 0 edge 0 (0 -> 1) lies on quad 2's edge 0 (0 -> 1), the same way.
    EXPECT_EQ(opp[0], 8u);
    // A pair running the same way is still linked from both sides; only the crease flag tells it
    // from a smooth pair.
    EXPECT_EQ(opp[8], 0u);
    EXPECT_TRUE(edge_crease(mesh, 0));
    EXPECT_TRUE(edge_crease(mesh, 8));
    // The cube's other edges are smooth and paired both ways.
    EXPECT_FALSE(edge_crease(mesh, 9));
    // Following the link twice must lead back to the starting edge.
    EXPECT_EQ(opp[opp[9]], 9u);
}

// One mesh object is set three times, so anything left over from the previous cage would show up
// here.
TEST(SdsImportQuads, SettingAnAllQuadMeshAfterASubdividedOneDropsTheSubdivision)
{
    SdsMeshBase mesh;
    set(mesh, cage_of(3, {{0, 1, 2}}));
    ASSERT_NE(Probe::subdivision(mesh), nullptr);
    set(mesh, grid2());
    EXPECT_EQ(Probe::subdivision(mesh), nullptr);
    EXPECT_EQ(items(Probe::quad_indices(mesh)), grid2().indices);
    // The 3 by 3 vertices and 4 quads of the new cage replace the sizes that the subdivided
    // triangle had.
    EXPECT_EQ(Probe::vertex_infos(mesh).get_count(), 9u);
    EXPECT_EQ(Probe::shading_group_indices(mesh).get_count(), 4u);
    // And back: the record is made again.
    set(mesh, cage_of(4, {{0, 1, 2}, {0, 2, 3}}));
    ASSERT_NE(Probe::subdivision(mesh), nullptr);
    // Counts the vertices of the cage, not those added by subdividing it.
    EXPECT_EQ(Probe::subdivision(mesh)->m_base_vertex_count, 4u);
}

TEST(SdsImportQuads, ShadingGroupsFollowTheirPolygons)
{
    Cage cage = cage_of(5, {{0, 1, 2, 3}, {1, 4, 2}});
    cage.groups = {1, 0};
    SdsMeshBase mesh;
    set(mesh, cage, {CoreString("a"), CoreString("b")});
    // The triangle makes the whole cage subdivide: the quad gives four quads and the triangle
    // three, one per corner, each with the group of its polygon. That is four times 1, then three
    // times 0.
    EXPECT_EQ(items(Probe::shading_group_indices(mesh)), (std::vector<unsigned int>{1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(items(Probe::shading_group_names(mesh)), (std::vector<CoreString>{CoreString("a"), CoreString("b")}));
    Cage quads = grid2();
    quads.groups = {0, 1, 1, 0};
    set(mesh, quads, {CoreString("a"), CoreString("b")});
    // Without subdivision a quad is its own polygon, so the groups are stored unchanged.
    EXPECT_EQ(items(Probe::shading_group_indices(mesh)), quads.groups);
}

TEST(SdsClassifiers, TwoByTwoGridUnderEveryMode)
{
    // Both starting states are tried because a mode has to write 0 as well as 1. Where the two
    // lists agree the old bits do not matter; where they differ the mode left them alone.
    struct Case {
        int mode;
        std::vector<unsigned int> fixed;  // from all bits clear
        std::vector<unsigned int> fixed_from_set;  // from all bits set
    };
    // The grid's vertices are numbered row by row, 0 to 8. Mode 0 fixes all of them, mode 1 the
    // corners 0, 2, 6 and 8, mode 2 none, and mode 3 the whole border, leaving only the centre
    // vertex 4 free.
    const std::vector<Case> cases = {
        {0, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {1, {1, 0, 1, 0, 0, 0, 1, 0, 1}, {1, 0, 1, 0, 0, 0, 1, 0, 1}},
        {2, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, {1, 1, 1, 1, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1, 1, 1}},
        // Modes beyond 3 classify nothing: the copy keeps its bits.
        {4, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {-1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    SdsMeshBase mesh;
    set(mesh, grid2());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Works on a copy, so each mode starts from the state after the import and not from the
        // result of the mode before.
        CoreArray<VertexInfo> infos(Probe::vertex_infos(mesh));
        Probe::classify(c.mode, Probe::quad_indices(mesh), Probe::edges(mesh), infos);
        EXPECT_EQ(fixed_bits(infos), c.fixed);
        // The sharp-edge counts are never touched.
        EXPECT_EQ(sharp_counts(infos), sharp_counts(Probe::vertex_infos(mesh)));
        for (VertexInfo& info : infos) info.m_fixed = 1;
        Probe::classify(c.mode, Probe::quad_indices(mesh), Probe::edges(mesh), infos);
        EXPECT_EQ(fixed_bits(infos), c.fixed_from_set);
    }
    // Smoothing after fixing clears them all.
    CoreArray<VertexInfo> infos(Probe::vertex_infos(mesh));
    Probe::classify(3, Probe::quad_indices(mesh), Probe::edges(mesh), infos);
    Probe::classify(2, Probe::quad_indices(mesh), Probe::edges(mesh), infos);
    EXPECT_EQ(fixed_bits(infos), std::vector<unsigned int>(9, 0));
}

TEST(SdsClassifiers, LeaveUnreferencedAndPinnedBitsAlone)
{
    // Vertex 9 belongs to no quad; vertex 4 is pinned.
    Cage cage = grid2();
    // The grid uses vertices 0 to 8, so a count of 10 adds one that no quad refers to.
    cage.vertex_count = 10;
    SdsMeshBase mesh;
    set(mesh, cage);
    for (const int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        CoreArray<VertexInfo> infos(Probe::vertex_infos(mesh));
        infos[4].m_pinned = 1;
        // Starts from the bit that a mode could change: mode 0 would set it and mode 2 would clear
        // it, so a classifier that visited this vertex would be noticed.
        infos[9].m_fixed = mode == 0 ? 0 : 1;
        Probe::classify(mode, Probe::quad_indices(mesh), Probe::edges(mesh), infos);
        EXPECT_EQ(infos[9].m_fixed, mode == 0 ? 0u : 1u);
        EXPECT_EQ(infos[4].m_pinned, 1u);
    }
}

TEST(SdsMeshBaseSet, DisagreeingArraysLeaveTheMeshEmptyWithOneError)
{
    // The message is compared whole, so its numbers and closing newline are part of what is
    // checked.
    struct Case {
        const char* name;
        unsigned int vertex_count;
        std::vector<unsigned int> indices, counts, groups;
        const char* message;
    };
    // The cases break one agreement each. In the second, counts of 3 and 3 need six indices but
    // there are five, so polygon 1 is the one that runs out. In the third, vertex 4 is refused
    // because valid indices for a count of 4 end at 3.
    const std::vector<Case> cases = {
        {"counts short of the indices", 4, {0, 1, 2, 3, 0, 2}, {3, 2}, {0, 0},
         "SdsMeshBase.set: the corner counts add up to 5 of the 6 vertex indices; the mesh is left empty.\n"},
        {"counts past the indices", 4, {0, 1, 2, 3, 0}, {3, 3}, {0, 0},
         "SdsMeshBase.set: the corners of polygon 1 run past the 5 vertex indices; the mesh is left empty.\n"},
        {"a vertex past the count", 4, {0, 1, 2, 0, 4, 3}, {3, 3}, {0, 0},
         "SdsMeshBase.set: vertex index 4 at corner 4 is not below the vertex count 4; the mesh is left empty.\n"},
        {"fewer shading groups", 4, {0, 1, 2, 3}, {4}, {},
         "SdsMeshBase.set: 0 shading groups for 1 polygons; the mesh is left empty.\n"},
        {"more shading groups", 4, {0, 1, 2}, {3}, {0, 1},
         "SdsMeshBase.set: 2 shading groups for 1 polygons; the mesh is left empty.\n"},
    };
    std::vector<CoreString> names{CoreString("a")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdsMeshBase mesh;
        set(mesh, cage_of(3, {{0, 1, 2}}));  // something to lose
        // Created after the valid set, so the count of one below belongs to the failing call
        // alone.
        CoreLogCapture log;
        mesh.set(c.vertex_count, view(c.indices), view(c.counts), view(c.groups), view(names), nullptr);
        EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{CoreString(c.message)});
        EXPECT_EQ(log.get_count(), 1u);
        EXPECT_EQ(Probe::quad_indices(mesh).get_count(), 0u);
        EXPECT_EQ(Probe::vertex_infos(mesh).get_count(), 0u);
        EXPECT_EQ(Probe::edges(mesh).m_opposite_edges.get_count(), 0u);
        EXPECT_EQ(Probe::edges(mesh).m_edge_flags.get_count(), 0u);
        EXPECT_EQ(Probe::shading_group_indices(mesh).get_count(), 0u);
        EXPECT_EQ(Probe::subdivision(mesh), nullptr);
        // Equal to the bare object size: the arrays must give back their storage, not just report
        // a count of zero.
        EXPECT_EQ(mesh.get_memory_size(), sizeof(SdsMeshBase));
    }
    // A missing vertex (0xFFFFFFFF) is no bad entry.
    SdsMeshBase mesh;
    CoreLogCapture log;
    // The marker is larger than the vertex count of 4, yet it must pass the range check, and the
    // quad keeps its four entries.
    std::vector<unsigned int> indices{0, none, 2, 3}, counts{4}, groups{0};
    mesh.set(4, view(indices), view(counts), view(groups), view(names), nullptr);
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_EQ(Probe::quad_indices(mesh).get_count(), 4u);
}
