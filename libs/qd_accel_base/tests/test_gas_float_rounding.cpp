#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
