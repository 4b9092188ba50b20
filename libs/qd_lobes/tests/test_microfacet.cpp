#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lobe_checks.h"
#include "qd_lobes/pbr_microfacet.h"

using lobe_test::Dir;
using lobe_test::vec;

namespace {

const RUzuzVec3<double> k_n(0.0, 0.0, 1.0);
const RUzuzVec3<double> k_t(1.0, 0.0, 0.0);
const RUzuzVec3<double> k_p(0.0, 0.0, 0.0);
const RUzuzVec3<float> k_white(1.0f, 1.0f, 1.0f);
const RUzuzVec3<float> k_none(0.0f, 0.0f, 0.0f);

struct MicrofacetCase {
    const char* lobe;          // "reflect00", "reflect10", "reflect01", "reflect11", "refract0", "refract1"
    const char* distribution;  // "beckmann", "ggx", "abeckmann", "aggx"
    double alpha;
};

std::unique_ptr<PbrMicrofacetDistribution> make_distribution(const std::string& k, double alpha)
{
    const double ay = alpha * 2.0 < 0.9 ? alpha * 2.0 : 0.9;
    if (k == "beckmann") return std::make_unique<PbrBeckmann>(alpha);
    if (k == "ggx") return std::make_unique<PbrGgx>(alpha);
    if (k == "abeckmann") return std::make_unique<PbrAnisotropicBeckmann>(alpha, ay);
    return std::make_unique<PbrAnisotropicGgx>(alpha, ay);
}

struct LobeOptions {
    RUzuzVec3<float> color = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    RUzuzVec3<double> n = k_n;
    RUzuzVec3<double> g = k_n;
    bool two_sided = false;
    double ior = 1.5;
};

template <class L>
std::unique_ptr<PbrBxdf> reflect(const PbrMicrofacetDistribution* d, const LobeOptions& o)
{
    auto l = std::make_unique<L>();
    l->configure(k_p, o.g, k_p, o.n, k_t, o.color, false, o.two_sided, d, RUzuzVec3<double>(0.1, 0, 0),
                 RUzuzVec3<double>(0, 0.1, 0), nullptr, k_none);
    return l;
}

template <class L>
std::unique_ptr<PbrBxdf> refract(const PbrMicrofacetDistribution* d, const LobeOptions& o)
{
    auto l = std::make_unique<L>();
    l->configure(k_p, o.g, k_p, o.n, k_t, o.color, false, o.ior, d, nullptr, RUzuzVec3<double>(0.1, 0, 0),
                 RUzuzVec3<double>(0, 0.1, 0), k_none, k_none, 0.0f);
    return l;
}

std::unique_ptr<PbrBxdf> make_lobe(const std::string& k, const PbrMicrofacetDistribution* d, const LobeOptions& o = {})
{
    if (k == "reflect00") return reflect<PbrMicrofacetReflectTpl<0, 0>>(d, o);
    if (k == "reflect10") return reflect<PbrMicrofacetReflectTpl<1, 0>>(d, o);
    if (k == "reflect01") return reflect<PbrMicrofacetReflectTpl<0, 1>>(d, o);
    if (k == "reflect11") return reflect<PbrMicrofacetReflectTpl<1, 1>>(d, o);
    if (k == "refract0") return refract<PbrMicrofacetRefractTpl<0>>(d, o);
    return refract<PbrMicrofacetRefractTpl<1>>(d, o);
}

std::vector<MicrofacetCase> cases_of(std::initializer_list<const char*> lobes)
{
    std::vector<MicrofacetCase> out;
    for (const char* l : lobes)
        for (const char* d : {"beckmann", "ggx", "abeckmann", "aggx"})
            for (double a : {0.05, 0.3, 0.8}) out.push_back({l, d, a});
    return out;
}

std::string name_of(const testing::TestParamInfo<MicrofacetCase>& info)
{
    return std::string(info.param.lobe) + "_" + info.param.distribution + "_" +
           std::to_string(static_cast<int>(info.param.alpha * 100 + 0.5));
}

class Microfacet : public testing::TestWithParam<MicrofacetCase> {};

}  // namespace

// The instances without the horizon bend, whose pdf is that of the sampled
// direction.
TEST_P(Microfacet, SamplingMatchesEvaluation)
{
    const MicrofacetCase c = GetParam();
    const auto d = make_distribution(c.distribution, c.alpha);
    const auto lobe = make_lobe(c.lobe, d.get());
    uint64_t seed = 21;
    std::vector<Dir> views = lobe_test::chi_square_views();
    // Refraction from the inside too, one view close to the critical angle.
    if (std::string(c.lobe).substr(0, 7) == "refract")
        for (double theta : {160.0, 130.0, 110.0}) views.push_back(lobe_test::from_angles(theta * lobe_test::k_pi / 180.0, 1.0));
    for (const Dir& v : views)
        lobe_test::check_sampling(*lobe, v, 100000, seed++, name_of({c, 0}) + " view z " + std::to_string(v.z));
}

// A two-sided reflection seen from below the shading normal (above the
// geometric one) samples what it evaluates.
TEST(MicrofacetTwoSided, SamplingMatchesEvaluationFromBelow)
{
    LobeOptions o;
    o.two_sided = true;
    o.g = RUzuzVec3<double>(1.0, 0.0, 0.2).normalized();
    for (const char* k : {"ggx", "abeckmann"}) {
        const auto d = make_distribution(k, 0.3);
        const auto lobe = make_lobe("reflect10", d.get(), o);
        uint64_t seed = 900;
        for (double theta : {100.0, 115.0})
            lobe_test::check_sampling(*lobe, lobe_test::from_angles(theta * lobe_test::k_pi / 180.0, 0.1), 100000, seed++,
                                      std::string(k) + " two-sided from below");
    }
}

// value / pdf is G1 of the sampled direction at the drawn normal, so its
// mean stays below one; the mean agrees with a quadrature of the value.
TEST_P(Microfacet, WhiteFurnace)
{
    const MicrofacetCase c = GetParam();
    const auto d = make_distribution(c.distribution, c.alpha);
    // The recording instance of the same kind, so the drawn normal is known.
    const std::string recording = std::string(c.lobe).substr(0, 7) == "reflect" ? "reflect10" : "refract1";
    const auto lobe = make_lobe(recording, d.get());
    const auto same = make_lobe(c.lobe, d.get());
    uint64_t seed = 300;
    for (const Dir& v : lobe_test::furnace_views()) {
        const RUzuzVec3<double> wo = vec(v);
        int off = 0;
        const lobe_test::Furnace f = lobe_test::furnace(*lobe, wo, 16384, seed++, [&](const PbrSample& s, double w) {
            const RUzuzVec3<double>& m = s.m_microfacet_normal;  // the frame is the identity
            const RUzuzVec3<double>& wi = s.m_ray.get_direction();
            const double mm[3] = {m.x, m.y, m.z}, ii[3] = {wi.x, wi.y, wi.z};
            if (lobe_test::rel_diff(w, d->smithG1(ii, mm)) > 1e-4) ++off;
        });
        EXPECT_EQ(off, 0) << v.z;
        EXPECT_LE(f.mean, 1.0 + 3.0 * f.sigma + 1e-6) << v.z;  // value and pdf are floats
        const lobe_test::Furnace g = lobe_test::furnace(*same, wo, 16384, seed++);
        EXPECT_LE(g.mean, 1.0 + 3.0 * g.sigma + 1e-6) << v.z;
        if (v.z > 0.2) {
            const double q = lobe_test::value_integral(*same, wo);
            EXPECT_NEAR(q, g.mean, 0.05 * g.mean + 3.0 * g.sigma) << v.z;
        }
    }
}

TEST_P(Microfacet, DegenerateInputsGiveFiniteResults)
{
    const MicrofacetCase c = GetParam();
    const auto d = make_distribution(c.distribution, c.alpha);
    const RUzuzVec3<double> g = RUzuzVec3<double>(0.2, 0.1, 1.0).normalized();
    for (bool two_sided : {false, true})
        for (double ior : {1.5, 1.0, 0.9995, 0.67}) {
            LobeOptions o;
            o.g = g;
            o.two_sided = two_sided;
            o.ior = ior;
            const auto lobe = make_lobe(c.lobe, d.get(), o);
            lobe_test::check_degenerate_inputs(*lobe, k_n, g, 20000, 17, name_of({c, 0}));
            if (std::string(c.lobe).substr(0, 7) == "reflect" && ior != 1.5) break;
        }
}

INSTANTIATE_TEST_SUITE_P(Sampled, Microfacet, testing::ValuesIn(cases_of({"reflect00", "reflect10", "refract0", "refract1"})),
                         name_of);

// value(wo, wi) / |n.wi| = value(wi, wo) / |n.wo| without the bend.
TEST(MicrofacetReciprocity, ReflectionWithoutBend)
{
    for (const MicrofacetCase& c : cases_of({"reflect00"})) {
        const auto d = make_distribution(c.distribution, c.alpha);
        const auto lobe = make_lobe(c.lobe, d.get());
        lobe_test::Random rng(8);
        int compared = 0;
        for (int i = 0; i < 1000; ++i) {
            const Dir a = lobe_test::from_angles(1.5 * rng.uniform(), 6.283 * rng.uniform());
            const Dir b = lobe_test::from_angles(1.5 * rng.uniform(), 6.283 * rng.uniform());
            const lobe_test::Evaluated ab = lobe_test::evaluate(*lobe, vec(a), vec(b));
            const lobe_test::Evaluated ba = lobe_test::evaluate(*lobe, vec(b), vec(a));
            // Values in float's normal range (far from the peak they round to
            // subnormals and lose their digits).
            if (ab.pdf > 0.0f && ba.pdf > 0.0f && ab.value.x > 1e-30f && ba.value.x > 1e-30f) {
                ++compared;
                EXPECT_NEAR(ab.value.x / b.z, ba.value.x / a.z, 1e-5 * std::fabs(ab.value.x / b.z)) << name_of({c, 0});
            }
        }
        EXPECT_GT(compared, 200) << name_of({c, 0});
    }
}

TEST(MicrofacetEdges, ConfigureKindsAndIor)
{
    const PbrGgx d(0.3);
    PbrMicrofacetReflectTpl<1, 1> r;
    r.configure(k_p, k_n, k_p, k_n, k_t, k_white, true, true, &d, RUzuzVec3<double>(1, 2, 3), RUzuzVec3<double>(4, 5, 6),
                nullptr, RUzuzVec3<float>(7, 8, 9));
    EXPECT_EQ(r.get_kind(), 522u);
    EXPECT_EQ(r.get_domain(), PBR_INTEGRATION_DOMAIN_REFLECTION);
    EXPECT_EQ(r.get_roughness(), 0.3f);
    EXPECT_EQ(r.get_extra_a(), RUzuzVec3<float>(7, 8, 9));
    EXPECT_EQ(r.get_extra_b(), RUzuzVec3<float>(0, 0, 0));
    EXPECT_TRUE(r.get_two_sided());
    EXPECT_EQ(r.get_distribution(), &d);
    EXPECT_EQ(r.get_dndv(), RUzuzVec3<double>(4, 5, 6));
    struct Ior {
        double in, stored;
    } iors[] = {{1.0, 1.001}, {0.9995, 0.999}, {1.0005, 1.001}, {0.9991, 0.999}, {1.5, 1.5}, {0.998, 0.998}};
    for (const Ior& i : iors) {
        PbrMicrofacetRefractTpl<0> t;
        t.configure(k_p, k_n, k_p, k_n, k_t, k_white, false, i.in, &d, nullptr, k_p, k_p, RUzuzVec3<float>(1, 1, 1),
                    RUzuzVec3<float>(2, 2, 2), 3.0f);
        EXPECT_EQ(t.get_ior(), i.stored) << i.in;
        EXPECT_EQ(t.get_kind(), 786u);
        EXPECT_EQ(t.get_domain(), PBR_INTEGRATION_DOMAIN_TRANSMISSION);
        EXPECT_EQ(t.get_extra_c(), 3.0f);
    }
    using R = PbrMicrofacetReflectTpl<0, 0>;
    using T = PbrMicrofacetRefractTpl<0>;
    const RUzuzVec3<double> up(0, 0, 1), down(0, 0, -1);
    EXPECT_TRUE(R::is_domain_valid(k_n, down, down, true));
    EXPECT_FALSE(R::is_domain_valid(k_n, down, down, false));
    EXPECT_FALSE(R::is_domain_valid(k_n, up, down, true));
    EXPECT_TRUE(T::is_domain_valid(k_n, up, down));
    EXPECT_FALSE(T::is_domain_valid(k_n, up, up));
}

// A two-sided lobe takes a view and a light both below the shading normal
// (the view still above the geometric normal); a one-sided lobe refuses.
TEST(MicrofacetEdges, TwoSidedReflection)
{
    const PbrGgx d(0.5);
    LobeOptions o;
    o.n = RUzuzVec3<double>(1.0, 0.0, 1.0).normalized();
    o.g = k_n;
    const RUzuzVec3<double> wo = RUzuzVec3<double>(-0.9, 0.0, 0.3).normalized();  // below n, above g
    const RUzuzVec3<double> wi = RUzuzVec3<double>(-0.7, 0.3, -0.2).normalized();
    ASSERT_LT(wo.dot(o.n), 0.0);
    ASSERT_LT(wi.dot(o.n), 0.0);
    const auto one = make_lobe("reflect00", &d, o);
    o.two_sided = true;
    const auto two = make_lobe("reflect00", &d, o);
    EXPECT_EQ(lobe_test::evaluate(*one, wo, wi).pdf, -1.0f);
    EXPECT_GT(lobe_test::evaluate(*two, wo, wi).pdf, 0.0f);
    // Below the geometric normal nothing counts, whatever the sides.
    EXPECT_EQ(lobe_test::evaluate(*two, RUzuzVec3<double>(0.3, 0.0, -0.9).normalized(), wi).pdf, -1.0f);
}

// The bend lifts a grazing sample to cosine 1e-8 above the geometric normal
// and keeps the pdf and value of the unbent direction.
TEST(MicrofacetEdges, HorizonBendKeepsThePdf)
{
    const PbrBeckmann d(0.8);
    LobeOptions o;
    o.n = k_n;
    o.g = RUzuzVec3<double>(0.3, 0.0, 1.0).normalized();
    const auto bent = make_lobe("reflect11", &d, o);
    const auto plain = make_lobe("reflect10", &d, o);
    const RUzuzVec3<double> wo = RUzuzVec3<double>(0.8, 0.1, 0.5).normalized();
    lobe_test::Random rng(4);
    int lifted = 0;
    for (int i = 0; i < 20000; ++i) {
        float u[2] = {rng.uniform(), rng.uniform()};
        PbrSample a, b;
        bent->raw_sample(wo, CoreBasicArray<float>(u, 2), nullptr, a);
        plain->raw_sample(wo, CoreBasicArray<float>(u, 2), nullptr, b);
        ASSERT_EQ(a.m_pdf, b.m_pdf);
        ASSERT_EQ(a.m_value, b.m_value);
        if (b.m_pdf <= 0.0f) continue;
        const double c = b.m_ray.get_direction().dot(o.g);
        if (c < 1e-8) {
            ++lifted;
            EXPECT_NEAR(a.m_ray.get_direction().dot(o.g), 1e-8, 1e-12);
            EXPECT_NEAR(a.m_ray.get_direction().length(), 1.0, 1e-12);
        } else {
            EXPECT_EQ(a.m_ray.get_direction(), b.m_ray.get_direction());
        }
    }
    EXPECT_GT(lifted, 0);
}

// Total internal reflection clears the sample; nothing is ever reflected.
TEST(MicrofacetEdges, TotalInternalReflectionIsCleared)
{
    const PbrGgx d(0.3);
    const auto lobe = make_lobe("refract1", &d);
    lobe_test::Random rng(5);
    // From inside the denser side at 38 degrees, close to the critical angle
    // (41.8 degrees): the normals tilted away from the view reflect totally.
    const RUzuzVec3<double> wo = vec(lobe_test::from_angles(lobe_test::k_pi - 0.66, 0.4));
    int cleared = 0, refracted = 0;
    for (int i = 0; i < 20000; ++i) {
        PbrSample s;
        if (!lobe_test::draw(*lobe, wo, rng, s)) {
            ++cleared;
            continue;
        }
        ++refracted;
        EXPECT_LT(s.m_ray.get_direction().z * wo.z, 0.0);
    }
    EXPECT_GT(cleared, 1000);
    EXPECT_GT(refracted, 0);
}

// Only light entering from the normal's side is tinted.
TEST(MicrofacetEdges, RefractionTintsEnteringLightOnly)
{
    const PbrGgx d(0.4);
    LobeOptions o;
    o.color = RUzuzVec3<float>(0.5f, 0.25f, 1.0f);
    const auto lobe = make_lobe("refract0", &d, o);
    const RUzuzVec3<double> out = vec(lobe_test::from_angles(0.5, 0.2)), in = vec(lobe_test::from_angles(2.8, 3.0));
    const lobe_test::Evaluated a = lobe_test::evaluate(*lobe, out, in);
    const lobe_test::Evaluated b = lobe_test::evaluate(*lobe, in, out);
    ASSERT_GT(a.pdf, 0.0f);
    ASSERT_GT(b.pdf, 0.0f);
    EXPECT_NEAR(a.value.x / a.value.z, 0.5, 1e-6);
    EXPECT_NEAR(a.value.y / a.value.z, 0.25, 1e-6);
    EXPECT_EQ(b.value.x, b.value.z);
    EXPECT_EQ(b.value.y, b.value.z);
    // Same side: no contribution.
    EXPECT_EQ(lobe_test::evaluate(*lobe, out, out).pdf, -1.0f);
}

// With the neighbour's view equal to the view and no normal change, the
// differential direction is the sample's; for a smooth mirror it is the
// mirror of the neighbour's view.
TEST(MicrofacetEdges, SampleDifferentials)
{
    const PbrGgx d(0.2);
    const RUzuzVec3<double> wo = vec(lobe_test::from_angles(0.6, 0.9));
    for (const char* k : {"reflect00", "reflect10", "reflect01", "reflect11", "refract0", "refract1"}) {
        const auto lobe = make_lobe(k, &d);
        lobe_test::Random rng(6);
        int checked = 0;
        for (int i = 0; i < 200; ++i) {
            PbrSample s;
            if (!lobe_test::draw(*lobe, wo, rng, s)) continue;
            RUzuzVec3<double> out;
            EXPECT_TRUE(lobe->sample_diff(wo, s, -wo, RUzuzVec2<double>(0.0, 0.0), out));
            EXPECT_NEAR((out - s.m_ray.get_direction()).length(), 0.0, 1e-9) << k;
            ++checked;
        }
        EXPECT_GT(checked, 100) << k;
    }
    // A smooth mirror: m = n.
    const auto mirror = make_lobe("reflect10", &d);
    PbrSample s;
    s.m_ray.set_direction(RUzuzVec3<double>(-wo.x, -wo.y, wo.z));
    s.m_microfacet_normal = k_n;
    const RUzuzVec3<double> wo2 = vec(lobe_test::from_angles(0.62, 0.93));
    RUzuzVec3<double> out;
    mirror->sample_diff(wo, s, -wo2, RUzuzVec2<double>(0.0, 0.0), out);
    EXPECT_NEAR((out - RUzuzVec3<double>(-wo2.x, -wo2.y, wo2.z)).length(), 0.0, 1e-12);
    // A zero recorded normal leaves a finite direction.
    const auto t = make_lobe("refract1", &d);
    s.m_microfacet_normal = RUzuzVec3<double>(0, 0, 0);
    t->sample_diff(wo, s, -wo2, RUzuzVec2<double>(0.3, 0.2), out);
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
}

// A lobe handed no distribution contributes nothing instead of crashing.
TEST(MicrofacetEdges, NoDistribution)
{
    for (const char* k : {"reflect00", "reflect11", "refract0"}) {
        const auto lobe = make_lobe(k, nullptr);
        EXPECT_EQ(lobe_test::evaluate(*lobe, k_n, k_n).pdf, -1.0f);
        lobe_test::Random rng(1);
        PbrSample s;
        EXPECT_FALSE(lobe_test::draw(*lobe, k_n, rng, s));
    }
}
