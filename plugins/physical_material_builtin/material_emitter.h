#pragma once
// The Emitter material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first) and its registration.

#include "qd_base/core_vector.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_pbr_modules/module_physical_material.h"

class CtxEval;
class CtxShader;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
struct OfSerialOptions;
class ParserGroup;
class PbrRecursionData;
struct PbrMaterialConfig;

class OdaPhysicalMaterialEmitter : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialEmitter() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialEmitter, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    RUzuzVec3<double> m_color;
    ShadingInput m_color_source;  // colour
    double m_gain = 0.0;
    ShadingInput m_gain_source;  // scalar
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialEmitterCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // Adds one emitter lobe, weight x tint x colour x luminance(gain) to
    // the emission and the opacity, on the side facing the ray only.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // "color": "gain" is read-only while the colour is black; "opacity": a
    // not-white or shading-dependent opacity makes the transparency hint
    // unknown.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Toggles the attribute's read-only flag and, when it changed, runs the
    // rules for it.
    static void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only);
    static void change_attribute_read_only(OfObject& object, const char* name, const bool& read_only);
    // Position 10: files older than 0.9 show "automatic_sidedness" and set it.
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_emitter_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_emitter_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_emitter_material_class_text();
