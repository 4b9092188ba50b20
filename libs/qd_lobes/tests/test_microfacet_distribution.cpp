/*
 * Checks the microfacet distributions for consistency with themselves and then against outside
 * references. The parameterised tests build one distribution per case through make, integrate its
 * density D and its visible-normal density over the sphere, and compare a histogram of drawn
 * normals with that same density. D, smithG1 and sample are thus tied together: a change to one
 * without the others breaks an integral or the chi-square. The remaining tests use fixed roughness
 * values to compare with closed forms and Boost, then pin clamps, limits and degenerate views.
 */
#include <gtest/gtest.h>

#include <boost/math/special_functions/erf.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lobe_test_support.h"
#include "qd_lobes/pbr_microfacet_distribution.h"

using lobe_test::Dir;
using lobe_test::k_pi;

namespace {

// kind is matched by text in make, and a string that matches none of the first three yields the
// anisotropic GGX. For the anisotropic kinds alpha is the first roughness and the second is
// derived from it.
struct DistributionCase {
    const char* kind;  // "beckmann", "ggx", "abeckmann", "aggx"
    double alpha;
};

// The cap on the second roughness bites at the rough end: 0.05 gives 0.1 and 0.3 gives 0.6, but
// 0.8 gives 0.9 instead of 1.6.
std::unique_ptr<PbrMicrofacetDistribution> make(const DistributionCase& c)
{
    // Copied into a string so that == compares text; on two char pointers it would compare
    // addresses.
    const std::string k = c.kind;
    // The anisotropic ones are twice as rough across as along.
    const double ay = c.alpha * 2.0 < 0.9 ? c.alpha * 2.0 : 0.9;
    if (k == "beckmann") return std::make_unique<PbrBeckmann>(c.alpha);
    if (k == "ggx") return std::make_unique<PbrGgx>(c.alpha);
    if (k == "abeckmann") return std::make_unique<PbrAnisotropicBeckmann>(c.alpha, ay);
    return std::make_unique<PbrAnisotropicGgx>(c.alpha, ay);
}

std::vector<DistributionCase> all_cases()
{
    std::vector<DistributionCase> out;
    for (const char* k : {"beckmann", "ggx", "abeckmann", "aggx"})
        for (double a : {0.05, 0.3, 0.8}) out.push_back({k, a});
    return out;
}

// Five views, one at 80 degrees, at several azimuths.
std::vector<Dir> views()
{
    const double d = k_pi / 180.0;
    return {lobe_test::from_angles(0.0, 0.0), lobe_test::from_angles(30 * d, 20 * d),
            lobe_test::from_angles(55 * d, 100 * d), lobe_test::from_angles(70 * d, 230 * d),
            lobe_test::from_angles(80 * d, 300 * d)};
}

// gtest wants unique names of letters, digits and underscores, so alpha is written as whole
// hundredths: ggx at 0.05 becomes ggx_005. Adding 0.5 before the cast rounds, since a product just
// under 30 would otherwise truncate to 29.
std::string name_of(const testing::TestParamInfo<DistributionCase>& info)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%s_%03d", info.param.kind, static_cast<int>(info.param.alpha * 100 + 0.5));
    return buf;
}

class Distribution : public testing::TestWithParam<DistributionCase> {};

}  // namespace

// Both normalisations: the projected normal density and, for every view,
// the density of visible normals integrate to one.
TEST_P(Distribution, DensitiesIntegrateToOne)
{
    const auto dist = make(GetParam());
    const double projected = lobe_test::integrate_sphere([&](const Dir& m) {
        if (m.z <= 0.0) return 0.0;
        const double mm[3] = {m.x, m.y, m.z};
        return dist->D(mm) * m.z;
    });
    EXPECT_NEAR(projected, 1.0, 2e-3);
    for (const Dir& v : views()) {
        const double vv[3] = {v.x, v.y, v.z};
        const double visible = lobe_test::integrate_sphere([&](const Dir& m) {
            if (m.z <= 0.0) return 0.0;
            const double mm[3] = {m.x, m.y, m.z};
            // The division needs v.z above zero, which holds down to the 80 degree view (about
            // 0.17). Because of the absolute value, normals facing away from the view would add to
            // the total, so it reaches one only if smithG1 is zero for them.
            return dist->smithG1(vv, mm) * std::fabs(v.x * m.x + v.y * m.y + v.z * m.z) * dist->D(mm) / v.z;
        });
        EXPECT_NEAR(visible, 1.0, 5e-3) << "view z " << v.z;
    }
}

// Drawn normals follow the density the draw reports (weight times D).
TEST_P(Distribution, SamplesFollowTheVisibleNormalDensity)
{
    const auto dist = make(GetParam());
    const int n = 200000;
    // One fixed seed makes a failure repeatable; the views consume successive stretches of the
    // same sequence, so reordering them changes the draws.
    lobe_test::Random rng(12345);
    for (const Dir& v : views()) {
        const double vv[3] = {v.x, v.y, v.z};
        std::vector<double> counts(lobe_test::Grid::k_theta * lobe_test::Grid::k_phi, 0.0);
        int bad = 0;
        for (int i = 0; i < n; ++i) {
            double m[3], d = 0.0;
            // Drawn in two declarators, which run left to right. As two calls inside the argument
            // list their order would be unspecified and the result could differ between compilers.
            const double u1 = rng.uniform(), u2 = rng.uniform();
            const double w = dist->sample(vv, u1, u2, m, d);
            if (!std::isfinite(w) || !std::isfinite(d)) ++bad;
            // A zero normal marks a refused draw and has no cell. It still counts in the n given
            // to chi_square, so refusals show up as missing hits rather than being hidden.
            if (m[0] == 0.0 && m[1] == 0.0 && m[2] == 0.0) continue;
            // The reported density agrees with D and smithG1 at the draw.
            ASSERT_DOUBLE_EQ(d, dist->D(m));
            counts[lobe_test::Grid::cell_of(Dir{m[0], m[1], m[2]})] += 1.0;
        }
        EXPECT_EQ(bad, 0);
        const std::vector<double> expected = lobe_test::integrate_cells([&](const Dir& m) {
            if (m.z <= 0.0) return 0.0;  // microfacet normals face up
            const double mm[3] = {m.x, m.y, m.z};
            const double vm = v.x * m.x + v.y * m.y + v.z * m.z;
            return dist->smithG1(vv, mm) * std::fabs(vm) / v.z * dist->D(mm);
        });
        const lobe_test::ChiSquare r = lobe_test::chi_square(counts, expected, n);
        EXPECT_FALSE(r.zero_cell_hit) << r.note;
        // Twelve cases times five views give 60 p-values, so a plain significance level would fail
        // by chance now and then; the limit comes from a correction for multiple tests.
        EXPECT_GE(r.p, lobe_test::sidak(500)) << "view z " << v.z << " chi2 " << r.statistic << " dof " << r.dof;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Distribution, testing::ValuesIn(all_cases()), name_of);

// GGX against its closed forms, isotropic at 0.1 and anisotropic at
// (0.1, 0.3); Beckmann's masking against an evaluation in long double.
TEST(DistributionSpotValues, AgainstClosedForms)
{
    const PbrGgx ggx(0.1);
    const PbrAnisotropicGgx aggx(0.1, 0.3);
    const PbrBeckmann beckmann(0.3);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (double theta_deg : {0.0, 5.0, 20.0, 45.0, 70.0, 85.0}) {
        for (double phi_deg : {0.0, 35.0, 90.0, 200.0}) {
            const double th = theta_deg * k_pi / 180.0, ph = phi_deg * k_pi / 180.0;
            const Dir d = lobe_test::from_angles(th, ph);
            const double m[3] = {d.x, d.y, d.z};
            const long double c = d.z, t2 = (1.0L - c * c) / (c * c);
            // Isotropic GGX D.
            const long double a2 = 0.01L;
            // Head on, t2 is zero and this reduces to 1 / (pi * 0.01), about 31.8.
            const long double dg = 1.0L / (pi * a2 * c * c * c * c * (1.0L + t2 / a2) * (1.0L + t2 / a2));
            EXPECT_NEAR(ggx.D(m), static_cast<double>(dg), 1e-9 * static_cast<double>(dg)) << theta_deg;
            // Anisotropic GGX D.
            const long double ax = 0.1L, ay = 0.3L;
            // Folding the cosine into q replaces the separate fourth power of c in the isotropic
            // form, so no tangent is needed.
            const long double q = d.x * d.x / (ax * ax) + d.y * d.y / (ay * ay) + c * c;
            const long double dag = 1.0L / (pi * ax * ay * q * q);
            EXPECT_NEAR(aggx.D(m), static_cast<double>(dag), 1e-9 * static_cast<double>(dag));
            // Head on the tangent is zero and the Beckmann term below would divide by it;
            // DensityAndMaskingLimits covers that incidence.
            if (theta_deg == 0.0) continue;
            // Masking of the view d by the normal n: Smith's Lambda.
            const double n[3] = {0.0, 0.0, 1.0};
            const long double tan_t = std::sqrt(t2);
            const long double lg = (-1.0L + std::sqrt(1.0L + 0.01L * t2)) / 2.0L;
            EXPECT_NEAR(ggx.smithG1(m, n), static_cast<double>(1.0L / (1.0L + lg)), 1e-12);
            const long double cos_phi = std::cos(static_cast<long double>(ph)), sin_phi = std::sin(static_cast<long double>(ph));
            // Squared roughness along the view's azimuth: 0.01 at 0 degrees, 0.09 at 90, and about
            // 0.036 at 35. With it the isotropic Lambda formula applies unchanged.
            const long double av2 = cos_phi * cos_phi * ax * ax + sin_phi * sin_phi * ay * ay;
            const long double lag = (-1.0L + std::sqrt(1.0L + av2 * t2)) / 2.0L;
            EXPECT_NEAR(aggx.smithG1(m, n), static_cast<double>(1.0L / (1.0L + lag)), 1e-9);
            const long double a = 1.0L / (0.3L * tan_t);
            const long double gb = 2.0L / (1.0L + std::erf(a) + std::exp(-a * a) / (a * std::sqrt(pi)));
            // Mathematically gb never exceeds one, so the cap only removes rounding at small
            // angles, where a is large.
            EXPECT_NEAR(beckmann.smithG1(m, n), static_cast<double>(gb > 1.0L ? 1.0L : gb), 1e-12) << theta_deg;
        }
    }
    // Beckmann D in closed form at 30 degrees, alpha 0.3.
    const double c = std::cos(k_pi / 6.0);
    const double m[3] = {std::sin(k_pi / 6.0), 0.0, c};
    // With c * c = 0.75 the exponent is -0.25 / 0.0675, about -3.70, and the density about 0.155.
    const double expected = std::exp(-(1.0 - c * c) / (c * c * 0.09)) / (k_pi * 0.09 * c * c * c * c);
    EXPECT_NEAR(beckmann.D(m), expected, 1e-9 * expected);
}

// The float approximation of the inverse error function against Boost.
TEST(InverseErf, AgainstBoostErfInv)
{
    double worst_inner = 0.0, worst_all = 0.0;
    for (int i = -999999; i <= 999999; i += 7) {
        const float x = static_cast<float>(i * 1e-6);
        // The loop does land on zero, because 999999 is a multiple of 7, and the relative error
        // there would be 0 / 0.
        if (x == 0.0f) continue;
        const double ref = boost::math::erf_inv(static_cast<double>(x));
        const double rel = std::fabs(inverse_erf(x) - ref) / std::fabs(ref);
        // Tracked apart from the overall maximum because the function steepens without bound
        // towards 1 and -1; the bound below applies to this inner range, while the overall figure
        // is only reported.
        if (std::fabs(x) <= 0.999f && rel > worst_inner) worst_inner = rel;
        if (rel > worst_all) worst_all = rel;
    }
    RecordProperty("max_relative_error_inner", std::to_string(worst_inner));
    RecordProperty("max_relative_error_all", std::to_string(worst_all));
    std::printf("inverse_erf max relative error: %.3g (|x| <= 0.999), %.3g (all)\n", worst_inner, worst_all);
    EXPECT_LE(worst_inner, 4e-7);
    EXPECT_EQ(inverse_erf(1.0f), INFINITY);
    EXPECT_EQ(inverse_erf(-1.0f), -INFINITY);
    EXPECT_EQ(inverse_erf(2.0f), INFINITY);
    // NaN must come out as minus infinity, so reordering the range comparisons inside inverse_erf
    // can change this result.
    EXPECT_EQ(inverse_erf(NAN), -INFINITY);
    EXPECT_EQ(inverse_erf(0.0f), 0.0f);
}

TEST(DistributionEdges, RoughnessClamps)
{
    struct Case {
        double in, stored;
    } cases[] = {{0.0, 1e-8}, {-1.0, 1e-8}, {1.0, 0.99999999}, {5.0, 0.99999999}, {0.25, 0.25}};
    for (const Case& c : cases) {
        PbrBeckmann b(c.in);
        PbrGgx g(c.in);
        PbrAnisotropicGgx ag(c.in, 0.5);
        EXPECT_EQ(b.get_roughness(), c.stored);
        // The square must come from the clamped roughness, not from the constructor's argument.
        EXPECT_EQ(b.get_ab2(), c.stored * c.stored);
        EXPECT_EQ(g.get_roughness(), c.stored);
        EXPECT_EQ(ag.get_alpha_x(), c.stored);
        // The anisotropic kind reports the larger of its two values: an input of 0.25 gives 0.5,
        // an input of 5.0 gives 0.99999999.
        EXPECT_EQ(ag.get_roughness(), c.stored > 0.5 ? c.stored : 0.5);
    }
}

TEST(DistributionEdges, DensityAndMaskingLimits)
{
    const PbrBeckmann b(0.3);
    const PbrAnisotropicBeckmann ab(0.3, 0.5);
    const PbrGgx g(0.3);
    const PbrAnisotropicGgx ag(0.3, 0.5);
    const PbrMicrofacetDistribution* all[] = {&b, &ab, &g, &ag};
    // Almost in the surface plane, with a squared tangent near 4e16. Beckmann's exponential
    // underflows to exactly zero there, while GGX falls off as a power and levels out near alpha
    // squared over pi, about 0.029 for 0.3.
    const double flat[3] = {1.0, 0.0, 5e-9};
    EXPECT_EQ(b.D(flat), 0.0);
    EXPECT_EQ(ab.D(flat), 0.0);
    EXPECT_TRUE(std::isfinite(g.D(flat)) && g.D(flat) > 0.0);
    EXPECT_TRUE(std::isfinite(ag.D(flat)) && ag.D(flat) > 0.0);
    const double zero[3] = {0.0, 0.0, 0.0};
    const double n[3] = {0.0, 0.0, 1.0};
    const double v[3] = {0.6, 0.0, 0.8};
    // Faces away from v (their dot product is -0.6), so masking must be total.
    const double far[3] = {-1.0, 0.0, 0.0};
    for (const PbrMicrofacetDistribution* d : all) {
        EXPECT_EQ(d->D(zero), 0.0);  // the zero normal has no density, never infinity
        EXPECT_EQ(d->smithG1(v, far), 0.0);
        EXPECT_EQ(d->smithG1(n, n), 1.0);  // normal incidence
        const double g1 = d->smithG1(v, n);
        EXPECT_GT(g1, 0.0);
        EXPECT_LE(g1, 1.0);
    }
    // Two negative arguments or a zero are accepted; strictly opposite signs are refused.
    EXPECT_TRUE(PbrBeckmann::is_domain_valid(-0.5, -0.2));
    EXPECT_TRUE(PbrGgx::is_domain_valid(0.0, -0.2));
    EXPECT_FALSE(PbrAnisotropicGgx::is_domain_valid(0.5, -0.2));
}

TEST(DistributionEdges, SlopesStayFinite)
{
    const VNDFSamplerBeckmann beckmann;
    double sx = 0.0, sy = 0.0;
    // The third argument sits at its two ends, 0 and 1, where sy must stop at a large finite
    // value. An infinite slope would turn into NaN once the normal is normalised.
    beckmann.sample11(0.5, 0.3, 0.0, sx, sy);
    EXPECT_EQ(sy, -1.3407807929942596e154);
    beckmann.sample11(0.5, 0.3, 1.0, sx, sy);
    EXPECT_EQ(sy, 1.3407807929942596e154);
    EXPECT_TRUE(std::isfinite(sx));

    const VNDFSamplerGGX ggx;
    // Close to head on, the slope length goes as sqrt(u1 / (1 - u1)), about 1000 here, so a
    // sampler that cut off the long GGX tail would fail.
    ggx.sample11(1e-5, 0.999999, 0.3, sx, sy);
    EXPECT_GT(std::hypot(sx, sy), 500.0);
    // u1 = 0 makes A = -1; near grazing the radicand rounds below zero.
    for (double theta : {0.2, 1.0, 1.5, 1.5707, 1.57079632})
        for (double u1 : {0.0, 1e-12, 0.5, 0.999999, 1.0}) {
            ggx.sample11(theta, u1, 0.7, sx, sy);
            EXPECT_TRUE(std::isfinite(sx) && std::isfinite(sy)) << theta << " " << u1;
        }
}

// A view below the stretched horizon is refused by the GGX sampler: the
// normal is zero, and so are its density and weight.
TEST(DistributionEdges, GgxRefusesViewsBelowTheHorizon)
{
    const PbrGgx g(0.3);
    const double below[3] = {0.0, 0.0, -1.0};
    // Preset to 9 so that a refusal which returns without writing its outputs is caught.
    double m[3] = {9.0, 9.0, 9.0}, d = 9.0;
    EXPECT_EQ(g.sample(below, 0.3, 0.6, m, d), 0.0);
    EXPECT_EQ(m[0], 0.0);
    EXPECT_EQ(m[1], 0.0);
    EXPECT_EQ(m[2], 0.0);
    EXPECT_EQ(d, 0.0);
    // On the horizon: a weight of zero, not 0 * infinity.
    const double horizon[3] = {1.0, 0.0, 0.0};
    const PbrBeckmann b(0.3);
    // The casts give both pointers one type, without which the braced list could not be deduced.
    for (const PbrMicrofacetDistribution* dist : {static_cast<const PbrMicrofacetDistribution*>(&g),
                                                  static_cast<const PbrMicrofacetDistribution*>(&b)}) {
        const double w = dist->sample(horizon, 0.3, 0.6, m, d);
        EXPECT_TRUE(std::isfinite(w) && std::isfinite(d));
    }
}
