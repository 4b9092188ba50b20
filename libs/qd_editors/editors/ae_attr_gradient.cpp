/*
 * Turns the key events of a gradient widget into commands on the curves of a colour-ramp
 * attribute, and fills the widget from those curves. The static handlers receive the editor
 * through their data pointer; CHANGING events write the target curves directly, CHANGED events and
 * added, removed or retyped keys send a built-in command. A live step first aligns the row's other
 * attributes, then takes the snapshot, then writes, and the commit puts the snapshot back before
 * its command. m_synchronized records that alignment is done or not needed, while m_value_live
 * marks a colour written live but not yet sent as a command.
 */
#include "qd_editors/editors/ae_attr_gradient.h"

#include <algorithm>

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/editors/ae_curve_support.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/fields/gui_horizontal_color_field.h"
#include "qd_of/of_attr.h"

CORE_IMPLEMENT_CLASS(AEAttrGradient, GuiGradient)

using ae_curve_support::key;
using ae_curve_support::nested;
using ae_curve_support::read_number;
using ae_curve_support::read_uint;

// Counts outside 2 to 4 fall back to one luminance channel, so 0, 1 and 5 all give COLOR_DEPTH_L.
Gui::ColorDepth AEAttrGradient::get_depth_for_value_count(const unsigned int& count)
{
    switch (count) {
    case 2: return Gui::COLOR_DEPTH_LA;
    case 3: return Gui::COLOR_DEPTH_RGB;
    case 4: return Gui::COLOR_DEPTH_RGBA;
    default: return Gui::COLOR_DEPTH_L;
    }
}

namespace {

// Takes the row as a parameter because the constructor calls it while building the GuiGradient
// base, before the AEAttrEdit base exists. Without an attribute the count is 0, which gives
// COLOR_DEPTH_L.
Gui::ColorDepth depth_of(const AEAttrField& row)
{
    const OfAttr* attr = row.get_attr();
    return AEAttrGradient::get_depth_for_value_count(attr ? attr->get_value_count(false) : 0);
}

}  // namespace

AEAttrGradient::AEAttrGradient(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index)
    : GuiGradient(parent, x, y, 100, 100, depth_of(row)), AEAttrEdit(row, value_index)
{
    init_from_attrs();
    // With at most one modifiable attribute there is nothing to align. With two or more this
    // starts false, and the first live write or commit sets it.
    m_synchronized = row.get_modifiable_attrs().get_count() <= 1;
    // The CHANGING and CHANGED variants share one handler, which tells them apart by the event
    // name.
    connect(*this, "EVT_ID_GRADIENT_KEY_ADDED", &AEAttrGradient::on_key_added, this);
    connect(*this, "EVT_ID_GRADIENT_KEY_REMOVED", &AEAttrGradient::on_key_removed, this);
    connect(*this, "EVT_ID_GRADIENT_KEY_VALUE_CHANGING", &AEAttrGradient::on_y_change, this);
    connect(*this, "EVT_ID_GRADIENT_KEY_VALUE_CHANGED", &AEAttrGradient::on_y_change, this);
    connect(*this, "EVT_ID_GRADIENT_KEY_POSITION_CHANGING", &AEAttrGradient::on_x_change, this);
    connect(*this, "EVT_ID_GRADIENT_KEY_POSITION_CHANGED", &AEAttrGradient::on_x_change, this);
    connect(*this, "EVT_ID_GRADIENT_KEY_TYPE_CHANGED", &AEAttrGradient::on_type_change, this);
    // After the widget's own handlers, connected when it was made.
    for (const char* name : {"EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED", "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CANCELLED"})
        connect(get_color_field(), name, &AEAttrGradient::on_color_field_end, this);
}

AEAttrGradient::~AEAttrGradient() = default;

CoreString AEAttrGradient::get_color_dialog_title() const
{
    const OfAttr* attr = m_attr_field->get_attr();
    return attr ? attr->get_full_name() : CoreString();
}

void AEAttrGradient::synchronize_from_attrs()
{
    init_from_attrs();
    redraw();
}

// Loads curves first, then the visible range, then the selection, since the stored selection
// refers to keys of the curves just set. Without an attribute the widget stays as it was.
void AEAttrGradient::init_from_attrs()
{
    OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const unsigned int n = attr->get_value_count(false);
    CoreArray<const FCurve*> curves(n);
    // A stored selection names keys by index: only meaningful when every
    // channel holds the same number of keys.
    bool consistent = true;
    bool seen = false;
    unsigned int key_count = 0;
    for (unsigned int i = 0; i < n; ++i) {
        curves[i] = attr->get_curve(i, OfAttr::VALUE_PAGE_LIVE);
        if (curves[i]) {
            // The first curve found sets the reference count. With counts 3, 3, 2 the third
            // channel clears the flag and the stored selection is not applied.
            if (!seen) seen = true, key_count = curves[i]->get_key_count();
            else if (curves[i]->get_key_count() != key_count) consistent = false;
        } else if (seen && key_count != 0) {
            consistent = false;
        }
    }
    GuiGradient::set_curves(curves, get_depth_for_value_count(n));

    const CoreString panel = ae_curve_support::get_panel_class_name(*this);
    // The stored entries are keyed by the panel class name, so without one there is nothing to
    // look up.
    if (panel.is_empty()) return;
    // The base operations: loading writes nothing back.
    if (const CoreString* text = attr->get_ui_data(key(panel, "_Bbox"))) {
        // Expects two numbers separated by a space, as set_visible_bbox writes them: "0 1" is
        // applied, while "1 1" or a single word leaves the current range alone.
        const CoreVector<CoreString> words = text->split(" ");
        double lo = 0.0, hi = 0.0;
        // A degenerate range would divide by zero in zoom and grid.
        if (words.get_count() == 2 && read_number(words[0], lo) && read_number(words[1], hi) && lo < hi)
            GuiGradient::set_visible_bbox(lo, hi);
    }
    if (!consistent) return;
    if (const CoreString* text = attr->get_ui_data(key(panel, "_Selection"))) {
        const CoreVector<CoreString> words = text->split(" ");
        CoreVector<unsigned> indices;
        unsigned int index = 0;
        // A word that read_uint refuses is skipped and the remaining ones still count.
        for (unsigned int i = 0; i < words.get_count(); ++i)
            if (read_uint(words[i], index)) indices.add(index);
        set_selected_keys(indices);
    }
}

// Stores the limits read back from the widget rather than the arguments, so the saved text matches
// the range the base class settled on. Loading calls the base version by name and so does not pass
// through here.
void AEAttrGradient::set_visible_bbox(const double& min, const double& max)
{
    GuiGradient::set_visible_bbox(min, max);
    OfAttr* attr = m_attr_field->get_attr();
    const CoreString panel = attr ? ae_curve_support::get_panel_class_name(*this) : CoreString();
    if (panel.is_empty()) return;
    CoreString text;
    text += get_visible_min();
    text += ' ';
    text += get_visible_max();
    attr->set_ui_data(key(panel, "_Bbox"), text);
}

// Saves the selection as indices separated by spaces, so keys 1 and 3 become "1 3", the form
// init_from_attrs splits again.
void AEAttrGradient::selection_changed()
{
    OfAttr* attr = m_attr_field->get_attr();
    const CoreString panel = attr ? ae_curve_support::get_panel_class_name(*this) : CoreString();
    if (panel.is_empty()) return;
    CoreVector<unsigned> indices;
    get_selected_keys(indices);
    const CoreString name = key(panel, "_Selection");
    // An empty selection removes the entry instead of storing empty text, so the next load finds
    // nothing to restore.
    if (indices.is_empty()) {
        attr->clear_ui_data(name);
        return;
    }
    CoreString text;
    for (unsigned int i = 0; i < indices.get_count(); ++i) {
        if (i) text += ' ';
        text += indices[i];
    }
    attr->set_ui_data(name, text);
}

// Gives one target per modifiable attribute, in the same order. Where the application names no
// other attribute to change, the attribute itself stands in, so live writes and commands address
// the same targets.
CoreVector<OfAttr*> AEAttrGradient::get_changing_attrs() const
{
    CoreVector<OfAttr*> out;
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    GuiApp& app = get_application();
    for (unsigned int i = 0; i < attrs.get_count(); ++i) {
        OfAttr* changing = app.get_changing_attr(*attrs[i]);
        out.add(changing ? changing : attrs[i]);
    }
    return out;
}

// With needed at 3, attributes of 3 and 4 values are kept and one of a single value is left out; 0
// keeps them all.
CoreVector<CoreString> AEAttrGradient::get_paths(const unsigned int& needed) const
{
    const CoreVector<OfAttr*> attrs = get_changing_attrs();
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < attrs.get_count(); ++i)
        if (attrs[i]->get_value_count(false) >= needed) paths.add(attrs[i]->get_full_name());
    return paths;
}

// Copies the curves of the last modifiable attribute onto the others before a live write, which
// addresses keys by ids taken from the displayed curves. Runs at most once until m_synchronized is
// cleared.
void AEAttrGradient::synchronize_attrs()
{
    if (m_synchronized) return;
    AEAttrField& row = *m_attr_field;
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    if (attrs.get_count() >= 2) {
        const OfAttr& model = *attrs[attrs.get_count() - 1];
        GuiApp& app = get_application();
        const unsigned int n = model.get_value_count(false);
        for (unsigned int v = 0; v < n; ++v) {
            // A value without a curve has nothing to copy.
            const FCurve* curve = model.get_curve(v, OfAttr::VALUE_PAGE_LIVE);
            if (!curve) continue;
            for (unsigned int a = 0; a + 1 < attrs.get_count(); ++a) {
                OfAttr* target = app.get_changing_attr(*attrs[a]);
                if (!target) target = attrs[a];
                // Targets may have fewer values than the model: with 3 against 1, only value 0 is
                // copied.
                if (v < target->get_value_count(false)) target->change_curve(*curve, v, &row);
            }
        }
    }
    m_synchronized = true;
    row.update_is_value_mixed();
    row.update_label();
}

// Called before each live write of a drag, not just the first, and after synchronize_attrs, so the
// aligned curves are in place when the snapshot is taken.
void AEAttrGradient::save_drag_start() { m_drag_start.save(get_changing_attrs()); }

void AEAttrGradient::restore_drag_start() { m_drag_start.restore(get_changing_attrs(), *m_attr_field); }

// Marks the row aligned after a command without copying curves, unlike synchronize_attrs. If a
// live step has already aligned the row, the mixed state and label are not refreshed again.
void AEAttrGradient::post_commit()
{
    if (m_synchronized) return;
    m_synchronized = true;
    m_attr_field->update_is_value_mixed();
    m_attr_field->update_label();
}

namespace {

// Channels that are values of the attribute: commands never name others.
unsigned int value_channels(const AEAttrGradient& self, const AEAttrField& row)
{
    // The smaller count wins: 4 channels over 3 values give 3. Without an attribute the result is
    // 0 and loops over the channels do not run.
    const OfAttr* attr = row.get_attr();
    return attr ? std::min(self.get_channel_count(), attr->get_value_count(false)) : 0;
}

}  // namespace

void AEAttrGradient::on_key_added(GuiGradient&, const CoreString&, void* data)
{
    // data is the pointer given to connect and must be cast back to this exact class: with two
    // bases, a cast from void* straight to one of them could yield a wrong address.
    AEAttrGradient& self = *static_cast<AEAttrGradient*>(data);
    AEAttrField& row = *self.m_attr_field;
    if (!row.get_attr()) return;
    const unsigned int c = value_channels(self, row);
    const CoreVector<FCurveKeyId>& added = self.get_current_key_added();
    // The tables are indexed by channel, then by key. Type and position belong to the key and
    // repeat per channel; only the value differs. One key at 0.5 on three channels gives positions
    // {0.5}, {0.5}, {0.5} and values {r}, {g}, {b}.
    CoreArray<CoreVector<int>> types(c);
    CoreArray<CoreVector<double>> positions(c), values(c);
    for (unsigned int i = 0; i < c; ++i)
        for (unsigned int j = 0; j < added.get_count(); ++j) {
            types[i].add(self.get_keys_type(added[j]));
            positions[i].add(self.get_keys_position(added[j]));
            values[i].add(self.get_key_value(added[j], int(i)));
        }
    row.get_application().get_builtin_commands().add_curve_value(self.get_paths(c), nested(types), nested(positions),
                                                                  nested(values), &row);
    self.post_commit();
}

void AEAttrGradient::on_key_removed(GuiGradient&, const CoreString&, void* data)
{
    AEAttrGradient& self = *static_cast<AEAttrGradient*>(data);
    AEAttrField& row = *self.m_attr_field;
    const OfAttr* attr = row.get_attr();
    if (!attr) return;
    // Uses the full value count, not value_channels, so the key is also removed from values the
    // widget has no channel for.
    const unsigned int n = attr->get_value_count(false);
    const CoreVector<FCurveKeyId>& removed = self.get_current_key_removed();
    CoreArray<CoreVector<unsigned int>> ids(n);
    for (unsigned int i = 0; i < n; ++i)
        for (unsigned int j = 0; j < removed.get_count(); ++j) ids[i].add(removed[j].get_value());
    row.get_application().get_builtin_commands().remove_curve_value(self.get_paths(n), nested(ids), &row);
    self.post_commit();
}

void AEAttrGradient::on_type_change(GuiGradient&, const CoreString&, void* data)
{
    AEAttrGradient& self = *static_cast<AEAttrGradient*>(data);
    AEAttrField& row = *self.m_attr_field;
    if (!row.get_attr()) return;
    const unsigned int c = value_channels(self, row);
    const CoreVector<FCurveKeyId>& changed = self.get_current_key_type_changed();
    // A flat list of channel, key id and type. Key 7 set to type 1 on two channels gives 0 7 1 1 7
    // 1.
    CoreVector<unsigned int> triples;
    for (unsigned int i = 0; i < c; ++i)
        for (unsigned int j = 0; j < changed.get_count(); ++j) {
            triples.add(i);
            triples.add(changed[j].get_value());
            triples.add(unsigned(self.get_keys_type(changed[j])));
        }
    // Triples name channels up to c - 1.
    row.get_application().get_builtin_commands().set_curve_key_type(self.get_paths(changed.is_empty() ? 0 : c), triples,
                                                                     &row);
    self.post_commit();
}

void AEAttrGradient::on_x_change(GuiGradient&, const CoreString& event, void* data)
{
    AEAttrGradient& self = *static_cast<AEAttrGradient*>(data);
    AEAttrField& row = *self.m_attr_field;
    const bool live = event == "EVT_ID_GRADIENT_KEY_POSITION_CHANGING";
    if (!live && event != "EVT_ID_GRADIENT_KEY_POSITION_CHANGED") return;
    const CoreVector<FCurveKeyId>& ids =
        live ? self.get_current_key_position_changing() : self.get_current_key_position_changed();
    // Positions and ids are copied out here, before restore_drag_start puts the old curves back,
    // so the command still carries the new positions.
    CoreVector<double> positions;
    CoreVector<unsigned int> id_values;
    for (unsigned int j = 0; j < ids.get_count(); ++j) {
        positions.add(self.get_keys_position(ids[j]));
        id_values.add(ids[j].get_value());
    }
    if (live) {
        // The order matters: align the other attributes, take the snapshot, then write. A snapshot
        // taken after the write would hold the dragged positions.
        self.synchronize_attrs();
        self.save_drag_start();
        const CoreVector<OfAttr*> targets = self.get_changing_attrs();
        for (unsigned int a = 0; a < targets.get_count(); ++a) targets[a]->change_curve_key_x(positions, ids, &row);
        self.redraw();
        self.get_application().check_for_events();
        return;
    }
    // Undoes the live writes so that the command starts from the curves as they were before the
    // drag.
    self.restore_drag_start();
    // A position moves the key on every value an attribute has.
    row.get_application().get_builtin_commands().set_curve_key_position(self.get_paths(0), positions, id_values, &row);
    self.post_commit();
}

void AEAttrGradient::on_y_change(GuiGradient&, const CoreString& event, void* data)
{
    AEAttrGradient& self = *static_cast<AEAttrGradient*>(data);
    AEAttrField& row = *self.m_attr_field;
    const bool live = event == "EVT_ID_GRADIENT_KEY_VALUE_CHANGING";
    if (!live && event != "EVT_ID_GRADIENT_KEY_VALUE_CHANGED") return;
    const CoreVector<FCurveKeyId>& ids =
        live ? self.get_current_key_value_changing() : self.get_current_key_value_changed();
    // The colour comes from the first listed key.
    if (ids.is_empty()) return;
    const unsigned int c = value_channels(self, row);
    CoreVector<double> values;
    // One number per channel, read from the first key and sent for all listed ids: with keys 4 and
    // 6, both receive the colour of key 4.
    for (unsigned int i = 0; i < c; ++i) values.add(self.get_key_value(ids[0], int(i)));
    if (live) {
        self.synchronize_attrs();
        self.save_drag_start();
        // Remembers the live write and a copy of its ids, so on_color_field_end can commit it if
        // no CHANGED event does.
        self.m_value_live = true;
        self.m_value_live_ids = ids;
        const CoreVector<OfAttr*> targets = self.get_changing_attrs();
        for (unsigned int a = 0; a < targets.get_count(); ++a) targets[a]->change_curve_key_y(values, ids, &row);
        self.get_application().check_for_events();
        return;
    }
    self.commit_values(values, ids);
}

void AEAttrGradient::commit_values(const CoreVector<double>& values, const CoreVector<FCurveKeyId>& ids)
{
    // Cleared before the command, so a colour field event that follows finds no pending write and
    // does not send a second one.
    m_value_live = false;
    m_value_live_ids.remove_all();
    AEAttrField& row = *m_attr_field;
    CoreVector<unsigned int> id_values;
    for (unsigned int j = 0; j < ids.get_count(); ++j) id_values.add(ids[j].get_value());
    restore_drag_start();
    // The number of values is also the minimum an attribute must hold: a colour of 3 values goes
    // only to attributes with at least 3.
    row.get_application().get_builtin_commands().set_curve_key_value(get_paths(unsigned(values.get_count())), values,
                                                                      id_values, &row);
    post_commit();
}

void AEAttrGradient::on_color_field_end(GuiHorizontalColorField&, const CoreString& event, void* data)
{
    AEAttrGradient& self = *static_cast<AEAttrGradient*>(data);
    // If the widget's own handler already reported the change, on_y_change has committed it and
    // cleared the flag, so nothing is left to do.
    if (!self.m_value_live) return;
    if (event == "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CANCELLED") {
        // The widget wrote the colour before the dialog back live: nothing to record.
        self.m_value_live = false;
        self.m_value_live_ids.remove_all();
        self.restore_drag_start();
        return;
    }
    // Must be a copy: commit_values empties m_value_live_ids before it reads its ids argument, so
    // a reference to the member would arrive there empty.
    const CoreVector<FCurveKeyId> ids = self.m_value_live_ids;
    AEAttrField& row = *self.m_attr_field;
    if (ids.is_empty() || !row.get_attr()) return;
    const unsigned int c = value_channels(self, row);
    CoreVector<double> values;
    for (unsigned int i = 0; i < c; ++i) values.add(self.get_key_value(ids[0], int(i)));
    self.commit_values(values, ids);
}
