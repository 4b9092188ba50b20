#pragma once
// How much of a text FLTK is handed: never more than 1024 characters of one
// line. Cuts back up to the start of a UTF-8 sequence.

// The number of bytes of text (len bytes) to draw.
unsigned gui_text_draw_length(const char* text, const unsigned& len);
// The byte offset of a cut at n bytes, backed up to a character start.
unsigned gui_text_char_start(const char* text, unsigned n);
