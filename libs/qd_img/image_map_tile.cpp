/*
 * Holds one square tile of an image channel, either as the single float m_value or as a buffer of
 * samples in one of five formats, with a border one sample wide around the pixels. Static tables,
 * filled before the first tile is used, map bit depth and type to the functions that convert,
 * read, filter and blit. Lookups answer m_value for a uniform tile and go to the buffer otherwise;
 * writers call ensure_buffer before they touch samples. Float pixels travel through a context's
 * buffer into write_data, which counts down the dirty pixels and at zero tries to collapse the
 * tile to one value.
 */
#include "qd_img/image_map_tile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_tile_factory.h"

// Indexed by bit depth, then bit type, with the blit mode in front for blit_func. Pairs that name
// no format stay null, so callers test the entry before the call. The empty initialisers run
// before any dynamic initialisation, so entries filled by a tile constructed during start-up are
// not wiped afterwards.
ImageMapTile::ConvertColorFunc ImageMapTile::convert_color_func[5][3] = {};
ImageMapTile::GetColorFunc ImageMapTile::get_color_func[5][3] = {};
ImageMapTile::LookupFunc ImageMapTile::get_bilinear_color_func[5][3] = {};
ImageMapTile::LookupFunc ImageMapTile::get_bicubic_color_func[5][3] = {};
ImageMapTile::BlitFunc ImageMapTile::blit_func[5][5][3] = {};

namespace {

// NaN counts as equal to NaN here; with plain == a tile full of NaN could never be found uniform.
bool same_value(const float& a, const float& b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The five storage formats: the stored type, how a float becomes a sample,
// a sample's float value and, for integers, the raw value that filters
// weight before applying the format's factor once.
struct Int8Format {
    using Sample = uint8_t;
    static constexpr bool integer = true;
    static constexpr float factor = ImagePixel::INT8_TO_FLOAT;
    static Sample store(const float& v) { return ImagePixel::to_int8(v); }
    static float value(const Sample& s) { return ImagePixel::from_int8(s); }
    static float raw(const Sample& s) { return static_cast<float>(s); }
};
struct Int16Format {
    using Sample = uint16_t;
    static constexpr bool integer = true;
    static constexpr float factor = ImagePixel::INT16_TO_FLOAT;
    static Sample store(const float& v) { return ImagePixel::to_int16(v); }
    static float value(const Sample& s) { return ImagePixel::from_int16(s); }
    static float raw(const Sample& s) { return static_cast<float>(s); }
};
// No raw value or factor here: the bits of a half are not proportional to its value, so the
// filters must convert every sample before weighting it. They reach for raw and factor only under
// `if constexpr (F::integer)`.
struct HalfFormat {
    using Sample = uint16_t;
    static constexpr bool integer = false;
    static Sample store(const float& v) { return ImagePixel::to_half(v); }
    static float value(const Sample& s) { return ImagePixel::from_half(s); }
};
struct Int32Format {
    using Sample = int32_t;
    static constexpr bool integer = true;
    static constexpr float factor = ImagePixel::INT32_TO_FLOAT;
    static Sample store(const float& v) { return ImagePixel::to_int32(v); }
    static float value(const Sample& s) { return ImagePixel::from_int32(s); }
    static float raw(const Sample& s) { return static_cast<float>(s); }
};
struct FloatFormat {
    using Sample = float;
    static constexpr bool integer = false;
    static Sample store(const float& v) { return v; }
    static float value(const Sample& s) { return s; }
};

// The index counts samples of the bordered grid, not bytes. Copying through memcpy keeps the read
// valid whatever the alignment of the buffer and without aliasing a byte array as another type.
template <class F>
typename F::Sample sample_at(const unsigned char* data, const int& index)
{
    typename F::Sample s;
    std::memcpy(&s, data + size_t(index) * sizeof(s), sizeof(s));
    return s;
}

template <class F>
void convert_color_of(unsigned char* destination, const float& value)
{
    const typename F::Sample s = F::store(value);
    std::memcpy(destination, &s, sizeof(s));
}

template <class F>
float get_color_of(const ImageMapTile& tile, const int& index)
{
    return F::value(sample_at<F>(tile.get_data(), index));
}

// The lookups' integer coordinate: floor, kept inside [lo, hi] (a NaN goes to lo).
int floor_within(const float& u, const int& lo, const int& hi)
{
    // The negated test is what catches NaN, since every comparison with NaN is false. Both bounds
    // are tested before the cast because converting a float beyond the int range is undefined.
    if (!(u >= static_cast<float>(lo))) return lo;
    if (u >= static_cast<float>(hi)) return hi;
    return static_cast<int>(std::floor(u));
}

template <class F>
void bilinear_of(const ImageMapTile& tile, const float& u, const float& v, float& out)
{
    const int t = static_cast<int>(tile.get_width());
    const int line = t + 2;
    // The lower corner may be the border at -1 and is at most t - 1, so its right and lower
    // neighbours end at the border at t, the last sample of a line of t + 2. For u = -0.5, x0 is
    // -1 and fx 0.5: half border, half first pixel. The weights stay within 0 and 1 for u and v in
    // [-1, t].
    const int x0 = floor_within(u, -1, t - 1);
    const int y0 = floor_within(v, -1, t - 1);
    const float fx = u - static_cast<float>(x0);
    const float fy = v - static_cast<float>(y0);
    const unsigned char* data = tile.get_data();
    // Pixel (x, y) sits at column x + 1 and row y + 1 because of the border. With t = 64 a line
    // has 66 samples, so x0 = 2 and y0 = 0 give index 69.
    const int i00 = (y0 + 1) * line + x0 + 1;
    auto p = [&](const int& index) {
        // Integer samples are weighted unscaled and the factor is applied once to the sum, which
        // saves three multiplications per lookup.
        if constexpr (F::integer)
            return F::raw(sample_at<F>(data, index));
        else
            return F::value(sample_at<F>(data, index));
    };
    const float sum = (1.0f - fy) * (1.0f - fx) * p(i00) + (1.0f - fy) * fx * p(i00 + 1) + fy * (1.0f - fx) * p(i00 + line) +
                      fy * fx * p(i00 + line + 1);
    if constexpr (F::integer)
        out = sum * F::factor;
    else
        out = sum;
}

// The binomial [1 2 1] x [1 2 1] / 16 filter around one pixel.
template <class F>
void bicubic_of(const ImageMapTile& tile, const float& u, const float& v, float& out)
{
    // The products are 1/16 at the corners, 2/16 at the edges and 4/16 in the centre; they add up
    // to 1, so a constant area keeps its value.
    static constexpr float weights[3] = {0.25f, 0.5f, 0.25f};
    const int t = static_cast<int>(tile.get_width());
    const int line = t + 2;
    // Only the pixel is chosen here: the fraction of u and v has no effect on the weights. The
    // centre stays within 0 to t - 1, and buffer rows and columns cx to cx + 2 are therefore
    // pixels cx - 1 to cx + 1, at worst reaching the border.
    const int cx = floor_within(u, 0, t - 1);
    const int cy = floor_within(v, 0, t - 1);
    const unsigned char* data = tile.get_data();
    if constexpr (F::integer) {
        // Summed in double because a 32-bit integer sample can need more digits than a float's 24
        // bits of precision; the result is rounded to float once, at the end.
        double sum = 0.0;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                sum += static_cast<double>(weights[j] * weights[i]) *
                       static_cast<double>(sample_at<F>(data, (cy + j) * line + cx + i));
        out = static_cast<float>(sum) * F::factor;
    } else {
        float sum = 0.0f;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) sum += weights[j] * weights[i] * F::value(sample_at<F>(data, (cy + j) * line + cx + i));
        out = sum;
    }
}

template <class F>
void fill_format(int depth, int type)
{
    // The arguments are the enum values themselves, used as table indices, so depth must stay
    // below 5, type below 3 and the number of blit modes at most 5.
    ImageMapTile::convert_color_func[depth][type] = &convert_color_of<F>;
    ImageMapTile::get_color_func[depth][type] = &get_color_of<F>;
    ImageMapTile::get_bilinear_color_func[depth][type] = &bilinear_of<F>;
    ImageMapTile::get_bicubic_color_func[depth][type] = &bicubic_of<F>;
    for (int mode = 0; mode < ImagePixel::BLIT_MODE_COUNT; ++mode)
        ImageMapTile::blit_func[mode][depth][type] =
            ImagePixel::get_blit_func(static_cast<ImagePixel::BlitMode>(mode), static_cast<ImagePixel::BitDepth>(depth),
                                      static_cast<ImagePixel::BitType>(type));
}

// Whether samples [first, first + count) of every listed row equal the
// first of them (NaN equal to NaN only), in the format's own type; the
// common value through `value`.
template <class F>
bool scan_uniform(const unsigned char* data, const int& line, const int& first_row, const int& rows, const int& first,
                  const int& count, float& value)
{
    using S = typename F::Sample;
    // The first sample is read before any loop test, so the scanned block must hold at least one
    // sample.
    const S reference = sample_at<F>(data, first_row * line + first);
    const float v = F::value(reference);
    for (int r = first_row; r < first_row + rows; ++r)
        for (int c = first; c < first + count; ++c) {
            const S s = sample_at<F>(data, r * line + c);
            // Equal bits are equal values; other bits are compared as values.
            if (std::memcmp(&s, &reference, sizeof(S)) != 0 && !same_value(F::value(s), v)) return false;
        }
    // Written on success only; callers leave their variable unset and may read it after a true
    // result alone.
    value = v;
    return true;
}

// Turns the run-time depth and type into a format once per scan rather than once per sample.
bool scan_uniform_of(const ImagePixel::BitDepth& depth, const ImagePixel::BitType& type, const unsigned char* data,
                     const int& line, const int& first_row, const int& rows, const int& first, const int& count,
                     float& value)
{
    using P = ImagePixel;
    if (depth == P::BIT_DEPTH_8 && type == P::BIT_TYPE_INT)
        return scan_uniform<Int8Format>(data, line, first_row, rows, first, count, value);
    if (depth == P::BIT_DEPTH_16 && type == P::BIT_TYPE_INT)
        return scan_uniform<Int16Format>(data, line, first_row, rows, first, count, value);
    if (depth == P::BIT_DEPTH_16 && type == P::BIT_TYPE_FLOAT)
        return scan_uniform<HalfFormat>(data, line, first_row, rows, first, count, value);
    if (depth == P::BIT_DEPTH_32 && type == P::BIT_TYPE_INT)
        return scan_uniform<Int32Format>(data, line, first_row, rows, first, count, value);
    if (depth == P::BIT_DEPTH_32 && type == P::BIT_TYPE_FLOAT)
        return scan_uniform<FloatFormat>(data, line, first_row, rows, first, count, value);
    // A pair without a format is never reported uniform, so its tile is left as it is.
    return false;
}

// The getters return references, so the answer for a tile without channel needs storage that
// outlives the call.
const ImagePixel::BitDepth s_unknown_depth = ImagePixel::BIT_DEPTH_UNKNOWN;
const ImagePixel::BitType s_unknown_type = ImagePixel::BIT_TYPE_UNKNOWN;

} // namespace

void ImageMapTile::init_callbacks()
{
    // Threads that construct the first tiles at the same time wait here until the tables are
    // complete; later calls pass straight through.
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        fill_format<Int8Format>(ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT);
        fill_format<Int16Format>(ImagePixel::BIT_DEPTH_16, ImagePixel::BIT_TYPE_INT);
        fill_format<HalfFormat>(ImagePixel::BIT_DEPTH_16, ImagePixel::BIT_TYPE_FLOAT);
        fill_format<Int32Format>(ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_INT);
        fill_format<FloatFormat>(ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT);
    });
}

ImageMapTile::ImageMapTile()
{
    init_callbacks();
}

ImageMapTile::~ImageMapTile()
{
    // Asks for a factory that already exists, which may be none, so that destroying a tile late in
    // shutdown does not depend on the factory still being there.
    if (has_data_buffer())
        if (ImageTileFactory* factory = ImageTileFactory::get_existing_factory()) factory->free_tile_buffer(this);
}

unsigned ImageMapTile::tile_size() const
{
    // Size, depth and type all come from the channel; without one the size is 0 and the format
    // unknown.
    return m_channel ? m_channel->get_tile_size() : 0;
}

unsigned ImageMapTile::get_channel_index() const
{
    return m_channel ? m_channel->get_index() : 0;
}

const ImagePixel::BitDepth& ImageMapTile::get_bit_depth() const
{
    return m_channel ? m_channel->get_bit_depth() : s_unknown_depth;
}

const ImagePixel::BitType& ImageMapTile::get_bit_type() const
{
    return m_channel ? m_channel->get_bit_type() : s_unknown_type;
}

bool ImageMapTile::is_empty() const
{
    // A buffer full of zeros does not count as empty until a uniformity check has collapsed it. A
    // NaN value fails the comparison and is not empty either.
    return is_uniform() && std::fabs(m_value) < ImagePixel::DEFAULT_COLOR_MIN_DELTA();
}

// Starts the tile as uniform 0 at a new channel and position. With dirty set, the whole pixel
// count is outstanding and write_data counts it down as pixels arrive; otherwise nothing is
// awaited. The unnamed argument has no effect.
void ImageMapTile::init(const ImageMapChannel* channel, const int& tile_x, const int& tile_y, const unsigned&,
                        const bool& dirty)
{
    // A buffer left from another use goes back at the size it was made for.
    if (has_data_buffer()) free_buffer();
    m_channel = channel;
    m_tile_x = tile_x;
    m_tile_y = tile_y;
    m_value = 0.0f;
    m_uniform.store(true, std::memory_order_release);
    m_dirty_pixel_count = dirty ? static_cast<int32_t>(get_pixel_count()) : 0;
}

// ---- buffers ---------------------------------------------------------------

void ImageMapTile::allocate_buffer(const bool& clear)
{
    ImageTileFactory::get_factory()->allocate_tile_buffer(this, clear);
}

void ImageMapTile::free_buffer()
{
    ImageTileFactory::get_factory()->free_tile_buffer(this);
}

// An existing buffer is kept with its contents, and `clear` matters only when a new one is made.
// The result tells whether there is a buffer now; callers give up on false because the allocation
// can fail.
bool ImageMapTile::ensure_buffer(const bool& clear)
{
    if (!has_data_buffer()) allocate_buffer(clear);
    return has_data_buffer();
}

// Zero bytes are the value 0 in each of the five formats, so no conversion is needed. The border
// is zeroed too; the buffer is kept, and a tile without one only has its value reset.
void ImageMapTile::clear_buffer()
{
    if (unsigned char* data = get_data()) std::memset(data, 0, get_memory_size());
    m_value = 0.0f;
}

// Copies all samples, border included, and nothing else: m_value, the uniform flag and the dirty
// count stay as they were.
void ImageMapTile::copy_buffer(ImageMapTileHandle source)
{
    unsigned char* data = get_data();
    const ImageMapTile* from = source.get_object();
    if (!data || !from || !from->get_data() || from->get_memory_size() != get_memory_size()) return;
    std::memcpy(data, from->get_data(), get_memory_size());
}

// The first sample must already be in place. Each pass copies what is done so far, doubling it:
// for count = 10 the filled length goes 1, 2, 4, 8, 10. Since n never exceeds done, source and
// destination do not overlap, as memcpy requires.
void ImageMapTile::repeat_sample(unsigned char* row, const unsigned& count) const
{
    const size_t b = bytes();
    size_t done = 1;
    while (done < count) {
        const size_t n = std::min<size_t>(done, count - done);
        std::memcpy(row + done * b, row, n * b);
        done += n;
    }
}

// Converts the value a single time, spreads it over the first line and copies that line to the
// others, so the cost of the conversion does not grow with the tile.
void ImageMapTile::fill_block(unsigned char* block, const float& value) const
{
    const unsigned line = get_line_size();
    convert_color(block, value);
    repeat_sample(block, line);
    const size_t line_bytes = get_line_size_bytes();
    for (unsigned r = 1; r < line; ++r) std::memcpy(block + r * line_bytes, block, line_bytes);
}

// Rows are buffer rows, where 0 is the upper border and pixel row y is y + 1. Whole lines are
// zeroed, including the border sample at either end.
void ImageMapTile::zero_rows(unsigned char* data, const int& first_row, const int& row_count) const
{
    if (row_count <= 0) return;
    const size_t line_bytes = get_line_size_bytes();
    std::memset(data + size_t(first_row) * line_bytes, 0, size_t(row_count) * line_bytes);
}

void ImageMapTile::init_buffer_from_m_value()
{
    unsigned char* data = get_data();
    // NaN differs from 0 and takes the filling branch. Negative zero compares equal to 0 and takes
    // the other one, where storing 0.0f also drops its sign.
    if (m_value != 0.0f) {
        if (data) fill_block(data, m_value);
    } else {
        if (data) std::memset(data, 0, get_memory_size());
        m_value = 0.0f;
    }
}

// ---- samples ---------------------------------------------------------------

void ImageMapTile::convert_color(unsigned char* destination, const float& value) const
{
    convert_color(destination, value, get_bit_depth(), get_bit_type());
}

void ImageMapTile::convert_color(unsigned char* destination, const float& value, const ImagePixel::BitDepth& depth,
                                 const ImagePixel::BitType& type)
{
    // This static form can be called before any tile exists, so it fills the tables itself.
    init_callbacks();
    // For an unknown format the destination is left untouched; the range test comes first because
    // the values index the table.
    if (depth < 0 || depth > 4 || type < 0 || type > 2) return;
    if (ConvertColorFunc f = convert_color_func[depth][type]) f(destination, value);
}

float ImageMapTile::get_color(const int& x, const int& y, const bool& global) const
{
    // A uniform tile gives its value for every coordinate, even one far outside; the range test
    // below concerns buffered tiles only.
    if (is_uniform() || !has_data_buffer()) return m_value;
    const int px = global ? x - get_x() : x;
    const int py = global ? y - get_y() : y;
    const int t = static_cast<int>(tile_size());
    // Coordinates -1 and t are allowed and name the border. With get_x() at 128, global x = 130
    // becomes px = 2 and is read from column 3.
    if (px < -1 || py < -1 || px > t || py > t) return 0.0f;
    GetColorFunc f = table(get_color_func);
    return f ? f(*this, get_pixel_index(px + 1, py + 1)) : 0.0f;
}

// Border samples can be set as well, and coordinates beyond them are ignored. The dirty count does
// not change, so pixels set here do not count as delivered.
void ImageMapTile::set_data(ImageMapCtx&, const int& x, const int& y, const float& value, const bool& global)
{
    const int px = global ? x - get_x() : x;
    const int py = global ? y - get_y() : y;
    const int t = static_cast<int>(tile_size());
    if (px < -1 || py < -1 || px > t || py > t) return;
    // A tile without buffer first holds its uniform value in every sample.
    if (!ensure_buffer(true)) return;
    convert_color(get_data() + size_t(get_pixel_index(px + 1, py + 1)) * bytes(), value);
}

void ImageMapTile::get_pixel_nearest(const float& u, const float& v, float& out) const
{
    if (is_uniform() || !has_data_buffer()) {
        out = m_value;
        return;
    }
    const int t = static_cast<int>(tile_size());
    // Positions outside are clamped to the nearest border sample, where get_color would return 0.
    // The floor makes every u in [3, 4) read pixel 3.
    const int x = floor_within(u, -1, t);
    const int y = floor_within(v, -1, t);
    GetColorFunc f = table(get_color_func);
    out = f ? f(*this, get_pixel_index(x + 1, y + 1)) : 0.0f;
}

void ImageMapTile::get_bilinear_color(const float& u, const float& v, float& out) const
{
    LookupFunc f = table(get_bilinear_color_func);
    if (is_uniform() || !has_data_buffer() || !f)
        out = m_value;
    else
        f(*this, u, v, out);
}

void ImageMapTile::get_bicubic_color(const float& u, const float& v, float& out) const
{
    LookupFunc f = table(get_bicubic_color_func);
    if (is_uniform() || !has_data_buffer() || !f)
        out = m_value;
    else
        f(*this, u, v, out);
}

// ---- context reads and writes ----------------------------------------------

template <class Read>
float* ImageMapTile::get_data_with(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h,
                                   Read read) const
{
    // The shared body of the float readers: it clips the rectangle to the tile's pixels and calls
    // `read` once per row with a destination, a first sample index and a count. The result lives
    // in the context's buffer for this channel, so the next read or get_write_data with the same
    // context and channel overwrites it.
    const int t = static_cast<int>(tile_size());
    float* buffer = ctx.get_buffer(get_channel_index());
    // A context made for another tile size has no room for this tile.
    if (!buffer || ctx.get_buffer_size() < unsigned(t * t)) return nullptr;
    // The whole tile's room is zeroed, so floats after the clipped rectangle are 0 rather than
    // left from an earlier read.
    std::memset(buffer, 0, sizeof(float) * size_t(t) * size_t(t));
    // A rectangle starting beyond the tile gives null, while one that starts at t or is clipped to
    // nothing gives the zeroed buffer.
    if (x > t || y > t) return nullptr;
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    // The ends are added in 64 bits so that x + w cannot overflow. With t = 64, x = -2 and w = 10,
    // x0 is 0, x1 is 8 and width is 8.
    const int x1 = static_cast<int>(std::min<int64_t>(t, int64_t(x) + w));
    const int y1 = static_cast<int>(std::min<int64_t>(t, int64_t(y) + h));
    if (x1 <= x0 || y1 <= y0) return buffer;
    const int width = x1 - x0;
    const bool uniform = is_uniform() || !has_data_buffer();
    for (int r = y0; r < y1; ++r) {
        // Rows are packed at the clipped width, not at w: in a rectangle clipped from 10 to 8
        // columns, row 1 starts at float 8. write_data expects the same packing, so a rectangle
        // read here can be written back with the same arguments.
        float* out = buffer + size_t(r - y0) * width;
        if (uniform)
            std::fill(out, out + width, m_value);
        else
            read(out, get_pixel_index(x0 + 1, r + 1), width);
    }
    return buffer;
}

namespace {

template <class F>
auto reader_of(const ImageMapTile& tile)
{
    // The tile is captured by reference, so the reader must not outlive it; get_data_with uses it
    // up within the call.
    return [&tile](float* out, const int& first, const int& count) {
        const unsigned char* data = tile.get_data();
        for (int i = 0; i < count; ++i) out[i] = F::value(sample_at<F>(data, first + i));
    };
}

} // namespace

float* ImageMapTile::get_data_8_int(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const
{
    return get_data_with(ctx, x, y, w, h, reader_of<Int8Format>(*this));
}

float* ImageMapTile::get_data_16_int(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const
{
    return get_data_with(ctx, x, y, w, h, reader_of<Int16Format>(*this));
}

float* ImageMapTile::get_data_16_float(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const
{
    return get_data_with(ctx, x, y, w, h, reader_of<HalfFormat>(*this));
}

float* ImageMapTile::get_data_32_int(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const
{
    return get_data_with(ctx, x, y, w, h, reader_of<Int32Format>(*this));
}

float* ImageMapTile::get_data_32_float(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const
{
    // Float rows are copied as bytes.
    return get_data_with(ctx, x, y, w, h, [this](float* out, const int& first, const int& count) {
        std::memcpy(out, get_data() + size_t(first) * 4, size_t(count) * 4);
    });
}

float* ImageMapTile::get_data(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const
{
    // Only 16 and 32 bits have both an integer and a float form; a depth of 8 is read as integer
    // whatever the type says.
    const bool integer = get_bit_type() == ImagePixel::BIT_TYPE_INT;
    switch (get_bit_depth()) {
    case ImagePixel::BIT_DEPTH_8: return get_data_8_int(ctx, x, y, w, h);
    case ImagePixel::BIT_DEPTH_16: return integer ? get_data_16_int(ctx, x, y, w, h) : get_data_16_float(ctx, x, y, w, h);
    case ImagePixel::BIT_DEPTH_32: return integer ? get_data_32_int(ctx, x, y, w, h) : get_data_32_float(ctx, x, y, w, h);
    default: return nullptr;
    }
}

float* ImageMapTile::get_data(ImageMapCtx& ctx) const
{
    const int t = static_cast<int>(tile_size());
    return get_data(ctx, 0, 0, t, t);
}

// The first half of a write: the caller fills the zeroed buffer and then calls update_data with
// the same context. A get_data in between would overwrite the pixels, as it uses the same buffer.
float* ImageMapTile::get_write_data(ImageMapCtx& ctx) const
{
    const unsigned t = tile_size();
    float* buffer = ctx.get_buffer(get_channel_index());
    if (!buffer || ctx.get_buffer_size() < t * t) return nullptr;
    std::memset(buffer, 0, sizeof(float) * size_t(t) * t);
    return buffer;
}

void ImageMapTile::update_data(ImageMapCtx& ctx)
{
    const int t = static_cast<int>(tile_size());
    update_data(ctx, 0, 0, t, t);
}

// Rows in the buffer must be packed at the width left after clipping to the tile. If the context
// has no room for this tile nothing is stored, and the dirty count stays.
void ImageMapTile::update_data(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h)
{
    const unsigned t = tile_size();
    float* buffer = ctx.get_buffer(get_channel_index());
    if (!buffer || ctx.get_buffer_size() < t * t) return;
    write_data(buffer, x, y, w, h);
}

void ImageMapTile::set_image_clean_flag() const
{
    if (m_channel && m_channel->get_image()) m_channel->get_image()->set_one_clean_tile();
}

// Returns true when no dirty pixel is left after this call. The source holds floats packed at the
// clipped width. A null source stores nothing, yet its rectangle is still subtracted from the
// dirty count.
bool ImageMapTile::write_data(const float* source, const int& x, const int& y, const int& w, const int& h)
{
    const int t = static_cast<int>(tile_size());
    // Clipped as get_data clips: the end is x + w, whatever x was.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = static_cast<int>(std::min<int64_t>(t, int64_t(x) + w));
    const int y1 = static_cast<int>(std::min<int64_t>(t, int64_t(y) + h));
    const int width = std::max(0, x1 - x0), height = std::max(0, y1 - y0);
    if (source && width > 0 && height > 0) {
        // Pixels that cannot be stored are not counted as delivered.
        if (!ensure_buffer(true)) return false;
        m_uniform.store(false, std::memory_order_release);
        unsigned char* data = get_data();
        const size_t b = bytes();
        const bool float32 = get_bit_depth() == ImagePixel::BIT_DEPTH_32 && get_bit_type() == ImagePixel::BIT_TYPE_FLOAT;
        ConvertColorFunc convert = table(convert_color_func);
        for (int r = 0; r < height; ++r) {
            const float* in = source + size_t(r) * width;
            // Only pixels are written, never the border, hence the + 1 on both coordinates.
            unsigned char* out = data + size_t(get_pixel_index(x0 + 1, y0 + r + 1)) * b;
            // The source is already in the storage format here, so the row is copied bit for bit,
            // NaN included.
            if (float32)
                std::memcpy(out, in, size_t(width) * 4);
            else if (convert)
                for (int c = 0; c < width; ++c) convert(out + size_t(c) * b, in[c]);
        }
    }
    bool became_clean = false;
    m_lock.lock(SysThreadLockBase::DURATION_SHORT);
    // A 64 x 64 tile starts at 4096 when fully dirty; four writes of 32 x 32 leave 3072, 2048,
    // 1024 and 0, and the fourth returns true. Areas are counted, not positions, so a pixel
    // delivered twice counts twice; the clamp to 0 below absorbs any excess. Subtraction and test
    // share one lock, so parallel deliveries do not lose an update.
    m_dirty_pixel_count -= width * height;
    if (m_dirty_pixel_count <= 0) {
        m_dirty_pixel_count = 0;
        set_image_clean_flag();
        became_clean = true;
    }
    m_lock.unlock();
    // The interior check is used because deliveries do not write the border, which may still hold
    // older values. It comes after the unlock, so the scan over all pixels does not hold up other
    // deliveries.
    if (became_clean && has_data_buffer()) check_uniformity_interior();
    return became_clean;
}

// ---- whole-tile and rectangle operations -----------------------------------

ImageMapTile::Overlap ImageMapTile::overlap(const RUzuzVec4<int>& region) const
{
    // Clips a rectangle (x, y, width z, height w) in image pixels to the tile and makes it
    // tile-local. For a tile at 64 of size 64 and a region with x = 100 and z = 50, x0 is 36 and
    // the width is min(64, 86) - 36 = 28. A region that misses the tile gives a width or height of
    // 0 or -1, so callers must test the sign. 64-bit sums keep far regions from overflowing.
    const int64_t t = tile_size();
    const int64_t ox = get_x(), oy = get_y();
    const int64_t x0 = std::max<int64_t>(0, region.x - ox);
    const int64_t y0 = std::max<int64_t>(0, region.y - oy);
    const int64_t w = std::min<int64_t>(t, int64_t(region.x) + region.z - ox) - x0;
    const int64_t h = std::min<int64_t>(t, int64_t(region.y) + region.w - oy) - y0;
    return {static_cast<int>(std::min(x0, t)), static_cast<int>(std::min(y0, t)), static_cast<int>(std::max<int64_t>(w, -1)),
            static_cast<int>(std::max<int64_t>(h, -1))};
}

void ImageMapTile::fill(const float& value, const RUzuzVec4<int>* region)
{
    bool whole = region == nullptr;
    if (region) {
        const int64_t t = tile_size();
        const int64_t ox = get_x(), oy = get_y();
        const int64_t rx = region->x, ry = region->y, rw = region->z, rh = region->w;
        // An empty region or one that misses the tile returns before the dirty count and the clean
        // signal at the end, so the tile stays exactly as it was.
        if (rx + rw - 1 < ox || ry + rh - 1 < oy || rx > ox + t - 1 || ry > oy + t - 1 || rw <= 0 || rh <= 0) return;
        whole = rx <= ox && ry <= oy && rx + rw >= ox + t && ry + rh >= oy + t;
        if (!whole) fill_region_color(*region, value);
    }
    if (whole) {
        // The order counts: value first, then the flag, then the buffer. Lookups test the flag
        // first, so m_value must be right when it turns true, and the buffer goes only when the
        // flag no longer sends new lookups to it.
        m_value = value;
        m_uniform.store(true, std::memory_order_release);
        if (has_data_buffer()) free_buffer();
    }
    m_dirty_pixel_count = 0;
    set_image_clean_flag();
}

// Covers the tile's pixels only: a partial fill leaves the border alone, and the dirty count is
// the caller's affair.
void ImageMapTile::fill_region_color(const RUzuzVec4<int>& region, const float& value)
{
    const int t = static_cast<int>(tile_size());
    const Overlap o = overlap(region);
    if (region.x <= get_x() && region.y <= get_y() && o.w == t && o.h == t) {
        m_value = value;
        m_uniform.store(true, std::memory_order_release);
        if (has_data_buffer()) free_buffer();
        return;
    }
    if (o.w <= 0 || o.h <= 0) return;
    // A uniform tile keeps its value outside the rectangle.
    if (!ensure_buffer(true)) return;
    unsigned char* data = get_data();
    const size_t b = bytes();
    // One sample is converted, repeated along the first row, and that row serves as the source for
    // the rows below.
    unsigned char* first = data + size_t(get_pixel_index(o.x0 + 1, o.y0 + 1)) * b;
    convert_color(first, value);
    repeat_sample(first, static_cast<unsigned>(o.w));
    for (int r = 1; r < o.h; ++r)
        std::memcpy(data + size_t(get_pixel_index(o.x0 + 1, o.y0 + r + 1)) * b, first, size_t(o.w) * b);
    // Set after the samples are written, so a tile that was uniform answers its old value until
    // the buffer is complete.
    m_uniform.store(false, std::memory_order_release);
}

void ImageMapTile::clear(const bool& dirty, const RUzuzVec4<int>* region)
{
    const int t = static_cast<int>(tile_size());
    const int32_t full = t * t;
    Overlap o{0, 0, t, t};
    if (region) o = overlap(*region);
    const int32_t area = std::max(0, o.w) * std::max(0, o.h);
    // Adjusted before the early return below, because even an already empty tile has to be
    // delivered again. The sum is capped since repeated clears may overlap: in a 64 x 64 tile two
    // clears of 64 x 40 add 2560 each and stop at 4096.
    if (dirty) m_dirty_pixel_count = region ? std::min(full, m_dirty_pixel_count + area) : full;
    if (is_empty()) return;
    if (!region || (o.x0 == 0 && o.y0 == 0 && o.w == t && o.h == t)) {
        clear_buffer();
        return;
    }
    // A uniform tile keeps its value outside the rectangle.
    if (!ensure_buffer(true)) return;
    m_value = 0.0f;
    if (o.w <= 0 || o.h <= 0) return;
    unsigned char* data = get_data();
    // With full width the rows are contiguous and go in one memset, which takes their left and
    // right border samples along; the other branch zeroes pixels only.
    if (o.x0 == 0 && o.w == t) {
        zero_rows(data, o.y0 + 1, o.h);
    } else {
        const size_t b = bytes();
        for (int r = 0; r < o.h; ++r)
            std::memset(data + size_t(get_pixel_index(o.x0 + 1, o.y0 + r + 1)) * b, 0, size_t(o.w) * b);
    }
}

// Keeps the part of the tile inside the region and zeroes the rest. An already empty tile returns
// at once, so its dirty count does not change even with dirty set.
void ImageMapTile::clear_outside(const bool& dirty, const RUzuzVec4<int>* region)
{
    if (is_empty()) return;
    const int t = static_cast<int>(tile_size());
    const int32_t full = t * t;
    const int64_t ox = get_x(), oy = get_y();
    // Without a region, or with one that lies clear of the tile, nothing is kept and the whole
    // buffer is zeroed.
    if (!region || int64_t(region->x) + region->z < ox || int64_t(region->y) + region->w < oy ||
        ox + t < region->x || oy + t < region->y) {
        clear_buffer();
        if (dirty) m_dirty_pixel_count = full;
        return;
    }
    // A uniform value is materialised: the kept rectangle holds it.
    if (!ensure_buffer(true)) return;
    m_value = 0.0f;
    const Overlap o = overlap(*region);
    const int w = std::max(0, o.w), h = std::max(0, o.h);
    // Only the pixels being cleared become dirty: keeping 64 x 16 of a 64 x 64 tile adds 4096 -
    // 1024 = 3072, again capped at the full count.
    if (dirty) m_dirty_pixel_count = std::min(full, m_dirty_pixel_count + (full - w * h));
    unsigned char* data = get_data();
    const int line = t + 2;
    // With full width only rows above and below need zeroing, and no second block is required. For
    // t = 64, y0 = 16 and h = 32 that is buffer rows 0 to 16 and 49 to 65, 17 each. The kept rows
    // retain their side borders.
    if (region->x <= ox && w == t) {
        if (region->y > oy) zero_rows(data, 0, o.y0 + 1);
        if (o.y0 + h < t) zero_rows(data, o.y0 + h + 1, line - (o.y0 + h + 1));
        return;
    }
    const size_t b = bytes();
    const unsigned size = get_memory_size();
    unsigned char* fresh = ImageTileFactory::get_factory()->allocate_temp_data(size);
    if (!fresh) {
        // No spare block: zero what lies outside the rectangle in place.
        for (int r = 0; r < line; ++r) {
            unsigned char* row = data + size_t(r) * line * b;
            const int tr = r - 1;
            if (tr < o.y0 || tr >= o.y0 + h || w == 0) {
                std::memset(row, 0, size_t(line) * b);
            } else {
                // Left and right of the kept run, border included: with t = 64, x0 = 8 and w = 16,
                // 9 samples are zeroed on the left and 41 on the right, which with the 16 kept
                // make up the line of 66.
                std::memset(row, 0, size_t(o.x0 + 1) * b);
                std::memset(row + size_t(o.x0 + 1 + w) * b, 0, size_t(line - (o.x0 + 1 + w)) * b);
            }
        }
        return;
    }
    std::memset(fresh, 0, size);
    for (int r = 0; r < h; ++r) {
        // The same offset serves both blocks, as they have the same layout.
        const size_t at = size_t(get_pixel_index(o.x0 + 1, o.y0 + r + 1)) * b;
        std::memcpy(fresh + at, data + at, size_t(w) * b);
    }
    ImageTileFactory* factory = ImageTileFactory::get_factory();
    // The factory is handed the tile, not a pointer, so this must run while m_data still refers to
    // the old block; storing the fresh one first would give back the wrong block. From the store
    // on, the tile owns the fresh block and returns it like any other buffer.
    factory->free_tile_buffer(this);
    m_lock.lock(SysThreadLockBase::DURATION_SHORT);
    m_data.store(fresh, std::memory_order_release);
    m_lock.unlock();
}

void ImageMapTile::clamp_values(const float& min, const float& max, const RUzuzVec4<int>& region)
{
    // Written with a negated comparison so that NaN becomes min.
    auto clamped = [&](const float& v) { return !(v >= min) ? min : v > max ? max : v; };
    if (!has_data_buffer()) {
        m_value = clamped(m_value);
        return;
    }
    const int64_t t = tile_size();
    const int64_t rx = int64_t(region.x) - get_x(), ry = int64_t(region.y) - get_y();
    if (rx > t || ry > t) return;
    const int64_t rx1 = rx + region.z, ry1 = ry + region.w;
    // The border is clamped along with the pixels wherever the region reaches the tile's edge.
    // With t = 64, a region from 0 to 64 covers -1 to 64, all 66 columns, while one from 10 to 30
    // covers 10 to 29. The ends c1 and r1 are exclusive, and a region entirely before the tile
    // leaves an empty loop.
    const int c0 = rx <= 0 ? -1 : static_cast<int>(rx);
    const int c1 = rx1 >= t ? static_cast<int>(t) + 1 : static_cast<int>(std::max<int64_t>(rx1, -1));
    const int r0 = ry <= 0 ? -1 : static_cast<int>(ry);
    const int r1 = ry1 >= t ? static_cast<int>(t) + 1 : static_cast<int>(std::max<int64_t>(ry1, -1));
    GetColorFunc read = table(get_color_func);
    if (!read) return;
    unsigned char* data = get_data();
    const size_t b = bytes();
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            const int index = get_pixel_index(c + 1, r + 1);
            const float v = read(*this, index);
            // Samples already in range are not written back, so they are spared a second
            // conversion.
            if (!(v >= min) || v > max) convert_color(data + size_t(index) * b, clamped(v));
        }
}

// Hands the function one float at a time, to be changed in place. A tile without buffer gets a
// single call, on m_value, so the function must not rely on the number of calls or on a position.
void ImageMapTile::process(ImageMapCtx&, ProcessFunc function, void* user_data)
{
    if (!has_data_buffer()) {
        function(&m_value, 1, user_data);
        return;
    }
    GetColorFunc read = table(get_color_func);
    if (!read) return;
    unsigned char* data = get_data();
    const size_t b = bytes();
    const int count = static_cast<int>(get_count());
    for (int i = 0; i < count; ++i) {
        float v = read(*this, i);
        function(&v, 1, user_data);
        // The result passes through the storage format again, so an integer tile keeps only what
        // its format can represent.
        convert_color(data + size_t(i) * b, v);
    }
}

// The source covers the whole region, region.z samples per row, in the tile's own depth and type;
// only the part over this tile's pixels is combined.
void ImageMapTile::blit(ImageMapCtx&, const unsigned char* source, const RUzuzVec4<int>& region,
                        const ImagePixel::BlitMode& mode)
{
    // The mode is checked before it is used as a table index.
    if (!source || mode < 0 || mode >= ImagePixel::BLIT_MODE_COUNT) return;
    BlitFunc f = table(blit_func[mode]);
    const Overlap o = overlap(region);
    if (!f || o.w <= 0 || o.h <= 0) return;
    // A uniform tile first holds its value in every sample.
    if (!ensure_buffer(true)) return;
    m_uniform.store(false, std::memory_order_release);
    unsigned char* data = get_data();
    const size_t b = bytes();
    const int64_t ox = get_x(), oy = get_y();
    for (int r = 0; r < o.h; ++r) {
        const int64_t y = oy + o.y0 + r;
        // Finds the row's first sample inside the source. With region (100, 10, 50, 20) and a tile
        // of size 64 at (64, 0), x0 is 36 and y0 is 10; for r = 2, y is 12 and from is 2 * 50 +
        // (64 + 36 - 100) = 100. In 64 bits, since large regions can exceed an int.
        const int64_t from = (y - region.y) * region.z + (ox + o.x0 - region.x);
        f(data + size_t(get_pixel_index(o.x0 + 1, o.y0 + r + 1)) * b, source + size_t(from) * b,
          static_cast<unsigned>(o.w));
    }
}

void ImageMapTile::blit(ImageMapCtx&, ImageMapTileHandle source, ImageMapCtx&, const ImagePixel::BlitMode& mode)
{
    const ImageMapTile* from = source.get_object();
    if (!from || mode < 0 || mode >= ImagePixel::BLIT_MODE_COUNT) return;
    // Tiles of another size or format do not line up sample by sample.
    if (from->tile_size() != tile_size() || from->get_bit_depth() != get_bit_depth() ||
        from->get_bit_type() != get_bit_type())
        return;
    BlitFunc f = table(blit_func[mode]);
    if (!f || !ensure_buffer(true)) return;
    m_uniform.store(false, std::memory_order_release);
    unsigned char* data = get_data();
    if (from->has_data_buffer()) {
        // Both buffers have the same layout, so they are combined as one run of samples, with no
        // row arithmetic.
        f(data, from->get_data(), get_count());
        return;
    }
    // A uniform source takes part as its value in every sample.
    const unsigned line = get_line_size();
    const size_t line_bytes = get_line_size_bytes();
    // One line is enough: it serves as the source for each row of this tile, so no buffer has to
    // be made for the uniform source.
    const std::unique_ptr<unsigned char[]> row = std::make_unique<unsigned char[]>(line_bytes);
    convert_color(row.get(), from->m_value);
    repeat_sample(row.get(), line);
    for (unsigned r = 0; r < line; ++r) f(data + r * line_bytes, row.get(), line);
}

bool ImageMapTile::copy_from(ImageMapTileHandle source, const RUzuzVec4<int>* region)
{
    // The position is taken over first because copy_data resolves the region through get_x() and
    // get_y(). Calling copy_data directly leaves this tile where it is.
    m_tile_x = source->m_tile_x;
    m_tile_y = source->m_tile_y;
    return copy_data(source, region);
}

// Takes over value and dirty count, then either the samples or uniformity. A source without
// buffer, or with a buffer of another size, makes this tile uniform at the source's value. Copying
// a tile onto itself or from a null handle changes nothing.
bool ImageMapTile::copy_data(ImageMapTileHandle source, const RUzuzVec4<int>* region)
{
    const ImageMapTile* from = source.get_object();
    if (!from || from == this) return true;
    m_value = from->m_value;
    m_dirty_pixel_count = from->m_dirty_pixel_count;
    if (from->get_memory_size() != get_memory_size() && has_data_buffer()) free_buffer();
    if (from->has_data_buffer() && from->get_memory_size() == get_memory_size()) {
        m_uniform.store(false, std::memory_order_release);
        if (!ensure_buffer(true)) return true;
        unsigned char* data = get_data();
        if (region) {
            const Overlap o = overlap(*region);
            const size_t b = bytes();
            for (int r = 0; r < o.h; ++r) {
                const size_t at = size_t(get_pixel_index(o.x0 + 1, o.y0 + r + 1)) * b;
                // The width can be -1 when the region misses the tile; converted to size_t that
                // would be a huge length, hence the test.
                if (o.w > 0) std::memcpy(data + at, from->get_data() + at, size_t(o.w) * b);
            }
        } else {
            std::memcpy(data, from->get_data(), get_memory_size());
        }
    } else {
        m_uniform.store(true, std::memory_order_release);
        if (has_data_buffer()) free_buffer();
    }
    return true;
}

void ImageMapTile::init(const ImageMapChannel* channel, ImageMapTileHandle source, const RUzuzVec4<int>* region)
{
    if (has_data_buffer()) free_buffer();
    const ImageMapTile* from = source.get_object();
    // Set before the sizes are compared, because this tile's size and format come from its
    // channel. A null source leaves the tile with just the new channel and without a buffer.
    m_channel = channel;
    if (!from) return;
    m_tile_x = from->m_tile_x;
    m_tile_y = from->m_tile_y;
    // Copies go sample for sample: a source of another layout gives a uniform tile.
    const bool same_layout = from->get_memory_size() == get_memory_size();
    const bool buffered = from->has_data_buffer() && same_layout;
    if (region) {
        m_uniform.store(false, std::memory_order_release);
        if (buffered) {
            if (ensure_buffer(true)) {
                const int t = static_cast<int>(tile_size());
                const int64_t ox = get_x(), oy = get_y();
                const Overlap o = overlap(*region);
                // The border belongs to the copy on each side where the region reaches the tile's
                // edge. A region over the whole tile gives c0 = -1 and c1 = t + 1, that is t + 2
                // samples per row; one that begins inside starts at its own first pixel. c1 and r1
                // are exclusive.
                const int c0 = region->x <= ox ? -1 : o.x0;
                const int c1 = int64_t(region->x) + region->z >= ox + t ? t + 1 : o.x0 + std::max(0, o.w);
                const int r0 = region->y <= oy ? -1 : o.y0;
                const int r1 = int64_t(region->y) + region->w >= oy + t ? t + 1 : o.y0 + std::max(0, o.h);
                const size_t b = bytes();
                unsigned char* data = get_data();
                for (int r = r0; r < r1 && c1 > c0; ++r) {
                    const size_t at = size_t(get_pixel_index(c0 + 1, r + 1)) * b;
                    std::memcpy(data + at, from->get_data() + at, size_t(c1 - c0) * b);
                }
            }
        } else {
            fill_region_color(*region, from->m_value);
        }
    } else if (buffered) {
        // The whole buffer is overwritten at once, so no initial contents are asked for. The flag
        // is cleared only after the copy.
        if (ensure_buffer(false)) std::memcpy(get_data(), from->get_data(), get_memory_size());
        m_uniform.store(false, std::memory_order_release);
    } else {
        m_uniform.store(true, std::memory_order_release);
    }
    m_value = from->m_value;
    m_dirty_pixel_count = from->m_dirty_pixel_count;
}

// Replaces the count rather than adding to it: only the pixels of the region inside this tile are
// awaited from now on, and none when the region misses it.
void ImageMapTile::reset_dirtiness_count(const RUzuzVec4<int>& region)
{
    const Overlap o = overlap(region);
    m_dirty_pixel_count = std::max(0, o.w) * std::max(0, o.h);
}

// ---- uniformity ------------------------------------------------------------

bool ImageMapTile::check_uniformity()
{
    // False for a tile that is already uniform, so true means that this call collapsed it. The
    // border takes part in the scan: one differing border sample keeps the buffer.
    if (is_uniform() || !has_data_buffer()) return false;
    const int line = static_cast<int>(get_line_size());
    float value;
    if (!scan_uniform_of(get_bit_depth(), get_bit_type(), get_data(), line, 0, line, 0, line, value)) return false;
    m_value = value;
    m_uniform.store(true, std::memory_order_release);
    free_buffer();
    return true;
}

// Scans only the t x t pixels, which start at row and column 1 of the bordered grid. Border
// samples that differ do not stop the collapse and are lost with the buffer; lookups that would
// have met them get m_value from then on.
bool ImageMapTile::check_uniformity_interior()
{
    if (is_uniform() || !has_data_buffer()) return false;
    const int t = static_cast<int>(tile_size());
    float value;
    if (!scan_uniform_of(get_bit_depth(), get_bit_type(), get_data(), t + 2, 1, t, 1, t, value)) return false;
    m_value = value;
    m_uniform.store(true, std::memory_order_release);
    free_buffer();
    return true;
}
