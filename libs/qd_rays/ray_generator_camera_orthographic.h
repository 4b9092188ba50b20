// Parallel camera rays: every ray starts on the view rectangle in the plane
// z = 0 and points down -z. The size is the view's height, the image's
// aspect ratio gives its width; both take effect at init. Rays keep their
// footprint (a spot size of the larger pixel step, no growth).
#pragma once

#include "qd_rays/ray_generator_camera.h"

class RayGeneratorCameraOrthographic : public RayGeneratorCamera {
public:
    RayGeneratorCameraOrthographic();

    void set_size(const double& size) { m_size = size; }

private:
    typedef RayGeneratorCameraOrthographic G;

    static void init_callback(G&, const double& aspect_ratio, const double& pixel_step_x,
                              const double& pixel_step_y);
    static unsigned int get_rays_callback(const G&, const RUzuzVec2<double>*, const ImagePixelSample*,
                                          const unsigned int&, RUzuzRay*, unsigned int*);
    static bool get_frustum_callback(const G&, const RUzuzVec2<double>&, const RUzuzVec2<double>&, RUzuzFrustum&);

    double m_size = 1.0;
    double m_screen_width = 1.0;
    double m_screen_height = 1.0;
    double m_pixel_step_x = 0.0;
    double m_pixel_step_y = 0.0;
    double m_spot_size = 0.0;
};
