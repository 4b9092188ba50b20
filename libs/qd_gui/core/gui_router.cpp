/*
 * Translates between FLTK's event numbers and the toolkit's event names, and passes a box's events
 * on to the widget it serves. An FLTK event enters at handle, is named by to_event_string, which
 * also keeps the pressed and entered flags, is reported to the application, and then goes to the
 * drag-and-drop code, the FLTK base class or the widget's process_event. In the other direction
 * handle_base turns a name back into a number for Fl_Box. The names live in one static table whose
 * addresses matter: handle recognises the unknown name by address, not by text.
 */
#include "qd_gui/core/gui_router.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "qd_application/app_object.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui_box_router.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/core/private/gui_drag_watch.h"
#include "qd_system/sys_lock.h"

namespace {

// FLTK's events 0 to 23 by name; null where FLTK has no event the toolkit names.
const char* const s_names[24] = {
    nullptr,
    GuiEvents::s_mouse_down,
    GuiEvents::s_mouse_up,
    GuiEvents::s_mouse_enter,
    GuiEvents::s_mouse_leave,
    GuiEvents::s_mouse_drag,
    GuiEvents::s_widget_focus_in,
    GuiEvents::s_widget_focus_out,
    GuiEvents::s_key_down,
    GuiEvents::s_key_up,
    nullptr,  // FL_CLOSE
    GuiEvents::s_mouse_move,
    GuiEvents::s_key_shortcut,
    GuiEvents::s_widget_disabled,
    GuiEvents::s_widget_enabled,
    GuiEvents::s_widget_hide,
    GuiEvents::s_widget_show,
    GuiEvents::s_paste,
    GuiEvents::s_selection_clear,
    GuiEvents::s_mouse_wheel,
    GuiEvents::s_dnd_enter,
    GuiEvents::s_dnd_drag,
    GuiEvents::s_dnd_leave,
    GuiEvents::s_dnd_release,
};

// The names as strings made once, with the unknown name at index 24.
const CoreString* event_strings()
{
    static const CoreString* strings = [] {
        static CoreString table[25];
        // Indexes 0 and 10 hold the unknown text too, but at other addresses than table[24];
        // get_event_string therefore tests s_names and hands out index 24 for them.
        for (int i = 0; i < 24; ++i) table[i] = CoreString(s_names[i] ? s_names[i] : GuiEvents::s_unknown);
        table[24] = CoreString(GuiEvents::s_unknown);
        return table;
    }();
    return strings;
}

const CoreString& unknown_string() { return event_strings()[24]; }

// The FLTK number of a name, -1 for none: names handed out by the table are
// found by address, others by their text.
int event_index(const CoreString& event)
{
    const CoreString* table = event_strings();
    // The offset in the table is the event number: a reference to table[5] gives 5 without
    // comparing text, while table[10] gives -1 because its name is null.
    if (&event >= table && &event < table + 24) return s_names[&event - table] ? int(&event - table) : -1;
    if (&event == table + 24) return -1;
    for (int i = 0; i < 24; ++i) {
        if (s_names[i] && event == table[i]) return i;
    }
    return -1;
}

SysThreadLockRecursive& draw_lock()
{
    static SysThreadLockRecursive lock;
    return lock;
}

} // namespace

void gui_draw_lock() { draw_lock().lock(SysThreadLockBase::DURATION_MEDIUM); }

void gui_draw_unlock() { draw_lock().unlock(); }

int GuiRouter::to_fltk_event_number(const CoreString& event) { return event_index(event); }

const CoreString& GuiRouter::get_event_string(const int& event)
{
    return event >= 0 && event < 24 && s_names[event] ? event_strings()[event] : unknown_string();
}

int GuiRouter::to_fltk_event(const CoreString& event)
{
    const int index = event_index(event);
    if (index == FL_ENTER) m_widget->set_entered(true);
    else if (index == FL_LEAVE) m_widget->set_entered(false);
    return index < 0 ? 255 : index;
}

// Call this once per event and pass the result on, as handle does: a second call for the same
// FL_RELEASE or FL_ENTER finds the flag already changed and returns the unknown name.
const CoreString& GuiRouter::to_event_string(const int& event)
{
    switch (event) {
    case FL_PUSH:
        m_pressed = true;
        break;
    case FL_RELEASE:
        if (!m_pressed) return unknown_string();
        m_pressed = false;
        break;
    case FL_ENTER:
        if (m_widget->is_entered()) return unknown_string();
        m_widget->set_entered(true);
        m_widget->set_mouse_cursor(m_widget->get_mouse_cursor());
        break;
    case FL_LEAVE:
        if (!m_widget->is_entered()) return unknown_string();
        m_widget->set_entered(false);
        break;
    case FL_DRAG:
        if (!m_pressed) return unknown_string();
        break;
    case FL_DND_ENTER:
        // Set without a test, so the name passes even if the widget counts as entered; an FL_ENTER
        // that follows is then reported as unknown.
        m_widget->set_entered(true);
        break;
    case FL_DND_LEAVE:
        m_widget->set_entered(false);
        break;
    default:
        break;
    }
    return get_event_string(event);
}

const char* GuiRouter::to_event_name(const int& event) { return to_event_string(event).get_data(); }

void GuiRouter::notify_application(const CoreString& event)
{
    // A filtered event arrives here as the unknown name, gives -1 and ends in the default case, so
    // a release without a press does not reset the idle watch.
    switch (event_index(event)) {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_MOVE:
    case FL_DRAG:
        gui_app_services(m_widget->get_application()).dispatch_mouse_event(*m_widget, event);
        [[fallthrough]];
    case FL_DND_ENTER:
    case FL_DND_LEAVE:
    case FL_DND_DRAG:
    case FL_DND_RELEASE:
    case FL_SHORTCUT:
    case FL_KEYDOWN:
    case FL_KEYUP:
    case FL_PASTE:
        gui_app_services(m_widget->get_application()).get_app_object().get_application_idle_watch().reset();
        break;
    default:  // wheel, enter, leave, focus, show, hide and enabling are no activity
        break;
    }
}

void GuiRouter::push_widget_clip()
{
    int x, y, w, h;
    m_widget->get_clip_region(x, y, w, h);
    push_clip(x, y, w, h);
}

void GuiRouter::pop_widget_clip() { pop_clip(); }

void GuiRouter::push_clip(const int& x, const int& y, const int& w, const int& h) { fl_push_clip(x, y, w, h); }

void GuiRouter::pop_clip() { fl_pop_clip(); }

void GuiRouter::draw_widget() { m_widget->draw(m_widget->get_dc()); }

void GuiRouter::defer_paste(const CoreString& text) { gui_app_services(m_widget->get_application()).defer_paste(*m_widget, text); }

// ---- The box router ----------------------------------------------------------------------------------

GuiBoxRouter::GuiBoxRouter(GuiWidget& widget)
    : Fl_Box(widget.get_x(), widget.get_y(), widget.get_width(), widget.get_height()), GuiRouter(widget)
{
    clear_visible();
    clear_visible_focus();
    labelsize(11);
    color(0x50505000);
    labelcolor(0xc8c8c800);
    user_data(&widget);
}

void GuiBoxRouter::hide()
{
    if (parent()) parent()->clear_visible();
    Fl_Box::hide();
}

void GuiBoxRouter::draw()
{
    if (!m_widget->is_visible()) return;
    // Lock first, then clip, undone in reverse; a return added in between would leave the lock
    // held and FLTK's clip stack unbalanced.
    gui_draw_lock();
    push_widget_clip();
    draw_widget();
    pop_widget_clip();
    gui_draw_unlock();
}

int GuiBoxRouter::handle_base(const CoreString& event)
{
    const int n = to_fltk_event(event);
    if (n == FL_PASTE && !GuiWidget::get_dnd_widget()) {
        // The text is taken into a string now because FLTK's event text belongs to the current
        // event, while the paste is delivered later; null becomes an empty string.
        defer_paste(CoreString(Fl::event_text() ? Fl::event_text() : ""));
        return 1;
    }
    return Fl_Box::handle(n);
}

int GuiBoxRouter::handle(int event)
{
    GuiWidget& widget = *m_widget;
    // A disabled widget bypasses the naming step, so its pressed and entered flags stay as they
    // were and the application is not notified.
    if (!widget.is_enabled()) return Fl_Box::handle(event);
    const CoreString& name = to_event_string(event);
    notify_application(name);

    if (event >= FL_DND_ENTER && event <= FL_DND_RELEASE) return gui_route_dnd_event(widget, event, name);

    if (&name == &unknown_string()) return Fl_Box::handle(event);

    if (event == FL_KEYDOWN || event == FL_KEYUP || event == FL_SHORTCUT) {
        // Keys reach the widget if the box has the focus, the pointer is over the widget or it is
        // a key receiver; otherwise 0 tells FLTK that the event was not used.
        if (Fl::focus() != this && !Gui::is_mouse_over_widget(&widget) && !widget.is_key_receiver()) return 0;
    } else if (event == FL_DRAG) {
        if (GuiWidget::is_dnd_running()) return 1;
        if (GuiWidget::get_drag_widget() != &widget) {
            GuiWidget::stop_drag_timer();
            GuiWidget::start_drag_timer(&widget);
        }
        static const CoreString real_time(GuiEvents::s_mouse_drag_real_time);
        // process_event may destroy the widget, so the handle is asked again before each further
        // use of it.
        GuiWidgetHandle handle(widget);
        // The plain drag name is processed only once 15 units have elapsed, then the timer
        // restarts: at 14 the widget gets just the real-time name, at 15 both. Here a nonzero
        // result from either call raises the event; below 15 the result must be exactly 1.
        if (GuiWidget::get_drag_elapsed_time() >= 15) {
            const int r1 = widget.process_event(name);
            const int r2 = handle.get() ? widget.process_event(real_time) : 0;
            GuiWidget::reset_drag_timer();
            if (r1 != 0 || r2 != 0) {
                if (handle.get()) widget.raise_event(name);
                return 1;
            }
            return 0;
        }
        const int r = widget.process_event(real_time);
        if (r == 1 && handle.get()) widget.raise_event(name);
        return r;
    }

    const int r = widget.process_event(name);
    if (r == 1) widget.raise_event(name);
    return r;
}
