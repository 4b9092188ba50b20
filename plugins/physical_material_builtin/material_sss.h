#pragma once
// The Sss material class of the built-in material plug-in: its callbacks,
// its per-object data (the common block first), its registration, and the
// scatter-lobe builder the Standard material shares.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_lobes/pbr_sss.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_pbr_modules/module_physical_material.h"

class CoreScratchpadMemory;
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
struct SubsurfacePreset;

class OdaPhysicalMaterialSss : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterialSss() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterialSss, OdaPhysicalMaterialCommon)

    void refresh(OfObject& object) override;

    int32_t m_subsurface_diffusion = 0;
    int32_t m_subsurface_preset = 0;
    RUzuzVec3<double> m_color;
    ShadingInput m_color_source;  // colour
    double m_gain = 0.0;
    ShadingInput m_gain_source;  // scalar
    int32_t m_mfp_mode = 0;
    RUzuzVec3<double> m_radius;
    ShadingInput m_radius_source;  // colour
    double m_radius_scale = 0.0;
    ShadingInput m_radius_scale_source;  // scalar
    CoreString m_sss_group;
};

class __attribute__((visibility("default"))) _ModulePhysicalMaterialSssCallbacks_ : public ModulePhysicalMaterialCallbacks {
public:
    // The create-oda member (position 21).
    static ModuleOda* create_oda();
    // Facing samples only: one scatter lobe coloured colour x gain over the
    // radius x scale turned into a profile scale, or a Lambert lobe deeper
    // in a path; nothing for a black colour.
    static void configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config);
    // Presets fill colour, gain, diffusion, radius and scale; the read-only
    // network greys out what cannot matter.
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& kind);
    // Flips the flag and runs the rules for that attribute when it changes.
    static void change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only);
    static void change_attribute_read_only(OfObject& object, const char* name, const bool& read_only);
    // Files older than 0.91 take mfp mode 0 (a Gaussian's scale x
    // 2.105567714247477), older than 0.92 show "automatic_sidedness" and
    // set it, older than 0.93 drop the preset and divide the scale by the
    // kernel's radius factor.
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
};

// The radius a preset row gives for an mfp mode: 3 its diffuse mean free
// path, 0 its mean free path over the ratio of mode 1 for its colour, any
// other its mean free path.
RUzuzVec3<double> subsurface_preset_radius(const SubsurfacePreset& row, const int32_t& mfp_mode);

// n default-constructed scatter lobes in the scratchpad, registered for
// destruction; null when it cannot hold them.
PbrSssScatter* new_sss_scatter_lobes(CoreScratchpadMemory& scratchpad, const unsigned int& count);

// The kernel of a "subsurface_diffusion" value in the scratchpad (1
// Gaussian, 2 cubic, any other empirical) and the factor it scales the
// radius by (7, 10.5, 1); null when the scratchpad cannot hold it.
const PbrKernel2DRadial* new_sss_kernel(CoreScratchpadMemory& scratchpad, const int32_t& diffusion, float& factor);

// Where a scatter lobe sits and what it is seen from.
struct SssScatterPlace {
    RUzuzVec3<double> position, geometric_normal, eye, normal, tangent;
};
// Configures one scatter lobe over the kernel with the profile radius
// given, adds it to the configuration's material with the configuration's
// weight x weight, and returns it (null when the scratchpad is full or
// lobe is null).
PbrSssScatter* add_sss_scatter_lobe(PbrSssScatter* lobe, PbrMaterialConfig& config, const float& weight,
                                    const PbrKernel2DRadial* kernel, const RUzuzVec3<float>& radius,
                                    const SssScatterPlace& place, const RUzuzVec3<float>& color,
                                    PbrSss::NormalCallback callback, void* callback_data);

// Registers the class from its class-definition text (the plug-in's own, or
// the one given); a text the factory refuses registers nothing.
void register_sss_material_class(OfApp& app, CoreVector<OfClass*>& classes);
void register_sss_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
const char* get_sss_material_class_text();
