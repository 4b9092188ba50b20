// The members of RayGeneratorArea, instantiated once per shape in the
// shape's own source.
#pragma once

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/private/ray_generator_light.h"
#include "qd_rays/ray_generator_area.h"

// Selects the unclipped sample batch and the shape's frustum callback, so calling it again also
// ends clipping. The differential axes are used by aim only when m_has_differentials is set.
template <class G>
void RayGeneratorArea<G>::init_samples(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform,
                                       const double& extent, const double& fx, const double& fy)
{
    set_callbacks(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays>, &frustum_adapter<G, &G::get_frustum_callback>);
    m_position = position;
    m_transform = transform;
    m_has_differentials = ray_light::differential_axes(transform, extent, fx, fy, m_axis_dx, m_axis_dy);
}

// Here the origins lie along line_ray at the distances in params, so m_position is left unset and
// no frustum callback is given.
template <class G>
void RayGeneratorArea<G>::init_line(const RUzuzRay& line_ray, const CoreBasicArray<double>& params,
                                    const RUzuzMatrix4x4<double>& transform)
{
    set_callbacks(&rays_adapter<G, &ray_light::ShapeBatches<G>::line>, nullptr);
    m_line_ray = line_ray;
    m_line_params = params;
    m_transform = transform;
}

// Swaps the current batch for its clipping twin, so it must follow init_samples or init_line,
// which install the unclipped one. When clipping is already on, neither test matches and just the
// normal changes.
template <class G>
void RayGeneratorArea<G>::discard_clipped_samples(const RUzuzVec3<double>& normal)
{
    m_clip_normal = normal;
    if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::rays>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays_discard>);
    else if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::line>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::line_discard>);
}

// The reverse swap; m_clip_normal keeps its value, but the unclipped methods do not read it.
template <class G>
void RayGeneratorArea<G>::disable_clipping()
{
    if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::rays_discard>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays>);
    else if (RayGenerator::get_rays_callback() == &rays_adapter<G, &ray_light::ShapeBatches<G>::line_discard>)
        set_rays_callback(&rays_adapter<G, &ray_light::ShapeBatches<G>::line>);
}

// to_target must not be normalized, since its length becomes the distance. The two offset vectors
// start at the same origin and end at the target shifted by one axis each.
template <class G>
void RayGeneratorArea<G>::aim(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& to_target, RUzuzRay& ray,
                              double& distance) const
{
    distance = ray_light::aim_light_ray(origin, to_target, m_ray_type, m_ray_time, m_has_differentials,
                                        to_target + m_axis_dx, to_target + m_axis_dy, ray);
}

template <class G>
void RayGeneratorArea<G>::create_sample_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const
{
    aim(m_position, target(sample) - m_position, ray, distance);
}

// Returns 0 or 1, the amount by which a packing loop such as fill_rays_discard advances its
// cursor. With normal (0, 0, 1), w = (3, 0, -2) gives -2 and is dropped, leaving ray and distance
// untouched.
template <class G>
unsigned int RayGeneratorArea<G>::create_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                                     double& distance) const
{
    const RUzuzVec3<double> w = target(sample) - m_position;
    // Written as a negated test so that a NaN is dropped too, along with targets exactly in the
    // clip plane.
    if (!(w.dot(m_clip_normal) > 0.0)) return 0;
    aim(m_position, w, ray, distance);
    return 1;
}

// index picks the place on the line and sample the point on the shape; unlike aim, no differential
// offsets are passed on.
template <class G>
void RayGeneratorArea<G>::create_ray_line(const unsigned int& index, const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                          double& distance) const
{
    distance = ray_light::line_ray(m_line_ray, m_line_params[index], target(sample), m_ray_type, m_ray_time, ray);
}

// The clip test uses the vector from this ray's own origin at t, so one target can be kept for one
// index and dropped for another.
template <class G>
unsigned int RayGeneratorArea<G>::create_ray_line_discard(const unsigned int& index, const RUzuzVec2<double>& sample,
                                                          RUzuzRay& ray, double& distance) const
{
    const double t = m_line_params[index];
    const RUzuzVec3<double> q = target(sample);
    if (!((q - m_line_ray.compute_position(t)).dot(m_clip_normal) > 0.0)) return 0;
    distance = ray_light::line_ray(m_line_ray, t, q, m_ray_type, m_ray_time, ray);
    return 1;
}
