#pragma once
// The constant tables the physical materials share, made when the plug-in
// that holds them is loaded.
//
// - standard_fresnel_presets: eight complex indices of refraction (eta,
//   k; red, green, blue): rows 0 and 1 have no extinction (dielectrics of
//   1.5 and 1.33), rows 2 to 7 are conductors. The Reflection material
//   turns a row into its conductor tints, the Standard material into its
//   Fresnel settings.
// - s_subsurface_presets: eleven measured media; a "subsurface_preset"
//   value p of 1 or more reads row p - 1 (0: none).

#include "qd_math/ruzuz_vec.h"

struct ComplexIor {
    RUzuzVec3<double> m_eta;
    RUzuzVec3<double> m_k;
};

struct SubsurfacePreset {
    RUzuzVec3<double> m_color;
    RUzuzVec3<double> m_diffuse_mean_free_path;
    RUzuzVec3<double> m_mean_free_path;
};

constexpr unsigned int s_fresnel_preset_count = 8;
constexpr unsigned int s_subsurface_preset_count = 11;

extern const ComplexIor standard_fresnel_presets[s_fresnel_preset_count];
extern const SubsurfacePreset s_subsurface_presets[s_subsurface_preset_count];

// Per channel, with t = s + a: the colour, 0.1 / sqrt(3 a t / (2 - s / t))
// and 0.1 / t; s the reduced scattering and a the absorption coefficient,
// both per millimetre.
SubsurfacePreset build_subsurface_preset(const RUzuzVec3<double>& scattering, const RUzuzVec3<double>& absorption,
                                         const RUzuzVec3<double>& color);
// The row a "subsurface_preset" value reads; null for 0 and for values
// past the table.
const SubsurfacePreset* get_subsurface_preset(const int& preset);

// The measured inputs of s_subsurface_presets, row by row (s, a, colour).
struct SubsurfaceMeasurement {
    RUzuzVec3<double> m_scattering;
    RUzuzVec3<double> m_absorption;
    RUzuzVec3<double> m_color;
};
extern const SubsurfaceMeasurement s_subsurface_measurements[s_subsurface_preset_count];
