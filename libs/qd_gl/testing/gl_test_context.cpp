#include "qd_gl/testing/gl_test_context.h"

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/x.H>

namespace {

class HiddenGlWindow : public Fl_Gl_Window {
public:
    HiddenGlWindow() : Fl_Gl_Window(0, 0, GlTestContext::s_size, GlTestContext::s_size, "qd_gl tests")
    {
        mode(FL_RGB8 | FL_DOUBLE | FL_DEPTH | FL_ALPHA);
        end();
    }
    void draw() override {}
};

// Kept to the end of the program: the driver's allocations stay reachable
// instead of being torn down while the leak check runs.
HiddenGlWindow* open_window()
{
    // FLTK ends the program when it cannot open the display itself. A
    // display it has open already (a GUI application's) is kept: the faces
    // opened on it are closed on it at exit.
    if (!fl_display) {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return nullptr;
        fl_open_display(display);
    }
    HiddenGlWindow* window = new HiddenGlWindow();
    if (!window->can_do()) return nullptr;
    window->border(0);
    window->show();
    Fl::flush();
    window->make_current();
    if (!window->context()) return nullptr;
    return window;
}

}  // namespace

bool GlTestContext::make_current()
{
    static HiddenGlWindow* s_window = open_window();
    if (!s_window) return false;
    s_window->make_current();
    return s_window->context() != nullptr;
}
