#pragma once
// Keys the X server queued on a menu's window before the menu closed (typed
// right after the Escape that closes it) name a window FLTK no longer knows,
// and FLTK drops them. A closed menu's window is remembered so that such keys
// go to the window below instead. GUI thread only.

class Fl_Window;

namespace gui_menu_closed_keys {

// Call as a top-level menu opens: notes the window that has the focus.
void opening();
// Call just before the shown menu window is hidden.
void remember(Fl_Window& window);

}  // namespace gui_menu_closed_keys
