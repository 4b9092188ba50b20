#pragma once
// The derived looks of an image's pixels, count pixels of depth 3 or 4 into
// count RGBA pixels: look 0 disabled, 1 hidden, 2 highlighted.

#include <cstddef>

void gui_image_derive_look(const int& look, const unsigned char* in, const unsigned& depth, unsigned char* out,
                           const size_t& count);
