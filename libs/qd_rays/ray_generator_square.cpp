#include "qd_rays/ray_generator_square.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/private/ray_generator_light.h"

typedef RayGeneratorSquare G;

RayGeneratorSquare::RayGeneratorSquare(const RUzuzRay::Type& type, const double& time)
    : RayGenerator(nullptr, nullptr), m_ray_type(type), m_ray_time(time)
{
}

void RayGeneratorSquare::init(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform,
                            const double& size, const double& fx, const double& fy)
{
    set_callbacks(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays>, &frustum_adapter<G, &G::get_frustum_callback>);
    m_position = position;
    m_transform = transform;
    m_size = size;
    m_has_differentials = ray_light::differential_axes(transform, size, fx, fy, m_axis_dx, m_axis_dy);
}

void RayGeneratorSquare::init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params,
                            const RUzuzMatrix4x4<double>& transform, const double& size, const double&,
                            const double&)
{
    set_callbacks(&rays_adapter<G, &ray_light::ShapeBatches<G>::line>, nullptr);
    m_line_ray = line_ray;
    m_line_params = params;
    m_transform = transform;
    m_size = size;
}

void RayGeneratorSquare::discard_clipped_samples(const RUzuzVec3<double>& normal)
{
    m_clip_normal = normal;
    if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::rays>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays_discard>);
    else if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::line>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::line_discard>);
}

void RayGeneratorSquare::disable_clipping()
{
    if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::rays_discard>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays>);
    else if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::line_discard>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::line>);
}

RUzuzVec3<double> RayGeneratorSquare::target(const RUzuzVec2<double>& sample) const
{
    return m_transform.transform_point(RUzuzVec3<double>(m_size * (sample.x - 0.5), m_size * (sample.y - 0.5), 0.0));
}

void RayGeneratorSquare::create_ray(const RUzuzVec3<double>& to_target, RUzuzRay& ray, double& distance) const
{
    distance = ray_light::aim_light_ray(m_position, to_target, m_ray_type, m_ray_time, m_has_differentials,
                                        to_target + m_axis_dx, to_target + m_axis_dy, ray);
}

void RayGeneratorSquare::create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const
{
    create_ray(target(sample) - m_position, ray, distance);
}

unsigned int RayGeneratorSquare::create_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                                  double& distance) const
{
    const RUzuzVec3<double> w = target(sample) - m_position;
    if (!(w.dot(m_clip_normal) > 0.0)) return 0;
    create_ray(w, ray, distance);
    return 1;
}

void RayGeneratorSquare::create_ray_line(const unsigned int& index, const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                       double& distance) const
{
    distance = ray_light::line_ray(m_line_ray, m_line_params[index], target(sample), m_ray_type, m_ray_time, ray);
}

unsigned int RayGeneratorSquare::create_ray_line_discard(const unsigned int& index, const RUzuzVec2<double>& sample,
                                                       RUzuzRay& ray, double& distance) const
{
    const double t = m_line_params[index];
    const RUzuzVec3<double> q = target(sample);
    if (!((q - m_line_ray.compute_position(t)).dot(m_clip_normal) > 0.0)) return 0;
    distance = ray_light::line_ray(m_line_ray, t, q, m_ray_type, m_ray_time, ray);
    return 1;
}

bool RayGeneratorSquare::get_frustum_callback(const G& g, const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                                            RUzuzFrustum& frustum)
{
    RUzuzVec2<double> s[4];
    ray_detail::rectangle_corners(a, b, s);
    const RUzuzVec3<double> corners[4] = {g.target(s[0]), g.target(s[1]), g.target(s[2]), g.target(s[3])};
    ray_detail::corner_frustum(g.m_position, corners, frustum);
    return true;
}
