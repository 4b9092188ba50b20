// What the analytic primitives share: their truncated constants, the ray
// loop and the hit they push, the scale their area estimates read, and the
// edges of the unit parameter square.
#pragma once

#include "qd_base/core_string.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

#include <cmath>

namespace geometry_analytic {

// The primitives' reference values are computed with these, not with the
// full-precision ones.
constexpr double PI = 3.141592653589;
constexpr double TWO_PI = 6.283185307178;
constexpr double FOUR_PI = 12.566370614356;
constexpr double INV_TWO_PI = 0.15915494309193554;
constexpr double INV_PI = 0.31830988618387107;
constexpr double PI_SQ = 9.869604401084374;
constexpr double TWO_PI_SQ = 19.739208802168747;
constexpr double FOUR_PI_SQ = 39.478417604337494;

// The longitude parameter around Y of a point: 0 on the -Z side, growing
// toward -X.
inline double longitude_u(const RUzuzVec3<double>& p)
{
    double angle = std::atan2(-p.x, -p.z);
    if (angle < 0.0) angle += TWO_PI;
    return angle * INV_TWO_PI;
}

// f(i, ray) for every ray of the context's range, in order.
template <class F>
inline void for_each_ray(const GeometryRaytraceCtx& ctx, const F& f)
{
    const int32_t last = ctx.get_last_index();
    for (int32_t i = ctx.get_first_index(); i <= last; ++i) {
        const unsigned int ray = static_cast<unsigned int>(i);
        f(ray, ctx.get_local_ray(ray));
    }
}

// A hit in the default medium without sub-primitive or custom data. A
// degenerate shape can give distances or coordinates that are not finite:
// such a candidate is never pushed.
inline void push_hit(const CtxEval& eval, GeometryRaytraceCtx& ctx, const unsigned int& ray,
                     const unsigned int& primitive, const double& u, const double& v, const double& t)
{
    if (!std::isfinite(t) || !std::isfinite(u) || !std::isfinite(v)) return;
    static const GeometryMediumDescriptor s_medium;
    ctx.push_intersection(eval, ray, primitive, u, v, 0.0, 0xFFFFFFFFu, 0.0, 0.0, 0.0, t, 0.0, s_medium, nullptr);
}

// |scale| of the matrix as decompose_matrix finds it; shear and rotation
// are ignored.
inline RUzuzVec3<double> abs_scale(const RUzuzMatrix4x4<double>& m)
{
    RUzuzVec3<double> t, x, y, z, h, s;
    decompose_matrix(m, t, x, y, z, h, s);
    return RUzuzVec3<double>(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z));
}

// The point at t along edge e of the unit square, walked counter-clockwise
// from (0, 0); (0, 0, 0) for any other edge.
inline RUzuzVec3<double> unit_square_edge(const unsigned int& edge, const double& t)
{
    switch (edge) {
        case 0:
            return RUzuzVec3<double>(t, 0.0, 0.0);
        case 1:
            return RUzuzVec3<double>(1.0, t, 0.0);
        case 2:
            return RUzuzVec3<double>(1.0 - t, 1.0, 0.0);
        case 3:
            return RUzuzVec3<double>(0.0, 1.0 - t, 0.0);
        default:
            return RUzuzVec3<double>(0.0, 0.0, 0.0);
    }
}

}  // namespace geometry_analytic

namespace geometry_analytic {

// The one name, "surface", behind every primitive class's shading-group list.
extern CoreString s_surface_group_name[1];

}  // namespace geometry_analytic
