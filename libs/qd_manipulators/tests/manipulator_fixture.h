#pragma once
// Cameras built from look-at parameters, and the analytic projection of a
// world point to view coordinates that the drag projections must follow.

#include <cmath>

#include "qd_math/ruzuz_view_point.h"

using Vec = RUzuzVec3<double>;

inline RUzuzViewPoint look_at(const Vec& eye, const Vec& target, const Vec& up, double fov_x, double fov_y,
                              double aspect)
{
    const Vec z = (eye - target).normalized();
    const Vec x = up.cross(z).normalized();
    const Vec y = z.cross(x);
    RUzuzViewPoint view;
    view.m_camera = RUzuzMatrix4x4<double>(x.x, y.x, z.x, eye.x, x.y, y.y, z.y, eye.y, x.z, y.z, z.z, eye.z, 0, 0,
                                           0, 1);
    view.m_fov_x = fov_x;
    view.m_fov_y = fov_y;
    view.m_aspect = aspect;
    return view;
}

// View coordinates of p: origin at the view's centre, one unit the view
// height at p's depth (u scaled by the aspect over the horizontal extent).
inline void project(const RUzuzViewPoint& view, const Vec& p, double& u, double& v)
{
    const Vec d = p - view.get_position();
    const double depth = -d.dot(view.get_backward());
    const double pi = std::acos(-1.0);
    u = d.dot(view.get_right()) / (depth * 2.0 * std::tan(view.m_fov_x * pi / 360.0)) * view.m_aspect;
    v = d.dot(view.get_up()) / (depth * 2.0 * std::tan(view.m_fov_y * pi / 360.0));
}
