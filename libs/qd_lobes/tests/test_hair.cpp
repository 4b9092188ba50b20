#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lobe_checks.h"
#include "qd_geom/geometry_differential.h"
#include "qd_lobes/pbr_hair.h"

using lobe_test::Dir;
using lobe_test::vec;

namespace {

typedef RUzuzVec3<double> Vec;

const Vec k_z(0.0, 0.0, 1.0);
const Vec k_fibre(1.0, 0.0, 0.0);
const Vec k_p(0.0, 0.0, 0.0);
const RUzuzVec3<float> k_color(0.5f, 0.3f, 0.1f);

// The fibre along x, the frame's Z the first configure vector: X = fibre,
// Y = y, Z = z.
struct Hair {
    explicit Hair(const Vec& view) { data.configure(k_z, k_fibre, view, nullptr); }
    PbrHairData data;
};

std::unique_ptr<PbrBxdf> hair_r(PbrHairData& d, unsigned int type, float width = 0.3f,
                                const RUzuzVec3<float>& color = k_color)
{
    auto l = std::make_unique<PbrHairR>();
    l->configure(k_p, k_z, k_p, k_z, k_fibre, color, false, -0.05f, width, type, &d);
    return l;
}

std::unique_ptr<PbrBxdf> hair_tt(PbrHairData& d, float width = 0.3f, float azimuthal = 0.5f,
                                 const RUzuzVec3<float>& color = k_color)
{
    auto l = std::make_unique<PbrHairTT>();
    l->configure(k_p, k_z, k_p, k_z, k_fibre, color, false, 0.03f, width, azimuthal, &d);
    return l;
}

std::unique_ptr<PbrBxdf> hair_glints(PbrHairData& d, float angle, float width = 0.3f, float azimuthal = 0.4f,
                                     const RUzuzVec3<float>& color = k_color)
{
    auto l = std::make_unique<PbrHairGlints>();
    l->configure(k_p, k_z, k_p, k_z, k_fibre, color, false, -0.05f, width, azimuthal, angle, &d);
    return l;
}

typedef std::unique_ptr<PbrBxdf> (*Make)(PbrHairData&);

struct LobeKind {
    const char* name;
    Make make;
};

const LobeKind k_lobes[] = {
    {"R0", [](PbrHairData& d) { return hair_r(d, 0); }},
    {"R1", [](PbrHairData& d) { return hair_r(d, 1); }},
    {"R2", [](PbrHairData& d) { return hair_r(d, 2); }},
    {"TT", [](PbrHairData& d) { return hair_tt(d); }},
    {"glints", [](PbrHairData& d) { return hair_glints(d, -100.0f); }},
    {"glints 0.5", [](PbrHairData& d) { return hair_glints(d, 0.5f); }},
};

}  // namespace

TEST(HairData, FrameAnglesAndFoldedAzimuth)
{
    GeometryDifferential differential;
    differential.position.area = 0.25;
    PbrHairData d;
    d.configure(Vec(0.0, 0.0, 2.0), Vec(1.0, 0.0, 0.0), Vec(0.0, 1.0, 0.0), &differential);
    EXPECT_EQ(d.m_y.x, 0.0);
    EXPECT_EQ(d.m_y.y, 1.0);
    EXPECT_EQ(d.m_x.x, 2.0);
    EXPECT_EQ(d.m_z.z, 2.0);
    EXPECT_EQ(d.m_width, 0.5f);
    EXPECT_EQ(d.m_light.length(), 0.0);
    EXPECT_FLOAT_EQ(d.m_theta_o, 0.0f);
    EXPECT_FLOAT_EQ(d.m_phi_o, 0.0f);

    Hair h(vec(lobe_test::from_angles(1.2, 0.7)));
    float theta, phi;
    // Towards -X the elevation is negative; below Z the azimuth passes pi.
    ASSERT_TRUE(h.data.angles_of(Vec(-0.6, 0.0, -0.8), theta, phi));
    EXPECT_NEAR(theta, -std::asin(0.6), 1e-6);
    EXPECT_NEAR(phi, 3.0 * lobe_test::k_pi / 2.0, 1e-6);
    // Along the fibre the azimuth is undefined.
    EXPECT_FALSE(h.data.angles_of(Vec(-3.0, 0.0, 0.0), theta, phi));
    EXPECT_FALSE(h.data.evaluate(k_fibre));

    // phi is folded into [0, pi]; the opposite azimuth gives pi.
    lobe_test::Random rng(9);
    for (int i = 0; i < 2000; ++i) {
        const Vec wi = vec(lobe_test::from_angles(lobe_test::k_pi * rng.uniform(), 6.283 * rng.uniform()));
        ASSERT_TRUE(h.data.evaluate(wi));
        EXPECT_GE(h.data.m_phi, 0.0f);
        EXPECT_LE(h.data.m_phi, 3.1415927f);
        EXPECT_NEAR(h.data.m_cos_half_phi * h.data.m_cos_half_phi + h.data.m_sin_half_phi * h.data.m_sin_half_phi, 1.0,
                    1e-6);
    }
    Hair side(Vec(0.0, 1.0, 0.0));
    ASSERT_TRUE(side.data.evaluate(Vec(0.0, -1.0, 0.0)));
    EXPECT_FLOAT_EQ(side.data.m_phi, 3.1415927f);
    // sample() writes the light direction of its angles.
    ASSERT_TRUE(side.data.sample(0.4f, -0.3f));
    EXPECT_NEAR(side.data.m_light.x, std::sin(0.4f), 1e-7);
    EXPECT_NEAR(side.data.m_phi, 0.3f, 1e-6);
    EXPECT_NEAR(side.data.m_cos_theta_i, std::cos(0.4f), 1e-7);
}

TEST(HairConfigure, TypesGlintAnglesAndKinds)
{
    Hair h(Vec(0.0, 0.0, 1.0));
    PbrHairR r;
    for (unsigned int type : {0u, 1u, 2u, 7u}) {
        r.configure(k_p, Vec(9, 9, 9), k_p, k_z, k_fibre, k_color, false, 0.1f, 0.5f, type, &h.data);
        EXPECT_EQ(r.get_h(), type == 2 ? 0.510532f : 1.0f);
        EXPECT_EQ(r.get_type_lobe(), type);
    }
    EXPECT_EQ(r.get_kind(), 10u);
    EXPECT_EQ(r.get_domain(), PBR_INTEGRATION_DOMAIN_BOTH);
    EXPECT_EQ(r.get_longitudinal_width(), 0.63f * 0.5f);
    EXPECT_EQ(r.get_roughness(), 0.63f * 0.5f * 0.63661975f);
    // The data's Z axis stands for the geometric normal.
    EXPECT_EQ(r.get_geometric_normal().z, 1.0);
    PbrHairTT tt;
    tt.configure(k_p, k_z, k_p, k_z, k_fibre, k_color, false, 0.0f, 0.5f, 0.2f, &h.data);
    EXPECT_EQ(tt.get_kind(), 18u);
    EXPECT_FLOAT_EQ(tt.get_s(), 0.63f * 0.2f * 1.11639f);
    EXPECT_FLOAT_EQ(tt.get_k(), std::cos(tt.get_s()) / std::sqrt(1.55f * 1.55f - std::pow(std::sin(tt.get_s()), 2.0f)));
    PbrHairGlints g;
    struct Case {
        float angle, plus, minus;
    } cases[] = {{-100.0f, 0.3078947f, -0.3078953f}, {std::nanf(""), 0.3078947f, -0.3078953f}, {0.2f, 0.2f, 0.2f},
                 {-99.0f, -99.0f, -99.0f}};
    for (const Case& c : cases) {
        g.configure(k_p, k_z, k_p, k_z, k_fibre, k_color, false, 0.0f, 0.5f, 0.2f, c.angle, &h.data);
        EXPECT_EQ(g.get_glint_angle_plus(), c.plus);
        EXPECT_EQ(g.get_glint_angle_minus(), c.minus);
    }
    g.configure(k_p, k_z, k_p, k_z, k_fibre, k_color, false, 0.0f, -1000.0f, -500.0f, 0.0f, &h.data);
    EXPECT_EQ(g.get_longitudinal_width(), -200.0f);
    EXPECT_EQ(g.get_azimuthal_width(), -200.0f);
}

// Each sampler against its evaluation: chi-square, the pdf's integral
// against the fraction of successes and every sample re-evaluated.
TEST(HairSampling, MatchesEvaluation)
{
    uint64_t seed = 500;
    const std::vector<Dir> views = {lobe_test::from_angles(1.5707963, 0.3), lobe_test::from_angles(0.9, 0.5),
                                    lobe_test::from_angles(2.2, 4.0), lobe_test::from_angles(0.3, 2.5)};
    for (const LobeKind& k : k_lobes)
        for (const Dir& v : views) {
            Hair h(vec(v));
            const auto lobe = k.make(h.data);
            lobe_test::check_sampling(*lobe, v, 100000, seed++, std::string(k.name) + " view x " + std::to_string(v.x));
        }
}

// E[value / pdf] of each lobe stays within what reaches it (1 + 3 sigma)
// for an absorbing colour; the transmission sampler lands on the far side.
TEST(HairSampling, FurnaceAndFarSide)
{
    const RUzuzVec3<float> grey(0.6f, 0.6f, 0.6f);
    uint64_t seed = 800;
    for (const Dir& v : {lobe_test::from_angles(1.5707963, 0.3), lobe_test::from_angles(0.7, 1.0)}) {
        Hair h(vec(v));
        std::vector<std::pair<std::string, std::unique_ptr<PbrBxdf>>> lobes;
        lobes.emplace_back("R0", hair_r(h.data, 0, 0.3f, grey));
        lobes.emplace_back("R2", hair_r(h.data, 2, 0.3f, grey));
        lobes.emplace_back("TT", hair_tt(h.data, 0.3f, 0.5f, grey));
        lobes.emplace_back("glints", hair_glints(h.data, -100.0f, 0.3f, 0.4f, grey));
        for (const auto& [name, lobe] : lobes) {
            const lobe_test::Furnace f = lobe_test::furnace(*lobe, vec(v), 100000, seed++);
            EXPECT_LE(f.mean, 1.0 + 3.0 * f.sigma) << name;
            EXPECT_GT(f.mean, 0.0) << name;
        }
        // The light of a transmission sample leaves on the other side of the
        // fibre: its azimuth lies more than a quarter turn from the view's.
        const auto tt = hair_tt(h.data, 0.3f, 0.3f);
        lobe_test::Random rng(seed++);
        int far = 0, drawn = 0;
        for (int i = 0; i < 1000; ++i) {
            PbrSample s;
            if (!lobe_test::draw(*tt, vec(v), rng, s)) continue;
            ++drawn;
            if (h.data.m_phi > 1.5707964f) ++far;
        }
        EXPECT_GT(drawn, 500);
        EXPECT_GT(far, 0.95 * drawn);
    }
}

// Angles that divide, and logistic exponents past float's range, give no
// contribution instead of NaN or infinity.
TEST(HairEdges, DegenerateAnglesAndInputs)
{
    Hair h(vec(lobe_test::from_angles(0.8, 0.4)));
    // A very narrow longitudinal lobe far from its peak: exp(x / v) would
    // overflow.
    const auto narrow = hair_r(h.data, 2, 1e-4f);
    const lobe_test::Evaluated e = lobe_test::evaluate(*narrow, vec(lobe_test::from_angles(0.8, 0.4)), Vec(0.0, 0.0, -1.0));
    EXPECT_EQ(e.pdf, -1.0f);
    EXPECT_EQ(e.value.x, 0.0f);
    // Along the fibre, for the light or the view.
    for (const LobeKind& k : k_lobes) {
        const auto lobe = k.make(h.data);
        EXPECT_EQ(lobe_test::evaluate(*lobe, vec(lobe_test::from_angles(0.8, 0.4)), k_fibre).pdf, -1.0f) << k.name;
        EXPECT_EQ(lobe_test::evaluate(*lobe, -k_fibre, k_z).pdf, -1.0f) << k.name;
        lobe_test::Random rng(4);
        PbrSample s;
        EXPECT_FALSE(lobe_test::draw(*lobe, k_fibre, rng, s)) << k.name;
    }
    // No width at all: nothing, not a division by zero.
    const auto flat = hair_tt(h.data, 0.0f, 0.0f);
    lobe_test::Random rng(5);
    PbrSample s;
    EXPECT_FALSE(lobe_test::draw(*flat, vec(lobe_test::from_angles(0.8, 0.4)), rng, s));
    EXPECT_EQ(lobe_test::evaluate(*flat, vec(lobe_test::from_angles(0.8, 0.4)), k_z).pdf, -1.0f);
    // A lobe without data.
    PbrHairR none;
    none.configure(k_p, k_z, k_p, k_z, k_fibre, k_color, false, 0.0f, 0.3f, 0, nullptr);
    EXPECT_EQ(lobe_test::evaluate(none, k_z, k_z).pdf, -1.0f);
    EXPECT_FALSE(lobe_test::draw(none, k_z, rng, s));

    uint64_t seed = 600;
    for (const LobeKind& k : k_lobes) {
        const auto lobe = k.make(h.data);
        lobe_test::check_degenerate_inputs(*lobe, k_z, k_z, 20000, seed++, k.name);
    }
    lobe_test::check_degenerate_inputs(*hair_r(h.data, 1, 1e-6f), k_z, k_z, 20000, seed++, "narrow R");
    lobe_test::check_degenerate_inputs(*hair_glints(h.data, 0.1f, -5.0f, -1.0f), k_z, k_z, 20000, seed++, "negative");
}
