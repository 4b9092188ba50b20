// The energy of a rough dielectric interface seen from outside: the
// refraction lobe weighted by the transmitted share of the dielectric
// Fresnel term at its microfacet normal, and the reflection lobe by the
// reflected share. Three estimates must agree: the mean of value / pdf over
// the lobes' own samples, the quadrature of the values over the sphere, and
// a quadrature over microfacet normals built from the distribution alone
// (visible normals, each scattered once and masked on its way out).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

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

// Unpolarised reflectance of a dielectric for the cosine c of the incident
// direction with the microfacet normal and the relative index eta (inside
// over outside); 1 under total internal reflection.
double fresnel(const double& c, const double& eta)
{
    const double g2 = eta * eta - 1.0 + c * c;
    if (g2 <= 0.0) return 1.0;
    const double g = std::sqrt(g2);
    const double a = (g - c) / (g + c);
    const double b = (c * (g + c) - 1.0) / (c * (g - c) + 1.0);
    return 0.5 * a * a * (1.0 + b * b);
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Energy {
    double reflected = 0.0;    // reflection lobe times F
    double transmitted = 0.0;  // refraction lobe times 1 - F
};

// The single-scattering energy of the interface for the view wo (above the
// surface), from the distribution only: each visible normal m reflects the
// share F and refracts the rest, and the scattered direction escapes with
// the probability smithG1 at m.
Energy microfacet_quadrature(const PbrMicrofacetDistribution& d, const RUzuzVec3<double>& wo, const double& eta)
{
    const double o[3] = {wo.x, wo.y, wo.z};
    Energy e;
    const auto visible = [&](const Dir& md, bool reflected) {
        const double m[3] = {md.x, md.y, md.z};
        const double om = dot(o, m);
        if (m[2] <= 0.0 || om <= 0.0) return 0.0;
        const double dv = d.D(m) * d.smithG1(o, m) * om / o[2];
        const double F = fresnel(om, eta);
        if (reflected) {
            const double r[3] = {2.0 * om * m[0] - o[0], 2.0 * om * m[1] - o[1], 2.0 * om * m[2] - o[2]};
            return dv * F * d.smithG1(r, m);
        }
        const double k = 1.0 - (1.0 - om * om) / (eta * eta);
        if (k <= 0.0) return 0.0;
        const double s = om / eta - std::sqrt(k);
        const double t[3] = {-o[0] / eta + s * m[0], -o[1] / eta + s * m[1], -o[2] / eta + s * m[2]};
        return dv * (1.0 - F) * d.smithG1(t, m);
    };
    e.reflected = lobe_test::integrate_sphere([&](const Dir& m) { return visible(m, true); });
    e.transmitted = lobe_test::integrate_sphere([&](const Dir& m) { return visible(m, false); });
    return e;
}

// The same through the lobes' values over the sphere of light directions,
// the Fresnel term taken at the half vector of each pair.
Energy value_quadrature(const PbrBxdf& reflect, const PbrBxdf& refract, const RUzuzVec3<double>& wo, const double& eta)
{
    Energy e;
    e.reflected = lobe_test::integrate_sphere([&](const Dir& d) {
        const RUzuzVec3<double> wi = vec(d);
        const lobe_test::Evaluated v = lobe_test::evaluate(reflect, wo, wi);
        if (!(v.pdf > 0.0f)) return 0.0;
        const RUzuzVec3<double> h = (wo + wi).normalized();
        return v.value.x * fresnel(wo.dot(h), eta);
    });
    e.transmitted = lobe_test::integrate_sphere([&](const Dir& d) {
        const RUzuzVec3<double> wi = vec(d);
        const lobe_test::Evaluated v = lobe_test::evaluate(refract, wo, wi);
        if (!(v.pdf > 0.0f)) return 0.0;
        RUzuzVec3<double> h = (wo + wi * eta).normalized();
        if (h.z < 0.0) h = -h;
        return v.value.x * (1.0 - fresnel(wo.dot(h), eta));
    });
    return e;
}

// The mean of value / pdf times the share of the recorded microfacet normal.
lobe_test::Furnace sampled(const PbrBxdf& lobe, const RUzuzVec3<double>& wo, const double& eta, bool reflected,
                           uint64_t seed)
{
    constexpr int k_n_samples = 1 << 16;
    lobe_test::Random rng(seed);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < k_n_samples; ++i) {
        PbrSample s;
        double w = 0.0;
        if (lobe_test::draw(lobe, wo, rng, s)) {
            const double F = fresnel(wo.dot(s.m_microfacet_normal), eta);
            w = static_cast<double>(s.m_value.x) / s.m_pdf * (reflected ? F : 1.0 - F);
        }
        s1 += w;
        s2 += w * w;
    }
    lobe_test::Furnace f;
    f.mean = s1 / k_n_samples;
    const double var = s2 / k_n_samples - f.mean * f.mean;
    f.sigma = std::sqrt((var > 0.0 ? var : 0.0) / k_n_samples);
    return f;
}

struct EnergyCase {
    const char* distribution;  // "ggx", "beckmann"
    double alpha;
    double eta;
    double least_total;  // the single-scattering energy seen head on, at least
};

std::string name_of(const testing::TestParamInfo<EnergyCase>& info)
{
    return std::string(info.param.distribution) + "_" + std::to_string(static_cast<int>(info.param.alpha * 100 + 0.5)) +
           (info.param.eta > 1.0 ? "_glass" : "_inside_out");
}

class MicrofacetEnergy : public testing::TestWithParam<EnergyCase> {};

}  // namespace

TEST_P(MicrofacetEnergy, DielectricInterfaceKeepsItsEnergy)
{
    const EnergyCase c = GetParam();
    std::unique_ptr<PbrMicrofacetDistribution> d;
    if (std::string(c.distribution) == "ggx")
        d = std::make_unique<PbrGgx>(c.alpha);
    else
        d = std::make_unique<PbrBeckmann>(c.alpha);
    PbrMicrofacetReflectTpl<1, 0> reflect;
    reflect.configure(k_p, k_n, k_p, k_n, k_t, k_white, false, false, d.get(), k_p, k_p, nullptr, k_none);
    PbrMicrofacetRefractTpl<1> refract;
    refract.configure(k_p, k_n, k_p, k_n, k_t, k_white, false, c.eta, d.get(), nullptr, k_p, k_p, k_none, k_none, 0.0f);
    uint64_t seed = 4100;
    for (double degrees : {0.0, 40.0, 70.0}) {
        const double theta = degrees * lobe_test::k_pi / 180.0;
        const RUzuzVec3<double> wo = vec(lobe_test::from_angles(theta, 0.7));
        const std::string what = name_of({c, 0}) + " view " + std::to_string(static_cast<int>(degrees));
        const lobe_test::Furnace r = sampled(reflect, wo, c.eta, true, seed++);
        const lobe_test::Furnace t = sampled(refract, wo, c.eta, false, seed++);
        const Energy q = value_quadrature(reflect, refract, wo, c.eta);
        const Energy m = microfacet_quadrature(*d, wo, c.eta);
        // Values and pdfs are floats; the quadratures agree to well within that.
        EXPECT_NEAR(q.transmitted, m.transmitted, 2e-3 * m.transmitted + 1e-4) << what;
        EXPECT_NEAR(q.reflected, m.reflected, 2e-3 * m.reflected + 1e-4) << what;
        EXPECT_NEAR(t.mean, m.transmitted, 4.0 * t.sigma + 1e-4) << what;
        EXPECT_NEAR(r.mean, m.reflected, 4.0 * r.sigma + 1e-4) << what;
        // Only light scattered more than once is missing; seen head on the
        // heavy-tailed GGX at 0.6 still keeps two thirds.
        if (degrees == 0.0) {
            EXPECT_GE(m.reflected + m.transmitted, c.least_total) << what;
        }
        EXPECT_LE(m.reflected + m.transmitted, 1.0 + 1e-3) << what;
        // Nearly smooth and away from grazing and from the critical angle:
        // the refraction carries what the flat interface passes.
        if (c.alpha <= 0.1 && (degrees == 0.0 || (degrees < 60.0 && c.eta > 1.0))) {
            const double passed = 1.0 - fresnel(std::cos(theta), c.eta);
            EXPECT_NEAR(m.transmitted, passed, 0.02) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, MicrofacetEnergy,
                         testing::Values(EnergyCase{"ggx", 0.1, 1.5, 0.99}, EnergyCase{"ggx", 0.3, 1.5, 0.98},
                                         EnergyCase{"ggx", 0.6, 1.5, 0.95}, EnergyCase{"ggx", 0.1, 1.0 / 1.5, 0.98},
                                         EnergyCase{"ggx", 0.3, 1.0 / 1.5, 0.89}, EnergyCase{"ggx", 0.6, 1.0 / 1.5, 0.67},
                                         EnergyCase{"beckmann", 0.1, 1.5, 0.99}, EnergyCase{"beckmann", 0.3, 1.5, 0.99},
                                         EnergyCase{"beckmann", 0.6, 1.5, 0.99},
                                         EnergyCase{"beckmann", 0.1, 1.0 / 1.5, 0.99},
                                         EnergyCase{"beckmann", 0.3, 1.0 / 1.5, 0.99},
                                         EnergyCase{"beckmann", 0.6, 1.0 / 1.5, 0.89}),
                         name_of);
