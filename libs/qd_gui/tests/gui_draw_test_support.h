#pragma once
// A widget that draws through its context what the test hands it, over a
// black ground, and the bounds of the lit pixels of a capture.

#include <functional>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/testing/gui_test_app.h"

class DrawnWidget : public RecordingWidget {
public:
    DrawnWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                std::function<void(GuiWidgetDc&)> paint)
        : RecordingWidget(parent, x, y, w, h), m_paint(std::move(paint))
    {
    }
    void draw(GuiDc& dc) override
    {
        ++draws;
        GuiWidgetDc& wdc = static_cast<GuiWidgetDc&>(dc);
        wdc.draw_rectf(get_x(), get_y(), get_width(), get_height(), 0, 0, 0);
        m_paint(wdc);
    }
    int draws = 0;

private:
    std::function<void(GuiWidgetDc&)> m_paint;
};

// Bounds of the pixels other than black inside (x, y, w, h); false when none.
inline bool lit_bounds(const GuiTestCapture& shot, const int& x, const int& y, const int& w, const int& h, int& x0,
                       int& y0, int& x1, int& y1)
{
    bool any = false;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            if (shot.at(i, j) == 0) continue;
            if (!any) x0 = x1 = i, y0 = y1 = j, any = true;
            x0 = i < x0 ? i : x0, x1 = i > x1 ? i : x1, y0 = j < y0 ? j : y0, y1 = j > y1 ? j : y1;
        }
    return any;
}

// True when two regions of the same size hold the same pixels.
inline bool same_pixels(const GuiTestCapture& shot, const int& ax, const int& ay, const int& bx, const int& by,
                        const int& w, const int& h)
{
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (shot.at(ax + i, ay + j) != shot.at(bx + i, by + j)) return false;
    return true;
}
