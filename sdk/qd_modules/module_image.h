#pragma once
// The modules of images and their layers.
//
// The render cache reads a layer's parent image, the canvas a layer renders
// into (per quality), and of a 3D layer the AOV channels it selects and its
// sub-pixel filter objects. The canvas type stays declared only.
//
// The views read an image's levels: the image computed at qualities 0 to 4,
// level 4 being the full size and each level below half the one above
// (rounded up, at least one pixel). The module caches one image per level;
// a level is dirty until an image is set for it and again after
// set_image_dirty (dirty_image).
//
// Progressive evaluation: compute_image(first, last, requester, ...) renders
// levels first..last in order on its own threads, each into a synthetic
// canvas (a seeded pattern per channel, RGBA and the named render
// channels), bucket by bucket on 1-16 workers. Every call goes to the
// requester's callbacks only: per level the draw-region init (the canvas
// being filled and the image shown beneath), then per bucket the region
// image and the region, and the progress (in order: a value older than one
// sent is dropped); the end with every bucket of
// the level; then the level itself, stored in the level cache. A level
// already computed (not dirty) is reported at once, without regions. A
// stopped level stays dirty. stop_compute_image and every remove_*_callback
// return only when no call for that requester runs on another thread, and
// a requester removed is never called again (asked from inside one of the
// requester's own calls, they do not wait: that could wait on a waiter). Whoever else computes a level
// (a test double) hands it to set_level_image, which tells every
// requester's level callback, on its own thread. Everything may be used
// from any thread.
//
// Layers: add_layer makes an object of the layer class beside the image's
// object; the layers list follows the layers' modules as they go.
//
// The image library sits above this one (it links the geometry base, which
// links this library), so what makes, fills and hands on images is inline
// here, built in the callers (which link the image library): the
// constructor gives the module those operations, and the compiled part
// holds the canvases without naming their type.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_map_channel.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_project_item.h"
#include "qd_of/of_channel_manager.h"

class ImageCanvas;
class ModuleCamera;
class ModuleGroup;
class ModuleLayer;
class ModuleSceneItem;
class ModuleSceneObject;
class OfAttr;
class OfObject;

// What a render in progress shows: the canvas being filled and the image
// beneath it (the level below, or the best one before the render), and the
// object whose render it is. Empty handles and no object when nothing was
// rendered.
class ImageProgress {
public:
    const ImageHandle& get_current_image() const { return m_current; }
    const ImageHandle& get_previous_image() const { return m_previous; }
    OfObject* get_object() const { return m_object; }
    // 1 while the render runs, 0 otherwise.
    int is_in_progress() const { return m_in_progress; }

    ImageHandle m_current = ImageHandle::get_empty_handle();
    ImageHandle m_previous = ImageHandle::get_empty_handle();
    OfObject* m_object = nullptr;
    int m_in_progress = 0;
};

class ModuleImage : public ModuleProjectItem {
public:
    // The render qualities a canvas is asked for by, and the levels of the image.
    typedef int Quality;
    static constexpr Quality QUALITY_LOWEST = 0;
    static constexpr Quality QUALITY_FULL = 4;
    static constexpr unsigned int MAX_RENDER_THREADS = 16;

    // The canvas being filled and the image to show beneath the regions not
    // filled yet (empty when there is none).
    struct ImageProgressInitInfo {
        ImageHandle m_canvas = ImageHandle::get_empty_handle();
        ImageHandle m_previous = ImageHandle::get_empty_handle();
        const ImageHandle& get_canvas() const { return m_canvas; }
        const ImageHandle& get_previous_image() const { return m_previous; }
    };
    typedef void (*LevelUpdateCallback)(void* client, const Quality& quality, ImageHandle image);
    typedef void (*ProgressUpdateCallback)(void* client, const float& progress);
    typedef void (*DrawRegionInitCallback)(void* client, const ImageProgressInitInfo& info);
    typedef void (*DrawRegionImageCallback)(void* client, ImageHandle* image);
    typedef void (*DrawRegionCallback)(void* client, ImageHandle* image, const CoreVector<RUzuzVec4<int>>& regions);
    typedef void (*DrawRegionEndCallback)(void* client, const CoreVector<RUzuzVec4<int>>& regions);

    // What the compiled part asks of the image library; every canvas is a
    // heap-held ImageHandle passed as void*.
    struct CanvasOps {
        void* (*make)(const unsigned int& width, const unsigned int& height, const RUzuzVec4<int>& data_window,
                      const CoreVector<CoreString>& channels);
        void* (*share)(const void* handle);  // null for null
        void (*release)(void* handle);
        void (*fill)(void* handle, const RUzuzVec4<int>& bucket, const Quality& quality, const uint32_t& seed);
        // The tiles' borders, once every bucket is in.
        void (*finish)(void* handle);
        void (*call_level)(LevelUpdateCallback callback, void* client, const Quality& quality, const void* handle);
        void (*call_init)(DrawRegionInitCallback callback, void* client, const void* canvas, const void* previous);
        void (*call_image)(DrawRegionImageCallback callback, void* client, void* canvas);
        void (*call_regions)(DrawRegionCallback callback, void* client, void* canvas,
                             const CoreVector<RUzuzVec4<int>>& regions);
    };

    ModuleImage() : m_ops(&canvas_ops()) {}
    ~ModuleImage() override;
    CORE_DECLARE_CLASS(ModuleImage, ModuleProjectItem)

    // ---- Size and levels ---------------------------------------------------------
    // The full size; 0 x 0 until set.
    virtual unsigned int get_width() const;
    virtual unsigned int get_height() const;
    void set_size(const unsigned int& width, const unsigned int& height);
    // The size of a level (a quality outside 0-4 counts as the nearest of them).
    unsigned int get_level_width(const Quality& quality) const;
    unsigned int get_level_height(const Quality& quality) const;
    // The lowest level at least as large as the area in both directions; the
    // full level when none is.
    Quality get_nearest_quality(const unsigned int& width, unsigned int height) const;
    // The linear resolution factor of a level: 1/16, 1/8, 1/4, 1/2 and 1
    // for levels 0 to 4 (outside them, the nearest).
    static double get_quality_level(const Quality& quality);
    // The validator image classes give their "limited_region" attribute
    // (x, y, width, height): no value below 0 (not a number gives 0), for
    // whole and real numbers; values of other types are left as they are.
    static void limited_region_validator(const OfAttr& attr, void* value, void* user_data);
    // Whether the level must be computed (again); with every_level, whether
    // this level and every level above it must.
    bool is_image_dirty(const Quality& quality, const bool& every_level) const;
    // The level's image; an empty handle when it has none. With nearest, a level
    // without one gives the nearest level below it that has one, and
    // quality becomes that level.
    ImageHandle get_image_async(Quality& quality, const bool& nearest, const RUzuzVec4<float>* region,
                                const double& time) const
    {
        (void)region;
        (void)time;
        const std::lock_guard<std::mutex> guard(m_lock);
        const int asked = level_index(quality);
        for (int q = asked; q >= QUALITY_LOWEST; --q) {
            if (m_levels[static_cast<size_t>(q)]) {
                quality = q;
                return *static_cast<const ImageHandle*>(m_levels[static_cast<size_t>(q)]);
            }
            if (!nearest) break;
        }
        return ImageHandle::get_empty_handle();
    }
    // The level's image as get_image_async, the level left as asked.
    ImageHandle get_image(const Quality& quality, const bool& nearest, const RUzuzVec4<float>* region) const
    {
        Quality q = quality;
        return get_image_async(q, nearest, region, 0.0);
    }
    // The finest level computed: false, out and level untouched, when none is.
    bool get_highest_quality_image(ImageHandle& out, Quality& level) const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        for (int q = QUALITY_FULL; q >= QUALITY_LOWEST; --q) {
            if (m_levels[static_cast<size_t>(q)]) {
                out = *static_cast<const ImageHandle*>(m_levels[static_cast<size_t>(q)]);
                level = q;
                return true;
            }
        }
        return false;
    }

    // ---- Progressive evaluation -------------------------------------------------------
    // Renders levels first..last (each clamped to 0-4; a first above last
    // renders last alone) for requester, replacing a computation of the
    // requester still running (stopped first). With a region (x, y, width,
    // height, fractions of the image) of positive width and height, each
    // level's canvas has data only over it (its data window); else over the
    // whole level. Nothing happens for an image of no size. time and flag
    // are kept (get_last_compute_time, get_last_compute_flag) and change nothing.
    virtual void compute_image(const Quality& first, const Quality& last, void* requester,
                               const RUzuzVec4<float>* region, const double& time, const bool& flag);
    // The single-level form: compute_image(quality, quality, ...).
    virtual void compute_image(const Quality& quality, void* requester, const RUzuzVec4<float>* region,
                               const double& time, const bool& flag);
    // Stops the requester's computation at the next bucket and waits for it
    // (and for its calls on other threads).
    virtual void stop_compute_image(void* requester);
    // Whether a computation for the requester runs; waiting for it to end.
    bool is_computing(void* requester) const;
    void wait_for_compute_image(void* requester);
    double get_last_compute_time() const;
    bool get_last_compute_flag() const;

    // The latest request's progress: the part of its buckets done (a level
    // reported from the cache counts whole), 0 before any request, 1 when
    // it finished; and the level it fills (or filled last; the finest
    // level computed before any request, else 0).
    float get_progress() const;
    Quality get_progress_quality() const;
    // One byte per pixel of the data window of that level (row by row, from
    // the window's top-left): 255 where its bucket is final, 0 where it is
    // not. False, out and window untouched, before any request.
    bool get_progress_buffer(CoreVector<unsigned char>& out, RUzuzVec4<int>* window = nullptr) const;
    ImageProgress get_image_progress() const
    {
        ImageProgress progress;
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_progress_canvas) progress.m_current = *static_cast<const ImageHandle*>(m_progress_canvas);
        if (m_progress_previous) progress.m_previous = *static_cast<const ImageHandle*>(m_progress_previous);
        progress.m_object = m_progress_canvas ? get_object() : nullptr;
        progress.m_in_progress = m_progress_running ? 1 : 0;
        return progress;
    }
    // The buckets being rendered now (x, y, width, height in the level's
    // pixels): false, out untouched, while no render runs.
    bool get_current_render_bucket_list(CoreVector<RUzuzVec4<int>>& out) const;

    // The render's settings: worker count (1-16; 4 when made), bucket side
    // in pixels (at least 1; 32 when made), the pattern's seed (0 when
    // made) and the named channels besides RGBA (none when made; "a.b"
    // names channel b of group a). Read when a computation starts.
    void set_render_thread_count(const unsigned int& count);
    unsigned int get_render_thread_count() const;
    void set_bucket_size(const unsigned int& size);
    unsigned int get_bucket_size() const;
    void set_render_seed(const uint32_t& seed);
    void set_render_channels(const CoreVector<CoreString>& names);
    // The value the pattern gives channel index channel (0-3 RGBA, then the
    // named ones) at pixel (x, y) of a level: in [0, 1), the same on every
    // thread and run.
    static float get_pattern_value(const uint32_t& seed, const Quality& quality, const unsigned int& channel,
                                   const int& x, const int& y);
    // Test seams: called on a worker after each bucket's calls, before it
    // takes the next (it may block, pausing that worker); and called on a
    // thread that stops or removes a requester when it must wait for a
    // call in flight or a computation, before it waits (the stop flag
    // raised). Null: none.
    void set_bucket_hook(std::function<void(const Quality&, const RUzuzVec4<int>&)> hook);
    void set_wait_hook(std::function<void(void* requester)> hook);
    // Called on a worker once a bucket is in the list of buckets being
    // rendered, before it is filled (it may block, pausing that worker with
    // the bucket listed). Null: none.
    void set_active_bucket_hook(std::function<void(const Quality&, const RUzuzVec4<int>&)> hook);

    // Every level dirty (the image changed); the images stay readable.
    void set_image_dirty();
    void dirty_image() { set_image_dirty(); }
    // The render region went from old to new: the layers must be built
    // again when they differ.
    void dirty_layers(const RUzuzBbox2<float>& old_region, const RUzuzBbox2<float>& new_region);
    // Levels whose stored image no longer has the level's size become dirty.
    void check_need_to_dirty();

    // ---- Callbacks, keyed by requester --------------------------------------------------
    // One of each kind per requester: adding again replaces it.
    void add_image_level_update_callback(void* client, LevelUpdateCallback callback);
    void remove_image_level_update_callback(void* client);
    void add_progress_update_callback(void* client, ProgressUpdateCallback callback);
    void remove_progress_update_callback(void* client);
    void add_draw_region_callback(void* client, DrawRegionInitCallback init, DrawRegionImageCallback image,
                                  DrawRegionCallback regions, DrawRegionEndCallback end);
    void remove_draw_region_callback(void* client);

    // The pixels' aspect ratio (1 until set; a change raises
    // s_event_pixel_aspect_ratio_change on the module) and the limited
    // region (x, y, width, height in pixels; off until enabled).
    static const char* const s_event_pixel_aspect_ratio_change;  // "EVT_ID_MODULE_IMAGE_PIXEL_ASPECT_RATIO_CHANGE"
    const double& get_pixel_aspect_ratio() const { return m_pixel_aspect_ratio; }
    void set_pixel_aspect_ratio(const double& ratio);
    bool is_limited_region_enabled() const { return m_limited_region_enabled; }
    const RUzuzVec4<int>& get_limited_region() const { return m_limited_region; }
    // The limited region as fractions of the image's size (0 0 0 0 for an
    // image of no size): the render region the views draw.
    RUzuzVec4<float> get_normalized_limited_region() const;
    void set_limited_region(const bool& enabled, const RUzuzVec4<int>& region)
    {
        m_limited_region_enabled = enabled;
        m_limited_region = region;
    }
    // The margins beyond the image (left, top, right, bottom, fractions of
    // its size); 0 when made.
    const RUzuzVec4<float>& get_overscan_ratio() const { return m_overscan_ratio; }
    void set_overscan_ratio(const RUzuzVec4<float>& ratio) { m_overscan_ratio = ratio; }

    // The offsets of the region a computation covers beyond the image's
    // edges (left, top, right, bottom, fractions of its size; 0 when made),
    // and the factor of its size that plates are fitted to (1 when made).
    const RUzuzVec4<float>& get_compute_region_offsets() const { return m_compute_region_offsets; }
    void set_compute_region_offsets(const RUzuzVec4<float>& offsets) { m_compute_region_offsets = offsets; }
    const double& get_size_factor() const { return m_size_factor; }
    void set_size_factor(const double& factor) { m_size_factor = factor; }

    // ---- Layers ------------------------------------------------------------------------
    // The list follows the layers' modules at once, so building it only
    // clears the flag that set_layers_dirty raises (an image kind that
    // builds its layers from attributes overrides it).
    bool is_layers_dirty() const { return m_layers_dirty; }
    void set_layers_dirty() { m_layers_dirty = true; }
    virtual void build_layers() { m_layers_dirty = false; }
    // Null when the image has no object, the class is unknown or its objects'
    // modules are no layers (the object made is removed again).
    ModuleLayer* add_layer(const CoreString& class_name, const CoreString& layer_name);
    // Both build the layers first when they are out of date.
    unsigned int get_layer_count();
    // In the order added; null past the count.
    ModuleLayer* get_layer(const unsigned int& index);
    // The layer the object's "active_layer" attribute refers to; null
    // without one or when that object is no layer.
    ModuleLayer* get_active_layer() const;
    // The scene objects and scene items of the 3D layers' groups, each once,
    // in layer order.
    void get_scene_objects(CoreVector<ModuleSceneObject*>& out) const;
    void get_scene_items(CoreVector<ModuleSceneItem*>& out) const;

protected:
    // Stores the level's image, clears its dirtiness and tells every
    // requester's level callback.
    void set_level_image(const Quality& quality, const ImageHandle& image)
    {
        const unsigned int width = image.is_empty() ? 0u : static_cast<unsigned int>(image->get_width());
        const unsigned int height = image.is_empty() ? 0u : static_cast<unsigned int>(image->get_height());
        store_level(level_index(quality), new ImageHandle(image), width, height);
        notify_level(level_index(quality), &image);
    }

private:
    friend class ModuleLayer;
    struct Job;
    struct Requester;

    static const CanvasOps& canvas_ops()
    {
        static const CanvasOps ops = {
            [](const unsigned int& width, const unsigned int& height, const RUzuzVec4<int>& data_window,
               const CoreVector<CoreString>& channels) -> void* {
                ImageHandle* handle = new ImageHandle(width, height, 4);
                ImageCanvas& canvas = **handle;
                const RUzuzVec4<int> whole(0, 0, static_cast<int>(width), static_cast<int>(height));
                if (!(data_window == whole)) canvas.set_canvas(whole, &data_window);
                for (unsigned int i = 0; i < channels.get_count(); ++i)
                    canvas.get_map()->add_channel(channels[i], ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT);
                return handle;
            },
            [](const void* handle) -> void* {
                return handle ? new ImageHandle(*static_cast<const ImageHandle*>(handle)) : nullptr;
            },
            [](void* handle) { delete static_cast<ImageHandle*>(handle); },
            [](void* handle, const RUzuzVec4<int>& bucket, const Quality& quality, const uint32_t& seed) {
                ImageCanvas& canvas = **static_cast<ImageHandle*>(handle);
                ImageMap* map = canvas.get_map();
                if (!map || bucket.z <= 0 || bucket.w <= 0) return;
                const size_t count = static_cast<size_t>(bucket.z) * static_cast<size_t>(bucket.w);
                std::vector<float> values(count);
                canvas.lock();
                const CoreVector<ImageMapChannel*>& channels = map->get_channels();
                for (unsigned int c = 0; c < channels.get_count(); ++c) {
                    if (!channels[c]) continue;
                    size_t i = 0;
                    for (int y = bucket.y; y < bucket.y + bucket.w; ++y)
                        for (int x = bucket.x; x < bucket.x + bucket.z; ++x)
                            values[i++] = get_pattern_value(seed, quality, c, x, y);
                    channels[c]->fill_tiles(values.data(), bucket, false);  // borders: neighbours' pixels
                }
                canvas.unlock();
            },
            [](void* handle) {
                ImageCanvas& canvas = **static_cast<ImageHandle*>(handle);
                canvas.lock();
                canvas.compute_image_edges();
                canvas.unlock();
            },
            [](LevelUpdateCallback callback, void* client, const Quality& quality, const void* handle) {
                callback(client, quality, handle ? *static_cast<const ImageHandle*>(handle) : ImageHandle::get_empty_handle());
            },
            [](DrawRegionInitCallback callback, void* client, const void* canvas, const void* previous) {
                ImageProgressInitInfo info;
                if (canvas) info.m_canvas = *static_cast<const ImageHandle*>(canvas);
                if (previous) info.m_previous = *static_cast<const ImageHandle*>(previous);
                callback(client, info);
            },
            [](DrawRegionImageCallback callback, void* client, void* canvas) {
                callback(client, static_cast<ImageHandle*>(canvas));
            },
            [](DrawRegionCallback callback, void* client, void* canvas, const CoreVector<RUzuzVec4<int>>& regions) {
                callback(client, static_cast<ImageHandle*>(canvas), regions);
            },
        };
        return ops;
    }
    static int level_index(const Quality& quality)
    {
        return quality < QUALITY_LOWEST ? QUALITY_LOWEST : quality > QUALITY_FULL ? QUALITY_FULL : quality;
    }
    static unsigned int level_size(const unsigned int& full, const Quality& quality);

    // The level store takes the handle over; notify_level calls every level callback.
    void store_level(const int& level, void* handle, const unsigned int& width, const unsigned int& height);
    void notify_level(const int& level, const void* handle);
    // Runs one call for the requester unless its slot is empty or removed;
    // false when there was none to make.
    template <class Slot, class Call>
    bool call_requester(void* client, Slot Requester::*slot, Call call) const;
    // Waits until no other thread is in a call for the requester (lock held).
    void wait_for_calls(std::unique_lock<std::mutex>& guard, void* client) const;
    void run_job(Job& job);
    void render_level(Job& job, const int& level);
    void report_progress(Job& job, const float& progress);
    // Stops and joins the requester's jobs (or every job with null when all is set).
    void stop_jobs(void* client, const bool& all);

    const CanvasOps* m_ops;
    mutable std::mutex m_lock;
    unsigned int m_width = 0;
    unsigned int m_height = 0;
    // The levels' images (heap-held handles), the canvas being filled and
    // the image beneath it.
    std::array<void*, 5> m_levels{{nullptr, nullptr, nullptr, nullptr, nullptr}};
    std::array<std::pair<unsigned int, unsigned int>, 5> m_level_sizes{};
    std::array<bool, 5> m_dirty{{true, true, true, true, true}};
    void* m_progress_canvas = nullptr;
    void* m_progress_previous = nullptr;
    bool m_progress_running = false;
    const Job* m_progress_owner = nullptr;
    bool m_any_request = false;
    float m_progress = 0.0f;
    Quality m_progress_quality = QUALITY_LOWEST;
    std::vector<unsigned char> m_progress_buffer;
    RUzuzVec4<int> m_progress_window{0, 0, 0, 0};
    bool m_has_progress_buffer = false;
    std::vector<RUzuzVec4<int>> m_active_buckets;
    double m_last_time = 0.0;
    bool m_last_flag = false;
    unsigned int m_thread_count = 4;
    unsigned int m_bucket_size = 32;
    uint32_t m_seed = 0;
    CoreVector<CoreString> m_channels;
    std::function<void(const Quality&, const RUzuzVec4<int>&)> m_bucket_hook;
    std::function<void(void*)> m_wait_hook;
    std::function<void(const Quality&, const RUzuzVec4<int>&)> m_active_bucket_hook;

    // Callbacks and the calls in flight, under m_callback_lock.
    mutable std::mutex m_callback_lock;
    mutable std::condition_variable m_callback_done;
    std::map<void*, std::shared_ptr<Requester>> m_requesters;  // shared: the type stays incomplete here
    // Computations, under m_jobs_lock; joined by stops, new requests and the destructor.
    mutable std::mutex m_jobs_lock;
    std::vector<std::shared_ptr<Job>> m_jobs;

    std::vector<ModuleLayer*> m_layers;
    bool m_layers_dirty = false;
    double m_pixel_aspect_ratio = 1.0;
    bool m_limited_region_enabled = false;
    RUzuzVec4<int> m_limited_region{0, 0, 0, 0};
    RUzuzVec4<float> m_overscan_ratio{0.0f, 0.0f, 0.0f, 0.0f};
    RUzuzVec4<float> m_compute_region_offsets{0.0f, 0.0f, 0.0f, 0.0f};
    double m_size_factor = 1.0;
};

class ModuleLayer : public ModuleProjectItem {
public:
    ModuleLayer() = default;
    ~ModuleLayer() override;
    CORE_DECLARE_CLASS(ModuleLayer, ModuleProjectItem)

    // The layer's canvas at a quality, or null; not owned.
    virtual ImageCanvas* peek_source_image(int quality) const;
    void set_source_image(int quality, ImageCanvas* canvas);
    // The image the layer belongs to, or null; not owned. Setting it moves
    // the layer into that image's layer list.
    virtual ModuleImage* get_parent_image() const { return m_parent_image; }
    void set_parent_image(ModuleImage* image);
    // The layer's size: as set, else its image's (0 without one).
    virtual unsigned int get_width() const;
    virtual unsigned int get_height() const;
    void set_size(const unsigned int& width, const unsigned int& height);
    // The margins the layer renders beyond the image (left, top, right,
    // bottom, fractions of its size); 0 when made.
    virtual const RUzuzVec4<float>& get_overscan() const { return m_overscan; }
    void set_overscan(const RUzuzVec4<float>& overscan) { m_overscan = overscan; }

private:
    friend class ModuleImage;
    std::map<int, ImageCanvas*> m_canvases;
    ModuleImage* m_parent_image = nullptr;
    unsigned int m_width = 0;
    unsigned int m_height = 0;
    bool m_has_size = false;
    RUzuzVec4<float> m_overscan{0.0f, 0.0f, 0.0f, 0.0f};
};

class ModuleLayer3d : public ModuleLayer {
public:
    ModuleLayer3d() = default;
    ~ModuleLayer3d() override;
    CORE_DECLARE_CLASS(ModuleLayer3d, ModuleLayer)

    // In selection order; empty when made.
    virtual const CoreVector<OfChannelManager::Channel>& get_selected_aovs_channels() const { return m_channels; }
    void set_selected_aovs_channels(const CoreVector<OfChannelManager::Channel>& channels) { m_channels = channels; }
    // The layer's sub-pixel filter objects, in order; not owned. A filter
    // object deleted meanwhile leaves the list.
    virtual const CoreVector<OfObject*>& get_subpixel_filters() const { return m_filters; }
    void set_subpixel_filters(const CoreVector<OfObject*>& filters);
    // The camera the layer renders through, or null. Kept by its object's
    // full name, so a camera gone gives null; a camera module without an
    // object, or a layer outside a scene, gives null too.
    virtual ModuleCamera* get_camera() const;
    void set_camera(ModuleCamera* camera);
    // The group of what the layer renders, or null; kept by full name as
    // the camera is.
    virtual ModuleGroup* get_group() const;
    void set_group(ModuleGroup* group);
    // The group's objects whose modules are scene objects (scene items), in
    // the group's order; none without a group.
    void get_scene_objects(CoreVector<ModuleSceneObject*>& out) const;
    void get_scene_items(CoreVector<ModuleSceneItem*>& out) const;
    // The aspect ratio of the layer's pixels; 1 when made.
    const double& get_pixel_aspect_ratio() const { return m_pixel_aspect_ratio; }
    void set_pixel_aspect_ratio(const double& ratio) { m_pixel_aspect_ratio = ratio; }
    // A state query: whether the layer is in the state of that number
    // (below 32; 0: its scene is being rebuilt, so that rays cast into it
    // would meet a scene in pieces). With wait the caller would wait for the
    // state to end; the stand-in never waits and answers what
    // set_in_state last said (no state when made). Any thread may ask.
    virtual bool is_in_state(const unsigned int& state, const bool& wait) const;
    void set_in_state(const unsigned int& state, const bool& in_state);

private:
    void on_filter_deleted(OfObject& filter, const CoreString& event, void* data);
    void follow_filters(const bool& follow);

    CoreVector<OfChannelManager::Channel> m_channels;
    CoreVector<OfObject*> m_filters;
    CoreString m_camera;
    CoreString m_group;
    double m_pixel_aspect_ratio = 1.0;
    std::atomic<uint32_t> m_states{0};
};
