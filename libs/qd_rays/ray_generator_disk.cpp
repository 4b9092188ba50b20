#include "qd_rays/ray_generator_disk.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/private/ray_generator_light.h"
#include "qd_rays/ray_direction_mappings.h"

typedef RayGeneratorDisk G;

RayGeneratorDisk::RayGeneratorDisk(const RUzuzRay::Type& type, const double& time)
    : RayGenerator(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays>, &frustum_adapter<G, &G::get_frustum_callback>),
      m_ray_type(type), m_ray_time(time)
{
}

void RayGeneratorDisk::init(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform,
                            const double& radius, const double& fx, const double& fy)
{
    set_callbacks(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays>, &frustum_adapter<G, &G::get_frustum_callback>);
    m_position = position;
    m_transform = transform;
    m_radius = radius;
    m_has_differentials = ray_light::differential_axes(transform, 2.0 * radius, fx, fy, m_axis_dx, m_axis_dy);
}

void RayGeneratorDisk::init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params,
                            const RUzuzMatrix4x4<double>& transform, const double& radius, const double&,
                            const double&)
{
    set_callbacks(&rays_adapter<G, &ray_light::ShapeBatches<G>::line>, nullptr);
    m_line_ray = line_ray;
    m_line_params = params;
    m_transform = transform;
    m_radius = radius;
}

void RayGeneratorDisk::discard_clipped_samples(const RUzuzVec3<double>& normal)
{
    m_clip_normal = normal;
    if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::rays>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays_discard>);
    else if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::line>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::line_discard>);
}

void RayGeneratorDisk::disable_clipping()
{
    if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::rays_discard>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays>);
    else if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::line_discard>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::line>);
}

RUzuzVec3<double> RayGeneratorDisk::target(const RUzuzVec2<double>& sample) const
{
    return m_transform.transform_point(concentric_disk_point(sample.x, sample.y) * m_radius);
}

void RayGeneratorDisk::create_ray(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& to_target, RUzuzRay& ray,
                                  double& distance) const
{
    distance = ray_light::aim_light_ray(origin, to_target, m_ray_type, m_ray_time, m_has_differentials,
                                        to_target + m_axis_dx, to_target + m_axis_dy, ray);
}

void RayGeneratorDisk::create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const
{
    create_ray(m_position, target(sample) - m_position, ray, distance);
}

unsigned int RayGeneratorDisk::create_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                                  double& distance) const
{
    const RUzuzVec3<double> w = target(sample) - m_position;
    if (!(w.dot(m_clip_normal) > 0.0)) return 0;
    create_ray(m_position, w, ray, distance);
    return 1;
}

void RayGeneratorDisk::create_ray_line(const unsigned int& index, const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                       double& distance) const
{
    distance = ray_light::line_ray(m_line_ray, m_line_params[index], target(sample), m_ray_type, m_ray_time, ray);
}

unsigned int RayGeneratorDisk::create_ray_line_discard(const unsigned int& index, const RUzuzVec2<double>& sample,
                                                       RUzuzRay& ray, double& distance) const
{
    const double t = m_line_params[index];
    const RUzuzVec3<double> q = target(sample);
    if (!((q - m_line_ray.compute_position(t)).dot(m_clip_normal) > 0.0)) return 0;
    distance = ray_light::line_ray(m_line_ray, t, q, m_ray_type, m_ray_time, ray);
    return 1;
}

bool RayGeneratorDisk::get_frustum_callback(const G& g, const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                                            RUzuzFrustum& frustum)
{
    const RUzuzMatrix4x4<double>& m = g.m_transform;
    ray_detail::curved_corner_frustum(
        g.m_position, a, b, RUzuzVec3<double>(m.m[0][2], m.m[1][2], m.m[2][2]),
        [&](const RUzuzVec2<double>& s) { return g.target(s); }, frustum);
    return true;
}
