#include "qd_modules/module_geometry.h"

CORE_IMPLEMENT_CLASS(ModuleGeometry, ModuleSceneObject)
CORE_IMPLEMENT_CLASS(ModuleParticle, ModuleGeometry)
CORE_IMPLEMENT_CLASS(ModulePolymesh, ModuleGeometry)

void ModuleGeometry::register_properties(const CoreBasicArray<CoreString>& names)
{
    m_property_names = CoreArray<CoreString>(names);
}

const GeometryObject* ModuleGeometry::get_geometry(const bool&) const { return m_geometry; }

bool ModuleGeometry::get_shading_group_visibility(const unsigned int& group) const
{
    return group >= m_hidden_groups.size() || !m_hidden_groups[group];
}

void ModuleGeometry::set_shading_group_visibility(const unsigned int& group, const bool& visible)
{
    if (group >= m_hidden_groups.size()) {
        if (visible) return;
        m_hidden_groups.resize(group + 1, false);
    }
    m_hidden_groups[group] = !visible;
}
