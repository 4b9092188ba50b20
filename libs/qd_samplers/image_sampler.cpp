/*
 * Places the samples of image pixels and gives each one a seed, an index and a time. init checks
 * the sizes and picks two function pointers, one for positions and one for times, from the modes
 * and from whether the sample count per pixel is fixed. The public sampling methods walk over
 * pixels and call sample_pixel, which writes positions first and then times for as many samples as
 * were placed. After a rejected init both pointers are null and sampling yields nothing. The
 * random table, and the Halton instance for modes that read it, must be ready before sampling.
 */
#include "qd_samplers/image_sampler.h"

#include <cmath>
#include <utility>

#include "qd_base/core_log.h"
#include "qd_random/g_random_fast_mt.h"
#include "qd_samplers/halton_sampler_nd.h"

namespace {

inline uint32_t random_word(const uint32_t& k) { return GRandomFastMt::m_table[k % GRandomFastMt::m_table_size]; }

// Reorders the q positions just written: for t = q down to 2, swap t - 1
// with the next draw mod t.
inline void shuffle(RUzuzVec2<double>* out, const unsigned int& q, const GRandomFastMt& random)
{
    // Times are handed out by rank, and regular times rise with the rank. Without this shuffle the
    // first row of a pixel's grid would get the earliest times and the last row the latest. With q
    // of 0 or 1 the loop does not run.
    for (unsigned int t = q; t >= 2; --t) {
        const uint32_t v = random.gen_rand_int32();
        std::swap(out[t - 1], out[v % t]);
    }
}

// The variable-count grid side: the integer part of the float square root, at least 1.
inline unsigned int grid_side(const unsigned int& n)
{
    // A count that is not a square is rounded down to one: 10 gives side 3, so the stratified
    // functions place 9 samples. A count of 0 still gives side 1, which avoids a division by zero
    // in the cell size.
    const unsigned int k = static_cast<unsigned int>(std::sqrt(static_cast<float>(n)));
    return k < 1 ? 1 : k;
}

// Maps a 32-bit word into [0, 1): the largest word, 2^32 - 1, stays below 1.
const double s_inv_2_32 = 1.0 / 4294967296.0;

}  // namespace

// Indexed by the numeric value of the pixel sampling mode; get_sampling_dimension reads entry 0
// for values above 4.
const uint32_t ImageSampler::s_sampling_dimension[5] = {0, 0, 0, 2, 1};

ImageSampler::ImageSampler() { reset(); }

void ImageSampler::reset()
{
    // Sets the fields directly and not through the setters, because those would install functions.
    // The null pointers at the end mark the sampler as unusable, which sample_pixel tests before
    // it does anything else.
    m_pixel_sampling = PIXEL_SAMPLING_STRATIFIED;
    m_time_sampling = TIME_SAMPLING_ZERO;
    m_time_lut = nullptr;
    m_pixel_count_x = m_pixel_count_y = 0;
    m_pixel_sample_count_x = m_pixel_sample_count_y = m_pixel_sample_count = 0;
    m_packet_count_x = m_packet_count_y = 0;
    m_packet_pixel_count_x = m_packet_pixel_count_y = m_packet_pixel_count = 0;
    m_seed = 0;
    m_sampling_offset = 0;
    m_pixel_size = m_stratum_size = m_sample_inset = RUzuzVec2<double>(0.0, 0.0);
    m_sample_uv = nullptr;
    m_sample_time = nullptr;
}

void ImageSampler::init(const unsigned int& pixel_count_x, const unsigned int& pixel_count_y,
                        const unsigned int& pixel_sample_count_x, const unsigned int& pixel_sample_count_y,
                        const unsigned int& packet_pixel_count_x, const unsigned int& packet_pixel_count_y,
                        const unsigned int& seed, const unsigned int& sampling_offset,
                        const PixelSampling& pixel_sampling, const TimeSampling& time_sampling,
                        const RUzuzLut1<double>* time_lut)
{
    if (pixel_count_x == 0 || pixel_count_y == 0 || packet_pixel_count_x == 0 || packet_pixel_count_y == 0) {
        CORE_LOG_WARNING("ImageSampler.init: pixel count or packet size is zero: pixels="
                         << pixel_count_x << "x" << pixel_count_y << " packet=" << packet_pixel_count_x << "x"
                         << packet_pixel_count_y << "\n");
        reset();
        return;
    }
    // Per-pixel sample counts and per-packet pixel counts are 32-bit.
    const uint64_t per_pixel = uint64_t(pixel_sample_count_x) * pixel_sample_count_y;
    const uint64_t per_packet = uint64_t(packet_pixel_count_x) * packet_pixel_count_y;
    if (per_pixel > 0xFFFFFFFFu || per_packet > 0xFFFFFFFFu) {
        if (per_pixel > 0xFFFFFFFFu)
            CORE_LOG_WARNING("ImageSampler.init: too many samples per pixel: " << pixel_sample_count_x << "x"
                                                                               << pixel_sample_count_y << "\n");
        else
            CORE_LOG_WARNING("ImageSampler.init: too many pixels per packet: " << packet_pixel_count_x << "x"
                                                                               << packet_pixel_count_y << "\n");
        reset();
        return;
    }
    m_pixel_count_x = pixel_count_x;
    m_pixel_count_y = pixel_count_y;
    m_pixel_sample_count_x = pixel_sample_count_x;
    m_pixel_sample_count_y = pixel_sample_count_y;
    // Zero is accepted here, when either factor is zero. It means that the count is not fixed, and
    // set_pixel_sampling then installs functions that take the count from each call.
    m_pixel_sample_count = static_cast<uint32_t>(per_pixel);
    m_packet_pixel_count_x = packet_pixel_count_x;
    m_packet_pixel_count_y = packet_pixel_count_y;
    m_packet_pixel_count = packet_pixel_count_x * packet_pixel_count_y;
    // Rounds up, so a partly filled packet at the edge counts: 1920 pixels in packets of 64 give
    // 1983 / 64 = 30, and 1921 pixels give 31. The sum is taken in 64 bits because two large
    // 32-bit values could overflow.
    m_packet_count_x = static_cast<uint32_t>((uint64_t(packet_pixel_count_x) + pixel_count_x - 1) / packet_pixel_count_x);
    m_packet_count_y = static_cast<uint32_t>((uint64_t(packet_pixel_count_y) + pixel_count_y - 1) / packet_pixel_count_y);
    m_seed = seed;
    m_sampling_offset = sampling_offset;
    // Must precede set_pixel_sampling, which derives the stratum size and the inset from the pixel
    // size and the sample count.
    m_pixel_size = RUzuzVec2<double>(1.0 / pixel_count_x, 1.0 / pixel_count_y);
    set_pixel_sampling(pixel_sampling);
    set_time_sampling(time_sampling, time_lut);
}

void ImageSampler::set_pixel_sampling(const PixelSampling& mode)
{
    m_pixel_sampling = mode;
    const RUzuzVec2<double>& p = m_pixel_size;
    const unsigned int n = m_pixel_sample_count;
    // With a variable count the strata depend on each call, so nothing can be worked out ahead.
    // The inset is zero, and the stratified and Hammersley functions add their own half-cell
    // offset. Random and Halton use the same function in both cases and test the fixed count
    // themselves.
    if (n == 0) {
        m_stratum_size = m_sample_inset = RUzuzVec2<double>(0.0, 0.0);
        switch (mode) {
        case PIXEL_SAMPLING_STRATIFIED_JITTER: m_sample_uv = sample_uv_stratified_jitter_variable; break;
        case PIXEL_SAMPLING_RANDOM: m_sample_uv = sample_uv_random; break;
        case PIXEL_SAMPLING_HALTON: m_sample_uv = sample_uv_halton; break;
        case PIXEL_SAMPLING_HAMMERSLEY: m_sample_uv = sample_uv_hammersley_variable; break;
        default: m_sample_uv = sample_uv_stratified_variable; break;
        }
        return;
    }
    const double sx = m_pixel_sample_count_x;
    const double sy = m_pixel_sample_count_y;
    switch (mode) {
    case PIXEL_SAMPLING_STRATIFIED_JITTER:
        m_sample_uv = sample_uv_stratified_jitter_fixed;
        m_stratum_size = RUzuzVec2<double>(p.x / sx, p.y / sy);
        m_sample_inset = RUzuzVec2<double>(0.0, 0.0);
        break;
    case PIXEL_SAMPLING_RANDOM:
    case PIXEL_SAMPLING_HALTON:
        m_sample_uv = mode == PIXEL_SAMPLING_RANDOM ? sample_uv_random : sample_uv_halton;
        m_stratum_size = p;
        m_sample_inset = RUzuzVec2<double>(0.0, 0.0);
        break;
    case PIXEL_SAMPLING_HAMMERSLEY:
        m_sample_uv = sample_uv_hammersley_fixed;
        // The pixel is cut into n rows for y, while x runs over the full width. Only y gets a
        // half-row inset, since the Halton value that gives x already covers the pixel from its
        // left edge.
        m_stratum_size = RUzuzVec2<double>(p.x, p.y / n);
        m_sample_inset = RUzuzVec2<double>(0.0, m_stratum_size.y * 0.5);
        break;
    default:
        m_sample_uv = sample_uv_stratified_fixed;
        m_stratum_size = RUzuzVec2<double>(p.x / sx, p.y / sy);
        // Centres each sample in its stratum. The inset goes into the origin that sample_pixel
        // passes on, so the position function adds whole strata only. For a pixel 0.1 wide with 4
        // columns, the stratum is 0.025 and the inset 0.0125, giving 0.0125, 0.0375, 0.0625 and
        // 0.0875.
        m_sample_inset = m_stratum_size * 0.5;
        break;
    }
}

void ImageSampler::set_time_sampling(const TimeSampling& mode, const RUzuzLut1<double>* time_lut)
{
    m_time_sampling = mode;
    // Keeps the pointer and not a copy: the table belongs to the caller and must stay alive as
    // long as a lookup mode samples with it. Whether it has entries is tested here, once, so a
    // table filled later takes effect after another call.
    m_time_lut = time_lut;
    // An empty table has nothing to look up: it counts as none.
    const bool lut = time_lut && time_lut->get_count() > 0;
    switch (mode) {
    case TIME_SAMPLING_REGULAR: m_sample_time = lut ? sample_time_regular_lut : sample_time_regular; break;
    case TIME_SAMPLING_STRATIFIED: m_sample_time = lut ? sample_time_stratified_lut : sample_time_stratified; break;
    case TIME_SAMPLING_RANDOM: m_sample_time = lut ? sample_time_random_lut : sample_time_random; break;
    case TIME_SAMPLING_GOLDEN: m_sample_time = lut ? sample_time_golden_lut : sample_time_golden; break;
    default: m_sample_time = sample_pixel_zero; break;
    }
}

unsigned int ImageSampler::get_sampling_dimension() const
{
    const unsigned int mode = static_cast<unsigned int>(m_pixel_sampling);
    return s_sampling_dimension[mode < 5 ? mode : 0];
}

void ImageSampler::get_sub_image_bounds(const int& x0, const int& y0, const int& x1, const int& y1,
                                        RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max) const
{
    // Pulls each side in by the inset, so the box touches the outermost sample positions of
    // centred modes. A pixel from 0 to 0.1 with 4 centred columns gives 0.0125 to 0.0875. With a
    // zero inset the box is the full pixel rectangle.
    bbox_min = RUzuzVec2<double>(x0 * m_pixel_size.x + m_sample_inset.x, y0 * m_pixel_size.y + m_sample_inset.y);
    bbox_max = RUzuzVec2<double>(x1 * m_pixel_size.x - m_sample_inset.x, y1 * m_pixel_size.y - m_sample_inset.y);
}

uint32_t ImageSampler::get_pixel_scramble(const int& x, const int& y) const
{
    // The seed picks a starting place in the random table and the row-major pixel number moves on
    // from there, so neighbouring pixels read neighbouring words. The result depends on seed, x, y
    // and the image width, not on the order in which pixels are sampled, so a pixel repeats
    // exactly in whatever region it is asked for.
    const uint32_t base = random_word(m_seed);
    return random_word(base + static_cast<uint32_t>(y) * m_pixel_count_x + static_cast<uint32_t>(x));
}

unsigned int ImageSampler::sample_pixel(const int& x, const int& y, const unsigned int& count,
                                        const unsigned int& sample_index, RUzuzVec2<double>* positions,
                                        ImagePixelSample* pixel_samples) const
{
    // Covers a sampler that was never initialised or was reset. It also keeps the divisions by the
    // pixel counts below away from zero.
    if (!m_sample_uv || !m_sample_time) return 0;
    const uint32_t m = get_pixel_scramble(x, y);
    // o says how far along its sequence the pixel is, and m where that sequence starts. Positions
    // get their sum, while the time functions get both apart, because they store m as the seed and
    // o + i as the index of each sample.
    const uint32_t o = m_sampling_offset + sample_index;
    const RUzuzVec2<double> origin(static_cast<double>(x) / m_pixel_count_x + m_sample_inset.x,
                                   static_cast<double>(y) / m_pixel_count_y + m_sample_inset.y);
    const unsigned int written = m_sample_uv(*this, m + o, origin, count, positions);
    // Uses the number written and not the number asked for. With a variable count of 10 the
    // stratified grid yields 9, and times spread over 10 would leave the last slice empty and a
    // tenth entry without a position.
    m_sample_time(*this, m, o, written, pixel_samples);
    return written;
}

void ImageSampler::get_pixel_samples(const int& x, const int& y, RUzuzVec2<double>* positions,
                                     ImagePixelSample* pixel_samples, RUzuzVec2<double>& bbox_min,
                                     RUzuzVec2<double>& bbox_max, const unsigned int& sample_index) const
{
    get_sub_image_bounds(x, y, x + 1, y + 1, bbox_min, bbox_max);
    // In variable-count mode the fixed count is 0, so this writes no samples; the bounds are still
    // set. Otherwise both arrays must have room for the fixed count.
    sample_pixel(x, y, m_pixel_sample_count, sample_index, positions, pixel_samples);
}

void ImageSampler::get_pixel_samples(const unsigned int& pixel_index, RUzuzVec2<double>* positions,
                                     ImagePixelSample* pixel_samples, RUzuzVec2<double>& bbox_min,
                                     RUzuzVec2<double>& bbox_max, const unsigned int& sample_index) const
{
    // Avoids a division by zero after a reset; the bounds are then left as they were.
    if (m_pixel_count_x == 0) return;
    // Pixels are numbered row by row: with a width of 640, index 1283 is x = 3, y = 2.
    const int x = static_cast<int>(pixel_index % m_pixel_count_x);
    const int y = static_cast<int>(pixel_index / m_pixel_count_x);
    get_pixel_samples(x, y, positions, pixel_samples, bbox_min, bbox_max, sample_index);
}

unsigned int ImageSampler::get_sub_image_samples(const int& x0, const int& y0, const int& x1, const int& y1,
                                                 RUzuzVec2<double>* positions, ImagePixelSample* pixel_samples,
                                                 RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max,
                                                 const unsigned int& sample_index) const
{
    get_sub_image_bounds(x0, y0, x1, y1, bbox_min, bbox_max);
    unsigned int written = 0;
    // x1 and y1 are exclusive. Samples are packed without gaps, each pixel starting where the one
    // before ended, so a reader needs the per-pixel count to find its way. The arrays must hold
    // the sum over the rectangle.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            written += sample_pixel(x, y, m_pixel_sample_count, sample_index, positions + written,
                                    pixel_samples + written);
    return written;
}

unsigned int ImageSampler::get_sub_image_samples(const int& x0, const int& y0, const int& x1, const int& y1,
                                                 RUzuzVec2<double>* positions, ImagePixelSample* pixel_samples,
                                                 RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max,
                                                 const unsigned int& sample_index,
                                                 const CoreBasicArray<uint32_t>& counts,
                                                 const unsigned int& count_offset,
                                                 const unsigned int& count_stride) const
{
    get_sub_image_bounds(x0, y0, x1, y1, bbox_min, bbox_max);
    unsigned int written = 0;
    for (int y = y0; y < y1; ++y) {
        const unsigned int row = static_cast<unsigned int>(y - y0);
        for (int x = x0; x < x1; ++x) {
            const unsigned int column = static_cast<unsigned int>(x - x0);
            // The map is addressed relative to the corner of the rectangle, not of the image: with
            // offset 10 and stride 8, pixel (x0 + 3, y0 + 2) reads entry 10 + 16 + 3 = 29. The
            // counts matter in variable-count mode only, because the position functions for a
            // fixed count write that count whatever is passed.
            const unsigned int count = counts[count_offset + row * count_stride + column];
            written += sample_pixel(x, y, count, sample_index, positions + written, pixel_samples + written);
        }
    }
    return written;
}

unsigned int ImageSampler::get_sub_quality_samples(const int& x0, const int& y0, const int& x1, const int& y1,
                                                   const unsigned int& level, const bool& skip,
                                                   RUzuzVec2<double>* positions, ImagePixelSample* pixel_samples,
                                                   RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max,
                                                   const unsigned int& sample_index) const
{
    get_sub_image_bounds(x0, y0, x1, y1, bbox_min, bbox_max);
    // Pixel coordinates are ints: a step of 2^31 or more leaves only the first row and column.
    const int64_t step = level < 32 ? int64_t(1) << level : int64_t(1) << 32;
    // A 32-bit int can be shifted by at most 31 places, so the shift has its own cap, below that
    // of step.
    const int shift = level < 31 ? static_cast<int>(level) : 31;
    unsigned int written = 0;
    // gx and gy number the columns and rows of this level's grid. When x0 and y0 are multiples of
    // twice the step, the pixels with both numbers even are those the next coarser level visits.
    // At level 1 from 0, x = 0, 2, 4, 6 have gx = 0, 1, 2, 3, and level 2 visits 0 and 4. With
    // skip set, a refinement pass therefore samples the new pixels alone.
    int64_t gy = y0 >> shift;
    // The counter is 64 bits wide so that adding the step near the top of the int range cannot
    // overflow.
    for (int64_t y = y0; y < y1; y += step, ++gy) {
        int64_t gx = x0 >> shift;
        for (int64_t x = x0; x < x1; x += step, ++gx) {
            if (skip && (gx & 1) == 0 && (gy & 1) == 0) continue;
            written += sample_pixel(static_cast<int>(x), static_cast<int>(y), m_pixel_sample_count, sample_index,
                                    positions + written, pixel_samples + written);
        }
    }
    return written;
}

// ---------------------------------------------------------------- positions

unsigned int ImageSampler::sample_uv_stratified_fixed(const ImageSampler& sampler, const unsigned int& first_index,
                                                      const RUzuzVec2<double>& cell_origin, const unsigned int&,
                                                      RUzuzVec2<double>* out)
{
    // The count argument is ignored: the fixed grid is written in full, so out must hold columns
    // times rows. The origin already includes the half-stratum inset, which is why i and j are
    // used without adding 0.5.
    const RUzuzVec2<double>& stratum = sampler.m_stratum_size;
    unsigned int k = 0;
    for (unsigned int j = 0; j < sampler.m_pixel_sample_count_y; ++j)
        for (unsigned int i = 0; i < sampler.m_pixel_sample_count_x; ++i)
            out[k++] = RUzuzVec2<double>(cell_origin.x + i * stratum.x, cell_origin.y + j * stratum.y);
    shuffle(out, k, GRandomFastMt(random_word(first_index), 0));
    return k;
}

unsigned int ImageSampler::sample_uv_stratified_jitter_fixed(const ImageSampler& sampler,
                                                             const unsigned int& first_index,
                                                             const RUzuzVec2<double>& cell_origin,
                                                             const unsigned int&, RUzuzVec2<double>* out)
{
    const RUzuzVec2<double>& stratum = sampler.m_stratum_size;
    const GRandomFastMt random(random_word(first_index), 0);
    unsigned int k = 0;
    for (unsigned int j = 0; j < sampler.m_pixel_sample_count_y; ++j)
        for (unsigned int i = 0; i < sampler.m_pixel_sample_count_x; ++i) {
            // The first draw moves y and the second x. Draws and loops must keep this order, or a
            // given seed yields a different pattern; the shuffle then goes on with the same
            // generator.
            const double r1 = random.gen_rand_real2();
            const double r2 = random.gen_rand_real2();
            out[k++] = RUzuzVec2<double>(cell_origin.x + (i + r2) * stratum.x, cell_origin.y + (j + r1) * stratum.y);
        }
    shuffle(out, k, random);
    return k;
}

unsigned int ImageSampler::sample_uv_stratified_variable(const ImageSampler& sampler, const unsigned int& first_index,
                                                         const RUzuzVec2<double>& cell_origin,
                                                         const unsigned int& count, RUzuzVec2<double>* out)
{
    const unsigned int k = grid_side(count);
    const RUzuzVec2<double> cell(sampler.m_pixel_size.x / k, sampler.m_pixel_size.y / k);
    unsigned int written = 0;
    // The test against count matters where the grid is larger than the request: for a count of 0,
    // whose side is 1, and for large counts that float rounds up. For example 67108863 becomes
    // 67108864, whose root 8192 would give one sample too many.
    for (unsigned int j = 0; j < k; ++j)
        for (unsigned int i = 0; i < k && written < count; ++i)
            out[written++] = RUzuzVec2<double>(cell_origin.x + (i + 0.5) * cell.x, cell_origin.y + (j + 0.5) * cell.y);
    shuffle(out, written, GRandomFastMt(random_word(first_index), 0));
    return written;
}

unsigned int ImageSampler::sample_uv_stratified_jitter_variable(const ImageSampler& sampler,
                                                                const unsigned int& first_index,
                                                                const RUzuzVec2<double>& cell_origin,
                                                                const unsigned int& count, RUzuzVec2<double>* out)
{
    // Differs from the centred version in the draws that replace the 0.5. It too can return fewer
    // samples than asked for.
    const unsigned int k = grid_side(count);
    const RUzuzVec2<double> cell(sampler.m_pixel_size.x / k, sampler.m_pixel_size.y / k);
    const GRandomFastMt random(random_word(first_index), 0);
    unsigned int written = 0;
    for (unsigned int j = 0; j < k; ++j)
        for (unsigned int i = 0; i < k && written < count; ++i) {
            const double r1 = random.gen_rand_real2();
            const double r2 = random.gen_rand_real2();
            out[written++] = RUzuzVec2<double>(cell_origin.x + (i + r2) * cell.x, cell_origin.y + (j + r1) * cell.y);
        }
    shuffle(out, written, random);
    return written;
}

unsigned int ImageSampler::sample_uv_random(const ImageSampler& sampler, const unsigned int& first_index,
                                            const RUzuzVec2<double>& cell_origin, const unsigned int& count,
                                            RUzuzVec2<double>* out)
{
    const RUzuzVec2<double>& p = sampler.m_pixel_size;
    // A fixed count wins over the argument. No shuffle follows, since independent positions have
    // no order that could tie them to the times.
    const unsigned int n = sampler.m_pixel_sample_count ? sampler.m_pixel_sample_count : count;
    const GRandomFastMt random(random_word(first_index), 0);
    for (unsigned int i = 0; i < n; ++i) {
        const double r1 = random.gen_rand_real2();
        const double r2 = random.gen_rand_real2();
        out[i] = RUzuzVec2<double>(cell_origin.x + r2 * p.x, cell_origin.y + r1 * p.y);
    }
    return n;
}

unsigned int ImageSampler::sample_uv_halton(const ImageSampler& sampler, const unsigned int& first_index,
                                            const RUzuzVec2<double>& cell_origin, const unsigned int& count,
                                            RUzuzVec2<double>* out)
{
    const HaltonSamplerNd& halton = HaltonSamplerNd::get_instance();
    const RUzuzVec2<double>& p = sampler.m_pixel_size;
    const unsigned int n = sampler.m_pixel_sample_count ? sampler.m_pixel_sample_count : count;
    for (unsigned int i = 0; i < n; ++i) {
        // Left unshuffled, so out[i] is member first_index + i of the sequence and passes join up:
        // 16 samples from sample index 0 use members f to f + 15, and a second pass from sample
        // index 16 goes on at f + 16.
        const unsigned int a = first_index + i;
        out[i] = RUzuzVec2<double>(cell_origin.x + static_cast<double>(halton.halton2(a)) * p.x,
                                   cell_origin.y + static_cast<double>(halton.halton3(a)) * p.y);
    }
    return n;
}

unsigned int ImageSampler::sample_uv_hammersley_fixed(const ImageSampler& sampler, const unsigned int& first_index,
                                                      const RUzuzVec2<double>& cell_origin, const unsigned int&,
                                                      RUzuzVec2<double>* out)
{
    const HaltonSamplerNd& halton = HaltonSamplerNd::get_instance();
    const RUzuzVec2<double>& stratum = sampler.m_stratum_size;
    const unsigned int n = sampler.m_pixel_sample_count;
    // Row j gets x from the base-2 sequence, so each row holds exactly one sample. y rises with j,
    // which is why the shuffle below is needed to break the link with the time ranks.
    for (unsigned int j = 0; j < n; ++j)
        out[j] = RUzuzVec2<double>(cell_origin.x + static_cast<double>(halton.halton2(first_index + j)) * stratum.x,
                                   cell_origin.y + j * stratum.y);
    shuffle(out, n, GRandomFastMt(random_word(first_index), 0));
    return n;
}

unsigned int ImageSampler::sample_uv_hammersley_variable(const ImageSampler& sampler, const unsigned int& first_index,
                                                         const RUzuzVec2<double>& cell_origin,
                                                         const unsigned int& count, RUzuzVec2<double>* out)
{
    const HaltonSamplerNd& halton = HaltonSamplerNd::get_instance();
    const RUzuzVec2<double>& p = sampler.m_pixel_size;
    // The height of one row. The loop adds half of it because the inset is zero in variable-count
    // mode. With a count of 0 the quotient is not used, as the loop does not run.
    const double d = p.y / count;
    for (unsigned int j = 0; j < count; ++j)
        out[j] = RUzuzVec2<double>(cell_origin.x + static_cast<double>(halton.halton2(first_index + j)) * p.x,
                                   cell_origin.y + (j + 0.5) * d);
    shuffle(out, count, GRandomFastMt(random_word(first_index), 0));
    return count;
}

// ---------------------------------------------------------------- times

namespace {

// The time of rank i of each mode, for a pixel with seed p and first index o.
struct RegularTime {
    // Rank i lies in the middle of slice i of n: with n = 4 the times are 0.125, 0.375, 0.625 and
    // 0.875. Seed and first index play no part, so pixels with equal counts get equal times.
    double half_step, step;
    RegularTime(const unsigned int&, const unsigned int&, const unsigned int& n) : half_step(0.5 / n), step(1.0 / n) {}
    double operator()(const unsigned int& i) { return half_step + i * step; }
};

struct StratifiedTime {
    // Where this pixel starts reading the random table. Adding o makes a later pass read further
    // along instead of repeating the same words.
    uint32_t base;
    double step;
    StratifiedTime(const unsigned int& p, const unsigned int& o, const unsigned int& n)
        : base(random_word(p) + o), step(1.0 / n)
    {
    }
    // A random point inside slice i of n: with n = 4, rank 2 falls in [0.5, 0.75). Each slice thus
    // gets one sample.
    double operator()(const unsigned int& i) { return random_word(base + i) * s_inv_2_32 * step + i * step; }
};

struct RandomTime {
    uint32_t base;
    RandomTime(const unsigned int& p, const unsigned int& o, const unsigned int&) : base(random_word(p) + o) {}
    // Uses the same words as the stratified times but spreads each over the whole of [0, 1), so
    // the count has no influence.
    double operator()(const unsigned int& i) { return random_word(base + i) * s_inv_2_32; }
};

struct GoldenTime {
    double t;
    // Starts from a random phase per pixel and takes o golden-ratio steps at once, so a pass that
    // begins at sample o goes on where an earlier pass ended. fmod drops the whole part, keeping
    // the time below 1.
    GoldenTime(const unsigned int& p, const unsigned int& o, const unsigned int&)
        : t(std::fmod(random_word(random_word(p)) * 2.3283064370807974e-10 + o * 0.618033988749894, 1.0))
    {
    }
    // Ranks are asked in order: each call returns t_i and steps to t_(i+1).
    double operator()(const unsigned int&)
    {
        const double current = t;
        // Adds 0.618033988749894 modulo 1: subtracting 0.381966011250106 equals that addition less
        // 1. From 0.5 the next time is about 0.118, from 0.2 about 0.818.
        t = t > 0.381966011250106 ? t - 0.381966011250106 : t + 0.618033988749894;
        return current;
    }
};

template <class Time>
void write_times(const unsigned int& p, const unsigned int& o, const unsigned int& n, ImagePixelSample* out)
{
    // One object serves all samples of the pixel and is called with rising ranks, as the golden
    // times need.
    Time time(p, o, n);
    for (unsigned int i = 0; i < n; ++i) out[i] = ImagePixelSample(p, o + i, time(i));
}

template <class Time, class Lookup>
void write_times(const unsigned int& p, const unsigned int& o, const unsigned int& n, ImagePixelSample* out,
                 const Lookup& lookup)
{
    Time time(p, o, n);
    for (unsigned int i = 0; i < n; ++i) out[i] = ImagePixelSample(p, o + i, lookup(time(i)));
}

}  // namespace

double ImageSampler::look_up_time(const RUzuzLut1<double>& lut, const double& t)
{
    const uint32_t n = lut.get_count();
    // set_time_sampling already keeps empty tables away from the lookup functions; this covers a
    // table emptied afterwards and returns the time unmapped.
    if (n == 0) return t;
    const double* v = lut.get_values();
    const double last = n - 1.0;
    double x = t * last;
    // Clamped before the conversion; NaN counts as 0.
    if (!(x > 0.0)) x = 0.0;
    if (x > last) x = last;
    const uint32_t i0 = static_cast<uint32_t>(x);
    // When x is a whole number both indices are equal, so x = last does not read past the end.
    // Then d is 0 and w is 1, and the entry itself is returned. A table with one entry takes this
    // path for every t.
    const uint32_t i1 = x != static_cast<double>(i0) ? i0 + 1 : i0;
    const double d = i1 - x;
    const double w = 1.0 - d;
    // Blends linearly between close entries and takes the nearer one across a jump, so no time
    // inside the gap comes out. With entries 0, 0.04 and 1, t = 0.25 gives x = 0.5 and the blend
    // 0.02, while t = 0.7 gives x = 1.4 and returns 0.04.
    if (std::fabs(v[i1] - v[i0]) < 0.05) return v[i1] * w + v[i0] * d;
    return d > w ? v[i0] : v[i1];
}

// Serves the zero mode and any unknown one. Seed and index are still filled in, so samples can be
// told apart even though their times are equal.
void ImageSampler::sample_pixel_zero(const ImageSampler&, const unsigned int& pixel_seed,
                                     const unsigned int& first_index, const unsigned int& count,
                                     ImagePixelSample* out)
{
    for (unsigned int i = 0; i < count; ++i) out[i] = ImagePixelSample(pixel_seed, first_index + i, 0.0);
}

// Makes two functions per time mode with the signature that m_sample_time expects. The second
// reads the table through m_time_lut without a null test, so it may be installed only when a table
// is set, as set_time_sampling ensures.
#define QD_IMAGE_TIME_FUNCTIONS(name, Time)                                                                        \
    void ImageSampler::sample_time_##name(const ImageSampler&, const unsigned int& pixel_seed,                      \
                                          const unsigned int& first_index, const unsigned int& count,               \
                                          ImagePixelSample* out)                                                    \
    {                                                                                                              \
        write_times<Time>(pixel_seed, first_index, count, out);                                                    \
    }                                                                                                              \
    void ImageSampler::sample_time_##name##_lut(const ImageSampler& sampler, const unsigned int& pixel_seed,        \
                                                const unsigned int& first_index, const unsigned int& count,         \
                                                ImagePixelSample* out)                                              \
    {                                                                                                              \
        const RUzuzLut1<double>& lut = *sampler.m_time_lut;                                                        \
        write_times<Time>(pixel_seed, first_index, count, out, [&lut](const double& t) { return look_up_time(lut, t); }); \
    }

QD_IMAGE_TIME_FUNCTIONS(regular, RegularTime)
QD_IMAGE_TIME_FUNCTIONS(stratified, StratifiedTime)
QD_IMAGE_TIME_FUNCTIONS(random, RandomTime)
QD_IMAGE_TIME_FUNCTIONS(golden, GoldenTime)
#undef QD_IMAGE_TIME_FUNCTIONS
