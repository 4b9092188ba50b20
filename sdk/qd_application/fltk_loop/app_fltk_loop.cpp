// The application object's FLTK calls, built as a module of their own.
#include <FL/Fl.H>

#include "qd_application/private/app_fltk_loop.h"

namespace {

void lock() { Fl::lock(); }
void unlock() { Fl::unlock(); }
void wait(double seconds)
{
    // A negative time picks the overload that blocks until something happens; 0.0 goes to the
    // other one, which only polls.
    if (seconds < 0.0) Fl::wait();
    else Fl::wait(seconds);
}
void check() { Fl::check(); }
void add_timeout(double seconds, void (*callback)(void*), void* data) { Fl::add_timeout(seconds, callback, data); }
void repeat_timeout(double seconds, void (*callback)(void*), void* data)
{
    Fl::repeat_timeout(seconds, callback, data);
}
void remove_timeout(void (*callback)(void*), void* data) { Fl::remove_timeout(callback, data); }
int awake(void (*callback)(void*), void* data) { return Fl::awake(callback, data); }

// Filled by position, so the order must follow the members of AppFltkLoop: lock and unlock share a
// type, and swapping them would still compile.
const AppFltkLoop s_loop{&lock, &unlock, &wait, &check, &add_timeout, &repeat_timeout, &remove_timeout, &awake};

} // namespace

// C linkage keeps the symbol equal to QD_APPLICATION_FLTK_LOOP_ENTRY, the name the module is
// looked up by.
extern "C" const AppFltkLoop* qd_application_fltk_loop() { return &s_loop; }
