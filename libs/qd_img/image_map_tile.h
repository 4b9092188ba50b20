#pragma once
// ImageMapTile: T x T pixels of one channel (T the image's tile size), in
// one of the five storage formats, with a one-pixel border ring around them.
//
// - Buffer: (T + 2)^2 samples row by row; tile pixel (x, y) is sample
//   (y + 1) * (T + 2) + x + 1, local coordinates -1 and T reach the border.
// - A uniform tile keeps one value and no buffer; it is empty when
//   |value| < 1e-8. Operations that need samples give it a buffer holding
//   its value; the uniformity checks give the buffer back when every sample
//   holds one value (NaN counts as equal only to NaN).
// - The dirty count is the number of pixels still awaiting data. Writers of
//   disjoint rectangles may run on several threads at once: the count is
//   updated under the tile's lock, so exactly one write sees the tile
//   become clean. Other operations expect one thread per tile.
// - Rectangles are image pixel regions (x, y, width, height), clipped to
//   the tile; a null region means the whole tile.
// - Tiles are made by ImageTileFactory and initialised by their channel.

#include <atomic>
#include <cstdint>

#include "qd_img/image_map_tile_handle.h"
#include "qd_img/image_pixel.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_lock.h"

class ImageMapChannel;
class ImageMapCtx;
class ImageTileFactory;
struct MemoryPageImageMapTile;

class ImageMapTile {
public:
    typedef void (*ConvertColorFunc)(unsigned char* destination, const float& value);
    typedef float (*GetColorFunc)(const ImageMapTile& tile, const int& index);
    typedef void (*LookupFunc)(const ImageMapTile& tile, const float& u, const float& v, float& out);
    typedef void (*BlitFunc)(unsigned char* destination, const unsigned char* source, const unsigned& count);
    typedef void (*ProcessFunc)(float* values, const unsigned& count, void* user_data);

    // Indexed by bit depth (0-4) and bit type (0-2); null except for the
    // five storage formats. blit_func is indexed by blit mode first.
    static ConvertColorFunc convert_color_func[5][3];
    static GetColorFunc get_color_func[5][3];
    static LookupFunc get_bilinear_color_func[5][3];
    static LookupFunc get_bicubic_color_func[5][3];
    static BlitFunc blit_func[5][5][3];
    // Fills the tables once per process (safe from any thread).
    static void init_callbacks();

    ~ImageMapTile();
    ImageMapTile(const ImageMapTile&) = delete;
    ImageMapTile& operator=(const ImageMapTile&) = delete;

    // Geometry.
    unsigned get_width() const { return tile_size(); }
    unsigned get_height() const { return tile_size(); }
    unsigned get_pixel_count() const { return tile_size() * tile_size(); }
    unsigned get_count() const { return (tile_size() + 2) * (tile_size() + 2); }
    unsigned get_line_size() const { return tile_size() + 2; }
    unsigned get_line_size_bytes() const { return (tile_size() + 2) * bytes(); }
    // (T + 2)^2 samples, whether or not a buffer is held.
    unsigned get_memory_size() const { return get_count() * bytes(); }
    // Buffer index of bordered coordinates: (T + 2) * y + x.
    int get_pixel_index(const int& x, const int& y) const { return static_cast<int>(get_line_size()) * y + x; }

    const int32_t& get_tile_x() const { return m_tile_x; }
    const int32_t& get_tile_y() const { return m_tile_y; }
    int get_x() const { return static_cast<int>(tile_size()) * m_tile_x; }
    int get_y() const { return static_cast<int>(tile_size()) * m_tile_y; }
    RUzuzVec2<float> get_coordinates_tile() const
    {
        return RUzuzVec2<float>(static_cast<float>(m_tile_x), static_cast<float>(m_tile_y));
    }
    RUzuzBbox2<float> get_bounding_box_tile() const { return RUzuzBbox2<float>(get_coordinates_tile()); }

    const ImageMapChannel* get_channel() const { return m_channel; }
    unsigned get_channel_index() const;
    const ImagePixel::BitDepth& get_bit_depth() const;
    const ImagePixel::BitType& get_bit_type() const;

    unsigned char* get_data() { return m_data.load(std::memory_order_acquire); }
    const unsigned char* get_data() const { return m_data.load(std::memory_order_acquire); }
    bool has_data_buffer() const { return get_data() != nullptr; }

    bool is_uniform() const { return m_uniform.load(std::memory_order_acquire); }
    const float& get_uniform_value() const { return m_value; }
    bool is_empty() const;
    bool is_dirty() const { return m_dirty_pixel_count > 0; }
    const int32_t& get_dirty_pixel_count() const { return m_dirty_pixel_count; }
    // Each sets its member only; the buffer is not touched.
    void set_uniform() { m_uniform.store(true, std::memory_order_release); }
    void set_uniform_value(const float& value) { m_value = value; }
    void set_dirty_pixel_count(const int& count) { m_dirty_pixel_count = count; }

    // Buffers.
    void allocate_buffer(const bool& clear);
    void free_buffer();
    // Zeros the buffer (if any) and the uniform value.
    void clear_buffer();
    // The source's (T + 2)^2 samples, when both tiles hold buffers.
    void copy_buffer(ImageMapTileHandle source);

    // Samples.
    void convert_color(unsigned char* destination, const float& value) const;
    static void convert_color(unsigned char* destination, const float& value, const ImagePixel::BitDepth& depth,
                              const ImagePixel::BitType& type);
    // Image coordinates when `global`, else tile coordinates (-1..T).
    float get_color(const int& x, const int& y, const bool& global) const;
    // Stores one sample (coordinates as get_color); a uniform tile first
    // gets a buffer holding its value.
    void set_data(ImageMapCtx& ctx, const int& x, const int& y, const float& value, const bool& global);
    // Continuous tile coordinates; pixel (i, j) covers [i, i + 1) x [j, j + 1).
    void get_pixel_nearest(const float& u, const float& v, float& out) const;
    void get_bilinear_color(const float& u, const float& v, float& out) const;
    void get_pixel_bilinear(const float& u, const float& v, float& out) const { get_bilinear_color(u, v, out); }

    // Reads a rectangle of tile coordinates into the context's buffer of this
    // channel, packed (row stride = clipped width); null when x or y > T.
    float* get_data(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const;
    float* get_data(ImageMapCtx& ctx) const;
    // The context's buffer of this channel, zeroed, for update_data.
    float* get_write_data(ImageMapCtx& ctx) const;
    void update_data(ImageMapCtx& ctx);
    void update_data(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h);
    // Writes a packed rectangle (tile coordinates; a null source writes
    // nothing) and counts its pixels as delivered; true when this call made
    // the tile clean.
    bool write_data(const float* source, const int& x, const int& y, const int& w, const int& h);

    void fill(const float& value, const RUzuzVec4<int>* region);
    void clear(const bool& dirty, const RUzuzVec4<int>* region);
    void clear_outside(const bool& dirty, const RUzuzVec4<int>* region);
    // Samples below min (NaN included) become min, above max become max;
    // the border ring takes part where the region reaches the tile's edge.
    void clamp_values(const float& min, const float& max, const RUzuzVec4<int>& region);
    // Applies the function in place to every sample, border included (to
    // the uniform value alone for a tile without buffer).
    void process(ImageMapCtx& ctx, ProcessFunc function, void* user_data);
    // Combines a packed block of the channel's format covering the region.
    void blit(ImageMapCtx& ctx, const unsigned char* data, const RUzuzVec4<int>& region, const ImagePixel::BlitMode& mode);
    // Combines another tile of the same tile size and format, border
    // included; a uniform source takes part as its value repeated.
    void blit(ImageMapCtx& ctx, ImageMapTileHandle source, ImageMapCtx& source_ctx, const ImagePixel::BlitMode& mode);

    bool check_uniformity();
    bool check_uniformity_interior();

private:
    friend class ImageMapChannel;
    friend class ImageTileFactory;
    friend struct MemoryPageImageMapTile;
    friend struct ImageMapTileTestAccess;

    ImageMapTile();
    void init(const ImageMapChannel* channel, const int& tile_x, const int& tile_y, const unsigned& index,
              const bool& dirty);
    void init(const ImageMapChannel* channel, ImageMapTileHandle source, const RUzuzVec4<int>* region);
    void init_buffer_from_m_value();
    void get_bicubic_color(const float& u, const float& v, float& out) const;
    void fill_region_color(const RUzuzVec4<int>& region, const float& value);
    bool copy_from(ImageMapTileHandle source, const RUzuzVec4<int>* region);
    bool copy_data(ImageMapTileHandle source, const RUzuzVec4<int>* region);
    void reset_dirtiness_count(const RUzuzVec4<int>& region);
    float* get_data_8_int(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const;
    float* get_data_16_int(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const;
    float* get_data_16_float(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const;
    float* get_data_32_int(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const;
    float* get_data_32_float(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h) const;
    template <class Read>
    float* get_data_with(ImageMapCtx& ctx, const int& x, const int& y, const int& w, const int& h, Read read) const;

    unsigned tile_size() const;
    // The entry of a per-format table for this tile's format; null for a
    // pair outside the tables.
    template <class F>
    F table(F (&entries)[5][3]) const
    {
        const int d = get_bit_depth(), t = get_bit_type();
        return d >= 0 && d < 5 && t >= 0 && t < 3 ? entries[d][t] : nullptr;
    }
    unsigned bytes() const { return static_cast<unsigned>(get_bit_depth()); }
    // A buffer for an operation that writes samples; false when none can be had.
    bool ensure_buffer(const bool& clear);
    // Overlap of a region with the tile, in tile coordinates.
    struct Overlap {
        int x0, y0, w, h;
    };
    Overlap overlap(const RUzuzVec4<int>& region) const;
    void set_image_clean_flag() const;
    // Copies the row's first sample into its next count - 1 samples.
    void repeat_sample(unsigned char* row, const unsigned& count) const;
    // Every sample of a whole buffer block holds the value.
    void fill_block(unsigned char* block, const float& value) const;
    void zero_rows(unsigned char* data, const int& first_row, const int& row_count) const;

    SysThreadLock m_lock;
    const ImageMapChannel* m_channel = nullptr;
    std::atomic<unsigned char*> m_data{nullptr};
    int32_t m_tile_x = 0;
    int32_t m_tile_y = 0;
    int32_t m_dirty_pixel_count = 0;
    float m_value = 0.0f;
    std::atomic<bool> m_uniform{true};
};
