// The Standard's specular layers, transmission and emission.
#include <algorithm>
#include <cmath>

#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_standard.h"
#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_object.h"
#include "qd_lobes/pbr_emitter.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_ward.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/texture_output.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_material.h"

namespace {
// Turns the cached Standard inputs into lobes on the sample's material: two specular layers, a
// refraction lobe and an emitter. Both specular builders hand a set of input references to one
// shared routine, which evaluates them, fills the layer's record and adds at most one lobe. The
// transmission and emission builders then read those records to dim what lies under the layers, so
// the specular builders have to run first, layer 1 before layer 2. The shading frame in the
// configuration is shared state: a textured normal applied by one builder is still there for the
// next. Lobes, distributions and Fresnel terms come from the shader's scratch storage, and a
// failed allocation drops that piece instead of stopping the sample.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

using lobe_material::scratch_new;

// Tests magnitudes, so a negative channel counts as present, while a colour made only of NaN
// channels counts as absent because every comparison with NaN is false.
bool is_present(const VecF& c)
{
    const float e = RUzuz<float>::s_epsilon;
    return std::fabs(c.x) > e || std::fabs(c.y) > e || std::fabs(c.z) > e;
}

float max_of(const VecF& c) { return std::max(c.x, std::max(c.y, c.z)); }
double max_of(const Vec& c) { return std::max(c.x, std::max(c.y, c.z)); }

// A roughness that is not a number (or infinite) would poison the lobes'
// pdfs: it counts as 0.
float finite_or_zero(const float& x) { return std::isfinite(x) ? x : 0.0f; }

// An index of refraction a refraction or a dielectric Fresnel term can
// work with.
bool is_usable_eta(const double& eta) { return std::isfinite(eta) && eta > 0.0; }

// The cached inputs of one specular layer.
struct SpecularInputs {
    // The inputs are references into the material's cache, so this struct must not outlive the
    // object it was built from; only the message is a plain pointer.
    const ShadingInput& color;
    const ShadingInput& strength;
    const ShadingInput& roughness;
    const ShadingInput& anisotropy;
    const ShadingInput& anisotropy_rotation;
    const int32_t& fresnel_mode;
    const ShadingInput& index_of_refraction;
    const ShadingInput& reflectivity;
    const ShadingInput& edge_tint;
    const int32_t& brdf;
    const ShadingInput& exit_color;
    const ShadingInput& normal_input;
    const double& normal_weight;
    const char* invalid_brdf_message;
};

// The initialiser is positional and must follow the member order of SpecularInputs. Many
// neighbours share a type, so two swapped entries would still compile and quietly feed the wrong
// input. layer_2_inputs has to keep the same order.
SpecularInputs layer_1_inputs(const OdaPhysicalMaterialStandard& oda)
{
    return {oda.m_specular_1_color_source,
            oda.m_specular_1_strength_source,
            oda.m_specular_1_roughness_source,
            oda.m_specular_1_anisotropy_source,
            oda.m_specular_1_anisotropy_rotation_source,
            oda.m_specular_1_fresnel_mode,
            oda.m_specular_1_index_of_refraction_source,
            oda.m_specular_1_fresnel_reflectivity_source,
            oda.m_specular_1_fresnel_edge_tint_source,
            oda.m_specular_1_brdf,
            oda.m_specular_1_exit_color_source,
            oda.m_specular_1_normal_input_source,
            oda.m_specular_1_normal_input,
            "Invalid brdf mode in the specular 1 category of the standard material."};
}

SpecularInputs layer_2_inputs(const OdaPhysicalMaterialStandard& oda)
{
    return {oda.m_specular_2_color_source,
            oda.m_specular_2_strength_source,
            oda.m_specular_2_roughness_source,
            oda.m_specular_2_anisotropy_source,
            oda.m_specular_2_anisotropy_rotation_source,
            oda.m_specular_2_fresnel_mode,
            oda.m_specular_2_index_of_refraction_source,
            oda.m_specular_2_fresnel_reflectivity_source,
            oda.m_specular_2_fresnel_edge_tint_source,
            oda.m_specular_2_brdf,
            oda.m_specular_2_exit_color_source,
            oda.m_specular_2_normal_input_source,
            oda.m_specular_2_normal_input,
            "Invalid brdf mode in the specular 2 category of the standard material."};
}

// The layer's own textured normal, else the common one; the frame stays
// changed for the builders that follow.
void apply_layer_normal(const OdaPhysicalMaterialStandard& oda, const ShadingInput& input, const double& weight,
                        const CtxEval& eval, CtxShader& shader, const GeometryIntersection& hit,
                        PbrMaterialConfig& config)
{
    const ShadingInput* chosen = &input;
    double w = weight;
    if (!input.m_texture) {
        // With neither input textured, the frame is left exactly as it stands, including a normal
        // that an earlier builder applied.
        if (!oda.m_common.m_normal_input_source.m_texture) return;
        // Source and weight switch together, so the common texture is never scaled by the layer's
        // own normal weight.
        chosen = &oda.m_common.m_normal_input_source;
        w = oda.m_common.m_normal_input;
    }
    TextureOutput output;
    const RUzuzVec4<float> n = lobe_material::evaluate(*chosen, eval, shader, output);
    apply_textured_normal(config, hit.get_world_matrix(), Vec(n.x, n.y, n.z), static_cast<float>(w));
}

template <StandardForm F>
bool is_entering(const CtxSample& sample)
{
    // F is a compile-time constant, so each instantiation keeps one of the two tests. The answer
    // decides whether an index of refraction is inverted.
    return F == StandardForm::FRAGMENT ? sample.is_facing_fragment() : sample.is_facing();
}

bool is_shadow_ray(const CtxFragment& fragment)
{
    // A fragment without a ray counts as not being a shadow ray.
    return fragment.get_ray() && fragment.get_ray()->get_type() == RUzuzRay::TYPE_SHADOW;
}

Vec outgoing(const CtxFragment& fragment)
{
    // The ray direction points towards the surface, so its negation points back to where the ray
    // came from. Without a ray the +z axis stands in, which keeps the Fresnel evaluations defined.
    return fragment.get_ray() ? -fragment.get_ray()->get_direction() : Vec(0.0, 0.0, 1.0);
}

// What the specular lobe is configured with.
struct LobePlace {
    // Normal and tangent are copies taken from the configuration. The anisotropy step overwrites
    // the tangent in this copy only, so a turned tangent does not reach the builders that follow.
    Vec position, geometric_normal, origin, normal, tangent, dndu, dndv;
    const GeometryDifferential* differential;
};

template <class Distribution>
PbrBxdf* add_microfacet_lobe(CtxShader& shader, PbrMaterialConfig& config, const LobePlace& g, const VecF& color,
                             const VecF& exit, const Distribution* distribution, const PbrFresnel* fresnel)
{
    // A null distribution means that its allocation failed. Stopping here, before anything is
    // added, keeps a lobe without a distribution out of the material.
    if (!distribution) return nullptr;
    PbrMicrofacetReflectTpl<0, 1>* lobe = scratch_new<PbrMicrofacetReflectTpl<0, 1>>(shader);
    if (!lobe) return nullptr;
    config.m_material->add_bxdf(lobe, config.m_weight);
    lobe->m_fresnel = fresnel;
    lobe->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, true, distribution,
                    g.dndu, g.dndv, g.differential, exit);
    return lobe;
}

template <class Isotropic, class Anisotropic>
const PbrMicrofacetDistribution* make_distribution(CtxShader& shader, const bool& anisotropic, const float& r,
                                                   const float& alpha_u, const float& alpha_v)
{
    // The anisotropic form uses only the alpha pair and the isotropic one only r. Either may come
    // back null, which add_microfacet_lobe accepts.
    if (anisotropic) {
        Anisotropic* d = scratch_new<Anisotropic>(shader);
        if (d) d->configure(alpha_u, alpha_v);
        return d;
    }
    Isotropic* d = scratch_new<Isotropic>(shader);
    if (d) d->configure(r);
    return d;
}

// Steps shared by both layers; make_lobe_fresnel gives the lobe's Fresnel
// term from the layer's own (layer 2 puts layer 1's over it).
template <StandardForm F, class LobeFresnel>
void add_specular_layer(const OdaPhysicalMaterialStandard& oda, const SpecularInputs& in, const bool& weight_by_color,
                        const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                        PbrMaterialConfig& config, StandardLobeRecord& record, LobeFresnel make_lobe_fresnel)
{
    using namespace lobe_material;
    TextureOutput color_output;
    const float strength = radiance(luminance(in.strength, eval, shader));
    const VecF color = radiance(rgb(evaluate(in.color, eval, shader, color_output)) * strength);
    // Layer 1 weighs by its brightest tinted channel, layer 2 by strength alone. With strength 0.5
    // and a tinted colour of (0.4, 0.2, 0.1), the weight is 0.4 for layer 1 and 0.5 for layer 2.
    const float w = weight_by_color ? max_of(color) : strength;
    record.m_layer_weight = Vec(w, w, w);
    const float roughness = finite_or_zero(luminance(in.roughness, eval, shader));
    // Weight, roughness and index are stored before the early return below, because a linked
    // transmission reads them even from a layer that makes no lobe. Further down, the roughness is
    // replaced by the alpha actually used.
    record.m_roughness = roughness;
    record.m_relative_ior = luminance(in.index_of_refraction, eval, shader);
    CtxFragment* fragment = shader.m_fragment;
    // Leaving here keeps the record's Fresnel pointer null, as the caller initialised it, and
    // layer_transmittance reads that as a layer that blocks nothing.
    if (!is_present(color) || !fragment || !fragment->get_intersection() || !config.m_material) return;

    const GeometryIntersection& hit = *fragment->get_intersection();
    // Must come before the LobePlace below is filled, since that copies the normal and tangent out
    // of the configuration.
    apply_layer_normal(oda, in.normal_input, in.normal_weight, eval, shader, hit, config);
    CtxSample& sample = fragment->get_shading_sample(eval);
    LobePlace g = {sample.get_geometric_position(),
                   sample.get_geometric_normal(),
                   sample.get_eye_front_geometric_position(),
                   config.m_normal,
                   config.m_tangent,
                   sample.get_dndu(),
                   sample.get_dndv(),
                   &hit.get_differentials(eval)};
    record.m_normal = g.normal;
    const VecF exit = radiance(rgb(evaluate(in.exit_color, eval, shader)));

    const float r = compute_roughness_alpha(roughness, recursion.get_min_roughness());
    record.m_roughness = r;
    float alpha_u = r, alpha_v = r;
    const float a = luminance(in.anisotropy, eval, shader);
    // An anisotropy of 0.5 is the neutral middle, and a mirror has no highlight to stretch. Both
    // skip the tangent work and keep alpha u and alpha v equal to r.
    const bool anisotropic = !(a == 0.5f || r <= 0.0f);
    if (anisotropic) {
        TextureOutput rotation;
        // The returned value is dropped on purpose: the anisotropy step reads the colour and the
        // texture frame from the output object.
        evaluate(in.anisotropy_rotation, eval, shader, rotation);
        compute_standard_anisotropy(eval, shader, rotation, g.normal, sample.get_dpdu(), sample.get_dpdv(), a, r,
                                    g.tangent, alpha_u, alpha_v);
    }

    // On the leaving side the index is turned round, for example 1.5 becomes about 0.667; shadow
    // rays keep it as given. This has to precede the Fresnel setup, and the inverted value is also
    // what the transmission and emission builders later read from the record. An index of 0
    // becomes infinite here and is refused by is_usable_eta.
    if (!is_entering<F>(sample) && !is_shadow_ray(*fragment)) record.m_relative_ior = 1.0 / record.m_relative_ior;

    // Mode 0 is the dielectric; any other value takes the conductor branch.
    if (in.fresnel_mode == 0) {
        // An index that is not a positive number makes no Fresnel term (it
        // would reflect everything, or nothing sensible).
        if (is_usable_eta(record.m_relative_ior))
            if (PbrFresnelDielectric* dielectric = scratch_new<PbrFresnelDielectric>(shader)) {
                dielectric->configure(record.m_relative_ior);
                record.m_fresnel = dielectric;
            }
    } else {
        const RUzuzVec4<float> rv = evaluate(in.reflectivity, eval, shader);
        const RUzuzVec4<float> gv = evaluate(in.edge_tint, eval, shader);
        // Only an upper limit is applied. std::fmin returns the other operand when one is NaN, so
        // a NaN channel becomes the limit instead of reaching the conversion to a complex index.
        const Vec reflectivity(std::fmin(rv.x, s_max_conductor_tint), std::fmin(rv.y, s_max_conductor_tint),
                               std::fmin(rv.z, s_max_conductor_tint));
        const Vec edge_tint(std::fmin(gv.x, s_max_conductor_tint), std::fmin(gv.y, s_max_conductor_tint),
                            std::fmin(gv.z, s_max_conductor_tint));
        Vec n, k;
        complex_ior_from_conductor_tints(reflectivity, edge_tint, n, k);
        if (PbrFresnelConductor* conductor = scratch_new<PbrFresnelConductor>(shader)) {
            conductor->configure(n, k, false);
            record.m_fresnel = conductor;
        }
    }
    // The record keeps the layer's own Fresnel term while the lobe may get a wrapped one. Lower
    // lobes add each layer separately from its record, so storing the wrapped term there would
    // count layer 1 twice.
    const PbrFresnel* fresnel = make_lobe_fresnel(record.m_fresnel);

    // An alpha of exactly 0 needs no distribution. This path returns with the record's lobe and
    // tables still null, so a mirror layer offers nothing to normalise.
    if (r == 0.0f) {
        PbrReflectTpl<1>* lobe = scratch_new<PbrReflectTpl<1>>(shader);
        if (!lobe) return;
        config.m_material->add_bxdf(lobe, config.m_weight);
        lobe->m_fresnel = fresnel;
        lobe->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, g.dndu, g.dndv,
                        g.differential, exit);
        return;
    }
    int brdf = in.brdf;
    // The accepted values are 0 for GGX, 1 for Ward and 2 for Beckmann. A new one needs a branch
    // below as well as an entry in this test, since the final else takes whatever is left as
    // Beckmann.
    if (brdf != 0 && brdf != 1 && brdf != 2) {
        if (CoreLogHandler::s_main_log_handler.get_level() >= 0)
            CoreLogHandler::s_main_log_handler.log(0, CoreLogStream() << in.invalid_brdf_message);
        // A lobe needs a distribution: GGX, but without tables, so the
        // layer is not normalised.
        add_microfacet_lobe(shader, config, g, color, exit,
                            make_distribution<PbrGgx, PbrAnisotropicGgx>(shader, anisotropic, r, alpha_u, alpha_v),
                            fresnel);
        return;
    }
    PbrBxdf* lobe = nullptr;
    // Ward takes its roughness directly and has no separate distribution object, which is why it
    // does not go through add_microfacet_lobe.
    if (brdf == 1) {
        if (anisotropic) {
            if (PbrAnisotropicWard* ward = scratch_new<PbrAnisotropicWard>(shader)) {
                config.m_material->add_bxdf(ward, config.m_weight);
                ward->m_fresnel = fresnel;
                ward->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, true,
                                alpha_u, alpha_v, g.dndu, g.dndv, g.differential, exit);
                lobe = ward;
            }
        } else if (PbrWard* ward = scratch_new<PbrWard>(shader)) {
            config.m_material->add_bxdf(ward, config.m_weight);
            ward->m_fresnel = fresnel;
            ward->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, true, r,
                            g.dndu, g.dndv, g.differential, exit);
            lobe = ward;
        }
        record.m_albedo_lut = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_WARD);
        record.m_second_lut = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_WARD_MEAN);
    } else if (brdf == 0) {
        lobe = add_microfacet_lobe(
            shader, config, g, color, exit,
            make_distribution<PbrGgx, PbrAnisotropicGgx>(shader, anisotropic, r, alpha_u, alpha_v), fresnel);
        record.m_albedo_lut = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_GGX);
        record.m_second_lut = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_GGX_MEAN);
    } else {
        lobe = add_microfacet_lobe(
            shader, config, g, color, exit,
            make_distribution<PbrBeckmann, PbrAnisotropicBeckmann>(shader, anisotropic, r, alpha_u, alpha_v),
            fresnel);
        record.m_albedo_lut = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_BECKMANN);
        record.m_second_lut = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_BECKMANN_MEAN);
    }
    // The lobe can be null after a failed allocation even though the tables above are set, so the
    // presence of a table does not prove that there is a lobe.
    record.m_lobe = lobe;
}

// What a layer with a Fresnel term leaves for what lies below it, along wo.
double layer_transmittance(const Vec& wo, const StandardLobeRecord& layer)
{
    // A layer that made no Fresnel term passes everything. Otherwise the loss is the reflectance
    // times the brightest weight: 0.04 reflected at weight 0.5 leaves 1 - 0.02 = 0.98. The
    // reflectance is the dielectric one from the recorded index, for conductor layers too.
    if (!layer.m_fresnel) return 1.0;
    return 1.0 - PbrFresnelHelpers::compute_dielectric_reflectance(wo, layer.m_normal, layer.m_relative_ior) *
                     max_of(layer.m_layer_weight);
}
} // namespace

Vec compute_standard_uv_tangent(const Vec& a, const Vec& b, const Vec& dpdu, const Vec& dpdv)
{
    return lobe_material::uv_tangent(a, b, dpdu, dpdv);
}

void compute_standard_anisotropy(const CtxEval& eval, CtxShader& shader, TextureOutput& rotation, const Vec& normal,
                                 const Vec& dpdu, const Vec& dpdv, const float& a, const float& r, Vec& tangent,
                                 float& alpha_u, float& alpha_v)
{
    // dP/du is the last resort; it is replaced when the texture supplies a frame or the hit
    // primitive has coordinates in uv map 0.
    Vec t = dpdu;
    if (rotation.m_has_frame) {
        t = compute_standard_uv_tangent(rotation.m_duv_ds, rotation.m_duv_dt, dpdu, dpdv);
    } else {
        const CtxFragment* fragment = shader.m_fragment;
        const GeometryIntersection* hit = fragment ? fragment->get_intersection() : nullptr;
        const GeometryObject* geometry = hit ? hit->get_base_geometry() : nullptr;
        // The map count is checked first, so map 0 is only queried on a geometry that has one.
        if (geometry && geometry->get_uv_map_count() != 0 &&
            geometry->is_primitive_uv_mapped(hit->get_primitive_id(), 0)) {
            Vec uvw;
            // The derivatives are written into the caller's rotation output, used here as storage,
            // so that object is changed even though its frame flag is not.
            geometry->compute_fragment_uvw(eval, *hit, 0, uvw, rotation.m_duv_ds, rotation.m_duv_dt);
            t = compute_standard_uv_tangent(rotation.m_duv_ds, rotation.m_duv_dt, dpdu, dpdv);
        }
    }
    const double length = t.length();
    // A degenerate tangent becomes the zero vector, avoiding a division by a length close to zero.
    t = length > 1e-8 ? t / length : Vec(0.0, 0.0, 0.0);
    const float rho = ShaderHelpers::luminance(rotation.m_color);
    if (std::fabs(rho) > RUzuz<float>::s_epsilon) {
        // The rotation is in half turns and repeats every 2: a value of 0.25 gives 45 degrees, and
        // 2.5 wraps to 0.5, which gives 90. std::fmod keeps the sign, so negative values turn the
        // other way.
        const float theta = 3.1415927f * std::fmod(rho, 2.0f);
        t = rotate_about_normal(t, normal, theta);
    }
    tangent = t;
    // s grows from 0 at a = 0.5 to 1 at a = 0 or 1, and m blends from r to 1 with it. For a =
    // 0.375 and r = 0.2, s = sqrt(0.25) = 0.5 and m = 0.2 * 0.5 + 0.5 = 0.6, so alpha u becomes
    // 0.6 and alpha v stays 0.2. The 0.0025 floor affects only the widened axis.
    const float s = std::sqrt(std::fabs(2.0f * a - 1.0f));
    const float m = std::max(r, 0.0025f) * (1.0f - s) + s;
    alpha_u = alpha_v = r;
    // A NaN anisotropy fails both comparisons, so the two alphas stay at r.
    if (a < 0.5f)
        alpha_u = m;
    else if (a > 0.5f)
        alpha_v = m;
}

template <StandardForm F>
void add_standard_specular_1_lobe(OfObject&, const OdaPhysicalMaterialStandard& oda, const CtxEval& eval,
                                  CtxShader& shader, const PbrRecursionData& recursion, PbrMaterialConfig& config,
                                  StandardLobeRecord& layer_1)
{
    // The true flag selects weighting by colour. Nothing lies above layer 1, so its lobe uses its
    // own Fresnel term unchanged.
    add_specular_layer<F>(oda, layer_1_inputs(oda), true, eval, shader, recursion, config, layer_1,
                          [](const PbrFresnel* own) { return own; });
}

template <StandardForm F>
void add_standard_specular_2_lobe(OfObject&, const OdaPhysicalMaterialStandard& oda, const CtxEval& eval,
                                  CtxShader& shader, const PbrRecursionData& recursion, PbrMaterialConfig& config,
                                  StandardLobeRecord& layer_2, const StandardLobeRecord& layer_1)
{
    add_specular_layer<F>(oda, layer_2_inputs(oda), false, eval, shader, recursion, config, layer_2,
                          [&](const PbrFresnel* own) -> const PbrFresnel* {
                              // The combiner's base is layer 2's own term, which may be null when
                              // its index was unusable. If the combiner cannot be allocated, the
                              // lobe falls back to that own term and layer 1 no longer dims it.
                              PbrFresnelCombiner* combiner = scratch_new<PbrFresnelCombiner>(shader);
                              if (!combiner) return own;
                              combiner->m_layer_bounds = false;
                              combiner->m_base = own;
                              // Layer 1's record must already be complete here, because its normal
                              // and weight are handed over together with the term.
                              if (layer_1.m_fresnel)
                                  combiner->add_layer(layer_1.m_fresnel, layer_1.m_normal, layer_1.m_layer_weight);
                              return combiner;
                          });
}

template <StandardForm F>
void add_standard_transmission_lobe(OfObject&, const OdaPhysicalMaterialStandard& oda, const RUzuzVec3<float>& t,
                                    const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                                    PbrMaterialConfig& config, const StandardLobeRecord& layer_1,
                                    const StandardLobeRecord& layer_2, StandardLobeRecord& record)
{
    using namespace lobe_material;
    CtxFragment* fragment = shader.m_fragment;
    if (!is_present(t) || !fragment || !fragment->get_intersection() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    const GeometryDifferential* differential = &hit.get_differentials(eval);
    // Applied before the normal is read below. It starts from the frame that the specular builders
    // left behind.
    apply_layer_normal(oda, oda.m_transmission_normal_input_source, oda.m_transmission_normal_input, eval, shader,
                       hit, config);
    CtxSample& sample = fragment->get_shading_sample(eval);
    Vec normal = config.m_normal;
    Vec geometric_normal = sample.get_geometric_normal();
    // Refracted light goes on behind the surface, so the origin is the one on the far side from
    // the eye. In the EYE form a sample seen from its back flips both normals and swaps the
    // origin; these three have to change together to describe one orientation.
    Vec origin = sample.get_eye_back_geometric_position();
    if (F == StandardForm::EYE && !sample.is_facing()) {
        normal = -normal;
        geometric_normal = -geometric_normal;
        origin = sample.get_eye_front_geometric_position();
    }
    record.m_normal = normal;
    const VecF exit = radiance(rgb(evaluate(oda.m_transmission_exit_color_source, eval, shader)));

    if (!oda.m_transmission_link_to_specular) {
        double eta = luminance(oda.m_transmission_index_of_refraction_source, eval, shader);
        if (!is_entering<F>(sample) && !is_shadow_ray(*fragment)) eta = 1.0 / eta;
        record.m_relative_ior = eta;
        record.m_roughness = compute_roughness_alpha(
            finite_or_zero(luminance(oda.m_transmission_roughness_source, eval, shader)), recursion.get_min_roughness());
    } else {
        // The values are taken as the specular builder left them, with no further inversion or
        // alpha conversion, since applying either twice would change the material. A link value of
        // 0 means layer 1 and any other value layer 2.
        const StandardLobeRecord& linked = oda.m_transmission_linked_to == 0 ? layer_1 : layer_2;
        record.m_relative_ior = linked.m_relative_ior;
        record.m_roughness = finite_or_zero(linked.m_roughness);
    }

    const Vec wo = outgoing(*fragment);
    const float f1 = static_cast<float>(layer_transmittance(wo, layer_1));
    const float f2 = static_cast<float>(layer_transmittance(wo, layer_2));
    // Opacity is what the transmitted colour leaves after both layers: with t = 0.8, f1 = 0.98 and
    // f2 = 1, it is 1 - 0.784 = 0.216. It is set before the index check below, so it holds even
    // when no lobe follows.
    set_config_transmission_opacity(config, VecF(1.0f, 1.0f, 1.0f) - t * f1 * f2);

    VecF medium(1.0f, 1.0f, 1.0f);
    float density = 0.0f;
    // The medium is read only on the fragment's facing side, in both forms; otherwise it stays
    // white with density 0.
    if (sample.is_facing_fragment()) {
        density = luminance(oda.m_transmittance_density_source, eval, shader);
        const VecF c = rgb(evaluate(oda.m_transmittance_color_source, eval, shader));
        // Written so that NaN fails the comparison and becomes 0; std::min and std::max alone
        // would not guarantee that.
        auto clamp01 = [](const float& x) { return x > 0.0f ? std::min(x, 1.0f) : 0.0f; };
        medium = VecF(clamp01(c.x), clamp01(c.y), clamp01(c.z));
    }

    // No refraction through an index that is not a positive number.
    const double eta = record.m_relative_ior;
    // Also catches the infinite index that inverting 0 gives, and a bad index copied from a linked
    // layer.
    if (!is_usable_eta(eta)) return;
    PbrFresnelCombiner* combiner = scratch_new<PbrFresnelCombiner>(shader);
    if (combiner) {
        combiner->m_layer_bounds = false;
        // Unlike in layer 2's combiner, no base term is set: only the layers above the refraction
        // are added, and those without a Fresnel term are skipped.
        for (const StandardLobeRecord* layer : {&layer_1, &layer_2})
            if (layer->m_fresnel) combiner->add_layer(layer->m_fresnel, layer->m_normal, layer->m_layer_weight);
    }
    const Vec position = sample.get_geometric_position();
    if (record.m_roughness == 0.0f) {
        PbrRefractTpl<1>* lobe = scratch_new<PbrRefractTpl<1>>(shader);
        if (!lobe) return;
        config.m_material->add_bxdf(lobe, config.m_weight);
        // For the sharp lobe, an empty combiner is replaced by null, so a refraction with no
        // layers above it carries no Fresnel term at all.
        lobe->m_fresnel = combiner && combiner->get_layer_count() != 0 ? combiner : nullptr;
        lobe->configure(position, geometric_normal, origin, normal, config.m_tangent, t, true, eta, differential,
                        sample.get_dndu(), sample.get_dndv(), exit, medium, density);
        return;
    }
    PbrBeckmann* distribution = scratch_new<PbrBeckmann>(shader);
    if (!distribution) return;
    distribution->configure(record.m_roughness);
    PbrMicrofacetRefractTpl<0>* lobe = scratch_new<PbrMicrofacetRefractTpl<0>>(shader);
    if (!lobe) return;
    config.m_material->add_bxdf(lobe, config.m_weight);
    lobe->m_fresnel = combiner;
    lobe->configure(position, geometric_normal, origin, normal, config.m_tangent, t, true, eta, distribution,
                    differential, sample.get_dndu(), sample.get_dndv(), exit, medium, density);
    // The refraction table is chosen by index of refraction, unlike the specular ones. Table and
    // lobe are recorded together at the end, so the sharp lobe and the early returns leave both
    // null.
    record.m_albedo_lut = PbrBuiltinLutHelpers::get_refract_beckmann_lut(eta);
    record.m_lobe = lobe;
}

void add_standard_emission(const OdaPhysicalMaterialStandard& oda, const CtxEval& eval, CtxShader& shader,
                           PbrMaterialConfig& config, const StandardLobeRecord& layer_1,
                           const StandardLobeRecord& layer_2)
{
    using namespace lobe_material;
    const VecF c = rgb(evaluate(oda.m_emission_color_source, eval, shader));
    // Negative (and not-a-number) channels emit nothing.
    auto positive = [](const float& x) { return x > 0.0f ? x : 0.0f; };
    VecF e = VecF(positive(c.x), positive(c.y), positive(c.z)) * luminance(oda.m_emission_strength_source, eval, shader);
    const CtxFragment* fragment = shader.m_fragment;
    const Vec wo = fragment ? outgoing(*fragment) : Vec(0.0, 0.0, 1.0);
    // Light emitted beneath the specular layers is dimmed by each in turn; a layer without a
    // Fresnel term contributes a factor of 1.
    const double f = layer_transmittance(wo, layer_1) * layer_transmittance(wo, layer_2);
    e = radiance(VecF(static_cast<float>(e.x * f), static_cast<float>(e.y * f), static_cast<float>(e.z * f)));
    // Black emission adds neither radiance nor a lobe. Past this point the radiance is added
    // first, so it is kept even if the emitter cannot be allocated.
    if (!is_present(e) || !config.m_material) return;
    add_config_emission(config, e);
    if (PbrEmitter* emitter = scratch_new<PbrEmitter>(shader)) config.m_material->add_bxdf(emitter, config.m_weight);
}

#define QD_STANDARD_FORMS(F)                                                                                         \
    template void add_standard_specular_1_lobe<F>(OfObject&, const OdaPhysicalMaterialStandard&, const CtxEval&,     \
                                                  CtxShader&, const PbrRecursionData&, PbrMaterialConfig&,           \
                                                  StandardLobeRecord&);                                              \
    template void add_standard_specular_2_lobe<F>(OfObject&, const OdaPhysicalMaterialStandard&, const CtxEval&,     \
                                                  CtxShader&, const PbrRecursionData&, PbrMaterialConfig&,           \
                                                  StandardLobeRecord&, const StandardLobeRecord&);                   \
    template void add_standard_transmission_lobe<F>(OfObject&, const OdaPhysicalMaterialStandard&,                   \
                                                    const RUzuzVec3<float>&, const CtxEval&, CtxShader&,             \
                                                    const PbrRecursionData&, PbrMaterialConfig&,                     \
                                                    const StandardLobeRecord&, const StandardLobeRecord&,            \
                                                    StandardLobeRecord&);
// The builder templates are defined in this source file and only declared in the header, so
// callers elsewhere link against these instantiations. A new StandardForm value needs its own line
// here. Emission is not a template and needs none.
QD_STANDARD_FORMS(StandardForm::FRAGMENT)
QD_STANDARD_FORMS(StandardForm::EYE)
#undef QD_STANDARD_FORMS
