#pragma once
// The DisneyPrincipled material class of the built-in material plug-in: its
// callbacks, its per-object data (the common block first), its registration
// and the Fresnel term of its specular lobe.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/texture_output.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_modules/module_physical_material.h"

class CtxEval;
class CtxShader;
class ModuleObject;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
class PbrRecursionData;
struct PbrMaterialConfig;

class OdaPhysicalMaterialDisneyPrincipled : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialDisneyPrincipled() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialDisneyPrincipled, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    RUzuzVec3<double> m_base_color;
    ShadingInput m_base_color_source;  // colour
    double m_roughness = 0.0;
    ShadingInput m_roughness_source;  // scalar
    double m_metallic = 0.0;
    ShadingInput m_metallic_source;  // scalar
    double m_specular = 0.0;
    ShadingInput m_specular_source;  // scalar
    double m_specular_tint = 0.0;
    ShadingInput m_specular_tint_source;  // scalar
    double m_anisotropic = 0.0;
    ShadingInput m_anisotropic_source;  // scalar
    double m_anisotropic_rotation = 0.0;
    ShadingInput m_anisotropic_rotation_source;  // scalar
    double m_clear_coat = 0.0;
    ShadingInput m_clear_coat_source;  // scalar
    double m_clear_coat_glossiness = 0.0;
    ShadingInput m_clear_coat_glossiness_source;  // scalar
    RUzuzVec3<double> m_specular_color;
    ShadingInput m_specular_color_source;  // colour
    RUzuzVec3<double> m_metallic_edge_color;
    ShadingInput m_metallic_edge_color_source;  // colour
    RUzuzVec3<double> m_reflection_exit_color;
    ShadingInput m_reflection_exit_color_source;  // colour
    double m_subsurface = 0.0;
    ShadingInput m_subsurface_source;  // scalar
    RUzuzVec3<double> m_subsurface_color;
    ShadingInput m_subsurface_color_source;  // colour
    double m_subsurface_radius = 0.0;
    ShadingInput m_subsurface_radius_source;  // scalar
    CoreString m_subsurface_group;
    double m_transmission = 0.0;
    ShadingInput m_transmission_source;  // scalar
    double m_transmission_tint = 0.0;
    ShadingInput m_transmission_tint_source;  // scalar
    RUzuzVec3<double> m_transmission_color;
    ShadingInput m_transmission_color_source;  // colour
    RUzuzVec3<double> m_transmission_exit_color;
    ShadingInput m_transmission_exit_color_source;  // colour
    double m_sheen = 0.0;
    ShadingInput m_sheen_source;  // scalar
    double m_sheen_tint = 0.0;
    ShadingInput m_sheen_tint_source;  // scalar
    RUzuzVec3<double> m_sheen_color;
    ShadingInput m_sheen_color_source;  // colour
    double m_emission = 0.0;
    ShadingInput m_emission_source;  // scalar
    RUzuzVec3<double> m_emission_color;
    ShadingInput m_emission_color_source;  // colour
};

// The specular term of the principled model: the dielectric reflectance F
// of eta rescaled so that it starts at r0 x the F0 tint at normal incidence
// and tends to r0 x the F0 tint + (1 - r0) x the specular colour at grazing
// incidence (reflectance r0 t0 + (F - r0) c, transmittance its complement).
class PbrFresnelDielectricDisney : public PbrFresnel {
public:
    PbrFresnelDielectricDisney() = default;
    void configure(const Vec& f0_tint, const Vec& specular_color, const double& r0, const double& eta)
    {
        m_f0_tint = f0_tint;
        m_specular_color = specular_color;
        m_r0 = r0;
        m_eta = eta;
    }
    void evaluate(const Vec& wo, const Vec& wi, const Vec& normal, Vec& reflectance, Vec& transmittance) const override;
    void get_bound(const Vec& wo, const Vec& normal, Vec& reflectance, Vec& transmittance) const override;

    const Vec& get_f0_tint() const { return m_f0_tint; }
    const Vec& get_specular_color() const { return m_specular_color; }
    const double& get_r0() const { return m_r0; }
    const double& get_eta() const { return m_eta; }

private:
    Vec m_f0_tint;
    Vec m_specular_color;
    double m_r0 = 0.0;
    double m_eta = 0.0;
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialDisneyPrincipledCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The principled parameters of one sample (inputs behind a weight of at
    // most 2^-20 are not evaluated and stay zero).
    struct MaterialDisneyParameters {
        TextureOutput rotation_output;  // of "anisotropic_rotation", with its frame
        RUzuzVec3<float> base_color;
        RUzuzVec3<float> emission_color;
        RUzuzVec3<float> subsurface_radius;
        RUzuzVec3<float> specular_color;
        RUzuzVec3<float> reflection_exit_color;
        RUzuzVec3<double> metal_reflectivity;
        RUzuzVec3<double> metal_edge_tint;
        RUzuzVec3<float> sheen_color;
        RUzuzVec3<float> transmission_color;
        RUzuzVec3<float> transmission_exit_color;
        float emission = 0.0f;
        float subsurface = 0.0f;
        float metallic = 0.0f;
        float specular = 0.0f;
        float specular_tint = 0.0f;
        float roughness = 0.0f;
        float anisotropic = 0.0f;
        float sheen = 0.0f;
        float sheen_tint = 0.0f;
        float clear_coat = 0.0f;
        float clear_coat_glossiness = 0.0f;
        float transmission = 0.0f;
        float transmission_tint = 0.0f;
    };

    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // The transparency hint, then the subsurface group's id (position 3).
    static void module_constructor(OfObject& object, ModuleObject* module);
    // The module data: the normal input's evaluator (positions 5 and 6).
    static void* create_module_data(const OfObject& object);
    static bool destroy_module_data(const OfObject& object, void* data);
    // The hint on "opacity" and "transmission", the group's id on
    // "subsurface_group", the evaluator on "normal_input"; nothing else.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Mode 2 and amount 1 for a transmission above 2^-20 (or shading
    // dependent), else 0 and 0; then an opacity that is shading dependent,
    // or not exactly white, makes the mode -1 and the amount 1 - (1 -
    // amount) x its smallest channel (1 for a shading-dependent one).
    static void update_object_transparency(OfObject& object);

    // Diffuse or subsurface, specular, clear coat and transmission lobes
    // with their combined Fresnel terms, the emission and the opacities of
    // one sample (position 42).
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    static void eval_disney_parameters(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                       const OdaPhysicalMaterialDisneyPrincipled& oda,
                                       MaterialDisneyParameters& parameters);
    // Bends the frame towards a textured normal input; whether it did.
    static bool eval_normal(OfObject& object, const CtxEval& eval, CtxShader& shader,
                            const OdaPhysicalMaterialDisneyPrincipled& oda, PbrMaterialConfig& config);
    static void eval_opacity(OfObject& object, const CtxEval& eval, CtxShader& shader,
                             const OdaPhysicalMaterialDisneyPrincipled& oda, PbrMaterialConfig& config);

    // The Sss class's subsurface normal and group candidates, under this
    // class's names: the same functions.
    static constexpr void (&evaluate_sss_normal)(void*, const CtxEval&, CtxShader&, RUzuzVec3<double>&) =
        ::evaluate_normal;
    static constexpr void (&get_subsurface_group_tag_candidates)(const OfObject&, const OfAttr&,
                                                                 CoreVector<CoreString>&, CoreArray<bool>&) =
        ::get_sss_group_tag_candidates;
};

// s = sqrt(0.08 x specular) held to [0, 0.999] (0 for a negative or NaN
// specular), so that eta = (1 + s) / (1 - s) stays within [1, 1999].
double disney_specular_eta(const float& specular);

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_disney_principled_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_disney_principled_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_disney_principled_material_class_text();
