#pragma once
// ImageCanvas: the image resource that loaders, renders and views
// exchange. The pixels are an ImageMap held as level 0 of a mip pyramid;
// around it the canvas keeps a visible window (the canvas proper) and a
// data window (where pixels exist), one copy of each per mip level, a
// metadata table, dirty and invalid flags, one clean-map counter per
// thread index and a recursive lock.
//
// - Windows are (x, y, width, height). Levels halve both windows, each
//   component truncated toward zero, while the visible window is at least
//   2 x 2.
// - The counters are made once per canvas and zeroed in place by every
//   content or window change, which also marks the pyramid's levels stale.
//   Window rebuilds and image replacements raise a generation count that
//   long-lived evaluation contexts follow (ImageEvalContext::sync).
// - Canvases are not copied by construction or assignment: `copy_from`
//   and `create_from` make independent copies.
// - Lookups, the window getters, flags and metadata take no lock; window,
//   image and state changes take the canvas lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_atomic32.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_map.h"
#include "qd_img/image_pixel.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_resources/resource_object.h"
#include "qd_system/sys_lock.h"

class AppBase;
class GeometryIntersection;
class ImageEvalContext;
class ImageMapCtx;
class ImageMapPyramid;
class ImageProxy;
class RUzuzRay;

class ImageCanvas : public ResourceData {
public:
    CORE_DECLARE_CLASS(ImageCanvas, ResourceData)
    typedef CoreVector<const RUzuzVec4<int>*> WindowList;
    typedef CoreHashTable<CoreString, CoreVector<CoreVariant>> MetaData;

    struct ResizeOptions {
        RUzuzVec4<int> canvas_window;
        RUzuzVec4<int> data_window;
        int filter = 1;
        const RUzuzVec4<float>* region = nullptr;  // fractions of canvas_window; null: the whole data window
        bool keep_destination_format = true;
    };

    explicit ImageCanvas(bool no_image = false);
    // The map becomes the image (level 0), owned by the canvas.
    explicit ImageCanvas(std::unique_ptr<ImageMap> map);
    ImageCanvas(const int& x, const int& y, const unsigned& width, const unsigned& height, const unsigned& depth,
                const unsigned& tile_size);
    ImageCanvas(const unsigned& width, const unsigned& height, const unsigned& depth, const unsigned& tile_size);
    ImageCanvas(const ImageCanvas&) = delete;
    ImageCanvas& operator=(const ImageCanvas&) = delete;
    ~ImageCanvas() override;

    unsigned long long get_memory_size() const override;

    // ---- windows and levels ----------------------------------------------------
    void set_canvas(const int& x, const int& y, const unsigned& width, const unsigned& height,
                    const RUzuzVec4<int>* data_window);
    void set_canvas(const RUzuzVec4<int>& window, const RUzuzVec4<int>* data_window);
    void update_mip_canvas();
    const WindowList& get_visible_windows() const { return m_visible_windows; }
    const WindowList& get_canvas() const { return m_visible_windows; }
    const WindowList& get_data_windows() const { return m_data_windows; }
    const int& get_x() const { return m_visible.x; }
    const int& get_y() const { return m_visible.y; }
    const int& get_width() const { return m_visible.z; }
    const int& get_height() const { return m_visible.w; }
    const RUzuzVec4<int>& get_visible_window() const { return m_visible; }
    const RUzuzVec4<int>& get_data_window() const { return m_data; }
    const float& get_inv_width() const { return m_inv_width; }
    const float& get_inv_height() const { return m_inv_height; }
    unsigned get_theoric_tile_count() const;
    // The map's tile size (64 without a map).
    const unsigned& get_tile_size() const;
    // Raised by every window rebuild and image replacement.
    uint32_t get_window_generation() const { return m_window_generation.load(std::memory_order_acquire); }

    // ---- image creation, copying and clearing ------------------------------------
    bool create_image(const RUzuzVec4<int>* window, const ImagePixel::Depth& depth,
                      const ImagePixel::BitDepth& bit_depth, const ImagePixel::BitType& bit_type,
                      const int& tile_size);
    void copy_from(const ImageCanvas& source);
    void create_from(const ImageCanvas& source, const int& offset_x, const int& offset_y, const RUzuzVec4<int>* region,
                     const CoreBasicArray<CoreString>* channels);
    void clear(const RUzuzVec4<int>& window, const RUzuzVec4<int>* data_window, unsigned tile_size);
    void clear();
    void move_data(const int& dx, const int& dy);

    // ---- state ------------------------------------------------------------------
    const bool& is_dirty() const { return m_dirty; }
    void remove_dirtiness_flag() { m_dirty = false; }
    const bool& is_invalid() const { return m_invalid; }
    void invalidate() { m_invalid = true; }
    void invalidate(const bool& value) { m_invalid = value; }
    bool dirty_image();
    bool dirty_border(const RUzuzVec4<int>& window);
    void dirty_channels(const CoreVector<CoreString>& names);
    void update_custom_channels(const CoreVector<CoreString>& removed, const CoreVector<CoreString>& added);
    bool on_update_visible(const RUzuzBbox2<int>& previous, const RUzuzBbox2<int>& current);
    void finalize(const bool& reset_dirty);
    CoreAtomic32* get_clean_maps() const { return m_clean_maps.get(); }
    unsigned get_clean_map_count() const { return m_clean_map_count; }
    void lock() const;
    bool try_lock() const;
    void unlock() const;

    // ---- pixels and maps -----------------------------------------------------------
    ImageMap* get_map() const;
    ImageMap* get_image() const { return get_map(); }
    operator ImageMap*() const { return get_map(); }
    // The map of a mip level, built or refreshed first (thread index 0).
    const ImageMap* get_map(unsigned level) const;
    ImageMapPyramid* get_pyramid() const { return m_pyramid.get(); }
    void get_pixel_nearest(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out) const;
    void get_pixel_bilinear(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out) const;
    void get_pixel_ewa(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out,
                       const double& skew_correction, const int& debug_flags) const;
    void get_pixel_mipmap_ewa(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out,
                              const double& skew_correction, const int& debug_flags) const;
    void get_pixel_mipmap_trilinear(ImageEvalContext& ctx, const MapEvalCtx& m, RUzuzVec4<float>& out,
                                    const int& debug_flags) const;
    void compute_image_edges();
    void fill_clean_data(const ImageCanvas& source, const RUzuzVec4<int>& window);
    void blit_visible(const ImageCanvas& source, const RUzuzVec4<int>& window, const ImagePixel::BlitMode& mode);
    void process_visible(ImageMapCtx& ctx, void (*callback)(float*, const unsigned&, void*), void* user,
                         const RUzuzVec4<float>* region);
    void add_meta_data(const CoreString& key, const CoreVector<CoreVariant>& values);
    const MetaData& get_meta_data() const { return m_meta_data; }
    ImageProxy get_proxy(int x, int y, int width, int height) const;

    // ---- picking geometry ---------------------------------------------------------
    void compute_pixel_ray_intersection(const int& px, const int& py, RUzuzRay& ray, GeometryIntersection& hit) const;
    static void compute_uv_ray_intersection_x(const float& u, const float& v, const float& du, const float& dv,
                                              RUzuzRay& ray, GeometryIntersection& hit);
    static void compute_uv_ray_intersection_y(const float& u, const float& v, const float& du, const float& dv,
                                              RUzuzRay& ray, GeometryIntersection& hit);
    static void compute_uv_ray_intersection_z(const float& u, const float& v, const float& du, const float& dv,
                                              RUzuzRay& ray, GeometryIntersection& hit);
    static void compute_uv_ray_intersection_plus_x(const float& u, const float& v, const float& du, const float& dv,
                                                   RUzuzRay& ray, GeometryIntersection& hit);
    static void compute_uv_ray_intersection_plus_y(const float& u, const float& v, const float& du, const float& dv,
                                                   RUzuzRay& ray, GeometryIntersection& hit);
    static void compute_uv_ray_intersection_plus_z(const float& u, const float& v, const float& du, const float& dv,
                                                   RUzuzRay& ray, GeometryIntersection& hit);

    // ---- resizing ------------------------------------------------------------------
    static void resize(const ImageCanvas& source, ImageCanvas& destination, const int& width, const int& height,
                       int filter);
    static void resize(const ImageCanvas& source, ImageCanvas& destination, ImageCanvas::ResizeOptions options,
                       AppBase* application);

    // ---- defaults ------------------------------------------------------------------
    // The built-in 512 x 512 test grid with those repeat modes; the caller owns it.
    static std::unique_ptr<ImageCanvas> get_default_canvas(ImagePixel::RepeatMode u, ImagePixel::RepeatMode v);
    static const ImageCanvas& get_default_image();
    static const ImageCanvas& get_no_image();

    // Canvases alive in the process (a shutdown check).
    static long get_live_count() { return s_live.load(std::memory_order_acquire); }

private:
    friend class ImageProxy;
    friend class Image;
    void set_windows_locked(const RUzuzVec4<int>& visible, const RUzuzVec4<int>& data);
    void rebuild_windows_locked();
    void copy_windows_locked(const ImageCanvas& source);
    void reset_counters();
    void bump_generation() { m_window_generation.fetch_add(1, std::memory_order_acq_rel); }
    void compute_inverse_sizes();
    ImageMapPyramid& ensure_pyramid();
    static void set_intersection_user_differentials(const float& du, const float& dv, GeometryIntersection& hit);

    std::unique_ptr<ImageMapPyramid> m_pyramid;
    std::unique_ptr<CoreAtomic32[]> m_clean_maps;
    unsigned m_clean_map_count = 0;
    bool m_invalid = false;
    RUzuzVec4<int> m_visible;
    RUzuzVec4<int> m_data;
    float m_inv_width = 1.0f, m_inv_height = 1.0f;
    bool m_dirty = true;
    WindowList m_visible_windows;
    WindowList m_data_windows;
    std::vector<std::unique_ptr<RUzuzVec4<int>>> m_window_store;  // owns both lists' windows
    MetaData m_meta_data;
    std::unique_ptr<SysThreadLockRecursive> m_lock;
    std::atomic<uint32_t> m_window_generation{1};
    static std::atomic<long> s_live;
};
