/*
 * Declares the callback table, the per-object cache and the entry point through which the
 * application gets the panel. The callbacks are static and receive the object they act on, so they
 * keep no state of their own. on_register_module has to run first, as it puts them into the slots
 * inherited from ModuleWidgetCallbacks.
 */
#pragma once
// The resource view plug-in (resource_view_panel.so): the "ResourceViewPanel" class and its ResourceView.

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
class ResourceView;

class __attribute__((visibility("default"))) _ModuleResourceViewCallbacks_ : public ModuleWidgetCallbacks {
public:
    _ModuleResourceViewCallbacks_() = default;
    _ModuleResourceViewCallbacks_(const _ModuleResourceViewCallbacks_&) = default;
    _ModuleResourceViewCallbacks_(_ModuleResourceViewCallbacks_&&) = default;
    _ModuleResourceViewCallbacks_& operator=(const _ModuleResourceViewCallbacks_&) = default;
    _ModuleResourceViewCallbacks_& operator=(_ModuleResourceViewCallbacks_&&) = default;
    ~_ModuleResourceViewCallbacks_() override = default;

    static void module_constructor(OfObject& object, ModuleObject* module);
    static GuiWidget* create_widget(OfObject& object, GuiWidget& parent);
    // Ignored for an object that has no live view.
    static void on_selection_change(OfObject& object, const CoreString& group, const CoreVector<OfItem*>& items);
};

// The per-object cache: the object and nothing else.
class OdaResourceViewPanel : public ModuleOda {
public:
    OdaResourceViewPanel() = default;
    ~OdaResourceViewPanel() override = default;
};

ModuleOda* oda_resource_view_panel_new();
const GuiIcon& get_resource_view_panel_icon();
// The widget of a panel object; null without a live one.
ResourceView* get_object_resource_view(const OfObject& object);

// C linkage keeps the name unmangled and default visibility exports it, so it can be found by name
// in the shared library.
extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
