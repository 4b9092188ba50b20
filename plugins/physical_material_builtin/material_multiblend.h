#pragma once
// The Multiblend material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first) and its registration.

#include <atomic>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_pbr_modules/module_physical_material.h"

class CtxEval;
class CtxShader;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
class ParserGroup;
class PbrRecursionData;
struct PbrMaterialConfig;

class OdaPhysicalMaterialMultiblend : public OdaPhysicalMaterialCommon {
public:
    static constexpr unsigned int s_layer_count = 6;

    struct Layer {
        bool m_enabled = false;
        CoreString m_label;    // kept; nothing reads it yet
        int32_t m_mode = 0;    // 1 covers the layers below; layer 1 has none
        OfObject* m_layer = nullptr;
        double m_weight = 0.0;
        ShadingInput m_weight_source;  // scalar
    };

    OdaPhysicalMaterialMultiblend() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialMultiblend, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    int32_t m_energy_mode = 0;
    Layer m_layers[s_layer_count];

    // A layer that leads back to this material is reported once per
    // object, not at every sample.
    mutable std::atomic<bool> m_cycle_logged{false};
    // So is one past the sample's budget of configurations.
    mutable std::atomic<bool> m_budget_logged{false};
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialMultiblendCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // The layer weights from the top layer down (a covering layer hides the
    // ones below by its weight), scaled by the energy mode (0 always to sum
    // 1, 1 never, else only past 1), each usable layer configured through
    // its module with its share of the weight. A layer whose material is
    // already being configured on this thread (a layer leading back to
    // this material), or one past the sample's budget of configurations, is
    // skipped as a missing one, with one error of each kind per object.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // A layer reference, a layer switch or the opacity: the hint again.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Files older than 0.92 read "blending_mode" as "energy_mode".
    static void on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group);
};

// Hint and amount from the enabled layers' modules (kinds or-ed, the
// largest amount) and the opacity; -1 (unknown) when a layer leads back to
// this material.
void update_multiblend_transparency_hint(OfObject& object);

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_multiblend_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_multiblend_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_multiblend_material_class_text();
