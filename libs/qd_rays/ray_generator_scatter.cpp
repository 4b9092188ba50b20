/*
 * Holds the sampling and ray-building arithmetic shared by the glossy reflection and refraction
 * generators. Prepared exponents feed the normal sampler and the spread formula; the resulting
 * direction, normal and normal changes then go into the ray builders. Nothing is kept between
 * calls: all state comes in through Exponents and Surface.
 */
#include "qd_rays/private/ray_generator_scatter.h"

#include "qd_rays/private/ray_generator_common.h"

#include <cmath>

using namespace ray_constants;

namespace ray_scatter {

Exponents make_exponents(const float& exponent_u, const float& exponent_v)
{
    Exponents e;
    e.u = exponent_u < 0.0f ? 0.0f : exponent_u;
    e.v = exponent_v < 0.0f ? 0.0f : exponent_v;
    // Adding 1 keeps the divisor at 1 or more once negatives are raised to 0. Exponents 99 and 0
    // give a ratio of 10.
    e.ratio = std::sqrt((e.u + 1.0f) / (e.v + 1.0f));
    e.max = static_cast<double>(e.v) > static_cast<double>(e.u) ? e.v : e.u;
    return e;
}

namespace {

// The tangent of the angle whose cosine is c.
double tangent_of(const double& c) { return std::sqrt(1.0 - c * c) / c; }

} // namespace

void compute_local_normal(const Exponents& exponents, const RUzuzVec2<double>& sample, RUzuzVec3<double>& local_normal,
                          double& spread)
{
    const double s0 = sample.x;
    const double s1 = sample.y;
    // At 1 the lobe's axis is returned directly. Larger values would make cos_theta exceed 1 and
    // the square root below invalid. The azimuth has no meaning on the axis, so the larger
    // exponent sets the spread.
    if (s1 >= 1.0) {
        local_normal = RUzuzVec3<double>(0.0, 0.0, 1.0);
        spread = tangent_of(std::pow(0.9, 1.0 / (static_cast<double>(exponents.max) + 1.0)));
        return;
    }
    double phi = TWO_PI * s0;
    // Equal exponents have a ratio of 1, which would leave the angle as it is, so the warp is
    // skipped.
    if (exponents.u < exponents.v || exponents.u > exponents.v) {
        // Each quarter of the sample range maps onto its own quadrant.
        const double q = std::trunc(4.0 * s0);
        const double base = q * HALF_PI;
        const bool odd = std::fmod(q, 2.0) != 0.0;
        // Odd quadrants are measured backwards from their end, which keeps x between 0 and a
        // quarter turn, where tan and atan invert each other. For s0 = 0.3 and ratio 2, phi = 108
        // degrees, q = 1 and x = 72; the warp gives about 80.8, so phi becomes about 99.2.
        const double x = odd ? base + HALF_PI - phi : phi - base;
        const double turned = std::atan(std::tan(x) * static_cast<double>(exponents.ratio));
        phi = odd ? base + HALF_PI - turned : turned + base;
    }
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    const double e = static_cast<double>(exponents.u) * (c * c) + static_cast<double>(exponents.v) * (s * s) + 1.0;
    // Larger exponents pull the normal towards the axis: s1 = 0.0625 gives a cosine of 0.0625 for
    // e = 1 but 0.5 for e = 4.
    const double cos_theta = std::pow(s1, 1.0 / e);
    const double sin_theta = std::sqrt(1.0 - cos_theta * cos_theta);
    local_normal = RUzuzVec3<double>(sin_theta * c, sin_theta * s, cos_theta);
    double c0 = 1.0 - s1 * INV_TWO_PI;
    // The limits keep c0 off both ends: at 0 the tangent would divide by zero, and at 1 the spread
    // would vanish.
    if (c0 < 0.1) c0 = 0.1;
    if (c0 > 0.9) c0 = 0.9;
    spread = tangent_of(std::pow(c0, 1.0 / e));
}

double compute_normal_spread(const Exponents& exponents, const RUzuzVec3<double>& h)
{
    // For a unit h this recovers the azimuth-weighted exponent without trigonometry: (0.6, 0, 0.8)
    // gives u * 0.36 / 0.36 = u. On the axis the quotient would be 0 / 0, so the larger exponent
    // is used.
    const double e = h.z >= 1.0 ? static_cast<double>(exponents.max)
                                : (static_cast<double>(exponents.u) * h.x * h.x +
                                   static_cast<double>(exponents.v) * h.y * h.y) /
                                      (1.0 - h.z * h.z);
    // The fixed 0.1 equals the lower limit used when sampling, so at the same exponent this spread
    // is never narrower than a sampled one.
    return tangent_of(std::pow(0.1, 1.0 / (e + 1.0)));
}

bool start_ray(const Surface& surface, const RUzuzVec3<double>& direction, const RUzuzRay::Type& type, RUzuzRay& ray)
{
    ray.set_origin(surface.position);
    ray.set_direction(direction);
    ray.set_type(type);
    ray.set_time(surface.incoming.get_time());
    ray.reset_depth_of_field();
    // The result tells callers whether to go on: with false the ray is complete and they must
    // return without reading incoming differentials.
    if (surface.incoming.has_differentials()) return true;
    ray.reset_differentials(0.0, 0.0);
    return false;
}

void create_reflection_ray(const Surface& surface, const RUzuzVec3<double>& r, const RUzuzVec3<double>& h,
                           const RUzuzVec3<double>& dn_x, const RUzuzVec3<double>& dn_y, const RUzuzRay::Type& type,
                           RUzuzRay& ray)
{
    if (!start_ray(surface, r, type, ray)) return;
    const RUzuzVec3<double>& d = surface.incoming.get_direction();
    const RUzuzRayDifferential& in = surface.incoming.get_differentials();
    const RUzuzVec3<double> dd_x = in.rx_direction - d;
    const RUzuzVec3<double> dd_y = in.ry_direction - d;
    const double dh = d.dot(h);
    const double ddn_x = dd_x.dot(h) + d.dot(dn_x);
    const double ddn_y = dd_y.dot(h) + d.dot(dn_y);
    RUzuzRayDifferential out;
    out.rx_origin = surface.position + surface.dpdx;
    // First-order change of r = d - 2 * (d dot h) * h, added to r. With a constant normal (0, 0,
    // 1), an incoming offset of (0.1, 0, -0.2) becomes (0.1, 0, 0.2).
    out.rx_direction = r + dd_x - (dn_x * dh + h * ddn_x) * 2.0;
    out.ry_origin = surface.position + surface.dpdy;
    out.ry_direction = r + dd_y - (dn_y * dh + h * ddn_y) * 2.0;
    ray.set_differentials(out);
    ray.reset_depth_of_field();
}

} // namespace ray_scatter
