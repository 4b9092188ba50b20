#pragma once
// The text editor. The widget tree only tells text editors apart: they keep
// the tab key for themselves. The editor itself comes with the text editor.

#include "qd_gui/core/gui_widget.h"

class GuiTextEdit : public GuiWidget {
public:
    GuiTextEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiWidget(parent, x, y, w, h)
    {
    }
    CORE_DECLARE_CLASS(GuiTextEdit, GuiWidget)

protected:
    ~GuiTextEdit() override = default;
};
