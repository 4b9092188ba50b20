/*
 * Declares what connects the layout toolbar to the module system: a table of callbacks, a
 * per-object cache and the exported registration function. Registration puts the static functions
 * of the callbacks class into the slots inherited from ModuleWidgetCallbacks, and these reach the
 * live widget through get_object_layout_toolbar.
 */
#pragma once
// The layout toolbar plug-in (builtin_panels.so): the "BuiltinPanels" class and its LayoutToolbarWidget.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_widget.h"

class GuiIcon;
class GuiWidget;
class OfApp;
class OfClass;
class OfItem;
class OfObject;
class ParserGroup;
class LayoutToolbarWidget;

// The statics share their names with inherited slots and hide them, so code that fills the slots
// has to go through a ModuleWidgetCallbacks reference.
class __attribute__((visibility("default"))) _ModuleLayoutToolbarWidgetCallbacks_ : public ModuleWidgetCallbacks {
public:
    _ModuleLayoutToolbarWidgetCallbacks_() = default;
    _ModuleLayoutToolbarWidgetCallbacks_(const _ModuleLayoutToolbarWidgetCallbacks_&) = default;
    _ModuleLayoutToolbarWidgetCallbacks_(_ModuleLayoutToolbarWidgetCallbacks_&&) = default;
    _ModuleLayoutToolbarWidgetCallbacks_& operator=(const _ModuleLayoutToolbarWidgetCallbacks_&) = default;
    _ModuleLayoutToolbarWidgetCallbacks_& operator=(_ModuleLayoutToolbarWidgetCallbacks_&&) = default;
    ~_ModuleLayoutToolbarWidgetCallbacks_() override = default;

    static void module_constructor(OfObject& object, ModuleObject* module);
    // Returns null when the widget cannot be allocated; otherwise the widget tree under parent
    // owns the result.
    static GuiWidget* create_widget(OfObject& object, GuiWidget& parent);
    static void on_selection_change(OfObject& object, const CoreString& group, const CoreVector<OfItem*>& items);
    static void load_settings(OfObject& object, const ParserGroup& group);
    static void save_settings(OfObject& object, ParserGroup& group);
};

// The per-object cache: the object and nothing else.
class OdaWidgetLayoutToolbar : public ModuleOda {
public:
    OdaWidgetLayoutToolbar() = default;
    ~OdaWidgetLayoutToolbar() override = default;
};

// Gives a new cache that the caller owns, or null when memory runs out.
ModuleOda* oda_widget_layout_toolbar_new();
const GuiIcon& get_builtin_panels_icon();
// The widget of a panel object; null without a live one.
LayoutToolbarWidget* get_object_layout_toolbar(const OfObject& object);

// C linkage keeps the exported name unmangled, so it can be looked up by name in the loaded
// library.
extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
