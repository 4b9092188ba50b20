#pragma once
// The quick view plug-in (quick_view_panel.so): the "QuickViewPanel" class and its QuickViewWidget.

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
class QuickViewWidget;

class __attribute__((visibility("default"))) _ModuleQuickViewWidgetCallbacks_ : public ModuleWidgetCallbacks {
public:
    _ModuleQuickViewWidgetCallbacks_() = default;
    _ModuleQuickViewWidgetCallbacks_(const _ModuleQuickViewWidgetCallbacks_&) = default;
    _ModuleQuickViewWidgetCallbacks_(_ModuleQuickViewWidgetCallbacks_&&) = default;
    _ModuleQuickViewWidgetCallbacks_& operator=(const _ModuleQuickViewWidgetCallbacks_&) = default;
    _ModuleQuickViewWidgetCallbacks_& operator=(_ModuleQuickViewWidgetCallbacks_&&) = default;
    ~_ModuleQuickViewWidgetCallbacks_() override = default;

    static void module_constructor(OfObject& object, ModuleObject* module);
    static GuiWidget* create_widget(OfObject& object, GuiWidget& parent);
    static void on_selection_change(OfObject& object, const CoreString& group, const CoreVector<OfItem*>& items);
    static void load_settings(OfObject& object, const ParserGroup& group);
    static void save_settings(OfObject& object, ParserGroup& group);
    // Refuses automatic evaluation whatever it is given.
    static bool on_auto_evaluation(OfObject& object, const bool& enabled);
    static void on_refresh_evaluation(OfObject& object);
};

// The per-object cache: the object and nothing else.
class OdaQuickViewPanel : public ModuleOda {
public:
    OdaQuickViewPanel() = default;
    ~OdaQuickViewPanel() override = default;
};

ModuleOda* oda_quick_view_panel_new();
const GuiIcon& get_quick_view_panel_icon();
// The widget of a panel object; null without a live one.
QuickViewWidget* get_object_quick_view(const OfObject& object);

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
