/*
 * Checks three compact number formats against values worked out separately: 16-bit halves, 16-bit
 * sign-and-magnitude fractions, and unit vectors packed into one word. The 16-bit formats are
 * decoded over all 65536 patterns, and the float to half direction is sampled with a stride over
 * the float patterns. Reference helpers decode a half from its bit fields and compare a rounded
 * result with its neighbours, so the lookup tables are not tested against themselves. The packed
 * vectors are checked by bit layout first, then by seeded random round trips with error bounds.
 */
#include "qd_math/ruzuz_compressed_normal.h"
#include "qd_math/ruzuz_half_float.h"
#include "qd_math/ruzuz_short_normal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

typedef RUzuzHalfFloatConverter H;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// The value of a half pattern, computed independently of the tables.
double half_value(uint32_t h) {
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    const int e = (h >> 10) & 0x1F;
    const int m = h & 0x3FF;
    // Exponent field 0 has no implied leading 1, so the value is just m steps of 2^-24; pattern
    // 0x0001 is 2^-24 itself.
    if (e == 0) return sign * std::ldexp(double(m), -24);
    if (e == 31) return m ? std::numeric_limits<double>::quiet_NaN() : sign * std::numeric_limits<double>::infinity();
    // The exponent bias is 15. 0x3C00 has e = 15 and m = 0, which is 1.0; 0x3555 has e = 13 and m
    // = 341, which is 1.3330 / 4 = 0.33325.
    return sign * std::ldexp(1.0 + m / 1024.0, e - 15);
}

// Round to nearest half, ties to even, by comparing with the neighbours.
void expect_nearest(float f) {
    const unsigned short r = H::convert_float_to_half(f);
    const double v = f, got = half_value(r);
    const uint32_t mag = r & 0x7FFF;
    // 65520 lies half-way between the largest finite half, 65504, and 65536, where the next step
    // would be. The tie goes to the even pattern 0x7C00, infinity. Returning here keeps infinity
    // out of the distance checks below.
    if (std::fabs(v) >= 65520.0) {
        EXPECT_EQ(mag, 0x7C00u) << f;
        return;
    }
    ASSERT_LT(mag, 0x7C00u) << f;
    EXPECT_EQ((r & 0x8000) != 0, std::signbit(f)) << f;
    const double err = std::fabs(v - got);
    const uint32_t sign = r & 0x8000;
    // Patterns of one sign are ordered like their magnitudes, so mag + 1 is the next larger half
    // even across an exponent change (0x03FF to 0x0400). 0x7BFF is left out because its upper
    // neighbour is infinity.
    if (mag < 0x7BFF) {
        const double up = half_value(sign | (mag + 1));
        EXPECT_LE(err, std::fabs(v - up)) << f;
        if (err == std::fabs(v - up)) {
            EXPECT_EQ(mag & 1, 0u) << "tie to even " << f;
        }
    }
    // Zero has no smaller magnitude to compare with; its upper neighbour was already checked
    // above.
    if (mag > 0) {
        const double down = half_value(sign | (mag - 1));
        EXPECT_LE(err, std::fabs(v - down)) << f;
        if (err == std::fabs(v - down)) {
            EXPECT_EQ(mag & 1, 0u) << "tie to even " << f;
        }
    }
}

} // namespace

TEST(RUzuzHalfFloat, EveryHalfToFloatAndBack) {
    for (uint32_t h = 0; h < 65536; ++h) {
        const float f = H::convert_half_to_float(static_cast<unsigned short>(h));
        const double expect = half_value(h);
        const bool nan = ((h >> 10) & 0x1F) == 31 && (h & 0x3FF) != 0;
        if (nan) {
            ASSERT_TRUE(std::isnan(f)) << h;
            // Sign and the 10 mantissa bits at the top of the float's mantissa.
            ASSERT_EQ(bits(f), ((h & 0x8000u) << 16) | 0x7F800000u | ((h & 0x3FFu) << 13)) << h;
            // A NaN comes back as the top 16 bits of the float, not as its own pattern: 0x7E00
            // widens to 0x7FC00000 and returns as 0x7FC0. The low three bits of the float's
            // all-ones exponent land in the half's mantissa, so even 0x7C01 stays a NaN and does
            // not turn into infinity.
            const unsigned short back = H::convert_float_to_half(f);
            ASSERT_EQ(back, static_cast<unsigned short>(bits(f) >> 16)) << h;
            ASSERT_EQ(back & 0x7C00u, 0x7C00u) << h;
            ASSERT_NE(back & 0x3FFu, 0u) << h;
            continue;
        }
        ASSERT_EQ(double(f), expect) << h;
        // Zero and negative zero compare equal above, so the sign needs its own check.
        ASSERT_EQ(std::signbit(f), (h & 0x8000) != 0) << h;
        ASSERT_EQ(H::convert_float_to_half(f), h) << h;
        ASSERT_EQ(H::s_conv_htof[h].i, bits(f));
    }
}

TEST(RUzuzHalfFloat, FloatToHalfRoundingEdges) {
    struct Case {
        float f;
        unsigned short h;
    };
    // The small cases sit around 2^-24, the smallest half. 2^-25 is a tie between 0 and 1 and goes
    // to the even 0; 1.5 times that is past the middle and gives 1. 1023.5 steps is a tie between
    // 1023 and 1024, and the even 1024 is already the first normal, 0x0400. At 2048 the halves are
    // 2 apart, so 2049 is a tie as well.
    const Case cases[] = {
        {65520.0f, 0x7C00},  {65504.0f, 0x7BFF}, {65519.996f, 0x7BFF},       {-65520.0f, 0xFC00},
        {1.0f, 0x3C00},      {-0.0f, 0x8000},    {0.0f, 0x0000},             {std::ldexp(1.0f, -25), 0x0000},
        {1.5f * std::ldexp(1.0f, -25), 0x0001},  {std::ldexp(1.0f, -24), 0x0001}, {1e-10f, 0x0000},
        {-1e-10f, 0x8000},   {from_bits(0x7FC00000u), 0x7FC0},               {from_bits(0xFFC00000u), 0xFFC0},
        {std::numeric_limits<float>::infinity(), 0x7C00},                    {-std::numeric_limits<float>::infinity(), 0xFC00},
        {1e30f, 0x7C00},     {std::ldexp(1.0f, -14), 0x0400},                // smallest normal
        {std::ldexp(1023.5f, -24), 0x0400},      // subnormal rounding up into the normals
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // tie, even below
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},  // tie, even above
        {2048.0f + 1.0f, 0x6800},                // tie at the top of a binade
        {std::ldexp(1.0f, 15) * 1.99951171875f, 0x7C00},  // 65520, half-way to infinity
        {std::ldexp(1.0f, 15) * 1.9990234375f, 0x7BFF},
        {-2.0f, 0xC000},     {0.333333343f, 0x3555},
    };
    for (const Case& c : cases) EXPECT_EQ(H::convert_float_to_half(c.f), c.h) << c.f;

    // A stride over every float pattern.
    for (uint64_t b = 0; b < 0x100000000ull; b += 7919) {
        // About 542,000 patterns are visited; the odd stride keeps the low mantissa bits changing.
        // The counter has 64 bits because a 32-bit one would wrap before it reached the limit, and
        // the loop would not end.
        const float f = from_bits(static_cast<uint32_t>(b));
        if (std::isnan(f)) continue;
        expect_nearest(f);
        // A failed ASSERT in expect_nearest leaves just that helper, so the loop has to look for
        // the failure itself to stop at the first bad pattern.
        if (testing::Test::HasFailure()) break;
    }
}

TEST(RUzuzHalfFloat, Tables) {
    EXPECT_EQ(H::convert_half_to_float(0x3C00), 1.0f);
    EXPECT_EQ(H::convert_half_to_float(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(H::convert_half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(bits(H::convert_half_to_float(0x8000)), 0x80000000u);
    // The table is indexed by the float's top nine bits, sign and exponent. 112 is the difference
    // of the biases, 127 - 15, so exponent 127 gives 15 << 10 = 0x3C00, the half for 1.0. Adding
    // 0x100 to the index sets the float's sign and puts 0x8000 into the entry.
    EXPECT_EQ(H::s_conv_ftoh[0x7F], (0x7F - 112) << 10);
    EXPECT_EQ(H::s_conv_ftoh[0x100 | 0x7F], 0x8000 | ((0x7F - 112) << 10));
    EXPECT_EQ(H::s_conv_ftoh[112], 0) << "e = 0: subnormal results";
    EXPECT_EQ(H::s_conv_ftoh[113], 1 << 10);
    EXPECT_EQ(H::s_conv_ftoh[141], 29 << 10);
    // Exponent 30 holds the largest finite halves, where rounding up can carry into infinity:
    // 0x7BFF + 1 is 0x7C00.
    EXPECT_EQ(H::s_conv_ftoh[142], 0) << "e = 30 takes the general path";
    EXPECT_EQ(H::s_conv_ftoh[255], 0);
}

TEST(RUzuzHalfFloat, NormalizedHalves) {
    // This format is a sign bit over a 15-bit magnitude scaled by 32767, not two's complement, so
    // -1 is 0xFFFF and negative zero has its own pattern. 0.5 scales to 16383.5 and is cut to
    // 16383; -0.25 scales to 8191.75 and is cut to 8191.
    EXPECT_EQ(H::convert_float_to_normalized_half(1.0f), 0x7FFF);
    EXPECT_EQ(H::convert_float_to_normalized_half(-1.0f), 0xFFFF);
    EXPECT_EQ(H::convert_float_to_normalized_half(-0.0f), 0x8000);
    EXPECT_EQ(H::convert_float_to_normalized_half(0.0f), 0x0000);
    EXPECT_EQ(H::convert_float_to_normalized_half(0.5f), 16383) << "truncated, not rounded";
    EXPECT_EQ(H::convert_float_to_normalized_half(-0.25f), 0x8000 | 8191);
    // A NaN has no usable magnitude and becomes a zero that keeps the NaN's sign bit.
    EXPECT_EQ(H::convert_float_to_normalized_half(std::numeric_limits<float>::quiet_NaN()), 0x0000);
    EXPECT_EQ(H::convert_float_to_normalized_half(-std::numeric_limits<float>::quiet_NaN()), 0x8000);
    // Beyond [-1, 1] the magnitude saturates instead of overflowing into the sign bit.
    EXPECT_EQ(H::convert_float_to_normalized_half(1.5f), 0x7FFF);
    EXPECT_EQ(H::convert_float_to_normalized_half(1.0000001f), 0x7FFF);
    EXPECT_EQ(H::convert_float_to_normalized_half(-3.0f), 0xFFFF);
    EXPECT_EQ(H::convert_float_to_normalized_half(std::numeric_limits<float>::infinity()), 0x7FFF);
    EXPECT_EQ(H::convert_float_to_normalized_half(-1e30f), 0xFFFF);

    // Compared as bits, because -0.0f == 0.0f would hide a lost sign.
    EXPECT_EQ(bits(H::convert_normalized_half_to_float(0x8000)), 0x80000000u);
    EXPECT_EQ(H::convert_normalized_half_to_float(0x7FFF), 1.0f);
    EXPECT_EQ(H::convert_normalized_half_to_float(0xFFFF), -1.0f);
    for (uint32_t h = 0; h < 65536; ++h) {
        const float f = H::convert_normalized_half_to_float(static_cast<unsigned short>(h));
        ASSERT_EQ(f, (h & 0x8000 ? -1.0f : 1.0f) * static_cast<float>((h & 0x7FFF) / 32767.0)) << h;
        if ((h & 0x7FFF) != 0) {
            // The encoder truncates, so a decoded float that scaled back to slightly under h would
            // return as h - 1. This pins down that no nonzero magnitude drifts that way.
            ASSERT_EQ(H::convert_float_to_normalized_half(f), h) << "round trip " << h;
        }
    }
}

TEST(RUzuzShortNormal, EqualityAndArrays) {
    // 0x8000 is negative zero and equals 0 in each component separately, as with floats. A nonzero
    // magnitude keeps its sign in the comparison, so 0x8001 and 1 differ.
    EXPECT_EQ((RUzuzShortNormal{0, 0, 0x8000}), (RUzuzShortNormal{0, 0, 0}));
    EXPECT_EQ((RUzuzShortNormal{0x8000, 0x8000, 0}), (RUzuzShortNormal{0, 0, 0x8000}));
    EXPECT_NE((RUzuzShortNormal{0, 0, 0x8001}), (RUzuzShortNormal{0, 0, 1}));
    EXPECT_NE((RUzuzShortNormal{1, 0, 0}), (RUzuzShortNormal{0, 0, 0}));

    RUzuzVec3<float> normals[3] = {RUzuzVec3<float>(1, 0, 0), RUzuzVec3<float>(0, -1, 0), RUzuzVec3<float>(0.6f, 0, -0.8f)};
    RUzuzShortNormalArray a(7);
    // The count afterwards is the source's 3, whatever the 7 given at construction set up.
    a.copy_from(CoreBasicArray<RUzuzVec3<float>>(normals, 3));
    ASSERT_EQ(a.get_count(), 3u);
    EXPECT_EQ(a[0], (RUzuzShortNormal{0x7FFF, 0, 0}));
    EXPECT_EQ(a[1], (RUzuzShortNormal{0, 0xFFFF, 0}));
    EXPECT_NEAR(H::convert_normalized_half_to_float(a[2].x), 0.6f, 1.0f / 32767);
    EXPECT_NEAR(H::convert_normalized_half_to_float(a[2].z), -0.8f, 1.0f / 32767);
    // Items lie back to back with no padding, so item i starts at 16-bit word 3 * i: word 3 is
    // a[1].x and word 4 is a[1].y.
    const uint16_t* packed = reinterpret_cast<const uint16_t*>(a.get_data());
    EXPECT_EQ(packed[3], 0u) << "6 bytes per item";
    EXPECT_EQ(packed[4], 0xFFFF);

    RUzuzShortNormalArray b;
    b.copy_from(a);
    EXPECT_EQ(b.get_count(), 3u);
    EXPECT_EQ(b[1], a[1]);
    RUzuzShortNormalArray c;
    // The cast picks the overload for the base array type; the call on b above passed the derived
    // type.
    c.copy_from(static_cast<const CoreBasicArray<RUzuzShortNormal>&>(a));
    EXPECT_EQ(c.get_count(), 3u);
    EXPECT_EQ(c[2], a[2]);
    c.copy_from(CoreBasicArray<RUzuzVec3<float>>());
    EXPECT_EQ(c.get_count(), 0u);
}

TEST(RUzuzCompressedNormal, Layout) {
    RUzuzCompressedNormal n(RUzuzVec3<float>(1, 0, 0));
    // Bits 0-1 name the component left out, the smallest in magnitude, and bit 2 is set when it is
    // not positive. Here y and z tie at 0 and y is dropped. The other two map from [-1, 1] to
    // 0..16383: x = 1 gives 16383, z = 0 gives 8191.5, rounded to 8192.
    EXPECT_EQ(n.get_word() & 3u, 1u);
    EXPECT_EQ(n.get_word() & 4u, 4u);
    EXPECT_EQ((n.get_word() >> 3) & 0x3FFF, 16383u) << "x in bits 3-16";
    EXPECT_EQ((n.get_word() >> 17) & 0x3FFF, 8192u) << "z in bits 17-30";
    RUzuzVec3<float> v = n;
    EXPECT_EQ(v.x, 1.0f);
    // The dropped y was 0, which is not positive, so it is rebuilt as negative zero. z = 0 has no
    // exact code: 8192 decodes to 2 * 8192 / 16383 - 1, about 6.1e-05.
    EXPECT_EQ(bits(v.y), 0x80000000u);
    EXPECT_NEAR(v.z, 6.1e-05f, 1e-7);

    n = RUzuzVec3<float>(0, 1, 0);
    EXPECT_EQ(n.get_word() & 3u, 0u);
    EXPECT_EQ(n.get_word() & 4u, 4u);
    n = RUzuzVec3<float>(0.3f, 0.4f, 0.1f);
    EXPECT_EQ(n.get_word() & 3u, 2u);
    EXPECT_EQ(n.get_word() & 4u, 0u);

    n = RUzuzVec3<float>(0, 0, 0);
    EXPECT_EQ(n.get_word(), 0u);
    // Word 0 does not decode to the zero vector. It means x was dropped and y and z are both code
    // 0, that is -1, so 1 - 1 - 1 is below zero and x comes out as 0. A NaN input gives the same
    // word.
    EXPECT_EQ(n.decompress(), RUzuzVec3<float>(0, -1, -1));
    n = RUzuzVec3<float>(std::numeric_limits<float>::quiet_NaN(), 0, 1);
    EXPECT_EQ(n.get_word(), 0u);

    // Not of unit length: normalised first.
    RUzuzCompressedNormal big(RUzuzVec3<float>(0, 0, -10));
    RUzuzCompressedNormal unit(RUzuzVec3<float>(0, 0, -1));
    EXPECT_EQ(big.get_word(), unit.get_word());
    EXPECT_NEAR(big.decompress().z, -1.0f, 1e-6);

    RUzuzCompressedNormal copy(big);
    EXPECT_EQ(copy.get_word(), big.get_word());
    // A corrupt word never writes outside the vector.
    copy.set_word(0xFFFFFFFFu);
    // The low two bits now read 3, which is no component index, and both 14-bit fields are at
    // their maximum.
    v = copy.decompress();
    EXPECT_TRUE(std::isfinite(v.x));
    EXPECT_EQ(RUzuzCompressedNormal::s_scale, 16383.0f);
    EXPECT_EQ(RUzuzCompressedNormal::s_inv_scale, 6.103888e-05f);
}

TEST(RUzuzCompressedNormal, RandomRoundTrips) {
    std::mt19937 rng(1);
    std::normal_distribution<float> g;
    for (int i = 0; i < 20000; ++i) {
        RUzuzVec3<float> v(g(rng), g(rng), g(rng));
        // Very short vectors are left out, as dividing by a length near zero gives no dependable
        // direction.
        if (v.length() < 1e-3f) continue;
        v.normalize();
        const RUzuzCompressedNormal n(v);
        // The layout uses 2 + 1 + 14 + 14 = 31 bits, so the top bit stays clear.
        ASSERT_EQ(n.get_word() >> 31, 0u);
        const RUzuzVec3<float> back = n.decompress();
        // The two stored components are within half a grid step; the rebuilt
        // (smallest) one loses precision through the square root near 0.
        const unsigned int k = n.get_word() & 3u;
        // A grid step is 2 / 16383, so half a step is about 6.1e-5. Those errors can shift the sum
        // of squares by about 1.7e-4, and near zero the square root turns that into roughly 0.013,
        // hence the wider 0.02.
        for (unsigned int c = 0; c < 3; ++c) ASSERT_NEAR(back[c], v[c], c == k ? 0.02f : 6.5e-5f) << i << " " << c;
        ASSERT_EQ(std::signbit(back[k]), !(v[k] > 0.0f));
        ASSERT_NEAR(back.length(), 1.0f, 2e-3f);
    }
}
