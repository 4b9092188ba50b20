#pragma once
// The canvas of a cached render: display and data regions, the tile grid over
// the data region, one chain of stored buckets per tile (newest first), and
// the render's progress in pixels.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_lock.h"
#include "qd_tile_cache/image_cache_object.h"
#include "qd_tile_cache/image_cache_setting.h"

class ImageCacheDisk;
class ImageCacheReader;

class ImageCacheCanvasDef {
public:
    ImageCacheCanvasDef() : display_region(0, 0, 0, 0), data_region(0, 0, 0, 0), tile_size(0), max_bucket_size(0), pixel_aspect_ratio(1.0f) {}

    RUzuzVec4<int> display_region;  // x, y, width, height
    RUzuzVec4<int> data_region;
    int tile_size;
    int max_bucket_size;
    float pixel_aspect_ratio;
    ImageCacheMetadata metadata;
};

class ImageCacheCanvas : public ImageCacheObjectBase {
public:
    struct BucketNode {
        RUzuzVec4<int> rect;
        uint32_t file_id;
        int32_t next;  // the tile's previous node, -1 for none
    };
    // Largest grid init accepts (the tile heads are allocated from it).
    static constexpr uint64_t MAX_TILE_COUNT = 1ull << 24;

    explicit ImageCacheCanvas(const ImageCacheCanvasDef& definition);
    explicit ImageCacheCanvas(ImageCacheDisk* owner);
    ImageCacheCanvas(const ImageCacheCanvas& other);
    ImageCacheCanvas(ImageCacheCanvas&& other) noexcept;
    ImageCacheCanvas& operator=(const ImageCacheCanvas&) = delete;
    ~ImageCacheCanvas() override;

    const RUzuzVec4<int>& get_display_region() const { return m_display_region; }
    const RUzuzVec4<int>& get_data_region() const { return m_data_region; }
    const int& get_tile_size() const { return m_tile_size; }
    const int& get_max_bucket_size() const { return m_max_bucket_size; }
    long long get_max_bucket_pixel_count() const { return (long long)m_max_bucket_size * m_max_bucket_size; }
    const float& get_pixel_aspect_ratio() const { return m_pixel_aspect_ratio; }
    const ImageCacheMetadata& get_metadata() const { return m_metadata; }
    const int& get_tile_coord_min_x() const { return m_tile_min_x; }
    const int& get_tile_coord_min_y() const { return m_tile_min_y; }
    const int& get_tile_coord_max_x() const { return m_tile_max_x; }
    const int& get_tile_coord_max_y() const { return m_tile_max_y; }
    const unsigned int& get_tile_count() const { return m_tile_count; }
    const unsigned int& get_tile_count_x() const { return m_tile_count_x; }
    const unsigned int& get_tile_count_y() const { return m_tile_count_y; }
    unsigned int get_bucket_count() const { return m_nodes.get_count(); }
    CoreBasicArray<const BucketNode> get_bucket_nodes() const
    {
        return CoreBasicArray<const BucketNode>(m_nodes.get_data(), m_nodes.get_count());
    }
    const unsigned int& get_progress_count() const { return m_progress_count; }
    const unsigned int& get_progress_max() const { return m_progress_max; }
    unsigned int get_progress_remaining() const { return m_progress_max - m_progress_count; }
    // Fractions, not percents (0 for an empty canvas).
    float get_progress_percent() const { return get_progress_percent(m_progress_count); }
    float get_progress_percent(const unsigned int& n) const { return m_progress_max ? float(n) / float(m_progress_max) : 0.0f; }
    bool is_complete() const { return m_progress_count == m_progress_max; }
    bool is_init() const { return m_initialised; }
    bool is_live() const { return m_owner != nullptr; }

    // Divisions round towards minus infinity.
    void get_tile_coords(const int& x, const int& y, int& tile_x, int& tile_y) const;
    int get_tile_idx(const int& tile_x, const int& tile_y) const;
    int get_tile_idx(const RUzuzVec4<int>& rect) const;
    // Whether the tile lies in the grid.
    bool is_tile_in_grid(const int& tile_x, const int& tile_y) const;

    // The stored buckets of a tile, newest first (the list is built on the
    // first call; buckets added later are not in it). Empty outside the grid.
    CoreBasicArray<const ImageCacheBucket> get_buckets(const int& tile_x, const int& tile_y) const;
    // The owning cache's object of that id, or null.
    ImageCacheObject* get_object(const unsigned int& id) const;
    // A stream on the owner's cache file of that index, as long as its data;
    // without such a file (a bucket of the running render) a stream that
    // reads nothing.
    ImageCacheDataStream get_filestream(const unsigned int& file_id) const;

    void store_settings(ImageCacheObjectSettings& settings) override;
    void fetch_settings(const ImageCacheObjectSettings& settings) override;

private:
    friend class ImageCacheDisk;
    friend class ImageCacheReader;
    friend class ImageCacheCanvasAccess;  // test seam

    struct TileRange {
        unsigned int first;
        unsigned int count;
    };

    // Computes the tile grid and resets the index; false (and not
    // initialised) for a grid that cannot be held.
    bool init();
    void clear();
    void build_bucket_list() const;
    // Adds a node to the chain of the tile of the rectangle's top-left pixel.
    // A rectangle outside the grid is refused: an Error, no node, and a
    // bucket with index 0xFFFFFFFF.
    ImageCacheBucket add_bucket(const RUzuzVec4<int>& rect, const unsigned int& file_id);
    // Drops the newest buckets until count remain (those of a cache file
    // that is not kept), the tiles' chains as they were before them.
    void remove_buckets_from(const unsigned int& count);
    void add_progress(const unsigned int& pixels) { m_progress_count += pixels; }
    void set_progress_count(const unsigned int& count) { m_progress_count = count; }
    SysThreadLock& get_lock() { return m_lock; }
    void reset_grid();

    ImageCacheDisk* m_owner;
    RUzuzVec4<int> m_display_region;
    RUzuzVec4<int> m_data_region;
    int m_tile_size;
    int m_max_bucket_size;
    float m_pixel_aspect_ratio;
    ImageCacheMetadata m_metadata;
    int m_tile_min_x, m_tile_min_y, m_tile_max_x, m_tile_max_y;
    unsigned int m_tile_count_x, m_tile_count_y, m_tile_count;
    CoreArray<int32_t> m_tile_heads;
    CoreVector<BucketNode> m_nodes;
    SysThreadLock m_lock;
    mutable CoreArray<ImageCacheBucket> m_bucket_list;
    mutable CoreArray<TileRange> m_tile_ranges;
    mutable bool m_bucket_list_built;
    unsigned int m_progress_max;
    unsigned int m_progress_count;
    bool m_initialised;
};
