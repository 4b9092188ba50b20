/*
 * Shares canvases between handles by reference count, and offers float copies of a rectangle of a
 * canvas. Handles point to a heap block that holds the canvas and its count; copying a handle
 * raises the count, and the last release deletes the block. A proxy fills its buffers once, on
 * construction, and keeps plain pointers to the canvas and its channels, so the canvas must
 * outlive it.
 */
#include "qd_img/image_handle.h"

#include "qd_img/image.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"

// ---- ImageHandle ---------------------------------------------------------------

struct ImageHandle::Block {
    template <class... Args>
    explicit Block(Args&&... args) : canvas(std::forward<Args>(args)...)
    {
    }
    ImageCanvas canvas;
    // Starts at 1 for the handle that makes the block, so constructors that make one do not call
    // `take`.
    std::atomic<uint32_t> count{1};
};

const CoreClassInfo& ImageHandle::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("ImageHandle", &ImageHandle::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

// `is_array` must match how the object was allocated, since it chooses between delete[] and
// delete. The temporary pointer deletes at the end of its statement.
void ImageHandle::___class_destructor__(void* object, const bool& is_array)
{
    if (is_array) std::unique_ptr<ImageHandle[]>(static_cast<ImageHandle*>(object));
    else std::unique_ptr<ImageHandle>(static_cast<ImageHandle*>(object));
}

ImageHandle::ImageHandle() : m_block(std::make_unique<Block>(false).release()) {}

ImageHandle::ImageHandle(const unsigned& width, const unsigned& height, const unsigned& depth)
    : m_block(std::make_unique<Block>(width, height, depth, 64u).release())
{
}

// Copies into a canvas of its own instead of sharing the argument. Because the constructor
// delegates, a throw from create_from still runs the destructor and frees the block.
ImageHandle::ImageHandle(const ImageCanvas& canvas) : ImageHandle()
{
    m_block->canvas.create_from(canvas, 0, 0, nullptr, nullptr);
}

ImageHandle::ImageHandle(bool empty)
{
    // Without a block, `take` and `release` do nothing.
    if (!empty) m_block = std::make_unique<Block>(false).release();
}

ImageHandle::ImageHandle(const ImageHandle& other) : CoreBaseType(other), m_block(other.m_block)
{
    take(m_block);
}

ImageHandle& ImageHandle::operator=(const ImageHandle& other)
{
    // The new block is taken first: assigning a handle sharing it keeps it.
    Block* previous = m_block;
    // Self-assignment with one holder counts 1, 2, 1; releasing first would reach 0 and destroy
    // the canvas.
    take(other.m_block);
    m_block = other.m_block;
    release(previous);
    return *this;
}

ImageHandle::~ImageHandle()
{
    release(m_block);
    m_block = nullptr;
}

void ImageHandle::take(Block* block)
{
    if (!block) return;
    uint32_t seen = block->count.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen` with the current count, so the loop needs no body.
    while (!block->count.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

void ImageHandle::release(Block* block)
{
    if (!block) return;
    uint32_t seen = block->count.load(std::memory_order_relaxed);
    // After success `seen` holds the count before the decrement, so 1 means this was the last
    // holder. The acquire-release order makes the other holders' writes visible before the canvas
    // is destroyed.
    while (!block->count.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
    // The last holder destroys the canvas with its block.
    if (seen == 1) std::unique_ptr<Block> last(block);
}

ImageCanvas* ImageHandle::get_canvas() const
{
    return m_block ? &m_block->canvas : nullptr;
}

unsigned ImageHandle::get_ref_count() const
{
    // Only a snapshot while other threads hold handles to the block.
    return m_block ? m_block->count.load(std::memory_order_acquire) : 0;
}

unsigned long long ImageHandle::get_memory_size() const
{
    // Handles that share a block each report the whole canvas, so adding them up counts it
    // repeatedly.
    if (!m_block) return sizeof(ImageHandle);
    return m_block->canvas.get_memory_size() + sizeof(ImageHandle) + sizeof(m_block->count);
}

const ImageHandle& ImageHandle::get_default_image()
{
    return Image::get_default_image();
}

// ---- ImageProxy ------------------------------------------------------------------

CORE_IMPLEMENT_CLASS(ImageProxy, CoreBaseObject)

ImageProxy::ImageProxy(const ImageCanvas& canvas, RUzuzVec4<int> rectangle)
    : m_x(rectangle.x),
      m_y(rectangle.y),
      m_width(rectangle.z > 0 ? uint32_t(rectangle.z) : 0),
      m_height(rectangle.w > 0 ? uint32_t(rectangle.w) : 0),
      m_canvas(&canvas)
{
    const ImageMap* map = canvas.get_map();
    // Without a map the proxy has no channels, buffers or context, but its rectangle and canvas
    // pointer are set.
    if (!map) return;
    const CoreVector<ImageMapChannel*>& channels = map->get_channels();
    m_channels.set_count(channels.get_count());
    for (unsigned i = 0; i < channels.get_count(); ++i) m_channels[i] = channels[i];
    m_context = std::make_unique<ImageEvalContext>(canvas, 0);
    const unsigned size = m_width * m_height;
    const RUzuzVec4<int> region(m_x, m_y, int(m_width), int(m_height));
    for (ImageMapChannel* channel : channels) {
        // Only channels with one-letter names can get a buffer; the others stay reachable through
        // the channel list.
        if (!channel || channel->get_name().get_length() != 1) continue;
        std::unique_ptr<float[]>* slot = nullptr;
        switch (channel->get_name()[0]) {
        case 'r': slot = &m_red; break;
        case 'g': slot = &m_green; break;
        case 'b': slot = &m_blue; break;
        case 'a': slot = &m_alpha; break;
        case 'l': slot = &m_luminance; break;
        default: break;
        }
        // If a name occurs twice the first channel keeps the buffer, and an empty rectangle gets
        // none.
        if (!slot || *slot || size == 0) continue;
        *slot = std::make_unique<float[]>(size);
        channel->create_float_buffer(*m_context, region, slot->get(), size, ImagePixel::REPEAT_MODE_CLAMP,
                                     ImagePixel::REPEAT_MODE_CLAMP);
    }
}

ImageProxy::~ImageProxy() = default;

const CoreString& ImageProxy::get_channel_name(const unsigned& index) const
{
    // Static, so that the returned reference stays valid after the call.
    static const CoreString s_none;
    if (index >= m_channels.get_count() || !m_channels[index]) return s_none;
    return m_channels[index]->get_name();
}

void ImageProxy::compute_pixel_ray_intersection(const unsigned& px, const unsigned& py, RUzuzRay& ray,
                                                GeometryIntersection& hit) const
{
    // Pixels count from the rectangle's corner: with the rectangle at x = 10, px = 3 is canvas
    // pixel 13.
    m_canvas->compute_pixel_ray_intersection(m_x + int(px), m_y + int(py), ray, hit);
}
