/*
 * Turns batches of 2D samples into rays that end on a segment, either from one stored position or
 * from points along a stored ray. An init stores the geometry and installs a pair of static
 * callbacks; clipping later swaps only the ray callback. Each batch callback hands a per-sample
 * lambda to a shared fill helper, and the lambda calls the matching create function on the
 * generator. These all find their end point through target(), so both modes and the clipped
 * variant hit the same point for the same sample.
 */
#include "qd_rays/ray_generator_line.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/private/ray_generator_light.h"

typedef RayGeneratorLine G;

RayGeneratorLine::RayGeneratorLine(const RUzuzRay::Type& type, const double& time)
    : RayGenerator(nullptr, nullptr), m_ray_type(type), m_ray_time(time)
{
}

void RayGeneratorLine::init(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform,
                            const double& fx)
{
    // Installing the unclipped callback here means that an init also ends any clipping set before
    // it, so discard_clipped_samples has to follow the init it applies to.
    set_callbacks(&rays_adapter<G, &G::get_rays_callback>, &frustum_adapter<G, &G::get_frustum_callback>);
    m_position = position;
    m_transform = transform;
    const double f = ray_light::differential_factor(fx);
    m_has_differentials = f > 0.0;
    // Column 0 of the matrix is the whole segment as a world vector, so the scaled axis is a world
    // offset too. With a column of length 4 and fx = 0.25 the factor is 0.75 and the axis has
    // length 3.
    if (m_has_differentials)
        m_axis_dx = RUzuzVec3<double>(transform.m[0][0], transform.m[1][0], transform.m[2][0]) * f;
}

void RayGeneratorLine::init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params,
                            const RUzuzMatrix4x4<double>& transform, const double&)
{
    // The null frustum callback replaces the one from an earlier sample-mode init, whose single
    // origin does not describe rays that start all along a line.
    set_callbacks(&rays_adapter<G, &G::get_rays_line_callback>, nullptr);
    m_line_ray = line_ray;
    m_line_params = params;
    m_transform = transform;
}

void RayGeneratorLine::discard_clipped_samples(const RUzuzVec3<double>& normal)
{
    m_clip_normal = normal;
    set_rays_callback(&rays_adapter<G, &G::get_rays_discard_callback>);
}

void RayGeneratorLine::disable_clipping() { set_rays_callback(&rays_adapter<G, &G::get_rays_callback>); }

RUzuzVec3<double> RayGeneratorLine::target(const RUzuzVec2<double>& sample) const
{
    // Moves the sample from [0, 1] to the centred local range: 0.25 becomes -0.25, which on a
    // segment of length 4 lies 1 unit before its centre, the translation in column 3.
    const double x = sample.x - 0.5;
    return RUzuzVec3<double>(m_transform.m[0][0], m_transform.m[1][0], m_transform.m[2][0]) * x +
           RUzuzVec3<double>(m_transform.m[0][3], m_transform.m[1][3], m_transform.m[2][3]);
}

void RayGeneratorLine::create_ray(const RUzuzVec3<double>& to_target, RUzuzRay& ray, double& distance) const
{
    distance = ray_light::aim_light_ray(m_position, to_target, m_ray_type, m_ray_time, m_has_differentials,
                                        to_target + m_axis_dx, to_target + m_axis_dx.cross(to_target), ray);
}

void RayGeneratorLine::create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const
{
    create_ray(target(sample) - m_position, ray, distance);
}

unsigned int RayGeneratorLine::create_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                                  double& distance) const
{
    const RUzuzVec3<double> w = target(sample) - m_position;
    // The vector w starts at the position, so the clipping plane passes through it. The negated
    // test also drops targets lying exactly in the plane and results that are not a number; ray
    // and distance then stay untouched.
    if (!(w.dot(m_clip_normal) > 0.0)) return 0;
    create_ray(w, ray, distance);
    return 1;
}

void RayGeneratorLine::create_ray_line(const unsigned int& index, const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                       double& distance) const
{
    distance = ray_light::line_ray(m_line_ray, m_line_params[index], target(sample), m_ray_type, m_ray_time, ray);
}

unsigned int RayGeneratorLine::get_rays_callback(const G& g, const RUzuzVec2<double>* samples,
                                                 const unsigned int& count, RUzuzRay* rays,
                                                 unsigned int* sample_indices, double* values)
{
    return ray_detail::fill_rays(count, rays, sample_indices, values,
                                 [&](unsigned int i, RUzuzRay& ray, double& d) { g.create_ray(samples[i], ray, d); });
}

unsigned int RayGeneratorLine::get_rays_discard_callback(const G& g, const RUzuzVec2<double>* samples,
                                                         const unsigned int& count, RUzuzRay* rays,
                                                         unsigned int* sample_indices, double* values)
{
    return ray_detail::fill_rays_discard(
        count, rays, sample_indices, values,
        [&](unsigned int i, RUzuzRay& ray, double& d) { return g.create_ray_discard(samples[i], ray, d); });
}

unsigned int RayGeneratorLine::get_rays_line_callback(const G& g, const RUzuzVec2<double>* samples,
                                                      const unsigned int& count, RUzuzRay* rays,
                                                      unsigned int* sample_indices, double* values)
{
    // The index i selects both the sample and the line parameter, so the count has to be capped
    // before the loop or create_ray_line would index past the parameters.
    return ray_detail::fill_rays(g.m_line_params.limit(count), rays, sample_indices, values,
                                 [&](unsigned int i, RUzuzRay& ray, double& d) {
                                     g.create_ray_line(i, samples[i], ray, d);
                                 });
}

bool RayGeneratorLine::get_frustum_callback(const G& g, const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                                            RUzuzFrustum& frustum)
{
    // The piece of the segment between a.x and b.x, widened by 0.01 local
    // units each side along the local y axis; a.y and b.y are not used.
    const RUzuzMatrix4x4<double>& m = g.m_transform;
    // The corners run round the rectangle, not across it. For a.x = 0.25 and b.x = 0.75 they span
    // -0.25 to 0.25 in local x. Without the widening in y they would fall together in pairs and
    // leave no area to span side planes.
    const RUzuzVec3<double> corners[4] = {m.transform_point(RUzuzVec3<double>(a.x - 0.5, -0.01, 0.0)),
                                          m.transform_point(RUzuzVec3<double>(b.x - 0.5, -0.01, 0.0)),
                                          m.transform_point(RUzuzVec3<double>(b.x - 0.5, 0.01, 0.0)),
                                          m.transform_point(RUzuzVec3<double>(a.x - 0.5, 0.01, 0.0))};
    ray_detail::corner_frustum(g.m_position, corners, frustum);
    return true;
}
