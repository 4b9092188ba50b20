#pragma once
// The clip rectangle of a field that draws its label `left` pixels to the
// left of its own box: the widened box cut by the parent's clip, then by the
// field's own clip region (`own`: x, y, w, h) while its clipping is on.

#include "qd_gui/core/gui_widget.h"

inline void gui_field_clip(const GuiWidget& field, const int& left, const int (&own)[4], int& ex, int& ey, int& ew,
                           int& eh)
{
    ex = field.get_x() - left, ey = field.get_y(), ew = field.get_width() + left, eh = field.get_height();
    if (const GuiWidget* parent = field.get_parent()) {
        int px = 0, py = 0, pw = 0, ph = 0;
        parent->get_clip_region(px, py, pw, ph);
        const int bx = ex, by = ey, bw = ew, bh = eh;
        GuiWidget::intersect_box(px, py, pw, ph, bx, by, bw, bh, ex, ey, ew, eh);
    }
    if (field.is_clipping_enabled()) {
        const int bx = ex, by = ey, bw = ew, bh = eh;
        GuiWidget::intersect_box(own[0], own[1], own[2], own[3], bx, by, bw, bh, ex, ey, ew, eh);
    }
}
