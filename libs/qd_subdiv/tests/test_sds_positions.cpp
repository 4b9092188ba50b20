#include <cmath>
#include <memory>
#include <random>

#include "qd_polymesh/poly_helpers.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_subdiv/testing/sds_invariants.h"
#include "qd_subdiv/testing/sds_osd_peer.h"
#include "sds_test_support.h"

using namespace sds_test;

namespace {

using F3 = RUzuzVec3<float>;

// A cage set into a mesh, classified by a mode, with its subdivided
// positions in one or two arrays.
struct Subdivided {
    SdsMeshBase mesh;
    CoreArray<VertexInfo> infos;
    std::vector<F3> out, out_motion;

    Subdivided(const Cage& cage, const int& mode, const std::vector<F3>& positions, const std::vector<F3>* motion = nullptr,
               const std::function<void(CoreArray<VertexInfo>&)>& edit = nullptr)
    {
        set(mesh, cage);
        infos = Probe::vertex_infos(mesh);
        Probe::classify(mode, Probe::quad_indices(mesh), Probe::edges(mesh), infos);
        if (edit) edit(infos);
        const SdsMeshBase::TopologyContext context = Probe::positions_context(mesh, infos);
        // Entries that are never written keep a mark.
        out.assign(infos.get_count(), F3(-99.0f));
        if (motion) {
            out_motion.assign(infos.get_count(), F3(-99.0f));
            Probe::compute_subdivision_positions(view(positions), view(*motion), context, out.data(), out_motion.data(),
                                                 mode == 0, nullptr);
        } else {
            Probe::compute_subdivision_positions(view(positions), context, out.data(), mode == 0, nullptr);
        }
    }
    const SdsMeshBase::SubdivisionTopology& st() const { return *Probe::subdivision(mesh); }
    unsigned int edge_vertex(const unsigned int& polygon_corner) const
    {
        return Probe::quad_indices(mesh)[4 * polygon_corner + 1];
    }
};

std::vector<F3> grid_positions(const unsigned int& w, const unsigned int& h)
{
    std::vector<F3> p;
    for (unsigned int j = 0; j <= h; ++j)
        for (unsigned int i = 0; i <= w; ++i)
            p.push_back(F3(float(i), float(j), float((i * 3 + j * 5) % 4) * 0.5f));
    return p;
}

// A 3 x 3 grid of quads (vertices 0..15) with a triangle hung on its far
// corner, so that the whole cage goes through the subdivision step.
Cage grid3_with_triangle()
{
    Cage c;
    c.vertex_count = 17;
    for (unsigned int j = 0; j < 3; ++j)
        for (unsigned int i = 0; i < 3; ++i) c.add({j * 4 + i, j * 4 + i + 1, j * 4 + i + 5, j * 4 + i + 4});
    c.add({3, 16, 7});
    return c;
}

}  // namespace

TEST(SdsSubdivisionPositions, FaceVerticesAreCentroids)
{
    const std::vector<F3> p{F3(0, 0, 0), F3(3, 0, 0), F3(0, 3, 3)};
    for (const int mode : {0, 2}) {
        Subdivided s(cage_of(3, {{0, 1, 2}}), mode, p);
        EXPECT_EQ(s.out[6], (p[0] + p[1] + p[2]) / 3.0f);
    }
}

TEST(SdsSubdivisionPositions, RegularInteriorVertex)
{
    std::vector<F3> p = grid_positions(3, 3);
    p.push_back(F3(4, -1, 0));
    Subdivided s(grid3_with_triangle(), 2, p);
    // Vertex 5 at (1, 1): V/2 + sum(F)/16 + sum(Vj)/16.
    const F3 faces = (p[0] + p[1] + p[5] + p[4]) / 4.0f + (p[1] + p[2] + p[6] + p[5]) / 4.0f +
                     (p[4] + p[5] + p[9] + p[8]) / 4.0f + (p[5] + p[6] + p[10] + p[9]) / 4.0f;
    const F3 ring = p[1] + p[4] + p[6] + p[9];
    const F3 expected = p[5] * 0.5f + faces / 16.0f + ring / 16.0f;
    for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(s.out[5][a], expected[a], 2e-6f) << a;
    // A smooth edge vertex: (a + b + F1 + F2) / 4, edge 5 -> 6 of quad 4.
    const unsigned int e = s.edge_vertex(4 * 4);
    const F3 edge = (p[5] + p[6] + (p[1] + p[2] + p[6] + p[5]) / 4.0f + (p[5] + p[6] + p[10] + p[9]) / 4.0f) * 0.25f;
    for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(s.out[e][a], edge[a], 2e-6f) << a;
}

TEST(SdsSubdivisionPositions, VertexRules)
{
    // Two triangles wound against each other (a pillow): every vertex lies
    // on two faces and no sharp edge.
    {
        const std::vector<F3> p{F3(0, 0, 0), F3(4, 0, 0), F3(0, 4, 0)};
        Subdivided s(cage_of(3, {{0, 1, 2}, {2, 1, 0}}), 2, p);
        EXPECT_EQ(s.st().m_vertex_corner_ranges[0].m_count, 2u);
        EXPECT_EQ(Probe::vertex_infos(s.mesh)[0].m_sharp_edge_count, 0u);
        // (2V + E1 + E2) / 4 over the edge vertices of the edges that leave 0.
        const unsigned int e1 = s.edge_vertex(0), e2 = s.edge_vertex(5);
        const F3 expected = (p[0] * 2.0f + s.out[e1] + s.out[e2]) * 0.25f;
        EXPECT_EQ(s.out[0], expected);
        EXPECT_NE(s.out[0], p[0]);
    }
    // A border vertex: the crease rule (2V + E1 + E2) / 4 = (6V + V1 + V2) / 8.
    {
        std::vector<F3> p = grid_positions(3, 3);
        p.push_back(F3(4, -1, 0));
        Subdivided s(grid3_with_triangle(), 2, p);
        EXPECT_EQ(Probe::vertex_infos(s.mesh)[1].m_sharp_edge_count, 2u);
        const F3 expected = (p[1] * 6.0f + p[0] + p[2]) / 8.0f;
        for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(s.out[1][a], expected[a], 1e-6f) << a;
        // Border edge vertices are midpoints in every mode.
        const unsigned int e = s.edge_vertex(0);
        EXPECT_EQ(s.out[e], (p[0] + p[1]) * 0.5f);
        // The grid's corner 0 lies on two border edges of one face: also a crease.
        const F3 corner = (p[0] * 6.0f + p[1] + p[4]) / 8.0f;
        for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(s.out[0][a], corner[a], 1e-6f) << a;
    }
    // Three or more sharp edges: the vertex keeps its place (two triangles
    // meeting at vertex 2 only).
    {
        const std::vector<F3> p{F3(0, 0, 0), F3(2, 0, 0), F3(1, 1, 0), F3(2, 2, 1), F3(0, 2, 1)};
        Subdivided s(cage_of(5, {{0, 1, 2}, {2, 3, 4}}), 2, p);
        EXPECT_EQ(Probe::vertex_infos(s.mesh)[2].m_sharp_edge_count, 3u);
        EXPECT_EQ(s.out[2], p[2]);
        EXPECT_NE(s.out[0], p[0]);
    }
    // Fixed and pinned vertices keep their place exactly.
    {
        std::vector<F3> p = grid_positions(3, 3);
        p.push_back(F3(4, -1, 0));
        Subdivided s(grid3_with_triangle(), 2, p, nullptr, [](CoreArray<VertexInfo>& infos) {
            infos[5].m_fixed = 1;
            infos[1].m_pinned = 1;
        });
        EXPECT_EQ(s.out[5], p[5]);
        EXPECT_EQ(s.out[1], p[1]);
        EXPECT_NE(s.out[6], p[6]);
        // Mode 3 fixes the border.
        Subdivided b(grid3_with_triangle(), 3, p);
        EXPECT_EQ(b.out[1], p[1]);
        EXPECT_EQ(b.out[0], p[0]);
        EXPECT_NE(b.out[5], p[5]);
    }
}

TEST(SdsSubdivisionPositions, LinearModeSplitsPlainly)
{
    std::vector<F3> p = grid_positions(3, 3);
    p.push_back(F3(4, -1, 0));
    Subdivided s(grid3_with_triangle(), 0, p);
    // Every edge vertex is the midpoint of its polygon edge, whatever the creases.
    const Cage cage = grid3_with_triangle();
    unsigned int o = 0;
    for (unsigned int polygon = 0; polygon < cage.counts.size(); ++polygon) {
        const unsigned int n = cage.counts[polygon];
        for (unsigned int k = 0; k < n; ++k) {
            const unsigned int a = cage.indices[o + k], b = cage.indices[o + (k + 1) % n];
            EXPECT_EQ(s.out[s.edge_vertex(o + k)], (p[a] + p[b]) * 0.5f) << o + k;
        }
        o += n;
    }
    for (unsigned int v = 0; v < 17; ++v) EXPECT_EQ(s.out[v], p[v]) << v;
}

TEST(SdsSubdivisionPositions, UnreachedVerticesAreNotWritten)
{
    // The second polygon misses a vertex: its face vertex has no corner,
    // and so have its own edge vertices.
    const std::vector<F3> p{F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0), F3(1, 1, 0)};
    Subdivided s(cage_of(4, {{0, 1, 2}, {2, 1, none}}), 2, p);
    const unsigned int face = s.st().m_first_face_vertex + 1;
    EXPECT_EQ(s.out[face], F3(-99.0f));
    for (unsigned int e = 7; e < 10; ++e) EXPECT_EQ(s.out[e], F3(-99.0f)) << e;
    // Vertex 3 is no one's: it keeps its input.
    EXPECT_EQ(s.out[3], p[3]);
}

// A vertex of one sharp edge under the smooth rule whose quad has lost the
// neighbour across its inner edge (a topology the import never makes): the
// rule has no far vertex there, so the vertex keeps its place, as the
// property copy of the rule does; vertices away from it move as before.
TEST(SdsSubdivisionPositions, AMissingFarNeighbourLeavesTheSmoothVertexInPlace)
{
    std::vector<F3> p = grid_positions(3, 3);
    p.push_back(F3(4, -1, 0));
    Subdivided whole(grid3_with_triangle(), 2, p);
    SdsMeshBase mesh;
    set(mesh, grid3_with_triangle());
    CoreArray<VertexInfo> infos = Probe::vertex_infos(mesh);
    Probe::classify(2, Probe::quad_indices(mesh), Probe::edges(mesh), infos);
    const SdsMeshBase::SubdivisionTopology& st = *Probe::subdivision(mesh);
    const SdsMeshBase::CornerRange& range = st.m_vertex_corner_ranges[5];
    ASSERT_EQ(range.m_count, 4u);
    CoreArray<unsigned int>& opposite = Probe::opposite_edges(mesh);
    const unsigned int x = st.m_vertex_corners[range.m_first];
    const unsigned int partner = opposite[x + 1];
    ASSERT_NE(partner, SdsMeshBase::s_invalid_index);
    opposite[x + 1] = opposite[partner] = SdsMeshBase::s_invalid_index;
    infos[5].m_sharp_edge_count = 1;
    std::vector<F3> out(infos.get_count(), F3(-99.0f));
    Probe::compute_subdivision_positions(view(p), Probe::positions_context(mesh, infos), out.data(), false, nullptr);
    EXPECT_EQ(out[5], p[5]);
    for (const unsigned int v : {3u, 11u, 14u, 15u}) EXPECT_EQ(out[v], whole.out[v]) << v;
}

TEST(SdsSubdivisionPositions, TwoArrayFormFollowsTheOneArrayForm)
{
    std::mt19937 rng(11);
    const Cage cage = sds_cages::grid_cage(rng, 5, 4);
    std::vector<F3> motion;
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (unsigned int i = 0; i < cage.vertex_count; ++i) motion.push_back(F3(d(rng), d(rng), d(rng)));
    for (const int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        Subdivided one(cage, mode, cage.positions);
        Subdivided motion_alone(cage, mode, motion);
        Subdivided two(cage, mode, cage.positions, &motion);
        for (unsigned int i = 0; i < one.out.size(); ++i) {
            for (unsigned int a = 0; a < 3; ++a) {
                EXPECT_NEAR(two.out[i][a], one.out[i][a], 2e-6f * std::max(1.0f, std::fabs(one.out[i][a]))) << i;
                EXPECT_NEAR(two.out_motion[i][a], motion_alone.out[i][a],
                            2e-6f * std::max(1.0f, std::fabs(motion_alone.out[i][a])))
                    << i;
            }
        }
    }
}

namespace {

// Mode 2 (smooth) against OpenSubdiv's first uniform level, Catmull-Clark
// with boundary edges interpolated, within 1e-6 relative. Source vertices on
// exactly two faces without a sharp edge follow the system's own rule and are
// left out (counted in valence_two). Returns the number of vertices compared.
unsigned int compare_with_level_one(const Cage& cage, const Subdivided& s, unsigned int& valence_two)
{
    auto refiner = sds_osd::refine(cage);
    std::vector<sds_osd::Vertex> level1;
    sds_osd::interpolate(*refiner, sds_osd::vertices_of(cage.positions), level1);
    const unsigned int faces = static_cast<unsigned int>(cage.counts.size());
    const unsigned int edges = static_cast<unsigned int>(refiner->GetLevel(0).GetNumEdges());
    EXPECT_EQ(s.st().m_first_face_vertex, cage.vertex_count + edges);
    if (s.st().m_first_face_vertex != cage.vertex_count + edges) return 0;
    unsigned int compared = 0;
    auto near = [&](const F3& ours, const sds_osd::Vertex& peer, const char* what, const unsigned int& i) {
        const float scale = std::max({1.0f, std::fabs(peer.x), std::fabs(peer.y), std::fabs(peer.z)});
        EXPECT_NEAR(ours.x, peer.x, 1e-6f * scale) << what << " " << i;
        EXPECT_NEAR(ours.y, peer.y, 1e-6f * scale) << what << " " << i;
        EXPECT_NEAR(ours.z, peer.z, 1e-6f * scale) << what << " " << i;
        ++compared;
    };
    for (unsigned int f = 0; f < faces; ++f) near(s.out[s.st().m_first_face_vertex + f], level1[f], "face", f);
    unsigned int o = 0;
    for (unsigned int f = 0; f < faces; ++f) {
        const auto face_edges = refiner->GetLevel(0).GetFaceEdges(static_cast<int>(f));
        for (unsigned int k = 0; k < cage.counts[f]; ++k)
            near(s.out[s.edge_vertex(o + k)], level1[faces + static_cast<unsigned int>(face_edges[int(k)])], "edge",
                 o + k);
        o += cage.counts[f];
    }
    for (unsigned int v = 0; v < cage.vertex_count; ++v) {
        if (s.st().m_vertex_corner_ranges[v].m_count == 2 && Probe::vertex_infos(s.mesh)[v].m_sharp_edge_count < 2) {
            ++valence_two;
            continue;
        }
        near(s.out[v], level1[faces + edges + v], "vertex", v);
    }
    return compared;
}

}  // namespace

// Random consistently wound manifold cages with borders (quads, triangles
// and hexagons; some with every polygon turned round).
TEST(SdsSubdivisionPositions, MatchesOpenSubdivLevelOne)
{
    std::mt19937 rng(1234);
    unsigned int valence_two = 0, compared = 0;
    for (unsigned int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const Cage cage = sds_cages::grid_cage(rng, 2 + round % 7, 2 + round % 5, round % 3 == 2);
        Subdivided s(cage, 2, cage.positions);
        compared += compare_with_level_one(cage, s, valence_two);
    }
    EXPECT_GT(compared, 1000u);
    EXPECT_GT(valence_two, 0u);
}

// The polygon sphere (triangle fans at the poles, quads between): a closed
// mixed cage with no border and no crease, subdivided once; its positions
// agree with OpenSubdiv's everywhere (no vertex lies on two faces).
TEST(SdsSubdivisionPositions, PolygonSphere)
{
    const Cage cage = polygon_sphere();

    Subdivided s(cage, 2, cage.positions);
    EXPECT_EQ(sds_invariants::check(s.mesh, cage.vertex_count, cage.counts), "");
    const auto& opp = Probe::edges(s.mesh).m_opposite_edges;
    for (unsigned int e = 0; e < opp.get_count(); ++e) {
        EXPECT_NE(opp[e], none) << e;
        EXPECT_FALSE(edge_crease(s.mesh, e)) << e;
    }
    for (const VertexInfo& info : Probe::vertex_infos(s.mesh)) EXPECT_EQ(info.m_sharp_edge_count, 0u);

    unsigned int valence_two = 0;
    // Every face, every polygon edge (each edge from both sides) and every vertex.
    EXPECT_EQ(compare_with_level_one(cage, s, valence_two), cage.counts.size() + cage.indices.size() + cage.vertex_count);
    EXPECT_EQ(valence_two, 0u);
}
