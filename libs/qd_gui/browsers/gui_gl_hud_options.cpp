#include "qd_gui/browsers/gui_gl_hud_options.h"

#include <algorithm>

#include "qd_application/app_object.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_gui/toolbars/gui_panel.h"

CORE_IMPLEMENT_CLASS(GuiGlHudOptions, GuiWindow)

namespace {

const bool s_classes_made = (GuiGlHudOptions::class_info(), true);

}  // namespace

GuiGlHudOptions::GuiGlHudOptions(GuiWindow& parent, GuiGlWidget& widget)
    : GuiWindow(parent, 0, 0, 10, 10, "Overlay Options"), m_widget(widget)
{
    GuiFrame* frame = new GuiFrame(*this, 0, 0, get_width(), get_height(), "");
    frame->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    int y = 5;
    m_show_hud = new GuiCheckbox(*frame, 10, y, "Show HUD");
    y += m_show_hud->get_height() + 2;
    int widest = std::max(m_show_hud->get_width(), 0);
    y += 5;
    const GuiGlHudSettings& hud = widget.get_hud_settings();
    m_count = hud.get_count();
    m_items = CoreArray<GuiCheckbox*>(m_count, nullptr);
    for (unsigned i = 0; i < m_count; ++i) {
        GuiCheckbox* item = new GuiCheckbox(*frame, 30, y, hud.get_label(i).get_title());
        if (!hud.get_description(i).is_empty()) item->set_tooltip(hud.get_description(i));
        y += item->get_height() + 2;
        widest = std::max(widest, item->get_width());
        m_items[i] = item;
    }
    y += 5;
    const int width = std::max(widest + 40, 200);
    m_cancel = new GuiPushButton(*frame, width - 95, y, 90, 22, "Cancel");
    m_cancel->set_style(GuiPushButton::STYLE_ROUND);
    connect(*m_cancel, GuiEvents::s_push_button_click, &GuiGlHudOptions::on_cancel, nullptr);
    m_ok = new GuiPushButton(*frame, 5, y, 90, 22, "Ok");
    m_ok->set_style(GuiPushButton::STYLE_ROUND);
    connect(*m_ok, GuiEvents::s_push_button_click, &GuiGlHudOptions::on_ok, nullptr);
    y += m_ok->get_height() + 5;
    for (unsigned i = 0; i < m_count; ++i)
        connect(*m_items[i], GuiEvents::s_checkbox_click, &GuiGlHudOptions::on_check,
                reinterpret_cast<void*>(uintptr_t(i + 1)));
    connect(*m_show_hud, GuiEvents::s_checkbox_click, &GuiGlHudOptions::on_show_hud, nullptr);
    set_size(0, 0, width, y);
    set_resizable(false);
}

void GuiGlHudOptions::show_modal()
{
    const GuiGlHudSettings& hud = m_widget.get_hud_settings();
    hud.get_values(m_values);
    m_saved_values = m_values;
    for (unsigned i = 0; i < m_count && i < m_values.get_count(); ++i) m_items[i]->set_value(m_values[i]);
    m_saved_overlay = m_widget.is_overlay_visible();
    m_show_hud->set_value(m_saved_overlay);
    GuiWindow::show_modal();
}

void GuiGlHudOptions::on_check(GuiCheckbox& checkbox, const CoreString&, void* data)
{
    const uintptr_t n = reinterpret_cast<uintptr_t>(data);
    if (n == 0 || n - 1 >= m_count || n - 1 >= m_values.get_count()) return;
    const unsigned i = unsigned(n - 1);
    m_values[i] = checkbox.get_value();
    m_widget.get_hud_settings().set_value(int(i), m_values[i]);
    m_widget.redraw();
}

void GuiGlHudOptions::on_show_hud(GuiCheckbox& checkbox, const CoreString&, void*)
{
    if (checkbox.get_value() != m_widget.is_overlay_visible()) m_widget.show_overlay(checkbox.get_value());
}

void GuiGlHudOptions::on_ok(GuiPushButton&, const CoreString&, void*)
{
    if (m_buddy) m_buddy->set_value(m_show_hud->get_value());
    GuiGlHudSettings& hud = m_widget.get_hud_settings();
    if (hud.is_preference_backed()) hud.save_pref(gui_app_services(get_application()).get_app_object().get_preferences());
    hide();
}

void GuiGlHudOptions::on_cancel(GuiPushButton&, const CoreString&, void*)
{
    if (m_buddy) m_buddy->set_value(m_saved_overlay);
    m_widget.show_overlay(m_saved_overlay);
    m_widget.get_hud_settings().set_values(m_saved_values);
    m_widget.redraw();
    hide();
}
