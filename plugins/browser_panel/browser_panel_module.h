#pragma once
// The browser plug-in: registers the "BrowserPanel" widget class, whose
// widget is the item browser over the parent, following the global
// selection and the application's context and keeping the browser's own
// settings.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_widget.h"

class GuiBrowser;
class GuiIcon;
class GuiWidget;
class OfApp;
class OfClass;
class OfContext;
class OfItem;
class OfObject;
class ParserGroup;

class __attribute__((visibility("default"))) _ModuleBrowserCallbacks_ : public ModuleWidgetCallbacks {
public:
    _ModuleBrowserCallbacks_() = default;
    _ModuleBrowserCallbacks_(const _ModuleBrowserCallbacks_&) = default;
    _ModuleBrowserCallbacks_(_ModuleBrowserCallbacks_&&) = default;
    _ModuleBrowserCallbacks_& operator=(const _ModuleBrowserCallbacks_&) = default;
    _ModuleBrowserCallbacks_& operator=(_ModuleBrowserCallbacks_&&) = default;
    ~_ModuleBrowserCallbacks_() override = default;

    static void module_constructor(OfObject& object, ModuleObject* module);
    static GuiWidget* create_widget(OfObject& object, GuiWidget& parent);
    static void on_selection_change(OfObject& object, const CoreString& group, const CoreVector<OfItem*>& items);
    static void on_application_context_change(OfObject& object, OfContext* context);
    static void load_settings(OfObject& object, const ParserGroup& group);
    static void save_settings(OfObject& object, ParserGroup& group);
};

// The per-object cache: the object and nothing else.
class OdaBrowserPanel : public ModuleOda {
public:
    OdaBrowserPanel() = default;
    ~OdaBrowserPanel() override = default;
};

ModuleOda* oda_browser_panel_new();
const GuiIcon& get_browser_panel_icon();
// The browser of a browser panel object; null without a live one.
GuiBrowser* get_object_browser(const OfObject& object);

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
