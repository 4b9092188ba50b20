/*
 * On registration, obtains a callback table for the panel class and fills its slots for the
 * per-object cache and for the Log widget, which covers its parent from corner to corner.
 */
#include "log_panel/log_panel_module.h"

#include <new>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "log_panel/log_panel_class_text.h"
#include "log_panel/log_widget.h"

ModuleOda* oda_log_panel_new() { return new (std::nothrow) OdaLogPanel(); }  // the module system owns it

const GuiIcon& get_log_panel_icon()
{
    static GuiPluginIconRasters s_rasters(70, 80, 96, GuiPluginIconMark::LINES);
    // The icon is built from pointers into s_rasters, so both are static and the rasters come
    // first.
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleLogCallbacks_* table = register_gui_panel_class<_ModuleLogCallbacks_>(
        app, classes, get_log_panel_class_text(), get_log_panel_icon(), "LogPanel");
    // Without a table there is nothing to fill.
    if (!table) return;
    ModuleWidgetCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_log_panel_new;
    slots.create_widget = &_ModuleLogCallbacks_::create_widget;
}

GuiWidget* _ModuleLogCallbacks_::create_widget(OfObject&, GuiWidget& parent)
{
    // The widget tree owns it.
    return new (std::nothrow) Log(parent, 0, 0, parent.get_width(), parent.get_height());
}
