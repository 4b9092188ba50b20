#pragma once
// Whether FLTK has somewhere to draw: a display, a graphics context and a
// window or pixmap made current. Before the first drawing pass there is
// none, and FLTK's 2D calls would then write through a null context.
bool gui_has_draw_target();
