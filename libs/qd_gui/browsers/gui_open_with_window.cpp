#include "qd_gui/browsers/gui_open_with_window.h"

#include "qd_gui/application/gui_app.h"
#include "qd_of/of_item.h"

CORE_IMPLEMENT_CLASS(GuiOpenWithWindow, GuiWindow)

GuiOpenWithWindow::GuiOpenWithWindow(GuiApp& app, const OfItem& item, const int& x, const int& y, const int& w,
                                     const int& h)
    : GuiWindow(app, x, y, w, h, CoreString("Open With")), m_item(&item)
{
}

void GuiOpenWithWindow::show_modal()
{
    GuiWindow::show_modal();
    modal_blocking_loop();
}
