#pragma once
// The faces FLTK opened for the fonts (one per face number and size).
// FLTK never closes a face it opened; this is for a program's very end,
// after which no text may be drawn or measured.

#include <vector>

// The toolkit's native font handles of every face the fonts made current.
std::vector<void*> gui_font_opened_faces();
// A face FLTK opened on its own (FLTK's GL context deletion resets its
// current font to face 0 at size 0), to be closed with the others.
void gui_font_note_opened_face(const int& face, const int& size);
