#pragma once
// The Iridescent material class of the built-in material plug-in: its callbacks,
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

class OdaPhysicalMaterialIridescent : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialIridescent() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialIridescent, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    int32_t m_diffuse_brdf = 0;
    RUzuzVec3<double> m_diffuse_color;
    ShadingInput m_diffuse_color_source;  // colour
    double m_diffuse_gain = 0.0;
    ShadingInput m_diffuse_gain_source;  // scalar
    double m_diffuse_roughness = 0.0;
    ShadingInput m_diffuse_roughness_source;  // scalar
    int32_t m_brdf = 0;
    RUzuzVec3<double> m_reflection_color;
    ShadingInput m_reflection_color_source;  // colour
    double m_reflection_gain = 0.0;
    ShadingInput m_reflection_gain_source;  // scalar
    RUzuzVec3<double> m_reflection_exit_color;
    ShadingInput m_reflection_exit_color_source;  // colour
    double m_fresnel_ior = 0.0;
    ShadingInput m_fresnel_ior_source;  // scalar
    double m_reflection_roughness = 0.0;
    ShadingInput m_reflection_roughness_source;  // scalar
    double m_iridescent_exposure = 0.0;
    ShadingInput m_iridescent_exposure_source;  // scalar
    double m_iridescent_power = 0.0;
    ShadingInput m_iridescent_power_source;  // scalar
    double m_iridescent_film_thickness = 0.0;
    ShadingInput m_iridescent_film_thickness_source;  // scalar
    double m_iridescent_air_thickness = 0.0;
    ShadingInput m_iridescent_air_thickness_source;  // scalar
    bool m_iridescent_diffuse = false;
    bool m_iridescent_reflection = false;
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialIridescentCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // On a sample facing the eye: a diffuse lobe (Lambert under a diffuse
    // Fresnel term, or Oren-Nayar normalised with the object's
    // multiple-scattering strength) and a dielectric reflection (a mirror
    // at roughness 0 or NaN, else Ward for brdf 1, Beckmann for 2, GGX for
    // 0 and any other value, the microfacet ones normalised likewise), each
    // only when its tint is present. One thin-film term, made when either
    // lobe asks for it, colours the lobes that do. A back-facing sample
    // gives nothing, not even its opacity.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // The read-only rules of the two tints and gains (each flag set once,
    // the rules not run again) and the transparency hint of the opacity.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Files older than 0.91 read brdf 3 as 0; older than 0.92 show and set
    // "automatic_sidedness"; older than 0.93 store the diffuse roughness as
    // its square root (of its Lambert-mixture equivalent for Oren-Nayar).
    // (position 10)
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_iridescent_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_iridescent_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_iridescent_material_class_text();
