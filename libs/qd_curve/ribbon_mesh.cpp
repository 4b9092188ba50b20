/*
 * Ray hits and shading samples for two flat strips built along a curve mesh, both oriented by the
 * mesh's normal map 0. The intersection side turns a ray into u across the strip (0 at one edge,
 * 0.5 on the centre line, 1 at the other) and v along the curve; the sampling side maps u back to
 * -1..1 and rebuilds the point from it. The fixed ribbon solves each straight piece directly and
 * works the piece out again from the fragment. The Nakamaru ribbon lets the inherited trace find
 * candidates, settles each one in a callback and passes its frame on in the hit record.
 */
#include "qd_curve/ribbon_mesh.h"

#include "qd_curve/private/tube_shared.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_float_rounding.h"
#include "qd_math/ruzuz_kernel_isa.h"

#include <cmath>

CORE_IMPLEMENT_CLASS(RibbonMesh, TubeMeshFixed)
CORE_IMPLEMENT_CLASS(RibbonMeshNakamaru, TubeMeshNakamaru)

using namespace tube_shared;

namespace {

// Must hold before normal_at is called, which indexes map 0 without a check of its own.
bool has_normals(const CurveMesh& curves) { return curves.get_geometry().m_normal_maps.get_count() != 0; }

// Normal map 0 at a curve parameter rounded to single precision.
D3 normal_at(const CurveMesh& curves, const unsigned int& curve, const double& t)
{
    F3 n;
    curves.get_geometry().m_normal_maps[0].compute_normal(curves.get_topology(), curve, float(t), n);
    return D3(n.x, n.y, n.z);
}

// The tangent without its part along a direction (unchanged for a zero one).
D3 without_along(const D3& t, const D3& d)
{
    // With t = (1, 1, 0) and d = (0, 2, 0), dd is 4 and the dot product 2, so half of d is removed
    // and (1, 0, 0) remains. The test on dd avoids dividing by zero.
    const double dd = d.dot(d);
    return dd > 0.0 ? t - d * (t.dot(d) / dd) : t;
}

}  // namespace

// ---- RibbonMesh ------------------------------------------------------------------------------

RibbonMesh::RibbonMesh() = default;
RibbonMesh::RibbonMesh(const RibbonMesh& other) = default;
// The class declares no fields of its own, so assigning the base part is enough; a field added
// here would have to be copied too.
RibbonMesh& RibbonMesh::operator=(const RibbonMesh& other)
{
    TubeMeshFixed::operator=(other);
    return *this;
}
RibbonMesh::~RibbonMesh() = default;

GeometryObject* RibbonMesh::get_copy() const { return new RibbonMesh(*this); }

void RibbonMesh::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                     GeometryRaytraceCtx& raytrace) const
{
    ruzuz_kernel_call([&] {
        Piece piece;
        if (!get_piece(primitive, piece) || !has_normals(*get_curves())) return;
        const GeometryPointCloud& cloud = *get_curves()->get_point_cloud();
        // Read once, at the piece's start and without a time, so the strip is flat over its length
        // and a moving piece keeps the same normal.
        const D3 n = normal_at(*get_curves(), piece.curve, piece.t0);
        const bool moving = is_moving(raytrace);
        D3 p0, d0, p1, d1, d, w, plane;
        double wl = 0.0;
        // Builds the strip's axes from the current ends: w runs across it and plane is
        // perpendicular to it. For n = (0, 0, 1) and a chord (2, 0, 0), w is (0, 2, 0) and plane
        // (0, 0, -4). False means the chord is too short or nearly parallel to the normal, which
        // leaves no usable strip.
        const auto frame = [&]() {
            d = p1 - p0;
            w = n.cross(d);
            wl = w.length();
            plane = w.cross(d);
            return wl > 1e-8;
        };
        // A still piece needs its ends and axes just once; a moving one gets them per ray below,
        // since each ray carries its own time.
        if (!moving) {
            evaluate_ends(rest_positions(cloud), piece, p0, d0, p1, d1);
            if (!frame()) return;
        }
        const double dl2 = d.length_squared();
        for (int32_t i = raytrace.get_first_index(); i <= raytrace.get_last_index(); ++i) {
            const unsigned int ray = unsigned(i);
            if (moving) {
                evaluate_ends(positions_at(cloud, raytrace.get_world_ray(ray).get_time(), ctx), piece, p0, d0, p1, d1);
                if (!frame()) continue;
            }
            const double length2 = moving ? d.length_squared() : dl2;
            const RUzuzBasicRay& local = raytrace.get_local_ray(ray);
            D3 o = local.get_origin();
            const D3& dir = local.get_direction();
            // A far ray is tested from near the piece, its distances carried back.
            double shift = 0.0;
            const bool far = far_origin(o);
            if (far && !move_near(local.get_origin(), dir, p0, o, shift)) [[unlikely]]
                continue;
            // The length of plane cancels in the quotient, so it needs no normalising. The
            // distance t_near belongs to the possibly moved origin o and is used to find x;
            // clipping and the pushed hit need t, measured from the ray's own origin.
            const double t_near = (p0 - o).dot(plane) / dir.dot(plane);
            const double t = far ? shift + t_near : t_near;
            if (raytrace.is_distance_clipped(ray, t)) continue;
            const D3 x = o + dir * t_near;
            const D3 q = x - p0;
            const double along = q.dot(d);
            // The start is cut off straight, with no half disc there.
            if (along < 0.0) continue;
            double s = along / length2;
            // Past the end s exceeds 1 and a tapering radius is extrapolated: radii 1 and 0 at s =
            // 1.2 give -0.2, which is raised to 0.
            double r = (1.0 - s) * piece.r0 + s * piece.r1;
            if (r < 0.0) r = 0.0;
            const double a = q.dot(w) / wl;
            const bool outside =
                moving ? ruzuz_float_round_trip(std::fabs(a)) > ruzuz_float_round_trip(r) : std::fabs(a) > r;
            if (outside) continue;
            // Beyond the chord only the half disc around p1 counts. With a radius of 0.5 and a
            // chord of length 2 it reaches s = 1.25 on the centre line.
            if (s > 1.0 && (x - p1).length_squared() > r * r) continue;
            // A zero radius leaves only the centre line, at the strip's middle.
            const double f = r > 0.0 ? clamp1(a / r) : 0.0;
            // On the curve's last piece the half disc shares the piece's parameter range, so s is
            // shrunk to reach 1 at the rim instead of at p1. With chord 2, radius 0.5 and f = 0,
            // the tip at s = 1.25 becomes 1.25 * 2 / 2.5 = 1.
            if (piece.last) {
                const double dl = std::sqrt(length2);
                s *= dl / (std::sqrt(1.0 - f * f) * r + dl);
            }
            double v = (1.0 - s) * piece.t0 + s * piece.t1;
            if (v > 1.0) v = 1.0;
            raytrace.push_intersection(ctx, ray, primitive, (f + 1.0) * 0.5, v, 0.0, t, r, surface_medium(), nullptr);
        }
    });
}

void RibbonMesh::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                         GeometrySample& sample) const
{
    Piece piece;
    double s = 0.0;
    if (!get_fragment_piece(fragment, piece, s) || !has_normals(*get_curves())) {
        sample.clear();
        return;
    }
    const GeometryPointCloud& cloud = *get_curves()->get_point_cloud();
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    D3 p0, t0, p1, t1;
    evaluate_ends(positions_for(cloud, time, ctx), piece, p0, t0, p1, t1);
    // Two normals with different roles: ns, from the piece's start, gives the strip's plane as in
    // the ray test, while n, at the hit's own v, is used for smoothing and so varies along the
    // flat piece.
    const D3 ns = normal_at(*get_curves(), piece.curve, piece.t0);
    const D3 n = normal_at(*get_curves(), piece.curve, fragment.get_v());
    const double k = get_segment_count();
    const double e = clamp1(2.0 * fragment.get_u() - 1.0);
    const double r = (1.0 - s) * piece.r0 + s * piece.r1;
    const double j = piece.last ? std::sqrt(1.0 - e * e) * piece.r1 : 0.0;
    // Takes s as a fraction of the chord plus the half disc's length j, the counterpart of the
    // shrinking in intersect_primitive: chord 2, j = 0.5 and s = 0.8 land exactly on q1. If the
    // normal runs along the chord, the point stays on the centre line.
    const auto place = [&](const D3& q0, const D3& q1) {
        const D3 chord = q1 - q0;
        const D3 across = ns.cross(chord);
        const double al = across.length();
        return q0 + unit(chord) * (s * (chord.length() + j)) + (al > 1e-8 ? across * (e * r / al) : D3(0.0));
    };
    const D3 d = p1 - p0;
    const D3 f = place(p0, p1);
    const D3 dpdu = unit(t0.cross(ns) * (1.0 - s) + t1.cross(ns) * s) * (2.0 * r);
    const D3 dpdv = unit(t0 * (1.0 - s) + t1 * s) * (k * (d.length() + j));
    sample.init_surface(f, dpdu, dpdv, D3(0.0), D3(0.0));
    sample.set_smoothing(f, n, D3(0.0), D3(0.0));
    // Only the two ends are evaluated again; s, e, r, j and ns stay, so both positions belong to
    // the same point of the strip.
    if (counts(dt) && cloud.is_animated()) {
        D3 q0, e0, q1, e1;
        evaluate_ends(positions_at(cloud, time + dt, ctx), piece, q0, e0, q1, e1);
        sample.set_geometric_position_dt(place(q0, q1));
    }
}

// ---- RibbonMeshNakamaru ----------------------------------------------------------------------

RibbonMeshNakamaru::RibbonMeshNakamaru() = default;
RibbonMeshNakamaru::RibbonMeshNakamaru(const RibbonMeshNakamaru& other) = default;
RibbonMeshNakamaru& RibbonMeshNakamaru::operator=(const RibbonMeshNakamaru& other)
{
    TubeMeshNakamaru::operator=(other);
    return *this;
}
RibbonMeshNakamaru::~RibbonMeshNakamaru() = default;

GeometryObject* RibbonMeshNakamaru::get_copy() const { return new RibbonMeshNakamaru(*this); }

// Called back by trace for a candidate; false means it gives no hit. The candidate supplies the
// place along the span, from which the curve point, normal and radius are computed afresh before
// the ray is cut with the plane through that point.
bool RibbonMeshNakamaru::push_ribbon_hit(const TubeMeshNakamaru& tube, const CtxEval& ctx,
                                         GeometryRaytraceCtx& raytrace, const unsigned int& primitive,
                                         const Span& span, const Candidate& hit,
                                         const GeometryPositionArray& positions)
{
    const RUzuzBasicRay& local = raytrace.get_local_ray(hit.ray);
    const D3& o = hit.far ? hit.origin : local.get_origin();
    const D3& dir = local.get_direction();
    const double rh = (1.0 - hit.w) * span.r0 + hit.w * span.r1;
    // A span covers 1 / (subdivisions * segments) of the curve: with 2 of each, u0 = 0.5 and w =
    // 0.5 give v = 0.625.
    const double v = span.u0 + hit.w / (double(tube.get_subdiv_count()) * span.segments);
    D3 p, tangent;
    tube.get_curves()->get_topology().evaluate_curve(positions, span.curve, v, p, tangent);
    const D3 nv = normal_at(*tube.get_curves(), span.curve, v);
    // The across direction is perpendicular to both the normal and the tangent as seen along the
    // ray. It vanishes when the ray runs along the curve, and the candidate is then dropped before
    // the division by wl.
    const D3 w = without_along(tangent, dir).cross(nv);
    const double wl = w.length();
    if (wl <= 1e-8) return false;
    // The depth of the recursion only picks the candidate; the distance is
    // the plane's.
    const double t_near = nv.dot(p - o) / nv.dot(dir);
    const double t = hit.far ? hit.shift + t_near : t_near;
    if (raytrace.is_distance_clipped(hit.ray, t)) return false;
    const D3 offset = o + dir * t_near - p;
    // Tests the whole offset, not just its across part, which also keeps u within 0..1 up to
    // rounding.
    if (offset.length() > rh) return false;
    const D3 across = w / wl;
    const double u = rh > 0.0 ? (offset.dot(across) / rh + 1.0) * 0.5 : 0.5;
    // The order must match what compute_fragment_sample gets from read_record: curve point,
    // across, tangent, radius.
    const double record[10] = {p.x, p.y, p.z, across.x, across.y, across.z, tangent.x, tangent.y, tangent.z, rh};
    return push_with_record(ctx, raytrace, hit.ray, primitive, u, v, t, record);
}

void RibbonMeshNakamaru::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                             GeometryRaytraceCtx& raytrace) const
{
    if (!get_curves() || !has_normals(*get_curves())) return;
    trace(ctx, primitive, raytrace, true, &push_ribbon_hit);
}

void RibbonMeshNakamaru::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                                 GeometrySample& sample) const
{
    Span span;
    if (!get_span(fragment.get_primitive_id(), span) || !has_normals(*get_curves())) {
        sample.clear();
        return;
    }
    const GeometryPointCloud& cloud = *get_curves()->get_point_cloud();
    const CurveMeshTopology& topology = get_curves()->get_topology();
    const double& v = fragment.get_v();
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    const D3& eye = fragment.get_local_eye_dir();
    const D3 n = normal_at(*get_curves(), span.curve, v);
    D3 p, across, tangent;
    double rh;
    // Without a record the frame is derived again from v, with the eye direction standing in for
    // the ray's. If no across direction exists it becomes zero and the sample falls on the curve
    // itself.
    if (!read_record(fragment, p, across, tangent, rh)) {
        const double w = (v - span.u0) / (span.u1 - span.u0);
        rh = (1.0 - w) * span.r0 + w * span.r1;
        topology.evaluate_curve(positions_for(cloud, time, ctx), span.curve, v, p, tangent);
        across = unit_or_zero(without_along(tangent, eye).cross(n));
    }
    const double s = 2.0 * fragment.get_u() - 1.0;
    const D3 f = p + across * (s * rh);
    // The tangent is a third of a segment's derivative, so 3 restores it and the segment count
    // makes it per unit of v over the whole curve: a factor of 12 for 4 segments.
    sample.init_surface(f, across * (2.0 * rh), tangent * (3.0 * span.segments), D3(0.0), D3(0.0));
    sample.set_smoothing(f, n, D3(0.0), D3(0.0));
    if (counts(dt) && cloud.is_animated()) {
        D3 later, later_tangent;
        topology.evaluate_curve(positions_at(cloud, time + dt, ctx), span.curve, v, later, later_tangent);
        // The eye direction, normal, radius and s are kept from the hit; only the curve point and
        // tangent are taken at the later time.
        sample.set_geometric_position_dt(later + unit_or_zero(without_along(later_tangent, eye).cross(n)) * (s * rh));
    }
}
