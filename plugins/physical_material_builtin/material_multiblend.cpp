/*
 * Blends up to six referenced materials into one by giving each a share of the incoming weight.
 * The refresh step copies the attributes into per-object data, and configure resolves the
 * references, derives the shares from the top layer down, then has the usable layers add their
 * lobes to the same PbrMaterial from the bottom up. Apart from shading, the transparency hint is
 * recomputed from the object's attributes when a reference, a switch or the opacity is edited.
 * Registration puts these functions into one static callbacks table, together with two borrowed
 * from the Blend class.
 */
#include "physical_material_builtin/material_multiblend.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_blend.h"
#include "physical_material_builtin/material_reference_support.h"
#include "qd_base/core_log.h"
#include "qd_base/core_version.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_configure_chain.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialMultiblend, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialMultiblendCallbacks_ Callbacks;
typedef OdaPhysicalMaterialMultiblend Oda;

namespace {
// One table for the whole program, made on first use; registration writes its slots.
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // Static and declared ahead of s_icon, which is made from its pointers.
    static GuiPluginIconRasters s_rasters(190, 120, 170, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}

const char* const s_layer_labels[Oda::s_layer_count] = {"layer 1", "layer 2", "layer 3",
                                                        "layer 4", "layer 5", "layer 6"};

CoreString layer_name(const char* prefix, const unsigned int& k)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%s%u", prefix, k);
    return CoreString(name);
}

// "layer_k" and "enable_layer_k" made once: the hint is kept on every edit
// that reaches the material.
const CoreString& layer_attribute(const unsigned int& k)
{
    // Indexed by k - 1, so k must lie in 1 to 6: k = 1 gives "layer_1", while 0 or 7 would read
    // outside the array.
    static const CoreString s_names[Oda::s_layer_count] = {"layer_1", "layer_2", "layer_3",
                                                           "layer_4", "layer_5", "layer_6"};
    return s_names[k - 1];
}
const CoreString& switch_attribute(const unsigned int& k)
{
    static const CoreString s_names[Oda::s_layer_count] = {"enable_layer_1", "enable_layer_2", "enable_layer_3",
                                                           "enable_layer_4", "enable_layer_5", "enable_layer_6"};
    return s_names[k - 1];
}
} // namespace

// Ownership passes to the caller through release().
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialMultiblend>().release(); }

// A missing layer attribute leaves the matching field as it was, the reference included. The
// weight is kept both as a plain number and as the shading input that configure evaluates.
void OdaPhysicalMaterialMultiblend::refresh(OfObject& object)
{
    using namespace lobe_material;
    OdaPhysicalMaterialCommon::refresh(object);
    read_long(object, "energy_mode", m_energy_mode);
    for (unsigned int i = 0; i < s_layer_count; ++i) {
        const unsigned int k = i + 1;
        Layer& layer = m_layers[i];
        if (const OfAttr* a = object.attribute_exists(layer_name("enable_layer_", k))) layer.m_enabled = a->get_bool(0);
        if (const OfAttr* a = object.attribute_exists(layer_name("label_", k)))
            layer.m_label = a->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
        // Layer 1 has nothing below it to cover, so no "mode_1" is looked up and its m_mode stays
        // 0.
        if (k >= 2)
            if (const OfAttr* a = object.attribute_exists(layer_name("mode_", k))) layer.m_mode = a->get_long(0);
        if (const OfAttr* a = object.attribute_exists(layer_name("layer_", k)))
            layer.m_layer = a->get_object(0, OfAttr::VALUE_PAGE_LIVE, true);
        if (const OfAttr* a = object.attribute_exists(layer_name("weight_", k))) {
            layer.m_weight = a->get_double(0);
            read_scalar_input(*a, layer.m_weight_source);
        }
    }
}

namespace {
// The sub-configuration of one layer: the same material, tint and frame,
// its share of the weight and white opacities of its own.
PbrMaterialConfig make_layer_config(const PbrMaterialConfig& config, const float& factor)
{
    // A copy, so opacities a layer writes into it do not reach the parent's config, while its
    // lobes still go to the same material. Weights multiply down a nest: a parent weight of 0.5
    // and a factor of 0.4 give 0.2.
    PbrMaterialConfig layer = config;
    layer.m_weight = config.m_weight * factor;
    layer.m_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    layer.m_transmission_opacity = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    return layer;
}
} // namespace

void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const Oda* oda = dynamic_cast<const Oda*>(eval.get_oda());
    // The fragment is not required here: without one, only the textured normal is left out.
    if (!oda || !config.m_material) return;

    const ShadingInput& normal_input = oda->m_common.m_normal_input_source;
    CtxFragment* fragment = shader.m_fragment;
    if (normal_input.m_texture && fragment && fragment->get_intersection()) {
        TextureOutput output;
        const RUzuzVec4<float> n = evaluate(normal_input, eval, shader, output);
        apply_textured_normal(config, fragment->get_intersection()->get_world_matrix(),
                              RUzuzVec3<double>(n.x, n.y, n.z), static_cast<float>(oda->m_common.m_normal_input));
    }
    // Set before the layers are looked at, so the opacity holds even when no layer contributes and
    // the function returns early.
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));

    // Keeps this object marked as being configured until the function ends, which covers both the
    // resolving and the nested configure calls below.
    const MaterialConfigureLink link(object);
    // All references are resolved before any weight is computed, so an unusable layer neither
    // takes a share nor covers the ones below it.
    const ModulePhysicalMaterial* modules[Oda::s_layer_count] = {};
    for (unsigned int i = 0; i < Oda::s_layer_count; ++i) {
        const Oda::Layer& layer = oda->m_layers[i];
        if (!layer.m_enabled) continue;
        modules[i] = resolve_material_reference(object, layer.m_layer, "Multiblend", s_layer_labels[i],
                                                oda->m_cycle_logged, oda->m_budget_logged, "the layer is skipped");
    }

    double weights[Oda::s_layer_count] = {};
    // The fraction the covering layers so far leave to those below. Say layer 6 covers with weight
    // 0.25, layer 5 has weight 0.5 without covering, and layer 1 has weight 1: the results are
    // 0.25, 0.5 * 0.75 = 0.375 and 1 * 0.75 = 0.75.
    double uncovered = 1.0;
    for (int i = static_cast<int>(Oda::s_layer_count) - 1; i >= 0; --i) {
        if (!modules[i]) continue;
        const Oda::Layer& layer = oda->m_layers[i];
        const double w = luminance(layer.m_weight_source, eval, shader);
        const bool covers = i > 0 && layer.m_mode == 1;
        // In the top slot uncovered is still 1, so subtracting w gives the same as multiplying by
        // 1 - w in the other branch.
        if (i == static_cast<int>(Oda::s_layer_count) - 1) {
            weights[i] = w;
            if (covers) uncovered -= w;
        } else {
            weights[i] = w * uncovered;
            if (covers) uncovered *= 1.0 - w;
        }
    }
    double sum = 0.0;
    for (const double& w : weights) sum += w;
    // Written as a negation so that a sum that is not a number also stops here, along with zero;
    // the division below then has a positive divisor.
    if (!(sum > 0.0)) return;
    // A sum of 1.375 is scaled by 1 / 1.375, about 0.727, except in mode 1, which keeps it. A sum
    // of 0.8 is raised to 1 by mode 0 alone, with a scale of 1.25.
    const double scale = oda->m_energy_mode == 0 || (oda->m_energy_mode != 1 && sum > 1.0) ? 1.0 / sum : 1.0;

    for (unsigned int i = 0; i < Oda::s_layer_count; ++i) {
        if (!modules[i]) continue;
        PbrMaterialConfig layer = make_layer_config(config, static_cast<float>(scale * weights[i]));
        // A layer needs a context for its own module: this class, for one, finds its data through
        // eval.get_oda(), and the parent's context would lead to the parent's data.
        const CtxEval layer_eval(modules[i], eval, false);
        modules[i]->configure(layer_eval, shader, recursion, layer);
    }
}

namespace {
// A missing switch counts as off.
bool layer_enabled(const OfObject& object, const unsigned int& k)
{
    const OfAttr* enabled = object.attribute_exists(switch_attribute(k));
    return enabled && enabled->get_bool(0);
}
OfObject* layer_object(const OfObject& object, const unsigned int& k)
{
    const OfAttr* layer = object.attribute_exists(layer_attribute(k));
    return layer ? layer->get_object(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
}

} // namespace

void update_multiblend_transparency_hint(OfObject& object)
{
    // The hint is stored on the object's own module, so without one of the right type there is
    // nothing to update.
    ModulePhysicalMaterial* own = dynamic_cast<ModulePhysicalMaterial*>(object.get_module());
    if (!own) return;
    int32_t kind = 0;
    float amount = 0.0f;
    for (unsigned int k = 1; k <= Oda::s_layer_count; ++k) {
        const OfObject* layer = layer_object(object, k);
        if (!layer || !layer_enabled(object, k)) continue;
        if (const ModulePhysicalMaterial* m = get_physical_material_module(layer)) {
            // Unknown is -1, with every bit set, so one unknown layer makes the combined kind
            // unknown. Layer weights are ignored: an enabled layer of weight 0 still counts.
            kind |= m->get_transparency_hint();
            amount = std::max(amount, m->get_transparency_amount());
        }
    }
    if (const OfAttr* opacity = lobe_material::find(object, "opacity")) {
        // Clamped as configure clamps it: the amount stays in [0, 1].
        const RUzuzVec3<double> u = unit_opacity(opacity->get_vec3d());
        // A shading-dependent opacity has no single value to read here, so the largest amount is
        // assumed.
        if (opacity->is_shading_dependent()) {
            amount = 1.0f;
            kind = TRANSPARENCY_HINT_UNKNOWN;
        } else if (u.x != 1.0 || u.y != 1.0 || u.z != 1.0) {
            // What the layers leave opaque is scaled by the smallest opacity channel: an amount of
            // 0.5 with a smallest channel of 0.8 gives 1 - 0.5 * 0.8 = 0.6.
            amount = static_cast<float>(1.0 - (1.0 - amount) * std::min(u.x, std::min(u.y, u.z)));
            kind = TRANSPARENCY_HINT_UNKNOWN;
        }
    }
    // With no transparency at all the kind is cleared, whatever the layers reported. The loop test
    // has to come after this, since it overwrites the kind; the amount stays as computed.
    own->set_transparency_hint(amount > 0.0f ? kind : 0);
    own->set_transparency_amount(amount);
    // A layer's hint may itself derive from this one: none is to be trusted.
    if (leads_back_to_itself(object)) own->set_transparency_hint(TRANSPARENCY_HINT_UNKNOWN);
}

// Weights, modes and the energy mode are not listed because the hint does not use them.
void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    for (unsigned int k = 1; k <= Oda::s_layer_count; ++k)
        if (name == layer_attribute(k) || name == switch_attribute(k)) {
            note_material_reference_change(attr);
            update_multiblend_transparency_hint(object);
            return;
        }
    if (name == "opacity") update_multiblend_transparency_hint(object);
}

void Callbacks::on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group)
{
    // The margin keeps a file of version 0.92 itself, whose difference may be off by rounding,
    // from counting as older.
    if (!(0.92 - version.get_value() > CoreVersion::epsilon)) return;
    // A group without the old entry is left as it is.
    if (ParserEntry* entry = group.get_entry(CoreString("blending_mode"))) entry->rename(CoreString("energy_mode"));
}

void register_multiblend_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_multiblend_material_class(app, classes, get_multiblend_material_class_text());
}

void register_multiblend_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Multiblend)", table, &icon);
    // A refused text leaves the slots below unassigned by this call.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_pre_deserialize_object = &Callbacks::on_pre_deserialize_object;
    // Loading and module destruction run the Blend class's code, so changes there have to suit
    // this class as well.
    slots.on_deserialize_object = &_ModulePhysicalMaterialBlendCallbacks_::on_deserialize_object;
    slots.module_destructor = &_ModulePhysicalMaterialBlendCallbacks_::module_destructor;
}
