#pragma once
// A popup window: a window that grabs the input while it is open. Its
// placement and the chain of open popups come with the popup work; the
// widget tree only tells popups apart, because FLTK refuses focus changes
// while a window grabs.

#include "qd_gui/core/gui_window.h"

class GuiPopup : public GuiWindow {
public:
    GuiPopup(GuiApp& app, const int& x, const int& y, const int& w, const int& h, const CoreString& title)
        : GuiWindow(app, x, y, w, h, title)
    {
    }
    CORE_DECLARE_CLASS(GuiPopup, GuiWindow)
};
