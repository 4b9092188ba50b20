#pragma once
// The module of a group object: a set of items that lights and textures may
// trace against instead of the whole scene.

#include "qd_modules/module_project_item.h"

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
};
