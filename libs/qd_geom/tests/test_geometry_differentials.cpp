/*
 * Checks how a GeometryFragment turns a ray's differentials, or a given width, into a footprint on
 * a surface: the displacements of the hit point, their area and the (u, v) pairs that reproduce
 * them. Expected values are worked out separately, by ray-plane intersection, finite differences
 * or numbers traced by hand. The earlier tests mostly feed the static functions directly. The
 * later ones go through a fragment, whose caches are marked stale by flag bits: 1 for the local
 * sample, 2 for the world sample, 4 for the differentials and 8 for the area, while 16 means that
 * it has a world matrix.
 */
#include "qd_geom/geometry_fragment.h"
#include "test_geometries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzVec2<double> V2;
typedef RUzuzMatrix4x4<double> M4;

// Finite, a little under the largest double of about 1.8e308, so a result set to it can be
// compared with EXPECT_EQ. Its square overflows, so a check based on length, such as
// expect_near_rel, does not work on kUnbounded.
const double U = 1e308;
const V3 kUnbounded(U, U, U);

// The tolerance is relative for long vectors and absolute below length 1: with rel = 1e-9, an
// expected length of 50 allows 5e-8, while 0.01 still allows 1e-9. Without the floor of 1, an
// expected zero vector would demand an exact match.
void expect_near_rel(const V3& a, const V3& b, double rel, const char* what)
{
    const double scale = std::max(1.0, b.length());
    EXPECT_LE((a - b).length(), rel * scale) << what << ": " << a.x << " " << a.y << " " << a.z << " vs " << b.x << " "
                                             << b.y << " " << b.z;
}

// The joint density of three independent normal deviates depends on their distance from the origin
// alone, so the normalised vector is spread evenly over the sphere. Normalising a point from a
// cube would favour the corners.
V3 unit(std::mt19937& random)
{
    std::normal_distribution<double> g;
    V3 v(g(random), g(random), g(random));
    return v / v.length();
}

// Where a ray meets the plane through p with normal n.
V3 hit_plane(const V3& origin, const V3& direction, const V3& p, const V3& n)
{
    // Solves n.dot(origin + direction * t - p) = 0 for t. Neither vector needs unit length,
    // because their scale cancels in the returned point, but n.dot(direction) must not be zero.
    const double t = n.dot(p - origin) / n.dot(direction);
    return origin + direction * t;
}

} // namespace

// The offset rays meet the tangent plane where a plain ray-plane
// intersection puts them.
TEST(GeometryDifferentials, ExactPositionDifferentialsMeetTheTangentPlane)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> spread(-0.01, 0.01), distance(0.5, 50.0), coordinate(-10, 10);
    int tested = 0;
    for (int i = 0; i < 2000; ++i) {
        const V3 p(coordinate(random), coordinate(random), coordinate(random));
        const V3 n = unit(random);
        const V3 back = unit(random);
        // For evenly spread directions the size of this cosine is even over 0 to 1, so about a
        // fifth of the 2000 rounds is dropped and some 1600 remain.
        if (std::fabs(back.dot(n)) < 0.2) continue;  // keep the offset rays well off grazing
        const V3 origin = p + back * distance(random);
        // With half the distance as direction, p lies at t = 2, so taking t for a distance would
        // give wrong displacements.
        RUzuzRay ray(origin, (p - origin) * 0.5);  // the direction need not be of unit length
        RUzuzRayDifferential rd;
        rd.rx_origin = origin + V3(spread(random), spread(random), spread(random));
        rd.ry_origin = origin + V3(spread(random), spread(random), spread(random));
        rd.rx_direction = ray.get_direction() + V3(spread(random), spread(random), spread(random));
        rd.ry_direction = ray.get_direction() + V3(spread(random), spread(random), spread(random));
        ray.set_differentials(rd);
        GeometryPositionDifferential d;
        GeometryFragment::compute_position_differentials(p, n, ray, d);
        // A position differential is how far the hit moves, not where it lands, so the main hit p
        // is subtracted.
        const V3 ex = hit_plane(rd.rx_origin, rd.rx_direction, p, n) - p;
        const V3 ey = hit_plane(rd.ry_origin, rd.ry_direction, p, n) - p;
        expect_near_rel(d.dpdx, ex, 1e-9, "dpdx");
        expect_near_rel(d.dpdy, ey, 1e-9, "dpdy");
        // The two displacements span a parallelogram, and the length of their cross product is its
        // area.
        EXPECT_NEAR(d.area, ex.cross(ey).length(), 1e-9 * std::max(1.0, d.area));
        ++tested;
    }
    // Guards against a loop that passes because nearly every round was skipped.
    EXPECT_GT(tested, 1000);
}

// A cone of the ray's spot size: dpdx spans its radius across the ray in the
// tangent plane, dpdy is where a parallel ray one radius away meets the plane.
TEST(GeometryDifferentials, ApproximatePositionDifferentialsFollowTheCone)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> distance(0.5, 50.0), coordinate(-10, 10), small(0.0, 0.05);
    int tested = 0;
    for (int i = 0; i < 2000; ++i) {
        const V3 p(coordinate(random), coordinate(random), coordinate(random));
        const V3 n = unit(random);
        const V3 back = unit(random);
        // The footprint is stretched by one over this cosine, so at the limit of 0.05 dpdy is 20
        // times the cone's radius.
        if (std::fabs(back.dot(n)) < 0.05) continue;
        const V3 origin = p + back * distance(random);
        RUzuzRay ray(origin, (p - origin) * 0.25);
        ray.reset_differentials(small(random), small(random));
        ray.set_depth_of_field(distance(random), small(random));
        GeometryPositionDifferential d;
        GeometryFragment::compute_position_differentials(p, n, ray, d);

        const V3 dir = ray.get_direction();
        // Dividing by dir.dot(dir) gives t in multiples of the direction's length, the same
        // measure that the focus distance and the spot growth are applied to below.
        const double t = (p - origin).dot(dir) / dir.dot(dir);
        // The expected radius is blur plus spot plus growth. For t = 4, focus 2, defocus speed
        // 0.05, spot 0.01 and growth 0.02 it is 2 * 0.05 + 0.01 + 4 * 0.02 = 0.19.
        const double r = std::fabs(t - ray.get_focus_distance()) * ray.get_defocus_speed() + ray.get_spot_size() +
                         t * ray.get_spot_size_diff();
        EXPECT_NEAR(d.dpdx.length(), r, 1e-9 * std::max(1.0, r));
        // Being perpendicular to the normal and to the ray fixes the line dpdx lies on, so
        // together with its length only the sign is left open.
        EXPECT_NEAR(d.dpdx.dot(n), 0.0, 1e-9 * std::max(1.0, r));
        EXPECT_NEAR(d.dpdx.dot(dir), 0.0, 1e-9 * std::max(1.0, r) * dir.length());
        // dir and dpdx are perpendicular, so their cross product is as long as the product of
        // their lengths and the quotient is a unit vector.
        const V3 across = dir.cross(d.dpdx) / (dir.length() * d.dpdx.length());
        const V3 w = hit_plane(p + across * r, dir, p, n) - p;
        // The cone looks the same from either side, so dpdy may point both ways along its line and
        // the closer sign counts.
        const double error = std::min((d.dpdy - w).length(), (d.dpdy + w).length());
        EXPECT_LE(error, 1e-9 * std::max(1.0, w.length()));
        EXPECT_NEAR(d.area, d.dpdx.cross(d.dpdy).length(), 1e-9 * std::max(1.0, d.area));
        ++tested;
    }
    EXPECT_GT(tested, 1000);
}

// With the ray along the normal, direction cross normal vanishes and cannot supply dpdx, so a
// coordinate axis is crossed with n instead and the result normalised. For (h, h, 0) the tie goes
// to y, x cross n is (0, 0, h), and dpdx becomes (0, 0, 1) times the spot size 0.5.
TEST(GeometryDifferentials, RayAlongTheNormalTakesTheAxisBeforeTheLargest)
{
    const double h = std::sqrt(0.5);
    struct Case {
        V3 n;
        V3 x;
    } const cases[] = {
        {V3(1, 0, 0), V3(0, 1, 0)},   // largest x: z cross n
        {V3(0, 1, 0), V3(0, 0, 1)},   // largest y: x cross n
        {V3(0, 0, 1), V3(1, 0, 0)},   // largest z: y cross n
        {V3(h, h, 0), V3(0, 0, 1)},   // x only wins when strictly larger
        {V3(0, h, h), V3(1, 0, 0)},   // a y-z tie goes to z: y cross n
    };
    for (const Case& c : cases) {
        RUzuzRay ray(c.n * 3.0, -c.n);
        ray.reset_differentials(0.5, 0.0);
        GeometryPositionDifferential d;
        GeometryFragment::compute_position_differentials(V3(0, 0, 0), c.n, ray, d);
        expect_near_rel(d.dpdx, c.x * 0.5, 1e-15, "dpdx");
        // Nothing is stretched when the ray is square to the surface: both displacements are 0.5
        // long and at right angles, so the area is 0.5 * 0.5.
        EXPECT_NEAR(d.area, 0.25, 1e-15);
    }
}

TEST(GeometryDifferentials, ZeroAndUnboundedCases)
{
    GeometrySample sample;
    // The tangents x and y give the plane z = 0 with normal +z; the rays start 5 above it.
    sample.init_surface(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 0), V3(0, 0, 0));
    sample.normalize();
    const V3 origin(0, 0, 5);
    const V3 down(0, 0, -1);
    // The offset origins are 0.1 to the side in x and in y, so with both directions straight down
    // the footprint is a plain 0.1 by 0.1, and whatever goes out of bounds is due to the
    // directions passed in.
    auto exact_ray = [&](const V3& rx_direction, const V3& ry_direction) {
        RUzuzRay ray(origin, down);
        RUzuzRayDifferential rd;
        rd.rx_origin = origin + V3(0.1, 0, 0);
        rd.ry_origin = origin + V3(0, 0.1, 0);
        rd.rx_direction = rx_direction;
        rd.ry_direction = ry_direction;
        ray.set_differentials(rd, 0.0, 0.0);
        return ray;
    };
    struct Case {
        const char* name;
        RUzuzRay ray;
        bool unbounded;
    };
    RUzuzRay plain(origin, down);
    // In the first three cases one offset ray has no usable hit: the divisor is 0, t is -5, or 5 /
    // 1e-320 overflows. The other offset ray goes straight down and does hit, yet both
    // displacements, the area and the parameter pairs are expected to be unbounded together.
    const Case cases[] = {
        {"offset ray parallel to the plane", exact_ray(V3(1, 0, 0), down), true},
        {"offset ray leaving the plane", exact_ray(down, V3(0, 0.1, 1)), true},
        {"offset ray meeting it beyond reach", exact_ray(V3(1, 0, -1e-320), down), true},
        {"no differentials, no spot", plain, false},
    };
    for (const Case& c : cases) {
        GeometryDifferential d;
        // Neither expected outcome is 7, so the area check fails if the call leaves the field
        // unwritten.
        d.position.area = 7;
        GeometryFragment::compute_differentials(sample, &c.ray, d);
        const V3 pos = c.unbounded ? kUnbounded : V3(0, 0, 0);
        const V2 pair = c.unbounded ? V2(U, U) : V2(0, 0);
        EXPECT_EQ(d.position.dpdx, pos) << c.name;
        EXPECT_EQ(d.position.dpdy, pos) << c.name;
        EXPECT_EQ(d.position.area, c.unbounded ? U : 0.0) << c.name;
        EXPECT_EQ(d.duvdx, pair) << c.name;
        EXPECT_EQ(d.duvdy, pair) << c.name;
        EXPECT_EQ(d.dsubuvdx, pair) << c.name;
        EXPECT_EQ(d.dsubuvdy, pair) << c.name;
    }

    // A null ray is a permitted argument and means a zero footprint, not an unbounded one.
    GeometryDifferential none;
    none.position.area = 7;
    GeometryFragment::compute_differentials(sample, nullptr, none);
    EXPECT_EQ(none.position.area, 0.0) << "no ray: zeros";
    EXPECT_EQ(none.duvdx, V2(0, 0));

    // A cone grazing the surface: unbounded across, bounded along.
    RUzuzRay grazing(V3(-5, 0, 0), V3(1, 0, 0));
    // The ray lies in the plane, so a parallel ray one radius above it never meets it and dpdy has
    // no bound. dpdx still exists: direction cross normal is (1, 0, 0) x (0, 0, 1) = (0, -1, 0),
    // times the radius 0.5.
    grazing.reset_differentials(0.5, 0.0);
    GeometryPositionDifferential g;
    GeometryFragment::compute_position_differentials(V3(0, 0, 0), V3(0, 0, 1), grazing, g);
    EXPECT_EQ(g.dpdy, kUnbounded);
    EXPECT_EQ(g.area, U);
    EXPECT_EQ(g.dpdx, V3(0, -0.5, 0));

    // A blur circle widens the exact footprint.
    RUzuzRay blurred = exact_ray(down, down);
    // The hit is at t = 5 and the focus at 2, so the blur radius is 3 * 0.5 = 1.5. It lengthens
    // the exact dpdx of 0.1 without turning it, to 0.1 * 16 = 1.6.
    blurred.set_depth_of_field(2.0, 0.5);
    GeometryPositionDifferential b;
    GeometryFragment::compute_position_differentials(V3(0, 0, 0), V3(0, 0, 1), blurred, b);
    expect_near_rel(b.dpdx, V3(0.1 * (1.0 + 3.0 * 0.5 / 0.1), 0, 0), 1e-15, "widened dpdx");
}

// Each displacement is a known mix of the tangents and the solver must return that mix. Two
// unknowns need two of the three coordinates, and the largest component of n tells which one to
// leave out. In the tied case, leaving out z would give the determinant 1 * 0 - (-1) * 0 = 0,
// while leaving out x gives -1 and leaving out y gives 1, so either side of the tie can be solved.
TEST(GeometryDifferentials, ParametricPairsSolveInTheBestAxes)
{
    struct Case {
        const char* name;
        V3 n, dpdu, dpdv;
    } const cases[] = {
        {"normal along x", V3(1, 0.2, 0.1), V3(0.1, 1, 0.5), V3(-0.3, 0.2, 2)},
        {"normal along y", V3(0.1, -1, 0.3), V3(2, 0.2, 0.5), V3(0.1, 0.1, 1)},
        {"normal along z", V3(0.2, 0.1, 1), V3(1, 1, 0.1), V3(-1, 2, 0.3)},
        {"x and y tied", V3(1, 1, 0), V3(1, -1, 0.5), V3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        const V3 dpdx = c.dpdu * 0.25 + c.dpdv * -0.5;
        const V3 dpdy = c.dpdu * 2.0 + c.dpdv * 0.125;
        V2 dx, dy;
        GeometryFragment::compute_parametric_differentials(c.n, c.dpdu, c.dpdv, dpdx, dpdy, dx, dy);
        EXPECT_NEAR(dx.x, 0.25, 1e-14) << c.name;
        EXPECT_NEAR(dx.y, -0.5, 1e-14) << c.name;
        EXPECT_NEAR(dy.x, 2.0, 1e-14) << c.name;
        EXPECT_NEAR(dy.y, 0.125, 1e-14) << c.name;
    }
    // Starting from ones makes the expected zeros prove that the first call writes its outputs.
    V2 dx(1, 1), dy(1, 1);
    // In x and y the tangents are (1, 0) and (2, 0), whose determinant 1 * 0 - 0 * 2 is zero, so
    // no single pair of steps fits.
    GeometryFragment::compute_parametric_differentials(V3(0, 0, 1), V3(1, 0, 0), V3(2, 0, 0), V3(1, 0, 0),
                                                       V3(0, 1, 0), dx, dy);
    EXPECT_EQ(dx, V2(0, 0)) << "parallel tangents: no solution";
    EXPECT_EQ(dy, V2(0, 0));
    // The determinant is not a number here, and a comparison with zero is false for it. Such a
    // value equals nothing, so if it reached dx the check below would fail.
    GeometryFragment::compute_parametric_differentials(V3(0, 0, 1), V3(std::nan(""), 0, 0), V3(0, 1, 0), V3(1, 0, 0),
                                                       V3(0, 1, 0), dx, dy);
    EXPECT_EQ(dx, V2(0, 0)) << "not a number: no solution";
}

// On a curved surface, stepping (u, v) by the pairs moves the point by the
// position differential, to first order.
TEST(GeometryDifferentials, ParametricPairsAgainstFiniteDifferences)
{
    const CtxEval ctx;
    const CountingSphere sphere(2.0);
    std::mt19937 random(3);
    // The small direction offsets keep the footprint tiny against the radius of 2, and u and v
    // stay clear of 0 and 1.
    std::uniform_real_distribution<double> coordinate(0.1, 0.9), offset(-0.002, 0.002);
    for (int i = 0; i < 200; ++i) {
        const double u = coordinate(random), v = coordinate(random);
        GeometryFragment f;
        f.set_geometry(&sphere, nullptr);
        f.set_uv(u, v);
        const V3 p = sphere.position(u, v);
        // The direction is p - origin, so p is reached at t = 1, and a change in direction moves
        // the hit by about the same amount.
        const V3 origin = p * 3.0;
        RUzuzRay ray(origin, p - origin);
        RUzuzRayDifferential rd;
        rd.rx_origin = origin;
        rd.ry_origin = origin;
        rd.rx_direction = ray.get_direction() + V3(offset(random), offset(random), offset(random));
        rd.ry_direction = ray.get_direction() + V3(offset(random), offset(random), offset(random));
        ray.set_differentials(rd);
        // The fragment keeps the ray's address and not a copy, so the ray must stay alive while
        // differentials are asked for.
        f.set_ray(&ray);
        const GeometryDifferential& d = f.get_differentials(ctx);
        // Leaves the test at once, since comparing steps with an unbounded displacement would mean
        // nothing.
        ASSERT_LT(d.position.area, U);
        const double h = 1e-4;
        // The step is scaled by h and the movement divided by h again, so the error from the
        // sphere's curvature shrinks with h and the quotient approaches the first-order
        // displacement.
        const V3 stepped_x = (sphere.position(u + h * d.duvdx.x, v + h * d.duvdx.y) - p) / h;
        const V3 stepped_y = (sphere.position(u + h * d.duvdy.x, v + h * d.duvdy.y) - p) / h;
        // Taking the longer displacement keeps a randomly short one from being judged against its
        // own tiny length.
        const double scale = std::max(d.position.dpdx.length(), d.position.dpdy.length());
        EXPECT_LE((stepped_x - d.position.dpdx).length(), 1e-3 * scale);
        EXPECT_LE((stepped_y - d.position.dpdy).length(), 1e-3 * scale);
        EXPECT_EQ(d.dsubuvdx, d.duvdx) << "no sub tangents: copies";
    }
}

// The width is laid along each tangent, so a parameter step is the width over the tangent's
// length: 0.5 / 2 = 0.25 for u and 0.5 / 4 = 0.125 for v. The area is the width squared, 0.25.
TEST(GeometryDifferentials, FootprintOfAGivenWidth)
{
    GeometrySample sample;
    sample.init_surface(V3(0, 0, 0), V3(2, 0, 0), V3(0, 4, 0), V3(0, 0, 0), V3(0, 0, 0));
    GeometryDifferential d;
    GeometryFragment::compute_differentials(sample, 0.5, d);
    EXPECT_EQ(d.position.area, 0.25);
    EXPECT_EQ(d.duvdx, V2(0.25, 0));
    EXPECT_EQ(d.duvdy, V2(0, 0.125));
    EXPECT_EQ(d.dsubuvdx, d.duvdx);
    EXPECT_EQ(d.position.dpdx, V3(0.5, 0, 0));
    EXPECT_EQ(d.position.dpdy, V3(0, 0.5, 0));
    // Sub tangents of lengths 1 and 0.5 give 0.5 / 1 = 0.5 and 0.5 / 0.5 = 1. Until they are set,
    // the sub pairs repeat the main ones.
    sample.set_sub_differentials(V3(1, 0, 0), V3(0, 0.5, 0));
    GeometryFragment::compute_differentials(sample, 0.5, d);
    EXPECT_EQ(d.dsubuvdx, V2(0.5, 0));
    EXPECT_EQ(d.dsubuvdy, V2(0, 1));
    GeometrySample point;
    // A point has no tangents to step along, so the pairs and displacements from the previous call
    // are overwritten with zeros, while the area still follows from the width.
    point.init_point(V3(1, 1, 1));
    GeometryFragment::compute_differentials(point, 0.5, d);
    EXPECT_EQ(d.duvdx, V2(0, 0));
    EXPECT_EQ(d.position.dpdx, V3(0, 0, 0));
    EXPECT_EQ(d.position.area, 0.25);
}

// The ratio is 1 on an edge and falls as the edge moves away: u = 0.95 is 0.05 from u = 1, and a
// footprint of 0.1 gives 1 - 0.05 / 0.1 = 0.5. A triangle has the diagonal u + v = 1 as an edge,
// so (0.45, 0.5) is near it there but near nothing on a quad. Without a footprint even a point on
// the edge is not near. In the visibility masks bit 0 stands for v = 0, and bit 1 for u = 1 or the
// triangle's diagonal.
TEST(GeometryDifferentials, EdgeTests)
{
    enum Test { EDGE, VISIBLE, SUB };
    struct Case {
        const char* name;
        Test test;
        unsigned int edges, visible;
        double u, v;
        V2 dx, dy;
        bool near;
        double ratio;  // -1: not written
    } const cases[] = {
        {"quad centre, small footprint", EDGE, 4, 0xF, 0.5, 0.5, V2(0.1, 0), V2(0, 0.1), false, -1},
        {"quad edge v = 0", EDGE, 4, 0xF, 0.5, 0.0, V2(0, 0), V2(0, 0.1), true, 1.0},
        {"quad edge v = 0, no footprint", EDGE, 4, 0xF, 0.5, 0.0, V2(0, 0), V2(0, 0), false, -1},
        {"quad crossing u = 1", EDGE, 4, 0xF, 0.95, 0.5, V2(0.1, 0), V2(0, 0), true, 0.5},
        {"triangle reaching its diagonal", EDGE, 3, 0x7, 0.45, 0.5, V2(0.1, 0), V2(0, 0.1), true, 0.5},
        {"the same point on a quad", EDGE, 4, 0xF, 0.45, 0.5, V2(0.1, 0), V2(0, 0.1), false, -1},
        {"triangle on its diagonal", EDGE, 3, 0x7, 0.5, 0.5, V2(0.1, 0), V2(0, 0), true, 1.0},
        {"visible quad edge v = 0", VISIBLE, 4, 0xF, 0.5, 0.0, V2(0, 0), V2(0, 0.1), true, 1.0},
        {"hidden quad edge v = 0", VISIBLE, 4, 0xE, 0.5, 0.0, V2(0, 0), V2(0, 0.1), false, -1},
        {"hidden quad edge u = 1", VISIBLE, 4, 0xD, 0.95, 0.5, V2(0.1, 0), V2(0, 0), false, -1},
        {"visible triangle diagonal", VISIBLE, 3, 0x7, 0.5, 0.5, V2(0.1, 0), V2(0, 0), true, 1.0},
        {"hidden triangle diagonal", VISIBLE, 3, 0x5, 0.5, 0.5, V2(0.1, 0), V2(0, 0), false, -1},
        {"sub edge, always the quad rule", SUB, 3, 0x7, 0.5, 0.0, V2(0, 0), V2(0, 0.1), true, 1.0},
        {"sub centre", SUB, 3, 0x7, 0.45, 0.5, V2(0.1, 0), V2(0, 0.1), false, -1},
    };
    const CtxEval ctx;
    for (const Case& c : cases) {
        CountingSphere geometry;
        geometry.m_edge_count = c.edges;
        geometry.m_visible_edges = c.visible;
        GeometryFragment f;
        f.set_geometry(&geometry, nullptr);
        f.set_primitive_id(0);
        GeometryDifferential d;
        if (c.test == SUB) {
            f.set_sub_uv(c.u, c.v);
            // The main point sits in the centre and the main pair is made huge, so mixing them up
            // with the sub values changes the outcome: a step of 9 would make the sub centre case
            // near.
            f.set_uv(0.5, 0.5);
            d.duvdx = V2(9, 9);  // the main pairs are not read
            d.dsubuvdx = c.dx;
            d.dsubuvdy = c.dy;
        } else {
            f.set_uv(c.u, c.v);
            d.duvdx = c.dx;
            d.duvdy = c.dy;
        }
        // Has to follow the setters above, because set_uv and set_sub_uv mark the differentials
        // stale and the given ones would then be computed anew.
        f.set_user_differentials(d);
        // The tests write the ratio when they return true, so -1 must survive in the other cases.
        double ratio = -1;
        const bool near = c.test == EDGE ? f.is_near_edge(ctx, 1.0, ratio)
                          : c.test == VISIBLE ? f.is_near_visible_edge(ctx, 1.0, ratio)
                                              : f.is_near_sub_edge(ctx, 1.0, ratio);
        EXPECT_EQ(near, c.near) << c.name;
        EXPECT_NEAR(ratio, c.ratio, 1e-12) << c.name;
    }
}

// The direction is that of an incoming ray, so the surface faces it when the dot product with the
// normal +z is negative: (0, 0, -1) gives -1, while (1, 0, 0) gives 0, which is not enough. With
// neither a ray nor a direction the answer is true.
TEST(GeometryDifferentials, Facing)
{
    const CtxEval ctx;
    GeometryFragment f;
    f.set_user_surface_sample(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0));
    EXPECT_TRUE(f.is_facing(ctx)) << "no ray";
    EXPECT_TRUE(f.is_facing(ctx, V3(0, 0, -1)));
    EXPECT_FALSE(f.is_facing(ctx, V3(0, 0, 1)));
    EXPECT_FALSE(f.is_facing(ctx, V3(1, 0, 0))) << "grazing does not face";
    RUzuzRay ray(V3(0, 0, 1), V3(0.1, 0, -1));
    f.set_ray(&ray);
    EXPECT_TRUE(f.is_facing(ctx));
}

TEST(GeometryDifferentials, ReadyMadeSamplesAndDifferentials)
{
    const CtxEval ctx;
    CountingSphere sphere;
    M4 dt;
    M4 m;
    // Together with the translation this doubles x and then adds 1, so (1, 2, 3) goes to (2 * 1 +
    // 1, 2, 3) = (3, 2, 3).
    m.m[0][0] = 2;
    m.set_translation(V3(1, 0, 0));

    GeometryFragment f;
    f.set_geometry(&sphere, nullptr);
    f.set_world_matrix(m);
    // This form takes no matrix and drops the one set just before, so the world sample equals the
    // local one. The flags are 4 + 8 = 12.
    f.set_user_surface_sample(V3(1, 2, 3), V3(2, 0, 0), V3(0, 3, 0));
    EXPECT_EQ(f.get_flags(), 12u) << "samples fresh, no world matrix, differentials and area stale";
    EXPECT_TRUE(f.get_world_matrix().is_identity());
    EXPECT_EQ(f.get_local_sample(ctx).get_geometric_normal(), V3(0, 0, 1));
    EXPECT_EQ(f.get_world_sample(ctx).get_geometric_position(), V3(1, 2, 3));
    EXPECT_EQ(sphere.m_sample_calls, 0) << "the geometry is not asked";

    // With a matrix the flags gain 16, giving 28. The motion matrix is held by address, so dt has
    // to outlive its use by the fragment.
    f.set_user_surface_sample(V3(1, 2, 3), V3(2, 0, 0), V3(0, 3, 0), V3(1, 2, 4), V3(0, 1, 1), m, &dt);
    EXPECT_EQ(f.get_flags(), 28u);
    EXPECT_EQ(f.get_world_matrix(), m);
    EXPECT_EQ(f.get_world_matrix_dt(), &dt);
    EXPECT_EQ(f.get_local_sample(ctx).get_smoothed_position(), V3(1, 2, 4));
    EXPECT_EQ(f.get_world_sample(ctx).get_geometric_position(), V3(3, 2, 3));
    EXPECT_TRUE(f.get_world_sample(ctx).is_normalized());
    EXPECT_TRUE(f.get_world_sample(ctx).has_motion()) << "carried by the motion matrix too";

    f.set_user_point_sample(V3(1, 1, 1), V3(0, 0, 2), false);
    EXPECT_EQ(f.get_world_sample(ctx).get_geometric_normal(), V3(0, 0, 1));
    f.set_user_point_sample(V3(1, 1, 1), V3(0, 0, 2), V3(0, 0, 0), V3(3, 0, 0), false, m, nullptr);
    EXPECT_EQ(f.get_local_sample(ctx).get_smoothed_normal(), V3(1, 0, 0));
    EXPECT_EQ(f.get_world_sample(ctx).get_geometric_position(), V3(3, 1, 1));

    GeometrySample local, world;
    local.init_point(V3(0, 0, 0), V3(0, 2, 0), false);
    world.init_point(V3(5, 5, 5), V3(0, 0, 3), false);
    // Marks the four caches stale beforehand, so the 28 below shows that the call itself clears 1
    // and 2 and adds 16.
    f.set_flags(1 | 2 | 4 | 8);
    f.set_user_sample(local, world, m, nullptr);
    EXPECT_EQ(f.get_flags(), 28u);
    EXPECT_EQ(f.get_world_sample(ctx).get_geometric_normal(), V3(0, 0, 1)) << "normalised, not transformed";
    EXPECT_EQ(f.get_local_sample(ctx).get_geometric_normal(), V3(0, 1, 0));

    // Without a matrix the local sample also serves as the world sample; with one, as in the next
    // call, the origin moves to (1, 0, 0).
    f.set_user_sample(local);
    EXPECT_EQ(f.get_world_sample(ctx).get_geometric_position(), V3(0, 0, 0));
    f.set_user_sample(local, m, nullptr);
    EXPECT_EQ(f.get_world_sample(ctx).get_geometric_position(), V3(1, 0, 0));

    // A given area clears bit 8, so the getter returns it without asking the geometry.
    f.set_user_primitive_area(4.5);
    EXPECT_EQ(f.get_flags() & 8u, 0u);
    EXPECT_EQ(f.get_primitive_area(ctx), 4.5);
    EXPECT_EQ(sphere.m_area_calls, 0);

    // Differentials from a given width, or from given position differentials.
    f.set_user_surface_sample(V3(0, 0, 0), V3(2, 0, 0), V3(0, 4, 0));
    f.set_user_differentials(ctx, 0.5);
    EXPECT_EQ(f.get_flags() & 4u, 0u);
    EXPECT_EQ(f.get_differentials(ctx).duvdy, V2(0, 0.125));
    // The pairs are solved from the displacements: 1 / 2 = 0.5 along u and 2 / 4 = 0.5 along v.
    // The area is the cross product's length, 1 * 2 = 2, unless one is passed in, as with the 9
    // below.
    f.set_user_differentials(ctx, V3(1, 0, 0), V3(0, 2, 0));
    EXPECT_EQ(f.get_differentials(ctx).position.area, 2.0);
    EXPECT_EQ(f.get_differentials(ctx).duvdx, V2(0.5, 0));
    EXPECT_EQ(f.get_differentials(ctx).duvdy, V2(0, 0.5));
    f.set_user_differentials(ctx, V3(1, 0, 0), V3(0, 2, 0), 9.0);
    EXPECT_EQ(f.get_differentials(ctx).position.area, 9.0);

    // The cache follows the ray.
    RUzuzRay ray(V3(0, 0, 5), V3(0, 0, -1));
    ray.reset_differentials(0.1, 0.0);
    // Setting a ray marks the differentials given above stale, so the next request computes them
    // from the ray: a spot of 0.1 that does not grow is still 0.1 at the surface.
    f.set_ray(&ray);
    EXPECT_EQ(f.get_flags() & 4u, 4u);
    EXPECT_NEAR(f.get_differentials(ctx).position.dpdx.length(), 0.1, 1e-15);
    EXPECT_EQ(f.get_flags() & 4u, 0u);
}
