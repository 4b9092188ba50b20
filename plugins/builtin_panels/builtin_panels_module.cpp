/*
 * Registers the panel class and connects its callback slots to a LayoutToolbarWidget. Registration
 * yields a callback table, whose slots are then pointed at the static functions below. When a
 * panel is created, create_widget records the new widget under its object in one shared registry;
 * the selection and settings callbacks later look it up there and do nothing if none is found.
 */
#include "builtin_panels/builtin_panels_module.h"

#include <new>

#include "builtin_panels/builtin_panels_class_text.h"
#include "builtin_panels/layout_toolbar_widget.h"
#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "gui_plugin_kit/gui_plugin_widgets.h"
#include "qd_application/app_selection.h"

namespace {
GuiPluginWidgets<LayoutToolbarWidget>& widgets()
{
    // Built on first use and shared by all panels of this plug-in.
    static GuiPluginWidgets<LayoutToolbarWidget> s_widgets;
    return s_widgets;
}
}  // namespace

ModuleOda* oda_widget_layout_toolbar_new()
{
    return new (std::nothrow) OdaWidgetLayoutToolbar();
}  // the module system owns it

const GuiIcon& get_builtin_panels_icon()
{
    // The rasters come first because the icon is built from their pointers; both are static and
    // last as long as the returned reference is used.
    static GuiPluginIconRasters s_rasters(110, 110, 110, GuiPluginIconMark::FRAME);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

LayoutToolbarWidget* get_object_layout_toolbar(const OfObject& object) { return widgets().get(object); }

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleLayoutToolbarWidgetCallbacks_* table = register_gui_panel_class<_ModuleLayoutToolbarWidgetCallbacks_>(
        app, classes, get_builtin_panels_class_text(), get_builtin_panels_icon(), "BuiltinPanels");
    // Without a table there are no slots to fill, so the plug-in stops here.
    if (!table) return;
    typedef _ModuleLayoutToolbarWidgetCallbacks_ C;
    ModuleWidgetCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_widget_layout_toolbar_new;
    slots.module_constructor = &C::module_constructor;
    slots.create_widget = &C::create_widget;
    slots.on_selection_change = &C::on_selection_change;
    slots.load_settings = &C::load_settings;
    slots.save_settings = &C::save_settings;
}

void _ModuleLayoutToolbarWidgetCallbacks_::module_constructor(OfObject&, ModuleObject* module)
{
    // The module arrives as its base type; one that is not a widget module gets no selection
    // groups.
    ModuleWidget* widget = dynamic_cast<ModuleWidget*>(module);
    if (!widget) return;
    widget->add_selection_group(AppSelection::get_global_group_label());
    // The tools group is followed beside the global one, and on_selection_change does not tell
    // them apart: it ignores the group name.
    widget->add_selection_group("tools");
}

GuiWidget* _ModuleLayoutToolbarWidgetCallbacks_::create_widget(OfObject& object, GuiWidget& parent)
{
    // The widget tree owns it.
    LayoutToolbarWidget* widget = new (std::nothrow)
        LayoutToolbarWidget(parent, parent.get_x(), parent.get_y(), parent.get_width(), parent.get_height());
    // Recorded only when the allocation succeeded; on failure the caller receives null and the
    // registry stays unchanged.
    if (widget) widgets().add(object, *widget);
    return widget;
}

void _ModuleLayoutToolbarWidgetCallbacks_::on_selection_change(OfObject& object, const CoreString&,
                                                               const CoreVector<OfItem*>& items)
{
    if (LayoutToolbarWidget* widget = get_object_layout_toolbar(object)) widget->set_selection(items, false);
}

void _ModuleLayoutToolbarWidgetCallbacks_::load_settings(OfObject& object, const ParserGroup& group)
{
    if (LayoutToolbarWidget* widget = get_object_layout_toolbar(object)) widget->load_settings(group);
}

void _ModuleLayoutToolbarWidgetCallbacks_::save_settings(OfObject& object, ParserGroup& group)
{
    if (LayoutToolbarWidget* widget = get_object_layout_toolbar(object)) widget->save_settings(group);
}
