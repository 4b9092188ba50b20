/*
 * Supplies the class descriptors of the modules that hold only stored values, and the filter
 * kernel's callbacks.
 */
#include "qd_modules/module_registration_kinds.h"

CORE_IMPLEMENT_CLASS(ModuleUnknown, ModuleObject)
CORE_IMPLEMENT_CLASS(ModuleFilterKernel, ModuleObject)
CORE_IMPLEMENT_CLASS(ModuleSubsampleFilter, ModuleObject)
CORE_IMPLEMENT_CLASS(ModuleLookupPath, ModuleObject)
CORE_IMPLEMENT_CLASS(ModulePictureFilter, ModuleObject)
CORE_IMPLEMENT_CLASS(ModuleOverrideGroup, ModuleObject)

ModuleFilterKernelCallbacks::ModuleFilterKernelCallbacks()
{
    // Both slots are set together, so kernels are made and destroyed by ModuleObjectCallbacks' own
    // pair.
    create_module = &ModuleObjectCallbacks::create_module_of<ModuleFilterKernel>;
    destroy_module = &ModuleObjectCallbacks::destroy_module_object;
}
