#pragma once
// The Volume material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first), its module data and its
// registration. A volume is shaded in deferred mode: every medium hit of a
// ray is collected first and the group is configured at once; a lone hit
// is configured by itself.

#include <cstdint>
#include <cstring>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_evalctx/ctx_transmittance.h"
#include "qd_lobes/pbr_volume.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/of_attr_dyn_evaluator.h"
#include "qd_pbr_modules/module_physical_material.h"

class CtxEval;
class CtxShader;
class GeometryDeferredShadingData;
class GeometryDeferredShadingGroup;
class GeometryObject;
class ModuleObject;
class OfApp;
class OfAttr;
class OfClass;
class OfObject;
struct OfSerialOptions;
class ParserGroup;
class PbrRecursionData;
struct PbrIntegratorOutput;
struct PbrMaterialConfig;

class OdaPhysicalMaterialVolume : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialVolume() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialVolume, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    bool m_energy_conservation = false;
    int32_t m_optical_mode = 0;
    RUzuzVec3<double> m_absorption;
    ShadingInput m_absorption_source;  // colour
    RUzuzVec3<double> m_scattering;
    ShadingInput m_scattering_source;  // colour
    RUzuzVec3<double> m_attenuation;
    ShadingInput m_attenuation_source;  // colour
    RUzuzVec3<double> m_albedo;
    ShadingInput m_albedo_source;  // colour
    RUzuzVec3<double> m_emission;
    ShadingInput m_emission_source;  // colour
    double m_density_multiplier = 0.0;
    ShadingInput m_density_multiplier_source;  // scalar
    double m_forward_scattering = 0.0;
    ShadingInput m_forward_scattering_source;  // scalar
    double m_sampling_optimization = 0.0;
};

// The module data: the indices of the two AOV layers (negative when the
// layer does not exist) and an evaluator of "forward_scattering" (its
// texture, variable or value per sample, through the input).
struct VolumeModuleData {
    int16_t m_density_layer = -1;
    int16_t m_attenuation_layer = -1;
    OfAttrDynEvaluator m_forward_scattering;
    ShadingInput m_forward_scattering_input;
};

// What the deferred shading keeps of one medium hit: where the scatter
// lobe finds it again (the lobe's medium: scene object, uvw, primitive,
// geometry and the scattering coefficient sigma_s x f), the base and
// deformed geometry, the thickness L, the density factor f (luminance of
// the density multiplier x the hit's density) and the extinction
// sigma_t x f. A plain record: the sample list copies it as bytes.
struct VolumeDeferredRecord : PbrVolume::Medium {
    const GeometryObject* m_base_geometry = nullptr;
    const GeometryObject* m_deformed_geometry = nullptr;
    float m_thickness = 0.0f;
    float m_density = 0.0f;
    float m_extinction[3] = {0.0f, 0.0f, 0.0f};
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialVolumeCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    typedef RUzuzVec3<float> VecF;

    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // Declares the class's AOV layers with the channel manager; a layer
    // already there is left as it is.
    static void init_class(OfClass& cls);
    // The density layer's index, then the attenuation layer's, each when
    // it exists; the vector is not emptied first.
    static void get_aovs(OfObject& object, CoreVector<short>& layers);
    static void* create_module_data(const OfObject& object);
    // Null is accepted; true.
    static bool destroy_module_data(const OfObject& object, void* data);
    // The transparency hint unknown with amount 1, and shaded deferred.
    static void module_constructor(OfObject& object, ModuleObject* module);

    // A deferred group of this object's module: one volume lobe over the
    // segments of its records and the ray's transmittance samples, with
    // their emission and opacity. One medium hit by itself: its emission
    // and opacity 1 - exp(-L sigma_t), no lobe. Transparent without a
    // medium of positive thickness and density.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // Reserves a record of shading data per hit of the group.
    static void pre_deferred_shading_group(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                           GeometryDeferredShadingGroup& group);
    // Per medium hit: the extinction sigma_t x f for the ray's
    // transmittance and, when data is given and the medium scatters or
    // attenuates, a record at the hit's distance; second is not written.
    static void get_deferred_shading_data(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                          GeometryDeferredShadingData* data, VecF& extinction, VecF& second);
    // After integration of a group: the scattered radiance into the
    // segments and their deep samples into the output.
    static void post_integrate(OfObject& object, const CtxEval& eval, CtxShader& shader, PbrIntegratorOutput& output);
    // Preview of one medium hit; either output may be null, nothing is
    // written without a hit of positive thickness and density.
    static void shade_basic(OfObject& object, const CtxEval& eval, CtxShader& shader, VecF* color, VecF* opacity,
                            CoreBasicArray<float> aovs);

    // The read-only network of the optical modes and the conversions that
    // keep the four coefficients consistent.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    static void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only);
    static void change_attribute_read_only(OfObject& object, const char* name, const bool& read_only);
    // Files older than 0.92: "absorption" is read as "attenuation" (an
    // "attenuation" entry already there stands, the old one is dropped).
    static void on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group);
    // Files older than 0.91 turn energy conservation off, older than 0.92
    // take optical mode 1; energy conservation is shown only when off.
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);

    // The coefficients of the sample by the optical mode.
    static void evaluate_volume_coefficients(const CtxEval& eval, CtxShader& shader,
                                             const OdaPhysicalMaterialVolume& oda, VecF& extinction,
                                             VecF& scattering);
    static void evaluate_volume_extinction(const CtxEval& eval, CtxShader& shader,
                                           const OdaPhysicalMaterialVolume& oda, VecF& extinction);

    // 2^(1.442695 x) by a rational fit of the fraction's power; positive and
    // finite for every argument (the exponent is clamped to [-126, 127]).
    // Inline so that loops over many arguments vectorise.
    static float fast_exp(const float& x)
    {
        const float p = 1.4426950216f * x;
        const float offset = p < 0.0f ? 1.0f : 0.0f;
        // A NaN argument takes the lower clamp; above 127 the exponent
        // field would overflow into a NaN pattern.
        float c = p > -126.0f ? p : -126.0f;
        c = c < 127.0f ? c : 127.0f;
        // Within the clamp the integer conversions are exact: the truncation
        // of c, and the scaled value, which lies in (0, 2^31).
        const float z = c - static_cast<float>(static_cast<int32_t>(c)) + offset;
        const float scaled =
            8388608.0f * (c + 121.2740554810f + 27.7280235291f / (4.8425254822f - z) - 1.4901291132f * z);
        const int32_t bits = static_cast<int32_t>(scaled);
        float out;
        std::memcpy(&out, &bits, sizeof out);
        return out;
    }
    // The sample's transmittance at t: min(fast_exp(-(t - s.t) sigma), 1) T.
    static VecF transmittance(const CtxTransmittance::Sample& sample, const double& t);
    static VecF transmittance_delta(const VecF& sigma, const float& length);
    static float transmittance_delta(const float& sigma, const float& length);
    // (1 - T) / sigma per channel, the fallback where sigma is not above
    // the epsilon.
    static VecF value_delta(const VecF& sigma, const VecF& transmittance, const float& fallback);
    static float value_delta(const float& sigma, const float& transmittance, const float& fallback);
    // The largest component below 1 (1 when none is) and its index (0 then).
    static float highest_mean(const VecF& v);
    static unsigned int highest_mean_index(const VecF& v);
    // The smallest component above 0 (0 when none is) and its index (0 then).
    static float lowest_mean(const VecF& v);
    static unsigned int lowest_mean_index(const VecF& v);
};

// The deferred branch of the Volume's configure, over the fragment's group.
void configure_volume_group(OfObject& object, const CtxEval& eval, CtxShader& shader,
                            const GeometryDeferredShadingGroup& group, PbrMaterialConfig& config);

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_volume_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_volume_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_volume_material_class_text();
