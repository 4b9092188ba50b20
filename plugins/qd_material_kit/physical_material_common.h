#pragma once
// The attributes every physical material caches, in the order every
// material's per-object data holds them first (the common block), and the
// read that fills them when the cache is refreshed. Values come from the
// first value page at index 0; a missing attribute leaves its default.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_vec.h"

class OfObject;

struct PhysicalMaterialCommon {
    CoreArray<OfObject*> m_arbitrary_output_variables;
    bool m_export_aovs = false;
    CoreString m_light_path_expression_label;
    ShadingVariableBinding m_light_path_expression_label_binding;
    int32_t m_normal_mode = 0;
    double m_normal_input = 0.0;
    ShadingInput m_normal_input_source;  // scalar
    RUzuzVec3<double> m_opacity;
    ShadingInput m_opacity_source;  // colour
    bool m_automatic_sidedness = false;
    int32_t m_sidedness = 0;
    double m_multiple_scattering_strength = 0.0;
    int32_t m_material_sample_count = 0;
    ShadingVariableBinding m_material_sample_count_binding;
    double m_diffuse_sampling_multiplier = 0.0;
    ShadingVariableBinding m_diffuse_sampling_multiplier_binding;
    double m_glossy_reflection_sampling_multiplier = 0.0;
    ShadingVariableBinding m_glossy_reflection_sampling_multiplier_binding;
    double m_glossy_transmission_sampling_multiplier = 0.0;
    ShadingVariableBinding m_glossy_transmission_sampling_multiplier_binding;
    double m_subsurface_sampling_multiplier = 0.0;
    ShadingVariableBinding m_subsurface_sampling_multiplier_binding;
    double m_volume_sampling_multiplier = 0.0;
    ShadingVariableBinding m_volume_sampling_multiplier_binding;
    double m_russian_roulette = 0.0;
    int32_t m_diffuse_depth = 0;
    int32_t m_specular_reflection_depth = 0;
    int32_t m_glossy_reflection_depth = 0;
    int32_t m_specular_transmission_depth = 0;
    int32_t m_glossy_transmission_depth = 0;
    int32_t m_reflective_caustics = 0;
    int32_t m_refractive_caustics = 0;
};

// Reads the block from the object's attributes, in the order above; the
// two inputs get their evaluators.
void read_physical_material_common(OfObject& object, PhysicalMaterialCommon& common);
