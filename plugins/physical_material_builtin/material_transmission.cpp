/*
 * Turns the attributes of a transmission material into a single refraction lobe per shading
 * sample. The refresh step copies the attributes and their shading inputs into the per-object
 * data, and configure later evaluates those inputs for the sample, picks the side, and adds either
 * a specular or a microfacet lobe to the material. Separately, the attribute callbacks lock the
 * controls that have no effect under the current values and keep the transparency hint current.
 * Registration ties these functions to the class by filling the slots of one shared callback
 * table.
 */
#include "physical_material_builtin/material_transmission.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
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

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialTransmission, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialTransmissionCallbacks_ Callbacks;

namespace {
// The table is built on first use and lives until the program ends, so the pointer to it held by
// the registered class stays valid.
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // The icon is made from pointers into the rasters, so the rasters are static as well and come
    // first.
    static GuiPluginIconRasters s_rasters(140, 190, 230, GuiPluginIconMark::FRAME);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}

// The material flag that takes the fragment's side rather than the
// sample's as the facing one.
constexpr uint64_t s_facing_fragment_flag = uint64_t(1) << 7;
} // namespace

// Ownership passes to the caller through the raw pointer.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialTransmission>().release(); }

// The base class part is read first; it fills the common block, from which configure takes the
// normal input and the opacity.
void OdaPhysicalMaterialTransmission::refresh(OfObject& object)
{
    using namespace lobe_material;
    OdaPhysicalMaterialCommon::refresh(object);
    read_long(object, "btdf", m_btdf);
    read_color(object, "color", m_color, m_color_source);
    read_scalar(object, "gain", m_gain, m_gain_source);
    read_color(object, "exit_color", m_exit_color, m_exit_color_source);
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
    update_transparency_hint(object, lobe_material::find(object, "color"), lobe_material::find(object, "gain"),
                             module);
}

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

using lobe_material::scratch_new;
using lobe_material::clamp01;
} // namespace

// The order matters in several places: the normal input before the side is applied, the side
// before eta, and eta before the reflectance and the table lookup. Each early return after the
// opacities are set leaves the material without a lobe from here, but never with a null one.
void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialTransmission* oda =
        dynamic_cast<const OdaPhysicalMaterialTransmission*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    if (!oda || !fragment || !fragment->get_intersection() || !fragment->get_ray() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    CtxSample& sample = fragment->get_shading_sample(eval);
    const GeometryDifferential* differential = &hit.get_differentials(eval);
    const RUzuzRay& ray = *fragment->get_ray();
    const Vec wo = -ray.get_direction();

    const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(object.get_module());
    // Without a module of the expected type the flag counts as unset and the sample's own side is
    // used.
    const bool by_fragment = module && (module->get_flags() & s_facing_fragment_flag) != 0;
    const bool facing = by_fragment ? sample.is_facing_fragment() : sample.is_facing();

    // Has to come before config.m_normal is copied, so that the copy, the tangent and the
    // reflectance below use the normal this call leaves in config.
    apply_normal_input(config, hit.get_world_matrix(), oda->m_common, eval, shader);
    Vec normal = config.m_normal;
    Vec geometric_normal = sample.get_geometric_normal();
    Vec origin;
    // Both normals and the start position switch together, so the lobe gets a consistent frame for
    // the side being viewed. config.m_normal itself is left unflipped.
    if (facing) {
        origin = sample.get_eye_back_geometric_position();
    } else {
        normal = -normal;
        geometric_normal = -geometric_normal;
        origin = sample.get_eye_front_geometric_position();
    }

    // Kept beyond the colour evaluation because the anisotropy direction below can take its frame
    // from this output.
    TextureOutput color_output;
    const VecF color = radiance(rgb(evaluate(oda->m_color_source, eval, shader, color_output)) *
                                luminance(oda->m_gain_source, eval, shader));
    const VecF exit = radiance(rgb(evaluate(oda->m_exit_color_source, eval, shader)));
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));

    const float alpha = compute_roughness_alpha(luminance(oda->m_roughness_source, eval, shader),
                                                recursion.get_min_roughness());
    // From the front an index of 1.5 is used as it stands; from the back it becomes 1 / 1.5, about
    // 0.667, since the ray then goes from the medium to the outside.
    double eta = luminance(oda->m_index_of_refraction_source, eval, shader);
    // A shadow ray through the back keeps eta: it has not entered the
    // medium it is leaving.
    if (!facing && ray.get_type() != RUzuzRay::TYPE_SHADOW) eta = 1.0 / eta;

    Vec tangent = config.m_tangent;
    const float anisotropy = luminance(oda->m_anisotropy_source, eval, shader);
    // Computed even without anisotropy, because the choice of lobe and the isotropic distributions
    // need the pair's glossy test and mean.
    const MaterialRoughness pair = compute_roughness_pair(alpha, anisotropy, oda->m_anisotropy_mode);
    // At zero anisotropy the direction and rotation inputs are not evaluated at all, and the
    // tangent stays the one from config.
    if (anisotropy != 0.0f) {
        TextureOutput direction_output, rotation_output;
        const TextureOutput none;
        const RUzuzVec4<float> d = evaluate(oda->m_anisotropy_direction_source, eval, shader, direction_output);
        const double rotation =
            ShaderHelpers::luminance(evaluate(oda->m_anisotropy_rotation_source, eval, shader, rotation_output));
        compute_anisotropy_direction(shader, eval, oda->m_anisotropy_space, direction_output, rotation_output, none,
                                     none, color_output, Vec(d.x, d.y, d.z), tangent);
        // The turn is made about the side-adjusted normal; a rotation this close to zero would
        // leave the tangent as it is, so the work is skipped.
        if (std::fabs(rotation) > 1e-8)
            tangent = rotate_about_normal(tangent, normal, compute_anisotropy_rotation_angle(rotation));
    }

    // White with zero density stands for no absorption, and it is what the lobe gets when the test
    // below fails.
    VecF transmittance(1.0f, 1.0f, 1.0f);
    float density = 0.0f;
    // This test uses the fragment's side whatever the module flag says, so it can differ from the
    // side chosen for the normals.
    if (sample.is_facing_fragment()) {
        density = luminance(oda->m_transmittance_density_source, eval, shader);
        const VecF t = rgb(evaluate(oda->m_transmittance_color_source, eval, shader));
        // Each channel is held to the range 0 to 1, so a texture outside it cannot make the medium
        // amplify light.
        transmittance = VecF(clamp01(t.x), clamp01(t.y), clamp01(t.z));
    }

    const double reflectance = PbrFresnelHelpers::compute_dielectric_reflectance(wo, config.m_normal, eta);
    // Only the part that is not reflected passes through, and the opacity is what remains: a
    // colour of 0.8 with a reflectance of 0.04 transmits 0.768, which gives an opacity of 0.232.
    const VecF transmitted = color * static_cast<float>(1.0 - reflectance);
    set_config_transmission_opacity(config, VecF(1.0f, 1.0f, 1.0f) - transmitted);

    const Vec position = sample.get_geometric_position();
    // Too smooth for a microfacet lobe, so a specular one is used. It takes config's own tangent,
    // as the rotated one only matters to an anisotropic distribution.
    if (!pair.is_glossy()) {
        PbrRefractTpl<1>* lobe = scratch_new<PbrRefractTpl<1>>(shader);
        // Checked before add_bxdf, so a failed scratch allocation leaves the material without this
        // lobe instead of handing it a null pointer.
        if (!lobe) return;
        config.m_material->add_bxdf(lobe, config.m_weight);
        lobe->configure(position, geometric_normal, origin, normal, config.m_tangent, color, true, eta, differential,
                        sample.get_dndu(), sample.get_dndv(), exit, transmittance, density);
        return;
    }

    int32_t btdf = oda->m_btdf;
    if (btdf != 0 && btdf != 1) {
        // Logged once: at every sample the log would drown the render.
        if (!oda->m_invalid_btdf_logged.exchange(true, std::memory_order_relaxed))
            CORE_LOG_ERROR("Invalid BTDF mode in the transmission material.");
        // Continues as GGX, so the object still renders after the error.
        btdf = 0;
    }
    const bool anisotropic = pair.is_anisotropic();
    PbrMicrofacetDistribution* distribution = nullptr;
    const PbrBxdfLut* lut = nullptr;
    if (btdf == 1) {
        // The table is chosen with eta as adjusted for the side, so the two faces of one surface
        // can use different tables.
        lut = PbrBuiltinLutHelpers::get_refract_beckmann_lut(eta);
        if (anisotropic) {
            PbrAnisotropicBeckmann* d = scratch_new<PbrAnisotropicBeckmann>(shader);
            // A failed allocation skips the setup, and the null then reaches the single check
            // after the selection.
            if (d) d->configure(pair.m_u, pair.m_v);
            distribution = d;
        } else {
            PbrBeckmann* d = scratch_new<PbrBeckmann>(shader);
            if (d) d->configure(pair.m_mean);
            distribution = d;
        }
    } else {
        lut = PbrBuiltinLutHelpers::get_refract_ggx_lut(eta);
        if (anisotropic) {
            PbrAnisotropicGgx* d = scratch_new<PbrAnisotropicGgx>(shader);
            if (d) d->configure(pair.m_u, pair.m_v);
            distribution = d;
        } else {
            PbrGgx* d = scratch_new<PbrGgx>(shader);
            if (d) d->configure(pair.m_mean);
            distribution = d;
        }
    }
    // Tested before the lobe is allocated and added, since the lobe would otherwise be configured
    // with no distribution.
    if (!distribution) return;
    PbrMicrofacetRefractTpl<0>* lobe = scratch_new<PbrMicrofacetRefractTpl<0>>(shader);
    if (!lobe) return;
    config.m_material->add_bxdf(lobe, config.m_weight);
    lobe->configure(position, geometric_normal, origin, normal, tangent, color, true, eta, distribution, differential,
                    sample.get_dndu(), sample.get_dndv(), exit, transmittance, density);

    const double strength = module ? module->get_energy_normalisation_strength() : 0.0;
    // Written as a negated comparison so that a NaN strength also ends here. The lobe is already
    // complete at this point and simply stays without normalisation.
    if (!(strength > 0.0) || !lut) return;
    PbrBsdfNormalisation* normalisation = scratch_new<PbrBsdfNormalisation>(shader);
    if (!normalisation) return;
    normalisation->m_strength = strength;
    // The table is read at the cosine between the viewing direction and the side-adjusted normal.
    // It is indexed by one roughness, so an anisotropic lobe uses the mean of its pair.
    normalisation->configure(Vec(0.0, 0.0, 0.0), lut->get_albedo(normal.dot(wo), pair.m_mean, eta, 0.0));
    // Attached last, once the normalisation is fully configured.
    lobe->m_normalisation = normalisation;
}

namespace {
const OfAttr* find(const OfObject& object, const char* name) { return lobe_material::find(object, name); }
using lobe_material::long_of;
using lobe_material::is_plain_zero;
} // namespace

// Passing on_attribute_change along is what makes the rules cascade: locking one attribute can
// lock those that depend on it.
void Callbacks::change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only)
{
    ::change_attribute_read_only(object, attr, read_only, &Callbacks::on_attribute_change);
}

void Callbacks::change_attribute_read_only(OfObject& object, const char* name, const bool& read_only)
{
    ::change_attribute_read_only(object, name, read_only, &Callbacks::on_attribute_change);
}

// The rules chain through the toggles. A plain black colour locks the gain; the gain's own rule
// then sees itself locked and locks the exit colour, index and roughness; the roughness rule locks
// the distribution and the anisotropy, and the anisotropy rule locks its space, direction and
// rotation.
void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    auto set = [&object](const char* other, const bool& read_only) {
        Callbacks::change_attribute_read_only(object, other, read_only);
    };
    auto color_follows = [&](const bool& off) {
        // Being locked counts the same as having no effect, which is how a lock set by the other
        // of colour and gain carries on to the dependents.
        const bool c = off || attr.is_read_only();
        set("exit_color", c);
        set("index_of_refraction", c);
        set("roughness", c);
        update_transparency_hint(object, find(object, "color"), find(object, "gain"));
    };
    if (name == "color") {
        // A black value counts only when nothing drives it per sample; with a texture attached the
        // stored black says nothing about the result.
        const bool b = lobe_material::is_black(attr.get_vec3d()) && !attr.is_shading_dependent();
        set("gain", b);
        color_follows(b);
    } else if (name == "gain") {
        const bool b = is_plain_zero(&attr);
        set("color", b);
        color_follows(b);
    } else if (name == "opacity") {
        update_transparency_hint(object, find(object, "color"), find(object, "gain"));
    } else if (name == "roughness") {
        // Zero roughness locks these two only in anisotropy mode 1. With roughness 0 in mode 0
        // they stay editable, as the anisotropy can still matter there.
        const bool b = attr.is_read_only() || (is_plain_zero(&attr) && long_of(object, "anisotropy_mode") == 1);
        set("btdf", b);
        set("anisotropy", b);
    } else if (name == "anisotropy") {
        const bool b = attr.is_read_only() || is_plain_zero(&attr);
        set("anisotropy_space", b);
        set("anisotropy_direction", b);
        set("anisotropy_rotation", b);
    } else if (name == "anisotropy_mode") {
        // The counterpart of the roughness rule, for the case where the mode is edited after the
        // roughness; a missing roughness attribute counts as non-zero.
        const OfAttr* roughness = find(object, "roughness");
        const bool b = attr.get_long(0) == 1 && roughness && roughness->get_double(0) == 0.0;
        set("anisotropy", b);
        set("btdf", b);
    }
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    upgrade_automatic_sidedness(object, version, 0.91);
    if (0.92 - version.get_value() > CoreVersion::epsilon) {
        if (OfAttr* mode = object.attribute_exists(CoreString("anisotropy_mode"))) mode->set_long(1);
        const OfAttr* roughness = find(object, "roughness");
        // The flags are set directly, without running the rules, to match what those would give
        // for mode 1 at zero roughness.
        if (roughness && roughness->get_double(0) == 0.0) {
            if (OfAttr* anisotropy = object.attribute_exists(CoreString("anisotropy"))) anisotropy->set_read_only(true);
            if (OfAttr* btdf = object.attribute_exists(CoreString("btdf"))) btdf->set_read_only(true);
        }
    }
}

void register_transmission_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_transmission_material_class(app, classes, get_transmission_material_class_text());
}

void register_transmission_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Transmission)", table, &icon);
    // A null class means the text was refused; the table is then left unfilled.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    // The class was given the table itself, not a copy of these entries, so filling the slots
    // after it was added still takes effect.
    slots.create_oda = &Callbacks::create_oda;
    slots.module_constructor = &Callbacks::module_constructor;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
