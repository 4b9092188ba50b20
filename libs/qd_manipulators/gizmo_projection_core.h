#pragma once
// The arithmetic of the drag projections over a camera read once, inline
// for the manipulators' own steps; GizmoObject's static projections are
// these over a camera read per call.

#include <cmath>

#include "qd_math/ruzuz_vec.h"
#include "qd_math/ruzuz_view_point.h"

namespace gizmo_projection {

using Vec = RUzuzVec3<double>;

inline constexpr double half_angle = 0.008726646259969445;  // degrees to radians, halved

// The camera read once: axes, position and the half-angle tangents.
struct Camera {
    Vec x, y, z, o;
    double tx, ty, aspect;  // tan(fx/2), tan(fy/2)
    explicit Camera(const RUzuzViewPoint& view)
        : x(view.get_right()), y(view.get_up()), z(view.get_backward()), o(view.get_position()),
          tx(std::tan(view.m_fov_x * half_angle)), ty(std::tan(view.m_fov_y * half_angle)),
          aspect(view.m_aspect)
    {
    }
    // The same with the tangents kept in cache (fields of view x and y, then
    // their half-angle tangents): a drag keeps its camera, so the tangents
    // are taken again only when a field of view changes.
    Camera(const RUzuzViewPoint& view, double (&cache)[4])
        : x(view.get_right()), y(view.get_up()), z(view.get_backward()), o(view.get_position()), aspect(view.m_aspect)
    {
        if (!(cache[0] == view.m_fov_x)) {
            cache[0] = view.m_fov_x;
            cache[2] = std::tan(view.m_fov_x * half_angle);
        }
        if (!(cache[1] == view.m_fov_y)) {
            cache[1] = view.m_fov_y;
            cache[3] = std::tan(view.m_fov_y * half_angle);
        }
        tx = cache[2];
        ty = cache[3];
    }
    // The offset in the plane facing the camera at distance d of the point
    // under (u, v) from the point under the view's centre.
    Vec offset(double u, double v, double d) const { return x * (tx * 2.0 * d * u / aspect) + y * (ty * 2.0 * d * v); }
};

inline double delta_along_axis(const Camera& cam, const Vec& origin, const Vec& axis, double du, double dv)
{
    const Vec to_camera = cam.o - origin;
    const double d = std::fabs(to_camera.dot(cam.z));
    const Vec o = cam.offset(du, dv, d);
    const Vec w = to_camera - o;
    const Vec n = cam.z.cross(axis);
    const Vec m = n.cross(w);
    const double q = m.dot(axis);
    if (std::fabs(q) > 1e-8)
        return m.dot(o) / q;
    return 0.0;
}

inline Vec delta_on_plane(const Camera& cam, const Vec& origin, const Vec& normal, double du, double dv)
{
    const Vec to_camera = cam.o - origin;
    const double d = std::fabs(to_camera.dot(cam.z));
    const Vec e = cam.offset(du, dv, d) - to_camera;
    const double q = normal.dot(e);
    if (std::fabs(q) > 1e-8) {
        const double t = normal.dot(to_camera) / q;
        return to_camera - e * t;
    }
    return Vec(0.0, 0.0, 0.0);
}

inline Vec position_on_plane(const Camera& cam, const Vec& origin, const Vec& normal, double u, double v)
{
    const Vec to_camera = cam.o - origin;
    const double d = std::fabs(to_camera.dot(cam.z));
    const Vec e = cam.offset(u, v, d) - cam.z * d;
    const double q = normal.dot(e);
    if (std::fabs(q) > 1e-8) {
        const double t = normal.dot(to_camera) / q;
        return to_camera - e * t;
    }
    return Vec(0.0, 0.0, 0.0);
}

inline bool position_on_sphere(const Camera& cam, const Vec& centre, double radius, double u, double v, Vec& out)
{
    const Vec e = cam.offset(u, v, 1.0) - cam.z;
    const Vec c = cam.o - centre;
    const double a = e.dot(e);
    const double b = 2.0 * c.dot(e);
    const double k = c.dot(c) - radius * radius;
    const double discriminant = b * b - 4.0 * a * k;
    if (discriminant < 0.0)
        return false;
    const double root = std::sqrt(discriminant);
    const double q = b >= 0.0 ? -(b + root) / 2.0 : -(b - root) / 2.0;
    // q is 0 only for a tangent ray from a camera on the sphere: both roots are 0.
    double t = 0.0;
    if (q != 0.0) {
        const double t0 = k / q;
        const double t1 = q / a;
        t = t0 < t1 ? t0 : t1;
    }
    out = cam.o + e * t - centre;
    return true;
}

}  // namespace gizmo_projection
