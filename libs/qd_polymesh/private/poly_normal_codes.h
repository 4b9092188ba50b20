#pragma once
// Unit vectors and the short normal codes of the mesh's normals.

#include <cmath>

#include "qd_math/ruzuz_half_float.h"
#include "qd_math/ruzuz_short_normal.h"
#include "qd_math/ruzuz_vec.h"

// The vector scaled to unit length; zero when its length is 0.
inline RUzuzVec3<float> poly_unit(const RUzuzVec3<float>& v)
{
    const float length = std::sqrt(v.dot(v));
    return length > 0.0f ? RUzuzVec3<float>(v.x / length, v.y / length, v.z / length) : RUzuzVec3<float>(0.0f);
}

// Each component as a normalized half.
inline RUzuzShortNormal poly_normal_code(const RUzuzVec3<float>& v)
{
    RUzuzShortNormal code;
    code.x = RUzuzHalfFloatConverter::convert_float_to_normalized_half(v.x);
    code.y = RUzuzHalfFloatConverter::convert_float_to_normalized_half(v.y);
    code.z = RUzuzHalfFloatConverter::convert_float_to_normalized_half(v.z);
    return code;
}

inline RUzuzVec3<float> poly_normal_decode(const RUzuzShortNormal& code)
{
    return RUzuzVec3<float>(RUzuzHalfFloatConverter::convert_normalized_half_to_float(code.x),
                            RUzuzHalfFloatConverter::convert_normalized_half_to_float(code.y),
                            RUzuzHalfFloatConverter::convert_normalized_half_to_float(code.z));
}
