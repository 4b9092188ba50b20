/*
 * Registers the built-in material classes when the plug-in is loaded. The entry point
 * on_register_module hands the constant table to register_builtin_materials, which goes through it
 * in order and passes each entry's own class-definition text to that entry's register function.
 * The application and the caller's vector of classes are handed on unchanged to each registration.
 * The loop takes its table and count as arguments, so it can also run over another table.
 */
#include "physical_material_builtin/builtin_materials.h"

#include "physical_material_builtin/material_blend.h"
#include "physical_material_builtin/material_dielectric.h"
#include "physical_material_builtin/material_diffuse.h"
#include "physical_material_builtin/material_emitter.h"
#include "physical_material_builtin/material_hair.h"
#include "physical_material_builtin/material_iridescent.h"
#include "physical_material_builtin/material_standard.h"
#include "physical_material_builtin/material_layered.h"
#include "physical_material_builtin/material_multiblend.h"
#include "physical_material_builtin/material_reflection.h"
#include "physical_material_builtin/material_sss.h"
#include "physical_material_builtin/material_transmission.h"
#include "physical_material_builtin/material_volume.h"
#include "physical_material_builtin/material_shadow_catcher.h"
#include "physical_material_builtin/material_disney_principled.h"

// The bound comes from the header and must match the number of rows. An extra row does not
// compile, but a missing one leaves null function pointers that the loop would call.
const BuiltinMaterial s_builtin_materials[s_builtin_material_count] = {
    {"Blend", &register_blend_material_class, &get_blend_material_class_text},
    {"Dielectric", &register_dielectric_material_class, &get_dielectric_material_class_text},
    {"Diffuse", &register_diffuse_material_class, &get_diffuse_material_class_text},
    {"Emitter", &register_emitter_material_class, &get_emitter_material_class_text},
    {"Hair", &register_hair_material_class, &get_hair_material_class_text},
    {"Iridescent", &register_iridescent_material_class, &get_iridescent_material_class_text},
    {"Standard", &register_standard_material_class, &get_standard_material_class_text},
    {"Layered", &register_layered_material_class, &get_layered_material_class_text},
    {"Multiblend", &register_multiblend_material_class, &get_multiblend_material_class_text},
    {"Reflection", &register_reflection_material_class, &get_reflection_material_class_text},
    {"Sss", &register_sss_material_class, &get_sss_material_class_text},
    {"Transmission", &register_transmission_material_class, &get_transmission_material_class_text},
    {"Volume", &register_volume_material_class, &get_volume_material_class_text},
    {"ShadowCatcher", &register_shadow_catcher_material_class, &get_shadow_catcher_material_class_text},
    {"DisneyPrincipled", &register_disney_principled_material_class, &get_disney_principled_material_class_text},
};

// A count of 0 registers nothing and does not read the table.
void register_builtin_materials(OfApp& app, CoreVector<OfClass*>& classes, const BuiltinMaterial* materials,
                                const unsigned int& count)
{
    // Registrations return nothing, so the loop has no result to stop on and goes on to the next
    // entry.
    for (unsigned int i = 0; i < count; ++i) materials[i].register_class(app, classes, materials[i].class_text());
}

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name.
extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_builtin_materials(app, classes, s_builtin_materials, s_builtin_material_count);
}
