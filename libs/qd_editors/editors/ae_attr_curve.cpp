/*
 * Connects a curve widget to the curves of its row's attributes and keeps the widget's view
 * settings as UI data on the reference attribute. Loading runs through init_from_attrs(); in the
 * other direction, the event handlers turn the widget's edits into live writes or commands. A live
 * edit first aligns the attributes and saves the drag start, and its finishing event restores that
 * start before one command carries the result. Finished edits end in post_commit(), and
 * m_synchronized records whether the row's attributes still await alignment.
 */
#include "qd_editors/editors/ae_attr_curve.h"

#include <algorithm>
#include <unordered_set>

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_editors/editors/ae_curve_support.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_of/of_attr.h"

CORE_IMPLEMENT_CLASS(AEAttrCurve, GuiCurve)

namespace {

const OfAttr* reference_attr(const AEAttrField& row) { return row.get_attr(); }

// The attributes holding at least that many values: a command naming a
// value another attribute lacks would be refused for every attribute.
CoreVector<CoreString> paths_of(const CoreVector<OfAttr*>& attrs, const unsigned int& needed = 0)
{
    // With needed at 3, an attribute of two values is left out and one of four is kept. The
    // default of 0 lets every attribute through.
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < attrs.get_count(); ++i)
        if (attrs[i]->get_value_count(false) >= needed) paths.add(attrs[i]->get_full_name());
    return paths;
}

using ae_curve_support::key;
using ae_curve_support::read_number;
using ae_curve_support::read_uint;
using ae_curve_support::nested;

}  // namespace

Gui::ColorDepth AEAttrCurve::get_depth_for_value_count(const unsigned int& count)
{
    // No value, one value or more than four values all give the single-channel depth.
    switch (count) {
    case 2: return Gui::COLOR_DEPTH_LA;
    case 3: return Gui::COLOR_DEPTH_RGB;
    case 4: return Gui::COLOR_DEPTH_RGBA;
    default: return Gui::COLOR_DEPTH_L;
    }
}

namespace {

// Used in the constructor's initializer list, before the widget exists, so it relies on the row
// alone. A missing attribute counts as zero values.
Gui::ColorDepth depth_of(const AEAttrField& row)
{
    const OfAttr* attr = reference_attr(row);
    return AEAttrCurve::get_depth_for_value_count(attr ? attr->get_serialized_value_count() : 0);
}

}  // namespace

AEAttrCurve::AEAttrCurve(GuiWidget& parent, const int& x, const int& y, const int& height, AEAttrField& row,
                         const int& value_index)
    : GuiCurve(parent, x, y, 100, height, depth_of(row)), AEAttrEdit(row, value_index)
{
    init_from_attrs();
    // With one modifiable attribute or none there is nothing to align. With more, the first live
    // edit does it through synchronize_attrs().
    m_synchronized = row.get_modifiable_attrs().get_count() <= 1;
    // The last argument comes back to the handlers as data, and they cast it to reach this editor;
    // it has to stay this.
    connect(*this, "EVT_ID_CURVE_KEY_ADDED", &AEAttrCurve::on_key_added, this);
    connect(*this, "EVT_ID_CURVE_KEY_REMOVED", &AEAttrCurve::on_key_removed, this);
    // Six events share one handler, which tells live from finished edits by the event's name, so a
    // name added here must also be added to the tests there.
    for (const char* name : {"EVT_ID_CURVE_KEY_CHANGING", "EVT_ID_CURVE_KEY_CHANGED", "EVT_ID_CURVE_KEY_VALUE_CHANGING",
                             "EVT_ID_CURVE_KEY_VALUE_CHANGED", "EVT_ID_CURVE_KEY_POSITION_CHANGING",
                             "EVT_ID_CURVE_KEY_POSITION_CHANGED"})
        connect(*this, name, &AEAttrCurve::on_xy_change, this);
    connect(*this, "EVT_ID_CURVE_KEY_TYPE_CHANGED", &AEAttrCurve::on_type_change, this);
    connect(*this, "EVT_ID_CURVE_KEY_LINKING", &AEAttrCurve::on_link, this);
    connect(*this, "EVT_ID_CURVE_KEY_LINKED", &AEAttrCurve::on_link, this);
}

AEAttrCurve::~AEAttrCurve() = default;

CoreString AEAttrCurve::get_panel_class_name() const { return ae_curve_support::get_panel_class_name(*this); }

void AEAttrCurve::synchronize_from_attrs()
{
    init_from_attrs();
    redraw();
}

// Loads the curves first, then the view settings kept under the panel's name. Without a panel name
// the curves are still shown. Each setting stands alone: a missing entry leaves that part of the
// widget as it is, and so does a box or link mode that does not parse.
void AEAttrCurve::init_from_attrs()
{
    OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const unsigned int n = attr->get_value_count(false);
    CoreArray<const FCurve*> curves(n);
    // An entry may be null for a value that has no curve; it keeps its place so that index and
    // channel stay aligned.
    for (unsigned int i = 0; i < n; ++i) curves[i] = attr->get_curve(i, OfAttr::VALUE_PAGE_LIVE);
    GuiCurve::set_curves(curves);

    const CoreString panel = get_panel_class_name();
    if (panel.is_empty()) return;
    const unsigned int channels = unsigned(get_channel_count());
    // The base operations: loading writes nothing back.
    if (const CoreString* text = attr->get_ui_data(key(panel, "_Bbox"))) {
        // The order is min x, min y, max x, max y: "0 0 10 1" gives a box from (0, 0) to (10, 1),
        // while "5 0 5 1" has no width and is ignored.
        const CoreVector<CoreString> words = text->split(" ");
        double v[4];
        bool ok = words.get_count() == 4;
        for (unsigned int i = 0; ok && i < 4; ++i) ok = read_number(words[i], v[i]);
        // A degenerate area would divide by zero in zoom and grid.
        if (ok && v[0] < v[2] && v[1] < v[3])
            GuiCurve::set_visible_bbox(RUzuzBbox2<double>(RUzuzVec2<double>(v[0], v[1]), RUzuzVec2<double>(v[2], v[3])));
    }
    if (const CoreString* text = attr->get_ui_data(key(panel, "_Selection"))) {
        const CoreVector<CoreString> words = text->split(" ");
        CoreVector<RUzuzVec2<unsigned>> keys;
        for (unsigned int i = 0; i < words.get_count(); ++i) {
            const CoreVector<CoreString> parts = words[i].split(":", true);
            unsigned int channel = 0, index = 0;
            // A malformed word is skipped without losing the others: with three channels, "0:3 2:1
            // x:1 5:0" selects key 3 of channel 0 and key 1 of channel 2.
            if (parts.get_count() != 2 || !read_uint(parts[0], channel) || !read_uint(parts[1], index)) continue;
            if (channel >= channels) continue;
            keys.add(RUzuzVec2<unsigned>(channel, index));
        }
        set_selected_keys(keys);
    }
    if (const CoreString* text = attr->get_ui_data(key(panel, "_Channels"))) {
        const CoreVector<CoreString> words = text->split(" ", true);
        // Channels past a short list keep their state; a long list is cut.
        CoreVector<bool> shown;
        get_selected_channels(shown);
        // Any word other than "no" shows the channel. With three channels, "yes no" hides the
        // second and leaves the third alone.
        for (unsigned int i = 0; i < words.get_count() && i < shown.get_count(); ++i) shown[i] = words[i] != "no";
        set_selected_channels(shown);
    }
    if (const CoreString* text = attr->get_ui_data(key(panel, "_LinkMode"))) {
        if (*text == "yes") set_link_mode(true);
        else if (*text == "no") set_link_mode(false);
    }
}

// Applies the box through the base class, then stores it. Without an attribute or a panel name the
// view still changes but is not remembered.
void AEAttrCurve::set_visible_bbox(const RUzuzBbox2<double>& box)
{
    GuiCurve::set_visible_bbox(box);
    OfAttr* attr = m_attr_field->get_attr();
    const CoreString panel = attr ? get_panel_class_name() : CoreString();
    if (panel.is_empty()) return;
    // Read back from the widget, so the text holds the box in effect rather than the one asked
    // for. The order of the numbers must match what init_from_attrs() parses.
    const RUzuzBbox2<double>& b = get_visible_bbox();
    CoreString text;
    text += b.min.x;
    text += ' ';
    text += b.min.y;
    text += ' ';
    text += b.max.x;
    text += ' ';
    text += b.max.y;
    attr->set_ui_data(key(panel, "_Bbox"), text);
}

void AEAttrCurve::selection_changed()
{
    OfAttr* attr = m_attr_field->get_attr();
    const CoreString panel = attr ? get_panel_class_name() : CoreString();
    if (panel.is_empty()) return;
    CoreVector<RUzuzVec2<unsigned>> keys;
    get_selected_keys(keys);
    const CoreString name = key(panel, "_Selection");
    // An empty selection removes the entry instead of storing an empty text.
    if (keys.is_empty()) {
        attr->clear_ui_data(name);
        return;
    }
    // Pairs of channel and key, such as "0:3 2:1", in the form init_from_attrs() splits on blanks
    // and colons.
    CoreString text;
    for (unsigned int i = 0; i < keys.get_count(); ++i) {
        if (i) text += ' ';
        text += keys[i].x;
        text += ':';
        text += keys[i].y;
    }
    attr->set_ui_data(name, text);
}

// Stores the channel visibility and the link mode together, so a change of either rewrites both
// entries. Three channels with the middle one hidden give "yes no yes".
void AEAttrCurve::channel_display_changed()
{
    OfAttr* attr = m_attr_field->get_attr();
    const CoreString panel = attr ? get_panel_class_name() : CoreString();
    if (panel.is_empty()) return;
    CoreVector<bool> shown;
    get_selected_channels(shown);
    CoreString text;
    for (unsigned int i = 0; i < shown.get_count(); ++i) {
        if (i) text += ' ';
        text += shown[i] ? "yes" : "no";
    }
    attr->set_ui_data(key(panel, "_Channels"), text);
    attr->set_ui_data(key(panel, "_LinkMode"), CoreString(get_link_mode() ? "yes" : "no"));
}

// Gives the row's modifiable attributes the same curves before a live edit, because the edit then
// addresses keys by id on each of them. It does its work once; later calls return at the flag.
void AEAttrCurve::synchronize_attrs()
{
    if (m_synchronized) return;
    AEAttrField& row = *m_attr_field;
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    if (attrs.get_count() >= 2) {
        // The last modifiable attribute is the model, and the inner loop stops before it so that
        // it is not copied onto itself. A model of three values gives an attribute of one value
        // only its first curve.
        const OfAttr& model = *attrs[attrs.get_count() - 1];
        const unsigned int n = model.get_value_count(false);
        for (unsigned int v = 0; v < n; ++v) {
            // A value without a curve has nothing to copy.
            const FCurve* curve = model.get_curve(v, OfAttr::VALUE_PAGE_LIVE);
            if (!curve) continue;
            for (unsigned int a = 0; a + 1 < attrs.get_count(); ++a)
                if (v < attrs[a]->get_value_count(false)) attrs[a]->change_curve(*curve, v, &row);
        }
    }
    m_synchronized = true;
    row.update_is_value_mixed();
    row.update_label();
}

// Called on each live event after the attributes are aligned and before that event writes, so the
// first state saved already has the aligned curves.
void AEAttrCurve::save_drag_start() { m_drag_start.save(m_attr_field->get_modifiable_attrs()); }

void AEAttrCurve::restore_drag_start() { m_drag_start.restore(m_attr_field->get_modifiable_attrs(), *m_attr_field); }

// Closes a finished edit. The row's mixed state and label are refreshed only while the flag is
// still down; once it is up, this returns at once.
void AEAttrCurve::post_commit()
{
    if (m_synchronized) return;
    m_synchronized = true;
    m_attr_field->update_is_value_mixed();
    m_attr_field->update_label();
}

void AEAttrCurve::on_key_added(GuiCurve&, const CoreString&, void* data)
{
    AEAttrCurve& self = *static_cast<AEAttrCurve*>(data);
    AEAttrField& row = *self.m_attr_field;
    const OfAttr* attr = row.get_attr();
    if (!attr) return;
    const unsigned int n = attr->get_value_count(false);
    // One list per value, empty where no key was added, because the position in the outer list
    // names the channel: with three values and one key added to channel 1, the lists hold 0, 1 and
    // 0 entries.
    CoreArray<CoreVector<int>> types(n);
    CoreArray<CoreVector<double>> times(n), values(n);
    const CoreVector<GuiCurveEventInfo>& added = self.get_current_key_added();
    for (unsigned int i = 0; i < added.get_count(); ++i) {
        const unsigned int c = added[i].channel;
        // A channel the attribute has no value for.
        if (c >= n) continue;
        types[c].add(self.get_key_type(c, added[i].key));
        times[c].add(self.get_key_time(c, added[i].key));
        values[c].add(self.get_key_value(c, added[i].key));
    }
    // Since the lists cover all n values, attributes with fewer than n are left out of the
    // command.
    row.get_application().get_builtin_commands().add_curve_value(paths_of(row.get_modifiable_attrs(), n), nested(types),
                                                                  nested(times), nested(values), &row);
    self.post_commit();
}

void AEAttrCurve::on_key_removed(GuiCurve&, const CoreString&, void* data)
{
    AEAttrCurve& self = *static_cast<AEAttrCurve*>(data);
    AEAttrField& row = *self.m_attr_field;
    const OfAttr* attr = row.get_attr();
    if (!attr) return;
    // One list per channel that is a value of the attribute.
    const unsigned int n = std::min(unsigned(self.get_channel_count()), attr->get_value_count(false));
    CoreArray<CoreVector<unsigned int>> ids(n);
    const CoreVector<GuiCurveEventInfo>& removed = self.get_current_key_removed();
    for (unsigned int i = 0; i < removed.get_count(); ++i)
        if (removed[i].channel < n) ids[removed[i].channel].add(removed[i].key.get_value());
    row.get_application().get_builtin_commands().remove_curve_value(paths_of(row.get_modifiable_attrs(), n), nested(ids),
                                                                     &row);
    self.post_commit();
}

void AEAttrCurve::on_type_change(GuiCurve&, const CoreString&, void* data)
{
    AEAttrCurve& self = *static_cast<AEAttrCurve*>(data);
    AEAttrField& row = *self.m_attr_field;
    const OfAttr* attr = row.get_attr();
    if (!attr) return;
    const unsigned int n = attr->get_value_count(false);
    // A flat list of channel, key id and type: key 7 of channel 2 set to type 3 adds 2, 7, 3.
    CoreVector<unsigned int> triples;
    unsigned int needed = 0;
    const CoreVector<GuiCurveEventInfo>& changed = self.get_current_key_type_changed();
    for (unsigned int i = 0; i < changed.get_count(); ++i) {
        const unsigned int c = changed[i].channel;
        if (c >= n) continue;
        // Tracks the highest channel used plus one. Keys on channels 0 and 2 give 3, so attributes
        // with fewer than three values get no command, while an edit on channel 0 alone still
        // reaches those with one value.
        needed = std::max(needed, c + 1);
        triples.add(c);
        triples.add(changed[i].key.get_value());
        triples.add(unsigned(self.get_key_type(c, changed[i].key)));
    }
    row.get_application().get_builtin_commands().set_curve_key_type(paths_of(row.get_modifiable_attrs(), needed), triples,
                                                                     &row);
    self.post_commit();
}

// Handles moves of keys in time, in value or in both. A live event writes straight to the
// attributes so that the views can follow the drag; a finished one puts the start back and issues
// a single command with the final positions.
void AEAttrCurve::on_xy_change(GuiCurve&, const CoreString& event, void* data)
{
    AEAttrCurve& self = *static_cast<AEAttrCurve*>(data);
    AEAttrField& row = *self.m_attr_field;
    const bool live = event == "EVT_ID_CURVE_KEY_VALUE_CHANGING" || event == "EVT_ID_CURVE_KEY_POSITION_CHANGING" ||
                      event == "EVT_ID_CURVE_KEY_CHANGING";
    const bool finished = event == "EVT_ID_CURVE_KEY_VALUE_CHANGED" || event == "EVT_ID_CURVE_KEY_POSITION_CHANGED" ||
                          event == "EVT_ID_CURVE_KEY_CHANGED";
    if (!live && !finished) return;
    const CoreVector<GuiCurveEventInfo>& keys = self.get_current_key_change();
    if (live) {
        // The order matters: align the curves, save them, then write. Saving after the writes
        // would record a curve that has already moved.
        self.synchronize_attrs();
        self.save_drag_start();
        const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
        for (unsigned int i = 0; i < keys.get_count(); ++i) {
            const unsigned int c = keys[i].channel;
            const double time = self.get_key_time(c, keys[i].key);
            const double value = self.get_key_value(c, keys[i].key);
            for (unsigned int a = 0; a < attrs.get_count(); ++a) {
                // A value beyond this attribute's own values (or without a curve) is not there to move.
                if (c >= attrs[a]->get_value_count(false) || !attrs[a]->get_curve(c, OfAttr::VALUE_PAGE_LIVE)) continue;
                // Time and value are both written whichever of them moved, so one path serves the
                // three kinds of live event.
                attrs[a]->change_curve_key_x(time, keys[i].key, c, &row);
                attrs[a]->change_curve_key_y(value, keys[i].key, c, &row);
            }
        }
        self.get_application().check_for_events();
        return;
    }
    const OfAttr* attr = row.get_attr();
    const unsigned int n = attr ? attr->get_value_count(false) : 0;
    // Four numbers per key: channel, key id, time and value. Key 7 of channel 1 at time 0.5 and
    // value 2 adds 1, 7, 0.5, 2.
    CoreVector<double> numbers;
    unsigned int needed = 0;
    for (unsigned int i = 0; i < keys.get_count(); ++i) {
        const unsigned int c = keys[i].channel;
        if (c >= n) continue;
        needed = std::max(needed, c + 1);
        numbers.add(double(c));
        numbers.add(double(keys[i].key.get_value()));
        numbers.add(self.get_key_time(c, keys[i].key));
        numbers.add(self.get_key_value(c, keys[i].key));
    }
    // Must come after the loop above, which reads the final positions from the widget, and before
    // the command, which then starts from the curves as they were before the drag.
    self.restore_drag_start();
    row.get_application().get_builtin_commands().move_curve_value(paths_of(row.get_modifiable_attrs(), needed), numbers,
                                                                   &row);
    self.post_commit();
}

// Copies whole curves between channels. While linking, each target receives its source's curve
// directly on the attributes; once linked, the saved start is restored and one command sets the
// curves. No pairs or no attribute means nothing to do.
void AEAttrCurve::on_link(GuiCurve&, const CoreString& event, void* data)
{
    AEAttrCurve& self = *static_cast<AEAttrCurve*>(data);
    AEAttrField& row = *self.m_attr_field;
    const CoreVector<GuiCurveLinkedEventInfo>& pairs = self.get_current_curve_cloned();
    const OfAttr* attr = row.get_attr();
    if (pairs.is_empty() || !attr) return;
    const unsigned int n = attr->get_value_count(false);
    if (event == "EVT_ID_CURVE_KEY_LINKING") {
        self.synchronize_attrs();
        self.save_drag_start();
        const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
        for (unsigned int p = 0; p < pairs.get_count(); ++p) {
            const FCurve* curve = self.get_curve(pairs[p].source);
            if (!curve) continue;
            // A target that an attribute has no value for is skipped on that attribute only; the
            // others still receive the curve.
            for (unsigned int a = 0; a < attrs.get_count(); ++a)
                if (pairs[p].target < attrs[a]->get_value_count(false))
                    attrs[a]->change_curve(*curve, pairs[p].target, &row);
        }
        self.get_application().check_for_events();
        return;
    }
    if (event != "EVT_ID_CURVE_KEY_LINKED") return;
    CoreArray<CoreVector<int>> types(n);
    CoreArray<CoreVector<double>> times(n), values(n);
    // The lists have n entries, but only channels the widget also has are filled; the rest stay
    // empty.
    const unsigned int channels = std::min(unsigned(self.get_channel_count()), n);
    for (unsigned int t = 0; t < channels; ++t) {
        // A channel that is no pair's target describes its own curve, so the command covers linked
        // and untouched channels alike. With one pair from 0 to 2 on three channels, the sources
        // are 0, 1 and 0. If several pairs name the same target, the first one wins.
        unsigned int source = t;
        for (unsigned int p = 0; p < pairs.get_count(); ++p)
            if (pairs[p].target == t) {
                source = pairs[p].source;
                break;
            }
        const FCurve* curve = self.get_curve(source);
        if (!curve) continue;
        // Each key once: an id met again reads back the first key's data,
        // and listing it twice would add a key the source does not have.
        std::unordered_set<unsigned int> listed;
        for (unsigned int k = 0; k < curve->get_key_count(); ++k) {
            const FCurveKeyId id = curve->get_key_id(k);
            if (!listed.insert(id.get_value()).second) continue;
            // Keys are read from the source channel but listed under the target, which is how the
            // link ends up in the command.
            types[t].add(self.get_key_type(source, id));
            times[t].add(self.get_key_time(source, id));
            values[t].add(self.get_key_value(source, id));
        }
    }
    // The lists are complete by now, so undoing the live copies cannot change what the command
    // carries.
    self.restore_drag_start();
    row.get_application().get_builtin_commands().set_curve(paths_of(row.get_modifiable_attrs(), n), nested(types),
                                                           nested(times), nested(values), &row);
    self.post_commit();
}
