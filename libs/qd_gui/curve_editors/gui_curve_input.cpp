// The function-curve editor's input: picking through the code buffer and
// the mouse, key and wheel gestures.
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

// ---- Picking -----------------------------------------------------------------------------------------------------

void GuiCurve::compute_selection(const int& x, const int& y, const CoreString& event, int& channel, FCurveKeyId& key)
{
    // With no usable pick buffer both outputs stay as they came in, so callers preset channel to
    // -1 and key to a default id before the call.
    if (!m_pick_valid) return;
    int ch = -1, index = -1;
    PickKind kind = PICK_NOTHING;
    decode_pick_code(get_buffer_channel_on_xy(x, y), m_channel_code_step, ch, kind, index);
    // A miss returns before any selection is touched; clearing on an empty click is left to
    // on_mouse_down.
    if (kind == PICK_NOTHING || !valid_channel(unsigned(ch))) {
        key = FCurveKeyId();
        channel = -1;
        return;
    }
    const unsigned c = unsigned(ch);
    FCurveKeyId hit;
    // A hit on the curve line has no key behind it, so hit stays invalid there. The caller then
    // gets a valid channel with an invalid key.
    if (kind != PICK_CURVE) hit = m_curves[c]->get_key_id(unsigned(index));
    refresh_keys_selected_count();
    // Taken before the click changes anything, because the test near the end must still see the
    // count as it was at the press.
    const int before = m_keys_selected_count;
    const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
    const bool shift = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
    const bool down = event == "EVT_ID_MOUSE_DOWN";
    if (down && !ctrl && before == 0) clear_all_selections(int(c), false);
    if (kind == PICK_KEY && hit.is_valid()) {
        if (down) {
            // A plain press on an unselected key replaces the selection, while a press on an
            // already selected key keeps the group so that it can be dragged as a whole. Ctrl
            // toggles: selected gives !(true && true) = false, unselected gives true. Shift only
            // adds.
            const bool was = is_key_mouse_over_color(c, hit);
            if (!was && !ctrl && !shift) clear_all_selections(-1, false);
            set_key_mouse_over_color(c, hit, !(ctrl && was), false);
        } else if (event == "EVT_ID_MOUSE_UP" && !m_moved && !ctrl && !shift) {
            // The press left a group intact in case a drag followed. Released without movement or
            // modifiers, the click narrows the selection to this one key.
            clear_all_selections(-1, false);
            set_key_mouse_over_color(c, hit, true, false);
        }
    } else if (kind == PICK_REMOVE && hit.is_valid()) {
        // y is relative to the plot top, so the top is added back before comparing with the remove
        // row. Only a band of 4 pixels on either side of that row counts.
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

// Converts the pixel rectangle to curve units and tests each key of the shown channels against it.
// Ctrl toggles the keys inside; otherwise they are added, since on_mouse_down has already cleared
// the old selection unless ctrl or shift was held.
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
            // Screen y grows downwards, so the top edge gives the larger value va and the bottom
            // edge the smaller vb. The comparisons are strict, so the zero-size rectangle of a
            // click without a drag selects nothing.
            if (k.get_x() > ta && k.get_x() < tb && k.get_value() > vb && k.get_value() < va) {
                set_key_mouse_over_color(c, k.get_id(), ctrl ? !is_key_mouse_over_color(c, k.get_id()) : true, false);
            }
        }
    }
    fill_ui_values();
    selection_changed();
}

// Deletes the selected keys of one channel, or of all when only_channel is negative, and appends
// each to m_removed, which callers empty first. removed_channel receives the first channel that
// lost a key, or -1 if none did.
void GuiCurve::remove_selected_keys(const int& only_channel, int& removed_channel)
{
    // A channel keeps its last key; each removal restarts the channel's scan.
    removed_channel = -1;
    for (unsigned c = 0; c < m_curves.size(); ++c) {
        if (only_channel >= 0 && int(c) != only_channel) continue;
        // In link mode the first channel that loses a key becomes the only one edited; the others
        // are left for the callers' link_curves call.
        if (get_link_mode() && removed_channel >= 0 && int(c) != removed_channel) continue;
        bool again = true;
        while (again) {
            again = false;
            const FCurve& curve = *m_curves[c];
            // The key count is tested again on each pass, so with four keys all selected three are
            // removed and the scan stops at the last one.
            for (unsigned i = 0; i < curve.get_key_count() && curve.get_key_count() >= 2; ++i) {
                // The id is copied, as it is still needed for m_removed after the key has gone
                // from the curve.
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
    // Both the shortcut and the key-down event can lead here for the same held space bar. A second
    // entry would save the move cursor as the one to restore.
    if (m_navigation_mode) return;
    m_saved_cursor = get_mouse_cursor();
    set_mouse_cursor(Gui::MOUSE_CURSOR_MOVE);
    m_navigation_mode = true;
}

// Returns 1 for events handled here and otherwise passes them to GuiWidget. Mouse up is both
// handled and passed on, and a disabled widget leaves everything to the base class.
int GuiCurve::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    const int left = get_pos_curve_left(), right = get_pos_curve_right();
    const int up = get_pos_curve_up(), down = get_pos_curve_down();
    const bool over_plot = Gui::is_mouse_over_region(this, left, up, right - left, down - up);
    // Checked on every event during navigation, so the move cursor shows over the plot only and
    // the saved one returns outside it.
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
            // Emptied before the removal so the list holds only this deletion's keys. It is still
            // filled while the event is raised, so handlers can read it, and is emptied after
            // that.
            m_removed.set_count(0);
            int channel = -1;
            remove_selected_keys(-1, channel);
            clear_all_selections(-1, true);
            const bool linked = link_curves(channel, true);
            // When link_curves returns true no event is raised here; the same rule holds for the
            // add, change and remove paths below.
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
        // The wheel zooms only in navigation mode with the pointer over the plot; in other cases
        // the base class gets the event.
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
    // Press position, visible box and key positions are stored together as the start state of the
    // gesture. Drags are computed from this state, not from the previous drag event, so rounding
    // does not build up.
    m_press_x = mx, m_press_y = my;
    m_box_at_press = m_visible_box;
    save_all_keys_time_and_value();
    m_dragging_keys = m_edit_in_progress = m_moved = m_key_just_added = false;
    m_axis_lock = -1;
    const bool ctrl = held(Gui::MODIFIER_KEY_ID_CTRL), shift = held(Gui::MODIFIER_KEY_ID_SHIFT);
    // The start state above is all that a pan or zoom drag needs, so the selection stays
    // untouched.
    if (held(Gui::MODIFIER_KEY_ID_ALT) || m_navigation_mode) return;

    int channel = -1;
    FCurveKeyId key;
    compute_selection(mx - left, my - up, event, channel, key);
    // The 4 pixel margin lets keys on the plot's border be grabbed.
    if (left - 4 < mx && mx < right + 4 && up - 4 < my && my < down + 4) {
        // Both empty space and a bare curve line give an invalid key, so either starts a selection
        // rectangle, at first of zero size.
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
                    // The index must be read before the removal, while the key still exists.
                    const int i = m_curves[c]->get_key_index(key);
                    remove_key(c, key);
                    m_removed.set_count(0);
                    m_removed.add(GuiCurveEventInfo(c, key));
                    clear_all_selections(-1, false);
                    // Selects the neighbour before the removed key: index 3 gives 2. For the first
                    // key, max(-1, 0) gives 0, which is the new first key.
                    set_key_mouse_over_color(c, m_curves[c]->get_key_id(unsigned(std::max(i - 1, 0))), true, true);
                    const bool linked = link_curves(channel, true);
                    // The pressed key is gone, so the drag begun above must not go on.
                    m_dragging_keys = false;
                    if (!linked) {
                        raise_event("EVT_ID_CURVE_KEY_REMOVED");
                        m_removed.set_count(0);
                    }
                }
            } else {
                m_removed.set_count(0);
                int removed_channel = -1;
                // In link mode only the pressed channel is edited directly; otherwise the selected
                // keys of all channels go.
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
        // The kind of hit is not checked, so a middle press on a key or remove mark also adds a
        // key to that channel.
        if (hit >= 0 && valid_channel(unsigned(hit))) {
            const unsigned c = unsigned(hit);
            const double t = get_cursor_position_from_position_x(mx);
            // Evaluated before the key is added and written to it afterwards, so the new key sits
            // on the curve as it was at that time.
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
                // Lets the new key be dragged within the same press.
                m_dragging_keys = m_key_just_added = true;
                if (!linked) raise_event("EVT_ID_CURVE_KEY_ADDED");
                m_added.set_count(0);
                // The start positions saved at the top predate the new key; they are saved again
                // so that a drag has a start point for it.
                save_all_keys_time_and_value();
            }
        }
    }
    redraw();
}

// Tries the gestures in a fixed order: moving keys, zooming with the right button, panning with
// the left or middle one, then stretching the selection rectangle. Alt or navigation mode rules
// out moving keys.
void GuiCurve::on_mouse_drag()
{
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(this, mx, my);
    const bool alt = held(Gui::MODIFIER_KEY_ID_ALT);
    if (m_dragging_keys && !alt && !m_navigation_mode) {
        double dt = get_cursor_position_from_x(mx - m_press_x);
        double dv = get_cursor_position_from_y(my - m_press_y);
        if (!m_moved) {
            // The axis is chosen once, at the first real movement. With shift held nothing moves
            // until one offset exceeds 0.02 curve units: dt = 0.05 and dv = 0.01 give lock 0, so
            // dv is zeroed and the keys move in time only.
            if (held(Gui::MODIFIER_KEY_ID_SHIFT)) {
                if (!(std::fabs(dt) > 0.02 || std::fabs(dv) > 0.02)) return;
                m_axis_lock = std::fabs(dt) > std::fabs(dv) ? 0 : 1;
            }
            m_moved = true;
        }
        if (m_axis_lock == 0) dv = 0;
        if (m_axis_lock == 1) dt = 0;
        // Rebuilt on each drag event, so on_mouse_up finds just the keys moved by the last one.
        m_changed.set_count(0);
        refresh_keys_selected_count();
        const bool one = m_keys_selected_count == 1;
        // Snap distance of 6 pixels in curve units, which therefore follows the zoom. It applies
        // to a single key only, because snapping keys of a group one by one would change their
        // spacing.
        const double sx = get_cursor_position_from_x(6), sy = get_cursor_position_from_y(6);
        int source = -1;
        for (unsigned c = 0; c < m_curves.size(); ++c) {
            const std::vector<FCurveKeyId> ids = selected_ids_of(*m_curves[c], m_selected_ids[c]);
            for (const FCurveKeyId& id : ids) {
                // dv is subtracted because screen y grows downwards: dragging up gives a negative
                // dv and raises the value.
                double t = get_key_prev_time(c, id) + dt, v = get_key_prev_value(c, id) - dv;
                clip_time_and_value(t, v);
                if (one) {
                    // With sx = 0.015, a time of 0.01 becomes 0 and 0.99 becomes 1.
                    if (std::fabs(t) < sx) t = 0;
                    if (std::fabs(t - 1) < sx) t = 1;
                    if (std::fabs(v) < sy) v = 0;
                    if (std::fabs(v - 1) < sy) v = 1;
                }
                set_key_time(c, id, t);
                m_curves[c]->set_key_value(id, v);
                // The pick buffer still shows the keys at their old places, so picking is
                // suspended.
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
                // Remembers that a changing event went out, so that on_mouse_up ends the edit with
                // a changed event.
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
        // Moves the box against the pointer so the content follows it: an x range of 0 to 1
        // dragged right by 0.25 becomes -0.25 to 0.75. The y sign is opposite because screen y
        // points down.
        box.min.x -= dt, box.max.x -= dt, box.min.y += dv, box.max.y += dv;
        set_visible_bbox(box);
        // Muted so that this update is not taken for an edit of the field. The value is read back
        // from m_visible_box, since set_visible_bbox need not adopt the box unchanged.
        m_zoom_field->set_mute(true);
        m_zoom_field->set_value(m_visible_box.max.x);
        m_zoom_field->set_mute(false);
        redraw();
        return;
    }
    if (m_rectangle_selection) {
        // Sorted so that left <= right and top <= bottom whichever way the mouse went;
        // selection_all_key_in_area relies on it.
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
    // Must run while m_moved is still set, as that flag tells it a drag from a click.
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
    // The release may miss every pickable item, so the first channel with a selected key stands in
    // as the source for linking.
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
    // The drag passed false here on each step; true is passed once the gesture is over.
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
    // Pointer position as a fraction of the plot, fx from the left and fy from the top.
    const double fx = double(mx - left) / (right - left), fy = double(my - up) / (down - up);
    const double sx = 0.1 * get_xrange(), sy = 0.1 * get_yrange();
    RUzuzBbox2<double> box = m_visible_box;
    // The growth is split so the point under the pointer stays put. For a box of 0 to 1, dy = 1
    // and fx = 0.25, the range becomes -0.025 to 1.075, and a quarter of the way along is still
    // 0.25. A positive dy widens the view.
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
    // The press box is put in place briefly so that p0 and d are measured at the scale of the
    // press, not at the scale already zoomed by earlier drag events.
    m_visible_box = m_box_at_press;
    const double p0 = get_cursor_position_from_position_x(m_press_x);
    const double d = get_cursor_position_from_x(mx - m_press_x);
    RUzuzBbox2<double> cand = m_box_at_press;
    // Horizontal travel alone drives both axes; right narrows the box, left widens it. For 0 to 1
    // with fx = 0.25 and d = 0.4 the range is 0.1 to 0.7, where the pressed point is still 0.25.
    cand.min.x += d * fx;
    cand.min.y += d * (1 - fy);
    cand.max.x -= d * (1 - fx);
    cand.max.y -= d * fy;
    // A long drag to the right would collapse or invert the box, so the current view is kept. The
    // negated form also rejects NaN.
    if (!(cand.max.x > cand.min.x) || !(cand.max.y > cand.min.y)) {
        m_visible_box = before;
        return;
    }
    m_visible_box = before;
    set_visible_bbox(cand);
    // If set_visible_bbox did not take the candidate exactly, the correction below would start
    // from the wrong box.
    if (m_visible_box != cand) return;
    const double p1 = get_cursor_position_from_position_x(m_press_x);
    RUzuzBbox2<double> moved = cand;
    // Shifts the box by whatever drift remains, so the time under the press point is p0 again.
    moved.min.x += p0 - p1;
    moved.max.x += p0 - p1;
    set_visible_bbox(moved);
    m_zoom_field->set_mute(true);
    m_zoom_field->set_value(cand.max.x);
    m_zoom_field->set_mute(false);
}
