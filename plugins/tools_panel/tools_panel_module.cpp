/*
 * Connects the palette widget to the module system. on_register_module registers the panel class
 * and fills its callback slots, and the module constructor subscribes the widget to the group
 * "tools". create_widget makes a palette and files it under its object in palettes(), where a
 * later selection change finds it again and hands it the items.
 */
#include "tools_panel/tools_panel_module.h"

#include <new>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "gui_plugin_kit/gui_plugin_widgets.h"
#include "tools_panel/tools.h"
#include "tools_panel/tools_panel_class_text.h"

namespace {
GuiPluginWidgets<Tools>& palettes()
{
    // Built at the first call, so it does not depend on the order in which static objects are
    // initialised.
    static GuiPluginWidgets<Tools> s_palettes;
    return s_palettes;
}
const char* const s_tools_group = "tools";
}  // namespace

ModuleOda* oda_tools_panel_new() { return new (std::nothrow) OdaToolsPanel(); }  // the module system owns it

const GuiIcon& get_tools_panel_icon()
{
    // The icon is made from pointers that the rasters hand out, so the rasters are static too and
    // declared first: built before the icon and destroyed after it.
    static GuiPluginIconRasters s_rasters(90, 70, 130, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

Tools* get_object_tools(const OfObject& object) { return palettes().get(object); }

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleToolsCallbacks_* table = register_gui_panel_class<_ModuleToolsCallbacks_>(
        app, classes, get_tools_panel_class_text(), get_tools_panel_icon(), "ToolsPanel");
    if (!table) return;
    typedef _ModuleToolsCallbacks_ C;
    ModuleWidgetCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_tools_panel_new;
    slots.module_constructor = &C::module_constructor;
    slots.create_widget = &C::create_widget;
    slots.on_selection_change = &C::on_selection_change;
}

void _ModuleToolsCallbacks_::module_constructor(OfObject&, ModuleObject* module)
{
    if (ModuleWidget* widget = dynamic_cast<ModuleWidget*>(module)) widget->add_selection_group(s_tools_group);
}

GuiWidget* _ModuleToolsCallbacks_::create_widget(OfObject& object, GuiWidget& parent)
{
    // The widget tree owns it.
    Tools* palette =
        new (std::nothrow) Tools(parent, parent.get_x(), parent.get_y(), parent.get_width(), parent.get_height());
    // A failed allocation is not filed, and the caller gets null.
    if (palette) palettes().add(object, *palette);
    return palette;
}

void _ModuleToolsCallbacks_::on_selection_change(OfObject& object, const CoreString& group,
                                                 const CoreVector<OfItem*>& items)
{
    if (group != s_tools_group) return;
    if (Tools* palette = get_object_tools(object)) palette->update_selection(items);
}
