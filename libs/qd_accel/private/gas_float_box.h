#pragma once
// Geometry boxes in double narrowed to the float boxes of the trees. Each
// bound rounds outward, so a float box always holds its primitive and a ray
// that grazes the primitive still reaches its leaf.

#include <cfloat>
#include <cmath>
#include <limits>

#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_math.h"

namespace gas_float_box {

constexpr float INF = std::numeric_limits<float>::infinity();

// The largest float not above v (-infinity below the float range).
inline float below(const double& v)
{
    if (v != v) return std::numeric_limits<float>::quiet_NaN();
    if (v < -double(FLT_MAX)) return -INF;
    if (v > double(FLT_MAX)) return FLT_MAX;
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -INF) : f;
}

// The smallest float not below v (+infinity above the float range).
inline float above(const double& v)
{
    if (v != v) return std::numeric_limits<float>::quiet_NaN();
    if (v > double(FLT_MAX)) return INF;
    if (v < -double(FLT_MAX)) return -FLT_MAX;
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, INF) : f;
}

inline RUzuzBbox3<float> narrow(const RUzuzBbox3<double>& box)
{
    return RUzuzBbox3<float>(RUzuzVec3<float>(below(box.min.x), below(box.min.y), below(box.min.z)),
                             RUzuzVec3<float>(above(box.max.x), above(box.max.y), above(box.max.z)));
}

// False for a box with a bound that is not finite, lies beyond the float
// range, or with min above max on an axis; otherwise out is the box
// narrowed outward.
inline bool narrow_valid(const RUzuzBbox3<double>& box, RUzuzBbox3<float>& out)
{
    for (unsigned a = 0; a < 3; ++a) {
        if (!ruzuz_isfinited(box.min[a]) || !ruzuz_isfinited(box.max[a])) return false;
        if (!(box.min[a] <= box.max[a])) return false;
        if (box.min[a] < -double(FLT_MAX) || box.max[a] > double(FLT_MAX)) return false;
    }
    out = narrow(box);
    return true;
}

}  // namespace gas_float_box
