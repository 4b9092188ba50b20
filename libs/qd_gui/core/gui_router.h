#pragma once
// The mixin of every FLTK widget that serves a GuiWidget: the event
// vocabulary between FLTK's event numbers and the toolkit's names, the
// application notice of user activity, and the hooks through which the
// widget hands events back to the FLTK base class. The router widget's
// FLTK user data is the widget it serves.
//
// Also the process-wide draw lock that every router's draw holds (recursive,
// so nested draws on one thread do not block); GuiApp::lock_draw takes the
// same lock.

#include "qd_base/core_string.h"

class GuiWidget;

class GuiRouter {
public:
    explicit GuiRouter(GuiWidget& widget) : m_widget(&widget) {}
    GuiRouter(const GuiRouter&) = delete;
    GuiRouter& operator=(const GuiRouter&) = delete;
    virtual ~GuiRouter() = default;

    // Draws the router widget's FLTK base class.
    virtual void draw_base() = 0;
    // Hands a named event, or an FLTK event number, to the FLTK base class.
    virtual int handle_base(const CoreString& event) = 0;
    virtual int handle_base(const int& event) = 0;
    // Clips to the widget's effective clip region.
    virtual void push_widget_clip();
    virtual void pop_widget_clip();
    virtual void push_clip(const int& x, const int& y, const int& w, const int& h);
    virtual void pop_clip();

    // The FLTK number of a name (255 for any other name); sets the widget's
    // entered flag for "EVT_ID_MOUSE_ENTER" and clears it for
    // "EVT_ID_MOUSE_LEAVE".
    int to_fltk_event(const CoreString& event);
    // The FLTK number of a name without touching any state; -1 for none.
    static int to_fltk_event_number(const CoreString& event);
    // The name of an FLTK event number ("EVT_ID_UNKNOWN" for any other), with
    // the state rules of the pressed and entered flags.
    const char* to_event_name(const int& event);
    // The same name as a string kept for the process, so that dispatch
    // builds no string per event.
    const CoreString& to_event_string(const int& event);
    // Tells the application about the user activity that the name stands for.
    void notify_application(const CoreString& event);

    GuiWidget& get_widget_served() const { return *m_widget; }
    const bool& is_forwarding() const { return m_forwarding; }
    void set_forwarding(const bool& forwarding) { m_forwarding = forwarding; }
    const bool& is_pressed() const { return m_pressed; }

    // The names of the vocabulary, indexed by FLTK event number (0-23; the
    // unknown name elsewhere).
    static const CoreString& get_event_string(const int& event);

protected:
    // Hands text dropped or pasted from outside the process to the widget
    // 1 ms later, on the GUI thread, through the host's timer.
    void defer_paste(const CoreString& text);
    // The widget's draw with its drawing context.
    void draw_widget();

    GuiWidget* m_widget;
    bool m_forwarding = true;
    bool m_pressed = false;
};

// The draw lock (normal duration).
void gui_draw_lock();
void gui_draw_unlock();
