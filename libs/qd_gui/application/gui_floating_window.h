#pragma once
// A floating panel window. The panels it holds and its custom data come with
// the GUI application; the widget tree looks for it as the root window.

#include "qd_gui/core/gui_window.h"

class GuiFloatingWindow : public GuiWindow {
public:
    GuiFloatingWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h, const CoreString& title)
        : GuiWindow(app, x, y, w, h, title)
    {
    }
    CORE_DECLARE_CLASS(GuiFloatingWindow, GuiWindow)

    static const CoreString s_has_custom_data;  // "has_custom_data"

protected:
    ~GuiFloatingWindow() override = default;
};
