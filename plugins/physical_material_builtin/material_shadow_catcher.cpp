/*
 * Registers the shadow catcher's callbacks in one static table and implements those that run
 * before integration. On loading, old attribute names are first renamed in the parsed group;
 * refresh copies the attributes into the per-object data, which configure reads at a hit. There it
 * picks one source of lobes (uniform sphere, underlying material or white Lambert) and raises
 * flags for the integrator, whose result the integration callbacks turn into opacity and caught
 * light. Those callbacks share the AOV names by index, and init_class must have declared the
 * layers before they are looked up.
 */
#include "physical_material_builtin/material_shadow_catcher.h"

#include <cmath>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_reference_support.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_configure_chain.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_app.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialShadowCatcher, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialShadowCatcherCallbacks_ Callbacks;

// The index is the contract: store_aovs writes by literal index (0 opacity, 1 diffuse, 10 specular
// with glossy, 14 volume), and s_aov_docs is read with the same index. Moving a name without its
// text and its write sends values to the wrong layer.
const char* const Callbacks::s_aov_names[s_aov_count] = {
    "pbr_catcher_opacity",
    "pbr_catcher_diffuse",
    "pbr_catcher_diffuse_transmission",
    "pbr_catcher_diffuse_reflection",
    "pbr_catcher_glossy",
    "pbr_catcher_glossy_transmission",
    "pbr_catcher_glossy_reflection",
    "pbr_catcher_specular",
    "pbr_catcher_specular_transmission",
    "pbr_catcher_specular_reflection",
    "pbr_catcher_spec-gloss",
    "pbr_catcher_spec-gloss_transmission",
    "pbr_catcher_spec-gloss_reflection",
    "pbr_catcher_subsurface",
    "pbr_catcher_volume",
};

const char* const Callbacks::s_aov_docs[s_aov_count] = {
    "Opacity (1.0 - occluded_color / unoccluded_color)",
    "Diffuse contribution (diffuse transmission + diffuse reflection)",
    "Diffuse transmission contribution",
    "Diffuse reflection contribution",
    "Glossy contribution (glossy transmission + glossy reflection)",
    "Glossy transmission contribution",
    "Glossy reflection contribution",
    "Specular contribution (specular transmission + specular reflection)",
    "Specular transmission contribution",
    "Specular reflection contribution",
    "Both specular and glossy contributions (specular/glossy transmission + specular/glossy reflection)",
    "Both specular and glossy transmission contributions (specular transmission + glossy transmission)",
    "Both specular and glossy reflection contributions (specular reflection + glossy reflection)",
    "Subsurface contribution",
    "Volume contribution",
};

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // The icon is built from pointers the rasters hand out, so the rasters are declared first:
    // they are constructed before the icon and destroyed after it.
    static GuiPluginIconRasters s_rasters(90, 90, 100, GuiPluginIconMark::FRAME);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}

// The key under which pre_integrate stores a catcher hit's recursion depth. The string is spelled
// out there again, so both must change together or configure no longer finds the mark.
const CoreString& hit_name()
{
    static const CoreString s_name("hit_shadow_catcher");
    return s_name;
}

bool older_than(const CoreVersion& version, const double& threshold)
{
    // The margin keeps a file of exactly the threshold version from counting as older when its
    // value lies a rounding error below it.
    return threshold - version.get_value() > CoreVersion::epsilon;
}

// Material flags of the catcher (their meaning is the integrator's).
constexpr uint16_t FLAG_8 = 8, FLAG_16 = 16, FLAG_32 = 32, FLAG_64 = 64;
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialShadowCatcher>().release(); }

void OdaPhysicalMaterialShadowCatcher::refresh(OfObject& object)
{
    using namespace lobe_material;
    OdaPhysicalMaterialCommon::refresh(object);
    read_color(object, "emission_color", m_emission_color, m_emission_color_source);
    read_long(object, "opacity_mode", m_opacity_mode);
    read_bool(object, "catch_illumination", m_catch_illumination);
    read_bool(object, "ignore_normal", m_ignore_normal);
    const OfAttr* underlying = find(object, "underlying_material");
    // Reset to null when the attribute is missing, so no pointer from an earlier refresh survives;
    // configure then falls through to the Lambert lobe unless ignore_normal is set.
    m_underlying_material = underlying ? underlying->get_object(0) : nullptr;
}

// ---- The uniform-sphere lobe ---------------------------------------------------------------------

bool PbrShadowCatcherBrdf::raw_sample(const RUzuzVec3<double>&, const CoreBasicArray<float>& samples,
                                      const PbrScatter*, PbrSample& sample) const
{
    // Missing samples count as 0, so an empty array gives the fixed direction (0, 1, 0).
    const double u1 = samples.get_count() > 0 ? samples[0] : 0.0;
    const double u2 = samples.get_count() > 1 ? samples[1] : 0.0;
    const double z = 1.0 - 2.0 * u1;
    // A height z uniform in [-1, 1] makes the direction uniform over the sphere, since bands of
    // equal height have equal area. For u1 = u2 = 0.25, z is 0.5, r is sqrt(0.75) or about 0.866,
    // and the direction is about (0.866, 0.5, 0). The fmax keeps rounding near the poles from
    // giving the root a negative argument.
    const double r = std::sqrt(std::fmax(0.0, 1.0 - z * z));
    const double phi = 6.283185307178 * u2;
    sample.m_ray.set_direction(Vec(r * std::sin(phi), z, r * std::cos(phi)));
    sample.m_max_distance = 1e308;
    sample.m_pdf = s_density;
    // Value over density is the lobe's colour in each direction. raw_evaluate must return this
    // same pair, or weighting lobe samples against light samples would be biased.
    sample.m_value = get_color() * s_density;
    return true;
}

bool PbrShadowCatcherBrdf::raw_evaluate(const RUzuzVec3<double>&, const PbrSample&, const PbrScatter*,
                                        PbrEval& eval) const
{
    eval.m_value = get_color() * s_density;
    eval.m_pdf = s_density;
    return true;
}

// ---- Configure -----------------------------------------------------------------------------------

void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialShadowCatcher* oda =
        dynamic_cast<const OdaPhysicalMaterialShadowCatcher*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    if (!oda || !fragment || !fragment->get_intersection() || !config.m_material) return;
    const GeometryIntersection& hit = *fragment->get_intersection();
    CtxSample& sample = fragment->get_shading_sample(eval);
    // A sample facing away gets no lobe, flag or opacity here, and post_integrate skips it by the
    // same test.
    if (!sample.is_facing()) return;
    PbrMaterial& material = *config.m_material;
    const VecF white(1.0f, 1.0f, 1.0f);

    // A catcher seen right behind a catcher hit adds nothing.
    if (const CoreVariant* parent = recursion.find_named_value(hit_name()))
        if (static_cast<uint32_t>(parent->to_long_long()) == shader.get_recursion_depth() - 1u) {
            // The mark holds the depth of an earlier catcher hit. A hit at depth 0 stores 0: at
            // depth 1 the test is 0 == 1 - 1 and the hit stays empty, while at depth 2 it is 0 ==
            // 1 and the catcher shades as usual, unless depth 1 left its own mark.
            material.add_flags(FLAG_32);
            set_config_opacity(config, white);
            return;
        }

    const ShadingInput& normal_input = oda->m_common.m_normal_input_source;
    // Has to run before the lobes are set up, because they are given config.m_normal and
    // config.m_tangent. With catch_illumination off the texture is not evaluated at all.
    if (oda->m_catch_illumination && normal_input.m_texture) {
        TextureOutput output;
        const RUzuzVec4<float> n = evaluate(normal_input, eval, shader, output);
        apply_textured_normal(config, hit.get_world_matrix(), Vec(n.x, n.y, n.z),
                              static_cast<float>(oda->m_common.m_normal_input));
    }
    const Vec& position = sample.get_geometric_position();
    const Vec& geometric_normal = sample.get_geometric_normal();
    const Vec& eye = sample.get_eye_front_smoothed_position();

    if (oda->m_ignore_normal) {
        // The lobe is placed in the shader's scratchpad and is not deleted here. If the allocation
        // yields null the material gets no lobe, but the flags and opacity below are still set.
        if (PbrShadowCatcherBrdf* lobe = new_scratchpad_objects<PbrShadowCatcherBrdf>(*shader.m_scratchpad)) {
            material.add_bxdf(lobe, config.m_weight);
            const VecF zero(0.0f, 0.0f, 0.0f);
            PbrSurface::configure_surface(*lobe, position, geometric_normal, eye, config.m_normal, config.m_tangent,
                                          white, 1.0f, 9, PBR_INTEGRATION_DOMAIN_BOTH, false, zero, zero, 0.0f);
        }
    } else if (oda->m_underlying_material) {
        // Not a physical material, or one leading back to this one: no lobe.
        const MaterialConfigureLink link(object);
        // The link above must stay in scope until configure_material_reference returns, since the
        // nested configure runs inside it and a chain coming back to this object is recognised
        // through it.
        if (const ModulePhysicalMaterial* module =
                resolve_material_reference(object, oda->m_underlying_material, "ShadowCatcher",
                                           "underlying_material", oda->m_cycle_reported, oda->m_budget_reported))
            configure_material_reference(*module, eval, shader, recursion, config);
    } else {
        const GeometryDifferential& differential = hit.get_differentials(eval);
        if (PbrLambert<1>* lobe = new_scratchpad_objects<PbrLambert<1>>(*shader.m_scratchpad)) {
            material.add_bxdf(lobe, config.m_weight);
            lobe->configure(position, geometric_normal, &differential, eye, config.m_normal, config.m_tangent, white,
                            true);
        }
    }
    material.add_flags(FLAG_64);
    // Comes after the branches so that white has the last word over an underlying material's
    // opacity. The integrator sees an opaque surface; the shadow's transparency is worked out
    // later, in post_integrate.
    set_config_opacity(config, white);
    material.add_flags(FLAG_8 | FLAG_16);
    if (oda->m_opacity_mode == 0) material.add_flags(FLAG_32);
}

// ---- Module, rules, depth limits and upgrades ----------------------------------------------------

namespace {
// The hint of the object's "opacity_mode" into module.
void apply_transparency(const OfObject& object, ModulePhysicalMaterial& module)
{
    const OfAttr* mode = lobe_material::find(object, "opacity_mode");
    // A missing attribute counts as mode 0. A mode outside 0 to 2 matches neither branch and keeps
    // the hint and amount the module already has, yet still gets the flag below.
    const int32_t m = mode ? mode->get_long(0) : 0;
    if (m == 0 || m == 2) {
        module.set_transparency_hint(ModulePhysicalMaterial::TRANSPARENCY_NONE);
        module.set_transparency_amount(0.0f);
    } else if (m == 1) {
        module.set_transparency_hint(ModulePhysicalMaterial::TRANSPARENCY_SHADOW_CATCHER);
        module.set_transparency_amount(1.0f);
    }
    module.add_flags(ModulePhysicalMaterial::s_black_hole_flag);
}
} // namespace

void Callbacks::update_transparency(OfObject& object)
{
    if (ModulePhysicalMaterial* module = dynamic_cast<ModulePhysicalMaterial*>(object.get_module()))
        apply_transparency(object, *module);
}

void Callbacks::module_constructor(OfObject& object, ModuleObject* module)
{
    // The module being made may not be the object's yet: it is given here.
    ModulePhysicalMaterial* material = dynamic_cast<ModulePhysicalMaterial*>(module);
    if (!material) return;
    apply_transparency(object, *material);
    material->set_energy_conserving(false);
}

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    // These are locked while no light is caught: get_sampling_max_depth then forces the five
    // depths to 0, and configure skips the normal input.
    static const char* const s_illumination[] = {"normal_input",
                                                 "normal_mode",
                                                 "diffuse_depth",
                                                 "specular_reflection_depth",
                                                 "glossy_reflection_depth",
                                                 "specular_transmission_depth",
                                                 "glossy_transmission_depth",
                                                 "refractive_caustics",
                                                 "reflective_caustics"};
    const CoreString& name = attr.get_name();
    if (name == "opacity_mode") {
        update_transparency(object);
    } else if (name == "catch_illumination") {
        const bool read_only = !attr.get_bool(0);
        for (const char* other : s_illumination)
            if (OfAttr* a = object.attribute_exists(CoreString(other))) a->set_read_only(read_only);
    } else if (name == "ignore_normal") {
        // configure tests ignore_normal before underlying_material, so while it is on the
        // reference has no effect.
        if (OfAttr* a = object.attribute_exists(CoreString("underlying_material"))) a->set_read_only(attr.get_bool(0));
    }
}

void Callbacks::get_sampling_max_depth(OfObject& object, CtxPbrDepthConstants& depths)
{
    const OfAttr* catching = lobe_material::find(object, "catch_illumination");
    // An object without the attribute keeps its depths, as if it caught light.
    if (!catching || catching->get_bool(0)) return;
    depths.m_diffuse_depth = 0;
    depths.m_specular_reflection_depth = 0;
    depths.m_glossy_reflection_depth = 0;
    depths.m_specular_transmission_depth = 0;
    depths.m_glossy_transmission_depth = 0;
}

namespace {
// Beside an entry of the new name the rename would make two of one name:
// the new one stands.
void rename_entry(ParserGroup& group, const char* from, const char* to)
{
    const CoreString old_name(from), new_name(to);
    if (!group.get_entry(old_name)) return;
    // The rename happens only while the new name is free: with both "color" and "emission_color"
    // in the group, the value of "emission_color" is kept.
    if (!group.get_entry(new_name)) group.get_entry(old_name)->rename(new_name);
    group.remove_entry(old_name);
}
} // namespace

void Callbacks::on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group)
{
    // The steps run oldest first so that renames chain: in a 0.90 file "custom_material" becomes
    // "illumination_material" here and "underlying_material" below. In the reverse order it would
    // stop halfway, under a name refresh does not read.
    if (older_than(version, 0.91)) {
        rename_entry(group, "color", "emission_color");
        rename_entry(group, "custom_material", "illumination_material");
    }
    if (older_than(version, 0.92)) rename_entry(group, "illumination_material", "underlying_material");
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    upgrade_automatic_sidedness(object, version, 0.93);
}

Callbacks::VecF Callbacks::max_vec3f_0(const VecF& v)
{
    // (-0.2, 0.5, 0) becomes (0, 0.5, 0). A NaN component fails the comparison and passes through
    // unchanged.
    return VecF(v.x < 0.0f ? 0.0f : v.x, v.y < 0.0f ? 0.0f : v.y, v.z < 0.0f ? 0.0f : v.z);
}

void Callbacks::init_class(OfClass& cls)
{
    OfChannelManager& channels = cls.get_factory().get_objects().get_application().get_channel_manager();
    CoreVector<CoreString> rgb;
    rgb.add("red");
    rgb.add("green");
    rgb.add("blue");
    // The channel order red, green, blue matches the x, y, z order in which store_aovs fills a
    // layer.
    for (unsigned int i = 0; i < s_aov_count; ++i)
        channels.add_factory_layer(s_aov_names[i], rgb, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                   OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                   OfChannelManager::VISUAL_HINT_MODE_COLOR, s_aov_docs[i], '_', 2, 2, false);
}

void register_shadow_catcher_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_shadow_catcher_material_class(app, classes, get_shadow_catcher_material_class_text());
}

void register_shadow_catcher_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (ShadowCatcher)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    // Called directly rather than through a slot, and only once the class exists, because the
    // channel manager is reached through the class's factory.
    Callbacks::init_class(*cls);
    slots.on_pre_deserialize_object = &Callbacks::on_pre_deserialize_object;
    slots.module_constructor = &Callbacks::module_constructor;
    // This slot and the next belong together: the first hands out heap data that the second frees.
    slots.create_class_eval_data = &Callbacks::create_class_eval_data;
    slots.destroy_class_eval_data = &Callbacks::destroy_class_eval_data;
    slots.get_aovs = &Callbacks::get_aovs;
    // pre_integrate leaves the mark configure looks for one level deeper; without this slot a
    // catcher right behind another would shade again.
    slots.pre_integrate = &Callbacks::pre_integrate;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.post_integrate = &Callbacks::post_integrate;
    slots.get_sampling_max_depth = &Callbacks::get_sampling_max_depth;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
