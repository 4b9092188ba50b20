/*
 * Turns FLTK's calls on a window into named events for its GuiWindow. An event first updates the
 * active flag, then the popup chain, then goes to the application and the window's process_event,
 * and is raised last. The chain's root and current popup are static, so all windows share one
 * chain. Once detach_window has cleared the widget, hide and resize act as plain FLTK, while
 * showing and drawing stop.
 */
#include "qd_gui/core/gui_window_router.h"

#include <FL/Fl.H>

#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_popup.h"
#include "qd_gui/core/gui_window.h"

GuiPopup* GuiWindowRouter::s_root_popup = nullptr;
GuiPopup* GuiWindowRouter::s_current_popup = nullptr;

namespace {

// The widget of FLTK's widget under the mouse, or null.
GuiWidget* below_mouse_widget()
{
    // The cast from void is valid only if user_data was stored as a GuiWidget pointer, which is
    // why the constructor below converts the window first.
    Fl_Widget* below = Fl::belowmouse();
    return below ? static_cast<GuiWidget*>(below->user_data()) : nullptr;
}

GuiPopup* as_popup(GuiWidget* widget)
{
    return widget && widget->is_kindof(GuiPopup::class_info()) ? static_cast<GuiPopup*>(widget) : nullptr;
}

} // namespace

void GuiWindowRouter::bring_to_front(GuiWindow* window)
{
    if (window && window->m_router && window->m_router->shown()) Fl::first_window(window->m_router);
}

GuiWindowRouter::GuiWindowRouter(GuiWindow& window, const int& x, const int& y, const int& w, const int& h)
    : Fl_Double_Window(x, y, w, h), GuiRouter(window), m_application(&window.get_application())
{
    user_data(static_cast<GuiWidget*>(&window));
    // The flags un-parenting removes again: those not set at creation.
    m_non_modal_mask = non_modal() ? 0 : NON_MODAL;
    m_modal_mask = modal() ? 0 : MODAL;
}

GuiWindow& GuiWindowRouter::get_window() const { return static_cast<GuiWindow&>(*m_widget); }

void GuiWindowRouter::detach_window()
{
    // The null widget makes handle, show and draw give up early; the null user_data keeps
    // below_mouse_widget from finding the window.
    m_widget = nullptr;
    user_data(nullptr);
}

void GuiWindowRouter::show()
{
    if (!m_widget) return;
    if (!m_shown_by_toolkit || !shown() || !visible()) Fl_Double_Window::show();
}

void GuiWindowRouter::hide()
{
    if (!m_widget) {
        Fl_Double_Window::hide();
        return;
    }
    // With the flag clear nothing happens, so a hide of a window not shown through the toolkit is
    // dropped.
    if (m_shown_by_toolkit) get_window().hide();
}

void GuiWindowRouter::resize(int x, int y, int w, int h)
{
    if (!m_widget) {
        Fl_Double_Window::resize(x, y, w, h);
        return;
    }
    GuiWindow& window = get_window();
    // Compared before the members are overwritten: a 400x300 window that only moves is not sized,
    // so its children are not laid out again.
    const bool sized = w != window.m_size.x || h != window.m_size.y;
    window.m_position = RUzuzVec2<int>(x, y);
    window.m_size = RUzuzVec2<int>(w, h);
    Fl_Double_Window::resize(x, y, w, h);
    if (sized) {
        window.apply_children_constraints(0, 0, w, h);
        window.apply_clipping();
    }
}

void GuiWindowRouter::draw()
{
    GuiWidget::apply_deferred_clipping();
    if (!m_widget || !m_widget->is_visible()) return;
    gui_draw_lock();
    const bool clip = m_widget->is_clipping_enabled();
    if (clip) push_widget_clip();
    draw_widget();
    if (clip) pop_widget_clip();
    gui_draw_unlock();
}

int GuiWindowRouter::handle_base(const CoreString& event)
{
    const int result = Fl_Double_Window::handle(to_fltk_event(event));
    return Fl::event_key(FL_Escape) ? 1 : result;
}

void GuiWindowRouter::close_all_popups()
{
    GuiPopup* root = s_root_popup;
    if (!root) return;
    // Read now, since root may be gone after hide. An FL_HIDE arriving meanwhile finds no root
    // popup and so starts no second closing.
    GuiWindow* owner = root->get_owner();
    // Cleared first: hiding destroys the popups.
    s_root_popup = nullptr;
    s_current_popup = nullptr;
    root->hide();
    bring_to_front(owner);
}

int GuiWindowRouter::handle(int event)
{
    // FLTK finds the widget an event goes to by the rectangles it holds.
    GuiWidget::apply_deferred_clipping();
    if (!m_widget) return event == FL_SHOW || event == FL_HIDE ? Fl_Double_Window::handle(event) : 0;
    // An unfocus from the toolkit's own focus change must not clear m_active or close popups.
    if (GuiWidget::is_focus_changing() && event == FL_UNFOCUS) return Fl_Double_Window::handle(event);
    GuiWindow& window = get_window();

    switch (event) {
    case FL_FOCUS:
        if (window.is_shown()) m_active = true;
        break;
    case FL_UNFOCUS: {
        Fl_Widget* below = Fl::belowmouse();
        // Focus lost while the mouse is over this window or a widget in it leaves m_active set, so
        // the popup stays open.
        if (!below || (below != this && below->window() != this)) m_active = false;
        break;
    }
    case FL_HIDE:
        m_active = false;
        break;
    case FL_SHOW:
        m_active = true;
        break;
    default:
        break;
    }

    if (s_root_popup) {
        if (event == FL_KEYDOWN) {
            // Escape closes the chain and still goes on to the window; other keys are first
            // offered to the root popup's owner.
            if (Fl::event_key() == FL_Escape) {
                close_all_popups();
            } else if (GuiWindow* owner = s_root_popup->get_owner(); owner && owner->process_actions()) {
                return 1;
            }
        } else if (event == FL_UNFOCUS && window.is_kindof(GuiPopup::class_info()) && !m_active) {
            GuiPopup* self = static_cast<GuiPopup*>(&window);
            if (s_current_popup == s_root_popup) {
                close_all_popups();
            } else if (self == s_current_popup) {
                // The current popup lost the focus: a popup under the mouse becomes current and
                // its children are hidden; with the mouse elsewhere the chain closes.
                GuiWidget* under = below_mouse_widget();
                GuiPopup* target = under ? as_popup(under->get_window()) : nullptr;
                if (!target) {
                    close_all_popups();
                } else {
                    target->hide_children();
                    s_current_popup = target;
                    if (!as_popup(target->get_owner())) s_root_popup = target;
                }
            } else if (s_current_popup && !s_current_popup->get_router()->m_active) {
                // Another popup lost the focus and the current one is inactive too, so the chain
                // steps back one level: with A, B and C open, from C to B.
                GuiWindow* former_owner = s_current_popup->get_owner();
                if (GuiPopup* owner = as_popup(former_owner)) {
                    s_current_popup = owner;
                    owner->hide_children();
                } else {
                    s_root_popup->hide_children();
                    s_current_popup = s_root_popup;
                }
                bring_to_front(former_owner);
            }
        }
    }

    if (!window.is_kindof(GuiPopup::class_info()) && event == FL_HIDE && s_root_popup && !window.is_destroyed())
        close_all_popups();

    // A nested event has updated the active flag and the popups above, but is not dispatched.
    if (m_in_handle) return 1;
    m_in_handle = true;
    GuiWidgetHandle handle(window);
    int result = 0;
    if (!window.is_entered() && event == FL_MOVE) {
        window.set_entered(true);
        static const CoreString enter(GuiEvents::s_mouse_enter);
        window.process_event(enter);
        result = 1;
    } else {
        const CoreString& name = to_event_string(event);
        notify_application(name);
        if (!(name == GuiEvents::s_unknown)) {
            result = window.process_event(name);
            // process_event may destroy the window; the handle then gives null and nothing is
            // raised.
            if (GuiWidget* still = handle.get()) still->raise_event(name);
            if (result == 0 && event == FL_KEYDOWN) {
                GuiWidget* under = below_mouse_widget();
                if (under && under != &window && !under->has_focus()) result = under->process_actions() ? 1 : 0;
            }
        }
    }
    m_in_handle = false;
    return result;
}

int GuiWindowRouter::dispatch_shortcut()
{
    if (!m_widget) return 0;
    GuiWindow& window = get_window();
    GuiWidget* under = below_mouse_widget();
    if (!Gui::is_mouse_over_widget(&window) || !under) return 0;
    static const CoreString shortcut(GuiEvents::s_key_shortcut);
    for (GuiWidget* p = under; p; p = p->get_parent()) {
        if (p == &window) {
            // The window only gets the raised event and cannot take the shortcut; the climb goes
            // on into its parent windows, which can.
            p->raise_event(shortcut);
            continue;
        }
        GuiWidgetHandle handle(*p);
        if (p->process_event(shortcut) != 0) return 1;
        // The event destroyed the widget, so its parent can no longer be read.
        if (!handle.get()) return 0;
        p->raise_event(shortcut);
    }
    return 0;
}

bool GuiWindowRouter::process_window_actions()
{
    if (!m_widget) return false;
    GuiWindow& window = get_window();
    if (window.process_actions()) return true;
    GuiWidget* parent = window.get_parent();
    // The cast holds because GuiWindow keeps its parent as a GuiWindow. Only one level up is asked
    // here.
    return parent && static_cast<GuiWindow*>(parent)->process_actions();
}
