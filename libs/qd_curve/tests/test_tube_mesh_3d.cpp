/*
 * Checks the capped cone tube against quadratic solutions worked out separately in double
 * precision. The lower half solves ray against sphere and ray against cone, marks results too
 * close to a decision, and compares the rest with the static intersection functions over many
 * random rays. The later tests put a TubeMesh3d on a straight curve and check how piece hits map
 * to u and v, which points samples return, and how zero radii, zero length and motion are handled.
 * In the local frame of the static functions a piece runs along z from 0 to its length, with the
 * cap beyond.
 */
#include "qd_curve/tube_mesh_3d.h"
#include "qd_geom/geometry_sample.h"
#include "tube_ray_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace tube_rays;

namespace {

const CtxEval EVAL;
const double INF = std::numeric_limits<double>::infinity();

// ---- Independent double-precision solutions ------------------------------------------------

// The roots of a t^2 + 2 b t + c, nearer first (none for a negative
// discriminant); near is set when a root or the discriminant sits within
// tolerance of a decision, where either answer is right.
struct Roots {
    // Only the first count entries are set.
    double t[2];
    unsigned int count = 0;
};

// Because the middle term is 2 b t, the roots are (-b -+ sqrt(b * b - a * c)) / a without factors
// of 2 or 4. For a = 1, b = -5, c = 24 the discriminant is 1 and the roots are 4 and 6. A
// discriminant of exactly 0 yields the same root twice.
Roots roots(const double& a, const double& b, const double& c)
{
    Roots r;
    const double disc = b * b - a * c;
    if (disc < 0.0 || a == 0.0) return r;
    const double s = std::sqrt(disc);
    r.t[0] = (-b - s) / a;
    r.t[1] = (-b + s) / a;
    // Dividing by a negative a reverses the order, which happens for cones when the ray is steeper
    // than the wall: a = -1, b = 0, c = 1 gives 1 and then -1.
    if (r.t[1] < r.t[0]) std::swap(r.t[0], r.t[1]);
    r.count = 2;
    return r;
}

struct Reference {
    bool hit = false;
    bool near = false;  // close to a decision: skip
    double t = 0.0;
};

// An absolute distance for t and z, but relative to the size of its terms for the discriminant.
const double MARGIN = 1e-6;

// Returns the nearest root inside both the ray window and the z range, bounds included. A root
// that fails either test passes the turn to the farther one, which is how a ray starting inside
// finds the far wall. Once set, near stays set, so a doubtful first root also disqualifies a clear
// hit on the second.
template <class Range>
Reference first_root(const Roots& r, const double& tmin, const double& tmax, const Range& z_of, const double& zlo,
                     const double& zhi, const double& disc_scale, const double& disc)
{
    Reference ref;
    // The discriminant is a difference of two terms that nearly cancel for a grazing ray, so it is
    // measured against the sum of their sizes.
    if (std::fabs(disc) < MARGIN * disc_scale) ref.near = true;
    for (unsigned int i = 0; i < r.count; ++i) {
        const double t = r.t[i];
        const double z = z_of(t);
        const bool in_window = tmin <= t && t <= tmax;
        const bool in_range = zlo <= z && z <= zhi;
        // An infinite tmax never counts as close, since the difference is infinite too.
        if (std::fabs(t - tmin) < MARGIN || std::fabs(t - tmax) < MARGIN || std::fabs(z - zlo) < MARGIN ||
            std::fabs(z - zhi) < MARGIN)
            ref.near = true;
        if (in_window && in_range) {
            ref.hit = true;
            ref.t = t;
            return ref;
        }
    }
    return ref;
}

Reference cap_reference(const double& r, const double& zc, const D3& o, const D3& d, const double& tmin,
                        const double& tmax)
{
    // Moves the sphere's centre to the origin. The z range then keeps only the half from the rim
    // at zc up to the pole at zc + r.
    const D3 q(o.x, o.y, o.z - zc);
    const double a = d.dot(d), b = q.dot(d), c = q.dot(q) - r * r;
    return first_root(roots(a, b, c), tmin, tmax, [&](const double& t) { return o.z + t * d.z; }, zc, zc + r,
                      b * b + std::fabs(a * c), b * b - a * c);
}

// x^2 + y^2 = (ra + k z)^2 with k the radius change per unit of z.
Reference cone_reference(const double& ra, const double& rb, const double& len, const D3& o, const D3& d,
                         const double& tmin, const double& tmax)
{
    // Equal radii give k = 0 and the equation of a cylinder. With ra = 0.2, rb = 0.1 and len = 1,
    // k is -0.1 and the radius at z = 0.5 is 0.15. With positive radii, limiting z to 0 to len
    // also drops the mirrored half of the double cone.
    const double k = (rb - ra) / len;
    const double r0 = ra + k * o.z;
    const double a = d.x * d.x + d.y * d.y - k * k * d.z * d.z;
    const double b = o.x * d.x + o.y * d.y - k * d.z * r0;
    const double c = o.x * o.x + o.y * o.y - r0 * r0;
    return first_root(roots(a, b, c), tmin, tmax, [&](const double& t) { return o.z + t * d.z; }, 0.0, len,
                      b * b + std::fabs(a * c), b * b - a * c);
}

struct RandomRay {
    D3 o, d;
    double tmin, tmax;
};

// Origins fill a cube of half side 3 and targets lie around the piece, up to half a length past
// either end. The window starts at 0 or anywhere from -1 to 1, and is sometimes unbounded.
RandomRay random_ray(std::mt19937& random, const double& len)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0), along(-0.5, 1.5);
    RandomRay r;
    r.o = D3(3 * unit(random), 3 * unit(random), 3 * unit(random));
    // Aimed near the shape, with a length of its own.
    const D3 target(unit(random), unit(random), along(random) * len);
    // The factor runs from 0.25 to 2.25, so directions are not normalized and the target is
    // reached at t = 1 / factor, between about 0.44 and 4. This catches code that assumes unit
    // directions.
    r.d = (target - r.o) * (0.25 + 2.0 * std::fabs(unit(random)));
    r.tmin = std::fabs(unit(random)) < 0.5 ? 0.0 : unit(random);
    r.tmax = std::fabs(unit(random)) < 0.3 ? INF : r.tmin + 3.0 * std::fabs(unit(random));
    return r;
}

TEST(TubeMesh3d, CapAndConeEqualTheAnalyticSolutions)
{
    std::mt19937 random(21106);
    std::uniform_real_distribution<double> radius(0.05, 1.0), length(0.2, 3.0), centre(-1.0, 1.0);
    unsigned int cap_hits = 0, cone_hits = 0, checked = 0;
    for (unsigned int n = 0; n < 20000; ++n) {
        const double len = length(random);
        const RandomRay ray = random_ray(random, len);
        {
            const double r = radius(random), zc = centre(random);
            const Reference ref = cap_reference(r, zc, ray.o, ray.d, ray.tmin, ray.tmax);
            double t = -1.0;
            const bool hit = TubeMesh3d::compute_cap_intersection(r, zc, ray.o, ray.d, ray.tmin, ray.tmax, t);
            if (!ref.near) {
                ++checked;
                ASSERT_EQ(hit, ref.hit) << n;
                if (hit) {
                    ASSERT_NEAR(t, ref.t, 1e-9 * (1.0 + std::fabs(ref.t))) << n;
                }
                cap_hits += hit;
            }
        }
        {
            // Cylinders as often as cones.
            const double ra = radius(random), rb = n % 2 ? ra : radius(random);
            // Nearly equal radii are left out, while exactly equal ones stay. The cap of this
            // round has already been checked by then.
            if (ra != rb && std::fabs(ra - rb) < 0.01) continue;
            const Reference ref = cone_reference(ra, rb, len, ray.o, ray.d, ray.tmin, ray.tmax);
            double t = -1.0;
            const bool hit = TubeMesh3d::compute_cone_intersection(ra, rb, len, ray.o, ray.d, ray.tmin, ray.tmax, t);
            if (!ref.near) {
                ++checked;
                ASSERT_EQ(hit, ref.hit) << n << " ra " << ra << " rb " << rb;
                if (hit) {
                    ASSERT_NEAR(t, ref.t, 1e-8 * (1.0 + std::fabs(ref.t))) << n;
                }
                cone_hits += hit;
            }
        }
    }
    // The rays were aimed well enough to test both answers.
    EXPECT_GT(cap_hits, 2000u);
    EXPECT_GT(cone_hits, 2000u);
    // Two checks in each of 20000 rounds make 40000 at most, so no more than about one in eight
    // may be skipped.
    EXPECT_GT(checked, 35000u);
}

TEST(TubeMesh3d, SegmentTakesTheNearerSurfaceWithItsParameters)
{
    std::mt19937 random(1106);
    std::uniform_real_distribution<double> radius(0.05, 1.0), length(0.2, 3.0);
    unsigned int on_cap = 0, on_cone = 0;
    for (unsigned int n = 0; n < 20000; ++n) {
        const double len = length(random), r0 = radius(random), r1 = n % 2 ? r0 : radius(random);
        if (r0 != r1 && std::fabs(r0 - r1) < 0.01) continue;
        const RandomRay ray = random_ray(random, len);
        const Reference cone = cone_reference(r0, r1, len, ray.o, ray.d, ray.tmin, ray.tmax);
        const Reference cap = cap_reference(r1, len, ray.o, ray.d, ray.tmin, ray.tmax);
        // When both surfaces are met at almost the same distance, either may win by rounding; the
        // exact tie has its own test below.
        if (cone.near || cap.near || (cone.hit && cap.hit && std::fabs(cone.t - cap.t) < MARGIN)) continue;
        double t, u, v;
        const bool hit = TubeMesh3d::compute_segment_intersection(r0, r1, len, ray.o, ray.d, ray.tmin, ray.tmax, t, u, v);
        ASSERT_EQ(hit, cone.hit || cap.hit) << n;
        if (!hit) continue;
        const bool capped = cap.hit && (!cone.hit || cap.t < cone.t);
        const double expected_t = capped ? cap.t : cone.t;
        ASSERT_NEAR(t, expected_t, 1e-8 * (1.0 + std::fabs(expected_t))) << n;
        const D3 x = ray.o + ray.d * expected_t;
        // u is the angle around z as a fraction of a turn, counted from +x. At x = 0, y = -1 the
        // angle is -0.25, which becomes 0.75.
        const double angle = std::atan2(x.y, x.x) / (2.0 * M_PI);
        const double expected_u = angle < 0.0 ? angle + 1.0 : angle;
        // u = 0 and u = 1 are the same direction, so the difference is taken the short way round:
        // 0.9999 against 0 counts as 0.0001.
        const double wrap = std::fabs(u - expected_u);
        EXPECT_LT(std::min(wrap, 1.0 - wrap), 1e-6) << n;
        // v is 0 to 1 along the cone and 1 to 2 over the cap, by latitude: half the radius above
        // the rim is a sixth of pi, giving 1.333. The min keeps rounding at the pole from pushing
        // asin out of its domain.
        const double expected_v = capped ? 1.0 + std::asin(std::min(1.0, (x.z - len) / r1)) / (M_PI / 2.0) : x.z / len;
        EXPECT_NEAR(v, expected_v, 1e-6) << n;
        (capped ? on_cap : on_cone) += 1;
    }
    EXPECT_GT(on_cap, 1000u);
    EXPECT_GT(on_cone, 1000u);
}

TEST(TubeMesh3d, SegmentTiesAndWindows)
{
    double t = 0, u = 0, v = 0;
    // Along -y at the rim's height: cone and cap meet the ray at the same
    // distance; the cone takes it.
    ASSERT_TRUE(TubeMesh3d::compute_segment_intersection(0.1, 0.1, 1.0, D3(5, 0, 1), D3(-1, 0, 0), 0.0, INF, t, u, v));
    EXPECT_NEAR(t, 4.9, 1e-12);
    EXPECT_EQ(v, 1.0);
    // The near root before the window: the far side of the tube.
    ASSERT_TRUE(TubeMesh3d::compute_segment_intersection(0.1, 0.1, 1.0, D3(5, 0, 0.5), D3(-1, 0, 0), 5.0, INF, t, u, v));
    EXPECT_NEAR(t, 5.1, 1e-12);
    // The far wall is met at x = -0.1, half a turn from +x.
    EXPECT_NEAR(u, 0.5, 1e-12);
    // Both roots past the window's end.
    EXPECT_FALSE(TubeMesh3d::compute_segment_intersection(0.1, 0.1, 1.0, D3(5, 0, 0.5), D3(-1, 0, 0), 0.0, 4.8, t, u, v));
    // A zero end radius has no cap: a ray at the tip's pole sees the cone's
    // apex only, never a division by the radius.
    if (TubeMesh3d::compute_segment_intersection(0.1, 0.0, 1.0, D3(0, 0, 5), D3(0, 0, -1), 0.0, INF, t, u, v)) {
        // Both a hit and a miss are accepted at the apex; only an invalid v fails.
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_LE(v, 1.0);
    }
}

// ---- The tube --------------------------------------------------------------------------------

// The straight curve (0, 0, 0) to (0, 0, 2) in two pieces.
struct Cones {
    // The tube points to the mesh, so the mesh is declared first and outlives it.
    Line line{F3(0, 0, 0), F3(0, 0, 2)};
    CurveMesh mesh;
    TubeMesh3d tube;

    explicit Cones(const float& base = 0.1f, const float& tip = 0.1f, const F3* velocity = nullptr)
    {
        EXPECT_TRUE(line.init(mesh, velocity));
        tube.set_radius_info(true, base, tip, 1.0f);
        tube.set(mesh, 1.0, 2);
    }
};

// near is the start of the ray window: 5.0 skips the wall at 4.9 and leaves the one at 5.1.
std::vector<Hit> trace(const TubeMesh3d& tube, const unsigned int& primitive, const D3& o, const D3& d,
                       const double& near = 0.0)
{
    Rays rays;
    rays.add(o, d);
    tube.intersect_primitive(EVAL, primitive, rays.ctx(0, near));
    return rays.recorder.hits;
}

TEST(TubeMesh3d, HitsMapTheCapPastThePiecesEnd)
{
    // A middle piece lets v run on past its end, so its pole at z = 1.1 has v = 0.55. The last
    // piece squeezes its length plus the cap, 1.1 in all, into v 0.5 to 1. Its pole at z = 2.1
    // thus has v = 1, and z = 1.5 gives about 0.727.
    Cones c;
    struct Case {
        const char* what;
        unsigned int primitive;
        D3 o, d;
        double v, t;
    } cases[] = {
        {"side at half height", 0, D3(5, 0, 0.5), D3(-1, 0, 0), 0.25, 4.9},
        {"side at half height, last piece", 1, D3(5, 0, 1.5), D3(-1, 0, 0), 0.5 + 0.5 * 0.5 / 1.1, 4.9},
        {"cap pole, middle piece", 0, D3(0, 0, 5), D3(0, 0, -1), 0.5 * 1.1, 3.9},
        {"cap rim, middle piece", 0, D3(0, 5, 1), D3(0, -1, 0), 0.5, 4.9},
        {"cap pole, last piece", 1, D3(0, 0, 5), D3(0, 0, -1), 1.0, 2.9},
    };
    for (const Case& k : cases) {
        const std::vector<Hit> hits = trace(c.tube, k.primitive, k.o, k.d);
        ASSERT_EQ(hits.size(), 1u) << k.what;
        EXPECT_NEAR(hits[0].v, k.v, 1e-6) << k.what;
        EXPECT_NEAR(hits[0].t, k.t, 1e-6) << k.what;
        EXPECT_EQ(hits[0].radius, 0.0) << k.what;
    }
    // The ray along the axis meets the pole with u = 0.
    EXPECT_EQ(trace(c.tube, 0, D3(0, 0, 5), D3(0, 0, -1))[0].u, 0.0);
    // Starting inside: the far wall.
    const std::vector<Hit> inside = trace(c.tube, 0, D3(5, 0, 0.5), D3(-1, 0, 0), 5.0);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_NEAR(inside[0].t, 5.1, 1e-6);
}

TEST(TubeMesh3d, SamplesGoAroundTheStrandAndOverTheCap)
{
    Cones c;
    const D3 eye(1, 0, 0);  // frame: y = +x, x = +y
    struct Case {
        double u, v;
        D3 p;
    } cases[] = {
        {0.0, 0.25, D3(0.1, 0, 0.5)},
        {1.0, 0.25, D3(0.1, 0, 0.5)},
        {0.25, 0.25, D3(0, 0.1, 0.5)},
        {0.0, 1.0, D3(0, 0, 2.1)},  // the tip's pole
    };
    for (const Case& k : cases) {
        GeometrySample s;
        // The curve is split at v = 0.5, so v also selects the piece. u counts from the side
        // facing the eye: 0 and 1 both give x = 0.1, and a quarter turn gives y = 0.1.
        c.tube.compute_fragment_sample(EVAL, fragment(k.v < 0.5 ? 0u : 1u, k.u, k.v, eye), s);
        for (unsigned int a = 0; a < 3; ++a) EXPECT_NEAR(s.get_geometric_position()[a], k.p[a], 1e-6) << k.u << " " << k.v;
        // The pole is left out because it lies on the axis, where the radial vector has no length
        // to normalize.
        if (k.v < 0.5) {
            // On a cylinder the shading normal points away from the axis.
            const D3 radial = (k.p - D3(0, 0, k.p.z)).normalized();
            EXPECT_GT(s.get_smoothed_normal().normalized().dot(radial), 1.0 - 1e-9);
        }
    }
}

TEST(TubeMesh3d, DegeneratePiecesAndZeroTipRadius)
{
    // A zero tip radius: the last piece closes in a point, no cap.
    Cones pointed(0.1f, 0.0f);
    GeometrySample s;
    pointed.tube.compute_fragment_sample(EVAL, fragment(1, 0.0, 1.0, D3(1, 0, 0)), s);
    for (unsigned int a = 0; a < 3; ++a) EXPECT_TRUE(std::isfinite(s.get_geometric_position()[a]));
    // Without a cap nothing is added to the piece's length, so v = 1 is the curve's own end at z =
    // 2.
    EXPECT_NEAR(s.get_geometric_position().z, 2.0, 1e-6);
    // No hit at all also passes.
    for (const Hit& h : trace(pointed.tube, 1, D3(0, 0, 5), D3(0, 0, -1))) EXPECT_TRUE(std::isfinite(h.v));

    // A curve of one point: no hit and a cleared sample.
    Line dot(F3(1, 1, 1), F3(1, 1, 1));
    CurveMesh mesh;
    // Both ends coincide, so the curve has no length and no direction, yet the mesh accepts it.
    ASSERT_TRUE(dot.init(mesh));
    TubeMesh3d tube;
    tube.set_radius_info(true, 0.1f, 0.1f, 1.0f);
    tube.set(mesh, 1.0, 1);
    EXPECT_TRUE(trace(tube, 0, D3(-5, 1, 1), D3(1, 0, 0)).empty());
    s.init_point(D3(1, 2, 3));
    tube.compute_fragment_sample(EVAL, fragment(0, 0.5, 0.5, D3(1, 0, 0)), s);
    EXPECT_EQ(s.get_geometric_position(), D3(0.0));
}

TEST(TubeMesh3d, MovingSampleAndCopy)
{
    const F3 velocity(0, 1, 0);
    Cones c(0.1f, 0.1f, &velocity);
    GeometrySample s;
    c.tube.compute_fragment_sample(EVAL, fragment(0, 0.0, 0.25, D3(1, 0, 0), 0.25, 0.5), s);
    EXPECT_NEAR(s.get_geometric_position().y, 0.25, 1e-6);
    EXPECT_NEAR(s.get_geometric_position_dt().y, 0.75, 1e-6);
    std::unique_ptr<GeometryObject> copy(c.tube.get_copy());
    EXPECT_STREQ(copy->get_class_info().get_name().get_data(), "TubeMesh3d");
    Rays rays;
    // At time 0.5 the axis has moved to y = 0.5, so this ray meets the near wall at x = 0.1 head
    // on. Were the motion ignored it would pass 0.5 from the axis and miss.
    rays.add(D3(5, 0.5, 0.5), D3(-1, 0, 0), 0.5);
    copy->intersect_primitive(EVAL, 0, rays.ctx(1));
    ASSERT_EQ(rays.recorder.hits.size(), 1u);
    EXPECT_NEAR(rays.recorder.hits[0].t, 4.9, 1e-6);
}

}  // namespace
