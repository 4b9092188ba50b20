#pragma once
// A window of the widget tree: an FLTK double-buffered window as its router,
// with a zero-size hidden box that holds the keyboard focus whenever no
// widget of the window does; through it, key presses that no widget takes
// reach the window's shortcut dispatch and actions. Its widgets' positions
// are in its own coordinates. A window belongs to the application's top
// windows, or to a parent window (kept above it and hidden with it). Its
// FLTK window is deleted by the application after the window itself.
//
// A window may be shown modally and waited for (modal_blocking_loop), and it
// owns the popups opened from it (popup). A window destroyed while its
// blocking loop runs is deleted only once the loop returned.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class Fl_Box;
class Fl_RGB_Image;
class Fl_Window;
class GuiWindowRouter;

class GuiWindow : public GuiWidget {
public:
    // A window belonging to parent_window, with its application.
    GuiWindow(GuiWindow& parent_window, const int& x, const int& y, const int& w, const int& h, const CoreString& title);
    // A top-level window.
    GuiWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h, const CoreString& title);
    CORE_DECLARE_CLASS(GuiWindow, GuiWidget)

    unsigned long long get_memory_size() const override;
    bool is_shown() const override;
    void show() override;
    void hide() override;
    bool is_visible() const override { return is_shown(); }
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    // The parent window.
    GuiWidget* get_parent() const override { return m_parent_window; }
    // Only a window (or null) is taken.
    void set_parent(GuiWidget* parent_window) override;
    // Both follow moves and resizes made by the user.
    const RUzuzVec2<int>& get_size() const override;
    const RUzuzVec2<int>& get_position() const override;
    // True while modal; else the application's and the widget's state.
    bool is_enabled() const override;
    GuiColorScheme& get_color_scheme() const override;
    void draw(GuiDc& dc) override;
    void update_color_scheme(const GuiColorScheme& scheme) override;

    // Input to this window only; returns at once.
    virtual void show_modal();

    const CoreVector<GuiWindow*>& get_subwindows() const { return m_subwindows; }
    const CoreString& get_title() const { return m_title; }
    void set_title(const CoreString& title);
    const bool& is_modal() const { return m_modal; }
    // Only before the first show.
    void set_resizable(const bool& resizable);
    bool is_resizable() const;
    void set_border_drawn(const bool& drawn);
    bool is_border_drawn() const;
    // Through the window manager's state hints (no effect without one).
    void maximize();
    bool is_maximized() const;
    void minimize();
    bool is_minimized() const;
    Fl_Box* get_hidden_focus_widget() const { return m_hidden_focus_widget; }

    // Shows content in a borderless popup next to the pointer; the popup
    // deletes the content when it closes if delete_content is set.
    void popup(GuiWidget& content, const bool& delete_content);
    // A background widget constrained to all four edges.
    GuiWidget* add_default_background();

    static const unsigned char s_none_cursor_png_data[4];

protected:
    ~GuiWindow() override;
    // Runs the application's event processing until the window hides or
    // on_modal_loop answers something else than -1 (which is returned).
    int modal_blocking_loop();
    virtual int on_modal_loop() { return -1; }
    // Called by GuiWidget::set_focus on the window that holds the widget.
    virtual void widget_focus_changed();
    Fl_Widget* get_widget() const override;
    Fl_Group* get_group() const override;
    void widget_redraw() override;
    void apply_constraints(const int& px, const int& py, const int& pw, const int& ph) override;
    void apply_clipping() override;
    // Declines while another window is modal.
    bool process_actions() override;
    // A window with a parent window is shown as that window's transient
    // (kept above it, a dialog to the window manager) unless this is
    // cleared before it is shown: then it is a window of its own, which the
    // window manager lets the user move, maximise and close as any other.
    void set_transient_for_parent(const bool& transient) { m_transient = transient; }

private:
    friend class GuiApp;
    friend class GuiPopup;
    friend class GuiWidget;
    friend class GuiWindowRouter;
    friend class GuiHiddenFocusWidget;
    void init(GuiWindow* parent_window);
    static void create_router(void* window);
    Fl_Window* get_pointer() const;
    GuiWindowRouter* get_router() const { return m_router; }
    // Shows the router and the children that want to be visible.
    void show_router(const bool& modal);
    void remove_subwindow(GuiWindow* window);
    // Gives the FLTK focus to the hidden focus widget and raises
    // "EVT_ID_WIDGET_FOCUS_LOOSE".
    void _lose_focus();
    void _set_mouse_cursor(const Gui::MouseCursorId& cursor);
    // A blocking loop runs on this window: its deletion waits.
    bool is_in_modal_loop() const { return m_loop_depth > 0; }

    GuiWindow* m_parent_window = nullptr;
    CoreVector<GuiWindow*> m_subwindows;
    Fl_Box* m_hidden_focus_widget = nullptr;
    CoreString m_title;
    bool m_resizable = true;
    bool m_transient = true;
    bool m_never_shown = true;
    bool m_modal = false;
    int m_loop_depth = 0;
    GuiWindowRouter* m_router = nullptr;
    static Fl_RGB_Image* s_none_cursor;
};
