#pragma once
// ImageMap: an image as a set of named channels (ImageMapChannel) sharing a
// tile size, with a table of six slots that finds the luminance, red,
// green, blue, alpha and depth channels directly. Channels are sparse tiled
// planes: a map has no fixed size, callers pass the regions they mean.
//
// - Channel names are stored lower-case; "l" and "i", "r", "g", "b", "a"
//   and "z" name the known channels; lookups also take "rgba.red",
//   "rgba.green", "rgba.blue" and "rgba.alpha", in any letter case.
// - The map's format is the one given to new channels; a channel may hold
//   another (add_channel takes the format it is given). Whenever a format
//   is set with 8-bit samples, the samples are integers.
// - The tile-list queries fill four arrays of tile handles, one per colour
//   plane (red, green, blue, alpha); a grey map fills the first and copies
//   its handles into the next two. Missing colour channels are made on
//   demand ("l", "r", "g", "b", "a").
// - The map's channels list and format change without a lock: its owner
//   keeps such changes apart from readers. Channel operations lock their
//   own channel.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_map_tile_handle.h"
#include "qd_img/image_pixel.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"

class AppBase;
class ImageEvalContext;
class ImageMapChannel;
class ImageMapCtx;

// The lookup record of image lookups: texture coordinates and their
// footprint, the channels to read (one per output component; all bits set
// skips one; no list means RGBA) and the level-of-detail floor factor.
struct MapEvalCtx {
    double u = 0.0, v = 0.0;
    double du_dx = 0.0, du_dy = 0.0, dv_dx = 0.0, dv_dy = 0.0;
    uint32_t channel_count = 0;
    uint32_t* channels = nullptr;
    double lod_bias = 0.0;
};

class ImageMap : public ResourceData {
public:
    CORE_DECLARE_CLASS(ImageMap, ResourceData)
    typedef void (*ProcessFunc)(float* values, const unsigned& count, void* user);

    enum KnownChannels : int32_t {
        CHANNEL_LUMINANCE = 0,
        CHANNEL_RED = 1,
        CHANNEL_GREEN = 2,
        CHANNEL_BLUE = 3,
        CHANNEL_ALPHA = 4,
        CHANNEL_Z = 5,
        CHANNEL_CUSTOM = 6
    };
    static constexpr int KNOWN_CHANNEL_COUNT = 6;
    static constexpr unsigned NO_INDEX = 0xFFFFFFFFu;

    struct Stats {
        uint32_t tile_count = 0;           // tiles of every channel
        uint32_t occupied_tile_count = 0;  // slots that hold a tile
        uint32_t data_tile_count = 0;      // tiles with a pixel buffer
        uint32_t channel_count = 0;
        float memory_mb = 0.0f;
    };

    explicit ImageMap(const int& tile_size = 64);
    // A copy with its data (over the region when given), or only its format
    // and empty channels of the same names and ids.
    ImageMap(const ImageMap& other, bool with_data, const RUzuzVec4<int>* region);
    ImageMap(const ImageMap& other) : ImageMap(other, true, nullptr) {}
    ImageMap& operator=(const ImageMap&) = delete;
    ~ImageMap() override;

    unsigned long long get_memory_size() const override;

    // ---- format ---------------------------------------------------------------
    void init(const ImagePixel::Depth& depth, const ImagePixel::BitDepth& bit_depth, const ImagePixel::BitType& bit_type,
              const int& tile_size);
    void create_data(const RUzuzVec4<int>& region, const ImagePixel::Depth& depth, const ImagePixel::BitDepth& bit_depth,
                     const ImagePixel::BitType& bit_type, const int& tile_size);
    // Stores the three values as given (no 8-bit rule).
    void set_depth(ImagePixel::Depth depth, ImagePixel::BitDepth bit_depth, ImagePixel::BitType bit_type);
    const ImagePixel::Depth& get_depth() const { return m_depth; }
    const ImagePixel::BitDepth& get_bit_depth() const { return m_bit_depth; }
    const ImagePixel::BitType& get_bit_type() const { return m_bit_type; }
    const unsigned& get_tile_size() const { return m_tile_size; }
    const ImagePixel::RepeatMode& get_u_repeat_mode() const { return m_u_repeat_mode; }
    const ImagePixel::RepeatMode& get_v_repeat_mode() const { return m_v_repeat_mode; }
    void set_repeat_mode(const ImagePixel::RepeatMode& u, const ImagePixel::RepeatMode& v);
    const bool& get_auto_check_uniformity() const { return m_auto_check_uniformity; }
    void set_auto_check_uniformity(const bool& value) { m_auto_check_uniformity = value; }
    bool is_rgb() const { return m_depth == ImagePixel::DEPTH_RGB; }
    bool is_rgba() const { return m_depth == ImagePixel::DEPTH_RGBA; }
    bool is_luminance_alpha() const { return m_depth == ImagePixel::DEPTH_LUMINANCE_ALPHA; }
    bool has_alpha() const { return m_depth == ImagePixel::DEPTH_LUMINANCE_ALPHA || m_depth == ImagePixel::DEPTH_RGBA; }
    // Set once some tile finished (a write completed it or a fill covered it).
    bool has_one_clean_tile() const { return m_one_clean_tile.load(std::memory_order_acquire) == 1; }
    void set_one_clean_tile() const;
    void reset();

    // ---- channels ---------------------------------------------------------------
    // The channel of that (lower-cased) name when its format matches, else a
    // new one in the old one's place or at the end.
    ImageMapChannel* add_channel(const CoreString& name, const ImagePixel::BitDepth& depth,
                                 const ImagePixel::BitType& type);
    // Stores an owned channel in list slot index (the slot must exist).
    void add_channel(ImageMapChannel* channel, const unsigned& index);
    ImageMapChannel* get_channel(int id) const;
    ImageMapChannel* get_red_channel() const { return m_known[CHANNEL_RED]; }
    ImageMapChannel* get_green_channel() const { return m_known[CHANNEL_GREEN]; }
    ImageMapChannel* get_blue_channel() const { return m_known[CHANNEL_BLUE]; }
    ImageMapChannel* get_alpha_channel() const { return m_known[CHANNEL_ALPHA]; }
    ImageMapChannel* get_luminance_channel() const { return m_known[CHANNEL_LUMINANCE]; }
    const CoreVector<ImageMapChannel*>& get_channels() const { return m_channels; }
    unsigned get_channel_count() const { return m_channels.get_count(); }
    ImageMapChannel* get_channel_by_name(const CoreString& name) const;
    unsigned get_channel_index_by_name(const CoreString& name) const;
    unsigned get_custom_channel_count() const;
    void get_rgba_channels(CoreVector<ImageMapChannel*>* out) const;
    void remove_all_channels();
    void copy_channel_list(const ImageMap& other);
    void update_custom_channels(const CoreVector<CoreString>& removed, const CoreVector<CoreString>& added);
    void create_rgba_channels(const RUzuzVec4<int>& region);

    // ---- tiles and dirtiness ---------------------------------------------------
    void create_tiles(const RUzuzVec4<int>& region, bool visible_only);
    // arrays points at four arrays (red, green, blue, alpha), each resized
    // to the region's tile count, which count receives.
    void get_sorted_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays, unsigned& count,
                          bool existing_only);
    void get_sorted_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays, unsigned& count,
                          bool existing_only) const;
    void get_clean_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays, unsigned& count);
    bool get_dirty_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays, CoreArray<bool>& dirty,
                         unsigned& count);
    // The red channel's dirty pixels in the region; 0 without a red channel.
    unsigned get_dirty_pixel_count(const RUzuzVec4<int>& region);
    void dirty_border(const RUzuzVec4<int>& region);
    void compute_image_edges(ImageEvalContext& ctx, const RUzuzVec4<int>& region);
    void on_update_visible(const RUzuzBbox2<int>& previous, const RUzuzBbox2<int>& current);
    void finalize(ImageEvalContext& ctx, const RUzuzVec4<int>& region, const bool& reset_dirty);
    void invalidate_all();
    void invalidate_channels(const CoreVector<CoreString>& names);
    void get_bounding_box(RUzuzBbox2<int>& out) const;
    RUzuzBbox2<int> get_bounding_box() const;
    void set_bounding_box(const RUzuzBbox2<int>& box);
    void get_tiles_bounding_box(RUzuzBbox2<int>& out) const;
    // Tiles of the tile-aligned bounding box, per channel, times the channels.
    unsigned get_theoric_tile_count() const;
    void get_stats(Stats& stats) const;

    // ---- pixel transfer and lookups --------------------------------------------
    void set_data(const unsigned char* data, const unsigned& size, const RUzuzVec4<int>& region, const char* name) const;
    void set_data(const float* data, const unsigned& size, const RUzuzVec4<int>& region, KnownChannels id) const;
    void fill_channels_from_buffer(const RUzuzVec4<int>& region, unsigned& plane_count, float* buffer, bool flag);
    void fill_from_buffer_rgba(const RUzuzVec4<int>& region, float* buffer, bool flag);
    void create_buffer_rgba(ImageEvalContext& ctx, const RUzuzVec4<int>& region, float* out, unsigned pixel_count,
                            const ImagePixel::RepeatMode& u, const ImagePixel::RepeatMode& v) const;
    // Asks the memory for the samples of the region (within the data
    // window) of the channels a lookup with `m` reads, on the context's
    // level; changes nothing but the context's cache of the last tiles.
    void prefetch(ImageEvalContext& ctx, const MapEvalCtx& m, const RUzuzVec4<int>& region,
                  const RUzuzVec4<int>& data_window) const;
    void fill_rgba_from_channels(const ImageMap& source, const CoreBasicArray<CoreString>& names, int dx, int dy,
                                 const RUzuzVec4<int>* region);
    void copy_data(const ImageMap& source, int dx, int dy, const RUzuzVec4<int>* region);
    void fill_clean_data(const ImageMap& source, const RUzuzVec4<int>& region);
    void fill_from(const ImageMap& source, const RUzuzVec4<int>& a, const RUzuzVec4<int>& b, AppBase* app);
    void blit(const ImageMap& source, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode);
    void blit_visible(const ImageMap& source, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode);
    bool blit_bucket_aligned(const ImageMap& source, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode);
    void move_data(const int& dx, const int& dy);
    void make_half(ImageEvalContext& ctx, ImageMap& source, const RUzuzVec4<int>& region) const;
    void process_visible(ImageMapCtx& ctx, ProcessFunc function, void* user, const RUzuzVec4<int>* region);
    void get_pixel_nearest(ImageEvalContext& ctx, const MapEvalCtx& m, float x, float y, const RUzuzVec4<int>& window,
                           RUzuzVec4<float>& out, const ImagePixel::RepeatMode& u, const ImagePixel::RepeatMode& v) const;
    void get_pixel_bilinear(ImageEvalContext& ctx, const MapEvalCtx& m, const float& x, const float& y,
                            const RUzuzVec4<int>& window, RUzuzVec4<float>& out, const ImagePixel::RepeatMode& u,
                            const ImagePixel::RepeatMode& v) const;

    // The built-in 512 x 512 RGBA test grid; the caller owns the map.
    static ImageMap* get_default_imagemap(RUzuzVec4<int>& window, ImagePixel::RepeatMode u, ImagePixel::RepeatMode v);

private:
    friend struct ImageMapTestAccess;
    friend class ImageCanvas;
    static KnownChannels id_of(const CoreString& lower_name);
    static CoreString lookup_name(const CoreString& name);
    void clear(int tile_size);
    void clear(const RUzuzVec4<int>& region, int tile_size);
    void create_channels(const RUzuzVec4<int>* region);
    void init_from(const ImageMap& source, const RUzuzVec4<int>* region);
    // Appends a channel built here and fills its known-channel slot.
    ImageMapChannel* append_channel(const CoreString& name, const ImagePixel::BitDepth& depth,
                                    const ImagePixel::BitType& type, const KnownChannels& id);
    void set_known(ImageMapChannel* channel);
    // The name index over the list (the first slot of each name).
    void rebuild_name_index();
    // The four-array queries, creating missing colour channels or not.
    bool query_tiles(const RUzuzVec4<int>& region, CoreArray<ImageMapTileHandle>* arrays, CoreArray<bool>* dirty,
                     unsigned& count, bool existing_only, bool create_channels, bool dirty_query);
    unsigned region_tile_count(const RUzuzVec4<int>& region) const;
    // One channel's rectangle into another's at another place, in their
    // shared format or through floats; the scratch buffer is reused.
    static void copy_channel(const ImageMapChannel& from, ImageMapChannel& to, const RUzuzVec4<int>& source,
                             const RUzuzVec4<int>& destination, const bool& whole, std::vector<unsigned char>& scratch);
    template <bool bilinear>
    void lookup(ImageEvalContext& ctx, const MapEvalCtx& m, const float& x, const float& y, const RUzuzVec4<int>& window,
                RUzuzVec4<float>& out, const ImagePixel::RepeatMode& u, const ImagePixel::RepeatMode& v) const;

    ImagePixel::Depth m_depth = ImagePixel::DEPTH_UNKNOWN;
    ImagePixel::BitDepth m_bit_depth = ImagePixel::BIT_DEPTH_UNKNOWN;
    ImagePixel::BitType m_bit_type = ImagePixel::BIT_TYPE_UNKNOWN;
    std::vector<std::unique_ptr<ImageMapChannel>> m_owned;  // by channel index
    CoreVector<ImageMapChannel*> m_channels;                 // the same, as callers see them
    std::unordered_map<std::string, unsigned> m_name_index;  // lower-case name -> first slot
    ImageMapChannel* m_known[KNOWN_CHANNEL_COUNT] = {};
    unsigned m_tile_size = 64;
    ImagePixel::RepeatMode m_u_repeat_mode = ImagePixel::REPEAT_MODE_CLAMP;
    ImagePixel::RepeatMode m_v_repeat_mode = ImagePixel::REPEAT_MODE_CLAMP;
    bool m_auto_check_uniformity = true;
    mutable std::atomic<int32_t> m_one_clean_tile{0};
};
