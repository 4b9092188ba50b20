// The row's popup menu and the actions it offers, each one host command on
// the full names of the row's attributes.
#include <algorithm>
#include <unordered_set>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_copy_buffer.h"
#include "qd_editors/editors/ae_attr_modifier.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

namespace {

// As an index it stands for the whole attribute. The remove functions then take every component,
// while set_expression() and activate_expression() fall back to component 0.
constexpr unsigned int k_all = 0xFFFFFFFFu;

// The names keep the order of attrs, so callers can build lists of values or flags that match them
// by position. The entries must not be null.
CoreVector<CoreString> full_names(const CoreVector<OfAttr*>& attrs)
{
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < attrs.get_count(); ++i) paths.add(attrs[i]->get_full_name());
    return paths;
}

// Names one component of an attribute: index 2 of "obj.pos" gives "obj.pos[2]".
CoreString indexed(const OfAttr& attr, const unsigned int& i)
{
    CoreString path = attr.get_full_name();
    path += "[";
    path += i;
    path += "]";
    return path;
}

template <class T> const CoreVector<T>& to_vector(const CoreSet<T>& set) { return set.get_items(); }

AppBuiltinCommands& commands(AEAttrField& row) { return row.get_application().get_builtin_commands(); }

}  // namespace

// Puts the text in double quotes with a backslash before each inner quote and backslash, so a"b
// becomes "a\"b". Without escaping the backslash itself, a text ending in one would swallow the
// closing quote.
CoreString AEAttrField::to_expression_literal(const CoreString& text)
{
    CoreString out = "\"";
    const char* s = text.get_data();
    for (unsigned int i = 0; i < text.get_length(); ++i) {
        if (s[i] == '"' || s[i] == '\\') out += "\\";
        out += CoreString(s[i]);
    }
    out += "\"";
    return out;
}

// A row that isn't read-only has a menu at once. A read-only one needs at least one attribute
// whose localized, locked, muted or disabled state can be changed, and failing that a custom
// attribute or CAM menu from the panel.
bool AEAttrField::can_build_popup_menu() const
{
    if (!m_read_only || !m_localizable_attrs.is_empty() || !m_localized_attrs.is_empty() ||
        !m_lockable_attrs.is_empty() || !m_unlockable_attrs.is_empty() || !m_mutable_attrs.is_empty() ||
        !m_unmutable_attrs.is_empty() || !m_disableable_attrs.is_empty() || !m_enableable_attrs.is_empty())
        return true;
    const AEWidget* panel = get_panel();
    if (!panel) return false;
    const CoreVector<OfObject*>& objects = to_vector(m_custom_attr_objects);
    const CoreVector<OfContext*>& contexts = to_vector(m_cam_contexts);
    return panel->can_build_custom_attribute_menu(m_custom_attrs, objects) ||
           panel->can_build_CAM_menu(m_cam_attrs, contexts);
}

// Fills the menu from top to bottom in the numbered order. Questions about type and animation go
// to the attribute from get_attr(), while the entries for localizing, muting, disabling and
// locking follow the row's attribute sets.
void AEAttrField::build_popup_menu(GuiMenu& menu)
{
    OfAttr* last = get_attr();
    if (!last) return;
    const bool can_paste = get_application().get_copy_buffer().get_entry_count() > 0;
    // Rows with custom or CAM attributes get neither the reset entries nor the mute and disable
    // entries.
    const bool plain = m_custom_attrs.is_empty() && m_cam_attrs.is_empty();
    // An action the row doesn't have adds no item and yields null, so callers check the result
    // before renaming it. An action that exists but can't be used now is still listed, greyed.
    auto add = [&](const char* name, const bool& enabled) -> GuiMenuItem* {
        GuiAction* action = get_action(name);
        if (!action) return nullptr;
        GuiMenuItem* item = menu.add_item(*action, "");
        if (item && !enabled) item->disable();
        return item;
    };
    // 1-2. Resets and revert.
    if (plain) {
        // For object attributes a single remote parent object is enough to grey the resets for the
        // whole row. For other types the flag stays false.
        bool remote = false;
        if (last->get_type() == OfAttr::TYPE_OBJECT)
            for (unsigned int i = 0; i < m_attrs.get_count() && !remote; ++i)
                remote = m_attrs[i] && m_attrs[i]->get_parent_object() && m_attrs[i]->get_parent_object()->is_remote();
        add("Reset Attribute", !remote);
        if (m_has_localized_attr) add("Reset Value", !remote);
    }
    bool revertable = true;
    for (unsigned int i = 0; i < m_attrs.get_count(); ++i)
        if (m_attrs[i] && !m_attrs[i]->can_revert()) revertable = false;
    add("Revert Value", revertable);
    menu.add_separator("");
    // 3-5. Keys, curves, expressions.
    add("Set Keyframe", last->is_animatable() && !m_read_only);
    add("Previous Keyframe", false);
    add("Next Keyframe", false);
    add("Remove Keyframe", false);
    add("Remove F-Curve", last->has_fcurve(k_all) && !m_read_only);
    add("Remove Expression", last->is_any_expression_bound() && !m_read_only);
    menu.add_separator("");
    // 6-7. Copy and paste.
    add("Copy", true);
    add("Paste", can_paste);
    GuiMenu* paste_only = menu.add_sub_menu("Paste Only...", nullptr);
    if (paste_only) {
        if (GuiMenuItem* entry = paste_only->get_parent_item(); entry && !can_paste) entry->disable();
        for (const auto& [name, enabled] : {std::pair<const char*, bool>{"Value", can_paste},
                                            {"Animation", can_paste && last->is_animatable()},
                                            {"Texture", can_paste && last->is_texturable()}})
            if (GuiAction* action = get_action(name)) {
                GuiMenuItem* item = paste_only->add_item(*action, "");
                if (item && !enabled) item->disable();
            }
    }
    menu.add_separator("");
    // 8-9. Localization.
    add("Localize", !m_localizable_attrs.is_empty());
    add("Unlocalize", !m_localized_attrs.is_empty());
    // The items below carry pointers to elements of this member, so it is emptied and filled
    // before the first item is made. It must not be resized while the menu can still be clicked,
    // or those pointers would dangle.
    m_localize_in_paths.set_count(0);
    if (GuiMenu* in = menu.add_sub_menu("Localize In", nullptr)) {
        OfObject* object = m_attrs.get_count() == 1 && m_attrs[0] ? m_attrs[0]->get_parent_object() : nullptr;
        if (object && !object->is_remote()) {
            object->get_paths(m_localize_in_paths);
            const OfContext* context = object->get_context();
            for (unsigned int p = 0; p < m_localize_in_paths.get_count(); ++p) {
                CoreArray<OfObject*>& path = m_localize_in_paths[p];
                GuiMenuItem* item = in->add_item(context ? OfObject::get_path_name(path, *context) : CoreString());
                if (!item) continue;
                const OfObject* top = path.get_count() && path[0] ? path[0]->get_top_object() : nullptr;
                item->set_icon(top ? top->get_item_icon() : static_cast<const GuiIcon*>(nullptr));
                item->set_data(&path);
            }
        }
        if (m_localize_in_paths.get_count())
            EventObject::connect(*in, "EVT_ID_MENU_CLICK", &AEAttrField::on_localize_in_click, this);
        else if (GuiMenuItem* entry = in->get_parent_item())
            entry->disable();
    }
    // 10. Mute and disable.
    if (plain) {
        if (get_action("Mute Local Value") || get_action("Disable")) menu.add_separator("");
        // One item serves both directions. If some attributes can be un-muted and others muted, it
        // reads "Un-mute Local Value", which agrees with mute_local_value(), where un-muting also
        // comes first. Disable and Enable below work alike.
        if (GuiMenuItem* item = add("Mute Local Value", !m_unmutable_attrs.is_empty() || !m_mutable_attrs.is_empty()))
            if (!m_unmutable_attrs.is_empty()) item->set_name("Un-mute Local Value");
        if (GuiMenuItem* item = add("Disable", !m_enableable_attrs.is_empty() || !m_disableable_attrs.is_empty()))
            if (!m_enableable_attrs.is_empty()) item->set_name("Enable");
    }
    // 11. Locking.
    if (!m_unlockable_attrs.is_empty() && m_lockable_attrs.is_empty()) add("Unlock", true);
    else add("Lock", !m_lockable_attrs.is_empty() || !m_unlockable_attrs.is_empty());
    // 12-13. Custom attributes and context attribute modifiers.
    if (AEWidget* panel = get_panel()) {
        const CoreVector<OfObject*>& objects = to_vector(m_custom_attr_objects);
        const CoreVector<OfContext*>& contexts = to_vector(m_cam_contexts);
        if (panel->can_build_custom_attribute_menu(m_custom_attrs, objects)) {
            menu.add_separator("");
            AEWidget::CustomAttrMenuParam p;
            // These entries share the menu with everything above, so they are asked for as a sub
            // menu. fill_row_menu() leaves the flag alone, as its menu holds nothing else.
            p.as_sub_menu = true;
            p.attributes = &m_custom_attrs;
            p.objects = &objects;
            p.group_name = m_group->get_group_name();
            p.create = m_group->get_action("Create in group");
            p.remove = get_action("Remove");
            p.edit = get_action("Edit");
            p.remove_all_in_group = m_group->get_action("Remove All in group");
            p.remove_all = get_action("Remove All");
            AEWidget::build_custom_attribute_menu(menu, p);
        }
        if (panel->can_build_CAM_menu(m_cam_attrs, contexts)) {
            menu.add_separator("");
            AEWidget::CamMenuParam p;
            p.as_sub_menu = true;
            p.attributes = &m_cam_attrs;
            p.contexts = &contexts;
            p.create = get_action("Create CAM");
            p.edit = get_action("Edit CAM");
            p.remove = get_action("Remove CAM");
            p.remove_all = get_action("Remove All CAMs");
            p.disable = get_action("Disable CAM");
            p.enable = get_action("Enable CAM");
            AEWidget::build_CAM_menu(menu, p);
        }
    }
    // 14. Shading variables.
    const OfObject* object = last->get_parent_object();
    // The attribute qualifies if shading variables are enabled on it, or if it is texturable and
    // its parent object is a Material or a Texture. A texturable attribute on another kind of
    // object does not pass by that second way.
    const bool possible = last->is_shading_variable_enabled() ||
                          (object && (object->is_kindof(CoreString("Material")) || object->is_kindof(CoreString("Texture"))) &&
                           last->is_texturable());
    const bool unavailable = !possible || m_sub_widget_disabled;
    const bool bound = last->is_bound_to_shading_variable();
    menu.add_separator("");
    // At most one of the two entries is enabled: Bind while unbound, Unbind while bound, and
    // neither when shading variables are unavailable.
    add("Bind Shading Variable", !unavailable && !bound);
    add("Unbind Shading Variable", !unavailable && bound);
}

void AEAttrField::paste_mode(const int& mode)
{
    AppCopyBuffer& buffer = get_application().get_copy_buffer();
    buffer.paste_buffer(mode, buffer.get_last_entry(), m_modifiable_attrs);
}

// A full reset is left to the host command. Otherwise the live values of the prototype of
// get_attr() are written to every modifiable attribute, so the whole row ends up with the same
// values.
void AEAttrField::reset_attrs(bool full)
{
    const OfAttr* last = get_attr();
    if (!last) return;
    const CoreVector<CoreString> paths = full_names(m_modifiable_attrs);
    AppBuiltinCommands& cmds = commands(*this);
    if (full) {
        cmds.reset_attributes(paths);
        return;
    }
    CoreVector<CoreString> values;
    if (const OfAttr* proto = last->get_proto()) proto->get_values(values, OfAttr::VALUE_PAGE_LIVE, true);
    const unsigned int n = values.get_count();
    // One attribute with another value count sends all of them down the longer path. With 3
    // prototype values and an attribute holding 5, the count is set to 3 first, so that no old
    // values remain behind the new ones.
    bool same = true;
    for (unsigned int i = 0; i < m_modifiable_attrs.get_count(); ++i)
        if (m_modifiable_attrs[i]->get_value_count(false) != n) same = false;
    if (same) {
        cmds.set_value(paths, values, nullptr);
        return;
    }
    // One undo step for the count and the values.
    OfCommandManager& manager = get_application().get_command_manager();
    manager.begin_batch("ResetAttrs");
    CoreVector<unsigned int> counts;
    for (unsigned int i = 0; i < paths.get_count(); ++i) counts.add(n);
    cmds.set_value_count(paths, counts, nullptr);
    cmds.set_value(paths, values, nullptr);
    manager.end_batch();
}

// Gathers the modifiable attributes and those that can be enabled, un-muted or unlocked. An
// attribute may be in several of these sets, so full names are remembered and each one is sent
// once, in the order first met.
void AEAttrField::revert_attrs()
{
    CoreVector<CoreString> names;
    std::unordered_set<std::string> seen;
    for (const CoreVector<OfAttr*>* set : {&m_modifiable_attrs, &m_enableable_attrs, &m_unmutable_attrs,
                                           &m_unlockable_attrs})
        for (unsigned int i = 0; i < set->get_count(); ++i) {
            const CoreString name = (*set)[i]->get_full_name();
            if (seen.insert(std::string(name.get_data(), name.get_length())).second) names.add(name);
        }
    commands(*this).revert_attributes(names);
}

// Paths and values match by position. An attribute with fewer than two values is keyed under its
// plain name; one with three gives three paths, [0] to [2], each with its own live value. All keys
// share the current time.
void AEAttrField::set_keyframe()
{
    CoreVector<CoreString> paths;
    CoreVector<double> values;
    for (unsigned int a = 0; a < m_modifiable_attrs.get_count(); ++a) {
        const OfAttr& attr = *m_modifiable_attrs[a];
        const unsigned int k = attr.get_value_count(false);
        if (k < 2) {
            paths.add(attr.get_full_name());
            values.add(attr.get_double(0, OfAttr::VALUE_PAGE_LIVE));
            continue;
        }
        for (unsigned int i = 0; i < k; ++i) {
            paths.add(indexed(attr, i));
            values.add(attr.get_double(i, OfAttr::VALUE_PAGE_LIVE));
        }
    }
    // The preference for new keys, as the modifier strip's keys use.
    GuiApp& app = get_application();
    commands(*this).set_key(paths, app.get_factory().get_time().get_current(), values,
                            app.get_default_key_interpolation_type());
}

// Only components that have a curve are sent. With curves on 0 and 1, k_all gives [0] and [1],
// index 1 gives just [1], and index 2 gives an empty list.
void AEAttrField::remove_fcurve(unsigned int index)
{
    CoreVector<CoreString> paths;
    for (unsigned int a = 0; a < m_modifiable_attrs.get_count(); ++a) {
        const OfAttr& attr = *m_modifiable_attrs[a];
        const unsigned int n = attr.get_value_count(false);
        for (unsigned int i = 0; i < n; ++i)
            if ((index == k_all || i == index) && attr.has_fcurve(i)) paths.add(indexed(attr, i));
    }
    commands(*this).remove_fcurve(paths);
}

// Removal is done by setting an empty expression text. Unlike remove_fcurve(), it sends the chosen
// components without asking whether one is bound.
void AEAttrField::remove_expression(unsigned int index)
{
    CoreVector<CoreString> paths, texts;
    for (unsigned int a = 0; a < m_modifiable_attrs.get_count(); ++a) {
        const OfAttr& attr = *m_modifiable_attrs[a];
        const unsigned int n = attr.get_value_count(false);
        for (unsigned int i = 0; i < n; ++i)
            if (index == k_all || i == index) {
                paths.add(indexed(attr, i));
                texts.add(CoreString());
            }
    }
    commands(*this).set_expression(paths, texts, nullptr);
}

// Gives the same text to one component of every modifiable attribute, with k_all meaning the first
// component.
void AEAttrField::set_expression(const CoreString& text, unsigned int index)
{
    if (m_attrs.is_empty()) return;
    const unsigned int i = index == k_all ? 0 : index;
    CoreVector<CoreString> paths, texts;
    for (unsigned int a = 0; a < m_modifiable_attrs.get_count(); ++a) {
        paths.add(indexed(*m_modifiable_attrs[a], i));
        texts.add(text);
    }
    // The flag is raised around the command and the refreshes, and on_localize_attr_in() does
    // nothing while it is set. Passing this marks the row as the sender, whose events the group
    // drops, so the editor and the strip are updated by hand below.
    m_self_issuing = true;
    commands(*this).set_expression(paths, texts, this);
    if (m_edit_widget && get_attr()) m_edit_widget->on_attr_value_update(*get_attr());
    if (m_modifier) m_modifier->update_state();
    m_self_issuing = false;
}

// Sorts the attributes into two commands. Where the component already has an expression, it is
// switched on or off; where it has none, one is created from the current value, so a number 5
// starts as the text 5.
void AEAttrField::activate_expression(bool activate, unsigned int index, bool flag)
{
    const unsigned int i = index == k_all ? 0 : index;
    CoreVector<CoreString> created, texts, activated;
    CoreVector<bool> flags;
    for (unsigned int a = 0; a < m_modifiable_attrs.get_count(); ++a) {
        const OfAttr& attr = *m_modifiable_attrs[a];
        if (attr.is_expression_bound(i)) {
            activated.add(indexed(attr, i));
            flags.add(activate);
            continue;
        }
        created.add(indexed(attr, i));
        const CoreString value = attr.get_string(i, OfAttr::VALUE_PAGE_LIVE, true);
        const OfAttr::Type type = attr.get_type();
        // Text values become string literals; numbers stay their plain text.
        const bool text = type == OfAttr::TYPE_STRING || type == OfAttr::TYPE_FILE || type == OfAttr::TYPE_REFERENCE;
        texts.add(text ? to_expression_literal(value) : value);
    }
    m_self_issuing = true;
    AppBuiltinCommands& cmds = commands(*this);
    if (!created.is_empty()) cmds.set_expression(created, texts, this);
    if (!activated.is_empty()) cmds.activate_expression(activated, flags, this);
    if (m_edit_widget && get_attr()) {
        m_edit_widget->on_attr_value_update(*get_attr());
        m_edit_widget->activate_expression(activate, i, flag);
    }
    if (m_modifier) m_modifier->update_state();
    m_self_issuing = false;
}

// The command takes one name per path, so the same name is repeated. The strip is then told
// directly, as the row is the sender of the command.
void AEAttrField::bind_shading_variable(const CoreString& name)
{
    const CoreVector<CoreString> paths = full_names(m_modifiable_attrs);
    CoreVector<CoreString> names;
    for (unsigned int i = 0; i < paths.get_count(); ++i) names.add(name);
    commands(*this).bind_to_shading_variable(paths, names, this);
    if (m_modifier) m_modifier->bind_shading_variable(name);
}

void AEAttrField::activate_shading_variable(const bool& active)
{
    const CoreVector<CoreString> paths = full_names(m_modifiable_attrs);
    CoreVector<bool> flags;
    for (unsigned int i = 0; i < paths.get_count(); ++i) flags.add(active);
    commands(*this).activate_shading_variable(paths, flags, this);
    if (m_modifier) m_modifier->activate_shading_variable(active);
}

void AEAttrField::unbind_shading_variable()
{
    commands(*this).unbind_shading_variable(full_names(m_modifiable_attrs), this);
    if (m_modifier) m_modifier->unbind_shading_variable();
}

// Localizing and unlocalizing are one command whose flag gives the direction, each on its own
// attribute set.
void AEAttrField::localize_attrs() { commands(*this).localize_attrs(full_names(m_localizable_attrs), true); }
void AEAttrField::unlocalize_attrs() { commands(*this).localize_attrs(full_names(m_localized_attrs), false); }

// The group drops the events of the row's own commands: after a lock the row
// sorts again itself, at the latest before its next lock or unlock.
void AEAttrField::lock_attribute()
{
    // Settles a pending sort before the names are collected. Without it, a lock straight after an
    // unlock could still read the old sets and miss the attributes just unlocked.
    widget_update();
    commands(*this).lock_attrs(full_names(m_lockable_attrs), true, this);
    ask_sort_attrs();
}

void AEAttrField::unlock_attribute()
{
    widget_update();
    commands(*this).lock_attrs(full_names(m_unlockable_attrs), false, this);
    ask_sort_attrs();
}

// Un-muting goes first when both sets have entries, so a mixed row needs one call to un-mute and a
// later one, after the sets are renewed, to mute.
void AEAttrField::mute_local_value()
{
    if (!m_unmutable_attrs.is_empty()) commands(*this).mute_local_value_attrs(full_names(m_unmutable_attrs), false);
    else commands(*this).mute_local_value_attrs(full_names(m_mutable_attrs), true);
}

void AEAttrField::disable_attribute()
{
    if (!m_enableable_attrs.is_empty()) commands(*this).disable_attrs(full_names(m_enableable_attrs), false);
    else commands(*this).disable_attrs(full_names(m_disableable_attrs), true);
}

// Static bridge for the menu event: data is the row given to connect() in build_popup_menu(), and
// the call is passed on to that row.
void AEAttrField::on_localize_in_click(GuiMenu& menu, const CoreString& event, void* data)
{
    static_cast<AEAttrField*>(data)->on_localize_attr_in(menu, event, nullptr);
}

void AEAttrField::on_localize_attr_in(GuiMenu& menu, const CoreString&, void*)
{
    const GuiMenuItem* item = menu.get_last_selected_item();
    // Drops the click while the row runs a command of its own, when the chosen item carries no
    // path, or when there is no first attribute to localize.
    if (m_self_issuing || !item || !item->get_data() || m_attrs.is_empty() || !m_attrs[0]) return;
    // The item's data points into m_localize_in_paths, as set when the menu was built, so it is
    // valid only as long as that array is unchanged.
    const CoreArray<OfObject*>& path = *static_cast<const CoreArray<OfObject*>*>(item->get_data());
    CoreVector<CoreString> objects, attributes;
    for (unsigned int i = 0; i < path.get_count(); ++i)
        if (path[i]) objects.add(path[i]->get_full_name());
    // Here the short name is used and not the full one, because the parent object goes to the
    // command as a separate argument.
    attributes.add(m_attrs[0]->get_name());
    const OfObject* target = m_attrs[0]->get_parent_object();
    commands(*this).localize_attrs_in(target ? target->get_full_name() : CoreString(), attributes, objects);
}

void AEAttrField::edit_custom_attrs()
{
    if (AEWidget* panel = get_panel()) panel->edit_custom_attribute(m_custom_attrs);
}

void AEAttrField::remove_custom_attribute()
{
    if (AEWidget* panel = get_panel()) panel->remove_custom_attribute(m_custom_attrs);
}

void AEAttrField::remove_all_custom_attribute()
{
    if (AEWidget* panel = get_panel()) panel->remove_all_custom_attribute(to_vector(m_custom_attr_objects));
}

// Works on the row's contexts and not on its attributes, then asks the panel for a rebuild so that
// its rows are made anew.
void AEAttrField::create_cam()
{
    AEWidget* panel = get_panel();
    if (!panel) return;
    panel->create_cam(to_vector(m_cam_contexts));
    panel->ask_rebuild();
}

void AEAttrField::edit_cam()
{
    if (AEWidget* panel = get_panel()) panel->edit_cam(m_cam_attrs);
}

void AEAttrField::remove_cam()
{
    if (AEWidget* panel = get_panel()) panel->remove_cam(m_cam_attrs);
}

void AEAttrField::remove_all_cams()
{
    if (AEWidget* panel = get_panel()) panel->remove_all_cams(to_vector(m_cam_contexts));
}

// Serves both directions, with false enabling again. It goes through the application and not the
// builtin commands, and the panel is asked to rebuild afterwards.
void AEAttrField::disable_cam(const bool& disabled)
{
    get_application().disable_cam(full_names(m_cam_attrs), disabled, nullptr);
    if (AEWidget* panel = get_panel()) panel->ask_rebuild();
}
