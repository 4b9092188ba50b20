#pragma once
// What the widgets of core/ ask of the GUI application: the pending updates
// and redraws, deferred deletion, the top windows, the colour scheme, the
// modal event check and the routers' notices. GuiApp implements it; core/
// reaches the application through it alone, so that core/ stands under the
// folders that build on it. Everything of the host's application object
// (events, timers, preferences, factories) is reached through
// get_app_object().

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class AppObject;
class Fl_Window;
class GuiApp;
class GuiColorScheme;
class GuiRouter;
class GuiWidget;
class GuiWindow;

class GuiAppServices {
public:
    GuiAppServices(const GuiAppServices&) = delete;
    GuiAppServices& operator=(const GuiAppServices&) = delete;

    // The same object as the host's application.
    virtual AppObject& get_app_object() = 0;
    virtual const AppObject& get_app_object() const = 0;

    // Any thread.
    virtual void add_pending_redraw(GuiWidget* widget) = 0;
    virtual void add_pending_update(GuiWidget* widget) = 0;
    virtual void remove_pending_update(GuiWidget* widget) = 0;
    virtual bool is_pending_update(GuiWidget* widget) = 0;

    // Nested holds keep every queued deletion until the last release.
    virtual void hold_deletions() = 0;
    virtual void release_deletions() = 0;
    virtual void destroy(GuiWidget* widget) = 0;
    virtual const CoreVector<GuiWindow*>& get_top_windows() const = 0;
    virtual GuiWindow* get_top_window() const = 0;
    virtual void check_for_events(const bool& lock) = 0;
    virtual bool is_enabled() const = 0;

    virtual GuiColorScheme& get_color_scheme() = 0;
    virtual void update_color_scheme(const GuiColorScheme& scheme) = 0;

protected:
    GuiAppServices() = default;
    ~GuiAppServices() = default;

    // The widgets' own bookkeeping, for the widget, window and router classes.
    friend class GuiRouter;
    friend class GuiWidget;
    friend class GuiWindow;
    virtual void forget_widget(GuiWidget* widget, const bool& mark_destroyed, const bool& mark_dying = false) = 0;
    virtual void add_top_window(GuiWindow* window) = 0;
    virtual void forget_window(GuiWindow* window) = 0;
    // Deleted a pass after its widget.
    virtual void delete_fltk_window_later(Fl_Window* window) = 0;
    virtual void dispatch_mouse_event(GuiWidget& widget, const CoreString& event) = 0;
    virtual void defer_paste(GuiWidget& widget, const CoreString& text) = 0;
    virtual void on_paste(GuiWidget& widget, const CoreString& text) = 0;
};

// The application's services; defined beside GuiApp, which derives from them.
GuiAppServices& gui_app_services(GuiApp& app);
const GuiAppServices& gui_app_services(const GuiApp& app);
