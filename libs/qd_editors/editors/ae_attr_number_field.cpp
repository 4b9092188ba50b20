/*
 * Turns edits of one number field into writes on the attributes behind its row, and reads the
 * row's reference attribute back into the field. The callbacks for a drag, a finished edit, an
 * unchanged edit and a validation decide whether to write, then go through synchronize_to_attrs,
 * whose flag separates live writes from commits. Two flags carry state into it: m_linked_drag,
 * raised during a drag and dropped after its commit, and m_operand_refused, up for one call. A
 * commit lists its texts as entries and hands them to commit_keys when a target value is animated.
 */
#include "qd_editors/editors/ae_attr_number_field.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

CORE_IMPLEMENT_CLASS(AEAttrNumberField, GuiNumberField)

namespace {

// Shared by the constructor and resize, so that both decide on the same condition whether the
// field's left side adjoins buttons.
bool shows_left_buttons(const AEAttrField& row)
{
    return row.has_modifiers() || row.has_shading_variable_button() || row.has_expression_button();
}

CoreString number_text(const double& value)
{
    CoreString text;
    text += value;
    return text;
}

}  // namespace

AEAttrNumberField::AEAttrNumberField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row,
                                     const int& value_index)
    : GuiNumberField(parent, x, y, 1, ""), AEAttrEdit(row, value_index)
{
    // The row may have no attribute; the slider and unit setup are then skipped, and
    // synchronize_from_attrs returns without touching the field.
    const OfAttr* attr = row.get_attr();
    if (attr && attr->is_slider()) {
        double lo = 0.0, hi = 0.0;
        attr->get_numeric_ui_range(lo, hi);
        show_slider(true);
        set_slider_range(lo, hi);
        enable_slider_range(true);
    }
    if (shows_left_buttons(row)) set_roundness(GuiWidget::ROUNDNESS_RIGHT);
    if (attr && attr->get_parent_object()) {
        const OfClass& cls = attr->get_parent_object()->get_class();
        set_force_unit_base(cls.get_unit_base(attr->get_name(), true));
        set_force_unit_system(cls.get_unit_system(attr->get_name(), true));
    }
    synchronize_from_attrs();
    m_linked_drag = false;
    connect(*this, GuiNumberFieldEvents::s_menu_show, &AEAttrNumberField::on_menu_show, nullptr);
    connect(*this, GuiNumberFieldEvents::s_menu_item_selected, &AEAttrNumberField::on_menu_item_selected, nullptr);
}

void AEAttrNumberField::synchronize_from_attrs()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    // Reads this field's own value index from the reference attribute; the row's other items are
    // not looked at here.
    const double value = attr->get_double(unsigned(m_value_index), OfAttr::VALUE_PAGE_LIVE);
    // An equal value is not set again, so a refresh with nothing new leaves the field's number
    // alone.
    if (value != get_value()) set_value(value);
    set_null_value(attr->get_null_value());
    set_null_label(attr->get_null_label());
}

void AEAttrNumberField::set_read_only(const bool& read_only)
{
    // Focus is dropped while the field is still writable, and only on the way to read-only; making
    // a focused field writable keeps the focus.
    if (read_only && has_focus()) lose_focus();
    GuiNumberField::set_read_only(read_only, false);
}

void AEAttrNumberField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiNumberField::resize(x, y, w, h);
    // The mask is applied to the roundness the base resize leaves, so it has to come second. It
    // can clear bits but never adds one: a corner the layout squared stays square.
    if (shows_left_buttons(*m_attr_field)) set_roundness(GuiWidget::Roundness(int(get_roundness()) & 0xA));
}

// Runs for each step of a drag: moves the sibling fields first, then writes, because the linked
// write reads its values from those fields.
void AEAttrNumberField::on_value_changing()
{
    GuiNumberField::on_value_changing();
    const bool linked = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE) ||
                        (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT) &&
                         Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL));
    if (linked) {
        // Once raised, the flag lasts until on_value_changed. If Ctrl is let go halfway, the other
        // fields stop moving, but the later writes and the commit still cover the whole row.
        m_linked_drag = true;
        if (AEAttrEditField* field = m_attr_field->get_edit_widget()) {
            const CoreVector<AEAttrEdit*>& editors = field->get_widgets();
            for (unsigned int i = 0; i < editors.get_count(); ++i) {
                auto* other = dynamic_cast<AEAttrNumberField*>(editors[i]);
                if (!other || other == this || other->is_read_only()) continue;
                // The delta is added to the other field's own value, so differences between fields
                // survive: with 1 and 5 shown, dragging the first to 1.5 takes the second to 5.5.
                other->set_value(other->get_value_with_precision() + get_delta_value());
            }
        }
    }
    synchronize_to_attrs(false);
    // The views follow the drag; a rebuild they run may destroy this field,
    // which must outlive the event it is handling.
    GuiApp& app = get_application();
    // The application is held in a local, and no member may be used after release_deletions, since
    // the field may be gone by then.
    app.hold_deletions();
    app.check_for_events();
    app.release_deletions();
}

void AEAttrNumberField::on_value_changed()
{
    // With nothing modifiable behind the row, the base handling is skipped as well as the commit.
    if (m_attr_field->get_modifiable_attrs().is_empty()) return;
    GuiNumberField::on_value_changed();
    // The commit reads m_linked_drag to choose between one value and the whole row, so the flag is
    // cleared after it.
    synchronize_to_attrs(true);
    m_linked_drag = false;
}

void AEAttrNumberField::on_value_unchanged()
{
    // Re-entering the shown value of a mixed row unifies the items.
    if (!m_attr_field->is_value_mixed() || m_attr_field->get_modifiable_attrs().get_count() <= 1) return;
    // A product the edit refused (an operand that is no number, or an
    // overflow of the shown value) comes with an operand of 0: every item
    // keeps its value rather than becoming 0.
    m_operand_refused = int(get_expression_operator()) == '*' && get_expression_value() == 0.0;
    // While the flag is up, synchronize_to_attrs passes operator 0, which get_operator_text
    // answers with the current value: items at 2 and 5 are sent 2 and 5, not 0 and 0.
    on_value_changed();
    m_operand_refused = false;
}

void AEAttrNumberField::on_value_validate(GuiLineEdit::Validation validation)
{
    // Leaving the field does not unify a mixed row; other validations do, even when the shown
    // number was not edited.
    if (validation == GuiLineEdit::VALIDATION_FOCUS_OUT) return;
    if (!m_attr_field->is_value_mixed() || m_attr_field->get_modifiable_attrs().is_empty()) return;
    GuiNumberField::on_value_validate(validation);
    synchronize_to_attrs(true);
}

CoreString AEAttrNumberField::get_operator_text(const int& op, const double& current, const double& operand,
                                                const bool& integer)
{
    double result = current;
    switch (op) {
    case '*': result = current * operand; break;
    case '+': result = current + operand; break;
    case '-': result = current - operand; break;
    // A divisor this close to zero, 1e-08 itself included, leaves the value as it is.
    case '/': result = std::fabs(operand) <= 1e-08 ? current : current / operand; break;
    default: break;
    }
    // A result that is no number keeps the value, as the zero divide does.
    if (!std::isfinite(result)) result = current;
    if (integer) {
        // Clamping comes before rounding: 3e9 becomes 2147483647. Both limits are exact as
        // doubles, so llround cannot step outside them.
        if (result > double(INT32_MAX)) result = double(INT32_MAX);
        else if (result < double(INT32_MIN)) result = double(INT32_MIN);
        // An integer attribute takes an integer text (half away from zero, as the field rounds).
        CoreString text;
        // The integer cast picks the integer append. For example 7 / 2 gives 3.5 and the text 4,
        // and -7 / 2 gives -4.
        text += (long long)std::llround(result);
        return text;
    }
    return number_text(result);
}

// Writes the field, or the whole row after a linked drag, to the modifiable attributes. Without
// commit, or when the row issues no commands, values go straight to the value manager; otherwise
// they become command texts, with animated values sent as keys.
void AEAttrNumberField::synchronize_to_attrs(const bool& commit)
{
    AEAttrField& row = *m_attr_field;
    const OfAttr* reference = row.get_attr();
    if (!reference) return;
    // Stays set through the writes and the refresh of the mixed state and label. The one early
    // return lies above it; a new return below would leave it on.
    row.set_is_change_issuer(true);
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    const unsigned int n = attrs.get_count();
    const unsigned int count = reference->get_value_count(false);
    AEAttrEditField* field = row.get_edit_widget();
    // The first count value fields (fewer when the row shows fewer).
    CoreVector<AEAttrNumberField*> fields;
    // An editor of another type is stored as null rather than skipped, so that position i in
    // fields remains value index i.
    if (field) {
        const CoreVector<AEAttrEdit*>& editors = field->get_widgets();
        for (unsigned int i = 0; i < count && i < editors.get_count(); ++i)
            fields.add(dynamic_cast<AEAttrNumberField*>(editors[i]));
    }
    bool any_read_only = false;
    // A null entry counts as read-only. Outside a linked drag the flag stays false, as only this
    // field's value is sent.
    if (m_linked_drag)
        for (unsigned int i = 0; i < fields.get_count(); ++i) any_read_only = any_read_only || !fields[i] || fields[i]->is_read_only();
    auto writable = [&](const unsigned int& i) { return i < fields.get_count() && fields[i] && !fields[i]->is_read_only(); };
    auto value_of = [&](const unsigned int& i) { return i < fields.get_count() && fields[i] ? fields[i]->get_value() : 0.0; };
    const unsigned int index = unsigned(m_value_index);

    if (!commit || !row.is_issuing_command()) {
        // An animated value takes the drag too: the curve passes through it
        // at the current time until the release keys it.
        OfAttrValueManager& values = get_application().get_attr_value_manager();
        // Three shapes of live write: this one value by index, the whole row as one list, or, with
        // a read-only field among them, the writable values one by one.
        if (!m_linked_drag) {
            const double value = get_value();
            for (unsigned int a = 0; a < n; ++a) values.change_value(*attrs[a], value, index, &row);
        } else if (!any_read_only) {
            CoreVector<double> all;
            for (unsigned int i = 0; i < count; ++i) all.add(value_of(i));
            for (unsigned int a = 0; a < n; ++a) values.change_value(*attrs[a], all, &row);
        } else {
            for (unsigned int a = 0; a < n; ++a)
                for (unsigned int i = 0; i < count; ++i)
                    if (writable(i)) values.change_value(*attrs[a], value_of(i), i, &row);
        }
    } else {
        AppBuiltinCommands& commands = get_application().get_builtin_commands();
        CoreVector<CoreString> paths;
        for (unsigned int a = 0; a < n; ++a) {
            CoreString path = attrs[a]->get_full_name();
            // A linked drag keeps the bare path, because it sends the whole value or adds the
            // index later. Otherwise value 1 of a three-value attribute ends in "[1]", and a
            // single-value attribute has no index.
            if (!m_linked_drag && attrs[a]->get_value_count(false) > 1) {
                path += "[";
                path += index;
                path += "]";
            }
            paths.add(path);
        }
        // What each attribute's value i is given, as the texts the commands take.
        std::vector<Entry> entries;
        const int op = int(get_expression_operator());
        // A linked drag sends the numbers shown in the fields, so an operator left in the field is
        // ignored.
        const bool with_operator = !m_linked_drag && (op == '*' || op == '+' || op == '-' || op == '/');
        for (unsigned int a = 0; a < n; ++a) {
            const bool integer = attrs[a]->get_type() == OfAttr::TYPE_LONG;
            // The operand is applied per item: "*3" on items holding 2 and 5 sends 6 and 15.
            if (with_operator) {
                // Each item keeps its own base value.
                entries.push_back({a, index, get_operator_text(m_operand_refused ? 0 : op,
                                                               attrs[a]->get_double(index, OfAttr::VALUE_PAGE_LIVE),
                                                               get_expression_value(), integer)});
            } else if (!m_linked_drag) {
                entries.push_back({a, index, number_text(get_value())});
            } else {
                for (unsigned int i = 0; i < count; ++i)
                    if (!any_read_only || writable(i)) entries.push_back({a, i, number_text(value_of(i))});
            }
        }
        // One animated target is enough to send the whole commit through commit_keys, which sorts
        // the entries into keys and plain sets.
        bool any_animated = false;
        for (const Entry& e : entries) any_animated = any_animated || attrs[e.attr]->is_animated(e.index);
        if (any_animated) {
            commit_keys(entries, attrs);
        } else if (with_operator) {
            // With an operator there is one entry per attribute, made in the order of paths, so
            // texts[a] belongs to paths[a].
            CoreVector<CoreString> texts;
            for (const Entry& e : entries) texts.add(e.text);
            commands.set_value(paths, texts, &row);
        } else if (!m_linked_drag) {
            commands.set_value(paths, number_text(get_value()), &row);
        } else if (!any_read_only) {
            // Here the paths are bare and the texts are the values in index order, unlike the
            // operator case with its one text per path.
            CoreVector<CoreString> texts;
            for (unsigned int i = 0; i < count; ++i) texts.add(number_text(value_of(i)));
            commands.set_value(paths, texts, &row);
        } else {
            OfCommandManager& manager = get_application().get_command_manager();
            manager.begin_batch("SetValueWithCare");
            for (unsigned int i = 0; i < count; ++i) {
                if (!writable(i)) continue;
                CoreVector<CoreString> indexed;
                for (unsigned int p = 0; p < paths.get_count(); ++p) {
                    // The paths carry no index after a linked drag, so each gets exactly one here.
                    CoreString path = paths[p];
                    path += "[";
                    path += i;
                    path += "]";
                    indexed.add(path);
                }
                commands.set_value(indexed, number_text(value_of(i)), &row);
            }
            manager.end_batch();
        }
        // The operator is spent: a later Enter or drag sends the value.
        if (with_operator) set_value(get_value());
    }
    // Refreshed after the writes, so that the mixed state and the label reflect the new values.
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

// Splits the entries by whether their value is animated. Each entry's attr must be a valid
// position in attrs. The caller comes here only with an animated entry present, so key_paths is
// never empty, while set_paths may be.
void AEAttrNumberField::commit_keys(const std::vector<Entry>& entries, const CoreVector<OfAttr*>& attrs)
{
    // An animated value follows its curve, where a set would change
    // nothing: it gets a key at the current time (set, or added), as the
    // key button gives it. The other values are set; both are one step.
    AEAttrField& row = *m_attr_field;
    GuiApp& app = get_application();
    AppBuiltinCommands& commands = app.get_builtin_commands();
    CoreVector<CoreString> key_paths, set_paths, set_texts;
    CoreVector<double> key_values;
    for (const Entry& e : entries) {
        const OfAttr& attr = *attrs[e.attr];
        CoreString path = attr.get_full_name();
        // The path is rebuilt from the entry's own index, as the caller's paths have none after a
        // linked drag.
        if (attr.get_value_count(false) > 1) {
            path += "[";
            path += e.index;
            path += "]";
        }
        if (attr.is_animated(e.index)) {
            key_paths.add(path);
            // The key takes its number from the finished text, so operator results and integer
            // rounding apply to keys too: an integer 7 with "/2" is keyed at 4.
            key_values.add(std::strtod(e.text.get_data(), nullptr));
        } else {
            set_paths.add(path);
            set_texts.add(e.text);
        }
    }
    // Time and interpolation type are read once, so all keys of this commit share them.
    const double time = app.get_factory().get_time().get_current();
    const int type = app.get_default_key_interpolation_type();
    // With keys alone a single command does the work and no batch is opened.
    if (set_paths.is_empty()) {
        commands.set_key(key_paths, time, key_values, type, &row);
        return;
    }
    OfCommandManager& manager = app.get_command_manager();
    manager.begin_batch("SetValueWithCare");
    commands.set_value(set_paths, set_texts, &row);
    commands.set_key(key_paths, time, key_values, type, &row);
    manager.end_batch();
}

// Looks for the next field to focus among the parent's children, and asks the parent once they run
// out.
GuiWidget* AEAttrNumberField::get_focus_sibling(const bool& backwards) const
{
    GuiWidget* parent = get_parent();
    // Without a parent the focus stays on this field.
    if (!parent) return const_cast<AEAttrNumberField*>(this);
    if (get_index_in_parent() != -1 && is_tab_navigation_enabled()) {
        const CoreVector<GuiWidget*>& siblings = parent->get_children();
        const int count = int(siblings.get_count());
        const int at = get_index_in_parent();
        // Walks outward from this field without wrapping: at position 1 of 4, forwards tries 2 and
        // 3, backwards tries 0.
        for (int k = backwards ? at - 1 : at + 1; k >= 0 && k < count; k += backwards ? -1 : 1) {
            GuiWidget* w = siblings[unsigned(k)];
            if (w == this || !w->is_focus_receiver() || !w->is_visible()) continue;
            GuiWidget* grand = parent->get_parent();
            // The query has a side effect: when the siblings sit two levels below a row, the
            // chosen one is brought into view before it is returned.
            if (grand && grand->is_kindof(AEAttrField::class_info()))
                m_attr_field->get_parent_group()->get_parent_widget().ensure_visibility(*w);
            return w;
        }
    }
    // Also reached when this field has no index in its parent or tab navigation is off.
    return backwards ? parent->get_previous_focus_widget() : parent->get_next_focus_widget();
}

GuiWidget* AEAttrNumberField::get_next_focus_widget() const { return get_focus_sibling(false); }
GuiWidget* AEAttrNumberField::get_previous_focus_widget() const { return get_focus_sibling(true); }

void AEAttrNumberField::on_menu_show(GuiNumberField&, const EventObject::EventInfo& info, void*)
{
    // The event's data is cast unchecked, so this handler must stay connected to an event that
    // carries a GuiMenu.
    show_lock_menu_items(static_cast<GuiMenu*>(info.get_data()));
}

void AEAttrNumberField::on_menu_item_selected(GuiNumberField&, const EventObject::EventInfo& info, void*)
{
    // Handed over as a callable, so that a commit from the menu takes the same route as a finished
    // edit, keys included.
    const auto commit = [this] { synchronize_to_attrs(true); };
    run_chosen_lock_item(static_cast<const GuiMenu*>(info.get_data()), commit, [this] { deselect_text(); });
}
