#pragma once
// The Reflection material class of the built-in material plug-in: its callbacks,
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

class OdaPhysicalMaterialReflection : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialReflection() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialReflection, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    int32_t m_brdf = 0;
    RUzuzVec3<double> m_color;
    ShadingInput m_color_source;  // colour
    double m_gain = 0.0;
    ShadingInput m_gain_source;  // scalar
    RUzuzVec3<double> m_exit_color;
    ShadingInput m_exit_color_source;  // colour
    double m_roughness = 0.0;
    ShadingInput m_roughness_source;  // scalar
    bool m_use_fresnel = false;
    int32_t m_fresnel_preset = -1;
    RUzuzVec3<double> m_fresnel_incident_tint;
    ShadingInput m_fresnel_incident_tint_source;  // colour
    RUzuzVec3<double> m_fresnel_edge_tint;
    ShadingInput m_fresnel_edge_tint_source;  // colour
    double m_anisotropy = 0.0;
    ShadingInput m_anisotropy_source;  // scalar
    int32_t m_anisotropy_mode = 0;
    int32_t m_anisotropy_space = 0;
    RUzuzVec3<double> m_anisotropy_direction;
    ShadingInput m_anisotropy_direction_source;  // colour: (x, y, z, 1)
    double m_anisotropy_rotation = 0.0;
    ShadingInput m_anisotropy_rotation_source;  // scalar
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialReflectionCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // One reflection lobe on the side facing the ray: a mirror when both
    // roughnesses are at most 2^-20, else a Ward lobe (brdf 1) or a
    // microfacet lobe over Beckmann (brdf 2) or GGX (any other brdf),
    // isotropic or anisotropic; with use_fresnel a conductor from the two
    // tints (each held to at most 0.999); a rough lobe is normalised by
    // its albedo tables with a multiple-scattering strength.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // The read-only rules (each toggle runs them again for the attribute
    // toggled), the preset's tints and the transparency hint.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Toggles the attribute's read-only flag and, when it changed, runs the
    // rules for it.
    static void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only);
    static void change_attribute_read_only(OfObject& object, const char* name, const bool& read_only);
    // Files older than 0.91 read brdf 3 as 0; older than 0.92 get the
    // custom preset and show and set "automatic_sidedness"; older than 0.93
    // get anisotropy mode 1 (and, at roughness 0, a read-only anisotropy
    // and brdf).
    // (position 10)
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_reflection_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_reflection_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_reflection_material_class_text();
