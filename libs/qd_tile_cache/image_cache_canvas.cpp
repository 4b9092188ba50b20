/*
 * Sorts the rectangular buckets of an image into a grid of square tiles laid over its data region,
 * and hands them out tile by tile. The grid comes from init, which derives it from the data region
 * and tile size; until init succeeds, tile lookups and new buckets are turned down. Added buckets
 * become nodes in one array, and each tile keeps a chain of node indices with its newest bucket at
 * the head. A lookup by tile reads from a flat list that is built out of those chains when it is
 * asked for and not yet there. The settings travel to and from a key-value store apart from the
 * grid, so fetched settings need a new init.
 */
#include "qd_tile_cache/image_cache_canvas.h"

#include <climits>
#include <new>
#include <utility>

#include "qd_base/core_log.h"
#include "qd_tile_cache/image_cache_disk.h"

namespace {

// Rounds towards negative infinity for a positive b, where plain division rounds towards zero.
// With b = 64, a = -1 gives -((1 + 63) / 64) = -1 rather than 0, so pixels left of or above the
// origin do not fall into tile 0.
int64_t floor_div(const int64_t& a, const int64_t& b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// Takes over the settings unchecked and leaves the grid empty; init does the checking.
ImageCacheCanvas::ImageCacheCanvas(const ImageCacheCanvasDef& definition)
    : ImageCacheObjectBase("canvas", ID_CANVAS),
      m_owner(nullptr),
      m_display_region(definition.display_region),
      m_data_region(definition.data_region),
      m_tile_size(definition.tile_size),
      m_max_bucket_size(definition.max_bucket_size),
      m_pixel_aspect_ratio(definition.pixel_aspect_ratio),
      m_metadata(definition.metadata),
      m_tile_min_x(0), m_tile_min_y(0), m_tile_max_x(0), m_tile_max_y(0),
      m_tile_count_x(0), m_tile_count_y(0), m_tile_count(0),
      m_bucket_list_built(false),
      m_progress_max(0),
      m_progress_count(0),
      m_initialised(false)
{
}

ImageCacheCanvas::ImageCacheCanvas(ImageCacheDisk* owner) : ImageCacheCanvas(ImageCacheCanvasDef())
{
    m_owner = owner;
}

// Chains link nodes by index, not by address, so the copied heads and nodes fit together without
// relinking.
ImageCacheCanvas::ImageCacheCanvas(const ImageCacheCanvas& other)
    : ImageCacheObjectBase(other),
      m_owner(other.m_owner),
      m_display_region(other.m_display_region),
      m_data_region(other.m_data_region),
      m_tile_size(other.m_tile_size),
      m_max_bucket_size(other.m_max_bucket_size),
      m_pixel_aspect_ratio(other.m_pixel_aspect_ratio),
      m_metadata(other.m_metadata),
      m_tile_min_x(other.m_tile_min_x), m_tile_min_y(other.m_tile_min_y),
      m_tile_max_x(other.m_tile_max_x), m_tile_max_y(other.m_tile_max_y),
      m_tile_count_x(other.m_tile_count_x), m_tile_count_y(other.m_tile_count_y), m_tile_count(other.m_tile_count),
      m_tile_heads(other.m_tile_heads),
      m_nodes(other.m_nodes),
      m_bucket_list(other.m_bucket_list),
      m_tile_ranges(other.m_tile_ranges),
      m_bucket_list_built(other.m_bucket_list_built),
      m_progress_max(other.m_progress_max),
      m_progress_count(other.m_progress_count),
      m_initialised(other.m_initialised)
{
}

ImageCacheCanvas::ImageCacheCanvas(ImageCacheCanvas&& other) noexcept
    : ImageCacheObjectBase(std::move(other)),
      m_owner(other.m_owner),
      m_display_region(other.m_display_region),
      m_data_region(other.m_data_region),
      m_tile_size(other.m_tile_size),
      m_max_bucket_size(other.m_max_bucket_size),
      m_pixel_aspect_ratio(other.m_pixel_aspect_ratio),
      m_metadata(std::move(other.m_metadata)),
      m_tile_min_x(other.m_tile_min_x), m_tile_min_y(other.m_tile_min_y),
      m_tile_max_x(other.m_tile_max_x), m_tile_max_y(other.m_tile_max_y),
      m_tile_count_x(other.m_tile_count_x), m_tile_count_y(other.m_tile_count_y), m_tile_count(other.m_tile_count),
      m_tile_heads(std::move(other.m_tile_heads)),
      m_nodes(std::move(other.m_nodes)),
      m_bucket_list(std::move(other.m_bucket_list)),
      m_tile_ranges(std::move(other.m_tile_ranges)),
      m_bucket_list_built(other.m_bucket_list_built),
      m_progress_max(other.m_progress_max),
      m_progress_count(other.m_progress_count),
      m_initialised(other.m_initialised)
{
    // The counts and m_initialised were copied, not moved, so without this the source would still
    // claim a grid whose arrays it has given away.
    other.reset_grid();
}

ImageCacheCanvas::~ImageCacheCanvas() = default;

// ---------------------------------------------------------------------------

void ImageCacheCanvas::get_tile_coords(const int& x, const int& y, int& tile_x, int& tile_y) const
{
    // Guards the division below. init refuses such a tile size, so no grid is ever built on this
    // answer.
    if (m_tile_size <= 0) {
        tile_x = tile_y = 0;
        return;
    }
    tile_x = static_cast<int>(floor_div(x, m_tile_size));
    tile_y = static_cast<int>(floor_div(y, m_tile_size));
}

int ImageCacheCanvas::get_tile_idx(const int& tile_x, const int& tile_y) const
{
    // Tiles are numbered row by row from the grid's lowest corner. With minimum (-1, 0) and 3
    // tiles per row, tile (1, 2) gets 2 * 3 + 1 + 1 = 8. Nothing is checked here, so callers ask
    // is_tile_in_grid first.
    return static_cast<int>((int64_t(tile_y) - m_tile_min_y) * int64_t(m_tile_count_x) + int64_t(tile_x) - m_tile_min_x);
}

int ImageCacheCanvas::get_tile_idx(const RUzuzVec4<int>& rect) const
{
    int tx, ty;
    // Only the corner at x, y decides the tile; the rectangle's extent plays no part, so a bucket
    // belongs to exactly one tile.
    get_tile_coords(rect.x, rect.y, tx, ty);
    return get_tile_idx(tx, ty);
}

bool ImageCacheCanvas::is_tile_in_grid(const int& tile_x, const int& tile_y) const
{
    // Both bounds are inclusive. A reset grid has all bounds at 0, so without m_initialised tile
    // (0, 0) would pass while there are no heads to index.
    return m_initialised && tile_x >= m_tile_min_x && tile_x <= m_tile_max_x && tile_y >= m_tile_min_y &&
           tile_y <= m_tile_max_y;
}

// ---------------------------------------------------------------------------

void ImageCacheCanvas::reset_grid()
{
    m_tile_min_x = m_tile_min_y = m_tile_max_x = m_tile_max_y = 0;
    m_tile_count_x = m_tile_count_y = m_tile_count = 0;
    m_tile_heads.clear();
    m_nodes.clear();
    m_bucket_list.clear();
    m_tile_ranges.clear();
    m_bucket_list_built = false;
    m_progress_max = 0;
    m_progress_count = 0;
    m_initialised = false;
}

bool ImageCacheCanvas::init()
{
    // Starting over also drops buckets added under an earlier grid.
    reset_grid();
    // Widened to 64 bits so that the sums and products of int values below cannot overflow.
    const int64_t x = m_data_region.x, y = m_data_region.y, w = m_data_region.z, h = m_data_region.w;
    const int64_t t = m_tile_size;
    // Settings read from a file come here unchecked: every quantity below is
    // bounded before it is used or allocated.
    const char* reason = nullptr;
    // The first failing check gives the reason. x + w is one past the last pixel, so it may reach
    // INT_MAX + 1, and the pixel limit is what lets w * h fit the unsigned m_progress_max.
    if (t <= 0) reason = "tile size";
    else if (w <= 0 || h <= 0) reason = "empty data region";
    else if (x + w > int64_t(INT_MAX) + 1 || y + h > int64_t(INT_MAX) + 1) reason = "data region outside int";
    else if (w * h > int64_t(0xFFFFFFFFu)) reason = "more than 4294967295 pixels";
    int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0, count_x = 0, count_y = 0;
    if (!reason) {
        min_x = floor_div(x, t);
        min_y = floor_div(y, t);
        // Uses the last pixel inside, so a region ending on a tile border gains no extra tile.
        // With x = -10, w = 138 and t = 64 the last pixel is 127, giving tiles -1 to 1, three in
        // all.
        max_x = floor_div(x + w - 1, t);
        max_y = floor_div(y + h - 1, t);
        count_x = max_x - min_x + 1;
        count_y = max_y - min_y + 1;
        if (count_x * count_y > int64_t(MAX_TILE_COUNT)) reason = "too many tiles";
    }
    if (!reason) {
        try {
            m_tile_heads.set_count(static_cast<unsigned int>(count_x * count_y));
        } catch (const std::bad_alloc&) {
            reason = "no memory for the tiles";
        }
    }
    if (reason) {
        // Leaves the canvas uninitialised, whichever check or allocation failed.
        reset_grid();
        CORE_LOG(1, "ImageCacheCanvas: data region (" << m_data_region.x << ", " << m_data_region.y << ", "
                                                      << m_data_region.z << ", " << m_data_region.w << ") with tile size "
                                                      << m_tile_size << " refused: " << reason << "\n");
        return false;
    }
    m_tile_min_x = static_cast<int>(min_x);
    m_tile_min_y = static_cast<int>(min_y);
    m_tile_max_x = static_cast<int>(max_x);
    m_tile_max_y = static_cast<int>(max_y);
    m_tile_count_x = static_cast<unsigned int>(count_x);
    m_tile_count_y = static_cast<unsigned int>(count_y);
    m_tile_count = static_cast<unsigned int>(count_x * count_y);
    // A negative index ends a chain, so every tile starts out empty.
    m_tile_heads.fill(-1);
    m_progress_max = static_cast<unsigned int>(w * h);
    m_progress_count = 0;
    m_initialised = true;
    return true;
}

void ImageCacheCanvas::clear()
{
    // Drops the buckets but keeps the grid and m_progress_max, so buckets can be added again
    // without another init.
    m_progress_count = 0;
    m_tile_heads.fill(-1);
    m_nodes.clear();
    m_bucket_list.clear();
    m_tile_ranges.clear();
    m_bucket_list_built = false;
}

ImageCacheBucket ImageCacheCanvas::add_bucket(const RUzuzVec4<int>& rect, const unsigned int& file_id)
{
    int tx, ty;
    get_tile_coords(rect.x, rect.y, tx, ty);
    // Heads and links are int32_t with negative values meaning the end, so node indices must stay
    // within its range.
    if (!is_tile_in_grid(tx, ty) || m_nodes.get_count() >= uint32_t(INT32_MAX)) {
        CORE_LOG(1, "ImageCacheCanvas: bucket (" << rect.x << ", " << rect.y << ", " << rect.z << ", " << rect.w
                                                 << ") lies outside the tile grid and is not added\n");
        return ImageCacheBucket();
    }
    const int tile = get_tile_idx(tx, ty);
    // The new node points at the tile's former head, which makes it the front of the chain.
    const BucketNode node{rect, file_id, m_tile_heads[static_cast<unsigned int>(tile)]};
    unsigned int index;
    try {
        index = m_nodes.add(node);
    } catch (const std::bad_alloc&) {
        CORE_LOG(1, "ImageCacheCanvas: no memory for bucket (" << rect.x << ", " << rect.y << ", " << rect.z << ", "
                                                               << rect.w << ")\n");
        return ImageCacheBucket();
    }
    // The head moves only once the node is stored, so a failed allocation leaves the chain as it
    // was.
    m_tile_heads[static_cast<unsigned int>(tile)] = static_cast<int32_t>(index);
    return ImageCacheBucket(rect, index, 0xFFFFFFFFu);
}

void ImageCacheCanvas::remove_buckets_from(const unsigned int& count)
{
    // Keeps the first count buckets in order of adding; a count at or above the present number
    // changes nothing.
    if (m_nodes.get_count() <= count) return;
    // Newest first: each node's tile points at it, so its chain goes back to
    // the node before.
    for (unsigned int i = m_nodes.get_count(); i-- > count;) {
        // If a tile holds nodes 2, 5 and 7 and count is 5, undoing 7 sets the head to 5 and
        // undoing 5 sets it to 2.
        const BucketNode& node = m_nodes[i];
        int tx, ty;
        get_tile_coords(node.rect.x, node.rect.y, tx, ty);
        if (is_tile_in_grid(tx, ty)) m_tile_heads[static_cast<unsigned int>(get_tile_idx(tx, ty))] = node.next;
    }
    m_nodes.set_count(count);
    // The flat list may still name removed nodes, so it has to be built afresh.
    m_bucket_list.clear();
    m_tile_ranges.clear();
    m_bucket_list_built = false;
}

void ImageCacheCanvas::build_bucket_list() const
{
    // Works in two passes, counting first and filling second, so the list is sized once.
    m_bucket_list.clear();
    m_tile_ranges.clear();
    m_tile_ranges.set_count(m_tile_count);
    unsigned int total = 0;
    for (unsigned int t = 0; t < m_tile_count; ++t) {
        unsigned int count = 0;
        for (int32_t n = m_tile_heads[t]; n >= 0; n = m_nodes[static_cast<unsigned int>(n)].next) ++count;
        // Tiles with 2, 0 and 3 buckets get the ranges (0, 2), (2, 0) and (2, 3), with a total of
        // 5.
        m_tile_ranges[t] = TileRange{total, count};
        total += count;
    }
    m_bucket_list.set_count(total);
    unsigned int at = 0;
    // Walks tiles and chains in the same order as the counting pass, which keeps each bucket
    // inside its tile's range. Within a tile the newest comes first.
    for (unsigned int t = 0; t < m_tile_count; ++t)
        for (int32_t n = m_tile_heads[t]; n >= 0; n = m_nodes[static_cast<unsigned int>(n)].next) {
            const BucketNode& node = m_nodes[static_cast<unsigned int>(n)];
            m_bucket_list[at++] = ImageCacheBucket(node.rect, static_cast<unsigned int>(n), node.file_id);
        }
    // Set last, so an allocation that throws above leaves the list marked as not built.
    m_bucket_list_built = true;
}

ImageCacheObject* ImageCacheCanvas::get_object(const unsigned int& id) const
{
    return m_owner ? m_owner->get_object(id) : nullptr;
}

ImageCacheDataStream ImageCacheCanvas::get_filestream(const unsigned int& file_id) const
{
    // Without an owner, or with an id beyond its slots, the stream is made on a null file with
    // size 0.
    ImageCacheFile* file = m_owner && file_id < m_owner->get_file_slot_count() ? m_owner->get_file(file_id) : nullptr;
    return ImageCacheDataStream(file, file ? file->get_size() : 0u);
}

CoreBasicArray<const ImageCacheBucket> ImageCacheCanvas::get_buckets(const int& tile_x, const int& tile_y) const
{
    if (!is_tile_in_grid(tile_x, tile_y)) return CoreBasicArray<const ImageCacheBucket>();
    if (!m_bucket_list_built) {
        try {
            build_bucket_list();
        } catch (const std::bad_alloc&) {
            // Drops a half-built list; the flag is still false, so the next call tries again.
            m_bucket_list.clear();
            m_tile_ranges.clear();
            return CoreBasicArray<const ImageCacheBucket>();
        }
    }
    const TileRange& range = m_tile_ranges[static_cast<unsigned int>(get_tile_idx(tile_x, tile_y))];
    return CoreBasicArray<const ImageCacheBucket>(m_bucket_list.get_data() + range.first, range.count);
}

// ---------------------------------------------------------------------------

void ImageCacheCanvas::store_settings(ImageCacheObjectSettings& settings)
{
    // The keys must match those in fetch_settings. Grid and buckets are not stored here.
    settings.store("settings.data_region", ImageCacheSetting(m_data_region));
    settings.store("settings.display_region", ImageCacheSetting(m_display_region));
    settings.store("settings.pixel_aspect_ratio", ImageCacheSetting(m_pixel_aspect_ratio));
    settings.store("settings.tile_size", ImageCacheSetting(m_tile_size));
    settings.store("settings.max_bucket_size", ImageCacheSetting(m_max_bucket_size));
    m_metadata.store_settings("metadata", settings);
}

void ImageCacheCanvas::fetch_settings(const ImageCacheObjectSettings& settings)
{
    // A setting of another type than expected leaves its field as an absent
    // key does.
    if (const ImageCacheSetting* s = settings.find("settings.data_region")) s->get_value(m_data_region);
    if (const ImageCacheSetting* s = settings.find("settings.display_region")) s->get_value(m_display_region);
    if (const ImageCacheSetting* s = settings.find("settings.pixel_aspect_ratio")) s->get_value(m_pixel_aspect_ratio);
    if (const ImageCacheSetting* s = settings.find("settings.tile_size")) s->get_value(m_tile_size);
    if (const ImageCacheSetting* s = settings.find("settings.max_bucket_size")) s->get_value(m_max_bucket_size);
    // Nothing here rebuilds the grid, yet get_tile_coords uses m_tile_size at once. init has to
    // follow before buckets are added or looked up, and it also checks the fetched values.
    m_metadata.fetch_settings("metadata", settings);
}
