// Border rings of a channel's tiles, the half-size reduction and the pixel
// lookups.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_tile_factory.h"
#include "qd_img/private/image_channel_util.h"

using qd_img_detail::floor_div;
using qd_img_detail::floor_mod;

// Works on the tiles that already exist in the region. Uniformity is checked before the borders
// are filled because the border pass skips uniform tiles and reads uniform neighbours through
// their single value.
void ImageMapChannel::finalize(ImageEvalContext& ctx, const RUzuzVec4<int>& region, const bool& reset_dirty)
{
    CoreVector<ImageMapTileHandle> tiles;
    get_tiles(tiles, region, false);
    if (m_image->get_auto_check_uniformity()) check_uniformity(ctx, tiles);
    fill_tiles_edges(ctx, tiles, reset_dirty);
    const ImageEvalContext::WindowList& data = ctx.get_data_windows();
    const ImageEvalContext::WindowList& visible = ctx.get_visible_windows();
    const bool has_visible = visible.get_count() != 0 && visible[0];
    const bool no_data = data.get_count() == 0 || !data[0];
    // The repeat modes are applied only at the edges of the level 0 visible window, and only when
    // the level 0 data window is absent or equal to it. This must follow fill_tiles_edges, because
    // it overwrites border samples that pass has just copied from neighbours.
    if (has_visible && (no_data || *data[0] == *visible[0])) fill_region_edges(ctx, *visible[0]);
}

// Copies the outermost interior samples of the eight neighbours into each tile's one-sample ring.
// With tile size T, interior samples sit at columns and rows 1 to T of a line of T + 2, and the
// ring at 0 and T + 1. The pass reads only interior samples of neighbours and writes only rings,
// so the order of the tiles does not matter.
void ImageMapChannel::fill_tiles_edges(ImageEvalContext& ctx, CoreVector<ImageMapTileHandle>& tiles,
                                       const bool& reset_dirty)
{
    const int ts = static_cast<int>(get_tile_size());
    const size_t b = static_cast<size_t>(m_bit_depth);
    const size_t line = size_t(ts) + 2;
    std::vector<unsigned char> value(b);
    // Sample (column, row) of a neighbour's bordered buffer, or its uniform value.
    auto sample_of = [&](ImageMapTile* n, const int& column, const int& row) -> const unsigned char* {
        // For a neighbour without usable samples, its value is converted into this channel's
        // storage format in the shared scratch bytes. The returned pointer is good only until the
        // next call, so the callers copy from it at once.
        if (n->is_uniform() || !n->has_data_buffer()) {
            n->convert_color(value.data(), n->get_uniform_value());
            return value.data();
        }
        return n->get_data() + (size_t(row) * line + size_t(column)) * b;
    };
    for (ImageMapTileHandle& handle : tiles) {
        ImageMapTile* tile = handle.get_object();
        if (!tile) continue;
        // Done before the skip below, so uniform and bufferless tiles have their count reset as
        // well.
        if (reset_dirty) tile->set_dirty_pixel_count(0);
        if (tile->is_uniform() || !tile->has_data_buffer()) continue;
        unsigned char* data = tile->get_data();
        auto at = [&](const int& column, const int& row) { return data + (size_t(row) * line + size_t(column)) * b; };
        const int x0 = tile->get_x(), y0 = tile->get_y();
        ImageMapTile* left = get_tile(ctx, x0 - 1, y0).get_object();
        ImageMapTile* right = get_tile(ctx, x0 + ts, y0).get_object();
        // The neighbour's nearest column is copied: column T of the left tile goes to column 0
        // here, and column 1 of the right tile to column T + 1. A missing side neighbour leaves
        // the ring samples as they were.
        for (int r = 1; r <= ts; ++r) {
            if (left) std::memcpy(at(0, r), sample_of(left, ts, r), b);
            if (right) std::memcpy(at(ts + 1, r), sample_of(right, 1, r), b);
        }
        if (ImageMapTile* above = get_tile(ctx, x0, y0 - 1).get_object())
            for (int c = 1; c <= ts; ++c) std::memcpy(at(c, 0), sample_of(above, c, ts), b);
        if (ImageMapTile* below = get_tile(ctx, x0, y0 + ts).get_object())
            for (int c = 1; c <= ts; ++c) std::memcpy(at(c, ts + 1), sample_of(below, c, 1), b);
        // Copies one ring corner from the diagonal neighbour, or zeroes it when that tile does not
        // exist. (nx, ny) is any pixel of the neighbour, which is why the calls can step by 1 or
        // by a whole tile.
        auto corner = [&](const int& nx, const int& ny, const int& column, const int& row, const int& from_column,
                          const int& from_row) {
            if (ImageMapTile* n = get_tile(ctx, nx, ny).get_object())
                std::memcpy(at(column, row), sample_of(n, from_column, from_row), b);
            else
                std::memset(at(column, row), 0, b);
        };
        corner(x0 - 1, y0 - 1, 0, 0, ts, ts);
        corner(x0 + ts, y0 + ts, ts + 1, ts + 1, 1, 1);
        corner(x0 - ts, y0 + ts, 0, ts + 1, ts, 1);
        corner(x0 + ts, y0 - ts, ts + 1, 0, 1, ts);
    }
}

// Writes the one-pixel frame just outside the region according to the map's repeat modes: zero for
// none, the nearest region pixel for clamp, the opposite edge for periodic. The frame falls in a
// tile's ring when the region ends on a tile boundary, and otherwise on interior samples outside
// the region.
void ImageMapChannel::fill_region_edges(ImageEvalContext& ctx, CoreVector<ImageMapTileHandle>& tiles,
                                        const RUzuzVec4<int>& region)
{
    if (region.z <= 0 || region.w <= 0) return;
    const int ts = static_cast<int>(get_tile_size());
    const size_t b = static_cast<size_t>(m_bit_depth);
    const size_t S = size_t(ts) + 2;
    const int rx = region.x, ry = region.y, rw = region.z, rh = region.w;
    // Position of the region's first pixel inside its tile. Because of the ring, that pixel is
    // stored at lxr + 1 and the frame pixel before it at lxr. With tile size 64 and rx = 70, lxr
    // is 6: pixel 70 is in column 7 and pixel 69 in column 6.
    const int lxr = floor_mod(rx, ts), lyr = floor_mod(ry, ts);
    const int last_x = rx + rw - 1, last_y = ry + rh - 1;
    const ImagePixel::RepeatMode u = m_image->get_u_repeat_mode(), v = m_image->get_v_repeat_mode();
    auto buffered = [&](ImageMapTile* t) { return t && t->has_data_buffer() && !t->is_uniform(); };
    for (ImageMapTileHandle& handle : tiles) {
        ImageMapTile* tile = handle.get_object();
        if (!buffered(tile)) continue;
        unsigned char* data = tile->get_data();
        auto at = [&](unsigned char* d, const int& column, const int& row) {
            return d + (size_t(row) * S + size_t(column)) * b;
        };
        const int x0 = tile->get_x(), y0 = tile->get_y();
        // In the tile where the region starts partway down, the column loops begin at the region's
        // first row, leaving samples above it alone.
        const int j0 = ry > y0 ? lyr + 1 : 1;
        if (x0 <= rx && rx < x0 + ts) {
            // Only the periodic mode needs the tile at the opposite edge. It is looked up at the
            // same y0, so row j means the same pixel row in both buffers.
            ImageMapTile* far = u == ImagePixel::REPEAT_MODE_PERIODIC ? get_tile(ctx, last_x, y0).get_object() : nullptr;
            for (int j = j0; j <= ts + 1; ++j) {
                unsigned char* p = at(data, lxr, j);
                if (u == ImagePixel::REPEAT_MODE_NONE)
                    std::memset(p, 0, b);
                else if (u == ImagePixel::REPEAT_MODE_CLAMP)
                    std::memcpy(p, at(data, lxr + 1, j), b);
                else if (buffered(far))
                    std::memcpy(p, at(far->get_data(), last_x - far->get_x() + 1, j), b);
            }
        }
        if (y0 <= ry && ry < y0 + ts) {
            unsigned char* row = at(data, 0, lyr);
            if (v == ImagePixel::REPEAT_MODE_NONE)
                std::memset(row, 0, S * b);
            else if (v == ImagePixel::REPEAT_MODE_CLAMP)
                std::memcpy(row, at(data, 0, lyr + 1), S * b);
            else if (ImageMapTile* far = get_tile(ctx, x0, last_y).get_object(); buffered(far))
                std::memcpy(row, at(far->get_data(), 0, last_y - far->get_y() + 1), S * b);
        }
        if (x0 + ts >= rx + rw && x0 <= last_x) {
            // The last region pixel is stored at column + 1, so its frame pixel is at column + 2.
            // When the region ends on the tile's last pixel, with tile size 64, column is 63 and
            // the frame lands in ring column 65.
            const int column = last_x - x0;
            ImageMapTile* far = u == ImagePixel::REPEAT_MODE_PERIODIC ? get_tile(ctx, rx, y0).get_object() : nullptr;
            for (int j = j0; j <= ts + 1; ++j) {
                unsigned char* p = at(data, column + 2, j);
                if (u == ImagePixel::REPEAT_MODE_NONE)
                    std::memset(p, 0, b);
                else if (u == ImagePixel::REPEAT_MODE_CLAMP)
                    std::memcpy(p, at(data, column + 1, j), b);
                else if (buffered(far))
                    std::memcpy(p, at(far->get_data(), lxr + 1, j), b);
            }
        }
        // The bottom row comes after both side columns and is copied at full width, so in clamp
        // mode it carries their frame samples into the bottom corners.
        if (y0 + ts >= ry + rh && y0 <= last_y) {
            const int row_index = last_y - y0;
            unsigned char* row = at(data, 0, row_index + 2);
            if (v == ImagePixel::REPEAT_MODE_NONE)
                std::memset(row, 0, S * b);
            else if (v == ImagePixel::REPEAT_MODE_CLAMP)
                std::memcpy(row, at(data, 0, row_index + 1), S * b);
            else if (ImageMapTile* far = get_tile(ctx, x0, ry).get_object(); buffered(far))
                std::memcpy(row, at(far->get_data(), 0, lyr + 1), S * b);
        }
    }
}

// Gathers the existing tiles that touch the region and passes them on; no tile is created for the
// frame.
void ImageMapChannel::fill_region_edges(ImageEvalContext& ctx, const RUzuzVec4<int>& region)
{
    CoreVector<ImageMapTileHandle> tiles;
    get_tiles(tiles, region, false);
    fill_region_edges(ctx, tiles, region);
}

// Fills the region at the context's current level from the next finer level: each pixel reduces a
// 2 x 2 block of finer pixels. A tile therefore draws on up to four finer tiles, one per quadrant,
// and the borders are rebuilt once all pixels are written.
void ImageMapChannel::make_half(ImageEvalContext& ctx, ImageMapChannel& finer, const RUzuzVec4<int>& region)
{
    if (region.z <= 0 || region.w <= 0) return;
    CoreVector<ImageMapTileHandle> list;
    create_tiles(region, &list, 0.0f);
    // The lock is released by hand at the end, so any return added after this point must unlock
    // first. The empty-region return above comes before it.
    m_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    const int ts = static_cast<int>(get_tile_size());
    const int h = ts / 2;
    const int rx = region.x, ry = region.y, rw = region.z, rh = region.w;
    const ImagePixel::RepeatMode u = m_image->get_u_repeat_mode(), v = m_image->get_v_repeat_mode();
    const bool clamp_u = u == ImagePixel::REPEAT_MODE_CLAMP, clamp_v = v == ImagePixel::REPEAT_MODE_CLAMP;
    const unsigned level = ctx.get_current_level();
    // The finer level's data window bounds its lookups.
    const RUzuzVec4<int>* finer_window = nullptr;
    if (level > 0 && level - 1 < ctx.get_data_windows().get_count()) finer_window = ctx.get_data_windows()[level - 1];
    const size_t b = static_cast<size_t>(m_bit_depth);
    const size_t line = size_t(ts) + 2;
    constexpr float k102 = 0.009803922f, k72 = 0.013888889f;
    for (ImageMapTileHandle& handle : list) {
        ImageMapTile* T = handle.get_object();
        if (!T) continue;
        const int x0 = T->get_x(), y0 = T->get_y();
        // Picks the quadrant columns the region reaches. With tile size 64, x0 = 64 and a region
        // starting at rx = 100, the right half starts at 96, so the left one is skipped (qc0 = 1).
        const int qc0 = rx >= x0 + h ? 1 : 0, qc1 = x0 + h < rx + rw ? 1 : 0;
        const int qr0 = ry >= y0 + h ? 1 : 0, qr1 = y0 + h < ry + rh ? 1 : 0;
        for (int qr = qr0; qr <= qr1; ++qr)
            for (int qc = qc0; qc <= qc1; ++qc) {
                // Origin of the finer tile behind this quadrant, in 64 bits so that doubling
                // cannot overflow before the window test. With tile size 64, x0 = 64 and qc = 1,
                // fx is 192, which is twice the quadrant's first pixel, 96.
                const int64_t fx = 2 * int64_t(x0) + int64_t(qc) * ts, fy = 2 * int64_t(y0) + int64_t(qr) * ts;
                if (finer_window && (fx >= int64_t(finer_window->x) + finer_window->z ||
                                     fy >= int64_t(finer_window->y) + finer_window->w))
                    continue;
                // The finer lookup goes through the shared context, so the level is lowered just
                // for that call and restored before anything else uses the context.
                if (level > 0) ctx.set_current_level(level - 1);
                ImageMapTile* F = finer.get_tile(ctx, static_cast<int>(fx), static_cast<int>(fy)).get_object();
                ctx.set_current_level(level);
                if (!F) continue;
                // One buffer per tile and the format's functions, looked up once.
                ImageTileFactory::get_factory()->allocate_tile_buffer(T, true);
                if (!T->has_data_buffer()) continue;
                // Cleared only after the buffer is known to exist. The release order makes the
                // allocation visible to a reader that loads this value with acquire.
                T->m_uniform.store(false, std::memory_order_release);
                const bool uniform = F->is_uniform() || !F->has_data_buffer();
                const float constant = F->get_uniform_value();
                ImageMapTile::LookupFunc bilinear = F->table(ImageMapTile::get_bilinear_color_func);
                ImageMapTile::GetColorFunc color = F->table(ImageMapTile::get_color_func);
                ImageMapTile::ConvertColorFunc convert = T->table(ImageMapTile::convert_color_func);
                if (!convert || (!uniform && (!bilinear || !color))) continue;
                const int finer_line = static_cast<int>(F->get_line_size());
                unsigned char* out = T->get_data();
                for (int i = 0; i < std::min(ts - qr * h, h); ++i)
                    for (int j = 0; j < std::min(ts - qc * h, h); ++j) {
                        const int X = x0 + j + qc * h, Y = y0 + i + qr * h;
                        if (X < rx || X >= rx + rw || Y < ry || Y >= ry + rh) continue;
                        const int x = 2 * j, y = 2 * i;
                        float B = constant;
                        if (!uniform) bilinear(*F, float(x) + 0.5f, float(y) + 0.5f, B);
                        // Reads one finer sample at a tile-local position; the + 1 on both axes
                        // steps over the ring. With a line of 66 samples, p(2, 0) is index 1 * 66
                        // + 3 = 69.
                        auto p = [&](const int& a, const int& c) {
                            return uniform ? constant : color(*F, (c + 1) * finer_line + a + 1);
                        };
                        const bool last_x = X == rx + rw - 1, last_y = Y == ry + rh - 1;
                        const bool first_x = X == rx, first_y = Y == ry;
                        float value;
                        // Clamped edges favour the finer samples lying on the edge. The weights
                        // add up to 12 + 3 * 30 = 102 at a corner and 12 + 2 * 30 = 72 along a
                        // side, so a constant image stays constant. On the left side, B = 0.5 with
                        // both edge samples 1 gives (6 + 60) / 72, about 0.917. Corner tests must
                        // precede the side tests, which would also match there.
                        if (clamp_u && last_x && clamp_v && last_y)
                            value = 12.0f * B * k102 + (30.0f * p(x, y + 1) + 30.0f * p(x + 1, y) + 30.0f * p(x + 1, y + 1)) * k102;
                        else if (clamp_u && last_x)
                            value = 12.0f * B * k72 + (30.0f * p(x + 1, y + 1) + 30.0f * p(x + 1, y)) * k72;
                        else if (clamp_v && last_y)
                            value = 12.0f * B * k72 + (30.0f * p(x + 1, y + 1) + 30.0f * p(x, y + 1)) * k72;
                        else if (clamp_u && first_x && clamp_v && first_y)
                            value = 12.0f * B * k102 + (30.0f * p(x, y) + 30.0f * p(x, y + 1) + 30.0f * p(x + 1, y)) * k102;
                        else if (clamp_u && first_x)
                            value = 12.0f * B * k72 + (30.0f * p(x, y) + 30.0f * p(x, y + 1)) * k72;
                        else if (clamp_v && first_y)
                            value = 12.0f * B * k72 + (30.0f * p(x, y) + 30.0f * p(x + 1, y)) * k72;
                        else
                            value = B;
                        convert(out + (size_t(i + qr * h + 1) * line + size_t(j + qc * h) + 1) * b, value);
                    }
            }
    }
    // Runs after the whole list is computed, since rings copy neighbours' finished samples. It
    // also resets the dirty counts, and the region's frame then overwrites the rings where the
    // repeat modes apply.
    fill_tiles_edges(ctx, list, true);
    fill_region_edges(ctx, list, region);
    // The level is published only once its pixels and borders are complete.
    if (CoreAtomic32* counter = ctx.get_clean_map_counter()) counter->exchange(level);
    m_lock.unlock();
}

// ---- lookups ------------------------------------------------------------------

void ImageMapChannel::get_pixel_coordinates(float u, float v, float& x, float& y, const ImagePixel::RepeatMode& u_mode,
                                            const ImagePixel::RepeatMode& v_mode, const RUzuzVec4<int>& window) const
{
    // Maps one coordinate into the window. Modes other than periodic clamp to the first and last
    // pixel: start 0 and size 10 turn 12 into 9.
    auto axis = [](const float& t, const int& start, const int& size, const ImagePixel::RepeatMode& mode) {
        if (mode == ImagePixel::REPEAT_MODE_PERIODIC) {
            float f = static_cast<float>(std::fmod(static_cast<double>(t - static_cast<float>(start)), double(size)));
            // fmod keeps the sign of its input, so negative remainders are moved up by one period:
            // -3 with size 10 becomes 7. The cap stops a tiny negative remainder from rounding up
            // to size itself, which would be outside the window. The negated test also catches
            // NaN, which ends at the cap.
            if (!(f >= 0.0f)) f = std::min(static_cast<float>(size) * 0.9999f, static_cast<float>(size) + f);
            return static_cast<float>(start) + f;
        }
        return std::min(static_cast<float>(start) + static_cast<float>(size) - 1.0f,
                        std::max(static_cast<float>(start), t));
    };
    x = axis(u, window.x, window.z, u_mode);
    y = axis(v, window.y, window.w, v_mode);
}

namespace {
// The floor of a finite coordinate as an int, kept in range.
int floor_int(const float& value)
{
    const float f = std::floor(value);
    // The limit, 2^31 - 128, is the largest float below 2^31, so the cast below stays defined.
    // Written as a negated comparison, the test also sends NaN to the lower limit.
    if (!(f > -2147483520.0f)) return -2147483520;
    if (f > 2147483520.0f) return 2147483520;
    return static_cast<int>(f);
}
} // namespace

// Resolves the repeat modes and the tile through tile_under, then reads within that tile. Where no
// tile exists the result is 0.
void ImageMapChannel::get_pixel_nearest(ImageEvalContext& ctx, float u, float v, const RUzuzVec4<int>& window,
                                        float& out, const ImagePixel::RepeatMode& u_mode,
                                        const ImagePixel::RepeatMode& v_mode) const
{
    float x, y;
    const ImageMapTileHandle tile = tile_under(ctx, u, v, window, u_mode, v_mode, x, y);
    if (!tile.has_object()) {
        out = 0.0f;
        return;
    }
    tile->get_pixel_nearest(x, y, out);
}

void ImageMapChannel::get_pixel_bilinear(ImageEvalContext& ctx, const float& u, const float& v,
                                         const RUzuzVec4<int>& window, float& out, const ImagePixel::RepeatMode& u_mode,
                                         const ImagePixel::RepeatMode& v_mode) const
{
    float x, y;
    const ImageMapTileHandle tile = tile_under(ctx, u, v, window, u_mode, v_mode, x, y);
    if (!tile.has_object()) {
        out = 0.0f;
        return;
    }
    // A one-pixel window has nothing to blend. A periodic coordinate can still carry a fraction
    // here, which would mix in pixels outside the window, so the single pixel is read directly.
    if (window.z == 1 && window.w == 1) {
        const int ts = static_cast<int>(get_tile_size());
        tile->get_pixel_nearest(float(floor_mod(window.x, ts)), float(floor_mod(window.y, ts)), out);
        return;
    }
    // A position past the last interior sample, such as 63.5 with tile size 64, lies between that
    // sample and the ring, so the borders must be filled before such lookups.
    tile->get_bilinear_color(x, y, out);
}

ImageMapTileHandle ImageMapChannel::tile_under(ImageEvalContext& ctx, const float& u, const float& v,
                                               const RUzuzVec4<int>& window, const ImagePixel::RepeatMode& u_mode,
                                               const ImagePixel::RepeatMode& v_mode, float& x, float& y) const
{
    get_pixel_coordinates(u, v, x, y, u_mode, v_mode, window);
    const int cx = floor_int(x), cy = floor_int(y);
    const int ts = static_cast<int>(get_tile_size());
    // Keeps the fraction and replaces the whole part by the position inside the tile. With tile
    // size 64, x = -0.25 has floor -1, giving 0.75 + 63 = 63.75 in the tile of column -1.
    x = x - float(cx) + float(floor_mod(cx, ts));
    y = y - float(cy) + float(floor_mod(cy, ts));
    return get_tile(ctx, cx, cy);
}

float ImageMapChannel::get_pixel_value(const int& x, const int& y) const
{
    const unsigned index = get_tile_index(x, y);
    // The index for a missing tile has all bits set, so this one comparison covers it as well, and
    // the pixel reads as 0.
    if (index >= m_tiles.get_count()) return 0.0f;
    return m_tiles[index]->get_color(x, y, true);
}
