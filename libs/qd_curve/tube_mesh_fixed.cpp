/*
 * Cuts selected curves into equally many straight pieces and answers box, area, frustum, ray and
 * shading queries on them. Filling stores the curves, selection, thickness, piece count and step,
 * then rebuilds the box, which depends on the others. A query turns a primitive number, or for
 * samples a fragment's v, into a Piece, evaluates the curve at its two ends and works on the chord
 * between them. The ray test and the sample share one parametrisation: u is the signed offset
 * across the band, v the place along the curve.
 */
#include "qd_curve/tube_mesh_fixed.h"

#include "qd_curve/private/tube_shared.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_float_rounding.h"
#include "qd_math/ruzuz_kernel_isa.h"

#include <cmath>
#include <vector>

CORE_IMPLEMENT_CLASS(TubeMeshFixed, TubeMesh)

using namespace tube_shared;

TubeMeshFixed::TubeMeshFixed() = default;

TubeMeshFixed::TubeMeshFixed(const TubeMeshFixed& other)
    : TubeMesh(other), m_segment_count(other.m_segment_count), m_segment_step(other.m_segment_step)
{}

TubeMeshFixed& TubeMeshFixed::operator=(const TubeMeshFixed& other)
{
    if (this == &other) return *this;
    TubeMesh::operator=(other);
    m_segment_count = other.m_segment_count;
    m_segment_step = other.m_segment_step;
    return *this;
}

TubeMeshFixed::~TubeMeshFixed() = default;

GeometryObject* TubeMeshFixed::get_copy() const { return new TubeMeshFixed(*this); }

// ---- Filling ---------------------------------------------------------------------------------

void TubeMeshFixed::set(const CurveMesh& curves, const double& thickness, const unsigned int& segment_count)
{
    const unsigned int m = curves.get_primitive_count();
    // Lists the curves 0 to m - 1 and leaves the checks to the selecting overload.
    CoreVector<unsigned int> all(m);
    for (unsigned int c = 0; c < m; ++c) all[c] = c;
    set(curves, all, thickness, segment_count);
}

void TubeMeshFixed::set(const CurveMesh& curves, const CoreVector<unsigned int>& selection, const double& thickness,
                        const unsigned int& segment_count)
{
    // The curves are stored first because update_bbox, called at the end, reads them back through
    // get_curves.
    set_curves(&curves);
    TubeMeshData& d = data();
    const unsigned int curve_count = curves.get_topology().get_curve_count();
    std::vector<unsigned int> kept;
    // Order and duplicates survive the filter: with 5 curves the selection 2, 9, 2 becomes 2, 2,
    // and curve 2 then owns two runs of primitives.
    kept.reserve(selection.get_count());
    for (unsigned int k = 0; k < selection.get_count(); ++k)
        if (selection[k] < curve_count) kept.push_back(selection[k]);
    // Pieces of nothing, numbers past 32 bits or curves without positions
    // cannot be traced: the tube stays empty rather than divide or wrap.
    const unsigned long long primitives = (unsigned long long)kept.size() * segment_count;
    // The product is taken in 64 bits because get_primitive_count multiplies in 32: 65536 curves
    // of 65536 pieces make 2^32, one past the limit, and empty the tube.
    if (segment_count == 0 || primitives > 0xFFFFFFFFull || !curves.get_point_cloud()->has_positions()) kept.clear();
    // The last argument is the largest curve number; a mesh without curves passes 0 so that 0 - 1
    // does not wrap to 0xFFFFFFFF.
    d.m_curve_indices.copy_from(kept.data(), unsigned(kept.size()), curve_count == 0 ? 0 : curve_count - 1);
    d.m_thickness = float(thickness);
    m_segment_count = segment_count;
    // Single precision shows in the piece ends: 3 pieces give a step of about 0.33333334, so the
    // last piece ends near 1.00000003.
    m_segment_step = segment_count == 0 ? 0.0f : 1.0f / float(segment_count);
    update_bbox();
}

void TubeMeshFixed::update_bbox()
{
    TubeMeshData& d = data();
    d.m_bbox = RUzuzBbox3<double>(D3(0.0), D3(0.0));
    const unsigned int count = get_primitive_count();
    if (count == 0) return;
    const GeometryPositionArray rest = rest_positions(*get_curves()->get_point_cloud());
    // The first piece's box replaces the zero box instead of being merged into it, otherwise the
    // origin would belong to the tube's box wherever the curves lie.
    piece_box(rest, 0, d.m_bbox);
    for (unsigned int p = 1; p < count; ++p) {
        RUzuzBbox3<double> box;
        piece_box(rest, p, box);
        d.m_bbox.extend_by_box(box);
    }
}

// ---- Primitive mapping -----------------------------------------------------------------------

unsigned int TubeMeshFixed::get_primitive_count() const
{
    return get_data().m_curve_indices.get_count() * m_segment_count;
}

unsigned int TubeMeshFixed::get_curve_index(const unsigned int& primitive) const
{
    const CoreIndexArray& selection = get_data().m_curve_indices;
    // The zero test must come before the division. With 4 pieces and 3 curves, primitive 11 gives
    // 11 / 4 = 2, the last entry, while 12 gives 3 and so no curve.
    if (m_segment_count == 0 || primitive / m_segment_count >= selection.get_count()) return 0xFFFFFFFFu;
    return selection.get(primitive / m_segment_count);
}

unsigned int TubeMeshFixed::get_first_primitive(const unsigned int& selection) const
{
    return selection * m_segment_count;
}

unsigned int TubeMeshFixed::get_segment_count(const unsigned int&) const { return m_segment_count; }

unsigned int TubeMeshFixed::get_segment_index(const unsigned int& primitive) const
{
    return m_segment_count == 0 ? 0 : primitive % m_segment_count;
}

bool TubeMeshFixed::get_piece(const unsigned int& primitive, Piece& piece) const
{
    piece.curve = get_curve_index(primitive);
    if (piece.curve == 0xFFFFFFFFu) return false;
    // A curve was found, so the piece count is not 0 and the remainder is defined.
    piece.segment = primitive % m_segment_count;
    piece.last = piece.segment + 1 == m_segment_count;
    // The start is rounded to float while the end adds the step in double, so a piece's end and
    // its neighbour's start may differ by float rounding.
    piece.t0 = double(float(piece.segment) * m_segment_step);
    piece.t1 = piece.t0 + double(m_segment_step);
    compute_radii(piece.curve, piece.t0, piece.t1, piece.r0, piece.r1);
    return true;
}

bool TubeMeshFixed::get_fragment_piece(const GeometryFragment& fragment, Piece& piece, double& place) const
{
    const unsigned int& primitive = fragment.get_primitive_id();
    piece.curve = get_curve_index(primitive);
    if (piece.curve == 0xFFFFFFFFu) return false;
    // The primitive gives the curve but v gives the piece: with 4 pieces, v = 0.6 makes h = 2.4,
    // hence piece 2 and place 0.4, whichever piece the primitive itself names.
    const double n = m_segment_count;
    const double h = n * fragment.get_v();
    double g = std::floor(h);
    // v = 1 would land one piece past the end; held to the last piece it gives place 1, the far
    // end. The place is not clamped: with 4 pieces v = -0.1 gives -0.4 in piece 0.
    if (g > n - 1.0) g = n - 1.0;
    if (!(g >= 0.0)) g = 0.0;  // a v before the root (or NaN) samples the first piece
    piece.segment = unsigned(g);
    piece.last = piece.segment + 1 == m_segment_count;
    piece.t0 = double(m_segment_step) * g;
    piece.t1 = double(m_segment_step) + piece.t0;
    compute_radii(piece.curve, piece.t0, piece.t1, piece.r0, piece.r1);
    place = h - g;
    return true;
}

void TubeMeshFixed::evaluate_ends(const GeometryPositionArray& positions, const Piece& piece, D3& p0, D3& d0, D3& p1,
                                  D3& d1) const
{
    const CurveMeshTopology& topology = get_curves()->get_topology();
    // The derivatives matter to the sample alone; the other callers use just the two points.
    topology.evaluate_curve(positions, piece.curve, piece.t0, p0, d0);
    topology.evaluate_curve(positions, piece.curve, piece.t1, p1, d1);
}

bool TubeMeshFixed::is_moving(const GeometryRaytraceCtx& raytrace) const
{
    // When this is false the ray test evaluates the ends once per primitive instead of once per
    // ray.
    return raytrace.m_motion_mode != 0 && get_curves()->get_point_cloud()->is_animated();
}

// ---- Boxes and area --------------------------------------------------------------------------

void TubeMeshFixed::piece_box(const GeometryPositionArray& positions, const unsigned int& primitive,
                              RUzuzBbox3<double>& box) const
{
    Piece piece;
    if (!get_piece(primitive, piece)) {
        box = RUzuzBbox3<double>(D3(0.0), D3(0.0));
        return;
    }
    D3 p0, d0, p1, d1;
    evaluate_ends(positions, piece, p0, d0, p1, d1);
    // Centre and radius both run linearly between the ends, so the box around the two end balls
    // also holds the balls in between.
    ball_box(p0, piece.r0, p1, piece.r1, box);
}

void TubeMeshFixed::compute_primitive_bbox(const CtxEval&, const unsigned int& primitive,
                                           RUzuzBbox3<double>& box) const
{
    piece_box(rest_positions(*get_curves()->get_point_cloud()), primitive, box);
}

void TubeMeshFixed::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                              RUzuzBbox3<double>& box) const
{
    piece_box(positions_at(*get_curves()->get_point_cloud(), time, ctx), primitive, box);
}

double TubeMeshFixed::estimate_primitive_area(const CtxEval&, const unsigned int& primitive,
                                              const RUzuzMatrix4x4<double>& matrix) const
{
    Piece piece;
    if (!get_piece(primitive, piece)) return 0.0;
    D3 p0, d0, p1, d1;
    evaluate_ends(rest_positions(*get_curves()->get_point_cloud()), piece, p0, d0, p1, d1);
    // This is the flat band's area, mean width times length: radii 1 and 2 over a chord of 5 give
    // widths 2 and 4, and 3 * 5 = 15.
    return (piece.r0 + piece.r1) * matrix.transform_vector(p1 - p0).length();
}

// ---- Frustum ---------------------------------------------------------------------------------

void TubeMeshFixed::intersect_primitive(const CtxEval&, const unsigned int& primitive,
                                        GeometryFrustumCtx& frustum) const
{
    Piece piece;
    if (!get_piece(primitive, piece)) return;
    D3 p0, d0, p1, d1;
    evaluate_ends(rest_positions(*get_curves()->get_point_cloud()), piece, p0, d0, p1, d1);
    frustum_two_balls(frustum, p0, piece.r0, p1, piece.r1);
}

// ---- Ray -------------------------------------------------------------------------------------

void TubeMeshFixed::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                        GeometryRaytraceCtx& raytrace) const
{
    ruzuz_kernel_call([&] {
        Piece piece;
        if (!get_piece(primitive, piece)) return;
        const GeometryPointCloud& cloud = *get_curves()->get_point_cloud();
        const bool moving = is_moving(raytrace);
        D3 p0, d0, p1, d1;
        if (!moving) evaluate_ends(rest_positions(cloud), piece, p0, d0, p1, d1);
        const GeometryMediumDescriptor medium;
        for (int32_t i = raytrace.get_first_index(); i <= raytrace.get_last_index(); ++i) {
            const unsigned int ray = unsigned(i);
            if (moving)
                evaluate_ends(positions_at(cloud, raytrace.get_world_ray(ray).get_time(), ctx), piece, p0, d0, p1, d1);
            const RUzuzBasicRay& local = raytrace.get_local_ray(ray);
            D3 o = local.get_origin();
            const D3& u = local.get_direction();
            // A far ray is tested from near the piece, its distances carried back.
            double shift = 0.0;
            const bool far = far_origin(o);
            // On success o lies near p0 and shift is what has to be added to distances measured
            // from it; on failure the ray is skipped.
            if (far && !move_near(local.get_origin(), u, p0, o, shift)) [[unlikely]]
                continue;
            const D3 d = p1 - p0;
            const D3 w = u.cross(d);
            const double wl = w.length();
            // A ray parallel to the chord has no single closest point, and a chord of no length
            // has no direction. Leaving here also keeps the divisions by wl and by the squared
            // length of d away from zero.
            if (wl <= 1e-8) continue;
            // z is normal to the plane through the axis that also contains w; the ray crosses it
            // at its closest approach. With p0 = 0, d = (4, 0, 0), u = (0, 0, -1) and o = (1, 0.5,
            // 10), z = (0, 0, 16), t_near = 10, l = 0.25 and e = -0.5, which at radius 1 gives u =
            // 0.25.
            const D3 z = w.cross(d);
            const double t_near = z.dot(p0 - o) / z.dot(u);
            const double t = far ? shift + t_near : t_near;
            // Clipping and the pushed hit need t on the original ray, while the hit point below
            // must use t_near with the moved origin.
            if (raytrace.is_distance_clipped(ray, t)) continue;
            const D3 q = o + u * t_near - p0;
            const double along = q.dot(d);
            // The start carries no ball, so anything before it is a miss; the preceding piece's
            // end ball covers the joint.
            if (along < 0.0) continue;
            double l = along / d.length_squared();
            const double rl = (1.0 - l) * piece.r0 + l * piece.r1;
            const double e = q.dot(w) / wl;
            if (ruzuz_float_round_trip(std::fabs(e)) > rl) continue;
            if (l > 1.0) {
                // Past the end the ray has to meet the end ball: the squared distance of p1 from
                // the ray's line is compared with r1 squared.
                const D3 to_end = p1 - o;
                const double k = to_end.dot(u) / u.length();
                if (to_end.length_squared() - k * k > piece.r1 * piece.r1) continue;
            }
            // The float rounding in the radius test can let e exceed rl by a hair, so the ratio is
            // clamped before the root of 1 - a * a below.
            const double a = clamp1(e / rl);
            if (piece.last) {
                // Squeezes the end ball into the range up to l = 1. For a chord of 4, r1 = 1 and a
                // perpendicular unit ray, the tip lies at l = 1.25 and k = 1, so at a = 0 the
                // result is 1.25 * 4 / 5 = 1. At the band's edges, a = 1 or -1, l is unchanged.
                const double dl = d.length();
                const double k = dl * piece.r1 / wl;
                l *= ((1.0 - std::sqrt(1.0 - a * a)) * k + dl) / (k + dl);
            }
            double v = (1.0 - l) * piece.t0 + l * piece.t1;
            // Catches the float excess of the last piece's t1.
            if (v > 1.0) v = 1.0;
            raytrace.push_intersection(ctx, ray, primitive, (a + 1.0) * 0.5, v, 0.0, t, rl, medium, nullptr);
        }
    });
}

// ---- Sample ----------------------------------------------------------------------------------

void TubeMeshFixed::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                            GeometrySample& sample) const
{
    Piece piece;
    double hl = 0.0;
    if (!get_fragment_piece(fragment, piece, hl)) {
        sample.clear();
        return;
    }
    const GeometryPointCloud& cloud = *get_curves()->get_point_cloud();
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    const D3& eye = fragment.get_local_eye_dir();
    D3 p0, d0, p1, d1;
    evaluate_ends(positions_for(cloud, time, ctx), piece, p0, d0, p1, d1);
    // Coinciding last controls can make the end derivative vanish; the chord then supplies a
    // direction for the tangent and the normal.
    if (std::fabs(d1.x) <= 1e-8 && std::fabs(d1.y) <= 1e-8 && std::fabs(d1.z) <= 1e-8) d1 = (p1 - p0) / 3.0;

    const double n = m_segment_count;
    const double k = 1.0 - hl;
    const double rl = k * piece.r0 + hl * piece.r1;
    // Undoes the ray test's (a + 1) / 2, b being the height of the unit half circle there: u = 0.8
    // gives a = 0.6 and b = 0.8.
    const double a = clamp1(2.0 * fragment.get_u() - 1.0);
    const double b = std::sqrt(1.0 - a * a);
    // The offset across the band and the tip's extension, from the chord
    // seen along the eye.
    const auto place = [&](const D3& q0, const D3& q1) {
        const D3 c = q1 - q0;
        const D3 y = eye.cross(c);
        const double yl = y.length();
        // Seen end-on the chord has no across direction; h = 0 then drops both the offset and the
        // extension.
        const double h = yl > 1e-8 ? 1.0 / yl : 0.0;
        // Stretches the last piece back over its ball: with a chord of 4, r1 = 1, a perpendicular
        // unit eye direction and b = 1, the extension is 0.25 and place 1 lands at 1.25 chords.
        const double extension = piece.last ? b * piece.r1 * h : 0.0;
        return q0 + c * (hl * (1.0 + extension)) + y * (a * rl * h);
    };
    const D3 c = p1 - p0;
    const D3 y = eye.cross(c);
    const double yl = y.length();
    const double h = yl > 1e-8 ? 1.0 / yl : 0.0;
    const double extension = piece.last ? b * piece.r1 * h : 0.0;
    const D3 pg = place(p0, p1);
    // The side blends the curve's derivatives rather than using the chord, so shading does not
    // jump where two straight pieces meet.
    const D3 side = eye.cross(d0) * k + eye.cross(d1) * hl;
    const D3 tangent = d0 * k + d1 * hl;
    const D3 nn = unit(side.cross(tangent)), sn = unit(side), tn = unit(tangent);
    const double rho = get_thickness();
    // Thickness 0 leaves the point on the flat band, 1 lifts it onto a half circle of radius rl.
    const D3 ps = pg + nn * (b * rl * rho);
    const D3 ns = nn * b + sn * (rho * a);
    // u crosses the full width 2 * rl from 0 to 1, and v advances 1 / n per piece, hence the
    // factor n on the chord's length.
    const D3 dpdu = sn * (2.0 * rl);
    const D3 dpdv = tn * ((n + extension) * c.length());
    sample.init_surface(pg, dpdu, dpdv, D3(0.0), D3(0.0));
    sample.set_smoothing(ps, ns, D3(0.0), D3(0.0));
    if (counts(dt) && cloud.is_animated()) {
        D3 q0, e0, q1, e1;
        evaluate_ends(positions_at(cloud, time + dt, ctx), piece, q0, e0, q1, e1);
        // What is handed over is the position at time + dt, not a difference, with u, v and the
        // eye direction held fixed.
        sample.set_geometric_position_dt(place(q0, q1));
    }
}
