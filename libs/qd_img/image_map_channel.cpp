/*
 * Keeps one image plane as a sparse list of square tiles (m_tiles), with a tree that maps a tile's
 * column and row to its position in that list. Lookups go through the tree; where a tile must be
 * made, that happens under m_lock, and the tree is rebuilt and the bounding box widened before the
 * lock is released. Region queries place tile handles in slots laid out row by row. Dirtiness is a
 * pixel count per tile, and m_invalid puts off a clearing of the tiles until the next clean or
 * dirty query.
 */
#include "qd_img/image_map_channel.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_map_tile_tree.h"
#include "qd_img/image_tile_factory.h"
#include "qd_img/private/image_channel_util.h"

CORE_IMPLEMENT_CLASS(ImageMapChannel, CoreBaseObject)

using qd_img_detail::floor_div;

ImageMapChannel::ImageMapChannel(const ImageMap& image, const ImagePixel::BitDepth& depth,
                                 const ImagePixel::BitType& type, const CoreString& name,
                                 const ImageMap::KnownChannels& id, const unsigned& index)
    : m_tile_size_at_layout(image.get_tile_size()),
      m_tree(std::make_unique<ImageMapTileTree>()),
      m_bounding_box(RUzuzVec2<int>(0, 0), RUzuzVec2<int>(0, 0)),
      m_image(&image),
      m_bit_type(type),
      m_bit_depth(depth),
      m_name(name),
      m_index(index),
      m_id(id)
{
}

// Copies tile by tile when both tile sizes agree, and otherwise through one flat buffer. With a
// region, tiles that do not touch it are skipped, so a tile's list position here can differ from
// its position in the source.
ImageMapChannel::ImageMapChannel(const ImageMap& image, const ImageMapChannel& source, const unsigned& index,
                                 const RUzuzVec4<int>* region)
    : m_tile_size_at_layout(image.get_tile_size()),
      m_tree(std::make_unique<ImageMapTileTree>()),
      m_bounding_box(source.m_bounding_box),
      m_has_bounding_box(source.m_has_bounding_box),
      m_image(&image),
      m_bit_type(source.m_bit_type),
      m_bit_depth(source.m_bit_depth),
      m_name(source.m_name),
      m_index(index),
      m_id(source.m_id)
{
    if (image.get_tile_size() != source.get_tile_size()) {
        // Another tile size: the content is read out and laid down again.
        RUzuzVec4<int> area;
        // A given region wins over the source's bounding box, which otherwise decides how much is
        // read out.
        if (region)
            area = *region;
        else if (source.m_has_bounding_box)
            area = qd_img_detail::box_to_region(source.m_bounding_box);
        if (area.z > 0 && area.w > 0) {
            const short none = -1;  // the read needs no float buffers
            ImageMapCtx ctx(*source.m_image, RUzuzVec4<int>(), 1, &none);
            unsigned char* buffer = source.create_buffer(ctx, area, nullptr);
            // A null buffer leaves the channel without tiles; release_buffer below accepts it all
            // the same, since free ignores null.
            if (buffer) fill_tiles(buffer, area, true);
            release_buffer(buffer);
        }
    } else {
        ImageTileFactory* factory = ImageTileFactory::get_factory();
        m_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
        const unsigned count = source.m_tiles.get_count();
        for (unsigned i = 0; i < count; ++i) {
            ImageMapTile* from = source.m_tiles[i];
            if (region && !source.touches(*from, *region)) continue;
            ImageMapTile* tile = factory->allocate_tile();
            // When no tile can be had, the copy keeps those made so far and the tree below covers
            // just these.
            if (!tile) break;
            tile->init(this, ImageMapTileHandle(from), region);
            m_tiles.add(tile);
        }
        rebuild_tree();
        m_lock.unlock();
    }
    m_invalid = false;
}

ImageMapChannel::~ImageMapChannel()
{
    clear_tiles();
}

// The buffer must come from malloc or its kin, because it goes to free.
void ImageMapChannel::release_buffer(void* buffer)
{
    std::free(buffer);
}

// ---- geometry -------------------------------------------------------------

int ImageMapChannel::column_of(const int& x) const
{
    return floor_div(x, static_cast<int>(get_tile_size()));
}

// Gives the first and last tile column and row of a region, both inclusive. With 64-pixel tiles, x
// = 60 and width 10 end at pixel 69, so c0 is 0 and c1 is 1.
ImageMapChannel::Range ImageMapChannel::range_of(const RUzuzVec4<int>& region) const
{
    const int ts = static_cast<int>(get_tile_size());
    // Summed in 64 bits because origin plus size can pass the int range: x = 2147483600 with width
    // 100 ends at 2147483699, which is clamped to 2147483647 below.
    const int64_t last_x = int64_t(region.x) + region.z - 1, last_y = int64_t(region.y) + region.w - 1;
    Range r;
    r.c0 = floor_div(region.x, ts);
    r.r0 = floor_div(region.y, ts);
    r.c1 = floor_div(static_cast<int>(std::clamp<int64_t>(last_x, INT32_MIN, INT32_MAX)), ts);
    r.r1 = floor_div(static_cast<int>(std::clamp<int64_t>(last_y, INT32_MIN, INT32_MAX)), ts);
    // An empty side gets a last index one below its first, so loops from first to last do not run.
    if (region.z <= 0) r.c1 = r.c0 - 1;
    if (region.w <= 0) r.r1 = r.r0 - 1;
    return r;
}

// Compares inclusive ends: with 64-pixel tiles, the tile at 0 touches a region starting at x = 63
// but not one starting at x = 64.
bool ImageMapChannel::touches(const ImageMapTile& tile, const RUzuzVec4<int>& region) const
{
    const int64_t ts = get_tile_size();
    const int64_t fx = tile.get_x(), fy = tile.get_y();
    return fx <= int64_t(region.x) + region.z - 1 && fy <= int64_t(region.y) + region.w - 1 && fx + ts - 1 >= region.x &&
           fy + ts - 1 >= region.y;
}

bool ImageMapChannel::strictly_inside(const ImageMapTile& tile, const RUzuzVec4<int>& region) const
{
    // A tile whose last column or row lies on the region's last one counts as outside.
    const int64_t ts = get_tile_size();
    const int64_t fx = tile.get_x(), fy = tile.get_y();
    const int64_t last_x = int64_t(region.x) + region.z - 1, last_y = int64_t(region.y) + region.w - 1;
    // With 64-pixel tiles and a region 128 wide from 0, last_x is 127. The tile at 0 passes, as
    // 127 is not below 64; the tile at 64 fails, as 127 < 128.
    return !(fx < region.x || fy < region.y || last_x < fx + ts || last_y < fy + ts);
}

bool ImageMapChannel::contains(const ImageMapTile& tile, const int& x, const int& y) const
{
    const int64_t ts = get_tile_size();
    const int64_t fx = tile.get_x(), fy = tile.get_y();
    return fx <= x && x < fx + ts && fy <= y && y < fy + ts;
}

// An all-zero box stands for having no box, so a box holding just the pixel (0, 0) cannot be told
// from none here; clear with set_box corrects the flag afterwards.
void ImageMapChannel::set_bounding_box(const RUzuzBbox2<int>& box)
{
    m_bounding_box = box;
    m_has_bounding_box = !qd_img_detail::is_zero_box(box);
}

void ImageMapChannel::add_to_bounding_box(const RUzuzVec4<int>& region)
{
    // Leaving early keeps an empty region from storing a box whose maximum lies below its minimum.
    // Box corners are inclusive: x = 10 with width 5 gives 10 to 14.
    if (region.z <= 0 || region.w <= 0) return;
    const RUzuzBbox2<int> box(RUzuzVec2<int>(region.x, region.y),
                              RUzuzVec2<int>(region.x + region.z - 1, region.y + region.w - 1));
    // The first region replaces the stored box instead of joining it; otherwise the (0, 0)
    // placeholder would stretch the box to the origin.
    if (!m_has_bounding_box) {
        m_bounding_box = box;
        m_has_bounding_box = true;
        return;
    }
    m_bounding_box.min.x = std::min(m_bounding_box.min.x, box.min.x);
    m_bounding_box.min.y = std::min(m_bounding_box.min.y, box.min.y);
    m_bounding_box.max.x = std::max(m_bounding_box.max.x, box.max.x);
    m_bounding_box.max.y = std::max(m_bounding_box.max.y, box.max.y);
}

bool ImageMapChannel::is_tile_compatible(const ImageMapChannel& other) const
{
    if (m_image == other.m_image) return true;
    return get_tile_size() == other.get_tile_size() && m_bit_depth == other.m_bit_depth &&
           m_bit_type == other.m_bit_type;
}

// Pixel data is counted just for tiles that have a buffer; a tile without one adds only its share
// of the list and the tree.
unsigned long long ImageMapChannel::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + (m_tiles.has_storage() ? 12 : 0);
    size += 8ull * m_tiles.get_capacity();
    const unsigned count = m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i)
        if (m_tiles[i]->has_data_buffer()) size += get_tile_data_size();
    size += 24ull * m_tree->get_node_count() + 48;
    size += 16;
    return size;
}

// ---- tiles ----------------------------------------------------------------

void ImageMapChannel::rebuild_tree()
{
    // The tree answers with positions in m_tiles, so it must be rebuilt whenever tiles are added;
    // until then a new tile cannot be found by place.
    m_tree->build(m_tiles.to_vector());
}

// A result at or above the tile count means there is no tile at that pixel; callers compare it
// with the count before indexing.
unsigned ImageMapChannel::get_tile_index(const int& x, const int& y) const
{
    const int ts = static_cast<int>(get_tile_size());
    return m_tree->find_tile_index(floor_div(x, ts), floor_div(y, ts));
}

ImageMapTileHandle ImageMapChannel::get_tile(const unsigned& index) const
{
    return ImageMapTileHandle(m_tiles[index]);
}

ImageMapTileHandle ImageMapChannel::get_tile(ImageEvalContext& ctx, const int& x, const int& y) const
{
    // Neighbouring lookups tend to hit the same tile, so the context's last tile for this channel
    // is tried before the tree. A miss is stored as an empty handle, which fails this test and
    // leads to a new search next time.
    ImageMapTileHandle cached = ctx.get_last_accessed_tile(m_index);
    if (cached.has_object() && contains(*cached.get_object(), x, y)) return cached;
    const unsigned index = get_tile_index(x, y);
    ImageMapTileHandle found = index < m_tiles.get_count() ? ImageMapTileHandle(m_tiles[index]) : ImageMapTileHandle();
    ctx.set_last_accessed_tile(m_index, found);
    return found;
}

// The caller holds m_lock and, if made comes back true, rebuilds the tree before unlocking. Until
// that rebuild the new tile is not found, so asking for the same place twice would add a second
// tile. Null means that no tile could be allocated.
ImageMapTile* ImageMapChannel::find_or_make_locked(const int& column, const int& row, const bool& dirty, bool& made)
{
    made = false;
    const unsigned index = m_tree->find_tile_index(column, row);
    if (index < m_tiles.get_count()) return m_tiles[index];
    ImageMapTile* tile = ImageTileFactory::get_factory()->allocate_tile();
    if (!tile) return nullptr;
    // The count before the add is the position the tile is about to take in the list.
    tile->init(this, column, row, m_tiles.get_count(), dirty);
    m_tiles.add(tile);
    made = true;
    return tile;
}

// Tries the hint, then the tree, and takes the lock only to create. The lookup is const for
// callers, yet with create set it can add a tile to the channel.
ImageMapTileHandle ImageMapChannel::get_tile(const int& x, const int& y, ImageMapTileHandle* hint, bool create) const
{
    if (hint && hint->has_object() && contains(*hint->get_object(), x, y)) return *hint;
    const unsigned index = get_tile_index(x, y);
    if (index < m_tiles.get_count()) return ImageMapTileHandle(m_tiles[index]);
    if (!create) return ImageMapTileHandle();
    ImageMapChannel& self = const_cast<ImageMapChannel&>(*this);
    const int ts = static_cast<int>(get_tile_size());
    m_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    // Asked again under the lock: another thread may have made it meanwhile.
    bool made = false;
    ImageMapTile* tile = self.find_or_make_locked(floor_div(x, ts), floor_div(y, ts), true, made);
    if (made) {
        ImageTileFactory::get_factory()->allocate_tile_buffer(tile, true);
        self.rebuild_tree();
        // The box grows by the whole tile, while the region queries add just the region they were
        // asked for.
        self.add_to_bounding_box(RUzuzVec4<int>(tile->get_x(), tile->get_y(), ts, ts));
    }
    m_lock.unlock();
    return ImageMapTileHandle(tile);
}

// Appends to out without emptying it, in list order rather than by position, so several calls can
// gather into one vector.
void ImageMapChannel::get_tiles(CoreVector<ImageMapTileHandle>& out, const RUzuzVec4<int>& region, bool clean_only) const
{
    const unsigned count = m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i) {
        ImageMapTile* tile = m_tiles[i];
        if (!touches(*tile, region)) continue;
        if (clean_only && tile->get_dirty_pixel_count() > 0) continue;
        out.add(ImageMapTileHandle(tile));
    }
}

// Gives a tile to each place of the region that lacks one and lists old and new tiles row by row.
// A place whose allocation fails is left out, so the list can be shorter than the range.
void ImageMapChannel::create_tiles(const RUzuzVec4<int>& region, CoreVector<ImageMapTileHandle>* out,
                                   const float& fill_value)
{
    const Range r = range_of(region);
    if (out) out->set_count(0);
    if (r.count() == 0) return;
    m_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    bool created = false;
    for (int64_t row = r.r0; row <= r.r1; ++row)
        for (int64_t column = r.c0; column <= r.c1; ++column) {
            bool made = false;
            ImageMapTile* tile = find_or_make_locked(static_cast<int>(column), static_cast<int>(row), true, made);
            if (!tile) continue;
            if (made) {
                created = true;
                // Only new tiles are filled, so existing pixels survive; a fill value of zero
                // requests no fill at all.
                if (fill_value != 0.0f) tile->fill(fill_value, &region);
            }
            if (out) out->add(ImageMapTileHandle(tile));
        }
    // Each place is visited once, so the tree is rebuilt once, at the end.
    if (created) {
        rebuild_tree();
        add_to_bounding_box(region);
    }
    m_lock.unlock();
}

// The slot of a tile of the region's range, row-major; false outside the
// range or past the slots the caller has.
namespace {
// With c0 = 2, r0 = 1 and width 3, the tile at column 4, row 2 has dc = 2 and dr = 1, giving slot
// 2 + 1 * 3 = 5. Rows below the range are caught by the limit, not by a row test.
bool slot_of(const int& column, const int& row, const int& c0, const int& r0, const unsigned& width,
             const unsigned& limit, unsigned& slot)
{
    const int64_t dc = int64_t(column) - c0, dr = int64_t(row) - r0;
    if (dc < 0 || dr < 0 || dc >= width) return false;
    const uint64_t at = uint64_t(dc) + uint64_t(dr) * width;
    if (at >= limit) return false;
    slot = static_cast<unsigned>(at);
    return true;
}
} // namespace

// First places existing tiles by walking the list, then makes tiles for the slots still empty. New
// tiles are requested with the dirty flag false, unlike those of get_dirty_tiles.
void ImageMapChannel::get_sorted_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>& out,
                                       const unsigned& count, bool existing_only)
{
    const Range r = range_of(region);
    const unsigned width = r.columns();
    const unsigned limit = std::min(count, out.get_count());
    if (width == 0 || limit == 0) return;
    const unsigned tiles = m_tiles.get_count();
    for (unsigned i = 0; i < tiles; ++i) {
        ImageMapTile* tile = m_tiles[i];
        unsigned slot;
        if (touches(*tile, region) && slot_of(tile->get_tile_x(), tile->get_tile_y(), r.c0, r.r0, width, limit, slot))
            out[slot] = ImageMapTileHandle(tile);
    }
    if (existing_only) return;
    bool locked = false, created = false;
    for (unsigned slot = 0; slot < limit; ++slot) {
        if (out[slot].has_object()) continue;
        // The lock is taken at the first empty slot, so a region that is fully tiled never waits
        // for it.
        if (!locked) {
            m_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
            locked = true;
        }
        bool made = false;
        // Turns the slot back into a place: with width 3, slot 5 is column c0 + 2, row r0 + 1.
        ImageMapTile* tile = find_or_make_locked(r.c0 + static_cast<int>(slot % width),
                                                 r.r0 + static_cast<int>(slot / width), false, made);
        created |= made;
        out[slot] = ImageMapTileHandle(tile);
    }
    if (locked) {
        if (created) {
            rebuild_tree();
            add_to_bounding_box(region);
        }
        m_lock.unlock();
    }
}

// Fills only the slots of existing tiles without dirty pixels; the others keep what the caller put
// there, and no tiles are made.
void ImageMapChannel::get_clean_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>& out,
                                      const unsigned& count)
{
    const Range r = range_of(region);
    const unsigned width = r.columns();
    const unsigned limit = std::min(count, out.get_count());
    const unsigned tiles = m_tiles.get_count();
    for (unsigned i = 0; i < tiles; ++i) {
        ImageMapTile* tile = m_tiles[i];
        // An invalid channel has no clean tiles to offer: the whole list is cleared, inside the
        // region or not, before the flag is dropped at the end.
        if (m_invalid) {
            tile->clear(true, nullptr);
            continue;
        }
        unsigned slot;
        if (tile->get_dirty_pixel_count() < 1 && touches(*tile, region) &&
            slot_of(tile->get_tile_x(), tile->get_tile_y(), r.c0, r.r0, width, limit, slot))
            out[slot] = ImageMapTileHandle(tile);
    }
    m_invalid = false;
}

// Hands out the tiles that need work: existing dirty ones, and new ones for places without a tile.
// Returns whether there is at least one. The flag and the handle of a slot belong together, and a
// clean tile gives false and an empty handle.
bool ImageMapChannel::get_dirty_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>& tiles,
                                      CoreArray<bool>& dirty, const unsigned& count)
{
    const Range r = range_of(region);
    const unsigned width = r.columns();
    const unsigned limit = std::min({count, tiles.get_count(), dirty.get_count()});
    bool any = false;
    // Slots of clean tiles: they need nothing and end up null.
    std::vector<bool> clean(limit, false);
    const unsigned existing = m_tiles.get_count();
    for (unsigned i = 0; i < existing; ++i) {
        ImageMapTile* tile = m_tiles[i];
        // The clearing comes before the count is read below, so that the count reflects it.
        if (m_invalid) tile->clear(true, nullptr);
        unsigned slot;
        if (!touches(*tile, region) || !slot_of(tile->get_tile_x(), tile->get_tile_y(), r.c0, r.r0, width, limit, slot))
            continue;
        if (tile->get_dirty_pixel_count() < 1) {
            clean[slot] = true;
            dirty[slot] = false;
        } else {
            tile->reset_dirtiness_count(region);
            tiles[slot] = ImageMapTileHandle(tile);
            dirty[slot] = true;
            any = true;
        }
    }
    bool locked = false, created = false;
    for (unsigned slot = 0; slot < limit; ++slot) {
        if (clean[slot]) {
            tiles[slot] = ImageMapTileHandle();
            continue;
        }
        if (tiles[slot].has_object()) continue;
        if (!locked) {
            m_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
            locked = true;
        }
        bool made = false;
        ImageMapTile* tile = find_or_make_locked(r.c0 + static_cast<int>(slot % width),
                                                 r.r0 + static_cast<int>(slot / width), true, made);
        created |= made;
        tiles[slot] = ImageMapTileHandle(tile);
        // A failed allocation is reported as not dirty, so callers are not sent to a null tile.
        dirty[slot] = tile != nullptr;
        any |= tile != nullptr;
    }
    // Runs after the new tiles joined the list, so their counts too are cut down to the part
    // inside the region.
    set_clean_outside(region);
    if (locked) {
        if (created) {
            rebuild_tree();
            add_to_bounding_box(region);
        }
        m_lock.unlock();
    }
    m_invalid = false;
    return any;
}

// ---- dirtiness --------------------------------------------------------------

void ImageMapChannel::set_dirty(const RUzuzVec4<int>& region)
{
    if (m_tiles.get_count() == 0) return;
    const Range r = range_of(region);
    const int32_t full = static_cast<int32_t>(get_tile_size() * get_tile_size());
    for (int64_t row = r.r0; row <= r.r1; ++row)
        for (int64_t column = r.c0; column <= r.c1; ++column) {
            const unsigned index = m_tree->find_tile_index(static_cast<int>(column), static_cast<int>(row));
            if (index < m_tiles.get_count()) m_tiles[index]->set_dirty_pixel_count(full);
        }
}

// Tiles that straddle the region's edge are marked as well, since strictly_inside rejects them.
void ImageMapChannel::set_dirty_outside(const RUzuzVec4<int>& region)
{
    const int32_t full = static_cast<int32_t>(get_tile_size() * get_tile_size());
    const unsigned count = m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i)
        if (!strictly_inside(*m_tiles[i], region)) m_tiles[i]->set_dirty_pixel_count(full);
}

namespace {
// For the 64-pixel tile at (0, 0) and a region 64 by 64 from (32, 0), the overlap is 32 by 64, or
// 2048. Both sides are tested because two negative sides would multiply to a positive area.
int64_t inside_area(const int64_t& fx, const int64_t& fy, const int64_t& ts, const RUzuzVec4<int>& region)
{
    const int64_t w = std::min(fx + ts, int64_t(region.x) + region.z) - std::max<int64_t>(fx, region.x);
    const int64_t h = std::min(fy + ts, int64_t(region.y) + region.w) - std::max<int64_t>(fy, region.y);
    return w > 0 && h > 0 ? w * h : 0;
}
} // namespace

void ImageMapChannel::set_clean_outside(const RUzuzVec4<int>& region)
{
    const int64_t ts = get_tile_size();
    const unsigned count = m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i) {
        ImageMapTile* tile = m_tiles[i];
        // Clean tiles are skipped, or the overlap would make them dirty. A dirty tile wholly
        // outside the region drops to 0.
        if (tile->get_dirty_pixel_count() != 0)
            tile->set_dirty_pixel_count(static_cast<int>(inside_area(tile->get_x(), tile->get_y(), ts, region)));
    }
}

void ImageMapChannel::dirty_border(const RUzuzVec4<int>& region)
{
    const int64_t ts = get_tile_size();
    const int32_t full = static_cast<int32_t>(ts * ts);
    const int64_t last_x = int64_t(region.x) + region.z - 1, last_y = int64_t(region.y) + region.w - 1;
    const unsigned count = m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i) {
        ImageMapTile* tile = m_tiles[i];
        if (!touches(*tile, region)) continue;
        const int64_t fx = tile->get_x(), fy = tile->get_y();
        // Here a tile ending exactly on the region's last pixel counts as inside, unlike in
        // strictly_inside. With 64-pixel tiles and a region 100 wide from 0, the tile at 64 ends
        // at 127, past 99, and is marked.
        const bool inside = fx >= region.x && fy >= region.y && fx + ts - 1 <= last_x && fy + ts - 1 <= last_y;
        if (!inside) tile->set_dirty_pixel_count(full);
    }
}

unsigned ImageMapChannel::get_dirty_pixel_count(const RUzuzVec4<int>& region) const
{
    const int64_t ts = get_tile_size();
    uint64_t sum = 0;
    const unsigned count = m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i) {
        const ImageMapTile* tile = m_tiles[i];
        if (tile->get_dirty_pixel_count() <= 0 || !touches(*tile, region)) continue;
        // A tile knows how many pixels are dirty but not where, so the overlap caps its share:
        // 4096 dirty pixels with an overlap of 2048 add 2048. The sum is an upper bound, not an
        // exact count.
        sum += std::min<int64_t>(tile->get_dirty_pixel_count(), inside_area(tile->get_x(), tile->get_y(), ts, region));
    }
    return static_cast<unsigned>(std::min<uint64_t>(sum, UINT32_MAX));
}

void ImageMapChannel::check_uniformity(ImageEvalContext&, CoreVector<ImageMapTileHandle>& tiles)
{
    // Tile lists can hold empty handles, such as those get_dirty_tiles leaves for clean tiles.
    for (ImageMapTileHandle& tile : tiles)
        if (tile.has_object()) tile->check_uniformity_interior();
}

// ---- clearing -----------------------------------------------------------------

void ImageMapChannel::clear(const RUzuzVec4<int>& region, unsigned tile_size, bool dirty, const bool& set_box)
{
    // Tiles laid out at another size no longer match the grid, so they are all dropped. A
    // tile_size of 0 keeps the current layout.
    if (tile_size != 0 && tile_size != m_tile_size_at_layout) {
        clear_tiles();
        m_tile_size_at_layout = tile_size;
    }
    if (range_of(region).count() != 0) {
        const unsigned count = m_tiles.get_count();
        for (unsigned i = 0; i < count; ++i)
            if (touches(*m_tiles[i], region)) m_tiles[i]->clear(dirty, &region);
    } else {
        // An empty region means the whole channel: its tiles are freed, not just cleared.
        clear_tiles();
    }
    if (set_box) {
        // The region (0, 0, 1, 1) gives the box (0, 0) to (0, 0), which set_bounding_box takes for
        // none, hence the flag set by hand after it.
        set_bounding_box(RUzuzBbox2<int>(RUzuzVec2<int>(region.x, region.y),
                                         RUzuzVec2<int>(region.x + region.z - 1, region.y + region.w - 1)));
        // A region of pixels is a box even at (0, 0).
        m_has_bounding_box = region.z > 0 && region.w > 0;
    }
}

void ImageMapChannel::clear(const ImagePixel::BitDepth& depth, const ImagePixel::BitType& type)
{
    clear_tiles();
    m_bit_depth = depth;
    m_bit_type = type;
    set_bounding_box(RUzuzBbox2<int>(RUzuzVec2<int>(0, 0), RUzuzVec2<int>(0, 0)));
}

void ImageMapChannel::clear()
{
    clear(m_bit_depth, m_bit_type);
}

// Edge tiles are passed on too, together with the region, so each tile can tell which part of it
// to clear.
void ImageMapChannel::clear_outside(const RUzuzVec4<int>& region, bool dirty)
{
    const unsigned count = m_tiles.get_count();
    for (unsigned i = 0; i < count; ++i)
        if (!strictly_inside(*m_tiles[i], region)) m_tiles[i]->clear_outside(dirty, &region);
}

// Takes m_lock itself; none of its callers here holds it. List and tree are emptied under the same
// lock, so the tree keeps no positions of freed tiles.
void ImageMapChannel::clear_tiles()
{
    m_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    if (m_tiles.get_count() != 0 || m_tiles.has_storage()) {
        ImageTileFactory* factory = ImageTileFactory::get_factory();
        const unsigned count = m_tiles.get_count();
        for (unsigned i = 0; i < count; ++i) factory->free_tile(m_tiles[i]);
        m_tiles.clear();
    }
    m_tree->clear();
    m_lock.unlock();
}

// Unlike clear(), which keeps the sample format, this also drops the bit depth to unknown and sets
// the type to integer.
void ImageMapChannel::reset()
{
    // Tiles first: their buffers go back at the size of the old format.
    clear_tiles();
    m_bit_type = ImagePixel::BIT_TYPE_INT;
    m_bit_depth = ImagePixel::BIT_DEPTH_UNKNOWN;
    set_bounding_box(RUzuzBbox2<int>(RUzuzVec2<int>(0, 0), RUzuzVec2<int>(0, 0)));
}

// When the visible box moves, existing tiles under newly shown strips become dirty and content
// outside the new box is cleared. An all-zero box means nothing is visible; if that is the current
// one, tiles not strictly inside the previous box are marked dirty and nothing is cleared.
void ImageMapChannel::on_update_visible(const RUzuzBbox2<int>& previous, const RUzuzBbox2<int>& current)
{
    using qd_img_detail::box_to_region;
    using qd_img_detail::is_zero_box;
    if (is_zero_box(current)) {
        set_dirty_outside(box_to_region(previous));
        return;
    }
    if (is_zero_box(previous)) {
        clear_outside(box_to_region(current), false);
        return;
    }
    const int rows = current.max.y - current.min.y + 1, columns = current.max.x - current.min.x + 1;
    if (current.min.x < previous.min.x)
        set_dirty(RUzuzVec4<int>(current.min.x, current.min.y, previous.min.x - current.min.x, rows));
    // Box ends are inclusive: going from 0..99 to 50..199 starts the strip at 100 with width 199 -
    // 99 = 100. Strips may overlap at corners without harm, as set_dirty stores a fixed count
    // instead of adding.
    if (current.max.x > previous.max.x)
        set_dirty(RUzuzVec4<int>(previous.max.x + 1, current.min.y, current.max.x - previous.max.x, rows));
    if (current.min.y < previous.min.y)
        set_dirty(RUzuzVec4<int>(current.min.x, current.min.y, columns, previous.min.y - current.min.y));
    if (current.max.y > previous.max.y)
        set_dirty(RUzuzVec4<int>(current.min.x, previous.max.y + 1, columns, current.max.y - previous.max.y));
    clear_outside(box_to_region(current), false);
}
