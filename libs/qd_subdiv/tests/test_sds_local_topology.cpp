#include "sds_bezier_support.h"

using namespace sds_test;

namespace {

// A fan of n quads round vertex 0, its outer ring of 2n vertices a border.
Cage fan(const unsigned int& n)
{
    Cage c;
    c.vertex_count = 1 + 2 * n;
    for (unsigned int i = 0; i < n; ++i) c.add({0, 1 + 2 * i, 2 + 2 * i, 1 + (2 * i + 2) % (2 * n)});
    return c;
}

struct Analysed {
    SdsMeshBase mesh;
    SdsMeshBase::EdgesTopology edges;
    CoreArray<Local> locals;
    Analysed(const Cage& cage, std::initializer_list<unsigned int> creases = {}, const bool& linear = false)
    {
        set(mesh, cage);
        edges = Probe::edges(mesh);
        for (const unsigned int e : creases) {
            edges.m_edge_flags[e / 4] |= static_cast<unsigned char>(1u << (e % 4));
            const unsigned int o = edges.m_opposite_edges[e];
            edges.m_edge_flags[o / 4] |= static_cast<unsigned char>(1u << (o % 4));
        }
        locals.set_count(edges.m_opposite_edges.get_count());
        Probe::analyse_vertices_local_topology(edges, locals, linear, nullptr);
    }
};

void expect_local(const Local& l, const bool& closed, const unsigned int& first, const unsigned int& last,
                  const unsigned int& faces)
{
    EXPECT_EQ(l.m_is_closed, closed);
    EXPECT_EQ(l.m_first_edge, first);
    EXPECT_EQ(l.m_last_edge, last);
    EXPECT_EQ(l.m_face_count, faces);
}

}  // namespace

TEST(SdsLocalTopology, ClosedFansOfEveryValence)
{
    // Valence 4: the centre of the 2 x 2 grid (corners 2, 7, 9, 12); 3: a
    // corner of the cube; 5 and 3: the centre of a fan of quads.
    {
        Analysed a(grid2());
        for (const unsigned int c : {2u, 7u, 9u, 12u}) {
            SCOPED_TRACE(c);
            expect_local(a.locals[c], true, c, c, 4);
        }
    }
    {
        Analysed a(cube());
        for (unsigned int c = 0; c < 24; ++c) expect_local(a.locals[c], true, c, c, 3);
    }
    for (const unsigned int n : {3u, 5u}) {
        SCOPED_TRACE(n);
        Analysed a(fan(n));
        for (unsigned int q = 0; q < n; ++q) expect_local(a.locals[4 * q], true, 4 * q, 4 * q, n);
    }
}

TEST(SdsLocalTopology, CreasesAndBorders)
{
    // One crease at the grid's centre, on the edge 4 -> 1 (quad 1's edge 3,
    // quad 0's edge 1 the other way): every corner of the centre is closed,
    // last is the crease edge leaving the vertex, first the edge after it.
    {
        Analysed a(grid2(), {7});
        for (const unsigned int c : {2u, 7u, 9u, 12u}) {
            SCOPED_TRACE(c);
            expect_local(a.locals[c], true, 2, 7, 4);
        }
    }
    // Two creases (4 -> 1 and 4 -> 7): two open fans of two faces.
    {
        Analysed a(grid2(), {7, 9});
        // Quads 0 and 2 on one side: from quad 2's corner 1 (edge 9 leaves 4,
        // a crease) back to quad 0's corner 2.
        expect_local(a.locals[2], false, 2, 9, 2);
        expect_local(a.locals[9], false, 2, 9, 2);
        // Quads 1 and 3: from quad 3's corner 0 round to quad 1's corner 3.
        expect_local(a.locals[7], false, 12, 7, 2);
        expect_local(a.locals[12], false, 12, 7, 2);
    }
    // A border vertex of two faces (vertex 1: quad 0 corner 1, quad 1 corner 0).
    {
        Analysed a(grid2());
        expect_local(a.locals[1], false, 1, 4, 2);
        expect_local(a.locals[4], false, 1, 4, 2);
        // prev(first) is the border edge arriving, last the one leaving.
        EXPECT_EQ(Probe::edges(a.mesh).m_opposite_edges[0], none);
        EXPECT_EQ(Probe::edges(a.mesh).m_opposite_edges[4], none);
        // A grid corner: one face.
        expect_local(a.locals[0], false, 0, 0, 1);
    }
    // A lone quad, and the linear mode.
    {
        Analysed a(cage_of(4, {{0, 1, 2, 3}}));
        for (unsigned int c = 0; c < 4; ++c) expect_local(a.locals[c], false, c, c, 1);
        Analysed l(grid2(), {}, true);
        for (unsigned int c = 0; c < 16; ++c) expect_local(l.locals[c], false, c, c, 1);
    }
}

TEST(SdsLocalTopology, TangentRecordsArePrefixSums)
{
    struct Case {
        const char* name;
        Cage cage;
        bool linear;
        std::vector<unsigned int> corners, edges, offsets;
        unsigned int total;
    };
    // A 4 x 4 grid: its middle quad (5) has four regular corners.
    Cage grid4;
    grid4.vertex_count = 25;
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) grid4.add({j * 5 + i, j * 5 + i + 1, j * 5 + i + 6, j * 5 + i + 5});
    const std::vector<Case> cases = {
        {"lone quad", cage_of(4, {{0, 1, 2, 3}}), false, {0xF}, {0xF}, {0}, 16},
        {"2 x 2 grid", grid2(), false, {0xB, 0x7, 0xD, 0xE}, {0xF, 0xF, 0xF, 0xF}, {0, 14, 28, 42}, 56},
        {"fan of five", fan(5), false, {0xF, 0xF, 0xF, 0xF, 0xF}, {0xF, 0xF, 0xF, 0xF, 0xF}, {0, 16, 32, 48, 64}, 80},
        {"linear", grid2(), true, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analysed a(c.cage, {}, c.linear);
        const unsigned int patches = a.locals.get_count() / 4;
        CoreArray<SdsMeshBase::PatchTangentInfo> infos(patches);
        EXPECT_EQ(Probe::compute_tangent_infos(patches, a.locals.get_data(), infos.get_data(), c.linear, nullptr), c.total);
        for (unsigned int p = 0; p < patches; ++p) {
            EXPECT_EQ(infos[p].m_irregular_corners, c.corners[p]) << p;
            EXPECT_EQ(infos[p].m_irregular_edges, c.edges[p]) << p;
            EXPECT_EQ(infos[p].m_tangent_offset, c.offsets[p]) << p;
        }
    }
    // One irregular corner: that corner and its two edges, 6 vectors; a
    // regular patch none. The offsets are the running sum.
    Analysed a(grid4);
    CoreArray<SdsMeshBase::PatchTangentInfo> infos(16);
    const unsigned int total = Probe::compute_tangent_infos(16, a.locals.get_data(), infos.get_data(), false, nullptr);
    EXPECT_EQ(infos[5].m_irregular_corners, 0u);
    EXPECT_EQ(infos[6].m_tangent_offset, infos[5].m_tangent_offset);
    unsigned int sum = 0;
    for (unsigned int p = 0; p < 16; ++p) {
        EXPECT_EQ(infos[p].m_tangent_offset, sum) << p;
        sum += 2 * (__builtin_popcount(infos[p].m_irregular_corners) + __builtin_popcount(infos[p].m_irregular_edges));
    }
    EXPECT_EQ(total, sum);
    // Quad 1, on the bottom row: corners 0 and 1 on the border, edges 3, 0 and 1 next to them.
    EXPECT_EQ(infos[1].m_irregular_corners, 0x3u);
    EXPECT_EQ(infos[1].m_irregular_edges, 0xBu);
}

TEST(SdsLocalTopology, ParallelSplit)
{
    struct Case {
        unsigned int items, per_thread, threads, chunk, tasks;
    };
    const std::vector<Case> cases = {
        {17, 4, 1, 16, 2}, {16, 4, 1, 16, 1}, {0, 4, 8, 16, 0}, {1000, 4, 2, 125, 8}, {1000, 8, 8, 16, 63},
        {100000, 8, 8, 1563, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        unsigned int chunk = 0, tasks = 0;
        Probe::split_tasks(c.items, c.per_thread, c.threads, chunk, tasks);
        EXPECT_EQ(chunk, c.chunk);
        EXPECT_EQ(tasks, c.tasks);
    }
}
