/*
 * Checks the Lambert and Oren-Nayar lobes, on the reflection and the transmission side, and the
 * surface frame beneath them. A small run-time case is turned by a factory into one of the
 * compile-time lobe types, already configured, and comes back as a base pointer that the shared
 * statistical helpers can evaluate and sample. Parameterised tests run each case through sampling,
 * furnace and degenerate-input checks, while plain tests pin exact coefficients, edge cases and
 * one golden albedo. Random streams start from fixed seeds, so a failure repeats from run to run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lobe_checks.h"
#include "qd_lobes/pbr_diffuse.h"

using lobe_test::Dir;
using lobe_test::vec;

namespace {

// The shading normal is world z, so the z of a direction is also its cosine with the normal; the
// reciprocity test divides by it on that ground.
const RUzuzVec3<double> k_n(0.0, 0.0, 1.0);
const RUzuzVec3<double> k_t(1.0, 0.0, 0.0);
const RUzuzVec3<double> k_p(0.0, 0.0, 0.0);

// side is 1 for reflection and 0 for transmission. It is an int because make() does arithmetic
// with it.
struct DiffuseCase {
    int model;  // -1 Lambert, else the Oren-Nayar model
    int side;
    float roughness;
};

// The second argument of configure is the geometric normal and the fifth the shading normal. Only
// the geometric one varies here, which lets a test tilt it away from k_n.
template <class L>
std::unique_ptr<PbrBxdf> lambert(const RUzuzVec3<float>& color, bool facing, const RUzuzVec3<double>& g)
{
    auto l = std::make_unique<L>();
    l->configure(k_p, g, nullptr, k_p, k_n, k_t, color, facing);
    return l;
}

template <class L>
std::unique_ptr<PbrBxdf> oren_nayar(const RUzuzVec3<float>& color, bool facing, const RUzuzVec3<double>& g, float r)
{
    auto l = std::make_unique<L>();
    l->configure(k_p, g, nullptr, k_p, k_n, k_t, color, facing, r);
    return l;
}

// Model and side are template arguments of the lobes, so a run-time case has to pick among
// instantiations written out by hand. By default the geometric normal equals the shading normal
// and the facing check is off.
std::unique_ptr<PbrBxdf> make(const DiffuseCase& c, const RUzuzVec3<float>& color, bool facing = false,
                              const RUzuzVec3<double>& g = k_n)
{
    // Lambert must leave before the switch: -1 * 2 + side is -2 or -1, which would fall into the
    // default label and build an Oren-Nayar lobe. Its roughness is ignored.
    if (c.model < 0) return c.side ? lambert<PbrLambert<1>>(color, facing, g) : lambert<PbrLambert<0>>(color, facing, g);
    const float r = c.roughness;
    // Model 1 with side 0 gives 2, hence PbrOrenNayar<1, 0>. The default label stands for 5, model
    // 2 with side 1, but takes every other value too, so a further model needs labels of its own.
    switch (c.model * 2 + c.side) {
    case 0: return oren_nayar<PbrOrenNayar<0, 0>>(color, facing, g, r);
    case 1: return oren_nayar<PbrOrenNayar<0, 1>>(color, facing, g, r);
    case 2: return oren_nayar<PbrOrenNayar<1, 0>>(color, facing, g, r);
    case 3: return oren_nayar<PbrOrenNayar<1, 1>>(color, facing, g, r);
    case 4: return oren_nayar<PbrOrenNayar<2, 0>>(color, facing, g, r);
    default: return oren_nayar<PbrOrenNayar<2, 1>>(color, facing, g, r);
    }
}

// Eight cases: Lambert and three Oren-Nayar models for reflection, then the same for transmission.
std::vector<DiffuseCase> all_cases()
{
    std::vector<DiffuseCase> out;
    for (int side : {1, 0}) {
        out.push_back({-1, side, 0.0f});
        for (int model : {0, 1, 2}) out.push_back({model, side, 0.6f});
    }
    return out;
}

// Serves as the gtest name generator and, with a dummy index of 0, as a label in messages. gtest
// wants unique names made of letters, digits and underscores; roughness is not part of the name,
// so two cases that differ only in roughness would clash.
std::string name_of(const testing::TestParamInfo<DiffuseCase>& info)
{
    const std::string side = info.param.side ? "reflect" : "transmit";
    if (info.param.model < 0) return "lambert_" + side;
    return "oren_nayar" + std::to_string(info.param.model) + "_" + side;
}

using OnFull = PbrOrenNayar<0, 1>;
using OnQual = PbrOrenNayar<1, 1>;
using OnMod = PbrOrenNayar<2, 0>;

class Diffuse : public testing::TestWithParam<DiffuseCase> {};

}  // namespace

TEST_P(Diffuse, SamplingMatchesEvaluation)
{
    const auto lobe = make(GetParam(), RUzuzVec3<float>(0.8f, 0.6f, 0.4f));
    uint64_t seed = 7;
    // Each view gets its own seed, so the views do not share one random sequence.
    for (const Dir& v : lobe_test::chi_square_views()) lobe_test::check_sampling(*lobe, v, 200000, seed++, name_of({GetParam(), 0}));
}

// value / pdf never passes one for a white lobe, is exactly the colour for
// Lambert, and its mean agrees with a quadrature of the value over the
// sphere.
TEST_P(Diffuse, WhiteFurnace)
{
    const DiffuseCase c = GetParam();
    const auto white = make(c, RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    const auto tinted = make(c, RUzuzVec3<float>(0.7f, 0.7f, 0.7f));
    uint64_t seed = 100;
    for (const Dir& v : lobe_test::furnace_views()) {
        const RUzuzVec3<double> wo = vec(v);
        const lobe_test::Furnace f = lobe_test::furnace(*white, wo, 16384, seed++);
        // The mean is a Monte Carlo estimate and may pass one by noise alone, hence the three
        // sigma of slack.
        EXPECT_LE(f.mean, 1.0 + 3.0 * f.sigma) << v.z;
        EXPECT_NEAR(lobe_test::value_integral(*white, wo), f.mean, 0.05 * f.mean) << v.z;
        if (c.model < 0) {
            // Checked on every sample, not on the mean: value and pdf share the same cosine
            // factor, which cancels and leaves 0.7.
            lobe_test::furnace(*tinted, wo, 4096, seed++, [](const PbrSample&, double w) { EXPECT_NEAR(w, 0.7, 1e-6); });
        }
    }
}

// value(wo, wi) / |n.wi| = value(wi, wo) / |n.wo| between directions of the
// reflection side.
TEST(DiffuseReciprocity, ReflectionLobes)
{
    for (const DiffuseCase& c : all_cases()) {
        // Both directions are drawn above the surface, where a transmission lobe contributes
        // nothing.
        if (!c.side) continue;
        const auto lobe = make(c, RUzuzVec3<float>(0.8f, 0.6f, 0.4f));
        lobe_test::Random rng(55);
        for (int i = 0; i < 2000; ++i) {
            // The polar angle stays below 1.5, short of pi / 2, so the cosines used as divisors
            // below do not drop under about 0.07.
            const Dir a = lobe_test::from_angles(1.5 * rng.uniform(), 6.283 * rng.uniform());
            const Dir b = lobe_test::from_angles(1.5 * rng.uniform(), 6.283 * rng.uniform());
            const lobe_test::Evaluated ab = lobe_test::evaluate(*lobe, vec(a), vec(b));
            const lobe_test::Evaluated ba = lobe_test::evaluate(*lobe, vec(b), vec(a));
            // Without these two checks a pair that contributes in neither order could compare zero
            // with zero and pass.
            ASSERT_GT(ab.pdf, 0.0f);
            ASSERT_GT(ba.pdf, 0.0f);
            EXPECT_NEAR(ab.value.y / b.z, ba.value.y / a.z, 2e-5 * std::fabs(ab.value.y / b.z)) << c.model << " " << i;
        }
    }
}

TEST_P(Diffuse, DegenerateInputsGiveFiniteResults)
{
    const DiffuseCase c = GetParam();
    // Tilted off the shading normal, so that some directions lie above one horizon and below the
    // other.
    const RUzuzVec3<double> g = RUzuzVec3<double>(0.2, 0.1, 1.0).normalized();
    for (bool facing : {false, true}) {
        const auto lobe = make(c, RUzuzVec3<float>(0.8f, 0.6f, 0.4f), facing, g);
        lobe_test::check_degenerate_inputs(*lobe, k_n, g, 100000, 9, name_of({c, 0}));
    }
}

// Runs the three TEST_P bodies for each of the eight cases. The plain TESTs choose their own
// cases.
INSTANTIATE_TEST_SUITE_P(All, Diffuse, testing::ValuesIn(all_cases()), name_of);

TEST(DiffuseEdges, ConfigureKindsAndCoefficients)
{
    PbrOrenNayar<0, 1> full;
    full.configure(k_p, k_n, nullptr, k_p, k_n, k_t, RUzuzVec3<float>(1, 1, 1), false, 0.5f);
    EXPECT_EQ(full.get_kind(), 9u);
    EXPECT_EQ(full.get_domain(), PBR_INTEGRATION_DOMAIN_REFLECTION);
    // Not the 0.5 passed to configure: the roughness reported by the lobe is a separate quantity
    // from the model's parameter.
    EXPECT_EQ(full.get_roughness(), 1.0f);
    // The expected coefficients are built on the same 5, which belongs to roughness 0.5, so
    // another roughness needs new numbers. Here c1 is about 0.531. The comparison allows only a
    // few units in the last place of a double, so float arithmetic in the coefficients would fail.
    EXPECT_DOUBLE_EQ(full.get_c1(), 1.0 - 0.5 * 5.0 / 5.33);
    EXPECT_DOUBLE_EQ(full.get_c2(), 0.45 * 5.0 / 5.09);
    EXPECT_DOUBLE_EQ(full.get_c3(), 0.125 * 5.0 / 5.09);
    EXPECT_DOUBLE_EQ(full.get_c4(), 0.17 * 5.0 / 5.13);
    PbrOrenNayar<2, 0> modified;
    modified.configure(k_p, k_n, nullptr, k_p, k_n, k_t, RUzuzVec3<float>(1, 1, 1), false, 0.5f);
    EXPECT_EQ(modified.get_kind(), 17u);
    EXPECT_EQ(modified.get_domain(), PBR_INTEGRATION_DOMAIN_TRANSMISSION);
    EXPECT_DOUBLE_EQ(modified.get_c1(), 1.0 - 5.0 / 11.3);
    EXPECT_DOUBLE_EQ(modified.get_c2(), 5.0 / (2.22222 * 5.0 + 0.2));
    EXPECT_EQ(modified.get_c3(), 0.0);
    PbrLambert<0> lt;
    lt.configure(k_p, k_n, nullptr, k_p, k_n, k_t, RUzuzVec3<float>(1, 1, 1), true);
    EXPECT_EQ(lt.get_kind(), 17u);
    EXPECT_TRUE(lt.get_facing_check());
    EXPECT_TRUE(PbrLambert<1>::is_domain_valid(0.5, 0.1));
    // Zero is already outside the domain, in line with the pdf of -1 on the horizon in
    // NoContributionCases.
    EXPECT_FALSE(OnQual::is_domain_valid(0.5, 0.0));
}

// Roughness 0 makes every Oren-Nayar model Lambert.
TEST(DiffuseEdges, SmoothOrenNayarIsLambert)
{
    const auto l = make({-1, 1, 0.0f}, RUzuzVec3<float>(0.8f, 0.6f, 0.4f));
    lobe_test::Random rng(3);
    for (int model : {0, 1, 2}) {
        const auto on = make({model, 1, 0.0f}, RUzuzVec3<float>(0.8f, 0.6f, 0.4f));
        for (int i = 0; i < 500; ++i) {
            const Dir a = lobe_test::from_angles(1.5 * rng.uniform(), 6.283 * rng.uniform());
            const Dir b = lobe_test::from_angles(1.5 * rng.uniform(), 6.283 * rng.uniform());
            const lobe_test::Evaluated x = lobe_test::evaluate(*l, vec(a), vec(b));
            const lobe_test::Evaluated y = lobe_test::evaluate(*on, vec(a), vec(b));
            // The pdf must match bit for bit, whereas the value may differ by rounding.
            EXPECT_EQ(x.pdf, y.pdf);
            EXPECT_NEAR(x.value.x, y.value.x, 1e-7);
        }
    }
}

TEST(DiffuseEdges, NoContributionCases)
{
    const RUzuzVec3<double> up(0.0, 0.0, 1.0), horizon(1.0, 0.0, 0.0), down(0.0, 0.0, -1.0);
    for (const DiffuseCase& c : all_cases()) {
        const auto lobe = make(c, RUzuzVec3<float>(1, 1, 1));
        // On the horizon: pdf -1.
        EXPECT_EQ(lobe_test::evaluate(*lobe, up, horizon).pdf, -1.0f);
        // The other side of the lobe's own.
        EXPECT_EQ(lobe_test::evaluate(*lobe, up, c.side ? down : up).pdf, -1.0f) << name_of({c, 0});
        // Shows that the lobe does contribute on its own side, so the -1 results above do not come
        // from a dead lobe.
        EXPECT_GT(lobe_test::evaluate(*lobe, up, c.side ? up : down).pdf, 0.0f);
        // The facing check looks at the geometric normal, not the shading one.
        const RUzuzVec3<double> g = RUzuzVec3<double>(1.0, 0.0, 1.0).normalized();
        const auto facing = make(c, RUzuzVec3<float>(1, 1, 1), true, g);
        // The cosine with n is 0.6, but with g it is (-0.8 + 0.6) / sqrt(2), about -0.14, so a
        // check against n would let this view through.
        const RUzuzVec3<double> wo = RUzuzVec3<double>(-0.8, 0.0, 0.6);  // above n, below g
        EXPECT_EQ(lobe_test::evaluate(*facing, wo, c.side ? up : down).pdf, -1.0f);
        PbrSample s;
        float u[2] = {0.3f, 0.4f};
        // A marker: finding 0 afterwards proves that raw_sample wrote the field. A failed sample
        // reports pdf 0, while a failed evaluation reports -1.
        s.m_pdf = 5.0f;
        facing->raw_sample(wo, CoreBasicArray<float>(u, 2), nullptr, s);
        EXPECT_EQ(s.m_pdf, 0.0f);
        EXPECT_EQ(s.m_value.x, 0.0f);
        // Too few sample numbers: cleared, not read past the end.
        s.m_pdf = 5.0f;
        lobe->raw_sample(up, CoreBasicArray<float>(u, 1), nullptr, s);
        EXPECT_EQ(s.m_pdf, 0.0f);
    }
}

TEST(DiffuseEdges, MixtureRoughness)
{
    for (double r : {0.0, 0.1, 0.5, 1.0}) {
        // With a second argument of 1 the roughness must come back unchanged, including at both
        // ends of its range; the last check shows that 0.5 lowers it.
        EXPECT_NEAR(OnFull::lambertian_mixture_equivalent_roughness(r, 1.0), r, 1e-12);
        EXPECT_NEAR(OnQual::lambertian_mixture_equivalent_roughness(r, 1.0), r, 1e-12);
        EXPECT_NEAR(OnMod::lambertian_mixture_equivalent_roughness(r, 1.0), r, 1e-12);
    }
    EXPECT_LT(OnQual::lambertian_mixture_equivalent_roughness(0.5, 0.5), 0.5);
}

// The albedo of the full model for one view and roughness, kept so that a
// change of the model shows.
TEST(DiffuseEdges, FullOrenNayarAlbedoGolden)
{
    // The integral is a quadrature, not a random estimate, so a tolerance of 1e-6 is enough. After
    // an intended change of the model, the printed figure is the new constant.
    const auto lobe = make({0, 1, 0.5f}, RUzuzVec3<float>(1, 1, 1));
    const double albedo = lobe_test::value_integral(*lobe, vec(lobe_test::from_angles(0.7, 0.3)));
    std::printf("full Oren-Nayar albedo: %.9f\n", albedo);
    EXPECT_NEAR(albedo, 0.707294868, 1e-6);
}

TEST(SurfaceFrame, ConfigureProjectAndSample)
{
    PbrLambert<1> l;
    // A tangent off the tangent plane is made orthogonal.
    const RUzuzVec3<double> n = RUzuzVec3<double>(0.0, 1.0, 1.0).normalized();
    l.configure(RUzuzVec3<double>(1, 2, 3), k_n, nullptr, RUzuzVec3<double>(4, 5, 6), n, RUzuzVec3<double>(2, 0, 0.5),
                RUzuzVec3<float>(1, 1, 1), false);
    EXPECT_EQ(l.get_position(), RUzuzVec3<double>(1, 2, 3));
    EXPECT_EQ(l.get_origin(), RUzuzVec3<double>(4, 5, 6));
    EXPECT_NEAR(l.get_tangent().dot(n), 0.0, 1e-15);
    EXPECT_NEAR(l.get_bitangent().dot(n), 0.0, 1e-15);
    EXPECT_NEAR(l.get_bitangent().length(), 1.0, 1e-15);
    const RUzuzVec3<double> w(0.3, -0.4, 0.5);
    // The round trip also involves the tangent's length, which the checks above leave out.
    const RUzuzVec3<double> back = l.to_world(l.to_local(w));
    EXPECT_NEAR((back - w).length(), 0.0, 1e-15);
    EXPECT_NEAR(l.to_local(n).z, 1.0, 1e-15);
    // A normal along the tangent: bitangent and tangent zero, projections 0.
    PbrLambert<1> flat;
    flat.configure(k_p, k_n, nullptr, k_p, k_t, k_t, RUzuzVec3<float>(1, 1, 1), false);
    EXPECT_EQ(flat.get_bitangent(), RUzuzVec3<double>(0, 0, 0));
    EXPECT_EQ(flat.get_tangent(), RUzuzVec3<double>(0, 0, 0));
    const RUzuzVec3<double> local = flat.to_local(w);
    EXPECT_EQ(local.x, 0.0);
    EXPECT_EQ(local.y, 0.0);
    // The normal is the x axis here, so the one projection left is w.x, 0.3.
    EXPECT_DOUBLE_EQ(local.z, 0.3);
    // Cosine samples: unit length, above the normal, the fixed frames along y,
    // and u = 0 moved to 1e-8.
    for (const RUzuzVec3<double>& axis : {RUzuzVec3<double>(0, 1, 0), RUzuzVec3<double>(0, -1, 0), n}) {
        for (float u0 : {0.0f, 0.25f, 0.9f})
            for (float u1 : {0.0f, 0.5f, 0.99f}) {
                const RUzuzVec3<double> d = PbrSurface::sample_cosine_hemisphere(axis, u0, u1);
                EXPECT_NEAR(d.length(), 1.0, 1e-12);
                EXPECT_GE(d.dot(axis), 0.0);
            }
    }
    // The radius is sqrt(1 - 0.75) = 0.5, and u1 = 0.5 lands on angle 0, not half a turn. This
    // fixes the mapping from sample numbers to directions, which the length and side checks above
    // would not notice changing.
    const RUzuzVec3<double> d = PbrSurface::sample_cosine_hemisphere(RUzuzVec3<double>(0, 1, 0), 0.75f, 0.5f);
    EXPECT_NEAR(d.z, 0.5 * std::cos(0.0), 1e-7);  // r = 0.5 along the fixed tangent (0, 0, 1)
    // Horizon corrections.
    const RUzuzVec3<double> below(0.6, 0.0, -0.8);
    // Dropping the normal part leaves (0.6, 0, 0), which is scaled back to unit length. Straight
    // below the normal nothing is left to scale, so the result is the zero vector and not a
    // direction.
    EXPECT_EQ(PbrSurface::flatten_to_horizon(below, k_n), RUzuzVec3<double>(1, 0, 0));
    EXPECT_EQ(PbrSurface::flatten_to_horizon(-k_n, k_n), RUzuzVec3<double>(0, 0, 0));
    // Unlike flattening, this ends strictly above the horizon, by the given 1e-8, and still has
    // unit length.
    const RUzuzVec3<double> bent = PbrSurface::bend_above(below, k_n, 1e-8);
    EXPECT_DOUBLE_EQ(bent.z, 1e-8);
    EXPECT_NEAR(bent.length(), 1.0, 1e-15);
    EXPECT_EQ(PbrSurface::mirror(below, k_n), RUzuzVec3<double>(0.6, 0.0, 0.8));
}
