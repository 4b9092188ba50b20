/*
 * Declares the callbacks, the module class and the lookup that tie an object to its ToolOptions
 * panel. on_register_module has to run first, since it puts the static functions below into the
 * class's callback slots.
 */
#pragma once
// The tool options plug-in: registers the "ToolOptionsPanel" widget class,
// whose widget is the ToolOptions panel over the parent, following the
// selection group "tools" alone.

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
class ToolOptions;

class __attribute__((visibility("default"))) _ModuleToolOptionsCallbacks_ : public ModuleWidgetCallbacks {
public:
    _ModuleToolOptionsCallbacks_() = default;
    _ModuleToolOptionsCallbacks_(const _ModuleToolOptionsCallbacks_&) = default;
    _ModuleToolOptionsCallbacks_(_ModuleToolOptionsCallbacks_&&) = default;
    _ModuleToolOptionsCallbacks_& operator=(const _ModuleToolOptionsCallbacks_&) = default;
    _ModuleToolOptionsCallbacks_& operator=(_ModuleToolOptionsCallbacks_&&) = default;
    ~_ModuleToolOptionsCallbacks_() override = default;

    // Static, so that their plain addresses fit the slots; the object served comes as an argument
    // instead of this.
    static void module_constructor(OfObject& object, ModuleObject* module);
    static GuiWidget* create_widget(OfObject& object, GuiWidget& parent);
    static void on_selection_change(OfObject& object, const CoreString& group, const CoreVector<OfItem*>& items);
};

class OdaToolOptionsPanel : public ModuleOda {
public:
    OdaToolOptionsPanel() = default;
    ~OdaToolOptionsPanel() override = default;
};

ModuleOda* oda_tool_options_panel_new();
const GuiIcon& get_tool_options_panel_icon();
// Finds the panel that create_widget recorded for this object; check the result for null.
ToolOptions* get_object_tool_options(const OfObject& object);

// C linkage and default visibility keep the name unmangled and exported, so it can be found by
// name in the built library.
extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
