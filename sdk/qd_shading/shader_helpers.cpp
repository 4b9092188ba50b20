/*
 * Computes luminance and dielectric reflectance; the four-component luminance forwards to the
 * three-component one, and the reflectance is left to the physically based core.
 */
#include "qd_shading/shader_helpers.h"

#include "qd_pbr_core/pbr_fresnel.h"

float ShaderHelpers::luminance(const RUzuzVec3<float>& color)
{
    return 0.2126f * color.x + 0.7152f * color.y + 0.0722f * color.z;
}

float ShaderHelpers::luminance(const RUzuzVec4<float>& color) { return luminance(RUzuzVec3<float>(color.x, color.y, color.z)); }

double ShaderHelpers::fresnel_dielectric(const RUzuzVec3<double>& V, const RUzuzVec3<double>& N, const double& eta)
{
    return PbrFresnelHelpers::compute_dielectric_reflectance(V, N, eta);
}
