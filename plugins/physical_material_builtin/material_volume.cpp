/*
 * Describes a participating medium by its extinction, scattering and emission, and turns these
 * into opacity and colour over the thickness of a hit. Three optical modes choose which two
 * coefficients the user edits; the attribute rules derive the other two, so the shading code can
 * read just the pair its mode needs. Shading scales the coefficients by the density, then applies
 * exponential falloff along the thickness. The phase input lives in separate module data, which is
 * bound again when its attribute changes. The layers are registered with the class and looked up
 * later by the same names.
 */
#include "physical_material_builtin/material_volume.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_frame.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/ctx_eval.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_of/of_app.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialVolume, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialVolumeCallbacks_ Callbacks;

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// One table for the whole program, made on first use; the registered class refers to it, so it
// must not be a temporary.
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // Static and declared before the icon, which is built from pointers into these rasters.
    static GuiPluginIconRasters s_rasters(130, 140, 160, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}

// Registration, the layer list and the module data all look the layers up through these two names,
// so they are kept in one place.
const char* const s_density_layer = "pbr_volume_density";
const char* const s_attenuation_layer = "pbr_volume_attenuation";

VecF mul(const VecF& a, const VecF& b) { return VecF(a.x * b.x, a.y * b.y, a.z * b.z); }
// A NaN fails the comparison and comes back as 1.
float min1(const float& v) { return v < 1.0f ? v : 1.0f; }

// The margin keeps a file saved at exactly the threshold version from counting as older through
// rounding.
bool older_than(const CoreVersion& version, const double& threshold)
{
    return threshold - version.get_value() > CoreVersion::epsilon;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialVolume>().release(); }

// Most inputs are kept as a value together with its shading input, since they can vary per sample.
void OdaPhysicalMaterialVolume::refresh(OfObject& object)
{
    using namespace lobe_material;
    OdaPhysicalMaterialCommon::refresh(object);
    read_bool(object, "energy_conservation", m_energy_conservation);
    read_long(object, "optical_mode", m_optical_mode);
    read_color(object, "absorption", m_absorption, m_absorption_source);
    read_color(object, "scattering", m_scattering, m_scattering_source);
    read_color(object, "attenuation", m_attenuation, m_attenuation_source);
    read_color(object, "albedo", m_albedo, m_albedo_source);
    read_color(object, "emission", m_emission, m_emission_source);
    read_scalar(object, "density_multiplier", m_density_multiplier, m_density_multiplier_source);
    read_scalar(object, "forward_scattering", m_forward_scattering, m_forward_scattering_source);
    // Read as a plain number with no shading input; if the attribute is missing the member keeps
    // its earlier value.
    if (const OfAttr* attr = find(object, "sampling_optimization")) m_sampling_optimization = attr->get_double(0);
}

// ---- Numeric functions ---------------------------------------------------------------------------

VecF Callbacks::transmittance(const CtxTransmittance::Sample& sample, const double& t)
{
    // Continues from a stored sample: its transmittance is multiplied by the falloff over the
    // distance beyond its depth. With depth 2, t 3, extinction 0.5 and stored transmittance 0.8
    // the result is 0.8 * exp(-0.5), about 0.485. The cap at 1 keeps a t in front of the sample
    // from raising the stored value.
    const float d = -static_cast<float>(t - sample.depth);
    return VecF(min1(fast_exp(d * sample.extinction.x)) * sample.transmittance.x,
                min1(fast_exp(d * sample.extinction.y)) * sample.transmittance.y,
                min1(fast_exp(d * sample.extinction.z)) * sample.transmittance.z);
}

// Beer's law per channel: a sigma of 0.5 over a length of 2 gives exp(-1), about 0.368. The cap
// keeps the result at or below 1 even where the approximate exponential or a negative sigma would
// exceed it.
VecF Callbacks::transmittance_delta(const VecF& sigma, const float& length)
{
    return VecF(min1(fast_exp(-length * sigma.x)), min1(fast_exp(-length * sigma.y)),
                min1(fast_exp(-length * sigma.z)));
}

float Callbacks::transmittance_delta(const float& sigma, const float& length) { return min1(fast_exp(-(sigma * length))); }

VecF Callbacks::value_delta(const VecF& sigma, const VecF& transmittance, const float& fallback)
{
    return VecF(value_delta(sigma.x, transmittance.x, fallback), value_delta(sigma.y, transmittance.y, fallback),
                value_delta(sigma.z, transmittance.z, fallback));
}

// The integral of exp(-sigma * x) over the segment whose transmittance is given. For sigma 0.5 and
// transmittance 0.368 it is 0.632 / 0.5, about 1.264. Near zero sigma the quotient would become 0
// / 0, so the caller supplies the limit, which is the segment length.
float Callbacks::value_delta(const float& sigma, const float& transmittance, const float& fallback)
{
    return sigma > RUzuz<float>::s_epsilon ? (1.0f - transmittance) / sigma : fallback;
}

// Finds the largest channel that is still below 1; channels at 1 or more are passed over. For
// (1.0, 0.4, 0.7) h starts at 1, y replaces it, then z beats y, giving index 2. Ties keep the
// earlier channel, and index 0 is returned when no channel is below 1.
unsigned int Callbacks::highest_mean_index(const VecF& v)
{
    float h = min1(v.x);
    unsigned int index = 0;
    const float rest[2] = {v.y, v.z};
    for (unsigned int i = 0; i < 2; ++i)
        if (rest[i] < 1.0f && (h == 1.0f || rest[i] > h)) {
            h = rest[i];
            index = i + 1;
        }
    return index;
}

float Callbacks::highest_mean(const VecF& v)
{
    // Index 0 may also mean that no channel was below 1, so x is capped here and the result is
    // then 1. The other two are only chosen when below 1 and need no cap.
    const unsigned int i = highest_mean_index(v);
    return i == 0 ? min1(v.x) : (i == 1 ? v.y : v.z);
}

// The mirror image: the smallest channel above zero. For (0, 0.5, 0.2) l starts at 0, y replaces
// it and z then undercuts y, giving index 2. Index 0 is returned when no channel is positive.
unsigned int Callbacks::lowest_mean_index(const VecF& v)
{
    float l = v.x > 0.0f ? v.x : 0.0f;
    unsigned int index = 0;
    const float rest[2] = {v.y, v.z};
    for (unsigned int i = 0; i < 2; ++i)
        if (rest[i] > 0.0f && (l == 0.0f || rest[i] < l)) {
            l = rest[i];
            index = i + 1;
        }
    return index;
}

float Callbacks::lowest_mean(const VecF& v)
{
    const unsigned int i = lowest_mean_index(v);
    // Index 0 can stand for a vector without a positive channel, so a negative x is raised to 0
    // and the caller may get 0, which it must not divide by.
    return i == 0 ? (v.x > 0.0f ? v.x : 0.0f) : (i == 1 ? v.y : v.z);
}

// ---- Coefficients and shading --------------------------------------------------------------------

void Callbacks::evaluate_volume_coefficients(const CtxEval& eval, CtxShader& shader,
                                             const OdaPhysicalMaterialVolume& oda, VecF& extinction,
                                             VecF& scattering)
{
    using namespace lobe_material;
    // Each mode reads the two coefficients that are edited in it and works out the pair shading
    // needs, extinction and scattering.
    switch (oda.m_optical_mode) {
    case 0:
        // Scattering is evaluated once and reused in the sum, extinction being absorption plus
        // scattering.
        scattering = rgb(evaluate(oda.m_scattering_source, eval, shader));
        extinction = scattering + rgb(evaluate(oda.m_absorption_source, eval, shader));
        break;
    case 1:
        extinction = rgb(evaluate(oda.m_attenuation_source, eval, shader));
        scattering = rgb(evaluate(oda.m_scattering_source, eval, shader));
        break;
    default:
        extinction = rgb(evaluate(oda.m_attenuation_source, eval, shader));
        // Albedo is the scattered share of the extinction, so extinction has to be known first: an
        // attenuation of 2 with an albedo of 0.75 scatters 1.5.
        scattering = mul(rgb(evaluate(oda.m_albedo_source, eval, shader)), extinction);
        break;
    }
}

// Gives the same extinction as the full evaluation but leaves out inputs that only affect
// scattering. Only mode 0 needs a sum; the others read the attenuation directly, so the two
// functions must be changed together.
void Callbacks::evaluate_volume_extinction(const CtxEval& eval, CtxShader& shader,
                                           const OdaPhysicalMaterialVolume& oda, VecF& extinction)
{
    using namespace lobe_material;
    if (oda.m_optical_mode == 0)
        extinction = rgb(evaluate(oda.m_scattering_source, eval, shader)) +
                     rgb(evaluate(oda.m_absorption_source, eval, shader));
    else
        extinction = rgb(evaluate(oda.m_attenuation_source, eval, shader));
}

namespace {
// The medium of the fragment's hit: null without a hit of positive
// thickness and density.
const GeometryIntersection* medium_hit(const CtxShader& shader)
{
    const CtxFragment* fragment = shader.m_fragment;
    const GeometryIntersection* hit = fragment ? fragment->get_intersection() : nullptr;
    // The negated comparisons also turn away NaN, so callers can use thickness and density as
    // positive numbers.
    if (!hit || !(hit->get_medium_thickness() > 0.0f) || !(hit->get_medium_density() > 0.0f)) return nullptr;
    return hit;
}
} // namespace

void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData&,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    // A group of deferred hits is handled as a whole elsewhere, and the single-hit path below is
    // not run for it.
    if (shader.m_fragment)
        if (const GeometryDeferredShadingGroup* group = shader.m_fragment->get_deferred_shading_group()) {
            configure_volume_group(object, eval, shader, *group, config);
            return;
        }
    const OdaPhysicalMaterialVolume* oda = dynamic_cast<const OdaPhysicalMaterialVolume*>(eval.get_oda());
    if (!config.m_material) return;
    const GeometryIntersection* hit = medium_hit(shader);
    if (!oda || !hit) {
        // Without a medium the sample is made fully see-through instead of keeping whatever
        // opacity config held.
        set_config_opacity(config, VecF(0.0f, 0.0f, 0.0f));
        return;
    }
    const float thickness = hit->get_medium_thickness();
    VecF extinction;
    evaluate_volume_extinction(eval, shader, *oda, extinction);
    // The multiplier and the hit's own density form a single factor, applied to extinction and
    // emission alike. Scaling must come before the transmittance, which depends on it
    // exponentially and not in proportion.
    const float f = luminance(oda->m_density_multiplier_source, eval, shader) * hit->get_medium_density();
    extinction = extinction * f;
    const VecF emission = rgb(evaluate(oda->m_emission_source, eval, shader)) * f;
    const VecF t = transmittance_delta(extinction, thickness);
    add_config_emission(config, emission);
    // Opacity is what the medium holds back: extinction 0.5 over thickness 2 leaves 0.368, so the
    // opacity is 0.632.
    set_config_opacity(config, VecF(1.0f - t.x, 1.0f - t.y, 1.0f - t.z));
}

void Callbacks::shade_basic(OfObject&, const CtxEval& eval, CtxShader& shader, VecF* color, VecF* opacity,
                            CoreBasicArray<float>)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialVolume* oda = dynamic_cast<const OdaPhysicalMaterialVolume*>(eval.get_oda());
    const GeometryIntersection* hit = medium_hit(shader);
    // Returns without writing, so color and opacity keep what the caller put there.
    if (!oda || !hit) return;
    const float thickness = hit->get_medium_thickness();
    VecF extinction, scattering;
    // A caller that wants only opacity passes a null color and is spared the scattering and
    // emission inputs.
    if (color)
        evaluate_volume_coefficients(eval, shader, *oda, extinction, scattering);
    else
        evaluate_volume_extinction(eval, shader, *oda, extinction);
    const float f = luminance(oda->m_density_multiplier_source, eval, shader) * hit->get_medium_density();
    extinction = extinction * f;
    const VecF t = transmittance_delta(extinction, thickness);
    if (opacity) *opacity = VecF(1.0f - t.x, 1.0f - t.y, 1.0f - t.z);
    if (!color) return;
    // Emission and scattering act as one source term per unit of length, scaled by the same
    // density factor as the extinction.
    const VecF c = (rgb(evaluate(oda->m_emission_source, eval, shader)) + scattering) * f;
    // Integrates the source over the thickness while the medium dims it. With source 1, extinction
    // 0.5 and thickness 2 each channel gives about 1.264; with no extinction the integral is just
    // the thickness, 2, and the division by zero is avoided.
    const float e = RUzuz<float>::s_epsilon;
    *color = VecF(c.x * (extinction.x > e ? (1.0f - t.x) / extinction.x : thickness),
                  c.y * (extinction.y > e ? (1.0f - t.y) / extinction.y : thickness),
                  c.z * (extinction.z > e ? (1.0f - t.z) / extinction.z : thickness));
}

// ---- Class, module and module data ---------------------------------------------------------------

void Callbacks::init_class(OfClass& cls)
{
    // The channel manager belongs to the application, so it is reached by going up from the class
    // through its factory.
    OfChannelManager& channels = cls.get_factory().get_objects().get_application().get_channel_manager();
    CoreVector<CoreString> density;
    density.add("d");
    CoreVector<CoreString> rgb;
    rgb.add("red");
    rgb.add("green");
    rgb.add("blue");
    channels.add_factory_layer(s_density_layer, density, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                               OfChannelManager::FILTERING_MODE_USE_AA_FILTER, OfChannelManager::VISUAL_HINT_MODE_COLOR,
                               "Density of the volume", '_', 2, 2, false);
    channels.add_factory_layer(s_attenuation_layer, rgb, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                               OfChannelManager::FILTERING_MODE_USE_AA_FILTER, OfChannelManager::VISUAL_HINT_MODE_COLOR,
                               "Attenuation coefficient of the volume", '_', 2, 2, false);
}

// A negative index means that the layer is not known to the channel manager, and it is left out of
// the list.
void Callbacks::get_aovs(OfObject& object, CoreVector<short>& layers)
{
    const OfChannelManager& channels = object.get_channel_manager();
    const short density = channels.get_layer_index(s_density_layer);
    const short attenuation = channels.get_layer_index(s_attenuation_layer);
    if (density >= 0) layers.add(density);
    if (attenuation >= 0) layers.add(attenuation);
}

namespace {
// The evaluator hands back the user pointer it was given at binding, which must therefore be a
// live VolumeModuleData. The fourth channel is dropped.
void evaluate_forward_scattering(void* user, const CtxEval& eval, CtxShader& shader, float out[3])
{
    const RUzuzVec4<float> value =
        lobe_material::evaluate(static_cast<const VolumeModuleData*>(user)->m_forward_scattering_input, eval, shader);
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
}

// Binds the evaluator (to attr when given) and reads its input again.
void resync_forward_scattering(VolumeModuleData& data, const OfAttr* attr)
{
    if (attr) data.m_forward_scattering.set_attribute(attr);
    else data.m_forward_scattering.resync_attribute();
    // The old input and callback are cleared before anything can return, so losing the attribute
    // does not leave the evaluator calling into a stale input.
    data.m_forward_scattering_input = ShadingInput();
    data.m_forward_scattering.set_callback(nullptr, nullptr);
    const OfAttr* bound = data.m_forward_scattering.get_attribute();
    if (!bound) return;
    read_scalar_input(*bound, data.m_forward_scattering_input);
    // The evaluator keeps the address of the data, so the data must not be moved or copied once
    // bound.
    data.m_forward_scattering.set_callback(&evaluate_forward_scattering, &data);
}
} // namespace

// The block is made on the heap and keeps its address for the sake of the callback bound below. It
// goes out as a raw pointer, to be given back to destroy_module_data.
void* Callbacks::create_module_data(const OfObject& object)
{
    auto data = std::make_unique<VolumeModuleData>();
    const OfChannelManager& channels = object.get_channel_manager();
    data->m_density_layer = channels.get_layer_index(s_density_layer);
    data->m_attenuation_layer = channels.get_layer_index(s_attenuation_layer);
    resync_forward_scattering(*data, object.attribute_exists(CoreString("forward_scattering")));
    return data.release();
}

bool Callbacks::destroy_module_data(const OfObject&, void* data)
{
    // The type must match the one created, as deleting through void would not run the destructor.
    // The pointer is freed on return, and null is harmless.
    std::unique_ptr<VolumeModuleData> owned(static_cast<VolumeModuleData*>(data));
    return true;
}

// The transparency state is set once here, and the attribute rules do not touch it; how much the
// medium lets through depends on thickness and density, known only per hit.
void Callbacks::module_constructor(OfObject&, ModuleObject* module)
{
    ModulePhysicalMaterial* material = dynamic_cast<ModulePhysicalMaterial*>(module);
    if (!material) return;
    material->set_transparency_hint(ModulePhysicalMaterial::TRANSPARENCY_UNKNOWN);
    material->set_transparency_amount(1.0f);
    material->add_flags(ModulePhysicalMaterial::s_deferred_flag);
}

// ---- Attribute rules -----------------------------------------------------------------------------

void Callbacks::change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only)
{
    ::change_attribute_read_only(object, attr, read_only, &Callbacks::on_attribute_change);
}

// Unlike set_read_only below, this variant runs the attribute's rules after a change.
void Callbacks::change_attribute_read_only(OfObject& object, const char* name, const bool& read_only)
{
    ::change_attribute_read_only(object, name, read_only, &Callbacks::on_attribute_change);
}

namespace {
OfAttr* find_attr(OfObject& object, const char* name) { return object.attribute_exists(CoreString(name)); }

// A missing attribute counts as not locked.
bool is_read_only(OfObject& object, const char* name)
{
    const OfAttr* attr = find_attr(object, name);
    return attr && attr->is_read_only();
}
bool is_shading_dependent(OfObject& object, const char* name)
{
    const OfAttr* attr = find_attr(object, name);
    return attr && attr->is_shading_dependent();
}
// Sets the flag alone and runs no rules, which keeps the rules from calling each other when they
// lock several coefficients.
void set_read_only(OfObject& object, const char* name, const bool& read_only)
{
    if (OfAttr* attr = find_attr(object, name)) attr->set_read_only(read_only);
}
// A missing attribute reads as zero, so the conversions can go on without it.
Vec value_of(OfObject& object, const char* name)
{
    const OfAttr* attr = find_attr(object, name);
    return attr ? attr->get_vec3d() : Vec(0.0, 0.0, 0.0);
}
// A value with a channel that is not a finite number is not stored: the
// coefficients stay as they were rather than carrying inf or NaN.
void write(OfObject& object, const char* name, const Vec& value)
{
    // Tested as a whole: one bad channel rejects all three, so a stored vector never mixes old and
    // new values.
    if (!std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z)) return;
    if (OfAttr* attr = find_attr(object, name)) attr->set_vec3d(value);
}
// s / d per channel; 0 where the divisor is (nearly) zero.
double ratio(const double& s, const double& d) { return std::fabs(d) <= 1e-8 ? 0.0 : s / d; }
Vec ratio(const Vec& s, const Vec& d) { return Vec(ratio(s.x, d.x), ratio(s.y, d.y), ratio(s.z, d.z)); }
Vec product(const Vec& a, const Vec& b) { return Vec(a.x * b.x, a.y * b.y, a.z * b.z); }

// The conversions that keep absorption a, scattering s, attenuation t and
// albedo from the two coefficients the optical mode edits.
void convert(OfObject& object, const CoreString& name, const int32_t& mode)
{
    // All four are read before any is written, so each result comes from the values as they stood
    // at the edit.
    const Vec a = value_of(object, "absorption");
    const Vec s = value_of(object, "scattering");
    const Vec t = value_of(object, "attenuation");
    const Vec albedo = value_of(object, "albedo");
    // Only an edit to one of the two coefficients the mode exposes starts a conversion. The
    // derived ones match no case in the same mode, so storing them cannot set off another
    // conversion.
    const bool from_sum = (name == "absorption" && mode == 0) || (name == "scattering" && mode == 0);
    const bool from_attenuation = (name == "scattering" || name == "attenuation") && mode == 1;
    const bool from_albedo = (name == "attenuation" || name == "albedo") && mode == 2;
    if (from_sum) {
        // With absorption 0.5 and scattering 1.5 the attenuation becomes 2 and the albedo 1.5 / 2,
        // or 0.75.
        write(object, "attenuation", s + a);
        write(object, "albedo", ratio(s, s + a));
    } else if (from_attenuation) {
        // The same medium from the other side: attenuation 2 and scattering 1.5 give back
        // absorption 0.5 and albedo 0.75.
        write(object, "absorption", t - s);
        write(object, "albedo", ratio(s, t));
    } else if (from_albedo) {
        // Attenuation 2 with albedo 0.75 gives scattering 1.5, and the remaining 0.5 is
        // absorption.
        const Vec scattered = product(albedo, t);
        write(object, "absorption", t - scattered);
        write(object, "scattering", scattered);
    }
}
} // namespace

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int&)
{
    const CoreString& name = attr.get_name();
    if (name == "forward_scattering") {
        // The data may not exist at this point, and then there is nothing to rebind.
        if (VolumeModuleData* data = static_cast<VolumeModuleData*>(object.get_module_data()))
            resync_forward_scattering(*data, nullptr);
    } else if (name == "energy_conservation") {
        const bool e = attr.get_bool(0);
        // Goes through the rules so that the optical mode in turn locks or frees the four
        // coefficients; the attributes after it have no dependents and just get the flag.
        change_attribute_read_only(object, "optical_mode", !e);
        set_read_only(object, "emission", !e);
        set_read_only(object, "density_multiplier", !e);
        set_read_only(object, "forward_scattering", !e);
        set_read_only(object, "sampling_optimization", !e);
    } else if (name == "optical_mode") {
        // A locked mode means none of the coefficients may be edited, whichever mode is stored.
        if (attr.is_read_only()) {
            set_read_only(object, "absorption", true);
            set_read_only(object, "scattering", true);
            set_read_only(object, "attenuation", true);
            set_read_only(object, "albedo", true);
            return;
        }
        const int32_t m = attr.get_long(0);
        // Must be worked out before the flags below change, since it reads them. Textured
        // scattering or attenuation keeps the dirtiness; textured absorption or albedo does so
        // unless it is locked now and stays locked in the new mode. With constant values the
        // conversions have kept all four in step, so the switch can clear the dirtiness.
        const bool keep = is_shading_dependent(object, "scattering") || is_shading_dependent(object, "attenuation") ||
                          (is_shading_dependent(object, "absorption") && !(is_read_only(object, "absorption") && m != 0)) ||
                          (is_shading_dependent(object, "albedo") && !(is_read_only(object, "albedo") && m != 2));
        if (!keep) dirtiness = 0;
        // Each mode leaves two coefficients free: absorption and scattering in mode 0, scattering
        // and attenuation in mode 1, attenuation and albedo in mode 2.
        set_read_only(object, "absorption", m != 0);
        set_read_only(object, "scattering", m == 2);
        set_read_only(object, "attenuation", m == 0);
        set_read_only(object, "albedo", m != 2);
    } else if (name == "absorption" || name == "scattering" || name == "attenuation" || name == "albedo") {
        // Only a value set on this object itself is converted; otherwise the derived values would
        // be written over as local ones.
        if (!attr.is_local()) return;
        const OfAttr* mode = find_attr(object, "optical_mode");
        convert(object, name, mode ? mode->get_long(0) : 0);
    }
}

// ---- File upgrades -------------------------------------------------------------------------------

void Callbacks::on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group)
{
    // In files older than 0.92 the entry called absorption holds what is now the attenuation. It
    // pairs with optical mode 1, set after loading, which reads attenuation and scattering
    // directly.
    if (!older_than(version, 0.92)) return;
    static const CoreString s_old("absorption");
    static const CoreString s_new("attenuation");
    if (!group.get_entry(s_old)) return;
    // Beside an entry of the new name the rename would make two of one
    // name: the new one stands.
    if (!group.get_entry(s_new)) group.get_entry(s_old)->rename(s_new);
    // Has to go even when nothing was renamed, or the old number would be read into today's
    // absorption attribute, which has another meaning.
    group.remove_entry(s_old);
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    OfAttr* energy = find_attr(object, "energy_conservation");
    // Done before the hidden flag is taken from the value, so the control ends up visible in these
    // older files. It is hidden only where energy conservation is on.
    if (energy && older_than(version, 0.91)) energy->set_bool(false);
    if (energy) energy->set_hidden(energy->get_bool(0));
    if (older_than(version, 0.92))
        if (OfAttr* mode = find_attr(object, "optical_mode")) mode->set_long(1);
}

// ---- Registration --------------------------------------------------------------------------------

void register_volume_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_volume_material_class(app, classes, get_volume_material_class_text());
}

void register_volume_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    // Null when the text is refused; neither slots nor layers are then set up.
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Volume)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    // Called directly, as it needs the class that has just been created, and it registers the
    // layers before any object of the class looks them up.
    Callbacks::init_class(*cls);
    slots.module_constructor = &Callbacks::module_constructor;
    slots.create_module_data = &Callbacks::create_module_data;
    slots.destroy_module_data = &Callbacks::destroy_module_data;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
    slots.on_pre_deserialize_object = &Callbacks::on_pre_deserialize_object;
    slots.shade_basic = &Callbacks::shade_basic;
    slots.get_aovs = &Callbacks::get_aovs;
    slots.configure = &Callbacks::configure;
    slots.post_integrate = &Callbacks::post_integrate;
    slots.pre_deferred_shading_group = &Callbacks::pre_deferred_shading_group;
    slots.get_deferred_shading_data = &Callbacks::get_deferred_shading_data;
}
