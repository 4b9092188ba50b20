/*
 * Turns one set of artist parameters into a layered material: diffuse or subsurface, specular,
 * clear coat, transmission and emission. configure evaluates normal, opacity and parameters, then
 * adds each part through a child config carrying its weight. Two Fresnel combiners tie the parts
 * together: diffuse and transmission share one that the specular and coat layers attenuate, and
 * the specular lobe has its own beneath the coat. The parts must be built in that order, since
 * later ones add layers to combiners set up earlier. Other callbacks keep the module's
 * transparency hint, subsurface group and normal data in step with the attributes.
 */
#include "physical_material_builtin/material_disney_principled.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_sss.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_sample.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_kernel.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_sss.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_shading/shader_helpers.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialDisneyPrincipled, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialDisneyPrincipledCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    // One table for the whole plug-in, built on first use; registration fills its slots.
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // Declared before s_icon, which is built from its pointers and needs them for as long as it
    // lives.
    static GuiPluginIconRasters s_rasters(210, 160, 190, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

// The caller receives the raw pointer and with it the ownership.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialDisneyPrincipled>().release(); }

void OdaPhysicalMaterialDisneyPrincipled::refresh(OfObject& object)
{
    using namespace lobe_material;
    // Fills the common block, whose normal and opacity inputs eval_normal and eval_opacity use.
    OdaPhysicalMaterialCommon::refresh(object);
    read_color(object, "base_color", m_base_color, m_base_color_source);
    read_scalar(object, "roughness", m_roughness, m_roughness_source);
    read_scalar(object, "metallic", m_metallic, m_metallic_source);
    read_scalar(object, "specular", m_specular, m_specular_source);
    read_scalar(object, "specular_tint", m_specular_tint, m_specular_tint_source);
    read_scalar(object, "anisotropic", m_anisotropic, m_anisotropic_source);
    read_scalar(object, "anisotropic_rotation", m_anisotropic_rotation, m_anisotropic_rotation_source);
    read_scalar(object, "clear_coat", m_clear_coat, m_clear_coat_source);
    read_scalar(object, "clear_coat_glossiness", m_clear_coat_glossiness, m_clear_coat_glossiness_source);
    read_color(object, "specular_color", m_specular_color, m_specular_color_source);
    read_color(object, "metallic_edge_color", m_metallic_edge_color, m_metallic_edge_color_source);
    read_color(object, "reflection_exit_color", m_reflection_exit_color, m_reflection_exit_color_source);
    read_scalar(object, "subsurface", m_subsurface, m_subsurface_source);
    read_color(object, "subsurface_color", m_subsurface_color, m_subsurface_color_source);
    read_scalar(object, "subsurface_radius", m_subsurface_radius, m_subsurface_radius_source);
    // A string has no shading source. If the attribute is absent, the previous group name stays.
    if (const OfAttr* group = find(object, "subsurface_group")) m_subsurface_group = group->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
    read_scalar(object, "transmission", m_transmission, m_transmission_source);
    read_scalar(object, "transmission_tint", m_transmission_tint, m_transmission_tint_source);
    read_color(object, "transmission_color", m_transmission_color, m_transmission_color_source);
    read_color(object, "transmission_exit_color", m_transmission_exit_color, m_transmission_exit_color_source);
    read_scalar(object, "sheen", m_sheen, m_sheen_source);
    read_scalar(object, "sheen_tint", m_sheen_tint, m_sheen_tint_source);
    read_color(object, "sheen_color", m_sheen_color, m_sheen_color_source);
    read_scalar(object, "emission", m_emission, m_emission_source);
    read_color(object, "emission_color", m_emission_color, m_emission_color_source);
}

namespace {
// The module given (a module constructor's), else the object's.
void update_transparency(OfObject& object, ModuleObject* given)
{
    // A null or different kind of module ends the update with nothing changed.
    ModulePhysicalMaterial* module = dynamic_cast<ModulePhysicalMaterial*>(given ? given : object.get_module());
    if (!module) return;
    int32_t mode = TRANSPARENCY_HINT_OPAQUE;
    float amount = 0.0f;
    if (const OfAttr* transmission = lobe_material::find(object, "transmission")) {
        // A shading-dependent transmission counts as transparent whatever its stored value,
        // because it may be above zero at some sample.
        if (transmission->is_shading_dependent() ||
            static_cast<float>(transmission->get_double(0)) > RUzuz<float>::s_epsilon) {
            mode = TRANSPARENCY_HINT_TRANSPARENT;
            amount = 1.0f;
        }
    }
    // Examined after transmission, so an opacity that is not plain white replaces the transparent
    // hint with unknown.
    if (const OfAttr* opacity = lobe_material::find(object, "opacity")) {
        if (opacity->is_shading_dependent()) {
            mode = TRANSPARENCY_HINT_UNKNOWN;
            amount = 1.0f;
        } else {
            // Clamped as configure clamps it: the amount stays in [0, 1].
            const RUzuzVec3<double> o = unit_opacity(opacity->get_vec3d());
            if (o.x != 1.0 || o.y != 1.0 || o.z != 1.0) {
                // The smallest component narrowed first, then the float amount's own arithmetic.
                const float m = static_cast<float>(std::min(o.x, std::min(o.y, o.z)));
                // Opacity scales what transmission leaves opaque. With no transmission and a
                // smallest component of 0.25 the amount is 1 - 1 * 0.25 = 0.75; with transmission
                // it stays 1.
                amount = 1.0f - (1.0f - amount) * m;
                mode = TRANSPARENCY_HINT_UNKNOWN;
            }
        }
    }
    // Both are written on every update, so setting transmission back to 0 and opacity to white
    // restores the opaque hint.
    module->set_transparency_hint(mode);
    module->set_transparency_amount(amount);
}
} // namespace

void Callbacks::update_object_transparency(OfObject& object) { update_transparency(object, nullptr); }

void Callbacks::module_constructor(OfObject& object, ModuleObject* module)
{
    // The module is passed on explicitly, so neither update has to ask the object for it.
    update_transparency(object, module);
    update_sss_group_id(object, "subsurface_group", module);
}

// Creates the data that configure hands to the subsurface lobes for evaluating the normal input.
// destroy_module_data must release it with the matching helper.
void* Callbacks::create_module_data(const OfObject& object) { return create_normal_module_data(object, "normal_input"); }

bool Callbacks::destroy_module_data(const OfObject& object, void* data) { return destroy_normal_module_data(object, data); }

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    // Both attributes feed the same hint, so a change to either recomputes it from the two
    // together.
    if (name == "opacity" || name == "transmission") {
        update_object_transparency(object);
    } else if (name == "subsurface_group") {
        update_sss_group_id(object, "subsurface_group");
    } else if (name == "normal_input") {
        // The module data was made from this attribute, so it must follow each change or
        // subsurface lobes would use the former normal input.
        resync_normal_module_data(object.get_module_data(), &attr);
    }
}

void PbrFresnelDielectricDisney::evaluate(const Vec& wo, const Vec&, const Vec& normal, Vec& reflectance,
                                          Vec& transmittance) const
{
    // The absolute cosine makes the result independent of which side the normal faces; the second
    // direction is not used.
    const double f = PbrFresnelHelpers::compute_dielectric_reflectance(std::fabs(wo.dot(normal)), m_eta);
    // F is r0 at normal incidence and grows from there; rounding can put it
    // a hair below, which would make the reflectance negative.
    reflectance = m_f0_tint * m_r0 + m_specular_color * std::max(0.0, f - m_r0);
    // What is not reflected is transmitted, channel by channel, so the two always add up to 1.
    transmittance = Vec(1.0, 1.0, 1.0) - reflectance;
}

void PbrFresnelDielectricDisney::get_bound(const Vec& wo, const Vec& normal, Vec& reflectance,
                                           Vec& transmittance) const
{
    // evaluate ignores its second direction, so a zero vector can stand there and the bound equals
    // the value itself.
    evaluate(wo, Vec(0.0, 0.0, 0.0), normal, reflectance, transmittance);
}

double disney_specular_eta(const float& specular)
{
    // s reaches 1 at a specular of 12.5: past it eta is infinite or
    // negative, and a negative specular has no root at all.
    const double x = 0.08 * static_cast<double>(specular);
    // A specular of 0.5 gives x = 0.04, s = 0.2 and eta = 2 / 0.8 - 1 = 1.5. The cap of 0.999
    // limits eta to 1999, and a zero, negative or NaN specular gives eta 1, which reflects
    // nothing.
    const double s = x > 0.0 ? std::min(std::sqrt(x), 0.999) : 0.0;
    return 2.0 / (1.0 - s) - 1.0;
}

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

using lobe_material::scratch_new;
using lobe_material::clamp01;

// The colour of a colour input and the value of a scalar one, through the
// output evaluator.
VecF color_of(const ShadingInput& input, const CtxEval& eval, CtxShader& shader, TextureOutput& output)
{
    return lobe_material::rgb(lobe_material::evaluate(input, eval, shader, output));
}
// A colour texture on a scalar input is reduced to its luminance.
float value_of(const ShadingInput& input, const CtxEval& eval, CtxShader& shader, TextureOutput& output)
{
    return ShaderHelpers::luminance(lobe_material::evaluate(input, eval, shader, output));
}

Vec normalised_or_zero(const Vec& v)
{
    const double length = v.length();
    // Too short a vector gives zero instead of a division that would blow up.
    return length > 1e-8 ? v / length : Vec(0.0, 0.0, 0.0);
}

using lobe_material::uv_tangent;

// The rotated tangent of the anisotropic lobes.
Vec anisotropic_tangent(const CtxEval& eval, const GeometryIntersection& hit, const Vec& normal, const Vec& dpdu,
                        const Vec& dpdv, TextureOutput& rotation)
{
    Vec t = dpdu;
    // The direction comes from the rotation texture's own UV frame if it has one, else from the
    // first UV map when the primitive is mapped, else from dpdu.
    if (rotation.m_has_frame) {
        t = uv_tangent(rotation.m_duv_ds, rotation.m_duv_dt, dpdu, dpdv);
    } else if (const GeometryObject* geometry = hit.get_base_geometry()) {
        if (geometry->get_uv_map_count() != 0 && geometry->is_primitive_uv_mapped(hit.get_primitive_id(), 0)) {
            Vec uvw;
            geometry->compute_fragment_uvw(eval, hit, 0, uvw, rotation.m_duv_ds, rotation.m_duv_dt);
            // Marks the frame just stored in the output as valid.
            rotation.m_has_frame = true;
            t = uv_tangent(rotation.m_duv_ds, rotation.m_duv_dt, dpdu, dpdv);
        }
    }
    t = normalised_or_zero(t);
    const float turns = ShaderHelpers::luminance(rotation.m_color);
    if (std::fabs(turns) > RUzuz<float>::s_epsilon) {
        // The input counts full turns: 0.25 is a quarter turn, which replaces t by normal x t. The
        // formula omits the part of t along the normal, so it is an exact rotation when t is
        // perpendicular to it.
        const double theta = turns * 6.283185307178;
        t = t * std::cos(theta) + normal.cross(t) * std::sin(theta);
    }
    return t;
}

// The GGX distribution of the specular and transmission lobes.
PbrMicrofacetDistribution* make_ggx(CtxShader& shader, const bool& anisotropic, const float& alpha,
                                    const float& alpha_y)
{
    // alpha_y matters only here; the isotropic distribution takes alpha alone. Either way the
    // result is null when the scratchpad is full.
    if (anisotropic) {
        PbrAnisotropicGgx* d = scratch_new<PbrAnisotropicGgx>(shader);
        if (d) d->configure(alpha, alpha_y);
        return d;
    }
    PbrGgx* d = scratch_new<PbrGgx>(shader);
    if (d) d->configure(alpha);
    return d;
}

// Made in the scratchpad, added with the child's weight; null when full.
template <class Lobe>
Lobe* add_lobe(CtxShader& shader, PbrMaterialConfig& child)
{
    // Adding precedes configuring, so the caller must configure each lobe it gets.
    Lobe* lobe = scratch_new<Lobe>(shader);
    if (lobe) child.m_material->add_bxdf(lobe, child.m_weight);
    return lobe;
}

const VecF s_white(1.0f, 1.0f, 1.0f);
} // namespace

void Callbacks::eval_disney_parameters(OfObject&, const CtxEval& eval, CtxShader& shader,
                                       const OdaPhysicalMaterialDisneyPrincipled& oda,
                                       MaterialDisneyParameters& p)
{
    // Inputs that depend on a weight are evaluated only when that weight exceeds epsilon, which
    // spares texture lookups. The rest keep their initial values, so configure must apply the same
    // tests before using them.
    const float e = RUzuz<float>::s_epsilon;
    // One output is reused for the inputs whose value alone matters.
    TextureOutput out;
    // Never negative or infinite: it is the diffuse colour and the metal's.
    p.base_color = lobe_material::radiance(color_of(oda.m_base_color_source, eval, shader, out));
    p.emission = value_of(oda.m_emission_source, eval, shader, out);
    if (p.emission > e) p.emission_color = color_of(oda.m_emission_color_source, eval, shader, out);
    p.subsurface = value_of(oda.m_subsurface_source, eval, shader, out);
    if (p.subsurface > e) {
        VecF c = color_of(oda.m_subsurface_color_source, eval, shader, out);
        const float m = std::max(c.x, std::max(c.y, c.z));
        // Only the ratios of the subsurface colour count: (0.4, 0.2, 0.1) becomes (1, 0.5, 0.25),
        // and a radius of 2 makes it (2, 1, 0.5). Black gives a zero radius instead of a division
        // by zero.
        c = m > 0.0f ? c * (1.0f / m) : VecF(0.0f, 0.0f, 0.0f);
        const VecF r = c * value_of(oda.m_subsurface_radius_source, eval, shader, out);
        p.subsurface_radius = VecF(std::max(r.x, 0.0f), std::max(r.y, 0.0f), std::max(r.z, 0.0f));
    }
    p.metallic = value_of(oda.m_metallic_source, eval, shader, out);
    p.specular = value_of(oda.m_specular_source, eval, shader, out);
    p.specular_tint = value_of(oda.m_specular_tint_source, eval, shader, out);
    p.specular_color = color_of(oda.m_specular_color_source, eval, shader, out);
    p.reflection_exit_color = color_of(oda.m_reflection_exit_color_source, eval, shader, out);
    p.roughness = value_of(oda.m_roughness_source, eval, shader, out);
    p.anisotropic = value_of(oda.m_anisotropic_source, eval, shader, out);
    // Kept in its own output, because anisotropic_tangent later needs both the colour and the UV
    // frame.
    if (p.anisotropic > e) lobe_material::evaluate(oda.m_anisotropic_rotation_source, eval, shader, p.rotation_output);
    p.sheen = value_of(oda.m_sheen_source, eval, shader, out);
    if (p.sheen > e) {
        p.sheen_tint = value_of(oda.m_sheen_tint_source, eval, shader, out);
        p.sheen_color = color_of(oda.m_sheen_color_source, eval, shader, out);
    }
    p.clear_coat = value_of(oda.m_clear_coat_source, eval, shader, out);
    if (p.clear_coat > e) p.clear_coat_glossiness = value_of(oda.m_clear_coat_glossiness_source, eval, shader, out);
    p.transmission = value_of(oda.m_transmission_source, eval, shader, out);
    if (p.transmission > e) {
        p.transmission_tint = value_of(oda.m_transmission_tint_source, eval, shader, out);
        p.transmission_color = color_of(oda.m_transmission_color_source, eval, shader, out);
        p.transmission_exit_color = color_of(oda.m_transmission_exit_color_source, eval, shader, out);
    }
    if (p.metallic > e) {
        // The base colour doubles as the metal's reflectivity at normal incidence, so it must
        // already have been evaluated.
        p.metal_reflectivity = Vec(p.base_color.x, p.base_color.y, p.base_color.z);
        const VecF g = color_of(oda.m_metallic_edge_color_source, eval, shader, out);
        p.metal_edge_tint = Vec(g.x, g.y, g.z);
    }
    for (unsigned int i = 0; i < 3; ++i) {
        // Holds both tints below 1 before they are converted to a complex index of refraction: a
        // pure white metal enters as 0.999.
        p.metal_reflectivity[i] = std::min(p.metal_reflectivity[i], 0.999);
        p.metal_edge_tint[i] = std::min(p.metal_edge_tint[i], 0.999);
    }
    // configure relies on this range: with metallic or transmission above 1, weights such as 1 -
    // metallic would go negative. specular is absent because disney_specular_eta limits it.
    for (float* x : {&p.subsurface, &p.metallic, &p.specular_tint, &p.anisotropic, &p.sheen_tint,
                     &p.clear_coat_glossiness, &p.transmission, &p.transmission_tint})
        *x = clamp01(*x);
    // The lobes' colours and the emission are never negative or infinite.
    for (VecF* c : {&p.emission_color, &p.specular_color, &p.reflection_exit_color, &p.sheen_color,
                    &p.transmission_color, &p.transmission_exit_color})
        *c = lobe_material::radiance(*c);
    for (float* x : {&p.emission, &p.sheen}) *x = lobe_material::radiance(*x);
    // The upper limit keeps the square finite; configure then caps it at 1.
    p.roughness = std::clamp(p.roughness, 0.0f, 100.0f);
}

// True means that a textured normal replaced the one in config. configure uses the answer to
// decide whether subsurface lobes must evaluate the normal input too.
bool Callbacks::eval_normal(OfObject&, const CtxEval& eval, CtxShader& shader,
                            const OdaPhysicalMaterialDisneyPrincipled& oda, PbrMaterialConfig& config)
{
    const ShadingInput& input = oda.m_common.m_normal_input_source;
    const CtxFragment* fragment = shader.m_fragment;
    // Only a texture can change the normal, so a plain value leaves the config as it is.
    if (!input.m_texture || !fragment || !fragment->get_intersection()) return false;
    TextureOutput output;
    const RUzuzVec4<float> c = lobe_material::evaluate(input, eval, shader, output);
    apply_textured_normal(config, fragment->get_intersection()->get_world_matrix(), Vec(c.x, c.y, c.z),
                          static_cast<float>(oda.m_common.m_normal_input));
    return true;
}

void Callbacks::eval_opacity(OfObject&, const CtxEval& eval, CtxShader& shader,
                             const OdaPhysicalMaterialDisneyPrincipled& oda, PbrMaterialConfig& config)
{
    TextureOutput output;
    // Runs whichever side is hit, so back faces get an opacity as well.
    set_config_opacity(config, color_of(oda.m_common.m_opacity_source, eval, shader, output));
}

void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    const OdaPhysicalMaterialDisneyPrincipled* oda =
        dynamic_cast<const OdaPhysicalMaterialDisneyPrincipled*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    // All of these are needed further down; if one is missing, the config is not touched.
    if (!oda || !fragment || !fragment->get_intersection() || !fragment->get_ray() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    const RUzuzRay& ray = *fragment->get_ray();
    CtxSample& sample = fragment->get_shading_sample(eval);
    const bool facing = sample.is_facing();
    const float e = RUzuz<float>::s_epsilon;

    // Must run before the normal and tangent are read from config below, or the lobes would ignore
    // the normal texture.
    const bool normal_applied = eval_normal(object, eval, shader, *oda, config);
    eval_opacity(object, eval, shader, *oda, config);
    MaterialDisneyParameters p;
    eval_disney_parameters(object, eval, shader, *oda, p);

    // On a back hit both normals are flipped, so the lobes work on the ray's side of the surface.
    const Vec normal = facing ? config.m_normal : -config.m_normal;
    const Vec geometric_normal = facing ? sample.get_geometric_normal() : -sample.get_geometric_normal();
    const Vec& position = sample.get_fragment_sample().get_geometric_position();
    const Vec& eye_front = sample.get_eye_front_smoothed_position();
    const Vec& eye_back = sample.get_eye_back_smoothed_position();
    const GeometryDifferential* differential = &hit.get_differentials(eval);
    const Vec& dndu = sample.get_dndu();
    const Vec& dndv = sample.get_dndv();
    const Vec tangent0 = config.m_tangent;

    // Metal takes its share first and transmission splits the remainder. Metallic 0.2 and
    // transmission 0.5 give 0.8 * 0.5 = 0.4 for diffuse and 0.4 for transmission.
    const float diffuse_weight = (1.0f - p.metallic) * (1.0f - p.transmission);
    const float transmission_weight = (1.0f - p.metallic) * p.transmission;
    // The recursion can impose a minimum: roughness 0.5 gives 0.25, but a minimum of 0.3 raises it
    // to 0.3. The outer limit of 1 wins over both.
    const float alpha = std::min(1.0f, std::max(recursion.get_min_roughness(), p.roughness * p.roughness));

    const double eta = disney_specular_eta(p.specular);
    const bool front = facing && ray.get_type() != RUzuzRay::TYPE_SHADOW;
    // Back hits and shadow rays use the inverse ratio. The squared r further down is the same for
    // eta and 1 / eta, so reflectance at normal incidence does not depend on the side.
    const double eta_s = front ? eta : 1.0 / eta;
    const double eta_c = front ? 1.5 : 0.6666666666666666;

    const float luminance = ShaderHelpers::luminance(p.base_color);
    // Dividing by luminance keeps the hue and drops the brightness; black has no hue and gives a
    // zero tint.
    const VecF tint = luminance > e ? p.base_color * (1.0f / luminance) : VecF(0.0f, 0.0f, 0.0f);

    // Lobes keep a pointer to their combiner, so layers added after a lobe was set up still act on
    // it. Without both combiners nothing is added, though normal and opacity are already set.
    PbrFresnelCombiner* diffuse_combiner = scratch_new<PbrFresnelCombiner>(shader);
    PbrFresnelCombiner* specular_combiner = scratch_new<PbrFresnelCombiner>(shader);
    if (!diffuse_combiner || !specular_combiner) return;
    diffuse_combiner->m_layer_bounds = false;
    specular_combiner->m_layer_bounds = false;

    // Anisotropy moves the second axis from alpha towards 1: alpha 0.25 at anisotropic 0.5 gives
    // 0.125 + 0.5 = 0.625.
    const float alpha_y = p.anisotropic > e ? (1.0f - p.anisotropic) * alpha + p.anisotropic : alpha;
    // One rough axis is enough to need a microfacet lobe, even with alpha at 0.
    const bool rough = alpha > e || alpha_y > e;
    const bool anisotropic = alpha != alpha_y;
    const Vec tangent = anisotropic ? anisotropic_tangent(eval, hit, normal, sample.get_dpdu(), sample.get_dpdv(),
                                                          p.rotation_output)
                                    : tangent0;
    // Points from the surface back along the ray.
    const Vec view = -ray.get_direction();

    VecF sheen(0.0f, 0.0f, 0.0f);
    if (facing && p.sheen > e) {
        // x is 0 head-on and 1 at grazing view. The fifth power keeps sheen near the silhouette: a
        // cosine of 0.5 leaves 0.03125 of it.
        const double x = 1.0 - view.dot(normal);
        // Fails when the view lies behind the shading normal, which a normal texture can cause;
        // sheen is then zero.
        if (x <= 1.0) {
            const double x5 = x * x * (x * x) * x;
            sheen = (p.sheen_color * (1.0f - p.sheen_tint) + tint * p.sheen_tint) * static_cast<float>(p.sheen * x5);
        }
    }

    // Diffuse or subsurface.
    if (facing && diffuse_weight > e) {
        PbrMaterialConfig child;
        make_child_config(config, child, diffuse_weight, s_white);
        // Sheen has no lobe of its own: it brightens the diffuse colour here and the transmission
        // colour later.
        const VecF color = p.base_color + sheen;
        PbrBxdf* lobe = nullptr;
        if (p.subsurface > e) {
            // Subsurface replaces Lambert and does not add to it. Its radius shrinks in proportion
            // to the subsurface weight, and if the kernel cannot be allocated there is no diffuse
            // lobe at all.
            const PbrKernelEmpirical* kernel = scratch_new<PbrKernelEmpirical>(shader);
            const SssScatterPlace place = {position, geometric_normal, eye_front, normal, tangent0};
            if (kernel)
                lobe = add_sss_scatter_lobe(new_sss_scatter_lobes(*shader.m_scratchpad, 1), child, 1.0f, kernel,
                                            p.subsurface_radius * (p.subsurface * 0.14285715f), place, color,
                                            normal_applied ? &evaluate_sss_normal : nullptr,
                                            object.get_module_data());
        } else if (PbrLambert<1>* lambert = add_lobe<PbrLambert<1>>(shader, child)) {
            lambert->configure(position, geometric_normal, differential, eye_front, normal, tangent0, color, true);
            lobe = lambert;
        }
        // The base is set even when no lobe was made, because transmission uses the same combiner.
        if (PbrFresnelDiffuse* base = scratch_new<PbrFresnelDiffuse>(shader)) {
            base->m_roughness = alpha;
            diffuse_combiner->m_base = base;
        }
        // Starts the layer list empty, and must precede the add_layer calls of the specular and
        // coat parts.
        diffuse_combiner->set_layer_count(0);
        if (lobe) lobe->m_fresnel = diffuse_combiner;
    }

    // Specular, always.
    {
        PbrMaterialConfig child;
        // Full weight, with no share taken off for diffuse or transmission: the Fresnel term alone
        // decides how much is reflected.
        make_child_config(config, child, 1.0f, s_white);
        PbrBxdf* lobe = nullptr;
        if (!rough) {
            if (PbrReflectTpl<0>* mirror = add_lobe<PbrReflectTpl<0>>(shader, child)) {
                // A mirror has no preferred direction, so it takes the unrotated tangent; the
                // glossy lobe below takes the rotated one.
                mirror->configure(position, geometric_normal, eye_front, normal, tangent0, s_white, true, dndu, dndv,
                                  differential, p.reflection_exit_color);
                lobe = mirror;
            }
        } else if (PbrMicrofacetDistribution* d = make_ggx(shader, anisotropic, alpha, alpha_y)) {
            if (auto* glossy = add_lobe<PbrMicrofacetReflectTpl<1, 0>>(shader, child)) {
                glossy->configure(position, geometric_normal, eye_front, normal, tangent, s_white, true, true, d, dndu,
                                  dndv, differential, p.reflection_exit_color);
                lobe = glossy;
            }
        }
        const Vec specular_color(p.specular_color.x, p.specular_color.y, p.specular_color.z);
        // The tint colours only the reflection at normal incidence; towards grazing the plain
        // specular colour takes over in PbrFresnelDielectricDisney.
        const VecF t0f = p.specular_color * (1.0f - p.specular_tint) + tint * p.specular_tint;
        const Vec t0(t0f.x, t0f.y, t0f.z);
        // Reflection amplitude at normal incidence: eta 1.5 gives 0.5 / 2.5 = 0.2, and squared
        // 0.04.
        const double r = (eta_s - 1.0) / (eta_s + 1.0);
        auto make_dielectric = [&]() {
            PbrFresnelDielectricDisney* f = scratch_new<PbrFresnelDielectricDisney>(shader);
            if (f) f->configure(t0, specular_color, r * r, eta_s);
            return f;
        };
        const PbrFresnel* fresnel = nullptr;
        // Near 0 the term is purely dielectric and near 1 purely conductor; only in between are
        // both made and blended by metallic, which saves scratchpad space at the ends.
        if (p.metallic <= e) {
            fresnel = make_dielectric();
        } else {
            Vec n, k;
            complex_ior_from_conductor_tints(p.metal_reflectivity, p.metal_edge_tint, n, k);
            PbrFresnelConductor* conductor = scratch_new<PbrFresnelConductor>(shader);
            if (conductor) conductor->configure(n, k, false);
            fresnel = conductor;
            if (p.metallic < 1.0f - e) {
                const PbrFresnelDielectricDisney* dielectric = make_dielectric();
                PbrFresnelBlend* blend = scratch_new<PbrFresnelBlend>(shader);
                if (blend) blend->configure(conductor, dielectric, p.metallic);
                fresnel = blend;
            }
        }
        // The same Fresnel object is the base here and a layer over the diffuse below, so what the
        // specular reflects is taken from the diffuse consistently.
        specular_combiner->m_base = fresnel;
        specular_combiner->set_layer_count(0);
        if (lobe) lobe->m_fresnel = specular_combiner;
        // The square root undoes the squaring, so with no minimum in force this is 1 - roughness:
        // 0.5 gives 0.5. A smooth surface thus masks the diffuse fully and one with alpha 1 not at
        // all.
        const double w = 1.0 - std::sqrt(static_cast<double>(alpha));
        diffuse_combiner->add_layer(fresnel, normal, Vec(w, w, w));
    }

    // Clear coat.
    bool coated = false;
    // Front faces only, so eta_c is 1.5 here except for shadow rays.
    if (facing && p.clear_coat > e) {
        PbrMaterialConfig child;
        make_child_config(config, child, p.clear_coat, s_white);
        const float g = clamp01(p.clear_coat_glossiness);
        // Glossiness 0.8 gives 0.2 * 0.2 = 0.04, and 1 gives 0, the mirror case. The coat has its
        // own roughness, independent of the base's.
        const float alpha_c = (1.0f - g) * (1.0f - g);
        const VecF grey(0.25f, 0.25f, 0.25f);
        PbrBxdf* lobe = nullptr;
        if (alpha_c <= e) {
            if (PbrReflectTpl<0>* mirror = add_lobe<PbrReflectTpl<0>>(shader, child)) {
                mirror->configure(position, geometric_normal, eye_front, normal, tangent0, grey, true, dndu, dndv,
                                  differential, p.reflection_exit_color);
                lobe = mirror;
            }
        } else if (PbrGgx* d = scratch_new<PbrGgx>(shader)) {
            d->configure(alpha_c);
            if (auto* glossy = add_lobe<PbrMicrofacetReflectTpl<1, 0>>(shader, child)) {
                glossy->configure(position, geometric_normal, eye_front, normal, tangent0, grey, true, true, d, dndu,
                                  dndv, differential, p.reflection_exit_color);
                lobe = glossy;
            }
        }
        PbrFresnelDielectric* coat = scratch_new<PbrFresnelDielectric>(shader);
        if (coat) coat->configure(eta_c);
        if (lobe) lobe->m_fresnel = coat;
        // With g in [0, 1] this is g / 4, so the coat masks the layers beneath by at most the 0.25
        // that scales its own lobe.
        const double w = (1.0 - std::fabs(1.0 - static_cast<double>(g))) * 0.25;
        // Added only now, after the specular part has emptied this combiner's layer list; earlier
        // it would be lost. coated records whether the layer was accepted.
        coated = specular_combiner->add_layer(coat, normal, Vec(w, w, w));
        diffuse_combiner->add_layer(coat, normal, Vec(w, w, w));
    }

    // Transmission.
    if (transmission_weight > e) {
        PbrMaterialConfig child;
        make_child_config(config, child, transmission_weight, s_white);
        const VecF mix = p.transmission_color * (1.0f - p.transmission_tint) + p.base_color * p.transmission_tint;
        // Sheen scales the colour per channel, and on back hits it is zero and changes nothing.
        const VecF color(mix.x * (1.0f + sheen.x), mix.y * (1.0f + sheen.y), mix.z * (1.0f + sheen.z));
        PbrBxdf* lobe = nullptr;
        if (!rough) {
            if (PbrRefractTpl<0>* ideal = add_lobe<PbrRefractTpl<0>>(shader, child)) {
                // eye_back is passed because refracted light continues on the far side of the
                // surface.
                ideal->configure(position, geometric_normal, eye_back, normal, tangent0, color, true, eta_s,
                                 differential, dndu, dndv, p.transmission_exit_color, s_white, 0.0f);
                lobe = ideal;
            }
        } else if (PbrMicrofacetDistribution* d = make_ggx(shader, anisotropic, alpha, alpha_y)) {
            if (auto* glossy = add_lobe<PbrMicrofacetRefractTpl<1>>(shader, child)) {
                glossy->configure(position, geometric_normal, eye_back, normal, tangent, color, true, eta_s, d,
                                  differential, dndu, dndv, p.transmission_exit_color, s_white, 0.0f);
                lobe = glossy;
            }
        }
        // Without a diffuse part the combiner has no base: its layers then
        // act over a term that keeps everything.
        if (lobe) lobe->m_fresnel = diffuse_combiner;
        // Share of light that passes the specular interface: with eta 1.5 seen head-on, 1 - 0.04 =
        // 0.96. f_c does the same for the coat and stays 1 without one.
        const float f_s = static_cast<float>(1.0 - ShaderHelpers::fresnel_dielectric(view, normal, eta_s));
        const float f_c =
            coated ? static_cast<float>(1.0 - ShaderHelpers::fresnel_dielectric(view, normal, eta_c)) : 1.0f;
        // From the left, colour by f_s, then by f_c: the last place depends on it.
        set_config_transmission_opacity(config, s_white - color * f_s * f_c);
    }

    // Emission.
    if (facing && p.emission > e) {
        PbrMaterialConfig child;
        make_child_config(config, child, p.emission, s_white);
        add_config_emission(child, p.emission_color);
    }
}

void register_disney_principled_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    // Uses the plug-in's own class text; the overload below does the work.
    register_disney_principled_material_class(app, classes, get_disney_principled_material_class_text());
}

void register_disney_principled_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (DisneyPrincipled)", table, &icon);
    // Must come before the last step, which dereferences cls.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    // This class needs more slots than the basic ones: the constructor sets the hint and group at
    // creation, and the module data pair must be installed together so that what one creates the
    // other destroys.
    slots.module_constructor = &Callbacks::module_constructor;
    slots.create_module_data = &Callbacks::create_module_data;
    slots.destroy_module_data = &Callbacks::destroy_module_data;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    // Attaches the tag candidates to the class's subsurface_group attribute, the same name that
    // module_constructor and on_attribute_change resolve to a group id.
    install_sss_group_tag_candidates(*cls, "subsurface_group");
}
