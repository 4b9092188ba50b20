/*
 * Tests the polygon neighbourhood search on small cages with known answers, then runs whole meshes
 * through the shared invariant checker. The second part feeds SdsMeshBase::set with random cages,
 * both quads only and mixed, and with well-formed grids. The generators have fixed seeds, so a
 * failing round, named by the trace, can be run again.
 */
#include <random>

#include "qd_base/testing/core_log_capture.h"
#include "qd_polymesh/poly_neighbourhood.h"
#include "qd_subdiv/testing/sds_invariants.h"
#include "sds_test_support.h"

using namespace sds_test;

// What the quad import and the subdivision step read of the polygon
// neighbourhood search: per polygon edge the polygon across, the edge's
// position in it and whether exactly two polygons run it both ways.
TEST(SdsNeighbourhoodContract, Outputs)
{
    // The three lists have one entry per polygon edge, in corner order over all polygons; none
    // means that nothing lies across.
    struct Case {
        const char* name;
        Cage cage;
        std::vector<unsigned int> polygons, edges;
        std::vector<unsigned char> flags;
    };
    // In the first case edge 2 of polygon 0 (2 -> 0) meets edge 0 of polygon 1 (0 -> 2). Entry 2
    // therefore holds polygon 1, edge 0, and entry 3 holds polygon 0, edge 2, both with flag 1.
    // Pairs running the same way are linked with flag 0, and a polygon with a missing corner is
    // not linked at all. An edge from a vertex to itself also stays unlinked.
    const std::vector<Case> cases = {
        {"two polygons both ways", cage_of(4, {{0, 1, 2}, {0, 2, 3}}), {none, none, 1, 0, none, none},
         {none, none, 0, 2, none, none}, {0, 0, 1, 1, 0, 0}},
        {"two polygons the same way", cage_of(4, {{0, 1, 2}, {0, 1, 3}}), {1, none, none, 0, none, none},
         {0, none, none, 0, none, none}, {0, 0, 0, 0, 0, 0}},
        {"a skipped polygon", cage_of(4, {{0, 1, 2}, {2, 1, none}}), {none, none, none, none, none, none},
         {none, none, none, none, none, none}, {0, 0, 0, 0, 0, 0}},
        {"degenerate edges", cage_of(4, {{0, 0, 1, 2}, {2, 1, 0, 0}}), {none, 1, 1, 1, 0, 0, none, 0},
         {none, 1, 0, 3, 2, 1, none, 3}, {0, 1, 1, 1, 1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreArray<unsigned int> offsets(c.cage.counts.size());
        // Running sum of the corner counts: counts of 3 and 3 place polygon 1 at offset 3.
        for (unsigned int p = 1; p < c.cage.counts.size(); ++p) offsets[p] = offsets[p - 1] + c.cage.counts[p - 1];
        CoreArray<unsigned int> polygons, edges;
        CoreArray<unsigned char> flags;
        compute_polygons_neighbourhood(polygons, edges, flags, view(c.cage.indices), view(c.cage.counts), offsets,
                                       c.cage.vertex_count, nullptr);
        EXPECT_EQ(items(polygons), c.polygons);
        EXPECT_EQ(items(edges), c.edges);
        EXPECT_EQ(items(flags), c.flags);
    }

    // Three polygons on one edge: chained, so that the links from any of
    // them come round, and every flag on it 0.
    Cage three = cage_of(5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
    CoreArray<unsigned int> offsets{0, 3, 6};
    CoreArray<unsigned int> polygons, edges;
    CoreArray<unsigned char> flags;
    compute_polygons_neighbourhood(polygons, edges, flags, view(three.indices), view(three.counts), offsets, 5, nullptr);
    for (const unsigned int start : {0u, 3u, 6u}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(flags[start], 0);
        unsigned int e = start, steps = 0;
        do {
            // Must stop the test here, since the next line uses the entry as an index into
            // offsets.
            ASSERT_NE(polygons[e], none);
            // Turns the polygon and its local edge into an edge number over all polygons.
            e = offsets[polygons[e]] + edges[e];
            EXPECT_TRUE(e == 0 || e == 3 || e == 6);
        } while (e != start && ++steps < 3);
        // The loop makes at most three moves, enough for a ring of three edges, so a chain that
        // never returns fails here instead of looping forever.
        EXPECT_EQ(e, start);
    }
}

TEST(SdsInvariants, RandomPolygonSoups)
{
    std::mt19937 rng(20261228);
    CoreLogCapture quiet(0);
    for (unsigned int round = 0; round < 300; ++round) {
        const unsigned int vertices = 4 + round % 13;
        Cage cage = sds_cages::random_soup(rng, 1 + round % 40, vertices, round % 3 == 0 ? 0.05 : 0.0);
        if (round % 5 == 0) {
            // Quads only: the import path.
            for (unsigned int& n : cage.counts) n = 4;
            // Cuts the list or pads it with vertex 0 to four corners per polygon. The number of
            // polygons stays the same, so the shading groups still fit.
            cage.indices.resize(4 * cage.counts.size());
            // Brings indices into range but keeps the missing-vertex marker, which set accepts.
            for (unsigned int& v : cage.indices)
                if (v != none && v >= vertices) v = v % vertices;
        }
        SCOPED_TRACE(round);
        SdsMeshBase mesh;
        std::vector<CoreString> names{CoreString("a"), CoreString("b"), CoreString("c")};
        mesh.set(cage.vertex_count, view(cage.indices), view(cage.counts), view(cage.groups), view(names), nullptr);
        // Holds both ways: a round that is not forced to quads must contain another kind of
        // polygon, or there would be no record.
        EXPECT_EQ(Probe::subdivision(mesh) == nullptr, round % 5 == 0);
        // The checker returns an empty string when nothing is broken, so a failure prints its
        // text.
        EXPECT_EQ(sds_invariants::check(mesh, cage.vertex_count, cage.counts), "");
    }
}

TEST(SdsInvariants, ConsistentCagesStayTidy)
{
    std::mt19937 rng(7);
    for (unsigned int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const Cage cage = sds_cages::grid_cage(rng, 2 + round % 5, 1 + round % 4, round % 2 == 1);
        SdsMeshBase mesh;
        CoreLogCapture log;
        set(mesh, cage);
        EXPECT_EQ(log.get_count(), 0u);
        EXPECT_EQ(sds_invariants::check(mesh, cage.vertex_count, cage.counts), "");
        // Every edge of a consistently wound manifold cage is a border or
        // smooth: no crease without a border.
        const auto& opp = Probe::edges(mesh).m_opposite_edges;
        // The equality covers both directions: a border edge must be creased, and an edge with a
        // neighbour must not be, which would fail if the pair were linked the same way.
        for (unsigned int e = 0; e < opp.get_count(); ++e) EXPECT_EQ(edge_crease(mesh, e), opp[e] == none) << e;
    }
}
