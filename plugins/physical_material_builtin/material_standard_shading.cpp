// The Standard's configure: the layers' colours and their balance, the
// opacity, the builders by orientation and the energy normalisations.
#include <algorithm>
#include <cmath>

#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_standard.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_object.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"

// Turns the Standard's evaluated inputs into lobes on the material config for one shading sample.
// configure evaluates the diffuse and transmission colours, scales them down together if they
// could exceed one, and picks the builders by the sample's orientation. The builders share an
// array of five lobe records, through which later layers get at the earlier ones. After the lobes
// exist, the same records supply the normal, roughness and lookup tables for the energy
// normalisation attached to each lobe.
typedef _ModulePhysicalMaterialStandardCallbacks_ Callbacks;

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

float max_of(const VecF& c) { return std::max(c.x, std::max(c.y, c.z)); }

// The order of the calls matters. Specular 2 takes the record of specular 1, and the layers after
// them take both. sss_mix goes to the diffuse builder before the subsurface builder uses it, so
// those two cannot be swapped.
template <StandardForm F>
void add_layers(OfObject& object, const OdaPhysicalMaterialStandard& oda, const VecF& front, const VecF& back,
                const VecF& transmission, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                PbrMaterialConfig& config, StandardLobeRecord* records)
{
    StandardLobeRecord& specular_1 = records[0];
    StandardLobeRecord& specular_2 = records[1];
    add_standard_specular_1_lobe<F>(object, oda, eval, shader, recursion, config, specular_1);
    add_standard_specular_2_lobe<F>(object, oda, eval, shader, recursion, config, specular_2, specular_1);
    float sss_mix = 0.0f;
    add_standard_diffuse_lobes(object, oda, front, back, eval, shader, config, sss_mix, specular_1, specular_2,
                               records[3], records[4]);
    add_standard_subsurface_lobes(object, oda, eval, shader, recursion, sss_mix, front, config, specular_1,
                                  specular_2);
    add_standard_transmission_lobe<F>(object, oda, transmission, eval, shader, recursion, config, specular_1,
                                      specular_2, records[2]);
    add_standard_emission(oda, eval, shader, config, specular_1, specular_2);
}

// The specular record a linked transmission reads, for a sample whose
// specular builders do not run.
void fill_linked_record(const OdaPhysicalMaterialStandard& oda, const CtxEval& eval, CtxShader& shader,
                        const PbrRecursionData& recursion, const bool& shadow, StandardLobeRecord* records)
{
    using namespace lobe_material;
    // Target 0 means specular 1; any other value reads specular 2. The record index must match,
    // because the transmission builder is handed both records.
    const bool first = oda.m_transmission_linked_to == 0;
    const ShadingInput& roughness = first ? oda.m_specular_1_roughness_source : oda.m_specular_2_roughness_source;
    const ShadingInput& ior =
        first ? oda.m_specular_1_index_of_refraction_source : oda.m_specular_2_index_of_refraction_source;
    StandardLobeRecord& record = records[first ? 0 : 1];
    float rho = luminance(roughness, eval, shader);
    // A NaN or infinite roughness, from a texture for instance, would spread into the alpha, so it
    // is replaced by 0 before the recursion's minimum is applied.
    if (!std::isfinite(rho)) rho = 0.0f;
    record.m_roughness = compute_roughness_alpha(rho, recursion.get_min_roughness());
    const double eta = luminance(ior, eval, shader);
    // A shadow ray keeps the index as given and other rays take its inverse: an index of 1.5 gives
    // 1.5 for a shadow and about 0.667 otherwise.
    record.m_relative_ior = shadow ? eta : 1.0 / eta;
}

void normalise_layer(CtxShader& shader, const double& strength, const Vec& wo, const StandardLobeRecord& record)
{
    // A layer whose builder set no lobe or no albedo table is left as it is.
    if (!record.m_lobe || !record.m_albedo_lut) return;
    PbrBrdfNormalisation* normalisation = new_scratchpad_objects<PbrBrdfNormalisation>(*shader.m_scratchpad);
    // If the scratchpad yields no object, the lobe stays in the config without normalisation.
    if (!normalisation) return;
    const double c = record.m_normal.dot(wo);
    const double r = record.m_roughness;
    normalisation->m_strength = strength;
    // The first table is read by view cosine and roughness, the second by roughness alone. Without
    // a second table, white takes its place.
    normalisation->configure(record.m_albedo_lut->get_albedo(c, r, 0.0, 0.0),
                             record.m_second_lut ? record.m_second_lut->get_albedo(r, 0.0, 0.0, 0.0)
                                                 : Vec(1.0, 1.0, 1.0));
    record.m_lobe->m_normalisation = normalisation;
}

void normalise_transmission(CtxShader& shader, const double& strength, const Vec& wo, const StandardLobeRecord& record,
                            const double& eta)
{
    if (!record.m_lobe || !record.m_albedo_lut) return;
    // Unlike the specular layers, the transmission albedo also depends on the relative index,
    // passed as the third table coordinate.
    const Vec albedo = record.m_albedo_lut->get_albedo(record.m_normal.dot(wo), record.m_roughness, eta, 0.0);
    PbrBtdfNormalisation* normalisation = new_scratchpad_objects<PbrBtdfNormalisation>(*shader.m_scratchpad);
    if (!normalisation) return;
    normalisation->m_strength = strength;
    normalisation->configure(albedo, Vec(1.0, 1.0, 1.0));
    record.m_lobe->m_normalisation = normalisation;
}
} // namespace

void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialStandard* oda = dynamic_cast<const OdaPhysicalMaterialStandard*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    // Leaves before anything is added to the config; the code below uses these pointers without
    // testing them again.
    if (!oda || !fragment || !fragment->get_intersection() || !fragment->get_ray() || !config.m_material) return;
    CtxSample& sample = fragment->get_shading_sample(eval);
    const bool by_fragment = (config.m_material->get_flags() & PbrMaterial::FLAG_FACING_FROM_FRAGMENT) != 0;
    const bool facing = sample.is_facing();

    VecF front, back;
    // The diffuse inputs are evaluated for a facing sample only, while transmission is needed on
    // both sides.
    if (facing) {
        front = rgb(evaluate(oda->m_diffuse_front_color_source, eval, shader)) *
                luminance(oda->m_diffuse_front_strength_source, eval, shader);
        back = rgb(evaluate(oda->m_diffuse_back_color_source, eval, shader)) *
               luminance(oda->m_diffuse_back_strength_source, eval, shader);
    }
    VecF transmission = radiance(rgb(evaluate(oda->m_transmission_color_source, eval, shader)) *
                                 luminance(oda->m_transmission_strength_source, eval, shader));
    front = radiance(front);
    back = radiance(back);
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));

    // Adding the peak channels bounds each channel of the combined colour, and one common scale
    // keeps the hues. Peaks of 0.8, 0.4 and 0.8 sum to 2, so the scale is 0.5 and they become 0.4,
    // 0.2 and 0.4. The specular colours take no part in this sum.
    const float sum = max_of(front) + max_of(back) + max_of(transmission);
    if (sum > 1.0f) {
        const float scale = 1.0f / sum;
        front = front * scale;
        back = back * scale;
        transmission = transmission * scale;
    }

    // Specular 1, specular 2, transmission, diffuse front, diffuse back.
    StandardLobeRecord records[5];
    // The material's flag is tested first, so with it set the full stack is built whichever way
    // the sample faces.
    if (by_fragment) {
        add_layers<StandardForm::FRAGMENT>(object, *oda, front, back, transmission, eval, shader, recursion, config,
                                           records);
    } else if (facing) {
        add_layers<StandardForm::EYE>(object, *oda, front, back, transmission, eval, shader, recursion, config,
                                      records);
    } else {
        // This side builds transmission alone. A linked one still needs a specular roughness and
        // index, so the record is filled by hand before the builder reads it.
        if (oda->m_transmission_link_to_specular)
            fill_linked_record(*oda, eval, shader, recursion,
                               fragment->get_ray()->get_type() == RUzuzRay::TYPE_SHADOW, records);
        add_standard_transmission_lobe<StandardForm::EYE>(object, *oda, transmission, eval, shader, recursion, config,
                                                          records[0], records[1], records[2]);
    }

    const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(object.get_module());
    const double strength = module ? module->get_energy_normalisation_strength() : 0.0;
    // Without the expected module the strength is 0, and the lobes stay as built.
    if (strength == 0.0 || std::isnan(strength)) return;
    // The ray direction is negated so that it points away from the surface, as the cosines with
    // the normals need.
    const Vec wo = -fragment->get_ray()->get_direction();
    normalise_layer(shader, strength, wo, records[0]);
    normalise_layer(shader, strength, wo, records[1]);
    normalise_transmission(shader, strength, wo, records[2], records[2].m_relative_ior);
    // A diffuse lobe without a table still gets a normalisation, with a white albedo, whereas the
    // specular and transmission helpers skip such a lobe.
    for (const StandardLobeRecord* diffuse : {&records[3], &records[4]}) {
        if (!diffuse->m_lobe) continue;
        const Vec albedo = diffuse->m_albedo_lut ? diffuse->m_albedo_lut->get_albedo(
                                                       diffuse->m_normal.dot(wo), diffuse->m_roughness, 0.0, 0.0)
                                                 : Vec(1.0, 1.0, 1.0);
        PbrBtdfNormalisation* normalisation = new_scratchpad_objects<PbrBtdfNormalisation>(*shader.m_scratchpad);
        // A failed allocation skips this lobe only; the other diffuse lobe is still tried.
        if (!normalisation) continue;
        normalisation->m_strength = strength;
        normalisation->configure(albedo, Vec(1.0, 1.0, 1.0));
        diffuse->m_lobe->m_normalisation = normalisation;
    }
}
