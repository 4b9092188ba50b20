#include "qd_gui/text_editor/gui_text_edit.h"

CORE_IMPLEMENT_CLASS(GuiTextEdit, GuiWidget)

namespace {
const bool s_classes_made = (GuiTextEdit::class_info(), true);
}
