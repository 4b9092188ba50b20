#pragma once
// The OpenGL version rules of the GL widget as pure functions, and the seams
// through which tests make the version query take its fallback path and
// GLEW's initialisation fail.

#include "qd_base/core_string.h"

// "major.minor..." as glGetString(GL_VERSION) gives it; false when the
// text does not start so (major and minor untouched).
bool gui_gl_parse_version(const char* text, int& major, int& minor);
// 0 for a major number that is not positive; major + minor / 10 for a minor
// number 0 to 9, else the major number alone.
float gui_gl_version_float(const int& major, const int& minor);
// "major.minor" under the same conditions; empty otherwise.
CoreString gui_gl_version_text(const int& major, const int& minor);
// While set, the version numbers are asked with an enumerant no context
// knows, so that GL_INVALID_ENUM sends them to the version text.
extern bool g_gui_gl_force_invalid_version_enum;
// GLEW's initialisation as the GL widget calls it (glewInit); tests put a
// failing one in its place.
extern unsigned (*g_gui_gl_glew_init)();
