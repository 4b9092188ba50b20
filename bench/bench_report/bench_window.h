#pragma once

// For the benchmarks that show an FLTK window (header only: they link
// FLTK, bench_report does not). Until a window's first expose FLTK draws
// nothing into it (Fl::flush passes it by) and what is drawn into it
// directly is lost. Under load one Fl::check() after show() did not always
// see the expose, and the draws timed then drew nothing.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

namespace bench_report {

// Waits for the shown window's first expose and lets its first draw run,
// so that a timing starts on a window that draws.
inline void wait_for_first_draw(Fl_Window& window)
{
    window.wait_for_expose();
    Fl::flush();
    Fl::check();
}

// A widget counting its draws, for a benchmark to check that the draws it
// timed happened.
template <class Widget>
class DrawCounted : public Widget {
public:
    using Widget::Widget;
    long draws = 0;

protected:
    void draw() override
    {
        ++draws;
        Widget::draw();
    }
};

}  // namespace bench_report
