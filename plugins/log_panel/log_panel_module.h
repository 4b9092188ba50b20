#pragma once
// The log plug-in: registers the "LogPanel" widget class, whose widget is
// the Log panel over the whole parent.

#include "qd_base/core_vector.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_widget.h"

class GuiIcon;
class GuiWidget;
class OfApp;
class OfClass;
class OfObject;

class __attribute__((visibility("default"))) _ModuleLogCallbacks_ : public ModuleWidgetCallbacks {
public:
    _ModuleLogCallbacks_() = default;
    _ModuleLogCallbacks_(const _ModuleLogCallbacks_&) = default;
    _ModuleLogCallbacks_(_ModuleLogCallbacks_&&) = default;
    _ModuleLogCallbacks_& operator=(const _ModuleLogCallbacks_&) = default;
    _ModuleLogCallbacks_& operator=(_ModuleLogCallbacks_&&) = default;
    ~_ModuleLogCallbacks_() override = default;

    static GuiWidget* create_widget(OfObject& object, GuiWidget& parent);
};

// The per-object cache: the object and nothing else.
class OdaLogPanel : public ModuleOda {
public:
    OdaLogPanel() = default;
    ~OdaLogPanel() override = default;
};

// The create_oda member; null when the allocation fails.
ModuleOda* oda_log_panel_new();
const GuiIcon& get_log_panel_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
