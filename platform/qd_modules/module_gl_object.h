#pragma once
// The module of an item that the viewports draw, and its callbacks table.
// Neither adds anything to its base yet.

#include "qd_modules/module_project_item.h"

class ModuleGlObject : public ModuleProjectItem {
public:
    ModuleGlObject() = default;
    ~ModuleGlObject() override = default;
    CORE_DECLARE_CLASS(ModuleGlObject, ModuleProjectItem)
};

class ModuleGlObjectCallbacks : public ModuleObjectCallbacks {
public:
    ModuleGlObjectCallbacks() = default;
};
