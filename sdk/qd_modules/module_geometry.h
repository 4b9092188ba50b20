#pragma once
// The module of a geometry object (a scene object whose geometry the render
// core reads) and of a particle object (a geometry of points).

#include <vector>

#include "qd_base/core_array.h"
#include "qd_modules/module_scene_object.h"

class GeometryObject;
class GeometryPropertyCollection;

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

    // The geometry's properties, or null; not owned.
    virtual GeometryPropertyCollection* get_properties() const { return m_properties; }
    void set_properties(GeometryPropertyCollection* properties) { m_properties = properties; }
    // The names of the properties a loader found for the geometry, replacing
    // those registered before.
    virtual void register_properties(const CoreBasicArray<CoreString>& names);
    const CoreArray<CoreString>& get_registered_properties() const { return m_property_names; }

private:
    const GeometryObject* m_geometry = nullptr;
    GeometryPropertyCollection* m_properties = nullptr;
    CoreArray<CoreString> m_property_names;
    std::vector<bool> m_hidden_groups;  // by group; beyond it shown
};

// The geometry kind's table adds nothing to the scene objects'.
class ModuleGeometryCallbacks : public ModuleSceneObjectCallbacks {
public:
    ModuleGeometryCallbacks() = default;
};

class ModulePolymesh : public ModuleGeometry {
public:
    ModulePolymesh() = default;
    ~ModulePolymesh() override = default;
    CORE_DECLARE_CLASS(ModulePolymesh, ModuleGeometry)
};

class ModuleParticle : public ModuleGeometry {
public:
    ModuleParticle() = default;
    ~ModuleParticle() override = default;
    CORE_DECLARE_CLASS(ModuleParticle, ModuleGeometry)
};
