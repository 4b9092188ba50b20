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

    // Whether a shading group has a displacement that is on; with
    // evaluate, also whether the object's "displacement_mode" (when it has
    // one) is not 0.
    bool is_displaced(const bool& evaluate) const;
    // The material empty material slots show: one process-wide material
    // module that a host may give an object to; its object is null until
    // then.
    static ModuleMaterial* get_default_material();
    // The GEOMETRY_PROPERTIES stage (a GeometryPropertyBundle for callers
    // that see the geometry library).
    ResourceData* get_geometry_property_data() { return get_resource(RESOURCE_ID_GEOMETRY_PROPERTIES); }
    template <class Bundle>
    Bundle* get_geometry_property()
    {
        return dynamic_cast<Bundle*>(get_geometry_property_data());
    }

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
