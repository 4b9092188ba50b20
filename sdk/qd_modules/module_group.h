#pragma once
// The module of a group object: a set of items that lights and textures may
// trace against instead of the whole scene. The stand-in keeps the objects
// it is given by full name (an object gone leaves the group) and counts
// the reference updates asked for, the group's geometries and primitives,
// and the light accelerations made per integrator.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_project_item.h"

class OfObject;

class CtxEval;
class CtxShader;
struct CtxGas;

// A group's light acceleration for one integrator: the lights the ray
// casts of that integrator's shading contexts meet.
struct ModuleLightAccel {
    unsigned int m_integrator_index = 0;
    unsigned int m_object_count = 0;
};

class ModuleGroup : public ModuleProjectItem {
public:
    ModuleGroup() = default;
    ~ModuleGroup() override = default;
    CORE_DECLARE_CLASS(ModuleGroup, ModuleProjectItem)

    // Fills gas with the acceleration context over the group's geometries;
    // the group plug-in builds it. Here gas is left as it is.
    virtual void get_shading_gas_ctx(const CtxEval& ctx, CtxShader& shader, CtxGas& gas) const;

    // The group's objects, in the order given, that still exist.
    virtual void get_objects(CoreVector<OfObject*>& out) const;
    virtual void set_inclusion_objects(const CoreVector<OfObject*>& objects);
    virtual void force_update_references() { ++m_reference_updates; }
    unsigned int get_reference_update_count() const { return m_reference_updates; }

    // The sums of the scene objects' geometry and primitive counts as last
    // counted (0 before); stale when made, when the objects are set and
    // after set_scene_object_info_dirty. update_scene_object_info counts
    // again and clears the mark.
    double get_geometry_count() const;
    double get_primitive_count() const;
    bool is_scene_object_info_dirty() const;
    void set_scene_object_info_dirty();
    virtual void update_scene_object_info();

    // The group's light acceleration for the integrator of that index:
    // create_las makes it when missing (over the group's objects then) and
    // keeps it; get_las gives null while there is none.
    typedef ModuleLightAccel LightAccel;
    const LightAccel* get_las(const unsigned int& integrator_index) const;
    virtual const LightAccel* create_las(const unsigned int& integrator_index);

private:
    std::vector<CoreString> m_objects;
    unsigned int m_reference_updates = 0;
    mutable std::mutex m_lock;
    double m_geometry_count = 0.0;
    double m_primitive_count = 0.0;
    bool m_info_dirty = true;
    std::map<unsigned int, std::unique_ptr<LightAccel>> m_las;
};
