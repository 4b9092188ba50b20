#pragma once
// The Transmission material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first) and its registration.

#include <atomic>

#include "qd_base/core_vector.h"
#include "qd_material_kit/oda_physical_material_common.h"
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
struct PbrMaterialConfig;

class OdaPhysicalMaterialTransmission : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialTransmission() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialTransmission, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    int32_t m_btdf = 0;
    RUzuzVec3<double> m_color;
    ShadingInput m_color_source;  // colour
    double m_gain = 0.0;
    ShadingInput m_gain_source;  // scalar
    RUzuzVec3<double> m_exit_color;
    ShadingInput m_exit_color_source;  // colour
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

    // An invalid btdf is reported once per object, not at every sample.
    mutable std::atomic<bool> m_invalid_btdf_logged{false};
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialTransmissionCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // The hint from the colour and gain (position 25).
    static void module_constructor(OfObject& object, ModuleObject* module);
    // One refraction lobe: specular when both roughnesses are at most
    // 2^-20, else a microfacet lobe over GGX (btdf 0, and any value that
    // names no distribution, with an error once per object) or Beckmann
    // (btdf 1), normalised by its refraction table with a
    // multiple-scattering strength. Seen from the back, eta is inverted
    // except for shadow rays; the transmittance only applies entering.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // The read-only rules (each toggle runs them again for the attribute
    // toggled) and the transparency hint.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Toggles the attribute's read-only flag and, when it changed, runs the
    // rules for it.
    static void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only);
    static void change_attribute_read_only(OfObject& object, const char* name, const bool& read_only);
    // Files older than 0.91 show "automatic_sidedness" and set it; older
    // than 0.92 get anisotropy mode 1 (and, at roughness 0, a read-only
    // anisotropy and btdf).
    // (position 10)
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
};

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_transmission_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_transmission_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_transmission_material_class_text();
