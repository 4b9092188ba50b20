#pragma once
// The Dielectric material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first) and its registration.

#include "qd_base/core_vector.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_pbr_modules/module_physical_material.h"

class CtxEval;
class CtxSample;
class CtxShader;
class ModuleObject;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
struct OfSerialOptions;
class ParserGroup;
class PbrBxdf;
class PbrBxdfLut;
class PbrMaterial;
class PbrRecursionData;
class RUzuzRay;
struct GeometryDifferential;
struct PbrMaterialConfig;

class OdaPhysicalMaterialDielectric : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialDielectric() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialDielectric, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    int32_t m_brdf = 0;
    RUzuzVec3<double> m_reflection_color;
    ShadingInput m_reflection_color_source;  // colour
    double m_reflection_gain = 0.0;
    ShadingInput m_reflection_gain_source;  // scalar
    RUzuzVec3<double> m_reflection_exit_color;
    ShadingInput m_reflection_exit_color_source;  // colour
    RUzuzVec3<double> m_refraction_color;
    ShadingInput m_refraction_color_source;  // colour
    double m_refraction_gain = 0.0;
    ShadingInput m_refraction_gain_source;  // scalar
    RUzuzVec3<double> m_refraction_exit_color;
    ShadingInput m_refraction_exit_color_source;  // colour
    double m_index_of_refraction = 0.0;
    ShadingInput m_index_of_refraction_source;  // scalar
    double m_roughness = 0.0;
    ShadingInput m_roughness_source;  // scalar
    int32_t m_anisotropy_mode = 0;
    double m_anisotropy = 0.0;
    ShadingInput m_anisotropy_source;  // scalar
    int32_t m_anisotropy_space = 0;
    RUzuzVec3<double> m_anisotropy_direction;
    ShadingInput m_anisotropy_direction_source;  // colour: (x, y, z, 1)
    double m_anisotropy_rotation = 0.0;
    ShadingInput m_anisotropy_rotation_source;  // scalar
    RUzuzVec3<double> m_transmittance_color;
    ShadingInput m_transmittance_color_source;  // colour
    double m_transmittance_density = 0.0;
    ShadingInput m_transmittance_density_source;  // scalar
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialDielectricCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // The hint from the refraction colour and gain (position 3).
    static void module_constructor(OfObject& object, ModuleObject* module);
    // A reflection lobe and a refraction lobe sharing one dielectric Fresnel
    // term: mirror and ideal refraction when both roughnesses are at most
    // 2^-20, else Ward (brdf 1, with a Beckmann refraction), Beckmann (2)
    // or GGX (0, and any value that names no distribution, which has no
    // normalisation tables either); rough lobes normalised with the
    // module's strength. Black tints add nothing; the opacity is set
    // whatever they are.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // The read-only network (each toggle runs the rules again for the
    // attribute toggled) and the transparency hint.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Toggles the attribute's read-only flag and, when it changed, runs the
    // rules for it.
    static void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only);
    static void change_attribute_read_only(OfObject& object, const char* name, const bool& read_only);
    // Files older than 0.91 read brdf 3 as 0; older than 0.92 show and set
    // "automatic_sidedness"; older than 0.94 get anisotropy mode 1 (and, at
    // roughness 0, a read-only anisotropy and brdf).
    // (position 10)
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
};

// What the dielectric lobes are configured with at a sample.
struct DielectricLobeGeometry {
    RUzuzVec3<double> position;          // the geometric position
    RUzuzVec3<double> geometric_normal;  // turned to the ray's side
    RUzuzVec3<double> origin;            // where the scattered rays start
    RUzuzVec3<double> normal;            // the shading normal, turned likewise
    RUzuzVec3<double> tangent;
    RUzuzVec3<double> dndu, dndv;
    const GeometryDifferential* differential = nullptr;
};

// The least index of refraction a dielectric takes.
constexpr double s_min_dielectric_ior = 0.001;

// The relative index of refraction at the sample: ior (held to at least
// s_min_dielectric_ior) when it enters the medium (judged by the fragment
// when the material says so) or for a shadow ray, else 1 / ior.
double compute_dielectric_eta(const PbrMaterial& material, const CtxSample& sample, const RUzuzRay& ray,
                              const double& ior);

// Adds the dielectric reflection lobe (added with the configuration's
// weight, then configured): rough by brdf as configure does, with
// roughnesses (alpha, alpha2), anisotropic when they differ; smooth when
// rough is false. table receives the lobe's albedo table (null for the
// mirror and for a brdf that names no distribution). Null when the
// scratchpad cannot hold it.
PbrBxdf* add_dielectric_reflection_lobe(CtxShader& shader, PbrMaterialConfig& config, const DielectricLobeGeometry& g,
                                        const RUzuzVec3<float>& color, const RUzuzVec3<float>& exit,
                                        const int32_t& brdf, const bool& rough, const float& alpha,
                                        const float& alpha2, const PbrBxdfLut*& table);

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_dielectric_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_dielectric_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_dielectric_material_class_text();
