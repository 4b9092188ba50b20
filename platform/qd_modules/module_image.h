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
// set_image_dirty. Whoever computes a level (a kind that renders, or a test
// double) hands it to set_level_image, which calls every registered
// callback with it, on the thread that computed it. The stand-in renders
// nothing: compute_image and stop_compute_image do nothing here. Levels and
// callbacks may be used from any thread; removing a callback waits for a
// call of it in progress on another thread.
//
// Layers: add_layer makes an object of the layer class beside the image's
// object; the layers list follows the layers' modules as they go.
//
// The image library sits above this one (it links the geometry base, which
// links this library), so the members that handle images are inline here:
// they build in the callers, which link the image library.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_handle.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_project_item.h"
#include "qd_of/of_channel_manager.h"

class ImageCanvas;
class ModuleCamera;
class ModuleLayer;
class OfAttr;
class OfObject;

class ModuleImage : public ModuleProjectItem {
public:
    // The render qualities a canvas is asked for by, and the levels of the image.
    typedef int Quality;
    static constexpr Quality QUALITY_LOWEST = 0;
    static constexpr Quality QUALITY_FULL = 4;
    typedef void (*LevelUpdateCallback)(void* client, const Quality& quality, ImageHandle image);

    ModuleImage() = default;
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
        const Levels* levels = static_cast<const Levels*>(m_level_store.get());
        if (!levels) return ImageHandle::get_empty_handle();
        const int asked = level_index(quality);
        if (!levels->images[asked].is_empty() || !nearest) return levels->images[asked];
        for (int q = asked - 1; q >= QUALITY_LOWEST; --q) {
            if (!levels->images[q].is_empty()) {
                quality = q;
                return levels->images[q];
            }
        }
        return ImageHandle::get_empty_handle();
    }
    virtual void compute_image(const Quality& quality, void* client, const RUzuzVec4<float>* region,
                               const double& time, const bool& flag);
    virtual void stop_compute_image(void* client);
    // Every level dirty (the image changed); the images stay readable.
    void set_image_dirty();
    // One callback per client: adding again replaces it.
    void add_image_level_update_callback(void* client, LevelUpdateCallback callback);
    void remove_image_level_update_callback(void* client);

    // The pixels' aspect ratio (1 until set) and the limited region (x, y,
    // width, height; off until enabled).
    const double& get_pixel_aspect_ratio() const { return m_pixel_aspect_ratio; }
    void set_pixel_aspect_ratio(const double& ratio) { m_pixel_aspect_ratio = ratio; }
    bool is_limited_region_enabled() const { return m_limited_region_enabled; }
    const RUzuzVec4<int>& get_limited_region() const { return m_limited_region; }
    void set_limited_region(const bool& enabled, const RUzuzVec4<int>& region)
    {
        m_limited_region_enabled = enabled;
        m_limited_region = region;
    }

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
    unsigned int get_layer_count() const;
    // In the order added; null past the count.
    ModuleLayer* get_layer(const unsigned int& index) const;

protected:
    // Stores the level's image, clears its dirtiness and tells the callbacks.
    void set_level_image(const Quality& quality, const ImageHandle& image)
    {
        const int level = level_index(quality);
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (!m_level_store) m_level_store = std::make_shared<Levels>();
            static_cast<Levels*>(m_level_store.get())->images[level] = image;
            m_dirty[static_cast<size_t>(level)] = false;
        }
        const std::lock_guard<std::recursive_mutex> calling(m_callback_lock);
        // A copy: a callback may add or remove callbacks.
        const std::map<void*, LevelUpdateCallback> callbacks = m_callbacks;
        for (const auto& [client, callback] : callbacks)
            if (m_callbacks.count(client)) callback(client, level, image);  // unless an earlier one removed it
    }

private:
    friend class ModuleLayer;
    struct Levels {
        ImageHandle images[5] = {ImageHandle::get_empty_handle(), ImageHandle::get_empty_handle(),
                                 ImageHandle::get_empty_handle(), ImageHandle::get_empty_handle(),
                                 ImageHandle::get_empty_handle()};
    };
    static int level_index(const Quality& quality)
    {
        return quality < QUALITY_LOWEST ? QUALITY_LOWEST : quality > QUALITY_FULL ? QUALITY_FULL : quality;
    }
    static unsigned int level_size(const unsigned int& full, const Quality& quality);

    mutable std::mutex m_lock;
    unsigned int m_width = 0;
    unsigned int m_height = 0;
    // The levels' images, made by the first image set; held without naming
    // the image types here (its deleter comes with it).
    std::shared_ptr<void> m_level_store;
    std::array<bool, 5> m_dirty{{true, true, true, true, true}};
    // Held while callbacks run, so that a removal waits for them.
    std::recursive_mutex m_callback_lock;
    std::map<void*, LevelUpdateCallback> m_callbacks;
    std::vector<ModuleLayer*> m_layers;
    bool m_layers_dirty = false;
    double m_pixel_aspect_ratio = 1.0;
    bool m_limited_region_enabled = false;
    RUzuzVec4<int> m_limited_region{0, 0, 0, 0};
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

private:
    friend class ModuleImage;
    std::map<int, ImageCanvas*> m_canvases;
    ModuleImage* m_parent_image = nullptr;
};

class ModuleLayer3d : public ModuleLayer {
public:
    ModuleLayer3d() = default;
    ~ModuleLayer3d() override = default;
    CORE_DECLARE_CLASS(ModuleLayer3d, ModuleLayer)

    // In selection order; empty when made.
    virtual const CoreVector<OfChannelManager::Channel>& get_selected_aovs_channels() const { return m_channels; }
    void set_selected_aovs_channels(const CoreVector<OfChannelManager::Channel>& channels) { m_channels = channels; }
    // The layer's sub-pixel filter objects, in order; not owned.
    virtual const CoreVector<OfObject*>& get_subpixel_filters() const { return m_filters; }
    void set_subpixel_filters(const CoreVector<OfObject*>& filters) { m_filters = filters; }
    // The camera the layer renders through, or null. Kept by its object's
    // full name, so a camera gone gives null; a camera module without an
    // object, or a layer outside a scene, gives null too.
    virtual ModuleCamera* get_camera() const;
    void set_camera(ModuleCamera* camera);

private:
    CoreVector<OfChannelManager::Channel> m_channels;
    CoreVector<OfObject*> m_filters;
    CoreString m_camera;
};
