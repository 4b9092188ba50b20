/*
 * Keeps an image's size and the dirty flags of its levels, and ties layers to their image and 3D
 * layers to their camera. A new size or set_image_dirty marks the levels dirty, and storing a
 * level's image clears its flag again. m_lock guards the size and the flags, while a second,
 * recursive lock guards the callbacks; the layer list is under neither. Image and layer point at
 * each other without owning, so each destructor undoes the link from its side.
 */
#include "qd_modules/module_image.h"

#include <algorithm>

#include "qd_modules/module_camera.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleImage, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleLayer, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleLayer3d, ModuleLayer)


ModuleImage::~ModuleImage()
{
    // Written directly, since set_parent_image would erase from m_layers during this loop. Without
    // it a layer that outlives the image would later reach into a list that is gone.
    for (ModuleLayer* layer : m_layers) layer->m_parent_image = nullptr;
}

unsigned int ModuleImage::get_width() const
{
    // m_lock is not recursive, so code that already holds it must read m_width itself instead of
    // calling this.
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_width;
}

unsigned int ModuleImage::get_height() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_height;
}

void ModuleImage::set_size(const unsigned int& width, const unsigned int& height)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Setting the same size again leaves clean levels clean, so nothing is computed anew for it.
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    m_dirty.fill(true);
}

unsigned int ModuleImage::level_size(const unsigned int& full, const Quality& quality)
{
    if (full == 0) return 0;
    // Each level below full halves once more, and adding 2^shift - 1 before the shift rounds up. A
    // width of 1921 at quality 2 has shift 2 and gives (1921 + 3) >> 2 = 481.
    const unsigned int shift = static_cast<unsigned int>(QUALITY_FULL - level_index(quality));
    return std::max(1u, (full + (1u << shift) - 1) >> shift);
}

unsigned int ModuleImage::get_level_width(const Quality& quality) const { return level_size(get_width(), quality); }
unsigned int ModuleImage::get_level_height(const Quality& quality) const { return level_size(get_height(), quality); }

ModuleImage::Quality ModuleImage::get_nearest_quality(const unsigned int& width, unsigned int height) const
{
    // The size is read once up front, and the levels are tried from the smallest up. For a 1920 x
    // 1080 image and an area of 400 x 200, level 1 (240 x 135) is too small and level 2 (480 x
    // 270) is returned.
    const unsigned int full_width = get_width(), full_height = get_height();
    for (Quality q = QUALITY_LOWEST; q < QUALITY_FULL; ++q)
        if (level_size(full_width, q) >= width && level_size(full_height, q) >= height) return q;
    return QUALITY_FULL;
}

double ModuleImage::get_quality_level(const Quality& quality)
{
    return 1.0 / static_cast<double>(1u << static_cast<unsigned int>(QUALITY_FULL - level_index(quality)));
}

void ModuleImage::limited_region_validator(const OfAttr& attr, void* value, void*)
{
    if (!value) return;
    if (attr.get_type() == OfAttr::TYPE_LONG) {
        int32_t& v = *static_cast<int32_t*>(value);
        if (v < 0) v = 0;
    } else if (attr.get_type() == OfAttr::TYPE_DOUBLE) {
        double& v = *static_cast<double*>(value);
        // The negated test also holds for a NaN, which a plain v < 0.0 would let through.
        if (!(v >= 0.0)) v = 0.0;
    }
}

bool ModuleImage::is_image_dirty(const Quality& quality, const bool& every_level) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const int first = level_index(quality);
    if (!every_level) return m_dirty[static_cast<size_t>(first)];
    // One clean level from here up is enough for false: with only level 3 clean, asking at 2 gives
    // false and asking at 4 gives true.
    for (int q = first; q <= QUALITY_FULL; ++q)
        if (!m_dirty[static_cast<size_t>(q)]) return false;
    return true;
}

void ModuleImage::compute_image(const Quality&, void*, const RUzuzVec4<float>*, const double&, const bool&) {}
void ModuleImage::stop_compute_image(void*) {}

void ModuleImage::set_image_dirty()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_dirty.fill(true);
}

void ModuleImage::add_image_level_update_callback(void* client, LevelUpdateCallback callback)
{
    const std::lock_guard<std::recursive_mutex> guard(m_callback_lock);
    // A null callback is ignored, and one the client registered before stays in place.
    if (callback) m_callbacks[client] = callback;
}

void ModuleImage::remove_image_level_update_callback(void* client)
{
    // The lock is recursive so that a callback can remove itself or others from inside its own
    // call, on the thread that already holds it.
    const std::lock_guard<std::recursive_mutex> guard(m_callback_lock);
    m_callbacks.erase(client);
}

ModuleLayer* ModuleImage::add_layer(const CoreString& class_name, const CoreString& layer_name)
{
    OfObject* image = get_object();
    if (!image || !image->get_context()) return nullptr;
    OfContext& context = *image->get_context();
    OfObject* object = context.add_object(layer_name, class_name, 0, 0);
    if (!object) return nullptr;
    // Only the finished object shows whether its class makes layer modules, so the check comes
    // after the creation and a failure has to undo it.
    ModuleLayer* layer = dynamic_cast<ModuleLayer*>(object->get_module());
    if (!layer) {
        context.remove_object(*object, true);
        return nullptr;
    }
    layer->set_parent_image(this);
    return layer;
}

unsigned int ModuleImage::get_layer_count() const { return static_cast<unsigned int>(m_layers.size()); }

ModuleLayer* ModuleImage::get_layer(const unsigned int& index) const
{
    return index < m_layers.size() ? m_layers[index] : nullptr;
}

ModuleLayer::~ModuleLayer() { set_parent_image(nullptr); }

void ModuleLayer::set_parent_image(ModuleImage* image)
{
    // Returning early for the same image keeps the layer's place in the list and prevents a second
    // entry.
    if (image == m_parent_image) return;
    if (m_parent_image) {
        std::vector<ModuleLayer*>& layers = m_parent_image->m_layers;
        layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
    }
    m_parent_image = image;
    // The list order is the order of joining, so a layer that leaves and comes back goes to the
    // end.
    if (image) image->m_layers.push_back(this);
}

ImageCanvas* ModuleLayer::peek_source_image(int quality) const
{
    const auto found = m_canvases.find(quality);
    return found == m_canvases.end() ? nullptr : found->second;
}

void ModuleLayer::set_source_image(int quality, ImageCanvas* canvas)
{
    // A null canvas drops the entry. The quality is used as the key as it stands, not clamped to
    // the image's levels.
    if (canvas) {
        m_canvases[quality] = canvas;
    } else {
        m_canvases.erase(quality);
    }
}

ModuleCamera* ModuleLayer3d::get_camera() const
{
    OfApp* app = get_application();
    // Looked up anew on each call, so no pointer to the camera is held; if the name belongs to an
    // object of another kind, the cast gives null.
    OfObject* object = app && !m_camera.is_empty() ? app->get_factory().object_exists(m_camera) : nullptr;
    return object ? dynamic_cast<ModuleCamera*>(object->get_module()) : nullptr;
}

void ModuleLayer3d::set_camera(ModuleCamera* camera)
{
    const OfObject* object = camera ? camera->get_object() : nullptr;
    m_camera = object ? object->get_full_name() : CoreString();
}
