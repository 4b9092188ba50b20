/*
 * Finds where rays cross a flat disk or square in the local plane z = 0, and later turns the uv of
 * such a hit back into a surface point with tangents. One shared loop filters the rays by side and
 * computes the crossing; each shape then tests its own outline and pushes uv and ray parameter.
 * Sampling has to invert the uv mapping used at the hit, or the sample would lie elsewhere on the
 * shape. Sizes and boxes are stored ready for use, so a size must be changed through its setter.
 */
#include "qd_geom/geometry_disk.h"

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_geom/private/geometry_analytic.h"

#include <algorithm>
#include <cmath>

using namespace geometry_analytic;

CORE_IMPLEMENT_CLASS(GeometryDisk, GeometryObject)
CORE_IMPLEMENT_CLASS(GeometrySquare, GeometryObject)

CoreBasicArray<CoreString> GeometryDisk::m_shading_group_names(geometry_analytic::s_surface_group_name, 1);
CoreBasicArray<CoreString> GeometrySquare::m_shading_group_names(geometry_analytic::s_surface_group_name, 1);

namespace {

typedef RUzuzVec3<double> V;

RUzuzBbox3<double> flat_box(const double& half) { return RUzuzBbox3<double>(V(-half, -half, 0.0), V(half, half, 0.0)); }

// Where each ray the sidedness accepts meets the plane z = 0: f(ray, t,
// x, y). A ray along the plane gives a t that is not finite and is dropped
// when pushed.
template <class F>
void for_each_planar_hit(const GeometryRaytraceCtx& ctx, const uint32_t& sidedness, const F& f)
{
    for_each_ray(ctx, [&](const unsigned int& i, const RUzuzBasicRay& ray) {
        const V& o = ray.get_origin();
        const V& d = ray.get_direction();
        const uint32_t side = d.z < 0.0 ? 2u : 1u;
        // Returning leaves the lambda, so just this ray is skipped. With sidedness 2 a ray with
        // d.z = -1 passes, while one with d.z = 0 counts as side 1 and is dropped.
        if (!(sidedness & side)) return;
        // From o.z = 2 and d.z = -0.5 the inverse is -2 and t = 4. Neither the sign nor the range
        // of t is tested here, so f also gets crossings behind the origin.
        const double t = -(ray.get_inverse_direction().z * o.z);
        f(i, t, o.x + t * d.x, o.y + t * d.y);
    });
}

// The areas of the matrix's images of the local X and Y axes, shear ignored.
double planar_scale(const RUzuzMatrix4x4<double>& m)
{
    // The columns are the images of the axes, and translation plays no part. Column lengths 2 and
    // 3 give 6.
    const V c0(m.m[0][0], m.m[1][0], m.m[2][0]), c1(m.m[0][1], m.m[1][1], m.m[2][1]);
    return std::sqrt(c0.length_squared() * c1.length_squared());
}

}  // namespace

GeometryDisk::GeometryDisk(const float& radius, const unsigned int& sidedness, const UvMode& uv_mode)
    : GeometryObject(),
      m_bbox(V(0.0, 0.0, 0.0), V(0.0, 0.0, 0.0)),
      m_uv_mode(uv_mode),
      m_radius(0.0f),
      m_inv_radius(0.0f),
      m_sidedness(sidedness)
{
    set_radius(radius);
}

GeometryDisk::GeometryDisk(const GeometryDisk& other)
    : GeometryObject(other),
      m_bbox(other.m_bbox),
      m_uv_mode(other.m_uv_mode),
      m_radius(other.m_radius),
      m_inv_radius(other.m_inv_radius),
      m_sidedness(other.m_sidedness)
{}

GeometryDisk::GeometryDisk(GeometryDisk&& other) : GeometryDisk(static_cast<const GeometryDisk&>(other)) {}

GeometryDisk& GeometryDisk::operator=(const GeometryDisk& other)
{
    ResourceData::operator=(other);
    m_bbox = other.m_bbox;
    m_uv_mode = other.m_uv_mode;
    m_radius = other.m_radius;
    m_inv_radius = other.m_inv_radius;
    m_sidedness = other.m_sidedness;
    return *this;
}

GeometryDisk& GeometryDisk::operator=(GeometryDisk&& other) { return *this = static_cast<const GeometryDisk&>(other); }

void GeometryDisk::set_radius(const float& radius)
{
    m_radius = radius;
    // The radius has to be positive: hits are scaled by this inverse, and a negative radius would
    // fail every rho in the outline test.
    m_inv_radius = 1.0f / radius;
    m_bbox = flat_box(radius);
}

double GeometryDisk::estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>& matrix) const
{
    const double r = m_radius;
    return planar_scale(matrix) * r * r * PI;
}

double GeometryDisk::estimate_shading_group_area(const CtxEval& ctx, const unsigned int&,
                                                 const RUzuzMatrix4x4<double>& matrix) const
{
    // The disk is a single group, so the index is ignored. The qualified name bypasses virtual
    // dispatch: a subclass's own estimate_area is not used here.
    return GeometryDisk::estimate_area(ctx, matrix);
}

double GeometryDisk::estimate_primitive_area(const CtxEval& ctx, const unsigned int&,
                                             const RUzuzMatrix4x4<double>& matrix) const
{
    return GeometryDisk::estimate_area(ctx, matrix);
}

void GeometryDisk::compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment,
                                           GeometrySample& sample) const
{
    const double D = double(m_radius) + double(m_radius);
    const double b = (fragment.get_u() - 0.5) * D, c = (fragment.get_v() - 0.5) * D;
    double k = 1.0;
    if (m_uv_mode == UV_MODE_SQUARE) {
        // Held fixed in the derivatives.
        const double m = std::max(std::fabs(b), std::fabs(c));
        // Pulls the point in along its radius, so that the outline of the square lands on the
        // circle. For radius 0.5 and uv (1, 1), b = c = 0.5 and k = 0.5 / 0.707 = 0.707, which
        // gives (0.354, 0.354) at distance 0.5. The test on m avoids 0 / 0 at uv (0.5, 0.5).
        if (m > 0.0) k = m / std::sqrt(c * c + b * b);
    }
    const V zero(0.0, 0.0, 0.0);
    sample.init_surface(V(k * b, k * c, 0.0), V(k * D, 0.0, 0.0), V(0.0, k * D, 0.0), zero, zero);
}

void GeometryDisk::intersect_primitive(const CtxEval& eval, const unsigned int& primitive,
                                       GeometryRaytraceCtx& ctx) const
{
    const double r = m_radius, scale = double(m_inv_radius) * 0.5;
    const bool square = m_uv_mode == UV_MODE_SQUARE;
    for_each_planar_hit(ctx, m_sidedness, [&](const unsigned int& i, const double& t, double x, double y) {
        const double rho = std::sqrt(y * y + x * x);
        // The rim itself counts as a hit. A NaN rho is not rejected by this comparison, so such a
        // ray is left to the check on t at the push.
        if (rho > r) return;
        if (square) {
            // Out along the radius, so the disk of radius rho covers the square of half-size rho.
            const double k = rho > 0.0 ? rho / std::max(std::fabs(x), std::fabs(y)) : 1.0;
            // Undoes the k of compute_fragment_sample: (0.354, 0.354) has rho 0.5 and k = 1.414,
            // and becomes (0.5, 0.5).
            x *= k;
            y *= k;
        }
        // scale is 1 / (2 * radius), so x from -radius to radius becomes u from 0 to 1.
        push_hit(eval, ctx, i, primitive, x * scale + 0.5, y * scale + 0.5, t);
    });
}

GeometrySquare::GeometrySquare(const unsigned int& sidedness)
    : GeometryObject(), m_bbox(flat_box(0.5)), m_sidedness(sidedness), m_scale(1.0)
{}

GeometrySquare::GeometrySquare(const GeometrySquare& other)
    : GeometryObject(other), m_bbox(other.m_bbox), m_sidedness(other.m_sidedness), m_scale(other.m_scale)
{}

GeometrySquare::GeometrySquare(GeometrySquare&& other) : GeometrySquare(static_cast<const GeometrySquare&>(other)) {}

GeometrySquare& GeometrySquare::operator=(const GeometrySquare& other)
{
    ResourceData::operator=(other);
    m_bbox = other.m_bbox;
    m_sidedness = other.m_sidedness;
    m_scale = other.m_scale;
    return *this;
}

GeometrySquare& GeometrySquare::operator=(GeometrySquare&& other)
{
    return *this = static_cast<const GeometrySquare&>(other);
}

void GeometrySquare::set_scale(double scale)
{
    // Scale 2 gives a box from -1 to 1 in x and y. The scale must not be zero, because
    // intersect_primitive divides by it.
    m_bbox = RUzuzBbox3<double>(V(scale * -0.5, scale * -0.5, 0.0), V(scale * 0.5, scale * 0.5, 0.0));
    m_scale = scale;
}

double GeometrySquare::estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>& matrix) const
{
    return planar_scale(matrix) * m_scale * m_scale;
}

double GeometrySquare::estimate_shading_group_area(const CtxEval& ctx, const unsigned int&,
                                                   const RUzuzMatrix4x4<double>& matrix) const
{
    return GeometrySquare::estimate_area(ctx, matrix);
}

double GeometrySquare::estimate_primitive_area(const CtxEval& ctx, const unsigned int&,
                                               const RUzuzMatrix4x4<double>& matrix) const
{
    return GeometrySquare::estimate_area(ctx, matrix);
}

void GeometrySquare::compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment,
                                             GeometrySample& sample) const
{
    const double s = m_scale;
    const V zero(0.0, 0.0, 0.0);
    sample.init_surface(V((fragment.get_u() - 0.5) * s, (fragment.get_v() - 0.5) * s, 0.0), V(s, 0.0, 0.0),
                        V(0.0, s, 0.0), zero, zero);
}

void GeometrySquare::intersect_primitive(const CtxEval& eval, const unsigned int& primitive,
                                         GeometryRaytraceCtx& ctx) const
{
    const double inv = 1.0 / m_scale;
    for_each_planar_hit(ctx, m_sidedness,
                        [&](const unsigned int& i, const double& t, const double& x, const double& y) {
                            // With scale 2, x = 1 gives u = 1 and hits, while x = 1.5 gives 1.25
                            // and misses. The edges are included, and a NaN from a ray along the
                            // plane fails these comparisons.
                            const double u = x * inv + 0.5, v = y * inv + 0.5;
                            if (u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)
                                push_hit(eval, ctx, i, primitive, u, v, t);
                        });
}
