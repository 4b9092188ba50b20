// Fast float approximations of exp2 and log used along rays, and the
// in-place sort of shading records by depth.
//
// The approximations work on the float's bit pattern; arguments that have
// no integer form (NaN, infinities, huge values) are answered before any
// conversion.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ctx_fast {

inline float from_bits(const uint32_t& bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

inline float exp2(float x)
{
    if (!(x > -std::numeric_limits<float>::infinity())) return 0.0f;  // NaN and -inf
    if (x >= 128.0f) return std::numeric_limits<float>::infinity();
    if (x < -126.0f) x = -126.0f;
    const int32_t w = static_cast<int32_t>(x);
    const float z = x - static_cast<float>(w) + (x < 0.0f ? 1.0f : 0.0f);
    const float v =
        8388608.0f * (x + 121.27405548095703f + 27.728023529052734f / (4.842525482177734f - z) - 1.4901291131973267f * z);
    return from_bits(static_cast<uint32_t>(v));
}

// Four float lanes: the three channels of a colour go through exp2 at once.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t IntLanes __attribute__((vector_size(16)));

// exp2 of every lane, bit for bit the scalar form above. Selects instead of
// branches; the converted values are always finite (NaN and +inf become 0
// before the conversion and are answered by the last select).
inline Lanes exp2(const Lanes& x)
{
    const float inf = std::numeric_limits<float>::infinity();
    const Lanes low = {-126.0f, -126.0f, -126.0f, -126.0f};
    Lanes c = x < low ? low : x;
    c = c < 128.0f ? c : 0.0f;
    const Lanes z = c - __builtin_convertvector(__builtin_convertvector(c, IntLanes), Lanes) + (c < 0.0f ? 1.0f : 0.0f);
    const IntLanes bits = __builtin_convertvector(
        8388608.0f * (c + 121.27405548095703f + 27.728023529052734f / (4.842525482177734f - z) - 1.4901291131973267f * z),
        IntLanes);
    Lanes e;
    std::memcpy(&e, &bits, sizeof(e));
    return x >= 128.0f ? inf : (x > -inf ? e : 0.0f);
}

// min(exp(-sigma x d), 1) for a distance d, in float.
inline float attenuation(const float& sigma, const float& d)
{
    const float e = exp2(sigma * (-d) * 1.4426950216293335f);
    return e < 1.0f ? e : 1.0f;
}

// exp2's factor for an argument already scaled, clamped to 1.
inline float exp2_clamped(const float& x)
{
    const float e = exp2(x);
    return e < 1.0f ? e : 1.0f;
}

inline float log(const float& x)
{
    if (std::isnan(x) || x < 0.0f) return std::numeric_limits<float>::quiet_NaN();
    if (x == 0.0f) return -std::numeric_limits<float>::infinity();
    if (std::isinf(x)) return std::numeric_limits<float>::infinity();
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    const float mantissa = from_bits((bits & 0x007FFFFFu) | 0x3F000000u);  // in [0.5, 1)
    const float y = static_cast<float>(bits) * 1.1920929e-7f;
    const float log2 = y - 124.22552f - 1.4980303f * mantissa - 1.72588f / (0.35208872f + mantissa);
    return 0.6931472f * log2;
}

// Ascending by key, in place, without recursion: the first element of a
// range is the pivot, the smaller side is sorted first and the larger waits
// on a fixed stack. Equal keys keep no particular order.
template <typename T, typename Key>
void sort_by_depth(T* items, const unsigned int& count, const Key& key)
{
    if (count < 2) return;
    struct Range {
        int64_t lo, hi;
    } stack[256];
    unsigned int top = 0;
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(count) - 1;
    for (;;) {
        while (lo < hi) {
            T pivot = items[lo];
            const double p = key(pivot);
            int64_t i = lo;
            int64_t j = hi;
            while (i < j) {
                while (i < j && key(items[j]) > p) --j;
                if (i < j) items[i++] = items[j];
                while (i < j && key(items[i]) < p) ++i;
                if (i < j) items[j--] = items[i];
            }
            items[i] = pivot;
            // The smaller side stays in hand, so the stack never holds more
            // than log2(count) ranges.
            if (i - lo < hi - i) {
                stack[top++] = Range{i + 1, hi};
                hi = i - 1;
            } else {
                stack[top++] = Range{lo, i - 1};
                lo = i + 1;
            }
        }
        if (top == 0) break;
        --top;
        lo = stack[top].lo;
        hi = stack[top].hi;
    }
}

}  // namespace ctx_fast
