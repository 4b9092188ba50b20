#include "qd_modules/module_scene_object_tree.h"

CORE_IMPLEMENT_CLASS(ModuleSceneObjectTree, ModuleSceneObject)

const RUzuzMatrix4x4<double>& ModuleSceneObjectTree::get_instance_matrix(const unsigned int& instance) const
{
    static const RUzuzMatrix4x4<double> identity;
    return instance < m_instance_matrices.get_count() ? m_instance_matrices[instance] : identity;
}

void ModuleSceneObjectTree::add_instance(const unsigned int& base_index, const RUzuzMatrix4x4<double>& matrix)
{
    m_instances.add(base_index);
    m_instance_matrices.add(matrix);
}

void ModuleSceneObjectTree::clear_instances()
{
    m_instances.clear();
    m_instance_matrices.clear();
}

unsigned int ModuleSceneObjectTree::get_shading_group_sub_object_index(const unsigned int& group) const
{
    const CoreVector<ModuleSceneObject*>& objects = get_base_objects();
    unsigned int end = 0;
    for (unsigned int k = 0; k < objects.get_count(); ++k) {
        end += objects[k] ? objects[k]->get_shading_group_count() : 0u;
        if (group < end) return k;
    }
    return objects.get_count();
}

unsigned int ModuleSceneObjectTree::get_sub_object_shading_group_offset(const unsigned int& sub_object) const
{
    const CoreVector<ModuleSceneObject*>& objects = get_base_objects();
    unsigned int offset = 0;
    for (unsigned int k = 0; k < objects.get_count() && k < sub_object; ++k)
        offset += objects[k] ? objects[k]->get_shading_group_count() : 0u;
    return offset;
}
