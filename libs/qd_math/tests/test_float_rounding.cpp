#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "float_round_trip.h"
#include "qd_math/ruzuz_float_rounding.h"
#include "qd_math/ruzuz_matrix.h"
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
[[gnu::noinline]] RUzuzVec4<double> through_float(const RUzuzVec4<double>& v)
{
    return RUzuzVec4<double>(RUzuzVec4<float>(v));
}
[[gnu::noinline]] RUzuzMatrix3x3<double> through_float(const RUzuzMatrix3x3<double>& m)
{
    return RUzuzMatrix3x3<double>(RUzuzMatrix3x3<float>(m));
}

// Neighbouring round trips written with the helpers, as the kernels do.
[[gnu::noinline]] void round_trips(const double* in, double* out)
{
    for (int i = 0; i < 4; ++i) out[i] = ruzuz_float_round_trip(in[i]);
}

}  // namespace

// The configure step's check, run again with this build's flags: the
// helpers keep every member rounded (in AVX2 code too, where the processor
// has it). Where even the plain shape keeps its rounding, the vectorizer is
// sound or off; either way the helpers must hold.
TEST(FloatRounding, NeighbouringMembersKeepTheirRoundTrip)
{
    EXPECT_TRUE(qd_float_round_trip_helpers_hold());
    const double in[4] = {0.1, 0.2, 0.3, 1.0 / 3.0};
    double out[4] = {};
    round_trips(in, out);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bits(out[i]), bits(double(static_cast<float>(in[i])))) << i;
        EXPECT_NE(out[i], in[i]) << i;
    }
    static_assert(ruzuz_float_round_trip(0.1) == double(0.1f));
    static_assert(ruzuz_narrow<int>(2.5) == 2);
}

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

TEST(FloatRounding, WiderConversionsRoundEveryMember)
{
    volatile double a = 0.1, b = 0.2, c = 0.3, d = 0.7;
    const double v[4] = {a, b, c, d};
    const RUzuzVec4<double> r = through_float(RUzuzVec4<double>(v[0], v[1], v[2], v[3]));
    const double got[4] = {r.x, r.y, r.z, r.w};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits(got[i]), bits(double(static_cast<float>(v[i])))) << i;

    RUzuzMatrix3x3<double> m;
    for (unsigned i = 0; i < 9; ++i) m.m[i / 3][i % 3] = v[i % 4] * double(i + 1);
    const RUzuzMatrix3x3<double> n = through_float(m);
    for (unsigned i = 0; i < 9; ++i) {
        EXPECT_EQ(bits(n.m[i / 3][i % 3]), bits(double(static_cast<float>(m.m[i / 3][i % 3])))) << i;
    }
}
