// The static projections of the manipulators.

#include <cmath>

#include "qd_evalctx/ctx_draw.h"
#include "qd_manipulators/gizmo_object.h"
#include "qd_manipulators/gizmo_projection_core.h"
#include "qd_math/ruzuz_view_point.h"

namespace {

using Vec = RUzuzVec3<double>;
using gizmo_projection::Camera;

constexpr double half_angle = gizmo_projection::half_angle;

}  // namespace

void GizmoObject::screen_to_view(const CtxTool& ctx, double x, double y, double& u, double& v)
{
    const int32_t w = ctx.m_viewport_width;
    const int32_t h = ctx.m_viewport_height;
    const double k = ctx.m_horizontal_scale;
    // Both values are divisors below, and a NaN scale also ends here.
    if (h <= 0 || k == 0.0 || !std::isfinite(k)) {
        u = 0.0;
        v = 0.0;
        return;
    }
    if (ctx.m_display_region) {
        // The viewport sits centred in its region: a region at 100 and 1000 wide around a viewport
        // 800 wide takes off 100 + 100 = 200. The 64-bit difference cannot overflow.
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
    // Depth is measured along the view direction, not as a distance, so points in one plane facing
    // the camera get the same scale.
    const double depth = (view->get_position() - p).dot(view->get_backward());
    double pixels;
    double extent;
    // The longer side of the viewport sets the scale. With 1000 × 500 pixels, a 90 degree
    // horizontal field of view and depth 10, the view is 20 units wide, so 96 pixels are 1.92
    // units.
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
    // The result comes from a plane holding the camera, the moved point and the screen direction
    // across the axis; where the axis meets it is the answer, so movement across the axis counts
    // for nothing.
    return gizmo_projection::delta_along_axis(Camera(view), origin, axis, du, dv);
}

RUzuzVec3<double> GizmoObject::compute_delta_on_plane(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                                      const RUzuzVec3<double>& normal, const double& du,
                                                      const double& dv)
{
    // Casts a ray through the origin moved by (du, dv) in the facing plane, so no movement gives
    // no displacement.
    return gizmo_projection::delta_on_plane(Camera(view), origin, normal, du, dv);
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
    // The denominator is aa·ee times the squared sine of the angle between the lines, so the limit
    // does not depend on their lengths. The negated test also catches a zero axis and NaN.
    if (!(denominator > 1e-12 * aa * ee))
        return 0.0;
    return (ae * ew - ee * aw) / denominator;
}

RUzuzVec3<double> GizmoObject::compute_position_on_plane(const RUzuzViewPoint& view, const RUzuzVec3<double>& origin,
                                                         const RUzuzVec3<double>& normal, const double& u,
                                                         const double& v)
{
    return gizmo_projection::position_on_plane(Camera(view), origin, normal, u, v);
}

bool GizmoObject::compute_position_on_sphere(const RUzuzViewPoint& view, const RUzuzVec3<double>& centre,
                                             const double& radius, const double& u, const double& v,
                                             RUzuzVec3<double>& out)
{
    return gizmo_projection::position_on_sphere(Camera(view), centre, radius, u, v, out);
}
