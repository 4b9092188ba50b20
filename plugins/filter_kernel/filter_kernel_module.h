#pragma once
// The filter kernel plug-in: registers the filter kernel class, whose objects' modules are filter kernels and which
// keeps no module data.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_registration_kinds.h"

class GuiIcon;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;

class __attribute__((visibility("default"))) _ModuleFilterKernelCallbacks_ : public ModuleFilterKernelCallbacks {
public:
    _ModuleFilterKernelCallbacks_() = default;
    _ModuleFilterKernelCallbacks_(const _ModuleFilterKernelCallbacks_&) = default;
    _ModuleFilterKernelCallbacks_(_ModuleFilterKernelCallbacks_&&) = default;
    _ModuleFilterKernelCallbacks_& operator=(const _ModuleFilterKernelCallbacks_&) = default;
    _ModuleFilterKernelCallbacks_& operator=(_ModuleFilterKernelCallbacks_&&) = default;
    ~_ModuleFilterKernelCallbacks_() override = default;

    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
    // The class keeps no module data.
    static void* create_module_data(const OfObject& object);
    static bool destroy_module_data(const OfObject& object, void* data);
};

// The per-object cache: the object and nothing else.
class OdaFilterKernel : public ModuleOda {
public:
    OdaFilterKernel() = default;
    ~OdaFilterKernel() override = default;
    CORE_DECLARE_CLASS(OdaFilterKernel, ModuleOda)
};

ModuleOda* oda_filter_kernel_new();
const GuiIcon& get_filter_kernel_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
