/*
 * Draws a ruler of frames with labelled ticks, keyframe lines and a marker for the current frame,
 * and turns the mouse position into a frame. Margins and increments are derived from the range and
 * its labels; drawing and mouse mapping share them, so set_frame_range renews them together.
 * Range, keyframe display and time unit come in through application events, while mouse input
 * updates m_current_frame and goes out as scrub and new time events. Range lengths are computed in
 * 64 bits, because the distance between two ints may not fit in an int.
 */
#include "qd_gui/fields/gui_timeline.h"

#include <climits>
#include <cmath>

#include "qd_application/app_units.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"

CORE_IMPLEMENT_CLASS(GuiTimeline, GuiWidget)

namespace {

// Bounds each tick loop in draw, however wide the ruler is.
constexpr int k_max_ticks = 5000;
constexpr int k_height = 18;

GuiWidget& parent_of(const GuiTimeline& other) { return *other.get_parent(); }

// The parameters widen the ints before the subtraction: from INT_MIN to INT_MAX is 4294967295.
int64_t magnitude(const int64_t& start, const int64_t& end) { return end < start ? start - end : end - start; }

// The application's frames are doubles; out-of-range or non-number values
// would make the conversion undefined.
int to_frame(const double& value)
{
    // Only a NaN differs from itself. It has to be caught first, as both comparisons below are
    // false for it and it would reach the cast.
    if (!(value == value)) return 0;
    if (value <= double(INT_MIN)) return INT_MIN;
    if (value >= double(INT_MAX)) return INT_MAX;
    // Truncates toward zero: 10.9 becomes 10 and -10.9 becomes -10.
    return int(value);
}

// Pixels far off the ruler are clamped before the conversion to int.
int to_pixel(const double& value)
{
    // Fits in an int with room to spare, so callers can still add small offsets to the result.
    constexpr double k_limit = 1e9;
    if (!(value == value)) return 0;
    if (value < -k_limit) return int(-k_limit);
    if (value > k_limit) return int(k_limit);
    return int(value);
}

}  // namespace

GuiTimeline::GuiTimeline(GuiWidget& parent, const int& x, const int& y, const int& w)
    : GuiWidget(parent, x, y, w, k_height)
{
    // Provisional margins, until set_frame_range measures the labels of the real range.
    m_left_margin = text_width("0");
    m_right_margin = text_width("50");
    int tw = 0;
    get_text_size("0", tw, m_text_height);
    m_display_keyframes = get_application().get_timeline_keyframes_display();
    // Drawing divides by the increments: they are set from the default range at once.
    compute_increments();
    connect_application();
}

// Width and range equal the original's, so the increments are copied and not computed again.
// Connections are made anew, since the copy has to hear the application itself.
GuiTimeline::GuiTimeline(const GuiTimeline& other)
    : GuiWidget(parent_of(other), other.get_x(), other.get_y(), other.get_width(), other.get_height()),
      m_fractional(other.m_fractional), m_start(other.m_start), m_end(other.m_end),
      m_left_margin(other.m_left_margin), m_right_margin(other.m_right_margin), m_text_height(other.m_text_height),
      m_minor_increment(other.m_minor_increment), m_major_increment(other.m_major_increment),
      m_current_frame(other.m_current_frame), m_keyframes(other.m_keyframes),
      m_display_keyframes(other.m_display_keyframes), m_change_issuer(other.m_change_issuer)
{
    connect_application();
}

void GuiTimeline::connect_application()
{
    GuiApp& app = get_application();
    connect(app, AppBase::s_event_timeline_kf_display_changed, &GuiTimeline::on_display_kf_change, nullptr);
    connect(app, AppObject::s_event_frame_range_changed, &GuiTimeline::on_frame_range_change, nullptr);
    connect(app, AppUnits::s_event_unit_system_change, &GuiTimeline::on_numeric_unit_change, nullptr);
}

// The text depends on the application's time unit, so label widths, margins and increments do too.
CoreString GuiTimeline::frame_label(const int64_t& frame) const
{
    return get_application().get_units().get_value_with_unit_from_value(double(frame), "time", 3);
}

int GuiTimeline::text_width(const CoreString& text) const
{
    int w = 0, h = 0;
    get_text_size(text, w, h);
    return w;
}

void GuiTimeline::set_frame_range(const int& start, const int& end)
{
    // While the flag is set, the range and unit handlers return at once, so an application event
    // arriving during the update does not start another one.
    set_is_change_issuer(true);
    // A reversed range is swapped: 100 to 1 becomes 1 to 100.
    m_start = start < end ? start : end;
    m_end = start < end ? end : start;
    // A single frame is widened by one, 5 to 5 becoming 5 to 6. At INT_MAX the increment would
    // overflow, so there the range stays empty and the mapping methods handle a length of zero.
    if (m_start == m_end && m_end < INT_MAX) ++m_end;
    // Labels are centred on their ticks, so half a label plus 5 pixels keeps the first one inside;
    // a label 30 wide gives 20.
    m_left_margin = int(text_width(frame_label(m_start)) * 0.5 + 5);
    m_right_margin = int(text_width(frame_label(m_end)) * 0.5 + 5);
    int tw = 0;
    get_text_size(frame_label(m_end), tw, m_text_height);
    compute_increments();
    redraw();
    set_is_change_issuer(false);
}

// Picks the smallest step of the series that brings the number of intervals below the number of
// labels that fit. With a width of 800 and labels 20 wide, n is 800 / 60 = 13; for 1 to 100, r is
// 99, steps 1, 2 and 5 give 99, 49 and 19, and step 10 gives 9, so the major step is 10 and the
// minor 1.
void GuiTimeline::compute_increments()
{
    const int tw = text_width(frame_label(m_end));
    int64_t n = get_width() / (tw + 40);
    // With n at 0 no quotient could be below it and the loop would find no step.
    if (n <= 0) n = 1;
    const int64_t r = magnitude(m_start, m_end);
    // 1, 2, 5, 10, 20, 50 ...: in 64 bits the series passes any range of ints.
    int64_t major = 1;
    for (int64_t decade = 1;; decade *= 10) {
        if (r / decade < n) { major = decade; break; }
        if (r / (2 * decade) < n) { major = 2 * decade; break; }
        if (r / (5 * decade) < n) { major = 5 * decade; break; }
    }
    m_major_increment = major;
    // Never 0, since draw divides by the step and advances by it: a major step of 5 gives 1, one
    // of 20 gives 2.
    m_minor_increment = major / 10 > 0 ? major / 10 : 1;
}

// A new width changes how many labels fit; the margins depend on the labels alone and stay.
void GuiTimeline::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    compute_increments();
}

// Pixels per frame: a width of 800 with margins of 20 and a range of 95 frames gives 760 / 95 = 8.
// An empty range or a ruler without room falls back to 1, which avoids a division by zero and a
// negative scale.
double GuiTimeline::scale() const
{
    const int64_t r = magnitude(m_start, m_end);
    const double room = double(get_width() - m_right_margin - m_left_margin);
    if (r == 0 || !(room > 0.0)) return 1.0;
    return room / double(r);
}

// The inverse of compute_current_frame. At 8 pixels per frame, with x 10, a left margin of 20 and
// start 1, frame 11 lies at 80 + 10 + 20 = 110.
int GuiTimeline::frame_position(const double& frame) const
{
    return to_pixel((frame - double(m_start)) * scale() + get_x() + m_left_margin);
}

double GuiTimeline::rounded(const double& frame) const { return m_fractional ? frame : std::round(frame); }

double GuiTimeline::compute_current_frame() const
{
    const int mx = Gui::get_absolute_mouse_x(this);
    const int64_t r = magnitude(m_start, m_end);
    const double room = double(get_width() - m_left_margin - m_right_margin);
    const double offset = double(mx - m_left_margin - get_x());
    // An empty range (one ending at the largest int) has its start only.
    if (r == 0) return double(m_start);
    // The drawing's guard: a ruler without room between its margins maps a pixel to a frame.
    if (!(room > 0.0)) return rounded(offset + double(m_start));
    // Multiplies before dividing: pixel 110 in a ruler at x 10 with margin 20 has offset 80, and
    // 80 * 95 / 760 + 1 is frame 11.
    return rounded(offset * double(r) / room + double(m_start));
}

// Positions in the margins or beyond give the first or last frame, so a drag past the end stays
// within the range.
double GuiTimeline::candidate_frame() const
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    if (mx < get_x() + m_left_margin) return double(m_start);
    if (mx > get_x() + get_width() - m_right_margin) return double(m_end);
    return compute_current_frame();
}

// Raises no event and does not limit the frame to the range; only the rounding applies.
void GuiTimeline::set_current_frame(const double& frame)
{
    m_current_frame = rounded(frame);
    redraw();
}

void GuiTimeline::on_display_kf_change(GuiApp& app, const CoreString&, void*)
{
    m_display_keyframes = app.get_timeline_keyframes_display();
    redraw();
}

void GuiTimeline::on_frame_range_change(GuiApp& app, const CoreString&, void*)
{
    // Skips the event if it comes while this ruler is itself changing the range.
    if (get_is_change_issuer()) return;
    set_frame_range(to_frame(app.get_first_frame()), to_frame(app.get_last_frame()));
}

void GuiTimeline::on_numeric_unit_change(GuiApp& app, const EventObject::EventInfo& info, void*)
{
    if (get_is_change_issuer()) return;
    // The event's data must be a CoreString naming the kind of unit; null and kinds other than
    // "time" are ignored.
    const CoreString* type = static_cast<const CoreString*>(info.get_data());
    if (!type || *type != "time") return;
    // The labels change width with the time unit.
    set_frame_range(to_frame(app.get_first_frame()), to_frame(app.get_last_frame()));
}

// The frame is stored before the event is raised, so a listener reads the new one. Press and
// release report each time, and other events go to the base class.
int GuiTimeline::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_down) {
        m_current_frame = candidate_frame();
        raise_event(GuiEvents::s_timeline_scrub);
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_drag) {
        const double frame = candidate_frame();
        // Several pixels can map to one frame, so a drag reports only when the frame differs.
        if (frame != m_current_frame) {
            m_current_frame = frame;
            raise_event(GuiEvents::s_timeline_scrub);
            redraw();
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        m_current_frame = candidate_frame();
        raise_event(GuiEvents::s_timeline_new_time);
        redraw();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiTimeline::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    // The frame and the keyframe lines need a GuiWidgetDc; with another context only the base
    // drawing is done.
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    using S = GuiColorScheme;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    dc.draw_rectf(RUzuzVec4<int>(x + 1, y + 1, w - 2, h - 2), get_color(S::GROUP_NORMAL, S::ROLE_WINDOW));
    const RUzuzVec3<unsigned char>& frame = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
    wdc->draw_round_frame(GuiWidget::ROUNDNESS_NONE, x, y, w, h, frame.x, frame.y, frame.z);

    // The first multiple of the step not below the start (for a start >= 0).
    auto first_tick = [&](const int64_t& step) {
        // Start 1 with step 10 gives 10, start 10 stays 10 and start 11 gives 20.
        const int64_t v = m_start + step - 1;
        return v - v % step;
    };
    const RUzuzVec3<unsigned char>& mark = get_color(S::GROUP_NORMAL, S::ROLE_MARK);
    const RUzuzVec3<unsigned char>& text = get_color(S::GROUP_NORMAL, S::ROLE_TEXT);
    int count = 0;
    for (int64_t f = first_tick(m_major_increment); f <= m_end && count < k_max_ticks;
         f += m_major_increment, ++count) {
        const int px = frame_position(double(f));
        if (px >= x + w) continue;
        dc.draw_rect(px, y + 1, 1, 5, mark.x, mark.y, mark.z);
        const CoreString label = frame_label(f);
        const int lw = text_width(label);
        // Moves the label left by half its width, rounded up for odd widths, to centre it on the
        // tick.
        dc.draw_text(label, px - int((lw + 1) * 0.5), y + h - 3, text.x, text.y, text.z);
    }
    const RUzuzVec3<unsigned char>& light = get_color(S::GROUP_NORMAL, S::ROLE_LIGHT);
    count = 0;
    // Minor ticks fall on the major ones too and are drawn later, so they cover the upper 3 of
    // their 5 pixels.
    for (int64_t f = first_tick(m_minor_increment); f <= m_end && count < k_max_ticks;
         f += m_minor_increment, ++count) {
        const int px = frame_position(double(f));
        if (px < x + w) dc.draw_rect(px, y + 1, 1, 3, light.x, light.y, light.z);
    }
    if (is_enabled() && m_display_keyframes) {
        for (unsigned int i = 0; i < m_keyframes.get_count(); ++i) {
            const int px = frame_position(m_keyframes[i]);
            wdc->draw_line(px, y + 1, px, y + h - 2, 170, 170, 140, GuiWidgetDc::LINE_STYLE_SOLID);
        }
    }
    // Drawn last, so the marker lies over ticks and keyframes; it is 3 pixels wide, centred on the
    // frame's pixel.
    const int px = frame_position(m_current_frame);
    dc.draw_rectf(RUzuzVec4<int>(px - 1, y + 1, 3, h - 2),
                  get_color(S::GROUP_NORMAL, is_enabled() ? S::ROLE_SELECTION : S::ROLE_BASE));
}
