// The latitude-longitude camera: image x maps linearly to azimuth and image
// y to elevation over the horizontal and vertical fields of view (by
// default the whole sphere, 360 by 180 degrees), with omni-directional
// stereo: each ray may start from a left or a right eye on a circle of half
// the eye distance around the centre, perpendicular to its azimuth, the two
// eyes side by side, one over the other or rendered as separate images, and
// optionally turned towards each other so that points at the convergence
// distance show no parallax. The eye layout is resolved into one of eleven
// rays callbacks. No frustum.
#pragma once

#include "qd_rays/ray_generator_camera.h"

class RayGeneratorCameraPanoramic : public RayGeneratorCamera {
public:
    RayGeneratorCameraPanoramic();

    // Degrees; init must follow.
    void set_field_of_view(const double& horizontal, const double& vertical);
    // Eye modes: 0 centre, 1 side by side (left eye on the left), 2 right
    // eye over the left, 3 left over the right, 4 left eye only, 5 right eye
    // only; above 5 keeps the installed layout. Both distances are always
    // stored; converge (not 0) turns the eyes for modes 1 to 5. Takes effect
    // at once.
    void set_eye_stereoscopique(const unsigned int& eye_mode, const double& eye_distance,
                                const unsigned int& converge, const double& convergence_distance);

private:
    typedef RayGeneratorCameraPanoramic G;

    static void init_callback(G&, const double& aspect_ratio, const double& pixel_step_x,
                              const double& pixel_step_y);
    template <unsigned int MODE, bool CONVERGE>
    static unsigned int rays(const G& g, const RUzuzVec2<double>* positions, const unsigned int& count,
                             RUzuzRay* rays, unsigned int* sample_indices);

#define QD_PANORAMIC_RAYS(name)                                                                                \
    static unsigned int name(const G&, const RUzuzVec2<double>*, const ImagePixelSample*, const unsigned int&, \
                             RUzuzRay*, unsigned int*);
    QD_PANORAMIC_RAYS(get_rays_center_callback)
    QD_PANORAMIC_RAYS(get_rays_side_by_side_callback)
    QD_PANORAMIC_RAYS(get_rays_side_by_side_converge_callback)
    QD_PANORAMIC_RAYS(get_rays_right_over_left_callback)
    QD_PANORAMIC_RAYS(get_rays_right_over_left_converge_callback)
    QD_PANORAMIC_RAYS(get_rays_left_over_right_callback)
    QD_PANORAMIC_RAYS(get_rays_left_over_right_converge_callback)
    QD_PANORAMIC_RAYS(get_rays_left_eye_callback)
    QD_PANORAMIC_RAYS(get_rays_left_eye_converge_callback)
    QD_PANORAMIC_RAYS(get_rays_right_eye_callback)
    QD_PANORAMIC_RAYS(get_rays_right_eye_converge_callback)
#undef QD_PANORAMIC_RAYS

    double m_horizontal_field_of_view;
    double m_vertical_field_of_view;
    double m_eye_distance = 0.0;
    double m_cos_step_x = 1.0;
    double m_sin_step_x = 0.0;
    double m_cos_step_y = 1.0;
    double m_sin_step_y = 0.0;
    double m_spot_size_diff = 0.0;
    double m_convergence_distance = 0.0;
};
