/*
 * Builds the diffuse response of a surface at one shading sample and registers the class that
 * offers it. refresh copies the object's attributes into per-object data; configure takes that
 * data from the evaluation context, evaluates its shading inputs and adds up to two lobes, front
 * and back, to the config's material. Lobes, Fresnel term and normalisation live in the shader's
 * scratchpad, so every allocation is tested for null. Outside shading, attribute changes drive
 * read-only flags and old files are upgraded on load. Registration fills the slots that lead to
 * these callbacks.
 */
#include "physical_material_builtin/material_diffuse.h"

#include <memory>

#include <algorithm>
#include <cmath>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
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
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialDiffuse, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialDiffuseCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    // Built on the first call and shared by later ones, so registering again refills the same
    // table.
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // s_icon is built from pointers into s_rasters, so the rasters are declared first and both are
    // static.
    static GuiPluginIconRasters s_rasters(200, 170, 120, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

// Ownership leaves through the raw pointer: whoever receives the object must destroy it.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialDiffuse>().release(); }

void OdaPhysicalMaterialDiffuse::refresh(OfObject& object)
{
    using namespace lobe_material;
    // Fills the common block, from which configure later takes the opacity and the normal input.
    OdaPhysicalMaterialCommon::refresh(object);
    read_long(object, "energy_mode", m_energy_mode);
    read_long(object, "mode", m_mode);
    // Colours and scalars are read as a plain value plus a source. configure evaluates the source,
    // so a textured input varies over the surface, while the two modes above are plain integers.
    read_color(object, "front_color", m_front_color, m_front_color_source);
    read_scalar(object, "front_gain", m_front_gain, m_front_gain_source);
    read_scalar(object, "roughness", m_roughness, m_roughness_source);
    read_color(object, "back_color", m_back_color, m_back_color_source);
    read_scalar(object, "back_gain", m_back_gain, m_back_gain_source);
}

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

bool is_on(const VecF& c)
{
    // Magnitudes are compared, so one channel above epsilon is enough to turn the colour on.
    const float e = RUzuz<float>::s_epsilon;
    return std::fabs(c.x) > e || std::fabs(c.y) > e || std::fabs(c.z) > e;
}

// What every lobe of the sample is configured with.
struct DiffuseGeometry {
    // The two eye positions differ by side: eye_front goes to the front lobe, eye_back to the
    // translucent one. normal and tangent are copies of the config's, taken after the normal input
    // was applied.
    Vec position, geometric_normal, eye_front, eye_back, normal, tangent;
    const GeometryDifferential* differential;
};

// Makes a lobe in the scratchpad and adds it to the material; null (and
// nothing added) when the scratchpad cannot hold it.
template <class Lobe>
Lobe* add_lobe(CtxShader& shader, PbrMaterialConfig& config)
{
    // The lobe joins the material before it is configured, so a caller that gets a non-null lobe
    // must configure it at once.
    Lobe* lobe = new_scratchpad_objects<Lobe>(*shader.m_scratchpad);
    if (lobe) config.m_material->add_bxdf(lobe, config.m_weight);
    return lobe;
}

// V selects the Oren-Nayar variant; the second template argument is 1 for the front lobe and 0 for
// the back. made[0] and made[1] receive the lobes so that configure can attach the normalisation,
// and an entry stays null when its colour is off or the scratchpad is full.
template <int V>
void add_oren_nayar_lobes(CtxShader& shader, PbrMaterialConfig& config, const DiffuseGeometry& g, const VecF& front,
                          const VecF& back, const float& r, PbrBxdf* made[2])
{
    if (is_on(front))
        if (PbrOrenNayar<V, 1>* lobe = add_lobe<PbrOrenNayar<V, 1>>(shader, config)) {
            lobe->configure(g.position, g.geometric_normal, g.differential, g.eye_front, g.normal, g.tangent, front,
                            true, r);
            made[0] = lobe;
        }
    if (is_on(back))
        if (PbrOrenNayar<V, 0>* lobe = add_lobe<PbrOrenNayar<V, 0>>(shader, config)) {
            lobe->configure(g.position, g.geometric_normal, g.differential, g.eye_back, g.normal, g.tangent, back,
                            true, r);
            made[1] = lobe;
        }
}
} // namespace

void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData&,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialDiffuse* oda = dynamic_cast<const OdaPhysicalMaterialDiffuse*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    // Without per-object data, a hit or a material to fill, the config is left untouched.
    if (!oda || !fragment || !fragment->get_intersection() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    CtxSample& sample = fragment->get_shading_sample(eval);
    // A sample seen from behind adds no lobe and leaves the opacity unset as well.
    if (!sample.is_facing()) return;

    const float front_gain = luminance(oda->m_front_gain_source, eval, shader);
    const float back_gain = luminance(oda->m_back_gain_source, eval, shader);
    VecF front = rgb(evaluate(oda->m_front_color_source, eval, shader)) * front_gain;
    VecF back = rgb(evaluate(oda->m_back_color_source, eval, shader)) * back_gain;
    const float sum = front_gain + back_gain;
    // Gains 0.8 and 0.6 sum to 1.4, so white colours become about 0.57 and 0.43. A sum of 1 or
    // less is left alone, so low gains are not raised.
    if (oda->m_energy_mode == 1 && sum > 1.0f) {
        front = front / sum;
        back = back / sum;
    }
    // Held to non-negative finite values before the on tests, so a negative colour counts as off.
    front = radiance(front);
    back = radiance(back);
    const bool front_on = is_on(front);
    const bool back_on = is_on(back);
    // Set before the early return below, so a black surface still gets its opacity.
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));
    if (!front_on && !back_on) return;

    const GeometryDifferential& differential = hit.get_differentials(eval);
    // Must come before g is built, because g copies the normal and tangent out of config. It also
    // waits until some lobe is known to be needed.
    apply_normal_input(config, hit.get_world_matrix(), oda->m_common, eval, shader);
    const DiffuseGeometry g = {sample.get_fragment_sample().get_geometric_position(),
                               sample.get_geometric_normal(),
                               sample.get_eye_front_smoothed_position(),
                               sample.get_eye_back_smoothed_position(),
                               config.m_normal,
                               config.m_tangent,
                               &differential};
    const float roughness = luminance(oda->m_roughness_source, eval, shader);
    // The attribute is perceptual and the lobes take its square: 0.5 becomes 0.25.
    float r = roughness * roughness;

    if (oda->m_mode == 0) {
        PbrFresnelDiffuse* fresnel = new_scratchpad_objects<PbrFresnelDiffuse>(*shader.m_scratchpad);
        // Both Lambert lobes point to this one term. If the scratchpad is full they are still
        // added, with a null Fresnel.
        if (fresnel) fresnel->m_roughness = std::clamp(r, 0.0f, 1.0f);
        if (front_on)
            if (PbrLambert<1>* lobe = add_lobe<PbrLambert<1>>(shader, config)) {
                lobe->configure(g.position, g.geometric_normal, g.differential, g.eye_front, g.normal, g.tangent,
                                front, true);
                lobe->m_fresnel = fresnel;
            }
        if (back_on)
            if (PbrLambert<0>* lobe = add_lobe<PbrLambert<0>>(shader, config)) {
                lobe->configure(g.position, g.geometric_normal, g.differential, g.eye_back, g.normal, g.tangent,
                                back, true);
                lobe->m_fresnel = fresnel;
            }
        return;
    }

    // A square is never negative, so this catches NaN, which fails every comparison.
    if (!(r >= 0.0f)) r = 0.0f;
    PbrBxdf* made[2] = {nullptr, nullptr};
    int lut_id = PbrBuiltinLutHelpers::LUT_OREN_NAYAR_0;
    if (oda->m_mode == 1) {
        add_oren_nayar_lobes<1>(shader, config, g, front, back, r, made);
        lut_id = PbrBuiltinLutHelpers::LUT_OREN_NAYAR_1;
    } else if (oda->m_mode == 2) {
        add_oren_nayar_lobes<2>(shader, config, g, front, back, r, made);
        lut_id = PbrBuiltinLutHelpers::LUT_OREN_NAYAR_2;
    } else {
        add_oren_nayar_lobes<0>(shader, config, g, front, back, r, made);
    }
    const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(object.get_module());
    // Without a physical material module the strength is 0, and the lobes stay as they are.
    const double strength = module ? module->get_energy_normalisation_strength() : 0.0;
    const PbrBxdfLut* lut = PbrBuiltinLutHelpers::get_lut(lut_id);
    // The negated comparison also turns away a NaN strength.
    if (!(made[0] || made[1]) || !(strength > 0.0) || !lut) return;
    const RUzuzRay* ray = fragment->get_ray();
    // The ray runs towards the surface, so its direction is negated to get a positive cosine for a
    // facing normal; without a ray, normal incidence is assumed.
    const double cos = ray ? -ray->get_direction().dot(g.normal) : 1.0;
    PbrBrdfNormalisation* normalisation = new_scratchpad_objects<PbrBrdfNormalisation>(*shader.m_scratchpad);
    if (!normalisation) return;
    normalisation->m_strength = strength;
    // The albedo is looked up at the same cosine and squared roughness for both sides, which lets
    // one object serve the two lobes.
    normalisation->configure(lut->get_albedo(cos, static_cast<double>(r), 0.0, 0.0), Vec(1.0, 1.0, 1.0));
    for (PbrBxdf* lobe : made)
        if (lobe) lobe->m_normalisation = normalisation;
}

namespace {
// "front_gain" for "front_color" and the reverse, likewise for the back.
struct DiffuseSide {
    const char* color;
    const char* gain;
};
const DiffuseSide s_front = {"front_color", "front_gain"};
const DiffuseSide s_back = {"back_color", "back_gain"};

using lobe_material::is_read_only;
void set_read_only(OfObject& object, const char* name, const bool& read_only)
{
    // Sets the flag directly, without running the rules for the attribute as
    // change_attribute_read_only does, so on_attribute_change does not call itself through here.
    // An absent attribute is skipped.
    if (OfAttr* attr = object.attribute_exists(CoreString(name))) attr->set_read_only(read_only);
}
} // namespace

// The leading :: reaches the shared free function; the bare name would find this class's own
// overloads. The rules are passed along for the helper to run.
void Callbacks::change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only)
{
    ::change_attribute_read_only(object, attr, read_only, &Callbacks::on_attribute_change);
}

void Callbacks::change_attribute_read_only(OfObject& object, const char* name, const bool& read_only)
{
    ::change_attribute_read_only(object, name, read_only, &Callbacks::on_attribute_change);
}

// A front_gain of 0 locks front_color; if back_color or back_gain is already locked, roughness and
// mode are locked too. Raising the gain again unlocks all three.
void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    if (name == "opacity") {
        invalidate_transparency_hint(object, attr);
        return;
    }
    const DiffuseSide* side = nullptr;
    const DiffuseSide* other = nullptr;
    bool off = false;
    const char* governed = nullptr;
    if (name == s_front.color || name == s_back.color) {
        side = name == s_front.color ? &s_front : &s_back;
        // A shading-dependent attribute never counts as off, since its stored value does not tell
        // what the shading yields.
        off = lobe_material::is_black(attr.get_vec3d()) && !attr.is_shading_dependent();
        governed = side->gain;
    } else if (name == s_front.gain || name == s_back.gain) {
        side = name == s_front.gain ? &s_front : &s_back;
        off = attr.get_double(0) == 0.0 && !attr.is_shading_dependent();
        governed = side->color;
    } else {
        return;
    }
    other = side == &s_front ? &s_back : &s_front;
    set_read_only(object, governed, off);
    // An attribute that is itself read-only was locked by its partner, so its side is off even
    // when its own value is not zero.
    const bool this_off = off || attr.is_read_only();
    // The other side is judged by the flags left from its own earlier change, not by its values.
    const bool both_off = this_off && (is_read_only(object, other->color) || is_read_only(object, other->gain));
    set_read_only(object, "roughness", both_off);
    set_read_only(object, "mode", both_off);
}

double upgraded_oren_nayar_roughness(const int32_t& mode, const double& roughness)
{
    // The former Lambert mixture at 0.6 of an Oren-Nayar lobe of that
    // roughness squared.
    const double r2 = roughness * roughness;
    switch (mode) {
    case 1:
        return std::sqrt(PbrOrenNayar<1, 1>::lambertian_mixture_equivalent_roughness(r2, 0.6));
    case 2:
        return std::sqrt(PbrOrenNayar<2, 1>::lambertian_mixture_equivalent_roughness(r2, 0.6));
    // Mode 3 uses variant 0, as the last branch of configure does.
    case 3:
        return std::sqrt(PbrOrenNayar<0, 1>::lambertian_mixture_equivalent_roughness(r2, 0.6));
    default:
        return std::sqrt(r2);
    }
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    OfAttr* mode = object.attribute_exists(CoreString("mode"));
    OfAttr* roughness = object.attribute_exists(CoreString("roughness"));
    // The tolerance keeps a file written at exactly 0.91 from being taken for older through
    // rounding.
    if (0.91 - version.get_value() > CoreVersion::epsilon) {
        if (mode) mode->set_long(0);
        if (roughness) roughness->set_double(0.5);
    }
    upgrade_automatic_sidedness(object, version, 0.92);
    // Runs after the 0.91 step on purpose: that step has set the mode to 0, so such files keep
    // roughness 0.5 and are not converted here.
    if (0.93 - version.get_value() > CoreVersion::epsilon && mode && roughness && mode->get_long(0) != 0)
        roughness->set_double(upgraded_oren_nayar_roughness(mode->get_long(0), roughness->get_double(0)));
}

void register_diffuse_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_diffuse_material_class(app, classes, get_diffuse_material_class_text());
}

void register_diffuse_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Diffuse)", table, &icon);
    // A refused text leaves the slots unassigned.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
