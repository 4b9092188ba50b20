/*
 * Draws a framed bar filled in proportion to its progress, with centred text in two colours. The
 * progress and text setters ask for a redraw only when a value differs from the stored one. At
 * drawing time the bar's width is clamped to the frame, while the percentage comes from the
 * unclamped progress. Enter and leave events switch between normal and highlighted colours if
 * mouse-over is enabled.
 */
#include "qd_gui/core/gui_progress_bar.h"

#include <climits>
#include <cmath>
#include <string>

#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"

GuiProgressBar::GuiProgressBar(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    get_font().set_size(get_font().get_size() - 1);
}

void GuiProgressBar::set_progress(const double& progress)
{
    if (progress == m_progress) return;
    m_progress = progress;
    redraw();
}

void GuiProgressBar::set_text(const CoreString& text)
{
    if (text == m_text) return;
    m_text = text;
    redraw();
}

void GuiProgressBar::set(const CoreString& text, const double& progress)
{
    if (text == m_text && progress == m_progress) return;
    m_text = text;
    m_progress = progress;
    redraw();
}

int GuiProgressBar::process_event(const CoreString& event)
{
    if (m_mouse_over_enabled && (event == GuiEvents::s_mouse_enter || event == GuiEvents::s_mouse_leave)) {
        m_hovered = event == GuiEvents::s_mouse_enter;
        redraw();
    }
    return GuiWidget::process_event(event);
}

// A progress of 0.421 gives 42.1, rounded up to 43: "43 %" alone, or "Copy (43 %)" with the text
// Copy.
CoreString GuiProgressBar::get_display_text() const
{
    // Rounded up; a progress that is not a number or out of int's reach shows its nearest bound.
    const double up = std::ceil(m_progress * 100.0);
    // The negated comparison also catches NaN, which up != up then turns into 0. The bounds are
    // tested before the cast because converting an out-of-range double is undefined.
    const long long n = !(up > double(INT_MIN)) ? (up != up ? 0 : INT_MIN) : (up >= double(INT_MAX) ? INT_MAX : (long long)up);
    const std::string percent = std::to_string(n) + " %";
    if (m_text.is_empty()) return CoreString(percent.c_str());
    return CoreString((std::string(m_text.get_data()) + " (" + percent + ")").c_str());
}

void GuiProgressBar::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    // Another kind of context gets the base widget's drawing only.
    if (!wdc) return;
    using S = GuiColorScheme;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const S::Group hg = m_hovered ? S::GROUP_HIGHLIGHTED : S::GROUP_NORMAL;
    // One pixel on each side is left for the frame: a width of 102 at 0.5 gives a bar of 50. The
    // negated test below turns NaN as well as negatives into 0, and a width under 2 also ends at
    // 0.
    double fill = double(w - 2) * m_progress;
    if (!(fill >= 0.0)) fill = 0.0;
    if (fill > double(w - 2)) fill = double(w - 2 > 0 ? w - 2 : 0);
    const int bw = int(fill);
    if (m_background_color)
        wdc->draw_rectf(x + 1, y + 1, w - 2, h - 2, m_background_color[0], m_background_color[1], m_background_color[2]);
    else dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, w - 2, h - 2), get_color(S::GROUP_NORMAL, S::ROLE_WINDOW));
    if (m_bar_color) wdc->draw_rectf(x + 1, y + 1, bw, h - 2, m_bar_color[0], m_bar_color[1], m_bar_color[2]);
    else dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, bw, h - 2), get_color(hg, S::ROLE_PROGRESS));
    const CoreString text = get_display_text();
    const RUzuzVec3<unsigned char>& on_bar = get_color(hg, S::ROLE_PROGRESS_TEXT_ON_BAR);
    const RUzuzVec3<unsigned char>& off_bar = get_color(hg, S::ROLE_PROGRESS_TEXT);
    // The same text is drawn twice at the same place, clipped to the bar and then to the rest, so
    // a letter crossing the bar's end changes colour there.
    push_clip(x + 1, y + 1, bw, h - 2);
    wdc->draw_text(text, x, y + 1, w, h, on_bar.x, on_bar.y, on_bar.z, JUSTIFY_CENTER);
    pop_clip();
    push_clip(x + bw, y + 1, w - bw, h - 2);
    wdc->draw_text(text, x, y + 1, w, h, off_bar.x, off_bar.y, off_bar.z, JUSTIFY_CENTER);
    pop_clip();
    const RUzuzVec3<unsigned char>& frame = get_color(hg, S::ROLE_BORDER);
    if (m_rounded) wdc->draw_round_frame(x, y, w, h, frame.x, frame.y, frame.z);
    else wdc->draw_rect(x, y, w, h, frame.x, frame.y, frame.z);
}
