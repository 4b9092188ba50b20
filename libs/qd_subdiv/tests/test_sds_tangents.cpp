#include <cmath>
#include <random>

#include "sds_bezier_support.h"

using namespace sds_test;

namespace {

constexpr double pi = 3.14159265358979323846;

void expect_near(const F3& a, const F3& b, const float& tolerance, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// A closed fan of n quads round vertex 0, its outer ring a border.
Cage closed_fan(const unsigned int& n)
{
    Cage c;
    c.vertex_count = 1 + 2 * n;
    for (unsigned int i = 0; i < n; ++i) c.add({0, 1 + 2 * i, 2 + 2 * i, 1 + (2 * i + 2) % (2 * n)});
    return c;
}

// An open fan of m quads round vertex 0 over half a disc: edge neighbours
// 1, 3, ..., 2m + 1 from angle 0 to pi, faces 2, 4, ... between them.
Cage open_fan(const unsigned int& m, const float& lift = 0.0f)
{
    Cage c;
    c.vertex_count = 2 * m + 2;
    for (unsigned int i = 0; i < m; ++i) c.add({0, 1 + 2 * i, 2 + 2 * i, 3 + 2 * i});
    c.positions.push_back(F3(0.0f, 0.0f, 0.3f));
    for (unsigned int k = 1; k <= 2 * m + 1; ++k) {
        const double a = pi * double(k - 1) / double(2 * m);
        const double r = k % 2 ? 1.0 : 1.6;
        c.positions.push_back(F3(float(r * std::cos(a)), float(r * std::sin(a)), lift * float(k % 3)));
    }
    return c;
}

// Tangents of one corner by the rule of its fan.
void tangents_of(const Patched& p, const unsigned int& corner, F3& first, F3& second)
{
    if (p.locals[corner].m_is_closed)
        Probe::compute_vertex_tangents(p.view, Probe::edges(p.mesh), corner, p.locals[corner], first, second);
    else
        Probe::compute_corner_tangents(p.view, Probe::edges(p.mesh), corner, p.locals[corner], first, second);
}

std::vector<F3> all_tangents(const Patched& p)
{
    std::vector<F3> t(p.tangent_total, F3(-1.0f));
    Probe::compute_bezier_tangents(p.view, Probe::edges(p.mesh), CoreBasicArray<SdsMeshBase::PatchTangentInfo>(p.tangent_infos),
                                   CoreBasicArray<Local>(p.locals), t.data(), nullptr);
    return t;
}

}  // namespace

TEST(SdsTangents, TableCosine)
{
    const float* table = SdsMeshBase::get_cosine_table();
    EXPECT_EQ(sds_table_cos(0.0f), 1.0f);
    EXPECT_EQ(sds_table_cos(3.1415927f), table[512]);
    EXPECT_EQ(table[512], -1.0f);
    EXPECT_NEAR(sds_table_cos(1.5707964f), table[256], 1e-7);
    EXPECT_NEAR(sds_table_cos(-1.0f), sds_table_cos(1.0f), 1e-7);
    EXPECT_NEAR(sds_table_cos(-7.5f), std::cos(7.5), 2e-5);
    // 2 pi / 3 lies between entries 341 and 342.
    const float c = sds_table_cos(2.0943952f);
    EXPECT_LT(c, table[341]);
    EXPECT_GT(c, table[342]);
    EXPECT_NEAR(c, -0.5f, 1e-5f);
    for (const float a : {0.3f, 2.5f, 4.0f, 6.2831855f, 100.0f, -3.1415927f})
        EXPECT_NEAR(sds_table_cos(a), std::cos(double(a)), 2e-5) << a;
}

// The interior rule's weights: with only the corner's own edge neighbour
// at (1, 0, 0) and the face after it at (0, 1, 0), the first tangent is
// (alpha, beta cos(pi / n), 0).
TEST(SdsTangents, InteriorRuleWeights)
{
    struct Case {
        unsigned int n;
        double alpha, beta;
    };
    for (const Case& k : {Case{3, 0.41418, 0.16169}, Case{5, 0.275, 0.0927}}) {
        SCOPED_TRACE(k.n);
        Cage cage = closed_fan(k.n);
        std::vector<F3> P(cage.vertex_count, F3(0.0f));
        P[1] = F3(1.0f, 0.0f, 0.0f);
        P[2] = F3(0.0f, 1.0f, 0.0f);
        Patched p(cage, 2, P);
        ASSERT_TRUE(p.locals[0].m_is_closed);
        F3 first, second;
        tangents_of(p, 0, first, second);
        EXPECT_NEAR(first.x, k.alpha, 2e-3);
        EXPECT_NEAR(first.y / std::cos(pi / k.n), k.beta, 2e-3);
        // The second runs the other way round: the same edge neighbour is
        // its ring's last but one, the face its last.
        EXPECT_NEAR(second.x, k.alpha * std::cos(2 * pi * (k.n - 1) / k.n), 2e-3);
        EXPECT_NEAR(second.y, k.beta * std::cos((2 * pi * (k.n - 1) + pi) / k.n), 2e-3);
    }
}

// The border rule: the cross tangent's weights for fans of two and three
// faces, the along-border tangent and the blend between them by the
// angle of each corner's edges within the fan.
TEST(SdsTangents, BorderRuleWeights)
{
    struct Case {
        unsigned int m;
        double vertex, boundary;
        std::vector<double> inner, faces;
    };
    const Case cases[] = {{2, -2.0 / 3.0, -1.0 / 6.0, {2.0 / 3.0}, {1.0 / 6.0, 1.0 / 6.0}},
                          {3, -0.36464, -0.36464, {0.36464, 0.36464}, {0.09116, 0.18232, 0.09116}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.m);
        const Cage cage = open_fan(k.m, 0.2f);
        Patched p(cage, 2, cage.positions);
        const std::vector<F3>& P = cage.positions;
        // e(i) from the forward end: the fan's last face is quad 0, so e(0) is vertex 1.
        auto e = [&](const unsigned int& i) { return P[1 + 2 * i]; };
        auto f = [&](const unsigned int& i) { return P[2 + 2 * i]; };
        RUzuzVec3<double> cross(0, 0, 0);
        auto add = [&](const F3& v, const double& w) { cross = cross + RUzuzVec3<double>(v.x, v.y, v.z) * w; };
        add(P[0], k.vertex);
        add(e(0), k.boundary);
        add(e(k.m), k.boundary);
        for (unsigned int i = 1; i < k.m; ++i) add(e(i), k.inner[i - 1]);
        for (unsigned int i = 0; i < k.m; ++i) add(f(i), k.faces[i]);
        const F3 along = (e(0) - e(k.m)) * 0.5f;
        const double theta = pi / k.m;
        for (unsigned int q = 0; q < k.m; ++q) {
            SCOPED_TRACE(q);
            const unsigned int corner = 4 * q;
            ASSERT_FALSE(p.locals[corner].m_is_closed);
            ASSERT_EQ(p.locals[corner].m_face_count, k.m);
            F3 first, second;
            tangents_of(p, corner, first, second);
            // The corner's own edge is e(q).
            auto blend = [&](const double& a) {
                return F3(float(std::sin(a) * cross.x + std::cos(a) * along.x),
                          float(std::sin(a) * cross.y + std::cos(a) * along.y),
                          float(std::sin(a) * cross.z + std::cos(a) * along.z));
            };
            expect_near(first, blend(q * theta), 2e-4f, "first");
            expect_near(second, blend((q + 1) * theta), 2e-4f, "second");
        }
    }
}

TEST(SdsTangents, TranslationInvariance)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
    const F3 offset(10.0f, -5.0f, 3.0f);
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed);
        Cage cage = closed ? closed_fan(5) : open_fan(3);
        std::vector<F3> P(cage.vertex_count), Q(cage.vertex_count);
        for (unsigned int i = 0; i < P.size(); ++i) {
            P[i] = F3(jitter(rng) + float(i % 4), jitter(rng) + float(i / 4), jitter(rng));
            Q[i] = P[i] + offset;
        }
        Patched a(cage, 2, P), b(cage, 2, Q);
        for (unsigned int corner = 0; corner < 4 * cage.counts.size(); corner += 4) {
            F3 a1, a2, b1, b2;
            tangents_of(a, corner, a1, a2);
            tangents_of(b, corner, b1, b2);
            expect_near(a1, b1, 5e-5f);
            expect_near(a2, b2, 5e-5f);
        }
    }
}

// Two border edges that point the same way lean towards their faces; a
// straight border does not.
TEST(SdsTangents, FoldedBorderBlend)
{
    const Cage cage = open_fan(2);
    for (const bool folded : {true, false}) {
        SCOPED_TRACE(folded);
        std::vector<F3> P = cage.positions;
        P[0] = F3(0.0f, 0.0f, 0.0f);
        P[1] = F3(1.0f, 0.0f, 0.0f);
        P[5] = folded ? F3(2.0f, 0.0f, 0.0f) : F3(-1.0f, 0.0f, 0.0f);
        Patched p(cage, 2, P);
        // Corner 0 (quad 0) ends the fan: its first tangent is the along-border one.
        F3 first, second;
        tangents_of(p, 0, first, second);
        const F3 A = folded ? P[1] * 0.9f + P[2] * 0.1f : P[1];
        const F3 B = folded ? P[5] * 0.9f + P[4] * 0.1f : P[5];
        expect_near(first, (A - B) * 0.5f, 1e-5f);
    }
}

// A lone quad: every corner takes the one-face rule and counts as valence
// two in the edge rule (cosine -1); the patch stores 16 vectors.
TEST(SdsTangents, LoneQuad)
{
    const std::vector<F3> P{F3(0, 0, 0), F3(2, 0, 0.5f), F3(2.5f, 1.5f, 0), F3(-0.5f, 1, 0.25f)};
    Patched p(cage_of(4, {{0, 1, 2, 3}}), 2, P);
    ASSERT_EQ(p.tangent_total, 16u);
    const std::vector<F3> t = all_tangents(p);
    // One-face rule: towards the next and the previous vertex through the
    // face's far corner.
    auto a = [&](const unsigned int& k) { return (P[(k + 1) % 4] + P[(k + 2) % 4]) * 0.5f - P[k]; };
    auto b = [&](const unsigned int& k) { return (P[(k + 3) % 4] + P[(k + 2) % 4]) * 0.5f - P[k]; };
    const float third = 0.33333334f;
    expect_near(t[0], a(0) * third, 1e-6f);
    expect_near(t[1], b(0) * third, 1e-6f);
    expect_near(t[2], b(1) * -third, 1e-6f);
    expect_near(t[3], a(1) * third, 1e-6f);
    expect_near(t[4], a(2) * -third, 1e-6f);
    expect_near(t[5], b(2) * -third, 1e-6f);
    expect_near(t[6], b(3) * third, 1e-6f);
    expect_near(t[7], a(3) * -third, 1e-6f);
    // Edge 0 with c = -1 at both ends.
    F3 c[16];
    p.view.get_patch_controls(0, c);
    const F3 m0 = t[0], m1 = c[7] - c[1], m2 = t[2];
    expect_near(t[8], (c[2] - c[1]) + (m1 * -2.0f + m0) * third, 1e-5f);
    expect_near(t[9], (c[6] - c[7]) + (m2 * -1.0f + m1 * 2.0f) * third, 1e-5f);
    for (const F3& v : t) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

// One irregular corner of valence 5 among three regular ones: its two
// vectors, then two for each of its edges, where the regular corners count
// with a cosine of about 0.
TEST(SdsTangents, SixVectorPatch)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    Cage cage = closed_fan(5);
    std::vector<F3> P(cage.vertex_count);
    P[0] = F3(0.0f, 0.0f, 0.4f);
    for (unsigned int i = 1; i < P.size(); ++i) {
        const double a = 2 * pi * double(i - 1) / 10.0;
        const double r = i % 2 ? 1.0 : 1.5;
        P[i] = F3(float(r * std::cos(a)) + jitter(rng), float(r * std::sin(a)) + jitter(rng), jitter(rng));
    }
    Patched p(cage, 2, P);
    // Patch 0 as if only its corner 0 were irregular.
    SdsMeshBase::PatchTangentInfo info{};
    info.m_irregular_corners = 0x1;
    info.m_irregular_edges = 0x9;
    Local locals[4] = {p.locals[0], p.locals[1], p.locals[2], p.locals[3]};
    for (unsigned int k = 1; k < 4; ++k) locals[k] = Local{true, k, k, 4};
    F3 t[7];
    t[6] = F3(-9.0f);
    Probe::compute_bezier_tangents(p.view, Probe::edges(p.mesh), 0u, info, locals, t);
    EXPECT_EQ(t[6], F3(-9.0f));  // six vectors written, no more
    F3 first, second;
    tangents_of(p, 0, first, second);
    const float third = 0.33333334f;
    EXPECT_EQ(t[0], first * third);
    EXPECT_EQ(t[1], second * third);
    F3 c[16];
    p.view.get_patch_controls(0, c);
    const float c0 = float(std::cos(2 * pi / 5));
    const F3 m1 = c[7] - c[1], m2 = c[4] - c[7], m10 = c[13] - c[3], m11 = c[12] - c[13];
    expect_near(t[2], (c[2] - c[1]) + m1 * (2.0f * c0 * third), 1e-5f, "edge 0 at corner 0");
    expect_near(t[3], (c[6] - c[7]) + m2 * (c0 * third), 1e-5f, "edge 0 at corner 1");
    expect_near(t[4], (c[2] - c[3]) + m10 * (2.0f * c0 * third), 1e-5f, "edge 3 at corner 0");
    expect_near(t[5], (c[14] - c[13]) + m11 * (c0 * third), 1e-5f, "edge 3 at corner 3");
}
