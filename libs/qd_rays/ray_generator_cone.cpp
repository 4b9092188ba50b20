/*
 * Generates rays that leave one position in directions mapped from 2D samples, built in a local
 * frame and turned into world space. The state falls into three independent groups: the spread
 * with its rays callback, the position with the spot size, and the frame. Each init overload sets
 * all three in one call. The rays callbacks then turn sample i into ray i without changing the
 * generator. A spread has to be set before rays are requested, because the constructor passes null
 * callbacks to the base.
 */
#include "qd_rays/ray_generator_cone.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/ray_direction_mappings.h"

#include <cmath>

using namespace ray_constants;

// Type and time are stamped on the rays when they are made; the init overloads leave both alone.
RayGeneratorCone::RayGeneratorCone(const RUzuzRay::Type& type, const double& time)
    : RayGenerator(nullptr, nullptr), m_ray_type(type), m_ray_time(time)
{
}

// Writes the angle, its cosine, the solid angle and the callback in one place so that they stay in
// step. The cosine callback works from m_angle, the uniform one from m_cos_angle.
void RayGeneratorCone::set_spread(const double& angle, const double& cos_angle, const double& solid_angle,
                                  const double& diff_factor, const bool& cosine)
{
    m_angle = angle;
    m_cos_angle = cos_angle;
    m_solid_angle = solid_angle;
    // A larger diff_factor narrows the differential spread: 0 keeps the full solid angle and 1
    // leaves none. For a hemisphere, 0.75 gives 0.25 * 6.283 = 1.571.
    m_spot_size_diff = (1.0 - diff_factor) * solid_angle;
    if (cosine) set_rays_callback(&rays_adapter<RayGeneratorCone, &RayGeneratorCone::get_rays_cosine_callback>);
    else set_rays_callback(&rays_adapter<RayGeneratorCone, &RayGeneratorCone::get_rays_uniform_callback>);
}

// The angle is in radians and clamped to 0 to pi; beyond pi the cosine would rise again and the
// solid angle shrink. An angle of pi / 3 has the cosine 0.5 and the solid angle pi.
void RayGeneratorCone::set_cone_cosine(const double& angle, const double& diff_factor)
{
    double a = angle;
    if (a < 0.0) a = 0.0;
    if (a > PI) a = PI;
    const double c = std::cos(a);
    set_spread(a, c, TWO_PI * (1.0 - c), diff_factor, true);
}

// Takes the cosine of the half angle. The clamp keeps the solid angle between 0 and 4 pi. The
// angle is passed on as 0 because the uniform path does not read it.
void RayGeneratorCone::set_cone_uniform(const double& cos_angle, const double& diff_factor)
{
    double c = cos_angle;
    if (c < -1.0) c = -1.0;
    if (c > 1.0) c = 1.0;
    set_spread(0.0, c, TWO_PI * (1.0 - c), diff_factor, false);
}

void RayGeneratorCone::set_hemisphere_cosine(const double& diff_factor)
{
    // The cosine is exactly 0 here, while std::cos of a rounded pi / 2 would leave a tiny
    // remainder in the solid angle.
    set_spread(HALF_PI, 0.0, TWO_PI, diff_factor, true);
}

void RayGeneratorCone::set_sphere_cosine(const double& diff_factor)
{
    set_spread(PI, -1.0, FOUR_PI, diff_factor, true);
}

void RayGeneratorCone::set_position(const RUzuzVec3<double>& position, const double& spot_size)
{
    m_position = position;
    m_spot_size = spot_size;
}

// Just the axis is given, so build_frame chooses the two side axes. Use the matrix overload when
// sample.x has to start from a known direction around the axis.
void RayGeneratorCone::set_orientation(const RUzuzVec3<double>& axis)
{
    m_frame_z = axis;
    build_frame(m_frame_z, m_frame_x, m_frame_y);
}

void RayGeneratorCone::set_orientation(const RUzuzMatrix3x3<double>& frame)
{
    ray_detail::frame_from_matrix(frame, m_frame_x, m_frame_y, m_frame_z);
}

// Maps local z to world +y, with local x and y on world z and x. As z cross x is y, the frame
// stays right-handed.
void RayGeneratorCone::reset_orientation()
{
    m_frame_x = RUzuzVec3<double>(0.0, 0.0, 1.0);
    m_frame_y = RUzuzVec3<double>(1.0, 0.0, 0.0);
    m_frame_z = RUzuzVec3<double>(0.0, 1.0, 0.0);
}

// The three calls write separate fields, so their order is free. Together they replace the former
// spread, position and frame, which lets one generator be set up again and again.
void RayGeneratorCone::init_cosine(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis,
                                   const double& spot_size, const double& angle, const double& diff_factor)
{
    set_cone_cosine(angle, diff_factor);
    set_position(position, spot_size);
    set_orientation(axis);
}

// Without an axis the frame goes back to the default; one left from an earlier call is not kept.
void RayGeneratorCone::init_cosine(const RUzuzVec3<double>& position, const double& spot_size, const double& angle,
                                   const double& diff_factor)
{
    set_cone_cosine(angle, diff_factor);
    set_position(position, spot_size);
    reset_orientation();
}

void RayGeneratorCone::init_cosine(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                                   const double& spot_size, const double& angle, const double& diff_factor)
{
    set_cone_cosine(angle, diff_factor);
    set_position(position, spot_size);
    set_orientation(frame);
}

// Expects a cosine where init_cosine expects an angle: 0.5 means 60 degrees here, but 0.5 radians
// there.
void RayGeneratorCone::init_uniform(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis,
                                    const double& spot_size, const double& cos_angle, const double& diff_factor)
{
    set_cone_uniform(cos_angle, diff_factor);
    set_position(position, spot_size);
    set_orientation(axis);
}

void RayGeneratorCone::init_uniform(const RUzuzVec3<double>& position, const double& spot_size,
                                    const double& cos_angle, const double& diff_factor)
{
    set_cone_uniform(cos_angle, diff_factor);
    set_position(position, spot_size);
    reset_orientation();
}

void RayGeneratorCone::init_uniform(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                                    const double& spot_size, const double& cos_angle, const double& diff_factor)
{
    set_cone_uniform(cos_angle, diff_factor);
    set_position(position, spot_size);
    set_orientation(frame);
}

// The hemisphere has no uniform counterpart of its own; init_uniform with a cosine of 0 covers the
// same solid angle, and -1 covers the full sphere.
void RayGeneratorCone::init_hemisphere_cosine(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis,
                                              const double& spot_size, const double& diff_factor)
{
    set_hemisphere_cosine(diff_factor);
    set_position(position, spot_size);
    set_orientation(axis);
}

void RayGeneratorCone::init_hemisphere_cosine(const RUzuzVec3<double>& position, const double& spot_size,
                                              const double& diff_factor)
{
    set_hemisphere_cosine(diff_factor);
    set_position(position, spot_size);
    reset_orientation();
}

void RayGeneratorCone::init_hemisphere_cosine(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                                              const double& spot_size, const double& diff_factor)
{
    set_hemisphere_cosine(diff_factor);
    set_position(position, spot_size);
    set_orientation(frame);
}

void RayGeneratorCone::init_sphere_cosine(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis,
                                          const double& spot_size, const double& diff_factor)
{
    set_sphere_cosine(diff_factor);
    set_position(position, spot_size);
    set_orientation(axis);
}

void RayGeneratorCone::init_sphere_cosine(const RUzuzVec3<double>& position, const double& spot_size,
                                          const double& diff_factor)
{
    set_sphere_cosine(diff_factor);
    set_position(position, spot_size);
    reset_orientation();
}

void RayGeneratorCone::init_sphere_cosine(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                                          const double& spot_size, const double& diff_factor)
{
    set_sphere_cosine(diff_factor);
    set_position(position, spot_size);
    set_orientation(frame);
}

// Nothing is normalised here: the length of the direction is kept as long as the three frame axes
// are orthonormal.
RUzuzVec3<double> RayGeneratorCone::local_to_world(const RUzuzVec3<double>& local) const
{
    return m_frame_x * local.x + m_frame_y * local.y + m_frame_z * local.z;
}

void RayGeneratorCone::create_ray(const double& cos_theta, const double& sample_x, RUzuzRay& ray) const
{
    const double st2 = 1.0 - cos_theta * cos_theta;
    // Rounding can push the squared sine just below 0 near the poles, and the square root would
    // then be NaN.
    const double sin_theta = std::sqrt(st2 > 0.0 ? st2 : 0.0);
    // sample_x makes one full turn from the frame's x axis towards its y axis: 0.25 points along
    // y.
    const double phi = TWO_PI * sample_x;
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    ray.set_origin(m_position);
    ray.set_direction(local_to_world(RUzuzVec3<double>(c * sin_theta, s * sin_theta, cos_theta)));
    ray.set_type(m_ray_type);
    ray.set_time(m_ray_time);
    // The ray comes from the caller's array and may hold older values, so its differentials and
    // depth of field are reset as well.
    ray.reset_differentials(m_spot_size, m_spot_size_diff);
    ray.reset_depth_of_field();
}

void RayGeneratorCone::create_ray_cosine(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    create_ray(std::cos(PI - m_angle * sample.y), sample.x, ray);
}

// Equal steps of the cosine cover equal solid angles, so a linear map from sample.y gives a
// uniform spread. With a limit of 0.5, sample.y = 0 gives 1 (the axis), 0.5 gives 0.75 and 1 gives
// the rim at 0.5.
void RayGeneratorCone::create_ray_uniform(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    create_ray(1.0 - (1.0 - m_cos_angle) * sample.y, sample.x, ray);
}

// No sample is dropped, so the index written for ray i is i and the result equals count. The
// caller's arrays must hold count entries.
unsigned int RayGeneratorCone::get_rays_cosine_callback(const RayGeneratorCone& generator,
                                                        const RUzuzVec2<double>* samples, const unsigned int& count,
                                                        RUzuzRay* rays, unsigned int* sample_indices,
                                                        double* values)
{
    for (unsigned int i = 0; i < count; ++i) {
        sample_indices[i] = i;
        generator.create_ray_cosine(samples[i], rays[i]);
    }
    ray_detail::fill_unit_values(values, count);
    return count;
}

unsigned int RayGeneratorCone::get_rays_uniform_callback(const RayGeneratorCone& generator,
                                                         const RUzuzVec2<double>* samples, const unsigned int& count,
                                                         RUzuzRay* rays, unsigned int* sample_indices,
                                                         double* values)
{
    for (unsigned int i = 0; i < count; ++i) {
        sample_indices[i] = i;
        generator.create_ray_uniform(samples[i], rays[i]);
    }
    ray_detail::fill_unit_values(values, count);
    return count;
}

// Needs no sample and runs along the frame's z axis. Its spread is the full solid angle, not
// m_spot_size_diff, so diff_factor has no influence: a hemisphere gives 2 pi even with a factor of
// 1.
void RayGeneratorCone::get_mean_ray(RUzuzRay& ray) const
{
    ray.set_origin(m_position);
    ray.set_direction(m_frame_z);
    ray.set_type(m_ray_type);
    ray.set_time(m_ray_time);
    ray.reset_differentials(m_spot_size, m_solid_angle);
    ray.reset_depth_of_field();
}
