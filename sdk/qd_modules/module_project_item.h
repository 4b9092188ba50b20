#pragma once
// The module of an item of a project: the base of every module kind that
// the render core sees (materials, textures, groups, displacements and the
// drawn and scene items).

#include "qd_modules/module_object.h"

class ModuleProjectItem : public ModuleObject {
public:
    ModuleProjectItem() = default;
    ~ModuleProjectItem() override = default;
    CORE_DECLARE_CLASS(ModuleProjectItem, ModuleObject)
};
