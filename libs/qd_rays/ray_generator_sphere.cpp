/*
 * Spreads rays over the full sphere of directions, either from one position or from points along a
 * stored line ray. Each init installs the callbacks that fit the source and the sampling mode,
 * then sets the frame and the angular differentials; the position forms also prepare the origins.
 * A batch call reaches rays or rays_line through a non-template static callback, and both end in
 * the create_ray template, which maps a sample to a local direction and rotates it by the frame.
 * Single rays at a caller's position use the frame and angular values too, so an init has to
 * precede them.
 */
#include "qd_rays/ray_generator_sphere.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/ray_direction_mappings.h"

#include <cmath>

using namespace ray_constants;

RayGeneratorSphere::RayGeneratorSphere(const SamplingMode& mode, const RUzuzRay::Type& type, const double& time)
    : RayGeneratorFramed(mode, type, time)
{
}

void RayGeneratorSphere::install_callbacks(const bool& line)
{
    typedef RayGeneratorSphere G;
    // The mode is read once per init and fixed in the chosen function pointers, so the batch loops
    // need no mode test for each ray.
    const bool cosine = is_cosine();
    if (line)
        set_rays_callback(cosine ? &rays_adapter<G, &G::get_rays_line_cosine_callback>
                                 : &rays_adapter<G, &G::get_rays_line_uniform_callback>);
    else
        set_rays_callback(cosine ? &rays_adapter<G, &G::get_rays_cosine_callback>
                                 : &rays_adapter<G, &G::get_rays_uniform_callback>);
    set_frustum_callback(nullptr);
    // This pointer depends on the mode alone, so get_position_ray works after either the position
    // or the line form of init.
    m_position_ray_callback = cosine ? &G::get_position_ray_cosine_callback : &G::get_position_ray_uniform_callback;
}

void RayGeneratorSphere::set_fixed_frame()
{
    // The polar axis is world y. The order of the axes keeps the frame right-handed: (0, 0, 1)
    // cross (1, 0, 0) is (0, 1, 0).
    m_frame_x = RUzuzVec3<double>(0.0, 0.0, 1.0);
    m_frame_y = RUzuzVec3<double>(1.0, 0.0, 0.0);
    m_frame_z = RUzuzVec3<double>(0.0, 1.0, 0.0);
}

void RayGeneratorSphere::compute_direction_diff(const double& fx, const double& fy)
{
    const double tx = (1.0 - fx) * PI;
    const double ty = (1.0 - fy) * PI;
    // Cosine and sine of the angle whose tangent is tx, obtained without trigonometric calls. For
    // fx = 0, tx is pi and the pair is about 0.303 and 0.953; for fx = 1 it is 1 and 0, so the
    // neighbouring ray keeps the main direction.
    m_diff_cos_x = 1.0 / std::sqrt((1.0 - fx) * (1.0 - fx) * PI_SQUARED + 1.0);
    m_diff_sin_x = m_diff_cos_x * tx;
    m_diff_cos_y = 1.0 / std::sqrt((1.0 - fy) * (1.0 - fy) * PI_SQUARED + 1.0);
    m_diff_sin_y = m_diff_cos_y * ty;
    // A single growth rate has to serve both axes, so the wider one is taken: fx = 0.5 and fy =
    // 0.75 give pi / 2.
    m_spot_size_diff = ty < tx ? tx : ty;
}

void RayGeneratorSphere::init(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis, const double& radius,
                              const double& fx, const double& fy)
{
    // The callbacks are chosen again on each init, so an object that served a line before switches
    // back to its fixed position.
    install_callbacks(false);
    m_position = position;
    set_frame(axis);
    set_origins(radius);
    compute_direction_diff(fx, fy);
}

void RayGeneratorSphere::init(const RUzuzVec3<double>& position, const RUzuzVec3<double>& axis,
                              const GeometryPositionDifferential& differential, const double& fx, const double& fy)
{
    install_callbacks(false);
    m_position = position;
    set_frame(axis);
    set_origins(differential);
    compute_direction_diff(fx, fy);
}

void RayGeneratorSphere::init(const RUzuzVec3<double>& position, const double& radius, const double& fx,
                              const double& fy)
{
    install_callbacks(false);
    m_position = position;
    // Without an axis from the caller the polar direction is world y, which decides where the
    // first sample coordinate starts: x = 0 points along +y.
    set_fixed_frame();
    set_origins(radius);
    compute_direction_diff(fx, fy);
}

void RayGeneratorSphere::init(const RUzuzVec3<double>& position, const GeometryPositionDifferential& differential,
                              const double& fx, const double& fy)
{
    install_callbacks(false);
    m_position = position;
    set_fixed_frame();
    set_origins(differential);
    compute_direction_diff(fx, fy);
}

void RayGeneratorSphere::init(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                              const double& radius, const double& fx, const double& fy)
{
    install_callbacks(false);
    m_position = position;
    set_frame(frame);
    set_origins(radius);
    compute_direction_diff(fx, fy);
}

void RayGeneratorSphere::init(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                              const GeometryPositionDifferential& differential, const double& fx, const double& fy)
{
    install_callbacks(false);
    m_position = position;
    set_frame(frame);
    set_origins(differential);
    compute_direction_diff(fx, fy);
}

void RayGeneratorSphere::init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params, const double& fx,
                              const double& fy)
{
    // No position, origin offsets or spot size are set here, because rays_line works them out for
    // each sample from the line ray and its parameter.
    install_callbacks(true);
    m_line_ray = line_ray;
    m_line_params = params;
    set_fixed_frame();
    compute_direction_diff(fx, fy);
}

template <bool Cosine>
void RayGeneratorSphere::create_ray(const RUzuzVec2<double>& sample, const RUzuzVec3<double>& origin,
                                    const double& spot_size, const RUzuzVec3<double>& origin_dx,
                                    const RUzuzVec3<double>& origin_dy, RUzuzRay& ray) const
{
    // Both forms run from the +z pole at x = 0 to the -z pole at x = 1. The first equals cos(pi *
    // x), equal steps of polar angle, which crowds rays at the poles; the second takes equal steps
    // of height, which covers the sphere evenly. At x = 0.25 they give about 0.707 and 0.5.
    const double z = Cosine ? std::sin(HALF_PI - PI * sample.x) : 1.0 - 2.0 * sample.x;
    const double r = std::sqrt(1.0 - z * z);
    const double phi = TWO_PI * sample.y;
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    ray.set_origin(origin);
    ray.set_direction(local_to_world(RUzuzVec3<double>(c * r, s * r, z)));
    ray.set_type(m_ray_type);
    ray.set_time(m_ray_time);
    // The direction is read back from the ray, so this has to follow set_direction; the
    // neighbouring directions below start from it.
    const RUzuzVec3<double>& d = ray.get_direction();
    RUzuzRayDifferential differentials;
    differentials.rx_origin = origin_dx;
    // The x neighbour leans along the circle of latitude. The tangent (-s, c, 0) has unit length
    // even at a pole, where r is 0, because it is not divided by r.
    differentials.rx_direction = d * m_diff_cos_x + local_to_world(RUzuzVec3<double>(-s, c, 0.0)) * m_diff_sin_x;
    differentials.ry_origin = origin_dy;
    // The y neighbour leans along the meridian towards +z. This tangent is perpendicular to both
    // the direction and the x tangent: its dot product with (c * r, s * r, z) is -r * z + z * r =
    // 0.
    differentials.ry_direction = d * m_diff_cos_y + local_to_world(RUzuzVec3<double>(-c * z, -s * z, r)) * m_diff_sin_y;
    ray.set_differentials(differentials, spot_size, m_spot_size_diff);
    ray.reset_depth_of_field();
}

void RayGeneratorSphere::create_ray_cosine(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    create_ray<true>(sample, m_position, m_spot_size, m_origin_dx, m_origin_dy, ray);
}

void RayGeneratorSphere::create_ray_uniform(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    create_ray<false>(sample, m_position, m_spot_size, m_origin_dx, m_origin_dy, ray);
}

void RayGeneratorSphere::create_position_ray_cosine(const RUzuzVec2<double>& sample, const RUzuzVec3<double>& position,
                                                    const double& spot_size, RUzuzRay& ray) const
{
    // The neighbouring origins are built from the given position and spot size instead of
    // m_origin_dx and m_origin_dy, which belong to the fixed position and are not set by the line
    // init.
    create_ray<true>(sample, position, spot_size, position + m_frame_x * spot_size, position + m_frame_y * spot_size,
                     ray);
}

void RayGeneratorSphere::create_position_ray_uniform(const RUzuzVec2<double>& sample,
                                                     const RUzuzVec3<double>& position, const double& spot_size,
                                                     RUzuzRay& ray) const
{
    create_ray<false>(sample, position, spot_size, position + m_frame_x * spot_size, position + m_frame_y * spot_size,
                      ray);
}

template <bool Cosine>
unsigned int RayGeneratorSphere::rays(const RayGeneratorSphere& g, const RUzuzVec2<double>* samples,
                                      const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices,
                                      double* values)
{
    for (unsigned int i = 0; i < count; ++i) {
        sample_indices[i] = i;
        // Cosine is a template argument, so the branch is settled at compile time and costs
        // nothing per ray.
        if (Cosine) g.create_ray_cosine(samples[i], rays[i]);
        else g.create_ray_uniform(samples[i], rays[i]);
    }
    ray_detail::fill_unit_values(values, count);
    return count;
}

template <bool Cosine>
unsigned int RayGeneratorSphere::rays_line(const RayGeneratorSphere& g, const RUzuzVec2<double>* samples,
                                           const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices,
                                           double* values)
{
    // The stored parameters bound the batch, since sample i is paired with parameter i. The return
    // value is n, and callers must go by it: the loop writes no rays or indices from n onwards.
    const unsigned int n = g.m_line_params.limit(count);
    for (unsigned int i = 0; i < n; ++i) {
        sample_indices[i] = i;
        const double t = g.m_line_params[i];
        // The spot grows linearly along the line: a size of 0.1 with a rate of 0.02 gives 0.2 at t
        // = 5. It becomes both the new ray's spot size and the distance to its neighbouring
        // origins.
        const double s = g.m_line_ray.get_spot_size() + g.m_line_ray.get_spot_size_diff() * t;
        const RUzuzVec3<double> o = g.m_line_ray.compute_position(t);
        if (Cosine) g.create_position_ray_cosine(samples[i], o, s, rays[i]);
        else g.create_position_ray_uniform(samples[i], o, s, rays[i]);
    }
    ray_detail::fill_unit_values(values, n);
    return n;
}

unsigned int RayGeneratorSphere::get_rays_cosine_callback(const RayGeneratorSphere& g, const RUzuzVec2<double>* s,
                                                          const unsigned int& c, RUzuzRay* r, unsigned int* i,
                                                          double* v)
{
    // A plain static member gives install_callbacks one fixed address per mode; the work itself
    // stays in the shared template.
    return rays<true>(g, s, c, r, i, v);
}

unsigned int RayGeneratorSphere::get_rays_uniform_callback(const RayGeneratorSphere& g, const RUzuzVec2<double>* s,
                                                           const unsigned int& c, RUzuzRay* r, unsigned int* i,
                                                           double* v)
{
    return rays<false>(g, s, c, r, i, v);
}

unsigned int RayGeneratorSphere::get_rays_line_cosine_callback(const RayGeneratorSphere& g,
                                                               const RUzuzVec2<double>* s, const unsigned int& c,
                                                               RUzuzRay* r, unsigned int* i, double* v)
{
    return rays_line<true>(g, s, c, r, i, v);
}

unsigned int RayGeneratorSphere::get_rays_line_uniform_callback(const RayGeneratorSphere& g,
                                                                const RUzuzVec2<double>* s, const unsigned int& c,
                                                                RUzuzRay* r, unsigned int* i, double* v)
{
    return rays_line<false>(g, s, c, r, i, v);
}

void RayGeneratorSphere::get_position_ray_cosine_callback(const RayGeneratorSphere& g,
                                                          const RUzuzVec2<double>& sample,
                                                          const RUzuzVec3<double>& position, const double& spot_size,
                                                          RUzuzRay& ray)
{
    g.create_position_ray_cosine(sample, position, spot_size, ray);
}

void RayGeneratorSphere::get_position_ray_uniform_callback(const RayGeneratorSphere& g,
                                                           const RUzuzVec2<double>& sample,
                                                           const RUzuzVec3<double>& position, const double& spot_size,
                                                           RUzuzRay& ray)
{
    g.create_position_ray_uniform(sample, position, spot_size, ray);
}

void RayGeneratorSphere::get_position_ray(const RUzuzVec2<double>& sample, const RUzuzVec3<double>& position,
                                          const double& spot_size, RUzuzRay& ray)
{
    // With no callback installed the call does nothing and ray keeps its previous contents, so the
    // caller gets no sign that it was not filled.
    if (m_position_ray_callback != nullptr) m_position_ray_callback(*this, sample, position, spot_size, ray);
}

void RayGeneratorSphere::get_major_ray(RUzuzRay& ray) const
{
    ray.set_origin(m_position);
    // The major ray follows the polar axis, the direction that a sample with x = 0 also produces.
    ray.set_direction(m_frame_z);
    ray.set_type(m_ray_type);
    ray.set_time(m_ray_time);
    RUzuzRayDifferential differentials;
    differentials.rx_origin = m_origin_dx;
    // The squares of the two factors add up to 1, so the neighbouring directions have unit length
    // in an orthonormal frame. They are constants, so unlike sampled rays this one does not depend
    // on fx and fy.
    differentials.rx_direction = m_frame_z * 0.5370292721464116 + m_frame_x * 0.8435636080687072;
    differentials.ry_origin = m_origin_dy;
    differentials.ry_direction = m_frame_z * 0.5370292721464116 + m_frame_y * 0.8435636080687072;
    // The spot size is the one prepared for the fixed position, while the growth rate is a
    // constant in place of m_spot_size_diff.
    ray.set_differentials(differentials, m_spot_size, HALF_PI);
    ray.reset_depth_of_field();
}
