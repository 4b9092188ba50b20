#pragma once
// The module of a geometry object (a scene object whose geometry the render
// core reads) and of a particle object (a geometry of points).

#include <vector>

#include "qd_modules/module_scene_object.h"

class GeometryObject;

class ModuleGeometry : public ModuleSceneObject {
public:
    ModuleGeometry() = default;
    ~ModuleGeometry() override = default;
    CORE_DECLARE_CLASS(ModuleGeometry, ModuleSceneObject)

    // The geometry the plug-in set, or null. build asks a plug-in to make it
    // when it has none yet; the stand-in only hands out what was set.
    const GeometryObject* get_geometry(const bool& build) const;
    // Not owned; it must outlive its use by the module.
    void set_geometry(const GeometryObject* geometry) { m_geometry = geometry; }

    // Whether a shading group is shown; true unless set otherwise.
    bool get_shading_group_visibility(const unsigned int& group) const;
    void set_shading_group_visibility(const unsigned int& group, const bool& visible);

private:
    const GeometryObject* m_geometry = nullptr;
    std::vector<bool> m_hidden_groups;  // by group; beyond it shown
};

class ModuleParticle : public ModuleGeometry {
public:
    ModuleParticle() = default;
    ~ModuleParticle() override = default;
    CORE_DECLARE_CLASS(ModuleParticle, ModuleGeometry)
};
