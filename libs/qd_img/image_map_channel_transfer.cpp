// Pixel transfer of a channel: buffers in and out, copies, fills, blits.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_map_tile_tree.h"
#include "qd_img/image_tile_factory.h"
#include "qd_img/private/image_channel_util.h"

using qd_img_detail::floor_div;
using qd_img_detail::floor_mod;

namespace {

// A zeroed block the caller frees with ImageMapChannel::release_buffer; null
// when it cannot be had.
void* zeroed(const uint64_t& bytes)
{
    // A request for zero bytes gives null, and so does one that size_t cannot hold, so the cast on
    // the next line never cuts the count short. The block comes back zeroed, and the readers below
    // rely on that for pixels that have no tile.
    if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
    return std::calloc(static_cast<size_t>(bytes), 1);
}

// The depth alone is not enough for the test, because 32-bit integers share it. When this holds,
// samples can be moved as raw floats with no conversion.
bool is_float32(const ImageMapChannel& channel)
{
    return channel.get_bit_depth() == ImagePixel::BIT_DEPTH_32 && channel.get_bit_type() == ImagePixel::BIT_TYPE_FLOAT;
}

} // namespace

// ---- writing buffers ----------------------------------------------------------

void ImageMapChannel::fill_tiles(const unsigned char* data, const RUzuzVec4<int>& region, bool with_edges)
{
    // Works in three stages: make the tiles, copy the pixels row run by row run along with the
    // one-pixel borders that neighbouring tiles share, then settle the uniform flags and the
    // bounding box. The data is packed, w samples to a row, already in this channel's format.
    const int64_t w = region.z, h = region.w;
    if (!data || w <= 0 || h <= 0) return;
    const int ts = static_cast<int>(get_tile_size());
    // The bit depth is used directly as the number of bytes per sample, here and in the other
    // methods that compute offsets.
    const size_t b = static_cast<size_t>(m_bit_depth);
    // A tile buffer has a border of one sample on every side, so a buffer row is ts + 2 samples
    // long and pixel (lx, ly) of the tile sits at column lx + 1, row ly + 1. With ts = 64 a row
    // has 66 samples, and pixel (0, 0) is sample 67.
    const size_t line = size_t(ts) + 2;
    CoreVector<ImageMapTileHandle> list;
    // The tiles must exist before the walk, which looks them up one by one. The list is kept for
    // the closing pass over the uniform flags.
    create_tiles(region, &list, 0.0f);
    ImageTileFactory* factory = ImageTileFactory::get_factory();
    const ImagePixel::RepeatMode u_mode = m_image->get_u_repeat_mode(), v_mode = m_image->get_v_repeat_mode();

    // The tile of a pixel by the tree, given a buffer when it has none.
    auto buffered_tile = [&](const int& x, const int& y) -> ImageMapTile* {
        // An index at or past the tile count means that no tile covers the pixel. Null is returned
        // then, and also when the tile still has no buffer after the request, so callers test the
        // pointer before copying a border.
        const unsigned index = get_tile_index(x, y);
        if (index >= m_tiles.get_count()) return nullptr;
        ImageMapTile* tile = m_tiles[index];
        factory->allocate_tile_buffer(tile, true);
        return tile->has_data_buffer() ? tile : nullptr;
    };
    // The row here is a buffer row: 0 is the top border, 1 to ts are the tile's own rows, and ts +
    // 1 is the bottom border.
    auto row_of = [&](ImageMapTile* tile, const int& row) { return tile->get_data() + size_t(row) * line * b; };
    auto source = [&](const int64_t& row, const int64_t& column) { return data + size_t(row * w + column) * b; };

    ImageMapTileHandle hint;
    const int64_t total = w * h;
    // p counts region pixels row by row, and a step covers the part of one row that lies in one
    // tile. With ts = 64, region.x = 0 and w = 100, the first row takes a step of 64 and then one
    // of 36, which brings p to 100, the start of the second row.
    for (int64_t p = 0; p < total;) {
        const int64_t d = p % w, e = p / w;
        const int X = static_cast<int>(region.x + d), Y = static_cast<int>(region.y + e);
        ImageMapTileHandle handle = get_tile(X, Y, &hint, true);
        // floor_mod keeps the place inside the tile between 0 and ts - 1 for negative coordinates
        // too: with ts = 64, pixel -1 is at 63, where the plain remainder would give -1.
        const int lx = floor_mod(X, ts), ly = floor_mod(Y, ts);
        if (!handle.has_object()) {
            if (CoreLogHandler::s_main_log_handler.admits(CoreLogHandler::LEVEL_WARNING))
                CoreLogHandler::s_main_log_handler.log(
                    CoreLogHandler::LEVEL_WARNING,
                    CoreLogStream() << "Tile missing to load image, position : " << static_cast<long long>(d) << " , "
                                    << static_cast<long long>(e) << "\n");
            p += std::min<int64_t>(ts, w - d);
            continue;
        }
        hint = handle;
        ImageMapTile* tile = handle.get_object();
        // A uniform tile keeps its value where the region does not reach.
        factory->allocate_tile_buffer(tile, true);
        // Without a buffer there is nowhere to write, so this run is passed over and the walk goes
        // on with the next tile.
        if (!tile->has_data_buffer()) {
            p += std::min<int64_t>(ts - lx, w - d);
            continue;
        }
        unsigned char* row = row_of(tile, ly + 1);
        // The run is widened by one source pixel on both sides where the region has one, which
        // fills this tile's left and right borders in the same copy. With ts = 64, lx = 0, d = 64
        // and w = 200 it takes columns 63 to 128, which is 66 samples, a full buffer row starting
        // at column 0.
        const int64_t i0 = std::max<int64_t>(d - 1, 0), i1 = std::min<int64_t>(d + ts - lx, w - 1);
        std::memcpy(row + size_t(lx + 1 + (i0 - d)) * b, source(e, i0), size_t(i1 - i0 + 1) * b);
        int64_t run0 = lx + 1 + (i0 - d), run1 = lx + 1 + (i1 - d);  // buffer columns written
        const bool ends_row = d + ts - lx >= w;
        if (with_edges) {
            // The first column has no source pixel to its left, so the cell before it is set by
            // the horizontal repeat mode: the row's last pixel when periodic, its first when
            // clamped, zero otherwise.
            if (d == 0) {
                unsigned char* at = row + size_t(lx) * b;
                if (u_mode == ImagePixel::REPEAT_MODE_PERIODIC)
                    std::memcpy(at, source(e, w - 1), b);
                else if (u_mode == ImagePixel::REPEAT_MODE_CLAMP)
                    std::memcpy(at, source(e, 0), b);
                else
                    std::memset(at, 0, b);
                // The wrapped cell joins the written run, so the vertical edge copies below carry
                // it along and fill the corner as well.
                if (u_mode == ImagePixel::REPEAT_MODE_PERIODIC) run0 = lx;
            }
            if (ends_row) {
                // The cell just after the region's last column. With lx = 0, d = 64 and w = 100
                // the run ends at buffer column 36 and this is column 37.
                const int64_t after = lx + 1 + (w - d);
                unsigned char* at = row + size_t(after) * b;
                if (u_mode == ImagePixel::REPEAT_MODE_PERIODIC)
                    std::memcpy(at, source(e, 0), b);
                else if (u_mode == ImagePixel::REPEAT_MODE_CLAMP)
                    std::memcpy(at, source(e, w - 1), b);
                else
                    std::memset(at, 0, b);
                if (u_mode == ImagePixel::REPEAT_MODE_PERIODIC) run1 = after;
            }
        }
        // Rows next to this tile's first and last rows live in the tiles above and below.
        if (ly == 0 && e > 0)
            if (ImageMapTile* above = buffered_tile(X, Y - 1)) std::memcpy(row_of(above, ts + 1), row_of(tile, 1), line * b);
        // The tile below keeps a copy of this tile's last row as its top border. Whole buffer rows
        // are copied, side borders included, so this has to come after the horizontal edges are
        // written. The test on e keeps it to rows that have a successor in the region.
        if (ly == ts - 1 && e < h - 1)
            if (ImageMapTile* below = buffered_tile(X, Y + 1)) std::memcpy(row_of(below, 0), row_of(tile, ts), line * b);
        if (with_edges) {
            // The run covers just the buffer columns written for this row, so a tile that the
            // region covers in part keeps its other columns.
            const size_t run_bytes = size_t(run1 - run0 + 1) * b;
            const size_t run_at = size_t(run0) * b;
            // The region's first row also feeds the row outside it. When periodic, it goes under
            // the region's last row: that row is at buffer row ly + 1 of its tile, so the copy
            // lands at ly + 2.
            if (e == 0) {
                if (v_mode == ImagePixel::REPEAT_MODE_PERIODIC) {
                    const int last_y = static_cast<int>(region.y + h - 1);
                    if (ImageMapTile* other = buffered_tile(X, last_y))
                        std::memcpy(row_of(other, floor_mod(last_y, ts) + 2) + run_at, row + run_at, run_bytes);
                } else if (v_mode == ImagePixel::REPEAT_MODE_CLAMP) {
                    std::memcpy(row_of(tile, ly) + run_at, row + run_at, run_bytes);
                } else {
                    // With neither repeat mode, the outside row reads as zero along the run.
                    std::memset(row_of(tile, ly) + run_at, 0, run_bytes);
                }
            }
            // The mirror case: the last row goes above the first one when periodic, and under
            // itself when clamped. Both this block and the one above run for a region that is one
            // row high.
            if (e == h - 1) {
                if (v_mode == ImagePixel::REPEAT_MODE_PERIODIC) {
                    if (ImageMapTile* other = buffered_tile(X, region.y))
                        std::memcpy(row_of(other, floor_mod(region.y, ts)) + run_at, row + run_at, run_bytes);
                } else if (v_mode == ImagePixel::REPEAT_MODE_CLAMP) {
                    std::memcpy(row_of(tile, ly + 2) + run_at, row + run_at, run_bytes);
                } else {
                    std::memset(row_of(tile, ly + 2) + run_at, 0, run_bytes);
                }
            }
        }
        // The step ends at the tile's right side or at the region's, whichever comes first, so a
        // run never spans two tiles or two rows.
        p += std::min<int64_t>(ts - lx, w - d);
    }
    // The flags are settled after all the copies, because borders are also written into tiles
    // other than the one being walked.
    const bool check = m_image->get_auto_check_uniformity();
    for (ImageMapTileHandle& handle : list) {
        ImageMapTile* tile = handle.get_object();
        // The tile counts as having no dirty pixels from here on, which is what lets
        // fill_clean_data take it as a source.
        tile->set_dirty_pixel_count(0);
        if (check)
            tile->check_uniformity();
        else if (tile->has_data_buffer())
            tile->m_uniform.store(false, std::memory_order_release);
    }
    // This method holds the lock just for the bounding box; the sample copies above run without
    // it.
    m_lock.lock(SysThreadLockBase::DURATION_SHORT);
    add_to_bounding_box(region);
    m_lock.unlock();
}

// Takes packed floats. A float channel gets them as they are, through the byte overload; other
// formats go through a temporary buffer in the channel's own format, which is released before
// returning. If that buffer cannot be had, the tiles stay as they were.
void ImageMapChannel::fill_tiles(const float* data, const RUzuzVec4<int>& region, bool with_edges)
{
    if (!data || region.z <= 0 || region.w <= 0) return;
    if (is_float32(*this)) {
        fill_tiles(reinterpret_cast<const unsigned char*>(data), region, with_edges);
        return;
    }
    // The product is taken in 64 bits, since width times height may not fit an int.
    const uint64_t count = uint64_t(region.z) * uint64_t(region.w);
    unsigned char* native = static_cast<unsigned char*>(zeroed(count * static_cast<unsigned>(m_bit_depth)));
    if (!native) return;
    convert_buffer(data, native, region);
    fill_tiles(native, region, with_edges);
    release_buffer(native);
}

// Converts sample by sample in packed order, so the region gives the count alone and its position
// plays no part. The destination must have room for width times height samples of this channel's
// depth.
void ImageMapChannel::convert_buffer(const float* source, unsigned char* destination, const RUzuzVec4<int>& region) const
{
    if (!source || !destination || region.z <= 0 || region.w <= 0) return;
    const uint64_t count = uint64_t(region.z) * uint64_t(region.w);
    const size_t b = static_cast<size_t>(m_bit_depth);
    for (uint64_t i = 0; i < count; ++i)
        ImageMapTile::convert_color(destination + size_t(i) * b, source[i], m_bit_depth, m_bit_type);
}

// ---- reading buffers ----------------------------------------------------------

unsigned char* ImageMapChannel::create_buffer(ImageMapCtx&, const int& x, const int& y, const unsigned& width,
                                              const unsigned& height, unsigned char* buffer) const
{
    // Gives packed samples in the channel's own format. With a null buffer a new one is made, and
    // the caller must release it; a buffer passed in must hold width times height times the sample
    // size, and is returned.
    if (width == 0 || height == 0) return nullptr;
    const size_t b = static_cast<size_t>(m_bit_depth);
    const uint64_t bytes = uint64_t(width) * height * b;
    // Either way the buffer starts as zeros, so pixels that no tile covers read as zero.
    if (!buffer) buffer = static_cast<unsigned char*>(zeroed(bytes));
    else std::memset(buffer, 0, static_cast<size_t>(bytes));
    if (!buffer) return nullptr;
    const int64_t ts = get_tile_size();
    const size_t line = size_t(ts) + 2;
    ImageMapTileHandle previous;
    for (uint64_t r = 0; r < height; ++r) {
        const int Y = static_cast<int>(y + int64_t(r));
        unsigned char* out = buffer + size_t(r * width) * b;
        for (int64_t X = x; X < int64_t(x) + width;) {
            ImageMapTileHandle tile;
            // Runs next to each other, or in the same column of the next row, often fall in the
            // same tile, so the last one found is tried before the tree is searched.
            if (previous.has_object() && contains(*previous.get_object(), static_cast<int>(X), Y))
                tile = previous;
            else {
                const unsigned index = get_tile_index(static_cast<int>(X), Y);
                if (index < m_tiles.get_count()) tile = ImageMapTileHandle(m_tiles[index]);
            }
            if (!tile.has_object()) {
                // Goes on at the next tile boundary, or at the end of the row if that is nearer.
                // The division has to round down: with ts = 64 and X = -5 it gives -1, so the next
                // X is 0, while rounding toward zero would give 64 and pass over a whole tile.
                X = std::min<int64_t>((floor_div(static_cast<int>(X), static_cast<int>(ts)) + int64_t(1)) * ts,
                                      int64_t(x) + width);
                continue;
            }
            previous = tile;
            const int64_t end = std::min<int64_t>(tile->get_x() + ts, int64_t(x) + width);
            unsigned char* at = out + size_t(X - x) * b;
            const size_t n = size_t(end - X);
            // A tile without a buffer is read like a uniform one. Its value is converted once and
            // then repeated over the run.
            if (tile->is_uniform() || !tile->has_data_buffer()) {
                tile->convert_color(at, tile->get_uniform_value());
                tile->repeat_sample(at, static_cast<unsigned>(n));
            } else {
                const int lx = static_cast<int>(X - tile->get_x()), ly = static_cast<int>(Y - tile->get_y());
                // One row and one column are added to get past the border. With ts = 64, lx = 3
                // and ly = 2 the sample index is 3 * 66 + 4 = 202.
                std::memcpy(at, tile->get_data() + (size_t(ly + 1) * line + size_t(lx) + 1) * b, n * b);
            }
            X = end;
        }
    }
    return buffer;
}

unsigned char* ImageMapChannel::create_buffer(ImageMapCtx& ctx, const RUzuzVec4<int>& region,
                                              unsigned char* buffer) const
{
    // The sizes are tested while still signed: a width of -1 cast to unsigned would ask for
    // 4294967295 columns.
    if (region.z <= 0 || region.w <= 0) return nullptr;
    return create_buffer(ctx, region.x, region.y, static_cast<unsigned>(region.z), static_cast<unsigned>(region.w),
                         buffer);
}

unsigned char* ImageMapChannel::create_buffer(const int& x, const int& y, const unsigned& width,
                                              const unsigned& height) const
{
    // A context is made just for this call, because the method that does the work takes one. The
    // returned buffer is new, and the caller must release it.
    const short none = -1;  // the read needs no float buffers
    ImageMapCtx ctx(*m_image, RUzuzVec4<int>(), 1, &none);
    return create_buffer(ctx, x, y, width, height, nullptr);
}

// Reads one pixel by its place in the tile, with 0 as the first row and column. The caller has to
// pass a place inside the tile.
float ImageMapChannel::read_local(const ImageMapTile& tile, const int& lx, const int& ly) const
{
    if (tile.is_uniform() || !tile.has_data_buffer()) return tile.get_uniform_value();
    if (is_float32(*this)) {
        // Float samples are taken as they are stored.
        float value;
        // get_pixel_index is given buffer coordinates, hence the + 1 for the border, while
        // get_color below takes the place without it. The copy through memcpy reads a float from
        // byte storage without alignment or aliasing trouble.
        std::memcpy(&value, tile.get_data() + size_t(tile.get_pixel_index(lx + 1, ly + 1)) * 4, 4);
        return value;
    }
    return tile.get_color(lx, ly, false);
}

float* ImageMapChannel::create_float_buffer(ImageEvalContext* ctx, const int& x, const int& y, const unsigned& width,
                                            const unsigned& height, float* buffer) const
{
    // Gives packed floats whatever the storage format. Unlike create_buffer it does not clear a
    // buffer passed in, so a caller who wants zeros where tiles are missing must clear it first; a
    // buffer made here starts as zeros.
    if (width == 0 || height == 0) return nullptr;
    if (!buffer) buffer = static_cast<float*>(zeroed(uint64_t(width) * height * sizeof(float)));
    if (!buffer) return nullptr;
    const int64_t ts = get_tile_size();
    const size_t line = size_t(ts) + 2;
    const bool four_bytes = m_bit_depth == ImagePixel::BIT_DEPTH_32;
    const bool floats = is_float32(*this);
    ImageMapTileHandle previous;
    // With a context the lookup goes through it; without one, the last tile found is tried first
    // and then this channel's own tree. An empty handle means that no tile covers the pixel.
    auto tile_at = [&](const int& X, const int& Y) {
        if (ctx) return get_tile(*ctx, X, Y);
        if (previous.has_object() && contains(*previous.get_object(), X, Y)) return previous;
        const unsigned index = get_tile_index(X, Y);
        return index < m_tiles.get_count() ? ImageMapTileHandle(m_tiles[index]) : ImageMapTileHandle();
    };
    for (uint64_t r = 0; r < height; ++r) {
        const int Y = static_cast<int>(y + int64_t(r));
        float* out = buffer + size_t(r * width);
        for (int64_t X = x; X < int64_t(x) + width;) {
            ImageMapTileHandle tile = tile_at(static_cast<int>(X), Y);
            if (!tile.has_object()) {
                // Pixels without a tile keep what the buffer held.
                X = four_bytes ? std::min<int64_t>(
                                     (floor_div(static_cast<int>(X), static_cast<int>(ts)) + int64_t(1)) * ts,
                                     int64_t(x) + width)
                               : X + 1;
                continue;
            }
            previous = tile;
            const int64_t end = std::min<int64_t>(tile->get_x() + ts, int64_t(x) + width);
            float* at = out + (X - x);
            const size_t n = size_t(end - X);
            // The uniform value is already a float, so it needs no conversion for any storage
            // format.
            if (tile->is_uniform() || !tile->has_data_buffer()) {
                std::fill(at, at + n, tile->get_uniform_value());
            } else if (floats) {
                const int lx = static_cast<int>(X - tile->get_x()), ly = static_cast<int>(Y - tile->get_y());
                // Stored floats are copied a run at a time. The offset is in samples past the
                // border, times four bytes each.
                std::memcpy(at, tile->get_data() + (size_t(ly + 1) * line + size_t(lx) + 1) * 4, n * 4);
            } else {
                // 32-bit integers convert as every read does; narrower samples too.
                const int lx = static_cast<int>(X - tile->get_x()), ly = static_cast<int>(Y - tile->get_y());
                for (size_t i = 0; i < n; ++i) at[i] = tile->get_color(lx + static_cast<int>(i), ly, false);
            }
            X = end;
        }
    }
    return buffer;
}

float* ImageMapChannel::create_float_buffer(ImageEvalContext* ctx, const RUzuzVec4<int>& region, float* buffer) const
{
    // Empty and negative sizes are turned away before the casts to unsigned, which would make huge
    // counts of them.
    if (region.z <= 0 || region.w <= 0) return nullptr;
    return create_float_buffer(ctx, region.x, region.y, static_cast<unsigned>(region.z), static_cast<unsigned>(region.w),
                               buffer);
}

namespace {

// Which source line (column or row) each buffer line reads, or -1; and the
// first and last buffer lines read. Filter windows are small: their lines
// stay in the map itself.
struct AxisMap {
    // Up to this many lines the map uses the array inside the object, so a small window costs no
    // heap allocation.
    static constexpr int64_t INLINE = 32;
    int64_t inline_lines[INLINE];
    std::vector<int64_t> more;
    // Points at the inline array or at the vector's data, and readers go through this pointer
    // alone.
    int64_t* source = inline_lines;
    int64_t first = -1, last = -1;

    explicit AxisMap(const int64_t& length)
    {
        // All lines start as -1, so a line that map_axis does not set counts as having no source.
        // The max keeps the fill valid for a negative length.
        if (length > INLINE) {
            more.assign(size_t(length), -1);
            source = more.data();
        } else {
            std::fill(inline_lines, inline_lines + std::max<int64_t>(length, 0), -1);
        }
    }
    // Copying is ruled out because source may point into the object itself: a copied pointer would
    // still refer to the first object's array.
    AxisMap(const AxisMap&) = delete;
    AxisMap& operator=(const AxisMap&) = delete;
};

// Fills the map for one axis: the buffer starts at pixel start, and the data window covers dl
// lines from d0. Clamping only places the lines that exist; the caller spreads the outermost ones
// afterwards, with the help of first and last.
void map_axis(AxisMap& map, const int64_t& start, const int64_t& length, const int64_t& d0, const int64_t& dl,
              const ImagePixel::RepeatMode& mode)
{
    if (length <= 0) return;
    if (mode == ImagePixel::REPEAT_MODE_PERIODIC) {
        // A window of no pixels repeats nothing: every value stays zero.
        if (dl <= 0) return;
        for (int64_t i = 0; i < length; ++i) {
            // The remainder is negative for pixels before the window, so dl is added back. With d0
            // = 0, dl = 10 and start = -2, the first four buffer lines read 8, 9, 0 and 1.
            const int64_t m = (start + i - d0) % dl;
            map.source[i] = (m < 0 ? m + dl : m) + d0;
        }
        map.first = 0;
        map.last = length - 1;
        return;
    }
    // With a window of 0 to 9, a clamped region of length 4 at 15 moves to 9, so its first line
    // reads 9 and the rest stay -1. One at -8 moves to -3, so its last line reads 0. This leaves
    // at least one real line to spread over the others.
    int64_t s = start;
    if (mode == ImagePixel::REPEAT_MODE_CLAMP && dl > 0) {
        // A region beside the window is moved to touch it.
        if (s >= d0 + dl) s = d0 + dl - 1;
        else if (s + length - 1 < d0) s = d0 - length + 1;
    }
    // Lines outside the window keep -1. The ones inside form one unbroken stretch, from first to
    // last.
    for (int64_t i = 0; i < length; ++i) {
        const int64_t v = s + i;
        if (v >= d0 && v < d0 + dl) {
            map.source[i] = v;
            if (map.first < 0) map.first = i;
            map.last = i;
        }
    }
}

// A sample of one storage format as a float, as the tile's own reads give it.
template <class Sample, float (*convert)(const Sample&)>
float sample_value(const unsigned char* data, const size_t& index)
{
    // The index counts samples, not bytes, so the size of Sample must equal the channel's sample
    // size. memcpy is used because the data is a plain byte buffer.
    Sample s;
    std::memcpy(&s, data + index * sizeof(Sample), sizeof(Sample));
    return convert(s);
}
float float_value(const unsigned char* data, const size_t& index)
{
    float s;
    std::memcpy(&s, data + index * sizeof(float), sizeof(float));
    return s;
}
// A sample is one byte here, so it is indexed directly.
float int8_value(const unsigned char* data, const size_t& index)
{
    return ImagePixel::from_int8(data[index]);
}

} // namespace

template <class Value>
void ImageMapChannel::read_window(ImageEvalContext& ctx, const int64_t* columns, const int64_t* rows, const int64_t& w,
                                  const int64_t& h, float* buffer, const unsigned& count, Value value) const
{
    // Fills buffer from the two line maps: cell (i, j) takes pixel (columns[i], rows[j]). Cells
    // whose column or row is negative, or whose tile is missing, are not written, so the caller
    // must have set them beforehand.
    const int64_t ts = get_tile_size();
    const size_t line = size_t(ts) + 2;
    // The tile of the last read, as the context's cache would give it again.
    const ImageMapTile* tile = nullptr;
    // Null stands for a tile read by its uniform value. That choice is made once per tile change
    // instead of once per pixel.
    const unsigned char* data = nullptr;
    float uniform = 0.0f;
    int64_t tx = 0, ty = 0;
    for (int64_t j = 0; j < h; ++j) {
        const int64_t sy = rows[j];
        if (sy < 0) continue;
        for (int64_t i = 0; i < w; ++i) {
            const int64_t sx = columns[i];
            if (sx < 0) continue;
            // The tile is looked up again only when the pixel leaves the current one. Periodic
            // maps jump back at the wrap, so both sides of the tile are tested on both axes.
            if (!tile || sx < tx || sx >= tx + ts || sy < ty || sy >= ty + ts) {
                tile = get_tile(ctx, static_cast<int>(sx), static_cast<int>(sy)).get_object();
                // The tile pointer stays null after a miss, so the next pixel asks again instead
                // of using the bounds of an earlier tile.
                if (!tile) continue;
                tx = tile->get_x(), ty = tile->get_y();
                data = tile->is_uniform() || !tile->has_data_buffer() ? nullptr : tile->get_data();
                uniform = tile->get_uniform_value();
            }
            // The place is computed in 64 bits and checked against count, since the buffer may be
            // smaller than width times height.
            const uint64_t at = uint64_t(j) * uint64_t(w) + uint64_t(i);
            if (at >= count) continue;
            buffer[at] = data ? value(data, size_t(sy - ty + 1) * line + size_t(sx - tx) + 1) : uniform;
        }
    }
}

void ImageMapChannel::create_float_buffer(ImageEvalContext& ctx, const RUzuzVec4<int>& region, float* buffer,
                                          unsigned count, const ImagePixel::RepeatMode& u_mode,
                                          const ImagePixel::RepeatMode& v_mode) const
{
    if (!buffer) return;
    // Everything starts as zero, and that is what remains where no data reaches, so the early
    // returns below leave a valid, empty result.
    std::fill(buffer, buffer + count, 0.0f);
    const int64_t w = region.z, h = region.w;
    if (w <= 0 || h <= 0) return;
    const ImageEvalContext::WindowList& windows = ctx.get_data_windows();
    // Without a data window for the current level there is nothing to read or repeat.
    if (ctx.get_current_level() >= windows.get_count() || !windows[ctx.get_current_level()]) return;
    const RUzuzVec4<int>& D = *windows[ctx.get_current_level()];
    // The axes are mapped apart from each other, since each may have its own repeat mode. Pixels
    // are read first through these maps; clamped columns are spread next, and clamped rows last.
    AxisMap columns(w), rows(h);
    map_axis(columns, region.x, w, D.x, D.z, u_mode);
    map_axis(rows, region.y, h, D.y, D.w, v_mode);
    auto put = [&](const int64_t& i, const int64_t& j, const float& value) {
        const uint64_t at = uint64_t(j) * uint64_t(w) + uint64_t(i);
        if (at < count) buffer[at] = value;
    };
    // Cells past the end of the buffer read as zero, the counterpart of put, which ignores them.
    auto get = [&](const int64_t& i, const int64_t& j) {
        const uint64_t at = uint64_t(j) * uint64_t(w) + uint64_t(i);
        return at < count ? buffer[at] : 0.0f;
    };
    // One read per storage format; a format without reads gives zeros.
    using P = ImagePixel;
    if (m_bit_depth == P::BIT_DEPTH_32 && m_bit_type == P::BIT_TYPE_FLOAT)
        read_window(ctx, columns.source, rows.source, w, h, buffer, count, float_value);
    else if (m_bit_depth == P::BIT_DEPTH_16 && m_bit_type == P::BIT_TYPE_FLOAT)
        read_window(ctx, columns.source, rows.source, w, h, buffer, count, sample_value<uint16_t, P::from_half>);
    else if (m_bit_depth == P::BIT_DEPTH_8 && m_bit_type == P::BIT_TYPE_INT)
        read_window(ctx, columns.source, rows.source, w, h, buffer, count, int8_value);
    else if (m_bit_depth == P::BIT_DEPTH_16 && m_bit_type == P::BIT_TYPE_INT)
        read_window(ctx, columns.source, rows.source, w, h, buffer, count, sample_value<uint16_t, P::from_int16>);
    else if (m_bit_depth == P::BIT_DEPTH_32 && m_bit_type == P::BIT_TYPE_INT)
        read_window(ctx, columns.source, rows.source, w, h, buffer, count, sample_value<int32_t, P::from_int32>);
    else
        read_window(ctx, columns.source, rows.source, w, h, buffer, count,
                    [](const unsigned char*, const size_t&) { return 0.0f; });
    // Columns come before rows, because the row pass copies the cells spread here and so fills the
    // corners. With w = 6, first = 2 and last = 4, columns 0 and 1 take column 2, and column 5
    // takes column 4.
    if (u_mode == ImagePixel::REPEAT_MODE_CLAMP && columns.first >= 0)
        for (int64_t j = 0; j < h; ++j) {
            // A row without a source holds nothing to spread yet; the row pass fills it if the
            // vertical mode clamps.
            if (rows.source[j] < 0) continue;
            const float first = get(columns.first, j), last = get(columns.last, j);
            for (int64_t i = 0; i < columns.first; ++i) put(i, j, first);
            for (int64_t i = columns.last + 1; i < w; ++i) put(i, j, last);
        }
    if (v_mode == ImagePixel::REPEAT_MODE_CLAMP && rows.first >= 0) {
        // Without horizontal repeat only the mapped columns are copied, and those beside the
        // window stay zero. If no column is mapped, c0 is 0 and c1 is -1, so the copy loop does
        // nothing.
        const int64_t c0 = u_mode == ImagePixel::REPEAT_MODE_NONE ? std::max<int64_t>(columns.first, 0) : 0;
        const int64_t c1 = u_mode == ImagePixel::REPEAT_MODE_NONE ? columns.last : w - 1;
        for (int64_t j = 0; j < h; ++j) {
            // Rows before the mapped stretch copy its first row, and rows after it copy its last.
            // With first = 1, last = 3 and h = 5, row 0 copies row 1 and row 4 copies row 3; rows
            // 1 to 3 give -1 and are passed over.
            const int64_t from = j < rows.first ? rows.first : j > rows.last ? rows.last : -1;
            if (from < 0) continue;
            for (int64_t i = c0; i <= c1; ++i) put(i, j, get(i, from));
        }
    }
}

void ImageMapChannel::prefetch(ImageEvalContext& ctx, const RUzuzVec4<int>& region,
                               const RUzuzVec4<int>& data_window) const
{
    // Only the part of the region inside the data window is worth loading. The ends are computed
    // in 64 bits, so position plus size cannot overflow an int.
    const int64_t x0 = std::max<int64_t>(region.x, data_window.x), y0 = std::max<int64_t>(region.y, data_window.y);
    const int64_t x1 = std::min<int64_t>(int64_t(region.x) + region.z, int64_t(data_window.x) + data_window.z);
    const int64_t y1 = std::min<int64_t>(int64_t(region.y) + region.w, int64_t(data_window.y) + data_window.w);
    if (x0 >= x1 || y0 >= y1) return;
    const int64_t ts = get_tile_size();
    if (ts <= 0) return;
    const size_t b = size_t(m_bit_depth), line = size_t(ts) + 2;
    // The start of the tile that holds the first pixel. With x0 = 70, x1 = 200 and ts = 64 it is
    // 64; the last tile starts at (199 - 64) / 64 * 64 + 64 = 192, and the loop visits 192, 128
    // and 64.
    const int64_t first_x = floor_div(static_cast<int>(x0), static_cast<int>(ts)) * ts;
    const int64_t first_y = floor_div(static_cast<int>(y0), static_cast<int>(ts)) * ts;
    // Tile by tile, the first last: the read that follows finds it in the context's cache.
    for (int64_t ty = (y1 - 1 - first_y) / ts * ts + first_y; ty >= first_y; ty -= ts)
        for (int64_t tx = (x1 - 1 - first_x) / ts * ts + first_x; tx >= first_x; tx -= ts) {
            const ImageMapTile* tile =
                get_tile(ctx, static_cast<int>(std::max(x0, tx)), static_cast<int>(std::max(y0, ty))).get_object();
            // Such tiles are read by their uniform value, so there are no samples to bring in.
            if (!tile || tile->is_uniform() || !tile->has_data_buffer()) continue;
            const unsigned char* data = tile->get_data();
            // First and last wanted columns in the tile, both included. Only the two ends of a row
            // are hinted; the hints change no values, just when memory is loaded.
            const int64_t c0 = std::max(x0, tx) - tx, c1 = std::min(x1, tx + ts) - 1 - tx;
            for (int64_t y = std::max(y0, ty); y < std::min(y1, ty + ts); ++y) {
                const unsigned char* row = data + (size_t(y - ty + 1) * line + 1) * b;
                __builtin_prefetch(row + size_t(c0) * b);
                __builtin_prefetch(row + size_t(c1) * b);
            }
        }
}

void ImageMapChannel::create_float_buffer_with_border(ImageEvalContext* ctx, const RUzuzVec4<int>& region,
                                                      float* buffer) const
{
    // The buffer must hold (w + 2) * (h + 2) floats: the region with a border of one pixel around
    // it.
    const int64_t w = region.z, h = region.w;
    if (!buffer || w <= 0 || h <= 0) return;
    const int64_t W = w + 2;
    // Cells that get no pixel below, such as those without a tile, stay zero.
    std::fill(buffer, buffer + size_t(W * (h + 2)), 0.0f);
    RUzuzVec4<int> part = region;
    // Where the context has a visible window for the current level, only the part of the region
    // inside it is read; otherwise the whole region is. The level is checked against the list
    // before it is used as an index.
    if (ctx && ctx->get_current_level() < ctx->get_visible_windows().get_count() &&
        ctx->get_visible_windows()[ctx->get_current_level()]) {
        const RUzuzVec4<int>& V = *ctx->get_visible_windows()[ctx->get_current_level()];
        const int64_t x0 = std::max<int64_t>(region.x, V.x), y0 = std::max<int64_t>(region.y, V.y);
        const int64_t x1 = std::min<int64_t>(int64_t(region.x) + w, int64_t(V.x) + V.z);
        const int64_t y1 = std::min<int64_t>(int64_t(region.y) + h, int64_t(V.y) + V.w);
        part = RUzuzVec4<int>(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(std::max<int64_t>(0, x1 - x0)),
                              static_cast<int>(std::max<int64_t>(0, y1 - y0)));
    }
    for (int64_t j = 0; j < part.w; ++j)
        for (int64_t i = 0; i < part.z; ++i) {
            const int X = static_cast<int>(part.x + i), Y = static_cast<int>(part.y + j);
            ImageMapTileHandle tile = ctx ? get_tile(*ctx, X, Y) : get_tile(X, Y, nullptr, false);
            if (!tile.has_object()) continue;
            buffer[size_t((j + 1) * W + i + 1)] = read_local(*tile.get_object(), X - tile->get_x(), Y - tile->get_y());
        }
    // The side cells repeat their neighbour in the row: with w = 4 a row has 6 cells, cell 0 takes
    // cell 1 and cell 5 takes cell 4.
    for (int64_t j = 1; j <= h; ++j) {
        buffer[size_t(j * W)] = buffer[size_t(j * W + 1)];
        buffer[size_t(j * W + w + 1)] = buffer[size_t(j * W + w)];
    }
    // Whole rows are copied, side cells included, which sets the four corners too. This must
    // therefore come after the loop above.
    std::memcpy(buffer, buffer + W, size_t(W) * sizeof(float));
    std::memcpy(buffer + (h + 1) * W, buffer + h * W, size_t(W) * sizeof(float));
}

// ---- copies and fills ---------------------------------------------------------

bool ImageMapChannel::copy_from(const ImageMapChannel& source, const RUzuzVec4<int>* region, const bool& keep_name)
{
    // Copying a channel onto itself would free tiles that are also the source, so it stops here.
    if (&source == this) return true;
    if (!keep_name) m_name = source.m_name;
    if (source.m_bit_depth != m_bit_depth || source.m_bit_type != m_bit_type) {
        // Buffers go back at the size they were made for, before the format changes.
        const unsigned count = m_tiles.get_count();
        for (unsigned i = 0; i < count; ++i) m_tiles[i]->free_buffer();
    }
    m_bit_depth = source.m_bit_depth;
    m_bit_type = source.m_bit_type;
    m_bounding_box = source.m_bounding_box;
    m_has_bounding_box = source.m_has_bounding_box;
    m_tile_size_at_layout = get_tile_size();
    ImageTileFactory* factory = ImageTileFactory::get_factory();
    m_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    // The source tiles are gathered first, because their number decides how many tiles this
    // channel keeps, makes or gives back. Without a region all of them are taken.
    std::vector<ImageMapTile*> sources;
    const unsigned source_count = source.m_tiles.get_count();
    for (unsigned i = 0; i < source_count; ++i)
        if (!region || source.touches(*source.m_tiles[i], *region)) sources.push_back(source.m_tiles[i]);
    const unsigned n = static_cast<unsigned>(sources.size());
    // Tiles already here are used again, and only the shortfall is made. With 2 tiles here and 4
    // in the source two are made; with 5 here and 3 in the source, the loop below frees the tiles
    // at 3 and 4.
    while (m_tiles.get_count() < n) {
        ImageMapTile* tile = factory->allocate_tile();
        if (!tile) break;
        tile->init(this, 0, 0, m_tiles.get_count(), true);
        m_tiles.add(tile);
    }
    for (unsigned i = n; i < m_tiles.get_count(); ++i) factory->free_tile(m_tiles[i]);
    m_tiles.truncate(n);
    // After the cut there are at most n tiles, fewer if one could not be made, so the index into
    // sources stays in range.
    const unsigned kept = m_tiles.get_count();
    // Tiles are paired by their place in the two lists, not by their position in the image.
    for (unsigned i = 0; i < kept; ++i) m_tiles[i]->copy_from(ImageMapTileHandle(sources[i]), region);
    // The list has changed, so the tree that finds tiles in it is rebuilt before the lock is let
    // go.
    rebuild_tree();
    m_lock.unlock();
    return true;
}

bool ImageMapChannel::fill_from(const ImageMapChannel& source, const RUzuzVec4<int>& S, const RUzuzVec4<int>& T)
{
    // Copies the overlap of S and T from the source, then extends the outermost pixels over the
    // rest of T. With S = (0, 0, 4, 4) and T = (-2, -2, 8, 8), pixels 0 to 3 are copied, while -2,
    // -1, 4 and 5 on both axes are repeated from the edge.
    create_tiles(T, nullptr, 0.0f);
    const int64_t rx0 = std::max(S.x, T.x), ry0 = std::max(S.y, T.y);
    const int64_t rx1 = std::min(int64_t(S.x) + S.z, int64_t(T.x) + T.z);
    const int64_t ry1 = std::min(int64_t(S.y) + S.w, int64_t(T.y) + T.w);
    // Without an overlap there are no edge pixels to repeat, so T just has its tiles made.
    if (rx1 <= rx0 || ry1 <= ry0) return true;
    const RUzuzVec4<int> R(static_cast<int>(rx0), static_cast<int>(ry0), static_cast<int>(rx1 - rx0),
                           static_cast<int>(ry1 - ry0));
    const short none = -1;  // reads need no float buffers
    {
        ImageMapCtx ctx(*source.m_image, RUzuzVec4<int>(), 1, &none);
        unsigned char* buffer = source.create_buffer(ctx, R, nullptr);
        if (!buffer) return true;
        // The buffer is in the source's format; this channel may store another.
        if (source.m_bit_depth == m_bit_depth && source.m_bit_type == m_bit_type) {
            fill_tiles(buffer, R, true);
        } else {
            // The native buffer is of no use when the formats differ. It is given back before the
            // float one is made, and the pointer is cleared below so that the shared release does
            // not free it twice.
            ImageMapChannel::release_buffer(buffer);
            float* floats = source.create_float_buffer(nullptr, R, nullptr);
            fill_tiles(floats, R, true);
            release_buffer(floats);
            buffer = nullptr;
        }
        release_buffer(buffer);
    }
    // Corners with both ends included: in the example above S1x is 3 and T1x is 5.
    const int S0x = S.x, S0y = S.y, S1x = S.x + S.z - 1, S1y = S.y + S.w - 1;
    const int T0x = T.x, T0y = T.y, T1x = T.x + T.z - 1, T1y = T.y + T.w - 1;
    // This context is on this channel's image: the repeats below read the pixels just written
    // here, not the source, so the copy has to come first.
    ImageMapCtx ctx(*m_image, RUzuzVec4<int>(), 1, &none);
    // Reads one row of the overlap and writes it to the rows from first to last, one at a time. No
    // edges are written, since these rows lie beside pixels that are already in place.
    auto repeat_row = [&](const int& from_row, const int& first, const int& last) {
        unsigned char* row = create_buffer(ctx, R.x, from_row, static_cast<unsigned>(R.z), 1, nullptr);
        if (!row) return;
        for (int y = first; y <= last; ++y) fill_tiles(row, RUzuzVec4<int>(R.x, y, R.z, 1), false);
        release_buffer(row);
    };
    // Builds a block count samples wide in which each row repeats its one edge sample, so the
    // strip is written by a single fill_tiles call.
    auto repeat_column = [&](const int& from_column, const int& first, const int& count) {
        unsigned char* column = create_buffer(ctx, from_column, R.y, 1, static_cast<unsigned>(R.w), nullptr);
        if (!column) return;
        const size_t b = static_cast<size_t>(m_bit_depth);
        unsigned char* block = static_cast<unsigned char*>(zeroed(uint64_t(count) * R.w * b));
        if (block) {
            for (int r = 0; r < R.w; ++r)
                for (int c = 0; c < count; ++c)
                    std::memcpy(block + (size_t(r) * count + c) * b, column + size_t(r) * b, b);
            fill_tiles(block, RUzuzVec4<int>(first, R.y, count, R.w), false);
        }
        release_buffer(block);
        release_buffer(column);
    };
    if (T0y < S0y) repeat_row(R.y, T0y, S0y - 1);
    if (S1y < T1y) repeat_row(R.y + R.w - 1, S1y + 1, T1y);
    if (T0x < S0x) repeat_column(S0x, T0x, S0x - T0x);
    if (S1x < T1x) repeat_column(S1x, S1x + 1, T1x - S1x);
    // The strips cover just the width and height of the overlap, so the corners are filled apart.
    // T starts before S on both axes here and the overlap is not empty, so pixel (S0x, S0y) is in
    // the overlap and was already written.
    if (T0x < S0x && T0y < S0y)
        fill_uniform_value(get_pixel_value(S0x, S0y), RUzuzVec4<int>(T0x, T0y, S0x - T0x, S0y - T0y));
    if (S1x < T1x && T0y < S0y)
        fill_uniform_value(get_pixel_value(S1x, S0y), RUzuzVec4<int>(S1x + 1, T0y, T1x - S1x, S0y - T0y));
    if (T0x < S0x && S1y < T1y)
        fill_uniform_value(get_pixel_value(S0x, S1y), RUzuzVec4<int>(T0x, S1y + 1, S0x - T0x, T1y - S1y));
    if (S1x < T1x && S1y < T1y)
        fill_uniform_value(get_pixel_value(S1x, S1y), RUzuzVec4<int>(S1x + 1, S1y + 1, T1x - S1x, T1y - S1y));
    return true;
}

// Takes over tiles from the source that have no dirty pixels and touch the region. They are
// matched by tile coordinates, and a tile that this channel lacks is not created.
void ImageMapChannel::fill_clean_data(const ImageMapChannel& source, const RUzuzVec4<int>& region)
{
    if (source.m_invalid) return;
    const unsigned count = source.m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i) {
        ImageMapTile* from = source.m_tiles[i];
        if (from->get_dirty_pixel_count() >= 1 || !source.touches(*from, region)) continue;
        const unsigned index = m_tree->find_tile_index(from->get_tile_x(), from->get_tile_y());
        if (index < m_tiles.get_count()) m_tiles[index]->copy_data(ImageMapTileHandle(from), nullptr);
    }
}

void ImageMapChannel::fill_uniform_value(const float& value, const RUzuzVec4<int>& region)
{
    if (region.z <= 0 || region.w <= 0) return;
    CoreVector<ImageMapTileHandle> list;
    create_tiles(region, &list, 0.0f);
    const int64_t ts = get_tile_size();
    const size_t b = static_cast<size_t>(m_bit_depth);
    const size_t line = size_t(ts) + 2;
    // One run of the value in storage format, made when the first partly covered tile needs it and
    // shared by the later ones. Its length, the smaller of tile size and region width, is the
    // longest run that can occur.
    std::vector<unsigned char> row;
    for (ImageMapTileHandle& handle : list) {
        ImageMapTile* tile = handle.get_object();
        const int64_t fx = tile->get_x(), fy = tile->get_y();
        // A tile wholly inside the region is filled by its own method and needs no row copies
        // here.
        const bool inside = fx >= region.x && fy >= region.y && fx + ts <= int64_t(region.x) + region.z &&
                            fy + ts <= int64_t(region.y) + region.w;
        if (inside) {
            tile->fill(value, &region);
            continue;
        }
        // The buffer is asked for with the tile's present value kept, since pixels outside the
        // region must not change.
        ImageTileFactory::get_factory()->allocate_tile_buffer(tile, true);
        if (!tile->has_data_buffer()) continue;
        if (row.empty()) {
            row.resize(size_t(std::min<int64_t>(ts, region.z)) * b);
            tile->convert_color(row.data(), value);
            tile->repeat_sample(row.data(), static_cast<unsigned>(row.size() / b));
        }
        // First and last rows and columns inside the tile, both included. For a tile at x = 64
        // with ts = 64 and a region from 100 that is 50 wide, c0 is 36 and c1 is 63, so 28 samples
        // are written per row.
        const int64_t r0 = std::max<int64_t>(0, region.y - fy), r1 = std::min<int64_t>(ts - 1, int64_t(region.y) + region.w - 1 - fy);
        const int64_t c0 = std::max<int64_t>(0, region.x - fx), c1 = std::min<int64_t>(ts - 1, int64_t(region.x) + region.z - 1 - fx);
        for (int64_t r = r0; r <= r1; ++r)
            std::memcpy(tile->get_data() + (size_t(r + 1) * line + size_t(c0) + 1) * b, row.data(), size_t(c1 - c0 + 1) * b);
    }
}

void ImageMapChannel::clamp_values(const float& min, const float& max, const RUzuzVec4<int>& region)
{
    const unsigned count = m_tiles.get_count();
    // The region is passed on as well, because a tile that touches it may lie only partly inside.
    for (unsigned i = 0; i < count; ++i)
        if (touches(*m_tiles[i], region)) m_tiles[i]->clamp_values(min, max, region);
}

// ---- blits ------------------------------------------------------------------------

void ImageMapChannel::blit(ImageMapCtx& target_ctx, const ImageMapChannel& source, ImageMapCtx& source_ctx,
                           const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode)
{
    // The mode is used as a table index further down, so a value outside the table has to be
    // turned away first.
    if (region.z < 1 || region.w < 1 || mode < 0 || mode >= ImagePixel::BLIT_MODE_COUNT) return;
    // With the same tile grid, tile size and format, a pixel has the same offset in both channels'
    // buffers, so tiles can be combined directly. Other pairs go through a packed buffer below.
    if (is_tile_compatible(source) && get_tile_size() == source.get_tile_size() && m_bit_depth == source.m_bit_depth &&
        m_bit_type == source.m_bit_type) {
        const Range r = range_of(region);
        const unsigned count = static_cast<unsigned>(std::min<uint64_t>(r.count(), UINT32_MAX));
        CoreArray<ImageMapTileHandle> targets(count), sources(count);
        // Both lists are built for the same region, so one slot means the same place in both
        // channels. A slot may be empty, and the pair is passed over if either side is.
        get_sorted_tiles(region, targets, count, false);
        const_cast<ImageMapChannel&>(source).get_sorted_tiles(region, sources, count, false);
        const int64_t ts = get_tile_size();
        const size_t b = static_cast<size_t>(m_bit_depth);
        const size_t line = size_t(ts) + 2;
        // One function per mode, depth and type, used for the tiles that cross the region's edge.
        // A null entry ends the blit before a tile is touched.
        ImageMapTile::BlitFunc f = ImageMapTile::blit_func[mode][m_bit_depth][m_bit_type];
        if (!f) return;
        std::vector<unsigned char> uniform_row(line * b);
        for (unsigned slot = 0; slot < count; ++slot) {
            ImageMapTile* target = targets[slot].get_object();
            ImageMapTile* from = sources[slot].get_object();
            if (!target || !from) continue;
            const bool source_uniform = from->is_uniform() || !from->has_data_buffer();
            const int64_t fx = target->get_x(), fy = target->get_y();
            const bool inside = fx >= region.x && fy >= region.y && fx + ts <= int64_t(region.x) + region.z &&
                                fy + ts <= int64_t(region.y) + region.w;
            if (inside) {
                if (mode == ImagePixel::BLIT_MODE_COPY && source_uniform) {
                    // The whole tile takes the source's value; its dirty count stays.
                    target->fill_region_color(region, from->get_uniform_value());
                } else if (mode == ImagePixel::BLIT_MODE_COPY) {
                    // The old contents need not be kept, since the copy below overwrites the whole
                    // buffer, borders included.
                    ImageTileFactory::get_factory()->allocate_tile_buffer(target, false);
                    if (target->has_data_buffer()) {
                        std::memcpy(target->get_data(), from->get_data(), line * line * b);
                        target->m_uniform.store(false, std::memory_order_release);
                    }
                } else {
                    target->blit(target_ctx, ImageMapTileHandle(from), source_ctx, mode);
                }
                continue;
            }
            // A tile across the region's edge combines the pixels inside it only.
            ImageTileFactory::get_factory()->allocate_tile_buffer(target, true);
            if (!target->has_data_buffer()) continue;
            // Part of the tile is about to differ from the rest, so it can no longer be read by
            // its single value.
            target->m_uniform.store(false, std::memory_order_release);
            // The ends are exclusive here. For a tile at x = 0 with ts = 64 and a region from 10
            // that is 20 wide, c0 is 10 and c1 is 30, so 20 samples are combined per row.
            const int64_t c0 = std::max<int64_t>(0, region.x - fx), c1 = std::min<int64_t>(ts, int64_t(region.x) + region.z - fx);
            const int64_t r0 = std::max<int64_t>(0, region.y - fy), r1 = std::min<int64_t>(ts, int64_t(region.y) + region.w - fy);
            if (c1 <= c0 || r1 <= r0) continue;
            // A source without samples gets a row of its value to stand in for them. The same row
            // serves every r, and is read from its start, since all its samples are alike.
            if (source_uniform) {
                from->convert_color(uniform_row.data(), from->get_uniform_value());
                from->repeat_sample(uniform_row.data(), static_cast<unsigned>(line));
            }
            for (int64_t r = r0; r < r1; ++r) {
                const size_t at = (size_t(r + 1) * line + size_t(c0) + 1) * b;
                f(target->get_data() + at, source_uniform ? uniform_row.data() : from->get_data() + at,
                  static_cast<unsigned>(c1 - c0));
            }
        }
        return;
    }
    // Same format but a different tile layout: the pixels are gathered into a packed buffer, which
    // is then combined tile by tile.
    if (m_bit_depth == source.m_bit_depth && m_bit_type == source.m_bit_type) {
        unsigned char* buffer = source.create_buffer(source_ctx, region, nullptr);
        if (buffer) blit(target_ctx, reinterpret_cast<char*>(buffer), region, mode);
        release_buffer(buffer);
        return;
    }
    // Formats that differ meet as floats, which fill_tiles converts to this channel's own format.
    float* floats = source.create_float_buffer(nullptr, region, nullptr);
    fill_tiles(floats, region, true);
    release_buffer(floats);
}

void ImageMapChannel::blit(ImageMapCtx& ctx, char* data, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode)
{
    // The data must be packed, as large as the region, and in this channel's format. Only tiles
    // already in the list take part; none are made for the parts of the region without one.
    if (!data) return;
    const unsigned count = m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i)
        if (touches(*m_tiles[i], region))
            m_tiles[i]->blit(ctx, reinterpret_cast<const unsigned char*>(data), region, mode);
}

void ImageMapChannel::blit(const ImageMapChannel& source, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode)
{
    // Each image gets its own context, and both last for this one call.
    ImageMapCtx target_ctx(*m_image);
    ImageMapCtx source_ctx(*source.m_image);
    blit(target_ctx, source, source_ctx, region, mode);
}

void ImageMapChannel::blit(char* data, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode)
{
    ImageMapCtx ctx(*m_image);
    blit(ctx, data, region, mode);
}

void ImageMapChannel::process(ImageMapCtx& ctx, ProcessFunc function, void* user, const RUzuzVec4<int>* region)
{
    // A null region means every tile. A tile that the region only touches is processed whole, as
    // the region is not handed on to it.
    if (!function) return;
    const unsigned count = m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i)
        if (!region || touches(*m_tiles[i], *region)) m_tiles[i]->process(ctx, function, user);
}

void ImageMapChannel::process(ProcessFunc function, void* user)
{
    ImageMapCtx ctx(*m_image);
    process(ctx, function, user, nullptr);
}
