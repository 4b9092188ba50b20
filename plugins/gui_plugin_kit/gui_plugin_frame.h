#pragma once
// The panel face the palettes of the GUI plug-ins draw: their rectangle
// filled with the scheme's background, the top and left edges light, the
// right and bottom edges in the border colour.

#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_widget.h"

inline void draw_gui_plugin_frame(GuiWidget& widget, GuiWidgetDc& dc)
{
    const int x = widget.get_x(), y = widget.get_y(), w = widget.get_width(), h = widget.get_height();
    if (w <= 0 || h <= 0) return;
    unsigned char r, g, b;
    widget.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, r, g, b);
    dc.draw_rectf(x, y, w, h, r, g, b);
    widget.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT, r, g, b);
    dc.draw_line(x, y, x + w - 1, y, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
    dc.draw_line(x, y, x, y + h - 1, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
    widget.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER, r, g, b);
    dc.draw_line(x + w - 1, y, x + w - 1, y + h - 1, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
    dc.draw_line(x, y + h - 1, x + w - 1, y + h - 1, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
}

// The nearest ancestor of widget of the given kind, or null.
template <class Ancestor>
Ancestor* find_gui_plugin_ancestor(const GuiWidget& widget)
{
    for (GuiWidget* up = widget.get_parent(); up; up = up->get_parent())
        if (Ancestor* found = dynamic_cast<Ancestor*>(up)) return found;
    return nullptr;
}
