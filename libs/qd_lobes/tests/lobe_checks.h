#pragma once
// Checks every sampleable lobe goes through: chi-square of raw_sample
// against raw_evaluate's pdf, the integral of the pdf against the fraction
// of successful samples, re-evaluation of each sample, the white furnace,
// and the quadrature of the value over the sphere.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lobe_test_support.h"
#include "qd_pbr_core/pbr_bxdf.h"

namespace lobe_test {

inline RUzuzVec3<double> vec(const Dir& d) { return RUzuzVec3<double>(d.x, d.y, d.z); }

struct Evaluated {
    float pdf;
    RUzuzVec3<float> value;
};

inline Evaluated evaluate(const PbrBxdf& lobe, const RUzuzVec3<double>& wo, const RUzuzVec3<double>& wi)
{
    PbrSample s;
    s.m_ray.set_direction(wi);
    PbrEval e;
    e.m_pdf = 12345.0f;  // a lobe must write it
    lobe.raw_evaluate(wo, s, nullptr, e);
    return Evaluated{e.m_pdf, e.m_value};
}

inline bool draw(const PbrBxdf& lobe, const RUzuzVec3<double>& wo, Random& rng, PbrSample& s)
{
    float u[4] = {rng.uniform(), rng.uniform(), rng.uniform(), rng.uniform()};
    const CoreBasicArray<float> samples(u, 4);
    s = PbrSample();
    s.m_pdf = 12345.0f;
    lobe.raw_sample(wo, samples, nullptr, s);
    return s.m_pdf > 0.0f;
}

inline double rel_diff(double a, double b)
{
    const double m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    return m > 0.0 ? std::fabs(a - b) / m : 0.0;
}

// The number of chi-square tests across the suite (long runs included),
// for the per-test level.
constexpr int k_chi_square_tests = 600;

// Sampling against evaluation for one view: chi-square, the integral of the
// pdf against the fraction of successes, and every success re-evaluated.
inline void check_sampling(const PbrBxdf& lobe, const Dir& view, int n, uint64_t seed, const std::string& what)
{
    const RUzuzVec3<double> wo = vec(view);
    Random rng(seed);
    std::vector<double> counts(Grid::k_theta * Grid::k_phi, 0.0);
    int successes = 0, mismatches = 0;
    std::string first_mismatch;
    for (int i = 0; i < n; ++i) {
        PbrSample s;
        if (!draw(lobe, wo, rng, s)) continue;
        ++successes;
        const RUzuzVec3<double>& wi = s.m_ray.get_direction();
        counts[Grid::cell_of(Dir{wi.x, wi.y, wi.z})] += 1.0;
        const Evaluated e = evaluate(lobe, wo, wi);
        const bool same = rel_diff(e.pdf, s.m_pdf) <= 1e-4 && rel_diff(e.value.x, s.m_value.x) <= 1e-4 &&
                          rel_diff(e.value.y, s.m_value.y) <= 1e-4 && rel_diff(e.value.z, s.m_value.z) <= 1e-4;
        if (!same && mismatches++ == 0)
            first_mismatch = "sampled pdf " + std::to_string(s.m_pdf) + " value " + std::to_string(s.m_value.x) +
                             ", evaluated pdf " + std::to_string(e.pdf) + " value " + std::to_string(e.value.x);
    }
    EXPECT_EQ(mismatches, 0) << what << ": " << first_mismatch;
    const std::vector<double> expected = integrate_cells([&](const Dir& d) {
        const float p = evaluate(lobe, wo, vec(d)).pdf;
        return p > 0.0f ? static_cast<double>(p) : 0.0;
    });
    double total = 0.0;
    for (const double& v : expected) total += v;
    const double fraction = static_cast<double>(successes) / n;
    const double sigma = std::sqrt(fraction * (1.0 - fraction) / n);
    EXPECT_NEAR(total, fraction, 3.0 * sigma + 2e-3) << what << ": integral of the pdf";
    const ChiSquare r = chi_square(counts, expected, n);
    EXPECT_FALSE(r.zero_cell_hit) << what << ": " << r.note;
    EXPECT_GE(r.p, sidak(k_chi_square_tests)) << what << ": chi2 " << r.statistic << " dof " << r.dof;
}

// E[value / pdf] over n samples (failures count 0) with its standard error.
struct Furnace {
    double mean = 0.0;
    double sigma = 0.0;
};

inline Furnace furnace(const PbrBxdf& lobe, const RUzuzVec3<double>& wo, int n, uint64_t seed,
                       const std::function<void(const PbrSample&, double)>& each = nullptr)
{
    Random rng(seed);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i) {
        PbrSample s;
        double w = 0.0;
        if (draw(lobe, wo, rng, s)) {
            w = static_cast<double>(s.m_value.x) / s.m_pdf;
            if (each) each(s, w);
        }
        s1 += w;
        s2 += w * w;
    }
    Furnace f;
    f.mean = s1 / n;
    const double var = s2 / n - f.mean * f.mean;
    f.sigma = std::sqrt((var > 0.0 ? var : 0.0) / n);
    return f;
}

// The integral of the value (first channel) over the sphere.
inline double value_integral(const PbrBxdf& lobe, const RUzuzVec3<double>& wo)
{
    return integrate_sphere([&](const Dir& d) {
        const Evaluated e = evaluate(lobe, wo, vec(d));
        return e.pdf > 0.0f ? static_cast<double>(e.value.x) : 0.0;
    });
}

// Ten views over the upper hemisphere, one close to grazing.
inline std::vector<Dir> furnace_views()
{
    std::vector<Dir> out;
    const double d = k_pi / 180.0;
    const double thetas[10] = {0, 10, 25, 35, 45, 55, 62, 70, 78, 85};
    for (int i = 0; i < 10; ++i) out.push_back(from_angles(thetas[i] * d, (37.0 * i + 11.0) * d));
    return out;
}

// Five views, one at 80 degrees.
inline std::vector<Dir> chi_square_views()
{
    const double d = k_pi / 180.0;
    return {from_angles(0.0, 0.0), from_angles(30 * d, 20 * d), from_angles(55 * d, 100 * d),
            from_angles(70 * d, 230 * d), from_angles(80 * d, 300 * d)};
}

inline bool finite(const RUzuzVec3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Random and adversarial directions through sampling and evaluation: no NaN
// or infinity in any pdf or value, and evaluations write pdf -1 with value 0
// or a positive pdf (or pdf 0 with value 0 for lobes that write their pdf
// unchanged, zero_pdf_ok).
inline void check_degenerate_inputs(const PbrBxdf& lobe, const RUzuzVec3<double>& n, const RUzuzVec3<double>& g,
                                    int count, uint64_t seed, const std::string& what, bool zero_pdf_ok = false)
{
    Random rng(seed);
    std::vector<RUzuzVec3<double>> special = {n, -n, g, -g, RUzuzVec3<double>(0.0, 0.0, 0.0)};
    // On the horizon of n and of g, and just off it.
    for (double z : {0.0, 1e-9, -1e-9, 1e-17, 1e-300})
        for (int k = 0; k < 4; ++k) {
            const double a = k * 1.5707963267948966;
            special.push_back(RUzuzVec3<double>(std::cos(a), std::sin(a), z));
        }
    auto random_dir = [&]() {
        const double z = 2.0 * rng.uniform() - 1.0, a = 2.0 * k_pi * rng.uniform();
        const double r = std::sqrt(1.0 - z * z > 0.0 ? 1.0 - z * z : 0.0);
        return RUzuzVec3<double>(r * std::cos(a), r * std::sin(a), z);
    };
    auto pick = [&]() { return (rng.next() & 3) == 0 ? special[rng.next() % special.size()] : random_dir(); };
    int bad = 0;
    std::string first;
    for (int i = 0; i < count; ++i) {
        const RUzuzVec3<double> wo = pick(), wi = pick();
        const Evaluated e = evaluate(lobe, wo, wi);
        const bool eval_ok = std::isfinite(e.pdf) && finite(e.value) &&
                             (e.pdf > 0.0f || ((e.pdf == -1.0f || (zero_pdf_ok && e.pdf == 0.0f)) && e.value.x == 0.0f &&
                                              e.value.y == 0.0f && e.value.z == 0.0f));
        PbrSample s;
        float u[4] = {rng.uniform(), rng.uniform(), rng.uniform(), rng.uniform()};
        if (i % 7 == 0) u[0] = u[1] = 0.0f;
        if (i % 11 == 0) u[0] = 0x1.fffffep-1f;
        s.m_pdf = 12345.0f;
        lobe.raw_sample(wo, CoreBasicArray<float>(u, 4), nullptr, s);
        const RUzuzVec3<double>& d = s.m_ray.get_direction();
        const bool sample_ok = std::isfinite(s.m_pdf) && finite(s.m_value) && s.m_pdf >= 0.0f &&
                               (s.m_pdf == 0.0f || (std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)));
        if (!(eval_ok && sample_ok) && bad++ == 0)
            first = "wo (" + std::to_string(wo.x) + ", " + std::to_string(wo.y) + ", " + std::to_string(wo.z) + ") wi (" +
                    std::to_string(wi.x) + ", " + std::to_string(wi.y) + ", " + std::to_string(wi.z) + ") eval pdf " +
                    std::to_string(e.pdf) + " sample pdf " + std::to_string(s.m_pdf);
    }
    EXPECT_EQ(bad, 0) << what << ": " << first;
}

}  // namespace lobe_test
