#pragma once
// The router of windows: an FLTK double-buffered window that translates
// FLTK's events for its GuiWindow, filters FLTK's own show and hide through
// the window's bookkeeping, and keeps the chain of open popups.

#include <FL/Fl_Double_Window.H>

#include "qd_gui/core/gui_router.h"

class GuiApp;
class GuiPopup;
class GuiWindow;

class GuiWindowRouter : public Fl_Double_Window, public GuiRouter {
public:
    GuiWindowRouter(GuiWindow& window, const int& x, const int& y, const int& w, const int& h);

    void draw() override;
    int handle(int event) override;
    void show() override;
    void hide() override;
    void resize(int x, int y, int w, int h) override;

    void draw_base() override { Fl_Double_Window::draw(); }
    int handle_base(const CoreString& event) override;
    int handle_base(const int& event) override { return Fl_Double_Window::handle(event); }

    GuiWindow& get_window() const;
    const bool& is_shown_by_toolkit() const { return m_shown_by_toolkit; }
    void set_shown_by_toolkit(const bool& shown) { m_shown_by_toolkit = shown; }
    const bool& is_active() const { return m_active; }

    // The widget under the mouse and its ancestors get "EVT_ID_KEY_SHORTCUT";
    // 1 when one took it.
    int dispatch_shortcut();
    // The window's actions, then its parent window's.
    bool process_window_actions();
    // Text pasted into the window, handed over later while it lives.
    void defer_window_paste(const CoreString& text)
    {
        if (m_widget) defer_paste(text);
    }

    // The open popup chain: its first popup and the one the user works in.
    static GuiPopup* get_root_popup() { return s_root_popup; }
    static GuiPopup* get_current_popup() { return s_current_popup; }
    static void close_all_popups();

private:
    friend class GuiPopup;
    friend class GuiWindow;
    // Moves the window's FLTK window to the front of FLTK's list.
    static void bring_to_front(GuiWindow* window);
    // The window is being deleted while this FLTK window waits for its own
    // deferred deletion: events that still reach it go nowhere.
    void detach_window();
    static GuiPopup* s_root_popup;
    static GuiPopup* s_current_popup;

    GuiApp* m_application;
    bool m_shown_by_toolkit = false;
    bool m_in_handle = false;
    int m_non_modal_mask = 0;
    int m_modal_mask = 0;
    bool m_active = false;
};
