#pragma once
// The picture filter plug-in: registers the picture filter class; its objects get their modules from the class it
// derives from.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_oda.h"

class GuiIcon;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;

class __attribute__((visibility("default"))) _ModulePictureFilterCallbacks_ : public ModuleObjectCallbacks {
public:
    _ModulePictureFilterCallbacks_() = default;
    _ModulePictureFilterCallbacks_(const _ModulePictureFilterCallbacks_&) = default;
    _ModulePictureFilterCallbacks_(_ModulePictureFilterCallbacks_&&) = default;
    _ModulePictureFilterCallbacks_& operator=(const _ModulePictureFilterCallbacks_&) = default;
    _ModulePictureFilterCallbacks_& operator=(_ModulePictureFilterCallbacks_&&) = default;
    ~_ModulePictureFilterCallbacks_() override = default;
};

// The per-object cache: the object and nothing else.
class OdaPictureFilter : public ModuleOda {
public:
    OdaPictureFilter() = default;
    ~OdaPictureFilter() override = default;
    CORE_DECLARE_CLASS(OdaPictureFilter, ModuleOda)
};

ModuleOda* oda_picture_filter_new();
const GuiIcon& get_picture_filter_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
