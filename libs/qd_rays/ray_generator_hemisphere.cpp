/*
 * Turns 2D samples into rays over a cap of directions around the frame's z, at most a hemisphere.
 * An init stores position or line, frame and angular spread, and installs the callbacks for the
 * sampling mode. A batch then runs through a plain, clipped or line loop, which maps each sample
 * to a local direction with two tangents, rotates them to world space and fills the ray. The
 * frustum code applies the same mapping to a sample rectangle, so the two must change together.
 * Every init removes clipping, so it has to be switched on afterwards.
 */
#include "qd_rays/ray_generator_hemisphere.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/ray_direction_mappings.h"

#include <cmath>

using namespace ray_constants;

RayGeneratorHemisphere::RayGeneratorHemisphere(const SamplingMode& mode, const RUzuzRay::Type& type,
                                               const double& time)
    : RayGeneratorFramed(mode, type, time)
{
}

// Selects by two choices, sampling mode and clipping, and replaces whatever callbacks were there,
// those of line mode included. The frustum does not depend on clipping: dropping rays leaves the
// remaining ones inside it.
void RayGeneratorHemisphere::install_point_callbacks(const bool& discard)
{
    typedef RayGeneratorHemisphere G;
    const bool cosine = is_cosine();
    if (discard)
        set_rays_callback(cosine ? &rays_adapter<G, &G::get_rays_cosine_discard_callback>
                                 : &rays_adapter<G, &G::get_rays_uniform_discard_callback>);
    else
        set_rays_callback(cosine ? &rays_adapter<G, &G::get_rays_cosine_callback>
                                 : &rays_adapter<G, &G::get_rays_uniform_callback>);
    set_frustum_callback(cosine ? &frustum_adapter<G, &G::get_frustum_cosine_callback>
                                : &frustum_adapter<G, &G::get_frustum_uniform_callback>);
}

// Derives the cap's half angle and the tilt of the neighbour directions. The tilt uses the angle
// itself as the tangent, which stays finite at a quarter turn where the real tangent would not.
// For an aperture of 1.5 and fx = 0, h and tx are 0.75, so the cosine is 1 / 1.25 = 0.8 and the
// sine 0.6.
void RayGeneratorHemisphere::compute_direction_diff(const double& aperture, const double& fx, const double& fy)
{
    double h = std::fabs(aperture * 0.5);
    if (h < 0.0) h = 0.0;
    // The mappings receive just the sine of this angle, and a sine identifies an angle uniquely
    // only up to a quarter turn.
    if (h > HALF_PI) h = HALF_PI;
    m_half_angle = h;
    m_sin_half_angle = std::sin(h);
    m_cos_half_angle = std::cos(h);
    // A factor of 1 gives a tilt of 0, so the neighbour direction equals the main one. The factors
    // are not clamped here.
    const double tx = (1.0 - fx) * h;
    const double ty = (1.0 - fy) * h;
    m_diff_cos_x = 1.0 / std::sqrt(tx * tx + 1.0);
    m_diff_sin_x = tx * m_diff_cos_x;
    m_diff_cos_y = 1.0 / std::sqrt(ty * ty + 1.0);
    m_diff_sin_y = ty * m_diff_cos_y;
    m_spot_size_diff = ty < tx ? tx : ty;
}

void RayGeneratorHemisphere::init(const RUzuzVec3<double>& position, const RUzuzVec3<double>& normal,
                                  const double& radius, const double& aperture, const double& fx, const double& fy)
{
    install_point_callbacks(false);
    m_position = position;
    set_frame(normal);
    // Needs the position and the frame from the two lines above, because the neighbour origins are
    // offsets from the position along the frame's x and y.
    set_origins(radius);
    compute_direction_diff(aperture, fx, fy);
}

void RayGeneratorHemisphere::init(const RUzuzVec3<double>& position, const RUzuzVec3<double>& normal,
                                  const GeometryPositionDifferential& differential, const double& aperture,
                                  const double& fx, const double& fy)
{
    install_point_callbacks(false);
    m_position = position;
    set_frame(normal);
    // The differentials are projected on the frame, so the normal has to be turned into a frame
    // before this call.
    set_origins(differential);
    compute_direction_diff(aperture, fx, fy);
}

void RayGeneratorHemisphere::init(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                                  const double& radius, const double& aperture, const double& fx, const double& fy)
{
    install_point_callbacks(false);
    m_position = position;
    set_frame(frame);
    set_origins(radius);
    compute_direction_diff(aperture, fx, fy);
}

void RayGeneratorHemisphere::init(const RUzuzVec3<double>& position, const RUzuzMatrix3x3<double>& frame,
                                  const GeometryPositionDifferential& differential, const double& aperture,
                                  const double& fx, const double& fy)
{
    install_point_callbacks(false);
    m_position = position;
    set_frame(frame);
    set_origins(differential);
    compute_direction_diff(aperture, fx, fy);
}

void RayGeneratorHemisphere::init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params,
                                  const RUzuzVec3<double>& normal, const double& aperture, const double& fx,
                                  const double& fy)
{
    typedef RayGeneratorHemisphere G;
    set_rays_callback(is_cosine() ? &rays_adapter<G, &G::get_rays_line_cosine_callback>
                                  : &rays_adapter<G, &G::get_rays_line_uniform_callback>);
    // The rays of a line start at different points, while the frustum planes here all pass through
    // one position, so line mode offers no frustum.
    set_frustum_callback(nullptr);
    m_line_ray = line_ray;
    m_line_params = params;
    set_frame(normal);
    // Position, neighbour origins and spot size are left as they were: create_line_ray works them
    // out for each ray from the line and its parameter.
    compute_direction_diff(aperture, fx, fy);
}

void RayGeneratorHemisphere::change_origin(const RUzuzVec3<double>& origin)
{
    // Taken before the position is overwritten. Moving both neighbour origins by the same offset
    // keeps their distance from the position, so the spot size stays valid without another init.
    const RUzuzVec3<double> offset = origin - m_position;
    m_origin_dx += offset;
    m_origin_dy += offset;
    m_position = origin;
}

void RayGeneratorHemisphere::flip_direction()
{
    // Only z is negated, so the cap is mirrored through the frame's x-y plane and the frame
    // changes its handedness. The clip normal turns along with it; when it lies along the axis,
    // the same samples survive as before.
    m_frame_z = -m_frame_z;
    m_clip_normal = -m_clip_normal;
}

void RayGeneratorHemisphere::discard_clipped_samples(const RUzuzVec3<double>& normal)
{
    m_clip_normal = normal;
    // Switches to the point callbacks, so this belongs after an init from a position, not after a
    // line init.
    install_point_callbacks(true);
}

void RayGeneratorHemisphere::disable_clipping() { install_point_callbacks(false); }

// Expects world-space vectors. If the direction and the tangents are perpendicular unit vectors,
// the neighbour directions are unit vectors too, since each cosine and sine pair has squares that
// add up to 1.
void RayGeneratorHemisphere::create_ray(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& tangent_phi,
                                        const RUzuzVec3<double>& tangent_theta, RUzuzRay& ray) const
{
    ray.set_origin(m_position);
    ray.set_direction(direction);
    ray.set_type(m_ray_type);
    ray.set_time(m_ray_time);
    RUzuzRayDifferential differentials;
    differentials.rx_origin = m_origin_dx;
    differentials.rx_direction = direction * m_diff_cos_x + tangent_phi * m_diff_sin_x;
    differentials.ry_origin = m_origin_dy;
    differentials.ry_direction = direction * m_diff_cos_y + tangent_theta * m_diff_sin_y;
    ray.set_differentials(differentials, m_spot_size, m_spot_size_diff);
    ray.reset_depth_of_field();
}

// Draws the direction and its tangents in the local frame, with the cap around +z. The mode is a
// template argument, so the choice is made outside the sample loops.
template <bool Cosine>
void RayGeneratorHemisphere::map_sample(const RUzuzVec2<double>& sample, RUzuzVec3<double>& direction,
                                        RUzuzVec3<double>& tangent_phi, RUzuzVec3<double>& tangent_theta) const
{
    if (Cosine)
        sample_cosine_direction_frame(sample.x, sample.y, direction, tangent_phi, tangent_theta, m_sin_half_angle);
    else
        sample_uniform_direction_frame(sample.x, sample.y, direction, tangent_phi, tangent_theta, m_sin_half_angle);
}

template <bool Cosine>
void RayGeneratorHemisphere::create_point_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    RUzuzVec3<double> d, tp, tt;
    map_sample<Cosine>(sample, d, tp, tt);
    create_ray(local_to_world(d), local_to_world(tp), local_to_world(tt), ray);
}

// Returns the number of rays written, 0 or 1, so that the caller can add it to its output index. A
// rejected sample leaves the ray untouched.
template <bool Cosine>
unsigned int RayGeneratorHemisphere::create_point_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    RUzuzVec3<double> d, tp, tt;
    map_sample<Cosine>(sample, d, tp, tt);
    const RUzuzVec3<double> direction = local_to_world(d);
    // Directions lying in the clip plane are rejected, and so is a dot product that is not a
    // number.
    if (!(direction.dot(m_clip_normal) > 0.0)) return 0;
    create_ray(direction, local_to_world(tp), local_to_world(tt), ray);
    return 1;
}

// Sample and line parameter share the index, so the index must be below the number of parameters.
template <bool Cosine>
void RayGeneratorHemisphere::create_line_ray(const unsigned int& index, const RUzuzVec2<double>& sample,
                                             RUzuzRay& ray) const
{
    RUzuzVec3<double> d, tp, tt;
    map_sample<Cosine>(sample, d, tp, tt);
    const double t = m_line_params[index];
    // The line ray's own footprint at t becomes the spot size of the new ray: a size of 0.1
    // growing by 0.02 gives 0.2 at t = 5. The neighbour origins are placed at this distance.
    const double s = m_line_ray.get_spot_size() + m_line_ray.get_spot_size_diff() * t;
    const RUzuzVec3<double> origin = m_line_ray.compute_position(t);
    ray.set_origin(origin);
    ray.set_direction(local_to_world(d));
    ray.set_type(m_ray_type);
    ray.set_time(m_ray_time);
    const RUzuzVec3<double>& direction = ray.get_direction();
    RUzuzRayDifferential differentials;
    differentials.rx_origin = origin + m_frame_x * s;
    differentials.rx_direction = direction * m_diff_cos_x + local_to_world(tp) * m_diff_sin_x;
    differentials.ry_origin = origin + m_frame_y * s;
    differentials.ry_direction = direction * m_diff_cos_y + local_to_world(tt) * m_diff_sin_y;
    ray.set_differentials(differentials, s, m_spot_size_diff);
    ray.reset_depth_of_field();
}

template <bool Cosine>
unsigned int RayGeneratorHemisphere::rays(const RayGeneratorHemisphere& generator, const RUzuzVec2<double>* samples,
                                          const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices,
                                          double* values)
{
    for (unsigned int i = 0; i < count; ++i) {
        sample_indices[i] = i;
        generator.create_point_ray<Cosine>(samples[i], rays[i]);
    }
    ray_detail::fill_unit_values(values, count);
    return count;
}

// Packs the surviving rays at the front in sample order. With four samples of which number 1 is
// rejected, the indices become 0, 2, 3 and the result is 3.
template <bool Cosine>
unsigned int RayGeneratorHemisphere::rays_discard(const RayGeneratorHemisphere& generator,
                                                  const RUzuzVec2<double>* samples, const unsigned int& count,
                                                  RUzuzRay* rays, unsigned int* sample_indices, double* values)
{
    unsigned int n = 0;
    for (unsigned int i = 0; i < count; ++i) {
        // Written before the test; after a rejection n stays put and the next sample overwrites
        // the entry. The index array therefore needs room for count entries, and those from n on
        // mean nothing.
        sample_indices[n] = i;
        n += generator.create_point_ray_discard<Cosine>(samples[i], rays[n]);
    }
    ray_detail::fill_unit_values(values, n);
    return n;
}

template <bool Cosine>
unsigned int RayGeneratorHemisphere::rays_line(const RayGeneratorHemisphere& generator,
                                               const RUzuzVec2<double>* samples, const unsigned int& count,
                                               RUzuzRay* rays, unsigned int* sample_indices, double* values)
{
    // Caps the batch so that no parameter is read past the end; samples beyond it get no ray.
    const unsigned int n = generator.m_line_params.limit(count);
    for (unsigned int i = 0; i < n; ++i) {
        sample_indices[i] = i;
        generator.create_line_ray<Cosine>(i, samples[i], rays[i]);
    }
    ray_detail::fill_unit_values(values, n);
    return n;
}

// This wrapper and the five after it only bind a loop to a sampling mode, giving
// install_point_callbacks and the line init plain functions to choose from.
unsigned int RayGeneratorHemisphere::get_rays_cosine_callback(const RayGeneratorHemisphere& g,
                                                              const RUzuzVec2<double>* s, const unsigned int& c,
                                                              RUzuzRay* r, unsigned int* i, double* v)
{
    return rays<true>(g, s, c, r, i, v);
}

unsigned int RayGeneratorHemisphere::get_rays_uniform_callback(const RayGeneratorHemisphere& g,
                                                               const RUzuzVec2<double>* s, const unsigned int& c,
                                                               RUzuzRay* r, unsigned int* i, double* v)
{
    return rays<false>(g, s, c, r, i, v);
}

unsigned int RayGeneratorHemisphere::get_rays_cosine_discard_callback(const RayGeneratorHemisphere& g,
                                                                      const RUzuzVec2<double>* s,
                                                                      const unsigned int& c, RUzuzRay* r,
                                                                      unsigned int* i, double* v)
{
    return rays_discard<true>(g, s, c, r, i, v);
}

unsigned int RayGeneratorHemisphere::get_rays_uniform_discard_callback(const RayGeneratorHemisphere& g,
                                                                       const RUzuzVec2<double>* s,
                                                                       const unsigned int& c, RUzuzRay* r,
                                                                       unsigned int* i, double* v)
{
    return rays_discard<false>(g, s, c, r, i, v);
}

unsigned int RayGeneratorHemisphere::get_rays_line_cosine_callback(const RayGeneratorHemisphere& g,
                                                                   const RUzuzVec2<double>* s, const unsigned int& c,
                                                                   RUzuzRay* r, unsigned int* i, double* v)
{
    return rays_line<true>(g, s, c, r, i, v);
}

unsigned int RayGeneratorHemisphere::get_rays_line_uniform_callback(const RayGeneratorHemisphere& g,
                                                                    const RUzuzVec2<double>* s,
                                                                    const unsigned int& c, RUzuzRay* r,
                                                                    unsigned int* i, double* v)
{
    return rays_line<false>(g, s, c, r, i, v);
}

// Builds planes through the position around the directions of the rectangle from a to b: one plane
// for a full hemisphere, otherwise one for each edge of the rectangle.
template <bool Cosine>
void RayGeneratorHemisphere::compute_frustum(const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                                             RUzuzFrustum& frustum) const
{
    // The limit lies about 1e-8 below a quarter turn. From there on the cap is practically the
    // half space above the frame's x-y plane, which a single plane bounds for every rectangle. The
    // negated test also sends an angle that is not a number here.
    if (!(m_half_angle < 1.5707963167945)) {
        frustum.set_plane(0, m_position, m_frame_z);
        frustum.m_plane_count = 1;
        return;
    }
    RUzuzVec2<double> corners[4];
    ray_detail::rectangle_corners(a, b, corners);
    // Must give the same directions as map_sample, or rays could leave the frustum; the tangents
    // are not needed here.
    auto direction = [&](const RUzuzVec2<double>& sample) {
        RUzuzVec3<double> d;
        if (Cosine) sample_cosine_direction(sample.x, sample.y, d, m_sin_half_angle);
        else sample_uniform_direction(sample.x, sample.y, d, m_sin_half_angle);
        return local_to_world(d);
    };
    RUzuzVec3<double> A[4];
    for (unsigned int k = 0; k < 4; ++k) A[k] = direction(corners[k]);
    // The sum times 0.025 is a tenth of the mean corner direction. Added to a plane normal, it
    // raises the dot product for directions near the middle and so gives the edge some margin.
    const RUzuzVec3<double> m = (A[0] + A[1] + A[2] + A[3]) * 0.025;
    RUzuzVec3<double> N[4];
    for (unsigned int k = 0; k < 4; ++k) {
        // Equals the cross product of the two corner directions, as a vector crossed with itself
        // is zero: the normal of the plane through the position and both corners. It is zero when
        // both corners map to the same direction. The mask wraps the last corner to the first.
        const RUzuzVec3<double> base = A[k].cross(A[(k + 1) & 3] - A[k]);
        const RUzuzVec2<double> from = corners[k];
        const RUzuzVec2<double> step = corners[(k + 1) & 3] - corners[k];
        // The tangent plane holds the whole cap.
        N[k] = ray_detail::cover_edge(base, m, base + m * base.length(), m_frame_z,
                                      [&](const double& f) { return direction(from + step * f); });
    }
    ray_detail::set_planes(m_position, N, frustum);
}

bool RayGeneratorHemisphere::get_frustum_cosine_callback(const RayGeneratorHemisphere& g, const RUzuzVec2<double>& a,
                                                         const RUzuzVec2<double>& b, RUzuzFrustum& frustum)
{
    g.compute_frustum<true>(a, b, frustum);
    return true;
}

bool RayGeneratorHemisphere::get_frustum_uniform_callback(const RayGeneratorHemisphere& g,
                                                          const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                                                          RUzuzFrustum& frustum)
{
    g.compute_frustum<false>(a, b, frustum);
    return true;
}

// One ray along the axis that stands for the entire cap: the neighbours are tilted by the full
// half angle, without the reduction by fx and fy. Its origins are those of a point init or
// change_origin.
void RayGeneratorHemisphere::get_major_ray(RUzuzRay& ray) const
{
    ray.set_origin(m_position);
    ray.set_direction(m_frame_z);
    ray.set_type(m_ray_type);
    ray.set_time(m_ray_time);
    const double h = m_half_angle;
    // Normalises axis plus h times a frame vector, the same construction as in
    // compute_direction_diff. A half angle of 0 gives 1 and 0, so both neighbours run parallel to
    // the axis.
    const double c = 1.0 / std::sqrt(h * h + 1.0);
    const double s = h * c;
    RUzuzRayDifferential differentials;
    differentials.rx_origin = m_origin_dx;
    differentials.rx_direction = m_frame_z * c + m_frame_x * s;
    differentials.ry_origin = m_origin_dy;
    differentials.ry_direction = m_frame_z * c + m_frame_y * s;
    ray.set_differentials(differentials, m_spot_size, h);
    ray.reset_depth_of_field();
}
