#include "qd_img/image_helper.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qd_img/image_handle.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"

CORE_IMPLEMENT_CLASS(ImageHelperBitmap, CoreBaseObject)

ImageHelperBitmap::ImageHelperBitmap(const unsigned& width, const unsigned& height, const unsigned& depth)
{
    create(width, height, depth);
}

ImageHelperBitmap::ImageHelperBitmap(const ImageHelperBitmap& other) : CoreBaseObject(other)
{
    *this = other;
}

ImageHelperBitmap& ImageHelperBitmap::operator=(const ImageHelperBitmap& other)
{
    if (this == &other) return *this;
    m_buffer.reset();
    m_width = other.m_width;
    m_height = other.m_height;
    m_depth = other.m_depth;
    if (other.m_buffer) {
        m_buffer = std::make_unique<unsigned char[]>(byte_count());
        std::memcpy(m_buffer.get(), other.m_buffer.get(), byte_count());
    }
    return *this;
}

void ImageHelperBitmap::clear()
{
    if (!m_buffer) return;
    m_buffer.reset();
    m_width = m_height = m_depth = 0;
}

void ImageHelperBitmap::create(const unsigned& width, const unsigned& height, const unsigned& depth)
{
    if (width != m_width || height != m_height || depth != m_depth || !m_buffer) {
        m_buffer.reset();
        m_width = width;
        m_height = height;
        m_depth = depth;
        m_buffer = std::make_unique<unsigned char[]>(byte_count());
    }
    std::memset(m_buffer.get(), 0, byte_count());
}

void ImageHelper::create_bitmap(ImageHelperBitmap& bitmap, const ImageHandle& image, const unsigned& x,
                                const unsigned& y, const unsigned& width, const unsigned& height,
                                const CoreBasicArray<CoreString>& channel_names)
{
    bitmap.clear();
    const ImageCanvas* canvas = image.get_canvas();
    const ImageMap* map = canvas ? canvas->get_map() : nullptr;
    std::vector<const ImageMapChannel*> available;
    if (map)
        for (const ImageMapChannel* channel : map->get_channels())
            if (channel) available.push_back(channel);
    const unsigned depth = channel_names.get_count();
    std::vector<const ImageMapChannel*> chosen(depth, nullptr);
    for (unsigned k = 0; k < depth; ++k) {
        const CoreString name = channel_names[k].get_lower_case();
        auto it = std::find_if(available.begin(), available.end(),
                               [&](const ImageMapChannel* channel) { return channel->get_name() == name; });
        if (it == available.end()) continue;
        chosen[k] = *it;
        available.erase(it);
    }
    bitmap.create(width, height, depth);
    unsigned char* out = bitmap.get_buffer();
    const size_t pixels = size_t(width) * height;
    if (pixels == 0 || depth == 0) return;
    std::vector<float> values(pixels);
    for (unsigned k = 0; k < depth; ++k) {
        if (!chosen[k]) {
            for (size_t i = 0; i < pixels; ++i) out[i * depth + k] = 255;
            continue;
        }
        std::fill(values.begin(), values.end(), 0.0f);
        chosen[k]->create_float_buffer(nullptr, int(x), int(y), width, height, values.data());
        for (size_t i = 0; i < pixels; ++i) {
            const float v = std::min(values[i] * 255.0f, 255.0f);
            // Negative and NaN values give 0.
            out[i * depth + k] = v > 0.0f ? static_cast<unsigned char>(v) : 0;
        }
    }
}
