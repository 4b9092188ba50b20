/*
 * Checks ImageSampler, which places samples in pixels, gives them times and packs them into arrays
 * for single pixels, rectangles or coarse passes. Expected values are rebuilt from the shared
 * random table and the Halton sampler, starting from the pixel seed R(R(seed) + y * width + x).
 * Positions are in image units, so pixel x spans x / width to (x + 1) / width. Many comparisons
 * are exact, and their expressions keep the sampler's order of operations. sample_pixel runs one
 * pixel and collects the output that most tests inspect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_random/g_random_fast_mt.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_samplers/image_sampler.h"

// Gives the tests the time look-up on its own, apart from any pixel or time mode.
struct ImageSamplerProbe {
    static double look_up_time(const RUzuzLut1<double>& lut, const double& t) { return ImageSampler::look_up_time(lut, t); }
};

namespace {

typedef RUzuzVec2<double> V2;
typedef ImageSampler IS;

uint32_t R(const uint32_t& k) { return GRandomFastMt::m_table[k % GRandomFastMt::m_table_size]; }

// The order matters: SamplingDimensions pairs these entries with its expected values by position.
const IS::PixelSampling s_pixel_modes[] = {IS::PIXEL_SAMPLING_STRATIFIED, IS::PIXEL_SAMPLING_STRATIFIED_JITTER,
                                           IS::PIXEL_SAMPLING_RANDOM, IS::PIXEL_SAMPLING_HALTON,
                                           IS::PIXEL_SAMPLING_HAMMERSLEY};

// lo and hi are the bounds the sampler reports along with the samples.
struct PixelOut {
    std::vector<V2> positions;
    std::vector<ImagePixelSample> samples;
    V2 lo, hi;
};

PixelOut sample_pixel(const ImageSampler& sampler, const int& x, const int& y, const unsigned int& index = 0)
{
    PixelOut out;
    // Positions and times start at -1, outside their valid range, so a slot the sampler leaves
    // unwritten fails the range checks. The sampler writes through raw pointers, so both arrays
    // need the full sample count beforehand.
    out.positions.assign(sampler.get_pixel_sample_count(), V2(-1.0, -1.0));
    out.samples.assign(sampler.get_pixel_sample_count(), ImagePixelSample(0, 0, -1.0));
    sampler.get_pixel_samples(x, y, out.positions.data(), out.samples.data(), out.lo, out.hi, index);
    return out;
}

// Compares patterns without regard to sample order. Duplicate points collapse, so a doubled sample
// makes the set smaller and the comparison fails.
std::set<std::pair<double, double>> as_set(const std::vector<V2>& points)
{
    std::set<std::pair<double, double>> s;
    for (const V2& p : points) s.insert({p.x, p.y});
    return s;
}

TEST(ImageSampler, Counts)
{
    ImageSampler s;
    s.init(640, 480, 2, 2, 16, 16, 0, 0, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_ZERO, nullptr);
    EXPECT_EQ(s.get_pixel_size(), V2(1.0 / 640, 1.0 / 480));
    EXPECT_EQ(s.get_pixel_count(), 307200u);
    EXPECT_EQ(s.get_pixel_sample_count(), 4u);
    // 640 / 16 = 40 and 480 / 16 = 30 packets of 256 pixels, with 2 x 2 samples in a pixel.
    EXPECT_EQ(s.get_packet_count_x(), 40u);
    EXPECT_EQ(s.get_packet_count_y(), 30u);
    EXPECT_EQ(s.get_packet_count(), 1200u);
    EXPECT_EQ(s.get_packet_pixel_count(), 256u);
    EXPECT_EQ(s.get_packet_sample_count(), 1024u);
    EXPECT_EQ(s.get_image_sample_count(), 1228800u);

    // Counts beyond 32 bits.
    s.init(8192, 8192, 8, 8, 8192, 8192, 0, 0, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_ZERO, nullptr);
    EXPECT_EQ(s.get_image_sample_count(), uint64_t(1) << 32);
    EXPECT_EQ(s.get_packet_sample_count(), uint64_t(1) << 32);
    EXPECT_EQ(s.get_packet_count(), 1u);

    ImageSampler odd;
    odd.init(10, 7, 1, 3, 4, 4, 5, 9, IS::PIXEL_SAMPLING_HAMMERSLEY, IS::TIME_SAMPLING_REGULAR, nullptr);
    // Packet counts round up, so partly filled packets count: 10 / 4 gives 3 and 7 / 4 gives 2.
    EXPECT_EQ(odd.get_packet_count_x(), 3u);
    EXPECT_EQ(odd.get_packet_count_y(), 2u);
    EXPECT_EQ(odd.get_sampling_offset(), 9u);
    EXPECT_EQ(odd.get_pixel_sampling_mode(), IS::PIXEL_SAMPLING_HAMMERSLEY);
    EXPECT_EQ(odd.get_time_sampling_mode(), IS::TIME_SAMPLING_REGULAR);
}

TEST(ImageSampler, BadSizesAreRefused)
{
    CoreLogCapture capture(2);
    // 65536 x 65536 is 2^32 and wraps to 0 in 32 bits, so the limits on samples and packets must
    // be checked in a wider type.
    const struct {
        unsigned int w, h, sx, sy, px, py;
        const char* message;
    } cases[] = {
        {0, 480, 1, 1, 16, 16, "ImageSampler.init: pixel count or packet size is zero: pixels=0x480 packet=16x16\n"},
        {640, 0, 1, 1, 16, 16, "ImageSampler.init: pixel count or packet size is zero: pixels=640x0 packet=16x16\n"},
        {64, 48, 1, 1, 0, 16, "ImageSampler.init: pixel count or packet size is zero: pixels=64x48 packet=0x16\n"},
        {64, 48, 1, 1, 16, 0, "ImageSampler.init: pixel count or packet size is zero: pixels=64x48 packet=16x0\n"},
        {64, 48, 65536, 65536, 16, 16, "ImageSampler.init: too many samples per pixel: 65536x65536\n"},
        {64, 48, 1, 1, 65536, 65536, "ImageSampler.init: too many pixels per packet: 65536x65536\n"},
    };
    for (const auto& c : cases) {
        capture.clear();
        ImageSampler s;
        // A valid init comes first, so the refused one has to clear the old counts and not merely
        // leave them unset.
        s.init(8, 8, 2, 2, 4, 4, 0, 0, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_REGULAR, nullptr);
        s.init(c.w, c.h, c.sx, c.sy, c.px, c.py, 1, 2, IS::PIXEL_SAMPLING_RANDOM, IS::TIME_SAMPLING_RANDOM, nullptr);
        EXPECT_EQ(capture.get_texts(2), std::vector<CoreString>{c.message});
        EXPECT_EQ(s.get_image_sample_count(), 0u);
        EXPECT_EQ(s.get_pixel_sample_count(), 0u);
        // These calls must return without writing: the marker values are checked below for
        // positions and times.
        std::vector<V2> positions(16, V2(-1.0, -1.0));
        std::vector<ImagePixelSample> records(16, ImagePixelSample(7, 7, -1.0));
        V2 lo, hi;
        s.get_pixel_samples(0, 0, positions.data(), records.data(), lo, hi, 0);
        s.get_pixel_samples(3u, positions.data(), records.data(), lo, hi, 0);
        EXPECT_EQ(s.get_sub_image_samples(0, 0, 2, 2, positions.data(), records.data(), lo, hi, 0), 0u);
        const uint32_t counts[] = {4, 4, 4, 4};
        // The const_cast is there because the array wrapper takes a pointer to non-const elements.
        EXPECT_EQ(s.get_sub_image_samples(0, 0, 2, 2, positions.data(), records.data(), lo, hi, 0,
                                          CoreBasicArray<uint32_t>(const_cast<uint32_t*>(counts), 4), 0, 2),
                  0u);
        EXPECT_EQ(s.get_sub_quality_samples(0, 0, 4, 4, 1, false, positions.data(), records.data(), lo, hi, 0), 0u);
        for (unsigned int i = 0; i < 16; ++i) {
            EXPECT_EQ(positions[i], V2(-1.0, -1.0));
            EXPECT_EQ(records[i].m_time, -1.0);
        }
    }
}

TEST(ImageSampler, StratifiedAndHammersleyPatterns)
{
    ImageSampler s;
    s.init(1, 1, 2, 2, 1, 1, 3, 0, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_ZERO, nullptr);
    PixelOut out = sample_pixel(s, 0, 0);
    // A 2 x 2 grid has its points at the cell centres, 1/4 and 3/4. The bounds enclose the points
    // and not the whole pixel.
    EXPECT_EQ(as_set(out.positions), as_set({{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}));
    EXPECT_EQ(out.lo, V2(0.25, 0.25));
    EXPECT_EQ(out.hi, V2(0.75, 0.75));

    // Hammersley: rows at 1/8, 3/8, 5/8, 7/8 of the pixel, x the base-2
    // radical inverse of f + row, f the pixel's scramble plus the index.
    const HaltonSamplerNd& halton = HaltonSamplerNd::get_instance();
    s.init(4, 4, 2, 2, 2, 2, 77, 10, IS::PIXEL_SAMPLING_HAMMERSLEY, IS::TIME_SAMPLING_ZERO, nullptr);
    out = sample_pixel(s, 2, 1, 5);
    // Pixel (2, 1) is number 1 * 4 + 2 = 6 in a 4 pixel wide image.
    const uint32_t m = R(R(77) + 1 * 4 + 2);
    EXPECT_EQ(out.samples[0].m_pixel_seed, m);
    std::vector<bool> rows(4, false);
    for (const V2& p : out.positions) {
        // Maps y back to the pixel's own 0 to 1 range: row 1 of 4 starts at 0.25 and is 0.25 high.
        const double fy = (p.y - 0.25) * 4;
        const unsigned int row = static_cast<unsigned int>(fy * 4);
        ASSERT_LT(row, 4u);
        EXPECT_NEAR(fy, (row + 0.5) / 4, 1e-12);
        // 15 is the sampling offset 10 from init plus the index 5 passed for this pixel. The sum
        // with m may wrap at 32 bits, and the look-up must wrap alike.
        EXPECT_EQ(p.x, 0.5 + static_cast<double>(halton.halton2(m + 15 + row)) * 0.25);
        rows[row] = true;
    }
    EXPECT_EQ(rows, std::vector<bool>(4, true));
    EXPECT_EQ(out.lo.y, 0.25 + 0.25 / 8);
}

TEST(ImageSampler, SamplingDimensions)
{
    ImageSampler s;
    s.init(4, 4, 1, 1, 1, 1, 0, 0, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_ZERO, nullptr);
    // Halton positions use up two dimensions and Hammersley positions one, so the value matches
    // the number of radical inverses spent on the position. The other modes report 0.
    const unsigned int expected[] = {0, 0, 0, 2, 1};
    for (unsigned int mode = 0; mode < 5; ++mode) {
        s.set_pixel_sampling(s_pixel_modes[mode]);
        EXPECT_EQ(s.get_sampling_dimension(), expected[mode]) << mode;
    }
    // A mode value outside the enum reports 0 as well.
    s.set_pixel_sampling(static_cast<IS::PixelSampling>(11));
    EXPECT_EQ(s.get_sampling_dimension(), 0u);
}

// Every mode keeps its positions inside their pixel, with a fixed count and
// with requested counts; the pixel-index form is the (x, y) form.
TEST(ImageSampler, PositionsStayInTheirPixel)
{
    for (const IS::PixelSampling mode : s_pixel_modes) {
        ImageSampler s;
        s.init(7, 5, 2, 3, 3, 2, 1234, 40, mode, IS::TIME_SAMPLING_RANDOM, nullptr);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const PixelOut out = sample_pixel(s, x, y, 3);
                for (const V2& p : out.positions) {
                    // Both ends are inclusive, because rounding may put a position right on the
                    // pixel edge.
                    EXPECT_GE(p.x, x / 7.0) << mode;
                    EXPECT_LE(p.x, (x + 1) / 7.0) << mode;
                    EXPECT_GE(p.y, y / 5.0) << mode;
                    EXPECT_LE(p.y, (y + 1) / 5.0) << mode;
                }
                // Pixel numbers run row by row, so (x, y) is y * 7 + x.
                const PixelOut by_index = [&] {
                    PixelOut o;
                    o.positions.resize(6);
                    o.samples.resize(6);
                    s.get_pixel_samples(static_cast<unsigned int>(y * 7 + x), o.positions.data(), o.samples.data(),
                                        o.lo, o.hi, 3);
                    return o;
                }();
                EXPECT_EQ(by_index.positions, out.positions);
                EXPECT_EQ(by_index.lo, out.lo);
            }

        ImageSampler requested;
        // Zero samples per pixel is a valid setup here: the counts then come from the request.
        requested.init(7, 5, 0, 0, 3, 2, 99, 0, mode, IS::TIME_SAMPLING_REGULAR, nullptr);
        const uint32_t counts[] = {1, 2, 3, 5, 8, 9, 16, 17};  // a 4 x 2 rectangle
        // The requested counts add up to 61, and the stratified modes give fewer, so 80 slots are
        // enough.
        std::vector<V2> positions(80, V2(-1.0, -1.0));
        std::vector<ImagePixelSample> records(80);
        V2 lo, hi;
        // The rectangle ends are exclusive: x runs from 2 to 5 and y from 1 to 2. The last two
        // arguments are the offset of the first count and the row stride of the counts.
        const unsigned int n = requested.get_sub_image_samples(
            2, 1, 6, 3, positions.data(), records.data(), lo, hi, 0,
            CoreBasicArray<uint32_t>(const_cast<uint32_t*>(counts), 8), 0, 4);
        unsigned int k = 0;
        for (unsigned int r = 0; r < 2; ++r)
            for (unsigned int c = 0; c < 4; ++c) {
                unsigned int want = counts[r * 4 + c];
                if (mode == IS::PIXEL_SAMPLING_STRATIFIED || mode == IS::PIXEL_SAMPLING_STRATIFIED_JITTER) {
                    // Stratified modes round a request down to a full square: 8 gives 2 x 2 = 4
                    // samples, 17 gives 16, and 3 gives 1.
                    const unsigned int side = static_cast<unsigned int>(std::sqrt(static_cast<float>(want)));
                    want = std::min(want, side * side);
                }
                // k runs on across pixels, because samples are packed without gaps even where a
                // pixel got fewer than requested.
                for (unsigned int i = 0; i < want; ++i, ++k) {
                    const int x = 2 + static_cast<int>(c), y = 1 + static_cast<int>(r);
                    EXPECT_GE(positions[k].x, x / 7.0) << mode;
                    EXPECT_LE(positions[k].x, (x + 1) / 7.0) << mode;
                    EXPECT_GE(positions[k].y, y / 5.0) << mode;
                    EXPECT_LE(positions[k].y, (y + 1) / 5.0) << mode;
                    EXPECT_EQ(records[k].m_sample_index, i);
                    // Regular times divide the interval by the samples really taken, not by the
                    // number requested. For 4 samples they are 0.125, 0.375, 0.625 and 0.875.
                    EXPECT_EQ(records[k].m_time, 0.5 / want + i * (1.0 / want));
                }
            }
        EXPECT_EQ(n, k) << mode;
    }
}

TEST(ImageSampler, RequestedStratifiedGrid)
{
    ImageSampler s;
    s.init(1, 1, 0, 0, 1, 1, 0, 0, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_ZERO, nullptr);
    const uint32_t counts[] = {8, 9};
    std::vector<V2> positions(20);
    std::vector<ImagePixelSample> records(20);
    V2 lo, hi;
    // This wrapper covers just the first count, so the single pixel requests 8 samples and gets 4.
    CoreBasicArray<uint32_t> eight(const_cast<uint32_t*>(counts), 1);
    EXPECT_EQ(s.get_sub_image_samples(0, 0, 1, 1, positions.data(), records.data(), lo, hi, 0, eight, 0, 1), 4u);
    EXPECT_EQ(as_set({positions.begin(), positions.begin() + 4}),
              as_set({{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}));
    CoreBasicArray<uint32_t> nine(const_cast<uint32_t*>(counts), 2);
    // Offset 1 skips the 8, so the pixel reads 9 and gets the full 3 x 3 grid.
    EXPECT_EQ(s.get_sub_image_samples(0, 0, 1, 1, positions.data(), records.data(), lo, hi, 0, nine, 1, 1), 9u);
    std::vector<V2> grid;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) grid.push_back(V2((i + 0.5) * (1.0 / 3), (j + 0.5) * (1.0 / 3)));
    EXPECT_EQ(as_set({positions.begin(), positions.begin() + 9}), as_set(grid));
}

// Halton positions are taken at index m_pixel_seed + m_sample_index, and
// random positions draw y then x from the generator seeded with R(f).
TEST(ImageSampler, HaltonAndRandomPositions)
{
    const HaltonSamplerNd& halton = HaltonSamplerNd::get_instance();
    ImageSampler s;
    // Seed 5 and sampling offset 1000, so index 20 makes the samples start at 1020.
    s.init(16, 8, 3, 1, 4, 4, 5, 1000, IS::PIXEL_SAMPLING_HALTON, IS::TIME_SAMPLING_ZERO, nullptr);
    PixelOut out = sample_pixel(s, 9, 6, 20);
    for (unsigned int i = 0; i < 3; ++i) {
        const uint32_t a = out.samples[i].m_pixel_seed + out.samples[i].m_sample_index;
        EXPECT_EQ(out.samples[i].m_sample_index, 1020 + i);
        // x takes base 2 and y base 3, and both are scaled from the unit square to the pixel.
        EXPECT_EQ(out.positions[i], V2(9.0 / 16 + static_cast<double>(halton.halton2(a)) / 16,
                                       6.0 / 8 + static_cast<double>(halton.halton3(a)) / 8));
    }
    s.set_pixel_sampling(IS::PIXEL_SAMPLING_RANDOM);
    out = sample_pixel(s, 9, 6, 20);
    // One generator serves the whole pixel. Its seed uses the index of the first sample, so the
    // draws of later samples follow on from earlier ones.
    const GRandomFastMt random(R(out.samples[0].m_pixel_seed + 1020), 0);
    for (unsigned int i = 0; i < 3; ++i) {
        const double r1 = random.gen_rand_real2();
        const double r2 = random.gen_rand_real2();
        EXPECT_EQ(out.positions[i], V2(9.0 / 16 + r2 * (1.0 / 16), 6.0 / 8 + r1 * (1.0 / 8)));
    }
}

TEST(ImageSampler, Times)
{
    ImageSampler s;
    s.init(3, 3, 2, 2, 1, 1, 8, 6, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_REGULAR, nullptr);
    PixelOut out = sample_pixel(s, 1, 2, 4);
    // Pixel (1, 2) is number 2 * 3 + 1 = 7, and the image seed is 8.
    const uint32_t p = R(R(8) + 2 * 3 + 1);
    const double regular[] = {0.125, 0.375, 0.625, 0.875};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.samples[i].m_time, regular[i]);
        EXPECT_EQ(out.samples[i].m_pixel_seed, p);
        // Sampling offset 6 plus index 4 gives 10 for the first sample.
        EXPECT_EQ(out.samples[i].m_sample_index, 10 + i);
    }
    s.set_time_sampling(IS::TIME_SAMPLING_ZERO, nullptr);
    out = sample_pixel(s, 1, 2, 4);
    for (const ImagePixelSample& r : out.samples) EXPECT_EQ(r.m_time, 0.0);

    s.set_time_sampling(IS::TIME_SAMPLING_RANDOM, nullptr);
    out = sample_pixel(s, 1, 2, 4);
    // The factor 2^-32 keeps the time below 1 even for the largest word.
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(out.samples[i].m_time, R(R(p) + 10 + i) * 0x1p-32);

    s.set_time_sampling(IS::TIME_SAMPLING_STRATIFIED, nullptr);
    out = sample_pixel(s, 1, 2, 4);
    for (unsigned int i = 0; i < 4; ++i) {
        // Sample i stays in its own quarter of the time range, with the upper end excluded.
        EXPECT_GE(out.samples[i].m_time, i / 4.0);
        EXPECT_LT(out.samples[i].m_time, (i + 1) / 4.0);
    }

    // A time mode outside the enum gives time 0.
    s.set_time_sampling(static_cast<IS::TimeSampling>(7), nullptr);
    out = sample_pixel(s, 1, 2, 4);
    for (const ImagePixelSample& r : out.samples) EXPECT_EQ(r.m_time, 0.0);

    s.init(64, 64, 16, 16, 8, 8, 3, 0, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_GOLDEN, nullptr);
    for (int x = 0; x < 64; x += 9) {
        out = sample_pixel(s, x, 5, 1 + x);
        const uint32_t seed = out.samples[0].m_pixel_seed;
        // The pixel's own random start is advanced by the sample index times the golden ratio's
        // fraction, and fmod wraps it back into 0 to 1. The sampling offset is 0 here, so the
        // first index is 1 + x.
        EXPECT_EQ(out.samples[0].m_time,
                  std::fmod(R(R(seed)) * 2.3283064370807974e-10 + (1 + x) * 0.618033988749894, 1.0));
        for (const ImagePixelSample& r : out.samples) {
            EXPECT_GE(r.m_time, 0.0);
            EXPECT_LT(r.m_time, 1.0);
        }
    }
}

TEST(ImageSampler, TimeLookUp)
{
    // Small steps between neighbouring entries are interpolated, while a large step snaps to the
    // nearer entry: halfway in {0, 0.04} gives 0.02, but {0, 1} gives 1 at 0.5 and 0 at 0.49.
    const double small_step[] = {0.0, 0.04};
    const double jump[] = {0.0, 1.0};
    const double ramp[] = {0.0, 0.01, 0.02, 0.5, 0.51};
    const double one[] = {0.25};
    const RUzuzLut1<double> a(small_step, 2), b(jump, 2), c(ramp, 5), d(one, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the five-entry table, t = 0.125 lies at position 0.5 and gives 0.005, while t = 0.6 lies
    // at 2.4, inside the step from 0.02 to 0.5, and snaps to 0.02. Values outside 0 to 1 take the
    // end entries, and NaN takes the first one. A table with one entry gives that entry.
    const struct {
        const RUzuzLut1<double>* lut;
        double t, expected;
    } cases[] = {
        {&a, 0.5, 0.02}, {&b, 0.5, 1.0},  {&b, 0.49, 0.0}, {&c, 0.125, 0.005}, {&c, 0.6, 0.02},
        {&c, 1.0, 0.51}, {&c, 7.0, 0.51}, {&c, -3.0, 0.0}, {&c, nan, 0.0},     {&d, 0.7, 0.25},
    };
    for (const auto& k : cases)
        EXPECT_NEAR(ImageSamplerProbe::look_up_time(*k.lut, k.t), k.expected, 1e-15) << k.t;

    // The look-up variants store the looked-up times; an empty table counts as none.
    const RUzuzLut1<double>& halving = a;
    const RUzuzLut1<double> empty;
    ImageSampler s;
    s.init(2, 2, 4, 1, 1, 1, 0, 0, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_REGULAR, &halving);
    PixelOut out = sample_pixel(s, 1, 1);
    for (unsigned int i = 0; i < 4; ++i) {
        // The table is applied to the regular time, so sample 1 looks up 0.375 and gets about
        // 0.015.
        EXPECT_EQ(out.samples[i].m_time, ImageSamplerProbe::look_up_time(halving, 0.125 + i * 0.25));
        EXPECT_NEAR(out.samples[i].m_time, (0.125 + i * 0.25) * 0.04, 1e-15);
    }
    s.set_time_sampling(IS::TIME_SAMPLING_REGULAR, &empty);
    out = sample_pixel(s, 1, 1);
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(out.samples[i].m_time, 0.125 + i * 0.25);
    for (const IS::TimeSampling mode : {IS::TIME_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_RANDOM, IS::TIME_SAMPLING_GOLDEN}) {
        s.set_time_sampling(mode, nullptr);
        // Pixel and index are the same in both runs, so the times before the look-up agree and the
        // table is the sole difference.
        const PixelOut plain = sample_pixel(s, 1, 0, 3);
        s.set_time_sampling(mode, &halving);
        const PixelOut looked_up = sample_pixel(s, 1, 0, 3);
        for (unsigned int i = 0; i < 4; ++i)
            EXPECT_EQ(looked_up.samples[i].m_time, ImageSamplerProbe::look_up_time(halving, plain.samples[i].m_time));
    }
}

// A coarse pass of level 1 with the skip flag leaves out the pixels of the
// level-2 pass.
TEST(ImageSampler, CoarsePasses)
{
    ImageSampler s;
    s.init(4, 4, 1, 1, 1, 1, 0, 0, IS::PIXEL_SAMPLING_STRATIFIED, IS::TIME_SAMPLING_ZERO, nullptr);
    // Runs one pass over the rectangle from (x0, y0) to the image's far corner and returns the
    // pixels it reached.
    auto pixels = [&](const unsigned int& level, const bool& skip, const int& x0, const int& y0) {
        std::vector<V2> positions(16);
        std::vector<ImagePixelSample> records(16);
        V2 lo, hi;
        const unsigned int n = s.get_sub_quality_samples(x0, y0, 4, 4, level, skip, positions.data(), records.data(),
                                                         lo, hi, 0);
        // The bounds span the pixel centres of the whole rectangle, even if the first pixel is
        // skipped or the last one lies off the coarse grid.
        EXPECT_EQ(lo, V2(x0 / 4.0 + 0.125, y0 / 4.0 + 0.125));
        EXPECT_EQ(hi, V2(1.0 - 0.125, 1.0 - 0.125));
        std::set<std::pair<int, int>> found;
        for (unsigned int i = 0; i < n; ++i)
            found.insert({static_cast<int>(positions[i].x * 4), static_cast<int>(positions[i].y * 4)});
        // Equal sizes show that the pass took no pixel twice.
        EXPECT_EQ(found.size(), n);
        return found;
    };
    // Level 1 steps by 2 pixels. The skip flag drops grid numbers that are even in both x and y,
    // here just pixel (0, 0).
    EXPECT_EQ(pixels(1, true, 0, 0), (std::set<std::pair<int, int>>{{2, 0}, {0, 2}, {2, 2}}));
    EXPECT_EQ(pixels(1, false, 0, 0), (std::set<std::pair<int, int>>{{0, 0}, {2, 0}, {0, 2}, {2, 2}}));
    EXPECT_EQ(pixels(0, false, 0, 0).size(), 16u);
    // At level 0 the flag drops the 4 pixels with even x and y, leaving 16 - 4 = 12.
    EXPECT_EQ(pixels(0, true, 0, 0).size(), 12u);
    // Grid numbers start at x0 >> level: from (1, 1) the first pixel is number (0, 0).
    EXPECT_EQ(pixels(1, true, 1, 1), (std::set<std::pair<int, int>>{{3, 1}, {1, 3}, {3, 3}}));
    // A step of 2^40 does not fit in 32 bits, yet the pass must still end after its first pixel.
    EXPECT_EQ(pixels(40, false, 0, 0), (std::set<std::pair<int, int>>{{0, 0}}));
}

}  // namespace
