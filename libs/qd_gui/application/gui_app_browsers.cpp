// The application's shared file browser, item picker and colour dialog:
// made on first request, centred on the top window, and reused for the
// whole run.
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/core/gui_window.h"

namespace {

// Integer arithmetic gives the corner: a top window at x 100 and 1000 wide puts an 820 wide
// browser at 100 + 90 = 190. A top window narrower than w gives a negative offset, so the new
// window overhangs it equally on both sides. Without a top window the corner stays at 0, 0.
void centre_on_top_window(const GuiApp& app, const int& w, const int& h, int& x, int& y)
{
    x = 0, y = 0;
    if (const GuiWindow* top = app.get_top_window()) {
        x = top->get_x() + (top->get_width() - w) / 2;
        y = top->get_y() + (top->get_height() - h) / 2;
    }
}

} // namespace

GuiFileBrowser& GuiApp::get_file_browser()
{
    if (GuiWidget* existing = m_file_browser.get()) return static_cast<GuiFileBrowser&>(*existing);
    int x, y;
    centre_on_top_window(*this, 820, 600, x, y);
    GuiFileBrowser* browser = new GuiFileBrowser(*this, x, y, 820, 600);
    m_file_browser = GuiWidgetHandle(*browser);
    return *browser;
}

GuiBrowserPicker& GuiApp::get_browser_picker()
{
    GuiBrowserPicker* picker = static_cast<GuiBrowserPicker*>(m_browser_picker.get());
    if (!picker) {
        int x, y;
        centre_on_top_window(*this, 600, 400, x, y);
        picker = new GuiBrowserPicker(*this, x, y, 600, 400);
        m_browser_picker = GuiWidgetHandle(*picker);
    }
    // Set on each request and not just at creation, so a mode that an earlier caller left on the
    // shared picker does not carry over.
    picker->set_selection_mode(GuiBrowserPicker::SELECTION_MODE_OBJECTS);
    return *picker;
}

GuiColorDialog& GuiApp::get_color_dialog()
{
    if (GuiWidget* existing = m_color_dialog.get()) return static_cast<GuiColorDialog&>(*existing);
    GuiColorDialog* dialog = nullptr;
    if (GuiWindow* front = get_top_window()) {
        dialog = new GuiColorDialog(*front, 1, 1);
        const int w = dialog->get_width(), h = dialog->get_height();
        // The dialog chooses its own size, so it is built at 1, 1 first, then measured and moved
        // to the middle of the front window with that size unchanged.
        dialog->resize((front->get_width() - w) / 2 + front->get_x(), (front->get_height() - h) / 2 + front->get_y(), w,
                       h);
    } else {
        dialog = new GuiColorDialog(*this, 1, 1);
    }
    m_color_dialog = GuiWidgetHandle(*dialog);
    return *dialog;
}
