#pragma once
// Connects one widget (a viewport, an image view) to the viewport tool that
// is active on it. A tool is a module of a tool object; the handler works on
// a private instance of the object (made in the root context, removed when
// the tool changes or the handler goes), feeds it the widget's pointer
// events with pen pressure and tilt, lets it draw in 2D and 3D and redraws
// the widget when the tool asks (raising "EVT_ID_APPLICATION_GIZMO_SIZE_CHANGE"
// on the application after an event).
//
// push_tool and pop_tool save and restore a tool object's attributes, so a
// tool can be used for a while and put back as it was; a saved state goes
// with its object when the object is deleted. An instance the scene deletes
// (a new project) leaves the handler without a tool. GUI thread only.

#include <memory>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_events/event_object.h"

class GuiWidget;
class ModuleTool;
class OfObject;
class ParserEntry;
struct CtxTool;

class GuiToolHandler : public EventObject {
public:
    explicit GuiToolHandler(GuiWidget& widget);
    ~GuiToolHandler() override;
    GuiToolHandler(const GuiToolHandler&) = delete;
    GuiToolHandler& operator=(const GuiToolHandler&) = delete;
    CORE_DECLARE_CLASS(GuiToolHandler, EventObject)

    // The tool's object gets a private instance whose module becomes the
    // active tool; the same tool again changes nothing; null leaves none.
    void set_tool(ModuleTool* tool);
    // The module of the private instance, or null.
    ModuleTool* get_tool() const { return m_tool; }
    CtxTool& get_ctx() { return *m_ctx; }
    void update();
    // The tool's answer; 0 without a tool.
    int process_event(const CoreString& event);
    void draw_2d();
    void draw_3d();

    static void push_tool(ModuleTool& tool, bool select);
    static void pop_tool(ModuleTool& tool);
    // Whether a saved state is kept under the object's address.
    static bool has_saved_state(const OfObject* object);

private:
    OfObject* get_instance() const;
    OfObject* get_source() const;
    void leave_tool();
    void redraw_if_asked();
    static void on_instance_change(EventObject& sender, const CoreString& event, void* handler);
    static void on_instance_delete(EventObject& sender, const CoreString& event, void* handler);
    static void on_saved_object_delete(EventObject& sender, const CoreString& event, void* data);

    GuiWidget* m_widget;
    ModuleTool* m_tool = nullptr;
    std::unique_ptr<CtxTool> m_ctx;
    bool m_entered = false;
    bool m_left_button_down = false;

    // Tool object -> its saved attributes (owned).
    static CoreHashTable<OfObject*, ParserEntry*> st_tool_state;
};
