/*
 * Supplies what the shared area template needs for a disk: the mapping from a sample to a
 * world-space target, and the aiming of a ray at it. Both init overloads pass the position or line
 * to the base and then store the radius. Rays and frusta go through the same target mapping, so
 * they agree on the disk's size.
 */
#include "qd_rays/ray_generator_disk.h"

#include "qd_rays/private/ray_generator_area_impl.h"
#include "qd_rays/ray_direction_mappings.h"

typedef RayGeneratorDisk G;

template class RayGeneratorArea<RayGeneratorDisk>;

RayGeneratorDisk::RayGeneratorDisk(const RUzuzRay::Type& type, const double& time)
    : RayGeneratorArea(&rays_adapter<G, &ray_light::ShapeBatches<G>::rays>,
                       &frustum_adapter<G, &G::get_frustum_callback>, type, time)
{
}

void RayGeneratorDisk::init(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform,
                            const double& radius, const double& fx, const double& fy)
{
    // The base takes the full extent, so a radius of 3 is passed as 6.
    init_samples(position, transform, 2.0 * radius, fx, fy);
    m_radius = radius;
}

void RayGeneratorDisk::init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params,
                            const RUzuzMatrix4x4<double>& transform, const double& radius, const double&,
                            const double&)
{
    init_line(line_ray, params, transform);
    m_radius = radius;
}

RUzuzVec3<double> RayGeneratorDisk::target(const RUzuzVec2<double>& sample) const
{
    // The mapping yields a point of the unit disk, so the radius is applied in local space, before
    // the transform.
    return m_transform.transform_point(concentric_disk_point(sample.x, sample.y) * m_radius);
}

void RayGeneratorDisk::create_ray(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& to_target, RUzuzRay& ray,
                                  double& distance) const
{
    aim(origin, to_target, ray, distance);
}

bool RayGeneratorDisk::get_frustum_callback(const G& g, const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                                            RUzuzFrustum& frustum)
{
    const RUzuzMatrix4x4<double>& m = g.m_transform;
    // The matrix's third column is the disk's local z axis in world space.
    ray_detail::curved_corner_frustum(
        g.m_position, a, b, RUzuzVec3<double>(m.m[0][2], m.m[1][2], m.m[2][2]),
        [&](const RUzuzVec2<double>& s) { return g.target(s); }, frustum);
    return true;
}
