/*
 * Samples directions from a position, or from points along a ray, to a sphere. Each sample-mode
 * init goes through init_frame, which builds a frame at the sphere's centre, decides whether the
 * position is outside and installs callbacks to match; the public init then adds the origin
 * footprint. Outside, a sample becomes a point on the visible cap and the ray is aimed at it;
 * otherwise the direction is drawn first and the distance solved from a quadratic. Line mode makes
 * that choice again for each origin, because a ray can pass through the sphere.
 */
#include "qd_rays/ray_generator_point.h"

#include "qd_rays/private/ray_generator_common.h"
#include "qd_rays/private/ray_generator_light.h"
#include "qd_rays/ray_direction_mappings.h"

#include <cmath>

typedef RayGeneratorPoint G;

namespace {

// A ray from an origin inside the light's sphere or on it (e = centre -
// origin, s the radius): uniform over all directions, reaching to where it
// leaves the sphere. Returns the distance.
double inside_ray(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& e, const double& s,
                  const RUzuzVec2<double>& sample, const RUzuzRay::Type& type, const double& time,
                  const double& spot_size, RUzuzRay& ray)
{
    // Equal steps in z cut a sphere into bands of equal area, so a linear map of sample.x gives
    // uniform directions. A value of 0.25 gives z = 0.5 and r of about 0.866. Values outside [0,
    // 1] would put a negative number under the root.
    const double z = 1.0 - 2.0 * sample.x;
    const double r = std::sqrt(1.0 - z * z);
    const double phi = sample.y * ray_constants::TWO_PI;
    const RUzuzVec3<double> direction(r * std::cos(phi), r * std::sin(phi), z);
    // The quadratic a*t*t + beta*t + gamma = 0 comes from asking that origin + t * direction lies
    // at distance s from the centre; f is the origin relative to that centre. Strictly inside,
    // gamma is negative, so the roots have opposite signs and the positive one is the exit.
    const RUzuzVec3<double> f = -e;
    const double a = direction.length_squared();
    const double beta = 2.0 * f.dot(direction);
    const double gamma = f.length_squared() - s * s;
    const double delta = beta * beta - 4.0 * a * gamma;
    double distance;
    if (delta >= 0.0) {
        const double root = std::sqrt(delta);
        // Adding numbers of equal sign avoids the cancellation that the textbook formula suffers
        // in one of its roots; the other root follows from their product, gamma / a. With s = 2,
        // the origin 1 from the centre and a direction straight outwards, beta = 2, gamma = -3 and
        // root = 4, so q = -3, the roots are -3 and 1, and the distance is 1.
        const double q = beta >= 0.0 ? -0.5 * (beta + root) : -0.5 * (beta - root);
        const double r1 = q / a;
        // q is 0 only for a tangent ray from the sphere itself: both roots 0.
        const double r2 = q != 0.0 ? gamma / q : r1;
        const double lo = r1 < r2 ? r1 : r2;
        const double hi = r1 < r2 ? r2 : r1;
        distance = lo >= 0.0 ? lo : hi;
    } else {
        // For an origin inside the sphere or on it delta cannot be negative, so there only a delta
        // that is not a number leads here. The distance is then taken to the plane through the
        // centre perpendicular to e, or 0 if the ray runs parallel to that plane or d is not a
        // number.
        const double d = direction.dot(e);
        distance = (d == 0.0 || d != d) ? 0.0 : e.length_squared() / d;
    }
    ray.set_type(type);
    ray.set_time(time);
    ray.set_origin(origin);
    ray.set_direction(direction);
    ray.reset_depth_of_field();
    ray.reset_differentials(spot_size, 0.0);
    return distance;
}

} // namespace

RayGeneratorPoint::RayGeneratorPoint(const RUzuzRay::Type& type, const double& time)
    : RayGenerator(nullptr, nullptr), m_ray_type(type), m_ray_time(time)
{
}

void RayGeneratorPoint::install_sample_callbacks(const bool& discard)
{
    // Reads m_inside, so init_frame has to set that flag before it calls this. Only the ray
    // callback changes; the frustum callback stays as the init left it.
    if (m_inside)
        set_rays_callback(discard ? &rays_adapter<G, &G::get_rays_inside_discard_callback>
                                  : &rays_adapter<G, &G::get_rays_inside_callback>);
    else
        set_rays_callback(discard ? &rays_adapter<G, &G::get_rays_discard_callback>
                                  : &rays_adapter<G, &G::get_rays_callback>);
}

void RayGeneratorPoint::init_frame(const RUzuzVec3<double>& position, const RUzuzVec3<double>& light_position,
                                   const double& light_radius, const double& fx, const double& fy,
                                   RUzuzVec3<double>& u, RUzuzVec3<double>& v)
{
    m_position = position;
    m_light_position = light_position;
    m_light_radius = light_radius;
    // Points from the light to the position, so the local +z axis leaves the sphere towards the
    // viewer and the visible cap is centred on it.
    const RUzuzVec3<double> e = position - light_position;
    const double distance_squared = e.length_squared();
    const double distance = std::sqrt(distance_squared);
    // Written as a negation so that a position exactly on the sphere, or a comparison with
    // something that is not a number, counts as inside and never reaches the cap formulas below.
    m_inside = !(distance_squared > light_radius * light_radius);
    const RUzuzVec3<double> w = distance > 0.0 ? e / distance : RUzuzVec3<double>(0.0, 0.0, 0.0);
    build_frame(w, u, v);
    // The axes carry the light radius as their length, so local_to_world turns a unit vector
    // directly into an offset from the centre to the sphere's surface.
    m_frame_x = u * light_radius;
    m_frame_y = v * light_radius;
    m_frame_z = w * light_radius;
    if (m_inside) {
        // The whole sphere is seen: no cap.
        m_cos_cap = 1.0;
        m_sin_cap = 0.0;
    } else {
        // The cap ends where lines from the position touch the sphere. There the radius meets the
        // line at a right angle, so the cosine of the cap's angle at the centre is radius /
        // distance. A radius of 3 at distance 5 gives 0.6, and a sine of 0.8.
        m_cos_cap = light_radius / distance;
        m_sin_cap = std::sqrt(1.0 - m_cos_cap * m_cos_cap);
    }
    m_diff_factor_x = 1.0 - fx;
    m_diff_factor_y = 1.0 - fy;
    // Takes the larger of the two factors. With fx = 0.5, fy = 0.25 and a cap cosine of 0.6 the
    // growth is 0.75 * 0.6 = 0.45.
    m_spot_size_diff = (m_diff_factor_y < m_diff_factor_x ? m_diff_factor_x : m_diff_factor_y) * m_cos_cap;
    // Each sample-mode init starts unclipped, so clipping has to be requested again after it.
    install_sample_callbacks(false);
    set_frustum_callback(m_inside ? nullptr : &frustum_adapter<G, &G::get_frustum_callback>);
}

void RayGeneratorPoint::init(const RUzuzVec3<double>& position, const double& radius,
                             const RUzuzVec3<double>& light_position, const double& light_radius, const double& fx,
                             const double& fy)
{
    RUzuzVec3<double> u, v;
    // Must come first: it fills u and v, the frame axes before they are scaled by the light
    // radius, and the footprint offsets below are built on them.
    init_frame(position, light_position, light_radius, fx, fy, u, v);
    m_origin_dx = position + u * radius;
    m_origin_dy = position + v * radius;
    m_spot_size = radius;
}

void RayGeneratorPoint::init(const RUzuzVec3<double>& position, const GeometryPositionDifferential& differential,
                             const RUzuzVec3<double>& light_position, const double& light_radius, const double& fx,
                             const double& fy)
{
    RUzuzVec3<double> u, v;
    init_frame(position, light_position, light_radius, fx, fy, u, v);
    // An area that is not a number fails this test as well and is treated as absent. Both
    // neighbour origins then fall on the position itself, although their directions still open.
    if (differential.area < 1e308) {
        const double lx = ray_detail::projected_length(differential.dpdx, u, v);
        const double ly = ray_detail::projected_length(differential.dpdy, u, v);
        m_origin_dx = position + u * lx;
        m_origin_dy = position + v * ly;
        m_spot_size = ly < lx ? lx : ly;
    } else {
        m_spot_size = 0.0;
        m_origin_dx = position;
        m_origin_dy = position;
    }
}

void RayGeneratorPoint::init(const RUzuzRay& line_ray, const CoreBasicArray<double>& params,
                             const RUzuzVec3<double>& light_position, const double& light_radius, const double& fx,
                             const double& fy)
{
    set_callbacks(&rays_adapter<G, &G::get_rays_line_callback>, nullptr);
    m_line_ray = line_ray;
    m_line_params = params;
    m_light_position = light_position;
    m_light_radius = light_radius;
    // In line mode this field holds the normal of the plane through the ray and the light's centre
    // instead of a scaled frame axis. The vector from any point of the ray to the centre lies in
    // that plane, so one normal serves all origins and create_ray_line need not build a frame per
    // sample.
    m_frame_x = ray_detail::normalize_or_zero((light_position - line_ray.get_origin()).cross(line_ray.get_direction()));
    m_diff_factor_x = 1.0 - fx;
    m_diff_factor_y = 1.0 - fy;
}

void RayGeneratorPoint::discard_clipped_samples(const RUzuzVec3<double>& normal)
{
    m_clip_normal = normal;
    install_sample_callbacks(true);
}

void RayGeneratorPoint::disable_clipping() { install_sample_callbacks(false); }

RUzuzVec3<double> RayGeneratorPoint::local_to_world(const RUzuzVec3<double>& local) const
{
    return m_frame_x * local.x + m_frame_y * local.y + m_frame_z * local.z;
}

void RayGeneratorPoint::create_ray(const RUzuzVec3<double>& to_target, const RUzuzVec3<double>& tangent_x,
                                   const RUzuzVec3<double>& tangent_y, RUzuzRay& ray, double& distance) const
{
    RUzuzRayDifferential differentials;
    differentials.rx_origin = m_origin_dx;
    // The tangent is added to the vector from the main origin, without subtracting the neighbour's
    // own origin offset, so the opening comes on top of the footprint. A target vector (0, 0, 4)
    // with tangent (3, 0, 0) and factor 1 gives (0.6, 0, 0.8); factor 0 leaves the neighbour
    // parallel to the main ray.
    differentials.rx_direction = ray_detail::normalize_or_zero(to_target + tangent_x * m_diff_factor_x);
    differentials.ry_origin = m_origin_dy;
    differentials.ry_direction = ray_detail::normalize_or_zero(to_target + tangent_y * m_diff_factor_y);
    distance = ray_detail::aim_ray(m_position, to_target, m_ray_type, m_ray_time, ray);
    ray.set_differentials(differentials, m_spot_size, m_spot_size_diff);
}

void RayGeneratorPoint::create_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const
{
    RUzuzVec3<double> d, tp, tt;
    // The last argument confines the direction to the visible cap around local +z; without it
    // samples could land on parts of the sphere hidden from the position.
    sample_cosine_direction_frame(sample.x, sample.y, d, tp, tt, m_sin_cap);
    const RUzuzVec3<double> q = m_light_position + local_to_world(d);
    create_ray(q - m_position, local_to_world(tp), local_to_world(tt), ray, distance);
}

unsigned int RayGeneratorPoint::create_ray_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                                   double& distance) const
{
    RUzuzVec3<double> d, tp, tt;
    sample_cosine_direction_frame(sample.x, sample.y, d, tp, tt, m_sin_cap);
    const RUzuzVec3<double> w = m_light_position + local_to_world(d) - m_position;
    // The plane passes through the position and the test uses the sampled point, so a light that
    // straddles the plane loses only some of its samples. Tangents are transformed only for those
    // that pass.
    if (!(w.dot(m_clip_normal) > 0.0)) return 0;
    create_ray(w, local_to_world(tp), local_to_world(tt), ray, distance);
    return 1;
}

void RayGeneratorPoint::create_ray_inside(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& distance) const
{
    distance = inside_ray(m_position, m_light_position - m_position, m_light_radius, sample, m_ray_type, m_ray_time,
                          m_spot_size, ray);
}

unsigned int RayGeneratorPoint::create_ray_inside_discard(const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                                          double& distance) const
{
    // Built in a local ray so that a rejected sample leaves the caller's ray and distance
    // unchanged.
    RUzuzRay candidate;
    const double d = inside_ray(m_position, m_light_position - m_position, m_light_radius, sample, m_ray_type,
                                m_ray_time, m_spot_size, candidate);
    // Tests the vector to the hit point, not just the direction, so a distance of 0 gives a zero
    // vector and drops the sample.
    if (!((candidate.get_direction() * d).dot(m_clip_normal) > 0.0)) return 0;
    ray = candidate;
    distance = d;
    return 1;
}

void RayGeneratorPoint::create_ray_line(const unsigned int& index, const RUzuzVec2<double>& sample, RUzuzRay& ray,
                                        double& distance) const
{
    const double t = m_line_params[index];
    const RUzuzVec3<double> origin = m_line_ray.compute_position(t);
    const RUzuzVec3<double> e = m_light_position - origin;
    const double d2 = e.length_squared();
    const double s = m_light_radius;
    const double spot_size = m_line_ray.compute_spot_size(t);
    // Decided per parameter: along one line ray some origins can lie inside the sphere and others
    // outside.
    if (!(d2 > s * s)) {
        distance = inside_ray(origin, e, s, sample, m_ray_type, m_ray_time, spot_size, ray);
        return;
    }
    const double d = std::sqrt(d2);
    const RUzuzVec3<double> w = e / d;
    const RUzuzVec3<double>& n = m_frame_x;
    // Completes a frame of w, n and b; n is perpendicular to w because w lies in the plane that n
    // was built from. Here w points to the light, the reverse of init_frame, which is why z is
    // subtracted below.
    const RUzuzVec3<double> b = w.cross(n);
    double rho, phi;
    concentric_disk_polar(sample.x, sample.y, rho, phi);
    // Shrinks the unit disk to the cap's sine and then lifts the point onto the sphere. With s =
    // 3, d = 5 and rho = 1, rho_cap is 0.8 and z is 0.6: the target lies 3.2 along w and 2.4
    // sideways, at distance 4, just where a tangent from the origin touches.
    const double rho_cap = rho * std::sqrt(1.0 - s * s / d2);
    const double z = std::sqrt(1.0 - rho_cap * rho_cap);
    const RUzuzVec3<double> to_target =
        e + (n * (rho_cap * std::cos(phi)) - b * (rho_cap * std::sin(phi)) - w * z) * s;
    distance = ray_detail::aim_ray(origin, to_target, m_ray_type, m_ray_time, ray);
    ray.reset_differentials(spot_size, 0.0);
}

unsigned int RayGeneratorPoint::get_rays_callback(const G& g, const RUzuzVec2<double>* samples,
                                                  const unsigned int& count, RUzuzRay* rays,
                                                  unsigned int* sample_indices, double* values)
{
    return ray_detail::fill_rays(count, rays, sample_indices, values,
                                 [&](unsigned int i, RUzuzRay& ray, double& d) { g.create_ray(samples[i], ray, d); });
}

unsigned int RayGeneratorPoint::get_rays_discard_callback(const G& g, const RUzuzVec2<double>* samples,
                                                          const unsigned int& count, RUzuzRay* rays,
                                                          unsigned int* sample_indices, double* values)
{
    return ray_detail::fill_rays_discard(
        count, rays, sample_indices, values,
        [&](unsigned int i, RUzuzRay& ray, double& d) { return g.create_ray_discard(samples[i], ray, d); });
}

unsigned int RayGeneratorPoint::get_rays_inside_callback(const G& g, const RUzuzVec2<double>* samples,
                                                         const unsigned int& count, RUzuzRay* rays,
                                                         unsigned int* sample_indices, double* values)
{
    return ray_detail::fill_rays(count, rays, sample_indices, values, [&](unsigned int i, RUzuzRay& ray, double& d) {
        g.create_ray_inside(samples[i], ray, d);
    });
}

unsigned int RayGeneratorPoint::get_rays_inside_discard_callback(const G& g, const RUzuzVec2<double>* samples,
                                                                 const unsigned int& count, RUzuzRay* rays,
                                                                 unsigned int* sample_indices, double* values)
{
    return ray_detail::fill_rays_discard(
        count, rays, sample_indices, values,
        [&](unsigned int i, RUzuzRay& ray, double& d) { return g.create_ray_inside_discard(samples[i], ray, d); });
}

unsigned int RayGeneratorPoint::get_rays_line_callback(const G& g, const RUzuzVec2<double>* samples,
                                                       const unsigned int& count, RUzuzRay* rays,
                                                       unsigned int* sample_indices, double* values)
{
    // Capped because each sample i reads parameter i.
    return ray_detail::fill_rays(g.m_line_params.limit(count), rays, sample_indices, values,
                                 [&](unsigned int i, RUzuzRay& ray, double& d) {
                                     g.create_ray_line(i, samples[i], ray, d);
                                 });
}

bool RayGeneratorPoint::get_frustum_callback(const G& g, const RUzuzVec2<double>&, const RUzuzVec2<double>&,
                                             RUzuzFrustum& frustum)
{
    const double k = g.m_sin_cap;
    const double c = g.m_cos_cap;
    // Local -z points to the light, so the normals face into the pyramid, and each plane touches
    // the cone of directions along one line. With c = 0.6 and k = 0.8 the cone's edge direction
    // (-0.6, 0, -0.8) is perpendicular to (0.8, 0, -0.6). The sample rectangle is ignored: the
    // result bounds the whole light for any rectangle.
    const RUzuzVec3<double> normals[4] = {g.local_to_world(RUzuzVec3<double>(k, 0.0, -c)),
                                          g.local_to_world(RUzuzVec3<double>(-k, 0.0, -c)),
                                          g.local_to_world(RUzuzVec3<double>(0.0, k, -c)),
                                          g.local_to_world(RUzuzVec3<double>(0.0, -k, -c))};
    ray_detail::set_planes(g.m_position, normals, frustum);
    return true;
}
