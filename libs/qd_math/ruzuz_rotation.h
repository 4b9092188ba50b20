// Rotation orders and Euler angles.
//
// Angles are in degrees, component x about X, y about Y, z about Z whatever
// the order. An order named ABC rotates about A first, then B, then C: with
// column vectors its matrix is R_C·R_B·R_A. Degrees and radians convert with a
// truncated pi (3.141592653589), so a built right angle is not exact; the
// applied form snaps tiny sines and cosines to 0.
#pragma once

#include "qd_base/core_string.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

#include <cmath>
#include <cstdint>

enum Axis : int32_t { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2, AXIS_COUNT = 3 };

// Bit fields: 0x2000 / 0x1000 name the outermost axis (Z / Y, neither X),
// 0x100 marks an odd permutation of XYZ, bit 0 is set in every order.
enum RUzuzRotationOrder : int32_t {
    RUZUZ_ROTATION_ORDER_XYZ = 0x2001,
    RUZUZ_ROTATION_ORDER_XZY = 0x1101,
    RUZUZ_ROTATION_ORDER_YXZ = 0x2101,
    RUZUZ_ROTATION_ORDER_YZX = 0x0001,
    RUZUZ_ROTATION_ORDER_ZXY = 0x1001,
    RUZUZ_ROTATION_ORDER_ZYX = 0x0101,
    RUZUZ_ROTATION_ORDER_COUNT = 0x2002
};

static constexpr double RUZUZ_DEGREES_TO_RADIANS = 0.01745329251993889;
static constexpr double RUZUZ_RADIANS_TO_DEGREES = 57.29577951309679;

// "AXIS_X", "AXIS_Y", "AXIS_Z"; "AXIS_COUNT" for any other value.
CoreString ruzuz_get_axis_name(const Axis& axis);
// The enumerator's name; "RUZUZ_ROTATION_ORDER_COUNT" for any other value.
CoreString ruzuz_get_rotation_order_name(const RUzuzRotationOrder& order);
// The axis at place index (0 outermost, applied last; 0 to 2). Values other
// than the six orders give X, Y, Z.
Axis ruzuz_get_rotation_order_axis(const RUzuzRotationOrder& order, const unsigned int& index);

namespace ruzuz_rotation_detail {

// The axes of an order by place, outermost first; unknown orders read as ZYX.
inline void order_axes(const RUzuzRotationOrder& order, unsigned int axes[3])
{
    switch (order) {
    case RUZUZ_ROTATION_ORDER_XYZ: axes[0] = 2; axes[1] = 1; axes[2] = 0; break;
    case RUZUZ_ROTATION_ORDER_XZY: axes[0] = 1; axes[1] = 2; axes[2] = 0; break;
    case RUZUZ_ROTATION_ORDER_YXZ: axes[0] = 2; axes[1] = 0; axes[2] = 1; break;
    case RUZUZ_ROTATION_ORDER_YZX: axes[0] = 0; axes[1] = 2; axes[2] = 1; break;
    case RUZUZ_ROTATION_ORDER_ZXY: axes[0] = 1; axes[1] = 0; axes[2] = 2; break;
    default: axes[0] = 0; axes[1] = 1; axes[2] = 2; break;
    }
}

// The elementary rotation about axis with the given cosine and sine.
inline RUzuzMatrix3x3<double> elementary(const unsigned int& axis, const double& c, const double& s)
{
    if (axis == 0) return RUzuzMatrix3x3<double>(1, 0, 0, 0, c, -s, 0, s, c);
    if (axis == 1) return RUzuzMatrix3x3<double>(c, 0, s, 0, 1, 0, -s, 0, c);
    return RUzuzMatrix3x3<double>(c, -s, 0, s, c, 0, 0, 0, 1);
}

// The rotation block of the angles in the order; snap replaces sines and
// cosines below 1e-8 in magnitude by 0.
inline RUzuzMatrix3x3<double> rotation_block(const RUzuzVec3<double>& angles, const RUzuzRotationOrder& order,
                                             const bool& snap)
{
    double c[3], s[3];
    for (unsigned int i = 0; i < 3; ++i) {
        const double a = angles[i] * RUZUZ_DEGREES_TO_RADIANS;
        c[i] = std::cos(a);
        s[i] = std::sin(a);
        if (snap) {
            if (std::fabs(c[i]) < 1e-8) c[i] = 0.0;
            if (std::fabs(s[i]) < 1e-8) s[i] = 0.0;
        }
    }
    unsigned int axes[3];
    order_axes(order, axes);
    const RUzuzMatrix3x3<double> inner = elementary(axes[1], c[axes[1]], s[axes[1]]) *
                                         elementary(axes[2], c[axes[2]], s[axes[2]]);
    return elementary(axes[0], c[axes[0]], s[axes[0]]) * inner;
}

} // namespace ruzuz_rotation_detail

// Writes the rotation of the angles into the upper-left 3x3 block of out and
// nothing else.
inline void build_rotation_matrix(RUzuzMatrix4x4<double>& out, const RUzuzVec3<double>& angles,
                                  const RUzuzRotationOrder& order)
{
    out.set_block3x3(ruzuz_rotation_detail::rotation_block(angles, order, false));
}

// Pre-multiplies matrix by the rotation of the angles: rows 0 to 2 become the
// rotation block times those rows; row 3 is unchanged.
inline void apply_rotation(RUzuzMatrix4x4<double>& matrix, const RUzuzVec3<double>& angles,
                           const RUzuzRotationOrder& order)
{
    const RUzuzMatrix3x3<double> r = ruzuz_rotation_detail::rotation_block(angles, order, true);
    const RUzuzMatrix4x4<double> m(matrix);
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 4; ++j)
            matrix.m[i][j] = r.m[i][0] * m.m[0][j] + r.m[i][1] * m.m[1][j] + r.m[i][2] * m.m[2][j];
}

// The angles (degrees) of a pure rotation matrix in the order: the outermost
// and innermost within [-180, 180], the middle one within [-90, 90].
inline void extract_euler_angles(const RUzuzMatrix4x4<double>& m, RUzuzVec3<double>& angles,
                                 const RUzuzRotationOrder& order)
{
    const unsigned int i = (order & 0x2000) ? 2u : ((order & 0x1000) ? 1u : 0u);
    const bool odd = (order & 0x100) != 0;
    const unsigned int j = odd ? (i + 1) % 3 : (i + 2) % 3;
    const unsigned int k = odd ? (i + 2) % 3 : (i + 1) % 3;

    const double a0 = std::atan2(m.m[j][k], m.m[k][k]) * RUZUZ_RADIANS_TO_DEGREES;

    // Remove the outermost rotation.
    RUzuzMatrix4x4<double> n;
    RUzuzVec3<double> outer(0.0, 0.0, 0.0);
    outer[i] = odd ? -a0 : a0;
    apply_rotation(n, outer, RUZUZ_ROTATION_ORDER_ZYX);
    RUzuzMatrix4x4<double> p;
    matrix_multiply_transpose_left(p, n, m);

    double a1 = std::atan2(-p.m[i][k], std::sqrt(p.m[i][i] * p.m[i][i] + p.m[i][j] * p.m[i][j])) * RUZUZ_RADIANS_TO_DEGREES;
    double a2 = std::atan2(-p.m[j][i], p.m[j][j]) * RUZUZ_RADIANS_TO_DEGREES;
    double b0 = a0;
    if (odd) {
        b0 = -b0;
        a1 = -a1;
        a2 = -a2;
    }
    angles[i] = b0;
    angles[j] = a1;
    angles[k] = a2;
}
