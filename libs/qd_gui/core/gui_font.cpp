#include "qd_gui/core/gui_font.h"

#include <FL/Enumerations.H>
#include <FL/fl_draw.H>

CORE_IMPLEMENT_CLASS(GuiFont, CoreBaseObject)

namespace {
const bool s_classes_made = (GuiFont::class_info(), true);
}

void GuiFont::get_text_size(const char* text, int& w, int& h) const
{
    w = h = 0;
    if (!text || !*text) return;
    fl_font(FL_HELVETICA, m_size);
    fl_measure(text, w, h, 0);
}
