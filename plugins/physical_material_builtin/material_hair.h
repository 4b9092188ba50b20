#pragma once
// The Hair material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first) and its registration.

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
class PbrRecursionData;
struct PbrMaterialConfig;

class OdaPhysicalMaterialHair : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialHair() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialHair, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    int32_t m_reference_normal = 0;  // kept; nothing reads it yet
    RUzuzVec3<double> m_primary_albedo;
    ShadingInput m_primary_albedo_source;  // colour
    double m_primary_gain = 0.0;
    ShadingInput m_primary_gain_source;  // scalar
    double m_primary_shift = 0.0;
    ShadingInput m_primary_shift_source;  // scalar
    double m_primary_length = 0.0;
    ShadingInput m_primary_length_source;  // scalar
    RUzuzVec3<double> m_transmission_albedo;
    ShadingInput m_transmission_albedo_source;  // colour
    double m_transmission_gain = 0.0;
    ShadingInput m_transmission_gain_source;  // scalar
    double m_transmission_shift = 0.0;
    ShadingInput m_transmission_shift_source;  // scalar
    double m_transmission_length = 0.0;
    ShadingInput m_transmission_length_source;  // scalar
    double m_transmission_width = 0.0;
    ShadingInput m_transmission_width_source;  // scalar
    RUzuzVec3<double> m_secondary_albedo;
    ShadingInput m_secondary_albedo_source;  // colour
    double m_secondary_gain = 0.0;
    ShadingInput m_secondary_gain_source;  // scalar
    double m_secondary_shift = 0.0;
    ShadingInput m_secondary_shift_source;  // scalar
    double m_secondary_length = 0.0;
    ShadingInput m_secondary_length_source;  // scalar
    RUzuzVec3<double> m_glints_albedo;
    ShadingInput m_glints_albedo_source;  // colour
    double m_glints_gain = 0.0;
    ShadingInput m_glints_gain_source;  // scalar
    double m_glints_spacing = 0.0;
    ShadingInput m_glints_spacing_source;  // scalar
    double m_glints_width = 0.0;
    ShadingInput m_glints_width_source;  // scalar
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialHairCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // The hint from "transmission_albedo" and "transmission_gain" (position 25).
    static void module_constructor(OfObject& object, ModuleObject* module);
    // The fibre lobes over one shared hair data: R, TT, TRT and the glints
    // on top of TRT, each only for a non-zero colour. Shifts and lengths are
    // degrees, clamped (a NaN to the lower bound); -100 derives the TT and
    // TRT angles from R's.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // Each albedo locks its lobe's other attributes while black; the
    // transmission pair keeps the hint.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
};

// Hint 2 with amount t clamped to [0, 1] when t = gain x the albedo's
// largest channel (1 for a shading-dependent one) is above 0, else hint 0
// and amount 0 (also when either attribute is missing). Set on the module
// given (a module constructor's: the object does not hold it yet), else the
// object's.
void update_hair_transparency_hint(OfObject& object, const OfAttr* albedo, const OfAttr* gain,
                                   ModuleObject* module = nullptr);

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_hair_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_hair_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_hair_material_class_text();
