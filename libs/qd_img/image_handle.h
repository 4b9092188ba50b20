#pragma once
// ImageHandle: shared, reference-counted ownership of one canvas; copying
// a handle shares the canvas, the last handle to go deletes it. The count
// changes atomically, so handles sharing a canvas may be copied and dropped
// on different threads; one handle object is not itself synchronised.
//
// ImageProxy: a snapshot of a rectangle of a canvas as planar float
// buffers (luminance, red, green, blue, alpha; a buffer exists for each
// channel named exactly "l", "r", "g", "b" or "a"). Pixels outside the
// canvas's data window repeat its edge. A proxy is not copied.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_img/image_canvas.h"
#include "qd_math/ruzuz_vec.h"

class GeometryIntersection;
class ImageEvalContext;
class ImageMapChannel;
class RUzuzRay;

class ImageHandle : public CoreBaseType {
public:
    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    ImageHandle();
    ImageHandle(const unsigned& width, const unsigned& height, const unsigned& depth);
    // An independent copy of the canvas.
    explicit ImageHandle(const ImageCanvas& canvas);
    ImageHandle(const ImageHandle& other);
    ImageHandle& operator=(const ImageHandle& other);
    ~ImageHandle();

    ImageCanvas* operator->() const { return get_canvas(); }
    ImageCanvas& operator*() const { return *get_canvas(); }
    ImageCanvas* get_canvas() const;
    bool is_empty() const { return m_block == nullptr; }
    unsigned get_ref_count() const;
    unsigned long long get_memory_size() const;

    static const ImageHandle& get_default_image();
    static ImageHandle get_empty_handle() { return ImageHandle(true); }

private:
    struct Block;
    explicit ImageHandle(bool empty);
    static void take(Block* block);
    static void release(Block* block);

    Block* m_block = nullptr;
};

class ImageProxy : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(ImageProxy, CoreBaseObject)

    ImageProxy(const ImageProxy&) = delete;
    ImageProxy& operator=(const ImageProxy&) = delete;
    ~ImageProxy() override;

    const int& get_x() const { return m_x; }
    const int& get_y() const { return m_y; }
    unsigned get_width() const { return m_width; }
    unsigned get_height() const { return m_height; }
    const int& get_image_width() const { return m_canvas->get_width(); }
    const int& get_image_height() const { return m_canvas->get_height(); }
    const unsigned& get_channel_count() const { return m_channels.get_count(); }
    // The empty name for an index past the channels.
    const CoreString& get_channel_name(const unsigned& index) const;
    unsigned get_channel_size() const { return m_width * m_height; }
    float* get_red_channel() const { return m_red.get(); }
    float* get_green_channel() const { return m_green.get(); }
    float* get_blue_channel() const { return m_blue.get(); }
    float* get_alpha_channel() const { return m_alpha.get(); }
    void compute_pixel_ray_intersection(const unsigned& px, const unsigned& py, RUzuzRay& ray,
                                        GeometryIntersection& hit) const;

private:
    friend class ImageCanvas;
    ImageProxy(const ImageCanvas& canvas, RUzuzVec4<int> rectangle);

    int m_x = 0, m_y = 0;
    uint32_t m_width = 0, m_height = 0;
    const ImageCanvas* m_canvas = nullptr;
    CoreArray<ImageMapChannel*> m_channels;
    std::unique_ptr<ImageEvalContext> m_context;
    std::unique_ptr<float[]> m_luminance, m_red, m_green, m_blue, m_alpha;
};
