#pragma once
// The module of a scene object made of other scene objects: a combiner
// shows its base objects as they are, a scatterer places instances of them,
// each instance naming its base object by index and carrying its matrix.

#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_modules/module_scene_object.h"

class ModuleSceneObjectTree : public ModuleSceneObject {
public:
    ModuleSceneObjectTree() = default;
    ~ModuleSceneObjectTree() override = default;
    CORE_DECLARE_CLASS(ModuleSceneObjectTree, ModuleSceneObject)

    // Not owned, in order.
    virtual const CoreVector<ModuleSceneObject*>& get_base_objects() const { return m_base_objects; }
    void set_base_objects(const CoreVector<ModuleSceneObject*>& objects) { m_base_objects = objects; }
    // Per instance, the index of its base object in get_base_objects().
    virtual const CoreVector<unsigned int>& get_instances() const { return m_instances; }
    // The instance's matrix in the object's space; the identity for an
    // index beyond the instances.
    virtual const RUzuzMatrix4x4<double>& get_instance_matrix(const unsigned int& instance) const;
    void add_instance(const unsigned int& base_index, const RUzuzMatrix4x4<double>& matrix);
    void clear_instances();

    // The shading groups of the tree number those of its base objects one
    // after the other. The base object holding a group (the count of base
    // objects for a group past them all), and the number of a base object's
    // first group (the total count for an index past them).
    virtual unsigned int get_shading_group_sub_object_index(const unsigned int& group) const;
    virtual unsigned int get_sub_object_shading_group_offset(const unsigned int& sub_object) const;

private:
    CoreVector<ModuleSceneObject*> m_base_objects;
    CoreVector<unsigned int> m_instances;
    CoreVector<RUzuzMatrix4x4<double>> m_instance_matrices;
};
