#pragma once
// The framework plug-in: registers the placeholder class of objects whose
// class is not loaded, and gives the project, unknown-class and
// file-reference context engines their icons.

#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_oda.h"

class GuiIcon;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;

class __attribute__((visibility("default"))) _ModuleModuleUnknownCallbacks_ : public ModuleObjectCallbacks {
public:
    _ModuleModuleUnknownCallbacks_() = default;
    _ModuleModuleUnknownCallbacks_(const _ModuleModuleUnknownCallbacks_&) = default;
    _ModuleModuleUnknownCallbacks_(_ModuleModuleUnknownCallbacks_&&) = default;
    _ModuleModuleUnknownCallbacks_& operator=(const _ModuleModuleUnknownCallbacks_&) = default;
    _ModuleModuleUnknownCallbacks_& operator=(_ModuleModuleUnknownCallbacks_&&) = default;
    ~_ModuleModuleUnknownCallbacks_() override = default;

    static ModuleObject* create_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
};

// The per-object cache: the object and nothing else.
class OdaUnknown : public ModuleOda {
public:
    OdaUnknown() = default;
    ~OdaUnknown() override = default;
    CORE_DECLARE_CLASS(OdaUnknown, ModuleOda)
};

ModuleOda* oda_unknown_new();

// Icons A (project engine), B (unknown engine, dark red), C (file
// reference engine) and D (the placeholder class), each made on first use.
const GuiIcon& get_framework_project_icon();
const GuiIcon& get_framework_unknown_icon();
const GuiIcon& get_framework_file_reference_icon();
const GuiIcon& get_framework_class_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
