// The ray construction shared by the light-shape generators (disk, square,
// line, point).
#pragma once

#include "qd_rays/private/ray_generator_common.h"

namespace ray_light {

// 1 - f with f clamped to [0, 1]; a not-a-number factor gives 0.
inline double differential_factor(const double& f)
{
    const double c = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
    const double r = 1.0 - c;
    return r > 0.0 ? r : 0.0;
}

// The differential offsets along the transform's first two columns, spanning
// 1 - f of extent; false (and the axes untouched) when neither is positive.
inline bool differential_axes(const RUzuzMatrix4x4<double>& transform, const double& extent, const double& fx,
                              const double& fy, RUzuzVec3<double>& axis_dx, RUzuzVec3<double>& axis_dy)
{
    const double f_x = differential_factor(fx);
    const double f_y = differential_factor(fy);
    if (!(f_x > 0.0) && !(f_y > 0.0)) return false;
    const RUzuzVec3<double> column_x(transform.m[0][0], transform.m[1][0], transform.m[2][0]);
    const RUzuzVec3<double> column_y(transform.m[0][1], transform.m[1][1], transform.m[2][1]);
    axis_dx = column_x * (f_x * extent);
    axis_dy = column_y * (f_y * extent);
    return true;
}

// The ray from origin along w (to the target), with differentials whose
// origins are the ray's and whose directions are dir_x and dir_y normalised
// (the spot terms follow from them), or without differentials and a zero
// spot. Returns the distance to the target.
inline double aim_light_ray(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& w, const RUzuzRay::Type& type,
                            const double& time, const bool& has_differentials, const RUzuzVec3<double>& dir_x,
                            const RUzuzVec3<double>& dir_y, RUzuzRay& ray)
{
    const double distance = ray_detail::aim_ray(origin, w, type, time, ray);
    if (has_differentials) {
        RUzuzRayDifferential differentials;
        differentials.rx_origin = origin;
        differentials.rx_direction = ray_detail::normalize_or_zero(dir_x);
        differentials.ry_origin = origin;
        differentials.ry_direction = ray_detail::normalize_or_zero(dir_y);
        ray.set_differentials(differentials);
    } else {
        ray.reset_differentials(0.0, 0.0);
    }
    return distance;
}

// Line mode: from the line ray's point at t to the target, no differentials,
// the line ray's spot grown to t. Returns the distance.
inline double line_ray(const RUzuzRay& line, const double& t, const RUzuzVec3<double>& target,
                       const RUzuzRay::Type& type, const double& time, RUzuzRay& ray)
{
    const RUzuzVec3<double> origin = line.compute_position(t);
    const double distance = ray_detail::aim_ray(origin, target - origin, type, time, ray);
    ray.reset_differentials(line.compute_spot_size(t), 0.0);
    return distance;
}

// The batch callbacks of the shape lights (disk, square): they differ only in
// the shape's target, so one template serves both.
template <class G>
struct ShapeBatches {
    static unsigned int rays(const G& g, const RUzuzVec2<double>* samples, const unsigned int& count, RUzuzRay* rays,
                             unsigned int* sample_indices, double* values)
    {
        return ray_detail::fill_rays(count, rays, sample_indices, values, [&](unsigned int i, RUzuzRay& ray, double& d) {
            g.create_sample_ray(samples[i], ray, d);
        });
    }
    static unsigned int rays_discard(const G& g, const RUzuzVec2<double>* samples, const unsigned int& count,
                                     RUzuzRay* rays, unsigned int* sample_indices, double* values)
    {
        return ray_detail::fill_rays_discard(
            count, rays, sample_indices, values,
            [&](unsigned int i, RUzuzRay& ray, double& d) { return g.create_ray_discard(samples[i], ray, d); });
    }
    static unsigned int line(const G& g, const RUzuzVec2<double>* samples, const unsigned int& count, RUzuzRay* rays,
                             unsigned int* sample_indices, double* values)
    {
        return ray_detail::fill_rays(g.m_line_params.limit(count), rays, sample_indices, values,
                                     [&](unsigned int i, RUzuzRay& ray, double& d) {
                                         g.create_ray_line(i, samples[i], ray, d);
                                     });
    }
    static unsigned int line_discard(const G& g, const RUzuzVec2<double>* samples, const unsigned int& count,
                                     RUzuzRay* rays, unsigned int* sample_indices, double* values)
    {
        return ray_detail::fill_rays_discard(g.m_line_params.limit(count), rays, sample_indices, values,
                                             [&](unsigned int i, RUzuzRay& ray, double& d) {
                                                 return g.create_ray_line_discard(i, samples[i], ray, d);
                                             });
    }
};

} // namespace ray_light
