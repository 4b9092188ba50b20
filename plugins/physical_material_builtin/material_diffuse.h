#pragma once
// The Diffuse material class of the built-in material plug-in: its callbacks,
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

class OdaPhysicalMaterialDiffuse : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialDiffuse() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialDiffuse, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    int32_t m_energy_mode = 0;
    int32_t m_mode = 0;
    RUzuzVec3<double> m_front_color;
    ShadingInput m_front_color_source;  // colour
    double m_front_gain = 0.0;
    ShadingInput m_front_gain_source;  // scalar
    double m_roughness = 0.0;
    ShadingInput m_roughness_source;  // scalar
    RUzuzVec3<double> m_back_color;
    ShadingInput m_back_color_source;  // colour
    double m_back_gain = 0.0;
    ShadingInput m_back_gain_source;  // scalar
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialDiffuseCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // The lobes of the side facing the ray: Lambert (mode 0, with one
    // diffuse Fresnel term) or an Oren-Nayar variant on the front (colour x
    // gain) and on the back (translucency), both sides sharing the
    // roughness squared and, with a multiple-scattering strength, one
    // normalisation; with energy mode 1 gains summing past 1 share 1.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // A side whose colour is black or whose gain is 0 (not shading
    // dependent) makes its other attribute read-only, and "roughness" and
    // "mode" are read-only while both sides are off; a not-white opacity
    // makes the transparency hint unknown.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Toggles the attribute's read-only flag and, when it changed, runs the
    // rules for it.
    static void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only);
    static void change_attribute_read_only(OfObject& object, const char* name, const bool& read_only);
    // Files older than 0.91 get mode 0 and roughness 0.5, older than 0.92
    // show "automatic_sidedness" and set it, older than 0.93 take the
    // Oren-Nayar roughness equivalent to the former Lambert mixture.
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
};

// The roughness a file older than 0.93 takes for its Oren-Nayar mode (1,
// 2 or 3; any other keeps |roughness|): the square root of the variant's
// roughness equivalent to 0.6 of a lobe of roughness^2 mixed with Lambert.
double upgraded_oren_nayar_roughness(const int32_t& mode, const double& roughness);

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_diffuse_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_diffuse_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_diffuse_material_class_text();
