#pragma once
// The legacy material plug-in: registers the "LegacyMaterial" class, whose
// module is the legacy material, caches its AOV attributes and makes its
// class evaluation data: one AOV slot per class of the class factory, for
// the legacy material module to fill once per class and evaluation.

#include "qd_base/core_vector.h"
#include "qd_legacy/module_legacy_material.h"
#include "qd_modules/module_oda.h"

class CtxEval;
class GuiIcon;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;

class __attribute__((visibility("default"))) _ModuleLegacyMaterialCallbacks_ : public ModuleLegacyMaterialCallbacks {
public:
    _ModuleLegacyMaterialCallbacks_() = default;
    _ModuleLegacyMaterialCallbacks_(const _ModuleLegacyMaterialCallbacks_&) = default;
    _ModuleLegacyMaterialCallbacks_(_ModuleLegacyMaterialCallbacks_&&) = default;
    _ModuleLegacyMaterialCallbacks_& operator=(const _ModuleLegacyMaterialCallbacks_&) = default;
    _ModuleLegacyMaterialCallbacks_& operator=(_ModuleLegacyMaterialCallbacks_&&) = default;
    ~_ModuleLegacyMaterialCallbacks_() override = default;

    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
    // A LegacyAovEvalData with one empty, not ready slot per class of the
    // evaluation's class factory (none without a factory).
    static void* create_class_eval_data(const OfClass& cls, const CtxEval& ctx);
    // Accepts null.
    static void destroy_class_eval_data(const OfClass& cls, const CtxEval& ctx, void* data);
    // Nothing to prepare; the registration does not call it.
    static void init_class(OfClass& cls);
};

class OdaLegacyMaterial : public ModuleOda {
public:
    OdaLegacyMaterial() = default;
    ~OdaLegacyMaterial() override = default;
    CORE_DECLARE_CLASS(OdaLegacyMaterial, ModuleOda)

    void refresh(OfObject& object) override;

    CoreVector<OfObject*> arbitrary_output_variables;
    bool export_aovs = false;
};

ModuleOda* oda_legacy_material_new();
const GuiIcon& get_legacy_material_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
