/*
 * Shades a boundary between two media with up to two lobes, one reflecting and one refracting.
 * refresh copies the attributes into per-object data; configure evaluates them at the shading
 * point, turns the geometry to the side being looked at and adds either smooth or rough lobes to
 * the material. Both lobes share one Fresnel term and one eta. Rough lobes may also get an energy
 * normalisation, which needs the albedo tables chosen for both and so comes last. Apart from
 * shading, the attribute callback locks inputs that have no effect at the current values and
 * renews the transparency hint.
 */
#include "physical_material_builtin/material_dielectric.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_ward.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialDielectric, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialDielectricCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    // One table is built on the first call and kept until the program ends; registration passes it
    // on by reference and writes its slots.
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    static GuiPluginIconRasters s_rasters(110, 170, 220, GuiPluginIconMark::FRAME);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialDielectric>().release(); }

void OdaPhysicalMaterialDielectric::refresh(OfObject& object)
{
    using namespace lobe_material;
    OdaPhysicalMaterialCommon::refresh(object);
    // The choices read with read_long have no source and hold for the whole object. The colours
    // and scalars come with a source, which configure evaluates at each shading point.
    read_long(object, "brdf", m_brdf);
    read_color(object, "reflection_color", m_reflection_color, m_reflection_color_source);
    read_scalar(object, "reflection_gain", m_reflection_gain, m_reflection_gain_source);
    read_color(object, "reflection_exit_color", m_reflection_exit_color, m_reflection_exit_color_source);
    read_color(object, "refraction_color", m_refraction_color, m_refraction_color_source);
    read_scalar(object, "refraction_gain", m_refraction_gain, m_refraction_gain_source);
    read_color(object, "refraction_exit_color", m_refraction_exit_color, m_refraction_exit_color_source);
    read_scalar(object, "index_of_refraction", m_index_of_refraction, m_index_of_refraction_source);
    read_scalar(object, "roughness", m_roughness, m_roughness_source);
    read_long(object, "anisotropy_mode", m_anisotropy_mode);
    read_scalar(object, "anisotropy", m_anisotropy, m_anisotropy_source);
    read_long(object, "anisotropy_space", m_anisotropy_space);
    read_color(object, "anisotropy_direction", m_anisotropy_direction, m_anisotropy_direction_source);
    read_scalar(object, "anisotropy_rotation", m_anisotropy_rotation, m_anisotropy_rotation_source);
    read_color(object, "transmittance_color", m_transmittance_color, m_transmittance_color_source);
    read_scalar(object, "transmittance_density", m_transmittance_density, m_transmittance_density_source);
}

void Callbacks::module_constructor(OfObject& object, ModuleObject* module)
{
    // The object holds no module while it is being made: the hint goes to the new one.
    update_transparency_hint(object, lobe_material::find(object, "refraction_color"),
                             lobe_material::find(object, "refraction_gain"), module);
}

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

using lobe_material::scratch_new;
using lobe_material::clamp01;
using lobe_material::any_above_epsilon;

// The distribution named by brdf, isotropic or anisotropic: Beckmann for
// 2 (and for the refraction paired with Ward, 1), GGX otherwise.
PbrMicrofacetDistribution* make_distribution(CtxShader& shader, const bool& beckmann, const bool& anisotropic,
                                             const float& alpha, const float& alpha2)
{
    // scratch_new can return null. Each branch then skips configure and passes the null on, and
    // the callers add no lobe.
    if (beckmann) {
        if (anisotropic) {
            PbrAnisotropicBeckmann* d = scratch_new<PbrAnisotropicBeckmann>(shader);
            if (d) d->configure(alpha, alpha2);
            return d;
        }
        PbrBeckmann* d = scratch_new<PbrBeckmann>(shader);
        if (d) d->configure(alpha);
        return d;
    }
    if (anisotropic) {
        PbrAnisotropicGgx* d = scratch_new<PbrAnisotropicGgx>(shader);
        if (d) d->configure(alpha, alpha2);
        return d;
    }
    PbrGgx* d = scratch_new<PbrGgx>(shader);
    if (d) d->configure(alpha);
    return d;
}

// A NaN roughness compares equal: no anisotropy from it.
bool differ(const float& a, const float& b) { return a < b || a > b; }

// Guards the choice of tables only. A brdf of 3 still gets a GGX distribution, but its table stays
// null.
bool is_known_brdf(const int32_t& brdf) { return brdf >= 0 && brdf <= 2; }
} // namespace

double compute_dielectric_eta(const PbrMaterial& material, const CtxSample& sample, const RUzuzRay& ray,
                              const double& ior)
{
    // The material's flag selects which of the sample's two facing tests decides whether the ray
    // enters or leaves.
    const bool by_fragment = (material.get_flags() & PbrMaterial::FLAG_FACING_FROM_FRAGMENT) != 0;
    const bool entering = by_fragment ? sample.is_facing_fragment() : sample.is_facing();
    // An index of 0 inverts to an infinite one, a negative one names no
    // medium: held to the attribute's least value (NaN too).
    const double index = ior >= s_min_dielectric_ior ? ior : s_min_dielectric_ior;
    // The || binds before the ?:, so a shadow ray takes the plain index from either side. With an
    // index of 1.5, an entering ray gets 1.5 and a leaving one 1 / 1.5, about 0.667.
    return entering || ray.get_type() == RUzuzRay::TYPE_SHADOW ? index : 1.0 / index;
}

PbrBxdf* add_dielectric_reflection_lobe(CtxShader& shader, PbrMaterialConfig& config, const DielectricLobeGeometry& g,
                                        const VecF& color, const VecF& exit, const int32_t& brdf, const bool& rough,
                                        const float& alpha, const float& alpha2, const PbrBxdfLut*& table)
{
    // Cleared first, so the caller sees null for a smooth lobe, a failed allocation or an unknown
    // brdf. The returned lobe has no Fresnel term yet; the caller attaches it.
    table = nullptr;
    PbrMaterial& material = *config.m_material;
    if (!rough) {
        PbrReflectTpl<1>* lobe = scratch_new<PbrReflectTpl<1>>(shader);
        if (!lobe) return nullptr;
        // Added only after the allocation has succeeded, so the material is never handed a null
        // lobe; the branches below keep the same order.
        material.add_bxdf(lobe, config.m_weight);
        lobe->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, g.dndu, g.dndv,
                        g.differential, exit);
        return lobe;
    }
    const bool anisotropic = differ(alpha, alpha2);
    // Ward has lobe classes of its own that take the alphas directly, so no distribution object is
    // made for it here.
    if (brdf == 1) {
        if (anisotropic) {
            PbrAnisotropicWard* ward = scratch_new<PbrAnisotropicWard>(shader);
            if (!ward) return nullptr;
            material.add_bxdf(ward, config.m_weight);
            ward->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, true, alpha,
                            alpha2, g.dndu, g.dndv, g.differential, exit);
            table = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_WARD);
            return ward;
        }
        PbrWard* ward = scratch_new<PbrWard>(shader);
        if (!ward) return nullptr;
        material.add_bxdf(ward, config.m_weight);
        ward->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, true, alpha, g.dndu,
                        g.dndv, g.differential, exit);
        table = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_WARD);
        return ward;
    }
    // Made before the lobe that needs it: if this fails, nothing has been added to the material.
    PbrMicrofacetDistribution* distribution = make_distribution(shader, brdf == 2, anisotropic, alpha, alpha2);
    if (!distribution) return nullptr;
    PbrMicrofacetReflectTpl<0, 1>* lobe = scratch_new<PbrMicrofacetReflectTpl<0, 1>>(shader);
    if (!lobe) return nullptr;
    material.add_bxdf(lobe, config.m_weight);
    lobe->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, true, distribution,
                    g.dndu, g.dndv, g.differential, exit);
    // A brdf that names no distribution shades as GGX but has no table.
    if (is_known_brdf(brdf))
        table = PbrBuiltinLutHelpers::get_lut(brdf == 2 ? PbrBuiltinLutHelpers::LUT_BECKMANN
                                                        : PbrBuiltinLutHelpers::LUT_GGX);
    return lobe;
}

void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialDielectric* oda = dynamic_cast<const OdaPhysicalMaterialDielectric*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    if (!oda || !fragment || !fragment->get_intersection() || !fragment->get_ray() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    const GeometryDifferential* differential = &hit.get_differentials(eval);
    CtxSample& sample = fragment->get_shading_sample(eval);
    const RUzuzRay& ray = *fragment->get_ray();
    // Points from the surface back along the ray, the direction the cosine below is measured
    // against.
    const Vec wo = -ray.get_direction();

    // Must run before g copies the normal and tangent out of config, or the lobes would miss the
    // normal input.
    apply_normal_input(config, hit.get_world_matrix(), oda->m_common, eval, shader);

    DielectricLobeGeometry g;
    g.position = sample.get_geometric_position();
    g.normal = config.m_normal;
    g.geometric_normal = sample.get_geometric_normal();
    g.tangent = config.m_tangent;
    g.dndu = sample.get_dndu();
    g.dndv = sample.get_dndv();
    g.differential = differential;
    // The refracted ray starts on the other side of the surface from the reflected one, otherwise
    // it could meet the surface it has just crossed. The two eye-side positions therefore swap
    // roles when the sample faces away.
    Vec refraction_origin;
    if (sample.is_facing()) {
        g.origin = sample.get_eye_front_geometric_position();
        refraction_origin = sample.get_eye_back_geometric_position();
    } else {
        // Both normals are turned together, so the shading and geometric normals keep agreeing
        // about which side is outside.
        g.normal = -g.normal;
        g.geometric_normal = -g.geometric_normal;
        g.origin = sample.get_eye_back_geometric_position();
        refraction_origin = sample.get_eye_front_geometric_position();
    }

    TextureOutput reflection_output, refraction_output;
    const VecF reflection = radiance(rgb(evaluate(oda->m_reflection_color_source, eval, shader, reflection_output)) *
                                     luminance(oda->m_reflection_gain_source, eval, shader));
    const VecF refraction = radiance(rgb(evaluate(oda->m_refraction_color_source, eval, shader, refraction_output)) *
                                     luminance(oda->m_refraction_gain_source, eval, shader));
    // Set before the early return below, so a material with both sides black still gets its
    // opacity.
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));
    const bool reflects = any_above_epsilon(reflection);
    const bool refracts = any_above_epsilon(refraction);
    if (!reflects && !refracts) return;

    const double eta = compute_dielectric_eta(*config.m_material, sample, ray,
                                              luminance(oda->m_index_of_refraction_source, eval, shader));
    // The recursion's minimum roughness enters here, which is why smooth or rough is decided below
    // from the alphas and not from the attribute.
    const float alpha = compute_roughness_alpha(luminance(oda->m_roughness_source, eval, shader),
                                                recursion.get_min_roughness());
    float anisotropy = luminance(oda->m_anisotropy_source, eval, shader);
    // NaN compares unequal to 0, so it would enter the anisotropic branch below and spoil the
    // pair; 0 means isotropic.
    if (std::isnan(anisotropy)) anisotropy = 0.0f;
    // Only m_v is used from the pair, as alpha2; alpha itself stays the first of the two.
    const MaterialRoughness pair = compute_roughness_pair(alpha, anisotropy, oda->m_anisotropy_mode);
    // The direction and rotation inputs are evaluated only here, as an isotropic lobe has no use
    // for a turned tangent.
    if (anisotropy != 0.0f) {
        TextureOutput direction_output, rotation_output;
        const TextureOutput none;
        const RUzuzVec4<float> d = evaluate(oda->m_anisotropy_direction_source, eval, shader, direction_output);
        const double rotation =
            ShaderHelpers::luminance(evaluate(oda->m_anisotropy_rotation_source, eval, shader, rotation_output));
        compute_anisotropy_direction(shader, eval, oda->m_anisotropy_space, direction_output, rotation_output,
                                     reflection_output, none, none, Vec(d.x, d.y, d.z), g.tangent);
        // The rotation turns the tangent just found, so it has to follow the direction. A NaN
        // rotation fails this test and leaves the tangent alone.
        if (std::fabs(rotation) > 1e-8)
            g.tangent = rotate_about_normal(g.tangent, g.normal, compute_anisotropy_rotation_angle(rotation));
    }
    const float alpha2 = pair.m_v;

    // One object serves both lobes. It is made before either of them, so a failure here leaves the
    // material without lobes instead of with lobes that lack a Fresnel term.
    PbrFresnelDielectric* fresnel = scratch_new<PbrFresnelDielectric>(shader);
    if (!fresnel) return;
    fresnel->configure(eta);
    const double cos = g.normal.dot(wo);
    // The share of light not reflected. Looking straight on with an eta of 1.5, the reflectance is
    // 0.04 and passed is 0.96; a refraction of 0.5 then gives a transmission opacity of 1 - 0.48 =
    // 0.52. Under total internal reflection passed is 0 and the opacity is 1.
    const float passed = static_cast<float>(1.0 - PbrFresnelHelpers::compute_dielectric_reflectance(cos, eta));
    set_config_transmission_opacity(config, VecF(1.0f, 1.0f, 1.0f) - refraction * passed);

    // One alpha above epsilon is enough to make both lobes rough. A NaN alpha does not count as
    // above.
    const bool rough = alpha > RUzuz<float>::s_epsilon || alpha2 > RUzuz<float>::s_epsilon;
    const bool anisotropic = differ(alpha, alpha2);
    const int32_t brdf = oda->m_brdf;

    PbrBxdf* reflection_lobe = nullptr;
    const PbrBxdfLut* reflection_table = nullptr;
    if (reflects) {
        const VecF exit = radiance(rgb(evaluate(oda->m_reflection_exit_color_source, eval, shader)));
        reflection_lobe = add_dielectric_reflection_lobe(shader, config, g, reflection, exit, brdf, rough, alpha,
                                                         alpha2, reflection_table);
        if (reflection_lobe) reflection_lobe->m_fresnel = fresnel;
    }

    // Set only for a rough lobe. The smooth branch can leave it null because the function returns
    // before normalisation in that case.
    PbrBxdf* refraction_lobe = nullptr;
    const PbrBxdfLut* refraction_table = nullptr;
    if (refracts) {
        const VecF exit = radiance(rgb(evaluate(oda->m_refraction_exit_color_source, eval, shader)));
        VecF medium(1.0f, 1.0f, 1.0f);
        float density = 0.0f;
        // The transmittance inputs are read only where the fragment faces the ray; elsewhere the
        // lobe gets white at density 0. The channels are held to [0, 1], so 1.3 becomes 1 and the
        // medium cannot add light.
        if (sample.is_facing_fragment()) {
            density = luminance(oda->m_transmittance_density_source, eval, shader);
            const VecF a = rgb(evaluate(oda->m_transmittance_color_source, eval, shader));
            medium = VecF(clamp01(a.x), clamp01(a.y), clamp01(a.z));
        }
        if (!rough) {
            PbrRefractTpl<1>* lobe = scratch_new<PbrRefractTpl<1>>(shader);
            if (lobe) {
                config.m_material->add_bxdf(lobe, config.m_weight);
                lobe->configure(g.position, g.geometric_normal, refraction_origin, g.normal, g.tangent, refraction,
                                true, eta, differential, g.dndu, g.dndv, exit, medium, density);
                lobe->m_fresnel = fresnel;
            }
        } else {
            // Ward reflects over Beckmann microfacets for its refraction.
            const bool beckmann = brdf == 1 || brdf == 2;
            PbrMicrofacetDistribution* distribution = make_distribution(shader, beckmann, anisotropic, alpha, alpha2);
            // Without a distribution no lobe is allocated, and the refraction side is simply left
            // out.
            PbrMicrofacetRefractTpl<0>* lobe = distribution ? scratch_new<PbrMicrofacetRefractTpl<0>>(shader) : nullptr;
            if (lobe) {
                config.m_material->add_bxdf(lobe, config.m_weight);
                lobe->configure(g.position, g.geometric_normal, refraction_origin, g.normal, g.tangent, refraction,
                                true, eta, distribution, differential, g.dndu, g.dndv, exit, medium, density);
                lobe->m_fresnel = fresnel;
                refraction_lobe = lobe;
                // The refraction tables are chosen by eta as well, unlike the reflection ones. A
                // brdf of 1 takes the Beckmann table here, matching the distribution made above.
                if (is_known_brdf(brdf))
                    refraction_table = beckmann ? PbrBuiltinLutHelpers::get_refract_beckmann_lut(eta)
                                                : PbrBuiltinLutHelpers::get_refract_ggx_lut(eta);
            }
        }
    }

    if (!rough) return;
    const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(object.get_module());
    // An object without such a module counts as strength 0. The negated test below also turns away
    // a NaN strength.
    const double strength = module ? module->get_energy_normalisation_strength() : 0.0;
    // Without either table there is no albedo to give back what is lost.
    if (!(strength > 0.0) || (!reflection_table && !refraction_table)) return;
    const Vec zero(0.0, 0.0, 0.0);
    // A side without a table counts as an albedo of 0, so the other side can still be normalised
    // alone.
    const Vec ar = reflection_table ? reflection_table->get_albedo(cos, alpha, 0.0, 0.0) : zero;
    const Vec at = refraction_table ? refraction_table->get_albedo(cos, alpha, eta, 0.0) : zero;
    // Each lobe gets its own normalisation object, but both are configured with the same two
    // albedos, as the energy is shared between reflection and refraction.
    for (PbrBxdf* lobe : {refraction_lobe, reflection_lobe}) {
        if (!lobe) continue;
        PbrBsdfNormalisation* normalisation = scratch_new<PbrBsdfNormalisation>(shader);
        // The lobes are already on the material at this point; running out of scratch memory only
        // leaves the remaining ones without normalisation.
        if (!normalisation) return;
        normalisation->m_strength = strength;
        normalisation->configure(ar, at);
        lobe->m_normalisation = normalisation;
    }
}

namespace {
const OfAttr* find(const OfObject& object, const char* name) { return lobe_material::find(object, name); }
using lobe_material::is_read_only;
using lobe_material::long_of;
using lobe_material::is_plain_zero;
// No glossy lobe to shape at a plain roughness of 0 in mode 1.
bool roughness_rule(const OfObject& object)
{
    // With anisotropy_mode 1 a plain roughness of 0 gives true; the same roughness in mode 0 gives
    // true only if the attribute is already read-only.
    return is_read_only(object, "roughness") ||
           (is_plain_zero(find(object, "roughness")) && long_of(object, "anisotropy_mode") == 1);
}
} // namespace

// The leading :: reaches the free function; the bare name would find these member overloads
// instead. It is given on_attribute_change, the route by which one lock leads to the next: locking
// roughness calls for locks on brdf and anisotropy, and anisotropy for those on its space,
// direction and rotation.
void Callbacks::change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only)
{
    ::change_attribute_read_only(object, attr, read_only, &Callbacks::on_attribute_change);
}

void Callbacks::change_attribute_read_only(OfObject& object, const char* name, const bool& read_only)
{
    ::change_attribute_read_only(object, name, read_only, &Callbacks::on_attribute_change);
}

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    auto set = [&object](const char* other, const bool& read_only) {
        Callbacks::change_attribute_read_only(object, other, read_only);
    };
    // The exit colour goes with its tint; the shared inputs only when both
    // sides are off.
    auto side_follows = [&](const bool& off, const char* exit, const char* other_exit) {
        set(exit, off);
        // The read-only state of the other exit colour serves as the record of whether that side
        // is off. If the reflection is black, its exit colour is locked; when refraction_gain then
        // becomes 0, both is true and the index and roughness lock too. Bringing either side back
        // makes both false and frees them.
        const bool both = off && is_read_only(object, other_exit);
        set("index_of_refraction", both);
        set("roughness", both);
    };
    auto refraction_hint = [&object] {
        update_transparency_hint(object, find(object, "refraction_color"), find(object, "refraction_gain"));
    };
    if (name == "anisotropy") {
        // configure skips the direction and rotation at an anisotropy of 0, so these three inputs
        // have no effect then.
        const bool r = attr.is_read_only() || is_plain_zero(&attr);
        set("anisotropy_space", r);
        set("anisotropy_direction", r);
        set("anisotropy_rotation", r);
    } else if (name == "anisotropy_mode") {
        const OfAttr* roughness = find(object, "roughness");
        const bool r = attr.get_long(0) == 1 && roughness && roughness->get_double(0) == 0.0;
        set("anisotropy", r);
        set("brdf", r);
    } else if (name == "brdf") {
        // The roughness branch tests the same two conditions, so the lock on anisotropy comes out
        // alike whichever of the two attributes changed last.
        const bool r = roughness_rule(object) || attr.get_long(0) == 3;
        set("anisotropy", r);
    } else if (name == "roughness") {
        const bool r = roughness_rule(object);
        set("brdf", r);
        set("anisotropy", r || long_of(object, "brdf") == 3);
    } else if (name == "reflection_color") {
        // A shading-dependent colour may be bright somewhere even if its plain value is black, so
        // it leaves the gain editable.
        const bool r = lobe_material::is_black(attr.get_vec3d()) && !attr.is_shading_dependent();
        set("reflection_gain", r);
        // The colour may be locked because the gain is 0. A white colour then gives r false, yet
        // the side is still off, and the read-only test keeps it so.
        side_follows(r || attr.is_read_only(), "reflection_exit_color", "refraction_exit_color");
    } else if (name == "reflection_gain") {
        const bool r = is_plain_zero(&attr);
        set("reflection_color", r);
        side_follows(r || attr.is_read_only(), "reflection_exit_color", "refraction_exit_color");
    } else if (name == "refraction_color") {
        const bool r = lobe_material::is_black(attr.get_vec3d()) && !attr.is_shading_dependent();
        set("refraction_gain", r);
        side_follows(r || attr.is_read_only(), "refraction_exit_color", "reflection_exit_color");
        // The hint is worked out from the refraction colour and gain, so the reflection branches
        // have no need to renew it.
        refraction_hint();
    } else if (name == "refraction_gain") {
        const bool r = is_plain_zero(&attr);
        set("refraction_color", r);
        side_follows(r || attr.is_read_only(), "refraction_exit_color", "reflection_exit_color");
        refraction_hint();
    } else if (name == "opacity") {
        refraction_hint();
    }
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    // The epsilon keeps rounding from making a file older than its own version. The steps add up:
    // a 0.90 file goes through all of them, a 0.93 file only through the last.
    auto older_than = [&version](const double& threshold) {
        return threshold - version.get_value() > CoreVersion::epsilon;
    };
    OfAttr* brdf = object.attribute_exists(CoreString("brdf"));
    // In configure both 0 and 3 shade as GGX, but only 0 has an albedo table and so can be
    // normalised.
    if (older_than(0.91) && brdf && brdf->get_long(0) == 3) brdf->set_long(0);
    upgrade_automatic_sidedness(object, version, 0.92);
    if (older_than(0.94)) {
        if (OfAttr* mode = object.attribute_exists(CoreString("anisotropy_mode"))) mode->set_long(1);
        // The mode has just become 1, where a roughness of 0 locks anisotropy and brdf, as the
        // roughness branch of on_attribute_change does.
        const OfAttr* roughness = find(object, "roughness");
        if (roughness && roughness->get_double(0) == 0.0) {
            if (OfAttr* anisotropy = object.attribute_exists(CoreString("anisotropy"))) anisotropy->set_read_only(true);
            if (brdf) brdf->set_read_only(true);
        }
    }
}

void register_dielectric_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_dielectric_material_class(app, classes, get_dielectric_material_class_text());
}

void register_dielectric_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Dielectric)", table, &icon);
    // No class was made from the text, so the slots are left as they are.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.module_constructor = &Callbacks::module_constructor;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
