#include "qd_gui/application/gui_floating_window.h"

CORE_IMPLEMENT_CLASS(GuiFloatingWindow, GuiWindow)

const CoreString GuiFloatingWindow::s_has_custom_data("has_custom_data");

namespace {
const bool s_classes_made = (GuiFloatingWindow::class_info(), true);
}
