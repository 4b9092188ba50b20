#pragma once
// What a texture module leaves when it evaluates at one sample. The colour
// (red, green, blue, alpha) is the record's last member; everything is zero
// when made.

#include "qd_math/ruzuz_vec.h"

struct TextureOutput {
    // The record carries a texture derivative frame.
    bool m_has_frame = false;
    // The texture coordinates at the sample and their derivatives along
    // the screen's x and y.
    RUzuzVec3<double> m_uv;
    RUzuzVec3<double> m_duv_dx;
    RUzuzVec3<double> m_duv_dy;
    // The derivatives of the texture coordinates along the surface
    // parameters s and t: (du/ds, dv/ds) and (du/dt, dv/dt).
    RUzuzVec3<double> m_duv_ds;
    RUzuzVec3<double> m_duv_dt;
    RUzuzVec4<float> m_color;
};
