/*
 * Declares what the host needs to use the subsample filter: the callbacks table with its
 * functions, the per-object cache, the icon and the exported entry point. The host calls the entry
 * point once the library is loaded, and works through the table's slots from then on.
 */
#pragma once
// The subsample filter plug-in: registers the subsample filter class, whose objects' modules are subsample filters.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_oda.h"

class GuiIcon;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;

class __attribute__((visibility("default"))) _ModuleSubsampleFilterCallbacks_ : public ModuleObjectCallbacks {
public:
    _ModuleSubsampleFilterCallbacks_() = default;
    _ModuleSubsampleFilterCallbacks_(const _ModuleSubsampleFilterCallbacks_&) = default;
    _ModuleSubsampleFilterCallbacks_(_ModuleSubsampleFilterCallbacks_&&) = default;
    _ModuleSubsampleFilterCallbacks_& operator=(const _ModuleSubsampleFilterCallbacks_&) = default;
    _ModuleSubsampleFilterCallbacks_& operator=(_ModuleSubsampleFilterCallbacks_&&) = default;
    ~_ModuleSubsampleFilterCallbacks_() override = default;

    // These statics hide the base's slots of the same names, so the slots have to be set through a
    // ModuleObjectCallbacks reference.
    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
};

// The per-object cache: the object and nothing else.
class OdaSubsampleFilter : public ModuleOda {
public:
    OdaSubsampleFilter() = default;
    ~OdaSubsampleFilter() override = default;
    CORE_DECLARE_CLASS(OdaSubsampleFilter, ModuleOda)
};

// The caller owns the returned cache.
ModuleOda* oda_subsample_filter_new();
const GuiIcon& get_subsample_filter_icon();

// C linkage keeps the name unmangled, so it can be looked up by name in the library.
extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
