/*
 * Implements the sphere's bounds, area estimate, surface derivatives and ray and frustum tests,
 * all in local space around the origin. set_radius stores the radius together with its square and
 * inverse, and the queries read those stored values. A ray hit gets its coordinates from
 * compute_uv, while compute_fragment_sample runs the same mapping the other way, from (u, v) to a
 * point, so the two must change together. The area queries all end in estimate_primitive_area, and
 * the frustum query branches on the gather mode.
 */
#include "qd_geom/geometry_sphere.h"

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_sample.h"
#include "qd_geom/private/geometry_analytic.h"

#include <cmath>

using namespace geometry_analytic;

CORE_IMPLEMENT_CLASS(GeometrySphere, GeometryObject)

CoreBasicArray<CoreString> GeometrySphere::m_shading_group_names(geometry_analytic::s_surface_group_name, 1);

GeometrySphere::GeometrySphere(const float& radius) : GeometryObject() { set_radius(radius); }

GeometrySphere::GeometrySphere(const GeometrySphere& other)
    : GeometryObject(other), m_radius(other.m_radius), m_radius_sq(other.m_radius_sq), m_inv_radius(other.m_inv_radius)
{}

// Binds the source as const and copies it, so the moved-from sphere keeps its radius and both
// derived values.
GeometrySphere::GeometrySphere(GeometrySphere&& other) : GeometrySphere(static_cast<const GeometrySphere&>(other)) {}

GeometrySphere& GeometrySphere::operator=(const GeometrySphere& other)
{
    ResourceData::operator=(other);
    m_radius = other.m_radius;
    m_radius_sq = other.m_radius_sq;
    m_inv_radius = other.m_inv_radius;
    return *this;
}

GeometrySphere& GeometrySphere::operator=(GeometrySphere&& other)
{
    return *this = static_cast<const GeometrySphere&>(other);
}

// Keeps the three fields in step: a radius of 2 stores 4 and 0.5. Copies and assignments transfer
// all three without recomputing, so any new code that writes m_radius has to go through here.
void GeometrySphere::set_radius(const float& radius)
{
    m_radius = radius;
    m_radius_sq = radius * radius;
    m_inv_radius = 1.0f / radius;
}

// Height alone gives v: with radius 2 and y = 1, a is 0.5, its arc cosine is a third of pi, and v
// is 2/3.
void GeometrySphere::compute_uv(const RUzuzVec3<double>& p, double& u, double& v) const
{
    u = longitude_u(p);
    double a = p.y * double(m_inv_radius);
    // Rounding can put y / r just beyond 1 in magnitude, where acos would return NaN.
    if (a < -1.0) a = -1.0;
    if (a > 1.0) a = 1.0;
    v = 1.0 - std::acos(a) * INV_PI;
}

// Builds a new sphere from the radius alone; the base class part starts from its default
// constructor, not from this object.
GeometryObject* GeometrySphere::get_copy() const { return new GeometrySphere(m_radius); }

RUzuzBbox3<double> GeometrySphere::get_bbox() const
{
    const double r = m_radius;
    return RUzuzBbox3<double>(RUzuzVec3<double>(-r, -r, -r), RUzuzVec3<double>(r, r, r));
}

void GeometrySphere::compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& box) const
{
    box = get_bbox();
}

double GeometrySphere::estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const
{
    return estimate_primitive_area(ctx, 0, matrix);
}

double GeometrySphere::estimate_shading_group_area(const CtxEval& ctx, const unsigned int&,
                                                   const RUzuzMatrix4x4<double>& matrix) const
{
    return estimate_primitive_area(ctx, 0, matrix);
}

// The matrix turns the sphere into an ellipsoid with semi-axes a, b and c, of which only the scale
// counts. With radius 0.5 and a uniform scale of 2 each semi-axis is 1, the mean is 1 and the
// result is 4 pi, the exact area of a unit sphere.
double GeometrySphere::estimate_primitive_area(const CtxEval&, const unsigned int&,
                                               const RUzuzMatrix4x4<double>& matrix) const
{
    // The ellipsoid approximation with p = 1.6075.
    const RUzuzVec3<double> s = abs_scale(matrix);
    const double r = m_radius;
    const double a = s.x * r, b = s.y * r, c = s.z * r;
    const double p = 1.6075;
    const double mean = (std::pow(a * b, p) + std::pow(a * c, p) + std::pow(b * c, p)) * 0.3333333333333333;
    // The exponent is 1 / p, so it has to change whenever p does.
    return FOUR_PI * std::pow(mean, 0.6220839813374806);
}

// Edges 0 and 2 are the lines v = 0 and v = 1, which collapse to the south and north pole; edges 1
// and 3 are the two sides of the longitude seam.
void GeometrySphere::compute_edge_uvw(const CtxEval&, const unsigned int&, const unsigned int& edge,
                                      const unsigned int&, const double& t, RUzuzVec3<double>& uvw) const
{
    uvw = unit_square_edge(edge, t);
}

void GeometrySphere::compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment,
                                             GeometrySample& sample) const
{
    typedef RUzuzVec3<double> V;
    if (fragment.get_primitive_id() != 0) {
        sample.clear();
        return;
    }
    // Longitude is 2 pi u and latitude is pi (v - 0.5). At u = 0.25, v = 0.5 this gives st = 1, ct
    // = 0, sp = 0, cp = 1, hence the point (-r, 0, 0), for which longitude_u returns 0.25 again.
    const double r = m_radius;
    double st, ct, sp, cp;
    ::sincos(TWO_PI * fragment.get_u(), &st, &ct);
    ::sincos(PI * (fragment.get_v() - 0.5), &sp, &cp);
    const V p(-r * cp * st, r * sp, -r * cp * ct);
    const V dpdu = V(-r * cp * ct, 0.0, r * cp * st) * TWO_PI;
    const V dpdv = V(r * sp * st, r * cp, r * sp * ct) * PI;
    const V d2pdvv = V(r * cp * st, -r * sp, r * cp * ct) * PI_SQ;
    V d2pduu, d2pduv;
    // r * cp is the radius of the latitude circle, so the threshold is a length, and a zero radius
    // takes the other branch as well.
    if (r * cp > 1e-8) {
        d2pduu = V(r * cp * st, 0.0, r * cp * ct) * FOUR_PI_SQ;
        // TWO_PI_SQ is 2 pi squared, the product of 2 pi from u and pi from v; FOUR_PI_SQ above is
        // the square of 2 pi.
        d2pduv = V(r * sp * ct, 0.0, -r * sp * st) * TWO_PI_SQ;
    } else {
        // At a pole dP/du vanishes.
        d2pduu = V(-st, 0.0, ct) * FOUR_PI_SQ;
        d2pduv = V(0.0, 0.0, 0.0);
    }
    sample.init_surface(p, dpdu, dpdv, d2pduu, d2pduv, d2pdvv);
}

// Inside a plane means normal.dot(x) + offset >= 0, and with the sphere centred at the origin the
// offset alone places the centre. The outcome is left in the context, as a hit count, a miss flag
// or pushed points.
void GeometrySphere::intersect_primitive(const CtxEval&, const unsigned int&, GeometryFrustumCtx& frustum) const
{
    typedef RUzuzVec3<double> V;
    const GeometryFrustumData* data = frustum.get_data();
    if (!data) return;
    const double r = m_radius;
    const int32_t mode = data->m_gather_mode;
    if (mode == GeometryFrustumData::GATHER_MODE_POINTS) {
        frustum.push_point(V(0.0, r, 0.0));
        frustum.push_point(V(0.0, -r, 0.0));
        return;
    }
    // Any other mode records neither a hit nor a miss.
    if (mode != GeometryFrustumData::GATHER_MODE_OVERLAP && mode != GeometryFrustumData::GATHER_MODE_CONTAIN) return;
    const RUzuzFrustumBox* local = frustum.get_local_frustum();
    if (!local) {
        frustum.m_missed = true;
        return;
    }
    // The side planes in use, then the near and far planes.
    V normals[RUzuzFrustum::MAX_PLANES + 2];
    double offsets[RUzuzFrustum::MAX_PLANES + 2];
    // The arrays hold MAX_PLANES + 2 entries, so this cap leaves room for the near and far planes.
    unsigned int count =
        local->m_plane_count < RUzuzFrustum::MAX_PLANES ? local->m_plane_count : RUzuzFrustum::MAX_PLANES;
    for (unsigned int i = 0; i < count; ++i) normals[i] = local->m_normals[i], offsets[i] = local->m_offsets[i];
    normals[count] = local->m_near_normal, offsets[count++] = local->m_near_offset;
    normals[count] = local->m_far_normal, offsets[count++] = local->m_far_offset;

    if (mode == GeometryFrustumData::GATHER_MODE_CONTAIN) {
        for (unsigned int j = 0; j < count; ++j) {
            // The sphere's deepest point against a plane lies |normal| * r below the centre's
            // value. Negating the comparison makes a NaN count as a miss.
            if (!(normals[j].length() * r <= offsets[j])) {
                frustum.m_missed = true;
                return;
            }
        }
        ++frustum.m_hit_count;
        return;
    }

    double inv[RUzuzFrustum::MAX_PLANES + 2];
    double closest = r;
    unsigned int plane = count;
    for (unsigned int j = 0; j < count; ++j) {
        const double length = normals[j].length();
        // A zero-length normal gets a distance of 0 instead of a division by zero.
        inv[j] = length != 0.0 ? 1.0 / length : 0.0;
        const double dist = offsets[j] * inv[j];
        if (dist < -r) {
            frustum.m_missed = true;
            return;
        }
        // Finds the plane with the smallest signed distance to the centre; a negative distance
        // means the centre is outside it.
        if (dist < closest) closest = dist, plane = j;
    }
    // (No plane below r happens only for a zero radius.)
    if (closest > 0.0 || plane == count) {
        ++frustum.m_hit_count;
        return;
    }
    // The centre lies behind plane c: the circle that plane cuts must reach
    // inside every other plane.
    const V q = -normals[plane] * (closest * inv[plane]);
    // For r = 5 and closest = -3, q lies 3 units along the inward normal and the circle has radius
    // 4.
    const double rho = std::sqrt(double(m_radius_sq) - closest * closest);
    for (unsigned int j = 0; j < count; ++j) {
        if (j == plane) continue;
        if (!((normals[j].dot(q) + offsets[j]) * inv[j] >= -rho)) {
            frustum.m_missed = true;
            return;
        }
    }
    ++frustum.m_hit_count;
}

// Solves A t^2 + B t + C = 0 for each ray. The direction need not have unit length, since A
// carries its squared length.
void GeometrySphere::intersect_primitive(const CtxEval& eval, const unsigned int&, GeometryRaytraceCtx& ctx) const
{
    const double r = m_radius, r2 = m_radius_sq;
    for_each_ray(ctx, [&](const unsigned int& i, const RUzuzBasicRay& ray) {
        const double t_near = ctx.get_tnear(i), t_far = ctx.get_tfar(i);
        const RUzuzVec3<double>& o = ray.get_origin();
        const RUzuzVec3<double>& d = ray.get_direction();
        const double A = d.dot(d), B = 2.0 * o.dot(d), C = o.dot(o) - r2;
        const double disc = B * B - 4.0 * A * C;
        // Written negated so that a NaN discriminant is dropped along with a plain miss.
        if (!(disc >= 0.0)) return;
        const double root = std::sqrt(disc);
        // Adds root with the sign of B, which avoids subtracting nearly equal numbers; the other
        // root then follows from C / q. From (0, 0, -3) along +Z with r = 1: B = -6, C = 8, root =
        // 2, q = 4, giving roots 4 and 2, which the swap puts in order.
        const double q = B >= 0.0 ? -0.5 * (B + root) : -0.5 * (B - root);
        double t0 = q / A, t1 = C / q;
        if (t0 > t1) std::swap(t0, t1);
        // The window includes t_near and excludes t_far. After this test t0 only needs checking
        // against t_near and t1 only against t_far.
        if (t0 >= t_far || t1 < t_near) return;
        double u, v;
        if (t0 >= t_near) {
            const RUzuzVec3<double> p = ray.compute_position(t0);
            if (p.y >= -r && p.y <= r) {
                compute_uv(p, u, v);
                push_hit(eval, ctx, i, 0, u, v, t0);
            }
        }
        if (t1 < t_far) {
            const RUzuzVec3<double> p = ray.compute_position(t1);
            if (p.y >= -r && p.y <= r) {
                compute_uv(p, u, v);
                push_hit(eval, ctx, i, 0, u, v, t1);
            }
        }
    });
}
