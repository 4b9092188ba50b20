/*
 * Holds the constant material tables and derives the subsurface one from measured coefficients.
 * While the plug-in loads, each measurement row passes through build_row and
 * build_subsurface_preset, which work one channel at a time, and the results stay constant
 * afterwards. At run time get_subsurface_preset does no arithmetic: it only turns a 1-based
 * attribute value into a pointer into the finished table.
 */
#include "qd_material_kit/material_presets.h"

#include <cmath>

namespace {
typedef RUzuzVec3<double> V;

// With s and a not negative and not both 0, s / t lies in 0 to 1 and the divisor in 1 to 2, so the
// root is real; an a of 0 gives infinity. For s 2.29 and a 0.003, t is 2.293 and the result about
// 0.697.
double diffuse_mean_free_path(const double& s, const double& a)
{
    const double t = s + a;
    return 0.1 / std::sqrt(3.0 * a * t / (2.0 - s / t));
}
} // namespace

const ComplexIor standard_fresnel_presets[s_fresnel_preset_count] = {
    {V(1.5, 1.5, 1.5), V(0.0, 0.0, 0.0)},      {V(1.33, 1.33, 1.33), V(0.0, 0.0, 0.0)},
    {V(1.92, 0.93, 0.7), V(8.14, 6.4, 5.7)},   {V(3.0, 3.0, 2.5), V(3.38, 3.33, 3.23)},
    {V(0.21, 1.07, 1.15), V(4.16, 2.59, 2.47)}, {V(0.16, 0.48, 1.3), V(3.95, 2.37, 1.81)},
    {V(0.14, 0.13, 0.14), V(4.52, 3.2, 2.66)}, {V(2.41, 1.84, 1.73), V(3.15, 2.52, 2.32)},
};

// Row i feeds preset value i + 1, so inserting a row shifts the values after it. A new row also
// needs its own build_row call and a higher count.
const SubsurfaceMeasurement s_subsurface_measurements[s_subsurface_preset_count] = {
    {V(2.29, 2.39, 1.97), V(0.003, 0.0034, 0.046), V(0.846, 0.841, 0.528)},
    {V(0.15, 0.21, 0.38), V(0.015, 0.077, 0.19), V(0.314, 0.156, 0.126)},
    {V(0.19, 0.25, 0.32), V(0.018, 0.088, 0.2), V(0.321, 0.16, 0.108)},
    {V(7.38, 5.47, 3.15), V(0.0002, 0.0028, 0.0163), V(0.976, 0.9, 0.725)},
    {V(0.18, 0.07, 0.03), V(0.061, 0.97, 1.45), V(0.164, 0.006, 0.002)},
    {V(2.19, 2.62, 3.0), V(0.0021, 0.0041, 0.0071), V(0.83, 0.791, 0.753)},
    {V(0.68, 0.7, 0.55), V(0.0024, 0.009, 0.12), V(0.764, 0.613, 0.213)},
    {V(0.7, 1.22, 1.9), V(0.0014, 0.0025, 0.0142), V(0.815, 0.813, 0.682)},
    {V(0.74, 0.88, 1.01), V(0.032, 0.17, 0.48), V(0.436, 0.227, 0.131)},
    {V(1.09, 1.59, 1.79), V(0.013, 0.07, 0.145), V(0.623, 0.433, 0.343)},
    {V(2.55, 3.21, 3.77), V(0.0011, 0.0024, 0.014), V(0.908, 0.881, 0.759)},
};

SubsurfacePreset build_subsurface_preset(const V& s, const V& a, const V& color)
{
    SubsurfacePreset preset;
    preset.m_color = color;
    preset.m_diffuse_mean_free_path =
        V(diffuse_mean_free_path(s.x, a.x), diffuse_mean_free_path(s.y, a.y), diffuse_mean_free_path(s.z, a.z));
    // 0.1 / t is 1 / t millimetres told in centimetres: t 2.293 gives about 0.0436.
    preset.m_mean_free_path = V(0.1 / (s.x + a.x), 0.1 / (s.y + a.y), 0.1 / (s.z + a.z));
    return preset;
}

namespace {
SubsurfacePreset build_row(const unsigned int& i)
{
    const SubsurfaceMeasurement& m = s_subsurface_measurements[i];
    return build_subsurface_preset(m.m_scattering, m.m_absorption, m.m_color);
}
} // namespace

// Built at load from the measurements above (defined first in this file,
// so made first).
const SubsurfacePreset s_subsurface_presets[s_subsurface_preset_count] = {
    build_row(0), build_row(1), build_row(2), build_row(3), build_row(4), build_row(5),
    build_row(6), build_row(7), build_row(8), build_row(9), build_row(10),
};

const SubsurfacePreset* get_subsurface_preset(const int& preset)
{
    // Value 1 gives row 0 and 11 gives row 10; 12 or a negative value gives null. The count is
    // cast so that the compare stays signed.
    if (preset < 1 || preset > static_cast<int>(s_subsurface_preset_count)) return nullptr;
    return &s_subsurface_presets[preset - 1];
}
