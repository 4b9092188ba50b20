/*
 * Builds the curve editor's controls and default curves, keeps each channel's key states beside
 * its curve, and converts between window pixels and the time and value axes. The constructor ends
 * by fitting the view and then setting the height, which leads through resize to the toggle layout
 * and the size of the pick buffer. The conversions all read the same visible box, plot edges and
 * insets, so a change to one formula must be matched in its inverse. Replacing the curves or
 * resizing marks the pick buffer stale, because its codes stand for key indices at given pixels.
 */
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

CORE_IMPLEMENT_CLASS(GuiCurve, GuiWidget)

using namespace gui_curve_detail;

namespace {

const unsigned char** link_icon_blocks()
{
    // Two interlocked rings.
    static const int sizes[] = {16, 24, 32, 48, 64, 128};
    // The static vectors own the pixels, so the pointers in the returned table stay valid after
    // the call; table entries past the sixth stay null.
    static std::vector<unsigned char> blocks[6];
    static const unsigned char* pixels[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
    for (int k = 0; k < 6; ++k) {
        const int n = sizes[k];
        std::vector<unsigned char>& block = blocks[k];
        block.assign(size_t(n) * n * 4, 0);
        // Radius and half-width grow with the size: at 16 pixels r is 3.52, w is 1.28 and the
        // centres lie at 5.76 and 10.24. They are 4.48 apart, less than twice the radius, so the
        // rings cross.
        const double r = n * 0.22, w = std::max(1.0, n * 0.08);
        const double cx[2] = {n * 0.36, n * 0.64};
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                for (const double c : cx) {
                    const double d = std::hypot(x + 0.5 - c, y + 0.5 - n * 0.5);
                    if (std::fabs(d - r) < w) {
                        unsigned char* p = &block[(size_t(y) * n + x) * 4];
                        p[0] = p[1] = p[2] = 220;
                        p[3] = 255;
                    }
                }
            }
        }
        pixels[k] = block.data();
    }
    return pixels;
}

const GuiIcon& link_icon()
{
    static const GuiIcon icon(link_icon_blocks());
    return icon;
}

// NaN and the infinities fail the first test, zero and negative numbers the second.
bool finite_positive(const double& v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

// ---- The channel toggle ---------------------------------------------------------------------------

void GuiCurveCheckButton::draw(GuiDc& dc)
{
    // The base draws first because the swatch covers its middle. Two pixels stay free at each
    // edge, so a 20 by 14 button gets a 16 by 10 swatch.
    GuiCheckButton::draw(dc);
    dc.draw_rectf(get_x() + 2, get_y() + 2, get_width() - 4, get_height() - 4, color[0], color[1], color[2]);
}

// ---- Construction ---------------------------------------------------------------------------------

GuiCurve::GuiCurve(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height,
                   const Gui::ColorDepth& depth)
    : GuiWidget(parent, x, y, width, height), m_depth(depth)
{
    m_saved_cursor = get_mouse_cursor();
    set_focus_receiver(true);

    int tw = 0, th = 0;
    get_text_size("Output (m)", tw, th);
    const int cx = x + tw + 6;
    auto place = [](GuiWidget& w) {
        w.set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
        w.set_active_constraints(true);
    };

    m_input_field = new GuiNumberField(*this, cx, y + 26, 75, "Input");
    m_input_field->set_value(0);
    m_input_field->set_range(m_visible_box.min.x, m_visible_box.max.x);
    m_input_field->set_float_precision(4);
    m_input_field->set_increment(0.001);
    place(*m_input_field);
    // The final event is bound to the changing handler as well as the changed one, so a value that
    // arrives with no CHANGING event before it still reaches both.
    connect(*m_input_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &GuiCurve::on_input_value_changing, nullptr);
    connect(*m_input_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &GuiCurve::on_input_value_changed, nullptr);
    connect(*m_input_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", &GuiCurve::on_input_value_changing, nullptr);

    m_output_field = new GuiNumberField(*this, cx, m_input_field->get_y() + m_input_field->get_height() + 5, 75,
                                        "Output");
    m_output_field->set_value(0);
    m_output_field->set_range(m_visible_box.min.y, m_visible_box.max.y);
    m_output_field->set_float_precision(4);
    m_output_field->set_increment(0.001);
    place(*m_output_field);
    connect(*m_output_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &GuiCurve::on_output_value_changing, nullptr);
    connect(*m_output_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &GuiCurve::on_output_value_changed, nullptr);
    connect(*m_output_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", &GuiCurve::on_output_value_changing, nullptr);

    m_interpolation_list =
        new GuiListButton(*this, cx, m_output_field->get_y() + m_output_field->get_height() + 5, 75, 18);
    for (int type = 0; type < 5; ++type) {
        // The type's number itself is carried in the item's data pointer; it must be cast back to
        // an integer and not dereferenced.
        m_interpolation_list->add_item(FCurveKey::get_key_type_ui_name(FCurveKey::KeyType(type)), false, nullptr,
                                       reinterpret_cast<void*>(intptr_t(type)));
    }
    place(*m_interpolation_list);
    connect(*m_interpolation_list, "EVT_ID_LIST_BUTTON_SELECT", &GuiCurve::on_interpolation_mode_change, nullptr);

    m_reset_button = new GuiPushButton(
        *this, cx, m_interpolation_list->get_y() + m_interpolation_list->get_height() + 17, 75, 20, "Reset zoom");
    m_reset_button->set_style(GuiPushButton::Style(4));
    place(*m_reset_button);
    connect(*m_reset_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiCurve::on_button, nullptr);
    m_fit_button = new GuiPushButton(*this, cx, m_reset_button->get_y() + m_reset_button->get_height() + 5, 75, 20,
                                     "Fit zoom");
    m_fit_button->set_style(GuiPushButton::Style(4));
    place(*m_fit_button);
    connect(*m_fit_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiCurve::on_button, nullptr);

    m_zoom_field = new GuiNumberField(*this, cx, m_fit_button->get_y() + m_fit_button->get_height() + 17, 75, "Zoom");
    m_zoom_field->set_value(1);
    m_zoom_field->set_float_precision(4);
    m_zoom_field->set_increment(0.001);
    // The lower bound stays above 0.5, where on_zoom_value_change would form a box of no width; at
    // 0.51 the box still runs from 0.49 to 0.51.
    m_zoom_field->set_range(0.51, 5);
    m_zoom_field->enable_range(true);
    place(*m_zoom_field);
    connect(*m_zoom_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &GuiCurve::on_zoom_value_change, nullptr);
    connect(*m_zoom_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", &GuiCurve::on_zoom_value_change, nullptr);
    connect(*m_zoom_field, "EVT_ID_LINE_EDIT_VALIDATE", &GuiCurve::on_zoom_value_change, nullptr);
    m_zoom_field->hide();

    // The 75-pixel controls start at tw + 6 and end at tw + 81, which leaves 4 pixels before the
    // plot at tw + 85. The plot's left edge is taken from this width, so it must be set before
    // curve_size_mode runs below.
    m_left_panel_width = tw + 85;
    m_channel_code_step = 10000;
    m_top_margin = 10;
    const unsigned n = Gui::get_channel_count_by_color_depth(depth);

    // Curves, states and selected ids grow together, so that one channel index serves all three.
    for (unsigned c = 0; c < n; ++c) {
        m_curves.push_back(std::make_unique<FCurve>());
        m_states.emplace_back();
        m_selected_ids.emplace_back();
        FCurve& curve = *m_curves.back();
        // Each channel starts as a rise from value 0 at time 0 to value 1 at time 1. Every key
        // needs its state pushed along with it, or the states no longer match the curve.
        const FCurveKeyId k0 = curve.add_key(0.0, 1.0, FCurveKey::KEY_TYPE_SMOOTH);
        m_states[c].push_back(GuiCurveKeyState{false, false, k0, 0.0, 0.0});
        curve.set_key_value(k0, 0.0);
        const FCurveKeyId k1 = curve.add_key(1.0, 1.0, FCurveKey::KEY_TYPE_SMOOTH);
        m_states[c].push_back(GuiCurveKeyState{false, false, k1, 0.0, 0.0});
        curve.set_key_value(k1, 1.0);
    }

    m_all_toggle = new GuiCheckButton(*this, x, y, 20, 14, "");
    m_all_toggle->set_style(GuiCheckButton::Style(2));
    m_all_toggle->set_roundness(GuiWidget::Roundness(1));
    m_all_toggle->set_value(true);
    connect(*m_all_toggle, "EVT_ID_CHECK_BUTTON_CLICK", &GuiCurve::on_show_channel_button, nullptr);
    const RUzuzVec3<unsigned char>& c4 = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(4));
    for (unsigned c = 0; c < n; ++c) {
        GuiCurveCheckButton* toggle = new GuiCurveCheckButton(*this, x, y, 20, 14, "");
        toggle->set_style(GuiCheckButton::Style(2));
        toggle->set_roundness(GuiWidget::Roundness(c + 1 == n ? 2 : 0));
        toggle->set_value(true);
        unsigned char cc[3] = {0, 0, 0};
        const unsigned char none[3] = {0, 0, 0};
        get_curve_channel_color(c, depth, none, true, cc);
        toggle->color[0] = fade(c4.x, cc[0]);
        toggle->color[1] = fade(c4.y, cc[1]);
        toggle->color[2] = fade(c4.z, cc[2]);
        connect(*toggle, "EVT_ID_CHECK_BUTTON_CLICK", &GuiCurve::on_show_channel_button, nullptr);
        m_channel_toggles.push_back(toggle);
    }
    m_link_toggle = new GuiCheckButton(*this, x, y, 20, 14, "");
    m_link_toggle->set_style(GuiCheckButton::Style(2));
    m_link_toggle->set_roundness(GuiWidget::Roundness(3));
    m_link_toggle->set_value(true);
    m_link_toggle->set_icon(&link_icon());
    connect(*m_link_toggle, "EVT_ID_CHECK_BUTTON_CLICK", &GuiCurve::on_show_channel_button, nullptr);

    m_draw_order.assign(n, 0);
    refresh_draw_order();
    fill_ui_values();
    // This call and the resize inside curve_size_mode are virtual, but during construction the
    // versions of this class run, not those of a derived editor.
    fit_zoom();
    // Last, because resize lays out the toggles and reads the left panel's width.
    curve_size_mode();
}

GuiCurve::~GuiCurve() = default;

// ---- Model ------------------------------------------------------------------------------------------

const FCurve* GuiCurve::get_curve(const unsigned& channel) const
{
    return valid_channel(channel) ? m_curves[channel].get() : nullptr;
}

unsigned GuiCurve::get_key_count(const unsigned& channel) const
{
    return valid_channel(channel) ? m_curves[channel]->get_key_count() : 0u;
}

// Makes the states anew from the curve's keys. The channel's selection and armed removals are
// lost, so the selected ids are emptied too, and the saved times and values become the present
// ones.
void GuiCurve::rebuild_states(const unsigned& channel)
{
    std::vector<GuiCurveKeyState>& states = m_states[channel];
    states.clear();
    m_selected_ids[channel].clear();
    const FCurve& curve = *m_curves[channel];
    for (unsigned i = 0; i < curve.get_key_count(); ++i) {
        const FCurveKey& k = curve.get_key(i);
        states.push_back(GuiCurveKeyState{false, false, k.get_id(), k.get_x(), k.get_value()});
    }
    // The curve hands out its keys by index but the states are kept by id, so a state's place says
    // nothing about its key's index.
    std::sort(states.begin(), states.end(),
              [](const GuiCurveKeyState& a, const GuiCurveKeyState& b) { return a.key < b.key; });
}

void GuiCurve::set_curves(CoreArray<const FCurve*> curves)
{
    const unsigned n = std::min<unsigned>(curves.get_count(), unsigned(m_curves.size()));
    for (unsigned c = 0; c < n; ++c) {
        // A null entry leaves that channel's curve as it is, though its states are still rebuilt.
        // The copy goes into the existing curve object, so a pointer from get_curve stays valid
        // and sees the new keys.
        if (curves[c]) *m_curves[c] = *curves[c];
        rebuild_states(c);
    }
    clear_all_selections(-1, false);
    // The buffer's codes hold key indices of the curves just replaced.
    m_pick_valid = false;
    fill_ui_values();
}

bool GuiCurve::is_channel_shown(const unsigned& channel) const
{
    return channel < m_channel_toggles.size() && m_channel_toggles[channel]->get_value();
}

// The limits are the edges of the visible box, so they move with the zoom. With a box from 0 to 1
// and only the lower limit on, -0.2 becomes 0 while 1.3 stays.
void GuiCurve::clip_time(double& time) const
{
    if (m_constraint_min && time < m_visible_box.min.x) time = m_visible_box.min.x;
    if (m_constraint_max && time > m_visible_box.max.x) time = m_visible_box.max.x;
}

void GuiCurve::clip_time_and_value(double& time, double& value) const
{
    clip_time(time);
    if (m_constraint_min && value < m_visible_box.min.y) value = m_visible_box.min.y;
    if (m_constraint_max && value > m_visible_box.max.y) value = m_visible_box.max.y;
}

// ---- The visible box ----------------------------------------------------------------------------------

void GuiCurve::set_visible_bbox(const RUzuzBbox2<double>& box)
{
    // Every conversion divides by the extents.
    if (!finite_positive(box.max.x - box.min.x) || !finite_positive(box.max.y - box.min.y)) return;
    m_visible_box = box;
}

// Shows the unit square wherever the keys lie, unlike fit_zoom.
void GuiCurve::reset_zoom()
{
    set_visible_bbox(RUzuzBbox2<double>(RUzuzVec2<double>(0.0, 0.0), RUzuzVec2<double>(1.0, 1.0)));
    redraw();
}

void GuiCurve::fit_zoom()
{
    // The count decides what is fitted, so it is brought up to date first. A single selected key
    // has no extent in time, hence the threshold of two.
    refresh_keys_selected_count();
    const bool only_selected = m_keys_selected_count >= 2;
    double t_min = 99999999.0, v_min = 99999999.0, t_max = -99999999.0, v_max = -99999999.0;
    for (size_t c = 0; c < m_curves.size(); ++c) {
        const FCurve& curve = *m_curves[c];
        for (unsigned i = 0; i < curve.get_key_count(); ++i) {
            const FCurveKey& k = curve.get_key(i);
            if (only_selected && !is_key_mouse_over_color(unsigned(c), k.get_id())) continue;
            t_min = std::min(t_min, k.get_x());
            t_max = std::max(t_max, k.get_x());
        }
    }
    // The margin is a fortieth of the time span and also the sampling step: keys from 0 to 2 give
    // 0.05 and samples from -0.05 to about 2. The curves are sampled because they may swing past
    // their keys' values in between. Every channel is sampled, even when only selected keys set
    // the span.
    const double m = (t_max - t_min) * 0.025;
    if (m > 0.0) {
        for (const std::unique_ptr<FCurve>& curve : m_curves) {
            for (double t = t_min - m; t < t_max + m; t += m) {
                const double v = curve->eval(t);
                v_min = std::min(v_min, v);
                v_max = std::max(v_max, v);
            }
        }
    }
    // Unless a selection with some width in time is fitted, the view takes in 0 to 1 on both axes.
    // This also replaces starting limits that no key has touched: without keys, min(99999999, 0)
    // gives 0 and max(-99999999, 1) gives 1.
    if (!(only_selected && m > 0.0)) {
        t_min = std::min(t_min, 0.0);
        t_max = std::max(t_max, 1.0);
        v_min = std::min(v_min, 0.0);
        v_max = std::max(v_max, 1.0);
    }
    set_visible_bbox(RUzuzBbox2<double>(RUzuzVec2<double>(t_min, v_min), RUzuzVec2<double>(t_max, v_max)));
    redraw();
}

void GuiCurve::on_zoom_value_change(GuiNumberField& field, const CoreString&, void*)
{
    // The box stays centred on time 0.5 and is 2z - 1 wide, so larger numbers show more: 1 gives 0
    // to 1, and 2 gives -1 to 2. The value axis is left alone.
    const double z = std::max(field.get_value(), 0.5);
    RUzuzBbox2<double> box = m_visible_box;
    box.min.x = 1.0 - z;
    box.max.x = z;
    set_visible_bbox(box);
    redraw();
    field.lose_focus();
}

// ---- Layout ---------------------------------------------------------------------------------------------

void GuiCurve::resize(const int& x, const int& y, const int& w, const int& h)
{
    m_pick_valid = false;
    const int L = m_left_panel_width;
    // The size kept may differ from the size asked for. The lower width limit also leaves room for
    // the channel toggles, whose widths are worked out below. The plot edges are read from the
    // widget, so the base has to take the new size first.
    const int cw = std::clamp(w, L + 120, L + 650);
    const int ch = std::clamp(h, 144, 674);
    GuiWidget::resize(x, y, cw, ch);

    const int left = get_pos_curve_left(), right = get_pos_curve_right();
    // With a plot 400 pixels wide and an editor 220 high, a row has 101 cells. The buffer spans
    // the plot's 170 pixels plus 18 below it, so 188 * 101 / 4 gives 4747 cells, or 47 rows.
    m_cells_per_row = unsigned(int(float(right - left) * 0.25f + 1.0f));
    m_buffer_height = get_pos_y_remove() - get_pos_curve_up() + 9;
    m_cell_count = unsigned((m_buffer_height * int(m_cells_per_row)) / 4);
    m_pick.assign(m_cell_count, 0);

    // Null until the constructor has made the toggles; before that there is nothing to lay out.
    if (!m_all_toggle) return;
    const int ty = y + 2;
    const int th = get_pos_curve_up() - m_top_margin - ty;
    m_all_toggle->resize(x + L - 1, ty, 20, th);
    const unsigned n = unsigned(m_channel_toggles.size());
    const int x0 = x + L + 18;
    int tx = x0;
    for (unsigned c = 0; c < n; ++c) {
        // Neighbours overlap by one pixel to share a border, and the last toggle takes up the
        // rounding. Three channels over a 400-pixel plot get 362 / 3 = 120 pixels each for the
        // first two and 124 for the last.
        int tw = int(unsigned(right - x0 - 20) / n);
        if (c + 1 == n) tw = right - 20 - tx;
        m_channel_toggles[c]->resize(tx, ty, tw, th);
        tx = tx + tw - 1;
    }
    m_link_toggle->resize(tx + 3, ty, 20, th);
}

void GuiCurve::curve_size_mode()
{
    // Only the height follows the application's mode; the width is kept, and resize still applies
    // its limits.
    int h = 220;
    const int mode = get_application().get_curve_size_mode();
    if (mode == AppBase::CURVE_SIZE_MODE_SMALL) h = 165;
    else if (mode == AppBase::CURVE_SIZE_MODE_LARGE) h = 330;
    resize(get_x(), get_y(), get_width(), h);
    redraw();
}

void GuiCurve::on_size_mode_change(GuiApp&, const CoreString&, void*) { curve_size_mode(); }

// ---- Coordinates ------------------------------------------------------------------------------------------

int GuiCurve::get_x_from_cursor_position(const double& time) const
{
    // The inset is taken off both sides before scaling. With the left edge at 100, W 400, an inset
    // of 50 and a box from 0 to 2, time 0.5 lands at 100 + 0.5 * 300 / 2 + 50 = 225.
    const double W = get_pos_curve_right() - get_pos_curve_left();
    return int(get_pos_curve_left() + (time - m_visible_box.min.x) * (W - 2 * m_inset_x) / get_xrange() + m_inset_x);
}

int GuiCurve::get_y_from_cursor_position(const double& value) const
{
    // Window y grows downward, so the offset is subtracted from the bottom edge: with H 170, no
    // inset and a box from 0 to 1, value 0.5 lies 85 pixels above it.
    const double H = get_pos_curve_down() - get_pos_curve_up();
    return get_pos_curve_down() - int((H - 2 * m_inset_y) * (value - m_visible_box.min.y) / get_yrange() + m_inset_y);
}

double GuiCurve::get_cursor_position_from_position_x(const int& x) const
{
    // Undoes get_x_from_cursor_position up to the fraction lost there to whole pixels: (225 - 100
    // - 50) * 2 / 300 gives 0.5 again.
    const double W = get_pos_curve_right() - get_pos_curve_left();
    return (x - get_pos_curve_left() - m_inset_x) * get_xrange() / (W - 2 * m_inset_x) + m_visible_box.min.x;
}

double GuiCurve::get_cursor_position_from_position_y(const int& y) const
{
    const double H = get_pos_curve_down() - get_pos_curve_up();
    return (get_pos_curve_down() - y - m_inset_y) / (H - 2 * m_inset_y) * get_yrange() + m_visible_box.min.y;
}

double GuiCurve::get_cursor_position_from_x(const int& dx) const
{
    // Converts a distance, so neither the plot's edge nor the box's minimum enters: 30 pixels of
    // 400 over a box 2 wide are 0.15.
    const double W = get_pos_curve_right() - get_pos_curve_left();
    return dx * get_xrange() / (W - 2 * m_inset_x);
}

double GuiCurve::get_cursor_position_from_y(const int& dy) const
{
    // A positive dy gives a positive value although window y grows downward, so the caller has to
    // take care of the sign.
    const double H = get_pos_curve_down() - get_pos_curve_up();
    return get_yrange() * dy / (H - 2 * m_inset_y);
}

// Insets the longer side at both ends so that the box is drawn in a square. A 400 by 170 plot with
// no vertical inset has a span of 170, so m_inset_x becomes (400 - 170) / 2 = 115 and 170 pixels
// remain each way.
void GuiCurve::compute_insets()
{
    const double W = get_pos_curve_right() - get_pos_curve_left();
    const double H = get_pos_curve_down() - get_pos_curve_up();
    if (W < H) {
        const double span = get_x_from_cursor_position(m_visible_box.max.x) -
                            get_x_from_cursor_position(m_visible_box.min.x);
        m_inset_x = 0.0;
        m_inset_y = (H - span) * 0.5;
    } else {
        const double span = get_y_from_cursor_position(m_visible_box.min.y) -
                            get_y_from_cursor_position(m_visible_box.max.y);
        m_inset_y = 0.0;
        m_inset_x = (W - span) * 0.5;
    }
}
