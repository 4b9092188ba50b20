// Shared by the ray generator tests: reproducible samples, a chi-square
// statistic and vector comparisons.
#pragma once

#include "qd_math/ruzuz_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace ray_test {

// n samples in [lo, hi) x [lo, hi) per axis, from a fixed seed.
inline std::vector<RUzuzVec2<double>> samples(const unsigned int& n, const unsigned int& seed = 7,
                                              const RUzuzVec2<double>& lo = RUzuzVec2<double>(0.0, 0.0),
                                              const RUzuzVec2<double>& hi = RUzuzVec2<double>(1.0, 1.0))
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<RUzuzVec2<double>> result(n);
    for (RUzuzVec2<double>& s : result) {
        s.x = lo.x + (hi.x - lo.x) * unit(engine);
        s.y = lo.y + (hi.y - lo.y) * unit(engine);
    }
    return result;
}

// Pearson's statistic of values in [0, 1) against equal bins.
inline double chi_square(const std::vector<double>& values, const unsigned int& bins)
{
    std::vector<double> counts(bins, 0.0);
    for (const double& v : values) {
        int b = static_cast<int>(v * bins);
        if (b < 0) b = 0;
        if (b >= static_cast<int>(bins)) b = static_cast<int>(bins) - 1;
        counts[b] += 1.0;
    }
    const double expected = static_cast<double>(values.size()) / bins;
    double chi = 0.0;
    for (const double& c : counts) chi += (c - expected) * (c - expected) / expected;
    return chi;
}

// The 0.999 quantile of chi-square with 15 degrees of freedom (16 bins).
constexpr double CHI_SQUARE_16_BINS = 37.7;

inline void expect_near(const RUzuzVec3<double>& a, const RUzuzVec3<double>& b, const double& tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace ray_test
