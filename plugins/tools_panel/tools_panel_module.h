/*
 * Declares the callbacks that serve the panel class and the entry point that installs them.
 * on_register_module puts the static callbacks and the oda factory into the slots of the class.
 * create_widget then links each palette to its object, and get_object_tools and
 * on_selection_change use that link to find it.
 */
#pragma once
// The tools plug-in: registers the "ToolsPanel" widget class, whose widget
// is the Tools palette over the parent, following the selection group
// "tools" alone.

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
class Tools;

class __attribute__((visibility("default"))) _ModuleToolsCallbacks_ : public ModuleWidgetCallbacks {
public:
    _ModuleToolsCallbacks_() = default;
    _ModuleToolsCallbacks_(const _ModuleToolsCallbacks_&) = default;
    _ModuleToolsCallbacks_(_ModuleToolsCallbacks_&&) = default;
    _ModuleToolsCallbacks_& operator=(const _ModuleToolsCallbacks_&) = default;
    _ModuleToolsCallbacks_& operator=(_ModuleToolsCallbacks_&&) = default;
    ~_ModuleToolsCallbacks_() override = default;

    static void module_constructor(OfObject& object, ModuleObject* module);
    static GuiWidget* create_widget(OfObject& object, GuiWidget& parent);
    static void on_selection_change(OfObject& object, const CoreString& group, const CoreVector<OfItem*>& items);
};

class OdaToolsPanel : public ModuleOda {
public:
    OdaToolsPanel() = default;
    ~OdaToolsPanel() override = default;
};

ModuleOda* oda_tools_panel_new();
const GuiIcon& get_tools_panel_icon();
Tools* get_object_tools(const OfObject& object);

// C linkage keeps the name unmangled and default visibility exports it, so it can be looked up by
// name in the built library.
extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
