/*
 * Answers whether a pack shows any displacement, and hands out the shared default material.
 */
#include "qd_modules/module_geometry_pack.h"

#include "qd_modules/module_displacement.h"
#include "qd_modules/module_material.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

bool ModuleGeometryPack::is_displaced(const bool& evaluate) const
{
    if (evaluate) {
        const OfObject* object = get_object();
        const OfAttr* mode = object ? object->attribute_exists("displacement_mode") : nullptr;
        // Only a mode of 0 settles the answer here; a missing attribute or object falls through to
        // the displacements themselves.
        if (mode && mode->get_long() == 0) return false;
    }
    CoreArray<ModuleDisplacement*> displacements;
    get_displacements(displacements);
    for (const ModuleDisplacement* displacement : displacements)
        if (displacement && !displacement->is_off()) return true;
    return false;
}

ModuleMaterial* ModuleGeometryPack::get_default_material()
{
    static ModuleMaterial s_default;  // lives for the process
    return &s_default;
}
