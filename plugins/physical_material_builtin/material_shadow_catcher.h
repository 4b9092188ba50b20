#pragma once
// The ShadowCatcher material class of the built-in material plug-in: its
// callbacks, its per-object data (the common block first), its lobe and its
// registration. The material half gives the integrator a white diffuse lobe,
// a uniform-sphere lobe or an underlying material's lobes; the integration
// half turns the integrated light into the shadow's opacity and the caught
// light, by "opacity_mode", and writes the catcher's AOVs.

#include <atomic>
#include <cstdint>

#include "qd_base/core_vector.h"
#include "qd_lobes/pbr_surface.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_pbr_modules/module_physical_material.h"

class CtxEval;
class CtxShader;
class ModuleObject;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
struct OfSerialOptions;
class ParserGroup;
class PbrRecursionData;
struct CtxPbrDepthConstants;
struct CtxPbrShader;
struct PbrIntegratorOutput;
struct PbrMaterialConfig;

class OdaPhysicalMaterialShadowCatcher : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialShadowCatcher() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialShadowCatcher, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    RUzuzVec3<double> m_emission_color;
    ShadingInput m_emission_color_source;  // colour
    int32_t m_opacity_mode = 0;
    bool m_catch_illumination = false;
    bool m_ignore_normal = false;
    OfObject* m_underlying_material = nullptr;
    // Whether an underlying material leading back to this one was reported.
    mutable std::atomic<bool> m_cycle_reported{false};
    // Whether one past the sample's budget of configurations was.
    mutable std::atomic<bool> m_budget_reported{false};
};

// The uniform-sphere lobe: every direction with density 1/(4 pi), whatever
// the normal and the directions.
class PbrShadowCatcherBrdf : public PbrSurface {
public:
    static constexpr float s_density = 0.07957747f;

    PbrShadowCatcherBrdf() = default;

    bool raw_sample(const RUzuzVec3<double>& wo, const CoreBasicArray<float>& samples, const PbrScatter* record,
                    PbrSample& sample) const override;
    bool raw_evaluate(const RUzuzVec3<double>& wo, const PbrSample& sample, const PbrScatter* record,
                      PbrEval& eval) const override;
};

// The class evaluation data of one catcher AOV: its layer (INVALID_INDEX
// when the layer does not exist), channel count and channel indices (the
// channel manager's; null without the layer).
struct ShadowCatcherAovRecord {
    short m_layer = -2;
    uint32_t m_channel_count = 0;
    const short* m_channels = nullptr;
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialShadowCatcherCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    typedef RUzuzVec3<float> VecF;

    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // Declares the class's AOV layers with the channel manager; a layer
    // already there is left as it is.
    static void init_class(OfClass& cls);

    // Facing samples only: nothing directly behind a catcher hit (flag 32,
    // opaque); else the uniform-sphere lobe, the underlying material's
    // lobes or a white Lambert lobe, opaque, with flags 64, 8, 16 (and 32
    // in opacity mode 0).
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // "opacity_mode" sets the transparency hint; "catch_illumination" and
    // "ignore_normal" make what they disable read-only.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Mode 0 or 2: hint 0, amount 0; mode 1: 17 and 1; other values leave
    // it. The black-hole flag is always set.
    static void update_transparency(OfObject& object);
    // The hint, and the module is not energy conserving.
    static void module_constructor(OfObject& object, ModuleObject* module);
    // Without "catch_illumination" no secondary ray leaves a catcher hit.
    static void get_sampling_max_depth(OfObject& object, CtxPbrDepthConstants& depths);
    // Files older than 0.91 read "color" as "emission_color" and
    // "custom_material" as "illumination_material", older than 0.92
    // "illumination_material" as "underlying_material"; an entry of the
    // new name already there stands and the old one is dropped.
    static void on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group);
    // Position 10: files older than 0.93 show "automatic_sidedness" and set it.
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
    // Each negative component replaced by 0.
    static VecF max_vec3f_0(const VecF& v);

    // The 15 AOV records of the class for a render, and their release.
    static void* create_class_eval_data(const OfClass& cls, const CtxEval& eval);
    static void destroy_class_eval_data(const OfClass& cls, const CtxEval& eval, void* data);
    // The layers of the catcher AOVs that exist; the vector is not emptied.
    static void get_aovs(OfObject& object, CoreVector<short>& layers);
    // Marks the next recursion level: a catcher hit right behind this one
    // stays empty.
    static void pre_integrate(OfObject& object, const CtxEval& eval, CtxShader& shader, PbrIntegratorOutput& output);
    // The shadow's opacity and the caught light, by "opacity_mode"; the
    // scene behind traced in mode 1 where the shadow is thin.
    static void post_integrate(OfObject& object, const CtxEval& eval, CtxShader& shader, PbrIntegratorOutput& output);
    // The 15 AOVs of a primary hit.
    static void store_aovs(const CtxEval& eval, CtxShader& shader, const CtxPbrShader* pbr,
                           const PbrIntegratorOutput& output, OfObject& object);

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
