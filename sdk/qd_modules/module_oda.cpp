/*
 * Supplies the class descriptor of ModuleOda, whose methods are inline.
 */
#include "qd_modules/module_oda.h"

CORE_IMPLEMENT_CLASS(ModuleOda, CoreBaseObject)
