/*
 * Turns a reflection material's attributes into one lobe per shaded sample, and keeps those
 * attributes consistent while they are edited or loaded. A refresh copies the attributes into an
 * evaluation object; configuration then evaluates the sources held there, adds a mirror or glossy
 * lobe to the material being built, and attaches Fresnel and energy normalisation to it. The edit
 * callback locks attributes that other values make pointless, and the load callback rewrites
 * values from older files. Registration ties these functions to the class through one callback
 * table. Lobes and their helpers come from a scratchpad that can run out, so each allocation is
 * checked.
 */
#include "physical_material_builtin/material_reflection.h"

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
#include "qd_material_kit/material_presets.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialReflection, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialReflectionCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    // Built on first use and kept until the program ends, so the reference passed on at
    // registration stays valid.
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // The rasters must be declared before the icon, which is built from pointers into them;
    // statics are destroyed in reverse order, so the rasters also outlive it.
    static GuiPluginIconRasters s_rasters(190, 190, 200, GuiPluginIconMark::FRAME);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

// The caller takes ownership of the released object.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialReflection>().release(); }

void OdaPhysicalMaterialReflection::refresh(OfObject& object)
{
    using namespace lobe_material;
    // Nothing below fills m_common, which configure reads for the normal and opacity inputs, so
    // the base refresh has to run as well.
    OdaPhysicalMaterialCommon::refresh(object);
    read_long(object, "brdf", m_brdf);
    read_color(object, "color", m_color, m_color_source);
    read_scalar(object, "gain", m_gain, m_gain_source);
    read_color(object, "exit_color", m_exit_color, m_exit_color_source);
    read_scalar(object, "roughness", m_roughness, m_roughness_source);
    read_bool(object, "use_fresnel", m_use_fresnel);
    // The preset takes no part in configure: choosing one writes its tints into the two tint
    // attributes, and only those are evaluated.
    read_long(object, "fresnel_preset", m_fresnel_preset);
    read_color(object, "fresnel_incident_tint", m_fresnel_incident_tint, m_fresnel_incident_tint_source);
    read_color(object, "fresnel_edge_tint", m_fresnel_edge_tint, m_fresnel_edge_tint_source);
    read_scalar(object, "anisotropy", m_anisotropy, m_anisotropy_source);
    read_long(object, "anisotropy_mode", m_anisotropy_mode);
    read_long(object, "anisotropy_space", m_anisotropy_space);
    read_color(object, "anisotropy_direction", m_anisotropy_direction, m_anisotropy_direction_source);
    read_scalar(object, "anisotropy_rotation", m_anisotropy_rotation, m_anisotropy_rotation_source);
}

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

using lobe_material::scratch_new;

// Each tint channel held to at most 0.999 (the conversion holds it too).
Vec held_tint(const RUzuzVec4<float>& t)
{
    // std::fmin returns its other argument for a NaN, so a NaN channel comes out as the limit.
    // Negative channels pass through unchanged, and the fourth component is dropped.
    return Vec(std::fmin(t.x, s_max_conductor_tint), std::fmin(t.y, s_max_conductor_tint),
               std::fmin(t.z, s_max_conductor_tint));
}

// What the lobe is configured with.
struct ReflectionGeometry {
    // The normal and tangent start as the configuration's own. The tangent may still be turned for
    // anisotropy, so that has to be finished before a lobe is configured from this.
    Vec position, geometric_normal, origin, normal, tangent, dndu, dndv;
    // Borrowed from the intersection, not owned.
    const GeometryDifferential* differential;
};

// The microfacet lobe over the distribution made by make; null when the
// scratchpad cannot hold either.
template <class Distribution>
PbrBxdf* add_microfacet_lobe(CtxShader& shader, PbrMaterialConfig& config, const ReflectionGeometry& g,
                             const VecF& color, const VecF& exit, Distribution* distribution)
{
    // Callers pass on their allocation unchecked, so a null distribution is expected here and ends
    // in no lobe.
    if (!distribution) return nullptr;
    PbrMicrofacetReflectTpl<0, 1>* lobe = scratch_new<PbrMicrofacetReflectTpl<0, 1>>(shader);
    if (!lobe) return nullptr;
    // Added only once both allocations have succeeded, so a failure leaves the material without a
    // half-made lobe.
    config.m_material->add_bxdf(lobe, config.m_weight);
    lobe->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, true, distribution,
                    g.dndu, g.dndv, g.differential, exit);
    return lobe;
}
} // namespace

// Adds at most one lobe to config.m_material, weighted by config.m_weight. The order is: frame,
// colours and opacity, roughness, tangent, Fresnel, lobe, normalisation. Each early return before
// the lobe adds nothing; those after it leave a working lobe without normalisation.
void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialReflection* oda = dynamic_cast<const OdaPhysicalMaterialReflection*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    if (!oda || !fragment || !fragment->get_intersection() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    CtxSample& sample = fragment->get_shading_sample(eval);
    if (!sample.is_facing()) return;

    // Has to come before the geometry is gathered, which copies the normal and tangent out of
    // config.
    apply_normal_input(config, hit.get_world_matrix(), oda->m_common, eval, shader);
    ReflectionGeometry g = {sample.get_geometric_position(),
                            sample.get_geometric_normal(),
                            sample.get_eye_front_smoothed_position(),
                            config.m_normal,
                            config.m_tangent,
                            sample.get_dndu(),
                            sample.get_dndv(),
                            &hit.get_differentials(eval)};

    // Kept beyond the colour itself because the anisotropy direction below is also given this
    // texture output.
    TextureOutput color_output;
    // The gain scales the colour before radiance is applied to the product; the exit colour below
    // is not scaled by it.
    const VecF color = radiance(rgb(evaluate(oda->m_color_source, eval, shader, color_output)) *
                                luminance(oda->m_gain_source, eval, shader));
    const VecF exit = radiance(rgb(evaluate(oda->m_exit_color_source, eval, shader)));
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));

    // The recursion's minimum roughness enters here, so the choice between mirror and glossy lobe
    // further down already takes it into account.
    const float alpha = compute_roughness_alpha(luminance(oda->m_roughness_source, eval, shader),
                                                recursion.get_min_roughness());
    const float anisotropy = luminance(oda->m_anisotropy_source, eval, shader);
    const MaterialRoughness pair = compute_roughness_pair(alpha, anisotropy, oda->m_anisotropy_mode);
    // With no anisotropy the direction and rotation sources are not evaluated at all, and the
    // tangent stays the configuration's.
    if (anisotropy != 0.0f) {
        TextureOutput direction_output, rotation_output;
        const TextureOutput none;
        const RUzuzVec4<float> d = evaluate(oda->m_anisotropy_direction_source, eval, shader, direction_output);
        const float rotation =
            ShaderHelpers::luminance(evaluate(oda->m_anisotropy_rotation_source, eval, shader, rotation_output));
        // Needs the outputs of both evaluations above, so it must follow them. It writes the
        // tangent that the rotation then turns about the normal.
        compute_anisotropy_direction(shader, eval, oda->m_anisotropy_space, direction_output, rotation_output, none,
                                     none, color_output, Vec(d.x, d.y, d.z), g.tangent);
        if (std::fabs(rotation) > RUzuz<float>::s_epsilon)
            g.tangent = rotate_about_normal(g.tangent, g.normal, compute_anisotropy_rotation_angle(rotation));
    }

    // Stays null when Fresnel is off or the scratchpad is full; the lobe is then still added, with
    // a null m_fresnel.
    PbrFresnelConductor* conductor = nullptr;
    if (oda->m_use_fresnel) {
        Vec n, k;
        complex_ior_from_conductor_tints(held_tint(evaluate(oda->m_fresnel_incident_tint_source, eval, shader)),
                                         held_tint(evaluate(oda->m_fresnel_edge_tint_source, eval, shader)), n, k);
        conductor = scratch_new<PbrFresnelConductor>(shader);
        if (conductor) conductor->configure(n, k, false);
    }

    // A mirror lobe takes no roughness, so the distribution choice is ignored and the function
    // returns before the energy normalisation, whose tables are looked up by roughness.
    if (!pair.is_glossy()) {
        PbrReflectTpl<1>* lobe = scratch_new<PbrReflectTpl<1>>(shader);
        if (!lobe) return;
        config.m_material->add_bxdf(lobe, config.m_weight);
        lobe->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, g.dndu, g.dndv,
                        g.differential, exit);
        lobe->m_fresnel = conductor;
        return;
    }

    const bool anisotropic = pair.is_anisotropic();
    PbrBxdf* lobe = nullptr;
    // Left unset here: each branch below must assign both, as a new distribution would have to.
    int lut_id, fresnel_lut_id;
    if (oda->m_brdf == 1) {
        lut_id = PbrBuiltinLutHelpers::LUT_WARD;
        fresnel_lut_id = PbrBuiltinLutHelpers::LUT_WARD_MEAN;
        // Ward comes as complete lobes rather than as a distribution for the microfacet lobe, so
        // both variants are added and configured here. The anisotropic one takes the two
        // roughnesses of the pair, the other their mean.
        if (anisotropic) {
            if (PbrAnisotropicWard* ward = scratch_new<PbrAnisotropicWard>(shader)) {
                config.m_material->add_bxdf(ward, config.m_weight);
                ward->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, true,
                                pair.m_u, pair.m_v, g.dndu, g.dndv, g.differential, exit);
                lobe = ward;
            }
        } else if (PbrWard* ward = scratch_new<PbrWard>(shader)) {
            config.m_material->add_bxdf(ward, config.m_weight);
            ward->configure(g.position, g.geometric_normal, g.origin, g.normal, g.tangent, color, true, true,
                            pair.m_mean, g.dndu, g.dndv, g.differential, exit);
            lobe = ward;
        }
    } else if (oda->m_brdf == 2) {
        lut_id = PbrBuiltinLutHelpers::LUT_BECKMANN;
        fresnel_lut_id = PbrBuiltinLutHelpers::LUT_BECKMANN_MEAN;
        if (anisotropic) {
            PbrAnisotropicBeckmann* d = scratch_new<PbrAnisotropicBeckmann>(shader);
            if (d) d->configure(pair.m_u, pair.m_v);
            lobe = add_microfacet_lobe(shader, config, g, color, exit, d);
        } else {
            PbrBeckmann* d = scratch_new<PbrBeckmann>(shader);
            if (d) d->configure(pair.m_mean);
            lobe = add_microfacet_lobe(shader, config, g, color, exit, d);
        }
    } else {
        // GGX for 0 and for every value that names no distribution (the
        // obsolete 3 of old files, or anything from data).
        lut_id = PbrBuiltinLutHelpers::LUT_GGX;
        fresnel_lut_id = PbrBuiltinLutHelpers::LUT_GGX_MEAN;
        if (anisotropic) {
            PbrAnisotropicGgx* d = scratch_new<PbrAnisotropicGgx>(shader);
            if (d) d->configure(pair.m_u, pair.m_v);
            lobe = add_microfacet_lobe(shader, config, g, color, exit, d);
        } else {
            PbrGgx* d = scratch_new<PbrGgx>(shader);
            if (d) d->configure(pair.m_mean);
            lobe = add_microfacet_lobe(shader, config, g, color, exit, d);
        }
    }
    // Null only when an allocation failed, in which case nothing was added to the material.
    if (!lobe) return;
    lobe->m_fresnel = conductor;

    const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(object.get_module());
    const double strength = module ? module->get_energy_normalisation_strength() : 0.0;
    const PbrBxdfLut* lut = PbrBuiltinLutHelpers::get_lut(lut_id);
    // Written as a negated comparison so that a NaN strength also skips the normalisation. The
    // lobe is already complete at this point and stays as it is.
    if (!(strength > 0.0) || !lut) return;
    // Without Fresnel no mean table is needed, and white is used in its place below.
    const PbrBxdfLut* fresnel_lut = oda->m_use_fresnel ? PbrBuiltinLutHelpers::get_lut(fresnel_lut_id) : nullptr;
    PbrBrdfNormalisation* normalisation = scratch_new<PbrBrdfNormalisation>(shader);
    if (!normalisation) return;
    const RUzuzRay* ray = fragment->get_ray();
    // The ray runs towards the surface, hence the sign: direction (0, 0, -1) on normal (0, 0, 1)
    // gives 1. Without a ray the view is taken as head-on.
    const double cos = ray ? -ray->get_direction().dot(g.normal) : 1.0;
    const double mean = pair.m_mean;
    normalisation->m_strength = strength;
    // The first table is read by view cosine and roughness, the second by roughness alone, which
    // therefore moves into the first argument. Anisotropic lobes are looked up by their mean
    // roughness too.
    normalisation->configure(lut->get_albedo(cos, mean, 0.0, 0.0),
                             fresnel_lut ? fresnel_lut->get_albedo(mean, 0.0, 0.0, 0.0) : Vec(1.0, 1.0, 1.0));
    lobe->m_normalisation = normalisation;
}

namespace {
using lobe_material::is_read_only;
const OfAttr* find(const OfObject& object, const char* name) { return lobe_material::find(object, name); }
using lobe_material::long_of;
using lobe_material::is_plain_zero;
// Mode 1 at a plain roughness of 0 has no glossy lobe to orient or shape.
bool roughness_rule(const OfObject& object)
{
    // A locked roughness locks its dependants whatever its value. Otherwise both conditions must
    // hold: roughness 0 in mode 1 gives true, roughness 0 in mode 0 gives false.
    if (is_read_only(object, "roughness")) return true;
    return is_plain_zero(find(object, "roughness")) && long_of(object, "anisotropy_mode") == 1;
}
} // namespace

// The global function of the same name is hidden by this member, hence the leading colons. It is
// handed this class's edit callback, whose rules also look at the read-only flag of the attribute
// they are called for.
void Callbacks::change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only)
{
    ::change_attribute_read_only(object, attr, read_only, &Callbacks::on_attribute_change);
}

void Callbacks::change_attribute_read_only(OfObject& object, const char* name, const bool& read_only)
{
    ::change_attribute_read_only(object, name, read_only, &Callbacks::on_attribute_change);
}

// Applies the rules of the one attribute that changed. Most branches compute a flag and set it on
// the attributes that depend on this one, both to lock and to unlock them, so a rule has to give
// the complete answer each time.
void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int&)
{
    const CoreString& name = attr.get_name();
    auto set = [&object](const char* other, const bool& read_only) {
        Callbacks::change_attribute_read_only(object, other, read_only);
    };
    // Shared by color and gain: if either one switches the reflection off, or is itself locked,
    // the exit colour, Fresnel and roughness have nothing to act on.
    auto color_follows = [&](const bool& off) {
        const bool c = off || attr.is_read_only();
        set("exit_color", c);
        set("use_fresnel", c);
        set("roughness", c);
    };
    if (name == "color") {
        // A black value with a texture or other shading input behind it may still reflect, so it
        // does not count as off.
        const bool b = lobe_material::is_black(attr.get_vec3d()) && !attr.is_shading_dependent();
        set("gain", b);
        color_follows(b);
    } else if (name == "gain") {
        const bool b = is_plain_zero(&attr);
        set("color", b);
        color_follows(b);
    } else if (name == "fresnel_preset") {
        int32_t preset = attr.get_long(0);
        // A value that names no row of the table is taken as custom tints.
        if (preset < -1 || preset >= static_cast<int32_t>(s_fresnel_preset_count)) preset = -1;
        // Custom tints stay as the user left them, and an object in a non-zero state is not
        // written to. Neither case changes a tint here, so the edit is reported as not dirtying
        // anything.
        if (preset == -1 || object.get_state() != 0) {
            dirtiness = 0;
        } else {
            Vec r, g;
            const ComplexIor& row = standard_fresnel_presets[preset];
            // The row's complex index is turned back into the two tints, the first result for
            // normal incidence and the second for the edge, so that configure needs only one path
            // for presets and custom tints.
            conductor_tints_from_complex_ior(row.m_eta, row.m_k, r, g);
            if (OfAttr* incident = object.attribute_exists(CoreString("fresnel_incident_tint"))) incident->set_vec3d(r);
            if (OfAttr* edge = object.attribute_exists(CoreString("fresnel_edge_tint"))) edge->set_vec3d(g);
        }
        // Tints derived from a preset are locked; -1 frees them, unless the preset itself is
        // locked because Fresnel is off.
        const bool b = attr.is_read_only() || preset != -1;
        set("fresnel_incident_tint", b);
        set("fresnel_edge_tint", b);
    } else if (name == "roughness" || name == "brdf") {
        const bool b = roughness_rule(object);
        // Only a roughness edit decides the lock on brdf; an edit of brdf would otherwise be
        // setting its own flag.
        if (name == "roughness") set("brdf", b);
        set("anisotropy", b || long_of(object, "brdf") == 3);
    } else if (name == "anisotropy") {
        // Matches configure, which reads none of these three while the anisotropy is 0.
        const bool b = attr.is_read_only() || is_plain_zero(&attr);
        set("anisotropy_space", b);
        set("anisotropy_direction", b);
        set("anisotropy_rotation", b);
    } else if (name == "anisotropy_mode") {
        const OfAttr* roughness = find(object, "roughness");
        const bool b = attr.get_long(0) == 1 && roughness && roughness->get_double(0) == 0.0;
        set("anisotropy", b);
        set("brdf", b);
    } else if (name == "use_fresnel") {
        set("fresnel_preset", attr.is_read_only() || !attr.get_bool(0));
    } else if (name == "opacity") {
        invalidate_transparency_hint(object, attr);
    }
}

// The steps run from oldest to newest and add up: a file older than 0.91 goes through all of them,
// one at 0.92 only through the last.
void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    // Strictly older, with a tolerance: a file at exactly 0.92 gives a difference of 0 and is not
    // older than 0.92.
    auto older_than = [&version](const double& threshold) {
        return threshold - version.get_value() > CoreVersion::epsilon;
    };
    OfAttr* brdf = object.attribute_exists(CoreString("brdf"));
    // Configure treats 3 and 0 alike as GGX, but the edit rules lock anisotropy while the value is
    // 3, so storing 0 makes it available.
    if (older_than(0.91) && brdf && brdf->get_long(0) == 3) brdf->set_long(0);
    // With -1 the tints stored in the file count as custom and stay editable.
    if (older_than(0.92))
        if (OfAttr* preset = object.attribute_exists(CoreString("fresnel_preset"))) preset->set_long(-1);
    upgrade_automatic_sidedness(object, version, 0.92);
    if (older_than(0.93)) {
        if (OfAttr* mode = object.attribute_exists(CoreString("anisotropy_mode"))) mode->set_long(1);
        const OfAttr* roughness = find(object, "roughness");
        // The same locks the edit rules set for mode 1 at roughness 0, applied directly to the two
        // attributes because the mode has just been set to 1.
        if (roughness && roughness->get_double(0) == 0.0) {
            if (OfAttr* anisotropy = object.attribute_exists(CoreString("anisotropy"))) anisotropy->set_read_only(true);
            if (brdf) brdf->set_read_only(true);
        }
    }
}

void register_reflection_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_reflection_material_class(app, classes, get_reflection_material_class_text());
}

// Takes the class description as text, so a caller can register the class from a description other
// than the built-in one.
void register_reflection_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Reflection)", table, &icon);
    // Without a class the slots stay unfilled.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
