// Keys left on a closed menu's X window are handed to the window that would
// have had them had the menu closed before they were typed.
#include "qd_gui/menu/private/gui_menu_closed_keys.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <array>

namespace {

// The last few closed menus: keys arrive at most a short while after a close.
std::array<Window, 16> s_closed{};
unsigned int s_next = 0;
bool s_installed = false;
// The widget that had the focus when the last top-level menu opened, and its
// window (the menu's window took FLTK's focus and dropped it on closing);
// used only once found among live widgets.
Fl_Widget* s_focus_below = nullptr;
Fl_Window* s_window_below = nullptr;

bool holds(Fl_Widget& root, const Fl_Widget* widget)
{
    if (&root == widget) return true;
    if (Fl_Group* group = root.as_group())
        for (int i = 0; i < group->children(); ++i)
            if (holds(*group->child(i), widget)) return true;
    return false;
}

bool is_live(Fl_Window* window)
{
    if (!window || !window->shown()) return false;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w == window) return fl_xid(w) != 0;
    return false;
}

// The window below the menu: that of the widget that had the focus when it
// opened, else the front window.
Fl_Window* window_below()
{
    if (is_live(s_window_below)) return s_window_below;
    Fl_Window* first = Fl::first_window();
    return is_live(first) ? first : nullptr;
}

// Where FLTK would send the key had the menu closed before it came: a grab
// takes every key; else the window below. A key pressed there puts FLTK's
// focus back where it was below the menu first, as the window gets it when
// X hands it the focus again (which X does only after these keys).
Fl_Window* target_window(const bool& press)
{
    if (Fl_Window* grab = Fl::grab(); is_live(grab)) return grab;
    Fl_Window* below = window_below();
    if (below && press && !Fl::focus() && below == s_window_below && holds(*below, s_focus_below))
        Fl::focus(s_focus_below);
    if (Fl_Widget* focus = Fl::focus())
        if (Fl_Window* top = focus->top_window(); is_live(top)) return top;
    return below;
}

int forward_keys(void* event, void*)
{
    const XEvent& e = *static_cast<const XEvent*>(event);
    if (e.type != KeyPress && e.type != KeyRelease) return 0;
    const Window id = e.xkey.window;
    if (id == 0 || std::find(s_closed.begin(), s_closed.end(), id) == s_closed.end() || fl_find(id)) return 0;
    Fl_Window* target = target_window(e.type == KeyPress);
    if (!target) return 0;
    XEvent moved = e;
    moved.xkey.window = fl_xid(target);
    moved.xkey.subwindow = 0;
    moved.xkey.x = e.xkey.x_root - target->x();
    moved.xkey.y = e.xkey.y_root - target->y();
    fl_handle(moved);
    return 1;
}

}  // namespace

void gui_menu_closed_keys::opening()
{
    s_focus_below = Fl::focus();
    s_window_below = s_focus_below ? s_focus_below->top_window() : nullptr;
}

void gui_menu_closed_keys::remember(Fl_Window& window)
{
    const Window id = window.shown() ? fl_xid(&window) : 0;
    if (id == 0) return;
    if (!s_installed) {
        Fl::add_system_handler(&forward_keys, nullptr);
        s_installed = true;
    }
    if (std::find(s_closed.begin(), s_closed.end(), id) != s_closed.end()) return;
    s_closed[s_next] = id;
    s_next = (s_next + 1) % s_closed.size();
}
