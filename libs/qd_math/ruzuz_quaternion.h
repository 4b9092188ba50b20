// Unit quaternions for blending rotations: four doubles w, x, y, z (w the
// scalar part); a rotation by angle a about the unit axis n is
// (cos(a/2), n·sin(a/2)).
#pragma once

#include "qd_math/ruzuz_matrix.h"

#include <cmath>

// The quaternion of the rotation in the upper 3x3 block of m.
inline void matrix_to_quaternion(double (&q)[4], const RUzuzMatrix4x4<double>& m)
{
    const double m00 = m.m[0][0], m01 = m.m[0][1], m02 = m.m[0][2];
    const double m10 = m.m[1][0], m11 = m.m[1][1], m12 = m.m[1][2];
    const double m20 = m.m[2][0], m21 = m.m[2][1], m22 = m.m[2][2];
    if (m00 + m11 + m22 > 0.0) {
        const double s = 0.5 / std::sqrt(m00 + m11 + m22 + 1.0);
        q[0] = 0.25 / s;
        q[1] = (m21 - m12) * s;
        q[2] = (m02 - m20) * s;
        q[3] = (m10 - m01) * s;
    } else if (m00 > m11 && m00 > m22) {
        const double r = std::sqrt(m00 + 1.0 - m11 - m22);
        const double k = 0.5 / r;
        q[0] = (m21 - m12) * k;
        q[1] = r / 2.0;
        q[2] = (m10 + m01) * k;
        q[3] = (m20 + m02) * k;
    } else if (!(m11 > m22)) {
        const double r = std::sqrt(m22 + 1.0 - m00 - m11);
        const double k = 0.5 / r;
        q[0] = (m10 - m01) * k;
        q[1] = (m20 + m02) * k;
        q[2] = (m21 + m12) * k;
        q[3] = r / 2.0;
    } else {
        const double r = std::sqrt(m11 + 1.0 - m00 - m22);
        const double k = 0.5 / r;
        q[0] = (m02 - m20) * k;
        q[1] = (m10 + m01) * k;
        q[2] = r / 2.0;
        q[3] = (m21 + m12) * k;
    }
}

// The whole 4x4 rotation matrix of q (zero translation, bottom row 0, 0, 0, 1).
inline void quaternion_to_matrix(const double (&q)[4], RUzuzMatrix4x4<double>& out)
{
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    out = RUzuzMatrix4x4<double>(1.0 - 2.0 * y * y - 2.0 * z * z, 2.0 * x * y - 2.0 * w * z, 2.0 * w * y + 2.0 * x * z, 0.0,
                                 2.0 * w * z + 2.0 * x * y, 1.0 - 2.0 * x * x - 2.0 * z * z, 2.0 * y * z - 2.0 * w * x, 0.0,
                                 2.0 * x * z - 2.0 * w * y, 2.0 * w * x + 2.0 * y * z, 1.0 - 2.0 * x * x - 2.0 * y * y, 0.0,
                                 0.0, 0.0, 0.0, 1.0);
}

// Spherical blend from q1 (t = 0) to q2 (t = 1) along the shorter arc; t is
// not clamped. The result is normalised (the identity when it vanishes).
inline void quaternion_slerp(double (&out)[4], const double (&q1)[4], const double (&q2)[4], const double& t)
{
    double b[4] = {q2[0], q2[1], q2[2], q2[3]};
    const double dot = q1[0] * q2[0] + q1[1] * q2[1] + q1[2] * q2[2] + q1[3] * q2[3];
    if (!(dot >= 0.0))
        for (double& c : b) c = -c;
    double dm = 0.0, dp = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double m = q1[i] - b[i], p = q1[i] + b[i];
        dm += m * m;
        dp += p * p;
    }
    // Accurate for nearly equal and nearly opposite quaternions.
    const double theta = 2.0 * std::atan2(std::sqrt(dm), std::sqrt(dp));
    double r[4];
    if (std::fabs(theta) > 1e-8) {
        const double st = std::sin(theta);
        const double wa = std::sin((1.0 - t) * theta) / st, wb = std::sin(t * theta) / st;
        for (int i = 0; i < 4; ++i) r[i] = wa * q1[i] + wb * b[i];
    } else {
        for (int i = 0; i < 4; ++i) r[i] = q1[i];
    }
    const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    if (len > 1e-8) {
        for (int i = 0; i < 4; ++i) out[i] = r[i] / len;
    } else {
        out[0] = 1.0;
        out[1] = out[2] = out[3] = 0.0;
    }
}

// A quaternion as a value: w, x, y, z, the identity by default.
struct RUzuzQuat {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;

    constexpr RUzuzQuat() = default;
    constexpr RUzuzQuat(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}

    // The Hamilton product: the rotation of b followed by that of this.
    constexpr RUzuzQuat operator*(const RUzuzQuat& b) const
    {
        return RUzuzQuat(w * b.w - x * b.x - y * b.y - z * b.z, w * b.x + x * b.w + y * b.z - z * b.y,
                         w * b.y - x * b.z + y * b.w + z * b.x, w * b.z + x * b.y - y * b.x + z * b.w);
    }
    constexpr bool operator==(const RUzuzQuat& b) const { return w == b.w && x == b.x && y == b.y && z == b.z; }

    // The row-major rotation matrix (zero translation, bottom row 0, 0, 0, 1).
    RUzuzMatrix4x4<double> to_matrix() const
    {
        const double q[4] = {w, x, y, z};
        RUzuzMatrix4x4<double> out;
        quaternion_to_matrix(q, out);
        return out;
    }
};
