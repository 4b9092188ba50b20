/*
 * Implements a scroll bar whose state is the knob's position in track pixels, with the content
 * offset derived from it on demand. Presses, drags, the wheel and the setters all end in
 * apply_value, which clamps the position and, on a shown bar, redraws and raises the change event.
 * Range and size changes read the offset first and set it again afterwards, because the conversion
 * depends on both. A drag works from the press record shared by all bars, which a bar reads only
 * while its own m_dragging is set.
 */
#include "qd_gui/core/gui_scrollbar.h"

#include <climits>
#include <cmath>

#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"

CORE_IMPLEMENT_CLASS(GuiScrollbar, GuiWidget)

namespace {
// Runs class_info during static initialization; the comma expression merely gives the constant a
// value.
const bool s_classes_made = (GuiScrollbar::class_info(), true);

// The press record shared by every bar: pointer position along the bar and
// the value at the last press.
struct PressRecord {
    int position = 0;
    unsigned int value = 0;
    bool set = false;
};
PressRecord s_press;

// Rounds half up and truncates towards zero, as the conversions ask,
// without leaving int's range.
int round_to_int(const double& v)
{
    const double r = std::trunc(v + 0.5);
    // Written as a negated comparison so that a NaN also enters this branch, where r != r turns it
    // into 0.
    if (!(r > double(INT_MIN))) return r != r ? 0 : INT_MIN;
    if (r >= double(INT_MAX)) return INT_MAX;
    return int(r);
}
}  // namespace

GuiScrollbar::GuiScrollbar(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
}

int GuiScrollbar::get_slider_size() const
{
    const int l = m_orientation == ORIENTATION_HORIZONTAL ? get_width() : get_height();
    // A negative length becomes 0, so the casts to unsigned in the other methods cannot wrap.
    return l > 0 ? l : 0;
}

int GuiScrollbar::get_slider_button_size() const
{
    const int l = get_slider_size();
    // Content that fits (range 0 included) gives a knob filling the track.
    if (m_range <= static_cast<unsigned>(l)) return l;
    int knob = int(std::trunc(double(l) / double(m_range) * double(l)));
    // The minimum comes before the cap, so a short track wins: L = 100 and range 400 give 25,
    // range 2000 gives 5 and so 12, and L = 10 with range 50 gives 12, cut to 10.
    if (knob < 12) knob = 12;
    if (knob > l) knob = l;
    return knob;
}

void GuiScrollbar::apply_value(const long long& value)
{
    const long long top = get_slider_size() - get_slider_button_size();
    // The signed 64-bit argument lets callers pass sums below zero: with L = 100 and knob 25, -5
    // is stored as 0 and 90 as 75.
    m_value = static_cast<unsigned>(value <= 0 ? 0 : (value > top ? top : value));
    if (is_shown()) {
        redraw();
        raise_event(GuiEvents::s_scrollbar_value_changed);
    }
}

void GuiScrollbar::set_value(const unsigned& value) { apply_value(static_cast<int>(value)); }

int GuiScrollbar::get_offset() const
{
    const int l = get_slider_size(), knob = get_slider_button_size();
    if (knob >= l) return 0;
    // With L = 100, range 400 and knob 25 the factor is 300 / 75 = 4, so value 30 gives offset
    // 120. The test above also keeps the divisor from being 0.
    return round_to_int((double(m_range) - l) / double(l - knob) * double(m_value));
}

void GuiScrollbar::set_offset(const int& offset)
{
    const int l = get_slider_size();
    if (m_range <= static_cast<unsigned>(l)) {
        set_value(0);
        return;
    }
    const int knob = get_slider_button_size();
    // The inverse of get_offset: offset 120 gives 75 * 120 / 300 = 30. A negative result survives
    // the trip through unsigned, since set_value reads it as signed and clamps it to 0.
    set_value(static_cast<unsigned>(round_to_int(double(l - knob) * double(offset) / (double(m_range) - l))));
}

void GuiScrollbar::set_range(const unsigned& range)
{
    // Must be read before m_range changes, as the stored value means another offset under the new
    // range.
    const int offset = get_offset();
    m_range = range;
    const int l = get_slider_size();
    // Replaces any factor set earlier. L = 100 and range 400 store 26.67, which get_wheel_factor
    // turns back into 80.
    m_wheel_factor = range > static_cast<unsigned>(l) ? 80.0 * l / (double(range) - l) : 0.0;
    set_offset(offset);
    redraw();
}

unsigned int GuiScrollbar::get_wheel_factor() const
{
    const int l = get_slider_size();
    if (l == 0 || m_range <= static_cast<unsigned>(l)) return 0;
    // A hair over, so that 80 stored as 80 L / (range - L) reads back as 80.
    const double f = (double(m_range) - l) / l * m_wheel_factor * (1.0 + 1e-12);
    return f >= double(UINT_MAX) ? UINT_MAX : static_cast<unsigned>(f);
}

void GuiScrollbar::set_wheel_factor(const unsigned& factor)
{
    const int l = get_slider_size();
    // While the content fits, the requested factor is dropped and 0 stored, so set the range
    // first.
    m_wheel_factor = m_range > static_cast<unsigned>(l) ? double(factor) * l / (double(m_range) - l) : 0.0;
}

void GuiScrollbar::set_orientation(const Orientation& orientation)
{
    if (orientation == m_orientation) return;
    m_orientation = orientation;
    redraw();
}

void GuiScrollbar::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The old size is needed here: with range 400 and offset 120, growing L from 100 to 200 moves
    // the value from 30 to 60.
    const int offset = get_offset();
    GuiWidget::resize(x, y, w, h);
    set_offset(offset);
}

void GuiScrollbar::get_knob_rect(int& x, int& y, int& w, int& h) const
{
    const int knob = get_slider_button_size(), value = static_cast<int>(m_value);
    if (m_orientation == ORIENTATION_HORIZONTAL) x = get_x() + value, y = get_y() + 1, w = knob, h = get_height() - 1;
    else x = get_x() + 1, y = get_y() + value, w = get_width() - 1, h = knob;
}

int GuiScrollbar::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    int kx, ky, kw, kh;
    get_knob_rect(kx, ky, kw, kh);
    if (event == GuiEvents::s_mouse_move) {
        if (Gui::is_mouse_over_region(this, kx, ky, kw, kh)) {
            m_knob_hovered = true;
            redraw();
        } else if (m_knob_hovered) {
            m_knob_hovered = false;
            redraw();
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_down) {
        m_dragging = false;
        int mx, my;
        Gui::get_absolute_mouse_coords(this, mx, my);
        s_press.position = along(mx, my);
        s_press.value = m_value;
        s_press.set = true;
        if (Gui::is_mouse_over_region(this, kx, ky, kw, kh)) {
            m_dragging = true;
        } else {
            const long long knob = get_slider_button_size(), value = m_value;
            // The press is off the knob, so lying before its far end means lying before the knob.
            // With the track at 10, value 30 and knob 25 the limit is 65: a press at 20 pages to
            // 5, one at 90 to 55.
            const bool before = along(mx, my) < along(get_x(), get_y()) + value + knob;
            apply_value(before ? value - knob : value + knob);
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        m_dragging = false;
        s_press = PressRecord();
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_drag) {
        if (!m_dragging) return 1;
        int mx, my;
        Gui::get_absolute_mouse_coords(this, mx, my);
        const int mouse = along(mx, my), start = along(get_x(), get_y());
        const int end = start + along(get_width(), get_height());
        // Past either end the knob snaps to that end. In between, the value is computed from the
        // press and not from the last drag, so clamping adds no drift: pressed at 50 with value
        // 30, a pointer at 58 gives 38.
        if (mouse <= start) apply_value(0);
        else if (mouse > end) apply_value(get_slider_size() - get_slider_button_size());
        else apply_value(static_cast<long long>(s_press.value) + (static_cast<long long>(mouse) - s_press.position));
        return 1;
    }
    if (event == GuiEvents::s_mouse_wheel) {
        // A wheel that no widget under the pointer took is offered by FLTK to
        // every widget of the window: a bar takes it only over what it scrolls.
        const GuiWidget* owner = get_parent() ? get_parent() : this;
        if (!Gui::is_mouse_over_widget(owner)) return 0;
        // Rounded up so that a small nonzero factor still moves the knob by a pixel; 0, for
        // content that fits, stays 0.
        const double step = std::ceil(m_wheel_factor);
        apply_value(static_cast<long long>(m_value) + static_cast<long long>(step) * Gui::get_mouse_dy());
        return 1;
    }
    if (event == GuiEvents::s_mouse_enter) return 1;
    if (event == GuiEvents::s_mouse_leave) {
        if (m_knob_hovered) {
            m_knob_hovered = false;
            redraw();
        }
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiScrollbar::draw(GuiDc& dc)
{
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    if (w < 0 || h < 0) return;
    dc.draw_rectf(RUzuzVec4<int>(x, y, w, h), get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER));
    const int knob = get_slider_button_size(), value = static_cast<int>(m_value);
    const GuiColorScheme::Group group =
        m_knob_hovered || m_dragging ? GuiColorScheme::GROUP_HIGHLIGHTED : GuiColorScheme::GROUP_NORMAL;
    const RUzuzVec3<unsigned char>& fill = get_color(group, GuiColorScheme::ROLE_BACKGROUND);
    if (m_orientation == ORIENTATION_HORIZONTAL) dc.draw_rectf(RUzuzVec4<int>(x + value + 1, y + 1, knob - 2, h - 2), fill);
    else dc.draw_rectf(RUzuzVec4<int>(x + 1, y + value + 1, w - 2, knob - 2), fill);
}
