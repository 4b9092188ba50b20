#pragma once
// The modules of images and their layers, as the render cache reads them:
// a layer's parent image, the canvas a layer renders into (per quality),
// and of a 3D layer the AOV channels it selects and its sub-pixel filter
// objects. The canvas type stays declared only.

#include <map>

#include "qd_base/core_vector.h"
#include "qd_modules/module_project_item.h"
#include "qd_of/of_channel_manager.h"

class ImageCanvas;
class OfObject;

class ModuleImage : public ModuleProjectItem {
public:
    // The render qualities a canvas is asked for by.
    typedef int Quality;

    ModuleImage() = default;
    ~ModuleImage() override = default;
    CORE_DECLARE_CLASS(ModuleImage, ModuleProjectItem)
};

class ModuleLayer : public ModuleProjectItem {
public:
    ModuleLayer() = default;
    ~ModuleLayer() override = default;
    CORE_DECLARE_CLASS(ModuleLayer, ModuleProjectItem)

    // The layer's canvas at a quality, or null; not owned.
    virtual ImageCanvas* peek_source_image(int quality) const;
    void set_source_image(int quality, ImageCanvas* canvas);
    // The image the layer belongs to, or null; not owned.
    virtual ModuleImage* get_parent_image() const { return m_parent_image; }
    void set_parent_image(ModuleImage* image) { m_parent_image = image; }

private:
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

private:
    CoreVector<OfChannelManager::Channel> m_channels;
    CoreVector<OfObject*> m_filters;
};
