/*
 * Maps two sample coordinates to a point on a square light and aims rays at it from a stored
 * position. An init passes its data to the area base class and keeps the side length; until then
 * target yields the square's centre. The frustum goes through the same mapping as the samples.
 */
#include "qd_rays/ray_generator_square.h"

#include "qd_rays/private/ray_generator_area_impl.h"

typedef RayGeneratorSquare G;

// Satisfies the header's extern template declaration, which keeps including files from
// instantiating the base themselves.
template class RayGeneratorArea<RayGeneratorSquare>;

RayGeneratorSquare::RayGeneratorSquare(const RUzuzRay::Type& type, const double& time)
    : RayGeneratorArea(nullptr, nullptr, type, time)
{
}

void RayGeneratorSquare::init(const RUzuzVec3<double>& position, const RUzuzMatrix4x4<double>& transform,
                              const double& size, const double& fx, const double& fy)
{
    init_samples(position, transform, size, fx, fy);
    m_size = size;
}

void RayGeneratorSquare::init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params,
                              const RUzuzMatrix4x4<double>& transform, const double& size, const double&,
                              const double&)
{
    init_line(line_ray, params, transform);
    m_size = size;
}

RUzuzVec3<double> RayGeneratorSquare::target(const RUzuzVec2<double>& sample) const
{
    // Sample 0.5 is the centre: with size 2, (0.75, 0.5) gives the local point (0.5, 0, 0).
    return m_transform.transform_point(RUzuzVec3<double>(m_size * (sample.x - 0.5), m_size * (sample.y - 0.5), 0.0));
}

void RayGeneratorSquare::create_ray(const RUzuzVec3<double>& to_target, RUzuzRay& ray, double& distance) const
{
    aim(m_position, to_target, ray, distance);
}

bool RayGeneratorSquare::get_frustum_callback(const G& g, const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                                              RUzuzFrustum& frustum)
{
    RUzuzVec2<double> s[4];
    ray_detail::rectangle_corners(a, b, s);
    // Covers the part of the square between samples a and b, not the whole square.
    const RUzuzVec3<double> corners[4] = {g.target(s[0]), g.target(s[1]), g.target(s[2]), g.target(s[3])};
    ray_detail::corner_frustum(g.m_position, corners, frustum);
    return true;
}
