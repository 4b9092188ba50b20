/*
 * Declares the callbacks that make and destroy a lookup path object's module, the cache that holds
 * the object's "paths" text, and the entry point through which the application gets the class.
 */
#pragma once
// The lookup path plug-in: registers the lookup path class, whose objects' modules hold the folders searched.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_oda.h"

class GuiIcon;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;

class __attribute__((visibility("default"))) _ModuleLookupPathCallbacks_ : public ModuleObjectCallbacks {
public:
    _ModuleLookupPathCallbacks_() = default;
    _ModuleLookupPathCallbacks_(const _ModuleLookupPathCallbacks_&) = default;
    _ModuleLookupPathCallbacks_(_ModuleLookupPathCallbacks_&&) = default;
    _ModuleLookupPathCallbacks_& operator=(const _ModuleLookupPathCallbacks_&) = default;
    _ModuleLookupPathCallbacks_& operator=(_ModuleLookupPathCallbacks_&&) = default;
    ~_ModuleLookupPathCallbacks_() override = default;

    // Returns a new module bound to object; destroy_module frees it.
    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
};

// The per-object cache: the object and its "paths".
class OdaLookupPath : public ModuleOda {
public:
    OdaLookupPath() = default;
    ~OdaLookupPath() override = default;
    CORE_DECLARE_CLASS(OdaLookupPath, ModuleOda)

    void refresh(OfObject& object) override;
    // The reference stays valid while the cache lives, but the text behind it changes at
    // refresh().
    const CoreString& get_paths() const { return m_paths; }

private:
    // Empty before the first refresh and after one that finds no attribute; the folders stay
    // joined in one string.
    CoreString m_paths;
};

ModuleOda* oda_lookup_path_new();
const GuiIcon& get_lookup_path_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
