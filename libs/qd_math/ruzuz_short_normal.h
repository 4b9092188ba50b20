// A normal as three normalized halves: 6 bytes instead of 12. Read a
// component back with RUzuzHalfFloatConverter::convert_normalized_half_to_float.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_half_float.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>

struct RUzuzShortNormal {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t z = 0;

    // Components compare equal when their patterns are equal or both have a
    // zero magnitude (+0 equals -0).
    bool operator==(const RUzuzShortNormal& o) const
    {
        return same(x, o.x) && same(y, o.y) && same(z, o.z);
    }
    bool operator!=(const RUzuzShortNormal& o) const { return !(*this == o); }

private:
    static bool same(const uint16_t& a, const uint16_t& b) { return a == b || ((a & 0x7FFF) == 0 && (b & 0x7FFF) == 0); }
};

static_assert(sizeof(RUzuzShortNormal) == 6, "short normals are packed at 6 bytes");

class RUzuzShortNormalArray : public CoreArray<RUzuzShortNormal> {
public:
    using CoreArray<RUzuzShortNormal>::CoreArray;
    RUzuzShortNormalArray() = default;
    RUzuzShortNormalArray(const RUzuzShortNormalArray&) = default;
    RUzuzShortNormalArray(RUzuzShortNormalArray&&) noexcept = default;
    RUzuzShortNormalArray& operator=(const RUzuzShortNormalArray&) = default;
    RUzuzShortNormalArray& operator=(RUzuzShortNormalArray&&) noexcept = default;

    // The source's count of items, each component converted to a normalized half.
    void copy_from(const CoreBasicArray<RUzuzVec3<float>>& normals)
    {
        const unsigned int count = normals.get_count();
        clear();
        set_count(count);
        for (unsigned int i = 0; i < count; ++i) {
            const RUzuzVec3<float>& n = normals[i];
            RUzuzShortNormal& s = (*this)[i];
            s.x = RUzuzHalfFloatConverter::convert_float_to_normalized_half(n.x);
            s.y = RUzuzHalfFloatConverter::convert_float_to_normalized_half(n.y);
            s.z = RUzuzHalfFloatConverter::convert_float_to_normalized_half(n.z);
        }
    }
    void copy_from(const CoreBasicArray<RUzuzShortNormal>& normals)
    {
        CoreArray<RUzuzShortNormal>::copy_from(normals.get_data(), normals.get_count());
    }
    void copy_from(const RUzuzShortNormalArray& normals) { *this = normals; }
};
