#pragma once
// Test support: one GL context for the whole test program, made current on
// first use, from a small FLTK GL window that no one looks at (tests run
// under their own X server). Legacy GLX, so the compatibility profile.

class GlTestContext {
public:
    static constexpr int s_size = 256;  // the window's width and height

    // Makes the context current; false when no display or context exists.
    static bool make_current();
};
