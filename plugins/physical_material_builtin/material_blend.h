#pragma once
// The Blend material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first) and its registration.

#include <atomic>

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

class OdaPhysicalMaterialBlend : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialBlend() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialBlend, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    OfObject* m_input1 = nullptr;
    OfObject* m_input2 = nullptr;
    double m_mix = 0.0;
    ShadingInput m_mix_source;  // scalar

    // An input that leads back to this material is reported once per
    // object, not at every sample.
    mutable std::atomic<bool> m_cycle_logged{false};
    // So is one past the sample's budget of configurations.
    mutable std::atomic<bool> m_budget_logged{false};
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialBlendCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // input1 with the mix (clamped to [0, 1], NaN 0) of the weight, then
    // input2 with the rest, both with the configuration's tint; an input
    // that is missing is skipped and its share lost. An input already being
    // configured on this thread (one leading back to this material) is
    // skipped as a missing one, with one error per object; so is one past
    // the sample's budget of configurations.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // An input or the opacity: the transparency hint again.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Kinds of the two inputs' hints or-ed, the largest amount, then the
    // opacity (a shading-dependent or not-white one makes the hint unknown
    // and the amount 1 - (1 - amount) x its smallest channel).
    static void update_transparency(OfObject& object);
    // Position 10, shared with the Layered and Multiblend classes: files older
    // than 0.91 show "automatic_sidedness" and set it.
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
    // The module destructor, shared with the Layered and Multiblend
    // classes: the cycle answers are dropped, as a later material made at
    // the same address is not to be given this one's.
    static void module_destructor(OfObject& object, ModuleObject* module);
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_blend_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_blend_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_blend_material_class_text();
