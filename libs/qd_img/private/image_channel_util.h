#pragma once
// Integer helpers shared by the channel and map code.

#include <cstdint>

#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"

namespace qd_img_detail {

// Rounded toward minus infinity (b > 0).
inline int floor_div(const int& a, const int& b)
{
    const int q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The non-negative remainder (b > 0).
inline int floor_mod(const int& a, const int& b)
{
    const int m = a % b;
    return m < 0 ? m + b : m;
}

inline bool is_zero_box(const RUzuzBbox2<int>& box)
{
    return box.min.x == 0 && box.min.y == 0 && box.max.x == 0 && box.max.y == 0;
}

// A box with inclusive maxima as a region (x, y, width, height).
inline RUzuzVec4<int> box_to_region(const RUzuzBbox2<int>& box)
{
    return RUzuzVec4<int>(box.min.x, box.min.y, box.max.x - box.min.x + 1, box.max.y - box.min.y + 1);
}

} // namespace qd_img_detail
