#pragma once
// ImagePixel: the vocabulary of images (channel layouts, sample widths and
// kinds, repeat and blit modes) and the five storage formats of samples:
//
//     8-bit int    unsigned 0..255          v * 255, clamped, truncated
//     16-bit int   unsigned 0..65535        v * 65535, clamped, truncated
//     16-bit float IEEE half                nearest half, ties to even
//     32-bit int   signed                   v / 2.3283775e-10, rounded, clamped
//     32-bit float IEEE single              v
//
// Conversions into integer formats take a NaN as 0. Reads multiply an
// integer sample by the format's factor (1/255, 1/65535, 2.3283775e-10 as
// single-precision values), so a float written to a 32-bit integer sample
// reads back within one step of that factor.
//
// Blits combine samples of one format element by element: integer formats
// work on the stored integers and wrap, the half format goes through float,
// and a divide keeps the destination where the source is zero.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qd_base/core_base_object.h"
#include "qd_math/ruzuz_half_float.h"

class ImagePixel : public CoreBaseType {
public:
    // The number of channels.
    enum Depth : int32_t {
        DEPTH_UNKNOWN = 0,
        DEPTH_LUMINANCE = 1,
        DEPTH_LUMINANCE_ALPHA = 2,
        DEPTH_RGB = 3,
        DEPTH_RGBA = 4
    };
    // Bytes per sample.
    enum BitDepth : int32_t { BIT_DEPTH_UNKNOWN = 0, BIT_DEPTH_8 = 1, BIT_DEPTH_16 = 2, BIT_DEPTH_32 = 4 };
    enum BitType : int32_t { BIT_TYPE_UNKNOWN = 0, BIT_TYPE_INT = 1, BIT_TYPE_FLOAT = 2 };
    enum RepeatMode : int32_t { REPEAT_MODE_PERIODIC = 0, REPEAT_MODE_CLAMP = 1, REPEAT_MODE_NONE = 2 };
    enum BlitMode : int32_t {
        BLIT_MODE_COPY = 0,
        BLIT_MODE_ADD = 1,
        BLIT_MODE_SUBTRACT = 2,
        BLIT_MODE_MULTIPLY = 3,
        BLIT_MODE_DIVIDE = 4
    };
    static constexpr int BLIT_MODE_COUNT = 5;

    ImagePixel() = default;
    ImagePixel(const ImagePixel&) = default;
    ImagePixel& operator=(const ImagePixel&) = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // "DEPTH_UNKNOWN" (also for values outside 1-4) ... "DEPTH_RGBA".
    static const char* get_depth_name(const Depth& depth);
    // "BIT_DEPTH_8", "BIT_DEPTH_16", "BIT_DEPTH_32", else "BIT_DEPTH_UNKNOWN".
    static const char* get_bit_depth_name(const BitDepth& depth);
    // The colour tolerance: the float nearest to 1e-8.
    static const float& DEFAULT_COLOR_MIN_DELTA();

    // One of the five storage formats.
    static bool is_storage_format(const BitDepth& depth, const BitType& type)
    {
        return depth == BIT_DEPTH_8 ? type == BIT_TYPE_INT
                                    : (depth == BIT_DEPTH_16 || depth == BIT_DEPTH_32) &&
                                          (type == BIT_TYPE_INT || type == BIT_TYPE_FLOAT);
    }

    static constexpr float INT8_TO_FLOAT = 0.003921569f;     // nearest to 1/255
    static constexpr float INT16_TO_FLOAT = 1.5259022e-05f;  // nearest to 1/65535
    static constexpr float INT32_TO_FLOAT = 2.3283775e-10f;  // nearest to 1/(65535 * 65535)

    // Float to stored sample, per format.
    static uint8_t to_int8(const float& v)
    {
        const float s = v * 255.0f;
        return !(s > 0.0f) ? 0 : s >= 255.0f ? 255 : static_cast<uint8_t>(s);
    }
    static uint16_t to_int16(const float& v)
    {
        const float s = v * 65535.0f;
        return !(s > 0.0f) ? 0 : s >= 65535.0f ? 65535 : static_cast<uint16_t>(s);
    }
    static uint16_t to_half(const float& v) { return RUzuzHalfFloatConverter::convert_float_to_half(v); }
    static int32_t to_int32(const float& v)
    {
        // The inverse of the read, rounded to the nearest step.
        if (std::isnan(v)) return 0;
        const double s = std::nearbyint(static_cast<double>(v) / static_cast<double>(INT32_TO_FLOAT));
        return s <= -2147483648.0 ? INT32_MIN : s >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(s);
    }

    // Stored sample to float, per format.
    static float from_int8(const uint8_t& s) { return static_cast<float>(s) * INT8_TO_FLOAT; }
    static float from_int16(const uint16_t& s) { return static_cast<float>(s) * INT16_TO_FLOAT; }
    static float from_half(const uint16_t& s) { return RUzuzHalfFloatConverter::convert_half_to_float(s); }
    static float from_int32(const int32_t& s) { return static_cast<float>(s) * INT32_TO_FLOAT; }

    // Stores v at `sample` in the format; false (nothing written) for a pair
    // that is not a storage format.
    static bool store(void* sample, const float& v, const BitDepth& depth, const BitType& type);
    // The float value of the sample at `sample`; 0 for a pair that is not a storage format.
    static float load(const void* sample, const BitDepth& depth, const BitType& type);

    // Combines `count` samples of src into dst; the function of a mode and
    // storage format, null for a pair that is not one.
    typedef void (*BlitFunc)(unsigned char* dst, const unsigned char* src, const unsigned& count);
    static BlitFunc get_blit_func(const BlitMode& mode, const BitDepth& depth, const BitType& type);
};
