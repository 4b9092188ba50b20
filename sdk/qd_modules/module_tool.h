#pragma once
// The module of a viewport tool object, and the pointer event a tool
// receives. The GUI's tool handler drives a tool through these calls, each
// with the handler's tool context; every call does nothing here (a tool
// kind overrides what it needs) and process_event consumes nothing (0).

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_modules/module_object.h"

class CtxDraw;
class GuiWidget;
class OfAttr;
class GuiAction;
struct CtxTool;

// One pointer event as a tool sees it; every field is zero unless set.
struct CtxToolEvent {
    CoreString name;  // the widget event's name, "EVT_ID_MOUSE_MOVE" ...
    int x = 0;        // relative to the widget
    int y = 0;
    int dx = 0;
    int dy = 0;
    int button = 0;     // of this event: 1 left, 2 middle, 4 right
    int buttons = 0;    // held, the same bits
    int key = 0;        // the last key pressed
    int modifiers = 0;  // 1 shift, 2 caps lock, 4 ctrl, 8 alt, 16 num lock, 32 meta, 64 scroll lock
    float pressure = 0.0f;
    float x_tilt = 0.0f;
    float y_tilt = 0.0f;
};

class ModuleTool : public ModuleObject {
public:
    ModuleTool() = default;
    ~ModuleTool() override = default;
    CORE_DECLARE_CLASS(ModuleTool, ModuleObject)

    // The pointer entered or left the widget the tool works on.
    virtual void enter(CtxTool& ctx);
    virtual void leave(CtxTool& ctx);
    // Activated while the pointer is outside, or asked to catch up.
    virtual void update(CtxTool& ctx);
    // The tool's answer to the event; non-zero when it took it.
    virtual int process_event(CtxTool& ctx, const CtxToolEvent& event);
    // 2D overlay through the widget's draw context, then direct 2D and 3D drawing.
    virtual void draw(CtxTool& ctx, CtxDraw& draw_ctx);
    virtual void draw_2d(CtxTool& ctx);
    virtual void draw_3d(CtxTool& ctx);
    // The handler is going away while the tool is active.
    virtual void pre_destroy(CtxTool& ctx);
    // The box of what the tool draws in 3D, so that the view's depth range
    // holds it; false (box untouched) when it draws nothing there.
    virtual bool get_bbox(CtxTool& ctx, RUzuzBbox3<double>& box);
    // Appends the actions the tool offers in the view's popup menu (not
    // owned); none here.
    virtual void get_actions(CtxTool& ctx, CoreVector<GuiAction*>& actions);

    // The tool's options panel made under parent by its class's get_options
    // member (null without one); the caller keeps it.
    GuiWidget* get_options(GuiWidget& parent);
    // Resets the attribute of the tool object as the framework's reset does
    // (OfAttr::reset); null: every attribute of the tool object.
    void reset_attribute(OfAttr* attr);

    // The help the views show while the tool is active: lines separated by
    // "\n"; empty when made.
    const CoreString& get_help() const { return m_help; }
    void set_help(const CoreString& help) { m_help = help; }

    // Process-wide settings of every tool, written by the layout
    // preferences on the GUI thread: the space of the move, rotate and scale
    // tools and of the transform tool (0 world), whether the two follow each
    // other, and the snap increments (scene units, degrees, scale factor).
    static int m_space;
    static int m_transform_space;
    static bool m_linked_trs_transform_spaces;
    static double m_gizmo_translate_increment;
    static double m_gizmo_rotate_increment;
    static double m_gizmo_scale_increment;

private:
    CoreString m_help;
};

// The tool kind's table: its one member (position 38) makes the tool's
// options panel under parent, with new (null: none).
class ModuleToolCallbacks : public ModuleObjectCallbacks {
public:
    typedef GuiWidget* (*GetOptions)(OfObject&, GuiWidget& parent);

    ModuleToolCallbacks() = default;
    void init_callbacks(OfClassCallbacks& target) override;

    GetOptions get_options = nullptr;  // 38
};
