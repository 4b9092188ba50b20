// The numbering of the tessellation: sizes per level with and without the
// base level, edges shared both ways and by three quads, degenerate edges,
// invalid and out-of-range corners, levels too large for 32-bit counts, and
// the evaluated positions against a double evaluation of each patch.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "qd_base/testing/core_log_capture.h"
#include "tess_fixture.h"

namespace {

using namespace tess_fixture;

TEST(TessellationMeshBase, SizesPerLevelTable)
{
    // One triangle subdivides into three quads over 7 vertices and 9 edges.
    const Cage triangle = cage_of(3, {{0, 1, 2}});
    const Cage grid = grid2();
    // With m = s - 2 there are m vertices per edge and m * m per patch besides those of the
    // source. The grid at level 2 has 9 + 12 * 3 + 4 * 9 = 81, the triangle at level 3 has 7 + 9 *
    // 3 + 3 * 9 = 61. Level 0 gives the sizes of level 1.
    struct Case {
        const Cage* cage;
        unsigned int level;
        unsigned int s, patches, edges, vertices;
    } cases[] = {
        {&grid, 0, 3, 4, 12, 25},    {&grid, 1, 3, 4, 12, 25},    {&grid, 2, 5, 4, 12, 81},
        {&grid, 3, 9, 4, 12, 289},   {&triangle, 0, 2, 3, 9, 7},  {&triangle, 1, 2, 3, 9, 7},
        {&triangle, 2, 3, 3, 9, 19}, {&triangle, 3, 5, 3, 9, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "patches " << c.patches << " level " << c.level);
        SdsMeshBase mesh;
        set_mesh(mesh, *c.cage);
        TessellationMeshBase base;
        base.set(mesh, c.level, nullptr);
        // For the triangle at level 1 s is 2 and m is 0: its patches consist of corners alone, and
        // the edge and interior blocks are empty.
        const unsigned int m = c.s - 2;
        EXPECT_EQ(base.get_sample_count(), c.s);
        EXPECT_EQ(base.get_sample_count(), mesh.get_tessellation_sample_count(c.level));
        EXPECT_EQ(base.get_patch_primitive_count(), (c.s - 1) * (c.s - 1));
        EXPECT_EQ(base.get_patch_count(), c.patches);
        EXPECT_EQ(Probe::topology(base).edge_count, c.edges);
        EXPECT_EQ(Probe::topology(base).valid_patch_count, c.patches);
        // Vertices are numbered in three blocks: those of the source, then m for each edge, then
        // the patch interiors. The two offsets mark where the second and third block start.
        EXPECT_EQ(base.get_edge_vertices_offset(), mesh.get_vertex_count());
        EXPECT_EQ(base.get_patch_vertices_offset(), mesh.get_vertex_count() + c.edges * m);
        EXPECT_EQ(Probe::vertex_count(base), c.vertices);
        EXPECT_EQ(base.get_primitive_count(), c.patches * (c.s - 1) * (c.s - 1));
        EXPECT_EQ(Probe::slots(base).get_count(), c.s * c.s);
        CoreArray<unsigned int> indices;
        base.get_primitive_indices(indices);
        ASSERT_EQ(indices.get_count(), 4 * base.get_primitive_count());
        // Every vertex is used by some primitive, and none past the count.
        std::vector<bool> used(c.vertices, false);
        for (unsigned int i : indices) {
            // The range check comes first because the index is then used to write into used. The
            // flags reveal gaps in the numbering that the count alone would not show.
            ASSERT_LT(i, c.vertices);
            used[i] = true;
        }
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
        EXPECT_GT(expect_watertight(base), 0u);
    }
}

TEST(TessellationMeshBase, SlotTableOfLevelTwo)
{
    SdsMeshBase mesh;
    set_mesh(mesh, grid2());
    TessellationMeshBase base;
    base.set(mesh, 2, nullptr);
    const CoreArray<TessellationMeshBase::PatchVertexSlot>& slots = Probe::slots(base);
    // Row-major 5 x 5: corners, edges counted from their first corner,
    // the interior row by row.
    const unsigned int expected[25][2] = {{0, 0}, {4, 0}, {4, 1}, {4, 2}, {1, 0},  //
                                          {7, 2}, {8, 0}, {8, 1}, {8, 2}, {5, 0},  //
                                          {7, 1}, {8, 3}, {8, 4}, {8, 5}, {5, 1},  //
                                          {7, 0}, {8, 6}, {8, 7}, {8, 8}, {5, 2},  //
                                          {3, 0}, {6, 2}, {6, 1}, {6, 0}, {2, 0}};
    // Slots 0 to 3 are corners, 4 to 7 edges and 8 the interior; index counts within the slot.
    // Entry 5, at row 1 and column 0, is {7, 2}: edge 3 runs from corner 3 in row 4 back to corner
    // 0 in row 0, so its last vertex lies in row 1.
    for (unsigned int g = 0; g < 25; ++g) {
        EXPECT_EQ(slots[g].slot, expected[g][0]) << g;
        EXPECT_EQ(slots[g].index, expected[g][1]) << g;
    }
}

TEST(TessellationMeshBase, EmptySource)
{
    SdsMeshBase mesh;
    set_mesh(mesh, cage_of(0, {}));
    TessellationMeshBase base;
    base.set(mesh, 2, nullptr);
    EXPECT_EQ(base.get_patch_count(), 0u);
    EXPECT_EQ(base.get_primitive_count(), 0u);
    EXPECT_EQ(Probe::topology(base).edge_count, 0u);
    EXPECT_EQ(base.get_edge_vertices_offset(), mesh.get_vertex_count());
    EXPECT_EQ(base.get_patch_vertices_offset(), mesh.get_vertex_count());
    CoreArray<unsigned int> indices(3, 7u);
    base.get_primitive_indices(indices);
    EXPECT_EQ(indices.get_count(), 0u);
    // At any level: the slot table of 4^L entries is not made.
    base.set(mesh, 15, nullptr);
    // Level 15 gives 2^15 + 1 samples and is accepted because there are no patches to count, while
    // a single quad at this level is refused. The table would need 32769 * 32769 entries, over a
    // billion.
    EXPECT_EQ(base.get_sample_count(), 32769u);
    EXPECT_EQ(Probe::slots(base).get_count(), 0u);
}

TEST(TessellationMeshBase, SharedEdgeAgreesInBothOrientations)
{
    // Quad 1 runs the shared edge 1-4 as 4 -> 1, quad 2 (flipped) as 1 -> 4.
    const Cage cage = cage_of(8, {{0, 1, 4, 3}, {1, 2, 5, 4}, {4, 1, 6, 7}});
    SdsMeshBase mesh;
    set_mesh(mesh, cage);
    for (const unsigned int level : {1u, 2u, 3u}) {
        SCOPED_TRACE(level);
        TessellationMeshBase base;
        base.set(mesh, level, nullptr);
        EXPECT_GE(expect_watertight(base), 2u);
        // The edge's M vertices run from its smaller corner (1) upward.
        const unsigned int s = base.get_sample_count(), m = s - 2;
        const std::vector<unsigned int> grid = patch_grid(base, 0);
        const unsigned int e = base.get_patch_edge_indices()[1];
        // The edge is the last column of patch 0, whose rows lead from vertex 1 to vertex 4. At
        // level 2 its inner vertices are grid entries 9, 14 and 19, numbered in that order.
        for (unsigned int j = 0; j < m; ++j)
            EXPECT_EQ(grid[(j + 1) * s + s - 1], base.get_edge_vertices_offset() + e * m + j);
        // Edge entries are stored four to a patch, so entry 7 is edge 3 of patch 1 and entry 8 is
        // edge 0 of patch 2. Both run from 4 to 1, against patch 0, and must still share its id,
        // or the seam would have its vertices twice.
        EXPECT_EQ(base.get_patch_edge_indices()[7], e);
        EXPECT_EQ(base.get_patch_edge_indices()[8], e);
    }
}

TEST(TessellationMeshBase, EdgeOfThreeQuadsHasOneId)
{
    const Cage cage = cage_of(8, {{0, 1, 2, 3}, {1, 0, 4, 5}, {0, 1, 6, 7}});
    SdsMeshBase mesh;
    set_mesh(mesh, cage);
    TessellationMeshBase base;
    base.set(mesh, 2, nullptr);
    ASSERT_EQ(base.get_patch_count(), 3u);
    const CoreArray<unsigned int>& edges = base.get_patch_edge_indices();
    // Edge 0 of each quad joins vertices 0 and 1, and the second quad runs it backwards. An edge
    // may thus have more than two sides and still get a single id.
    EXPECT_EQ(edges[0], edges[4]);
    EXPECT_EQ(edges[0], edges[8]);
    // Ten distinct edges: the shared one and three more per quad.
    EXPECT_EQ(Probe::topology(base).edge_count, 10u);
    EXPECT_GE(expect_watertight(base), 3u);
}

TEST(TessellationMeshBase, DegenerateEdgeIsStoredDownward)
{
    // Edge 0 of the quad runs from vertex 2 to vertex 2.
    const Cage cage = cage_of(4, {{2, 2, 1, 0}});
    SdsMeshBase mesh;
    set_mesh(mesh, cage);
    TessellationMeshBase base;
    base.set(mesh, 2, nullptr);
    ASSERT_EQ(base.get_patch_count(), 1u);
    // A repeated corner does not stop the tessellation, unlike a missing or out-of-range one.
    ASSERT_NE(base.get_patch_inner_indices()[0], NONE);
    const unsigned int m = base.get_sample_count() - 2;
    const std::vector<unsigned int> grid = patch_grid(base, 0);
    const unsigned int first = base.get_edge_vertices_offset() + base.get_patch_edge_indices()[0] * m;
    // With equal ends there is no smaller corner to start from, and the tie gives descending
    // order: for m = 3 the row reads first + 2, first + 1, first. Code that writes positions must
    // follow the same order, or the edge would come out reversed.
    for (unsigned int j = 0; j < m; ++j) EXPECT_EQ(grid[1 + j], first + m - 1 - j);
}

TEST(TessellationMeshBase, InvalidCornerLeavesThePatchUntessellated)
{
    // Quad 1 misses a corner, quad 3 names vertex 40 of 9: neither is
    // tessellated, and the interior blocks of the others close up.
    struct Case {
        const char* name;
        unsigned int missing;
    } cases[] = {{"missing corner", NONE}, {"corner past the vertices", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdsMeshBase mesh;
        set_mesh(mesh, grid2());
        TessellationMeshBase base;
        base.set(mesh, 2, nullptr);
        // The quad list of the base as a source would give it.
        CoreArray<unsigned int> corners = base.get_patch_corner_indices();
        // Entries 5 and 13 are corner 1 of patches 1 and 3. The mapping functions are called on
        // this altered list directly, so base keeps its own numbering.
        corners[5] = c.missing;
        corners[13] = c.missing;
        CoreArray<unsigned int> inner;
        const unsigned int valid =
            Probe::compute_patch_mapping(corners, mesh.get_edges_topology().m_opposite_edges, 9u, inner, nullptr);
        EXPECT_EQ(valid, 2u);
        // Tessellated patches get consecutive inner indices, so patch 2 has 1 and not 2, and the
        // interior vertices are stored without gaps.
        EXPECT_EQ(std::vector<unsigned int>(inner.begin(), inner.end()), (std::vector<unsigned int>{0, NONE, 1, NONE}));
        CoreArray<unsigned int> edges;
        const unsigned int edge_count =
            Probe::compute_edge_mapping(corners, mesh.get_edges_topology().m_opposite_edges, 9u, edges, nullptr);
        // The four edges at the two bad corners have no id, even where the
        // other side of the edge has one.
        EXPECT_EQ(edge_count, 9u);
        for (unsigned int entry : {4u, 5u, 12u, 13u}) EXPECT_EQ(edges[entry], NONE) << entry;
        // Sides between two good corners keep their ids although their own patch is not
        // tessellated, so their vertices are still counted.
        for (unsigned int entry : {6u, 7u, 14u, 15u}) EXPECT_LT(edges[entry], edge_count) << entry;
    }
}

TEST(TessellationMeshBase, UntessellatedPatchPrimitives)
{
    // A quad with a missing corner, through the source mesh.
    Cage cage = grid2();
    cage.indices[5] = NONE;
    SdsMeshBase mesh;
    set_mesh(mesh, cage);
    TessellationMeshBase base;
    base.set(mesh, 1, nullptr);
    ASSERT_EQ(base.get_patch_count(), 4u);
    EXPECT_EQ(base.get_patch_inner_indices()[1], NONE);
    EXPECT_EQ(base.get_patch_inner_indices()[2], 1u);
    // Unlike inner indices, primitive numbers are not closed up: patch 1 keeps its four, so at
    // level 1 the patch is always primitive / 4.
    EXPECT_EQ(base.get_primitive_count(), 16u);
    // The presets show what a failed lookup does to its outputs: v must be overwritten with NONE,
    // while g must be left alone.
    unsigned int v[4] = {0, 0, 0, 0}, g[4] = {9, 9, 9, 9};
    EXPECT_FALSE(Probe::primitive(base, 5, v, g));
    for (unsigned int c = 0; c < 4; ++c) {
        EXPECT_EQ(v[c], NONE);
        EXPECT_EQ(g[c], 9u);
    }
    // 16 is the first number past the end, and 8 is the first primitive of patch 2, which is
    // tessellated.
    EXPECT_FALSE(Probe::primitive(base, 16, v, g));
    EXPECT_TRUE(Probe::primitive(base, 8, v, g));
    CoreArray<unsigned int> indices;
    base.get_primitive_indices(indices);
    for (unsigned int i = 16; i < 32; ++i) EXPECT_EQ(indices[i], NONE);
    // At level 1 each numbered edge has one vertex of its own and each of the three tessellated
    // patches has one interior vertex.
    EXPECT_EQ(Probe::vertex_count(base), 9u + Probe::topology(base).edge_count + 3u);
}

TEST(TessellationMeshBase, LevelsPastThirtyTwoBitCountsAreRefused)
{
    const Cage grid = grid2();
    const Cage quad = cage_of(4, {{0, 1, 2, 3}});
    const Cage triangle = cage_of(3, {{0, 1, 2}});
    // One quad at level 15 has 4^15 = 2^30 primitives and thus 2^32 corner indices, one more than
    // the largest 32-bit number. Four quads get there a level sooner. From level 32 on, even a
    // 32-bit shift by the level is undefined, so a limit has to be tested before any such shift.
    struct Case {
        const Cage* cage;
        unsigned int level;
    } cases[] = {{&grid, 14}, {&quad, 15},     {&quad, 16},         {&quad, 32},
                 {&quad, 40}, {&triangle, 17}, {&quad, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SdsMeshBase mesh;
        set_mesh(mesh, *c.cage);
        TessellationMeshBase base;
        // A successful set comes first, so that the zeros below show a refusal clearing the
        // earlier tessellation and not merely leaving an object unset.
        base.set(mesh, 1, nullptr);
        ASSERT_GT(base.get_primitive_count(), 0u);
        // The capture starts after the successful set, so the one message counted belongs to the
        // refusal.
        CoreLogCapture log;
        base.set(mesh, c.level, nullptr);
        EXPECT_EQ(log.get_count(), 1u);
        EXPECT_EQ(base.get_patch_count(), 0u);
        EXPECT_EQ(base.get_primitive_count(), 0u);
        // The sample count is cleared too, whereas an empty source at a high level keeps it.
        EXPECT_EQ(base.get_sample_count(), 0u);
        EXPECT_EQ(Probe::vertex_count(base), 0u);
        CoreArray<unsigned int> indices;
        base.get_primitive_indices(indices);
        EXPECT_EQ(indices.get_count(), 0u);
        unsigned int v[4], g[4];
        EXPECT_FALSE(Probe::primitive(base, 0, v, g));
    }
}

TEST(TessellationMeshBase, CopyAndMemorySize)
{
    SdsMeshBase mesh;
    set_mesh(mesh, grid2(), {CoreString("a"), CoreString("bb")});
    TessellationMeshBase base;
    base.set(mesh, 2, nullptr);
    const TessellationMeshBase copy(base);
    CoreArray<unsigned int> a, b;
    base.get_primitive_indices(a);
    copy.get_primitive_indices(b);
    EXPECT_EQ(std::vector<unsigned int>(a.begin(), a.end()), std::vector<unsigned int>(b.begin(), b.end()));
    // Equal contents at different addresses show that the copy has arrays of its own.
    EXPECT_NE(copy.get_patch_corner_indices().get_data(), base.get_patch_corner_indices().get_data());
    // Four patches hold 16 corners, 16 edge entries and two lists of 4, at four bytes each. The
    // names a and bb add 3 characters and the slot table 25 entries of eight bytes: 160 + 3 + 200
    // bytes beyond the object itself.
    EXPECT_EQ(base.get_memory_size(), sizeof(TessellationMeshBase) + 4ull * (16 + 16 + 4 + 4) + 3 + 8ull * 25);
    EXPECT_EQ(base.get_shading_group_names().get_count(), 2u);
    EXPECT_EQ(&TessellationMeshBase::class_info(), &base.get_class_info());
}

// The patch at (u, v) from its 16 controls, in double by de Casteljau.
D3 de_casteljau(const F3 (&controls)[16], const double& u, const double& v)
{
    // The controls are stored in four groups, one per corner. Group k starts at 4 * k with the
    // corner, followed by its neighbour towards the next corner, the inner control, and the
    // neighbour towards the previous corner. The table turns that into rows along v and columns
    // along u.
    static constexpr unsigned int NET[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    // Each round blends neighbouring points, leaving three, then two, then one. It overwrites the
    // array it is given, so a row cannot be used again afterwards.
    auto curve = [](D3 p[4], const double& t) {
        for (unsigned int n = 3; n > 0; --n)
            for (unsigned int i = 0; i < n; ++i) p[i] = p[i] * (1.0 - t) + p[i + 1] * t;
        return p[0];
    };
    D3 rows[4];
    for (unsigned int r = 0; r < 4; ++r) {
        D3 row[4];
        for (unsigned int c = 0; c < 4; ++c) {
            const F3& x = controls[NET[r][c]];
            row[c] = D3(x.x, x.y, x.z);
        }
        // The four curves along u supply the controls of a single curve along v, which gives the
        // point.
        rows[r] = curve(row, u);
    }
    return curve(rows, v);
}

TEST(TessellationMeshBase, PositionsEqualTheDoubleEvaluationOfEachPatch)
{
    std::mt19937 rng(7);
    Cage degenerate = cage_of(4, {{2, 2, 1, 0}, {0, 1, 3, 2}});
    // One position for each of the four vertices. The first quad names vertex 2 twice, so the
    // evaluation also runs over an edge of the degenerate kind.
    degenerate.positions = {F3(0, 0, 0), F3(1, 0, 0.5f), F3(0.5f, 1, 0), F3(1, 1, 1)};
    for (const Cage& cage : {sds_cages::grid_cage(rng, 4, 3), degenerate}) {
        SdsMeshBase mesh;
        set_mesh(mesh, cage);
        SdsMeshGeometry geometry;
        geometry.set(mesh, array_of(cage.positions), CoreArray<F3>(), SdsMeshGeometry::INTERPOLATION_SMOOTH, nullptr);
        for (const unsigned int level : {1u, 2u, 3u}) {
            SCOPED_TRACE(level);
            TessellationMeshBase base;
            base.set(mesh, level, nullptr);
            // The huge fill value makes a vertex that was never written stand out far above the
            // tolerance.
            std::vector<F3> values(Probe::vertex_count(base), F3(1e30f));
            Probe::compute_positions(Probe::topology(base), geometry.get_bezier_mesh(), base.get_sample_count(),
                                     values.data(), nullptr);
            const unsigned int s = base.get_sample_count();
            // Only the largest error is kept, so a failure gives one message per level and not one
            // for each vertex.
            double worst = 0.0;
            for (unsigned int p = 0; p < base.get_patch_count(); ++p) {
                F3 controls[16];
                geometry.get_bezier_mesh().get_patch_controls(p, controls);
                const std::vector<unsigned int> grid = patch_grid(base, p);
                for (unsigned int row = 0; row < s; ++row)
                    for (unsigned int col = 0; col < s; ++col) {
                        // Columns run along u and rows along v, both from 0 to 1 inclusive. A
                        // vertex on a shared edge is compared once for every patch around it, so
                        // it must fit each of them.
                        const D3 expected = de_casteljau(controls, double(col) / (s - 1), double(row) / (s - 1));
                        const F3 got = values[grid[row * s + col]];
                        for (unsigned int a = 0; a < 3; ++a) worst = std::max(worst, std::fabs(got[a] - expected[a]));
                    }
            }
            EXPECT_LT(worst, 1e-6);
        }
    }
}

}  // namespace
