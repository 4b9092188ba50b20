/*
 * Registers the panel class and ties its callbacks to the ResourceView widgets. on_register_module
 * fills a callback table; of the functions set there, create_widget records each new view under
 * its object, and on_selection_change finds it again by that object to hand the selection on. The
 * registry behind widgets() is the state they share, so a view must be recorded before a selection
 * can reach it.
 */
#include "resource_view_panel/resource_view_panel_module.h"

#include <new>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "gui_plugin_kit/gui_plugin_widgets.h"
#include "qd_application/app_selection.h"
#include "resource_view_panel/resource_view.h"
#include "resource_view_panel/resource_view_panel_class_text.h"

namespace {
GuiPluginWidgets<ResourceView>& widgets()
{
    // Built on the first call and shared from then on, so adding and looking up work on one
    // registry.
    static GuiPluginWidgets<ResourceView> s_widgets;
    return s_widgets;
}
}  // namespace

ModuleOda* oda_resource_view_panel_new()
{
    return new (std::nothrow) OdaResourceViewPanel();
}  // the module system owns it

const GuiIcon& get_resource_view_panel_icon()
{
    // Must come before the icon, which is built from its pointers; being static, it keeps them
    // valid after the return.
    static GuiPluginIconRasters s_rasters(70, 120, 150, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

ResourceView* get_object_resource_view(const OfObject& object) { return widgets().get(object); }

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleResourceViewCallbacks_* table = register_gui_panel_class<_ModuleResourceViewCallbacks_>(
        app, classes, get_resource_view_panel_class_text(), get_resource_view_panel_icon(), "ResourceViewPanel");
    if (!table) return;
    typedef _ModuleResourceViewCallbacks_ C;
    ModuleWidgetCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_resource_view_panel_new;
    slots.module_constructor = &C::module_constructor;
    slots.create_widget = &C::create_widget;
    slots.on_selection_change = &C::on_selection_change;
}

void _ModuleResourceViewCallbacks_::module_constructor(OfObject&, ModuleObject* module)
{
    // The cast yields null for a null module or one that is no widget, and then no group is added.
    if (ModuleWidget* widget = dynamic_cast<ModuleWidget*>(module))
        widget->add_selection_group(AppSelection::get_global_group_label());
}

GuiWidget* _ModuleResourceViewCallbacks_::create_widget(OfObject& object, GuiWidget& parent)
{
    // The widget tree owns it.
    ResourceView* widget = new (std::nothrow)
        ResourceView(parent, parent.get_x(), parent.get_y(), parent.get_width(), parent.get_height());
    // When the allocation fails nothing is recorded and the caller gets null.
    if (widget) widgets().add(object, *widget);
    return widget;
}

void _ModuleResourceViewCallbacks_::on_selection_change(OfObject& object, const CoreString&,
                                                        const CoreVector<OfItem*>& items)
{
    if (ResourceView* widget = get_object_resource_view(object)) widget->set_selection(items);
}
