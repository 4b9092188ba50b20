/*
 * Converts single samples between float and the storage formats, and picks the loop that combines
 * two runs of stored samples. Single-sample access tests depth and type on each call, whereas a
 * blit resolves mode, depth and type once into a pointer to a template instance, which then runs
 * without such tests. No image state is kept here. A pair that is no storage format ends in false,
 * 0 or a null pointer, so the blit pointer must be tested before it is called.
 */
#include "qd_img/image_pixel.h"

#include <algorithm>

const CoreClassInfo& ImagePixel::class_info()
{
    // The initialiser runs once, on the first call, even if several threads arrive together.
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("ImagePixel", &ImagePixel::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

// The object must come from new ImagePixel or new ImagePixel[], with is_array telling which,
// because mixing delete and delete[] is undefined.
void ImagePixel::___class_destructor__(void* object, const bool& is_array)
{
    if (is_array)
        delete[] static_cast<ImagePixel*>(object);
    else
        delete static_cast<ImagePixel*>(object);
}

const char* ImagePixel::get_depth_name(const Depth& depth)
{
    switch (depth) {
    case DEPTH_LUMINANCE: return "DEPTH_LUMINANCE";
    case DEPTH_LUMINANCE_ALPHA: return "DEPTH_LUMINANCE_ALPHA";
    case DEPTH_RGB: return "DEPTH_RGB";
    case DEPTH_RGBA: return "DEPTH_RGBA";
    default: return "DEPTH_UNKNOWN";
    }
}

const char* ImagePixel::get_bit_depth_name(const BitDepth& depth)
{
    switch (depth) {
    case BIT_DEPTH_8: return "BIT_DEPTH_8";
    case BIT_DEPTH_16: return "BIT_DEPTH_16";
    case BIT_DEPTH_32: return "BIT_DEPTH_32";
    default: return "BIT_DEPTH_UNKNOWN";
    }
}

const float& ImagePixel::DEFAULT_COLOR_MIN_DELTA()
{
    // Static because a reference to it is returned and must outlive the call.
    static const float s_delta = 1e-8f;
    return s_delta;
}

// Multi-byte samples are built in a local and copied, so the target may be unaligned. Integer
// formats lose precision: 0.5 in 8 bits becomes 127.5, is stored as 127, and load returns about
// 0.498.
bool ImagePixel::store(void* sample, const float& v, const BitDepth& depth, const BitType& type)
{
    if (depth == BIT_DEPTH_8 && type == BIT_TYPE_INT) {
        *static_cast<uint8_t*>(sample) = to_int8(v);
    } else if (depth == BIT_DEPTH_16 && type == BIT_TYPE_INT) {
        const uint16_t s = to_int16(v);
        std::memcpy(sample, &s, 2);
    } else if (depth == BIT_DEPTH_16 && type == BIT_TYPE_FLOAT) {
        const uint16_t s = to_half(v);
        std::memcpy(sample, &s, 2);
    } else if (depth == BIT_DEPTH_32 && type == BIT_TYPE_INT) {
        const int32_t s = to_int32(v);
        std::memcpy(sample, &s, 4);
    } else if (depth == BIT_DEPTH_32 && type == BIT_TYPE_FLOAT) {
        std::memcpy(sample, &v, 4);
    } else {
        return false;
    }
    return true;
}

float ImagePixel::load(const void* sample, const BitDepth& depth, const BitType& type)
{
    if (depth == BIT_DEPTH_8 && type == BIT_TYPE_INT) return from_int8(*static_cast<const uint8_t*>(sample));
    if (depth == BIT_DEPTH_16) {
        uint16_t s;
        std::memcpy(&s, sample, 2);
        if (type == BIT_TYPE_INT) return from_int16(s);
        if (type == BIT_TYPE_FLOAT) return from_half(s);
        return 0.0f;
    }
    if (depth == BIT_DEPTH_32 && type == BIT_TYPE_INT) {
        int32_t s;
        std::memcpy(&s, sample, 4);
        return from_int32(s);
    }
    if (depth == BIT_DEPTH_32 && type == BIT_TYPE_FLOAT) {
        float s;
        std::memcpy(&s, sample, 4);
        return s;
    }
    return 0.0f;
}

namespace {

// Samples are read and written through memcpy: blocks handed in by callers
// need not be aligned to their sample size.
template <class T>
T read(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T>
void write(unsigned char* p, const T& v)
{
    std::memcpy(p, &v, sizeof(T));
}

void blit_copy(unsigned char* dst, const unsigned char* src, size_t bytes)
{
    // memmove: a caller may blit a buffer onto itself.
    std::memmove(dst, src, bytes);
}

// Integer samples as unsigned words of their width: sums, differences and
// products wrap modulo 2^bits, quotients are unsigned.
template <class U, int mode>
void blit_int(unsigned char* dst, const unsigned char* src, const unsigned& count)
{
    if constexpr (mode == ImagePixel::BLIT_MODE_COPY) {
        blit_copy(dst, src, size_t(count) * sizeof(U));
    } else {
        // Each element is read before it is written, so dst may equal src. If dst started partway
        // into src, later reads would see results already written.
        for (unsigned i = 0; i < count; ++i) {
            // Computed in 32 bits at least: 16-bit operands must not promote to int.
            const uint32_t d = read<U>(dst + size_t(i) * sizeof(U));
            const uint32_t s = read<U>(src + size_t(i) * sizeof(U));
            uint32_t r;
            if constexpr (mode == ImagePixel::BLIT_MODE_ADD)
                r = d + s;
            else if constexpr (mode == ImagePixel::BLIT_MODE_SUBTRACT)
                r = d - s;
            else if constexpr (mode == ImagePixel::BLIT_MODE_MULTIPLY)
                r = d * s;
            else
                r = s == 0 ? d : d / s;
            // The cast keeps only the low bits: in 8 bits 200 + 100 = 300 is stored as 44, and 10
            // - 20 as 246.
            write<U>(dst + size_t(i) * sizeof(U), static_cast<U>(r));
        }
    }
}

// The zero test also catches -0.0; a NaN divisor fails it and gives NaN.
template <int mode>
float combine(const float& d, const float& s)
{
    if constexpr (mode == ImagePixel::BLIT_MODE_ADD)
        return d + s;
    else if constexpr (mode == ImagePixel::BLIT_MODE_SUBTRACT)
        return d - s;
    else if constexpr (mode == ImagePixel::BLIT_MODE_MULTIPLY)
        return d * s;
    else
        return s == 0.0f ? d : d / s;
}

template <int mode>
void blit_half(unsigned char* dst, const unsigned char* src, const unsigned& count)
{
    if constexpr (mode == ImagePixel::BLIT_MODE_COPY) {
        blit_copy(dst, src, size_t(count) * 2);
    } else {
        for (unsigned i = 0; i < count; ++i) {
            const float d = ImagePixel::from_half(read<uint16_t>(dst + size_t(i) * 2));
            const float s = ImagePixel::from_half(read<uint16_t>(src + size_t(i) * 2));
            // Skipping leaves the stored half bits untouched instead of passing them through two
            // conversions.
            if (mode == ImagePixel::BLIT_MODE_DIVIDE && s == 0.0f) continue;
            write<uint16_t>(dst + size_t(i) * 2, ImagePixel::to_half(combine<mode>(d, s)));
        }
    }
}

template <int mode>
void blit_float(unsigned char* dst, const unsigned char* src, const unsigned& count)
{
    if constexpr (mode == ImagePixel::BLIT_MODE_COPY) {
        blit_copy(dst, src, size_t(count) * 4);
    } else {
        for (unsigned i = 0; i < count; ++i) {
            const float d = read<float>(dst + size_t(i) * 4);
            const float s = read<float>(src + size_t(i) * 4);
            write<float>(dst + size_t(i) * 4, combine<mode>(d, s));
        }
    }
}

// Signed 32-bit samples share the uint32_t instance: sums, differences and products have the same
// bits either way, but a stored -4 divided by 2 gives 2147483646.
template <int mode>
ImagePixel::BlitFunc blit_of(const ImagePixel::BitDepth& depth, const ImagePixel::BitType& type)
{
    using P = ImagePixel;
    if (depth == P::BIT_DEPTH_8 && type == P::BIT_TYPE_INT) return &blit_int<uint8_t, mode>;
    if (depth == P::BIT_DEPTH_16 && type == P::BIT_TYPE_INT) return &blit_int<uint16_t, mode>;
    if (depth == P::BIT_DEPTH_16 && type == P::BIT_TYPE_FLOAT) return &blit_half<mode>;
    if (depth == P::BIT_DEPTH_32 && type == P::BIT_TYPE_INT) return &blit_int<uint32_t, mode>;
    if (depth == P::BIT_DEPTH_32 && type == P::BIT_TYPE_FLOAT) return &blit_float<mode>;
    return nullptr;
}

} // namespace

// The mode must be a compile-time argument of blit_of, hence one case per enumerator. A new mode
// also needs its own branch in blit_int and combine, whose final else divides.
ImagePixel::BlitFunc ImagePixel::get_blit_func(const BlitMode& mode, const BitDepth& depth, const BitType& type)
{
    switch (mode) {
    case BLIT_MODE_COPY: return blit_of<BLIT_MODE_COPY>(depth, type);
    case BLIT_MODE_ADD: return blit_of<BLIT_MODE_ADD>(depth, type);
    case BLIT_MODE_SUBTRACT: return blit_of<BLIT_MODE_SUBTRACT>(depth, type);
    case BLIT_MODE_MULTIPLY: return blit_of<BLIT_MODE_MULTIPLY>(depth, type);
    case BLIT_MODE_DIVIDE: return blit_of<BLIT_MODE_DIVIDE>(depth, type);
    default: return nullptr;
    }
}
