// Glossy reflection and refraction rays.
#include "qd_rays/ray_generator_reflection.h"
#include "qd_rays/ray_generator_refraction.h"

#include "ray_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

typedef RUzuzVec3<double> V;

const V POSITION(1.0, 2.0, 0.0);
const V UP(0.0, 0.0, 1.0);
// Relies on the default constructor to give the identity matrix.
const RUzuzMatrix3x3<double> IDENTITY;  // x, y and the normal z
const RUzuzVec2<float> ALONG_X(1.0f, 0.0f);

// The vector must not be zero, since nothing guards the division.
V unit(const V& v) { return v / v.length(); }
// Mirrors d about h, which must have unit length; the sign of h does not matter. For d = (0, 0,
// -1) and h = (0, 0, 1) the dot product is -1 and the result is (0, 0, 1).
V reflect(const V& d, const V& h) { return d - h * (2.0 * d.dot(h)); }
// Turns the cosine of an acute angle into its tangent, so c must lie above 0 and not exceed 1. A
// cosine of 0.9 gives about 0.484.
double tangent_of(const double& c) { return std::sqrt(1.0 - c * c) / c; }

GeometryDifferential surface_differential()
{
    // The position derivatives become the offsets of the neighbour origins. The uv derivatives
    // matter for the rays built from dndu and dndv, where they weight the two normal derivatives.
    GeometryDifferential differential;
    differential.position.dpdx = V(0.2, 0.0, 0.0);
    differential.position.dpdy = V(0.0, 0.1, 0.0);
    differential.duvdx = RUzuzVec2<double>(0.2, 0.1);
    differential.duvdy = RUzuzVec2<double>(-0.1, 0.4);
    return differential;
}

// An incoming ray along d whose neighbours lean by dx and dy (or sit on the
// ray when both are zero).
RUzuzRay incoming(const V& d, const V& dx, const V& dy, const double& time = 0.5)
{
    RUzuzRay ray(V(1.0, 2.0, 5.0), d);
    ray.set_time(time);
    RUzuzRayDifferential differentials;
    // Both neighbours start at the ray's own origin, so the incoming footprint comes from the
    // directions alone. With d of unit length and no lean they coincide with the ray.
    differentials.rx_origin = ray.get_origin();
    differentials.rx_direction = unit(d + dx);
    differentials.ry_origin = ray.get_origin();
    differentials.ry_direction = unit(d + dy);
    ray.set_differentials(differentials);
    return ray;
}

RayGeneratorReflection reflection(const RUzuzRay& in, const float& nu, const float& nv,
                                  const V& surface_normal = UP)
{
    RayGeneratorReflection g;
    g.init(in, POSITION, IDENTITY, surface_normal, surface_differential(), nu, nv, ALONG_X, 0.0f, 0.0f);
    return g;
}

// With the incoming neighbours on the ray, straight down, and dPdx along x,
// the x neighbour of a reflection leaves by 2 h.z s along x: the spread s
// is read back from it.
double spread_of(const RUzuzRay& ray, const V& h)
{
    // Moving h by s along x changes d - 2 (d.h) h by -2 (d.h) s along x, because d = (0, 0, -1)
    // has no x part, and -d.h is h.z. The neighbour direction has to stay unnormalised for this to
    // read back s within 1e-9, and h.z must not be zero.
    return (ray.get_differentials().rx_direction - ray.get_direction()).x / (2.0 * h.z);
}

TEST(RayGeneratorReflection, SpreadRules)
{
    const RUzuzRay in = incoming(V(0, 0, -1), V(), V());
    struct Case {
        const char* name;
        float nu, nv;
        RUzuzVec2<double> sample;  // sampled, or
        V normal;                  // a given microfacet normal when sample.x < 0
        double c;                  // cosine of the spread angle
    };
    const V tilted = unit(V(0.3, 0.4, 1.0));
    // The exponent in the direction of the tilt is a mean of 10 and 4 weighted by the squared x
    // and y parts: (10 * 0.09 + 4 * 0.16) / 0.25 = 6.16. The length of the vector cancels out. On
    // the pole this would be 0 / 0, which is why that case takes the larger exponent instead.
    const double e_tilted = (10.0 * tilted.x * tilted.x + 4.0 * tilted.y * tilted.y) / (1.0 - tilted.z * tilted.z);
    // The clamp rows differ in s1. For 0.9 the base is 1 - 0.9 * 0.159 = 0.857, which lies under
    // 0.9 and is used as it is; for 0.5 the same expression would give 0.920 and is held at 0.9.
    // Samples with s1 = 1 land on the pole and take 0.9 directly. Negative exponents count as 0,
    // so the root is 1 / (0 + 1) and the cosine stays 0.9.
    const Case cases[] = {
        {"s1 = 1: the 0.9 rule with the larger exponent", 10.0f, 4.0f, {0.3, 1.0}, {}, std::pow(0.9, 1.0 / 11.0)},
        {"0.9 rule clamps", 100.0f, 100.0f, {0.3, 0.5}, {}, std::pow(0.9, 1.0 / 101.0)},
        {"below the clamp", 100.0f, 100.0f, {0.3, 0.9}, {},
         std::pow(1.0 - 0.9 * 0.15915494309193554, 1.0 / 101.0)},
        {"negative exponents act as 0", -5.0f, -2.0f, {0.3, 1.0}, {}, 0.9},
        {"given normal on the pole: 0.1 rule with the larger exponent", 10.0f, 4.0f, {-1, 0}, UP,
         std::pow(0.1, 1.0 / 11.0)},
        {"given tilted normal: 0.1 rule with its exponent", 10.0f, 4.0f, {-1, 0}, tilted,
         std::pow(0.1, 1.0 / (e_tilted + 1.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RayGeneratorReflection g = reflection(in, c.nu, c.nv);
        RUzuzRay ray;
        V h = c.normal;
        if (c.sample.x >= 0.0) {
            ASSERT_TRUE(g.get_ray(c.sample, ray));
            // A mirror reflection changes d by a multiple of h, so the normalised difference
            // recovers the microfacet normal that get_ray drew but does not return.
            h = unit(ray.get_direction() - in.get_direction());
        } else {
            g.compute_ray(c.normal, ray);
        }
        EXPECT_NEAR(spread_of(ray, h), tangent_of(c.c), 1e-9);
        EXPECT_EQ(ray.get_type(), RUzuzRay::TYPE_REFLECTION);
        EXPECT_EQ(ray.get_time(), 0.5);
        EXPECT_EQ(ray.get_origin(), POSITION);
        EXPECT_EQ(ray.get_differentials().rx_origin, POSITION + V(0.2, 0.0, 0.0));
        EXPECT_EQ(ray.get_differentials().ry_origin, POSITION + V(0.0, 0.1, 0.0));
    }
    // The elevation of a sampled normal: cos theta = s1 ^ (1 / 101).
    RUzuzRay ray;
    ASSERT_TRUE(reflection(in, 100.0f, 100.0f).get_ray(RUzuzVec2<double>(0.3, 0.5), ray));
    EXPECT_NEAR(unit(ray.get_direction() - in.get_direction()).z, std::pow(0.5, 1.0 / 101.0), 1e-12);
}

TEST(RayGeneratorReflection, AnisotropicAzimuthStaysInItsQuadrant)
{
    const RUzuzRay in = incoming(V(0, 0, -1), V(), V());
    const RayGeneratorReflection g = reflection(in, 10.0f, 100.0f);  // 10 along x, 100 along y
    unsigned int near_x = 0, total = 0;
    for (unsigned int quarter = 0; quarter < 4; ++quarter) {
        // The second coordinate is 0.5 at both ends of the range, so the elevation stays fixed and
        // only the azimuth varies within one quarter of s0.
        for (const RUzuzVec2<double>& s : ray_test::samples(200, 31 + quarter, RUzuzVec2<double>(0.25 * quarter, 0.5),
                                                            RUzuzVec2<double>(0.25 * (quarter + 1), 0.5))) {
            RUzuzRay ray;
            ASSERT_TRUE(g.get_ray(s, ray));
            const V h = unit(ray.get_direction() - in.get_direction());
            double phi = std::atan2(h.y, h.x);
            // atan2 is negative in the third and fourth quadrants; the shift puts phi on the 0 to
            // 2 pi scale of the quarter bounds.
            if (phi < 0.0) phi += 6.283185307179586;
            EXPECT_GE(phi, quarter * 1.5707963267948966 - 1e-9) << s.x;
            EXPECT_LE(phi, (quarter + 1) * 1.5707963267948966 + 1e-9) << s.x;
            // The comparison adds 0 or 1. Of the 4 * 200 = 800 normals, more than 560 have to lean
            // towards x.
            near_x += std::fabs(h.x) > std::fabs(h.y);
            ++total;
        }
    }
    // The smaller exponent's axis gathers most azimuths.
    EXPECT_GT(near_x, total * 7 / 10);
    // Equal exponents: phi = 2 pi s0, so s0 = 0 stays in the x-z plane.
    RUzuzRay ray;
    ASSERT_TRUE(reflection(in, 20.0f, 20.0f).get_ray(RUzuzVec2<double>(0.0, 0.5), ray));
    EXPECT_NEAR(ray.get_direction().y, 0.0, 1e-15);
    EXPECT_GT(ray.get_direction().x, 0.0);
}

TEST(RayGeneratorReflection, FailedMicrofacetNormalsTurnHalfAround)
{
    // Exponents 1: the sample (0, 0.25) draws H = (sin t, 0, cos t) with
    // cos t = 0.25 ^ (1/2) = 0.5.
    const V h(std::sqrt(0.75), 0.0, 0.5);
    // Half a turn about the surface normal negates x and y and keeps the elevation, so the second
    // attempt needs no new sample.
    const V turned(-h.x, 0.0, h.z);
    struct Case {
        const char* name;
        V d, surface_normal;
    };
    // In the first case h reflects the ray to (0.87, 0, -0.5), which lies behind a surface facing
    // -x; the turned normal sends it to (-0.87, 0, -0.5), in front of it. In the second case d.h
    // is positive, as both lean towards +x, and turning h makes the product negative.
    const Case cases[] = {
        {"reflection below the surface", V(0, 0, -1), V(-1, 0, 0)},
        {"normal facing away from the incoming ray", unit(V(1, 0, -0.1)), UP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RUzuzRay in = incoming(c.d, V(), V());
        RUzuzRay ray;
        ASSERT_TRUE(reflection(in, 1.0f, 1.0f, c.surface_normal).get_ray(RUzuzVec2<double>(0.0, 0.25), ray));
        ray_test::expect_near(ray.get_direction(), reflect(c.d, turned), 1e-12);
    }
}

TEST(RayGeneratorScattering, IncomingRaysWithoutDifferentialsGiveNone)
{
    // This ray is built without incoming(), so set_differentials is never called on it.
    const RUzuzRay in(V(0, 0, 5), V(0, 0, -1));
    RayGeneratorReflection r = reflection(in, 10.0f, 10.0f);
    RayGeneratorRefraction t;
    t.init(in, POSITION, IDENTITY, UP, surface_differential(), 10.0f, 10.0f, ALONG_X, 1.5f, 0.0f, 0.0f);
    const RayGenerator* generators[] = {&r, &t};
    for (const RayGenerator* g : generators) {
        RUzuzRay ray;
        ASSERT_TRUE(g->get_ray(RUzuzVec2<double>(0.4, 0.6), ray));
        EXPECT_FALSE(ray.has_differentials());
        EXPECT_EQ(ray.get_spot_size(), 0.0);
        EXPECT_EQ(ray.get_spot_size_diff(), 0.0);
        // Batches: indices in order and unit values; count 0 writes nothing.
        const std::vector<RUzuzVec2<double>> s = ray_test::samples(4);
        RUzuzRay rays[4];
        // The value 9 is no valid index for four rays, so it reveals a write by the empty batch.
        // The zeros in values do the same for the unit values expected later.
        unsigned int indices[4] = {9, 9, 9, 9};
        double values[4] = {0, 0, 0, 0};
        EXPECT_EQ(g->get_rays(s.data(), 0, rays, indices, values), 0u);
        EXPECT_EQ(indices[0], 9u);
        ASSERT_EQ(g->get_rays(s.data(), 4, rays, indices, values), 4u);
        for (unsigned int i = 0; i < 4; ++i) {
            EXPECT_EQ(indices[i], i);
            EXPECT_EQ(values[i], 1.0);
        }
        RUzuzFrustum frustum;
        EXPECT_FALSE(g->get_frustum(RUzuzVec2<double>(0, 0), RUzuzVec2<double>(1, 1), frustum));
    }
    RUzuzRay ray;
    EXPECT_FALSE(t.get_ray_dn(RUzuzVec2<double>(0.4, 0.6), ray));  // no differential rays for refraction
}

TEST(RayGeneratorRefraction, BendingCases)
{
    struct Case {
        const char* name;
        float eta;
        V d, h;
        V expected;
        double tolerance;
    };
    const V tilted = unit(V(0.2, 0.0, 1.0));
    const double s60 = std::sqrt(0.75);
    // With c = d.h, the refracted direction is eta d + h (-eta c - sqrt(1 - (1 - c^2) eta^2)). For
    // eta 1.5 at 60 degrees the root's argument is 1 - 0.75 * 2.25 = -0.69, so the ray is mirrored
    // instead. For eta 0.8 it is 1 - 0.64 * 0.64 = 0.5904. That row needs the wide tolerance
    // because 0.8f differs from the double 0.8 by about 1e-8.
    const Case cases[] = {
        {"eta 1 goes straight on", 1.0f, V(0, 0, -1), UP, V(0, 0, -1), 0.0},
        {"normal incidence is not bent", 1.33f, -tilted, tilted, -tilted, 1e-12},
        {"total internal reflection mirrors", 1.5f, V(s60, 0, -0.5), UP, V(s60, 0, 0.5), 1e-15},
        {"eta 0.8", 0.8f, V(0.8, 0, -0.6), UP, V(0.8, 0, -0.6) * 0.8 + UP * (0.48 - std::sqrt(0.5904)), 1e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayGeneratorRefraction g;
        g.init(incoming(c.d, V(0.01, 0, 0), V(0, 0.01, 0)), POSITION, IDENTITY, UP, surface_differential(), 10.0f,
               10.0f, ALONG_X, c.eta, 0.0f, 0.0f);
        RUzuzRay ray;
        g.compute_ray(c.h, ray);
        ray_test::expect_near(ray.get_direction(), c.expected, c.tolerance);
        // The type stays refraction for the mirrored row too, so it does not tell which side of
        // the surface a ray leaves on.
        EXPECT_EQ(ray.get_type(), RUzuzRay::TYPE_REFRACTION);
        EXPECT_TRUE(ray.has_differentials());
        EXPECT_EQ(ray.get_differentials().rx_origin, POSITION + V(0.2, 0.0, 0.0));
        EXPECT_EQ(ray.get_differentials().ry_origin, POSITION + V(0.0, 0.1, 0.0));
    }
}

TEST(RayGeneratorRefraction, SampledRaysEnterOrMirrorAsRefractions)
{
    RayGeneratorRefraction g;
    g.init(incoming(unit(V(0.3, 0.0, -1.0)), V(0.01, 0, 0), V(0, 0.01, 0)), POSITION, IDENTITY, UP,
           surface_differential(), 200.0f, 200.0f, ALONG_X, 1.0f / 1.5f, 0.0f, 0.0f);
    // With eta below 1 the argument of the root stays positive at every angle, so no sample can be
    // mirrored and each ray must continue downwards.
    for (const RUzuzVec2<double>& s : ray_test::samples(100)) {
        RUzuzRay ray;
        ASSERT_TRUE(g.get_ray(s, ray));
        EXPECT_EQ(ray.get_type(), RUzuzRay::TYPE_REFRACTION);
        EXPECT_LT(ray.get_direction().z, 0.0);
        EXPECT_TRUE(std::isfinite(ray.get_spot_size_diff()));
    }
    // Grazing from the dense side: beyond the critical angle the mirrored
    // rays are still refraction rays.
    g.init(incoming(unit(V(1.0, 0.0, -0.2)), V(0.01, 0, 0), V(0, 0.01, 0)), POSITION, IDENTITY, UP,
           surface_differential(), 200.0f, 200.0f, ALONG_X, 1.5f, 0.0f, 0.0f);
    // The second init replaces the set-up of the same generator. For a normal along UP the squared
    // sine is 1 / 1.04 = 0.96, well past the limit 1 / 2.25 = 0.44, and the high exponents keep
    // the sampled normals close to UP.
    for (const RUzuzVec2<double>& s : ray_test::samples(100)) {
        RUzuzRay ray;
        ASSERT_TRUE(g.get_ray(s, ray));
        EXPECT_EQ(ray.get_type(), RUzuzRay::TYPE_REFRACTION);
        EXPECT_NEAR(ray.get_direction().length(), 1.0, 1e-12);
    }
}

// The neighbour directions are first-order finite differences of the
// scattered direction as the incoming direction moves to its neighbour and
// the normal by dn.
template <class Scatter>
void expect_first_order(const RUzuzRay& ray, const V& d, const V& dd, const V& h, const V& dn, Scatter scatter,
                        const V& neighbour)
{
    // A central difference has an error of the order of eps squared, here 1e-8, which leaves room
    // under the 1e-6 tolerance. Rounding divided by eps stays near 1e-12, so a much smaller step
    // would gain nothing.
    const double eps = 1e-4;
    // The shifted d and h are deliberately left unnormalised: the neighbours follow the derivative
    // of the plain formula, and rescaling would add a term they do not contain.
    const V fd = (scatter(d + dd * eps, h + dn * eps) - scatter(d - dd * eps, h - dn * eps)) / (2.0 * eps);
    ray_test::expect_near(neighbour - ray.get_direction(), fd, 1e-6);
}

// Members are initialised in the order of declaration: the ray needs d and both leans, and dd_x
// and dd_y need the ray. Moving one ahead of what it reads would use an uninitialised value. The
// vectors avoid symmetric directions so that no term of the derivatives drops out by chance, and
// d.h is negative, so the normal faces the incoming ray.
struct DifferentialSetUp {
    V d = unit(V(0.3, -0.2, -1.0));
    V lean_x{0.01, 0.02, 0.0};
    V lean_y{-0.02, 0.01, 0.005};
    V h = unit(V(0.1, -0.2, 1.0));
    V dndu{0.5, 0.0, 0.0};
    V dndv{0.0, 0.3, 0.1};
    RUzuzRay in = incoming(d, lean_x, lean_y);
    // Taken from the ray rather than from lean_x, because incoming() normalises the neighbour
    // direction and so changes the difference slightly.
    V dd_x = in.get_differentials().rx_direction - d;
    V dd_y = in.get_differentials().ry_direction - d;
    // The 0.1 rule for exponents 10 and 4 at h.
    double spread() const
    {
        // Here this is (10 * 0.01 + 4 * 0.04) / 0.05 = 5.2, which gives a cosine of about 0.69 and
        // a spread of about 1.05. It needs an h away from the pole.
        const double e = (10.0 * h.x * h.x + 4.0 * h.y * h.y) / (1.0 - h.z * h.z);
        return tangent_of(std::pow(0.1, 1.0 / (e + 1.0)));
    }
};

TEST(RayGeneratorReflection, DifferentialsAgreeWithFiniteDifferences)
{
    const DifferentialSetUp u;
    const GeometryDifferential differential = surface_differential();
    RayGeneratorReflection g;
    g.init_dn(u.in, POSITION, IDENTITY, UP, differential, 10.0f, 4.0f, ALONG_X, 0.0f, 0.0f, u.dndu, u.dndv);
    const double s = u.spread();
    // From the position differentials.
    RUzuzRay ray;
    // After init_dn the plain call still spreads the normal along dpdx and dpdy. Only their
    // directions count, hence the unit vectors times s below.
    g.compute_ray(u.h, ray);
    ray_test::expect_near(ray.get_direction(), reflect(u.d, u.h), 1e-15);
    expect_first_order(ray, u.d, u.dd_x, u.h, V(1, 0, 0) * s, reflect, ray.get_differentials().rx_direction);
    expect_first_order(ray, u.d, u.dd_y, u.h, V(0, 1, 0) * s, reflect, ray.get_differentials().ry_direction);
    // From the normal's derivatives.
    g.compute_ray_dn(u.h, ray);
    // The chain rule gives 0.2 dndu + 0.1 dndv = (0.1, 0.03, 0.01) for x. Its length is discarded
    // and replaced by the spread s, so the curvature sets the direction of the change but not its
    // size.
    const V dn_x = unit(u.dndu * differential.duvdx.x + u.dndv * differential.duvdx.y) * s;
    const V dn_y = unit(u.dndu * differential.duvdy.x + u.dndv * differential.duvdy.y) * s;
    expect_first_order(ray, u.d, u.dd_x, u.h, dn_x, reflect, ray.get_differentials().rx_direction);
    expect_first_order(ray, u.d, u.dd_y, u.h, dn_y, reflect, ray.get_differentials().ry_direction);
    // The differential batch runs after init_dn, and with the frame given
    // directly.
    RUzuzRay rays[3];
    const std::vector<RUzuzVec2<double>> samples = ray_test::samples(3);
    EXPECT_EQ(g.get_rays_dn(samples.data(), 3, rays), 3u);
    // The frame's y axis is passed before its x axis. The rays from the batch were stored before
    // this call, which replaces the set-up, so the exact comparison below shows that both ways of
    // giving the frame agree.
    g.init_dn_anisotropy(u.in, POSITION, V(0, 1, 0), V(1, 0, 0), UP, differential, 10.0f, 4.0f, 0.0f, 0.0f, u.dndu,
                         u.dndv);
    RUzuzRay same;
    ASSERT_TRUE(g.get_ray_dn(samples[0], same));
    EXPECT_EQ(same.get_direction(), rays[0].get_direction());
    EXPECT_EQ(same.get_differentials().rx_direction, rays[0].get_differentials().rx_direction);
}

TEST(RayGeneratorRefraction, DifferentialsAgreeWithFiniteDifferences)
{
    const DifferentialSetUp u;
    // The value 1.2 stays clear of total reflection: the squared cosine between d and h is about
    // 0.73, so the root's argument is 1 - 0.27 * 1.44 = 0.61. The bend function below has no
    // branch for a negative argument.
    for (const float eta : {0.8f, 1.0f / 1.5f, 1.2f}) {
        SCOPED_TRACE(eta);
        RayGeneratorRefraction g;
        g.init(u.in, POSITION, IDENTITY, UP, surface_differential(), 10.0f, 4.0f, ALONG_X, eta, 0.0f, 0.0f);
        // Squared as a float and widened afterwards. Squaring e in double can differ by some 1e-8,
        // far more than the 1e-15 allowed for the direction.
        const double eta2 = static_cast<double>(eta * eta);
        const double e = static_cast<double>(eta);
        auto bend = [&](const V& d, const V& h) {
            const double c = d.dot(h);
            return d * e + h * (-(e * c) - std::sqrt(1.0 - (1.0 - c * c) * eta2));
        };
        RUzuzRay ray;
        g.compute_ray(u.h, ray);
        ray_test::expect_near(ray.get_direction(), bend(u.d, u.h), 1e-15);
        const double s = u.spread();
        // The normal spreads by the same rule as in reflection; only the function that scatters
        // the direction differs.
        expect_first_order(ray, u.d, u.dd_x, u.h, V(1, 0, 0) * s, bend, ray.get_differentials().rx_direction);
        expect_first_order(ray, u.d, u.dd_y, u.h, V(0, 1, 0) * s, bend, ray.get_differentials().ry_direction);
    }
}

} // namespace
