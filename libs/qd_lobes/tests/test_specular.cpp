#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "lobe_checks.h"
#include "qd_lobes/pbr_specular.h"

namespace {

typedef RUzuzVec3<double> Vec;

const Vec k_n(0.0, 0.0, 1.0);
const Vec k_t(1.0, 0.0, 0.0);
const Vec k_p(0.0, 0.0, 0.0);
const RUzuzVec3<float> k_color(0.9f, 0.5f, 0.25f);
const RUzuzVec3<float> k_none(0.0f, 0.0f, 0.0f);
const Vec k_dndu(0.3, 0.0, 0.0);
const Vec k_dndv(0.0, -0.2, 0.0);

template <int G>
PbrReflectTpl<G> mirror(const Vec& n = k_n, const Vec& g = k_n, bool facing = false)
{
    PbrReflectTpl<G> l;
    l.configure(k_p, g, k_p, n, k_t, k_color, facing, k_dndu, k_dndv, nullptr, k_none);
    return l;
}

template <int G>
PbrRefractTpl<G> refraction(double ior, const Vec& n = k_n, const Vec& g = k_n, bool facing = false)
{
    PbrRefractTpl<G> l;
    l.configure(k_p, g, k_p, n, k_t, k_color, facing, ior, nullptr, k_dndu, k_dndv, k_none, k_none, 0.0f);
    return l;
}

PbrSample sample_of(const PbrBxdf& lobe, const Vec& wo)
{
    PbrSample s;
    s.m_pdf = 12345.0f;
    s.m_delta = true;
    float u[2] = {0.3f, 0.7f};
    EXPECT_TRUE(lobe.raw_sample(wo, CoreBasicArray<float>(u, 2), nullptr, s));
    return s;
}

Vec view(double degrees, double phi = 0.4)
{
    const double t = degrees * lobe_test::k_pi / 180.0;
    return Vec(std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t));
}

bool is_delta_sample(const PbrSample& s)
{
    return s.m_pdf == 1.0f && s.m_delta && s.m_max_distance == 1e308 && s.m_value.x == k_color.x &&
           s.m_value.y == k_color.y && s.m_value.z == k_color.z;
}

bool is_cleared(const PbrSample& s)
{
    return s.m_pdf == 0.0f && !s.m_delta && s.m_value.x == 0.0f && s.m_value.y == 0.0f && s.m_value.z == 0.0f;
}

}  // namespace

TEST(SpecularConfigure, KindsDomainsAndNoSamplingDimension)
{
    const PbrReflectTpl<0> m0 = mirror<0>();
    const PbrReflectTpl<1> m1 = mirror<1>();
    const PbrRefractTpl<0> r0 = refraction<0>(1.0);
    const PbrRefractTpl<1> r1 = refraction<1>(1.0);
    for (const PbrBxdf* l : {static_cast<const PbrBxdf*>(&m0), static_cast<const PbrBxdf*>(&m1)}) {
        EXPECT_EQ(l->get_kind(), 524u);
        EXPECT_EQ(l->get_domain(), PBR_INTEGRATION_DOMAIN_REFLECTION);
        EXPECT_EQ(l->get_roughness(), 0.0f);
        EXPECT_EQ(l->get_sampling_dimension(), 0u);
    }
    for (const PbrBxdf* l : {static_cast<const PbrBxdf*>(&r0), static_cast<const PbrBxdf*>(&r1)}) {
        EXPECT_EQ(l->get_kind(), 788u);
        EXPECT_EQ(l->get_domain(), PBR_INTEGRATION_DOMAIN_TRANSMISSION);
        EXPECT_EQ(l->get_sampling_dimension(), 0u);
    }
    // Used as given, unlike the microfacet refraction.
    EXPECT_EQ(r0.get_ior(), 1.0);
    EXPECT_EQ(refraction<1>(0.9995).get_ior(), 0.9995);
}

// No direction, the exact mirror and refraction directions included, ever
// contributes to an evaluation.
TEST(SpecularEvaluate, AlwaysNoContribution)
{
    const PbrReflectTpl<0> m0 = mirror<0>();
    const PbrReflectTpl<1> m1 = mirror<1>();
    const PbrRefractTpl<0> r0 = refraction<0>(1.5);
    const PbrRefractTpl<1> r1 = refraction<1>(1.5);
    const Vec wo = view(40.0);
    for (const PbrBxdf* l : {static_cast<const PbrBxdf*>(&m0), static_cast<const PbrBxdf*>(&m1),
                             static_cast<const PbrBxdf*>(&r0), static_cast<const PbrBxdf*>(&r1)}) {
        const PbrSample s = sample_of(*l, wo);
        ASSERT_TRUE(is_delta_sample(s));
        for (const Vec& wi : {s.m_ray.get_direction(), Vec(-wo.x, -wo.y, wo.z), -wo, k_n}) {
            PbrEval e;
            e.m_pdf = 5.0f;
            e.m_value = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
            PbrSample q;
            q.m_ray.set_direction(wi);
            EXPECT_TRUE(l->raw_evaluate(wo, q, nullptr, e));
            EXPECT_EQ(e.m_pdf, -1.0f);
            EXPECT_EQ(e.m_value.x, 0.0f);
            EXPECT_EQ(e.m_value.y, 0.0f);
            EXPECT_EQ(e.m_value.z, 0.0f);
        }
    }
}

// Snell's law and total internal reflection over the ior and the angle, for
// both variants, entering from the normal's side and (G = 1) leaving.
TEST(SpecularRefraction, SnellAndTotalInternalReflection)
{
    struct Case {
        double ior, degrees;
        bool inside;
    };
    int checked = 0;
    for (double ior : {1.0, 1.001, 1.5, 0.67})
        for (double degrees : {0.0, 20.0, 35.0, 55.0, 75.0, 89.0})
            for (bool inside : {false, true}) {
                const Case c{ior, degrees, inside};
                const Vec wo_out = view(c.degrees);
                const Vec wo = c.inside ? Vec(wo_out.x, wo_out.y, -wo_out.z) : wo_out;
                // Leaving the medium the ratio is the ior itself.
                const double ratio = c.inside ? c.ior : 1.0 / c.ior;
                const double s = std::sin(c.degrees * lobe_test::k_pi / 180.0) * ratio;
                const bool tir = s >= 1.0;
                const std::string what = "ior " + std::to_string(c.ior) + " at " + std::to_string(c.degrees) +
                                         (c.inside ? " inside" : " outside");
                // Seen from inside, the geometric normal faces the view.
                const PbrRefractTpl<1> r1 = refraction<1>(c.ior, k_n, c.inside ? -k_n : k_n);
                const PbrSample s1 = sample_of(r1, wo);
                if (tir) {
                    EXPECT_TRUE(is_cleared(s1)) << what;
                } else {
                    ASSERT_TRUE(is_delta_sample(s1)) << what;
                    const Vec& d = s1.m_ray.get_direction();
                    // The tangential part scales by the ratio, the normal
                    // part crosses the surface.
                    EXPECT_NEAR(d.x, -wo.x * ratio, 1e-12) << what;
                    EXPECT_NEAR(d.y, -wo.y * ratio, 1e-12) << what;
                    EXPECT_NEAR(d.z, (c.inside ? 1.0 : -1.0) * std::sqrt(1.0 - s * s), 1e-12) << what;
                    EXPECT_NEAR(d.length(), 1.0, 1e-12) << what;
                    ++checked;
                }
                if (c.inside) {
                    // G = 0 takes the view for one from outside; its
                    // direction lands on the view's side, which the side
                    // test refuses.
                    EXPECT_TRUE(is_cleared(sample_of(refraction<0>(c.ior), wo))) << what;
                    continue;
                }
                const PbrSample s0 = sample_of(refraction<0>(c.ior), wo);
                if (tir) {
                    EXPECT_TRUE(is_cleared(s0)) << what;
                } else {
                    ASSERT_TRUE(is_delta_sample(s0)) << what;
                    EXPECT_NEAR((s0.m_ray.get_direction() - s1.m_ray.get_direction()).length(), 0.0, 1e-12) << what;
                }
            }
    EXPECT_GT(checked, 30);
    // An ior of 1 passes straight through.
    const Vec wo = view(63.0);
    EXPECT_NEAR((sample_of(refraction<1>(1.0), wo).m_ray.get_direction() + wo).length(), 0.0, 1e-15);
    EXPECT_NEAR((sample_of(refraction<0>(1.0), wo).m_ray.get_direction() + wo).length(), 0.0, 1e-15);
}

// A view in the tangent plane, and directions the geometric normal lays on
// its horizon.
TEST(SpecularEdges, TangentPlaneAndHorizon)
{
    const Vec grazing(0.6, 0.8, 0.0);
    // The mirror passes the grazing view on.
    PbrSample s = sample_of(mirror<0>(), grazing);
    ASSERT_TRUE(is_delta_sample(s));
    EXPECT_NEAR((s.m_ray.get_direction() + grazing).length(), 0.0, 1e-15);
    // Entering refraction bends it to the critical angle.
    s = sample_of(refraction<0>(1.5), grazing);
    ASSERT_TRUE(is_delta_sample(s));
    EXPECT_NEAR(s.m_ray.get_direction().z, -std::sqrt(1.0 - 1.0 / 2.25), 1e-12);
    // G = 1 reads a view on the plane as one from below: 1.5 reflects it
    // totally, 0.67 lets it out upwards.
    EXPECT_TRUE(is_cleared(sample_of(refraction<1>(1.5), grazing)));
    s = sample_of(refraction<1>(0.67, k_n, -k_n), grazing);
    ASSERT_TRUE(is_delta_sample(s));
    EXPECT_NEAR(s.m_ray.get_direction().z, std::sqrt(1.0 - 0.67 * 0.67), 1e-12);

    // A shading normal tilted so far that the mirror direction falls below
    // the geometric surface: G = 1 lays it in the geometric tangent plane.
    const Vec n = Vec(0.5, 0.0, 0.866).normalized();
    const Vec wo = view(50.0, lobe_test::k_pi);
    const Vec d0 = sample_of(mirror<0>(n, k_n), wo).m_ray.get_direction();
    ASSERT_LT(d0.z, 0.0);
    const PbrSample s1 = sample_of(mirror<1>(n, k_n), wo);
    ASSERT_TRUE(is_delta_sample(s1));
    EXPECT_NEAR(s1.m_ray.get_direction().z, 0.0, 1e-15);
    EXPECT_NEAR(s1.m_ray.get_direction().length(), 1.0, 1e-12);
    // The refraction of G = 1 stays below the geometric surface the same way
    // (a light ior bends a grazing view out above it).
    const Vec n2 = view(24.0, 0.0);
    const Vec dr = sample_of(refraction<0>(0.9, n2, k_n), view(82.0, 0.0)).m_ray.get_direction();
    ASSERT_GT(dr.z, 0.05);
    const PbrSample sr = sample_of(refraction<1>(0.9, n2, k_n), view(82.0, 0.0));
    ASSERT_TRUE(is_delta_sample(sr));
    EXPECT_NEAR(sr.m_ray.get_direction().z, 0.0, 1e-15);
    // A mirror direction exactly opposite the geometric normal has no
    // horizon to lie on: no sample rather than a zero direction.
    EXPECT_TRUE(is_cleared(sample_of(mirror<1>(Vec(0.0, 0.0, 1.0), Vec(0.0, 0.0, 1.0)), Vec(0.0, 0.0, -1.0))));
}

TEST(SpecularEdges, FacingCheckOfTheShadingNormal)
{
    const Vec below = Vec(0.3, 0.0, -0.9).normalized();
    // G = 0 honours it, G = 1 never tests.
    EXPECT_TRUE(is_cleared(sample_of(mirror<0>(k_n, k_n, true), below)));
    EXPECT_TRUE(is_delta_sample(sample_of(mirror<0>(k_n, k_n, false), below)));
    EXPECT_TRUE(is_delta_sample(sample_of(mirror<1>(k_n, -k_n, true), below)));
    EXPECT_TRUE(is_cleared(sample_of(refraction<0>(1.5, k_n, k_n, true), below)));
    EXPECT_TRUE(is_delta_sample(sample_of(refraction<1>(1.5, k_n, -k_n, true), below)));
    // At the normal's horizon the view still faces.
    EXPECT_TRUE(is_delta_sample(sample_of(mirror<0>(k_n, k_n, true), Vec(1.0, 0.0, 0.0))));

    EXPECT_TRUE(PbrReflectTpl<0>::is_domain_valid(k_n, view(30.0), view(60.0)));
    EXPECT_TRUE(PbrReflectTpl<0>::is_domain_valid(k_n, -view(30.0), -view(60.0)));
    EXPECT_FALSE(PbrReflectTpl<1>::is_domain_valid(k_n, view(30.0), -view(60.0)));
    EXPECT_FALSE(PbrRefractTpl<0>::is_domain_valid(k_n, view(30.0), view(60.0)));
    EXPECT_TRUE(PbrRefractTpl<1>::is_domain_valid(k_n, view(30.0), -view(60.0)));
    EXPECT_TRUE(PbrRefractTpl<1>::is_domain_valid(k_n, view(30.0), Vec(1.0, 0.0, 1e-9)));
}

// sample_diff against finite differences of the sampled direction: a
// neighbour view a small step away and a normal moved by the offsets'
// derivative give the direction sampling gives for them, to first order.
TEST(SpecularDiff, MatchesFiniteDifferences)
{
    const double h = 1e-5;
    const RUzuzVec2<double> offsets(h, 0.5 * h);
    const Vec dN = k_dndu * offsets.x + k_dndv * offsets.y;
    const Vec n2 = (k_n + dN).normalized();
    struct Lobes {
        std::unique_ptr<PbrBxdf> base, moved;
        const char* name;
        bool inside;
    };
    auto mirror_pair = [&](auto g) {
        constexpr int G = decltype(g)::value;
        auto a = std::make_unique<PbrReflectTpl<G>>(mirror<G>());
        auto b = std::make_unique<PbrReflectTpl<G>>(mirror<G>(n2, n2));
        return std::make_pair(std::unique_ptr<PbrBxdf>(std::move(a)), std::unique_ptr<PbrBxdf>(std::move(b)));
    };
    auto refract_pair = [&](auto g, double ior, bool inside = false) {
        constexpr int G = decltype(g)::value;
        const double side = inside ? -1.0 : 1.0;
        auto a = std::make_unique<PbrRefractTpl<G>>(refraction<G>(ior, k_n, k_n * side));
        auto b = std::make_unique<PbrRefractTpl<G>>(refraction<G>(ior, n2, n2 * side));
        return std::make_pair(std::unique_ptr<PbrBxdf>(std::move(a)), std::unique_ptr<PbrBxdf>(std::move(b)));
    };
    std::vector<Lobes> lobes;
    auto add = [&](std::pair<std::unique_ptr<PbrBxdf>, std::unique_ptr<PbrBxdf>> p, const char* name, bool inside) {
        lobes.push_back(Lobes{std::move(p.first), std::move(p.second), name, inside});
    };
    add(mirror_pair(std::integral_constant<int, 0>()), "mirror0", false);
    add(mirror_pair(std::integral_constant<int, 1>()), "mirror1", false);
    add(refract_pair(std::integral_constant<int, 0>(), 1.5), "refract0", false);
    add(refract_pair(std::integral_constant<int, 1>(), 1.5), "refract1", false);
    add(refract_pair(std::integral_constant<int, 1>(), 1.5, true), "refract1 inside", true);
    add(refract_pair(std::integral_constant<int, 0>(), 0.67), "refract0 0.67", false);
    for (const Lobes& l : lobes)
        for (double degrees : {0.0, 25.0, 40.0}) {
            Vec wo = view(degrees, 0.7);
            if (l.inside) wo.z = -wo.z;
            const Vec D = -wo;
            const Vec D2 = (D + Vec(0.3, -0.8, 0.5) * h).normalized();
            const PbrSample s = sample_of(*l.base, wo);
            ASSERT_GT(s.m_pdf, 0.0f) << l.name;
            // The view alone, then the view and the normal.
            Vec out;
            EXPECT_TRUE(l.base->sample_diff(wo, s, D2, RUzuzVec2<double>(0.0, 0.0), out));
            const Vec exact = sample_of(*l.base, -D2).m_ray.get_direction();
            EXPECT_GT((exact - s.m_ray.get_direction()).length(), 1e-6) << l.name;
            EXPECT_LT((out - exact).length(), 1e-9) << l.name << " at " << degrees << " (view)";
            EXPECT_TRUE(l.base->sample_diff(wo, s, D2, offsets, out));
            const Vec exact2 = sample_of(*l.moved, -D2).m_ray.get_direction();
            EXPECT_LT((out - exact2).length(), 1e-9) << l.name << " at " << degrees << " (view and normal)";
        }
}

TEST(SpecularEdges, DegenerateInputs)
{
    const Vec g = Vec(0.2, 0.1, 1.0).normalized();
    uint64_t seed = 70;
    lobe_test::check_degenerate_inputs(mirror<0>(k_n, g, true), k_n, g, 20000, seed++, "mirror0");
    lobe_test::check_degenerate_inputs(mirror<1>(k_n, g), k_n, g, 20000, seed++, "mirror1");
    for (double ior : {1.0, 1.5, 0.67, 0.0, -1.0, std::nan("")}) {
        const std::string what = " ior " + std::to_string(ior);
        lobe_test::check_degenerate_inputs(refraction<0>(ior, k_n, g), k_n, g, 20000, seed++, "refract0" + what);
        lobe_test::check_degenerate_inputs(refraction<1>(ior, k_n, g), k_n, g, 20000, seed++, "refract1" + what);
    }
}
