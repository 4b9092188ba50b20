#pragma once
// The module of a geometry object (a scene object whose geometry the render
// core reads) and of a particle object (a geometry of points).

#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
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
    // Not owned; it must outlive its use by the module. Another geometry
    // makes the GEOMETRY stage and what was built from it stale.
    void set_geometry(const GeometryObject* geometry);

    // Whether a shading group is shown; true unless set otherwise.
    bool get_shading_group_visibility(const unsigned int& group) const;
    void set_shading_group_visibility(const unsigned int& group, const bool& visible);

    // The geometry's properties, or null; not owned.
    virtual GeometryPropertyCollection* get_properties() const { return m_properties; }
    void set_properties(GeometryPropertyCollection* properties) { m_properties = properties; }
    // Whether the geometry moves its points over time (deformed) or is
    // animated as a whole; false until set (the geometry's loader knows).
    virtual bool is_deformed() const { return m_deformed; }
    virtual bool is_geometry_animated() const { return m_animated; }
    void set_deformed(const bool& deformed) { m_deformed = deformed; }
    void set_geometry_animated(const bool& animated) { m_animated = animated; }

    // The process-wide list of geometry property names that geometries
    // offer (the tag candidates of property-driven attributes): names are
    // added once, in first-added order, and keep their id (the index).
    static unsigned int add_global_property_name(const CoreString& name);
    static void get_global_property_names(CoreVector<CoreString>& names);
    // The id of a global property name; -1 when it is not listed.
    static int get_property_id(const CoreString& name);

    // The application's displacement storage mode changed: the displaced
    // stages are made again at their next request.
    virtual void on_displacement_storage_mode_change();

    // The names of the properties a loader found for the geometry, replacing
    // those registered before.
    virtual void register_properties(const CoreBasicArray<CoreString>& names);
    const CoreArray<CoreString>& get_registered_properties() const { return m_property_names; }

private:
    const GeometryObject* m_geometry = nullptr;
    GeometryPropertyCollection* m_properties = nullptr;
    CoreArray<CoreString> m_property_names;
    bool m_deformed = false;
    bool m_animated = false;
    std::vector<bool> m_hidden_groups;  // by group; beyond it shown
};

// The geometry kind's table adds nothing to the scene objects'.
class ModuleGeometryCallbacks : public ModuleSceneObjectCallbacks {
public:
    ModuleGeometryCallbacks() = default;
};

// The module of a volume object: its geometry stage is one box (a polygon
// mesh of six quads) around its bound, built by the module system's stage
// source; the volume's own behaviour is its plug-in's.
class ModuleVolume : public ModuleGeometry {
public:
    ModuleVolume() = default;
    ~ModuleVolume() override = default;
    CORE_DECLARE_CLASS(ModuleVolume, ModuleGeometry)

    // Empty until set.
    const RUzuzBbox3<double>& get_volume_bound() const { return m_volume_bound; }
    void set_volume_bound(const RUzuzBbox3<double>& bound) { m_volume_bound = bound; }

private:
    RUzuzBbox3<double> m_volume_bound;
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
