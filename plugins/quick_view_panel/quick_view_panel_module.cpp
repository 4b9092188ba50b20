/*
 * Registers the QuickViewPanel class with the application and ties each panel object to its
 * widget. on_register_module passes the class text and icon to the registration helper and fills
 * the callback table it gets back. create_widget records the new widget under its object in one
 * shared registry, where the selection and settings callbacks look it up; they do nothing when the
 * object has no widget.
 */
#include "quick_view_panel/quick_view_panel_module.h"

#include <new>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "gui_plugin_kit/gui_plugin_widgets.h"
#include "qd_application/app_selection.h"
#include "quick_view_panel/quick_view_panel_class_text.h"
#include "quick_view_panel/quick_view_widget.h"

namespace {
// The registry shared by all panel objects, built on first use.
GuiPluginWidgets<QuickViewWidget>& widgets()
{
    static GuiPluginWidgets<QuickViewWidget> s_widgets;
    return s_widgets;
}
}  // namespace

ModuleOda* oda_quick_view_panel_new() { return new (std::nothrow) OdaQuickViewPanel(); }  // the module system owns it

const GuiIcon& get_quick_view_panel_icon()
{
    // The icon is made from pointers into the rasters, so the rasters are static too and are built
    // first.
    static GuiPluginIconRasters s_rasters(80, 140, 90, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

QuickViewWidget* get_object_quick_view(const OfObject& object) { return widgets().get(object); }

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleQuickViewWidgetCallbacks_* table = register_gui_panel_class<_ModuleQuickViewWidgetCallbacks_>(
        app, classes, get_quick_view_panel_class_text(), get_quick_view_panel_icon(), "QuickViewPanel");
    // Without a table there are no slots to fill, so registration ends here.
    if (!table) return;
    typedef _ModuleQuickViewWidgetCallbacks_ C;
    ModuleWidgetCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_quick_view_panel_new;
    slots.module_constructor = &C::module_constructor;
    slots.create_widget = &C::create_widget;
    slots.on_selection_change = &C::on_selection_change;
    slots.load_settings = &C::load_settings;
    slots.save_settings = &C::save_settings;
    slots.on_auto_evaluation = &C::on_auto_evaluation;
    slots.on_refresh_evaluation = &C::on_refresh_evaluation;
}

void _ModuleQuickViewWidgetCallbacks_::module_constructor(OfObject&, ModuleObject* module)
{
    // The cast gives null for a module that is not a widget, which is then left alone.
    if (ModuleWidget* widget = dynamic_cast<ModuleWidget*>(module))
        widget->set_selection_group(AppSelection::get_global_group_label());
}

GuiWidget* _ModuleQuickViewWidgetCallbacks_::create_widget(OfObject& object, GuiWidget& parent)
{
    // The widget tree owns it.
    QuickViewWidget* widget = new (std::nothrow)
        QuickViewWidget(parent, parent.get_x(), parent.get_y(), parent.get_width(), parent.get_height());
    // If the allocation failed, nothing is recorded and the caller receives null.
    if (widget) widgets().add(object, *widget);
    return widget;
}

// The view reads the viewport's selection at its update.
void _ModuleQuickViewWidgetCallbacks_::on_selection_change(OfObject& object, const CoreString&,
                                                           const CoreVector<OfItem*>&)
{
    if (QuickViewWidget* widget = get_object_quick_view(object)) widget->set_selection();
}

void _ModuleQuickViewWidgetCallbacks_::load_settings(OfObject& object, const ParserGroup& group)
{
    // Settings that arrive while the object has no widget are dropped, not kept for later.
    if (QuickViewWidget* widget = get_object_quick_view(object)) widget->load_settings(group);
}

void _ModuleQuickViewWidgetCallbacks_::save_settings(OfObject& object, ParserGroup& group)
{
    if (QuickViewWidget* widget = get_object_quick_view(object)) widget->save_settings(group);
}

bool _ModuleQuickViewWidgetCallbacks_::on_auto_evaluation(OfObject&, const bool&) { return false; }

// Does nothing, but is still installed in its slot.
void _ModuleQuickViewWidgetCallbacks_::on_refresh_evaluation(OfObject&) {}
