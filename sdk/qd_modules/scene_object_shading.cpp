#include "qd_modules/scene_object_shading.h"

#include "qd_modules/module_displacement.h"
#include "qd_modules/module_material.h"

namespace {

// Real objects where the library has the type, so that a sentinel read by
// mistake behaves as nothing: a material that shades nothing, a clip map
// that keeps every hit, a displacement that is switched off.
ModuleMaterial s_material;
const ShadingGroupLinks::ClipMap s_clip_map;
struct OffDisplacement : ModuleDisplacement {
    OffDisplacement() { set_off(true); }
};
OffDisplacement s_displacement;
OffDisplacement s_invalid_displacement;
// The shading variables' type belongs to another library: an address only.
const unsigned char s_shading_variables = 0;

} // namespace

ModuleMaterial* const ShadingGroupLinks::material_empty = &s_material;
const ShadingGroupLinks::ClipMap* const ShadingGroupLinks::clip_map_empty = &s_clip_map;
ModuleDisplacement* const ShadingGroupLinks::displacement_empty = &s_displacement;
ModuleDisplacement* const ShadingGroupLinks::displacement_invalid = &s_invalid_displacement;
const ShadingVariablesCtx* const ShadingGroupLinks::shading_variables_empty =
    reinterpret_cast<const ShadingVariablesCtx*>(&s_shading_variables);
