/*
 * Holds a geometry's own state and one process-wide list of property names. A name's index in that
 * list is its id, and as names are only ever appended, an id keeps its meaning. A new geometry or
 * displacement storage mode drops the affected stages through clear_resource. The mutex covers the
 * name list, not the per-object members.
 */
#include "qd_modules/module_geometry.h"

#include <mutex>
#include <vector>

CORE_IMPLEMENT_CLASS(ModuleGeometry, ModuleSceneObject)
CORE_IMPLEMENT_CLASS(ModuleParticle, ModuleGeometry)
CORE_IMPLEMENT_CLASS(ModulePolymesh, ModuleGeometry)
CORE_IMPLEMENT_CLASS(ModuleVolume, ModuleGeometry)

namespace {
std::mutex g_property_names_mutex;
// Call with g_property_names_mutex held: an append can move the strings while another thread reads
// them.
std::vector<CoreString>& property_names()
{
    static std::vector<CoreString> names;
    return names;
}
} // namespace

unsigned int ModuleGeometry::add_global_property_name(const CoreString& name)
{
    std::lock_guard<std::mutex> lock(g_property_names_mutex);
    std::vector<CoreString>& names = property_names();
    // Search and append share one lock, so two threads adding the same name get the same id.
    for (unsigned int i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    names.push_back(name);
    return static_cast<unsigned int>(names.size() - 1);
}

void ModuleGeometry::get_global_property_names(CoreVector<CoreString>& names)
{
    std::lock_guard<std::mutex> lock(g_property_names_mutex);
    names.clear();
    for (const CoreString& name : property_names()) names.add(name);
}

int ModuleGeometry::get_property_id(const CoreString& name)
{
    std::lock_guard<std::mutex> lock(g_property_names_mutex);
    const std::vector<CoreString>& names = property_names();
    for (unsigned int i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

void ModuleGeometry::on_displacement_storage_mode_change()
{
    clear_resource(RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT);
    clear_resource(RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK);
}

void ModuleGeometry::register_properties(const CoreBasicArray<CoreString>& names)
{
    // Kept for this geometry alone; the names do not enter the global list.
    m_property_names = CoreArray<CoreString>(names);
}

const GeometryObject* ModuleGeometry::get_geometry(const bool&) const { return m_geometry; }

void ModuleGeometry::set_geometry(const GeometryObject* geometry)
{
    // Only the pointer is compared, so a geometry edited in place does not clear the stage.
    if (geometry == m_geometry) return;
    m_geometry = geometry;
    clear_resource(RESOURCE_ID_GEOMETRY);
}

bool ModuleGeometry::get_shading_group_visibility(const unsigned int& group) const
{
    return group >= m_hidden_groups.size() || !m_hidden_groups[group];
}

void ModuleGeometry::set_shading_group_visibility(const unsigned int& group, const bool& visible)
{
    if (group >= m_hidden_groups.size()) {
        if (visible) return;
        // Hiding group 3 on an empty list makes four entries, with groups 0 to 2 still shown.
        m_hidden_groups.resize(group + 1, false);
    }
    m_hidden_groups[group] = !visible;
}
