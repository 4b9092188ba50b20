#pragma once
// A drawing context for the editors' benches that draws nothing but keeps
// the calls from being optimised away, so the time is the editors' own.

#include <benchmark/benchmark.h>

#include "qd_gui/core/gui_dc.h"

class DiscardingDc : public GuiWidgetDc {
public:
    explicit DiscardingDc(GuiWidget& widget) : GuiWidgetDc(widget) {}
    void draw_text(const CoreString&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&) override {}
    void draw_rect(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&) override {}
    void draw_rectf(const int& x, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                    const unsigned char&) override
    {
        benchmark::DoNotOptimize(x);
    }
    void draw_line(const int& x1, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&, LineStyle) override
    {
        benchmark::DoNotOptimize(x1);
    }
    // Rounded frames are drawn pixel by pixel.
    void draw_pixel(const int& x, const int&, const unsigned char&, const unsigned char&,
                    const unsigned char&) override
    {
        benchmark::DoNotOptimize(x);
    }
};
