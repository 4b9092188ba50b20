/*
 * Turns a camera's lens and film lengths into a projection matrix, fields of view and
 * screen-window offsets. Each result is worked out afresh from get_camera_configuration(), so no
 * derived value is stored here. The aspect argument differs: get_proj_matrix takes height over
 * width, get_fovs and project_point width over height.
 */
#include "qd_modules/module_camera.h"

#include <cmath>

CORE_IMPLEMENT_CLASS(ModuleCamera, ModuleSceneItem)

void ModuleCamera::get_proj_matrix(const double& aspect, RUzuzMatrix4x4<double>& matrix) const
{
    const CameraConfig& c = get_camera_configuration();
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A focal length of 0.05, an aperture of 0.1 and an aspect of 0.5 give sx = 1 and a y scale of
    // 2.
    if (c.focal_length > 0.0 && c.horizontal_aperture > 0.0 && aspect > 0.0) {
        const double near = 0.1, far = 100000.0;
        const double sx = 2.0 * c.focal_length / c.horizontal_aperture;
        m[0] = sx;
        m[5] = sx / aspect;
        m[10] = -(far + near) / (far - near);
        m[11] = -2.0 * far * near / (far - near);
        // The last row makes w equal to -z, so the divide by w shrinks what lies farther away.
        m[14] = -1.0;
        m[15] = 0.0;
    }
    for (unsigned int i = 0; i < 16; ++i) matrix(i / 4, i % 4) = m[i];
}

void ModuleCamera::get_fovs(const double& aspect, double& fov_x, double& fov_y) const
{
    const CameraConfig& c = get_camera_configuration();
    const double degrees = 360.0 / 3.14159265358979323846;  // of twice the half angle
    // Written as a negated test so that a NaN also ends here.
    if (!(c.focal_length > 0.0 && c.horizontal_aperture > 0.0 && aspect > 0.0)) {
        fov_x = fov_y = 90.0;
        return;
    }
    const double tan_x = c.horizontal_aperture / (2.0 * c.focal_length);
    fov_x = std::atan(tan_x) * degrees;
    fov_y = std::atan(tan_x / aspect) * degrees;
}

void ModuleCamera::get_offsets(double& offset_x, double& offset_y) const
{
    const CameraConfig& c = get_camera_configuration();
    offset_x = c.horizontal_aperture > 0.0 ? 2.0 * c.horizontal_film_offset / c.horizontal_aperture : 0.0;
    offset_y = c.vertical_aperture > 0.0 ? 2.0 * c.vertical_film_offset / c.vertical_aperture : 0.0;
}

RUzuzVec3<double> ModuleCamera::project_point(const RUzuzVec3<double>& point, const double& aspect) const
{
    RUzuzMatrix4x4<double> projection;
    // Inverted to height over width; passing 0 selects the identity.
    get_proj_matrix(aspect > 0.0 ? 1.0 / aspect : 0.0, projection);
    return projection.project_point(get_inv_global_matrix().transform_point(point));
}
