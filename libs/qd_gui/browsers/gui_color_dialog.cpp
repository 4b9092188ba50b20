#include "qd_gui/browsers/gui_color_dialog.h"

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"

#include <memory>

#include "qd_color/color_io_converter.h"

CORE_IMPLEMENT_CLASS(GuiColorDialog, GuiWindow)

namespace {

// The custom swatches at start, row by row (single-precision constants).
const float k_custom_colors[GuiColorDialog::s_custom_color_count][3] = {
    {1.f, 0.f, 0.f},       {0.65f, 0.09f, 0.09f}, {0.44f, 0.12f, 0.12f}, {0.3f, 0.11f, 0.11f},  {1.f, 1.f, 1.f},
    {1.f, 0.85f, 0.f},     {0.66f, 0.57f, 0.09f}, {0.44f, 0.39f, 0.12f}, {0.3f, 0.27f, 0.11f},  {0.8f, 0.8f, 0.8f},
    {0.3f, 1.f, 0.f},      {0.26f, 0.66f, 0.09f}, {0.22f, 0.44f, 0.12f}, {0.17f, 0.3f, 0.11f},  {0.64f, 0.64f, 0.64f},
    {0.f, 1.f, 0.56f},     {0.09f, 0.66f, 0.4f},  {0.12f, 0.44f, 0.29f}, {0.11f, 0.3f, 0.21f},  {0.48f, 0.48f, 0.48f},
    {0.f, 0.6f, 1.f},      {0.09f, 0.43f, 0.66f}, {0.12f, 0.31f, 0.44f}, {0.12f, 0.22f, 0.3f},  {0.32f, 0.32f, 0.32f},
    {0.25f, 0.f, 1.f},     {0.24f, 0.09f, 0.66f}, {0.2f, 0.12f, 0.44f},  {0.16f, 0.12f, 0.3f},  {0.16f, 0.16f, 0.16f},
    {1.f, 0.f, 0.9f},      {0.66f, 0.09f, 0.6f},  {0.44f, 0.12f, 0.4f},  {0.3f, 0.12f, 0.28f},  {0.f, 0.f, 0.f},
};

// One converter for every dialog of the process, counted: the last dialog
// destroyed deletes it, so no dialog is left converting through a freed one.
std::unique_ptr<ColorIOConverter> s_converter;
int s_converter_users = 0;

}  // namespace

GuiColorDialog::GuiColorDialog(GuiApp& app, int x, int y)
    : GuiWindow(app, x, y, 644, 326, "Color Picker"), m_custom_colors(s_custom_color_count)
{
    for (int i = 0; i < s_custom_color_count; ++i)
        m_custom_colors[i] = RUzuzVec3<double>(k_custom_colors[i][0], k_custom_colors[i][1], k_custom_colors[i][2]);
    if (!s_converter) s_converter = std::make_unique<ColorIOConverter>();
    ++s_converter_users;
    set_resizable(false);
}

GuiColorDialog::~GuiColorDialog()
{
    if (--s_converter_users == 0) s_converter.reset();
}

ColorIOConverter& GuiColorDialog::get_color_converter() const { return *s_converter; }

void GuiColorDialog::show(const Gui::ColorDepth& depth)
{
    if (is_shown()) return;
    m_depth = depth;
    m_value = -1;
    GuiWindow* top = get_application().get_top_window();
    if (top == this) top = nullptr;
    if (top && top != get_parent()) set_parent(top);
    if (top && top->is_modal())
        show_modal();
    else
        GuiWindow::show();
}

void GuiColorDialog::hide()
{
    const bool shown = is_shown();
    GuiWindow::hide();
    if (shown) raise_event(GuiEvents::s_widget_hide);
}

int GuiColorDialog::process_event(const CoreString& event)
{
    // hide() announces the hide itself, once, whatever FLTK sends.
    if (event == GuiEvents::s_widget_hide) return 0;
    if (event == GuiEvents::s_key_down) {
        if (Gui::get_last_key_pressed() == 65307) {
            // Escape returns to the colour opened with; the alpha stays as edited.
            m_color = m_initial;
            m_value = 1;
            hide();
            raise_event(s_event_color_cancel);
        }
        return 1;
    }
    return GuiWindow::process_event(event);
}

void GuiColorDialog::set_dialog_title(const CoreString& name)
{
    CoreString title("Color Dialog : ");
    title += name;
    set_title(title);
}

void GuiColorDialog::set_rgb_color(const double& r, const double& g, const double& b)
{
    m_color = m_current = m_initial = RUzuzVec3<double>(r, g, b);
    redraw();
}

void GuiColorDialog::set_a_color(const double& a)
{
    m_alpha = m_current_alpha = m_initial_alpha = a;
    redraw();
}

void GuiColorDialog::set_current_rgb_color(const double& r, const double& g, const double& b, const double& a)
{
    m_current = m_color = RUzuzVec3<double>(r, g, b);
    m_current_alpha = m_alpha = a;
    redraw();
}

void GuiColorDialog::edit_current_color(const RUzuzVec4<double>& rgba)
{
    m_current = RUzuzVec3<double>(rgba.x, rgba.y, rgba.z);
    m_current_alpha = rgba.w;
    redraw();
    raise_event(s_event_color_changing);
}

void GuiColorDialog::accept()
{
    m_color = m_current;
    m_alpha = m_current_alpha;
    m_value = 0;
    raise_event(s_event_color_ok);
    hide();
}

void GuiColorDialog::cancel()
{
    m_color = m_current = m_initial;
    m_alpha = m_current_alpha = m_initial_alpha;
    m_value = 1;
    raise_event(s_event_color_cancel);
    hide();
}
