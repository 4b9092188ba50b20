#pragma once
// The module of a geometry pack: one scene object made of placed items,
// whose shading groups number those of its items one after the other.

#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_modules/module_scene_object.h"

class ModuleGeometryPack : public ModuleSceneObject {
public:
    ModuleGeometryPack() = default;
    ~ModuleGeometryPack() override = default;
    CORE_DECLARE_CLASS(ModuleGeometryPack, ModuleSceneObject)

    // The inverse of the placement of the item that owns the shading group;
    // the identity for a group not set. The flag is the callers' choice of
    // the evaluated placement; the stand-in keeps one matrix per group.
    virtual const RUzuzMatrix4x4<double>& get_shading_group_inverse_matrix(const unsigned int& group,
                                                                           const bool& evaluated) const;
    void set_shading_group_inverse_matrix(const unsigned int& group, const RUzuzMatrix4x4<double>& matrix);

private:
    CoreVector<RUzuzMatrix4x4<double>> m_inverse_matrices;
};

// The geometry pack's table: a scene object's (its bases, outermost last:
// ModuleSceneObjectCallbacks, ModuleSceneItemCallbacks,
// ModuleGlObjectCallbacks, ModuleObjectCallbacks, OfClassCallbacks).
class ModuleGeometryPackCallbacks : public ModuleSceneObjectCallbacks {
public:
    ModuleGeometryPackCallbacks() = default;
};
