/*
 * Plugs a GuiBrowser into the widget-class system: registration fills a callback table, and the
 * callbacks then act on the object they are given. create_widget records the new browser against
 * its object in one shared registry, and the selection, context and settings callbacks look it up
 * there on each call instead of keeping a pointer. A lookup that finds no live browser gives null,
 * and the callback then does nothing.
 */
#include "browser_panel/browser_panel_module.h"

#include <new>

#include "browser_panel/browser_panel_class_text.h"
#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "gui_plugin_kit/gui_plugin_widgets.h"
#include "qd_application/app_selection.h"
#include "qd_gui/browsers/gui_browser.h"

namespace {
// Built on first use and kept until the program ends, so it does not depend on the order in which
// static objects are initialised.
GuiPluginWidgets<GuiBrowser>& browsers()
{
    static GuiPluginWidgets<GuiBrowser> s_browsers;
    return s_browsers;
}
}  // namespace

ModuleOda* oda_browser_panel_new() { return new (std::nothrow) OdaBrowserPanel(); }  // the module system owns it

const GuiIcon& get_browser_panel_icon()
{
    // The icon is built from pointers into these rasters, so they come first and are static too.
    static GuiPluginIconRasters s_rasters(64, 112, 88, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

GuiBrowser* get_object_browser(const OfObject& object) { return browsers().get(object); }

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleBrowserCallbacks_* table = register_gui_panel_class<_ModuleBrowserCallbacks_>(
        app, classes, get_browser_panel_class_text(), get_browser_panel_icon(), "BrowserPanel");
    // Without a table there are no slots to fill, and the class is left out.
    if (!table) return;
    typedef _ModuleBrowserCallbacks_ C;
    ModuleWidgetCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_browser_panel_new;
    slots.module_constructor = &C::module_constructor;
    slots.create_widget = &C::create_widget;
    slots.on_selection_change = &C::on_selection_change;
    slots.on_application_context_change = &C::on_application_context_change;
    slots.load_settings = &C::load_settings;
    slots.save_settings = &C::save_settings;
}

void _ModuleBrowserCallbacks_::module_constructor(OfObject&, ModuleObject* module)
{
    // A module that is not a widget, or a null one, fails the cast and joins no group.
    if (ModuleWidget* widget = dynamic_cast<ModuleWidget*>(module))
        widget->add_selection_group(AppSelection::get_global_group_label());
}

GuiWidget* _ModuleBrowserCallbacks_::create_widget(OfObject& object, GuiWidget& parent)
{
    // The widget tree owns it.
    GuiBrowser* browser =
        new (std::nothrow) GuiBrowser(parent, parent.get_x(), parent.get_y(), parent.get_width(), parent.get_height());
    // A failed allocation is not recorded; the caller receives the null.
    if (browser) browsers().add(object, *browser);
    return browser;
}

void _ModuleBrowserCallbacks_::on_selection_change(OfObject& object, const CoreString&,
                                                   const CoreVector<OfItem*>& items)
{
    // The group name is ignored: a selection from whichever group reaches the browser.
    if (GuiBrowser* browser = get_object_browser(object)) browser->set_selection(items, false);
}

void _ModuleBrowserCallbacks_::on_application_context_change(OfObject& object, OfContext* context)
{
    if (GuiBrowser* browser = get_object_browser(object)) browser->set_context(context, false, true);
}

void _ModuleBrowserCallbacks_::load_settings(OfObject& object, const ParserGroup& group)
{
    if (GuiBrowser* browser = get_object_browser(object)) browser->load_settings(group);
}

void _ModuleBrowserCallbacks_::save_settings(OfObject& object, ParserGroup& group)
{
    if (GuiBrowser* browser = get_object_browser(object)) browser->save_settings(group);
}
