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

// The corners of a sample rectangle with corners a and b, in frustum order.
inline void rectangle_corners(const RUzuzVec2<double>& a, const RUzuzVec2<double>& b, RUzuzVec2<double>* corners)
{
    corners[0] = a;
    corners[1] = RUzuzVec2<double>(b.x, a.y);
    corners[2] = b;
    corners[3] = RUzuzVec2<double>(a.x, b.y);
}

// Points tested along each curved edge.
constexpr unsigned int EDGE_POINTS = 16;

// A side normal n = base + |base| m, tilted further towards m when points
// of the edge (edge(f), f in (0, 1), relative to the apex) would lie outside:
// a curved edge bulges past the plane through its end points by more than
// the fixed tilt covers when the shape is near or wide. The extra tilt keeps
// a margin for the bulge between the tested points. A point that no tilt
// towards m brings inside (the shape seen nearly edge-on) gives the
// fallback, a plane through the apex that holds the whole shape.
template <class Edge>
RUzuzVec3<double> cover_edge(const RUzuzVec3<double>& base, const RUzuzVec3<double>& m, const RUzuzVec3<double>& n,
                             const RUzuzVec3<double>& fallback, Edge edge)
{
    const double length = base.length();
    double t = 1.0;
    for (unsigned int j = 1; j < EDGE_POINTS; ++j) {
        const RUzuzVec3<double> p = edge(static_cast<double>(j) / EDGE_POINTS);
        if (n.dot(p) >= 0.0) continue;
        const double along = m.dot(p);
        if (!(along > 0.0)) return fallback;
        const double need = -base.dot(p) / (length * along);
        if (need > t) t = need;
    }
    if (t == 1.0) return n;
    return base + m * (length * t * 1.05);
}

// Side normals c_i x (c_(i+1) - c_i) of the corner vectors c (relative to
// the apex), turned to face m = 0.025 (c_0 + c_1 + c_2 + c_3), which is
// returned.
inline RUzuzVec3<double> side_normals(const RUzuzVec3<double>* c, RUzuzVec3<double>* normals)
{
    const RUzuzVec3<double> m = (c[0] + c[1] + c[2] + c[3]) * 0.025;
    for (unsigned int i = 0; i < 4; ++i) {
        normals[i] = c[i].cross(c[(i + 1) & 3] - c[i]);
        if (!(normals[i].dot(m) >= 0.0)) normals[i] = -normals[i];
    }
    return m;
}

// The frustum through position around a flat shape with straight edges
// between its four corner points (world space).
inline void corner_frustum(const RUzuzVec3<double>& position, const RUzuzVec3<double>* corners, RUzuzFrustum& frustum)
{
    RUzuzVec3<double> c[4], n[4];
    for (unsigned int i = 0; i < 4; ++i) c[i] = corners[i] - position;
    side_normals(c, n);
    set_planes(position, n, frustum);
}

// The frustum through position around a flat shape with curved edges: the
// points (point(sample), world space) of the sample rectangle's corners give
// the side normals, tilted outwards by |n| m, and further where an edge
// bulges out. shape_normal is the normal of the shape's plane.
template <class Point>
void curved_corner_frustum(const RUzuzVec3<double>& position, const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                           const RUzuzVec3<double>& shape_normal, Point point, RUzuzFrustum& frustum)
{
    RUzuzVec2<double> s[4];
    rectangle_corners(a, b, s);
    RUzuzVec3<double> c[4], base[4], n[4];
    for (unsigned int i = 0; i < 4; ++i) c[i] = point(s[i]) - position;
    const RUzuzVec3<double> m = side_normals(c, base);
    // The plane through the apex parallel to the shape holds all of it.
    const RUzuzVec3<double> fallback = shape_normal.dot(c[0]) < 0.0 ? -shape_normal : shape_normal;
    for (unsigned int i = 0; i < 4; ++i) {
        const RUzuzVec2<double> from = s[i];
        const RUzuzVec2<double> step = s[(i + 1) & 3] - s[i];
        n[i] = cover_edge(base[i], m, base[i] + m * base[i].length(), fallback,
                          [&](const double& f) { return point(from + step * f) - position; });
    }
    set_planes(position, n, frustum);
}

} // namespace ray_detail
