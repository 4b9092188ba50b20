// The static projections of the manipulators.

#include <cmath>

#include "qd_evalctx/ctx_draw.h"
#include "qd_manipulators/gizmo_object.h"
#include "qd_math/ruzuz_view_point.h"

namespace {

using Vec = RUzuzVec3<double>;

constexpr double half_angle = 0.008726646259969445;  // degrees to radians, halved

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
    // The offset in the plane facing the camera at distance d of the point
    // under (u, v) from the point under the view's centre.
    Vec offset(double u, double v, double d) const { return x * (tx * 2.0 * d * u / aspect) + y * (ty * 2.0 * d * v); }
};

}  // namespace

void GizmoObject::screen_to_view(const CtxTool& ctx, double x, double y, double& u, double& v)
{
    const int32_t w = ctx.m_viewport_width;
    const int32_t h = ctx.m_viewport_height;
    const double k = ctx.m_horizontal_scale;
    if (h <= 0 || k == 0.0 || !std::isfinite(k)) {
        u = 0.0;
        v = 0.0;
        return;
    }
    if (ctx.m_display_region) {
        x -= ctx.m_display_region_x + (static_cast<int64_t>(ctx.m_display_region_width) - w) / 2.0;
        y -= ctx.m_display_region_y + (static_cast<int64_t>(ctx.m_display_region_height) - h) / 2.0;
    }
    u = (x - w / 2.0) / (k * h);
    v = (h / 2.0 - y) / h;
}

double GizmoObject::adjust_size_at(const CtxTool& ctx, RUzuzVec3<double> p, double size, bool to_world)
{
    const int32_t w = ctx.m_viewport_width;
    const int32_t h = ctx.m_viewport_height;
    const RUzuzViewPoint* view = ctx.m_view_point;
    if (!view)
        return 1.0;
    const double depth = (view->get_position() - p).dot(view->get_backward());
    double pixels;
    double extent;
    if (w > 0 && w > h) {
        pixels = w;
        extent = 2.0 * std::tan(view->m_fov_x * half_angle) * depth;
    } else if (h > 0) {
        pixels = h;
        extent = 2.0 * std::tan(view->m_fov_y * half_angle) * depth;
    } else {
        return 1.0;
    }
    if (to_world)
        return extent * size / pixels;
    // A point in the camera's plane covers no view width.
    if (extent == 0.0)
        return 0.0;
    return size * pixels / extent;
}

double GizmoObject::compute_delta_along_axis(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                             const RUzuzVec3<double>& axis, const double& du, const double& dv)
{
    const Camera cam(view);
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

RUzuzVec3<double> GizmoObject::compute_delta_on_plane(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                                      const RUzuzVec3<double>& normal, const double& du,
                                                      const double& dv)
{
    const Camera cam(view);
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

double GizmoObject::compute_position_on_axis(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                             const RUzuzVec3<double>& axis, const double& u, const double& v)
{
    const Camera cam(view);
    // Closest points of the line origin + t·axis and the ray O + s·e.
    const Vec e = cam.offset(u, v, 1.0) - cam.z;
    const Vec w0 = origin - cam.o;
    const double aa = axis.dot(axis), ae = axis.dot(e), ee = e.dot(e);
    const double aw = axis.dot(w0), ew = e.dot(w0);
    const double denominator = aa * ee - ae * ae;
    if (!(denominator > 1e-12 * aa * ee))
        return 0.0;
    return (ae * ew - ee * aw) / denominator;
}

RUzuzVec3<double> GizmoObject::compute_position_on_plane(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                                         const RUzuzVec3<double>& normal, const double& u,
                                                         const double& v)
{
    const Camera cam(view);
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

bool GizmoObject::compute_position_on_sphere(const RUzuzViewPoint& view, const RUzuzVec3<double>& centre,
                                             const double& radius, const double& u, const double& v,
                                             RUzuzVec3<double>& out)
{
    const Camera cam(view);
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
