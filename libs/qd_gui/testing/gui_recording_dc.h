#pragma once
// A drawing context that records what a widget draws instead of drawing
// it: texts, filled and outlined rectangles and lines with their colours,
// in call order. A widget's draw(GuiDc&) is called with it directly, so no
// drawing pass (and nothing of FLTK's drawing state) is needed.

#include <string>
#include <vector>

#include "qd_gui/core/gui_dc.h"

class GuiRecordingDc : public GuiWidgetDc {
public:
    enum Kind { TEXT, RECT, RECTF, LINE };
    struct Op {
        Kind kind = TEXT;
        std::string text;
        int x = 0, y = 0, w = 0, h = 0;  // a line's second end in (w, h)
        unsigned char r = 0, g = 0, b = 0;
    };

    explicit GuiRecordingDc(GuiWidget& widget) : GuiWidgetDc(widget) {}

    void draw_text(const CoreString& text, const int& x, const int& y, const unsigned char& r, const unsigned char& g,
                   const unsigned char& b) override;
    void draw_rect(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                   const unsigned char& g, const unsigned char& b) override;
    void draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                    const unsigned char& g, const unsigned char& b) override;
    void draw_line(const int& x1, const int& y1, const int& x2, const int& y2, const unsigned char& r,
                   const unsigned char& g, const unsigned char& b, LineStyle style) override;
    // Pixels (the corners of square frames among them) are not recorded: outside a
    // drawing pass FLTK has nowhere to put them.
    void draw_pixel(const int&, const int&, const unsigned char&, const unsigned char&,
                    const unsigned char&) override {}

    std::vector<Op> ops;
    // The texts drawn, in order.
    std::vector<Op> texts() const;
    void clear() { ops.clear(); }
};
