#include <cmath>
#include <random>

#include "qd_subdiv/testing/sds_osd_peer.h"
#include "sds_bezier_support.h"

using namespace sds_test;

namespace {

// A grid of w x h quads with jittered positions.
Cage quad_grid(std::mt19937& rng, const unsigned int& w, const unsigned int& h)
{
    Cage c;
    const unsigned int row = w + 1;
    c.vertex_count = row * (h + 1);
    std::uniform_real_distribution<float> jitter(-0.25f, 0.25f);
    for (unsigned int j = 0; j <= h; ++j)
        for (unsigned int i = 0; i <= w; ++i)
            c.positions.push_back(F3(float(i) + jitter(rng), float(j) + jitter(rng), jitter(rng) * 3.0f));
    for (unsigned int j = 0; j < h; ++j)
        for (unsigned int i = 0; i < w; ++i) c.add({j * row + i, j * row + i + 1, (j + 1) * row + i + 1, (j + 1) * row + i});
    return c;
}

std::vector<F3> flat_positions(const unsigned int& row, const unsigned int& count)
{
    std::vector<F3> p;
    for (unsigned int i = 0; i < count; ++i) p.push_back(F3(float(i % row), float(i / row), float((i * 7) % 5) * 0.25f));
    return p;
}

void expect_near(const F3& a, const F3& b, const float& tolerance, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

}  // namespace

TEST(SdsBezierTopology, CornerWeightsAndSharpEdges)
{
    // An L of three quads: the grid's centre lies on the border with three faces.
    const Cage l = cage_of(9, {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}});
    Patched p(l, 2, flat_positions(3, 9));
    struct Weight {
        unsigned int patch, corner;
        float edge, interior;
    };
    // Corner 0 (one face) 4/4; vertex 1 (two faces) 8/4; vertex 4 (three) 12/6.
    for (const Weight& w : {Weight{0, 0, 4, 4}, Weight{0, 1, 8, 4}, Weight{1, 0, 8, 4}, Weight{0, 2, 12, 6},
                            Weight{1, 3, 12, 6}, Weight{2, 1, 12, 6}}) {
        SCOPED_TRACE(testing::Message() << w.patch << " " << w.corner);
        EXPECT_EQ(p.patches[w.patch].m_edge_weights[w.corner], w.edge);
        EXPECT_EQ(p.patches[w.patch].m_interior_weights[w.corner], w.interior);
    }
    // Quad 0: edge 1 (1 -> 4) lies on quad 1, edge 2 (4 -> 3) on quad 2; the
    // neighbours are the far vertices of those quads, next to each end.
    const Patch& q = p.patches[0];
    EXPECT_EQ(q.m_sharp_edges, 0x9u);
    EXPECT_EQ(q.m_neighbour_vertices[0], none);
    EXPECT_EQ(q.m_neighbour_vertices[1], none);
    EXPECT_EQ(q.m_neighbour_vertices[2], 2u);
    EXPECT_EQ(q.m_neighbour_vertices[3], 5u);
    EXPECT_EQ(q.m_neighbour_vertices[4], 7u);
    EXPECT_EQ(q.m_neighbour_vertices[5], 6u);
    EXPECT_EQ(q.m_neighbour_vertices[6], none);
    EXPECT_EQ(q.m_neighbour_vertices[7], none);

    // Interior of a closed fan: 2n and n. A crease with a neighbour keeps
    // its neighbours and sets its bit (the cube's quad turned round).
    Patched c(cube(), 2, flat_positions(3, 8));
    EXPECT_EQ(c.patches[1].m_edge_weights[0], 6.0f);
    EXPECT_EQ(c.patches[1].m_interior_weights[0], 3.0f);
    Cage flipped = cube();
    std::swap(flipped.indices[1], flipped.indices[3]);
    Patched f(flipped, 2, flat_positions(3, 8));
    EXPECT_EQ(f.patches[0].m_sharp_edges, 0xFu);
    for (unsigned int s = 0; s < 8; ++s) EXPECT_NE(f.patches[0].m_neighbour_vertices[s], none) << s;
    EXPECT_EQ(f.patches[1].m_sharp_edges, 0x0u);
}

TEST(SdsBezierCorners, LimitRules)
{
    Cage grid;
    grid.vertex_count = 16;
    for (unsigned int j = 0; j < 3; ++j)
        for (unsigned int i = 0; i < 3; ++i) grid.add({j * 4 + i, j * 4 + i + 1, j * 4 + i + 5, j * 4 + i + 4});
    const std::vector<F3> P = flat_positions(4, 16);
    Patched p(grid, 2, P);
    // Interior, regular: (16V + 4 sum(E) + sum(D)) / 36.
    const F3 interior = (P[5] * 16.0f + (P[1] + P[4] + P[6] + P[9]) * 4.0f + P[0] + P[2] + P[8] + P[10]) / 36.0f;
    expect_near(p.corners[5], interior, 1e-6f);
    // Border: (P_prev + 4V + P_next) / 6; the grid's corner likewise.
    expect_near(p.corners[1], (P[0] + P[1] * 4.0f + P[2]) / 6.0f, 1e-6f);
    expect_near(p.corners[0], (P[4] + P[0] * 4.0f + P[1]) / 6.0f, 1e-6f);

    // Fixed (mode 3 fixes the border), pinned and three-sharp-edge vertices keep their place exactly.
    Patched fixed(grid, 3, P);
    EXPECT_EQ(fixed.corners[1], P[1]);
    EXPECT_EQ(fixed.corners[0], P[0]);
    EXPECT_NE(fixed.corners[5], P[5]);
    Patched bowtie(cage_of(7, {{0, 1, 2, 3}, {2, 4, 5, 6}}), 2, flat_positions(4, 7));
    EXPECT_EQ(bowtie.corners[2], bowtie.positions[2]);

    // Each vertex is written once, from its first corner; corners without a
    // vertex are skipped and vertices no corner names keep what they held.
    Cage missing = grid2();
    missing.vertex_count = 10;
    missing.indices[15] = none;  // quad 3's corner 3 (vertex 7)
    SdsMeshBase mesh;
    set(mesh, missing);
    CoreArray<VertexInfo> infos(Probe::vertex_infos(mesh));
    CoreArray<Local> locals(16);
    Probe::analyse_vertices_local_topology(Probe::edges(mesh), locals, false, nullptr);
    const SdsMeshBase::TopologyContext context{&Probe::quad_indices(mesh), &infos, locals.get_data(), nullptr,
                                               &Probe::edges(mesh), nullptr};
    const std::vector<F3> Q = flat_positions(3, 10);
    std::vector<F3> out(10, F3(-7.0f));
    Probe::compute_bezier_corners(context, sds_cages::view(Q), out.data(), nullptr);
    EXPECT_EQ(out[9], F3(-7.0f));
    EXPECT_NE(out[7], F3(-7.0f));  // reached from quad 2
    // Vertex 8's neighbour along the border is the missing vertex: it keeps its place.
    EXPECT_EQ(out[8], Q[8]);
    F3 first;
    Probe::compute_bezier_corner(context, 2, Q.data(), first);  // vertex 4's first corner
    EXPECT_EQ(out[4], first);
}

// The limit positions of all-quad cages against OpenSubdiv's (valence-3, -4
// and -5 interior vertices, borders, corners); vertices on exactly two faces
// without a sharp edge follow the system's own rule and are left out.
TEST(SdsBezierCorners, MatchOpenSubdivLimit)
{
    std::mt19937 rng(99);
    std::vector<Cage> cages;
    for (unsigned int round = 0; round < 6; ++round) cages.push_back(quad_grid(rng, 2 + round, 1 + round % 4));
    Cage closed = cube();
    for (unsigned int i = 0; i < 8; ++i)
        closed.positions.push_back(F3(float(i & 1) * 2.0f, float((i >> 1) & 1) * 2.0f + 0.1f * float(i), float(i >> 2)));
    // The cube's vertices in the order its quads use: 0 1 2 3 bottom, 4 5 6 7 top.
    const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (unsigned int i = 0; i < 8; ++i)
        closed.positions[i] = F3(xy[i % 4][0] + 0.05f * float(i), xy[i % 4][1], float(i / 4) * 1.3f);
    cages.push_back(closed);
    Cage fan5;
    fan5.vertex_count = 11;
    for (unsigned int i = 0; i < 5; ++i) fan5.add({0, 1 + 2 * i, 2 + 2 * i, 1 + (2 * i + 2) % 10});
    fan5.positions.push_back(F3(0, 0, 0.5f));
    for (unsigned int i = 0; i < 10; ++i) {
        const float a = 6.2831853f * float(i) / 10.0f, r = i % 2 ? 2.0f : 1.0f;
        fan5.positions.push_back(F3(r * std::cos(a), r * std::sin(a), 0.1f * float(i)));
    }
    cages.push_back(fan5);
    unsigned int compared = 0;
    for (unsigned int n = 0; n < cages.size(); ++n) {
        SCOPED_TRACE(n);
        const Cage& cage = cages[n];
        Patched p(cage, 2, cage.positions);
        const std::vector<sds_osd::Vertex> limit = sds_osd::limit(cage);
        std::vector<unsigned int> faces(cage.vertex_count, 0);
        for (const unsigned int& v : cage.indices) ++faces[v];
        for (unsigned int v = 0; v < cage.vertex_count; ++v) {
            if (faces[v] == 2 && Probe::vertex_infos(p.mesh)[v].m_sharp_edge_count < 2) continue;
            const float scale = std::max({1.0f, std::fabs(limit[v].x), std::fabs(limit[v].y), std::fabs(limit[v].z)});
            expect_near(p.corners[v], F3(limit[v].x, limit[v].y, limit[v].z), 1e-6f * scale);
            ++compared;
        }
    }
    EXPECT_GT(compared, 100u);
}

// Patches with four regular interior corners are OpenSubdiv's B-spline
// patches; patches side by side meet on their shared edges.
TEST(SdsBezierPatches, RegularPatchesAndSharedEdges)
{
    std::mt19937 rng(5);
    const Cage cage = quad_grid(rng, 6, 5);
    Patched p(cage, 2, cage.positions);
    const sds_osd::Patches peer(cage);
    std::uniform_real_distribution<double> t(0.0, 1.0);
    unsigned int regular = 0;
    for (unsigned int q = 0; q < cage.counts.size(); ++q) {
        bool all_regular = true;
        for (unsigned int k = 0; k < 4; ++k)
            all_regular = all_regular && p.locals[4 * q + k].m_is_closed && p.locals[4 * q + k].m_face_count == 4;
        if (!all_regular) continue;
        ++regular;
        F3 controls[16];
        p.view.get_patch_controls(q, controls);
        for (unsigned int s = 0; s < 8; ++s) {
            const double u = t(rng), v = t(rng);
            RUzuzVec3<double> expected;
            ASSERT_TRUE(peer.evaluate(q, u, v, expected)) << q;
            const F3 ours = evaluate_patch(controls, u, v);
            EXPECT_NEAR(ours.x, expected.x, 1e-5) << q;
            EXPECT_NEAR(ours.y, expected.y, 1e-5) << q;
            EXPECT_NEAR(ours.z, expected.z, 1e-5) << q;
        }
    }
    EXPECT_EQ(regular, 4u * 3u);

    // Every smooth edge: the curve along it is the same from both sides.
    std::mt19937 rng2(6);
    const Cage mixed = sds_cages::grid_cage(rng2, 5, 4);
    Patched m(mixed, 2, mixed.positions);
    const auto& opp = Probe::edges(m.mesh).m_opposite_edges;
    auto edge_point = [](const F3* controls, const unsigned int& k, const double& s) {
        // Edge k from corner k to corner k + 1, s from 0 to 1.
        switch (k) {
        case 0: return evaluate_patch(controls, s, 0.0);
        case 1: return evaluate_patch(controls, 1.0, s);
        case 2: return evaluate_patch(controls, 1.0 - s, 1.0);
        default: return evaluate_patch(controls, 0.0, 1.0 - s);
        }
    };
    unsigned int edges = 0;
    for (unsigned int e = 0; e < opp.get_count(); ++e) {
        if (opp[e] == none || opp[e] < e) continue;
        F3 a[16], b[16];
        m.view.get_patch_controls(e / 4, a);
        m.view.get_patch_controls(opp[e] / 4, b);
        for (const double s : {0.0, 0.3, 0.5, 0.9, 1.0}) {
            const F3 pa = edge_point(a, e % 4, s), pb = edge_point(b, opp[e] % 4, 1.0 - s);
            expect_near(pa, pb, 1e-5f, "shared edge");
        }
        ++edges;
    }
    EXPECT_GT(edges, 40u);
}

TEST(SdsBezierMeshControls, PlanarGridNet)
{
    // The quad (0,0)-(1,1) of a unit grid with its eight neighbours.
    const std::vector<F3> P{F3(0, 0, 0),  F3(1, 0, 0),  F3(1, 1, 0), F3(0, 1, 0), F3(0, -1, 0), F3(1, -1, 0),
                            F3(2, 0, 0),  F3(2, 1, 0),  F3(1, 2, 0), F3(0, 2, 0), F3(-1, 1, 0), F3(-1, 0, 0)};
    const unsigned int quad[4] = {0, 1, 2, 3};
    Patch patch{};
    for (unsigned int s = 0; s < 8; ++s) patch.m_neighbour_vertices[s] = 4 + s;
    for (unsigned int k = 0; k < 4; ++k) {
        patch.m_edge_weights[k] = 8.0f;
        patch.m_interior_weights[k] = 4.0f;
    }
    SdsBezierMesh view(1, 12, quad, &patch, P.data(), nullptr, nullptr);
    F3 c[16];
    view.get_patch_controls(0, c);
    expect_near(c[1], F3(1.0f / 3, 0, 0), 1e-6f);
    expect_near(c[2], F3(1.0f / 3, 1.0f / 3, 0), 1e-6f);
    expect_near(c[7], F3(2.0f / 3, 0, 0), 1e-6f);
    expect_near(c[10], F3(2.0f / 3, 2.0f / 3, 0), 1e-6f);
    EXPECT_EQ(c[0], P[0]);  // no corners given: the quad vertices

    // All four edges sharp: no neighbour is read (the slots may hold
    // anything), the edge points are the thirds of the quad's own edges.
    Patch sharp = patch;
    sharp.m_sharp_edges = 0xF;
    for (unsigned int s = 0; s < 8; ++s) sharp.m_neighbour_vertices[s] = none;
    SdsBezierMesh sharp_view(1, 12, quad, &sharp, P.data(), nullptr, nullptr);
    F3 d[16];
    sharp_view.get_patch_controls(0, d);
    for (unsigned int k = 0; k < 4; ++k) {
        EXPECT_EQ(d[4 * k + 1], (P[k] * 2.0f + P[(k + 1) % 4]) * 0.33333334f) << k;
        EXPECT_EQ(d[4 * k + 3], (P[k] * 2.0f + P[(k + 3) % 4]) * 0.33333334f) << k;
        EXPECT_EQ(d[4 * k + 2], c[4 * k + 2]) << k;
    }
}

TEST(SdsBezierMeshControls, LinearViewsAndBlends)
{
    std::mt19937 rng(3);
    const Cage cage = quad_grid(rng, 3, 3);
    Patched smooth(cage, 2, cage.positions);
    Patched linear(cage, 0, cage.positions);
    const CoreArray<unsigned int>& quads = Probe::quad_indices(linear.mesh);

    // Without patch records: the bilinear patch, corners from the quad
    // vertices even when corners are given.
    SdsBezierMesh bilinear(quads, CoreBasicArray<Patch>(), Patched::view_of(cage.positions),
                           Patched::view_of(smooth.corners), CoreBasicArray<unsigned int>());
    F3 c[16];
    bilinear.get_patch_controls(4, c);
    const F3* P = cage.positions.data();
    const unsigned int* q = quads.get_data() + 16;
    for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(c[4 * k], P[q[k]]);
    expect_near(c[2], (P[q[0]] * 4.0f + (P[q[1]] + P[q[3]]) * 2.0f + P[q[2]]) / 9.0f, 1e-6f);
    expect_near(evaluate_patch(c, 0.5, 0.5), (P[q[0]] + P[q[1]] + P[q[2]] + P[q[3]]) * 0.25f, 1e-6f);

    // Two sources of weights 0.25 and 0.75: the net of the blended
    // positions, the same blend of the two nets up to rounding.
    std::vector<F3> other = cage.positions;
    for (F3& p : other) p = p * 2.0f + F3(0.5f, -1.0f, 0.25f);
    Patched moved(cage, 2, other);
    for (const bool bezier : {true, false}) {
        SCOPED_TRACE(bezier);
        const CoreBasicArray<Patch> records = bezier ? CoreBasicArray<Patch>(smooth.patches) : CoreBasicArray<Patch>();
        SdsBezierMesh a(quads, records, Patched::view_of(cage.positions), Patched::view_of(smooth.corners),
                        CoreBasicArray<unsigned int>());
        SdsBezierMesh b(quads, records, Patched::view_of(other), Patched::view_of(moved.corners),
                        CoreBasicArray<unsigned int>());
        SdsBezierMesh blend(quads, records, Patched::view_of(cage.positions), Patched::view_of(smooth.corners),
                            CoreBasicArray<unsigned int>());
        blend.set_vertices(Patched::view_of(cage.positions), Patched::view_of(smooth.corners));
        EXPECT_EQ(blend.get_source_count(), 1u);
        SdsBezierMesh weighted(9, cage.vertex_count, quads.get_data(),
                               bezier ? smooth.patches.get_data() : nullptr, nullptr);
        weighted.add_vertices(Patched::view_of(cage.positions), Patched::view_of(smooth.corners), 0.25f);
        weighted.add_vertices(Patched::view_of(other), Patched::view_of(moved.corners), 0.75f);
        EXPECT_EQ(weighted.get_source_count(), 2u);
        for (unsigned int patch = 0; patch < 9; ++patch) {
            F3 ca[16], cb[16], cw[16];
            a.get_patch_controls(patch, ca);
            b.get_patch_controls(patch, cb);
            weighted.get_patch_controls(patch, cw);
            for (unsigned int i = 0; i < 16; ++i) expect_near(cw[i], ca[i] * 0.25f + cb[i] * 0.75f, 1e-5f);
        }
        // The blend of the views' vertices.
        EXPECT_EQ(weighted.get_quad_vertices()[5], cage.positions[5] * 0.25f + other[5] * 0.75f);
        EXPECT_EQ(weighted.get_patch_vertices(1), moved.corners.data());
    }

    // Positions P of weight 1 plus motion vectors M of weight t: the net of
    // P + t M, the corners blending their Bezier corners alike.
    std::vector<F3> motion(cage.vertex_count);
    for (unsigned int i = 0; i < motion.size(); ++i) motion[i] = F3(0.1f * float(i), 1.0f, -0.5f);
    Patched motion_patched(cage, 2, motion);
    std::vector<F3> moved_positions(cage.vertex_count);
    for (unsigned int i = 0; i < motion.size(); ++i) moved_positions[i] = cage.positions[i] + motion[i] * 0.4f;
    Patched target(cage, 2, moved_positions);
    SdsBezierMesh with_motion(quads, smooth.patches, Patched::view_of(cage.positions), Patched::view_of(smooth.corners),
                              CoreBasicArray<unsigned int>());
    with_motion.add_vertices(Patched::view_of(motion), Patched::view_of(motion_patched.corners), 0.4f);
    for (unsigned int patch = 0; patch < 9; ++patch) {
        F3 cm[16], ct[16];
        with_motion.get_patch_controls(patch, cm);
        target.view.get_patch_controls(patch, ct);
        for (unsigned int i = 0; i < 16; ++i) expect_near(cm[i], ct[i], 1e-5f);
    }
}

TEST(SdsBezierMeshControls, ViewsAndPatchIndices)
{
    // The topology-only view has no source until one is set.
    const unsigned int quads[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    const unsigned int patch_indices[2] = {0, 0};
    const std::vector<F3> P{F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)};
    SdsBezierMesh empty;
    EXPECT_EQ(empty.get_patch_count(), 0u);
    EXPECT_EQ(empty.get_source_count(), 0u);
    SdsBezierMesh topology(CoreBasicArray<unsigned int>(const_cast<unsigned int*>(quads), 7), CoreBasicArray<Patch>(),
                           CoreBasicArray<F3>(), CoreBasicArray<F3>(), CoreBasicArray<unsigned int>());
    EXPECT_EQ(topology.get_patch_count(), 1u);  // 7 indices: one whole patch
    Patch record{};
    record.m_sharp_edges = 0xF;
    for (unsigned int k = 0; k < 4; ++k) {
        record.m_edge_weights[k] = 4.0f;
        record.m_interior_weights[k] = 4.0f;
    }
    SdsBezierMesh shared(2, 4, quads, &record, patch_indices);
    EXPECT_EQ(shared.get_source_count(), 0u);
    shared.set_vertices(P.data(), nullptr);
    EXPECT_EQ(shared.get_source_count(), 1u);
    EXPECT_EQ(shared.get_patch_vertices(0), P.data());
    EXPECT_EQ(shared.get_weight(0), 1.0f);
    // Two patches on one record still read their own vertex indices.
    F3 a[16], b[16];
    shared.get_patch_controls(0, a);
    shared.get_patch_controls(1, b);
    EXPECT_EQ(a[0], P[0]);
    EXPECT_EQ(b[0], P[3]);
    EXPECT_EQ(SdsBezierMesh::class_info().get_name(), CoreString("SdsBezierMesh"));
    SdsBezierMesh copy = shared;
    F3 c[16];
    copy.get_patch_controls(1, c);
    for (unsigned int i = 0; i < 16; ++i) EXPECT_EQ(c[i], b[i]);
}

TEST(SdsBezierMeshControls, MissingSourcesAndVertices)
{
    std::mt19937 rng(11);
    const Cage cage = quad_grid(rng, 3, 3);
    Patched smooth(cage, 2, cage.positions);
    const CoreArray<unsigned int>& quads = Probe::quad_indices(smooth.mesh);
    const unsigned int count = cage.vertex_count;

    // No source: sixteen zero controls rather than a call through nothing.
    SdsBezierMesh topology(9, count, quads.get_data(), smooth.patches.get_data(), nullptr);
    F3 c[16];
    for (F3& p : c) p = F3(7, 7, 7);
    topology.get_patch_controls(4, c);
    for (unsigned int i = 0; i < 16; ++i) EXPECT_EQ(c[i], F3()) << i;

    // Four sources of values near 1: the weighted sum of their nets; a fifth
    // source is ignored.
    std::vector<std::vector<F3>> values(5, std::vector<F3>(count));
    std::vector<std::vector<F3>> corners(5, std::vector<F3>(count));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (unsigned int s = 0; s < 5; ++s)
        for (unsigned int i = 0; i < count; ++i) {
            values[s][i] = F3(unit(rng), unit(rng), unit(rng));
            corners[s][i] = F3(unit(rng), unit(rng), unit(rng));
        }
    const float weights[5] = {0.5f, -0.25f, 1.0f, 0.125f, 3.0f};
    for (const bool bezier : {true, false}) {
        SCOPED_TRACE(bezier);
        const Patch* records = bezier ? smooth.patches.get_data() : nullptr;
        SdsBezierMesh weighted(9, count, quads.get_data(), records, nullptr);
        for (unsigned int s = 0; s < 5; ++s) weighted.add_vertices(values[s].data(), corners[s].data(), weights[s]);
        EXPECT_EQ(weighted.get_source_count(), 4u);
        for (unsigned int patch = 0; patch < 9; ++patch) {
            F3 sum[16], one[16];
            weighted.get_patch_controls(patch, c);
            for (F3& p : sum) p = F3();
            for (unsigned int s = 0; s < 4; ++s) {
                SdsBezierMesh single(9, count, quads.get_data(), records, values[s].data(), corners[s].data(),
                                     nullptr);
                single.get_patch_controls(patch, one);
                for (unsigned int i = 0; i < 16; ++i) sum[i] = sum[i] + one[i] * weights[s];
            }
            for (unsigned int i = 0; i < 16; ++i) expect_near(c[i], sum[i], 1e-6f);
        }
    }

    // An index at or past the vertex count (a missing quad vertex, a missing
    // neighbour on a smooth edge) reads the zero vector: the same net as an
    // explicit vertex at the origin, for every routine.
    std::vector<F3> with_origin = values[0];
    with_origin.push_back(F3());
    std::vector<F3> corners_origin = corners[0];
    corners_origin.push_back(F3());
    std::vector<unsigned int> missing(quads.get_data(), quads.get_data() + quads.get_count());
    std::vector<unsigned int> explicit_origin = missing;
    missing[16 + 2] = none;
    explicit_origin[16 + 2] = count;
    CoreArray<Patch> records = smooth.patches;
    ASSERT_FALSE(records[4].m_sharp_edges & 1u);
    records[4].m_neighbour_vertices[0] = count + 5;
    CoreArray<Patch> explicit_records = records;
    explicit_records[4].m_neighbour_vertices[0] = count;
    for (const bool bezier : {true, false})
        for (const unsigned int sources : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << bezier << " " << sources);
            SdsBezierMesh a(9, count, missing.data(), bezier ? records.get_data() : nullptr, nullptr);
            SdsBezierMesh b(9, count + 1, explicit_origin.data(), bezier ? explicit_records.get_data() : nullptr,
                            nullptr);
            for (unsigned int s = 0; s < sources; ++s) {
                a.add_vertices(values[0].data(), corners[0].data(), 0.5f);
                b.add_vertices(with_origin.data(), corners_origin.data(), 0.5f);
            }
            F3 cb[16];
            a.get_patch_controls(4, c);
            b.get_patch_controls(4, cb);
            for (unsigned int i = 0; i < 16; ++i) EXPECT_EQ(c[i], cb[i]) << i;
        }

    // Moves keep the sources and the routine.
    SdsBezierMesh moved(9, count, quads.get_data(), smooth.patches.get_data(), nullptr);
    SdsBezierMesh source = smooth.view;
    moved = std::move(source);
    F3 expected[16];
    smooth.view.get_patch_controls(3, expected);
    moved.get_patch_controls(3, c);
    for (unsigned int i = 0; i < 16; ++i) EXPECT_EQ(c[i], expected[i]) << i;
}
