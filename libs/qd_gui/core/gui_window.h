#pragma once
// A window of the widget tree: an FLTK double-buffered window as its router,
// with a zero-size hidden box that holds the keyboard focus whenever no
// widget of the window does. Its widgets' positions are in its own
// coordinates. A window made with an application joins the application's
// top windows; its FLTK window is deleted by the application after the
// window itself.
//
// Here: construction, show and hide, the focus hooks the widget tree calls,
// and the router's plain event path (every known name is raised whatever
// process_event answers). Modal showing and loops, popups, subwindows,
// shortcut dispatch, titles, cursors and the window's own paste come with
// the windows work.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"

class Fl_Box;
class GuiWindowRouter;

class GuiWindow : public GuiWidget {
public:
    GuiWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h, const CoreString& title);
    CORE_DECLARE_CLASS(GuiWindow, GuiWidget)

    bool is_shown() const override;
    void show() override;
    void hide() override;
    bool is_visible() const override { return is_shown(); }
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    GuiWidget* get_parent() const override { return m_parent_window; }
    void set_parent(GuiWidget* parent) override;

    const CoreString& get_title() const { return m_title; }
    const bool& is_modal() const { return m_modal; }
    Fl_Box* get_hidden_focus_widget() const { return m_hidden_focus_widget; }

    virtual void show_modal() { show(); }

protected:
    ~GuiWindow() override;
    virtual int on_modal_loop() { return -1; }
    // Called by GuiWidget::set_focus on the window that holds the widget.
    virtual void widget_focus_changed();
    Fl_Widget* get_widget() const override;
    Fl_Group* get_group() const override;
    void widget_redraw() override;
    void apply_constraints(const int& px, const int& py, const int& pw, const int& ph) override;
    void apply_clipping() override;

private:
    friend class GuiApp;
    friend class GuiWidget;
    friend class GuiWindowRouter;
    static void create_router(void* window);
    // Gives the FLTK focus to the hidden focus widget and raises
    // "EVT_ID_WIDGET_FOCUS_LOOSE".
    void _lose_focus();

    GuiWindow* m_parent_window = nullptr;
    Fl_Box* m_hidden_focus_widget = nullptr;
    CoreString m_title;
    bool m_resizable = true;
    bool m_never_shown = true;
    bool m_modal = false;
    GuiWindowRouter* m_router = nullptr;
};
