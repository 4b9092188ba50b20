/*
 * On registration, obtains the class's callback table and fills the slots for the per-object cache
 * and for making and destroying the module, which is bound to its object, while the cache copies
 * the object's "paths" text at each refresh.
 */
#include "lookup_path/lookup_path_module.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "lookup_path/lookup_path_class_text.h"
#include "qd_modules/module_registration_kinds.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(OdaLookupPath, ModuleOda)

ModuleOda* oda_lookup_path_new() { return std::make_unique<OdaLookupPath>().release(); }  // the module system owns it

const GuiIcon& get_lookup_path_icon()
{
    static GuiPluginIconRasters s_rasters(110, 90, 150, GuiPluginIconMark::LINES);
    // Built from pointers into s_rasters, which therefore lives as long and is made first.
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleLookupPathCallbacks_* table = register_gui_plugin_class<_ModuleLookupPathCallbacks_>(
        app, classes, get_lookup_path_class_text(), get_lookup_path_icon(), "LookupPath");
    if (!table) return;
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_lookup_path_new;
    slots.create_module = &_ModuleLookupPathCallbacks_::declare_module;
    slots.destroy_module = &_ModuleLookupPathCallbacks_::destroy_module;
}

void OdaLookupPath::refresh(OfObject& object)
{
    ModuleOda::refresh(object);
    const OfAttr* attr = object.get_attribute(CoreString("paths"));
    // An object without the attribute empties the cache rather than keeping the text of an earlier
    // refresh.
    m_paths = attr ? attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true) : CoreString();
}

ModuleObject* _ModuleLookupPathCallbacks_::declare_module(OfObject& object, OfObjectFactory&)
{
    return std::make_unique<ModuleLookupPath>(object).release();
}

bool _ModuleLookupPathCallbacks_::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    // Frees the module on return; a null module is accepted and does nothing.
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}
