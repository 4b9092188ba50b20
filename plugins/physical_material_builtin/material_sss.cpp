/*
 * Implements the subsurface material: it reads attributes into an evaluation record, turns that
 * record into lobes while shading, and keeps the attribute editor and older files consistent.
 * OdaPhysicalMaterialSss::refresh stores each value next to its shading source, and
 * Callbacks::configure evaluates those sources per sample. Configure then adds one scatter lobe
 * built from a kernel, a radius and a colour, or a plain Lambert lobe deeper in a path. The
 * attribute callbacks write preset values and pass read-only flags from one attribute to the next.
 * Registration fills one static callback table, so it has to run before any of these functions can
 * be reached through the class.
 */
#include "physical_material_builtin/material_sss.h"

#include <cmath>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_kernel.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_presets.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_material.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialSss, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialSssCallbacks_ Callbacks;

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// One table serves the whole process. Registration takes a reference to it and writes the slots in
// place, so it needs static lifetime, and registering a second text writes the same slots again.
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // The icon is built from pointers obtained from the rasters, so the rasters are static too and
    // are declared first.
    static GuiPluginIconRasters s_rasters(220, 140, 130, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}

VecF to_float(const Vec& v) { return VecF(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)); }
} // namespace

// Ownership passes to the caller through release(); nothing here keeps a pointer to the new
// object.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialSss>().release(); }

// The base refresh fills the common block (opacity and normal input) that configure reads beside
// the fields below. Colours and scalars are read together with a source, because configure
// evaluates the source per sample, not the stored number. If "sss_group" does not exist,
// m_sss_group keeps its earlier value.
void OdaPhysicalMaterialSss::refresh(OfObject& object)
{
    using namespace lobe_material;
    OdaPhysicalMaterialCommon::refresh(object);
    read_long(object, "subsurface_diffusion", m_subsurface_diffusion);
    read_long(object, "subsurface_preset", m_subsurface_preset);
    read_color(object, "color", m_color, m_color_source);
    read_scalar(object, "gain", m_gain, m_gain_source);
    read_long(object, "mfp_mode", m_mfp_mode);
    read_color(object, "radius", m_radius, m_radius_source);
    read_scalar(object, "radius_scale", m_radius_scale, m_radius_scale_source);
    if (const OfAttr* attr = find(object, "sss_group")) m_sss_group = attr->get_string(0);
}

// Works per channel. In mode 0 a mean free path of 1.0 with a ratio of 0.5 gives a radius of 2.0,
// while mode 1 or 2 returns the 1.0 unchanged. The ratio depends on the preset's own colour, not
// on the object's current one.
RUzuzVec3<double> subsurface_preset_radius(const SubsurfacePreset& row, const int32_t& mfp_mode)
{
    if (mfp_mode == 3) return row.m_diffuse_mean_free_path;
    if (mfp_mode != 0) return row.m_mean_free_path;
    const VecF ratio = PbrSssScatter::mean_free_path_to_profile_scale_ratio(1, to_float(row.m_color));
    return Vec(row.m_mean_free_path.x / ratio.x, row.m_mean_free_path.y / ratio.y, row.m_mean_free_path.z / ratio.z);
}

PbrSssScatter* new_sss_scatter_lobes(CoreScratchpadMemory& scratchpad, const unsigned int& count)
{
    // A count of zero shares the null result of a full scratchpad; add_sss_scatter_lobe accepts
    // null, so callers can pass the result straight on.
    if (count == 0) return nullptr;
    return new_scratchpad_objects<PbrSssScatter>(scratchpad, count);
}

// The factor is written before the allocation, so it is set even when null comes back. Unknown
// values take the default branch and leave the radius unscaled. The Gaussian and cubic factors are
// tied to the constants in on_deserialize_object: 1/7 and 1/10.5 cancel them for older files, so a
// change here needs one there.
const PbrKernel2DRadial* new_sss_kernel(CoreScratchpadMemory& scratchpad, const int32_t& diffusion, float& factor)
{
    switch (diffusion) {
    case 1:
        factor = 7.0f;
        return new_scratchpad_objects<PbrKernelGaussian>(scratchpad);
    case 2:
        factor = 10.5f;
        return new_scratchpad_objects<PbrKernelCubic>(scratchpad);
    default:
        factor = 1.0f;
        return new_scratchpad_objects<PbrKernelEmpirical>(scratchpad);
    }
}

PbrSssScatter* add_sss_scatter_lobe(PbrSssScatter* lobe, PbrMaterialConfig& config, const float& weight,
                                    const PbrKernel2DRadial* kernel, const RUzuzVec3<float>& radius,
                                    const SssScatterPlace& place, const RUzuzVec3<float>& color,
                                    PbrSss::NormalCallback callback, void* callback_data)
{
    // All three pointers are tested before the material is touched, so a failure adds nothing.
    // This lets callers pass in allocation results unchecked.
    if (!lobe || !kernel || !config.m_material) return nullptr;
    config.m_material->add_bxdf(lobe, config.m_weight * weight);
    lobe->configure(kernel, radius, place.position, place.geometric_normal, place.eye, place.normal, place.tangent,
                    color, true, callback, callback_data);
    return lobe;
}

// The order of the steps matters: opacity comes before the black test, the normal before the place
// is copied, and the path test before any kernel is allocated. Each early return leaves the
// configuration with what was set up to then.
void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialSss* oda = dynamic_cast<const OdaPhysicalMaterialSss*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    // The cast gives null when the evaluation data belongs to another material type, and then no
    // lobe is added.
    if (!oda || !fragment || !fragment->get_intersection() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    CtxSample& sample = fragment->get_shading_sample(eval);
    // A sample that is not facing leaves here, before the opacity is written as well.
    if (!sample.is_facing()) return;

    const VecF color =
        radiance(rgb(evaluate(oda->m_color_source, eval, shader)) * luminance(oda->m_gain_source, eval, shader));
    // Opacity is set ahead of the black test, so a black material still gets its opacity although
    // it adds no lobe.
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));
    const float e = RUzuz<float>::s_epsilon;
    // One channel above epsilon is enough to go on, as with (0, 0, 0.2). The absolute value lets
    // negative channels count, and the negated form also stops a colour whose channels are all
    // NaN, since comparisons with NaN are false.
    if (!(std::fabs(color.x) > e || std::fabs(color.y) > e || std::fabs(color.z) > e)) return;

    const ShadingInput& normal_input = oda->m_common.m_normal_input_source;
    const bool textured_normal = normal_input.m_texture != nullptr;
    // Must run before the place below is built, because that copies the configuration's normal and
    // tangent by value.
    if (textured_normal) {
        TextureOutput output;
        const RUzuzVec4<float> n = evaluate(normal_input, eval, shader, output);
        apply_textured_normal(config, hit.get_world_matrix(), Vec(n.x, n.y, n.z),
                              static_cast<float>(oda->m_common.m_normal_input));
    }
    const SssScatterPlace place = {sample.get_fragment_sample().get_geometric_position(), sample.get_geometric_normal(),
                                   sample.get_eye_front_smoothed_position(), config.m_normal, config.m_tangent};

    // With a nonzero path counter a Lambert lobe of the same colour replaces the scatter lobe, so
    // neither radius nor kernel is evaluated. The return stands outside the allocation test: a
    // full scratchpad yields no lobe, not a scatter lobe.
    if (recursion.get_path_counter(0) != 0) {
        const GeometryDifferential& differential = hit.get_differentials(eval);
        if (PbrLambert<1>* lobe = new_scratchpad_objects<PbrLambert<1>>(*shader.m_scratchpad)) {
            config.m_material->add_bxdf(lobe, config.m_weight);
            lobe->configure(place.position, place.geometric_normal, &differential, place.eye, place.normal,
                            place.tangent, color, true);
        }
        return;
    }

    // A radius of (1, 0.5, 0.25) with scale 0.01 becomes (0.01, 0.005, 0.0025). Each channel is
    // then divided by the ratio for the mode and the shaded colour, and the kernel factor comes
    // last: at a ratio of 1 a Gaussian ends with (0.07, 0.035, 0.0175).
    VecF radius = rgb(evaluate(oda->m_radius_source, eval, shader)) * luminance(oda->m_radius_scale_source, eval, shader);
    const VecF ratio = PbrSssScatter::mean_free_path_to_profile_scale_ratio(oda->m_mfp_mode, color);
    radius = VecF(radius.x / ratio.x, radius.y / ratio.y, radius.z / ratio.z);
    float factor = 1.0f;
    const PbrKernel2DRadial* kernel = new_sss_kernel(*shader.m_scratchpad, oda->m_subsurface_diffusion, factor);
    if (!kernel) return;
    // The normal callback and its module data go together: both are given for a textured normal,
    // and both are null otherwise.
    add_sss_scatter_lobe(new_sss_scatter_lobes(*shader.m_scratchpad, 1), config, 1.0f, kernel, radius * factor, place,
                         color, textured_normal ? &evaluate_normal : nullptr,
                         textured_normal ? object.get_module_data() : nullptr);
}

namespace {
const OfAttr* find_attr(const OfObject& object, const char* name) { return lobe_material::find(object, name); }

using lobe_material::is_read_only;
// A colour (all channels at most 1e-8) or a scalar (exactly 0) that is
// plainly zero: not textured, not driven by a variable.
bool zero_color(const OfObject& object, const char* name)
{
    // A missing attribute counts as not zero, so it never locks another one.
    const OfAttr* attr = find_attr(object, name);
    return attr && lobe_material::is_black(attr->get_vec3d()) && !attr->is_shading_dependent();
}
bool zero_scalar(const OfObject& object, const char* name)
{
    const OfAttr* attr = find_attr(object, name);
    return attr && attr->get_double(0) == 0.0 && !attr->is_shading_dependent();
}
// The row the object's "subsurface_preset" selects; null for none and for
// values the table has no row for.
const SubsurfacePreset* selected_preset(const OfObject& object)
{
    const OfAttr* attr = find_attr(object, "subsurface_preset");
    return attr ? get_subsurface_preset(attr->get_long(0)) : nullptr;
}
// One zero among the four factors makes either the colour or the radius vanish. The mean free path
// mode then has no effect, which is why on_attribute_change locks "mfp_mode" on this result.
bool any_zero(const OfObject& object)
{
    return zero_color(object, "color") || zero_scalar(object, "gain") || zero_color(object, "radius") ||
           zero_scalar(object, "radius_scale");
}
void set_value(OfObject& object, const char* name, const Vec& value)
{
    // Attributes the object lacks are skipped silently, here and in the two setters below.
    if (OfAttr* attr = object.attribute_exists(CoreString(name))) attr->set_vec3d(value);
}
void set_value(OfObject& object, const char* name, const double& value)
{
    if (OfAttr* attr = object.attribute_exists(CoreString(name))) attr->set_double(value);
}
void set_long(OfObject& object, const char* name, const int32_t& value)
{
    if (OfAttr* attr = object.attribute_exists(CoreString(name))) attr->set_long(value);
}
} // namespace

// The global function is called with its scope written out because this member hides it by name.
// Passing on_attribute_change along is what lets a flag change spread to further attributes.
void Callbacks::change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only)
{
    ::change_attribute_read_only(object, attr, read_only, &Callbacks::on_attribute_change);
}

void Callbacks::change_attribute_read_only(OfObject& object, const char* name, const bool& read_only)
{
    ::change_attribute_read_only(object, name, read_only, &Callbacks::on_attribute_change);
}

// Runs for edits and, through the set helper, for read-only changes too, so one edit can travel: a
// zero gain locks "color", whose own rules then look at "radius" and "radius_scale". Rules run
// only when a flag really changes, which lets the mutual locks settle.
void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int&)
{
    const CoreString& name = attr.get_name();
    auto set = [&object](const char* other, const bool& read_only) {
        Callbacks::change_attribute_read_only(object, other, read_only);
    };
    if (name == "subsurface_preset") {
        const SubsurfacePreset* row = get_subsurface_preset(attr.get_long(0));
        // Without a row, or with a nonzero object state, no values are written and the dirtiness
        // is cleared. The read-only rules after this block still run in both cases.
        if (!row || object.get_state() != 0) {
            dirtiness = 0;
        } else {
            const OfAttr* mode = find_attr(object, "mfp_mode");
            set_value(object, "color", row->m_color);
            set_value(object, "gain", 1.0);
            set_long(object, "subsurface_diffusion", 0);
            // The radius depends on the mean free path mode in force, with 0 assumed if that
            // attribute is missing. The "mfp_mode" branch repeats this calculation when the mode
            // changes while a preset is selected.
            set_value(object, "radius", subsurface_preset_radius(*row, mode ? mode->get_long(0) : 0));
            set_value(object, "radius_scale", 0.01);
        }
        // Leaving a preset gives the colour and the gain back as well.
        set("color", row || zero_scalar(object, "gain"));
        set("gain", row || zero_color(object, "color"));
    } else if (name == "mfp_mode") {
        if (const SubsurfacePreset* row = selected_preset(object))
            if (object.get_state() == 0) set_value(object, "radius", subsurface_preset_radius(*row, attr.get_long(0)));
    } else if (name == "color" || name == "gain") {
        const bool is_color = name == "color";
        // Colour and gain are multiplied, so a zero in one makes the other pointless and locks it.
        // The edited attribute itself is never locked here, so the user can leave zero again.
        if (is_color)
            set("gain", selected_preset(object) || zero_color(object, "color"));
        else
            set("color", selected_preset(object) || zero_scalar(object, "gain"));
        // Reads the flags just updated above, so it has to follow them. A lock on either factor,
        // from a preset or from a zero, carries over to the radius and its scale.
        const bool t = is_read_only(object, "gain") || is_read_only(object, "color");
        set("radius", t || zero_scalar(object, "radius_scale"));
        set("radius_scale", t || zero_color(object, "radius"));
        set("mfp_mode", any_zero(object));
    } else if (name == "radius") {
        // Radius and scale mirror each other: a zero in one locks the other and the diffusion
        // choice, since their product is zero whatever the kernel.
        const bool t = is_read_only(object, "color") || is_read_only(object, "gain") || zero_color(object, "radius");
        set("radius_scale", t);
        set("subsurface_diffusion", t || is_read_only(object, "radius"));
        set("mfp_mode", any_zero(object));
    } else if (name == "radius_scale") {
        const bool t =
            is_read_only(object, "color") || is_read_only(object, "gain") || zero_scalar(object, "radius_scale");
        set("radius", t);
        set("subsurface_diffusion", t || is_read_only(object, "radius_scale"));
        set("mfp_mode", any_zero(object));
    } else if (name == "normal_input") {
        resync_normal_module_data(object.get_module_data(), &attr);
    } else if (name == "opacity") {
        invalidate_transparency_hint(object, attr);
    } else if (name == "sss_group") {
        update_sss_group_id(object, "sss_group");
    }
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    // Attributes are looked up once and the kernel is read before any step, so both scale
    // corrections below use the same kernel value.
    OfAttr* diffusion = object.attribute_exists(CoreString("subsurface_diffusion"));
    OfAttr* scale = object.attribute_exists(CoreString("radius_scale"));
    const int32_t kernel = diffusion ? diffusion->get_long(0) : 0;
    // The epsilon keeps a file saved at exactly 0.91 out of this step. Steps add up for older
    // files: a 0.90 Gaussian scale of 1 becomes 2.1056 here and about 0.3008 after the 0.93 step
    // multiplies it by 1/7.
    if (0.91 - version.get_value() > CoreVersion::epsilon) {
        set_long(object, "mfp_mode", 0);
        if (scale && kernel == 1) scale->set_double(scale->get_double(0) * 2.105567714247477);
    }
    upgrade_automatic_sidedness(object, version, 0.92);
    if (0.93 - version.get_value() > CoreVersion::epsilon) {
        set_long(object, "subsurface_preset", 0);
        if (scale) scale->set_double(scale->get_double(0) * (kernel == 2 ? 0.09523809523809523 : 0.14285714285714285));
    }
}

void register_sss_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_sss_material_class(app, classes, get_sss_material_class_text());
}

void register_sss_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Sss)", table, &icon);
    // A refused text leaves the slots as they were.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
    // Creates the data that configure hands to evaluate_normal and that on_attribute_change
    // resyncs; the destroy slot below is its counterpart.
    slots.create_module_data = [](const OfObject& object) { return create_normal_module_data(object, "normal_input"); };
    slots.destroy_module_data = &destroy_normal_module_data;
    // Sets the group id when a module is constructed; later edits of "sss_group" go through
    // on_attribute_change.
    slots.module_constructor = [](OfObject& object, ModuleObject* module) {
        update_sss_group_id(object, "sss_group", module);
    };
    install_sss_group_tag_candidates(*cls, "sss_group");
}
