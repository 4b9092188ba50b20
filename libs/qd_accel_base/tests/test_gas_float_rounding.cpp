#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "qd_accel_base/gas_tree_traversal.h"

// The rounding helpers the trees narrow boxes and rays with. Their results
// depend on every member being rounded on its own, which a vectorizer that
// merges neighbouring conversions breaks; this runs in every build.
TEST(GasFloatRounding, RoundingHelpersBracketTheDoubles)
{
    using namespace gas_traversal;
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.1, -0.1, 1.0 / 3.0, 16777217.0, 1e-40, -1e-40, 0.5, 0.0, 1e39, -1e39};
    for (const double v : values) {
        SCOPED_TRACE(v);
        const float lo = round_down(v), hi = round_up(v);
        EXPECT_LE(double(lo), v);
        EXPECT_GE(double(hi), v);
        if (double(static_cast<float>(v)) == v) {
            EXPECT_EQ(lo, hi);
        } else if (std::isfinite(lo) && std::isfinite(hi)) {
            EXPECT_EQ(std::nextafter(lo, float(inf)), hi);
        }
    }

    // Three neighbouring members, each needing its own rounding.
    const RUzuzBbox3<double> box(RUzuzVec3<double>(0.1, 0.2, 0.3), RUzuzVec3<double>(0.7, 1.0 / 3.0, 0.9));
    const RUzuzBbox3<float> narrow = narrow_outward(box);
    for (unsigned a = 0; a < 3; ++a) {
        EXPECT_LT(double(narrow.min[a]), box.min[a]) << a;
        EXPECT_GT(double(narrow.max[a]), box.max[a]) << a;
        EXPECT_EQ(std::nextafter(narrow.min[a], float(inf)), round_up(box.min[a])) << a;
        EXPECT_EQ(std::nextafter(narrow.max[a], -float(inf)), round_down(box.max[a])) << a;
    }

    // The origin's rounding error on every axis, scaled by the inverse
    // direction; the largest wins, and an infinite axis adds nothing.
    const RUzuzVec3<double> origin(0.1, 0.2, 0.3);
    const RUzuzVec3<double> inverse(1.0, 4.0, inf);
    const double ey = std::fabs(0.2 - double(static_cast<float>(0.2))) * 4.0;
    const float slack = origin_slack(origin, inverse);
    EXPECT_GE(double(slack), ey);
    EXPECT_LT(double(slack), ey * 1.001);
    EXPECT_EQ(origin_slack(RUzuzVec3<double>(0.5, 1.0, 2.0), inverse), 0.0f);
}

// The origin's drift, worked on two axes at once, is bit for bit the
// axis-by-axis maximum, for every mix of exact, inexact, huge, infinite,
// NaN and zero components.
TEST(GasFloatRounding, OriginDriftIsTheLargestAxisDrift)
{
    using namespace gas_traversal;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double origins[] = {0.1, -0.1, 1.0 / 3.0, 16777217.0, 0.5, 0.0, -0.0, 1e-40, 1e39, -1e39, 3.4028235677973366e38,
                              1e300, inf, -inf, nan};
    const double inverses[] = {1.0, -4.0, 1e300, 1e-300, 0.0, -0.0, inf, -inf, nan};
    const auto reference = [](const RUzuzVec3<double>& o, const RUzuzVec3<double>& inv) {
        double slack = 0.0;
        for (unsigned a = 0; a < 3; ++a) {
            if (!std::isfinite(inv[a])) continue;
            const double drift = std::fabs(o[a] - ruzuz_float_round_trip(o[a])) * std::fabs(inv[a]);
            if (drift > slack) slack = drift;
        }
        return slack;
    };
    const unsigned no = std::size(origins), ni = std::size(inverses);
    unsigned cases = 0;
    for (unsigned k = 0; k < no * no * ni; ++k) {
        const RUzuzVec3<double> o(origins[k % no], origins[(k / no) % no], origins[(k * 7 + 3) % no]);
        const unsigned j = k / (no * no);
        for (unsigned r = 0; r < ni; ++r) {
            const RUzuzVec3<double> inv(inverses[j], inverses[(j + r) % ni], inverses[r]);
            const double expected = reference(o, inv), got = origin_drift(o, inv);
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
                << o.x << " " << o.y << " " << o.z << " / " << inv.x << " " << inv.y << " " << inv.z;
            ++cases;
        }
    }
    EXPECT_EQ(cases, no * no * ni * ni);
}

// The nearest walks compare a float entry with the float bound of the
// nearest distance instead of widening it: the same answer for every
// distance, the float neighbours of its bound and the special values.
TEST(GasFloatRounding, EntryAgainstTheFloatBoundOfADistance)
{
    using namespace gas_traversal;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double distances[] = {0.0, -0.0, 0.1, -0.1, 1.0, 1.0 + 1e-12, 16777217.0, 1e-45, -1e-45, 1e-300,
                                3.4028235677973366e38, 3.5e38, 1e300, -1e300, inf, -inf, nan};
    for (const double t : distances) {
        const float bound = round_up(t);
        std::vector<float> entries = {bound, std::nextafter(bound, INFINITY), std::nextafter(bound, -INFINITY), 0.0f,
                                      -0.0f, INFINITY, -INFINITY, NAN, static_cast<float>(t)};
        for (const float e : entries) EXPECT_EQ(double(e) >= t, e >= bound) << t << " " << e;
    }
}
