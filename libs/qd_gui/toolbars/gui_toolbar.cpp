#include "qd_gui/toolbars/gui_toolbar.h"

#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_img/image_icon.h"

CORE_IMPLEMENT_CLASS(GuiToolbar, GuiWidget)

namespace {

const bool s_classes_made = (GuiToolbar::class_info(), true);

namespace E = GuiEvents;
typedef GuiColorScheme C;

constexpr int s_folded_height = 6;

const GuiImage& image_16(const GuiIcon& icon) { return *icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16); }

} // namespace

const char* GuiToolbar::get_anchor_name(const Anchor& anchor)
{
    switch (anchor) {
    case ANCHOR_LEFT: return "ANCHOR_LEFT";
    case ANCHOR_RIGHT: return "ANCHOR_RIGHT";
    }
    return "ANCHOR_UNKNOWN";
}

const char* GuiToolbar::get_style_name(const Style& style)
{
    switch (style) {
    case STYLE_UP: return "STYLE_UP";
    case STYLE_DOWN: return "STYLE_DOWN";
    }
    return "STYLE_UNKNOWN";
}

GuiToolbar::GuiToolbar(GuiWidget& parent, int x, int y, int w, CoreString name)
    : GuiWidget(parent, x, y, w, 22), m_name(name)
{
    m_minimize_button = new GuiPushButton(*this, x + 1, y + 2, 8, int(m_toolbar_height) - 4, "");
    m_minimize_button->set_style(GuiPushButton::STYLE_FLAT);
    m_minimize_button->set_justification(GuiWidget::JUSTIFY_CENTER);
    m_minimize_button->set_icon(&GuiResource::small_up_triangle_iconrc());
    m_minimize_button->set_focus_receiver(false);
    m_minimize_button->set_tooltip("Minimize GuiToolbar");
    m_minimize_button->hide();
    connect(*m_minimize_button, E::s_push_button_click, &GuiToolbar::on_minimize, nullptr);
}

void GuiToolbar::on_minimize(GuiPushButton&, const CoreString&, void*) { minimize(); }

void GuiToolbar::set_style(const Style& style)
{
    if (style == m_style) return;
    m_style = style;
    m_minimize_button->set_icon(style == STYLE_DOWN ? &GuiResource::small_down_triangle_iconrc()
                                                    : &GuiResource::small_up_triangle_iconrc());
    redraw();
}

void GuiToolbar::set_minimizable(bool minimizable)
{
    m_minimizable = minimizable;
    maximize();
    if (!minimizable) m_minimize_button->hide();
}

void GuiToolbar::minimize()
{
    if (m_minimized) return;
    m_minimized = true;
    m_minimize_button->hide();
    set_size(get_x(), get_y(), get_width(), s_folded_height);
    raise_event(E::s_toolbar_minimize);
}

void GuiToolbar::maximize()
{
    if (!m_minimized) return;
    m_minimized = false;
    set_size(get_x(), get_y(), get_width(), int(m_toolbar_height));
    if (m_minimizable && is_shown()) m_minimize_button->show();
    raise_event(E::s_toolbar_maximize);
    redraw();
}

void GuiToolbar::get_content_size(int& w, int& h) const
{
    w = 2;
    h = int(m_toolbar_height);
}

void GuiToolbar::show()
{
    if (is_shown()) return;
    GuiWidget::show();
    if (m_minimizable && !m_minimized) m_minimize_button->show();
    resize(get_x(), get_y(), get_width(), get_height());
    raise_event(E::s_widget_show);
}

void GuiToolbar::hide()
{
    const bool was_shown = is_shown();
    GuiWidget::hide();
    if (was_shown) raise_event(E::s_widget_hide);
}

void GuiToolbar::redraw()
{
    if (is_shown()) GuiWidget::redraw();
}

void GuiToolbar::resize(const int& x, const int& y, const int& w, const int&)
{
    GuiWidget::resize(x, y, w, m_minimized ? s_folded_height : int(m_toolbar_height));
    redraw();
}

int GuiToolbar::process_event(const CoreString& event)
{
    if (event == E::s_mouse_down) return 1;
    if (event == E::s_mouse_up) {
        if (m_minimized) maximize();
        return 1;
    }
    if (m_minimized && (event == E::s_mouse_enter || event == E::s_mouse_leave)) {
        m_hovered = event == E::s_mouse_enter;
        redraw();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiToolbar::draw_frame(GuiDc& base_dc)
{
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    GuiWidget* parent = get_parent();
    if (!parent || parent->is_kindof(GuiToolbar::class_info())) {
        draw_separator(dc, get_x());
        return;
    }
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& fill = get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND);
    const RUzuzVec3<unsigned char>& light = get_color(C::GROUP_NORMAL, C::ROLE_LIGHT);
    const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_NORMAL, C::ROLE_BORDER);
    const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
    dc.draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
    dc.draw_line(x, y, x + w - 1, y, light.x, light.y, light.z, solid);
    dc.draw_line(x, y, x, y + h - 1, light.x, light.y, light.z, solid);
    dc.draw_line(x, y + h - 1, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
    dc.draw_line(x + w - 1, y, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
}

void GuiToolbar::draw_separator(GuiDc& base_dc, int x)
{
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const int y = get_y(), h = get_height();
    const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_NORMAL, C::ROLE_BORDER);
    const RUzuzVec3<unsigned char>& light = get_color(C::GROUP_NORMAL, C::ROLE_LIGHT);
    const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
    dc.draw_line(x, y + 2, x, y + h - 4, border.x, border.y, border.z, solid);
    dc.draw_line(x + 1, y + 2, x + 1, y + h - 4, light.x, light.y, light.z, solid);
}

void GuiToolbar::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    if (!m_minimized) {
        draw_frame(base_dc);
        return;
    }
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& fill = get_color(m_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL, C::ROLE_BACKGROUND);
    const RUzuzVec3<unsigned char>& light = get_color(C::GROUP_HIGHLIGHTED, C::ROLE_LIGHT);
    const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_HIGHLIGHTED, C::ROLE_BORDER);
    const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
    dc.draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
    dc.draw_line(x, y, x + w - 1, y, light.x, light.y, light.z, solid);
    dc.draw_line(x, y, x, y + h - 1, light.x, light.y, light.z, solid);
    dc.draw_line(x, y + h - 1, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
    dc.draw_line(x + w - 1, y, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
    const GuiImage& down = image_16(GuiResource::small_down_triangle_iconrc());
    const GuiImage& arrow = m_style == STYLE_UP ? down : image_16(GuiResource::small_up_triangle_iconrc());
    // Signed halving: the 16-pixel arrow is higher than the 6-pixel strip,
    // and an unsigned one would place it some 2^31 pixels down.
    const int left = x + ((w - int(down.get_width())) >> 1) - 1;
    const int top = y + ((h - int(down.get_height())) >> 1);
    arrow.draw(left, top);
    image_16(GuiResource::unknown_iconrc()).draw(left + 16, top);
}
