#pragma once
// The Layered material class of the built-in material plug-in: its callbacks,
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
class PbrRecursionData;
struct PbrMaterialConfig;

class OdaPhysicalMaterialLayered : public OdaPhysicalMaterialCommon {
public:
    static constexpr unsigned int s_layer_count = 5;

    // Layer k of the stack (k = 1 lies on the base, 5 is the top).
    struct Layer {
        bool m_enabled = false;
        OfObject* m_layer = nullptr;
        double m_weight = 0.0;
        ShadingInput m_weight_source;  // scalar
        double m_fresnel_ior = 0.0;
        ShadingInput m_fresnel_ior_source;  // scalar
        RUzuzVec3<double> m_tint;
        ShadingInput m_tint_source;  // colour
        double m_absorption = 0.0;
        ShadingInput m_absorption_source;  // scalar
        double m_incidence = 0.0;
        ShadingInput m_incidence_source;  // scalar
    };

    OdaPhysicalMaterialLayered() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialLayered, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    bool m_enable_base = false;
    OfObject* m_base = nullptr;
    double m_weight_base = 0.0;
    ShadingInput m_weight_base_source;  // scalar
    Layer m_layers[s_layer_count];

    // A reference that leads back to this material is reported once per
    // object, not at every sample.
    mutable std::atomic<bool> m_cycle_logged{false};
    // So is one past the sample's budget of configurations.
    mutable std::atomic<bool> m_budget_logged{false};
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialLayeredCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // Each active layer takes the share its reflectance times its weight
    // takes from what the layers above it left (walked from the top down),
    // the base what is left at the bottom times its weight; everything
    // below a tinted layer is darkened by the layer's absorption and the
    // layer is registered as an absorption layer of the material. The base's
    // lobes come first, then layer 1's up to layer 5's. A reference already
    // being configured on this thread (one leading back to this material) is
    // skipped as a missing one, with one error per object; so is one past
    // the sample's budget of configurations.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // An enable switch makes its base or layer attributes read-only or
    // editable; a switch, a reference or the opacity: the hint again.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Kinds of the enabled references' hints or-ed, the largest amount, then
    // the opacity (as the Blend's).
    static void update_transparency(OfObject& object);
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing. Position 10
// is the Blend class's upgrade.
void register_layered_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_layered_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_layered_material_class_text();
