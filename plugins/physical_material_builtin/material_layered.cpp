/*
 * Mixes a base material and up to five referenced materials stacked on it into one set of lobes.
 * The refresh step copies the attributes into per-object data; configure evaluates them at a
 * sample, splits the weight between the stack and the base, and lets the referenced materials add
 * their own lobes to the shared PbrMaterial. Order matters in configure: references are resolved
 * first, shares and darkening are then worked out over the whole stack, and the children are
 * configured after that. Outside shading, attribute edits keep the read-only flags and the
 * transparency hint in step with the switches and references.
 */
#include "physical_material_builtin/material_layered.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_blend.h"
#include "physical_material_builtin/material_reference_support.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_configure_chain.h"
#include "qd_material_kit/material_frame.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_material.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialLayered, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialLayeredCallbacks_ Callbacks;
typedef OdaPhysicalMaterialLayered Oda;

namespace {
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// Built on the first call and the same object from then on, so a second registration fills the
// same slots again.
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // s_icon is made from pointers taken from s_rasters, so the rasters come first; both are
    // static, which keeps the returned address valid after the call.
    static GuiPluginIconRasters s_rasters(170, 150, 120, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}

// Layer attributes are numbered from 1: "tint_" with k = 3 gives "tint_3". The longest prefix used
// here has 13 characters, so the buffer has room to spare, and snprintf would cut a longer name
// rather than overrun.
CoreString layer_name(const char* prefix, const unsigned int& k)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%s%u", prefix, k);
    return CoreString(name);
}

// A missing attribute reads as no reference.
OfObject* read_reference(const OfObject& object, const CoreString& name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr ? attr->get_object(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
}

bool read_enabled(const OfObject& object, const CoreString& name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr && attr->get_bool(0);
}

// [0, 1]; below 0 or not a number gives 0.
float unit_clamp(const float& value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

const char* const s_layer_labels[Oda::s_layer_count] = {"layer 1", "layer 2", "layer 3", "layer 4", "layer 5"};
// Prefixes of the attributes an enable_layer_k switch locks. The switch itself is left out, or it
// could not be turned on again once off.
const char* const s_layer_attributes[] = {"layer_", "weight_", "fresnel_ior_", "tint_", "absorption_", "incidence_"};
} // namespace

// release() gives up ownership, so the caller has to dispose of the object.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialLayered>().release(); }

// The common block is read first. A missing switch attribute leaves m_enabled as it was, while a
// missing reference attribute sets the pointer to null. For the layer inputs both the plain value
// and the shading input are passed to be filled; configure evaluates the shading inputs.
void OdaPhysicalMaterialLayered::refresh(OfObject& object)
{
    using namespace lobe_material;
    OdaPhysicalMaterialCommon::refresh(object);
    read_bool(object, "enable_base", m_enable_base);
    m_base = read_reference(object, CoreString("base"));
    read_scalar(object, "weight_base", m_weight_base, m_weight_base_source);
    for (unsigned int i = 0; i < s_layer_count; ++i) {
        const unsigned int k = i + 1;
        Layer& layer = m_layers[i];
        if (const OfAttr* a = object.attribute_exists(layer_name("enable_layer_", k))) layer.m_enabled = a->get_bool(0);
        layer.m_layer = read_reference(object, layer_name("layer_", k));
        read_scalar(object, layer_name("weight_", k).get_data(), layer.m_weight, layer.m_weight_source);
        read_scalar(object, layer_name("fresnel_ior_", k).get_data(), layer.m_fresnel_ior, layer.m_fresnel_ior_source);
        read_color(object, layer_name("tint_", k).get_data(), layer.m_tint, layer.m_tint_source);
        read_scalar(object, layer_name("absorption_", k).get_data(), layer.m_absorption, layer.m_absorption_source);
        read_scalar(object, layer_name("incidence_", k).get_data(), layer.m_incidence, layer.m_incidence_source);
    }
}

void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const Oda* oda = dynamic_cast<const Oda*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    // Without this class's data, a material to add lobes to, or a fragment to sample, the config
    // is left untouched.
    if (!oda || !config.m_material || !fragment) return;

    const ShadingInput& normal_input = oda->m_common.m_normal_input_source;
    // The bent normal and the opacity go into config before any child config is made from it. The
    // intersection is needed for its world matrix.
    if (normal_input.m_texture && fragment->get_intersection()) {
        TextureOutput output;
        const RUzuzVec4<float> n = evaluate(normal_input, eval, shader, output);
        apply_textured_normal(config, fragment->get_intersection()->get_world_matrix(), Vec(n.x, n.y, n.z),
                              static_cast<float>(oda->m_common.m_normal_input));
    }
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));

    const CtxSample& sample = fragment->get_shading_sample(eval);
    // The material's flag picks which facing test counts; the result decides below whether the
    // index of refraction is inverted.
    const bool facing = (config.m_material->get_flags() & PbrMaterial::FLAG_FACING_FROM_FRAGMENT) != 0
                            ? sample.is_facing_fragment()
                            : sample.is_facing();
    const RUzuzRay* ray = fragment->get_ray();
    // Points away from the surface, against the ray. With no ray the normal stands in, which
    // amounts to looking straight on.
    const Vec wo = ray ? -ray->get_direction() : sample.get_normal();
    const bool shadow = ray && ray->get_type() == RUzuzRay::TYPE_SHADOW;
    const VecF white(1.0f, 1.0f, 1.0f);

    // Must outlive the child configure calls below: while it exists this object counts as being
    // configured, which is how a reference leading back here is noticed.
    const MaterialConfigureLink link(object);
    // These arrays are indexed by layer slot, and active lists the slots in use from the bottom
    // up. A skipped slot keeps zero reflectance, weight and share.
    PbrAbsorptionLayer entries[Oda::s_layer_count];
    const ModulePhysicalMaterial* modules[Oda::s_layer_count] = {};
    float reflectance[Oda::s_layer_count] = {};
    float weights[Oda::s_layer_count] = {};
    unsigned int active[Oda::s_layer_count];
    unsigned int active_count = 0;
    for (unsigned int i = 0; i < Oda::s_layer_count; ++i) {
        // Set before the skips below, so an unused slot neither darkens anything nor gets
        // registered as an absorption layer.
        entries[i].m_neutral = 1;
        const Oda::Layer& layer = oda->m_layers[i];
        if (!layer.m_enabled) continue;
        modules[i] = resolve_material_reference(object, layer.m_layer, "Layered", s_layer_labels[i],
                                                oda->m_cycle_logged, oda->m_budget_logged);
        if (!modules[i]) continue;
        double ior = static_cast<double>(luminance(layer.m_fresnel_ior_source, eval, shader));
        // An index of 0 means full reflectance, and catching it here also keeps the inversion
        // below from dividing by zero. Seen from behind, 1.5 becomes 1 / 1.5, about 0.667; shadow
        // rays keep the index as given.
        if (ior == 0.0) {
            reflectance[i] = 1.0f;
        } else {
            if (!facing && !shadow) ior = 1.0 / ior;
            reflectance[i] =
                static_cast<float>(PbrFresnelHelpers::compute_dielectric_reflectance(wo, sample.get_normal(), ior));
        }
        const float w = unit_clamp(luminance(layer.m_weight_source, eval, shader));
        weights[i] = w;
        const RUzuzVec4<float> t = evaluate(layer.m_tint_source, eval, shader);
        // The weight fades the tint towards white: weight 0.5 with a tint channel of 0.2 gives 0.5
        // + 0.5 * 0.2 = 0.6. At weight 0 the colour is exactly white, so the layer stays neutral.
        const VecF c((1.0f - w) + w * unit_clamp(t.x), (1.0f - w) + w * unit_clamp(t.y),
                     (1.0f - w) + w * unit_clamp(t.z));
        float a = 8.0f * luminance(layer.m_absorption_source, eval, shader);
        if (std::isnan(a)) a = 0.0f;  // would darken everything below to NaN
        const float incidence = luminance(layer.m_incidence_source, eval, shader);
        if (c != white) {
            entries[i].m_color = c;
            entries[i].m_absorption = a;
            entries[i].m_incidence = incidence;
            entries[i].m_neutral = 0;
        }
        // A layer of weight 0 is still active: it gets share 0 but its material is configured all
        // the same.
        active[active_count++] = i;
    }

    // The base's weight counts even when the base is switched off: the
    // layers' shares do not grow.
    const ModulePhysicalMaterial* base =
        oda->m_enable_base ? resolve_material_reference(object, oda->m_base, "Layered", "the base", oda->m_cycle_logged,
                                                        oda->m_budget_logged)
        : is_material_being_configured(oda->m_base) ? nullptr
                                                    : get_physical_material_module(oda->m_base);
    double base_weight = base ? static_cast<double>(unit_clamp(luminance(oda->m_weight_base_source, eval, shader)))
                              : 1.0;

    // From the top down, each layer takes its share of what is left.
    float shares[Oda::s_layer_count] = {};
    // With layers 1 and 2 active and reflectance times weight of 0.25 and 0.5, layer 2 takes 0.5,
    // layer 1 takes 0.25 * 0.5 = 0.125, and 0.375 is left to multiply the base's weight. With no
    // active layer the base keeps its full weight.
    if (active_count > 0) {
        double remaining = 1.0;
        for (unsigned int j = active_count; j-- > 0;) {
            const unsigned int i = active[j];
            const float p = reflectance[i] * weights[i];
            shares[i] = static_cast<float>(p * remaining);
            if (remaining > 0.0) remaining = std::max(remaining - p, 0.0);
        }
        base_weight *= remaining;
    }

    // through[i]: the darkening by the layers above layer i (through[0] by
    // the whole stack, over the base).
    VecF through[Oda::s_layer_count + 1];
    // One slot more than there are layers: nothing lies above the top one, so its factor is white.
    // Layer i is later given through[i + 1], which leaves out its own tint.
    through[Oda::s_layer_count] = white;
    for (unsigned int i = Oda::s_layer_count; i-- > 0;) {
        through[i] = through[i + 1];
        const PbrAbsorptionLayer& e = entries[i];
        if (e.m_neutral) continue;
        // A channel of 1 passes unchanged, since exp(0) is 1. A channel of 0.6 with m_absorption 2
        // gives exp(-0.8), about 0.45, multiplied onto what the layers above already let through.
        through[i] = VecF(std::exp((e.m_color.x - 1.0f) * e.m_absorption) * through[i + 1].x,
                          std::exp((e.m_color.y - 1.0f) * e.m_absorption) * through[i + 1].y,
                          std::exp((e.m_color.z - 1.0f) * e.m_absorption) * through[i + 1].z);
    }

    // Scratch space handed to make_child_config anew for each child.
    PbrMaterialConfig child;
    if (oda->m_enable_base && base)
        configure_material_reference(*base, eval, shader, recursion,
                                     make_child_config(config, child, static_cast<float>(base_weight), through[0]));
    for (unsigned int j = 0; j < active_count; ++j) {
        const unsigned int i = active[j];
        // Taken before the layer adds its lobes, so it is the index of the first one it may add.
        // If the base added two lobes and layer 1 adds one, layer 1 records 2 and layer 2 records
        // 3.
        entries[i].m_lobe_index = config.m_material->get_bxdf_count();
        configure_material_reference(*modules[i], eval, shader, recursion,
                                     make_child_config(config, child, shares[i], through[i + 1]));
    }
    // Registered once the lobe indices are filled in, from the bottom layer to the top.
    for (const PbrAbsorptionLayer& e : entries)
        if (!e.m_neutral) config.m_material->add_absorption_layer(e);
}

// Reads the object's attributes directly instead of the copies refresh keeps. Switched-off
// references add nothing, and the layer weights play no part.
void Callbacks::update_transparency(OfObject& object)
{
    int32_t kind = 0;
    float amount = 0.0f;
    if (read_enabled(object, CoreString("enable_base")))
        fold_reference_transparency(read_reference(object, CoreString("base")), kind, amount);
    for (unsigned int k = 1; k <= Oda::s_layer_count; ++k)
        if (read_enabled(object, layer_name("enable_layer_", k)))
            fold_reference_transparency(read_reference(object, layer_name("layer_", k)), kind, amount);
    store_reference_transparency(object, kind, amount);
}

// Edits to weights, tints and the other layer inputs match no branch, because neither the locks
// nor the hint depend on them.
void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    if (name == "enable_base" || name == "base") note_material_reference_change(attr);
    if (name == "enable_base") {
        // A switch turned off locks its dependents; turned on, it frees them.
        const bool read_only = !attr.get_bool(0);
        for (const char* dependent : {"base", "weight_base"})
            change_attribute_read_only(object, dependent, read_only, &Callbacks::on_attribute_change);
        update_transparency(object);
        return;
    }
    for (unsigned int k = 1; k <= Oda::s_layer_count; ++k) {
        if (name == layer_name("enable_layer_", k)) {
            note_material_reference_change(attr);
            const bool read_only = !attr.get_bool(0);
            for (const char* prefix : s_layer_attributes)
                change_attribute_read_only(object, layer_name(prefix, k).get_data(), read_only,
                                           &Callbacks::on_attribute_change);
            update_transparency(object);
            return;
        }
        if (name == layer_name("layer_", k)) {
            note_material_reference_change(attr);
            update_transparency(object);
            return;
        }
    }
    // The change of "base" was already noted at the top, so only the hint is left to do.
    if (name == "base" || name == "opacity") update_transparency(object);
}

void register_layered_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_layered_material_class(app, classes, get_layered_material_class_text());
}

void register_layered_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Layered)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    // These two functions are shared with the Blend class; a change to them changes this class
    // too.
    slots.on_deserialize_object = &_ModulePhysicalMaterialBlendCallbacks_::on_deserialize_object;
    slots.module_destructor = &_ModulePhysicalMaterialBlendCallbacks_::module_destructor;
}
