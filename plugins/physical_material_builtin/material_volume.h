#pragma once
// The Volume material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first) and its registration.

#include "qd_base/core_vector.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_pbr_modules/module_physical_material.h"

class OfApp;
class OfClass;

class OdaPhysicalMaterialVolume : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialVolume() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialVolume, OdaPhysicalMaterialCommon)
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialVolumeCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // Declares the class's AOV layers with the channel manager; a layer
    // already there is left as it is.
    static void init_class(OfClass& cls);
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_volume_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_volume_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_volume_material_class_text();
