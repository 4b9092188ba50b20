/*
 * Each drawing call becomes one Op appended to ops, so the vector's order is the order of the
 * calls, and coordinates and colours are kept as given. A test reads ops directly, or asks texts()
 * for copies of the text records alone.
 */
#include "qd_gui/testing/gui_recording_dc.h"

void GuiRecordingDc::draw_text(const CoreString& text, const int& x, const int& y, const unsigned char& r,
                               const unsigned char& g, const unsigned char& b)
{
    ops.push_back({TEXT, std::string(text.get_data(), text.get_length()), x, y, 0, 0, r, g, b});
}

void GuiRecordingDc::draw_rect(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                               const unsigned char& g, const unsigned char& b)
{
    ops.push_back({RECT, std::string(), x, y, w, h, r, g, b});
}

void GuiRecordingDc::draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char& r,
                                const unsigned char& g, const unsigned char& b)
{
    ops.push_back({RECTF, std::string(), x, y, w, h, r, g, b});
}

void GuiRecordingDc::draw_line(const int& x1, const int& y1, const int& x2, const int& y2, const unsigned char& r,
                               const unsigned char& g, const unsigned char& b, LineStyle)
{
    // The second end is stored as it is, not as an extent: a line from (2, 3) to (10, 3) is kept
    // with w = 10 and h = 3. The style is dropped.
    ops.push_back({LINE, std::string(), x1, y1, x2, y2, r, g, b});
}

std::vector<GuiRecordingDc::Op> GuiRecordingDc::texts() const
{
    std::vector<Op> out;
    for (const Op& op : ops)
        if (op.kind == TEXT) out.push_back(op);
    return out;
}
