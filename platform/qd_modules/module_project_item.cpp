#include "qd_modules/module_project_item.h"

#include "qd_modules/module_displacement.h"
#include "qd_modules/module_gl_object.h"
#include "qd_modules/module_group.h"

CORE_IMPLEMENT_CLASS(ModuleProjectItem, ModuleObject)

// The kinds without code of their own beyond their descriptors.
CORE_IMPLEMENT_CLASS(ModuleGlObject, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleDisplacement, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleGroup, ModuleProjectItem)

void ModuleGlObject::destroy_gl_data(GlUtilsGlCtx&) {}

void ModuleGroup::get_shading_gas_ctx(const CtxEval&, CtxShader&, CtxGas&) const {}
