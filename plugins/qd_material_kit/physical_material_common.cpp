/*
 * Copies an object's attributes into the common block, one lookup by name per attribute. Plain
 * values go through small typed readers, values that can carry a shading variable also record
 * their binding, and the normal and opacity inputs are handed to the shading-input readers, which
 * choose their evaluators. An attribute that does not exist is skipped, so its field and binding
 * keep what they held before the call.
 */
#include "qd_material_kit/physical_material_common.h"

#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {

// Null when the object has no such attribute; the readers below test this before they touch their
// target.
const OfAttr* attribute(const OfObject& object, const char* name) { return object.attribute_exists(CoreString(name)); }

void read_long(const OfObject& object, const char* name, int32_t& value)
{
    if (const OfAttr* attr = attribute(object, name)) value = attr->get_long(0);
}

void read_double(const OfObject& object, const char* name, double& value)
{
    if (const OfAttr* attr = attribute(object, name)) value = attr->get_double(0);
}

void read_bool(const OfObject& object, const char* name, bool& value)
{
    if (const OfAttr* attr = attribute(object, name)) value = attr->get_bool(0);
}

// T is int32_t or double in the calls below, and its size alone picks the getter: another
// four-byte type, such as float, would be read through get_long.
template <class T>
void read_bound(const OfObject& object, const char* name, T& value, ShadingVariableBinding& binding)
{
    const OfAttr* attr = attribute(object, name);
    if (!attr) return;
    if constexpr (sizeof(T) == sizeof(int32_t)) value = attr->get_long(0);
    else value = attr->get_double(0);
    read_shading_variable_binding(*attr, binding);
}

} // namespace

void read_physical_material_common(OfObject& object, PhysicalMaterialCommon& c)
{
    if (const OfAttr* attr = attribute(object, "arbitrary_output_variables"))
        attr->get_raw_values(c.m_arbitrary_output_variables, OfAttr::VALUE_PAGE_LIVE, true);
    read_bool(object, "export_aovs", c.m_export_aovs);
    // Written out here because read_bound handles numbers only.
    if (const OfAttr* attr = attribute(object, "light_path_expression_label")) {
        c.m_light_path_expression_label = attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
        read_shading_variable_binding(*attr, c.m_light_path_expression_label_binding);
    }
    read_long(object, "normal_mode", c.m_normal_mode);
    // The value is kept twice: as a double here and as a float constant in the source, which is
    // the one the evaluators read. Without the attribute the source's evaluators stay as they
    // were, null in a new block.
    if (const OfAttr* attr = attribute(object, "normal_input")) {
        c.m_normal_input = attr->get_double(0);
        read_scalar_input(*attr, c.m_normal_input_source);
    }
    // Kept twice as well, but with three channels; the source's fourth component is 1, where the
    // scalar reader repeats its value.
    if (const OfAttr* attr = attribute(object, "opacity")) {
        c.m_opacity = attr->get_vec3d();
        read_color_input(*attr, c.m_opacity_source);
    }
    read_bool(object, "automatic_sidedness", c.m_automatic_sidedness);
    read_long(object, "sidedness", c.m_sidedness);
    read_double(object, "multiple_scattering_strength", c.m_multiple_scattering_strength);
    // From here to the volume multiplier each number is taken with its binding, which is only
    // recorded: nothing here looks the variable up.
    read_bound(object, "material_sample_count", c.m_material_sample_count, c.m_material_sample_count_binding);
    read_bound(object, "diffuse_sampling_multiplier", c.m_diffuse_sampling_multiplier,
               c.m_diffuse_sampling_multiplier_binding);
    read_bound(object, "glossy_reflection_sampling_multiplier", c.m_glossy_reflection_sampling_multiplier,
               c.m_glossy_reflection_sampling_multiplier_binding);
    read_bound(object, "glossy_transmission_sampling_multiplier", c.m_glossy_transmission_sampling_multiplier,
               c.m_glossy_transmission_sampling_multiplier_binding);
    read_bound(object, "subsurface_sampling_multiplier", c.m_subsurface_sampling_multiplier,
               c.m_subsurface_sampling_multiplier_binding);
    read_bound(object, "volume_sampling_multiplier", c.m_volume_sampling_multiplier,
               c.m_volume_sampling_multiplier_binding);
    read_double(object, "russian_roulette", c.m_russian_roulette);
    read_long(object, "diffuse_depth", c.m_diffuse_depth);
    read_long(object, "specular_reflection_depth", c.m_specular_reflection_depth);
    read_long(object, "glossy_reflection_depth", c.m_glossy_reflection_depth);
    read_long(object, "specular_transmission_depth", c.m_specular_transmission_depth);
    read_long(object, "glossy_transmission_depth", c.m_glossy_transmission_depth);
    read_long(object, "reflective_caustics", c.m_reflective_caustics);
    read_long(object, "refractive_caustics", c.m_refractive_caustics);
}
