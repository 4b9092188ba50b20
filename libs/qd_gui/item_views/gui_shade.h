#pragma once
// The lighter background of alternate rows, shared by the item views: each
// component times 1.115. A product above 255 folds back below the top
// (min(255, 256 - floor(p - 255)): 240 gives 244, 229 gives 255, 255 gives
// 227), so light backgrounds stay light and never wrap to black.

#include <cmath>

#include "qd_math/ruzuz_vec.h"

inline unsigned char gui_shade_component(const unsigned char& c)
{
    const double p = double(c) * 1.115;
    if (p <= 255.0) return static_cast<unsigned char>(p);
    const double folded = 256.0 - std::floor(p - 255.0);
    return static_cast<unsigned char>(folded > 255.0 ? 255.0 : folded);
}

inline RUzuzVec3<unsigned char> gui_shade_color(const RUzuzVec3<unsigned char>& c)
{
    return RUzuzVec3<unsigned char>(gui_shade_component(c.x), gui_shade_component(c.y), gui_shade_component(c.z));
}
