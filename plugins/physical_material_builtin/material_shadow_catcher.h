#pragma once
// The ShadowCatcher material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first) and its registration.

#include "qd_base/core_vector.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_pbr_modules/module_physical_material.h"

class OfApp;
class OfClass;
class OfObject;
class OfSerialOptions;
class ParserGroup;

class OdaPhysicalMaterialShadowCatcher : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialShadowCatcher() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialShadowCatcher, OdaPhysicalMaterialCommon)
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialShadowCatcherCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // Declares the class's AOV layers with the channel manager; a layer
    // already there is left as it is.
    static void init_class(OfClass& cls);
    // Position 10: files older than 0.93 show "automatic_sidedness" and set it.
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
    // The catcher's 15 AOV layers, names and descriptions paired by index.
    static constexpr unsigned int s_aov_count = 15;
    static const char* const s_aov_names[s_aov_count];
    static const char* const s_aov_docs[s_aov_count];
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_shadow_catcher_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_shadow_catcher_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_shadow_catcher_material_class_text();
