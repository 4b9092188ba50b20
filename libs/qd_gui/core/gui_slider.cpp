/*
 * Implements a horizontal slider that maps the pointer's x to a value and the value back to a knob
 * position. A press records the old value in a variable shared by all sliders, then press and drag
 * events store new values and raise the changing event. The release compares the value with that
 * record to decide whether to raise the changed event. The wheel path ends in the changed event
 * directly, as no release follows it.
 */
#include "qd_gui/core/gui_slider.h"

#include <cmath>

#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"

namespace {
// The value at the last press of any slider.
double s_value_at_press = 0.0;

// No travel to map onto: too narrow, an empty range, or bounds that are not numbers.
bool degenerate(const int& w, const double& min, const double& max)
{
    // Mappings divide by w - 7 and by the span, hence both tests. Finite bounds count as
    // degenerate too if their difference overflows to infinity.
    const double span = max - min;
    return w <= 7 || span == 0.0 || !std::isfinite(span);
}
}  // namespace

GuiSlider::GuiSlider(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const Type& type)
    : GuiWidget(parent, x, y, w, h), m_type(type)
{
}

double GuiSlider::typed(const double& value) const { return m_type == TYPE_INTEGER ? std::round(value) : value; }

void GuiSlider::set_value(const double& value)
{
    m_value = typed(value);
    redraw();
}

void GuiSlider::set_min_value(const double& value)
{
    m_min = typed(value);
    redraw();
}

void GuiSlider::set_max_value(const double& value)
{
    m_max = typed(value);
    redraw();
}

double GuiSlider::value_at(const int& mouse_x) const
{
    const int x = get_x(), w = get_width();
    if (degenerate(w, m_min, m_max)) return m_min;
    if (mouse_x < x + 3) return m_min;
    if (mouse_x > x + w - 4) return m_max;
    // The usable track runs from x + 3 to x + w - 4. With x = 0, w = 107 and bounds 0 to 10,
    // pointer 53 gives 10 * 50 / 100 = 5.
    return typed(m_min + (m_max - m_min) * double(mouse_x - x - 3) / double(w - 7));
}

int GuiSlider::knob_position() const
{
    const int x = get_x(), w = get_width();
    // The setters do not clamp, so values outside the bounds occur and get fixed positions near
    // the ends.
    if (m_value < m_min) return x + 4;
    if (m_value > m_max) return x + w - 4;
    if (degenerate(w, m_min, m_max)) return x + 2;
    // With x = 0, w = 107 and bounds 0 to 10, value 5 gives 52 and value 10 gives 102. The knob is
    // drawn from p - 1 to p + 3, so its middle, 53, is the pointer position that value_at maps to
    // 5.
    const double p = (m_value - m_min) / (m_max - m_min) * double(w - 7) + x + 2;
    // A value or bound that is not a number lands at the start.
    if (!(p >= double(x) - 1.0 && p <= double(x + w))) return x + 2;
    return int(p);
}

int GuiSlider::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    if (event == GuiEvents::s_mouse_enter || event == GuiEvents::s_mouse_leave) {
        m_mouse_over = event == GuiEvents::s_mouse_enter;
        redraw();
        return 1;
    }
    const bool press = event == GuiEvents::s_mouse_down;
    if (press || event == GuiEvents::s_mouse_drag) {
        if (press) s_value_at_press = m_value;
        const double value = value_at(Gui::get_absolute_mouse_x(this));
        if (value != m_value) {
            m_value = value;
            redraw();
            raise_event(GuiEvents::s_slider_value_changing);
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_wheel && m_wheel_enabled) {
        if (!m_mouse_over) return 0;
        double value = typed(m_value + (m_max - m_min) * Gui::get_mouse_dy() * 0.1);
        // The minimum is applied last, so it wins if the bounds are reversed.
        if (value > m_max) value = m_max;
        if (value < m_min) value = m_min;
        if (value != m_value) {
            m_value = value;
            redraw();
            raise_event(GuiEvents::s_slider_value_changed);
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        // A drag that returns to its starting value raises no changed event, though it raised
        // changing events on the way.
        if (m_value != s_value_at_press) raise_event(GuiEvents::s_slider_value_changed);
        redraw();
        return GuiWidget::process_event(event);
    }
    return GuiWidget::process_event(event);
}

void GuiSlider::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    // Lines and the round frame need a GuiWidgetDc; with another context only the base class's
    // drawing appears.
    if (!wdc) return;
    using S = GuiColorScheme;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const int cy = int(y + h * 0.5);
    dc.draw_rectf(RUzuzVec4<int>(x, y, w, h), get_color(S::GROUP_NORMAL, S::ROLE_BACKGROUND));
    auto line = [&](const int& x1, const int& x2, const int& ly, const S::Role& role) {
        const RUzuzVec3<unsigned char>& c = get_color(S::GROUP_NORMAL, role);
        wdc->draw_line(x1, ly, x2, ly, c.x, c.y, c.z, GuiWidgetDc::LINE_STYLE_SOLID);
    };
    line(x + 1, x + w - 2, cy - 1, S::ROLE_BORDER);
    line(x, x + w - 1, cy, S::ROLE_BUTTON);
    line(x + 1, x + w - 2, cy + 1, S::ROLE_LIGHT);
    const int p = knob_position();
    RUzuzVec3<unsigned char> knob;
    if (!is_enabled()) knob = get_color(S::GROUP_DISABLED, S::ROLE_LIGHT);
    else if (m_mouse_over && Gui::is_mouse_button_pressed()) knob = get_color(S::GROUP_NORMAL, S::ROLE_SELECTION);
    else if (m_mouse_over) knob = get_color(S::GROUP_HIGHLIGHTED, S::ROLE_LIGHT);
    else knob = get_color(S::GROUP_NORMAL, S::ROLE_LIGHT);
    // The frame surrounds this 5 by 9 knob by one pixel. At the minimum, p = x + 2, it starts
    // exactly at x; at the maximum it ends at x + w - 1, which is why the travel is w - 7.
    dc.draw_rectf(RUzuzVec4<int>(p - 1, cy - 4, 5, 9), knob);
    const RUzuzVec3<unsigned char>& frame = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
    wdc->draw_round_frame(p - 2, cy - 5, 7, 11, frame.x, frame.y, frame.z);
}
