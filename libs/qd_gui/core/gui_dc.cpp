#include "qd_gui/core/gui_dc.h"

CORE_IMPLEMENT_CLASS(GuiDc, CoreBaseObject)
CORE_IMPLEMENT_CLASS(GuiWidgetDc, GuiDc)

namespace {
const bool s_classes_made = (GuiDc::class_info(), GuiWidgetDc::class_info(), true);
}
