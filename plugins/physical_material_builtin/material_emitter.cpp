/*
 * Supplies the emitter material's callbacks and registers them in one process-wide table.
 * Refreshing an object reads its colour and gain into the per-object data; for a sample, configure
 * then evaluates the sources held there and adds a lobe, the emission and the opacity to the
 * config. Attribute edits and deserialization go through separate slots that act on the object
 * itself. Registration has to succeed before the slots are filled.
 */
#include "physical_material_builtin/material_emitter.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_lobes/pbr_emitter.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/pbr_material.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialEmitter, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialEmitterCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    // One shared instance, so registration by either overload fills the same table.
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // The rasters are static and come first because the icon below is built from their pointers.
    static GuiPluginIconRasters s_rasters(240, 200, 70, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

// Ownership passes to the caller, as release() gives up the pointer without deleting it.
ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialEmitter>().release(); }

void OdaPhysicalMaterialEmitter::refresh(OfObject& object)
{
    // The common block is read first; it holds the opacity source that configure evaluates.
    OdaPhysicalMaterialCommon::refresh(object);
    lobe_material::read_color(object, "color", m_color, m_color_source);
    lobe_material::read_scalar(object, "gain", m_gain, m_gain_source);
}

void Callbacks::configure(OfObject&, const CtxEval& eval, CtxShader& shader, const PbrRecursionData&,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const OdaPhysicalMaterialEmitter* oda = dynamic_cast<const OdaPhysicalMaterialEmitter*>(eval.get_oda());
    CtxFragment* fragment = shader.m_fragment;
    // The cast yields null for data of another class; such a sample leaves the config untouched.
    if (!oda || !fragment || !fragment->get_intersection() || !config.m_material) return;
    // A sample that is not facing gets no lobe, no emission and no opacity from here.
    if (!fragment->get_shading_sample(eval).is_facing()) return;
    // A lobe the scratchpad cannot hold is left out (and logged); the
    // emission and opacity are still this sample's.
    if (PbrEmitter* lobe = new_scratchpad_objects<PbrEmitter>(*shader.m_scratchpad)) {
        config.m_material->add_bxdf(lobe, config.m_weight);
        lobe->configure();
    }
    const RUzuzVec4<float> color = evaluate(oda->m_color_source, eval, shader);
    // Gain is reduced to one number, so it scales the channels alike: colour (1, 0.5, 0) with gain
    // 2 gives (2, 1, 0).
    const float gain = luminance(oda->m_gain_source, eval, shader);
    add_config_emission(config, radiance(rgb(color) * gain));
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));
}

void Callbacks::change_attribute_read_only(OfObject& object, OfAttr& attr, const bool& read_only)
{
    ::change_attribute_read_only(object, attr, read_only, &Callbacks::on_attribute_change);
}

void Callbacks::change_attribute_read_only(OfObject& object, const char* name, const bool& read_only)
{
    ::change_attribute_read_only(object, name, read_only, &Callbacks::on_attribute_change);
}

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    if (name == "color") {
        // A black colour makes the product zero whatever the gain, so gain is locked until the
        // colour changes. An object without a gain attribute is skipped.
        if (OfAttr* gain = object.attribute_exists(CoreString("gain")))
            gain->set_read_only(lobe_material::is_black(attr.get_vec3d()));
    } else if (name == "opacity") {
        invalidate_transparency_hint(object, attr);
    }
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    upgrade_automatic_sidedness(object, version, 0.9);
}

void register_emitter_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_emitter_material_class(app, classes, get_emitter_material_class_text());
}

void register_emitter_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Emitter)", table, &icon);
    // A refused text leaves the slots unassigned.
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
