#pragma once
// The module of a group object: a set of items that lights and textures may
// trace against instead of the whole scene. The stand-in keeps the objects
// it is given by full name (an object gone leaves the group) and counts
// the reference updates asked for.

#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_project_item.h"

class OfObject;

class CtxEval;
class CtxShader;
struct CtxGas;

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

private:
    std::vector<CoreString> m_objects;
    unsigned int m_reference_updates = 0;
};
