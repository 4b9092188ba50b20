/*
 * The tests check the PbrWard and PbrAnisotropicWard reflection lobes against each other and
 * against rules they must keep: clamped roughness, sampling that agrees with evaluation, symmetry
 * in the two directions, and defined results at the edges of the domain. The factories ward() and
 * aniso() configure a lobe in a fixed frame, so a test varies just roughness, normals, tangent or
 * the internal flag. Random directions go through the lobe_test helpers, while sample_at() feeds
 * chosen numbers straight to the sampler.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lobe_checks.h"
#include "qd_lobes/pbr_ward.h"
#include "qd_math/ruzuz_math.h"

using lobe_test::Dir;
using lobe_test::vec;

namespace {

typedef RUzuzVec3<double> Vec;

// With the shading normal on the z axis, the z component of a unit direction is its cosine, which
// the symmetry test uses directly.
const Vec k_n(0.0, 0.0, 1.0);
const Vec k_t(1.0, 0.0, 0.0);
const Vec k_p(0.0, 0.0, 0.0);
const RUzuzVec3<float> k_color(0.8f, 0.6f, 0.4f);
const RUzuzVec3<float> k_none(0.0f, 0.0f, 0.0f);

// g is the geometric normal and n the shading normal. They are equal unless a test tilts one of
// them.
std::unique_ptr<PbrWard> ward(float a, bool internal = false, const Vec& g = k_n, const Vec& n = k_n)
{
    auto l = std::make_unique<PbrWard>();
    l->configure(k_p, g, k_p, n, k_t, k_color, false, internal, a, Vec(0.1, 0, 0), Vec(0, 0.1, 0), nullptr, k_none);
    return l;
}

// The shading normal is fixed here, but the tangent can be turned, which rotates the axes that ax
// and ay belong to.
std::unique_ptr<PbrAnisotropicWard> aniso(float ax, float ay, bool internal = false, const Vec& g = k_n,
                                          const Vec& t = k_t)
{
    auto l = std::make_unique<PbrAnisotropicWard>();
    l->configure(k_p, g, k_p, k_n, t, k_color, false, internal, ax, ay, Vec(0.1, 0, 0), Vec(0, 0.1, 0), nullptr,
                 k_none);
    return l;
}

PbrSample sample_at(const PbrBxdf& lobe, const Vec& wo, float u0, float u1)
{
    float u[2] = {u0, u1};
    PbrSample s;
    // The pdf starts at an impossible marker, so a 0 found by the caller was written by the
    // sampler.
    s.m_pdf = 12345.0f;
    lobe.raw_sample(wo, CoreBasicArray<float>(u, 2), nullptr, s);
    return s;
}

}  // namespace

TEST(WardConfigure, RoughnessClampKindAndIsotropy)
{
    const float eps = RUzuz<float>::s_epsilon;
    struct Case {
        float in, stored;
    } cases[] = {{0.0f, eps}, {1.0f, 1.0f - eps}, {-3.0f, eps}, {std::nanf(""), eps}, {0.25f, 0.25f}, {7.0f, 1.0f - eps}};
    for (const Case& c : cases) {
        EXPECT_EQ(ward(c.in)->get_alpha(), c.stored) << c.in;
        EXPECT_EQ(ward(c.in)->get_roughness(), c.stored) << c.in;
        EXPECT_EQ(aniso(c.in, 0.5f)->get_roughness_X(), c.stored) << c.in;
        EXPECT_EQ(aniso(0.5f, c.in)->get_roughness_Y(), c.stored) << c.in;
    }
    // 1 / (0.25 * 0.25) = 16.
    EXPECT_EQ(ward(0.25f)->get_rcp_alpha2(), 16.0f);
    EXPECT_EQ(ward(0.25f)->get_kind(), 10u);
    EXPECT_EQ(ward(0.25f)->get_domain(), PBR_INTEGRATION_DOMAIN_REFLECTION);
    const auto a = aniso(0.2f, 0.5f);
    EXPECT_EQ(a->get_roughness(), 0.5f);
    EXPECT_EQ(a->rcp_alpha_xy(), 1.0f / (0.2f * 0.5f));
    EXPECT_FALSE(a->is_isotropic());
    // Half an epsilon between the two roughnesses still counts as isotropic, while two epsilons do
    // not.
    EXPECT_TRUE(aniso(0.3f, 0.3f + 0.5f * eps)->is_isotropic());
    EXPECT_FALSE(aniso(0.3f, 0.3f + 2.0f * eps)->is_isotropic());
}

TEST(WardSampling, MatchesEvaluation)
{
    const float eps = RUzuz<float>::s_epsilon;
    // Base class pointers let both lobe types run through the same loop, and the name tells a
    // failing lobe apart in the messages.
    std::vector<std::pair<std::string, std::unique_ptr<PbrBxdf>>> lobes;
    for (float a : {0.08f, 0.3f, 0.7f}) lobes.emplace_back("ward " + std::to_string(a), ward(a));
    lobes.emplace_back("aniso 0.1 0.4", aniso(0.1f, 0.4f));
    lobes.emplace_back("aniso 0.6 0.2", aniso(0.6f, 0.2f));
    // A rotated frame, and the isotropic case of the anisotropic lobe.
    lobes.emplace_back("aniso rotated", aniso(0.15f, 0.5f, false, k_n, Vec(1.0, 1.0, 0.0).normalized()));
    lobes.emplace_back("aniso iso", aniso(0.3f, 0.3f + 0.25f * eps));
    uint64_t seed = 310;
    for (const auto& [name, lobe] : lobes)
        for (const Dir& v : lobe_test::chi_square_views())
            lobe_test::check_sampling(*lobe, v, 100000, seed++, name + " view z " + std::to_string(v.z));
}

// The anisotropic lobe with equal roughnesses (within 2^-20) samples and
// evaluates as PbrWard.
TEST(WardIsotropic, AnisotropicWithEqualRoughnessIsPbrWard)
{
    const float eps = RUzuz<float>::s_epsilon;
    lobe_test::Random rng(5);
    for (float dy : {0.0f, 0.5f * eps}) {
        const auto w = ward(0.35f);
        const auto a = aniso(0.35f, 0.35f + dy);
        ASSERT_TRUE(a->is_isotropic());
        // The exponent scales the product of the roughnesses' 2^-21 offset.
        const double tol = dy == 0.0f ? 0.0 : 1e-3;
        for (int i = 0; i < 2000; ++i) {
            // The polar angle stays below 1.5, short of pi/2 at about 1.571, so the directions lie
            // above the surface.
            const Vec wo = vec(lobe_test::from_angles(1.5 * rng.uniform(), 6.28 * rng.uniform()));
            // Both lobes get the same two numbers, so the results can be compared sample by sample
            // and not just as distributions.
            const float u0 = rng.uniform(), u1 = rng.uniform();
            const PbrSample sw = sample_at(*w, wo, u0, u1), sa = sample_at(*a, wo, u0, u1);
            EXPECT_LE(lobe_test::rel_diff(sw.m_pdf, sa.m_pdf), tol);
            EXPECT_LE(lobe_test::rel_diff(sw.m_value.y, sa.m_value.y), tol);
            if (sw.m_pdf > 0.0f) {
                // The directions must match exactly even when the Y roughness is shifted, so the
                // isotropic case has to draw them from the X roughness of 0.35.
                EXPECT_EQ(sw.m_ray.get_direction().x, sa.m_ray.get_direction().x);
                EXPECT_EQ(sw.m_ray.get_direction().z, sa.m_ray.get_direction().z);
            }
            const Vec wi = vec(lobe_test::from_angles(1.5 * rng.uniform(), 6.28 * rng.uniform()));
            const lobe_test::Evaluated ew = lobe_test::evaluate(*w, wo, wi), ea = lobe_test::evaluate(*a, wo, wi);
            EXPECT_LE(lobe_test::rel_diff(ew.pdf, ea.pdf), tol);
            EXPECT_LE(lobe_test::rel_diff(ew.value.x, ea.value.x), tol);
        }
    }
}

// value / cos(wi) is symmetric in the two directions (no bend above the
// shading normal).
TEST(WardReciprocity, ValueOverCosineIsSymmetric)
{
    std::vector<std::unique_ptr<PbrBxdf>> lobes;
    lobes.push_back(ward(0.2f));
    lobes.push_back(ward(0.9f));
    lobes.push_back(aniso(0.1f, 0.5f));
    lobes.push_back(aniso(0.7f, 0.3f, false, k_n, Vec(1.0, 2.0, 0.0).normalized()));
    lobe_test::Random rng(77);
    int compared = 0;
    for (const auto& lobe : lobes)
        for (int i = 0; i < 3000; ++i) {
            const Vec a = vec(lobe_test::from_angles(1.5 * rng.uniform(), 6.28 * rng.uniform()));
            const Vec b = vec(lobe_test::from_angles(1.5 * rng.uniform(), 6.28 * rng.uniform()));
            const lobe_test::Evaluated ab = lobe_test::evaluate(*lobe, a, b), ba = lobe_test::evaluate(*lobe, b, a);
            // Pairs with a vanishing value are skipped, since a relative tolerance would shrink to
            // nothing there. The negated comparison skips NaN as well.
            if (!(ab.value.x > 1e-30f)) continue;
            ++compared;
            // The value includes the cosine of the incoming direction, which is b in the first
            // call and a in the second, so each is divided by its own z.
            EXPECT_NEAR(ab.value.x / b.z, ba.value.x / a.z, 1e-5 * ab.value.x / b.z);
        }
    // Of the 12000 pairs more than 8000 must have been compared, or the skipping above could leave
    // the test with little to check.
    EXPECT_GT(compared, 8000);
}

TEST(WardEdges, TangentHalfVectorDomainAndDegenerateInputs)
{
    // u0 = 0 draws a half vector on the tangent plane: a sample of pdf 0.
    const Vec wo = vec(lobe_test::from_angles(0.4, 1.0));
    for (float u1 : {0.0f, 0.3f}) {
        const PbrSample s = sample_at(*ward(0.4f), wo, 0.0f, u1);
        EXPECT_EQ(s.m_pdf, 0.0f);
        EXPECT_EQ(s.m_value.x, 0.0f);
    }
    // Its factor is 0 with pdf 0 for a half vector on the tangent plane.
    float pdf = 1.0f;
    EXPECT_EQ(ward(0.4f)->get_ward_scattering_factor(wo, k_n, Vec(1.0, 0.0, 0.0), pdf), 0.0f);
    EXPECT_EQ(pdf, 0.0f);
    // This half vector is well above the plane, but the view is at right angles to it: 0 * 0.6 + 1
    // * 0 + 0 * 0.8 = 0.
    EXPECT_EQ(ward(0.4f)->get_ward_scattering_factor(Vec(0.0, 1.0, 0.0), k_n, Vec(0.6, 0.0, 0.8), pdf), 0.0f);
    EXPECT_EQ(pdf, 0.0f);
    // The anisotropic sampler at u1 -> 1 also lands on the plane.
    EXPECT_EQ(sample_at(*aniso(0.2f, 0.6f), wo, 0.3f, 1.0f).m_pdf, 0.0f);

    // The domain rule of both classes.
    const Vec up = vec(lobe_test::from_angles(0.3, 0.0)), down = -vec(lobe_test::from_angles(0.5, 2.0));
    // Two directions above the surface pass, two below it pass with the internal flag set, and a
    // mixed pair fails with or without it.
    EXPECT_TRUE(PbrWard::is_domain_valid(k_n, up, up, false));
    EXPECT_FALSE(PbrWard::is_domain_valid(k_n, up, down, false));
    EXPECT_FALSE(PbrWard::is_domain_valid(k_n, down, down, false));
    EXPECT_TRUE(PbrWard::is_domain_valid(k_n, down, down, true));
    EXPECT_FALSE(PbrAnisotropicWard::is_domain_valid(k_n, up, down, true));
    // A light below the shading normal gives nothing, with internal
    // reflection or without; a view below the geometric normal too.
    for (bool internal : {false, true}) {
        EXPECT_EQ(lobe_test::evaluate(*ward(0.3f, internal), up, down).pdf, -1.0f);
        EXPECT_EQ(lobe_test::evaluate(*aniso(0.3f, 0.1f, internal), up, down).pdf, -1.0f);
    }
    EXPECT_EQ(lobe_test::evaluate(*ward(0.3f), down, up).pdf, -1.0f);
    lobe_test::Random rng(3);
    PbrSample s;
    EXPECT_FALSE(lobe_test::draw(*ward(0.3f), down, rng, s));
    // A view below the shading normal but above the geometric one is bent
    // above the former: its samples still lie above it.
    const Vec g = Vec(0.5, 0.0, 1.0).normalized();
    const auto tilted = ward(0.3f, false, g);
    // Before scaling, its product with the shading normal is -0.1 and with g is 0.5 - 0.1 = 0.4,
    // so it lies between the two planes.
    const Vec low = Vec(1.0, 0.0, -0.1).normalized();
    int drawn = 0;
    for (int i = 0; i < 200; ++i)
        if (lobe_test::draw(*tilted, low, rng, s)) {
            ++drawn;
            EXPECT_GE(s.m_ray.get_direction().dot(g), 0.0);
        }
    // If no sample were drawn, the check inside the loop would never run.
    EXPECT_GT(drawn, 0);

    const Vec gn = Vec(0.2, 0.1, 1.0).normalized();
    uint64_t seed = 90;
    // 0 and 1 are stored as epsilon and 1 - epsilon, so these runs cover the sharpest and the
    // widest lobe that configure() allows.
    for (float a : {0.0f, 0.5f, 1.0f}) {
        lobe_test::check_degenerate_inputs(*ward(a, false, gn), k_n, gn, 20000, seed++, "ward", true);
        lobe_test::check_degenerate_inputs(*ward(a, true, gn), k_n, gn, 20000, seed++, "ward internal", true);
        lobe_test::check_degenerate_inputs(*aniso(a, 0.3f, false, gn), k_n, gn, 20000, seed++, "aniso", true);
        lobe_test::check_degenerate_inputs(*aniso(0.3f, a, true, gn), k_n, gn, 20000, seed++, "aniso internal", true);
    }
}
