#pragma once
// ImageMapChannel: one channel (one value per pixel) of an ImageMap, as
// square tiles of the map's tile size on an unbounded pixel plane. Tiles
// exist only where something was written or asked for; each counts the
// pixels still awaiting data and may be uniform (one value, no buffer).
//
// - The tile of pixel x is column floor(x / ts) (integer division rounded
//   down, so x = -1 lies in column -1). A region is (x, y, width, height).
// - The bounding box is the union of the regions written or created, with
//   inclusive maxima; an empty channel reads (0, 0, 0, 0), while a real box
//   of the one pixel (0, 0) is kept as such (is_bounding_box_empty tells).
// - Tiles are added under the channel's lock (never the same tile twice)
//   while readers run without it; they leave only all at once.
// - Buffers: a native buffer holds a region's pixels row by row in the
//   channel's storage format; a float buffer one float per pixel. Buffers
//   an operation allocates belong to the caller (free them with
//   release_buffer).

#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_tile_handle.h"
#include "qd_img/image_map_tile_list.h"
#include "qd_img/image_pixel.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_lock.h"

class ImageEvalContext;
class ImageMapCtx;
class ImageMapTile;
class ImageMapTileTree;

class ImageMapChannel : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(ImageMapChannel, CoreBaseObject)
    typedef void (*ProcessFunc)(float* values, const unsigned& count, void* user);

    ~ImageMapChannel() override;
    ImageMapChannel(const ImageMapChannel&) = delete;
    ImageMapChannel& operator=(const ImageMapChannel&) = delete;

    // ---- accessors ------------------------------------------------------
    const ImagePixel::BitDepth& get_bit_depth() const { return m_bit_depth; }
    const ImagePixel::BitType& get_bit_type() const { return m_bit_type; }
    const RUzuzBbox2<int>& get_bounding_box() const { return m_bounding_box; }
    void set_bounding_box(const RUzuzBbox2<int>& box);
    bool is_bounding_box_empty() const { return !m_has_bounding_box; }
    const ImageMap::KnownChannels& get_id() const { return m_id; }
    const ImageMap* get_image() const { return m_image; }
    const unsigned& get_index() const { return m_index; }
    const CoreString& get_name() const { return m_name; }
    unsigned get_tile_count() const { return m_tiles.get_count(); }
    void invalidate() { m_invalid = true; }
    const bool& is_invalid() const { return m_invalid; }
    // The owning map's tile size, read at each call.
    unsigned get_tile_size() const { return m_image->get_tile_size(); }
    unsigned get_tile_internal_size() const { return get_tile_size() + 2; }
    unsigned get_tile_pixel_count() const { return get_tile_internal_size() * get_tile_internal_size(); }
    unsigned get_tile_data_size() const { return static_cast<unsigned>(m_bit_depth) * get_tile_pixel_count(); }
    unsigned long long get_memory_size() const override;
    // Both channels of one map, or maps of one tile size and channels of one format.
    bool is_tile_compatible(const ImageMapChannel& other) const;

    // ---- tiles ------------------------------------------------------------
    // The tile tree's index of the tile holding the pixel; all bits set when none.
    unsigned get_tile_index(const int& x, const int& y) const;
    // index < get_tile_count().
    ImageMapTileHandle get_tile(const unsigned& index) const;
    // Through the context's last-accessed tile of this channel's index.
    ImageMapTileHandle get_tile(ImageEvalContext& ctx, const int& x, const int& y) const;
    // The hint's tile when it holds the pixel, else the tree's; else, with
    // `create`, a new dirty tile with a zeroed buffer.
    ImageMapTileHandle get_tile(const int& x, const int& y, ImageMapTileHandle* hint, bool create) const;
    // Appends the tiles touching the region (only clean ones when asked), in list order.
    void get_tiles(CoreVector<ImageMapTileHandle>& out, const RUzuzVec4<int>& region, bool clean_only) const;
    // Makes the missing tiles of the region (dirty, filled when fill_value is
    // not 0) and lists the region's tiles row-major when out is given.
    void create_tiles(const RUzuzVec4<int>& region, CoreVector<ImageMapTileHandle>* out, const float& fill_value);
    // Slots of the region's tile range, row-major (slot (c, r) is
    // (c - c0) + (r - r0) * W); never more than count are written.
    void get_sorted_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>& out, const unsigned& count,
                          bool existing_only);
    void get_clean_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>& out, const unsigned& count);
    bool get_dirty_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>& tiles, CoreArray<bool>& dirty,
                         const unsigned& count);

    // ---- dirtiness, clearing, bookkeeping ---------------------------------
    void set_dirty(const RUzuzVec4<int>& region);
    void set_dirty_outside(const RUzuzVec4<int>& region);
    void dirty_border(const RUzuzVec4<int>& region);
    void clear(const RUzuzVec4<int>& region, unsigned tile_size, bool dirty, const bool& set_box);
    void clear(const ImagePixel::BitDepth& depth, const ImagePixel::BitType& type);
    void clear();
    void clear_outside(const RUzuzVec4<int>& region, bool dirty);
    void clear_tiles();
    void reset();
    void on_update_visible(const RUzuzBbox2<int>& previous, const RUzuzBbox2<int>& current);

    // ---- pixel transfer ----------------------------------------------------
    void fill_tiles(const unsigned char* data, const RUzuzVec4<int>& region, bool with_edges);
    void fill_tiles(const float* data, const RUzuzVec4<int>& region, bool with_edges);
    void convert_buffer(const float* source, unsigned char* destination, const RUzuzVec4<int>& region) const;
    // Null for a zero width or height (or when no memory can be had).
    float* create_float_buffer(ImageEvalContext* ctx, const int& x, const int& y, const unsigned& width,
                               const unsigned& height, float* buffer) const;
    float* create_float_buffer(ImageEvalContext* ctx, const RUzuzVec4<int>& region, float* buffer) const;
    // Relative to the context's data window, following the repeat modes;
    // never writes past `count` floats.
    void create_float_buffer(ImageEvalContext& ctx, const RUzuzVec4<int>& region, float* buffer, unsigned count,
                             const ImagePixel::RepeatMode& u_mode, const ImagePixel::RepeatMode& v_mode) const;
    // Asks the memory for the samples of the region's part within the data
    // window; changes nothing but the context's cache of the last tile.
    void prefetch(ImageEvalContext& ctx, const RUzuzVec4<int>& region, const RUzuzVec4<int>& data_window) const;
    // (width + 2) x (height + 2) floats.
    void create_float_buffer_with_border(ImageEvalContext* ctx, const RUzuzVec4<int>& region, float* buffer) const;
    bool copy_from(const ImageMapChannel& source, const RUzuzVec4<int>* region, const bool& keep_name);
    bool fill_from(const ImageMapChannel& source, const RUzuzVec4<int>& source_region,
                   const RUzuzVec4<int>& target_region);
    void fill_clean_data(const ImageMapChannel& source, const RUzuzVec4<int>& region);
    void fill_uniform_value(const float& value, const RUzuzVec4<int>& region);
    void clamp_values(const float& min, const float& max, const RUzuzVec4<int>& region);
    void blit(ImageMapCtx& target_ctx, const ImageMapChannel& source, ImageMapCtx& source_ctx,
              const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode);
    void blit(ImageMapCtx& ctx, char* data, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode);
    void blit(const ImageMapChannel& source, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode);
    void blit(char* data, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode);
    void process(ImageMapCtx& ctx, ProcessFunc function, void* user, const RUzuzVec4<int>* region);
    void process(ProcessFunc function, void* user);
    // Buffers made by this channel go back this way.
    static void release_buffer(void* buffer);

    // ---- borders, reduction, lookups ----------------------------------------
    void finalize(ImageEvalContext& ctx, const RUzuzVec4<int>& region, const bool& reset_dirty);
    void get_pixel_coordinates(float u, float v, float& x, float& y, const ImagePixel::RepeatMode& u_mode,
                               const ImagePixel::RepeatMode& v_mode, const RUzuzVec4<int>& window) const;
    void get_pixel_nearest(ImageEvalContext& ctx, float u, float v, const RUzuzVec4<int>& window, float& out,
                           const ImagePixel::RepeatMode& u_mode, const ImagePixel::RepeatMode& v_mode) const;
    void get_pixel_bilinear(ImageEvalContext& ctx, const float& u, const float& v, const RUzuzVec4<int>& window,
                            float& out, const ImagePixel::RepeatMode& u_mode, const ImagePixel::RepeatMode& v_mode) const;

private:
    friend class ImageMap;
    friend struct ImageMapChannelTestAccess;

    // The tile under (u, v), with (x, y) set to the position inside it.
    ImageMapTileHandle tile_under(ImageEvalContext& ctx, const float& u, const float& v, const RUzuzVec4<int>& window,
                                  const ImagePixel::RepeatMode& u_mode, const ImagePixel::RepeatMode& v_mode, float& x,
                                  float& y) const;

    ImageMapChannel(const ImageMap& image, const ImagePixel::BitDepth& depth, const ImagePixel::BitType& type,
                    const CoreString& name, const ImageMap::KnownChannels& id, const unsigned& index);
    ImageMapChannel(const ImageMap& image, const ImageMapChannel& source, const unsigned& index,
                    const RUzuzVec4<int>* region);

    void set_id(const ImageMap::KnownChannels& id) { m_id = id; }
    void set_index(const unsigned& index) { m_index = index; }

    // Tile geometry.
    struct Range {
        int c0, r0, c1, r1;  // inclusive tile columns and rows
        unsigned columns() const { return c1 >= c0 ? unsigned(int64_t(c1) - c0 + 1) : 0; }
        unsigned rows() const { return r1 >= r0 ? unsigned(int64_t(r1) - r0 + 1) : 0; }
        uint64_t count() const { return uint64_t(columns()) * rows(); }
    };
    Range range_of(const RUzuzVec4<int>& region) const;
    int column_of(const int& x) const;
    bool touches(const ImageMapTile& tile, const RUzuzVec4<int>& region) const;
    bool strictly_inside(const ImageMapTile& tile, const RUzuzVec4<int>& region) const;
    bool contains(const ImageMapTile& tile, const int& x, const int& y) const;
    void add_to_bounding_box(const RUzuzVec4<int>& region);
    // Under the lock: the tile at (column, row), made when missing.
    ImageMapTile* find_or_make_locked(const int& column, const int& row, const bool& dirty, bool& made);
    void rebuild_tree();

    void set_clean_outside(const RUzuzVec4<int>& region);
    unsigned get_dirty_pixel_count(const RUzuzVec4<int>& region) const;
    void check_uniformity(ImageEvalContext& ctx, CoreVector<ImageMapTileHandle>& tiles);

    unsigned char* create_buffer(ImageMapCtx& ctx, const int& x, const int& y, const unsigned& width,
                                 const unsigned& height, unsigned char* buffer) const;
    unsigned char* create_buffer(ImageMapCtx& ctx, const RUzuzVec4<int>& region, unsigned char* buffer) const;
    unsigned char* create_buffer(const int& x, const int& y, const unsigned& width, const unsigned& height) const;
    // One pixel's float value from a tile (uniform or not), tile-local coordinates (-1 to T).
    float read_local(const ImageMapTile& tile, const int& lx, const int& ly) const;
    // The pixels of source columns x rows (-1: none) into a w x h buffer of
    // `count` floats, each sample read by `value` from its tile's buffer.
    template <class Value>
    void read_window(ImageEvalContext& ctx, const int64_t* columns, const int64_t* rows, const int64_t& w,
                     const int64_t& h, float* buffer, const unsigned& count, Value value) const;

    void fill_tiles_edges(ImageEvalContext& ctx, CoreVector<ImageMapTileHandle>& tiles, const bool& reset_dirty);
    void fill_region_edges(ImageEvalContext& ctx, CoreVector<ImageMapTileHandle>& tiles, const RUzuzVec4<int>& region);
    void fill_region_edges(ImageEvalContext& ctx, const RUzuzVec4<int>& region);
    void make_half(ImageEvalContext& ctx, ImageMapChannel& finer, const RUzuzVec4<int>& region);
    float get_pixel_value(const int& x, const int& y) const;

    unsigned m_tile_size_at_layout;
    std::unique_ptr<ImageMapTileTree> m_tree;
    ImageMapTileList m_tiles;
    RUzuzBbox2<int> m_bounding_box;
    bool m_has_bounding_box = false;
    bool m_invalid = false;
    const ImageMap* m_image;
    ImagePixel::BitType m_bit_type;
    ImagePixel::BitDepth m_bit_depth;
    CoreString m_name;
    unsigned m_index;
    ImageMap::KnownChannels m_id;
    mutable SysThreadLock m_lock;
};
