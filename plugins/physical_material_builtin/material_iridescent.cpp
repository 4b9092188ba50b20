/*
 * Shades a surface with a diffuse lobe and a dielectric reflection lobe, either of which can be
 * tinted by one shared thin-film absorption term. refresh copies attributes into the per-object
 * data, and configure evaluates them at a shaded point, adds the lobes that are not black and
 * attaches Fresnel, film and normalisation terms from scratch memory. Roughness is squared during
 * shading, and the deserialise callback converts the diffuse roughness of older files to suit.
 * Attribute changes lock the controls of a lobe that has vanished. Registration connects these
 * callbacks to the class.
 */
#include "physical_material_builtin/material_iridescent.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_dielectric.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/pbr_absorption.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialIridescent, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialIridescentCallbacks_ Callbacks;
typedef OdaPhysicalMaterialIridescent Oda;

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// The class is registered with this one object and its slots are filled afterwards, so it must
// live as long as the class does; a function-level static provides that.
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // Must come before s_icon, which keeps to the pointers these rasters hand out.
    static GuiPluginIconRasters s_rasters(120, 200, 180, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}

using lobe_material::scratch_new;
using lobe_material::any_above_epsilon;

// The normalisation of a rough lobe from its albedos; nothing without a
// strength or scratch room.
void normalise(CtxShader& shader, PbrBxdf& lobe, const double& strength, const Vec& albedo, const Vec& second)
{
    // The negated form also turns away a NaN strength.
    if (!(strength > 0.0)) return;
    PbrBrdfNormalisation* normalisation = scratch_new<PbrBrdfNormalisation>(shader);
    if (!normalisation) return;
    normalisation->m_strength = strength;
    normalisation->configure(albedo, second);
    // The term lives in the shader's scratch memory like the lobe itself, so nothing here frees
    // it.
    lobe.m_normalisation = normalisation;
}
} // namespace

// Ownership passes to the caller through the raw pointer.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialIridescent>().release(); }

void OdaPhysicalMaterialIridescent::refresh(OfObject& object)
{
    using namespace lobe_material;
    // The common block comes first, since configure relies on its opacity, normal input and
    // multiple scattering strength. Below, the two brdf choices and the two film switches are read
    // as plain values with no source, so they cannot vary over the surface; the other inputs can.
    OdaPhysicalMaterialCommon::refresh(object);
    read_long(object, "diffuse_brdf", m_diffuse_brdf);
    read_color(object, "diffuse_color", m_diffuse_color, m_diffuse_color_source);
    read_scalar(object, "diffuse_gain", m_diffuse_gain, m_diffuse_gain_source);
    read_scalar(object, "diffuse_roughness", m_diffuse_roughness, m_diffuse_roughness_source);
    read_long(object, "brdf", m_brdf);
    read_color(object, "reflection_color", m_reflection_color, m_reflection_color_source);
    read_scalar(object, "reflection_gain", m_reflection_gain, m_reflection_gain_source);
    read_color(object, "reflection_exit_color", m_reflection_exit_color, m_reflection_exit_color_source);
    read_scalar(object, "fresnel_ior", m_fresnel_ior, m_fresnel_ior_source);
    read_scalar(object, "reflection_roughness", m_reflection_roughness, m_reflection_roughness_source);
    read_scalar(object, "iridescent_exposure", m_iridescent_exposure, m_iridescent_exposure_source);
    read_scalar(object, "iridescent_power", m_iridescent_power, m_iridescent_power_source);
    read_scalar(object, "iridescent_film_thickness", m_iridescent_film_thickness, m_iridescent_film_thickness_source);
    read_scalar(object, "iridescent_air_thickness", m_iridescent_air_thickness, m_iridescent_air_thickness_source);
    read_bool(object, "iridescent_diffuse", m_iridescent_diffuse);
    read_bool(object, "iridescent_reflection", m_iridescent_reflection);
}

void Callbacks::configure(OfObject&, const CtxEval& eval, CtxShader& shader, const PbrRecursionData&,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const Oda* oda = dynamic_cast<const Oda*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    // Nothing has been written to the config yet, so a missing piece leaves it unchanged.
    if (!oda || !fragment || !fragment->get_intersection() || !fragment->get_ray() || !config.m_material) return;
    CtxSample& sample = fragment->get_shading_sample(eval);
    // A sample that does not face the ray gets no lobe, and the opacity set further down is not
    // applied either.
    if (!sample.is_facing()) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    const GeometryDifferential* differential = &hit.get_differentials(eval);
    const RUzuzRay& ray = *fragment->get_ray();

    // Has to run before the geometry is gathered, because the normal and tangent are then taken
    // from the config.
    apply_normal_input(config, hit.get_world_matrix(), oda->m_common, eval, shader);

    // Gathered once and used by both lobes, so they agree on position, origin and frame. The
    // origin is the smoothed eye-front position.
    DielectricLobeGeometry g;
    g.position = sample.get_geometric_position();
    g.geometric_normal = sample.get_geometric_normal();
    g.origin = sample.get_eye_front_smoothed_position();
    g.normal = config.m_normal;
    g.tangent = config.m_tangent;
    g.dndu = sample.get_dndu();
    g.dndv = sample.get_dndv();
    g.differential = differential;
    const Vec wo = -ray.get_direction();

    // Colour times gain; both sources are evaluated at this point, so either may be textured.
    const VecF diffuse = radiance(rgb(evaluate(oda->m_diffuse_color_source, eval, shader)) *
                                  luminance(oda->m_diffuse_gain_source, eval, shader));
    const VecF reflection = radiance(rgb(evaluate(oda->m_reflection_color_source, eval, shader)) *
                                     luminance(oda->m_reflection_gain_source, eval, shader));
    // The exit colour has no gain of its own.
    const VecF exit = radiance(rgb(evaluate(oda->m_reflection_exit_color_source, eval, shader)));
    // Done ahead of the lobes, so the early returns below do not lose it.
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));
    const double ior = luminance(oda->m_fresnel_ior_source, eval, shader);
    const float diffuse_roughness = luminance(oda->m_diffuse_roughness_source, eval, shader);
    const float reflection_roughness = luminance(oda->m_reflection_roughness_source, eval, shader);
    // The lobes work with squared roughness: an attribute of 0.5 shades as 0.25. rd is not const
    // because each diffuse model limits it in its own way.
    float rd = diffuse_roughness * diffuse_roughness;
    const float rr = reflection_roughness * reflection_roughness;

    // The film inputs are evaluated only when a lobe takes the film; the
    // term is made even when that lobe turns out black.
    PbrIridescentAbsorption* film = nullptr;
    if (oda->m_iridescent_diffuse || oda->m_iridescent_reflection) {
        // If scratch memory is short the pointer stays null, and the lobes are then simply given
        // no absorption. Both lobes may point to the same term.
        film = scratch_new<PbrIridescentAbsorption>(shader);
        if (film) {
            film->m_power = luminance(oda->m_iridescent_power_source, eval, shader);
            film->m_ior = static_cast<float>(ior);
            film->m_film_thickness = luminance(oda->m_iridescent_film_thickness_source, eval, shader);
            film->m_air_thickness = luminance(oda->m_iridescent_air_thickness_source, eval, shader);
            film->m_exposure = luminance(oda->m_iridescent_exposure_source, eval, shader);
        }
    }
    const double strength = oda->m_common.m_multiple_scattering_strength;
    // Cosine between the normal taken from the config and the direction to the viewer, used to
    // look up the albedo tables.
    const double cos = g.normal.dot(wo);

    if (any_above_epsilon(diffuse)) {
        // Only 0 picks the Lambert model; any other value falls to Oren-Nayar.
        if (oda->m_diffuse_brdf == 0) {
            // Limited to 1 after squaring: an attribute of 1.2 gives 1.44 and then 1.
            rd = rd > 0.0f ? std::min(rd, 1.0f) : 0.0f;  // NaN gives 0
            PbrFresnelDiffuse* fresnel = scratch_new<PbrFresnelDiffuse>(shader);
            // Asked for only once the Fresnel term exists, so the single test of lobe below covers
            // both allocations.
            PbrLambert<1>* lobe = fresnel ? scratch_new<PbrLambert<1>>(shader) : nullptr;
            if (lobe) {
                fresnel->m_roughness = rd;
                config.m_material->add_bxdf(lobe, config.m_weight);
                lobe->configure(g.position, g.geometric_normal, differential, g.origin, g.normal, g.tangent, diffuse,
                                true);
                // This model takes its roughness through the Fresnel term and gets no
                // normalisation, whatever the strength.
                lobe->m_fresnel = fresnel;
                if (oda->m_iridescent_diffuse) lobe->m_absorption = film;
            }
        } else if (PbrOrenNayar<0, 1>* lobe = scratch_new<PbrOrenNayar<0, 1>>(shader)) {
            // Negative values cannot arise from a square, so this guards against a NaN; unlike the
            // Lambert branch there is no upper limit.
            rd = rd > 0.0f ? rd : 0.0f;  // NaN gives 0
            config.m_material->add_bxdf(lobe, config.m_weight);
            lobe->configure(g.position, g.geometric_normal, differential, g.origin, g.normal, g.tangent, diffuse, true,
                            rd);
            // The film is attached only if its switch is on, since it may have been made for the
            // reflection alone.
            if (oda->m_iridescent_diffuse) lobe->m_absorption = film;
            // The albedo is read at the same limited rd the lobe shades with, so the two match.
            // The second albedo is a constant 1 here, where the reflection uses a table of means.
            if (strength > 0.0)
                if (const PbrBxdfLut* table = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_OREN_NAYAR_0))
                    normalise(shader, *lobe, strength, table->get_albedo(cos, rd, 0.0, 0.0), Vec(1.0, 1.0, 1.0));
        }
    }

    // A black reflection ends the work; the diffuse lobe added above stays.
    if (!any_above_epsilon(reflection)) return;
    // Made before the lobe, so that no reflection is added without its Fresnel term.
    PbrFresnelDielectric* fresnel = scratch_new<PbrFresnelDielectric>(shader);
    if (!fresnel) return;
    fresnel->configure(compute_dielectric_eta(*config.m_material, sample, ray, ior));
    // A brdf naming no distribution shades as GGX, without tables and so
    // without normalisation, as the Dielectric's.
    const bool known = oda->m_brdf >= 0 && oda->m_brdf <= 2;
    // A stored value of 7, say, becomes 0 for the choice of lobe, while known stays false and
    // stops the normalisation at the end.
    const int32_t brdf = known ? oda->m_brdf : 0;
    // Exactly 0 means a smooth lobe. The NaN test is needed because a NaN also compares unequal to
    // 0.
    const bool rough = rr != 0.0f && !std::isnan(rr);
    const PbrBxdfLut* table = nullptr;
    // One roughness serves for both roughness arguments. The call also hands back the albedo table
    // through its last argument, which starts as null.
    PbrBxdf* lobe = add_dielectric_reflection_lobe(shader, config, g, reflection, exit, brdf, rough, rr, rr, table);
    if (!lobe) return;
    lobe->m_fresnel = fresnel;
    if (oda->m_iridescent_reflection) lobe->m_absorption = film;
    // Only rough lobes of choice 0 or 2 go on to be normalised, and only with a positive strength.
    // The lobe is already complete at this point, so returning just leaves it without
    // normalisation.
    if (!rough || brdf == 1 || !known || !(strength > 0.0)) return;
    // The mean table has to belong to the same distribution as the lobe: 2 takes the Beckmann one,
    // 0 the GGX one.
    const PbrBxdfLut* mean = PbrBuiltinLutHelpers::get_lut(brdf == 2 ? PbrBuiltinLutHelpers::LUT_BECKMANN_MEAN
                                                                      : PbrBuiltinLutHelpers::LUT_GGX_MEAN);
    // Both tables are required; if either is absent the lobe keeps its plain energy.
    if (table && mean)
        normalise(shader, *lobe, strength, table->get_albedo(cos, rr, 0.0, 0.0), mean->get_albedo(rr, 0.0, 0.0, 0.0));
}

namespace {
// A shading-dependent input may be non-zero somewhere even if its stored value is black or 0, so
// it must not lock anything.
bool is_fixed(const OfAttr& attr) { return !attr.is_shading_dependent(); }
using lobe_material::is_read_only;
// Sets the flag only; the rules do not run again for it.
void set_read_only(OfObject& object, const char* name, const bool& read_only)
{
    // A name the object lacks is ignored, and an unchanged flag is not written again.
    if (OfAttr* attr = object.attribute_exists(CoreString(name)))
        if (attr->is_read_only() != read_only) attr->set_read_only(read_only);
}
} // namespace

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    // The tint or gain made the lobe vanish: its partner and its shape
    // attributes have no effect.
    auto lobe_rule = [&](const bool& r, const char* partner, const char* self,
                         std::initializer_list<const char*> shape) {
        // The partner follows r in both directions, so a lobe that returns unlocks it again.
        set_read_only(object, partner, r);
        // The changed attribute may itself be locked by its partner. If diffuse_color is black,
        // diffuse_gain is read-only; setting the gain to 0.5 gives a false r, yet r2 stays true
        // and the roughness and brdf remain locked, as the lobe is still black.
        const bool r2 = r || is_read_only(object, self);
        for (const char* dependent : shape) set_read_only(object, dependent, r2);
    };
    if (name == "diffuse_color") {
        // Black alone is not enough: a textured colour keeps the gain and the shape attributes
        // open.
        lobe_rule(lobe_material::is_black(attr.get_vec3d()) && is_fixed(attr), "diffuse_gain", "diffuse_color",
                  {"diffuse_roughness", "diffuse_brdf"});
    } else if (name == "diffuse_gain") {
        lobe_rule(attr.get_double(0) == 0.0 && is_fixed(attr), "diffuse_color", "diffuse_gain",
                  {"diffuse_roughness", "diffuse_brdf"});
    } else if (name == "reflection_color") {
        lobe_rule(lobe_material::is_black(attr.get_vec3d()) && is_fixed(attr), "reflection_gain", "reflection_color",
                  {"fresnel_ior", "reflection_roughness", "brdf"});
    } else if (name == "reflection_gain") {
        lobe_rule(attr.get_double(0) == 0.0 && is_fixed(attr), "reflection_color", "reflection_gain",
                  {"fresnel_ior", "reflection_roughness", "brdf"});
    } else if (name == "opacity") {
        invalidate_transparency_hint(object, attr);
    }
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    auto older_than = [&version](const double& threshold) {
        // The margin keeps rounding from making a version count as older than itself: 0.90 is
        // older than 0.91, while 0.91 is not.
        return threshold - version.get_value() > CoreVersion::epsilon;
    };
    OfAttr* brdf = object.attribute_exists(CoreString("brdf"));
    // configure knows only 0 to 2, so a 3 kept from such a file would shade without normalisation;
    // as 0 it gets its tables.
    if (older_than(0.91) && brdf && brdf->get_long(0) == 3) brdf->set_long(0);
    upgrade_automatic_sidedness(object, version, 0.92);
    // The return comes after the two earlier upgrades because their thresholds are lower: a file
    // at 0.92 needs only the roughness step below.
    if (!older_than(0.93)) return;
    OfAttr* roughness = object.attribute_exists(CoreString("diffuse_roughness"));
    if (!roughness) return;
    double r = roughness->get_double(0);
    const OfAttr* model = lobe_material::find(object, "diffuse_brdf");
    // Runs on the stored roughness, before the square root, and only for model 1; with the model
    // attribute missing, the value goes straight to the root.
    if (model && model->get_long(0) == 1) r = PbrOrenNayar<0, 1>::lambertian_mixture_equivalent_roughness(r, 0.6);
    // Cancels the squaring in configure, so the old look is kept: for model 0 a stored 0.25
    // becomes 0.5, which shades as 0.25 again.
    roughness->set_double(std::sqrt(r));
}

void register_iridescent_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_iridescent_material_class(app, classes, get_iridescent_material_class_text());
}

void register_iridescent_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Iridescent)", table, &icon);
    // With no class made, the slots stay unassigned.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
