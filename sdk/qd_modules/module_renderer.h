#pragma once
// The module of a renderer object: what a layer renders its scene with.

#include "qd_modules/module_project_item.h"

class ModuleRenderer : public ModuleProjectItem {
public:
    ModuleRenderer() = default;
    ~ModuleRenderer() override = default;
    CORE_DECLARE_CLASS(ModuleRenderer, ModuleProjectItem)
};
