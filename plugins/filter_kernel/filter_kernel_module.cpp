/*
 * Registers the filter kernel class and fills its callback slots with functions that make the
 * cache and make and destroy the module. The module data slots are filled too, but they carry no
 * state: creation returns null and destruction just reports success. Slots are written only once
 * registration has returned a table.
 */
#include "filter_kernel/filter_kernel_module.h"

#include <memory>

#include "filter_kernel/filter_kernel_class_text.h"
#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_modules/module_registration_kinds.h"

CORE_IMPLEMENT_CLASS(OdaFilterKernel, ModuleOda)

ModuleOda* oda_filter_kernel_new()
{
    return std::make_unique<OdaFilterKernel>().release();
}  // the module system owns it

const GuiIcon& get_filter_kernel_icon()
{
    static GuiPluginIconRasters s_rasters(150, 110, 50, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

// The directional light defines the same unmangled symbol, so the two plug-ins cannot be linked
// statically into one binary.
extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleFilterKernelCallbacks_* table = register_gui_plugin_class<_ModuleFilterKernelCallbacks_>(
        app, classes, get_filter_kernel_class_text(), get_filter_kernel_icon(), "FilterKernel");
    if (!table) return;
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_filter_kernel_new;
    slots.create_module = &_ModuleFilterKernelCallbacks_::declare_module;
    slots.destroy_module = &_ModuleFilterKernelCallbacks_::destroy_module;
    slots.create_module_data = &_ModuleFilterKernelCallbacks_::create_module_data;
    slots.destroy_module_data = &_ModuleFilterKernelCallbacks_::destroy_module_data;
}

ModuleObject* _ModuleFilterKernelCallbacks_::declare_module(OfObject& object, OfObjectFactory&)
{
    // Ownership passes to the caller on release, and destroy_module ends it.
    auto module = std::make_unique<ModuleFilterKernel>();
    module->set_object(object);
    return module.release();
}

bool _ModuleFilterKernelCallbacks_::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}

// Null is the normal result here and does not signal a failure to allocate.
void* _ModuleFilterKernelCallbacks_::create_module_data(const OfObject&) { return nullptr; }

// The pointer is ignored because creation allocates nothing; if that changes, this function must
// free it.
bool _ModuleFilterKernelCallbacks_::destroy_module_data(const OfObject&, void*) { return true; }
