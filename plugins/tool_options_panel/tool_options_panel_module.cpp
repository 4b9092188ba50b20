/*
 * Registers the tool options panel class and passes selections from the viewport to its widgets.
 * on_register_module fills the class's callback slots; after that, create_widget makes a
 * ToolOptions and records it under its object in the shared panels() registry. on_selection_change
 * looks the panel up there by the same object, so a panel that was not recorded gets no updates.
 */
#include "tool_options_panel/tool_options_panel_module.h"

#include <new>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "gui_plugin_kit/gui_plugin_widgets.h"
#include "tool_options_panel/tool_options.h"
#include "tool_options_panel/tool_options_panel_class_text.h"

namespace {
GuiPluginWidgets<ToolOptions>& panels()
{
    static GuiPluginWidgets<ToolOptions> s_panels;
    return s_panels;
}
const char* const s_tools_group = "tools";
}  // namespace

ModuleOda* oda_tool_options_panel_new()
{
    return new (std::nothrow) OdaToolOptionsPanel();
}  // the module system owns it

const GuiIcon& get_tool_options_panel_icon()
{
    // The icon is built from pointers into the rasters, so the rasters are declared first and,
    // being static too, outlive it.
    static GuiPluginIconRasters s_rasters(120, 90, 60, GuiPluginIconMark::FRAME);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

ToolOptions* get_object_tool_options(const OfObject& object) { return panels().get(object); }

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleToolOptionsCallbacks_* table = register_gui_panel_class<_ModuleToolOptionsCallbacks_>(
        app, classes, get_tool_options_panel_class_text(), get_tool_options_panel_icon(), "ToolOptionsPanel");
    // Without a callback table there is nothing to fill, so no slot is touched.
    if (!table) return;
    typedef _ModuleToolOptionsCallbacks_ C;
    ModuleWidgetCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_tool_options_panel_new;
    slots.module_constructor = &C::module_constructor;
    slots.create_widget = &C::create_widget;
    slots.on_selection_change = &C::on_selection_change;
}

void _ModuleToolOptionsCallbacks_::module_constructor(OfObject&, ModuleObject* module)
{
    // A module that is not a ModuleWidget has no selection group to set and is left alone.
    if (ModuleWidget* widget = dynamic_cast<ModuleWidget*>(module)) widget->set_selection_group(s_tools_group);
}

GuiWidget* _ModuleToolOptionsCallbacks_::create_widget(OfObject& object, GuiWidget& parent)
{
    // The widget tree owns it.
    ToolOptions* panel =
        new (std::nothrow) ToolOptions(parent, parent.get_x(), parent.get_y(), parent.get_width(), parent.get_height());
    // A failed allocation is not recorded, and the caller gets null.
    if (panel) panels().add(object, *panel);
    return panel;
}

void _ModuleToolOptionsCallbacks_::on_selection_change(OfObject& object, const CoreString& group,
                                                       const CoreVector<OfItem*>& items)
{
    if (group != s_tools_group) return;
    // The lookup may give null, for instance when create_widget could not allocate the panel.
    if (ToolOptions* panel = get_object_tool_options(object)) panel->update_selection(items);
}
