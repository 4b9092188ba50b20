#pragma once
// The DisneyPrincipled material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first) and its registration.

#include "qd_base/core_vector.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_pbr_modules/module_physical_material.h"

class OfApp;
class OfClass;

class OdaPhysicalMaterialDisneyPrincipled : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialDisneyPrincipled() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialDisneyPrincipled, OdaPhysicalMaterialCommon)
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialDisneyPrincipledCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_disney_principled_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_disney_principled_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_disney_principled_material_class_text();
