// How the colour-ramp editor reacts to the mouse, the keyboard and its controls.
#include <algorithm>
#include <cmath>

#include "qd_gui/core/gui_button.h"
#include "qd_gui/curve_editors/gui_gradient.h"
#include "qd_gui/fields/gui_horizontal_color_field.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"

namespace {

// Smallest width the visible range may shrink to. The number fields and the Alt zoom drag hold
// their bounds at least this far apart, because positions and pixels are converted into each other
// by dividing by the range or by scaling with it.
constexpr double kMinSpan = 1e-8;

// Both ends count, so a row centred on y = 40 takes the mouse from 35 to 45.
bool on_row(const double& my, const int& row) { return row - 5 <= my && my <= row + 5; }

}  // namespace

// Finds the key under range position p, updates the selection according to the event, and returns
// the key's id, which is invalid when no key is near. On a mouse move or release only the click
// rule near the end can alter the selection. Callers read m_selected_count right after this call,
// so it is refreshed again before returning.
FCurveKeyId GuiGradient::compute_selection(const double& p, const double& my, const CoreString& event)
{
    const bool on_color = on_row(my, get_pos_y_color());
    const bool on_remove = on_row(my, get_pos_y_remove());
    const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
    const bool down = event == "EVT_ID_MOUSE_DOWN";
    refresh_keys_selected_count();
    if (down && !ctrl && m_selected_count == 0) clear_all_selections(false);
    // Six pixels expressed in range units, so the grab distance on screen stays the same at any
    // zoom. With a range of 0 to 1 across 300 pixels it is 0.02. The first key in index order
    // within that distance wins, even if a later one is closer.
    const double tolerance = (m_max - m_min) * 6 / (get_pos_gradient_right() - get_pos_gradient_left());
    FCurveKeyId found;
    for (unsigned i = 0; i < get_key_count(); ++i) {
        const FCurveKeyId id = get_key_id_by_index(int(i));
        if (std::fabs(p - get_keys_position(id)) <= tolerance) {
            found = id;
            break;
        }
    }
    if (found.is_valid() && down) {
        if (on_color) {
            const bool selected = is_keys_mouse_over_color(found);
            // Pressing a key that is already selected leaves the whole group selected, since this
            // press may start a drag that moves all of them. The release below narrows the
            // selection if no drag followed.
            if (!selected && !ctrl) clear_all_selections(false);
            // With Ctrl the key is toggled, except that the only selected key stays selected, so
            // toggling cannot empty the selection.
            if (!ctrl) {
                set_keys_mouse_over_color(found, true);
            } else if (!(selected && m_selected_count == 1)) {
                set_keys_mouse_over_color(found, !selected);
            }
        }
        set_keys_mouse_over_remove(found, on_remove);
    }
    // A plain click, pressed and released without a drag, reduces the selection to the clicked
    // key. m_moved must therefore still hold the state of the drag when this runs.
    if (found.is_valid() && event == "EVT_ID_MOUSE_UP" && !m_moved && on_color && !ctrl) {
        clear_all_selections(false);
        set_keys_mouse_over_color(found, true);
    }
    selection_changed();
    refresh_keys_selected_count();
    return found;
}

// Removes the selected keys, lists their ids in m_removed, then selects a neighbour and raises the
// removal event. If all keys are selected the first survives, so the ramp does not lose its last
// key here.
void GuiGradient::remove_selected_keys()
{
    m_removed.set_count(0);
    refresh_keys_selected_count();
    const unsigned n = get_key_count();
    const int m = m_selected_count;
    int first = -1;
    bool kept_first = false;
    // The index advances only past keys that stay. Removing one shifts the next key into the same
    // index, and stepping on would skip it.
    for (unsigned i = 0; i < get_key_count();) {
        const FCurveKeyId id = get_key_id_by_index(int(i));
        if (!is_keys_mouse_over_color(id)) {
            ++i;
            continue;
        }
        if (first < 0) first = int(i);
        if (m == int(n) && !kept_first) {
            kept_first = true;  // with every key selected the first one stays
            ++i;
            continue;
        }
        remove_key(id);
        m_removed.add(id);
        m_key_hit = false;
    }
    // Picks the key just before the first removed one, or the new first key if the removal began
    // at the start. With keys 2 and 3 of five removed, key 1 becomes selected.
    const FCurveKeyId keep = first < 0 ? FCurveKeyId() : get_key_id_by_index(first == 0 ? 0 : first - 1);
    clear_all_selections(false);
    set_keys_mouse_over_color(keep, true);
    selection_changed();
    raise_event("EVT_ID_GRADIENT_KEY_REMOVED");
}

// Routes events to the handlers. A disabled editor leaves everything to the base class. Enter,
// leave, Delete, press and drag end here with 1, while the wheel and the release are also passed
// on to the base class.
int GuiGradient::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    if (event == "EVT_ID_MOUSE_ENTER" || event == "EVT_ID_MOUSE_LEAVE") {
        m_mouse_inside = event == "EVT_ID_MOUSE_ENTER";
        redraw();
        return 1;
    }
    if (event == "EVT_ID_KEY_SHORTCUT" || event == "EVT_ID_KEY_DOWN") {
        if (Gui::get_last_key_pressed() != Gui::KEY_ID_DELETE) return GuiWidget::process_event(event);
        remove_selected_keys();
        fill_ui_values();
        redraw();
        return 1;
    }
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    const int left = get_pos_gradient_left(), right = get_pos_gradient_right();
    if (event == "EVT_ID_MOUSE_WHEEL") {
        if (m_mouse_inside) {
            // Zooms around the cursor: a is its fraction across the ramp, and each bound moves in
            // proportion to its distance from it. For a range of 0 to 1 with a = 0.25 and dy = 1,
            // the bounds become -0.025 and 1.075, and the value under the cursor is still 0.25.
            const double dy = Gui::get_mouse_dy();
            const double a = double(mx - left) / (right - left);
            const double s = (m_max - m_min) * 0.1;
            set_visible_bbox(m_min - s * a * dy, m_max + s * (1 - a) * dy);
            redraw();
        }
        return GuiWidget::process_event(event);
    }
    if (event == "EVT_ID_MOUSE_UP") {
        compute_selection(get_cursor_position_from_position_x(mx), my, event);
        // With several keys selected the position field holds an offset added to each key, not a
        // position, so it goes back to 0 once the move is over.
        if (m_selected_count > 1) m_position_field->set_value(0);
        // The positions reached now become the base for the next drag or typed offset. m_moved is
        // cleared only after compute_selection has read it.
        save_all_keys_position();
        m_moved = false;
        // A drag reports its keys as changing while it runs. The release hands the same list over
        // as the final change and raises the closing event once.
        if (m_change_pending) {
            m_position_changed = m_position_changing;
            raise_event("EVT_ID_GRADIENT_KEY_POSITION_CHANGED");
            m_change_pending = false;
        }
        redraw();
        return GuiWidget::process_event(event);
    }
    if (event == "EVT_ID_MOUSE_DOWN") {
        on_mouse_down();
        return 1;
    }
    if (event == "EVT_ID_MOUSE_DRAG") {
        on_mouse_drag();
        return 1;
    }
    return GuiWidget::process_event(event);
}

// Handles a press in order of priority: a single key's remove mark, the shared remove mark of a
// multiple selection, a new key on the ramp, and the colour dialog on a double click. It first
// records the pointer, range and key positions, from which on_mouse_drag works out each move.
void GuiGradient::on_mouse_down()
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    const double pm = get_cursor_position_from_position_x(mx);
    const int yr = get_pos_y_remove();
    m_press_x = mx;
    m_min_at_press = m_min;
    m_max_at_press = m_max;
    save_all_keys_position();
    m_moved = false;
    m_change_pending = false;
    const FCurveKeyId k = compute_selection(pm, my, "EVT_ID_MOUSE_DOWN");
    m_key_hit = k.is_valid();
    // At least two keys are required, so the last key cannot be removed this way. The index is
    // read before the removal because the id no longer belongs to a key afterwards.
    if (k.is_valid() && m_selected_count == 1 && is_keys_mouse_over_remove(k) && get_key_count() >= 2) {
        const int i = get_key_index_by_id(k);
        remove_key(k);
        m_removed.set_count(0);
        m_removed.add(k);
        clear_all_selections(false);
        set_keys_mouse_over_color(get_key_id_by_index(i == 0 ? 0 : i - 1), true);
        selection_changed();
        m_key_hit = false;
        raise_event("EVT_ID_GRADIENT_KEY_REMOVED");
    } else if (m_selected_count >= 2 && on_row(my, yr) && m_multi_remove_x - 5 <= mx && mx <= m_multi_remove_x + 5) {
        remove_selected_keys();
    } else {
        const bool alt = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT);
        const bool dbl = Gui::is_double_click();
        const bool inside = get_pos_gradient_up() < my && my < get_pos_gradient_down() &&
                            get_pos_gradient_left() < mx && mx < get_pos_gradient_right();
        // Alt is excluded because Alt with a drag zooms or pans the range, and a double click is
        // excluded so that its second press does not add another key.
        if (!dbl && !alt && inside) {
            double values[4] = {0.5, 0.5, 0.5, 1.0};
            // The curves are sampled before the key is inserted, so the new key takes the colour
            // the ramp already has there. Sampling after add_key would read the new key's own
            // default grey.
            for (unsigned c = 0; c < m_channel_count && c < 4; ++c) values[c] = m_curves[c]->eval(pm);
            const FCurveKeyId id = add_key(pm, 0, 0.5, 0.5, 0.5, 1.0);
            for (unsigned c = 0; c < m_channel_count && c < 4; ++c) m_curves[c]->set_key_value(id, values[c]);
            clear_all_selections(false);
            set_keys_mouse_over_color(id, true);
            selection_changed();
            // Saving the positions and setting m_key_hit lets the same press go on as a drag of
            // the new key.
            save_all_keys_position();
            m_key_hit = true;
            m_added.set_count(0);
            m_added.add(id);
            raise_event("EVT_ID_GRADIENT_KEY_ADDED");
        } else if (dbl && k.is_valid() && is_keys_mouse_over_color(k) && !is_keys_mouse_over_remove(k)) {
            m_color_field->open_color_dialog();
            m_color_field->set_color_dialog_title();
        }
    }
    fill_ui_values();
    redraw();
}

// Moves the selected keys, or with Alt zooms (right button) or pans (middle button). Shifts are
// measured from the press, not from the last event, so rounding does not build up during a long
// drag.
void GuiGradient::on_mouse_drag()
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    const int left = get_pos_gradient_left(), right = get_pos_gradient_right();
    const bool alt = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT);
    const double d = double(std::lround(mx - m_press_x));
    if (m_key_hit && !alt) {
        m_moved = true;
        m_position_changing.set_count(0);
        refresh_keys_selected_count();
        const int selected = m_selected_count;
        bool moved_one = false;
        // The ids are gathered before any key moves, so the loop does not depend on indices that a
        // move might reorder.
        std::vector<FCurveKeyId> ids;
        for (unsigned i = 0; i < get_key_count(); ++i) {
            if (is_keys_mouse_over_color(get_key_id_by_index(int(i)))) ids.push_back(get_key_id_by_index(int(i)));
        }
        for (const FCurveKeyId& id : ids) {
            // Converts the pixel shift to range units: 30 pixels on a ramp 200 wide showing 0 to 1
            // is 0.15. A single key is clamped to the visible range, whereas a group is not,
            // because clamping its members one by one would change their spacing.
            double p = get_keys_prev_position(id) + (m_max - m_min) * d / (right - left);
            if (selected <= 1) p = std::clamp(p, m_min, m_max);
            set_keys_position(id, p);
            m_position_changing.add(id);
            m_change_pending = true;
            moved_one = true;
        }
        if (m_change_pending) raise_event("EVT_ID_GRADIENT_KEY_POSITION_CHANGING");
        if (moved_one) fill_ui_values();
    } else if (alt && Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_RIGHT)) {
        const double a = double(std::lround((m_press_x - left) / (right - left)));
        // When a is 1 the minimum moves by s and the maximum stays; when a is 0 the maximum moves
        // by -s and the minimum stays. With 0 to 1 at the press, d = 50 of 200 pixels and a = 1,
        // the range becomes 0.25 to 1.
        const double s = (m_max_at_press - m_min_at_press) * d / (right - left);
        double lo = m_min_at_press + a * s, hi = m_max_at_press - (1 - a) * s;
        // The moving end stops short of the other one.
        if (a >= 0.5) {
            lo = std::min(lo, hi - kMinSpan);
        } else {
            hi = std::max(hi, lo + kMinSpan);
        }
        set_visible_bbox(lo, hi);
    } else if (alt && Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE)) {
        // Both bounds shift by the same amount, so the width is kept. Dragging right lowers them,
        // which makes the ramp follow the pointer.
        const double s = (m_max - m_min) * d / (right - left);
        set_visible_bbox(m_min_at_press - s, m_max_at_press - s);
    } else {
        return;
    }
    redraw();
}

// ---- Controls ----------------------------------------------------------------------------------------

void GuiGradient::on_range_min_value_change(GuiNumberField& field, const CoreString& event, void*)
{
    double v = field.get_value();
    // Equal bounds would empty the range: keep the minimum strictly below.
    if (v > m_max - kMinSpan) v = m_max - kMinSpan;
    set_visible_bbox(v, m_max);
    // On a focus-out event the field is already giving up the focus, so it is asked to do so only
    // for other events.
    if (event != "EVT_ID_WIDGET_FOCUS_OUT") field.lose_focus();
}

// Mirror of the minimum: with a minimum of 0.4, typing 0.1 gives a maximum just above 0.4.
void GuiGradient::on_range_max_value_change(GuiNumberField& field, const CoreString& event, void*)
{
    double v = field.get_value();
    if (v < m_min + kMinSpan) v = m_min + kMinSpan;
    set_visible_bbox(m_min, v);
    if (event != "EVT_ID_WIDGET_FOCUS_OUT") field.lose_focus();
}

// Applies the typed number to the selection. One selected key takes it as its position; several
// keys each add it to their saved position, so typing 0.1 moves saved 0.2 and 0.5 to 0.3 and 0.6.
// Repeated calls do not add up, because the saved positions are not touched here.
void GuiGradient::on_position_value_changing(GuiNumberField& field, const CoreString& event, void*)
{
    const double w = field.get_value();
    const bool final = event == "EVT_ID_NUMBER_FIELD_VALUE_VALIDATE";
    CoreVector<FCurveKeyId>& list = final ? m_position_changed : m_position_changing;
    list.set_count(0);
    refresh_keys_selected_count();
    std::vector<FCurveKeyId> ids;
    for (unsigned i = 0; i < get_key_count(); ++i) {
        if (is_keys_mouse_over_color(get_key_id_by_index(int(i)))) ids.push_back(get_key_id_by_index(int(i)));
    }
    if (ids.size() == 1) {
        set_keys_position(ids[0], w);
        field.set_value(w);
        list.add(ids[0]);
        m_change_pending = true;
    } else {
        for (const FCurveKeyId& id : ids) {
            set_keys_position(id, get_keys_prev_position(id) + w);
            list.add(id);
            m_change_pending = true;
        }
    }
    redraw();
    if (m_change_pending) raise_event(final ? "EVT_ID_GRADIENT_KEY_POSITION_CHANGED" : "EVT_ID_GRADIENT_KEY_POSITION_CHANGING");
    if (event != "EVT_ID_WIDGET_FOCUS_OUT") field.lose_focus();
}

// Commits a pending move: the running list becomes the final one, and saving the positions makes
// the next offset start from here. Without a pending move nothing is raised.
void GuiGradient::on_position_value_changed(GuiNumberField&, const CoreString&, void*)
{
    if (!m_change_pending) return;
    m_position_changed = m_position_changing;
    raise_event("EVT_ID_GRADIENT_KEY_POSITION_CHANGED");
    m_change_pending = false;
    save_all_keys_position();
}

// Writes the field's colour to the selected keys. All of them are listed, but the event is raised
// only if some channel really differs by more than 1e-8.
void GuiGradient::on_color_field_value_changing(GuiHorizontalColorField& field, const CoreString& event, void*)
{
    const RUzuzVec4<double> c = field.get_rgba_color();
    const bool final = event == "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED";
    CoreVector<FCurveKeyId>& list = final ? m_value_changed : m_value_changing;
    list.set_count(0);
    m_change_pending = false;
    bool changed = false;
    // Index of the curve that holds alpha, with 99 standing for none, since it fails the test
    // against the channel count below.
    const unsigned alpha_channel = m_depth == Gui::COLOR_DEPTH_RGBA ? 3 : m_depth == Gui::COLOR_DEPTH_LA ? 1
                                 : m_depth == Gui::COLOR_DEPTH_A    ? 0
                                                                    : 99;
    for (unsigned i = 0; i < get_key_count(); ++i) {
        const FCurveKeyId id = get_key_id_by_index(int(i));
        if (!is_keys_mouse_over_color(id)) continue;
        double wanted[4];
        // Starts from the key's present values, then overlays colour and finally alpha. The order
        // matters for COLOR_DEPTH_LA: channel 1 first receives the second colour component and is
        // then overwritten with c.w.
        for (unsigned ch = 0; ch < m_channel_count && ch < 4; ++ch) wanted[ch] = get_key_value(id, int(ch));
        for (unsigned ch = 0; ch < std::min(m_channel_count, 3u); ++ch) wanted[ch] = c[int(ch)];
        if (alpha_channel < m_channel_count) wanted[alpha_channel] = c.w;
        for (unsigned ch = 0; ch < m_channel_count && ch < 4; ++ch) {
            if (std::fabs(wanted[ch] - get_key_value(id, int(ch))) > 1e-8) changed = true;
            m_curves[ch]->set_key_value(id, wanted[ch]);
        }
        list.add(id);
    }
    if (changed) raise_event(final ? "EVT_ID_GRADIENT_KEY_VALUE_CHANGED" : "EVT_ID_GRADIENT_KEY_VALUE_CHANGING");
    redraw();
}

// Gives the selected keys the chosen list index as their type. The index is also kept in
// m_last_interpolation_type, which stays unchanged when nothing is selected.
void GuiGradient::on_interpolation_mode_change(GuiListButton& list, const CoreString&, void*)
{
    m_type_changed.set_count(0);
    std::vector<FCurveKeyId> ids;
    for (unsigned i = 0; i < get_key_count(); ++i) {
        if (is_keys_mouse_over_color(get_key_id_by_index(int(i)))) ids.push_back(get_key_id_by_index(int(i)));
    }
    for (const FCurveKeyId& id : ids) {
        m_last_interpolation_type = list.get_selected_item_index();
        set_keys_type(id, m_last_interpolation_type);
        m_type_changed.add(id);
    }
    redraw();
    if (!ids.empty()) raise_event("EVT_ID_GRADIENT_KEY_TYPE_CHANGED");
}

void GuiGradient::on_button(GuiPushButton& button, const CoreString& event, void*)
{
    if (event != "EVT_ID_PUSH_BUTTON_CLICK") return;
    if (&button == m_fit_selection_button) fit_selection_zoom();
    if (&button == m_fit_all_button) fit_zoom(false);
}
