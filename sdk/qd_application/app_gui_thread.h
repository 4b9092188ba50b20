#pragma once
// The GUI thread, as the stand-ins that touch FLTK, X or OpenGL check it:
// such a call made on another thread is refused (the caller does nothing),
// logged as an error and recorded, so that tests assert that the calls
// they drive stay on the GUI thread. The application object names the GUI
// thread (the thread that made it); before that every thread passes.
//
// Thread-safe.

#include <string>
#include <vector>

class AppGuiThread {
public:
    // The calling thread becomes the GUI thread.
    static void set_current();
    // Whether the calling thread is the GUI thread (true while none is named).
    static bool is_current();
    // True on the GUI thread; otherwise records call, logs "<call>: not on
    // the GUI thread, ignored." (level 1) and returns false.
    static bool check(const char* call);
    // The calls refused, in order, since the last clear.
    static std::vector<std::string> get_violations();
    static void clear_violations();
};
