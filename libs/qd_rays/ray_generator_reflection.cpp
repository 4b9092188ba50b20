/*
 * Turns two-dimensional samples into mirrored rays that leave one shading point. An init call
 * stores the incoming ray, the local frame, the exponents and the footprint derivatives; the const
 * methods only read them, so an init has to come before rays are requested. For a batch, a static
 * callback walks the samples, sample_direction picks a microfacet normal with its mirrored
 * direction, and create_ray or create_ray_dn passes both to ray_scatter, which fills the ray.
 * Those two builders differ only in how they estimate the normal's change across the footprint:
 * from position derivatives or from the normal's own derivatives.
 */
#include "qd_rays/ray_generator_reflection.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/private/ray_generator_scatter.h"

typedef RayGeneratorReflection G;

// The callback for differential rays is not set here. It arrives with set_normal_derivatives,
// because create_ray_dn needs the normal and uv derivatives stored there.
RayGeneratorReflection::RayGeneratorReflection() : RayGenerator(&rays_adapter<G, &G::get_rays_callback>, nullptr) {}

void RayGeneratorReflection::set_up(const RUzuzRay& incoming, const RUzuzVec3<double>& position,
                                    const GeometryDifferential& differential, const float& exponent_u,
                                    const float& exponent_v)
{
    // Ratio and max are derived from the exponents after negatives are raised to 0, so the four
    // members have to be replaced together. Inputs 3 and -2 give u = 3, v = 0, ratio = sqrt(4 / 1)
    // = 2 and max = 3.
    const ray_scatter::Exponents e = ray_scatter::make_exponents(exponent_u, exponent_v);
    m_exponent_u = e.u;
    m_exponent_v = e.v;
    m_exponent_ratio = e.ratio;
    m_exponent_max = e.max;
    m_incoming_ray = incoming;
    m_position = position;
    m_dpdx = differential.position.dpdx;
    m_dpdy = differential.position.dpdy;
    // The normalised copies are scaled by the spread to stand for the normal's change, while the
    // full-length m_dpdx and m_dpdy are still needed as offsets to the neighbouring ray origins.
    m_dpdx_dir = ray_detail::normalize_or_zero(m_dpdx);
    m_dpdy_dir = ray_detail::normalize_or_zero(m_dpdy);
}

void RayGeneratorReflection::set_normal_derivatives(const GeometryDifferential& differential,
                                                    const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv)
{
    m_dndu = dndu;
    m_dndv = dndv;
    m_duvdx = differential.duvdx;
    m_duvdy = differential.duvdy;
    // The callback depends on the four members assigned above, so it is installed together with
    // them and not by a plain init.
    set_rays_dn_callback(&rays_dn_adapter<G, &G::get_rays_dn_callback>);
}

void RayGeneratorReflection::init(const RUzuzRay& incoming, const RUzuzVec3<double>& position,
                                  const RUzuzMatrix3x3<double>& frame, const RUzuzVec3<double>& surface_normal,
                                  const GeometryDifferential& differential, const float& exponent_u,
                                  const float& exponent_v, const RUzuzVec2<float>& anisotropy, const float&,
                                  const float&)
{
    set_up(incoming, position, differential, exponent_u, exponent_v);
    RUzuzVec3<double> x, y;
    // This call also fills m_normal, which the cross product for the bitangent reads, so it has to
    // come first.
    ray_detail::frame_from_matrix(frame, x, y, m_normal);
    // The pair turns the tangent within the x, y plane: (1, 0) selects x and (0, 1) selects y. It
    // is not normalised here, so a pair of another length than 1 scales the tangent and the
    // bitangent alike.
    m_tangent = x * static_cast<double>(anisotropy.x) + y * static_cast<double>(anisotropy.y);
    m_bitangent = m_normal.cross(m_tangent);
    m_surface_normal = surface_normal;
}

void RayGeneratorReflection::init_dn(const RUzuzRay& incoming, const RUzuzVec3<double>& position,
                                     const RUzuzMatrix3x3<double>& frame, const RUzuzVec3<double>& surface_normal,
                                     const GeometryDifferential& differential, const float& exponent_u,
                                     const float& exponent_v, const RUzuzVec2<float>& anisotropy, const float& a,
                                     const float& b, const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv)
{
    init(incoming, position, frame, surface_normal, differential, exponent_u, exponent_v, anisotropy, a, b);
    set_normal_derivatives(differential, dndu, dndv);
}

void RayGeneratorReflection::init_dn_anisotropy(const RUzuzRay& incoming, const RUzuzVec3<double>& position,
                                                const RUzuzVec3<double>& bitangent, const RUzuzVec3<double>& tangent,
                                                const RUzuzVec3<double>& normal,
                                                const GeometryDifferential& differential, const float& exponent_u,
                                                const float& exponent_v, const float&, const float&,
                                                const RUzuzVec3<double>& dndu, const RUzuzVec3<double>& dndv)
{
    set_up(incoming, position, differential, exponent_u, exponent_v);
    m_tangent = tangent;
    m_bitangent = bitangent;
    m_normal = normal;
    // With no separate surface normal passed in, the side test in sample_direction runs against
    // the shading normal itself.
    m_surface_normal = normal;
    set_normal_derivatives(differential, dndu, dndv);
}

RUzuzVec3<double> RayGeneratorReflection::local_to_global(const RUzuzVec3<double>& v) const
{
    return m_tangent * v.x + m_bitangent * v.y + m_normal * v.z;
}

RUzuzVec3<double> RayGeneratorReflection::global_to_local(const RUzuzVec3<double>& v) const
{
    // Dot products undo local_to_global only while the three axes are orthonormal; a scaled or
    // skewed frame does not survive the round trip.
    return RUzuzVec3<double>(v.dot(m_tangent), v.dot(m_bitangent), v.dot(m_normal));
}

void RayGeneratorReflection::compute_local_normal(const RUzuzVec2<double>& sample, RUzuzVec3<double>& local_normal,
                                                  double& spread) const
{
    // Braced initialisation fills members in declaration order, so these values have to follow the
    // order in which Exponents declares them.
    const ray_scatter::Exponents e = {m_exponent_u, m_exponent_v, m_exponent_ratio, m_exponent_max};
    ray_scatter::compute_local_normal(e, sample, local_normal, spread);
}

void RayGeneratorReflection::sample_direction(const RUzuzVec2<double>& sample, RUzuzVec3<double>& direction,
                                              RUzuzVec3<double>& microfacet_normal, double& spread) const
{
    RUzuzVec3<double> local;
    compute_local_normal(sample, local, spread);
    const RUzuzVec3<double>& d = m_incoming_ray.get_direction();
    microfacet_normal = local_to_global(local);
    direction = ray_scatter::reflect(d, microfacet_normal);
    // The first candidate is kept when the normal faces the incoming ray and the mirrored
    // direction leaves on the surface normal's side. Both comparisons are strict, so a direction
    // lying exactly in the surface plane is turned down.
    if (d.dot(microfacet_normal) < 0.0 && direction.dot(m_surface_normal) > 0.0) return;
    // Negating x and y turns the normal by 180 degrees about the frame normal: (0.6, 0, 0.8)
    // becomes (-0.6, 0, 0.8). The spread still applies, because its exponent depends on the
    // squared cosine and sine of the azimuth. This candidate is not tested again, so each sample
    // yields a ray but its side is not guaranteed.
    microfacet_normal = local_to_global(RUzuzVec3<double>(-local.x, -local.y, local.z));
    direction = ray_scatter::reflect(d, microfacet_normal);
}

void RayGeneratorReflection::create_ray(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& microfacet_normal,
                                        const double& spread, RUzuzRay& ray) const
{
    const ray_scatter::Surface surface = {m_incoming_ray, m_position, m_dpdx, m_dpdy};
    // The normal is taken to tilt along the footprint edge by the amount of the spread: an edge
    // along x with a spread of 0.5 gives a change of (0.5, 0, 0), however long the edge is.
    ray_scatter::create_reflection_ray(surface, direction, microfacet_normal, m_dpdx_dir * spread,
                                       m_dpdy_dir * spread, RUzuzRay::TYPE_REFLECTION, ray);
}

void RayGeneratorReflection::create_ray_dn(const RUzuzVec3<double>& direction,
                                           const RUzuzVec3<double>& microfacet_normal, const double& spread,
                                           RUzuzRay& ray) const
{
    const ray_scatter::Surface surface = {m_incoming_ray, m_position, m_dpdx, m_dpdy};
    // The chain rule turns changes per u and v into a change per x step. Normalising then keeps
    // only its direction, and the spread sets the size: dndu (0.2, 0, 0), zero dndv, duvdx (0.5,
    // 0) and spread 0.3 give (0.1, 0, 0) first and (0.3, 0, 0) in the end.
    const RUzuzVec3<double> dn_x = ray_detail::normalize_or_zero(m_dndu * m_duvdx.x + m_dndv * m_duvdx.y) * spread;
    const RUzuzVec3<double> dn_y = ray_detail::normalize_or_zero(m_dndu * m_duvdy.x + m_dndv * m_duvdy.y) * spread;
    ray_scatter::create_reflection_ray(surface, direction, microfacet_normal, dn_x, dn_y, RUzuzRay::TYPE_REFLECTION,
                                       ray);
}

void RayGeneratorReflection::create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    RUzuzVec3<double> r, h;
    double spread;
    sample_direction(sample, r, h, spread);
    create_ray(r, h, spread, ray);
}

void RayGeneratorReflection::create_ray_dn(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    RUzuzVec3<double> r, h;
    double spread;
    sample_direction(sample, r, h, spread);
    create_ray_dn(r, h, spread, ray);
}

void RayGeneratorReflection::compute_ray(const RUzuzVec3<double>& microfacet_normal, RUzuzRay& ray) const
{
    const ray_scatter::Exponents e = {m_exponent_u, m_exponent_v, m_exponent_ratio, m_exponent_max};
    // The exponents belong to the tangent and bitangent axes, so the global normal is brought into
    // the local frame first. The spread formula relies on unit length, and nothing here normalises
    // the argument.
    const double spread = ray_scatter::compute_normal_spread(e, global_to_local(microfacet_normal));
    create_ray(ray_scatter::reflect(m_incoming_ray.get_direction(), microfacet_normal), microfacet_normal, spread, ray);
}

void RayGeneratorReflection::compute_ray_dn(const RUzuzVec3<double>& microfacet_normal, RUzuzRay& ray) const
{
    const ray_scatter::Exponents e = {m_exponent_u, m_exponent_v, m_exponent_ratio, m_exponent_max};
    const double spread = ray_scatter::compute_normal_spread(e, global_to_local(microfacet_normal));
    create_ray_dn(ray_scatter::reflect(m_incoming_ray.get_direction(), microfacet_normal), microfacet_normal, spread,
                  ray);
}

unsigned int RayGeneratorReflection::get_rays_callback(const G& g, const RUzuzVec2<double>* samples,
                                                       const unsigned int& count, RUzuzRay* rays,
                                                       unsigned int* sample_indices, double* values)
{
    for (unsigned int i = 0; i < count; ++i) {
        // No sample is dropped, so the index map is the identity and the returned number equals
        // count; the output arrays need room for that many entries.
        sample_indices[i] = i;
        g.create_ray(samples[i], rays[i]);
    }
    ray_detail::fill_unit_values(values, count);
    return count;
}

unsigned int RayGeneratorReflection::get_rays_dn_callback(const G& g, const RUzuzVec2<double>* samples,
                                                          const unsigned int& count, RUzuzRay* rays)
{
    // Directions come from the same sample_direction as in get_rays_callback, so equal samples
    // give equal directions and only the differentials differ.
    for (unsigned int i = 0; i < count; ++i) g.create_ray_dn(samples[i], rays[i]);
    return count;
}
