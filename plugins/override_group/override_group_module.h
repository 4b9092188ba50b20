#pragma once
// The override group plug-in: registers the override group class; its objects get their modules from the class it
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

class __attribute__((visibility("default"))) _ModuleOverrideGroupCallbacks_ : public ModuleObjectCallbacks {
public:
    _ModuleOverrideGroupCallbacks_() = default;
    _ModuleOverrideGroupCallbacks_(const _ModuleOverrideGroupCallbacks_&) = default;
    _ModuleOverrideGroupCallbacks_(_ModuleOverrideGroupCallbacks_&&) = default;
    _ModuleOverrideGroupCallbacks_& operator=(const _ModuleOverrideGroupCallbacks_&) = default;
    _ModuleOverrideGroupCallbacks_& operator=(_ModuleOverrideGroupCallbacks_&&) = default;
    ~_ModuleOverrideGroupCallbacks_() override = default;
};

// The per-object cache: the object and its "overrides".
class OdaOverrideGroup : public ModuleOda {
public:
    OdaOverrideGroup() = default;
    ~OdaOverrideGroup() override = default;
    CORE_DECLARE_CLASS(OdaOverrideGroup, ModuleOda)

    void refresh(OfObject& object) override;
    const CoreString& get_overrides() const { return m_overrides; }

private:
    CoreString m_overrides;
};

ModuleOda* oda_override_group_new();
const GuiIcon& get_override_group_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
