/*
 * Allocates zeroed float buffers for the wanted channels of an image. Both constructors size the
 * table from the image's channel count and hand the indices they choose to make_buffer, which
 * fills the entries.
 */
#include "qd_img/image_map_ctx.h"

#include "qd_img/image_map.h"

ImageMapCtx::ImageMapCtx(const ImageMap& image)
    : m_count(image.get_channel_count()),
      m_buffers(std::make_unique<std::unique_ptr<float[]>[]>(m_count)),
      m_buffer_size(image.get_tile_size() * image.get_tile_size()),
      m_image(&image)
{
    for (unsigned i = 0; i < m_count; ++i) make_buffer(i);
}

ImageMapCtx::ImageMapCtx(const ImageMap& image, const RUzuzVec4<int>& window, const unsigned& count,
                         const short* channels)
    : m_window(window),
      m_count(image.get_channel_count()),
      m_buffers(std::make_unique<std::unique_ptr<float[]>[]>(m_count)),
      m_buffer_size(image.get_tile_size() * image.get_tile_size()),
      m_image(&image)
{
    // With a count of 0, a given list is read for m_count entries.
    const unsigned n = count != 0 ? count : m_count;
    for (unsigned i = 0; i < n; ++i) {
        const int index = channels ? channels[i] : static_cast<int>(i);
        // A listed index the image does not have has no entry to fill.
        if (index >= 0 && static_cast<unsigned>(index) < m_count) make_buffer(static_cast<unsigned>(index));
    }
}

// With m_count at its default of 0, get_buffer returns null for every index of the copy.
ImageMapCtx::ImageMapCtx(const ImageMapCtx&) {}

ImageMapCtx::~ImageMapCtx() = default;

void ImageMapCtx::make_buffer(const unsigned& index)
{
    // A channel listed twice keeps its first buffer.
    if (!m_buffers[index]) m_buffers[index] = std::make_unique<float[]>(m_buffer_size);
}

CoreString ImageMapCtx::get_mode_name(const Mode& mode)
{
    switch (mode) {
    case MODE_READ: return "MODE_READ";
    case MODE_WRITE: return "MODE_WRITE";
    case MODE_RANDOM: return "MODE_RANDOM";
    default: return "MODE_UNKNOWN";
    }
}
