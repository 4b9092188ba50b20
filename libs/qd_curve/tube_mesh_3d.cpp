/*
 * Intersects rays with round strands: each piece is a cone between its two end radii, closed at
 * the far end by half a sphere. intersect_primitive moves the ray into a frame whose z runs along
 * the piece's chord and lets compute_segment_intersection choose the nearer of cone and cap.
 * compute_fragment_sample turns the reported u and v back into a surface point with normals and
 * derivatives. The two must agree on the frame, on the stretch of v over the cap and on the rule
 * for the last piece, so they have to change together.
 */
#include "qd_curve/tube_mesh_3d.h"

#include "qd_curve/private/tube_shared.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "qd_math/ruzuz_math.h"

#include <cmath>

CORE_IMPLEMENT_CLASS(TubeMesh3d, TubeMeshFixed)

using namespace tube_shared;

namespace {

// Used as written: slightly below 2 pi, pi and pi / 2.
const double TWO_PI = 6.283185307178;
const double PI = 3.141592653589;
const double HALF_PI = 1.5707963267945;
const double INV_TWO_PI = 0.15915494309193554;
const double CAP_SCALE = 0.6366197723677421;

// The roots of a t^2 + b t + c = 0, nearer first, each tried in the window
// and by the range test.
template <class Range>
bool solve(const double& a, const double& b, const double& c, const double& tmin, const double& tmax,
           const Range& in_range, double& t)
{
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) return false;
    const double root = std::sqrt(disc);
    // Both terms of q have the same sign, which avoids losing digits when b * b is much larger
    // than 4 * a * c. For a 1, b -5, c 4, q is 4 and the roots are q / a = 4 and c / q = 1,
    // swapped below.
    const double q = b >= 0.0 ? -0.5 * b - 0.5 * root : -0.5 * (b - root);
    // With a at 0 the first quotient is not finite, while c / q still solves the linear equation.
    // A NaN fails the window comparisons below.
    double first = q / a, second = c / q;
    if (second < first) std::swap(first, second);
    for (const double& x : {first, second}) {
        if (tmin <= x && x <= tmax && in_range(x)) {
            t = x;
            return true;
        }
    }
    return false;
}

// The frame of a piece seen along a direction; x (and y) stay zero when the
// direction runs along the chord within tolerance.
struct Frame {
    // y is the part of the seen direction that lies across the chord, and x is at right angles to
    // both. to_frame puts y first, so u starts at y and turns towards x.
    D3 x, y, z;
    Frame(const D3& chord_unit, const D3& along, const bool& exact)
    {
        z = chord_unit;
        const D3 c = z.cross(along);
        const double l = c.length();
        x = (exact ? l != 0.0 : l > 1e-8) ? c / l : D3(0.0);
        y = x.cross(z);
    }
    D3 to_frame(const D3& v) const { return D3(v.dot(y), v.dot(x), v.dot(z)); }
};

}  // namespace

TubeMesh3d::TubeMesh3d() = default;
TubeMesh3d::TubeMesh3d(const TubeMesh3d& other) = default;
TubeMesh3d& TubeMesh3d::operator=(const TubeMesh3d& other)
{
    TubeMeshFixed::operator=(other);
    return *this;
}
TubeMesh3d::~TubeMesh3d() = default;

GeometryObject* TubeMesh3d::get_copy() const { return new TubeMesh3d(*this); }

// ---- Intersection kernels --------------------------------------------------------------------

bool TubeMesh3d::compute_cap_intersection(const double& r, const double& zc, const D3& origin, const D3& direction,
                                          const double& tmin, const double& tmax, double& t)
{
    const D3 o(origin.x, origin.y, origin.z - zc);
    const double a = direction.dot(direction), b = 2.0 * o.dot(direction), c = o.dot(o) - r * r;
    return solve(a, b, c, tmin, tmax,
                 [&](const double& x) {
                     const double z = origin.z + x * direction.z;
                     return zc <= z && z <= zc + r;
                 },
                 t);
}

bool TubeMesh3d::compute_cone_intersection(const double& ra, const double& rb, const double& len, const D3& origin,
                                           const D3& direction, const double& tmin, const double& tmax, double& t)
{
    const D3& o = origin;
    const D3& d = direction;
    double a, b, c;
    // Nearly equal radii would put the apex at a huge or infinite distance, so the piece is taken
    // as a cylinder of radius ra. Otherwise the squared radius is k times the squared distance
    // from the apex: radii 2 and 1 over length 4 give apex z 8 and k 1/16, hence radius 1 at z 4.
    if (std::fabs(ra - rb) > double(RUzuz<float>::s_epsilon)) {
        const double k = (ra - rb) * (ra - rb) / (len * len);
        const double f = o.z - len * ra / (ra - rb);
        a = d.x * d.x + d.y * d.y - k * d.z * d.z;
        b = 2.0 * (o.x * d.x + o.y * d.y - k * d.z * f);
        c = o.x * o.x + o.y * o.y - k * f * f;
    } else {
        a = d.x * d.x + d.y * d.y;
        b = 2.0 * (o.x * d.x + o.y * d.y);
        c = o.x * o.x + o.y * o.y - ra * ra;
    }
    return solve(a, b, c, tmin, tmax,
                 [&](const double& x) {
                     const double z = o.z + x * d.z;
                     // Also drops the mirror half of the cone, as the apex for radii that are not
                     // negative never lies strictly between the ends.
                     return 0.0 <= z && z <= len;
                 },
                 t);
}

bool TubeMesh3d::compute_segment_intersection(const double& r0, const double& r1, const double& len,
                                              const D3& origin, const D3& direction, const double& tmin,
                                              const double& tmax, double& t, double& u, double& v)
{
    double t_cone = 0.0, t_cap = 0.0;
    const bool cone = compute_cone_intersection(r0, r1, len, origin, direction, tmin, tmax, t_cone);
    // A zero end radius closes the piece in a point: no cap to divide by.
    const bool cap = r1 > 0.0 && compute_cap_intersection(r1, len, origin, direction, tmin, tmax, t_cap);
    const bool on_cap = cap && (!cone || t_cap < t_cone);
    if (!on_cap && !cone) return false;
    t = on_cap ? t_cap : t_cone;
    const D3 x = origin + direction * t;
    double angle = std::atan2(x.y, x.x);
    if (angle < 0.0) angle += TWO_PI;
    u = angle * INV_TWO_PI;
    // On the cap v runs from 1 at the rim to 2 at the pole: at half the height asin(0.5) is a
    // third of a quarter turn, so v is about 1.333. clamp1 keeps rounding from pushing asin out of
    // its domain.
    if (on_cap)
        v = std::asin(clamp1((x.z - len) / r1)) * CAP_SCALE + 1.0;
    else
        v = x.z / len;
    return true;
}

// ---- Ray -------------------------------------------------------------------------------------

void TubeMesh3d::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                     GeometryRaytraceCtx& raytrace) const
{
    ruzuz_kernel_call([&] {
        Piece piece;
        if (!get_piece(primitive, piece)) return;
        const GeometryPointCloud& cloud = *get_curves()->get_point_cloud();
        const bool moving = is_moving(raytrace);
        D3 p0, d0, p1, d1;
        // Without motion the rays share one pair of ends, so the curve is evaluated once; moving
        // rays need it again at their own times.
        if (!moving) evaluate_ends(rest_positions(cloud), piece, p0, d0, p1, d1);
        const GeometryMediumDescriptor medium;
        for (int32_t i = raytrace.get_first_index(); i <= raytrace.get_last_index(); ++i) {
            const unsigned int ray = unsigned(i);
            if (moving)
                evaluate_ends(positions_at(cloud, raytrace.get_world_ray(ray).get_time(), ctx), piece, p0, d0, p1, d1);
            const D3 chord = p1 - p0;
            const double len = chord.length();
            if (len <= 1e-8) {
                // A moving piece may have length at another ray's time, so just this ray is
                // skipped; a still one has no length for the whole batch.
                if (moving) continue;
                return;
            }
            const RUzuzBasicRay& local = raytrace.get_local_ray(ray);
            const Frame frame(chord / len, local.get_direction(), false);
            double t, su, sv;
            if (far_origin(local.get_origin())) [[unlikely]] {
                // Tested from near the piece, the window and the distance carried.
                D3 o;
                double shift = 0.0;
                if (!move_near(local.get_origin(), local.get_direction(), p0, o, shift) ||
                    !compute_segment_intersection(piece.r0, piece.r1, len, frame.to_frame(o - p0),
                                                  frame.to_frame(local.get_direction()),
                                                  raytrace.get_tnear(ray) - shift, raytrace.get_tfar(ray) - shift, t,
                                                  su, sv))
                    continue;
                // The distance was measured from the moved origin against a window lowered by the
                // same shift, so adding it back gives the distance along the original ray.
                t += shift;
            } else if (!compute_segment_intersection(piece.r0, piece.r1, len, frame.to_frame(local.get_origin() - p0),
                                                     frame.to_frame(local.get_direction()), raytrace.get_tnear(ray),
                                                     raytrace.get_tfar(ray), t, su, sv)) {
                continue;
            }
            // Shrinks the cap from a full unit of v to its radius over the length: for len 4 and
            // r1 1 the pole goes from 2 to 1.25.
            if (sv > 1.0) sv = (sv - 1.0) * piece.r1 / len + 1.0;
            // On the last piece cone and cap together are fitted into 0 to 1: 4 * 1.25 / 5 = 1. On
            // other pieces a cap hit gets a v beyond t1.
            if (piece.last) sv = len * sv / (len + piece.r1);
            const double v = (1.0 - sv) * piece.t0 + sv * piece.t1;
            raytrace.push_intersection(ctx, ray, primitive, su, v, 0.0, t, 0.0, medium, nullptr);
        }
    });
}

// ---- Sample ----------------------------------------------------------------------------------

void TubeMesh3d::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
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
    const D3 chord = p1 - p0;
    const double len = chord.length();
    // A piece without length has no frame to place the point in.
    if (len <= 1e-8) {
        sample.clear();
        return;
    }
    const double n = get_segment_count();
    double sn, cs;
    ::sincos(TWO_PI * fragment.get_u(), &sn, &cs);
    const Frame frame(chord / len, eye, true);
    const D3 rho = frame.x * sn + frame.y * cs;
    // Undoes the fitting of the last piece: with len 4 and r1 1, an hl of 1 becomes 1.25, and beta
    // below is 0.25 * 4 / 1 = 1, the pole.
    if (piece.last) hl = (len + piece.r1) * hl / len;
    const double r0 = piece.r0, r1 = piece.r1;
    // With a zero end radius there is no cap: the cone runs on.
    const bool cone = hl <= 1.0 || r1 <= 0.0;
    const double rl = hl * r1 + (1.0 - hl) * r0;
    const double beta = cone ? 0.0 : (hl - 1.0) * len / r1;
    double sa = 0.0, ca = 1.0;
    if (!cone) ::sincos(beta * HALF_PI, &sa, &ca);
    D3 p, dpdu, dpdv, tangent;
    if (cone) {
        p = p0 * (1.0 - hl) + p1 * hl + rho * rl;
        dpdu = (frame.x * cs - frame.y * sn) * (TWO_PI * rl);
        dpdv = (chord + rho * (r1 - r0)) * n;
        tangent = d0 * (1.0 - hl) + d1 * hl;
    } else {
        p = p1 + frame.z * (r1 * sa) + rho * (r1 * ca);
        dpdu = (frame.x * cs - frame.y * sn) * (TWO_PI * r1 * ca);
        dpdv = (frame.z * ca - rho * sa) * (n * PI * r1);
        // On the last cap the tangent turns from the curve's end direction at the rim to the
        // surface's own direction at the pole.
        tangent = piece.last ? d1 * (1.0 - beta) + dpdv * beta : d1;
    }
    sample.init_surface(p, dpdu, dpdv, D3(0.0), D3(0.0));
    const D3& ng = sample.get_geometric_normal();
    // The double cross product removes from the geometric normal its part along the curve tangent,
    // so shading follows the bend of the curve rather than the straight chord.
    sample.set_smoothing(p, tangent.cross(ng).cross(tangent), D3(0.0), D3(0.0));
    if (counts(dt) && cloud.is_animated()) {
        D3 q0, e0, q1, e1;
        evaluate_ends(positions_at(cloud, time + dt, ctx), piece, q0, e0, q1, e1);
        const D3 c = q1 - q0;
        const double l = c.length();
        const Frame later(l > 1e-8 ? c / l : D3(0.0), eye, true);
        const D3 rho_later = later.x * sn + later.y * cs;
        // Takes the position at time + dt, not a difference, with the same u, hl and radii. If the
        // piece has no length by then, the frame is zero and the point falls on the axis.
        sample.set_geometric_position_dt(cone ? q0 * (1.0 - hl) + q1 * hl + rho_later * rl
                                              : q1 + later.z * (r1 * sa) + rho_later * (r1 * ca));
    }
}
