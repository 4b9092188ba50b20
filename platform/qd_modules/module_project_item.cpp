#include "qd_modules/module_project_item.h"

CORE_IMPLEMENT_CLASS(ModuleProjectItem, ModuleObject)
