/*
 * Checks the sample conversions, the store and load by format pair, and the table of blit
 * functions. Blits run over arrays of samples and are compared with plain scalar models defined
 * here, fed with the same values. Tests that read the blit table call init_callbacks first. Blits
 * take raw bytes, so typed samples are turned into bytes and back around each call.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "image_test_support.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_pixel.h"

namespace {

using P = ImagePixel;
using qd_img_test::storage_formats;

const float s_nan = std::numeric_limits<float>::quiet_NaN();

TEST(ImagePixel, NamesAndTolerance)
{
    EXPECT_STREQ(P::get_depth_name(P::DEPTH_LUMINANCE), "DEPTH_LUMINANCE");
    EXPECT_STREQ(P::get_depth_name(P::DEPTH_LUMINANCE_ALPHA), "DEPTH_LUMINANCE_ALPHA");
    EXPECT_STREQ(P::get_depth_name(P::DEPTH_RGB), "DEPTH_RGB");
    EXPECT_STREQ(P::get_depth_name(P::DEPTH_RGBA), "DEPTH_RGBA");
    for (int v : {0, 5, -1}) EXPECT_STREQ(P::get_depth_name(static_cast<P::Depth>(v)), "DEPTH_UNKNOWN") << v;
    EXPECT_STREQ(P::get_bit_depth_name(P::BIT_DEPTH_8), "BIT_DEPTH_8");
    EXPECT_STREQ(P::get_bit_depth_name(P::BIT_DEPTH_16), "BIT_DEPTH_16");
    EXPECT_STREQ(P::get_bit_depth_name(P::BIT_DEPTH_32), "BIT_DEPTH_32");
    // 8 is not a valid depth although BIT_DEPTH_8 exists: the enumerators' values are not bit
    // counts.
    for (int v : {0, 3, 8}) EXPECT_STREQ(P::get_bit_depth_name(static_cast<P::BitDepth>(v)), "BIT_DEPTH_UNKNOWN") << v;
    EXPECT_EQ(P::DEFAULT_COLOR_MIN_DELTA(), 1e-8f);
    // Both calls must return a reference to one and the same object, not to a fresh value.
    EXPECT_EQ(&P::DEFAULT_COLOR_MIN_DELTA(), &P::DEFAULT_COLOR_MIN_DELTA());
    EXPECT_EQ(P::class_info().get_name(), "ImagePixel");
    EXPECT_EQ(P::class_info().get_base(), &CoreBaseType::class_info());
    EXPECT_EQ(&P().get_class_info(), &P::class_info());
    for (const auto& f : storage_formats()) EXPECT_TRUE(P::is_storage_format(f.depth, f.type)) << f.name;
    EXPECT_FALSE(P::is_storage_format(P::BIT_DEPTH_8, P::BIT_TYPE_FLOAT));
    EXPECT_FALSE(P::is_storage_format(P::BIT_DEPTH_UNKNOWN, P::BIT_TYPE_INT));
    EXPECT_FALSE(P::is_storage_format(static_cast<P::BitDepth>(3), P::BIT_TYPE_INT));
}

// Stores truncate, clamp and take NaN as 0; reads multiply by the factor.
TEST(ImagePixel, ConversionsIntoAndOutOfEveryFormat)
{
    struct Case {
        float value;
        uint8_t int8;
        uint16_t int16;
    };
    // Truncation shows in the middle rows: 0.999 * 255 = 254.7 is stored as 254 and 0.5 * 65535 =
    // 32767.5 as 32767, where rounding would give 255 and 32768.
    const Case cases[] = {
        {1.0f, 255, 65535}, {0.999f, 254, 65469}, {0.5f, 127, 32767}, {-0.2f, 0, 0},
        {7.0f, 255, 65535}, {s_nan, 0, 0},        {0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(P::to_int8(c.value), c.int8) << c.value;
        EXPECT_EQ(P::to_int16(c.value), c.int16) << c.value;
        // The same through the tiles' table and the generic store.
        uint8_t stored8 = 1;
        // The target starts at 1, so a store that did nothing would fail the rows that expect 0.
        ImageMapTile::convert_color(&stored8, c.value, P::BIT_DEPTH_8, P::BIT_TYPE_INT);
        EXPECT_EQ(stored8, c.int8) << c.value;
        uint16_t stored16 = 1;
        ASSERT_TRUE(P::store(&stored16, c.value, P::BIT_DEPTH_16, P::BIT_TYPE_INT));
        EXPECT_EQ(stored16, c.int16) << c.value;
    }
    // The exact comparison pins the factor itself; the next one shows that full scale comes back
    // as 1 within 1e-7.
    EXPECT_EQ(P::from_int16(65535), 65535.0f * 1.5259022e-05f);
    EXPECT_NEAR(P::from_int16(65535), 1.0f, 1e-7f);
    EXPECT_EQ(P::from_int8(128), 0.50196081f);
    EXPECT_EQ(P::from_int8(255), 255.0f * 0.003921569f);
    // 32-bit integers read as signed, scaled by 2.3283775e-10.
    EXPECT_NEAR(P::from_int32(2147483647), 0.50002f, 1e-5f);
    // This bit pattern is a large negative number when signed; read as unsigned it would come out
    // near +0.5.
    EXPECT_LT(P::from_int32(static_cast<int32_t>(0x80000001u)), 0.0f);
    // Halves: nearest, ties to even; beyond the range the infinity.
    EXPECT_EQ(P::to_half(70000.0f), 0x7C00);
    // The largest finite half is 65504, so 70000 of either sign becomes an infinity, 0x7C00 or
    // 0xFC00.
    EXPECT_EQ(P::to_half(-70000.0f), 0xFC00);
    EXPECT_EQ(P::to_half(1.0f), 0x3C00);
    // 0x3555 is the half nearest to one third, 1365 / 4096. A float holds that exactly, so
    // equality is the right test.
    EXPECT_EQ(P::from_half(0x3555), 0.333251953125f);
    // 32-bit floats are kept as they are, NaN included.
    float f = 0.0f;
    ASSERT_TRUE(P::store(&f, -3.25f, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT));
    EXPECT_EQ(P::load(&f, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT), -3.25f);
    // Pairs that are not storage formats store nothing and read 0.
    uint32_t untouched = 0xABCDEF01u;
    EXPECT_FALSE(P::store(&untouched, 1.0f, P::BIT_DEPTH_8, P::BIT_TYPE_FLOAT));
    // Comparing the whole word also catches a store that touched only its first byte.
    EXPECT_EQ(untouched, 0xABCDEF01u);
    EXPECT_EQ(P::load(&untouched, P::BIT_DEPTH_UNKNOWN, P::BIT_TYPE_INT), 0.0f);
}

// A float written to a 32-bit integer sample reads back within one step
// of the read factor; NaN is 0 and the range is clamped.
TEST(ImagePixel, Int32StoresInvertTheRead)
{
    const float step = P::INT32_TO_FLOAT;
    // The inputs stay within half a unit because the read factor maps the signed range to about
    // -0.5 to 0.5. The tolerance is one integer step plus the relative rounding error of a float.
    for (float v : {0.0f, 0.25f, -0.25f, 0.123456f, -0.49f, 1e-9f, 0.5f, -0.5f}) {
        const int32_t s = P::to_int32(v);
        EXPECT_NEAR(P::from_int32(s), v, step + std::fabs(v) * 1.2e-7f) << v;
    }
    EXPECT_EQ(P::to_int32(s_nan), 0);
    // 1.0 divided by the factor is about 4.29e9, beyond the largest int32, so it clamps. The clamp
    // has to come before the cast, since casting an out-of-range float to an integer is undefined.
    EXPECT_EQ(P::to_int32(1.0f), INT32_MAX);
    EXPECT_EQ(P::to_int32(-1.0f), INT32_MIN);
    EXPECT_EQ(P::to_int32(std::numeric_limits<float>::infinity()), INT32_MAX);
    EXPECT_EQ(P::to_int32(-std::numeric_limits<float>::infinity()), INT32_MIN);
    // Samples copied from files stay bit-exact: reads never change them.
    ImageMapTile::init_callbacks();
    // This value needs 27 bits and a float has 24, so a copy that went through float would return
    // 123456792.
    int32_t raw = 123456789;
    int32_t copy;
    ImageMapTile::blit_func[P::BLIT_MODE_COPY][P::BIT_DEPTH_32][P::BIT_TYPE_INT](
        reinterpret_cast<unsigned char*>(&copy), reinterpret_cast<const unsigned char*>(&raw), 1);
    EXPECT_EQ(copy, raw);
}

TEST(ImagePixel, EveryHalfPatternRoundTrips)
{
    unsigned nans = 0;
    for (uint32_t h = 0; h < 65536; ++h) {
        const float f = P::from_half(static_cast<uint16_t>(h));
        uint16_t back = 0;
        ASSERT_TRUE(P::store(&back, f, P::BIT_DEPTH_16, P::BIT_TYPE_FLOAT));
        // For a NaN only being a NaN and the sign have to survive; the payload bits may change.
        // Any other pattern, infinities and both zeros included, must return bit for bit.
        if (std::isnan(f)) {
            ++nans;
            EXPECT_TRUE(std::isnan(P::from_half(back))) << h;
            EXPECT_EQ(back & 0x8000u, h & 0x8000u) << h;
        } else {
            ASSERT_EQ(back, h) << h;
        }
    }
    // A half is NaN when its exponent bits are all set and its ten mantissa bits are not all zero:
    // 1023 patterns for each sign.
    EXPECT_EQ(nans, 2u * 1023u);
}

// ---- blits ---------------------------------------------------------------

// The scalar model: integers as unsigned words of their width, wrapping;
// the half format through float; divide keeps the destination for a zero source.
template <class U>
U model_int(const int& mode, const U& d, const U& s)
{
    const uint64_t mask = sizeof(U) == 4 ? 0xFFFFFFFFull : (1ull << (8 * sizeof(U))) - 1;
    // Widening comes first because uint16_t operands would be promoted to int, where 65535 * 65535
    // overflows. In 64 bits the product fits and the mask then wraps it to the width of U.
    const uint64_t a = d, b = s;
    switch (mode) {
    case P::BLIT_MODE_COPY: return s;
    case P::BLIT_MODE_ADD: return static_cast<U>((a + b) & mask);
    case P::BLIT_MODE_SUBTRACT: return static_cast<U>((a - b) & mask);
    case P::BLIT_MODE_MULTIPLY: return static_cast<U>((a * b) & mask);
    // Any mode not listed above counts as divide. The callers loop up to BLIT_MODE_COUNT, so a new
    // mode needs its own case here and in model_float.
    default: return b == 0 ? d : static_cast<U>(a / b);
    }
}

float model_float(const int& mode, const float& d, const float& s)
{
    switch (mode) {
    case P::BLIT_MODE_COPY: return s;
    case P::BLIT_MODE_ADD: return d + s;
    case P::BLIT_MODE_SUBTRACT: return d - s;
    case P::BLIT_MODE_MULTIPLY: return d * s;
    // -0.0f compares equal to 0.0f, so a source of negative zero keeps the destination too.
    default: return s == 0.0f ? d : d / s;
    }
}

template <class T>
std::vector<unsigned char> bytes_of(const std::vector<T>& values)
{
    std::vector<unsigned char> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// The byte count must be a multiple of the sample size: the output has room for whole samples
// only, while the copy takes all bytes.
template <class T>
std::vector<T> values_of(const std::vector<unsigned char>& bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// U has to be as wide as a sample of the given depth, because the buffers are sized by U and the
// function is picked by depth.
template <class U>
void check_int_blits(const P::BitDepth& depth, std::mt19937& random)
{
    std::vector<U> d(200), s(200);
    for (size_t i = 0; i < d.size(); ++i) {
        d[i] = static_cast<U>(random());
        // Every seventh source is zero, so the divide rule is met at every width and not left to
        // chance.
        s[i] = i % 7 == 0 ? U(0) : static_cast<U>(random());
    }
    for (int mode = 0; mode < P::BLIT_MODE_COUNT; ++mode) {
        // The blit writes into its destination, so each mode gets a fresh copy and d remains as
        // input for the model.
        std::vector<unsigned char> dst = bytes_of(d);
        const std::vector<unsigned char> src = bytes_of(s);
        ImageMapTile::blit_func[mode][depth][P::BIT_TYPE_INT](dst.data(), src.data(), static_cast<unsigned>(d.size()));
        const std::vector<U> got = values_of<U>(dst);
        for (size_t i = 0; i < d.size(); ++i) ASSERT_EQ(got[i], model_int<U>(mode, d[i], s[i])) << mode << " " << i;
    }
}

// Twenty-five is five modes times five formats: integers of 8, 16 and 32 bits, the 32-bit float
// and the half.
TEST(ImagePixel, AllTwentyFiveBlitsMatchTheScalarModel)
{
    ImageMapTile::init_callbacks();
    std::mt19937 random(17);
    check_int_blits<uint8_t>(P::BIT_DEPTH_8, random);
    check_int_blits<uint16_t>(P::BIT_DEPTH_16, random);
    check_int_blits<uint32_t>(P::BIT_DEPTH_32, random);

    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    std::vector<float> d(200), s(200);
    for (size_t i = 0; i < d.size(); ++i) {
        d[i] = value(random);
        // The zeros alternate in sign: index 0 gives +0, index 7 gives -0, index 14 gives +0
        // again.
        s[i] = i % 7 == 0 ? (i % 2 ? -0.0f : 0.0f) : value(random);
    }
    for (int mode = 0; mode < P::BLIT_MODE_COUNT; ++mode) {
        std::vector<unsigned char> dst = bytes_of(d);
        ImageMapTile::blit_func[mode][P::BIT_DEPTH_32][P::BIT_TYPE_FLOAT](dst.data(), bytes_of(s).data(), 200);
        const std::vector<float> got = values_of<float>(dst);
        // Bits are compared instead of values, since a lost sign on a copied -0.0f would pass a
        // float comparison.
        for (size_t i = 0; i < d.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(model_float(mode, d[i], s[i])))
                << mode << " " << i;

        std::vector<uint16_t> hd(200), hs(200);
        for (size_t i = 0; i < d.size(); ++i) {
            hd[i] = P::to_half(d[i]);
            hs[i] = P::to_half(s[i]);
        }
        std::vector<unsigned char> hdst = bytes_of(hd);
        ImageMapTile::blit_func[mode][P::BIT_DEPTH_16][P::BIT_TYPE_FLOAT](hdst.data(), bytes_of(hs).data(), 200);
        const std::vector<uint16_t> hgot = values_of<uint16_t>(hdst);
        for (size_t i = 0; i < d.size(); ++i) {
            // Copy and divide by zero expect the stored half itself, with no trip through float.
            // The rest is computed in float and rounded to a half once at the end.
            const uint16_t expected =
                mode == P::BLIT_MODE_COPY ? hs[i]
                : mode == P::BLIT_MODE_DIVIDE && P::from_half(hs[i]) == 0.0f
                    ? hd[i]
                    : P::to_half(model_float(mode, P::from_half(hd[i]), P::from_half(hs[i])));
            ASSERT_EQ(hgot[i], expected) << mode << " " << i;
        }
    }
}

TEST(ImagePixel, BlitExamplesAndZeroDivisors)
{
    ImageMapTile::init_callbacks();
    // The destination is a by-value parameter: the blit changes the local copy, which is then
    // returned.
    auto blit8 = [](int mode, uint8_t d, uint8_t s) {
        ImageMapTile::blit_func[mode][P::BIT_DEPTH_8][P::BIT_TYPE_INT](&d, &s, 1);
        return d;
    };
    // Eight-bit results wrap at 256: 200 + 100 = 300 gives 44, 200 * 2 = 400 gives 144, and 255 *
    // 255 = 65025 gives 1. The quotient 200 / 3 is cut to 66.
    EXPECT_EQ(blit8(P::BLIT_MODE_ADD, 200, 100), 44);
    EXPECT_EQ(blit8(P::BLIT_MODE_MULTIPLY, 200, 2), 144);
    EXPECT_EQ(blit8(P::BLIT_MODE_MULTIPLY, 255, 255), 1);
    EXPECT_EQ(blit8(P::BLIT_MODE_DIVIDE, 200, 3), 66);
    uint16_t d16 = 5, s16 = 7;
    ImageMapTile::blit_func[P::BLIT_MODE_SUBTRACT][P::BIT_DEPTH_16][P::BIT_TYPE_INT](
        reinterpret_cast<unsigned char*>(&d16), reinterpret_cast<const unsigned char*>(&s16), 1);
    // 5 - 7 = -2 wraps to 65536 - 2 = 65534.
    EXPECT_EQ(d16, 65534);
    d16 = 65535;
    s16 = 65535;
    ImageMapTile::blit_func[P::BLIT_MODE_MULTIPLY][P::BIT_DEPTH_16][P::BIT_TYPE_INT](
        reinterpret_cast<unsigned char*>(&d16), reinterpret_cast<const unsigned char*>(&s16), 1);
    EXPECT_EQ(d16, 1);

    // A source of zeros leaves the destination of every format unchanged.
    for (const auto& f : storage_formats()) {
        // The depth value serves as the number of bytes per sample, so each buffer holds 16
        // samples.
        std::vector<unsigned char> dst(16 * f.depth), zeros(16 * f.depth, 0);
        for (size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<unsigned char>(i * 37 + 11);
        const std::vector<unsigned char> before = dst;
        ImageMapTile::blit_func[P::BLIT_MODE_DIVIDE][f.depth][f.type](dst.data(), zeros.data(), 16);
        EXPECT_EQ(dst, before) << f.name;
    }
    // Only the five storage formats have functions.
    EXPECT_EQ(ImageMapTile::blit_func[P::BLIT_MODE_ADD][P::BIT_DEPTH_8][P::BIT_TYPE_FLOAT], nullptr);
    // Depth 3 has a slot in the table but is no format. Such slots are null, so a pair must be
    // known to be a storage format before its function is called.
    EXPECT_EQ(ImageMapTile::blit_func[P::BLIT_MODE_ADD][3][P::BIT_TYPE_INT], nullptr);
    EXPECT_EQ(ImageMapTile::convert_color_func[0][0], nullptr);
}

} // namespace
