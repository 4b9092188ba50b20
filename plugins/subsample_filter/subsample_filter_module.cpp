/*
 * Registers the subsample filter class with the host and supplies the functions that build its
 * objects' parts. on_register_module() hands over the class text and icon, then fills three slots
 * of the returned table. Through these the module system makes a cache, makes a module bound to
 * its object, and destroys that module. Ownership passes to the caller as a raw pointer each time.
 */
#include "subsample_filter/subsample_filter_module.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_modules/module_registration_kinds.h"
#include "subsample_filter/subsample_filter_class_text.h"

CORE_IMPLEMENT_CLASS(OdaSubsampleFilter, ModuleOda)

ModuleOda* oda_subsample_filter_new()
{
    return std::make_unique<OdaSubsampleFilter>().release();
}  // the module system owns it

const GuiIcon& get_subsample_filter_icon()
{
    // The icon is built on pointers taken from these rasters, so they are static too and come
    // first.
    static GuiPluginIconRasters s_rasters(90, 130, 150, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleSubsampleFilterCallbacks_* table = register_gui_plugin_class<_ModuleSubsampleFilterCallbacks_>(
        app, classes, get_subsample_filter_class_text(), get_subsample_filter_icon(), "SubsampleFilter");
    // A refused class has no table to fill.
    if (!table) return;
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_subsample_filter_new;
    slots.create_module = &_ModuleSubsampleFilterCallbacks_::declare_module;
    slots.destroy_module = &_ModuleSubsampleFilterCallbacks_::destroy_module;
}

ModuleObject* _ModuleSubsampleFilterCallbacks_::declare_module(OfObject& object, OfObjectFactory&)
{
    auto module = std::make_unique<ModuleSubsampleFilter>();
    module->set_object(object);
    return module.release();
}

bool _ModuleSubsampleFilterCallbacks_::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    // Deletes the module on return; a null module deletes nothing and still gives true.
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}
