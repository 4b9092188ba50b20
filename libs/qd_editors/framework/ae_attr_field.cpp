/*
 * Runs one attribute row of the editor: it sorts the row's attributes into sets by what may be
 * done with them, builds and places the editing area, and routes menu actions to the row's
 * commands. set_attrs is the full path: sort_attrs fills the sets and flags, then rebuild_layout
 * creates the editors from them and passes the new height to the group. Later notifications take a
 * cheaper path, marking the row dirty so that widget_update does the work once for many changes.
 * The sets, m_read_only and m_sub_widget_disabled are shared by these steps and hold good only
 * after a sort.
 */
#include "qd_editors/framework/ae_attr_field.h"

#include <algorithm>
#include <unordered_set>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_copy_buffer.h"
#include "qd_editors/editors/ae_attr_modifier.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_action.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(AEAttrField, GuiWidget)

namespace {

using ActionRun = void (*)(AEAttrField&);

// One menu action of the row. The name is both what gets registered and what on_row_action
// compares, so it has to be unique in the table. A null run marks the four pastes, which
// on_row_action handles before it reaches the table.
struct ActionSpec {
    const char* name;
    const char* tooltip;
    ActionRun run;
};
// The key moves do nothing: the menu always shows them disabled.
const ActionSpec k_actions[] = {
    {"Reset Attribute", "Reset to source value, unlocalize instanciated attribute if any.",
     [](AEAttrField& r) { r.reset_attrs(true); }},
    {"Reset Value", "Reset to class prototype value, keep instance's localization if any.",
     [](AEAttrField& r) { r.reset_attrs(false); }},
    {"Revert Value", "Revert attribute to deserialized value.", [](AEAttrField& r) { r.revert_attrs(); }},
    {"Set Keyframe", "", [](AEAttrField& r) { r.set_keyframe(); }},
    {"Previous Keyframe", "", [](AEAttrField&) {}},
    {"Next Keyframe", "", [](AEAttrField&) {}},
    {"Remove Keyframe", "", [](AEAttrField&) {}},
    {"Copy", "",
     [](AEAttrField& r) {
         // A row without an attribute leaves the copy buffer as it was.
         if (const OfAttr* a = r.get_attr()) r.get_application().get_copy_buffer().add_entry(*a);
     }},
    {"Paste", "", nullptr},
    {"Value", "", nullptr},
    {"Animation", "", nullptr},
    {"Texture", "", nullptr},
    {"Remove F-Curve", "", [](AEAttrField& r) { r.remove_fcurve(~0u); }},
    {"Remove Expression", "", [](AEAttrField& r) { r.remove_expression(~0u); }},
    {"Localize", "", [](AEAttrField& r) { r.localize_attrs(); }},
    {"Unlocalize", "", [](AEAttrField& r) { r.unlocalize_attrs(); }},
    {"Bind Shading Variable", "", [](AEAttrField& r) { r.bind_shading_variable(CoreString()); }},
    {"Unbind Shading Variable", "", [](AEAttrField& r) { r.unbind_shading_variable(); }},
    {"Mute Local Value", "", [](AEAttrField& r) { r.mute_local_value(); }},
    {"Disable", "", [](AEAttrField& r) { r.disable_attribute(); }},
    {"Lock", "", [](AEAttrField& r) { r.lock_attribute(); }},
    {"Unlock", "", [](AEAttrField& r) { r.unlock_attribute(); }},
    {"Remove", "", [](AEAttrField& r) { r.remove_custom_attribute(); }},
    {"Remove All", "", [](AEAttrField& r) { r.remove_all_custom_attribute(); }},
    {"Edit", "", [](AEAttrField& r) { r.edit_custom_attrs(); }},
    {"Create CAM", "", [](AEAttrField& r) { r.create_cam(); }},
    {"Edit CAM", "", [](AEAttrField& r) { r.edit_cam(); }},
    {"Remove CAM", "", [](AEAttrField& r) { r.remove_cam(); }},
    {"Remove All CAMs", "", [](AEAttrField& r) { r.remove_all_cams(); }},
    {"Disable CAM", "", [](AEAttrField& r) { r.disable_cam(true); }},
    {"Enable CAM", "", [](AEAttrField& r) { r.disable_cam(false); }},
};

// The action's entry in the table runs; the four pastes carry their mode.
void on_row_action(GuiWidget&, const GuiAction& action, void* data)
{
    // The data is the this pointer that register_actions hands over. The cast relies on it being
    // registered as an AEAttrField and not as a pointer to a base class.
    AEAttrField& row = *static_cast<AEAttrField*>(data);
    // The position gives the mode: "Paste" is 1, "Value" 2, "Animation" 3 and "Texture" 4.
    // Reordering the list would change what each entry pastes.
    static const char* const pastes[] = {"Paste", "Value", "Animation", "Texture"};
    for (int mode = 0; mode < 4; ++mode)
        if (action.get_name() == pastes[mode]) {
            row.paste_mode(mode + 1);
            return;
        }
    for (const ActionSpec& a : k_actions)
        if (a.run && action.get_name() == a.name) {
            a.run(row);
            return;
        }
}

// Stands for "this attribute has no CAM": compared with the result of find_cam, and used directly
// when the attribute has no context to ask.
constexpr unsigned int k_no_cam = 0xFFFFFFFFu;

// Drops repeated entries, keeping the first of each (linear for rows of
// thousands of items).
void remove_repeats(CoreVector<OfAttr*>& v)
{
    // insert() reports true in second only when the pointer was not there yet, so A, B, A, C
    // becomes A, B, C in that order.
    std::unordered_set<const OfAttr*> seen;
    CoreVector<OfAttr*> kept;
    for (unsigned int i = 0; i < v.get_count(); ++i)
        if (seen.insert(v[i]).second) kept.add(v[i]);
    v = kept;
}

}  // namespace

// The row starts one pixel high and this constructor builds no editors. They come with set_attrs,
// which is why the other methods test m_edit_widget before using it.
AEAttrField::AEAttrField(AEAttrGroup& group, const unsigned int& index, const int& x, const int& y, const int& width)
    : GuiWidget(group, x, y, width, 1), m_group(&group), m_index(index)
{
    set_focus_receiver(false);
    register_actions();
}

AEAttrField::~AEAttrField() = default;

void AEAttrField::register_actions()
{
    // Actions are added in table order, so m_row_actions matches k_actions by position. sort_attrs
    // finds them again by name to enable or disable them.
    for (const ActionSpec& a : k_actions)
        m_row_actions.add(register_action(a.name, &on_row_action, "", a.tooltip, this, nullptr));
}

// Walks up from the parent to the nearest enclosing AEWidget. The result is null for a row outside
// such a panel, and sort_attrs then collects no custom or CAM attributes.
AEWidget* AEAttrField::get_panel() const
{
    for (GuiWidget* w = get_parent(); w; w = w->get_parent())
        if (w->is_kindof(AEWidget::class_info())) return static_cast<AEWidget*>(w);
    return nullptr;
}

// The sort has to come before rebuild_layout, which reads the disabled state, the value flags and
// m_has_modifiers. Clearing m_ask_sort drops a sort that was still pending, since this one covers
// it.
void AEAttrField::set_attrs(const CoreVector<OfAttr*>& attrs)
{
    m_attrs = attrs;
    m_ask_sort = false;
    sort_attrs();
    update_display();
    rebuild_layout();
}

void AEAttrField::set_attr(OfAttr& attr)
{
    CoreVector<OfAttr*> one;
    one.add(&attr);
    set_attrs(one);
}

// Empties the list together with its mixed-value state, and blanks the editors without destroying
// them. They are replaced at the next rebuild_layout.
void AEAttrField::clear_attrs()
{
    m_attrs.remove_all();
    m_unequal.clear();
    m_unequal_count = 0;
    if (m_edit_widget) m_edit_widget->clear_data();
}

void AEAttrField::clear_attrs_subsets()
{
    m_modifiable_attrs.remove_all();
    m_localizable_attrs.remove_all();
    m_localized_attrs.remove_all();
    m_muted_attrs.remove_all();
    m_mutable_attrs.remove_all();
    m_unmutable_attrs.remove_all();
    m_disabled_attrs.remove_all();
    m_disableable_attrs.remove_all();
    m_enableable_attrs.remove_all();
}

// Only asks for the sort. However many notifications arrive before the next widget_update, the
// attributes are sorted once.
void AEAttrField::ask_sort_attrs()
{
    m_ask_sort = true;
    set_is_dirty(true);
}

void AEAttrField::disconnect_all()
{
    remove_all_connection();
    if (m_edit_widget) m_edit_widget->disconnect_all();
}

void AEAttrField::set_hidden_by_filter(const bool& hidden)
{
    m_hidden_by_filter = hidden;
    if (hidden) hide();
    else show();
}

bool AEAttrField::is_issuing_command() const { return m_group->is_issuing_command(); }
bool AEAttrField::is_change_issuer() const { return m_group->is_change_issuer(); }
void AEAttrField::set_is_change_issuer(const bool& issuer) { m_group->set_is_change_issuer(issuer); }

// Has to be paired with updating_attr_values_end, which sets the flag back. The flag lives in the
// group, so it is shared by the group's rows.
void AEAttrField::updating_attr_values_begin() { set_is_change_issuer(true); }

void AEAttrField::updating_attr_values_end()
{
    // The mixed state and the label are brought up to date while the group still counts as the
    // issuer of the change; the flag goes last.
    update_is_value_mixed();
    update_label();
    set_is_change_issuer(false);
}

// An index beyond the flags counts as enabled. sort_attrs leaves the flags empty when the whole
// row is disabled, so this answer alone does not tell whether a value can be edited.
bool AEAttrField::is_sub_value_disabled(const unsigned int& index) const
{
    return index < m_sub_values_disabled.get_count() && m_sub_values_disabled[index];
}

// One muted, disabled, locked or overridden attribute is enough to close the editors for the whole
// row, whereas m_read_only stays true only if none of the attributes is editable.
bool AEAttrField::should_disable_subwidget() const
{
    return m_read_only || !m_muted_attrs.is_empty() || !m_disabled_attrs.is_empty() || !m_locked_attrs.is_empty() ||
           m_any_using_override;
}

// Rebuilds the sets and flags from m_attrs in one pass, then corrects them in steps that depend on
// each other: override clean-up, sources of instances, removal of repeats, disabled state, menu
// actions, value locks. Null entries are skipped, so the sets hold no null pointers. A row without
// attributes ends up read-only, because only an editable attribute clears that flag.
void AEAttrField::sort_attrs()
{
    m_read_only = true;
    m_any_using_override = m_any_cam_disabled = m_has_instance_attr = m_has_localized_attr = false;
    m_has_editable_object_attr = m_has_modifiers = m_value_mixed = false;
    for (CoreVector<OfAttr*>* v : {&m_modifiable_attrs, &m_localizable_attrs, &m_localized_attrs, &m_locked_attrs,
                                    &m_lockable_attrs, &m_unlockable_attrs, &m_muted_attrs, &m_mutable_attrs,
                                    &m_unmutable_attrs, &m_disabled_attrs, &m_disableable_attrs, &m_enableable_attrs,
                                    &m_custom_attrs, &m_cam_attrs})
        v->remove_all();
    m_custom_attr_objects.remove_all();
    m_cam_contexts.remove_all();
    m_sub_values_disabled.set_count(0);

    const AEWidget* panel = get_panel();
    const bool expression_mode = panel && panel->is_expression_mode_enabled();
    // Sources met through instances may repeat an attribute: only then are
    // the sets made unique, once, at the end.
    bool repeats = false;
    for (unsigned int i = 0; i < m_attrs.get_count(); ++i) {
        OfAttr* a = m_attrs[i];
        if (!a) continue;
        OfObject* o = a->get_parent_object();
        const bool e = a->is_editable(0xFF15);
        // The single checks of is_editable (none passes for a prototype's attribute).
        const bool proto_attr = !o || o->is_proto();
        const bool not_disabled = !proto_attr && !a->is_disabled();
        const bool not_muted = !proto_attr && !a->is_local_muted();
        const bool no_override = !proto_attr && !a->is_using_override();
        const bool not_locked = !proto_attr && !a->is_locked();
        // f asks for every check, while d leaves out the disabled check and m the muted one.
        // Without that, an attribute already disabled could not be offered for enabling: it fails
        // f but can pass d and so reach m_enableable_attrs.
        const bool f = e && not_muted && not_disabled && no_override && not_locked;
        const bool d = e && not_muted && no_override && not_locked;
        const bool m = e && not_disabled && no_override && not_locked;
        if (e) m_read_only = false;
        const bool proto = !o || o->is_proto();
        const bool instance = o && o->is_instance();
        if (!proto) {
            // An instance's local attribute is modified in place. A non-local one is only
            // localizable here; the loop further down adds its source to the modifiable set in its
            // stead.
            if (instance) {
                m_has_instance_attr = true;
                if (a->is_local()) {
                    m_localized_attrs.add(a);
                    m_modifiable_attrs.add(a);
                    m_has_localized_attr = true;
                } else if (e && not_muted && not_disabled) {
                    m_localizable_attrs.add(a);
                }
            } else if (f) {
                m_modifiable_attrs.add(a);
                m_has_editable_object_attr = true;
            }
        }
        if (a->is_texturable() || a->is_animatable() || a->is_shading_variable_enabled() ||
            (a->is_single() && a->get_type() == OfAttr::TYPE_REFERENCE) ||
            (a->can_manage_expression() && expression_mode))
            m_has_modifiers = true;

        OfContext* context = o ? o->get_context() : nullptr;
        // An options object is looked up through its context among the panel's editable contexts,
        // any other object among the editable objects. Only attributes listed in this way can
        // enter the custom or CAM sets.
        const bool options = context && context->is_options(*o);
        bool listed = false;
        if (panel && o) {
            if (!options) {
                if (panel->get_editable_objects().contains(o)) {
                    m_custom_attr_objects.add(o);
                    listed = true;
                }
            } else if (panel->get_editable_contexts().contains(context)) {
                m_cam_contexts.add(context);
                listed = true;
            }
        }
        // An attribute found as a CAM goes to the CAM set and not to the custom set, and the test
        // below also keeps it out of the disable and mute sets.
        const unsigned int cam = context ? context->find_cam(*a) : k_no_cam;
        if (listed && a->is_custom() && not_locked) {
            if (cam != k_no_cam) {
                m_cam_attrs.add(a);
                if (context->is_cam_disabled(cam)) m_any_cam_disabled = true;
            } else if (!options) {
                m_custom_attrs.add(a);
            }
        }

        bool locked = false;
        if (a->is_using_override()) {
            m_any_using_override = true;
            locked = true;
        } else if (OfAttr* s = instance ? a->get_serialized_source() : a) {
            if (s != a) repeats = true;
            locked = s->is_locked();
            if (locked) m_locked_attrs.add(s);
            const bool editable = s == a ? e : s->is_editable(0xFF15);
            if (editable) (locked ? m_unlockable_attrs : m_lockable_attrs).add(s);
        }

        if (cam == k_no_cam) {
            const bool disabled = a->is_disabled();
            if (disabled) m_disabled_attrs.add(a);
            if (!locked && d && a->can_disable()) (disabled ? m_enableable_attrs : m_disableable_attrs).add(a);
            const bool muted = a->is_local_muted();
            if (muted) m_muted_attrs.add(a);
            // A non-local attribute of an instance can be neither muted nor unmuted here: it has
            // to be local, or belong to an object that is no instance.
            if (!locked && !disabled && m && !(!a->is_local() && instance))
                (muted ? m_unmutable_attrs : m_mutable_attrs).add(a);
        }
    }
    // An override on one attribute withdraws disabling and muting for the whole row. This waits
    // until after the loop because attributes met before the overridden one may already be in
    // these sets.
    if (m_any_using_override) {
        m_disabled_attrs.remove_all();
        m_disableable_attrs.remove_all();
        m_enableable_attrs.remove_all();
        m_muted_attrs.remove_all();
        m_mutable_attrs.remove_all();
        m_unmutable_attrs.remove_all();
    }
    // Editing a non-local instance attribute edits its source.
    for (unsigned int i = 0; i < m_localizable_attrs.get_count(); ++i) {
        OfAttr* source = m_localizable_attrs[i]->get_source();
        if (source && source->is_editable(0xFFFF)) {
            m_modifiable_attrs.add(source);
            repeats = true;
        }
    }
    if (repeats)
        for (CoreVector<OfAttr*>* v : {&m_modifiable_attrs, &m_locked_attrs, &m_lockable_attrs, &m_unlockable_attrs})
            remove_repeats(*v);
    update_is_value_mixed();
    // Must follow the clean-up above, since it reads the muted, disabled and locked sets. Emptying
    // two of them does not open the row, as m_any_using_override closes it by itself.
    m_sub_widget_disabled = should_disable_subwidget();
    // In sticky mode a single attribute without an object, or on a prototype, is shown but not
    // edited. This comes after the general result, which would overwrite it, and before the
    // actions, which follow m_read_only.
    if (panel && panel->is_in_sticky_mode() && m_attrs.get_count() == 1 && m_attrs[0] &&
        (!m_attrs[0]->get_parent_object() || m_attrs[0]->get_parent_object()->is_proto())) {
        m_sub_widget_disabled = true;
        m_read_only = true;
    }
    // A read-only row offers no key, curve or expression change; the three
    // key moves do nothing yet and stay off.
    for (const char* name : {"Set Keyframe", "Remove F-Curve", "Remove Expression"})
        if (GuiAction* action = get_action(name)) action->set_enabled(!m_read_only);
    for (const char* name : {"Previous Keyframe", "Next Keyframe", "Remove Keyframe"})
        if (GuiAction* action = get_action(name)) action->set_enabled(false);
    // The flags grow to the largest value count among the modifiable attributes, and a lock on one
    // attribute closes that value for all. With two attributes of three values, where one has
    // value 1 locked, the flags are false, true, false.
    if (!m_sub_widget_disabled) {
        for (unsigned int i = 0; i < m_modifiable_attrs.get_count(); ++i) {
            const OfAttr& a = *m_modifiable_attrs[i];
            const unsigned int n = a.get_value_count(false);
            if (n > m_sub_values_disabled.get_count()) {
                const unsigned int old = m_sub_values_disabled.get_count();
                m_sub_values_disabled.set_count(n);
                for (unsigned int v = old; v < n; ++v) m_sub_values_disabled[v] = false;
            }
            for (unsigned int v = 0; v < n; ++v)
                if (a.is_value_locked(v)) m_sub_values_disabled[v] = true;
        }
    }
}

// Compares every item with the first, and returns whether the mixed state changed, not whether it
// is mixed. Values 5, 5, 7 give the flags false, false, true and a count of 1. Null items are
// never counted as unequal, and with a null first item nothing is compared.
bool AEAttrField::update_is_value_mixed()
{
    const unsigned int n = m_attrs.get_count();
    m_unequal.assign(n, false);
    m_unequal_count = 0;
    const OfAttr* first = n ? m_attrs[0] : nullptr;
    for (unsigned int i = 1; first && i < n; ++i)
        if (m_attrs[i] && !m_attrs[i]->is_value_equal_to(*first, false)) {
            m_unequal[i] = true;
            ++m_unequal_count;
        }
    const bool mixed = m_unequal_count != 0;
    const bool changed = mixed != m_value_mixed;
    m_value_mixed = mixed;
    return changed;
}

// The first item is the reference for all the others, so its change needs the full comparison, as
// does an index or flag list that no longer matches m_attrs. Otherwise the count moves by one only
// when the item's flag flips: if the sole unequal item becomes equal, the count goes from 1 to 0
// and the row is no longer mixed.
void AEAttrField::refresh_value_mixed(const OfAttr& attr, const unsigned int& index)
{
    // A change of any item but the first compares that item alone, so a
    // command over N items costs O(N) for the row, not O(N^2).
    if (index == 0 || index >= m_attrs.get_count() || m_attrs[index] != &attr || m_unequal.size() != m_attrs.get_count() ||
        !m_attrs[0]) {
        update_is_value_mixed();
        return;
    }
    const bool unequal = !attr.is_value_equal_to(*m_attrs[0], false);
    if (unequal != m_unequal[index]) {
        m_unequal[index] = unequal;
        m_unequal_count += unequal ? 1 : -1;
    }
    m_value_mixed = m_unequal_count != 0;
}

bool AEAttrField::is_bottom_layout() const { return m_edit_widget && m_edit_widget->is_bottom_layout(); }

int AEAttrField::get_widget_x_start() const
{
    if (is_bottom_layout()) return int(get_x_margin());
    return get_x() + int(get_x_margin()) + m_label_size.x + int(m_widget_x_offset);
}

void AEAttrField::set_widget_x_offset(const unsigned int& offset)
{
    m_widget_x_offset = offset;
    update_layout();
}

void AEAttrField::set_max_modifier_width(const unsigned int& width)
{
    m_max_modifier_width = width;
    update_layout();
}

// Replaces the editing area and settles the row's height. The modifier lets go of its name field
// first, while the old editors still exist, and connections are cut before the widget is
// destroyed. The group is told last, when the height is final.
void AEAttrField::rebuild_layout()
{
    if (m_edit_widget) {
        if (m_modifier) m_modifier->release_name_field();
        m_edit_widget->disconnect_all();
        m_edit_widget->destroy();
        m_edit_widget = nullptr;
    }
    // Owned by the widget tree, which frees it with the row.
    m_edit_widget = new AEAttrEditField(*this, get_x(), get_y());
    m_edit_widget->set_read_only(m_sub_widget_disabled, m_sub_values_disabled);
    const int label_h = m_label_size.y;
    // With a label 20 high and editors 60 high, the row is 60 high when they sit side by side. In
    // the bottom layout it is 80 when expanded, and 20 when collapsed or filtered out.
    int h = std::max(label_h, m_edit_widget->get_height());
    if (m_edit_widget->is_bottom_layout()) {
        const bool shown = m_expanded && !m_hidden_by_filter;
        if (shown) m_edit_widget->show();
        else m_edit_widget->hide();
        h = label_h + (shown ? m_edit_widget->get_height() : 0);
    }
    // Calls the base class directly because the row's own resize would also run update_layout,
    // which follows here anyway.
    GuiWidget::resize(get_x(), get_y(), get_width(), std::max(1, h));
    update_layout();
    // A shading-variable name field shown before comes back on the new editors.
    if (m_modifier && m_has_modifiers) m_modifier->update_state();
    m_group->rebuild_layout(m_index);
}

// Places the editing area and the modifier strip inside the row's current rectangle. It keeps the
// editors' height and does not change the row's own, so it can run on every resize without a
// rebuild.
void AEAttrField::update_layout()
{
    if (!m_edit_widget) return;
    const OfAttr* attr = get_attr();
    const int h = m_edit_widget->get_height();
    const bool action = attr && attr->get_type() == OfAttr::TYPE_ACTION;
    if (m_edit_widget->is_bottom_layout() || !attr || (action && m_range_in_row.y == 0)) {
        m_edit_widget->set_size(get_x() + 2, get_y() + m_label_size.y, std::max(1, get_width() - 4), h);
    } else if (action) {
        // Action rows share the group's width: m_range_in_row.y is how many stand side by side and
        // x the position of this one. For a group 300 wide with three actions, w is (300 - 8) / 3
        // = 97 and the buttons start at 4, 103 and 202; the last ends at 299, inside the group.
        const int n = std::max(1, m_range_in_row.y);
        const int gw = m_group->get_width();
        const int w = std::max(1, (gw - (2 * n + 2)) / n);
        m_edit_widget->set_size(m_group->get_x() + m_range_in_row.x * (w + 2) + 4, get_y() + m_label_size.y, w, h);
    } else {
        // The editors take what is left up to the row's right edge. With the row at 10 and 400
        // wide, a start of 134 and a modifier width of 30, they begin at 164 and are 246 wide,
        // ending at 410.
        const int s = get_widget_x_start();
        const int m = int(m_max_modifier_width);
        m_edit_widget->set_size(s + m, get_y(), std::max(1, get_x() + get_width() - s - m), h);
    }
    // The strip ends where the value column begins.
    if (m_has_modifiers && m_modifier) {
        const RUzuzVec2<int> size = m_modifier->get_size();
        const int base = m_edit_widget->is_bottom_layout()
                             ? int(get_x_margin())
                             : int(m_widget_x_offset) + m_label_size.x + int(get_x_margin()) + get_x();
        // Aligns strips of different widths on their right edge. With a maximum of 30, a strip 18
        // wide and a base of 134, it starts at 146 and ends at 164.
        m_modifier->resize(int(m_max_modifier_width) - size.x + base, get_y(), size.x, get_height());
    }
}

void AEAttrField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    update_layout();
}

// Does the postponed work. If only the label is stale, the display alone is refreshed; a requested
// sort covers that too, so both flags are cleared. The existing editors are kept and given the new
// read-only state, which has to be read after sort_attrs.
void AEAttrField::widget_update()
{
    if (!m_ask_sort) {
        if (m_label_stale) {
            m_label_stale = false;
            update_display();
        }
        return;
    }
    m_label_stale = false;
    m_ask_sort = false;
    sort_attrs();
    update_label();
    if (m_edit_widget) m_edit_widget->set_read_only(m_sub_widget_disabled, m_sub_values_disabled);
    if (m_modifier) {
        if (m_sub_widget_disabled) m_modifier->disable();
        else m_modifier->enable();
    }
    if (m_edit_widget && get_attr()) m_edit_widget->on_attr_value_update(*get_attr());
    update_is_value_mixed();
    update_display();
    m_group->ask_rebuild_layout(0);
    redraw();
}

// While m_self_issuing is set, the row ignores this and the other change notifications. Otherwise
// the editors and the mixed state follow at once.
void AEAttrField::on_attr_value_update(const OfAttr& attr, const unsigned int& index)
{
    if (m_self_issuing) return;
    if (m_edit_widget) m_edit_widget->on_attr_value_update(attr);
    refresh_value_mixed(attr, index);
    // The label follows at the next update, once for any number of changes.
    m_label_stale = true;
    set_is_dirty(true);
}

void AEAttrField::on_attr_localize_update(OfAttr&) { on_attr_read_only_update(); }
void AEAttrField::on_attr_overridden_update() { on_attr_read_only_update(); }

// Asks the parent widget for a rebuild, where a lock or override change only has this row sorted
// again.
void AEAttrField::on_attr_disable_update(const OfAttr&)
{
    if (m_self_issuing) return;
    m_group->get_parent_widget().ask_rebuild();
}

void AEAttrField::on_attr_read_only_update()
{
    if (m_self_issuing) return;
    ask_sort_attrs();
}

// One matching attribute is enough, so the scan stops there, and a row already damaged at this
// level is not scanned again. Attributes that are not active in the dependency graph are passed
// over.
void AEAttrField::on_object_protect_update(const OfObject& object)
{
    if (m_self_issuing || is_damaged(1)) return;
    for (unsigned int i = 0; i < m_attrs.get_count(); ++i) {
        const OfAttr* a = m_attrs[i];
        if (a && a->is_dg_active() && a->get_parent_object() == &object) {
            damage(1);
            return;
        }
    }
}

void AEAttrField::on_context_changed(OfContext* context)
{
    if (m_self_issuing || !context || !m_edit_widget) return;
    m_edit_widget->on_context_changed(*context);
}

// A null object matches an attribute that has no parent object.
bool AEAttrField::is_attr_parent(const OfObject* object) const
{
    for (unsigned int i = 0; i < m_attrs.get_count(); ++i)
        if (m_attrs[i] && m_attrs[i]->get_parent_object() == object) return true;
    return false;
}

// The hint alone does not decide: an attribute of another type with a colour hint is not a colour,
// and neither is a null one.
bool AEAttrField::is_attr_color(const OfAttr* attr)
{
    if (!attr || attr->get_type() != OfAttr::TYPE_DOUBLE) return false;
    switch (attr->get_visual_hint()) {
    case OfAttr::VISUAL_HINT_COLOR:
    case OfAttr::VISUAL_HINT_L:
    case OfAttr::VISUAL_HINT_LA:
    case OfAttr::VISUAL_HINT_RGB:
    case OfAttr::VISUAL_HINT_RGBA:
        return true;
    default:
        return false;
    }
}

// Takes the delete permission from everything the modifiable attributes depend on: the objects
// with their sources, parents and contexts, and the textures on request. Items are appended
// without clearing the list, so the caller can give the permission back to exactly these.
void AEAttrField::protect_items(CoreVector<OfItem*>& items, const bool& including_textures) const
{
    auto visit = [&](OfItem* item) {
        // Items that could not be deleted beforehand are left out, so restoring the list does not
        // grant them a permission they never had. This also keeps an object shared by two
        // attributes from being listed twice.
        if (item && item->is_cap_delete()) {
            item->set_cap_delete(false);
            items.add(item);
        }
    };
    for (unsigned int i = 0; i < m_modifiable_attrs.get_count(); ++i) {
        const OfAttr* a = m_modifiable_attrs[i];
        OfObject* o = a->get_parent_object();
        for (OfObject* s = o; s; s = s->get_source()) visit(s);
        for (OfObject* p = o ? o->get_parent() : nullptr; p; p = p->get_parent()) visit(p);
        for (OfContext* c = o ? o->get_context() : nullptr; c; c = c->get_parent()) visit(c);
        if (including_textures) visit(a->get_texture(false));
    }
}

