/*
 * Mixes two other materials by configuring each with a share of this material's weight; it creates
 * no lobe itself. refresh copies the two references and the mix out of the attributes, and
 * configure reads that copy at a shading point, applies the normal and the opacity, then hands a
 * child configuration to each input it could resolve. The transparency hint takes a separate path:
 * it is folded from the attributes themselves when an input or the opacity changes. Edited
 * references, loading and destruction also reach the remembered answers about material cycles,
 * which must not outlive the links they describe.
 */
#include "physical_material_builtin/material_blend.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "physical_material_builtin/material_reference_support.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_configure_chain.h"
#include "qd_material_kit/material_frame.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_pbr_core/pbr_material.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialBlend, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialBlendCallbacks_ Callbacks;
typedef OdaPhysicalMaterialBlend Oda;

namespace {
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    // s_icon is built from pointers that s_rasters hands out, so the rasters are static too and
    // are declared first.
    static GuiPluginIconRasters s_rasters(150, 110, 200, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}

OfObject* read_reference(const OfObject& object, const char* name)
{
    const OfAttr* attr = lobe_material::find(object, name);
    return attr ? attr->get_object(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialBlend>().release(); }

void OdaPhysicalMaterialBlend::refresh(OfObject& object)
{
    using namespace lobe_material;
    // configure takes the normal and the opacity from m_common, which nothing below fills, so the
    // base call has to stay.
    OdaPhysicalMaterialCommon::refresh(object);
    m_input1 = read_reference(object, "input1");
    m_input2 = read_reference(object, "input2");
    read_scalar(object, "mix", m_mix, m_mix_source);
}

void Callbacks::configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                          PbrMaterialConfig& config)
{
    using namespace lobe_material;
    const Oda* oda = dynamic_cast<const Oda*>(eval.get_oda());
    if (!oda || !config.m_material) return;

    double mix = static_cast<double>(luminance(oda->m_mix_source, eval, shader));
    // A mix of 0.25 gives input1 a share of 0.25 and input2 0.75; a mix of 1.7 is held to 1 and
    // leaves input2 a share of 0.
    mix = mix > 0.0 ? (mix < 1.0 ? mix : 1.0) : 0.0;  // NaN gives 0

    const ShadingInput& normal_input = oda->m_common.m_normal_input_source;
    CtxFragment* fragment = shader.m_fragment;
    // The world matrix comes from the intersection, so without one the textured normal is left out
    // and the rest still runs.
    if (normal_input.m_texture && fragment && fragment->get_intersection()) {
        TextureOutput output;
        const RUzuzVec4<float> n = evaluate(normal_input, eval, shader, output);
        apply_textured_normal(config, fragment->get_intersection()->get_world_matrix(),
                              RUzuzVec3<double>(n.x, n.y, n.z), static_cast<float>(oda->m_common.m_normal_input));
    }
    set_config_opacity(config, rgb(evaluate(oda->m_common.m_opacity_source, eval, shader)));

    const MaterialConfigureLink link(object);
    const RUzuzVec3<float> white(1.0f, 1.0f, 1.0f);
    // The two logged flags are mutable atomics, which lets a const oda record a report while
    // several threads are shading.
    const ModulePhysicalMaterial* first = resolve_material_reference(object, oda->m_input1, "Blend", "input1",
                                                                     oda->m_cycle_logged, oda->m_budget_logged);
    const ModulePhysicalMaterial* second = resolve_material_reference(object, oda->m_input2, "Blend", "input2",
                                                                      oda->m_cycle_logged, oda->m_budget_logged);
    // One child serves both inputs in turn: the second make_child_config call reuses it, so input1
    // must be configured completely first.
    PbrMaterialConfig child;
    if (first)
        configure_material_reference(*first, eval, shader, recursion,
                                     make_child_config(config, child, static_cast<float>(mix), white));
    if (second)
        configure_material_reference(*second, eval, shader, recursion,
                                     make_child_config(config, child, static_cast<float>(1.0 - mix), white));
}

void Callbacks::update_transparency(OfObject& object)
{
    // Zero is neutral for both folds. Amounts of 0.2 and 0.6 leave 0.6, and an opacity of 0.5 then
    // makes it 1 - 0.4 x 0.5 = 0.8.
    int32_t kind = 0;
    float amount = 0.0f;
    fold_reference_transparency(read_reference(object, "input1"), kind, amount);
    fold_reference_transparency(read_reference(object, "input2"), kind, amount);
    store_reference_transparency(object, kind, amount);
}

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    if (name == "input1" || name == "input2") note_material_reference_change(attr);
    // The mix is not in this list because the hint does not depend on it. The reference change is
    // noted first, before the inputs are read again.
    if (name == "input1" || name == "input2" || name == "opacity") update_transparency(object);
}

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    // A material read from a file has its references set without an edit.
    forget_material_cycle_answers();
    upgrade_automatic_sidedness(object, version, 0.91);
}

void Callbacks::module_destructor(OfObject&, ModuleObject* module)
{
    // The cycles it was on go with it.
    forget_material_cycle_answers(module);
}

void register_blend_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_blend_material_class(app, classes, get_blend_material_class_text());
}

void register_blend_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Blend)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.configure = &Callbacks::configure;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
    slots.module_destructor = &Callbacks::module_destructor;
}
