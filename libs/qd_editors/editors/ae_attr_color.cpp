/*
 * Routes the colour field's callbacks into attribute writes and its channel menus into lock
 * actions. The changing and changed callbacks both go through synchronize_to_attrs(), whose
 * argument tells a live write from the final one, while on_color_cancelled() and the destructor
 * are the two ways back. Both restore from m_saved_states, and m_live_pending tells the destructor
 * whether there is anything to undo, so a new path that ends a live change has to lower that flag.
 */
#include "qd_editors/editors/ae_attr_color.h"

#include <cmath>

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_array.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/fields/gui_number_edit.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AEAttrColor, GuiHorizontalColorField)

namespace {

constexpr double k_epsilon = 1e-08;

CoreString number_text(const double& value)
{
    CoreString text;
    text += value;
    return text;
}

// Whether the attribute's value on the page differs from a component.
bool differs(const OfAttr& attr, const CoreArray<double>& components, const OfAttr::ValuePage& page)
{
    // The tolerance is absolute: 0.5 against 0.500000001 is off by 1e-09 and counts as equal, 0.5
    // against 0.50001 does not. One channel out of tolerance is enough.
    for (unsigned int i = 0; i < components.get_count(); ++i)
        if (std::fabs(attr.get_double(i, page) - components[i]) > k_epsilon) return true;
    return false;
}

}  // namespace

Gui::ColorDepth AEAttrColor::get_depth(const OfAttr& attr)
{
    switch (attr.get_visual_hint()) {
    case OfAttr::VISUAL_HINT_L: return Gui::COLOR_DEPTH_L;
    case OfAttr::VISUAL_HINT_LA: return Gui::COLOR_DEPTH_LA;
    case OfAttr::VISUAL_HINT_RGBA: return Gui::COLOR_DEPTH_RGBA;
    case OfAttr::VISUAL_HINT_COLOR:
    case OfAttr::VISUAL_HINT_RGB: return Gui::COLOR_DEPTH_RGB;
    default: break;
    }
    // Reached when the hint names no depth: two values give LA, while three, none or more than
    // four end up as RGB.
    switch (attr.get_serialized_value_count()) {
    case 1: return Gui::COLOR_DEPTH_L;
    case 2: return Gui::COLOR_DEPTH_LA;
    case 4: return Gui::COLOR_DEPTH_RGBA;
    default: return Gui::COLOR_DEPTH_RGB;
    }
}

// The depth is needed to build the base field, before any member exists, so it comes from the row;
// a row without an attribute gets RGB.
AEAttrColor::AEAttrColor(GuiWidget& parent, int x, int y, AEAttrField& row, int value_index)
    : GuiHorizontalColorField(parent, x, y, row.get_attr() ? get_depth(*row.get_attr()) : Gui::COLOR_DEPTH_RGB),
      AEAttrEdit(row, value_index)
{
    synchronize_from_attrs();
    connect(*this, s_event_menu_show, &AEAttrColor::on_line_edit_menu, nullptr);
    connect(*this, s_event_menu_item_selected, &AEAttrColor::on_line_edit_menu, nullptr);
}

AEAttrColor::~AEAttrColor()
{
    if (!m_live_pending) return;
    // Gone in the middle of a live change: undo it, as a cancel would. An
    // attribute is touched only while the scene still holds it.
    const OfObjectFactory& factory = get_application().get_factory();
    // The pointer in the map may be stale, so it is only compared with what the path finds now and
    // is not dereferenced before they match.
    for (auto& [attr, saved] : m_saved_states)
        if (factory.find_attribute(saved.path) == attr) attr->restore_state(saved.state.get(), false);
}

void AEAttrColor::synchronize_from_attrs()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const RUzuzVec4<double> v = attr->get_vec4d(OfAttr::VALUE_PAGE_LIVE);
    const RUzuzVec4<double> shown = get_rgba_color();
    // The comparison is exact and covers all four components, so an unchanged colour does not
    // touch the field.
    if (v.x != shown.x || v.y != shown.y || v.z != shown.z || v.w != shown.w) set_color(v, false);
}

void AEAttrColor::on_color_changing()
{
    // A field already destroyed no longer writes.
    if (is_recursive_destroyed()) return;
    synchronize_to_attrs(false);
    // The views follow; a rebuild they run may destroy this field, which
    // must outlive the event it is handling.
    GuiApp& app = get_application();
    app.hold_deletions();
    app.check_for_events();
    app.release_deletions();
}

void AEAttrColor::on_color_changed()
{
    if (is_recursive_destroyed()) return;
    if (!m_attr_field->get_modifiable_attrs().is_empty()) synchronize_to_attrs(true);
}

void AEAttrColor::on_color_cancelled()
{
    if (is_recursive_destroyed()) return;
    // The loop goes over the row's current attributes and looks each one up in the map, rather
    // than following the map's own pointers, which may have outlived their attributes.
    const CoreVector<OfAttr*> attrs = m_attr_field->get_modifiable_attrs();
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        auto found = m_saved_states.find(attrs[a]);
        if (found != m_saved_states.end()) attrs[a]->restore_state(found->second.state.get(), false);
    }
    m_live_pending = false;
}

void AEAttrColor::synchronize_to_attrs(const bool& commit)
{
    AEAttrField& row = *m_attr_field;
    // Raised before the first write and lowered as the last step. There is no return in between;
    // one added later would leave the row marked as the issuer.
    row.set_is_change_issuer(true);
    CoreArray<double> components;
    get_components(components);
    const CoreVector<OfAttr*> attrs = row.get_modifiable_attrs();
    // Three cases meet here: a live change writes directly even when the row issues commands, a
    // final change without commands does the same, and only a final change with commands takes the
    // other branch.
    if (!commit || !row.is_issuing_command()) {
        OfAttrValueManager& values = get_application().get_attr_value_manager();
        for (unsigned int a = 0; a < attrs.get_count(); ++a) {
            OfAttr& attr = *attrs[a];
            if (!differs(attr, components, OfAttr::VALUE_PAGE_LIVE)) continue;
            // Only the first write of a change saves the state: dragging from 0.2 through 0.5 to
            // 0.8 keeps the 0.2 that a cancel has to bring back.
            if (!m_saved_states.count(&attr))
                m_saved_states[&attr] = SavedState{attr.get_full_name(),
                                                   std::unique_ptr<OfAttrState, OfAttrStateDeleter>(
                                                       attr.save_state(OfAttr::VALUE_PAGE_LIVE))};
            values.change_value(attr, components, &row);
            m_live_pending = true;
        }
        // Without commands the live write is the edit itself.
        if (commit) {
            m_saved_states.clear();
            m_live_pending = false;
        }
    } else {
        CoreVector<CoreString> texts;
        for (unsigned int i = 0; i < components.get_count(); ++i) texts.add(number_text(components[i]));
        CoreVector<CoreString> paths;
        for (unsigned int a = 0; a < attrs.get_count(); ++a) {
            m_saved_states.erase(attrs[a]);
            // The live page already holds the new colour after a drag, so comparing with it would
            // find nothing to commit. A colour dragged back to its committed value yields no path
            // and no command.
            if (differs(*attrs[a], components, OfAttr::VALUE_PAGE_COMMITTED)) paths.add(attrs[a]->get_full_name());
        }
        // Lowered before the command goes out, so that the destructor would not undo a change that
        // is being committed.
        m_live_pending = false;
        if (!paths.is_empty()) get_application().get_builtin_commands().set_value(paths, texts, &row);
    }
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

void AEAttrColor::set_color_dialog_title()
{
    const OfAttr* attr = m_attr_field->get_attr();
    get_application().get_color_dialog().set_dialog_title(attr ? attr->get_full_name() : CoreString());
}

void AEAttrColor::set_read_only(const CoreBasicArray<bool>& values)
{
    // An empty list leaves the field as it is. Otherwise the field-wide setting is cleared first
    // and the per-channel one applied last, so that the clearing does not follow it.
    if (values.is_empty()) return;
    GuiHorizontalColorField::set_read_only(false);
    GuiHorizontalColorField::set_read_only(values);
}

void AEAttrColor::set_read_only(const bool& read_only) { GuiHorizontalColorField::set_read_only(read_only); }

// Each channel edit is the parent of its own menu, so the parent identifies the channel. A null
// menu or one from elsewhere gives -1, which the caller ignores.
int AEAttrColor::get_menu_channel(const GuiMenu* menu) const
{
    if (!menu) return -1;
    for (unsigned int i = 0; i < get_channel_count(); ++i)
        if (get_channel_edit(i) && menu->get_parent() == get_channel_edit(i)) return int(i);
    return -1;
}

void AEAttrColor::on_line_edit_menu(EventObject&, const EventObject::EventInfo& info, void*)
{
    // Lock items are offered only where the row issues commands. The same handler serves both
    // events: showing the menu adds the items, selecting one carries out its action.
    if (!m_attr_field->is_issuing_command()) return;
    GuiMenu* menu = static_cast<GuiMenu*>(info.get_data());
    const int channel = get_menu_channel(menu);
    if (channel < 0) return;
    if (info.get_name() == s_event_menu_show) {
        add_lock_menu_items(menu, m_attr_field->get_attr(), unsigned(channel));
        return;
    }
    const LockAction action = get_chosen_lock_action(menu);
    if (action == LOCK_ACTION_NONE) return;
    // The text edition is closed before the lock action runs on the channel.
    toggle_edition(false, false);
    process_lock_action(action, unsigned(channel));
}

void AEAttrColor::on_lost_focus_event(EventObject&, const EventObject::EventInfo&, void*) { toggle_edition(false, false); }
