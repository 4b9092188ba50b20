// The microfacet sampling and mirrored-ray construction shared by the
// reflection and refraction generators.
#pragma once

#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"

namespace ray_scatter {

// The lobe's exponents as stored: negative exponents act as 0 (a negative
// sum under the powers would give no direction at all); the ratio
// sqrt((n_u + 1) / (n_v + 1)) in single precision; the larger exponent.
struct Exponents {
    float u, v, ratio, max;
};
Exponents make_exponents(const float& exponent_u, const float& exponent_v);

// A microfacet normal in the local frame (z the shading normal) drawn from
// the anisotropic Phong distribution for the sample, with the tangent of
// the lobe's spread angle.
void compute_local_normal(const Exponents& exponents, const RUzuzVec2<double>& sample, RUzuzVec3<double>& local_normal,
                          double& spread);

// The spread of a caller-chosen normal (h: its local coordinates).
double compute_normal_spread(const Exponents& exponents, const RUzuzVec3<double>& h);

inline RUzuzVec3<double> reflect(const RUzuzVec3<double>& d, const RUzuzVec3<double>& h)
{
    return d - h * (2.0 * d.dot(h));
}

// The shading point's data that every scattered ray reads.
struct Surface {
    const RUzuzRay& incoming;
    const RUzuzVec3<double>& position;
    const RUzuzVec3<double>& dpdx;
    const RUzuzVec3<double>& dpdy;
};

// Starts a scattered ray: origin, direction, type and the incoming time, no
// depth of field. Without incoming differentials it gets none and a zero
// spot, and false comes back.
bool start_ray(const Surface& surface, const RUzuzVec3<double>& direction, const RUzuzRay::Type& type,
               RUzuzRay& ray);

// The mirrored ray about h for direction r, its differentials carried over
// from the incoming ray with the normal changing by dn_x and dn_y across
// the footprint.
void create_reflection_ray(const Surface& surface, const RUzuzVec3<double>& r, const RUzuzVec3<double>& h,
                           const RUzuzVec3<double>& dn_x, const RUzuzVec3<double>& dn_y, const RUzuzRay::Type& type,
                           RUzuzRay& ray);

} // namespace ray_scatter
