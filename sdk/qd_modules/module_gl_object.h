#pragma once
// The module of an item that the viewports draw, and its callbacks table.
// When the last GL context goes, the GUI asks every such module to drop the
// GL data it made (display lists, textures) in that context; the stand-in's
// modules make none, so the call does nothing here.

#include "qd_modules/module_project_item.h"

class GlUtilsGlCtx;

class ModuleGlObject : public ModuleProjectItem {
public:
    ModuleGlObject() = default;
    ~ModuleGlObject() override = default;
    CORE_DECLARE_CLASS(ModuleGlObject, ModuleProjectItem)

    virtual void destroy_gl_data(GlUtilsGlCtx& ctx);
};

class ModuleGlObjectCallbacks : public ModuleObjectCallbacks {
public:
    ModuleGlObjectCallbacks() = default;
};
