#pragma once
// The tool options panel: shows the options widget of the tool selected in
// the selection group "tools". Each tool module makes its widget once, the
// first time its tool becomes current here; the panel keeps every widget
// it obtained until the project is cleared or that tool object goes, and
// adds reset and script-path entries to the menus its attribute editors
// ask it for.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class GuiAction;
class ModuleTool;
class OfAttr;
class OfItem;
class OfObjectFactory;

class ToolOptions : public GuiWidget {
public:
    ToolOptions(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~ToolOptions() override;
    CORE_DECLARE_CLASS(ToolOptions, GuiWidget)

    void show() override;
    void draw(GuiDc& dc) override;

    // The items of the group "tools": the first one's tool becomes current.
    void update_selection(const CoreVector<OfItem*>& items);

    const CoreVector<ModuleTool*>& get_tools() const { return m_tools; }
    const CoreVector<GuiWidget*>& get_options_widgets() const { return m_options; }
    const int& get_current() const { return m_current; }

    // The script text that reaches the attribute, its object's full name and
    // its name quoted with backslash, double quote and line ends escaped.
    static CoreString get_script_path(const OfAttr& attr);
    // The text as a double-quoted script string.
    static CoreString quote_script_string(const CoreString& text);

private:
    void clear();
    void drop_tool(const unsigned int& index);
    void update_window_title(const ModuleTool& tool);
    void on_remove_all_objects(OfObjectFactory& sender, const CoreString& event, void* data);
    void on_remove_object(OfObjectFactory& sender, const CoreString& event, void* data);
    void on_popup_menu(GuiWidget& sender, const EventObject::EventInfo& info, void* data);
    static void on_reset(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_reset_all(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_echo(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_clipboard(GuiWidget& widget, const GuiAction& action, void* data);

    CoreVector<ModuleTool*> m_tools;
    CoreVector<GuiWidget*> m_options;  // at the tools' positions; null for a tool without options
    int m_current = -1;
};
