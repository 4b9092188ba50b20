/*
 * Registers the material class with the application and fills its callback table with the
 * functions that make and destroy the class's modules, attribute cache and evaluation data. The
 * creating functions build their object in a unique_ptr and release it as a raw pointer; the
 * destroy callbacks for modules and evaluation data take that pointer back into a unique_ptr,
 * which deletes it. The attribute cache holds what its last refresh read, so a changed attribute
 * shows only after another refresh.
 */
#include "legacy_material/legacy_material_module.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "legacy_material/legacy_material_class_text.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(OdaLegacyMaterial, ModuleOda)

ModuleOda* oda_legacy_material_new()
{
    return std::make_unique<OdaLegacyMaterial>().release();
}  // the module system owns it

const GuiIcon& get_legacy_material_icon()
{
    // The icon is built from pointers into the rasters, so these must come first and live as long.
    // Being static, the icon has the same address on each call.
    static GuiPluginIconRasters s_rasters(150, 60, 60, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleLegacyMaterialCallbacks_* table = register_gui_plugin_class<_ModuleLegacyMaterialCallbacks_>(
        app, classes, get_legacy_material_class_text(), get_legacy_material_icon(), "LegacyMaterial");
    // Null means that the class was not registered, so there is no table to fill.
    if (!table) return;
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_legacy_material_new;
    slots.create_class_eval_data = &_ModuleLegacyMaterialCallbacks_::create_class_eval_data;
    slots.destroy_class_eval_data = &_ModuleLegacyMaterialCallbacks_::destroy_class_eval_data;
    slots.create_module = &_ModuleLegacyMaterialCallbacks_::declare_module;
    slots.destroy_module = &_ModuleLegacyMaterialCallbacks_::destroy_module;
}

ModuleObject* _ModuleLegacyMaterialCallbacks_::declare_module(OfObject& object, OfObjectFactory&)
{
    auto module = std::make_unique<ModuleLegacyMaterial>();
    // The module knows its object before the caller receives it; until the release, the unique_ptr
    // frees it if this step throws.
    module->set_object(object);
    return module.release();
}

bool _ModuleLegacyMaterialCallbacks_::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    // A null module is accepted: nothing is deleted and the result is still true.
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}

void* _ModuleLegacyMaterialCallbacks_::create_class_eval_data(const OfClass&, const CtxEval& ctx)
{
    // Sized by the classes there are now: a class added later finds no slot
    // and gets no legacy AOVs in this evaluation.
    const OfObjectFactory* objects = ctx.get_object_factory();
    const unsigned int count = objects ? objects->get_classes().get_count() : 0;
    return std::make_unique<LegacyAovEvalData>(count).release();  // the framework hands it back to destroy
}

void _ModuleLegacyMaterialCallbacks_::destroy_class_eval_data(const OfClass&, const CtxEval&, void* data)
{
    // The cast restores the type that create_class_eval_data() allocated, since a void pointer
    // cannot be deleted properly.
    std::unique_ptr<LegacyAovEvalData> owned(static_cast<LegacyAovEvalData*>(data));
}

void _ModuleLegacyMaterialCallbacks_::init_class(OfClass&) {}

void OdaLegacyMaterial::refresh(OfObject& object)
{
    ModuleOda::refresh(object);
    // Emptied first, so an object without the attribute leaves an empty list and not the objects
    // of an earlier refresh.
    arbitrary_output_variables.remove_all();
    if (const OfAttr* attr = object.get_attribute(CoreString("arbitrary_output_variables")))
        attr->get_raw_values(arbitrary_output_variables, OfAttr::VALUE_PAGE_LIVE, true);
    const OfAttr* export_aovs_attr = object.get_attribute(CoreString("export_aovs"));
    // A missing attribute counts as false.
    export_aovs = export_aovs_attr && export_aovs_attr->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
}
