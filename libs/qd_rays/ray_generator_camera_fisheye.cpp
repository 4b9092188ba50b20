/*
 * Turns image positions into camera-space directions whose angle from the viewing axis is
 * proportional to the radius in the image disk, and maps camera-space points back to the image.
 * The rays, their differentials and local_to_world share one direction formula, which
 * world_to_local inverts. The field of view is held as two derived values read on each call, so
 * changing it needs no new init; only the pixel steps come from there.
 */
#include "qd_rays/ray_generator_camera_fisheye.h"

#include "qd_rays/private/ray_generator_common.h"

#include <cmath>

typedef RayGeneratorCameraFisheye G;

namespace {

constexpr double HALF_DEGREE = 0.008726646259969445;
constexpr double DEGREES = 57.29577951309679;

} // namespace

G::RayGeneratorCameraFisheye(const double& field_of_view)
    : RayGeneratorCamera(&init_adapter<G, &G::init_callback>, &rays_adapter<G, &G::get_rays_callback>, nullptr)
{
    set_field_of_view(field_of_view);
}

void G::set_field_of_view(const double& field_of_view)
{
    m_half_angle = field_of_view * HALF_DEGREE;
    // The disk radius at which the angle reaches 90 degrees: 1 for a 180 degree field, 0.5 for
    // 360.
    m_hemisphere_radius = 180 / field_of_view;
}

double G::get_field_of_view() const
{
    return 2 * m_half_angle * DEGREES;
}

void G::get_fisheye_direction(const double& x, const double& y, RUzuzVec3<double>& direction) const
{
    get_fisheye_direction(x, y, std::sqrt(x * x + y * y), direction);
}

// r must be the length of (x, y). With a 180 degree field, (0.5, 0) lies at 45 degrees and gives
// (0.707, 0, -0.707).
void G::get_fisheye_direction(const double& x, const double& y, const double& r, RUzuzVec3<double>& direction) const
{
    // At the centre s / r would be 0 / 0.
    if (r == 0.0) {
        direction = RUzuzVec3<double>(0.0, 0.0, -1.0);
        return;
    }
    const double s = std::sin(r * m_half_angle);
    const double c = std::sqrt(1.0 - s * s);
    // The root has lost the sign of the cosine, so the radius decides whether the ray looks ahead
    // or behind.
    direction = RUzuzVec3<double>(s * x / r, s * y / r, r > m_hemisphere_radius ? c : -c);
}

void G::local_to_world(const RUzuzVec3<double>& local, RUzuzVec3<double>& world) const
{
    RUzuzVec3<double> direction;
    get_fisheye_direction(2.0 * local.x, 2.0 * local.y, direction);
    world = direction * local.z;
}

void G::world_to_local(const RUzuzVec3<double>& world, RUzuzVec3<double>& local) const
{
    const double length = world.length();
    if (length == 0.0) {
        local = RUzuzVec3<double>(0.0, 0.0, 0.0);
        return;
    }
    const RUzuzVec3<double> n = world / length;
    // Rounding can leave n.z slightly beyond 1 in size; the test on w keeps the root real.
    const double w = 1.0 - n.z * n.z;
    const double sigma = w > 0.0 ? std::sqrt(w) : 0.0;
    if (sigma == 0.0) {
        // On the axis the angle over sigma has no value: ahead is the centre,
        // behind the limit radius along +x.
        local = RUzuzVec3<double>(n.z > 0.0 ? 0.5 * ray_constants::PI / m_half_angle : 0.0, 0.0, length);
        return;
    }
    // asin stops at 90 degrees, so angles behind the camera are mirrored past it.
    double theta = std::asin(sigma);
    if (n.z > 0.0) theta = ray_constants::PI - theta;
    const double f = theta / (sigma * m_half_angle);
    local = RUzuzVec3<double>(0.5 * f * n.x, 0.5 * f * n.y, length);
}

void G::init_callback(G& g, const double&, const double& pixel_step_x, const double& pixel_step_y)
{
    // Disk coordinates span 2 across the image, hence the doubled step.
    g.m_pixel_step_x = 2 * pixel_step_x;
    g.m_pixel_step_y = 2 * pixel_step_y;
}

unsigned int G::get_rays_callback(const G& g, const RUzuzVec2<double>* positions, const ImagePixelSample*,
                                  const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices)
{
    unsigned int k = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const double u = positions[i].x - 0.5;
        const double x = u + u;
        const double y = 2 * (0.5 - positions[i].y);
        const double r2 = x * x + y * y;
        // k stays put, so the next ray takes this slot and the output has no gaps.
        if (r2 > 1.0) continue;
        RUzuzVec3<double> direction;
        g.get_fisheye_direction(x, y, std::sqrt(r2), direction);
        RUzuzRayDifferential differentials;
        g.get_fisheye_direction(x + g.m_pixel_step_x, y, differentials.rx_direction);
        // Disk y grows upwards, so the next image row is at a smaller y.
        g.get_fisheye_direction(x, y - g.m_pixel_step_y, differentials.ry_direction);
        RUzuzRay& ray = rays[k];
        ray.set_origin(RUzuzVec3<double>(0.0, 0.0, 0.0));
        ray.set_direction(direction);
        ray.set_differentials(differentials);
        ray.reset_depth_of_field();
        sample_indices[k] = i;
        ++k;
    }
    return k;
}
