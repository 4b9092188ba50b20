/*
 * Shows colour curves as a horizontal band and edits their keys through number fields, a colour
 * field, a type list and two fit buttons. The curves hold the key data, while a parallel list of
 * per-key records holds the selection flags; the two are matched by key id, and curve 0 answers
 * for key existence, time and type. Edits go to the curves first, then fill_ui_values copies the
 * result back into the child widgets. Drawing reads the curves afresh each time, so a changed
 * curve needs only a redraw, but resize has to create the pixel buffers and images before the band
 * can appear.
 */
#include "qd_gui/curve_editors/gui_gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/fields/gui_horizontal_color_field.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"

CORE_IMPLEMENT_CLASS(GuiGradient, GuiWidget)

namespace {

// Below this span every pixel conversion would divide by (nearly) zero.
constexpr double kMinSpan = 1e-8;
// Twice the 1e-8 distance at which set_keys_position regards two keys as colliding, so a key
// pushed aside by this amount no longer counts as touching the one it was pushed from.
constexpr double kNudge = 2e-8;

// Sets the edge constraints and switches them on in one step, since every child made in the
// constructor needs both calls.
void constrain(GuiWidget& w, GuiWidget::Constraint l, GuiWidget::Constraint t, GuiWidget::Constraint r,
               GuiWidget::Constraint b)
{
    w.set_constraints(l, t, r, b);
    w.set_active_constraints(true);
}

}  // namespace

GuiGradient::GuiGradient(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                         const Gui::ColorDepth& depth)
    : GuiWidget(parent, x, y, w, h), m_depth(depth)
{
    // Both colour space events lead to the same handler, because either one can change how the
    // stored values look on screen while the curves stay as they are.
    connect(get_application(), "EVT_ID_APPLICATION_DISPLAY_COLOR_SPACE_NAME_CHANGED", &GuiGradient::on_color_space_change,
            nullptr);
    connect(get_application(), "EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED", &GuiGradient::on_color_space_change,
            nullptr);

    // A virtual call made during construction resolves to this class's own version, so an override
    // in a derived class affects the rows only once place_rows runs from a later resize.
    const int yr = get_pos_y_remove();
    const int row1 = yr + 8, row2 = yr + 30;
    m_range_min_field = new GuiNumberField(*this, x + 10, row1, 60, "");
    m_range_min_field->set_value(0);
    m_range_min_field->set_float_precision(3);
    m_range_min_field->set_increment(0.001);
    constrain(*m_range_min_field, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM);
    for (const char* e : {"EVT_ID_NUMBER_FIELD_VALUE_CHANGED", "EVT_ID_NUMBER_FIELD_VALUE_CHANGING",
                          "EVT_ID_LINE_EDIT_VALIDATE"}) {
        connect(*m_range_min_field, e, &GuiGradient::on_range_min_value_change, nullptr);
    }
    m_range_max_field = new GuiNumberField(*this, x + w - 70, row1, 60, "");
    m_range_max_field->set_value(1);
    m_range_max_field->set_float_precision(3);
    m_range_max_field->set_increment(0.001);
    constrain(*m_range_max_field, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    for (const char* e : {"EVT_ID_NUMBER_FIELD_VALUE_CHANGED", "EVT_ID_NUMBER_FIELD_VALUE_CHANGING",
                          "EVT_ID_LINE_EDIT_VALIDATE"}) {
        connect(*m_range_max_field, e, &GuiGradient::on_range_max_value_change, nullptr);
    }
    m_position_field = new GuiNumberField(*this, x + 10, row2, 75, "");
    m_position_field->set_value(0);
    m_position_field->set_float_precision(4);
    m_position_field->set_increment(0.001);
    constrain(*m_position_field, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM);
    // VALUE_CHANGED is connected to both position handlers, so a finished edit runs the changing
    // step as well as the changed step; the CHANGING and VALIDATE events run only the first.
    connect(*m_position_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &GuiGradient::on_position_value_changing, nullptr);
    connect(*m_position_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &GuiGradient::on_position_value_changed, nullptr);
    connect(*m_position_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", &GuiGradient::on_position_value_changing, nullptr);
    connect(*m_position_field, "EVT_ID_NUMBER_FIELD_VALUE_VALIDATE", &GuiGradient::on_position_value_changing, nullptr);

    m_color_field = new GuiHorizontalColorField(*this, x + 10 + m_position_field->get_width() + 5, row2, depth);
    // Stretches the colour field so that its right edge lies 10 pixels inside the widget's, the
    // same margin the position field has on the left.
    m_color_field->resize(m_color_field->get_x(), m_color_field->get_y(), x + w - 10 - m_color_field->get_x(),
                          m_color_field->get_height());
    constrain(*m_color_field, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    for (const char* e : {"EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGING", "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED",
                          "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CANCELLED"}) {
        connect(*m_color_field, e, &GuiGradient::on_color_field_value_changing, nullptr);
    }

    m_interpolation_list = new GuiListButton(*this, x + m_range_min_field->get_width() + 15, row1, 75, 18);
    // The item data carries the key type as a pointer-sized integer. Items are also added in type
    // order, so item index and type number agree, which fill_ui_values relies on when it selects
    // an item by type.
    for (int type = 0; type < 5; ++type) {
        m_interpolation_list->add_item(FCurveKey::get_key_type_ui_name(FCurveKey::KeyType(type)), false, nullptr,
                                       reinterpret_cast<void*>(intptr_t(type)));
    }
    constrain(*m_interpolation_list, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM);
    connect(*m_interpolation_list, "EVT_ID_LIST_BUTTON_SELECT", &GuiGradient::on_interpolation_mode_change, nullptr);

    int tw = 0, th = 0;
    get_text_size("Fit All", tw, th);
    m_fit_all_button = new GuiPushButton(*this, m_interpolation_list->get_x() + m_interpolation_list->get_width() + 4,
                                         row1, tw + 15, 18, "Fit All");
    m_fit_all_button->set_style(GuiPushButton::Style(4));
    constrain(*m_fit_all_button, CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    connect(*m_fit_all_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiGradient::on_button, nullptr);
    get_text_size("Fit Selection", tw, th);
    // The full width the label asks for is remembered because place_rows may shrink the button and
    // must be able to widen it again later.
    m_fit_selection_width = tw + 15;
    m_fit_selection_button = new GuiPushButton(*this, m_fit_all_button->get_x() + m_fit_all_button->get_width() + 4,
                                               row1, m_fit_selection_width, 18, "Fit Selection");
    m_fit_selection_button->set_style(GuiPushButton::Style(4));
    constrain(*m_fit_selection_button, CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    connect(*m_fit_selection_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiGradient::on_button, nullptr);

    m_channel_count = Gui::get_channel_count_by_color_depth(depth);
    FCurveKeyId id;
    // Each channel starts with one key at position 0, valued 1.0 for channel index 3 and 0.5 for
    // the others. The id kept is the one from the last curve, yet lookups ask curve 0, so the
    // curves must hand out equal ids when they receive the same sequence of keys.
    for (unsigned c = 0; c < m_channel_count; ++c) {
        m_curves.push_back(std::make_unique<FCurve>());
        id = m_curves.back()->add_key(0.0, c == 3 ? 1.0 : 0.5, FCurveKey::KeyType(0));
    }
    // The starting key is selected at once, so the fill_ui_values call below has a single key to
    // show in the fields.
    if (id.is_valid()) m_states.push_back(GuiGradientKeyState{true, false, id, 0.0});
    fill_ui_values();
}

GuiGradient::~GuiGradient() = default;

// ---- Keys --------------------------------------------------------------------------------------------

GuiGradientKeyState* GuiGradient::find_state(const FCurveKeyId& id)
{
    // Linear search by id. The pointer returned refers into m_states, so adding or removing a key
    // can invalidate it; use it at once and do not store it.
    for (GuiGradientKeyState& s : m_states) {
        if (s.key == id) return &s;
    }
    return nullptr;
}

const GuiGradientKeyState* GuiGradient::find_state(const FCurveKeyId& id) const
{
    // The cast only lets both overloads share one search; the non-const version changes nothing
    // itself, and the result becomes const again on return.
    return const_cast<GuiGradient*>(this)->find_state(id);
}

// Only curve 0 is asked. That is enough as long as keys are added to and removed from all channels
// together, as add_key and remove_key do.
bool GuiGradient::has_key(const FCurveKeyId& id) const
{
    return id.is_valid() && !m_curves.empty() && m_curves[0]->get_key_index(id) >= 0;
}

// Adds the key to every channel curve. The four values are taken by channel index, so with two
// curves only r and g are used. The new key starts unselected, and neither the fields nor the
// display are refreshed here.
FCurveKeyId GuiGradient::add_key(const double& position, const int& type, const double& r, const double& g,
                                 const double& b, const double& a)
{
    const double values[4] = {r, g, b, a};
    FCurveKeyId id;
    for (unsigned c = 0; c < m_curves.size(); ++c) {
        id = m_curves[c]->add_key(position, values[std::min(c, 3u)], FCurveKey::KeyType(type));
    }
    // A curve may answer with an id that already has a record; the search keeps that key from
    // getting a second one, which would count twice in the selection total.
    if (id.is_valid() && !find_state(id)) m_states.push_back(GuiGradientKeyState{false, false, id, position});
    return id;
}

// Removes the key from every curve and drops its record in the same call, so the two lists stay
// matched. An unknown id is ignored. The fields are refreshed because the removed key may have
// been the one they showed.
void GuiGradient::remove_key(const FCurveKeyId& id)
{
    if (!has_key(id)) return;
    for (const std::unique_ptr<FCurve>& curve : m_curves) curve->remove_key(id);
    m_states.erase(std::remove_if(m_states.begin(), m_states.end(),
                                  [&](const GuiGradientKeyState& s) { return s.key == id; }),
                   m_states.end());
    fill_ui_values();
}

unsigned GuiGradient::get_key_count() const { return m_curves.empty() ? 0 : m_curves[0]->get_key_count(); }

// An index outside the key range gives a default id, which the lookups taking an id reject through
// is_valid. The index follows the order of curve 0.
FCurveKeyId GuiGradient::get_key_id_by_index(const int& index) const
{
    if (index < 0 || unsigned(index) >= get_key_count()) return FCurveKeyId();
    return m_curves[0]->get_key_id(unsigned(index));
}

int GuiGradient::get_key_index_by_id(const FCurveKeyId& id) const
{
    return has_key(id) ? m_curves[0]->get_key_index(id) : -1;
}

// An unknown id gives 0.0, which is also a legal position; use get_key_index_by_id, which gives
// -1, to tell the two apart.
double GuiGradient::get_keys_position(const FCurveKeyId& id) const
{
    return has_key(id) ? m_curves[0]->get_key_time(id) : 0.0;
}

int GuiGradient::get_keys_type(const FCurveKeyId& id) const
{
    return has_key(id) ? int(m_curves[0]->get_key_type(id)) : 0;
}

// Looks in the requested channel's own curve rather than curve 0, so a channel lacking the key
// gives 0.0 even when other channels have it.
double GuiGradient::get_key_value(const FCurveKeyId& id, const int& channel) const
{
    if (channel < 0 || unsigned(channel) >= m_curves.size()) return 0.0;
    const FCurve& curve = *m_curves[unsigned(channel)];
    return id.is_valid() && curve.get_key_index(id) >= 0 ? curve.get_key_value(id) : 0.0;
}

const FCurveKey& GuiGradient::get_key(const FCurveKeyId& id, const int& channel) const
{
    // One shared default key serves all failed lookups, so the returned reference still points to
    // a living object when the id or channel is unknown.
    static const FCurveKey none;
    if (channel < 0 || unsigned(channel) >= m_curves.size()) return none;
    const FCurve& curve = *m_curves[unsigned(channel)];
    const int index = id.is_valid() ? curve.get_key_index(id) : -1;
    return index >= 0 ? curve.get_key(unsigned(index)) : none;
}

// Changes one channel only; a full colour change takes one call per channel, and each call
// refreshes the fields. A bad channel or id leaves everything untouched.
void GuiGradient::set_key_value(const FCurveKeyId& id, const double& value, const int& channel)
{
    if (channel < 0 || unsigned(channel) >= m_curves.size()) return;
    FCurve& curve = *m_curves[unsigned(channel)];
    if (!id.is_valid() || curve.get_key_index(id) < 0) return;
    curve.set_key_value(id, value);
    fill_ui_values();
}

// Moves a key in all curves at once while keeping it more than 1e-8 away from its neighbours. The
// requested position is first nudged off the keys it touches; if that does not settle, the closest
// free spot is searched for. The position finally used can therefore differ slightly from the one
// passed in.
void GuiGradient::set_keys_position(const FCurveKeyId& id, const double& position)
{
    if (!has_key(id)) return;
    const FCurve& curve = *m_curves[0];
    const unsigned count = curve.get_key_count();
    // The starting time decides the side in an exact tie. With another key at 0.5, a key coming
    // from 0.2 lands at 0.49999998 and one coming from 0.8 lands at 0.50000002.
    const double from = curve.get_key_time(id);
    double p = position;
    // Keys closer than twice the nudge can send p back and forth: bound the passes.
    bool changed = true;
    // One nudge can push p onto a key already checked, so passes repeat until one finds nothing to
    // move. At most count + 1 passes run, and changed is still true afterwards if p never settled.
    for (unsigned pass = 0; changed && pass <= count; ++pass) {
        changed = false;
        for (unsigned i = 0; i < count; ++i) {
            const FCurveKey& k = curve.get_key(i);
            if (k.get_id() == id || std::fabs(p - k.get_x()) > 1e-8) continue;
            // Exactly on it: stay on the side the key comes from.
            const bool above = k.get_x() < p || (k.get_x() == p && k.get_x() < from);
            p = above ? k.get_x() + kNudge : k.get_x() - kNudge;
            changed = true;
        }
    }
    if (changed) {
        // Still crowded: the nearest position at least the nudge away from every other key.
        std::vector<double> others;
        for (unsigned i = 0; i < count; ++i) {
            if (curve.get_key(i).get_id() != id) others.push_back(curve.get_key(i).get_x());
        }
        auto free_at = [&](const double& q) {
            for (const double t : others) {
                if (std::fabs(q - t) <= 1e-8) return false;
            }
            return true;
        };
        // The candidates are the spots one nudge to either side of each other key. Their distance
        // is measured from the requested position, not from the nudged p, so the earlier pushes do
        // not add up. If no candidate is free, p stays as the passes left it.
        double best = p;
        double best_d = INFINITY;
        for (const double t : others) {
            for (const double q : {t - kNudge, t + kNudge}) {
                if (free_at(q) && std::fabs(q - position) < best_d) {
                    best = q;
                    best_d = std::fabs(q - position);
                }
            }
        }
        p = best;
    }
    // The same p goes to every channel, which keeps the key at one common time across the curves.
    for (const std::unique_ptr<FCurve>& c : m_curves) c->set_key_time(id, p);
    fill_ui_values();
}

void GuiGradient::set_keys_type(const FCurveKeyId& id, const int& type)
{
    // The range is checked before the cast, so no number outside the enum's types reaches the
    // curves.
    if (!has_key(id) || type < 0 || type >= int(FCurveKey::KEY_TYPE_COUNT)) return;
    for (const std::unique_ptr<FCurve>& c : m_curves) c->set_key_type(id, FCurveKey::KeyType(type));
    fill_ui_values();
}

// ---- Selection ---------------------------------------------------------------------------------------

void GuiGradient::refresh_keys_selected_count()
{
    // Counted from scratch, because the functions that set or clear the flags do not touch
    // m_selected_count. Until this runs after such a change, the count is stale.
    m_selected_count = 0;
    for (const GuiGradientKeyState& s : m_states) m_selected_count += s.selected ? 1 : 0;
}

// Clears the selection and the remove flags together. The count and the fields are not updated
// here, so a caller needing them must follow with fill_ui_values, as set_selected_keys does.
void GuiGradient::clear_all_selections(bool notify)
{
    for (GuiGradientKeyState& s : m_states) s.selected = s.remove_armed = false;
    if (notify) selection_changed();
}

// Appends to out without emptying it first. The indices come in ascending curve order, whatever
// order the keys were selected in.
void GuiGradient::get_selected_keys(CoreVector<unsigned>& out) const
{
    for (unsigned i = 0; i < get_key_count(); ++i) {
        if (is_keys_mouse_over_color(get_key_id_by_index(int(i)))) out.add(i);
    }
}

// Replaces the selection. Indices past the last key are skipped and duplicates do no harm, since
// they set the same flag again. The selection_changed hook is not called on this path.
void GuiGradient::set_selected_keys(const CoreVector<unsigned>& indices)
{
    clear_all_selections(false);
    for (unsigned i = 0; i < indices.get_count(); ++i) {
        if (indices[i] < get_key_count()) set_keys_mouse_over_color(get_key_id_by_index(int(indices[i])), true);
    }
    fill_ui_values();
}

// Takes a snapshot of the current positions; get_keys_prev_position returns these values until the
// next snapshot, even after set_keys_position has moved a key.
void GuiGradient::save_all_keys_position()
{
    for (GuiGradientKeyState& s : m_states) s.saved_position = get_keys_position(s.key);
}

double GuiGradient::get_keys_prev_position(const FCurveKeyId& id) const
{
    const GuiGradientKeyState* s = find_state(id);
    return s ? s->saved_position : 0.0;
}

// This is the place in m_states, which follows the order of adding and need not match the curve's
// key order; do not pass it to get_key_id_by_index.
int GuiGradient::get_keys_selection_index(const FCurveKeyId& id) const
{
    for (size_t i = 0; i < m_states.size(); ++i) {
        if (m_states[i].key == id) return int(i);
    }
    return -1;
}

// Reports the stored selected flag, not where the pointer is at the moment. An id without a record
// counts as unselected.
bool GuiGradient::is_keys_mouse_over_color(const FCurveKeyId& id) const
{
    const GuiGradientKeyState* s = find_state(id);
    return s && s->selected;
}

// Sets the flag alone. The selection count and fields stay as they were until fill_ui_values runs,
// so several keys can be flagged before one refresh.
void GuiGradient::set_keys_mouse_over_color(const FCurveKeyId& id, const bool& selected)
{
    if (GuiGradientKeyState* s = find_state(id)) s->selected = selected;
}

bool GuiGradient::is_keys_mouse_over_remove(const FCurveKeyId& id) const
{
    const GuiGradientKeyState* s = find_state(id);
    return s && s->remove_armed;
}

void GuiGradient::set_keys_mouse_over_remove(const FCurveKeyId& id, const bool& armed)
{
    if (GuiGradientKeyState* s = find_state(id)) s->remove_armed = armed;
}

void GuiGradient::fill_ui_values()
{
    // The recount has to come first, since both the button state and the choice of key to show
    // depend on it.
    refresh_keys_selected_count();
    if (m_selected_count >= 2) {
        m_fit_selection_button->enable();
    } else {
        m_fit_selection_button->disable();
    }
    FCurveKeyId taken;
    if (m_selected_count == 1) {
        for (unsigned i = 0; i < get_key_count() && !taken.is_valid(); ++i) {
            if (is_keys_mouse_over_color(get_key_id_by_index(int(i)))) taken = get_key_id_by_index(int(i));
        }
    }
    // With no key or several selected there is no single position to show, so the field goes to 0,
    // while the colour field and type list keep what they last showed.
    if (!taken.is_valid()) {
        m_position_field->set_value(0);
        return;
    }
    m_position_field->set_value(get_keys_position(taken));
    RUzuzVec4<float> in(1.0f, 1.0f, 1.0f, 1.0f), out(1.0f, 1.0f, 1.0f, 1.0f);
    // Channels the depth lacks stay at 1.0. The conversion then spreads the rest over RGBA: a
    // COLOR_DEPTH_L key of 0.5 is shown as 0.5, 0.5, 0.5 with alpha 1.
    for (unsigned c = 0; c < m_channel_count && c < 4; ++c) in[c] = float(get_key_value(taken, int(c)));
    convert_color_in_color_depth(in, m_depth, out);
    m_color_field->set_color(out.x, out.y, out.z, out.w, false);
    m_interpolation_list->set_selected_item_by_index(get_keys_type(taken));
}

// ---- View --------------------------------------------------------------------------------------------

void GuiGradient::set_visible_bbox(const double& min, const double& max)
{
    // An empty, inverted or non-finite range cannot be converted to pixels.
    if (!std::isfinite(min) || !std::isfinite(max) || !(max - min >= kMinSpan)) return;
    // From here on the span is at least kMinSpan, which the pixel conversions need as they divide
    // by it. A refused range has returned already, leaving the old range and both fields as they
    // were.
    m_min = min;
    m_max = max;
    m_range_min_field->set_value(min);
    m_range_max_field->set_value(max);
    redraw();
}

void GuiGradient::fit_zoom(bool unit)
{
    // The limits start inverted so the first key replaces both. Without keys, the widening below
    // turns them into 0 and 1.
    double lo = 9999999, hi = -9999999;
    for (unsigned i = 0; i < get_key_count(); ++i) {
        const double p = m_curves[0]->get_key(i).get_x();
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    // Widens the range to take in 0 to 1 rather than replacing it: a single key at 2.5 gives 0 to
    // 2.5. Two keys at 0.2 and 0.7 with unit false are fitted exactly.
    if (get_key_count() < 2 || unit) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 1.0);
    }
    set_visible_bbox(lo, hi);
    fill_ui_values();
}

void GuiGradient::fit_selection_zoom()
{
    // With nothing selected these stay inverted, and with one key they become equal; neither is a
    // range that set_visible_bbox accepts.
    double lo = 9999999, hi = -9999999;
    for (unsigned i = 0; i < get_key_count(); ++i) {
        if (!is_keys_mouse_over_color(get_key_id_by_index(int(i)))) continue;
        const double p = m_curves[0]->get_key(i).get_x();
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    // Without a span the range stays as it is (set_visible_bbox refuses it).
    set_visible_bbox(lo, hi);
    fill_ui_values();
}

int GuiGradient::get_x_from_cursor_position(const double& p) const
{
    const int left = get_pos_gradient_left(), right = get_pos_gradient_right();
    return int((p - m_min) * (right - left) / (m_max - m_min)) + left;
}

// The inverse mapping: pixel 160 on a band from 10 to 310 gives 0.5 for a range of 0 to 1. Because
// the other direction drops fractions, a round trip can shift a position by up to a pixel's worth.
double GuiGradient::get_cursor_position_from_position_x(const int& x) const
{
    const int left = get_pos_gradient_left(), right = get_pos_gradient_right();
    return (m_max - m_min) * (x - left) / (right - left) + m_min;
}

// Converts a distance, so neither the band's left edge nor m_min is added: 30 pixels on a 300
// pixel band showing 0 to 1 make 0.1.
double GuiGradient::get_cursor_position_from_x(const int& dx) const
{
    return (m_max - m_min) * dx / (get_pos_gradient_right() - get_pos_gradient_left());
}

// ---- Curves from outside -----------------------------------------------------------------------------

void GuiGradient::set_curves(const CoreArray<const FCurve*>& curves, const Gui::ColorDepth& depth)
{
    m_depth = depth;
    // The number of curves is adjusted before the contents are copied. Surplus channels lose their
    // curves, and pointers got from get_curve for them end there; added channels start without
    // keys.
    const unsigned n = Gui::get_channel_count_by_color_depth(depth);
    while (m_curves.size() > n) m_curves.pop_back();
    while (m_curves.size() < n) m_curves.push_back(std::make_unique<FCurve>());
    // Must be set before the call below, which uses it to limit how many curves it copies.
    m_channel_count = n;
    set_curves(curves);
}

// Copies the given curves, so the caller keeps its own. A null entry empties that channel,
// channels beyond the end of the array stay as they are, and an empty array changes nothing.
void GuiGradient::set_curves(const CoreArray<const FCurve*>& curves)
{
    const unsigned n = std::min(unsigned(curves.get_count()), m_channel_count);
    if (n == 0) return;
    const FCurve* first = nullptr;
    for (unsigned c = 0; c < n; ++c) {
        if (!curves[c]) {
            m_curves[c]->clear();
        } else {
            *m_curves[c] = *curves[c];
            if (!first) first = curves[c];
        }
    }
    // The old records refer to keys that have just been replaced, so they are rebuilt from the
    // first non-null curve, with the current positions as saved positions.
    m_states.clear();
    if (first) {
        for (unsigned i = 0; i < first->get_key_count(); ++i) {
            m_states.push_back(GuiGradientKeyState{false, false, first->get_key_id(i), first->get_key(i).get_x()});
        }
    }
    // The first key is selected only if the copied channels have equal key counts. Otherwise the
    // function ends with nothing selected and the fields as they were.
    for (unsigned c = 1; c < n; ++c) {
        if (m_curves[c]->get_key_count() != m_curves[0]->get_key_count()) return;
    }
    if (!m_states.empty()) m_states.front().selected = true;
    fill_ui_values();
}

// The curve stays owned by this widget; a channel out of range gives null.
const FCurve* GuiGradient::get_curve(const unsigned& channel) const
{
    return channel < m_curves.size() ? m_curves[channel].get() : nullptr;
}

// ---- Colours -----------------------------------------------------------------------------------------

void GuiGradient::on_color_space_change(GuiApp&, const CoreString&, void*) { redraw(); }

// Writes four bytes whatever the depth, so out needs room for four. Limiting comes before the cast
// because converting an out-of-range float to a byte is undefined; NaN fails both comparisons and
// gives 0. Fractions are dropped: 0.5 becomes 127.
void GuiGradient::convert_8bit_color(const RUzuzVec4<float>& c, const Gui::ColorDepth&, unsigned char* out)
{
    for (int i = 0; i < 4; ++i) {
        const float v = c[i];
        out[i] = v >= 1.0f ? 255 : v > 0.0f ? static_cast<unsigned char>(v * 255.0f) : 0;
    }
}

// Spreads the channels over RGBA, so in.y is green for RGB but alpha for LA. A depth not listed
// leaves out untouched, which is why the callers here preset it to 1.0 throughout.
void GuiGradient::convert_color_in_color_depth(const RUzuzVec4<float>& in, const Gui::ColorDepth& depth,
                                               RUzuzVec4<float>& out)
{
    switch (depth) {
    case Gui::COLOR_DEPTH_RGB: out = RUzuzVec4<float>(in.x, in.y, in.z, 1.0f); break;
    case Gui::COLOR_DEPTH_RGBA: out = in; break;
    case Gui::COLOR_DEPTH_L: out = RUzuzVec4<float>(in.x, in.x, in.x, 1.0f); break;
    case Gui::COLOR_DEPTH_LA: out = RUzuzVec4<float>(in.x, in.x, in.x, in.y); break;
    case Gui::COLOR_DEPTH_A: out = RUzuzVec4<float>(in.x, in.x, in.x, in.x); break;
    default: break;
    }
}

// Tells whether the current view's colour space differs from the default one. It is asked on every
// conversion rather than cached, so a view change takes effect at the next draw.
bool GuiGradient::color_managed() const
{
    const CoreString view = ColorIO::get_color_space_from_display_view(get_application().get_default_view_transform());
    return view != ColorIO::get_default_color_space_name();
}

// Turns one value per channel into the four bytes to display. Channels are spread to RGBA first
// and the view conversion works on floats, so rounding to bytes comes last. values must hold an
// entry for each channel, up to four.
void GuiGradient::shown_color(const double* values, unsigned char* out) const
{
    RUzuzVec4<float> in(1.0f, 1.0f, 1.0f, 1.0f), c(1.0f, 1.0f, 1.0f, 1.0f);
    for (unsigned i = 0; i < m_channel_count && i < 4; ++i) in[i] = float(values[i]);
    convert_color_in_color_depth(in, m_depth, c);
    if (color_managed()) get_application().convert_linear_to_default(c);
    convert_8bit_color(c, m_depth, out);
}

// ---- Layout ------------------------------------------------------------------------------------------

void GuiGradient::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The height limits keep the band usable: 15 pixels above and 60 below are reserved by
    // default, so a height of 100 leaves a 25 pixel band and 250 leaves 175.
    GuiWidget::resize(x, y, std::max(w, 300), std::clamp(h, 100, 250));
    if (!m_fit_selection_button) return;  // the base constructor resizes before the children exist
    place_rows();
    const int W = get_pos_gradient_right() - get_pos_gradient_left();
    const int H = get_pos_gradient_down() - get_pos_gradient_up();
    if (W <= 0 || H <= 0) return;
    // Four bytes per pixel, sized to match the images made beside them. The ramp is refilled on
    // every draw, but the checker only when flagged, so its flag must be set whenever its buffer
    // is replaced.
    m_ramp_pixels.assign(size_t(W) * size_t(H) * 4, 0);
    m_ramp_image = std::make_unique<GuiImage>(unsigned(W), unsigned(H), 4u);
    m_checker_pixels.assign(size_t(W) * size_t(H) * 4, 0);
    m_checker_image = std::make_unique<GuiImage>(unsigned(W), unsigned(H), 4u);
    m_checker_to_rebuild = true;
}

// Puts the children back on their two rows, measured from the remove row. Only y changes, except
// for the fit selection button, whose width is also adapted to the space left.
void GuiGradient::place_rows()
{
    const int yr = get_pos_y_remove();
    const int row1 = yr + 8, row2 = yr + 30;
    for (GuiWidget* w : {static_cast<GuiWidget*>(m_range_min_field), static_cast<GuiWidget*>(m_range_max_field),
                         static_cast<GuiWidget*>(m_interpolation_list), static_cast<GuiWidget*>(m_fit_all_button)}) {
        w->resize(w->get_x(), row1, w->get_width(), w->get_height());
    }
    for (GuiWidget* w : {static_cast<GuiWidget*>(m_position_field), static_cast<GuiWidget*>(m_color_field)}) {
        w->resize(w->get_x(), row2, w->get_width(), w->get_height());
    }
    // Starts from the full label width each time, so the button grows back when the widget widens.
    // At x 200 with width 90 and the maximum field at 250, it shrinks to 250 - 200 - 4 = 46. The
    // floor of 25 wins even when less room is left.
    int fw = m_fit_selection_width;
    const int fx = m_fit_selection_button->get_x();
    if (fx + fw + 4 > m_range_max_field->get_x()) fw = m_range_max_field->get_x() - fx - 4;
    fw = std::max(fw, 25);
    m_fit_selection_button->resize(fx, row1, fw, m_fit_selection_button->get_height());
}

// ---- Drawing -----------------------------------------------------------------------------------------

void GuiGradient::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    // Lines and frames need a widget context; a plain one gets the fills alone.
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    auto color = [this](int group, int role) {
        return get_color(GuiColorScheme::Group(group), GuiColorScheme::Role(role));
    };
    const RUzuzVec3<unsigned char> bg = color(0, 1);
    dc.draw_rectf(get_x(), get_y(), get_width(), get_height(), bg.x, bg.y, bg.z);
    const int left = get_pos_gradient_left(), right = get_pos_gradient_right();
    const int up = get_pos_gradient_up(), down = get_pos_gradient_down();
    const int yc = get_pos_y_color(), yr = get_pos_y_remove();
    // The flag setters do not recount, so the total is renewed before it decides between one
    // remove box per key and a single shared one.
    refresh_keys_selected_count();
    const bool several = m_selected_count >= 2;
    int smallest = 9999999, largest = -9999999;
    const RUzuzVec3<unsigned char> line = color(0, 23);
    for (unsigned i = 0; i < get_key_count(); ++i) {
        const FCurveKeyId id = get_key_id_by_index(int(i));
        const int kx = get_x_from_cursor_position(get_keys_position(id));
        const bool selected = is_keys_mouse_over_color(id);
        // Done before the visibility test below, so selected keys outside the band still count
        // toward the extent and the shared box keeps its true middle.
        if (several && selected) {
            smallest = std::min(smallest, kx);
            largest = std::max(largest, kx);
        }
        if (kx < left || kx > right) continue;
        double values[4] = {1, 1, 1, 1};
        for (unsigned c = 0; c < m_channel_count && c < 4; ++c) values[c] = get_key_value(id, int(c));
        unsigned char k[4];
        shown_color(values, k);
        const RUzuzVec3<unsigned char> frame =
            is_enabled() ? color(0, selected ? 18 : 4) : color(1, 4);
        dc.draw_rectf(kx - 5, yc - 5, 8, 8, k[0], k[1], k[2]);
        if (wdc) wdc->draw_round_frame(kx - 6, yc - 6, 10, 10, frame.x, frame.y, frame.z);
        if (selected && several && wdc) wdc->draw_line(kx, down, kx, yr, line.x, line.y, line.z, GuiWidgetDc::LINE_STYLE_SOLID);
        // A single or empty selection gives every visible key its own remove box; with several
        // selected, one shared box is drawn after the loop instead.
        if (!several) {
            dc.draw_rectf(kx - 5, yr - 5, 10, 10, k[0], k[1], k[2]);
            const unsigned char ir = 255 - k[0], ig = 255 - k[1], ib = 255 - k[2];
            if (wdc) wdc->draw_line(kx - 5, yr - 5, kx + 5, yr + 5, ir, ig, ib, GuiWidgetDc::LINE_STYLE_SOLID);
            if (wdc) wdc->draw_line(kx - 5, yr + 5, kx + 5, yr - 5, ir, ig, ib, GuiWidgetDc::LINE_STYLE_SOLID);
            dc.draw_rect(kx - 5, yr - 5, 11, 11, frame.x, frame.y, frame.z);
        }
    }
    if (several) {
        // The middle of the outermost selected keys, so 100 and 201 give 150. It is not limited to
        // the band, unlike the line ends below, so the box disappears once the middle scrolls out.
        m_multi_remove_x = smallest + (largest - smallest) / 2;
        const int start = std::max(smallest, left), end = std::min(largest, right);
        // Dashes 5 pixels long start every 8 pixels, and the last one is cut at the end of the
        // line.
        for (int u = start; wdc && u < end; u += 8) wdc->draw_line(u, yr, std::min(end, u + 5), yr, line.x, line.y, line.z,
                                                     GuiWidgetDc::LINE_STYLE_SOLID);
        if (left <= m_multi_remove_x && m_multi_remove_x <= right) {
            const int mx = m_multi_remove_x;
            dc.draw_rectf(mx - 5, yr - 5, 10, 10, 0, 0, 0);
            if (wdc) wdc->draw_line(mx - 5, yr - 5, mx + 5, yr + 5, 255, 255, 255, GuiWidgetDc::LINE_STYLE_SOLID);
            if (wdc) wdc->draw_line(mx - 5, yr + 5, mx + 5, yr - 5, 255, 255, 255, GuiWidgetDc::LINE_STYLE_SOLID);
            const RUzuzVec3<unsigned char> f = color(0, 4);
            dc.draw_rect(mx - 5, yr - 5, 11, 11, f.x, f.y, f.z);
        }
    }

    const int W = right - left, H = down - up;
    // The images come with the first resize: nothing to draw the band into before.
    if (m_ramp_image && m_checker_image && W > 0 && H > 0 &&
        m_ramp_pixels.size() >= size_t(W) * size_t(H) * 4) {
        // Only the first pixel row is computed, with one curve evaluation per channel and column;
        // the other rows are copies made further down.
        for (int i = 0; i < W; ++i) {
            // Column 0 shows m_min, while the last column stops one step short of m_max: with 300
            // columns over 0 to 1, column 299 stands for about 0.9967.
            const double p = m_min + (m_max - m_min) * i / (right - left);
            double values[4] = {1, 1, 1, 1};
            for (unsigned c = 0; c < m_channel_count && c < 4; ++c) {
                // Interpolation between keys can leave the 0 to 1 range, so values are limited
                // before the colour conversion sees them.
                values[c] = std::clamp(m_curves[c]->eval(p), 0.0, 1.0);
            }
            shown_color(values, &m_ramp_pixels[size_t(i) * 4]);
        }
        // The pattern depends only on the band's size, so it is built once after a resize and
        // reused by later draws.
        if (m_checker_to_rebuild) {
            m_checker_to_rebuild = false;
            for (int yy = 0; yy < H; ++yy) {
                for (int xx = 0; xx < W; ++xx) {
                    unsigned char* px = &m_checker_pixels[(size_t(yy) * W + xx) * 4];
                    // Squares of 8 pixels: column 9 in row 0 gives 1 + 0, odd, so 155; column 9 in
                    // row 8 gives 1 + 1, even, so 200.
                    const unsigned char g = ((xx / 8 + yy / 8) % 2 == 0) ? 200 : 155;
                    px[0] = px[1] = px[2] = g;
                    px[3] = 255;
                }
            }
            m_checker_image->set_data(m_checker_pixels.data(), W, H, 4);
        }
        // The checker goes down first because the ramp is laid over it, with the ramp's alpha in
        // its fourth byte.
        m_checker_image->draw(left, up);
        // Repeats the finished first row downwards; starting at row 1 keeps source and target
        // apart.
        for (int yy = 1; yy < H; ++yy) {
            std::copy_n(m_ramp_pixels.begin(), size_t(W) * 4, m_ramp_pixels.begin() + size_t(yy) * W * 4);
        }
        m_ramp_image->set_data(m_ramp_pixels.data(), W, H, 4);
        m_ramp_image->draw(left, up);
    }
    // Drawn after the images so that they do not cover the frame.
    const RUzuzVec3<unsigned char> frame = color(0, 3);
    dc.draw_rect(left, up, right - left, down - up, frame.x, frame.y, frame.z);
}
