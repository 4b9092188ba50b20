/*
 * Shades hair fibres by adding up to four lobes to a material: a reflection, a transmission, a
 * second reflection and glints tinted by the second reflection. Registration builds the class from
 * its definition text and then points the callback slots at the functions here. refresh copies the
 * object's attributes into the per-object data; configure reads that data at a shaded point,
 * evaluates the inputs and fills the config. Outside shading, attribute changes keep the read-only
 * flags and the transparency hint in step with the colours and gains.
 */
#include "physical_material_builtin/material_hair.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_hair.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_material.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialHair, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialHairCallbacks_ Callbacks;

namespace {
// One table for the whole process, made on first use. It has to outlive registration, since the
// class is given this very object.
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // Declared before s_icon, which is built from pointers into these rasters; both are static, so
    // the pointers stay valid.
    static GuiPluginIconRasters s_rasters(160, 110, 70, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

// The unique_ptr gives up ownership at once, so the caller receives a raw pointer that it has to
// dispose of.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialHair>().release(); }

void OdaPhysicalMaterialHair::refresh(OfObject& object)
{
    using namespace lobe_material;
    // The common block is read first. Each colour or scalar below then fills a pair: the plain
    // value, which configure compares with -100, and the source, which it evaluates at the shaded
    // point.
    OdaPhysicalMaterialCommon::refresh(object);
    read_long(object, "reference_normal", m_reference_normal);
    read_color(object, "primary_albedo", m_primary_albedo, m_primary_albedo_source);
    read_scalar(object, "primary_gain", m_primary_gain, m_primary_gain_source);
    read_scalar(object, "primary_shift", m_primary_shift, m_primary_shift_source);
    read_scalar(object, "primary_length", m_primary_length, m_primary_length_source);
    read_color(object, "transmission_albedo", m_transmission_albedo, m_transmission_albedo_source);
    read_scalar(object, "transmission_gain", m_transmission_gain, m_transmission_gain_source);
    read_scalar(object, "transmission_shift", m_transmission_shift, m_transmission_shift_source);
    read_scalar(object, "transmission_length", m_transmission_length, m_transmission_length_source);
    read_scalar(object, "transmission_width", m_transmission_width, m_transmission_width_source);
    read_color(object, "secondary_albedo", m_secondary_albedo, m_secondary_albedo_source);
    read_scalar(object, "secondary_gain", m_secondary_gain, m_secondary_gain_source);
    read_scalar(object, "secondary_shift", m_secondary_shift, m_secondary_shift_source);
    read_scalar(object, "secondary_length", m_secondary_length, m_secondary_length_source);
    read_color(object, "glints_albedo", m_glints_albedo, m_glints_albedo_source);
    read_scalar(object, "glints_gain", m_glints_gain, m_glints_gain_source);
    read_scalar(object, "glints_spacing", m_glints_spacing, m_glints_spacing_source);
    read_scalar(object, "glints_width", m_glints_width, m_glints_width_source);
}

void update_hair_transparency_hint(OfObject& object, const OfAttr* albedo, const OfAttr* gain, ModuleObject* given)
{
    // Either pointer may be null or of another module type; the cast then gives null and no hint
    // is touched.
    ModulePhysicalMaterial* module = dynamic_cast<ModulePhysicalMaterial*>(given ? given : object.get_module());
    if (!module) return;
    float t = 0.0f;
    if (albedo && gain) {
        const RUzuzVec3<double> c = albedo->get_vec3d();
        // A shading-dependent input has no single value to read, so it counts as 1. With a fixed
        // albedo of (0.2, 0.5, 0.1) and a gain of 0.8, m is 0.5 and t is 0.4; a gain of 3 gives
        // 1.5, stored as an amount of 1.
        const double m = albedo->is_shading_dependent() ? 1.0 : std::max(c.x, std::max(c.y, c.z));
        const double g = gain->is_shading_dependent() ? 1.0 : gain->get_double(0);
        t = static_cast<float>(g * m);
    }
    if (t > 0.0f) {
        module->set_transparency_hint(TRANSPARENCY_HINT_TRANSPARENT);
        module->set_transparency_amount(std::min(t, 1.0f));
    } else {
        module->set_transparency_hint(TRANSPARENCY_HINT_OPAQUE);
        module->set_transparency_amount(0.0f);
    }
}

void Callbacks::module_constructor(OfObject& object, ModuleObject* module)
{
    // The object holds no module while it is being made: the hint goes to the new one.
    update_hair_transparency_hint(object, lobe_material::find(object, "transmission_albedo"),
                                  lobe_material::find(object, "transmission_gain"), module);
}

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// Pi divided by 180, to turn degrees into radians.
constexpr float s_degree = 0.017453292f;
// The value of an attribute that derives its angle from the primary lobe.
constexpr double s_derived = -100.0;

using lobe_material::scratch_new;

// A NaN (a texture may give one) takes the lower bound, so that no lobe
// sees it.
float clamp_angle(const float& x, const float& lo, const float& hi)
{
    // Written as a negated comparison because any ordered comparison with a NaN is false; testing
    // x < lo instead would let the NaN through to the last line.
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}
// The sign flips along with the unit: a shift of 10 degrees becomes about -0.175 radians, and 60
// is first clamped to 45 and becomes about -0.785.
float shift_rule(const float& s) { return clamp_angle(s, -45.0f, 45.0f) * -s_degree; }
// The lower bound of 1 degree keeps lengths and widths above zero: an input of 0 gives about
// 0.0175 radians.
float length_rule(const float& l) { return clamp_angle(l, 1.0f, 45.0f) * s_degree; }
// Unlike a length, a spacing may be exactly 0.
float spacing_rule(const float& s) { return clamp_angle(s, 0.0f, 45.0f) * s_degree; }

bool is_non_zero(const VecF& c)
{
    // Absolute values are compared, so a negative channel also counts as a colour; black within
    // the epsilon means no lobe.
    const float e = RUzuz<float>::s_epsilon;
    return std::fabs(c.x) > e || std::fabs(c.y) > e || std::fabs(c.z) > e;
}
using lobe_material::clamp01;
} // namespace

void Callbacks::configure(OfObject&, const CtxEval& eval, CtxShader& shader, const PbrRecursionData&,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialHair* oda = dynamic_cast<const OdaPhysicalMaterialHair*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    // Everything used below is checked before the config is touched, so an early return here
    // leaves it as it came.
    if (!oda || !fragment || !fragment->get_intersection() || !fragment->get_ray() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    CtxSample& sample = fragment->get_shading_sample(eval);
    const GeometryDifferential* differential = &hit.get_differentials(eval);

    const Vec normal = sample.get_normal();
    const Vec fibre = sample.get_dpdv();
    const Vec geometric_normal = sample.get_geometric_normal();
    const Vec position = sample.get_geometric_position();
    const Vec front = sample.get_eye_front_geometric_position();
    const Vec back = sample.get_eye_back_geometric_position();
    const RUzuzMatrix3x3<double>& frame = sample.get_frame();
    // The first column of the shading frame.
    const Vec tangent(frame(0, 0), frame(1, 0), frame(2, 0));
    // The ray travels towards the surface, while the lobes take the direction back to the viewer.
    const Vec wo = -fragment->get_ray()->get_direction();

    // Set before the returns further down, so the opacity holds even when no lobe can be made.
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));

    // Evaluated even if the primary colour is black, because the transmission and second
    // reflection may derive their angles from these two.
    const float alpha_r = shift_rule(luminance(oda->m_primary_shift_source, eval, shader));
    const float beta_r = length_rule(luminance(oda->m_primary_length_source, eval, shader));

    // All the lobes below keep using this one block, so it is configured before any of them
    // receives it. Without scratch room for it no lobe is added.
    PbrHairData* data = scratch_new<PbrHairData>(shader);
    if (!data) return;
    data->configure(normal, fibre, wo, differential);

    const VecF c_r = radiance(rgb(evaluate(oda->m_primary_albedo_source, eval, shader)) *
                              luminance(oda->m_primary_gain_source, eval, shader));
    if (is_non_zero(c_r)) {
        // When scratch memory runs out only this lobe is dropped; the ones after it are still
        // tried.
        if (PbrHairR* lobe = scratch_new<PbrHairR>(shader)) {
            config.m_material->add_bxdf(lobe, config.m_weight);
            lobe->configure(position, geometric_normal, front, normal, tangent, c_r, true, alpha_r, beta_r, 0, data);
        }
    }

    const VecF c_tt = radiance(rgb(evaluate(oda->m_transmission_albedo_source, eval, shader)) *
                               luminance(oda->m_transmission_gain_source, eval, shader));
    if (is_non_zero(c_tt)) {
        // The plain attribute value is tested, not the evaluated source, since shift_rule would
        // clamp -100 to -45 degrees. A primary shift of 10 degrees has alpha_r at about -0.175, so
        // the derived angle is about 0.087, the same as an explicit shift of -5 degrees.
        const float alpha_tt = oda->m_transmission_shift == s_derived
                                   ? alpha_r * -0.5f
                                   : shift_rule(luminance(oda->m_transmission_shift_source, eval, shader));
        // Half the primary length, not clamped again: 8 degrees gives 4, and the minimum of 1
        // gives 0.5, below what an explicit length can reach.
        const float beta_tt = oda->m_transmission_length == s_derived
                                  ? beta_r * 0.5f
                                  : length_rule(luminance(oda->m_transmission_length_source, eval, shader));
        const float width_tt = length_rule(luminance(oda->m_transmission_width_source, eval, shader));
        if (PbrHairTT* lobe = scratch_new<PbrHairTT>(shader)) {
            config.m_material->add_bxdf(lobe, config.m_weight);
            // This lobe takes the eye-back position as its origin; the other three take the
            // eye-front one.
            lobe->configure(position, geometric_normal, back, normal, tangent, c_tt, true, alpha_tt, beta_tt, width_tt,
                            data);
        }
    }
    // Stands outside the lobe's branch, so a black transmission still sets it, to full opacity. A
    // c_tt of (0.3, 0, 1.5) gives (0.7, 1, 0); without clamping the last channel would be -0.5.
    set_config_transmission_opacity(config, VecF(1.0f, 1.0f, 1.0f) -
                                                VecF(clamp01(c_tt.x), clamp01(c_tt.y), clamp01(c_tt.z)));

    const VecF c_trt = radiance(rgb(evaluate(oda->m_secondary_albedo_source, eval, shader)) *
                                luminance(oda->m_secondary_gain_source, eval, shader));
    // Leaving here skips the glints too, as their colour is a multiple of c_trt.
    if (!is_non_zero(c_trt)) return;
    // Minus one and a half times the primary angle: a primary shift of 10 degrees acts like an
    // explicit shift of -15.
    const float alpha_trt = oda->m_secondary_shift == s_derived
                                ? alpha_r * -3.0f * 0.5f
                                : shift_rule(luminance(oda->m_secondary_shift_source, eval, shader));
    // Twice the primary length, again not clamped: 8 degrees gives 16, and 45 gives 90.
    const float beta_trt = oda->m_secondary_length == s_derived
                               ? beta_r * 2.0f
                               : length_rule(luminance(oda->m_secondary_length_source, eval, shader));
    if (PbrHairR* lobe = scratch_new<PbrHairR>(shader)) {
        config.m_material->add_bxdf(lobe, config.m_weight);
        // The same lobe type as the primary reflection, told apart by the 2 where that one passes
        // 0.
        lobe->configure(position, geometric_normal, front, normal, tangent, c_trt, true, alpha_trt, beta_trt, 2, data);
    }

    const VecF glints = rgb(evaluate(oda->m_glints_albedo_source, eval, shader));
    // c_trt already holds the secondary gain, so lowering that gain dims the glints as well.
    // Before the radiance call, a c_trt of 0.5, a glints colour of 0.4 and a gain of 2 give 0.4.
    const VecF c_g = radiance(VecF(c_trt.x * glints.x, c_trt.y * glints.y, c_trt.z * glints.z) *
                              luminance(oda->m_glints_gain_source, eval, shader));
    if (!is_non_zero(c_g)) return;
    const float width_g = length_rule(luminance(oda->m_glints_width_source, eval, shader));
    // The marker -100 is handed on as it is, without clamping or conversion to radians;
    // spacing_rule would turn it into 0 and the lobe could not tell it from a real spacing.
    const float spacing = oda->m_glints_spacing == s_derived
                              ? static_cast<float>(s_derived)
                              : spacing_rule(luminance(oda->m_glints_spacing_source, eval, shader));
    if (PbrHairGlints* lobe = scratch_new<PbrHairGlints>(shader)) {
        config.m_material->add_bxdf(lobe, config.m_weight);
        // Takes the second reflection's shift and length, whether derived or explicit.
        lobe->configure(position, geometric_normal, front, normal, tangent, c_g, true, alpha_trt, beta_trt, width_g,
                        spacing, data);
    }
}

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    auto lock_while_black = [&](std::initializer_list<const char*> names) {
        // The flag is written in both directions, so a colour that stops being black unlocks the
        // names again. Names the object does not have are skipped.
        const bool black = lobe_material::is_black(attr.get_vec3d());
        for (const char* other : names)
            if (OfAttr* a = object.attribute_exists(CoreString(other))) a->set_read_only(black);
    };
    if (name == "primary_albedo") {
        lock_while_black({"primary_gain"});
    } else if (name == "transmission_albedo") {
        lock_while_black({"transmission_gain", "transmission_shift", "transmission_length", "transmission_width"});
        // The changed attribute is passed directly and only its partner is looked up; the gain
        // branch does the reverse.
        update_hair_transparency_hint(object, &attr, lobe_material::find(object, "transmission_gain"));
    } else if (name == "transmission_gain") {
        update_hair_transparency_hint(object, lobe_material::find(object, "transmission_albedo"), &attr);
    } else if (name == "secondary_albedo") {
        // The glints are listed too because configure multiplies their colour by this lobe's.
        lock_while_black({"secondary_gain", "secondary_shift", "secondary_length", "glints_gain", "glints_spacing",
                          "glints_width"});
    } else if (name == "glints_albedo") {
        lock_while_black({"glints_gain", "glints_spacing", "glints_width"});
    } else if (name == "opacity") {
        invalidate_transparency_hint(object, attr);
    }
}

void register_hair_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_hair_material_class(app, classes, get_hair_material_class_text());
}

void register_hair_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Hair)", table, &icon);
    // A refused text leaves the slots unassigned.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.module_constructor = &Callbacks::module_constructor;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
}
