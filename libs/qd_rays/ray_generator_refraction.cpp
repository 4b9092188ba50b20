/*
 * Bends an incoming ray through sampled microfacet normals at one shading point. init stores the
 * ray, frame, exponents, footprint and eta, which the const methods then read. For each sample, a
 * local normal is drawn and moved to global space, and bend returns either a transmitted or a
 * mirrored direction together with a flag. That flag travels with the direction to create_ray,
 * which selects the matching differential formula. compute_ray enters the same path with a normal
 * chosen by the caller.
 */
#include "qd_rays/ray_generator_refraction.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/private/ray_generator_scatter.h"

#include <cmath>

typedef RayGeneratorRefraction G;

RayGeneratorRefraction::RayGeneratorRefraction() : RayGenerator(&rays_adapter<G, &G::get_rays_callback>, nullptr) {}

void RayGeneratorRefraction::init(const RUzuzRay& incoming, const RUzuzVec3<double>& position,
                                  const RUzuzMatrix3x3<double>& frame, const RUzuzVec3<double>& surface_normal,
                                  const GeometryDifferential& differential, const float& exponent_u,
                                  const float& exponent_v, const RUzuzVec2<float>& anisotropy, const float& eta,
                                  const float&, const float&)
{
    const ray_scatter::Exponents e = ray_scatter::make_exponents(exponent_u, exponent_v);
    m_exponent_u = e.u;
    m_exponent_v = e.v;
    m_exponent_ratio = e.ratio;
    m_exponent_max = e.max;
    m_incoming_ray = incoming;
    RUzuzVec3<double> x, y;
    // m_normal is an output here and an input to the cross product below, so the frame has to be
    // unpacked before the bitangent is formed.
    ray_detail::frame_from_matrix(frame, x, y, m_normal);
    // The pair is used at its given length: unless that is 1, the tangent and bitangent are scaled
    // and global_to_local no longer inverts local_to_global.
    m_tangent = x * static_cast<double>(anisotropy.x) + y * static_cast<double>(anisotropy.y);
    m_bitangent = m_normal.cross(m_tangent);
    m_position = position;
    m_surface_normal = surface_normal;
    m_dpdx = differential.position.dpdx;
    m_dpdy = differential.position.dpdy;
    m_dpdx_dir = ray_detail::normalize_or_zero(m_dpdx);
    m_dpdy_dir = ray_detail::normalize_or_zero(m_dpdy);
    m_eta = eta;
}

RUzuzVec3<double> RayGeneratorRefraction::local_to_global(const RUzuzVec3<double>& v) const
{
    return m_tangent * v.x + m_bitangent * v.y + m_normal * v.z;
}

RUzuzVec3<double> RayGeneratorRefraction::global_to_local(const RUzuzVec3<double>& v) const
{
    return RUzuzVec3<double>(v.dot(m_tangent), v.dot(m_bitangent), v.dot(m_normal));
}

void RayGeneratorRefraction::compute_local_normal(const RUzuzVec2<double>& sample, RUzuzVec3<double>& local_normal,
                                                  double& spread) const
{
    const ray_scatter::Exponents e = {m_exponent_u, m_exponent_v, m_exponent_ratio, m_exponent_max};
    ray_scatter::compute_local_normal(e, sample, local_normal, spread);
}

bool RayGeneratorRefraction::bend(const RUzuzVec3<double>& h, RUzuzVec3<double>& direction) const
{
    const RUzuzVec3<double>& d = m_incoming_ray.get_direction();
    const double c = d.dot(h);
    // For unit d and h, k is the squared sine of the refracted angle by Snell's law. With eta =
    // 1.5, c = -0.8 gives 0.36 * 2.25 = 0.81 and the ray passes; c = -0.6 gives 0.64 * 2.25 = 1.44
    // and it is mirrored.
    const double k = (1.0 - c * c) * eta_squared();
    // Equality counts as mirrored as well. A bent direction therefore has a nonzero dot product
    // with a unit h, and create_refraction_ray divides by exactly that value.
    if (k >= 1.0) {
        direction = ray_scatter::reflect(d, h);
        return true;
    }
    const double eta = static_cast<double>(m_eta);
    // The tangential part of d is scaled by eta and the component along h is set to -sqrt(1 - k).
    // For eta = 1.5 and c = -0.8, h is weighted by 1.2 - 0.436 = 0.764. For eta = 1 and negative c
    // the weight is 0 and d goes straight on.
    direction = d * eta + h * (-(eta * c) - std::sqrt(1.0 - k));
    return false;
}

void RayGeneratorRefraction::create_ray(const bool& mirrored, const RUzuzVec3<double>& direction,
                                        const RUzuzVec3<double>& microfacet_normal, const double& spread,
                                        RUzuzRay& ray) const
{
    // The flag has to come from the same bend call as the direction, since the refraction
    // differentials do not describe a mirrored ray.
    if (mirrored) create_reflection_ray(direction, microfacet_normal, spread, ray);
    else create_refraction_ray(direction, microfacet_normal, spread, ray);
}

void RayGeneratorRefraction::create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    RUzuzVec3<double> local;
    double spread;
    compute_local_normal(sample, local, spread);
    RUzuzVec3<double> h = local_to_global(local);
    RUzuzVec3<double> direction;
    bool mirrored = bend(h, direction);
    // The normal has to face the incoming ray and the direction has to end up beyond the surface.
    // A mirrored direction that stays on the incoming side fails as well, so reflection at the
    // first normal also leads to the second attempt.
    if (!(m_incoming_ray.get_direction().dot(h) < 0.0 && direction.dot(m_surface_normal) < 0.0)) {
        // Half a turn about the frame normal leaves the squared azimuth terms unchanged, so the
        // spread is reused. The second result is accepted untested, and bend must run again
        // because the new normal may change the mirrored flag.
        h = local_to_global(RUzuzVec3<double>(-local.x, -local.y, local.z));
        mirrored = bend(h, direction);
    }
    create_ray(mirrored, direction, h, spread, ray);
}

void RayGeneratorRefraction::compute_ray(const RUzuzVec3<double>& microfacet_normal, RUzuzRay& ray) const
{
    const ray_scatter::Exponents e = {m_exponent_u, m_exponent_v, m_exponent_ratio, m_exponent_max};
    // The local components tell how the normal's tilt divides between the two exponents; the
    // argument is expected to be of unit length.
    const double spread = ray_scatter::compute_normal_spread(e, global_to_local(microfacet_normal));
    RUzuzVec3<double> direction;
    const bool mirrored = bend(microfacet_normal, direction);
    create_ray(mirrored, direction, microfacet_normal, spread, ray);
}

void RayGeneratorRefraction::create_reflection_ray(const RUzuzVec3<double>& direction,
                                                   const RUzuzVec3<double>& microfacet_normal, const double& spread,
                                                   RUzuzRay& ray) const
{
    const ray_scatter::Surface surface = {m_incoming_ray, m_position, m_dpdx, m_dpdy};
    ray_scatter::create_reflection_ray(surface, direction, microfacet_normal, m_dpdx_dir * spread,
                                       m_dpdy_dir * spread, RUzuzRay::TYPE_REFRACTION, ray);
}

void RayGeneratorRefraction::create_refraction_ray(const RUzuzVec3<double>& t, const RUzuzVec3<double>& h,
                                                   const double& spread, RUzuzRay& ray) const
{
    const ray_scatter::Surface surface = {m_incoming_ray, m_position, m_dpdx, m_dpdy};
    // On false the ray is already finished with its differentials reset, and there are no incoming
    // ones to carry over.
    if (!ray_scatter::start_ray(surface, t, RUzuzRay::TYPE_REFRACTION, ray)) return;
    const RUzuzVec3<double>& d = m_incoming_ray.get_direction();
    const RUzuzRayDifferential& in = m_incoming_ray.get_differentials();
    const double eta = static_cast<double>(m_eta);
    const double eta2 = eta_squared();
    const RUzuzVec3<double> dn_x = m_dpdx_dir * spread;
    const RUzuzVec3<double> dn_y = m_dpdy_dir * spread;
    const RUzuzVec3<double> dd_x = in.rx_direction - d;
    const RUzuzVec3<double> dd_y = in.ry_direction - d;
    // Product rule for the change of d dot h over one x step: one term for the tilting normal, one
    // for the neighbouring incoming direction.
    const double ddn_x = d.dot(dn_x) + h.dot(dd_x);
    const double ddn_y = d.dot(dn_y) + h.dot(dd_y);
    const double dh = d.dot(h);
    const double th = t.dot(h);
    // mu is the weight of h in t = eta * d - mu * h, and f is the derivative of mu with respect to
    // d dot h. With eta = 1.5, dh = -0.8 and th = -0.436, mu is about -0.764 and f about -2.63.
    const double mu = eta * dh - th;
    const double f = eta - eta2 * dh / th;
    RUzuzRayDifferential out;
    out.rx_origin = m_position + m_dpdx;
    // This is t plus the first-order change of eta * d - mu * h. For eta = 1 and an unbent ray, mu
    // and f are both 0, so the incoming offset dd_x passes through unchanged.
    out.rx_direction = t + dd_x * eta - dn_x * mu - h * (f * ddn_x);
    out.ry_origin = m_position + m_dpdy;
    out.ry_direction = t + dd_y * eta - dn_y * mu - h * (f * ddn_y);
    ray.set_differentials(out);
    ray.reset_depth_of_field();
}

unsigned int RayGeneratorRefraction::get_rays_callback(const G& g, const RUzuzVec2<double>* samples,
                                                       const unsigned int& count, RUzuzRay* rays,
                                                       unsigned int* sample_indices, double* values)
{
    for (unsigned int i = 0; i < count; ++i) {
        // Each sample gives exactly one ray, bent or mirrored, so indices map one to one and count
        // is returned as it came.
        sample_indices[i] = i;
        g.create_ray(samples[i], rays[i]);
    }
    ray_detail::fill_unit_values(values, count);
    return count;
}
