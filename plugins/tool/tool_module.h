#pragma once
// The tool plug-in: registers "Tool", the base class of the interactive
// tools. Every tool object gets a plain ModuleTool; its cache keeps the
// tool's type; its options panel is an attribute editor on the tool object.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_tool.h"

class GuiIcon;
class GuiWidget;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;

class __attribute__((visibility("default"))) _ModuleToolCallbacks_ : public ModuleToolCallbacks {
public:
    _ModuleToolCallbacks_() = default;
    _ModuleToolCallbacks_(const _ModuleToolCallbacks_&) = default;
    _ModuleToolCallbacks_(_ModuleToolCallbacks_&&) = default;
    _ModuleToolCallbacks_& operator=(const _ModuleToolCallbacks_&) = default;
    _ModuleToolCallbacks_& operator=(_ModuleToolCallbacks_&&) = default;
    ~_ModuleToolCallbacks_() override = default;

    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
    static void* create_module_data(const OfObject& object);
    static bool destroy_module_data(const OfObject& object, void* data);
    static GuiWidget* get_options(OfObject& object, GuiWidget& parent);
};

// The per-object cache: the object and its tool type (its "type" text).
class OdaTool : public ModuleOda {
public:
    OdaTool() = default;
    ~OdaTool() override = default;

    void refresh(OfObject& object) override;
    const CoreString& get_tool_type() const { return m_tool_type; }

private:
    CoreString m_tool_type;
};

ModuleOda* oda_tool_new();
const GuiIcon& get_tool_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
