#pragma once
// A top-level window that shows widgets outside the main window. The
// viewport form holds a viewport that fills it (tabs, splits, the viewport
// toolbar); a sub-viewport is maximised inside the window, and a window
// whose viewport loses its last tab hides at the next timer pass. The module
// form shows one module widget, inside a viewport widget when the module
// works with selection slots.
//
// The window made without a tab (the one undocking fills) is a window of
// its own to the window manager (not a transient of the window it floats
// over) and gives its tabs back to that window, each where it docks, when
// the user closes it through the window manager; the others hide, as they
// always did, for their openers to show again.
//
// The window removes its hiding timer when destroyed, and forgets a
// maximised viewport that closes or is destroyed (showing its own viewport
// again), so no pointer of either outlives what it names.

#include "qd_gui/core/gui_window.h"

class GuiBasicViewportWidget;
class GuiViewport;
class ModuleWidget;
class ParserEntry;
class ParserGroup;
class Fl_Widget;

class GuiFloatingWindow : public GuiWindow {
public:
    // Viewport form with one tab of the class.
    GuiFloatingWindow(GuiWindow& parent, int x, int y, int w, int h, CoreString title, CoreString class_name,
                      bool notify, void* user_data);
    // Module form.
    GuiFloatingWindow(GuiWindow& parent, int x, int y, int w, int h, CoreString title, ModuleWidget& module_widget,
                      bool notify, void* user_data);
    // Viewport form without tab.
    GuiFloatingWindow(GuiWindow& parent, int x, int y, int w, int h, CoreString title, void* user_data);
    // A bare top window of the application (no viewport, no module).
    GuiFloatingWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h, const CoreString& title)
        : GuiWindow(app, x, y, w, h, title)
    {
    }
    CORE_DECLARE_CLASS(GuiFloatingWindow, GuiWindow)

    bool is_enabled() const override;
    int process_event(const CoreString& event) override;

    GuiViewport* get_viewport() const { return m_viewport; }
    unsigned get_widget_count() const;
    GuiBasicViewportWidget* get_viewport_widget(unsigned index) const;
    ModuleWidget* get_module_widget(unsigned index) const;
    GuiWidget* get_content_widget(unsigned index) const;
    GuiViewport* get_maximized_viewport() const;

    // Forwarded to the viewport; nothing without one.
    void get_layout(ParserGroup& group, bool include_settings) const;
    void set_layout(ParserEntry& entry);

    void maximize_view(GuiViewport* viewport);
    void restore_view();

    static void close_window_by_timer(void* window);

    static const CoreString s_has_custom_data;  // "has_custom_data"
    static const char s_do_not_allow_disable;
    static const char s_do_not_save_in_layout;
    // The custom-data key named after one of the statics above.
    static CoreCustomData::Key get_key(const void* which);

protected:
    ~GuiFloatingWindow() override;

private:
    friend class GuiViewport;

    void make_viewport(int w, int h);
    // The window manager's close button.
    static void on_close_request(Fl_Widget* router, void*);
    void close_by_user();
    void store_user_data(GuiWidget* widget, void* user_data);
    void on_widget_closed_tab(GuiViewport& viewport, const CoreString& event, void* data);
    void on_context_changed(GuiWidget& toolbar, const CoreString& event, void* data);
    // The maximised viewport is gone or going: show the window's own again.
    void forget_maximized_viewport(GuiViewport* viewport);
    void show_own_viewport(const int& x, const int& y, const int& w, const int& h);

    bool m_uses_selection_slots = false;
    bool m_docks_back_on_close = false;
    GuiViewport* m_viewport = nullptr;
    GuiBasicViewportWidget* m_viewport_widget = nullptr;
    GuiWidget* m_content_widget = nullptr;
    ModuleWidget* m_module_widget = nullptr;
    GuiViewport* m_maximized_viewport = nullptr;
    GuiWidget* m_maximized_parent = nullptr;
    // Read null once what they name is destroyed.
    GuiWidgetHandle m_maximized_handle;
    GuiWidgetHandle m_maximized_parent_handle;
    // Its cell when the parent is a grid, which forgets a child that leaves.
    bool m_maximized_had_cell = false;
    unsigned int m_maximized_column = 0;
    unsigned int m_maximized_row = 0;
};
