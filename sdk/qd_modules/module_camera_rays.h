#pragma once
// The camera module's ray generator (ModuleCamera::create_ray_generator),
// inline: the ray library links the geometry base, which links the module
// library, so only its callers (which link the ray library) build it.

#include <memory>

#include "qd_modules/module_camera.h"
#include "qd_rays/ray_generator_camera_perspective.h"

inline std::unique_ptr<RayGeneratorCamera> ModuleCamera::create_ray_generator(const unsigned int& width,
                                                                              const unsigned int& height,
                                                                              const unsigned int& samples,
                                                                              const double& time) const
{
    auto generator = std::make_unique<RayGeneratorCameraPerspective>();
    const CameraConfig& c = get_camera_configuration();
    if (c.focal_length > 0.0 && c.horizontal_aperture > 0.0 && c.vertical_aperture > 0.0) {
        RayGeneratorCameraPerspective::Shape shape;
        shape.focal_length = c.focal_length;
        shape.film_size = RUzuzVec2<double>(c.horizontal_aperture, c.vertical_aperture);
        shape.film_offset = RUzuzVec2<double>(c.horizontal_film_offset, c.vertical_film_offset);
        generator->set_shape(shape, c.f_stop, c.focus_distance, RayGeneratorCameraPerspective::FIT_MODE_HORIZONTAL);
    } else {
        generator->set_horizontal_field_of_view(90.0, 0.05, 0.0, 0.0);
    }
    generator->set_camera(get_model_matrix_at(time));
    generator->init(width, height, samples, samples, 0.0, 0);
    return generator;
}
