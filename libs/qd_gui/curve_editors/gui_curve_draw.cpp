// The function-curve editor's drawing: the draw order and channel colours,
// the pick buffer of codes filled while drawing, and the plot itself.
#include "qd_gui/curve_editors/gui_curve.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/curve_editors/private/gui_curve_shared.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"

using namespace gui_curve_detail;

// ---- Draw order and colours --------------------------------------------------------------------------------

void GuiCurve::refresh_draw_order()
{
    // Slots fill from the back, because draw() walks m_draw_order forwards and what it paints last
    // ends on top. Channels with a selected key take the last slots, then the other shown ones,
    // then the hidden ones; within a group the lower channel lands nearer the top. With four
    // channels, 0 and 2 shown and a key of 2 selected, the order is {3, 1, 0, 2}.
    const unsigned n = unsigned(m_curves.size());
    m_draw_order.assign(n, 0);
    std::vector<bool> placed(n, false);
    int slot = int(n) - 1;
    for (unsigned c = 0; c < n; ++c) {
        if (is_keys_mouse_over_color_in_channel(c)) m_draw_order[size_t(slot--)] = c, placed[c] = true;
    }
    for (unsigned c = 0; c < n; ++c) {
        if (!placed[c] && is_channel_shown(c)) m_draw_order[size_t(slot--)] = c, placed[c] = true;
    }
    for (unsigned c = 0; c < n; ++c) {
        if (!placed[c]) m_draw_order[size_t(slot--)] = c, placed[c] = true;
    }
}

// For a channel the depth does not have, out stays untouched, so the caller must set it
// beforehand. Otherwise depth and channel pick the role: channel 1 of RGB gives 14, and channel 3
// of RGBA gives 16, the role that LA and A use for alpha. A hidden channel's colour goes through
// fade together with base.
void GuiCurve::get_curve_channel_color(const unsigned& channel, const Gui::ColorDepth& depth,
                                       const unsigned char* base, const bool& shown, unsigned char* out) const
{
    int role = -1;
    switch (depth) {
    case Gui::COLOR_DEPTH_RGB:
    case Gui::COLOR_DEPTH_RGBA:
        if (channel < (depth == Gui::COLOR_DEPTH_RGB ? 3u : 4u)) role = 13 + int(channel);
        break;
    case Gui::COLOR_DEPTH_L:
        if (channel == 0) role = 17;
        break;
    case Gui::COLOR_DEPTH_LA:
        if (channel == 0) role = 17;
        else if (channel == 1) role = 16;
        break;
    case Gui::COLOR_DEPTH_A:
        if (channel == 0) role = 16;
        break;
    }
    if (role < 0) return;
    const RUzuzVec3<unsigned char>& c = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(role));
    out[0] = c.x, out[1] = c.y, out[2] = c.z;
    if (!shown) {
        for (int i = 0; i < 3; ++i) out[i] = fade(base[i], out[i]);
    }
}

// The mix is cut down to a whole number: a selection component of 200 over a base of 100 gives
// 19.6 + 90, stored as 109.
void GuiCurve::get_selection_area_color(const unsigned char* base, unsigned char* out) const
{
    const RUzuzVec3<unsigned char>& s = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18));
    const unsigned char sel[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<unsigned char>(std::min(255, int(0.098 * sel[i] + 0.9 * base[i])));
}

// in needs as many entries as the depth has channels, while out gets four. Depths without alpha
// get 1.0 there, and a lone alpha channel is spread over all four.
void GuiCurve::convert_color_in_color_depth(const double* in, const Gui::ColorDepth& depth, double* out)
{
    switch (depth) {
    case Gui::COLOR_DEPTH_RGB: out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 1.0; break;
    case Gui::COLOR_DEPTH_RGBA: out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = in[3]; break;
    case Gui::COLOR_DEPTH_L: out[0] = out[1] = out[2] = in[0], out[3] = 1.0; break;
    case Gui::COLOR_DEPTH_LA: out[0] = out[1] = out[2] = in[0], out[3] = in[1]; break;
    case Gui::COLOR_DEPTH_A: out[0] = out[1] = out[2] = out[3] = in[0]; break;
    }
}

// Cuts off instead of rounding, so 0.5 becomes 127. Values from 1.0 up give 255; zero, negative
// values and NaN fail both comparisons and give 0, so the cast stays within a byte.
void GuiCurve::convert_8bit_color(const double* in, const Gui::ColorDepth&, unsigned char* out)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = in[i] >= 1.0 ? 255 : (in[i] > 0.0 ? static_cast<unsigned char>(int(in[i] * 255)) : 0);
    }
}

// ---- Pick buffer --------------------------------------------------------------------------------------------

int GuiCurve::choose_channel_code_step(const unsigned& key_count)
{
    // The step is a power of ten above key_count + 2, so that a channel's largest stored key code,
    // count + 1 past its base, stays below the base of the next channel. 9997 keys keep 10000,
    // while 9998 keys move on to 100000.
    long long step = 10000;
    const long long need = (long long)key_count + 2;
    while (step <= need) step *= 10;
    // Past this the codes leave int; so many keys cannot be drawn anyway.
    return int(std::min<long long>(step, 100000000LL));
}

// The stored code is one higher than the one decoded, since get_buffer_channel_on_xy takes 1 off.
// Channel 0, index 3 and step 10000 are stored as 10005, read as 10004 and decoded from the
// remainder 4 back to index 3.
int GuiCurve::encode_key_code(const unsigned& channel, const unsigned& index, const int& step)
{
    return int(channel + 1) * step + 2 + int(index);
}

// Remove marks use negative codes, which the 1 taken off on reading moves further from zero.
// Channel 0, index 3 and step 10000 are stored as -10003 and read as -10004; index 0 reads as
// -10001, so its remainder is -1 and not the 0 of a curve.
int GuiCurve::encode_remove_code(const unsigned& channel, const unsigned& index, const int& step)
{
    return -int(index) - int(channel + 1) * step;
}

// This is the value as read back. The writer stores it plus 1, as draw() does, so that the
// remainder comes out as 0.
int GuiCurve::encode_curve_code(const unsigned& channel, const int& step) { return int(channel + 1) * step; }

// Expects a code from get_buffer_channel_on_xy and the step it was drawn with,
// m_channel_code_step; with another step, channel and index come apart in the wrong place. index
// is -1 for a curve and for nothing.
void GuiCurve::decode_pick_code(const int& code, const int& step, int& channel, PickKind& kind, int& index)
{
    index = -1;
    // Division truncates towards zero, so a remove code splits like a key code with the sign
    // turned. An empty cell reads as -1, which gives quotient 0 and channel -1.
    const int q = code / step;
    channel = q >= 0 ? q - 1 : -q - 1;
    if (channel < 0) {
        kind = PICK_NOTHING;
        return;
    }
    const int rem = code % step;
    if (rem >= 1) kind = PICK_KEY, index = rem - 1;
    else if (rem == 0) kind = PICK_CURVE;
    else kind = PICK_REMOVE, index = -rem - 1;
}

int GuiCurve::get_buffer_channel_on_xy(const int& x, const int& y) const
{
    // Unsigned, as the writes: a negative coordinate reads nothing.
    const unsigned ux = unsigned(x), uy = unsigned(y);
    // The column has to be checked by itself: with the index alone, an x past the end of the row
    // would land in the next row.
    if (ux >= m_cells_per_row * kBufferSelectionRatio) return -1;
    // A cell covers 4 by 4 pixels, counted from the top left of the plot. With 100 cells in a row,
    // x = 9 and y = 5 fall in cell 102. The product is made in 64 bits so that a large y cannot
    // wrap back into range.
    const unsigned long long index = (unsigned long long)(uy / 4) * m_cells_per_row + ux / 4;
    if (index >= m_cell_count) return -1;
    return m_pick[size_t(index)] - 1;
}

// Points outside the buffer are dropped, so callers may write past the plot's edges. A later write
// replaces an earlier one, so picking follows the order of painting.
void GuiCurve::set_buffer_channel_on_xy(const int& x, const int& y, const int& held)
{
    const unsigned ux = unsigned(x), uy = unsigned(y);
    if (ux >= m_cells_per_row * kBufferSelectionRatio) return;
    const unsigned long long index = (unsigned long long)(uy / 4) * m_cells_per_row + ux / 4;
    if (index >= m_cell_count) return;
    m_pick[size_t(index)] = held;
}

// Bresenham's line, with both ends included, so a single point is written too. From (0, 0) to (8,
// 4) the error starts at 4; the first step goes to (1, 0), the second to (2, 1).
void GuiCurve::draw_line_in_buffer(int x0, int y0, const int& x1, const int& y1, const int& held)
{
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx - dy;
    for (;;) {
        set_buffer_channel_on_xy(x0, y0, held);
        // The neighbours one cell away on four sides widen the trail, which makes a thin curve
        // easier to hit.
        set_buffer_channel_on_xy(x0 - 4, y0, held);
        set_buffer_channel_on_xy(x0, y0 - 4, held);
        set_buffer_channel_on_xy(x0 + 4, y0, held);
        set_buffer_channel_on_xy(x0, y0 + 4, held);
        if (x0 == x1 && y0 == y1) break;
        const int e = 2 * error;
        if (e > -dy) error -= dy, x0 += sx;
        if (e < dx) error += dx, y0 += sy;
    }
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void GuiCurve::draw_remove_mark(GuiWidgetDc* wdc, const int& x, const int& yr, const unsigned char* frame)
{
    if (!wdc) return;
    wdc->draw_rectf(x - 4, yr - 4, 8, 8, 0, 0, 0);
    wdc->draw_line(x - 4, yr - 4, x + 4, yr + 4, 255, 255, 255, GuiWidgetDc::LINE_STYLE_SOLID);
    wdc->draw_line(x - 4, yr + 4, x + 4, yr - 4, 255, 255, 255, GuiWidgetDc::LINE_STYLE_SOLID);
    wdc->draw_rect(x - 4, yr - 4, 9, 9, frame[0], frame[1], frame[2]);
}

void GuiCurve::draw(GuiDc& dc)
{
    // The flag stays down until the buffer has been refilled completely at the end.
    m_pick_valid = false;
    GuiWidget::draw(dc);
    // Null when dc is another kind of context. The lines are then left out, but the pick buffer is
    // filled all the same.
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    auto color = [this](int group, int role) {
        return get_color(GuiColorScheme::Group(group), GuiColorScheme::Role(role));
    };
    const int left = get_pos_curve_left(), right = get_pos_curve_right();
    const int up = get_pos_curve_up(), down = get_pos_curve_down();
    const int W = right - left, H = down - up;
    const int Yr = get_pos_y_remove();

    const RUzuzVec3<unsigned char> bg = color(0, 1);
    dc.draw_rectf(get_x(), get_y(), get_width(), get_height(), bg.x, bg.y, bg.z);
    const RUzuzVec3<unsigned char> plot = color(0, 25);
    dc.draw_rectf(left, up, W + 1, H + 1, plot.x, plot.y, plot.z);
    compute_insets();

    const RUzuzVec3<unsigned char> unit = color(0, 27);
    const unsigned char unit_c[3] = {unit.x, unit.y, unit.z};
    {
        // The square from 0 to 1 on both axes, cut to the plot. Rows grow downwards, so the value
        // 1.0 gives the upper edge. When the view lies wholly outside the square, the test below
        // skips it.
        const int ux0 = std::max(get_x_from_cursor_position(0.0), left);
        const int ux1 = std::min(get_x_from_cursor_position(1.0), right);
        const int uy0 = std::max(get_y_from_cursor_position(1.0), up);
        const int uy1 = std::min(get_y_from_cursor_position(0.0), down);
        if (ux1 >= ux0 && uy1 >= uy0) dc.draw_rectf(ux0, uy0, ux1 - ux0 + 1, uy1 - uy0 + 1, unit.x, unit.y, unit.z);
    }
    const RUzuzVec3<unsigned char> frame = color(0, 3);
    dc.draw_rect(left - 1, up - 1, W + 3, H + 3, frame.x, frame.y, frame.z);

    // The step follows the largest channel so every key index decodes.
    unsigned most_keys = 0;
    for (const std::unique_ptr<FCurve>& curve : m_curves) most_keys = std::max(most_keys, curve->get_key_count());
    m_channel_code_step = choose_channel_code_step(most_keys);
    const int step = m_channel_code_step;
    std::fill(m_pick.begin(), m_pick.end(), 0);
    push_clip(left, up, W + 1, H + 1);

    if (m_rectangle_selection) {
        unsigned char area[3];
        get_selection_area_color(unit_c, area);
        dc.draw_rectf(m_sel_left, m_sel_top, m_sel_right - m_sel_left, m_sel_bottom - m_sel_top, area[0], area[1],
                      area[2]);
        const RUzuzVec3<unsigned char> s = color(0, 18);
        dc.draw_rect(m_sel_left, m_sel_top, m_sel_right - m_sel_left, m_sel_bottom - m_sel_top, s.x, s.y, s.z);
    }

    // Has to come before the key pass, which chooses guides and remove marks by
    // m_keys_selected_count.
    refresh_keys_selected_count();
    // Channels with selected keys on top, whatever changed the selection.
    refresh_draw_order();
    const double Tmin = m_visible_box.min.x, Tmax = m_visible_box.max.x;
    for (const unsigned c : m_draw_order) {
        const FCurve& curve = *m_curves[c];
        const unsigned count = curve.get_key_count();
        if (count == 0) continue;
        const bool shown = is_channel_shown(c);
        // Preset, because get_curve_channel_color writes nothing for a channel the depth lacks.
        unsigned char cc[3] = {0, 0, 0};
        get_curve_channel_color(c, m_depth, unit_c, shown, cc);
        const double left_time = Tmin - (int(m_inset_x) / (W - 2 * m_inset_x)) * (Tmax - Tmin);
        const FCurveKeyId first = curve.get_first_key_after(left_time);
        int next_index = first.is_valid() ? curve.get_key_index(first) : -1;
        bool have_start_key = false;
        double start_t = 0.0, start_v = 0.0;
        int x = 0;
        // The curve is drawn in chords 4 pixels wide, cut short where a key falls inside, so that
        // the line passes through the key and corners stay sharp. After such a cut the next chord
        // starts from the key's own time and value.
        while (x <= W) {
            int x2 = x + 4;
            // With W = 102 the chord from x = 100 would end at 104 and is cut to 102.
            if (x2 > W + 1) x2 = W;
            double t0, v0;
            if (have_start_key) {
                t0 = start_t, v0 = start_v;
            } else {
                t0 = get_cursor_position_from_position_x(left + x);
                v0 = curve.eval(t0);
            }
            have_start_key = false;
            double t1 = get_cursor_position_from_position_x(left + x2);
            double v1 = curve.eval(t1);
            int ex = left + x2;
            int next_x = x + 4;
            bool step_line = false;
            if (next_index >= 0 && unsigned(next_index) < count) {
                const FCurveKey& k = curve.get_key(unsigned(next_index));
                if (k.get_x() <= t1 + 0.001) {
                    ex = get_x_from_cursor_position(k.get_x());
                    t1 = k.get_x();
                    step_line = k.get_type() == FCurveKey::KEY_TYPE_STEP;
                    // On the way to a step key the line stays level at the old value; the jump to
                    // the key's value is drawn below as an upright line.
                    v1 = step_line ? v0 : k.get_value();
                    have_start_key = true;
                    start_t = k.get_x();
                    start_v = k.get_value();
                    // This can lie left of x, for a key before the chord's start; the max at the
                    // end of the pass keeps the walk from going back.
                    next_x = ex - left;
                    ++next_index;
                    if (unsigned(next_index) >= count) next_index = -1;
                }
            }
            const int sx = left + x, sy = get_y_from_cursor_position(v0), ey = get_y_from_cursor_position(v1);
            if (wdc) wdc->draw_line(sx, sy, ex, ey, cc[0], cc[1], cc[2], GuiWidgetDc::LINE_STYLE_SOLID);
            // Hidden channels are painted but leave no codes, so they cannot be picked.
            if (shown && ey >= up && ey <= down) {
                draw_line_in_buffer(x, sy - up, x + 4, ey - up, encode_curve_code(c, step) + 1);
            }
            if (step_line) {
                const int ky = get_y_from_cursor_position(start_v);
                if (wdc) wdc->draw_line(ex, ey, ex, ky, cc[0], cc[1], cc[2], GuiWidgetDc::LINE_STYLE_SOLID);
                if (shown && ky >= up && ky <= down) {
                    draw_line_in_buffer(ex - left, ey - up, ex - left, ky - up, encode_curve_code(c, step) + 1);
                }
            }
            // Each pass either consumes a key or moves on, so the walk ends.
            x = have_start_key ? std::max(next_x, x) : x + 4;
        }
    }
    pop_clip();
    // Wider than the plot, so that keys on its edge are not cut, and reaching 9 pixels below Yr to
    // take in the remove marks.
    push_clip(left - 5, up - 5, W + 10, Yr - up + 14);

    const bool enabled = is_enabled();
    int span_a = 9999999, span_b = -9999999;
    int last_sel_channel = -1, last_sel_index = -1;
    const RUzuzVec3<unsigned char> guide = color(0, 23);
    for (const unsigned c : m_draw_order) {
        if (!is_channel_shown(c)) continue;
        const FCurve& curve = *m_curves[c];
        const bool channel_selected = is_keys_mouse_over_color_in_channel(c);
        for (unsigned i = 0; i < curve.get_key_count(); ++i) {
            const FCurveKey& k = curve.get_key(i);
            const int kx = get_x_from_cursor_position(k.get_x());
            const int ky = get_y_from_cursor_position(k.get_value()) + 2;
            // ky sits 2 below the row of the key's value, hence the + 2 on the lower bound. Keys
            // outside the plot are skipped before the span is updated, so it runs between visible
            // keys.
            if (!(left <= kx && kx <= right && up <= ky && ky <= down + 2)) continue;
            const bool selected = is_key_mouse_over_color(c, k.get_id());
            const int code = encode_key_code(c, i, step);
            // Nine points 4 pixels apart replace the curve codes, so that a key wins over the line
            // running through it.
            for (int oy = -4; oy <= 4; oy += 4) {
                for (int ox = -4; ox <= 4; ox += 4) set_buffer_channel_on_xy(kx - left + ox, ky - up + oy, code);
            }
            dc.draw_rectf(kx - 3, ky - 3, 6, 6, 0, 0, 0);
            const RUzuzVec3<unsigned char> kc = !enabled ? color(1, 4) : (selected ? color(0, 18) : color(0, 4));
            const unsigned char kcc[3] = {kc.x, kc.y, kc.z};
            if (wdc) {
                // The rounded frame as four lines (corners cut), so that every
                // drawing context sees it.
                const int fx = kx - 4, fy = ky - 4, L = GuiWidgetDc::LINE_STYLE_SOLID;
                wdc->draw_line(fx + 1, fy, fx + 6, fy, kc.x, kc.y, kc.z, GuiWidgetDc::LineStyle(L));
                wdc->draw_line(fx + 1, fy + 7, fx + 6, fy + 7, kc.x, kc.y, kc.z, GuiWidgetDc::LineStyle(L));
                wdc->draw_line(fx, fy + 1, fx, fy + 6, kc.x, kc.y, kc.z, GuiWidgetDc::LineStyle(L));
                wdc->draw_line(fx + 7, fy + 1, fx + 7, fy + 6, kc.x, kc.y, kc.z, GuiWidgetDc::LineStyle(L));
            }
            if (selected) {
                span_a = std::min(span_a, kx);
                span_b = std::max(span_b, kx);
                last_sel_channel = int(c), last_sel_index = int(i);
            }
            if (!channel_selected) continue;
            // With a single key selected, guides run from all visible keys of its channel; with
            // several, just from the selected ones.
            if (m_keys_selected_count == 1 || selected) {
                for (int yy = Yr; yy > ky + 4; yy -= 8) {
                    if (wdc) wdc->draw_line(kx, yy, kx, yy - 5, guide.x, guide.y, guide.z, GuiWidgetDc::LINE_STYLE_SOLID);
                }
            }
            if (m_keys_selected_count == 1 && selected) {
                draw_remove_mark(wdc, kx, Yr, kcc);
                const int rcode = encode_remove_code(c, i, step);
                for (int oy = -4; oy <= 8; oy += 4) {
                    for (int ox = -4; ox <= 4; ox += 4) set_buffer_channel_on_xy(kx - left + ox, Yr - up + oy, rcode);
                }
            }
        }
    }
    // Several selected keys share one mark in the middle of a dashed line between the outermost
    // ones: a span from 100 to 140 puts it at 120. With no selected key in view last_sel_channel
    // is still -1, and there is no mark.
    if (m_keys_selected_count > 1 && last_sel_channel >= 0) {
        for (int xx = span_a; xx < span_b; xx += 8) {
            if (wdc) wdc->draw_line(xx, Yr, std::min(xx + 5, span_b), Yr, guide.x, guide.y, guide.z,
                                    GuiWidgetDc::LINE_STYLE_SOLID);
        }
        const int mid = span_a + (span_b - span_a) / 2;
        const RUzuzVec3<unsigned char> mc = enabled ? color(0, 4) : color(1, 4);
        const unsigned char mcc[3] = {mc.x, mc.y, mc.z};
        draw_remove_mark(wdc, mid, Yr, mcc);
        // A code has room for one key, so the shared mark carries that of the selected key drawn
        // last.
        const int rcode = encode_remove_code(unsigned(last_sel_channel), unsigned(last_sel_index), step);
        for (int oy = -4; oy <= 8; oy += 4) {
            for (int ox = -4; ox <= 4; ox += 4) set_buffer_channel_on_xy(mid - left + ox, Yr - up + oy, rcode);
        }
    }
    pop_clip();
    m_pick_valid = true;
}
