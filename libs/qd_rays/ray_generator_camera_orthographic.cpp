/*
 * Produces parallel rays, and the frustum that bounds them, from one view rectangle centred on the
 * axis. The init callback scales the size and the aspect ratio into that rectangle and its pixel
 * steps; the rays and frustum callbacks only read the results, so they must run after it.
 */
#include "qd_rays/ray_generator_camera_orthographic.h"

typedef RayGeneratorCameraOrthographic G;

G::RayGeneratorCameraOrthographic()
    : RayGeneratorCamera(&init_adapter<G, &G::init_callback>, &rays_adapter<G, &G::get_rays_callback>,
                         &frustum_adapter<G, &G::get_frustum_callback>)
{
}

void G::init_callback(G& g, const double& aspect_ratio, const double& pixel_step_x, const double& pixel_step_y)
{
    // Size 2 and aspect 1.5 on a 300 by 200 image give a 3 by 2 view with both steps 0.01.
    g.m_screen_height = g.m_size;
    g.m_screen_width = g.m_size * aspect_ratio;
    g.m_pixel_step_x = g.m_screen_width * pixel_step_x;
    g.m_pixel_step_y = g.m_size * pixel_step_y;
    g.m_spot_size = g.m_pixel_step_x > g.m_pixel_step_y ? g.m_pixel_step_x : g.m_pixel_step_y;
}

unsigned int G::get_rays_callback(const G& g, const RUzuzVec2<double>* positions, const ImagePixelSample*,
                                  const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices)
{
    const RUzuzVec3<double> down(0.0, 0.0, -1.0);
    for (unsigned int i = 0; i < count; ++i) {
        const double x = (positions[i].x - 0.5) * g.m_screen_width;
        const double y = (0.5 - positions[i].y) * g.m_screen_height;
        RUzuzRay& ray = rays[i];
        ray.set_origin(RUzuzVec3<double>(x, y, 0.0));
        ray.set_direction(down);
        RUzuzRayDifferential differentials;
        // Neighbouring pixels differ in origin only. Image y runs down and camera y up, so the
        // next row is at y minus the step.
        differentials.rx_origin = RUzuzVec3<double>(x + g.m_pixel_step_x, y, 0.0);
        differentials.rx_direction = down;
        differentials.ry_origin = RUzuzVec3<double>(x, y - g.m_pixel_step_y, 0.0);
        differentials.ry_direction = down;
        ray.set_differentials(differentials, g.m_spot_size, 0.0);
        ray.reset_depth_of_field();
        sample_indices[i] = i;
    }
    return count;
}

bool G::get_frustum_callback(const G& g, const RUzuzVec2<double>& min, const RUzuzVec2<double>& max,
                             RUzuzFrustum& frustum)
{
    // Only a stored point's component along its normal matters.
    const double xl = (min.x - 0.5) * g.m_screen_width;
    const double xr = (max.x - 0.5) * g.m_screen_width;
    const double yt = (0.5 - min.y) * g.m_screen_height;
    const double yb = (0.5 - max.y) * g.m_screen_height;
    // The normals point into the view. min.y is the upper edge after the flip, so plane 2 faces
    // down and plane 3 up. With no near or far plane the volume is open along z.
    frustum.set_plane(0, RUzuzVec3<double>(xl, xl, xl), RUzuzVec3<double>(1.0, 0.0, 0.0));
    frustum.set_plane(1, RUzuzVec3<double>(xr, xr, xr), RUzuzVec3<double>(-1.0, 0.0, 0.0));
    frustum.set_plane(2, RUzuzVec3<double>(yt, yt, yt), RUzuzVec3<double>(0.0, -1.0, 0.0));
    frustum.set_plane(3, RUzuzVec3<double>(yb, yb, yb), RUzuzVec3<double>(0.0, 1.0, 0.0));
    frustum.m_plane_count = 4;
    return true;
}
