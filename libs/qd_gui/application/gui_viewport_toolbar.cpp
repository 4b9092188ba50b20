#include "qd_gui/application/gui_viewport_toolbar.h"

#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_window.h"

CORE_IMPLEMENT_CLASS(GuiViewportToolbar, GuiToolbar)

namespace {
const bool s_classes_made = (GuiViewportToolbar::class_info(), true);

// The sync button draws no picture of its own yet.
const GuiIcon& sync_icon()
{
    static const unsigned char* s_blocks[6] = {};
    static GuiIcon s_icon(s_blocks);
    return s_icon;
}

void set_enabled(GuiWidget* widget, const bool& enabled)
{
    if (!widget) return;
    if (enabled)
        widget->enable();
    else
        widget->disable();
}
}  // namespace

// ---- The tab bar ---------------------------------------------------------------------------------------

GuiViewportTabWidget::GuiViewportTabWidget(GuiViewportToolbar& toolbar, const int& x, const int& y, const int& w,
                                           const int& h)
    : GuiTabWidget(toolbar, x, y, w, h), m_toolbar(toolbar)
{
}

unsigned int GuiViewportTabWidget::move_tab(const unsigned int& from, const unsigned int& to, bool refresh)
{
    const bool was_selected = from == get_selected_tab();
    const unsigned int r = GuiTabWidget::move_tab(from, to, refresh);
    GuiViewport& viewport = m_toolbar.get_viewport();
    if (r != from) {
        viewport.move_viewport_data(from, r);
        if (was_selected && r != unsigned(-1)) viewport.m_current_index = int(r);
    }
    rebuild_layout(0);
    return r;
}

GuiWidget* GuiViewportTabWidget::get_tab_controled_widget(const unsigned int& index) const
{
    GuiViewportData* record = m_toolbar.get_viewport().get_viewport_data(int(index));
    return record ? record->m_content_widget : nullptr;
}

// ---- The toolbar -----------------------------------------------------------------------------------------

GuiViewportToolbar::GuiViewportToolbar(GuiWidget& parent, GuiViewport& viewport)
    : GuiToolbar(parent, parent.get_x(), parent.get_y(), parent.get_width(), "GuiToolbar"), m_viewport(&viewport)
{
    m_lock_button = create_check_button(GuiResource::navigator_lock_iconrc(), "Lock Selection", ANCHOR_LEFT);
    m_lock_button->disable();
    m_sync_button = create_button(sync_icon(), "Set Global Selection With Widget Sticky Selection", ANCHOR_LEFT);
    m_sync_button->disable();
    add_separator(ANCHOR_LEFT);

    m_tab_bar = new GuiViewportTabWidget(*this, 0, 0, 42, 18);
    m_tab_bar->set_display_focus(true);
    m_tab_bar->set_display_title_style(true);
    m_tab_bar->enable_add_tab_button(true);
    m_tab_bar->set_draw_decoration(false);
    m_tab_bar->set_tab_height(int(get_toolbar_height()));
    m_tab_bar->set_minimun_tab_witdh(50);
    m_tab_bar->enable_tabs_dragndrop(true);
    connect(*m_tab_bar, GuiTabEvents::s_close_tab, &GuiViewportToolbar::on_widget_closed_tab, nullptr);
    connect(*m_tab_bar, GuiTabEvents::s_on_tab_change, &GuiViewportToolbar::on_tab_change, nullptr);
    connect(*m_tab_bar, GuiTabEvents::s_on_close_tab_button, &GuiViewportToolbar::on_close_tab_button, nullptr);
    add_widget(*m_tab_bar, ANCHOR_LEFT, true, 32);

    m_close_button = create_button(GuiResource::viewport_close_iconrc(), "Close Tabs", ANCHOR_RIGHT);
    m_close_button->disable();
    add_separator(ANCHOR_RIGHT);
    m_maximize_button = create_button(GuiResource::viewport_maximize_iconrc(), "Maximize (Shift+Space)", ANCHOR_RIGHT);
    m_split_vertical_button =
        create_button(GuiResource::viewport_split_vertical_iconrc(), "Split Vertical", ANCHOR_RIGHT);
    m_split_horizontal_button =
        create_button(GuiResource::viewport_split_horizontal_iconrc(), "Split Horizontal", ANCHOR_RIGHT);
    m_split_quad_button = create_button(GuiResource::viewport_split_quad_iconrc(), "Split Quads", ANCHOR_RIGHT);
    connect_buttons();
}

void GuiViewportToolbar::connect_buttons()
{
    GuiViewport& v = *m_viewport;
    const char* click = "EVT_ID_PUSH_BUTTON_CLICK";
    v.connect(*m_split_horizontal_button, click, &GuiViewport::on_split_h, nullptr);
    v.connect(*m_split_vertical_button, click, &GuiViewport::on_split_v, nullptr);
    v.connect(*m_split_quad_button, click, &GuiViewport::on_split_q, nullptr);
    v.connect(*m_maximize_button, click, &GuiViewport::on_maximize_and_restore_button, nullptr);
    v.connect(*m_close_button, click, &GuiViewport::on_close, nullptr);
    v.connect(*this, "EVT_ID_TOOLBAR_MAXIMIZE", &GuiViewport::on_maximize, nullptr);
    v.connect(*this, "EVT_ID_TOOLBAR_MINIMIZE", &GuiViewport::on_maximize, nullptr);
    v.connect(*m_lock_button, "EVT_ID_CHECK_BUTTON_CLICK", &GuiViewport::on_lock_selection, nullptr);
    v.connect(*m_sync_button, click, &GuiViewport::on_resyn_global_selection_from_sticky, nullptr);
}

void GuiViewportToolbar::refresh_maximize_button()
{
    GuiPushButton* splits[3] = {m_split_horizontal_button, m_split_vertical_button, m_split_quad_button};
    if (m_viewport->is_maximize()) {
        m_maximize_button->set_icon(&GuiResource::viewport_restore_iconrc());
        m_maximize_button->set_tooltip("Restore (Shift+Space)");
        for (GuiPushButton* button : splits) button->disable();
        m_close_button->disable();
        return;
    }
    m_maximize_button->set_icon(&GuiResource::viewport_maximize_iconrc());
    m_maximize_button->set_tooltip("Maximize (Shift+Space)");
    for (GuiPushButton* button : splits) button->enable();
    // The top viewport of a window neither closes nor maximises.
    GuiWidget* parent = m_viewport->get_parent();
    const bool top = parent && parent->get_class_info().is_kindof(GuiWindow::class_info());
    set_enabled(m_close_button, !top);
    set_enabled(m_maximize_button, !top);
}

void GuiViewportToolbar::set_lock_button_value(const bool& value, const bool& notify)
{
    if (notify) {
        m_lock_button->set_value(value);
        return;
    }
    const bool was_mute = m_lock_button->is_mute();
    m_lock_button->set_mute(true);
    m_lock_button->set_value(value);
    m_lock_button->set_mute(was_mute);
}

void GuiViewportToolbar::on_widget_closed_tab(GuiTabWidget&, const CoreString&, void*)
{
    raise_event(GuiTabEvents::s_close_tab);
}

void GuiViewportToolbar::on_tab_change(GuiTabWidget& tabs, const CoreString&, void*)
{
    if (tabs.get_selected_tab() != unsigned(-1)) m_viewport->select(int(tabs.get_selected_tab()));
}

void GuiViewportToolbar::on_close_tab_button(GuiTabWidget& tabs, const CoreString&, void*)
{
    const unsigned clicked = tabs.get_clicked_tab_index();
    if (clicked == unsigned(-1)) return;
    m_viewport->remove(int(clicked));
    tabs.remove_tab(clicked, false);
    if (tabs.get_count() == 0) m_viewport->disable_lock_and_sync();
}
