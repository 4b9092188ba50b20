#pragma once
// What a texture module leaves when it evaluates at one sample. The colour
// (red, green, blue, alpha) is the record's last member; everything is zero
// when made.

#include "qd_math/ruzuz_vec.h"

struct TextureOutput {
    // The record carries a texture derivative frame.
    bool m_has_frame = false;
    RUzuzVec4<float> m_color;
};
