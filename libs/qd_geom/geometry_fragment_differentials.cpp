// Ray differentials, edge proximity, facing and ready-made samples of the
// hit record.
#include "qd_geom/geometry_fragment.h"

#include "qd_geom/geometry_object.h"

#include <algorithm>
#include <cmath>

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec2<double> Vec2;

// Close to the largest double (about 1.8e308) yet finite, so a term such as 1.0 - (-UNBOUNDED)
// stays a number. A wide footprint can still multiply it into infinity, which near_edge clamps.
constexpr double UNBOUNDED = 1e308;

// The area doubles as the marker: compute_differentials tests it against UNBOUNDED to decide
// whether the parametric solve makes sense.
void set_unbounded(GeometryPositionDifferential& out)
{
    out.dpdx = Vec(UNBOUNDED, UNBOUNDED, UNBOUNDED);
    out.dpdy = Vec(UNBOUNDED, UNBOUNDED, UNBOUNDED);
    out.area = UNBOUNDED;
}

double max_abs(const double& a, const double& b) { return std::max(std::fabs(a), std::fabs(b)); }

} // namespace

// ---------------------------------------------------------------------------
// Static computations

void GeometryFragment::compute_parametric_differentials(const Vec& n, const Vec& dpdu, const Vec& dpdv, const Vec& dpdx,
                                                        const Vec& dpdy, Vec2& duvdx, Vec2& duvdy)
{
    // The largest component of n is dropped, because the tangent plane projects onto the other two
    // axes with the least loss of area. On a tie the later axis is dropped, so the pair is still
    // well spread.
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    unsigned int a = 0, b = 1;
    if (ax > ay && ax > az) {
        a = 1;
        b = 2;
    } else if (ay > az) {
        a = 0;
        b = 2;
    }
    // Cramer's rule on the two kept axes. With n = (0,0,1), dpdu = (2,0,0), dpdv = (0,4,0) and
    // dpdx = (1,1,0), det is 8 and duvdx becomes (4/8, 2/8) = (0.5, 0.25); indeed 0.5 * 2 = 1 and
    // 0.25 * 4 = 1.
    const double det = dpdu[a] * dpdv[b] - dpdu[b] * dpdv[a];
    // Parallel or zero tangents give no unique solution. Zero derivatives are reported instead of
    // a division by zero, and a NaN tangent ends here too.
    if (det == 0.0 || std::isnan(det)) {
        duvdx = Vec2();
        duvdy = Vec2();
        return;
    }
    duvdx = Vec2((dpdx[a] * dpdv[b] - dpdx[b] * dpdv[a]) / det, (dpdu[a] * dpdx[b] - dpdx[a] * dpdu[b]) / det);
    duvdy = Vec2((dpdy[a] * dpdv[b] - dpdy[b] * dpdv[a]) / det, (dpdu[a] * dpdy[b] - dpdy[a] * dpdu[b]) / det);
}

void GeometryFragment::compute_position_differentials(const Vec& p, const Vec& n, const RUzuzRay& ray,
                                                      GeometryPositionDifferential& out)
{
    // Offset rays take precedence over the spot size. A ray with neither yields the default
    // position differential.
    if (ray.has_differentials()) compute_position_differentials_exact(p, n, ray, out);
    else if (ray.get_spot_size() != 0.0 || ray.get_spot_size_diff() != 0.0)
        compute_position_differentials_approx(p, n, ray, out);
    else out = GeometryPositionDifferential();
}

// The offset rays meet the tangent plane at p.
void GeometryFragment::compute_position_differentials_exact(const Vec& p, const Vec& normal, const RUzuzRay& ray,
                                                            GeometryPositionDifferential& out)
{
    const RUzuzRayDifferential& rd = ray.get_differentials();
    // The normal is turned against the ray, so an offset ray that heads for the plane has a
    // negative dot product with it, whichever side of the surface was hit.
    const Vec n = normal.dot(ray.get_direction()) > 0.0 ? -normal : normal;
    const double dx = n.dot(rd.rx_direction);
    const double dy = n.dot(rd.ry_direction);
    // An offset ray parallel to the plane or heading away from it has no meeting point ahead. One
    // such ray is enough to make the whole footprint unbounded.
    if (dx >= 0.0 || dy >= 0.0) {
        set_unbounded(out);
        return;
    }
    // Each t solves n.(o + t d) = n.p. With n = (0,0,1), p at the origin, an offset origin of
    // (0.1,0,5) and direction (0,0,-1), tx = (0 - 5) / -1 = 5 and dpdx = (0.1,0,0).
    const double np = n.dot(p);
    const double tx = (np - n.dot(rd.rx_origin)) / dx;
    const double ty = (np - n.dot(rd.ry_origin)) / dy;
    // A nearly parallel offset ray can push t to infinity, and the products below would then turn
    // into infinities or NaN.
    if (std::fabs(tx) >= UNBOUNDED || std::fabs(ty) >= UNBOUNDED) {
        set_unbounded(out);
        return;
    }
    out.dpdx = rd.rx_origin + rd.rx_direction * tx - p;
    out.dpdy = rd.ry_origin + rd.ry_direction * ty - p;
    const double speed = ray.get_defocus_speed();
    if (speed != 0.0) {
        // The blur circle widens the footprint; a footprint of zero length
        // has no direction to widen along and stays zero.
        const double lx = out.dpdx.length(), ly = out.dpdy.length();
        // The factor 1 + k / lx lengthens the vector by exactly k without turning it. With length
        // 0.1, tx = 5, focus distance 3 and speed 0.01, k is 0.02 and the new length 0.12.
        if (lx > 0.0) out.dpdx = out.dpdx * (1.0 + std::fabs(tx - ray.get_focus_distance()) * speed / lx);
        if (ly > 0.0) out.dpdy = out.dpdy * (1.0 + std::fabs(ty - ray.get_focus_distance()) * speed / ly);
    }
    // Taken after the widening, so the area of the parallelogram includes the blur.
    out.area = out.dpdx.cross(out.dpdy).length();
}

// A cone of the ray's spot size around a ray without offset rays.
void GeometryFragment::compute_position_differentials_approx(const Vec& p, const Vec& n, const RUzuzRay& ray,
                                                             GeometryPositionDifferential& out)
{
    const Vec& dir = ray.get_direction();
    const double dir2 = dir.dot(dir);
    // The ray parameter of the point nearest p, in units of the direction's length; dividing by
    // dir2 means the direction need not be normalized.
    const double t = (p - ray.get_origin()).dot(dir) / dir2;
    // Blur, starting size and growth along the ray add up. With t = 10, focus distance 4, defocus
    // speed 0.01, spot size 0.1 and growth 0.02, r = 0.06 + 0.1 + 0.2 = 0.36.
    const double r = std::fabs(t - ray.get_focus_distance()) * ray.get_defocus_speed() + ray.get_spot_size() +
                     t * ray.get_spot_size_diff();
    // The direction within the tangent plane that is also perpendicular to the ray. Along it the
    // cone's cross-section is not stretched by the slant, so dpdx has length r.
    Vec x = dir.cross(n);
    const double lx = x.length();
    if (lx > 1e-8) {
        x = x / lx;
    } else {
        // Along the normal: cross with the axis before the largest component.
        const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        Vec e(0, 1, 0);
        if (ax > ay && ax > az) e = Vec(0, 0, 1);
        else if (ay > az) e = Vec(1, 0, 0);
        x = e.cross(n);
        const double le = x.length();
        x = le > 0.0 ? x / le : Vec();
    }
    out.dpdx = x * r;
    // The cosine between ray and normal, provided n has unit length; only the direction's length
    // is divided out.
    const double c = std::fabs(n.dot(dir)) / std::sqrt(dir2);
    // At grazing angles the ellipse has no usable long axis, so dpdy and the area become unbounded
    // while dpdx keeps its value. Written as a negation so that NaN, as from a zero-length
    // direction, also ends here.
    if (!(c > 1e-8)) {
        out.dpdy = Vec(UNBOUNDED, UNBOUNDED, UNBOUNDED);
        out.area = UNBOUNDED;
        return;
    }
    const double s = std::min(1.0 / c, UNBOUNDED);
    // The long axis lies in the plane at right angles to dpdx, stretched by 1/c: at 60 degrees
    // from the normal c is 0.5 and dpdy is twice as long as dpdx.
    out.dpdy = n.cross(out.dpdx) * s;
    out.area = r * r * s;
}

namespace {

// Reads d.position and writes only the parametric pairs, so the position differentials must be in
// place before the call.
void parametric_pairs(const GeometrySample& sample, GeometryDifferential& d)
{
    const Vec& n = sample.get_geometric_normal();
    if (sample.has_differentials()) {
        GeometryFragment::compute_parametric_differentials(n, sample.get_geometric_dpdu(), sample.get_geometric_dpdv(),
                                                           d.position.dpdx, d.position.dpdy, d.duvdx, d.duvdy);
    } else {
        d.duvdx = Vec2();
        d.duvdy = Vec2();
    }
    if (sample.has_sub_differentials()) {
        GeometryFragment::compute_parametric_differentials(n, sample.get_geometric_sub_dpdu(),
                                                           sample.get_geometric_sub_dpdv(), d.position.dpdx,
                                                           d.position.dpdy, d.dsubuvdx, d.dsubuvdy);
    } else {
        // Without tangents of its own the sub-primitive takes over the derivatives of the
        // primitive, zeros included.
        d.dsubuvdx = d.duvdx;
        d.dsubuvdy = d.duvdy;
    }
}

} // namespace

void GeometryFragment::compute_differentials(const GeometrySample& sample, const RUzuzRay* ray, GeometryDifferential& d)
{
    // Everything is zeroed first, so a null ray, or one with neither offset rays nor a spot size,
    // leaves a footprint of zero size.
    d = GeometryDifferential();
    if (!ray) return;
    const Vec& p = sample.get_geometric_position();
    const Vec& n = sample.get_geometric_normal();
    if (ray->has_differentials()) {
        compute_position_differentials_exact(p, n, *ray, d.position);
        // Solving with components of 1e308 would overflow in the products, so an unbounded
        // footprint is passed straight on to the parametric pairs. A NaN area fails the comparison
        // and takes the same branch.
        if (d.position.area < UNBOUNDED) {
            parametric_pairs(sample, d);
        } else {
            const Vec2 unbounded(UNBOUNDED, UNBOUNDED);
            d.duvdx = d.duvdy = d.dsubuvdx = d.dsubuvdy = unbounded;
        }
    } else if (ray->get_spot_size() != 0.0 || ray->get_spot_size_diff() != 0.0) {
        compute_position_differentials_approx(p, n, *ray, d.position);
        parametric_pairs(sample, d);
    }
}

// Lays the footprint along the surface's own tangents, x along dpdu and y along dpdv, so no ray is
// needed. Unlike the ray version it does not reset d but assigns each value in turn.
void GeometryFragment::compute_differentials(const GeometrySample& sample, const double& width, GeometryDifferential& d)
{
    d.position.area = width * width;
    auto pairs = [&](const Vec& dpdu, const Vec& dpdv, Vec2& dx, Vec2& dy) {
        // The parameter step that moves the point by width. For width 0.1 and a dpdu of length 2
        // it is 0.05, and the dpdx computed from it at the end has length 0.1 again.
        dx = Vec2(width / dpdu.length(), 0.0);
        dy = Vec2(0.0, width / dpdv.length());
    };
    if (sample.has_differentials()) {
        pairs(sample.get_geometric_dpdu(), sample.get_geometric_dpdv(), d.duvdx, d.duvdy);
    } else {
        d.duvdx = Vec2();
        d.duvdy = Vec2();
    }
    if (sample.has_sub_differentials()) {
        pairs(sample.get_geometric_sub_dpdu(), sample.get_geometric_sub_dpdv(), d.dsubuvdx, d.dsubuvdy);
    } else {
        d.dsubuvdx = d.duvdx;
        d.dsubuvdy = d.duvdy;
    }
    // Must follow the pairs, whose steps it uses. A sample without tangents has zero steps, so
    // both vectors come out zero although the area stays width squared.
    d.position.dpdx = sample.get_geometric_dpdu() * d.duvdx.x;
    d.position.dpdy = sample.get_geometric_dpdv() * d.duvdy.y;
}

// ---------------------------------------------------------------------------
// Caches and ready-made data

void GeometryFragment::recompute_differentials(const CtxEval& ctx) const
{
    // m_world_sample is read directly below, so it has to be brought up to date first; the call
    // does nothing when the sample is already current.
    update_world_sample(ctx);
    compute_differentials(m_world_sample, m_ray, m_differentials);
    m_flags &= ~static_cast<unsigned int>(FLAG_DIFFERENTIALS_DIRTY);
}

void GeometryFragment::store_user_sample(const GeometrySample& local)
{
    m_world_matrix.set_identity();
    // A motion matrix left from an earlier placement would not belong to the identity matrix set
    // here.
    m_world_matrix_dt = nullptr;
    m_local_sample = local;
    m_local_sample.normalize();
    m_world_sample = m_local_sample;
    // 19 is 16 + 2 + 1: both samples become current and the record no longer counts as having a
    // world matrix. 12 is 4 + 8: differentials and area still describe the former sample and go
    // stale. All five bits set, 31, become 12.
    m_flags = (m_flags & ~19u) | 12u;
}

void GeometryFragment::store_user_sample(const GeometrySample& local, const Mat& m, Mat* m_dt)
{
    m_world_matrix = m;
    // Only the pointer is kept, so the caller's matrix must outlive its use through this record.
    m_world_matrix_dt = m_dt;
    m_local_sample = local;
    m_local_sample.normalize();
    m_world_sample.transform(m_local_sample, m, m_dt);
    // A matrix that scales or shears changes the lengths of vectors, so the normalization of the
    // local sample does not carry over.
    m_world_sample.normalize();
    // Both samples become current, while 28 = 16 + 8 + 4 marks the world matrix as present and
    // area and differentials as stale: flags of 15 become 28.
    m_flags = (m_flags & ~3u) | 28u;
}

void GeometryFragment::set_user_sample(const GeometrySample& sample) { store_user_sample(sample); }

void GeometryFragment::set_user_sample(const GeometrySample& sample, const Mat& m, Mat* m_dt)
{
    store_user_sample(sample, m, m_dt);
}

// The world sample is stored as the caller gives it and is not compared with local and m, so
// keeping the three consistent is up to the caller.
void GeometryFragment::set_user_sample(const GeometrySample& local, const GeometrySample& world, const Mat& m, Mat* m_dt)
{
    m_world_matrix = m;
    m_world_matrix_dt = m_dt;
    m_local_sample = local;
    m_local_sample.normalize();
    m_world_sample = world;
    m_world_sample.normalize();
    m_flags = (m_flags & ~3u) | 28u;
}

namespace {

GeometrySample point_sample(const Vec& p, const Vec& n, const bool& normalized)
{
    GeometrySample s;
    s.init_point(p, n, normalized);
    return s;
}

GeometrySample point_sample(const Vec& p, const Vec& n, const Vec& sp, const Vec& sn, const bool& normalized)
{
    GeometrySample s;
    s.init_point(p, n, sp, sn, normalized);
    return s;
}

GeometrySample surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv)
{
    GeometrySample s;
    s.init_surface(p, dpdu, dpdv, Vec(), Vec());
    return s;
}

GeometrySample surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Vec& sp, const Vec& sn)
{
    // Smoothing is laid over a finished surface sample, so the geometric position and tangents are
    // set up the same way with and without it.
    GeometrySample s = surface_sample(p, dpdu, dpdv);
    s.set_smoothing(sp, sn, Vec(), Vec());
    return s;
}

} // namespace

// The point and surface setters from here on build a temporary sample and hand it to
// store_user_sample, where the presence of a matrix picks the version.
void GeometryFragment::set_user_point_sample(const Vec& p, const Vec& n, const bool& normalized)
{
    store_user_sample(point_sample(p, n, normalized));
}

void GeometryFragment::set_user_point_sample(const Vec& p, const Vec& n, const Vec& smoothed_p, const Vec& smoothed_n,
                                             const bool& normalized)
{
    store_user_sample(point_sample(p, n, smoothed_p, smoothed_n, normalized));
}

void GeometryFragment::set_user_point_sample(const Vec& p, const Vec& n, const bool& normalized, const Mat& m, Mat* m_dt)
{
    store_user_sample(point_sample(p, n, normalized), m, m_dt);
}

void GeometryFragment::set_user_point_sample(const Vec& p, const Vec& n, const Vec& smoothed_p, const Vec& smoothed_n,
                                             const bool& normalized, const Mat& m, Mat* m_dt)
{
    store_user_sample(point_sample(p, n, smoothed_p, smoothed_n, normalized), m, m_dt);
}

void GeometryFragment::set_user_surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv)
{
    store_user_sample(surface_sample(p, dpdu, dpdv));
}

void GeometryFragment::set_user_surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Vec& smoothed_p,
                                               const Vec& smoothed_n)
{
    store_user_sample(surface_sample(p, dpdu, dpdv, smoothed_p, smoothed_n));
}

void GeometryFragment::set_user_surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Mat& m, Mat* m_dt)
{
    store_user_sample(surface_sample(p, dpdu, dpdv), m, m_dt);
}

void GeometryFragment::set_user_surface_sample(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Vec& smoothed_p,
                                               const Vec& smoothed_n, const Mat& m, Mat* m_dt)
{
    store_user_sample(surface_sample(p, dpdu, dpdv, smoothed_p, smoothed_n), m, m_dt);
}

// The values hold until the stale bit is raised again. The set_user_*_sample calls raise it, so
// the sample has to be set before its differentials, or the next request recomputes them from the
// ray.
void GeometryFragment::set_user_differentials(const GeometryDifferential& differentials)
{
    m_differentials = differentials;
    m_flags &= ~static_cast<unsigned int>(FLAG_DIFFERENTIALS_DIRTY);
}

void GeometryFragment::set_user_differentials(const CtxEval& ctx, const double& width)
{
    update_world_sample(ctx);
    compute_differentials(m_world_sample, width, m_differentials);
    m_flags &= ~static_cast<unsigned int>(FLAG_DIFFERENTIALS_DIRTY);
}

void GeometryFragment::set_user_differentials(const CtxEval& ctx, const Vec& dpdx, const Vec& dpdy, const double& area)
{
    update_world_sample(ctx);
    m_differentials.position.dpdx = dpdx;
    m_differentials.position.dpdy = dpdy;
    m_differentials.position.area = area;
    // Needs both the current world sample and the position vectors written just above; the area is
    // taken as given and plays no part in the solve.
    parametric_pairs(m_world_sample, m_differentials);
    m_flags &= ~static_cast<unsigned int>(FLAG_DIFFERENTIALS_DIRTY);
}

void GeometryFragment::set_user_differentials(const CtxEval& ctx, const Vec& dpdx, const Vec& dpdy)
{
    // The area of the parallelogram: (2,0,0) and (1,3,0) give 6.
    set_user_differentials(ctx, dpdx, dpdy, dpdx.cross(dpdy).length());
}

// As with the differentials, storing a user sample afterwards marks the area stale, so it must be
// set last.
void GeometryFragment::set_user_primitive_area(const double& area)
{
    m_primitive_area = area;
    m_flags &= ~static_cast<unsigned int>(FLAG_PRIMITIVE_AREA_DIRTY);
}

// ---------------------------------------------------------------------------
// Facing and edges

bool GeometryFragment::is_facing(const CtxEval& ctx, const Vec& dir) const
{
    // dir is a direction of travel, so a surface facing it has a negative dot product. Exactly
    // edge-on counts as not facing; the negated test lets a NaN normal count as facing.
    return !(get_world_sample(ctx).get_geometric_normal().dot(dir) >= 0.0);
}

bool GeometryFragment::is_facing(const CtxEval& ctx) const
{
    // Without a ray there is nothing to face away from, so the answer is true and the world sample
    // is not computed.
    return m_ray ? is_facing(ctx, m_ray->get_direction()) : true;
}

// m < 0: the footprint leaves the primitive; ratio = m / (m - p).
bool GeometryFragment::near_edge(double m, const double& p, double& ratio) const
{
    // m is the smallest margin left after adding the footprint, p the margin of the point itself.
    // A footprint that only touches the edge does not count, and ratio is then left untouched.
    if (m >= 0.0) return false;
    // An infinite m would make the quotient NaN. After the clamp, p = 0.2 is negligible beside it
    // and ratio comes out as 1.
    if (m < -UNBOUNDED) m = -UNBOUNDED;
    // The share of the footprint beyond the edge: m = -0.1 and p = 0.3 give 0.25. For a point
    // inside the primitive it lies between 0 and 1 and reaches 1 when the point sits on the edge.
    ratio = m / (m - p);
    return true;
}

namespace {

// The footprint's half sizes in u and v, and its reach across the diagonal.
struct Footprint {
    // The diagonal is the change of u + v. It is taken from the signed sums, since steps in u and
    // v can cancel: a step of (0.1, -0.1) runs parallel to the edge u + v = 1 and does not
    // approach it.
    double du, dv, diagonal;
    Footprint(const Vec2& dx, const Vec2& dy, const double& width)
        : du(width * max_abs(dx.x, dy.x)),
          dv(width * max_abs(dx.y, dy.y)),
          diagonal(width * max_abs(dx.x + dx.y, dy.x + dy.y))
    {
    }
};

} // namespace

bool GeometryFragment::is_near_edge(const CtxEval& ctx, const double& width, double& ratio) const
{
    const GeometryDifferential& d = get_differentials(ctx);
    const Footprint f(d.duvdx, d.duvdy, width);
    const double u = get_u(), v = get_v();
    const GeometryObject* base = get_base_geometry();
    // Without a base geometry the primitive is treated as a quad over the unit square.
    const bool triangle = base && base->get_primitive_edge_count(get_primitive_id()) == 3;
    const double inner = std::min(u - f.du, v - f.dv);
    double outer, plain;
    if (triangle) {
        // A triangle is bounded by u = 0, v = 0 and u + v = 1. At (0.3, 0.6) with du = dv =
        // diagonal = 0.2, outer is -0.1, inner 0.1 and plain 0.1, so ratio is 0.5: half of the
        // reach of 0.2 lies beyond the edge.
        outer = 1.0 - (u + v + f.diagonal);
        plain = 1.0 - (u + v);
    } else {
        outer = 1.0 - std::max(u + f.du, v + f.dv);
        plain = 1.0 - std::max(u, v);
    }
    return near_edge(std::min(outer, inner), std::min({plain, u, v}), ratio);
}

bool GeometryFragment::is_near_sub_edge(const CtxEval& ctx, const double& width, double& ratio) const
{
    const GeometryDifferential& d = get_differentials(ctx);
    const Footprint f(d.dsubuvdx, d.dsubuvdy, width);
    const double u = get_sub_u(), v = get_sub_v();
    const double inner = std::min(u - f.du, v - f.dv);
    // Sub-primitive coordinates are tested against the unit square, whatever the edge count of the
    // primitive.
    const double outer = 1.0 - std::max(u + f.du, v + f.dv);
    const double plain = 1.0 - std::max(u, v);
    return near_edge(std::min(outer, inner), std::min({plain, u, v}), ratio);
}

bool GeometryFragment::is_near_visible_edge(const CtxEval& ctx, const double& width, double& ratio) const
{
    const GeometryDifferential& d = get_differentials(ctx);
    const Footprint f(d.duvdx, d.duvdy, width);
    const double u = get_u(), v = get_v();
    const GeometryObject* base = get_base_geometry();
    const unsigned int& primitive = get_primitive_id();
    // Without a base geometry there is nothing to hide an edge, so all count as visible.
    auto visible = [&](unsigned int edge) { return !base || base->is_primitive_edge_visible(primitive, edge); };
    const bool triangle = base && base->get_primitive_edge_count(primitive) == 3;
    double inner, outer, plain;
    if (triangle) {
        // Triangle edges are numbered 0 for v = 0, 1 for u + v = 1 and 2 for u = 0. A hidden edge
        // gets a coordinate so far inside that its margin loses each minimum below against an
        // ordinary one.
        const double a = visible(2) ? u : UNBOUNDED;
        const double b = visible(0) ? v : UNBOUNDED;
        const double c = visible(1) ? u + v : -UNBOUNDED;
        inner = std::min(a - f.du, b - f.dv);
        outer = 1.0 - (c + f.diagonal);
        // Built from the same substituted values, so a hidden edge close to the point does not
        // distort the ratio for a visible one.
        plain = std::min({1.0 - c, a, b});
    } else {
        // Quad edges are numbered 0 for v = 0, 1 for u = 1, 2 for v = 1 and 3 for u = 0. Each
        // coordinate is held twice, because its near and far edge can differ in visibility and
        // need opposite extremes.
        const double a = visible(3) ? u : UNBOUNDED;
        const double a_far = visible(1) ? u : -UNBOUNDED;
        const double b = visible(0) ? v : UNBOUNDED;
        const double b_far = visible(2) ? v : -UNBOUNDED;
        inner = std::min(a - f.du, b - f.dv);
        // At (0.95, 0.5) with du = dv = 0.1, a visible edge 1 gives 1 - 1.05 = -0.05 and a hit.
        // With that edge hidden, v decides: 1 - 0.6 = 0.4, and no edge is reported.
        outer = 1.0 - std::max(a_far + f.du, b_far + f.dv);
        plain = std::min({1.0 - std::max(a_far, b_far), a, b});
    }
    return near_edge(std::min(outer, inner), plain, ratio);
}
