/*
 * Adds the picture filter class to the application: on_register_module registers its text and
 * icon, then points the class's creation slot at the factory for OdaPictureFilter.
 */
#include "picture_filter/picture_filter_module.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "picture_filter/picture_filter_class_text.h"

CORE_IMPLEMENT_CLASS(OdaPictureFilter, ModuleOda)

ModuleOda* oda_picture_filter_new()
{
    return std::make_unique<OdaPictureFilter>().release();
}  // the module system owns it

const GuiIcon& get_picture_filter_icon()
{
    // Built on the first call and kept. The rasters come first because the icon is made from their
    // pointers.
    static GuiPluginIconRasters s_rasters(150, 70, 120, GuiPluginIconMark::FRAME);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModulePictureFilterCallbacks_* table = register_gui_plugin_class<_ModulePictureFilterCallbacks_>(
        app, classes, get_picture_filter_class_text(), get_picture_filter_icon(), "PictureFilter");
    // Without a table there are no slots to fill.
    if (!table) return;
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_picture_filter_new;
}
