#pragma once
// ImageHelperBitmap: an 8-bit interleaved bitmap, `depth` bytes per pixel,
// rows top to bottom. ImageHelper::create_bitmap converts a rectangle of an
// image into one, one component per channel name: values scaled by 255 and
// truncated, limited to 0..255 (negative and NaN values give 0); a name
// that matches no channel gives 255. No colour conversion is applied.

#include <memory>

#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"

class ImageHandle;

class ImageHelperBitmap : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(ImageHelperBitmap, CoreBaseObject)

    ImageHelperBitmap() = default;
    ImageHelperBitmap(const unsigned& width, const unsigned& height, const unsigned& depth);
    ImageHelperBitmap(const ImageHelperBitmap& other);
    ImageHelperBitmap& operator=(const ImageHelperBitmap& other);
    ~ImageHelperBitmap() override = default;

    void clear();
    // New sizes reallocate; the buffer is zeroed in every case.
    void create(const unsigned& width, const unsigned& height, const unsigned& depth);
    unsigned char* get_buffer() const { return m_buffer.get(); }
    const unsigned& get_width() const { return m_width; }
    const unsigned& get_height() const { return m_height; }
    const unsigned& get_depth() const { return m_depth; }
    bool is_empty() const { return !m_buffer; }

private:
    size_t byte_count() const { return size_t(m_width) * m_height * m_depth; }

    std::unique_ptr<unsigned char[]> m_buffer;
    unsigned m_width = 0, m_height = 0, m_depth = 0;
};

class ImageHelper {
public:
    static void create_bitmap(ImageHelperBitmap& bitmap, const ImageHandle& image, const unsigned& x,
                              const unsigned& y, const unsigned& width, const unsigned& height,
                              const CoreBasicArray<CoreString>& channel_names);
};
