/*
 * Answers bounds, area, sample, frustum and ray queries for a cylinder around the local y axis,
 * centred at the origin, with primitive 0 as the side and 1 and 2 as the bottom and top caps. The
 * primitive count doubles as the record of whether there are caps. intersect_side and
 * intersect_cap reduce a hit to a primitive with (u, v), from which compute_fragment_sample
 * rebuilds the position, so both directions have to keep one parametrisation. The frustum query
 * instead treats the cylinder as one solid, whatever primitive it is given.
 */
#include "qd_geom/geometry_cylinder.h"

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_sample.h"
#include "qd_geom/private/geometry_analytic.h"

#include <cmath>

using namespace geometry_analytic;

CORE_IMPLEMENT_CLASS(GeometryCylinder, GeometryObject)

CoreBasicArray<CoreString> GeometryCylinder::m_shading_group_names(geometry_analytic::s_surface_group_name, 1);

GeometryCylinder::GeometryCylinder(const float& radius, const float& height, const bool& has_caps)
    : GeometryObject(), m_radius(radius), m_height(height), m_primitive_count(has_caps ? 3 : 1)
{}

GeometryCylinder::GeometryCylinder(const GeometryCylinder& other)
    : GeometryObject(other),
      m_radius(other.m_radius),
      m_height(other.m_height),
      m_primitive_count(other.m_primitive_count)
{}

GeometryCylinder::GeometryCylinder(GeometryCylinder&& other)
    : GeometryCylinder(static_cast<const GeometryCylinder&>(other))
{}

GeometryCylinder& GeometryCylinder::operator=(const GeometryCylinder& other)
{
    ResourceData::operator=(other);
    m_radius = other.m_radius;
    m_height = other.m_height;
    m_primitive_count = other.m_primitive_count;
    return *this;
}

GeometryCylinder& GeometryCylinder::operator=(GeometryCylinder&& other)
{
    return *this = static_cast<const GeometryCylinder&>(other);
}

// Maps a point on the side to (u, v), with v rising from 0 at the bottom rim to 1 at the top: for
// height 4, y = 1 gives (2 + 1) / 4 = 0.75.
void GeometryCylinder::compute_uv(const RUzuzVec3<double>& p, double& u, double& v) const
{
    u = longitude_u(p);
    const double h = m_height;
    v = (h * 0.5 + p.y) / h;
}

GeometryObject* GeometryCylinder::get_copy() const
{
    return new GeometryCylinder(m_radius, m_height, m_primitive_count == 3);
}

RUzuzBbox3<double> GeometryCylinder::get_bbox() const
{
    const float r = m_radius, hh = m_height * 0.5f;
    return RUzuzBbox3<double>(RUzuzVec3<double>(-r, -hh, -r), RUzuzVec3<double>(r, hh, r));
}

void GeometryCylinder::compute_primitive_bbox(const CtxEval&, const unsigned int& primitive,
                                              RUzuzBbox3<double>& box) const
{
    const float r = m_radius, hh = m_height * 0.5f;
    // The caps are flat boxes at their own height; an unknown index yields a box of zero size at
    // the origin instead of leaving the output alone.
    switch (primitive) {
        case 0:
            box = get_bbox();
            break;
        case 1:
            box = RUzuzBbox3<double>(RUzuzVec3<double>(-r, -hh, -r), RUzuzVec3<double>(r, -hh, r));
            break;
        case 2:
            box = RUzuzBbox3<double>(RUzuzVec3<double>(-r, hh, -r), RUzuzVec3<double>(r, hh, r));
            break;
        default:
            box = RUzuzBbox3<double>(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 0));
            break;
    }
}

namespace {

// pi times the sum of the two scaled radii stands for the ellipse's
// circumference.
double side_area(const RUzuzVec3<double>& s, const double& r, const double& h)
{
    // Exact when both scales are equal: s.x = s.z = 1 gives 2 * PI * r * h. Scales of 3 and 1 give
    // the same as 2 and 2.
    return (s.x + s.z) * PI * r * s.y * h;
}

double cap_area(const RUzuzVec3<double>& s, const double& r) { return s.x * PI * s.z * r * r; }

}  // namespace

double GeometryCylinder::estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>& matrix) const
{
    const RUzuzVec3<double> s = abs_scale(matrix);
    const double r = m_radius;
    const double side = side_area(s, r, m_height);
    if (m_primitive_count == 1) return side;
    // TWO_PI counts both caps at once, each an ellipse with half-axes s.x * r and s.z * r.
    return side + s.x * TWO_PI * s.z * r * r;
}

double GeometryCylinder::estimate_shading_group_area(const CtxEval& ctx, const unsigned int&,
                                                     const RUzuzMatrix4x4<double>& matrix) const
{
    return estimate_area(ctx, matrix);
}

double GeometryCylinder::estimate_primitive_area(const CtxEval&, const unsigned int& primitive,
                                                 const RUzuzMatrix4x4<double>& matrix) const
{
    const RUzuzVec3<double> s = abs_scale(matrix);
    return primitive == 0 ? side_area(s, m_radius, m_height) : cap_area(s, m_radius);
}

void GeometryCylinder::compute_edge_uvw(const CtxEval&, const unsigned int&, const unsigned int& edge,
                                        const unsigned int&, const double& t, RUzuzVec3<double>& uvw) const
{
    uvw = unit_square_edge(edge, t);
}

void GeometryCylinder::compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment,
                                               GeometrySample& sample) const
{
    typedef RUzuzVec3<double> V;
    const unsigned int primitive = fragment.get_primitive_id();
    if (primitive > 2) {
        sample.clear();
        return;
    }
    const double r = m_radius, h = m_height;
    const double u = fragment.get_u(), v = fragment.get_v();
    double S, C;
    ::sincos(TWO_PI * u, &S, &C);
    const V zero(0.0, 0.0, 0.0);
    // u = 0 lies at -z and u = 0.25 at -x, where S = 1 and C = 0 give (-r, y, 0). With u turning
    // this way, dP/du x dP/dv points away from the axis.
    if (primitive == 0) {
        sample.init_surface(V(-r * S, (v - 0.5) * h, -r * C), V(-r * C, 0.0, r * S) * TWO_PI, V(0.0, h, 0.0),
                            V(r * S, 0.0, r * C) * FOUR_PI_SQ, zero, zero);
        return;
    }
    // s mirrors the bottom cap in x, so that its dP/du x dP/dv points down while the top's points
    // up. v is the fraction of the radius, 0 at the centre and 1 at the rim.
    const double s = primitive == 1 ? -1.0 : 1.0;
    const V p(s * r * v * S, s * h * 0.5, -r * v * C);
    if (r * v == 0.0) {
        // At the centre dP/du vanishes and with it the normal: the cap's
        // normal stands, with no derivatives.
        sample.init_point(p, V(0.0, s, 0.0), true);
        return;
    }
    sample.init_surface(p, V(s * r * C, 0.0, r * S) * (TWO_PI * v), V(s * r * S, 0.0, -r * C),
                        V(-s * r * S, 0.0, r * C) * (FOUR_PI_SQ * v), V(s * C, 0.0, S) * (TWO_PI * r), zero);
}

void GeometryCylinder::intersect_primitive(const CtxEval&, const unsigned int&, GeometryFrustumCtx& frustum) const
{
    const GeometryFrustumData* data = frustum.get_data();
    if (!data) return;
    const int32_t mode = data->m_gather_mode;
    const float hh = m_height * 0.5f;
    const double r = m_radius;
    if (mode == GeometryFrustumData::GATHER_MODE_POINTS) {
        frustum.push_point(RUzuzVec3<double>(0.0, hh, -r));
        frustum.push_point(RUzuzVec3<double>(0.0, -hh, -r));
        return;
    }
    if (mode != GeometryFrustumData::GATHER_MODE_OVERLAP && mode != GeometryFrustumData::GATHER_MODE_CONTAIN) return;
    const RUzuzFrustumBox* local = frustum.get_local_frustum();
    if (!local) {
        frustum.m_missed = true;
        return;
    }
    const unsigned int sides =
        local->m_plane_count < RUzuzFrustum::MAX_PLANES ? local->m_plane_count : RUzuzFrustum::MAX_PLANES;
    for (unsigned int j = 0; j < sides + 2; ++j) {
        const RUzuzVec3<double>& n =
            j < sides ? local->m_normals[j] : (j == sides ? local->m_near_normal : local->m_far_normal);
        const double d = j < sides ? local->m_offsets[j] : (j == sides ? local->m_near_offset : local->m_far_offset);
        // How far the rim reaches along the plane's normal.
        const double reach = r * std::sqrt(n.dot(n) - n.y * n.y);
        const double top = d + n.y * hh, bottom = d - n.y * hh;
        // top and bottom evaluate the plane at the cap centres, positive inside. Overlap fails
        // only when both rims lie wholly outside one plane; containment needs both wholly inside.
        // For n = (1, 0, 0), d = 0.5 and r = 1 the reach is 1, so this plane passes overlap but
        // fails containment.
        const bool fails = mode == GeometryFrustumData::GATHER_MODE_OVERLAP ? (top < -reach && bottom < -reach)
                                                                            : !(top >= reach && bottom >= reach);
        if (fails) {
            frustum.m_missed = true;
            return;
        }
    }
    ++frustum.m_hit_count;
}

void GeometryCylinder::intersect_primitive(const CtxEval& eval, const unsigned int& primitive,
                                           GeometryRaytraceCtx& ctx) const
{
    switch (primitive) {
        case 0:
            intersect_side(eval, primitive, ctx);
            break;
        case 1:
            intersect_cap(eval, primitive, -1.0, ctx);
            break;
        case 2:
            intersect_cap(eval, primitive, 1.0, ctx);
            break;
        default:
            break;
    }
}

void GeometryCylinder::intersect_side(const CtxEval& eval, const unsigned int& primitive,
                                      GeometryRaytraceCtx& ctx) const
{
    const double r2 = m_radius * m_radius;
    const double h = m_height, hh = h * 0.5;
    for_each_ray(ctx, [&](const unsigned int& i, const RUzuzBasicRay& ray) {
        const double t_near = ctx.get_tnear(i), t_far = ctx.get_tfar(i);
        const RUzuzVec3<double>& o = ray.get_origin();
        const RUzuzVec3<double>& d = ray.get_direction();
        const double A = d.x * d.x + d.z * d.z;
        const double B = 2.0 * o.x * d.x + 2.0 * o.z * d.z;
        const double C = o.x * o.x + o.z * o.z - r2;
        const double disc = B * B - 4.0 * A * C;
        if (!(disc >= 0.0)) return;
        const double root = std::sqrt(disc);
        // Giving root the sign of B avoids cancellation between nearly equal numbers. r = 1 and a
        // ray from (0, 0, -3) along +z give A = 1, B = -6, C = 8, root = 2, q = 4 and thus roots 4
        // and 2, which the swap puts in order.
        const double q = B >= 0.0 ? -0.5 * (B + root) : -0.5 * (B - root);
        // A ray along the axis has A = B = 0. Inside the cylinder t0 is then NaN and t1 infinite,
        // and neither passes its test below, so no hit is pushed.
        double t0 = q / A, t1 = C / q;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 >= t_far || t1 <= t_near) return;
        double u, v;
        // Each root is tested by itself: a ray can pass over the rim at t0 and still meet the
        // inner wall at t1. Both ends of the ray's range are exclusive.
        if (t0 > t_near) {
            const RUzuzVec3<double> p = ray.compute_position(t0);
            if (p.y >= -hh && p.y <= hh) {
                compute_uv(p, u, v);
                push_hit(eval, ctx, i, primitive, u, v, t0);
            }
        }
        if (t1 < t_far) {
            const RUzuzVec3<double> p = ray.compute_position(t1);
            if (p.y >= -hh && p.y <= hh) {
                compute_uv(p, u, v);
                push_hit(eval, ctx, i, primitive, u, v, t1);
            }
        }
    });
}

void GeometryCylinder::intersect_cap(const CtxEval& eval, const unsigned int& primitive, const double& side,
                                     GeometryRaytraceCtx& ctx) const
{
    const double r = m_radius, inv_r = 1.0 / r;
    const double y = double(m_height) * 0.5 * side;
    for_each_ray(ctx, [&](const unsigned int& i, const RUzuzBasicRay& ray) {
        const RUzuzVec3<double>& o = ray.get_origin();
        const RUzuzVec3<double>& d = ray.get_direction();
        const double t = (y - o.y) * ray.get_inverse_direction().y;
        const double x = o.x + t * d.x, z = o.z + t * d.z;
        const double rho = std::sqrt(z * z + x * x);
        if (rho > r) return;
        // side mirrors the angle to match the bottom cap's flipped x. The point x = r / 2, z = 0
        // gives u = 0.5 - 0.25 = 0.25 on the top cap and 0.75 on the bottom one, both with v =
        // 0.5; compute_fragment_sample leads both back to x = r / 2.
        const double u = 0.5 - std::atan2(x, z) * side * INV_TWO_PI;
        push_hit(eval, ctx, i, primitive, u, rho * inv_r, t);
    });
}
