// The Standard's upgrades of older files: former entry names before the
// attributes are read, then the values that meant something else.
#include <cmath>

#include "physical_material_builtin/material_standard.h"
#include "qd_base/core_version.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_material_kit/material_frame.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

// Brings older Standard files up to date in two passes, each gated by the file's version. The
// first works on the parsed text and gives entries the names the class uses now; the second works
// on the built object and changes stored values. The value pass looks attributes up by their
// current names, so it relies on the renames having been done. The thresholds are independent and
// add up: a 0.90 file goes through every step, a 0.93 file only through the roughness conversion.
typedef _ModulePhysicalMaterialStandardCallbacks_ Callbacks;

namespace {
// The difference has to exceed epsilon, so a file saved at the threshold version itself is not
// taken for an older one through floating-point rounding.
bool older_than(const CoreVersion& version, const double& threshold)
{
    return threshold - version.get_value() > CoreVersion::epsilon;
}

// Former name, current name; applied in this order to files older than 0.92.
const char* const s_renames[][2] = {
    {"mix", "diffuse_sss_mix"},
    {"subsurface_diffusion", "diffuse_sss_mode"},
    {"subsurface_density_scale", "diffuse_sss_density_scale"},
    {"subsurface_color_1", "diffuse_sss_color_1"},
    {"subsurface_distance_1", "diffuse_sss_distance_1"},
    {"subsurface_weight_1", "diffuse_sss_weight_1"},
    {"subsurface_color_2", "diffuse_sss_color_2"},
    {"subsurface_distance_2", "diffuse_sss_distance_2"},
    {"subsurface_weight_2", "diffuse_sss_weight_2"},
    {"subsurface_color_3", "diffuse_sss_color_3"},
    {"subsurface_distance_3", "diffuse_sss_distance_3"},
    {"subsurface_weight_3", "diffuse_sss_weight_3"},
    {"sss_group", "diffuse_sss_group"},
    {"specular_color_1", "specular_1_color"},
    {"specular_strength_1", "specular_1_strength"},
    {"specular_roughness_1", "specular_1_roughness"},
    {"specular_anisotropy_1", "specular_1_anisotropy"},
    {"specular_anisotropy_rotation_1", "specular_1_anisotropy_rotation"},
    {"specular_fresnel_preset_1", "specular_1_fresnel_preset"},
    {"specular_fresnel_mode_1", "specular_1_fresnel_mode"},
    {"specular_index_of_refraction_1", "specular_1_index_of_refraction"},
    {"specular_fresnel_reflectivity_1", "specular_1_fresnel_reflectivity"},
    {"specular_fresnel_edge_tint_1", "specular_1_fresnel_edge_tint"},
    {"specular_brdf_1", "specular_1_brdf"},
    {"specular_exit_color_1", "specular_1_exit_color"},
    {"specular_normal_mode_1", "specular_1_normal_mode"},
    {"specular_normal_input_1", "specular_1_normal_input"},
    {"specular_color_2", "specular_2_color"},
    {"specular_strength_2", "specular_2_strength"},
    {"specular_roughness_2", "specular_2_roughness"},
    {"specular_anisotropy_2", "specular_2_anisotropy"},
    {"specular_anisotropy_rotation_2", "specular_2_anisotropy_rotation"},
    {"specular_fresnel_preset_2", "specular_2_fresnel_preset"},
    {"specular_fresnel_mode_2", "specular_2_fresnel_mode"},
    {"specular_index_of_refraction_2", "specular_2_index_of_refraction"},
    {"specular_fresnel_reflectivity_2", "specular_2_fresnel_reflectivity"},
    {"specular_fresnel_edge_tint_2", "specular_2_fresnel_edge_tint"},
    {"specular_brdf_2", "specular_2_brdf"},
    {"specular_exit_color_2", "specular_2_exit_color"},
    {"specular_normal_mode_2", "specular_2_normal_mode"},
    {"specular_normal_input_2", "specular_2_normal_input"},
};
} // namespace

void Callbacks::on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group)
{
    if (!older_than(version, 0.92)) return;
    for (const auto& row : s_renames) {
        const CoreString old_name(row[0]);
        // A file need not hold every former name; a row with no matching entry is skipped, which
        // also keeps the rename below from dereferencing null.
        if (!group.get_entry(old_name)) continue;
        const CoreString new_name(row[1]);
        // Renamed beside an entry of the new name, one of the two would be
        // lost on read: the new one stands, and the old ones go.
        if (!group.get_entry(new_name)) group.get_entry(old_name)->rename(new_name);
        // Runs in both cases: it drops the old entry when the new name was already present, and
        // after a rename it concerns only what is still stored under the old name.
        group.remove_entry(old_name);
    }
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    if (older_than(version, 0.91))
        for (const char* name : {"specular_1_fresnel_preset", "specular_2_fresnel_preset"})
            if (OfAttr* preset = object.attribute_exists(CoreString(name))) preset->set_long(-1);
    upgrade_automatic_sidedness(object, version, 0.93);
    // The conversion replaces the stored value, so applying it twice would shift the roughness
    // twice; the version test keeps it to files from before 0.94.
    if (older_than(version, 0.94))
        if (OfAttr* roughness = object.attribute_exists(CoreString("diffuse_roughness"))) {
            // The roughness of the current diffuse model that matches the
            // former one's mixture with a Lambert lobe.
            const double r = roughness->get_double(0);
            // The function works on squared roughness, hence the square going in and the root
            // coming out: a stored 0.5 is passed as 0.25, and a result of 0.16 would be stored as
            // 0.4.
            roughness->set_double(std::sqrt(PbrOrenNayar<1, 1>::lambertian_mixture_equivalent_roughness(r * r, 0.6)));
        }
}
