#pragma once
// The light acceleration that casts into a 3D layer see lights through: the
// layer's group's, for the integrator of the renderer the layer names (its
// "renderer", then that object's "integrator"), made when the group has
// none yet. Null without a group or without such an integrator.

#include "qd_modules/module_group.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_integrator.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

inline const ModuleLightAccel* get_layer_light_accel(const ModuleLayer3d& layer)
{
    ModuleGroup* group = layer.get_group();
    const OfObject* object = layer.get_object();
    if (!group || !object) return nullptr;
    const auto referenced = [](const OfObject* from, const char* name) -> const OfObject* {
        const OfAttr* attr = from ? from->attribute_exists(name) : nullptr;
        return attr && attr->get_value_count() > 0 ? attr->get_object(0) : nullptr;
    };
    const OfObject* integrator_object = referenced(referenced(object, "renderer"), "integrator");
    const auto* integrator =
        integrator_object ? dynamic_cast<const ModuleIntegrator*>(integrator_object->get_module()) : nullptr;
    return integrator ? group->create_las(integrator->get_index()) : nullptr;
}
