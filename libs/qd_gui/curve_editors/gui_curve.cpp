#include "qd_gui/curve_editors/gui_curve.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_list_button.h"
#include "qd_gui/fields/gui_number_field.h"

CORE_IMPLEMENT_CLASS(GuiCurve, GuiWidget)

namespace {

struct SelectedKey {
    unsigned index;
    FCurveKeyId id;
};

// The selected keys of one channel (their ids in id order) in key order,
// among its first `limit` keys: what a state search per key finds, without
// a search for each of 10^4 keys. A few selected keys are looked up by id
// and put in key order; many, by one pass over the keys.
void selected_keys_of(const FCurve& curve, std::vector<GuiCurveSelectedId>& ids, std::vector<SelectedKey>& out,
                      unsigned limit = ~0u)
{
    out.clear();
    if (ids.empty()) return;
    const unsigned count = curve.get_key_count(), n = std::min(limit, count);
    if (ids.size() <= 8) {
        for (GuiCurveSelectedId& s : ids) {
            // Ids are unique in a curve: the key at the guess is the one.
            int i = s.at < count && curve.get_key(s.at).get_id() == s.id ? int(s.at) : curve.get_key_index(s.id);
            if (i >= 0) s.at = unsigned(i);
            if (i >= 0 && unsigned(i) < n) out.push_back(SelectedKey{unsigned(i), s.id});
        }
        std::sort(out.begin(), out.end(), [](const SelectedKey& a, const SelectedKey& b) { return a.index < b.index; });
        return;
    }
    const auto by_id = [](const GuiCurveSelectedId& s, const FCurveKeyId& id) { return s.id < id; };
    for (unsigned i = 0; i < n; ++i) {
        const FCurveKeyId id = curve.get_key(i).get_id();
        const auto at = std::lower_bound(ids.begin(), ids.end(), id, by_id);
        if (at != ids.end() && at->id == id) out.push_back(SelectedKey{i, id});
    }
}

// A selected key found where it last stood, or null: the fields and the
// owner's handlers read the keys being dragged, which then need no search.
const FCurveKey* selected_key_at_hint(const FCurve& curve, const std::vector<GuiCurveSelectedId>& ids,
                                      const FCurveKeyId& key)
{
    const auto at = std::lower_bound(ids.begin(), ids.end(), key,
                                     [](const GuiCurveSelectedId& s, const FCurveKeyId& k) { return s.id < k; });
    if (at == ids.end() || at->id != key || at->at >= curve.get_key_count()) return nullptr;
    const FCurveKey& k = curve.get_key(at->at);
    return k.get_id() == key ? &k : nullptr;
}

std::vector<FCurveKeyId> selected_ids_of(const FCurve& curve, std::vector<GuiCurveSelectedId>& selected)
{
    std::vector<SelectedKey> keys;
    selected_keys_of(curve, selected, keys);
    std::vector<FCurveKeyId> ids;
    ids.reserve(keys.size());
    for (const SelectedKey& k : keys) ids.push_back(k.id);
    return ids;
}

const unsigned char** link_icon_blocks()
{
    // Two interlocked rings.
    static const int sizes[] = {16, 24, 32, 48, 64, 128};
    static std::vector<unsigned char> blocks[6];
    static const unsigned char* pixels[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
    for (int k = 0; k < 6; ++k) {
        const int n = sizes[k];
        std::vector<unsigned char>& block = blocks[k];
        block.assign(size_t(n) * n * 4, 0);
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

unsigned char fade(const double& base, const double& color)
{
    // The blend exceeds 255 for bright colours: clamp rather than wrap.
    return static_cast<unsigned char>(std::min(255, int(0.7 * base + 0.35 * color)));
}

bool finite_positive(const double& v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

// ---- The channel toggle ---------------------------------------------------------------------------

void GuiCurveCheckButton::draw(GuiDc& dc)
{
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
    m_zoom_field->set_range(0.51, 5);
    m_zoom_field->enable_range(true);
    place(*m_zoom_field);
    connect(*m_zoom_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &GuiCurve::on_zoom_value_change, nullptr);
    connect(*m_zoom_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", &GuiCurve::on_zoom_value_change, nullptr);
    connect(*m_zoom_field, "EVT_ID_LINE_EDIT_VALIDATE", &GuiCurve::on_zoom_value_change, nullptr);
    m_zoom_field->hide();

    m_left_panel_width = tw + 85;
    m_channel_code_step = 10000;
    m_top_margin = 10;
    const unsigned n = Gui::get_channel_count_by_color_depth(depth);

    for (unsigned c = 0; c < n; ++c) {
        m_curves.push_back(std::make_unique<FCurve>());
        m_states.emplace_back();
        m_selected_ids.emplace_back();
        FCurve& curve = *m_curves.back();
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
    fit_zoom();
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
    std::sort(states.begin(), states.end(),
              [](const GuiCurveKeyState& a, const GuiCurveKeyState& b) { return a.key < b.key; });
}

void GuiCurve::set_curves(CoreArray<const FCurve*> curves)
{
    const unsigned n = std::min<unsigned>(curves.get_count(), unsigned(m_curves.size()));
    for (unsigned c = 0; c < n; ++c) {
        if (curves[c]) *m_curves[c] = *curves[c];
        rebuild_states(c);
    }
    clear_all_selections(-1, false);
    m_pick_valid = false;
    fill_ui_values();
}

bool GuiCurve::is_channel_shown(const unsigned& channel) const
{
    return channel < m_channel_toggles.size() && m_channel_toggles[channel]->get_value();
}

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

void GuiCurve::reset_zoom()
{
    set_visible_bbox(RUzuzBbox2<double>(RUzuzVec2<double>(0.0, 0.0), RUzuzVec2<double>(1.0, 1.0)));
    redraw();
}

void GuiCurve::fit_zoom()
{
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
    const int cw = std::clamp(w, L + 120, L + 650);
    const int ch = std::clamp(h, 144, 674);
    GuiWidget::resize(x, y, cw, ch);

    const int left = get_pos_curve_left(), right = get_pos_curve_right();
    m_cells_per_row = unsigned(int(float(right - left) * 0.25f + 1.0f));
    m_buffer_height = get_pos_y_remove() - get_pos_curve_up() + 9;
    m_cell_count = unsigned((m_buffer_height * int(m_cells_per_row)) / 4);
    m_pick.assign(m_cell_count, 0);

    if (!m_all_toggle) return;
    const int ty = y + 2;
    const int th = get_pos_curve_up() - m_top_margin - ty;
    m_all_toggle->resize(x + L - 1, ty, 20, th);
    const unsigned n = unsigned(m_channel_toggles.size());
    const int x0 = x + L + 18;
    int tx = x0;
    for (unsigned c = 0; c < n; ++c) {
        int tw = int(unsigned(right - x0 - 20) / n);
        if (c + 1 == n) tw = right - 20 - tx;
        m_channel_toggles[c]->resize(tx, ty, tw, th);
        tx = tx + tw - 1;
    }
    m_link_toggle->resize(tx + 3, ty, 20, th);
}

void GuiCurve::curve_size_mode()
{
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
    const double W = get_pos_curve_right() - get_pos_curve_left();
    return int(get_pos_curve_left() + (time - m_visible_box.min.x) * (W - 2 * m_inset_x) / get_xrange() + m_inset_x);
}

int GuiCurve::get_y_from_cursor_position(const double& value) const
{
    const double H = get_pos_curve_down() - get_pos_curve_up();
    return get_pos_curve_down() - int((H - 2 * m_inset_y) * (value - m_visible_box.min.y) / get_yrange() + m_inset_y);
}

double GuiCurve::get_cursor_position_from_position_x(const int& x) const
{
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
    const double W = get_pos_curve_right() - get_pos_curve_left();
    return dx * get_xrange() / (W - 2 * m_inset_x);
}

double GuiCurve::get_cursor_position_from_y(const int& dy) const
{
    const double H = get_pos_curve_down() - get_pos_curve_up();
    return get_yrange() * dy / (H - 2 * m_inset_y);
}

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

// ---- Draw order and colours --------------------------------------------------------------------------------

void GuiCurve::refresh_draw_order()
{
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

void GuiCurve::get_selection_area_color(const unsigned char* base, unsigned char* out) const
{
    const RUzuzVec3<unsigned char>& s = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18));
    const unsigned char sel[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<unsigned char>(std::min(255, int(0.098 * sel[i] + 0.9 * base[i])));
}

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

void GuiCurve::convert_8bit_color(const double* in, const Gui::ColorDepth&, unsigned char* out)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = in[i] >= 1.0 ? 255 : (in[i] > 0.0 ? static_cast<unsigned char>(int(in[i] * 255)) : 0);
    }
}

// ---- Pick buffer --------------------------------------------------------------------------------------------

int GuiCurve::choose_channel_code_step(const unsigned& key_count)
{
    long long step = 10000;
    const long long need = (long long)key_count + 2;
    while (step <= need) step *= 10;
    // Past this the codes leave int; so many keys cannot be drawn anyway.
    return int(std::min<long long>(step, 100000000LL));
}

int GuiCurve::encode_key_code(const unsigned& channel, const unsigned& index, const int& step)
{
    return int(channel + 1) * step + 2 + int(index);
}

int GuiCurve::encode_remove_code(const unsigned& channel, const unsigned& index, const int& step)
{
    return -int(index) - int(channel + 1) * step;
}

int GuiCurve::encode_curve_code(const unsigned& channel, const int& step) { return int(channel + 1) * step; }

void GuiCurve::decode_pick_code(const int& code, const int& step, int& channel, PickKind& kind, int& index)
{
    index = -1;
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
    if (ux >= m_cells_per_row * kBufferSelectionRatio) return -1;
    const unsigned long long index = (unsigned long long)(uy / 4) * m_cells_per_row + ux / 4;
    if (index >= m_cell_count) return -1;
    return m_pick[size_t(index)] - 1;
}

void GuiCurve::set_buffer_channel_on_xy(const int& x, const int& y, const int& held)
{
    const unsigned ux = unsigned(x), uy = unsigned(y);
    if (ux >= m_cells_per_row * kBufferSelectionRatio) return;
    const unsigned long long index = (unsigned long long)(uy / 4) * m_cells_per_row + ux / 4;
    if (index >= m_cell_count) return;
    m_pick[size_t(index)] = held;
}

void GuiCurve::draw_line_in_buffer(int x0, int y0, const int& x1, const int& y1, const int& held)
{
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx - dy;
    for (;;) {
        set_buffer_channel_on_xy(x0, y0, held);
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
    m_pick_valid = false;
    GuiWidget::draw(dc);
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

    refresh_keys_selected_count();
    // Channels with selected keys on top, whatever changed the selection.
    refresh_draw_order();
    const double Tmin = m_visible_box.min.x, Tmax = m_visible_box.max.x;
    for (const unsigned c : m_draw_order) {
        const FCurve& curve = *m_curves[c];
        const unsigned count = curve.get_key_count();
        if (count == 0) continue;
        const bool shown = is_channel_shown(c);
        unsigned char cc[3] = {0, 0, 0};
        get_curve_channel_color(c, m_depth, unit_c, shown, cc);
        const double left_time = Tmin - (int(m_inset_x) / (W - 2 * m_inset_x)) * (Tmax - Tmin);
        const FCurveKeyId first = curve.get_first_key_after(left_time);
        int next_index = first.is_valid() ? curve.get_key_index(first) : -1;
        bool have_start_key = false;
        double start_t = 0.0, start_v = 0.0;
        int x = 0;
        while (x <= W) {
            int x2 = x + 4;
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
                    v1 = step_line ? v0 : k.get_value();
                    have_start_key = true;
                    start_t = k.get_x();
                    start_v = k.get_value();
                    next_x = ex - left;
                    ++next_index;
                    if (unsigned(next_index) >= count) next_index = -1;
                }
            }
            const int sx = left + x, sy = get_y_from_cursor_position(v0), ey = get_y_from_cursor_position(v1);
            if (wdc) wdc->draw_line(sx, sy, ex, ey, cc[0], cc[1], cc[2], GuiWidgetDc::LINE_STYLE_SOLID);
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
            if (!(left <= kx && kx <= right && up <= ky && ky <= down + 2)) continue;
            const bool selected = is_key_mouse_over_color(c, k.get_id());
            const int code = encode_key_code(c, i, step);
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
    if (m_keys_selected_count > 1 && last_sel_channel >= 0) {
        for (int xx = span_a; xx < span_b; xx += 8) {
            if (wdc) wdc->draw_line(xx, Yr, std::min(xx + 5, span_b), Yr, guide.x, guide.y, guide.z,
                                    GuiWidgetDc::LINE_STYLE_SOLID);
        }
        const int mid = span_a + (span_b - span_a) / 2;
        const RUzuzVec3<unsigned char> mc = enabled ? color(0, 4) : color(1, 4);
        const unsigned char mcc[3] = {mc.x, mc.y, mc.z};
        draw_remove_mark(wdc, mid, Yr, mcc);
        const int rcode = encode_remove_code(unsigned(last_sel_channel), unsigned(last_sel_index), step);
        for (int oy = -4; oy <= 8; oy += 4) {
            for (int ox = -4; ox <= 4; ox += 4) set_buffer_channel_on_xy(mid - left + ox, Yr - up + oy, rcode);
        }
    }
    pop_clip();
    m_pick_valid = true;
}

// ---- Key states and editing --------------------------------------------------------------------------------

GuiCurveKeyState* GuiCurve::find_state(const unsigned& channel, const FCurveKeyId& key)
{
    if (!valid_channel(channel)) return nullptr;
    // Kept in key-id order, so every key's state is found in log time.
    std::vector<GuiCurveKeyState>& states = m_states[channel];
    const auto it = std::lower_bound(states.begin(), states.end(), key,
                                     [](const GuiCurveKeyState& s, const FCurveKeyId& k) { return s.key < k; });
    return it != states.end() && it->key == key ? &*it : nullptr;
}

const GuiCurveKeyState* GuiCurve::find_state(const unsigned& channel, const FCurveKeyId& key) const
{
    return const_cast<GuiCurve*>(this)->find_state(channel, key);
}

FCurveKeyId GuiCurve::add_key(const unsigned& channel, const double& time, const int& type, const double& value)
{
    if (!valid_channel(channel)) return FCurveKeyId();
    const FCurveKeyId id = m_curves[channel]->add_key(time, value, FCurveKey::KeyType(type));
    m_pick_valid = false;
    if (id.is_valid() && !find_state(channel, id)) {
        std::vector<GuiCurveKeyState>& states = m_states[channel];
        const auto at = std::lower_bound(states.begin(), states.end(), id,
                                         [](const GuiCurveKeyState& s, const FCurveKeyId& k) { return s.key < k; });
        states.insert(at, GuiCurveKeyState{false, false, id, 0, 0});
    }
    return id;
}

void GuiCurve::remove_key(const unsigned& channel, const FCurveKeyId& key)
{
    if (!valid_channel(channel) || m_curves[channel]->get_key_index(key) < 0) return;
    m_pick_valid = false;
    std::vector<GuiCurveKeyState>& states = m_states[channel];
    states.erase(std::remove_if(states.begin(), states.end(), [&](const GuiCurveKeyState& s) { return s.key == key; }),
                 states.end());
    std::vector<GuiCurveSelectedId>& selected = m_selected_ids[channel];
    selected.erase(std::remove_if(selected.begin(), selected.end(),
                                  [&](const GuiCurveSelectedId& s) { return s.id == key; }),
                   selected.end());
    m_curves[channel]->remove_key(key);
    fill_ui_values();
}

void GuiCurve::set_key_time(const unsigned& channel, const FCurveKeyId& key, const double& time)
{
    if (!valid_channel(channel)) return;
    FCurve& curve = *m_curves[channel];
    const unsigned count = curve.get_key_count();
    double t = time;
    // Two other keys closer than 3e-8 would push the time back and forth for
    // ever: at most count passes, then the nearest free time seen.
    auto clash = [&](const double& v) {
        for (unsigned i = 0; i < count; ++i) {
            const FCurveKey& o = curve.get_key(i);
            if (o.get_id() != key && std::fabs(v - o.get_x()) <= 1e-8) return true;
        }
        return false;
    };
    bool settled = false;
    double best = t;
    bool have_best = false;
    // Keys are sorted by time and the rounded distance grows away from t, so
    // the keys within reach of t are the nearest ones on each side: when
    // neither is, the first pass below would change nothing.
    {
        unsigned at = 0, end = count;
        while (at < end) {
            const unsigned mid = at + (end - at) / 2;
            if (curve.get_key(mid).get_x() < t) at = mid + 1;
            else end = mid;
        }
        bool near = false;
        for (unsigned i = at; i-- > 0;) {
            const FCurveKey& o = curve.get_key(i);
            if (o.get_id() == key) continue;
            near = std::fabs(t - o.get_x()) <= 1e-8;
            break;
        }
        for (unsigned i = at; i < count && !near; ++i) {
            const FCurveKey& o = curve.get_key(i);
            if (o.get_id() == key) continue;
            near = std::fabs(t - o.get_x()) <= 1e-8;
            break;
        }
        settled = !near;
    }
    for (unsigned pass = 0; pass < std::max(1u, count) && !settled; ++pass) {
        bool changed = false;
        for (unsigned i = 0; i < count; ++i) {
            const FCurveKey& o = curve.get_key(i);
            if (o.get_id() == key) continue;
            if (std::fabs(t - o.get_x()) <= 1e-8) {
                t = o.get_x() < t ? o.get_x() + 2e-8 : o.get_x() - 2e-8;
                changed = true;
                if (!clash(t) && (!have_best || std::fabs(t - time) < std::fabs(best - time))) best = t, have_best = true;
            }
        }
        settled = !changed;
    }
    if (!settled && clash(t)) {
        if (!have_best) {
            // Step outwards from the asked time until a free one turns up.
            for (int k = 1; k <= int(count) + 1 && !have_best; ++k) {
                for (const double cand : {time + 2e-8 * k, time - 2e-8 * k}) {
                    if (!clash(cand)) {
                        best = cand, have_best = true;
                        break;
                    }
                }
            }
        }
        t = best;
    }
    curve.set_key_time(key, t);
    m_pick_valid = false;
    fill_ui_values();
}

void GuiCurve::set_key_value(const unsigned& channel, const FCurveKeyId& key, const double& value)
{
    if (!valid_channel(channel)) return;
    m_curves[channel]->set_key_value(key, value);
    m_pick_valid = false;
    fill_ui_values();
}

void GuiCurve::set_key_type(const unsigned& channel, const FCurveKeyId& key, const int& type)
{
    if (!valid_channel(channel)) return;
    m_curves[channel]->set_key_type(key, FCurveKey::KeyType(type));
    m_pick_valid = false;
    fill_ui_values();
}

double GuiCurve::get_key_time(const unsigned& channel, const FCurveKeyId& key) const
{
    if (!valid_channel(channel)) return 0.0;
    if (const FCurveKey* k = selected_key_at_hint(*m_curves[channel], m_selected_ids[channel], key)) return k->get_x();
    return m_curves[channel]->get_key_time(key);
}

double GuiCurve::get_key_value(const unsigned& channel, const FCurveKeyId& key) const
{
    if (!valid_channel(channel)) return 0.0;
    if (const FCurveKey* k = selected_key_at_hint(*m_curves[channel], m_selected_ids[channel], key))
        return k->get_value();
    return m_curves[channel]->get_key_value(key);
}

int GuiCurve::get_key_type(const unsigned& channel, const FCurveKeyId& key) const
{
    return valid_channel(channel) ? int(m_curves[channel]->get_key_type(key)) : 0;
}

FCurveKeyId GuiCurve::get_key_id_by_index(const unsigned& channel, const unsigned& index) const
{
    return valid_channel(channel) ? m_curves[channel]->get_key_id(index) : FCurveKeyId();
}

int GuiCurve::get_key_index_by_id(const unsigned& channel, const FCurveKeyId& key) const
{
    return valid_channel(channel) ? m_curves[channel]->get_key_index(key) : -1;
}

double GuiCurve::get_key_prev_time(const unsigned& channel, const FCurveKeyId& key) const
{
    const GuiCurveKeyState* s = find_state(channel, key);
    return s ? s->saved_time : 0.0;
}

double GuiCurve::get_key_prev_value(const unsigned& channel, const FCurveKeyId& key) const
{
    const GuiCurveKeyState* s = find_state(channel, key);
    return s ? s->saved_value : 0.0;
}

int GuiCurve::get_key_selection_index(const unsigned& channel, const FCurveKeyId& key) const
{
    if (!valid_channel(channel)) return -1;
    const GuiCurveKeyState* s = find_state(channel, key);
    return s ? int(s - m_states[channel].data()) : -1;
}

// ---- Selection ------------------------------------------------------------------------------------------------

bool GuiCurve::is_key_mouse_over_color(const unsigned& channel, const FCurveKeyId& key) const
{
    const GuiCurveKeyState* s = find_state(channel, key);
    return s && s->selected;
}

void GuiCurve::set_key_mouse_over_color(const unsigned& channel, const FCurveKeyId& key, const bool& selected,
                                        bool notify)
{
    GuiCurveKeyState* s = find_state(channel, key);
    if (!s) return;
    if (s->selected != selected) {
        std::vector<GuiCurveSelectedId>& ids = m_selected_ids[channel];
        const auto at = std::lower_bound(ids.begin(), ids.end(), key,
                                         [](const GuiCurveSelectedId& s, const FCurveKeyId& k) { return s.id < k; });
        if (selected) ids.insert(at, GuiCurveSelectedId{key, 0});
        else if (at != ids.end() && at->id == key) ids.erase(at);
    }
    s->selected = selected;
    if (notify) selection_changed();
}

bool GuiCurve::is_key_mouse_over_remove(const unsigned& channel, const FCurveKeyId& key) const
{
    const GuiCurveKeyState* s = find_state(channel, key);
    return s && s->remove_armed;
}

void GuiCurve::set_key_mouse_over_remove(const unsigned& channel, const FCurveKeyId& key, const bool& armed)
{
    if (GuiCurveKeyState* s = find_state(channel, key)) s->remove_armed = armed;
}

bool GuiCurve::is_keys_mouse_over_color_in_channel(const unsigned& channel) const
{
    if (!valid_channel(channel)) return false;
    for (const GuiCurveKeyState& s : m_states[channel]) {
        if (s.selected) return true;
    }
    return false;
}

void GuiCurve::clear_all_selections(const int& channel, bool notify)
{
    for (size_t c = 0; c < m_states.size(); ++c) {
        if (channel != -1 && int(c) != channel) continue;
        for (GuiCurveKeyState& s : m_states[c]) s.selected = s.remove_armed = false;
        m_selected_ids[c].clear();
    }
    if (notify) selection_changed();
}

void GuiCurve::refresh_keys_selected_count()
{
    int n = 0;
    std::vector<SelectedKey> keys;
    for (size_t c = 0; c < m_curves.size(); ++c) {
        selected_keys_of(*m_curves[c], m_selected_ids[c], keys);
        n += int(keys.size());
    }
    m_keys_selected_count = n;
}

void GuiCurve::get_selected_keys(CoreVector<RUzuzVec2<unsigned>>& keys) const
{
    std::vector<SelectedKey> selected;
    for (size_t c = 0; c < m_curves.size(); ++c) {
        selected_keys_of(*m_curves[c], m_selected_ids[c], selected, unsigned(m_states[c].size()));
        for (const SelectedKey& k : selected) keys.add(RUzuzVec2<unsigned>(unsigned(c), k.index));
    }
}

void GuiCurve::set_selected_keys(const CoreVector<RUzuzVec2<unsigned>>& keys)
{
    clear_all_selections(-1, false);
    for (unsigned k = 0; k < keys.get_count(); ++k) {
        const unsigned c = keys[k].x, i = keys[k].y;
        if (!valid_channel(c) || i >= m_curves[c]->get_key_count()) continue;
        set_key_mouse_over_color(c, m_curves[c]->get_key_id(i), true, false);
        if (!m_channel_toggles[c]->get_value()) m_channel_toggles[c]->set_value(true);
    }
    fill_ui_values();
}

void GuiCurve::get_selected_channels(CoreVector<bool>& channels) const
{
    for (const GuiCurveCheckButton* t : m_channel_toggles) channels.add(t->get_value());
}

void GuiCurve::set_selected_channels(const CoreVector<bool>& channels)
{
    bool all = true;
    for (unsigned c = 0; c < m_channel_toggles.size(); ++c) {
        if (c < channels.get_count()) m_channel_toggles[c]->set_value(channels[c]);
        all = all && m_channel_toggles[c]->get_value();
    }
    m_all_toggle->set_value(all);
}

void GuiCurve::save_all_keys_time_and_value()
{
    // A state whose key the curve no longer holds saves 0, as the curve's
    // getters answer for an unknown id.
    for (size_t c = 0; c < m_curves.size(); ++c) {
        for (GuiCurveKeyState& s : m_states[c]) s.saved_time = s.saved_value = 0.0;
        const FCurve& curve = *m_curves[c];
        for (unsigned i = 0; i < curve.get_key_count(); ++i) {
            const FCurveKey& k = curve.get_key(i);
            if (GuiCurveKeyState* s = find_state(unsigned(c), k.get_id())) {
                s->saved_time = k.get_x();
                s->saved_value = k.get_value();
            }
        }
    }
}

void GuiCurve::debug_selection(const CoreString& prefix) const
{
    if (!core_log_admits(CoreLogHandler::LEVEL_INFO)) return;
    std::string line = prefix.get_data();
    line += " m_keys_selected_count = " + std::to_string(m_keys_selected_count) + " ";
    bool any = false;
    for (size_t c = 0; c < m_curves.size(); ++c) {
        const FCurve& curve = *m_curves[c];
        for (unsigned i = 0; i < curve.get_key_count(); ++i) {
            const FCurveKeyId id = curve.get_key_id(i);
            if (!is_key_mouse_over_color(unsigned(c), id)) continue;
            if (any) line += " ";
            line += std::to_string(c) + ":" + std::to_string(i) + "(" +
                    std::to_string(get_key_selection_index(unsigned(c), id)) + "/" + std::to_string(id.get_value()) + ")";
            any = true;
        }
    }
    if (!any) line += "none";
    CORE_LOG_INFO(line.c_str() << "\n");
}

// ---- Link mode --------------------------------------------------------------------------------------------------

const bool& GuiCurve::get_link_mode() const { return m_link_toggle->get_value(); }

void GuiCurve::set_link_mode(bool on) { m_link_toggle->set_value(on); }

bool GuiCurve::link_one_curve(const int& source, const int& target)
{
    if (source < 0 || target < 0 || !valid_channel(unsigned(source)) || !valid_channel(unsigned(target))) return false;
    // The owner copies the source into each listed target: so does the widget.
    m_curves[size_t(target)] = std::make_unique<FCurve>(*m_curves[size_t(source)]);
    rebuild_states(unsigned(target));
    m_pick_valid = false;
    return true;
}

bool GuiCurve::link_curves(const int& source, const bool& final)
{
    if (!get_link_mode() || source < 0 || !valid_channel(unsigned(source))) return false;
    bool result = false;
    if (!final || m_linked.get_count() == 0) {
        if (m_linked.get_count() == 0) {
            CoreVector<RUzuzVec2<unsigned>> noted;
            get_selected_keys(noted);
            clear_all_selections(-1, true);
            for (unsigned k = 0; k < noted.get_count(); ++k) {
                if (noted[k].y < m_curves[size_t(source)]->get_key_count()) {
                    set_key_mouse_over_color(unsigned(source), m_curves[size_t(source)]->get_key_id(noted[k].y), true,
                                             false);
                }
            }
        }
        m_linked.set_count(0);
        for (unsigned c = 0; c < m_curves.size(); ++c) {
            if (int(c) == source) {
                m_linked.add(GuiCurveLinkedEventInfo(unsigned(source), unsigned(source)));
            } else if (is_channel_shown(c)) {
                link_one_curve(source, int(c));
                m_linked.add(GuiCurveLinkedEventInfo(unsigned(source), c));
                result = true;
            }
        }
    } else {
        result = true;
    }
    if (!result) {
        // Nothing was linked: a later final call must not take the list for a link made.
        m_linked.set_count(0);
        return false;
    }
    if (!final) {
        raise_event("EVT_ID_CURVE_KEY_LINKING");
    } else {
        CoreVector<RUzuzVec2<unsigned>> noted;
        get_selected_keys(noted);
        raise_event("EVT_ID_CURVE_KEY_LINKED");
        clear_all_selections(-1, true);
        // The first channel may have fewer keys (it was hidden, so not linked).
        for (unsigned k = 0; k < noted.get_count() && !m_curves.empty(); ++k) {
            if (noted[k].y < m_curves[0]->get_key_count()) {
                set_key_mouse_over_color(0, m_curves[0]->get_key_id(noted[k].y), true, false);
            }
        }
        fill_ui_values();
        m_linked.set_count(0);
    }
    m_edit_in_progress = false;
    return true;
}

// ---- Fields ---------------------------------------------------------------------------------------------------------

void GuiCurve::tune_edit_fields(bool absolute)
{
    m_input_field->set_tooltip(absolute ? "Absolute Input value" : "Delta Input value");
    m_output_field->set_tooltip(absolute ? "Absolute Output value" : "Delta Output value");
    m_input_field->set_label(absolute ? "Input" : "Input (m)");
    m_output_field->set_label(absolute ? "Output" : "Output (m)");
}

void GuiCurve::fill_ui_values()
{
    if (!m_input_field || !m_link_toggle) return;
    refresh_keys_selected_count();
    struct Sel {
        unsigned channel, index;
        FCurveKeyId id;
    };
    std::vector<Sel> sel;
    std::vector<SelectedKey> keys;
    for (size_t c = 0; c < m_curves.size(); ++c) {
        selected_keys_of(*m_curves[c], m_selected_ids[c], keys);
        for (const SelectedKey& k : keys) sel.push_back(Sel{unsigned(c), k.index, k.id});
    }
    m_input_field->set_mute(true);
    m_output_field->set_mute(true);
    m_interpolation_list->set_mute(true);
    if (sel.size() < 2) {
        m_same_position = false;
        tune_edit_fields(true);
    }
    if (sel.empty()) {
        m_input_field->set_value(0);
        m_output_field->set_value(0);
        m_interpolation_list->set_selected_item_by_index(0);
        m_input_field->disable();
        m_output_field->disable();
        m_interpolation_list->disable();
    } else if (sel.size() == 1) {
        // Read by index: the list was made from the keys just now.
        const FCurveKey& k = m_curves[sel[0].channel]->get_key(sel[0].index);
        m_input_field->set_value(k.get_x());
        m_output_field->set_value(k.get_value());
        m_interpolation_list->set_selected_item_by_index(int(k.get_type()));
        m_input_field->enable();
        m_output_field->enable();
        m_interpolation_list->enable();
    } else {
        bool shared = true;
        for (const Sel& s : sel) shared = shared && s.index == sel[0].index;
        const FCurveKey& first = m_curves[sel[0].channel]->get_key(sel[0].index);
        const double t0 = first.get_x(), v0 = first.get_value();
        if (get_link_mode()) {
            m_same_position = shared;
        } else if (!shared) {
            m_same_position = false;
        } else if (!m_edit_in_progress) {
            bool same = true;
            for (const Sel& s : sel) {
                const FCurveKey& k = m_curves[s.channel]->get_key(s.index);
                same = same && std::fabs(k.get_x() - t0) <= 1e-8 && std::fabs(k.get_value() - v0) <= 1e-8;
            }
            m_same_position = same;
        }
        tune_edit_fields(m_same_position);
        m_input_field->set_value(m_same_position ? t0 : 0.0);
        m_output_field->set_value(m_same_position ? v0 : 0.0);
        bool same_type = true;
        const int type0 = int(first.get_type());
        for (const Sel& s : sel) same_type = same_type && int(m_curves[s.channel]->get_key(s.index).get_type()) == type0;
        m_interpolation_list->set_selected_item_by_index(same_type ? type0 : 0);
        m_input_field->enable();
        m_output_field->enable();
        m_interpolation_list->enable();
    }
    m_input_field->set_mute(false);
    m_output_field->set_mute(false);
    m_interpolation_list->set_mute(false);
}

void GuiCurve::value_field_edit(GuiNumberField& field, const CoreString& event, bool time)
{
    double w = field.get_value();
    const bool final = event == "EVT_ID_NUMBER_FIELD_VALUE_CHANGED";
    m_changed.set_count(0);
    refresh_keys_selected_count();
    const bool absolute = m_keys_selected_count == 1 || m_same_position;
    int source = -1;
    bool done = false;
    for (size_t c = 0; c < m_curves.size() && !done; ++c) {
        const std::vector<FCurveKeyId> ids = selected_ids_of(*m_curves[c], m_selected_ids[c]);
        for (const FCurveKeyId& id : ids) {
            double v = absolute ? w : (time ? get_key_prev_time(unsigned(c), id) : get_key_prev_value(unsigned(c), id)) + w;
            double dummy = 0.0;
            if (time) clip_time(v);
            else clip_time_and_value(dummy, v);
            if (time) set_key_time(unsigned(c), id, v);
            else set_key_value(unsigned(c), id, v);
            if (absolute) {
                w = v;
                field.set_mute(true);
                field.set_value(w);
                field.set_mute(false);
            }
            m_edit_in_progress = true;
            m_changed.add(GuiCurveEventInfo(unsigned(c), id));
            if (source < 0) source = int(c);
            if (m_keys_selected_count == 1) {
                done = true;
                break;
            }
        }
    }
    bool linked = false;
    if (source >= 0) linked = link_curves(source, final);
    redraw();
    if (m_edit_in_progress && !linked) {
        if (final) {
            raise_event(time ? "EVT_ID_CURVE_KEY_POSITION_CHANGED" : "EVT_ID_CURVE_KEY_VALUE_CHANGED");
            m_changed.set_count(0);
        } else {
            raise_event(time ? "EVT_ID_CURVE_KEY_POSITION_CHANGING" : "EVT_ID_CURVE_KEY_VALUE_CHANGING");
        }
    }
    field.lose_focus();
}

void GuiCurve::value_field_commit(bool time)
{
    if (!m_edit_in_progress) return;
    if (m_changed.get_count() != 0) {
        raise_event(time ? "EVT_ID_CURVE_KEY_POSITION_CHANGED" : "EVT_ID_CURVE_KEY_VALUE_CHANGED");
        m_changed.set_count(0);
    }
    m_edit_in_progress = false;
    fill_ui_values();
    save_all_keys_time_and_value();
}

void GuiCurve::on_input_value_changing(GuiNumberField& field, const CoreString& event, void*)
{
    value_field_edit(field, event, true);
}

void GuiCurve::on_input_value_changed(GuiNumberField&, const CoreString&, void*) { value_field_commit(true); }

void GuiCurve::on_output_value_changing(GuiNumberField& field, const CoreString& event, void*)
{
    value_field_edit(field, event, false);
}

void GuiCurve::on_output_value_changed(GuiNumberField&, const CoreString&, void*) { value_field_commit(false); }

void GuiCurve::on_interpolation_mode_change(GuiListButton& list, const CoreString&, void*)
{
    const int type = list.get_selected_item_index();
    m_last_interpolation_type = type;
    m_type_changed.set_count(0);
    int source = -1;
    for (size_t c = 0; c < m_curves.size(); ++c) {
        const std::vector<FCurveKeyId> ids = selected_ids_of(*m_curves[c], m_selected_ids[c]);
        for (const FCurveKeyId& id : ids) {
            set_key_type(unsigned(c), id, type);
            m_type_changed.add(GuiCurveEventInfo(unsigned(c), id));
            if (source < 0) source = int(c);
        }
    }
    if (source >= 0 && link_curves(source, true)) {
        redraw();
        return;
    }
    raise_event("EVT_ID_CURVE_KEY_TYPE_CHANGED");
    m_type_changed.set_count(0);
    redraw();
}

void GuiCurve::on_show_channel_button(GuiWidget& button, const CoreString&, void*)
{
    if (&button == m_all_toggle) {
        for (GuiCurveCheckButton* t : m_channel_toggles) t->set_value(m_all_toggle->get_value());
    } else {
        bool all = true;
        for (const GuiCurveCheckButton* t : m_channel_toggles) all = all && t->get_value();
        m_all_toggle->set_value(all);
    }
    channel_display_changed();
    clear_all_selections(-1, true);
    fill_ui_values();
    refresh_draw_order();
    redraw();
}

void GuiCurve::on_button(GuiWidget& button, const CoreString&, void*)
{
    if (&button == m_fit_button) fit_zoom();
    else if (&button == m_reset_button) reset_zoom();
}

// ---- Picking -----------------------------------------------------------------------------------------------------

void GuiCurve::compute_selection(const int& x, const int& y, const CoreString& event, int& channel, FCurveKeyId& key)
{
    if (!m_pick_valid) return;
    int ch = -1, index = -1;
    PickKind kind = PICK_NOTHING;
    decode_pick_code(get_buffer_channel_on_xy(x, y), m_channel_code_step, ch, kind, index);
    if (kind == PICK_NOTHING || !valid_channel(unsigned(ch))) {
        key = FCurveKeyId();
        channel = -1;
        return;
    }
    const unsigned c = unsigned(ch);
    FCurveKeyId hit;
    if (kind != PICK_CURVE) hit = m_curves[c]->get_key_id(unsigned(index));
    refresh_keys_selected_count();
    const int before = m_keys_selected_count;
    const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
    const bool shift = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
    const bool down = event == "EVT_ID_MOUSE_DOWN";
    if (down && !ctrl && before == 0) clear_all_selections(int(c), false);
    if (kind == PICK_KEY && hit.is_valid()) {
        if (down) {
            const bool was = is_key_mouse_over_color(c, hit);
            if (!was && !ctrl && !shift) clear_all_selections(-1, false);
            set_key_mouse_over_color(c, hit, !(ctrl && was), false);
        } else if (event == "EVT_ID_MOUSE_UP" && !m_moved && !ctrl && !shift) {
            clear_all_selections(-1, false);
            set_key_mouse_over_color(c, hit, true, false);
        }
    } else if (kind == PICK_REMOVE && hit.is_valid()) {
        const int py = get_pos_curve_up() + y, yr = get_pos_y_remove();
        if (py >= yr - 4 && py <= yr + 4) set_key_mouse_over_remove(c, hit, is_keys_mouse_over_color_in_channel(c));
    }
    channel = ch;
    key = kind == PICK_CURVE ? FCurveKeyId() : hit;
    if (down && !ctrl && before == 0) {
        for (unsigned o = 0; o < m_curves.size(); ++o) {
            if (o != c) clear_all_selections(int(o), false);
        }
    }
    selection_changed();
}

// ---- Gestures ------------------------------------------------------------------------------------------------------

namespace {

bool held(const Gui::ModifierKeyId& m) { return Gui::is_modifier_pressed(m); }

}  // namespace

void GuiCurve::selection_all_key_in_area()
{
    const double ta = get_cursor_position_from_position_x(m_sel_left);
    const double tb = get_cursor_position_from_position_x(m_sel_right);
    const double va = get_cursor_position_from_position_y(m_sel_top);
    const double vb = get_cursor_position_from_position_y(m_sel_bottom);
    const bool ctrl = held(Gui::MODIFIER_KEY_ID_CTRL);
    for (unsigned c = 0; c < m_curves.size(); ++c) {
        if (!is_channel_shown(c)) continue;
        const FCurve& curve = *m_curves[c];
        for (unsigned i = 0; i < curve.get_key_count(); ++i) {
            const FCurveKey& k = curve.get_key(i);
            if (!k.get_id().is_valid()) continue;
            if (k.get_x() > ta && k.get_x() < tb && k.get_value() > vb && k.get_value() < va) {
                set_key_mouse_over_color(c, k.get_id(), ctrl ? !is_key_mouse_over_color(c, k.get_id()) : true, false);
            }
        }
    }
    fill_ui_values();
    selection_changed();
}

void GuiCurve::remove_selected_keys(const int& only_channel, int& removed_channel)
{
    // A channel keeps its last key; each removal restarts the channel's scan.
    removed_channel = -1;
    for (unsigned c = 0; c < m_curves.size(); ++c) {
        if (only_channel >= 0 && int(c) != only_channel) continue;
        if (get_link_mode() && removed_channel >= 0 && int(c) != removed_channel) continue;
        bool again = true;
        while (again) {
            again = false;
            const FCurve& curve = *m_curves[c];
            for (unsigned i = 0; i < curve.get_key_count() && curve.get_key_count() >= 2; ++i) {
                const FCurveKeyId id = curve.get_key_id(i);
                if (!is_key_mouse_over_color(c, id)) continue;
                remove_key(c, id);
                m_removed.add(GuiCurveEventInfo(c, id));
                if (removed_channel < 0) removed_channel = int(c);
                again = true;
                break;
            }
        }
    }
}

void GuiCurve::enter_navigation()
{
    if (m_navigation_mode) return;
    m_saved_cursor = get_mouse_cursor();
    set_mouse_cursor(Gui::MOUSE_CURSOR_MOVE);
    m_navigation_mode = true;
}

int GuiCurve::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    const int left = get_pos_curve_left(), right = get_pos_curve_right();
    const int up = get_pos_curve_up(), down = get_pos_curve_down();
    const bool over_plot = Gui::is_mouse_over_region(this, left, up, right - left, down - up);
    if (m_navigation_mode) set_mouse_cursor(over_plot ? Gui::MOUSE_CURSOR_MOVE : m_saved_cursor);

    if (event == "EVT_ID_MOUSE_ENTER" || event == "EVT_ID_MOUSE_LEAVE") {
        m_mouse_inside = event == "EVT_ID_MOUSE_ENTER";
        redraw();
        return 1;
    }
    if (event == "EVT_ID_KEY_SHORTCUT") {
        if (over_plot && Gui::get_last_key_pressed() == ' ') {
            enter_navigation();
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == "EVT_ID_KEY_DOWN") {
        const int key = Gui::get_last_key_pressed();
        if (key == Gui::KEY_ID_DELETE) {
            m_removed.set_count(0);
            int channel = -1;
            remove_selected_keys(-1, channel);
            clear_all_selections(-1, true);
            const bool linked = link_curves(channel, true);
            if (!linked && m_removed.get_count() != 0) {
                raise_event("EVT_ID_CURVE_KEY_REMOVED");
                m_removed.set_count(0);
            }
            fill_ui_values();
            redraw();
            return 1;
        }
        if (key == ' ' && over_plot) {
            enter_navigation();
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == "EVT_ID_KEY_UP") {
        if (Gui::get_last_key_pressed() == ' ') {
            if (get_mouse_cursor() != m_saved_cursor) set_mouse_cursor(m_saved_cursor);
            m_navigation_mode = false;
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == "EVT_ID_MOUSE_WHEEL") {
        if (m_mouse_inside && m_zoom_enabled && m_navigation_mode && over_plot) {
            zoom_wheel();
            redraw();
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == "EVT_ID_MOUSE_UP") {
        on_mouse_up(event);
        return GuiWidget::process_event(event);
    }
    if (event == "EVT_ID_MOUSE_DOWN") {
        set_focus();
        on_mouse_down(event);
        return 1;
    }
    if (event == "EVT_ID_MOUSE_DRAG") {
        set_focus();
        on_mouse_drag();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiCurve::on_mouse_down(const CoreString& event)
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    const int left = get_pos_curve_left(), right = get_pos_curve_right();
    const int up = get_pos_curve_up(), down = get_pos_curve_down();
    m_press_x = mx, m_press_y = my;
    m_box_at_press = m_visible_box;
    save_all_keys_time_and_value();
    m_dragging_keys = m_edit_in_progress = m_moved = m_key_just_added = false;
    m_axis_lock = -1;
    const bool ctrl = held(Gui::MODIFIER_KEY_ID_CTRL), shift = held(Gui::MODIFIER_KEY_ID_SHIFT);
    if (held(Gui::MODIFIER_KEY_ID_ALT) || m_navigation_mode) return;

    int channel = -1;
    FCurveKeyId key;
    compute_selection(mx - left, my - up, event, channel, key);
    if (left - 4 < mx && mx < right + 4 && up - 4 < my && my < down + 4) {
        if (!key.is_valid()) {
            m_rectangle_selection = true;
            m_sel_left = m_sel_right = mx;
            m_sel_top = m_sel_bottom = my;
            if (!ctrl && !shift) clear_all_selections(-1, true);
            fill_ui_values();
        } else {
            m_dragging_keys = true;
        }
    }
    if (key.is_valid() && channel >= 0) {
        const unsigned c = unsigned(channel);
        refresh_keys_selected_count();
        if (is_key_mouse_over_remove(c, key)) {
            if (m_keys_selected_count == 1) {
                if (m_curves[c]->get_key_count() >= 2) {
                    const int i = m_curves[c]->get_key_index(key);
                    remove_key(c, key);
                    m_removed.set_count(0);
                    m_removed.add(GuiCurveEventInfo(c, key));
                    clear_all_selections(-1, false);
                    set_key_mouse_over_color(c, m_curves[c]->get_key_id(unsigned(std::max(i - 1, 0))), true, true);
                    const bool linked = link_curves(channel, true);
                    m_dragging_keys = false;
                    if (!linked) {
                        raise_event("EVT_ID_CURVE_KEY_REMOVED");
                        m_removed.set_count(0);
                    }
                }
            } else {
                m_removed.set_count(0);
                int removed_channel = -1;
                remove_selected_keys(get_link_mode() ? channel : -1, removed_channel);
                clear_all_selections(-1, true);
                const bool linked = link_curves(channel, true);
                if (m_removed.get_count() != 0 && !linked) raise_event("EVT_ID_CURVE_KEY_REMOVED");
                m_removed.set_count(0);
                m_dragging_keys = false;
            }
        }
        fill_ui_values();
    }
    if (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE) && m_pick_valid) {
        int hit = -1, index = -1;
        PickKind kind = PICK_NOTHING;
        decode_pick_code(get_buffer_channel_on_xy(mx - left, my - up), m_channel_code_step, hit, kind, index);
        if (hit >= 0 && valid_channel(unsigned(hit))) {
            const unsigned c = unsigned(hit);
            const double t = get_cursor_position_from_position_x(mx);
            const double v = m_curves[c]->eval(t);
            const FCurveKeyId id = add_key(c, t, get_application().get_default_key_interpolation_type(), 1.0);
            if (id.is_valid()) {
                set_key_mouse_over_color(c, id, true, false);
                m_curves[c]->set_key_value(id, v);
                m_added.set_count(0);
                m_added.add(GuiCurveEventInfo(c, id));
                clear_all_selections(-1, false);
                set_key_mouse_over_color(c, id, true, true);
                const bool linked = link_curves(hit, true);
                fill_ui_values();
                m_dragging_keys = m_key_just_added = true;
                if (!linked) raise_event("EVT_ID_CURVE_KEY_ADDED");
                m_added.set_count(0);
                save_all_keys_time_and_value();
            }
        }
    }
    redraw();
}

void GuiCurve::on_mouse_drag()
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    const bool alt = held(Gui::MODIFIER_KEY_ID_ALT);
    if (m_dragging_keys && !alt && !m_navigation_mode) {
        double dt = get_cursor_position_from_x(mx - m_press_x);
        double dv = get_cursor_position_from_y(my - m_press_y);
        if (!m_moved) {
            if (held(Gui::MODIFIER_KEY_ID_SHIFT)) {
                if (!(std::fabs(dt) > 0.02 || std::fabs(dv) > 0.02)) return;
                m_axis_lock = std::fabs(dt) > std::fabs(dv) ? 0 : 1;
            }
            m_moved = true;
        }
        if (m_axis_lock == 0) dv = 0;
        if (m_axis_lock == 1) dt = 0;
        m_changed.set_count(0);
        refresh_keys_selected_count();
        const bool one = m_keys_selected_count == 1;
        const double sx = get_cursor_position_from_x(6), sy = get_cursor_position_from_y(6);
        int source = -1;
        for (unsigned c = 0; c < m_curves.size(); ++c) {
            const std::vector<FCurveKeyId> ids = selected_ids_of(*m_curves[c], m_selected_ids[c]);
            for (const FCurveKeyId& id : ids) {
                double t = get_key_prev_time(c, id) + dt, v = get_key_prev_value(c, id) - dv;
                clip_time_and_value(t, v);
                if (one) {
                    if (std::fabs(t) < sx) t = 0;
                    if (std::fabs(t - 1) < sx) t = 1;
                    if (std::fabs(v) < sy) v = 0;
                    if (std::fabs(v - 1) < sy) v = 1;
                }
                set_key_time(c, id, t);
                m_curves[c]->set_key_value(id, v);
                m_pick_valid = false;
                fill_ui_values();
                m_changed.add(GuiCurveEventInfo(c, id));
                if (source < 0 && id.is_valid()) source = int(c);
            }
        }
        if (source >= 0) {
            const bool linked = link_curves(source, false);
            fill_ui_values();
            if (!linked) {
                raise_event("EVT_ID_CURVE_KEY_CHANGING");
                m_edit_in_progress = true;
            }
        }
        redraw();
        return;
    }
    if ((alt || m_navigation_mode) && Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_RIGHT) && m_zoom_enabled) {
        zoom_drag();
        redraw();
        return;
    }
    if ((alt || m_navigation_mode) && (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT) ||
                                       Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE))) {
        const double dt = get_cursor_position_from_x(mx - m_press_x);
        const double dv = get_cursor_position_from_y(my - m_press_y);
        RUzuzBbox2<double> box = m_box_at_press;
        box.min.x -= dt, box.max.x -= dt, box.min.y += dv, box.max.y += dv;
        set_visible_bbox(box);
        m_zoom_field->set_mute(true);
        m_zoom_field->set_value(m_visible_box.max.x);
        m_zoom_field->set_mute(false);
        redraw();
        return;
    }
    if (m_rectangle_selection) {
        m_sel_left = std::min(m_press_x, mx), m_sel_right = std::max(m_press_x, mx);
        m_sel_top = std::min(m_press_y, my), m_sel_bottom = std::max(m_press_y, my);
        redraw();
    }
}

void GuiCurve::on_mouse_up(const CoreString& event)
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    int channel = -1;
    FCurveKeyId key;
    compute_selection(mx - get_pos_curve_left(), my - get_pos_curve_up(), event, channel, key);
    refresh_keys_selected_count();
    if (m_keys_selected_count > 1) fill_ui_values();
    save_all_keys_time_and_value();
    if (m_rectangle_selection) {
        selection_all_key_in_area();
        m_rectangle_selection = false;
        redraw();
    }
    if (!m_moved) return;
    if (channel < 0) {
        for (unsigned c = 0; c < m_curves.size() && channel < 0; ++c) {
            for (const GuiCurveKeyState& s : m_states[c]) {
                if (s.selected && s.key.is_valid()) {
                    channel = int(c);
                    break;
                }
            }
        }
    }
    const bool linked = channel >= 0 && link_curves(channel, true);
    if (!linked && m_edit_in_progress && m_changed.get_count() != 0) {
        raise_event("EVT_ID_CURVE_KEY_CHANGED");
        m_changed.set_count(0);
        m_edit_in_progress = false;
        fill_ui_values();
    }
    m_moved = false;
}

void GuiCurve::zoom_wheel()
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    const int left = get_pos_curve_left(), right = get_pos_curve_right();
    const int up = get_pos_curve_up(), down = get_pos_curve_down();
    const double dy = Gui::get_mouse_dy();
    const double fx = double(mx - left) / (right - left), fy = double(my - up) / (down - up);
    const double sx = 0.1 * get_xrange(), sy = 0.1 * get_yrange();
    RUzuzBbox2<double> box = m_visible_box;
    box.max.x += (1 - fx) * sx * dy;
    box.min.x -= fx * sx * dy;
    box.max.y += fy * sy * dy;
    box.min.y -= (1 - fy) * sy * dy;
    set_visible_bbox(box);
}

void GuiCurve::zoom_drag()
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    const int left = get_pos_curve_left(), right = get_pos_curve_right();
    const int up = get_pos_curve_up(), down = get_pos_curve_down();
    const double fx = double(m_press_x - left) / (right - left), fy = double(m_press_y - up) / (down - up);
    const RUzuzBbox2<double> before = m_visible_box;
    m_visible_box = m_box_at_press;
    const double p0 = get_cursor_position_from_position_x(m_press_x);
    const double d = get_cursor_position_from_x(mx - m_press_x);
    RUzuzBbox2<double> cand = m_box_at_press;
    cand.min.x += d * fx;
    cand.min.y += d * (1 - fy);
    cand.max.x -= d * (1 - fx);
    cand.max.y -= d * fy;
    if (!(cand.max.x > cand.min.x) || !(cand.max.y > cand.min.y)) {
        m_visible_box = before;
        return;
    }
    m_visible_box = before;
    set_visible_bbox(cand);
    if (m_visible_box != cand) return;
    const double p1 = get_cursor_position_from_position_x(m_press_x);
    RUzuzBbox2<double> moved = cand;
    moved.min.x += p0 - p1;
    moved.max.x += p0 - p1;
    set_visible_bbox(moved);
    m_zoom_field->set_mute(true);
    m_zoom_field->set_value(cand.max.x);
    m_zoom_field->set_mute(false);
}
