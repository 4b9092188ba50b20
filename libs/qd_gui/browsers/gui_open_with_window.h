#pragma once
// The modal window that sets the default widget of an item. This much holds
// the window's protocol (the item, the modal run, closing); the list of
// widget classes joins it later.

#include "qd_gui/core/gui_window.h"

class OfItem;

class GuiOpenWithWindow : public GuiWindow {
public:
    GuiOpenWithWindow(GuiApp& app, const OfItem& item, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiOpenWithWindow, GuiWindow)

    // Runs until the window hides.
    void show_modal() override;
    const OfItem& get_item() const { return *m_item; }

private:
    const OfItem* m_item;
};
