#pragma once
// The router of windows: an FLTK double-buffered window that translates
// FLTK's events for its GuiWindow.

#include <FL/Fl_Double_Window.H>

#include "qd_gui/core/gui_router.h"

class GuiApp;
class GuiWindow;

class GuiWindowRouter : public Fl_Double_Window, public GuiRouter {
public:
    GuiWindowRouter(GuiWindow& window, const int& x, const int& y, const int& w, const int& h);

    void draw() override;
    int handle(int event) override;
    void show() override;
    void hide() override;

    void draw_base() override { Fl_Double_Window::draw(); }
    int handle_base(const CoreString& event) override;
    int handle_base(const int& event) override { return Fl_Double_Window::handle(event); }

    GuiWindow& get_window() const;
    const bool& is_shown_by_toolkit() const { return m_shown_by_toolkit; }
    void set_shown_by_toolkit(const bool& shown) { m_shown_by_toolkit = shown; }

private:
    GuiApp* m_application;
    bool m_shown_by_toolkit = false;
    bool m_in_handle = false;
};
