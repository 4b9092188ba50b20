#pragma once
// The module of a camera: the configuration the camera renders with.

#include <memory>

#include "qd_modules/module_scene_item.h"

class RayGeneratorCamera;

// Lengths in metres.
struct CameraConfig {
    double focal_length = 0.0;
    double horizontal_aperture = 0.0;
    double vertical_aperture = 0.0;
    double horizontal_film_offset = 0.0;
    double vertical_film_offset = 0.0;
    double lens_squeeze_ratio = 1.0;
    double f_stop = 0.0;
    double focus_distance = 0.0;
    double overscan_left = 0.0;
    double overscan_top = 0.0;
    double overscan_right = 0.0;
    double overscan_bottom = 0.0;
};

class ModuleCamera : public ModuleSceneItem {
public:
    ModuleCamera() = default;
    ~ModuleCamera() override = default;
    CORE_DECLARE_CLASS(ModuleCamera, ModuleSceneItem)

    virtual const CameraConfig& get_camera_configuration() const { return m_configuration; }
    void set_camera_configuration(const CameraConfig& configuration) { m_configuration = configuration; }

    // The perspective projection of the camera (looking along -z, OpenGL's
    // clip space, near 0.1 and far 100000) for an image of aspect ratio
    // height / width: x scaled by 2 focal length / horizontal aperture, y by
    // that over the aspect ratio. The identity without a focal length or
    // aperture, or for an aspect ratio that is not above 0.
    virtual void get_proj_matrix(const double& aspect, RUzuzMatrix4x4<double>& matrix) const;
    // The fields of view, in degrees, that projection sees for an image of
    // aspect ratio width / height: fov_x = 2 atan(horizontal aperture /
    // (2 focal length)) and tan(fov_y / 2) = tan(fov_x / 2) / aspect. 90 and
    // 90 (the identity's) without a focal length or aperture, or for an
    // aspect ratio that is not above 0.
    virtual void get_fovs(const double& aspect, double& fov_x, double& fov_y) const;
    // The film offsets in screen-window units (the half aperture is 1): 2
    // offset / aperture in each direction, 0 for a direction without an
    // aperture.
    virtual void get_offsets(double& offset_x, double& offset_y) const;
    // A world point seen by the camera for an image of aspect ratio width /
    // height: its normalised device coordinates through the projection
    // above (x and y -1 to 1 across the image, y up; z the depth). A point
    // on the camera's plane keeps its camera-space coordinates.
    RUzuzVec3<double> project_point(const RUzuzVec3<double>& point, const double& aspect) const;
    // The camera's rays for an image of width x height with samples x
    // samples per pixel, placed by the model matrix at time: a perspective
    // generator with the camera's lens, film and offsets, fitted
    // horizontally (a 90 degree view without a lens). The ray library sits
    // above this one: defined inline in qd_modules/module_camera_rays.h,
    // which its callers include.
    inline std::unique_ptr<RayGeneratorCamera> create_ray_generator(const unsigned int& width,
                                                                    const unsigned int& height,
                                                                    const unsigned int& samples,
                                                                    const double& time) const;

private:
    CameraConfig m_configuration;
};
