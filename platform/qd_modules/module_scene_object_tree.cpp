/*
 * Keeps a tree's instances as two parallel lists, base indices and matrices, which are added to
 * and cleared together so that one index fits both.
 */
#include "qd_modules/module_scene_object_tree.h"

CORE_IMPLEMENT_CLASS(ModuleSceneObjectTree, ModuleSceneObject)

const RUzuzMatrix4x4<double>& ModuleSceneObjectTree::get_instance_matrix(const unsigned int& instance) const
{
    // Static because a reference is returned; it serves indices past the end.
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
