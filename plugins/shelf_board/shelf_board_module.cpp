/*
 * Registers the shelf panel class with the application and ties panel objects to their widgets.
 * on_register_module fills the callback table. create_widget then builds a Shelf at its parent's
 * current size and records it under its object in one shared registry, where the settings
 * callbacks look it up. Settings therefore reach a widget only once create_widget has recorded it.
 */
#include "shelf_board/shelf_board_module.h"

#include <new>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "gui_plugin_kit/gui_plugin_widgets.h"
#include "qd_application/app_selection.h"
#include "shelf_board/shelf.h"
#include "shelf_board/shelf_board_class_text.h"

namespace {
GuiPluginWidgets<Shelf>& widgets()
{
    static GuiPluginWidgets<Shelf> s_widgets;
    return s_widgets;
}
}  // namespace

ModuleOda* oda_shelf_new() { return new (std::nothrow) OdaShelf(); }  // the module system owns it

const GuiIcon& get_shelf_board_icon()
{
    static GuiPluginIconRasters s_rasters(150, 120, 70, GuiPluginIconMark::GRID);
    // The icon is built from pointers obtained from s_rasters, so the rasters are declared first;
    // as statics, they are also destroyed after the icon.
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

Shelf* get_object_shelf(const OfObject& object) { return widgets().get(object); }

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleShelfCallbacks_* table = register_gui_panel_class<_ModuleShelfCallbacks_>(
        app, classes, get_shelf_board_class_text(), get_shelf_board_icon(), "ShelfBoard");
    // Without a table there are no slots to fill, so registration ends here.
    if (!table) return;
    typedef _ModuleShelfCallbacks_ C;
    ModuleWidgetCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_shelf_new;
    slots.create_widget = &C::create_widget;
    slots.load_settings = &C::load_settings;
    slots.save_settings = &C::save_settings;
}

GuiWidget* _ModuleShelfCallbacks_::create_widget(OfObject& object, GuiWidget& parent)
{
    // The widget tree owns it.
    Shelf* widget = new (std::nothrow) Shelf(parent, 0, 0, parent.get_width(), parent.get_height());
    // When the allocation fails, nothing is recorded and the caller gets null.
    if (widget) widgets().add(object, *widget);
    return widget;
}

void _ModuleShelfCallbacks_::load_settings(OfObject& object, const ParserGroup& group)
{
    if (Shelf* widget = get_object_shelf(object)) widget->load_settings(group);
}

void _ModuleShelfCallbacks_::save_settings(OfObject& object, ParserGroup& group)
{
    if (Shelf* widget = get_object_shelf(object)) widget->save_settings(group);
}
