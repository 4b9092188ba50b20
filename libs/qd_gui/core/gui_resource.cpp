#include "qd_gui/core/private/gui_resource_tint.h"

void gui_tint_builtin_images(const GuiColorScheme&) {}
