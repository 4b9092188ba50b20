// Camera rays of an equidistant fisheye lens: the image holds a disk (an
// ellipse on a non-square image) whose rim is half the field of view away
// from the viewing axis, the angle growing linearly with the distance from
// the centre. Fields above 180 degrees look behind the camera. Positions
// outside the disk make no ray, so a batch can return fewer rays than
// positions, sample_indices naming the positions that made them. There is
// no frustum.
#pragma once

#include "qd_rays/ray_generator_camera.h"

class RayGeneratorCameraFisheye : public RayGeneratorCamera {
public:
    // Degrees.
    explicit RayGeneratorCameraFisheye(const double& field_of_view = 180);

    void set_field_of_view(const double& field_of_view);
    double get_field_of_view() const;

    // local = (centred image x, centred image y, distance), the centred
    // coordinates running from -0.5 to 0.5 across the disk (u - 0.5 and
    // 0.5 - v); world is the camera-space point at that distance along the
    // ray of that image point.
    void local_to_world(const RUzuzVec3<double>& local, RUzuzVec3<double>& world) const;
    // The inverse. The origin gives (0, 0, 0). The point straight behind the
    // camera (+z), which no single image point reaches, gives the image
    // point at the limit radius along +x: (0.5 * 180 / half the field of
    // view in degrees, 0, distance), on the rim for a 360 degree field.
    void world_to_local(const RUzuzVec3<double>& world, RUzuzVec3<double>& local) const;

private:
    typedef RayGeneratorCameraFisheye G;

    void get_fisheye_direction(const double& x, const double& y, RUzuzVec3<double>& direction) const;
    void get_fisheye_direction(const double& x, const double& y, const double& r,
                               RUzuzVec3<double>& direction) const;

    static void init_callback(G&, const double& aspect_ratio, const double& pixel_step_x,
                              const double& pixel_step_y);
    static unsigned int get_rays_callback(const G&, const RUzuzVec2<double>*, const ImagePixelSample*,
                                          const unsigned int&, RUzuzRay*, unsigned int*);

    double m_pixel_step_x = 0.0;
    double m_pixel_step_y = 0.0;
    double m_half_angle;
    double m_hemisphere_radius;
};
