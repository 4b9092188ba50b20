// The function-curve editor's editing: key states, key changes, the
// selection, the link mode and the fields beside the plot.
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

// ---- Key states and editing --------------------------------------------------------------------------------

GuiCurveKeyState* GuiCurve::find_state(const unsigned& channel, const FCurveKeyId& key)
{
    // The result points into the channel's vector, so it must not be kept across add_key or
    // remove_key, which shift the entries. Null means a bad channel or a key without a state.
    if (!valid_channel(channel)) return nullptr;
    // Kept in key-id order, so every key's state is found in log time.
    std::vector<GuiCurveKeyState>& states = m_states[channel];
    const auto it = std::lower_bound(states.begin(), states.end(), key,
                                     [](const GuiCurveKeyState& s, const FCurveKeyId& k) { return s.key < k; });
    return it != states.end() && it->key == key ? &*it : nullptr;
}

// The shared search changes nothing itself, and the result turns const again here, so callers gain
// no way to write.
const GuiCurveKeyState* GuiCurve::find_state(const unsigned& channel, const FCurveKeyId& key) const
{
    return const_cast<GuiCurve*>(this)->find_state(channel, key);
}

FCurveKeyId GuiCurve::add_key(const unsigned& channel, const double& time, const int& type, const double& value)
{
    if (!valid_channel(channel)) return FCurveKeyId();
    const FCurveKeyId id = m_curves[channel]->add_key(time, value, FCurveKey::KeyType(type));
    m_pick_valid = false;
    // A refused key brings no state, and an id that already has one keeps it, so no id is entered
    // twice. The insertion point keeps the id order that find_state's binary search relies on.
    if (id.is_valid() && !find_state(channel, id)) {
        std::vector<GuiCurveKeyState>& states = m_states[channel];
        const auto at = std::lower_bound(states.begin(), states.end(), id,
                                         [](const GuiCurveKeyState& s, const FCurveKeyId& k) { return s.key < k; });
        // The saved time and value start at 0, so save_all_keys_time_and_value has to run before a
        // delta edit can start from this key's real position.
        states.insert(at, GuiCurveKeyState{false, false, id, 0, 0});
    }
    return id;
}

void GuiCurve::remove_key(const unsigned& channel, const FCurveKeyId& key)
{
    // An unknown key changes nothing, and the pick buffer stays valid.
    if (!valid_channel(channel) || m_curves[channel]->get_key_index(key) < 0) return;
    m_pick_valid = false;
    // The state and the selected id both have to be gone before fill_ui_values runs, as it builds
    // the fields from the selection lists.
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

// Keeps the key more than 1e-8 away from the other keys in time. A clash moves the wanted time by
// small steps, so the time stored can differ slightly from the one asked for.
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
        // Binary search for the first key at or after t. The edited key may turn up on either
        // side.
        unsigned at = 0, end = count;
        while (at < end) {
            const unsigned mid = at + (end - at) / 2;
            if (curve.get_key(mid).get_x() < t) at = mid + 1;
            else end = mid;
        }
        bool near = false;
        // The edited key is still in the curve at its old time, so both scans step over it and
        // stop at the first other key they meet.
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
                // Lands 2e-8 from the other key, on the side where t already was; an equal time
                // goes to the earlier side. With t = 0.5 and another key at 0.499999995, t becomes
                // 0.500000015.
                t = o.get_x() < t ? o.get_x() + 2e-8 : o.get_x() - 2e-8;
                changed = true;
                // best is the clash-free time nearest to the one asked for, kept in case the
                // passes run out while t is still being pushed about.
                if (!clash(t) && (!have_best || std::fabs(t - time) < std::fabs(best - time))) best = t, have_best = true;
            }
        }
        settled = !changed;
    }
    // When the passes run out but t happens to be free, t is kept as it is.
    if (!settled && clash(t)) {
        if (!have_best) {
            // Step outwards from the asked time until a free one turns up.
            for (int k = 1; k <= int(count) + 1 && !have_best; ++k) {
                // The candidates lie 2e-8 apart and a key reaches 1e-8 to either side, so one key
                // can block two of them at most. The 2 * (count + 1) candidates therefore
                // outnumber what the count - 1 other keys can block, as long as the times are
                // small enough for a double to resolve such steps.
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
    // Keys are sorted by time, so this can change the key's index and those of its neighbours.
    // Callers that edit several keys have to hold ids, not indices.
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
    // type must be the number of a real FCurveKey::KeyType, as the cast does not check it.
    m_curves[channel]->set_key_type(key, FCurveKey::KeyType(type));
    m_pick_valid = false;
    fill_ui_values();
}

double GuiCurve::get_key_time(const unsigned& channel, const FCurveKeyId& key) const
{
    if (!valid_channel(channel)) return 0.0;
    // A selected key may be found through its entry in m_selected_ids; when that gives null, the
    // curve is asked by id.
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
    // The time noted by the last save_all_keys_time_and_value, not the present one. Delta edits
    // add to it. A key without a state gives 0.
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
    // The position in the id-ordered state list, which can differ from the key's index in the
    // curve, where the order is by time.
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
    // The selection is held twice, as the flag in the state and as the sorted list m_selected_ids,
    // and both have to change together. The list is touched just when the flag really changes, so
    // selecting a key twice does not enter it twice.
    if (s->selected != selected) {
        std::vector<GuiCurveSelectedId>& ids = m_selected_ids[channel];
        const auto at = std::lower_bound(ids.begin(), ids.end(), key,
                                         [](const GuiCurveSelectedId& s, const FCurveKeyId& k) { return s.id < k; });
        if (selected) ids.insert(at, GuiCurveSelectedId{key, 0});
        else if (at != ids.end() && at->id == key) ids.erase(at);
    }
    s->selected = selected;
    // Callers that select many keys pass false and refresh once by themselves.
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
        // -1 stands for all channels. Flags, armed marks and the id list are cleared together, so
        // that the two records of the selection agree.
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
        // keys is reused from channel to channel, and the sum counts on it holding this channel's
        // keys alone after the call.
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
        // Pairs of channel and key index are added behind what keys already holds, so the caller
        // passes an empty vector. The indices hold until a key is added, removed or moved in time.
        for (const SelectedKey& k : selected) keys.add(RUzuzVec2<unsigned>(unsigned(c), k.index));
    }
}

void GuiCurve::set_selected_keys(const CoreVector<RUzuzVec2<unsigned>>& keys)
{
    // The new selection replaces the old one without calling selection_changed; the fields are
    // brought up to date once at the end.
    clear_all_selections(-1, false);
    for (unsigned k = 0; k < keys.get_count(); ++k) {
        const unsigned c = keys[k].x, i = keys[k].y;
        // Pairs with a bad channel or index are passed over and the rest still count.
        if (!valid_channel(c) || i >= m_curves[c]->get_key_count()) continue;
        set_key_mouse_over_color(c, m_curves[c]->get_key_id(i), true, false);
        // A hidden channel is switched on so that its selected key can be seen.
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
        // Channels past the end of the list keep their present setting, but still count for the
        // toggle that stands for all of them.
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
        // Zeroed first, since the walk below reaches just the states whose keys are still in the
        // curve.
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
    // Leaves early so that the text is not built when it would not be logged.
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
            // An entry such as 1:3(0/17) reads as channel 1, key index 3, position 0 in the state
            // list and key id 17.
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
    // False tells the caller that no link was made and that it has to raise its own event.
    if (!get_link_mode() || source < 0 || !valid_channel(unsigned(source))) return false;
    bool result = false;
    // Each call during a drag copies the source afresh. A final call copies just when no list was
    // left by an earlier one, as with a change of interpolation type.
    if (!final || m_linked.get_count() == 0) {
        // The first call of a link gathers the selection on the source channel by key index: with
        // key 2 selected in channels 0 and 1 and source 0, key 2 of channel 0 remains. Indices the
        // source does not have are dropped.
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
            // The source is listed as linked to itself but does not set result. If no other
            // channel is shown, the call fails and the list is emptied again.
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
        // Noted before the event, so that a handler which changes the selection has no effect on
        // what is selected afterwards.
        CoreVector<RUzuzVec2<unsigned>> noted;
        get_selected_keys(noted);
        raise_event("EVT_ID_CURVE_KEY_LINKED");
        // The selection now moves to channel 0, again by key index, whichever channel was the
        // source.
        clear_all_selections(-1, true);
        // The first channel may have fewer keys (it was hidden, so not linked).
        for (unsigned k = 0; k < noted.get_count() && !m_curves.empty(); ++k) {
            if (noted[k].y < m_curves[0]->get_key_count()) {
                set_key_mouse_over_color(0, m_curves[0]->get_key_id(noted[k].y), true, false);
            }
        }
        fill_ui_values();
        // Emptied after the event, so that handlers can still read the list, and so that the next
        // link starts with a new one.
        m_linked.set_count(0);
    }
    // The link events replace those of the plain edit; with the flag down, value_field_commit
    // returns at once.
    m_edit_in_progress = false;
    return true;
}

// ---- Fields ---------------------------------------------------------------------------------------------------------

void GuiCurve::tune_edit_fields(bool absolute)
{
    // In absolute mode the fields show and set the position itself, otherwise an amount added to
    // each selected key.
    m_input_field->set_tooltip(absolute ? "Absolute Input value" : "Delta Input value");
    m_output_field->set_tooltip(absolute ? "Absolute Output value" : "Delta Output value");
    m_input_field->set_label(absolute ? "Input" : "Input (m)");
    m_output_field->set_label(absolute ? "Output" : "Output (m)");
}

void GuiCurve::fill_ui_values()
{
    // Does nothing as long as the fields have not been made.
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
    // Muted while they are filled, so that the values set here are not taken for edits by the
    // user. The unmuting at the end has to be reached on every path, so there must be no return in
    // between.
    m_input_field->set_mute(true);
    m_output_field->set_mute(true);
    m_interpolation_list->set_mute(true);
    if (sel.size() < 2) {
        // The flag matters for two or more keys; a single key is treated as absolute anyway.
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
        // The key type serves as the item index, so the list has to hold its items in the order of
        // FCurveKey::KeyType.
        m_interpolation_list->set_selected_item_by_index(int(k.get_type()));
        m_input_field->enable();
        m_output_field->enable();
        m_interpolation_list->enable();
    } else {
        bool shared = true;
        // True when the selected keys all have the same index, one per channel at most. Two keys
        // of one channel have different indices and make it false.
        for (const Sel& s : sel) shared = shared && s.index == sel[0].index;
        const FCurveKey& first = m_curves[sel[0].channel]->get_key(sel[0].index);
        const double t0 = first.get_x(), v0 = first.get_value();
        if (get_link_mode()) {
            // In link mode the same index is enough, without comparing positions.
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
        // In delta mode the fields start from 0, which means no change.
        m_input_field->set_value(m_same_position ? t0 : 0.0);
        m_output_field->set_value(m_same_position ? v0 : 0.0);
        bool same_type = true;
        const int type0 = int(first.get_type());
        for (const Sel& s : sel) same_type = same_type && int(m_curves[s.channel]->get_key(s.index).get_type()) == type0;
        // Selected keys of different types show item 0, the same as an empty selection does.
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
    // Settled once before the loop, because the setters below end in fill_ui_values, which can
    // change m_same_position between two keys.
    const bool absolute = m_keys_selected_count == 1 || m_same_position;
    int source = -1;
    bool done = false;
    for (size_t c = 0; c < m_curves.size() && !done; ++c) {
        // The ids are copied out first, since moving a key in time can change the indices within
        // the curve.
        const std::vector<FCurveKeyId> ids = selected_ids_of(*m_curves[c], m_selected_ids[c]);
        for (const FCurveKeyId& id : ids) {
            // A delta is added to the saved value, not to the present one, so repeated events do
            // not add up: with 0.2 saved, field values of 0.1 and then 0.15 give 0.3 and then
            // 0.35.
            double v = absolute ? w : (time ? get_key_prev_time(unsigned(c), id) : get_key_prev_value(unsigned(c), id)) + w;
            double dummy = 0.0;
            if (time) clip_time(v);
            else clip_time_and_value(dummy, v);
            if (time) set_key_time(unsigned(c), id, v);
            else set_key_value(unsigned(c), id, v);
            if (absolute) {
                // The clipped value is shown in the field and used for the keys that follow, so
                // the group stays together. The field is muted so that this does not start another
                // edit.
                w = v;
                field.set_mute(true);
                field.set_value(w);
                field.set_mute(false);
            }
            m_edit_in_progress = true;
            m_changed.add(GuiCurveEventInfo(unsigned(c), id));
            // The first channel with a selected key becomes the source of a link.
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
    // link_curves has raised its own event when it returned true. An empty selection without an
    // earlier edit raises none.
    if (m_edit_in_progress && !linked) {
        if (final) {
            raise_event(time ? "EVT_ID_CURVE_KEY_POSITION_CHANGED" : "EVT_ID_CURVE_KEY_VALUE_CHANGED");
            // Emptied after the event, so that handlers can read the changed keys and
            // value_field_commit does not report them a second time.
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
    // Keys still listed here were announced as changing but not yet as changed.
    if (m_changed.get_count() != 0) {
        raise_event(time ? "EVT_ID_CURVE_KEY_POSITION_CHANGED" : "EVT_ID_CURVE_KEY_VALUE_CHANGED");
        m_changed.set_count(0);
    }
    // Has to come before fill_ui_values, which compares the positions anew just when no edit is in
    // progress.
    m_edit_in_progress = false;
    fill_ui_values();
    // The new positions become the base for the next delta edit.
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
    // A change of type has no in-between stage, so the link is final at once, and its event takes
    // the place of the one below.
    if (source >= 0 && link_curves(source, true)) {
        redraw();
        return;
    }
    // Raised with an empty list when no key is selected.
    raise_event("EVT_ID_CURVE_KEY_TYPE_CHANGED");
    m_type_changed.set_count(0);
    redraw();
}

void GuiCurve::on_show_channel_button(GuiWidget& button, const CoreString&, void*)
{
    if (&button == m_all_toggle) {
        // The common toggle sets all channels; a single channel's toggle instead works out the
        // common one, which is on when no channel is off.
        for (GuiCurveCheckButton* t : m_channel_toggles) t->set_value(m_all_toggle->get_value());
    } else {
        bool all = true;
        for (const GuiCurveCheckButton* t : m_channel_toggles) all = all && t->get_value();
        m_all_toggle->set_value(all);
    }
    channel_display_changed();
    clear_all_selections(-1, true);
    fill_ui_values();
    // The draw order depends on which channels are shown and hold selected keys, so it is made
    // after both have changed.
    refresh_draw_order();
    redraw();
}

void GuiCurve::on_button(GuiWidget& button, const CoreString&, void*)
{
    if (&button == m_fit_button) fit_zoom();
    else if (&button == m_reset_button) reset_zoom();
}
