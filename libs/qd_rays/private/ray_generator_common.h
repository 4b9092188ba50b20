// What the generators of this library share and callers do not see: the
// angle constants, small vector helpers, the line-parameter view and the
// batch loops.
#pragma once

#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"

#include <cmath>

namespace ray_constants {
// pi taken as 3.141592653589 and its multiples as written: generated rays
// depend on these exact values.
constexpr double PI = 3.141592653589;
constexpr double TWO_PI = 6.283185307178;
constexpr double FOUR_PI = 12.566370614356;
constexpr double HALF_PI = 1.5707963267945;
constexpr double QUARTER_PI = 0.78539816339725;
constexpr double INV_TWO_PI = 0.15915494309193554;
constexpr double PI_SQUARED = 9.869604401084374;
} // namespace ray_constants

namespace ray_detail {

// v divided by its length when that exceeds 1e-8, else the zero vector.
inline RUzuzVec3<double> normalize_or_zero(const RUzuzVec3<double>& v)
{
    const double length = v.length();
    if (length > 1e-8) return v / length;
    return RUzuzVec3<double>(0.0, 0.0, 0.0);
}

// The frame's axes from its nine values in storage order: x = (m0, m3, m6),
// y = (m1, m4, m7), z = (m2, m5, m8).
inline void frame_from_matrix(const RUzuzMatrix3x3<double>& frame, RUzuzVec3<double>& x, RUzuzVec3<double>& y,
                              RUzuzVec3<double>& z)
{
    x = frame.get_column(0);
    y = frame.get_column(1);
    z = frame.get_column(2);
}

// The length of d projected onto the plane of the unit axes x and y.
inline double projected_length(const RUzuzVec3<double>& d, const RUzuzVec3<double>& x, const RUzuzVec3<double>& y)
{
    const double a = d.dot(y);
    const double b = d.dot(x);
    return std::sqrt(a * a + b * b);
}

// Points a ray from origin along w, which ends at the target: type, time,
// origin, unit direction, no depth of field; returns |w|. A target on the
// origin gives distance 0 and the direction +z, so the ray stays finite.
inline double aim_ray(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& w, const RUzuzRay::Type& type,
                      const double& time, RUzuzRay& ray)
{
    const double distance = w.length();
    ray.set_type(type);
    ray.set_time(time);
    ray.set_origin(origin);
    ray.set_direction(distance > 0.0 ? w / distance : RUzuzVec3<double>(0.0, 0.0, 1.0));
    ray.reset_depth_of_field();
    return distance;
}

// Batch loop of the light shapes: make(i, ray, distance) for every sample,
// the distance going to the values when given.
template <class Make>
unsigned int fill_rays(const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices, double* values,
                       Make make)
{
    double scratch;
    for (unsigned int i = 0; i < count; ++i) {
        sample_indices[i] = i;
        make(i, rays[i], values != nullptr ? values[i] : scratch);
    }
    return count;
}

// The clipped loop: the index entry at the cursor is written for every
// sample, the ray and value only when make(i, ray, distance) kept it, so the
// kept rays are packed in sample order.
template <class Make>
unsigned int fill_rays_discard(const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices,
                               double* values, Make make)
{
    double scratch;
    unsigned int k = 0;
    for (unsigned int i = 0; i < count; ++i) {
        sample_indices[k] = i;
        k += make(i, rays[k], values != nullptr ? values[k] : scratch);
    }
    return k;
}

// values[0 .. n-1] = 1 for the direction generators, when given.
inline void fill_unit_values(double* values, const unsigned int& n)
{
    if (values == nullptr) return;
    for (unsigned int i = 0; i < n; ++i) values[i] = 1.0;
}

// Four planes through position with the given normals (point, normal, offset).
inline void set_planes(const RUzuzVec3<double>& position, const RUzuzVec3<double>* normals, RUzuzFrustum& frustum)
{
    for (unsigned int i = 0; i < 4; ++i) frustum.set_plane(i, position, normals[i]);
    frustum.m_plane_count = 4;
}

// The frustum through position around the corner points of a light shape:
// side normals c_i x (c_(i+1) - c_i) turned to face the corners' mean, and
// tilted outwards by |n| times that mean when tilt is set.
inline void corner_frustum(const RUzuzVec3<double>& position, const RUzuzVec3<double>* corners, const bool& tilt,
                           RUzuzFrustum& frustum)
{
    RUzuzVec3<double> c[4];
    for (unsigned int i = 0; i < 4; ++i) c[i] = corners[i] - position;
    const RUzuzVec3<double> m = (c[0] + c[1] + c[2] + c[3]) * 0.025;
    RUzuzVec3<double> n[4];
    for (unsigned int i = 0; i < 4; ++i) {
        n[i] = c[i].cross(c[(i + 1) & 3] - c[i]);
        if (!(n[i].dot(m) >= 0.0)) n[i] = -n[i];
        if (tilt) n[i] = n[i] + m * n[i].length();
    }
    set_planes(position, n, frustum);
}

} // namespace ray_detail
