#pragma once
// The benchmarks' GL context: a small FLTK GL window that no one looks at,
// with GLEW started on its context.
#include <GL/glew.h>

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>

class HiddenGlWindow : public Fl_Gl_Window {
public:
    explicit HiddenGlWindow(const char* title) : Fl_Gl_Window(0, 0, 64, 64, title)
    {
        mode(FL_RGB8 | FL_DOUBLE | FL_ALPHA);
    }
    void draw() override {}
};

// The window shown with its context current; null when no context or GLEW
// starts. Kept to the end of the program: the driver's allocations stay.
inline HiddenGlWindow* open_hidden_gl_window(const char* title)
{
    HiddenGlWindow* window = new HiddenGlWindow(title);
    window->border(0);
    window->show();
    Fl::flush();
    window->make_current();
    glewExperimental = GL_TRUE;
    if (!window->context() || glewInit() != GLEW_OK) return nullptr;
    return window;
}
