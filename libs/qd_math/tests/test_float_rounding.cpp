#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "float_round_trip.h"
#include "qd_math/ruzuz_vec.h"

namespace {

uint64_t bits(const double& d)
{
    uint64_t b = 0;
    std::memcpy(&b, &d, sizeof(b));
    return b;
}

// The vector conversions round each member on its own.
[[gnu::noinline]] RUzuzVec3<double> through_float(const RUzuzVec3<double>& v)
{
    return RUzuzVec3<double>(RUzuzVec3<float>(v));
}

}  // namespace

// The configure step's check, run again with this build's flags: if the
// vectorizer still merged the members unrounded here, the switch that was
// meant to stop it did not reach the targets.
TEST(FloatRounding, NeighbouringMembersKeepTheirRoundTrip) { EXPECT_TRUE(qd_float_round_trip_holds()); }

TEST(FloatRounding, VectorConversionsRoundEveryMember)
{
    const double cases[][3] = {{0.1, 0.2, 0.3}, {1.0 / 3.0, -2.0 / 3.0, 1e-3}, {123456.789, -0.7, 5.0e10}};
    for (const auto& c : cases) {
        volatile double x = c[0], y = c[1], z = c[2];
        const RUzuzVec3<double> r = through_float(RUzuzVec3<double>(double(x), double(y), double(z)));
        EXPECT_EQ(bits(r.x), bits(double(static_cast<float>(c[0]))));
        EXPECT_EQ(bits(r.y), bits(double(static_cast<float>(c[1]))));
        EXPECT_EQ(bits(r.z), bits(double(static_cast<float>(c[2]))));
        EXPECT_NE(r.x, c[0]);
    }
}
