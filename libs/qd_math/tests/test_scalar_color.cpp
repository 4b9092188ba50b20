/*
 * Checks the float constants, the floating-point classifiers, the colour conversions and the
 * polygon solid angle of the qd_math headers against worked results. The colour table drives the
 * forward conversions from its RGB column and the inverse ones from its own HSV and HSL columns,
 * so an error in one direction cannot hide an error in the other. Exact comparisons mark results
 * that must come from a special branch or match a formula to the last bit, while tolerances absorb
 * ordinary rounding. The tests share only constants and pure helpers, so they can run in any
 * order.
 */
#include "qd_math/ruzuz_color.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_solid_angle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Double precision is what makes the 1e-12 tolerances below meaningful; float components would
// already be off by about 1e-7.
typedef RUzuzVec3<double> V3;

// Comparing patterns is stricter than comparing floats: 0.0f and -0.0f are equal as values but
// differ here in the sign bit.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Kept as a double so that derived constants such as 1 / (2 * kPi) are computed in double and
// rounded to float once, at the final cast.
const double kPi = 3.14159265358979323846;

} // namespace

TEST(RUzuzFloat, ConstantsTable) {
    struct Row {
        const char* name;
        float value;
        uint32_t pattern;
    };
    // The three epsilon rows do not share one epsilon. epsilon() is 2^-20, while
    // one_minus_epsilon() and one_plus_epsilon() are the floats directly next to 1. infinity() is
    // the largest finite float rather than the IEEE infinity.
    const Row rows[] = {
        {"zero", RUzuz<float>::zero(), 0x00000000u},
        {"one", RUzuz<float>::one(), 0x3F800000u},
        {"half", RUzuz<float>::half(), 0x3F000000u},
        {"pi", RUzuz<float>::pi(), bits(static_cast<float>(kPi))},
        {"half_pi", RUzuz<float>::half_pi(), bits(static_cast<float>(kPi / 2))},
        {"quarter_pi", RUzuz<float>::quarter_pi(), bits(static_cast<float>(kPi / 4))},
        {"two_pi", RUzuz<float>::two_pi(), bits(static_cast<float>(kPi * 2))},
        {"inv_pi", RUzuz<float>::inv_pi(), bits(static_cast<float>(1 / kPi))},
        {"inv_half_pi", RUzuz<float>::inv_half_pi(), bits(static_cast<float>(2 / kPi))},
        {"inv_two_pi", RUzuz<float>::inv_two_pi(), bits(static_cast<float>(1 / (2 * kPi)))},
        {"inv_log_2", RUzuz<float>::inv_log_2(), bits(static_cast<float>(1 / std::log(2.0)))},
        {"golden", RUzuz<float>::golden(), bits(static_cast<float>((std::sqrt(5.0) - 1) / 2))},
        {"epsilon", RUzuz<float>::epsilon(), bits(std::ldexp(1.0f, -20))},
        {"one_minus_epsilon", RUzuz<float>::one_minus_epsilon(), bits(std::nextafter(1.0f, 0.0f))},
        {"one_plus_epsilon", RUzuz<float>::one_plus_epsilon(), bits(std::nextafter(1.0f, 2.0f))},
        {"infinity", RUzuz<float>::infinity(), bits(std::numeric_limits<float>::max())},
    };
    // The row name goes into the failure message, because the two hexadecimal patterns alone would
    // not tell which constant is off.
    for (const Row& r : rows) EXPECT_EQ(bits(r.value), r.pattern) << r.name;
    // Spot-check the printed values against the decimal table.
    EXPECT_EQ(RUzuz<float>::pi(), 3.1415927f);
    EXPECT_EQ(RUzuz<float>::inv_two_pi(), 0.15915494f);
    EXPECT_EQ(RUzuz<float>::golden(), 0.618034f);
    EXPECT_EQ(RUzuz<float>::epsilon(), 9.5367432e-07f);
    // The static members must agree with the functions of the same meaning, so callers can use
    // either form.
    EXPECT_EQ(RUzuz<float>::s_epsilon, RUzuz<float>::epsilon());
    // Floats just below 1 are 2^-24 apart and floats just above are 2^-23 apart, which is why the
    // two neighbours lie at different distances from 1.
    EXPECT_EQ(RUzuz<float>::s_one_minus_epsilon, 1.0f - std::ldexp(1.0f, -24));
    EXPECT_EQ(RUzuz<float>::s_one_plus_epsilon, 1.0f + std::ldexp(1.0f, -23));
    // Code that uses this constant as a starting bound can rely on it passing a finiteness test. A
    // true infinity would fail here.
    EXPECT_TRUE(std::isfinite(RUzuz<float>::infinity()));
    EXPECT_EQ(RUzuz<float>::infinity(), 3.4028235e38f);
}

TEST(RUzuzNumericTests, Classification) {
    const float fi = std::numeric_limits<float>::infinity(), fn = std::numeric_limits<float>::quiet_NaN();
    const double di = std::numeric_limits<double>::infinity(), dn = std::numeric_limits<double>::quiet_NaN();
    const long double li = std::numeric_limits<long double>::infinity(), ln = std::numeric_limits<long double>::quiet_NaN();
    EXPECT_TRUE(ruzuz_isfinitef(1.0f));
    EXPECT_FALSE(ruzuz_isfinitef(fi));
    EXPECT_FALSE(ruzuz_isfinitef(fn));
    // The library's own infinity() counts as finite, so it cannot be detected with ruzuz_isinff.
    EXPECT_TRUE(ruzuz_isfinitef(RUzuz<float>::infinity()));
    EXPECT_TRUE(ruzuz_isinff(-fi));
    EXPECT_FALSE(ruzuz_isinff(fn));
    // Negating a NaN flips only its sign bit, so the classifier has to ignore the sign.
    EXPECT_TRUE(ruzuz_isnanf(-fn));
    EXPECT_FALSE(ruzuz_isnanf(fi));
    // 1e308 fits in a double but would overflow to infinity in a float, so this fails if the
    // argument is narrowed on the way.
    EXPECT_TRUE(ruzuz_isfinited(1e308));
    EXPECT_FALSE(ruzuz_isfinited(dn));
    EXPECT_TRUE(ruzuz_isinfd(-di));
    EXPECT_TRUE(ruzuz_isnand(dn));
    EXPECT_FALSE(ruzuz_isnand(0.0));
    EXPECT_TRUE(ruzuz_isfiniteld(1.0L));
    EXPECT_TRUE(ruzuz_isinfld(li));
    EXPECT_TRUE(ruzuz_isnanld(ln));
    // Infinity and NaN share the same all-ones exponent, so a test that looked at the exponent
    // alone would wrongly accept NaN here.
    EXPECT_FALSE(ruzuz_isinfld(ln));
}

TEST(RUzuzColor, RgbToHsvAndHsl) {
    struct Case {
        float rgb[3];
        float hsv[3];
        float hsl[3];
    };
    // Hue is in degrees, the other components run from 0 to 1. For (0.2, 0.4, 0.8) the maximum is
    // 0.8 and the spread 0.6, so the HSV saturation is 0.6 / 0.8 = 0.75 and the hue is 240 + 60 *
    // (0.2 - 0.4) / 0.6 = 220. Lightness is (0.8 + 0.2) / 2 = 0.5, which makes the HSL saturation
    // 0.6. Greys and black have no hue and report 0.
    const Case cases[] = {
        {{1, 1, 1}, {0, 0, 1}, {0, 0, 1}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {0, 1, 1}, {0, 1, 0.5f}},
        {{0, 1, 0}, {120, 1, 1}, {120, 1, 0.5f}},
        {{0, 0, 1}, {240, 1, 1}, {240, 1, 0.5f}},
        {{1, 0, 1}, {300, 1, 1}, {300, 1, 0.5f}},
        {{0.5f, 0.25f, 0.25f}, {0, 0.5f, 0.5f}, {0, 1.0f / 3.0f, 0.375f}},
        {{0.2f, 0.4f, 0.8f}, {220, 0.75f, 0.8f}, {220, 0.6f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2]);
        float h, s, v;
        ruzuz_rgb_to_hsv(c.rgb, h, s, v);
        // Hue gets a wider tolerance because it reaches 300, where neighbouring floats are about
        // 3e-5 apart.
        EXPECT_NEAR(h, c.hsv[0], 1e-4);
        EXPECT_NEAR(s, c.hsv[1], 1e-6);
        EXPECT_NEAR(v, c.hsv[2], 1e-6);
        float h2, s2, v2;
        ruzuz_rgb_to_hsv(c.rgb[0], c.rgb[1], c.rgb[2], h2, s2, v2);
        // The overload taking three separate channels must give the identical result, so no
        // tolerance is allowed.
        EXPECT_EQ(h, h2);
        EXPECT_EQ(s, s2);
        EXPECT_EQ(v, v2);
        float l;
        ruzuz_rgb_to_hsl(c.rgb, h, s, l);
        EXPECT_NEAR(h, c.hsl[0], 1e-4);
        EXPECT_NEAR(s, c.hsl[1], 1e-6);
        EXPECT_NEAR(l, c.hsl[2], 1e-6);

        // And back.
        float r, g, b;
        // The input is the table's HSV column and not the values computed above, so the inverse is
        // judged on its own.
        ruzuz_hsv_to_rgb(c.hsv, r, g, b);
        EXPECT_NEAR(r, c.rgb[0], 1e-6);
        EXPECT_NEAR(g, c.rgb[1], 1e-6);
        EXPECT_NEAR(b, c.rgb[2], 1e-6);
        ruzuz_hsl_to_rgb(c.hsl, r, g, b);
        EXPECT_NEAR(r, c.rgb[0], 1e-6);
        EXPECT_NEAR(g, c.rgb[1], 1e-6);
        EXPECT_NEAR(b, c.rgb[2], 1e-6);
    }
    // A NaN value component counts as black.
    const double nan_rgb[3] = {0.0, 0.0, std::numeric_limits<double>::quiet_NaN()};
    // Preset to 1 so that the zeros expected below must have been written by the call.
    double h = 1, s = 1, v = 1;
    ruzuz_rgb_to_hsv(nan_rgb, h, s, v);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(v, 0.0);
    // Ties: the later channel wins (blue over red for magenta above, green over red here).
    const double yellow[3] = {1.0, 1.0, 0.0};
    // Green is at the maximum with red equal to it and blue at 0, so the hue is 120 + 60 * (0 - 1)
    // / 1 = 60.
    ruzuz_rgb_to_hsv(yellow, h, s, v);
    EXPECT_EQ(h, 60.0);
}

TEST(RUzuzColor, HsvHslEdgeCases) {
    float r, g, b;
    // A hue of 360 is the same angle as 0 and must wrap before a colour sector is chosen. Exact
    // equality means the wrapped hue is exactly 0.
    const float hsv360[3] = {360.0f, 0.7f, 0.9f}, hsv0[3] = {0.0f, 0.7f, 0.9f};
    float r0, g0, b0;
    ruzuz_hsv_to_rgb(hsv360, r, g, b);
    ruzuz_hsv_to_rgb(hsv0, r0, g0, b0);
    EXPECT_EQ(r, r0);
    EXPECT_EQ(g, g0);
    EXPECT_EQ(b, b0);
    // With saturation 0 the hue of 123 must have no effect, and the third component passes
    // straight through. The same array serves both models because that component is value in one
    // and lightness in the other.
    const float grey[3] = {123.0f, 0.0f, 0.4f};
    ruzuz_hsv_to_rgb(grey, r, g, b);
    EXPECT_EQ(r, 0.4f);
    EXPECT_EQ(g, 0.4f);
    EXPECT_EQ(b, 0.4f);
    ruzuz_hsl_to_rgb(grey, r, g, b);
    EXPECT_EQ(r, 0.4f);
    EXPECT_EQ(g, 0.4f);
    EXPECT_EQ(b, 0.4f);
    // A NaN saturation is handled like saturation 0, giving the grey of the lightness instead of
    // spreading NaN into the channel.
    const float nan_s[3] = {10.0f, std::numeric_limits<float>::quiet_NaN(), 0.3f};
    ruzuz_hsl_to_rgb(nan_s, r, g, b);
    EXPECT_EQ(r, 0.3f);

    float h, s, l, v;
    // At lightness 1 the HSL saturation would be 0 / 0, since its divisor 1 - |2 * 1 - 1| is 0.
    // The expected result is saturation 0, with the hue carried through unchanged.
    const float white_hsv[3] = {42.0f, 0.0f, 1.0f};
    ruzuz_hsv_to_hsl(white_hsv, h, s, l);
    EXPECT_EQ(h, 42.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(l, 1.0f);
    // Black drops its hue and saturation, unlike white above, which keeps its hue.
    const float black_hsl[3] = {42.0f, 0.5f, 0.0f};
    ruzuz_hsl_to_hsv(black_hsl, h, s, v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(v, 0.0f);
    // A value as small as 1e-9 is already treated as black, so the hue is cleared and the
    // lightness is exactly 0.
    const float black_hsv[3] = {42.0f, 0.5f, 1e-9f};
    ruzuz_hsv_to_hsl(black_hsv, h, s, l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(l, 0.0f);

    // HSL and HSV round trips agree with the RGB route.
    const float hsl[3] = {200.0f, 0.6f, 0.7f};
    // Here v = 0.7 + 0.6 * min(0.7, 0.3) = 0.88 and the HSV saturation is 2 * (1 - 0.7 / 0.88),
    // about 0.41.
    ruzuz_hsl_to_hsv(hsl, h, s, v);
    // The values are copied because the conversion back to HSL further down writes into h and s
    // again.
    const float hsv[3] = {h, s, v};
    float rh, gh, bh, rv, gv, bv;
    ruzuz_hsl_to_rgb(hsl, rh, gh, bh);
    ruzuz_hsv_to_rgb(hsv, rv, gv, bv);
    EXPECT_NEAR(rh, rv, 1e-6);
    EXPECT_NEAR(gh, gv, 1e-6);
    EXPECT_NEAR(bh, bv, 1e-6);
    ruzuz_hsv_to_hsl(hsv, h, s, l);
    EXPECT_NEAR(h, 200.0f, 1e-5);
    EXPECT_NEAR(s, 0.6f, 1e-6);
    EXPECT_NEAR(l, 0.7f, 1e-6);
}

TEST(RUzuzColor, Yuv) {
    const float white[3] = {1, 1, 1};
    float y, u, v;
    ruzuz_rgb_to_yuv(white, y, u, v);
    // The coefficients as given leave white slightly off the neutral axis.
    EXPECT_EQ(y, static_cast<float>(0.299 + 0.587 + 0.114));
    // The expected value keeps this grouping of the terms. They nearly cancel, to about 0.00014,
    // so another order of summation could round to a different float.
    EXPECT_EQ(u, static_cast<float>(0.436 - (0.28886 + 0.147)));
    EXPECT_EQ(v, static_cast<float>(0.615 - 0.51499 - 0.10001));
    const float red[3] = {1, 0, 0};
    ruzuz_rgb_to_yuv(red, y, u, v);
    EXPECT_EQ(y, static_cast<float>(0.299));
    EXPECT_EQ(u, static_cast<float>(-0.147));
    EXPECT_EQ(v, static_cast<float>(0.615));
    const float yuv[3] = {y, u, v};
    float r, g, b;
    ruzuz_yuv_to_rgb(yuv, r, g, b);
    // The forward and inverse coefficients are rounded decimals and not exact inverses, so a round
    // trip is good only to about 1e-3.
    EXPECT_NEAR(r, 1.0f, 1e-3);
    EXPECT_NEAR(g, 0.0f, 1e-3);
    EXPECT_NEAR(b, 0.0f, 1e-3);
    // The sum is formed in double and narrowed at the end. It nearly cancels, 0.299 - 2.03211 *
    // 0.147 = 0.00028, so float arithmetic could miss the exact match.
    EXPECT_EQ(b, static_cast<float>(double(y) + 2.03211 * double(u)));
}

TEST(RUzuzColor, Contrast) {
    struct Case {
        float value;
        double contrast;
        float result;
    };
    // The results follow (value - 0.5) * (1 + contrast) + 0.5. For 0.25 and 0.5 that is -0.25 *
    // 1.5 + 0.5 = 0.125. A value of 0.5 is the fixed point for whatever contrast is used.
    const Case cases[] = {
        {0.5f, 3.0, 0.5f},   {0.5f, -7.0, 0.5f},  {0.0f, 1.0, 0.0f}, // -0.5 becomes 0
        {0.75f, 1.0, 1.0f},  {0.25f, 0.5, 0.125f}, {0.3f, 0.0, 0.3f},
        {0.50004f, 1.0, 0.50008f}, {0.25f, 2.0, 0.0f}, // -0.25 becomes 0
    };
    for (const Case& c : cases) {
        float result = -1;
        ruzuz_contrast(&c.value, &c.contrast, result);
        EXPECT_FLOAT_EQ(result, c.result) << c.value << " " << c.contrast;
    }
    // The floor of 0.0001 on the result.
    const float value = 0.1f;
    // The names refer to the result, not to the contrast. -0.4 * 1.24985 + 0.5 = 0.00006 falls
    // under the floor and becomes 0, while -0.4 * 1.2497 + 0.5 = 0.00012 stays.
    const double below = 0.24985, above = 0.2497;
    float result = -1;
    ruzuz_contrast(&value, &below, result);
    EXPECT_EQ(result, 0.0f);
    ruzuz_contrast(&value, &above, result);
    EXPECT_NEAR(result, 0.00012f, 1e-8);
    const float tiny = 0.00005f;
    const double one = 0.00001;
    // The floor also applies when the contrast hardly changes the input: the result would be about
    // 0.000045 and becomes 0.
    ruzuz_contrast(&tiny, &one, result);
    EXPECT_EQ(result, 0.0f);
}

TEST(RUzuzColor, TemperatureToRgb) {
    // The list has values on both sides of 2222 and of 4000. The result must have unit length at
    // these temperatures, including saturations of 0 and 2.
    for (double t : {1000.0, 1500.0, 2222.0, 2222.5, 3000.0, 4000.0, 4000.001, 6500.0, 12000.0}) {
        for (double sat : {1.0, 0.5, 0.0, 2.0}) {
            const V3 c = ruzuz_temperature_to_rgb(t, sat);
            EXPECT_NEAR(c.length(), 1.0, 1e-12) << t << " " << sat;
        }
    }
    // Warm light is red-dominant, daylight near neutral, hot light blue.
    const V3 warm = ruzuz_temperature_to_rgb(2000.0, 1.0);
    EXPECT_GT(warm.x, warm.y);
    EXPECT_GT(warm.y, warm.z);
    const V3 d65 = ruzuz_temperature_to_rgb(6504.0, 1.0);
    EXPECT_NEAR(d65.x / d65.z, 1.0, 0.05);
    const V3 hot = ruzuz_temperature_to_rgb(15000.0, 1.0);
    EXPECT_GT(hot.z, hot.x);

    // The two branches meet at 4000 K but are distinct formulas.
    const V3 a = ruzuz_temperature_to_rgb(4000.0, 1.0), b = ruzuz_temperature_to_rgb(4000.001, 1.0);
    // Inequality shows that 4000 and 4000.001 really take different formulas; the next check
    // bounds the jump between them.
    EXPECT_NE(a, b);
    EXPECT_NEAR((a - b).length(), 0.0, 1e-3);

    // Saturation 0 gives grey; 1.0 and NaN skip the HSV round trip.
    const V3 grey = ruzuz_temperature_to_rgb(3000.0, 0.0);
    EXPECT_NEAR(grey.x, grey.y, 1e-15);
    EXPECT_NEAR(grey.y, grey.z, 1e-15);
    // Exact equality with the saturation 1 result shows that NaN is ignored instead of reaching
    // the colour conversion.
    EXPECT_EQ(ruzuz_temperature_to_rgb(3000.0, std::numeric_limits<double>::quiet_NaN()),
              ruzuz_temperature_to_rgb(3000.0, 1.0));

    // Chromaticity of 5000 K on the spline (x about 0.3451, y about 0.3516),
    // carried through the matrix and normalised.
    const double x = -3.0258469e9 / (5000.0 * 5000.0 * 5000.0) + 2.1070379e6 / (5000.0 * 5000.0) + 222.6347 / 5000.0 + 0.24039;
    const double y = 3.081758 * x * x * x - 5.8733867 * x * x + 3.75112997 * x - 0.37001483;
    const double z = 1 - x - y;
    // The matrix entries carry the f suffix on purpose: 3.240479f differs from the double 3.240479
    // by up to about 1e-7, which would break the 1e-12 comparison below.
    V3 expect(3.240479f * x - 1.537150f * y - 0.498535f * z, -0.969256f * x + 1.875991f * y + 0.041556f * z,
              0.055648f * x - 0.204043f * y + 1.057311f * z);
    expect.normalize();
    const V3 got = ruzuz_temperature_to_rgb(5000.0, 1.0);
    EXPECT_NEAR(got.x, expect.x, 1e-12);
    EXPECT_NEAR(got.y, expect.y, 1e-12);
    EXPECT_NEAR(got.z, expect.z, 1e-12);
}

TEST(RUzuzSolidAngle, ExactCases) {
    const V3 origin(0, 0, 0), up(0, 0, 1);
    // The corners run counter-clockwise seen from +z. From the origin this square is one face of a
    // cube of side 2 centred there, so it covers a sixth of the sphere, 4 pi / 6 = 2 pi / 3.
    const V3 square[4] = {V3(1, 1, -1), V3(-1, 1, -1), V3(-1, -1, -1), V3(1, -1, -1)};
    const V3 triangle[3] = {V3(1, 0, -1), V3(0, 1, -1), V3(-1, -1, -1)};

    EXPECT_NEAR(get_polygon_solid_angle(origin, square, up, 4.0, false, 4), 2 * kPi / 3, 1e-12);
    // The flag states the winding relative to the given normal. With the wrong one the polygon
    // counts as facing away and yields 0, not a negative angle.
    EXPECT_EQ(get_polygon_solid_angle(origin, square, up, 4.0, true, 4), 0.0);
    // The short form takes only the corners, with the origin as the viewpoint.
    EXPECT_NEAR(get_polygon_solid_angle(square), 2 * kPi / 3, 1e-12);
    EXPECT_NEAR(get_polygon_solid_angle(origin, triangle, up, 1.5, false, 3), kPi / 3, 1e-12);
    // Only the given count of corners is used: the first three of the square.
    EXPECT_NEAR(get_polygon_solid_angle(origin, square, up, 2.0, false, 3), kPi / 3, 1e-12);

    // The same square seen from the other side: the reversed winding applies.
    const V3 above(0, 0, -2);
    // The point lies one unit below the square, so both the normal and the flag are turned round
    // together. Changing only one of them gives 0, as the next line shows.
    EXPECT_NEAR(get_polygon_solid_angle(above, square, -up, 4.0, true, 4), 2 * kPi / 3, 1e-12);
    EXPECT_EQ(get_polygon_solid_angle(above, square, -up, 4.0, false, 4), 0.0);
}

TEST(RUzuzSolidAngle, BehindFarAndBelowHorizon) {
    const V3 up(0, 0, 1);
    const V3 square[4] = {V3(1, 1, -1), V3(-1, 1, -1), V3(-1, -1, -1), V3(1, -1, -1)};
    // Behind the polygon (the plane faces +z) and in its plane.
    EXPECT_EQ(get_polygon_solid_angle(V3(0, 0, -3), square, up, 4.0, false, 4), 0.0);
    EXPECT_EQ(get_polygon_solid_angle(V3(5, 5, -1), square, up, 4.0, false, 4), 0.0);

    // Far field: squared distance to the first corner 10^2 + ... > 100 * area.
    const V3 far(1, 1, 20);
    const double h = 21.0, r2 = 21.0 * 21.0;
    EXPECT_DOUBLE_EQ(get_polygon_solid_angle(far, square, up, 4.0, false, 4), h * 4.0 / (std::sqrt(r2) * r2));
    // Just inside the near range the exact value is used and is close to it.
    const V3 near(1, 1, 19);  // r2 = 400, not > 400
    const double exact = get_polygon_solid_angle(near, square, up, 4.0, false, 4);
    EXPECT_NEAR(exact, 20.0 * 4.0 / (20.0 * 400.0), 2e-4);
    EXPECT_NE(exact, 20.0 * 4.0 / (20.0 * 400.0));

    // With the point's own normal: all corners below its tangent plane.
    const V3 origin(0, 0, 0);
    EXPECT_EQ(get_polygon_solid_angle(origin, up, square, up, 4.0, false, 4), 0.0);
    EXPECT_NEAR(get_polygon_solid_angle(origin, -up, square, up, 4.0, false, 4), 2 * kPi / 3, 1e-12);
    // One corner above the tangent plane is enough.
    const V3 tilted = V3(1, 1, 0.5).normalized();
    EXPECT_NEAR(get_polygon_solid_angle(origin, tilted, square, up, 4.0, false, 4), 2 * kPi / 3, 1e-12);
    EXPECT_EQ(get_polygon_solid_angle(square, up), 0.0);
    EXPECT_NEAR(get_polygon_solid_angle(square, -up), 2 * kPi / 3, 1e-12);

    // A very close point sees nearly a hemisphere, never more than 2 pi.
    const double close = get_polygon_solid_angle(V3(0, 0, -1 + 1e-6), square, up, 4.0, false, 4);
    EXPECT_GT(close, 6.28);
    EXPECT_LE(close, 6.283185307178);
    EXPECT_EQ(get_polygon_solid_angle(origin, square, up, 4.0, false, 0), 0.0);
}
