#pragma once
// The Standard material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first, then one cache per attribute
// of the Standard), its registration, and its lobe builders (two specular
// layers, diffuse, subsurface, transmission, emission).

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_pbr_modules/module_physical_material.h"

class CtxEval;
class CtxShader;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
struct OfSerialOptions;
class ParserGroup;
class PbrBxdf;
class PbrBxdfLut;
class PbrFresnel;
class PbrRecursionData;
struct PbrMaterialConfig;
struct TextureOutput;

// The Standard's attributes in cache order, by kind: a colour or scalar
// input (the plain value and its ShadingInput), an enumeration (int32), a
// bool, a text.
#define QD_STANDARD_ATTRIBUTES(COLOR, SCALAR, LONG, BOOL, TEXT) \
    COLOR(diffuse_front_color) \
    SCALAR(diffuse_front_strength) \
    SCALAR(diffuse_roughness) \
    COLOR(diffuse_back_color) \
    SCALAR(diffuse_back_strength) \
    SCALAR(diffuse_sss_mix) \
    LONG(diffuse_sss_mode) \
    SCALAR(diffuse_sss_density_scale) \
    COLOR(diffuse_sss_color_1) \
    SCALAR(diffuse_sss_distance_1) \
    SCALAR(diffuse_sss_weight_1) \
    COLOR(diffuse_sss_color_2) \
    SCALAR(diffuse_sss_distance_2) \
    SCALAR(diffuse_sss_weight_2) \
    COLOR(diffuse_sss_color_3) \
    SCALAR(diffuse_sss_distance_3) \
    SCALAR(diffuse_sss_weight_3) \
    TEXT(diffuse_sss_group) \
    LONG(diffuse_normal_mode) \
    SCALAR(diffuse_normal_input) \
    COLOR(specular_1_color) \
    SCALAR(specular_1_strength) \
    SCALAR(specular_1_roughness) \
    SCALAR(specular_1_anisotropy) \
    SCALAR(specular_1_anisotropy_rotation) \
    LONG(specular_1_fresnel_preset) \
    LONG(specular_1_fresnel_mode) \
    SCALAR(specular_1_index_of_refraction) \
    COLOR(specular_1_fresnel_reflectivity) \
    COLOR(specular_1_fresnel_edge_tint) \
    LONG(specular_1_brdf) \
    COLOR(specular_1_exit_color) \
    LONG(specular_1_normal_mode) \
    SCALAR(specular_1_normal_input) \
    COLOR(specular_2_color) \
    SCALAR(specular_2_strength) \
    SCALAR(specular_2_roughness) \
    SCALAR(specular_2_anisotropy) \
    SCALAR(specular_2_anisotropy_rotation) \
    LONG(specular_2_fresnel_preset) \
    LONG(specular_2_fresnel_mode) \
    SCALAR(specular_2_index_of_refraction) \
    COLOR(specular_2_fresnel_reflectivity) \
    COLOR(specular_2_fresnel_edge_tint) \
    LONG(specular_2_brdf) \
    COLOR(specular_2_exit_color) \
    LONG(specular_2_normal_mode) \
    SCALAR(specular_2_normal_input) \
    COLOR(transmission_color) \
    SCALAR(transmission_strength) \
    BOOL(transmission_link_to_specular) \
    LONG(transmission_linked_to) \
    SCALAR(transmission_index_of_refraction) \
    SCALAR(transmission_roughness) \
    COLOR(transmittance_color) \
    SCALAR(transmittance_density) \
    COLOR(transmission_exit_color) \
    LONG(transmission_normal_mode) \
    SCALAR(transmission_normal_input) \
    COLOR(emission_color) \
    SCALAR(emission_strength)

class OdaPhysicalMaterialStandard : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialStandard() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialStandard, OdaPhysicalMaterialCommon)

    // The common block, then every attribute of the Standard as it is
    // stored: nothing is clamped or combined here.
    void refresh(OfObject& object) override;

#define QD_STANDARD_COLOR_FIELD(name) \
    RUzuzVec3<double> m_##name;       \
    ShadingInput m_##name##_source;
#define QD_STANDARD_SCALAR_FIELD(name) \
    double m_##name = 0.0;             \
    ShadingInput m_##name##_source;
#define QD_STANDARD_LONG_FIELD(name) int32_t m_##name = 0;
#define QD_STANDARD_BOOL_FIELD(name) bool m_##name = false;
#define QD_STANDARD_TEXT_FIELD(name) CoreString m_##name;
    QD_STANDARD_ATTRIBUTES(QD_STANDARD_COLOR_FIELD, QD_STANDARD_SCALAR_FIELD, QD_STANDARD_LONG_FIELD,
                           QD_STANDARD_BOOL_FIELD, QD_STANDARD_TEXT_FIELD)
#undef QD_STANDARD_COLOR_FIELD
#undef QD_STANDARD_SCALAR_FIELD
#undef QD_STANDARD_LONG_FIELD
#undef QD_STANDARD_BOOL_FIELD
#undef QD_STANDARD_TEXT_FIELD
};

// One lobe family of a Standard sample, owned and zero-filled by the
// caller: the specular layers' records give their Fresnel term, normal and
// layer weight to the diffuse lobes; the diffuse builder fills the front
// and back records' normal, roughness, lobe and albedo table.
struct StandardLobeRecord {
    const PbrFresnel* m_fresnel = nullptr;
    double m_relative_ior = 0.0;
    RUzuzVec3<double> m_normal;
    RUzuzVec3<double> m_layer_weight;
    float m_roughness = 0.0f;
    PbrBxdf* m_lobe = nullptr;
    const PbrBxdfLut* m_albedo_lut = nullptr;
    const PbrBxdfLut* m_second_lut = nullptr;
};

// The front and back Oren-Nayar lobes (weight (1 - mix) x the
// configuration's), each under the specular layers' Fresnel terms; writes
// the subsurface share (the mix) always.
void add_standard_diffuse_lobes(OfObject& object, const OdaPhysicalMaterialStandard& oda, const RUzuzVec3<float>& front,
                                const RUzuzVec3<float>& back, const CtxEval& eval, CtxShader& shader,
                                PbrMaterialConfig& config, float& sss_mix, const StandardLobeRecord& specular_1,
                                const StandardLobeRecord& specular_2, StandardLobeRecord& front_record,
                                StandardLobeRecord& back_record);
// Up to three scatter lobes sharing one kernel, their weights the
// components' share of the mix; deeper in a path one Lambert lobe of the
// mix's weight.
void add_standard_subsurface_lobes(OfObject& object, const OdaPhysicalMaterialStandard& oda, const CtxEval& eval,
                                   CtxShader& shader, const PbrRecursionData& recursion, const float& sss_mix,
                                   const RUzuzVec3<float>& front, PbrMaterialConfig& config,
                                   const StandardLobeRecord& specular_1, const StandardLobeRecord& specular_2);

// How a builder orients the sample: FRAGMENT (the material judges facing by
// the fragment) takes the fragment's side as the entering one, EYE the
// sample's.
enum class StandardForm { FRAGMENT, EYE };

// A specular layer: its tinted colour, reflection lobe (a mirror at
// roughness 0, else Ward, GGX or Beckmann by its brdf, isotropic or not)
// and Fresnel term (dielectric by its index of refraction, or a conductor
// from reflectivity and edge tint). The record always gets the layer
// weight, roughness and index of refraction; a layer without colour makes
// nothing. Layer 2's lobe takes layer 1's Fresnel term through a combiner.
template <StandardForm F>
void add_standard_specular_1_lobe(OfObject& object, const OdaPhysicalMaterialStandard& oda, const CtxEval& eval,
                                  CtxShader& shader, const PbrRecursionData& recursion, PbrMaterialConfig& config,
                                  StandardLobeRecord& layer_1);
template <StandardForm F>
void add_standard_specular_2_lobe(OfObject& object, const OdaPhysicalMaterialStandard& oda, const CtxEval& eval,
                                  CtxShader& shader, const PbrRecursionData& recursion, PbrMaterialConfig& config,
                                  StandardLobeRecord& layer_2, const StandardLobeRecord& layer_1);
// The refraction lobe of the balanced transmission colour under both
// specular layers, with its transmission opacity and medium; roughness and
// index of refraction its own or a specular layer's.
template <StandardForm F>
void add_standard_transmission_lobe(OfObject& object, const OdaPhysicalMaterialStandard& oda,
                                    const RUzuzVec3<float>& transmission, const CtxEval& eval, CtxShader& shader,
                                    const PbrRecursionData& recursion, PbrMaterialConfig& config,
                                    const StandardLobeRecord& layer_1, const StandardLobeRecord& layer_2,
                                    StandardLobeRecord& record);
// The emitted radiance (negative channels 0) under both specular layers,
// and an emitter lobe; the same in both forms.
void add_standard_emission(const OdaPhysicalMaterialStandard& oda, const CtxEval& eval, CtxShader& shader,
                           PbrMaterialConfig& config, const StandardLobeRecord& layer_1,
                           const StandardLobeRecord& layer_2);
// The tangent and the roughness pair of an anisotropic specular layer:
// the tangent from the rotation output's texture frame, else the
// geometry's first uv map, else dP/du, turned by the rotation (in half
// turns) about the normal; anisotropy a below 0.5 widens alpha u, above
// 0.5 alpha v, from r towards 1.
void compute_standard_anisotropy(const CtxEval& eval, CtxShader& shader, TextureOutput& rotation,
                                 const RUzuzVec3<double>& normal, const RUzuzVec3<double>& dpdu,
                                 const RUzuzVec3<double>& dpdv, const float& a, const float& r,
                                 RUzuzVec3<double>& tangent, float& alpha_u, float& alpha_v);
// The tangent alpha dP/du + beta dP/dv that follows u of the texture
// coordinates whose derivatives along the surface parameters are a and b.
RUzuzVec3<double> compute_standard_uv_tangent(const RUzuzVec3<double>& a, const RUzuzVec3<double>& b,
                                              const RUzuzVec3<double>& dpdu, const RUzuzVec3<double>& dpdv);

class __attribute__((visibility("default"))) _ModulePhysicalMaterialStandardCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // Position 42: the layer colours balanced to at most 1 in sum, the
    // opacity, the lobes of every layer by orientation and their energy
    // normalisations.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // The read-only rules (each toggle runs them again for the attribute
    // toggled), the Fresnel presets, the transparency hint, the group and
    // the module data's normal.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Toggles the attribute's read-only flag and, when it changed, runs the
    // rules for it.
    static void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only);
    static void change_attribute_read_only(OfObject& object, const char* name, const bool& read_only);
    // Position 12: files older than 0.92 store the subsurface and specular
    // attributes under their former names.
    static void on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group);
    // Position 10: files older than 0.91 get the custom Fresnel presets,
    // older than 0.93 show and set "automatic_sidedness", older than 0.94
    // get the diffuse roughness of the newer diffuse model.
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_standard_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_standard_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_standard_material_class_text();
