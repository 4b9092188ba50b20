/*
 * Carries out the item actions behind menus and shortcuts, then answers which of them an item
 * permits. An action works out its items through get_selection(), settles where a result may go,
 * and passes the change to SdkHelpers or AppBuiltinCommands. Actions that create something settle
 * viewport, destination and items before a BatchScope opens, so a cancelled choice leaves no batch
 * behind, and the placement of the new items runs while that scope is still alive. The predicates
 * at the end only query the item or its context; the actions do not call them, so the caller has
 * to ask first.
 */
#include "qd_gui/menu/gui_item_actions.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/menu/private/gui_item_actions_common.h"
#include "qd_of/of_class.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_sdk_support/sdk_helpers.h"

namespace {

using gui_item_actions_common::BatchScope;
using gui_item_actions_common::s_all_checks;

// Both tests are needed: a context can pass the edit checks while its content is locked against
// new items. get_destination_context() and contextualize_items() share this rule.
bool is_open_for_creation(const OfContext& context)
{
    return context.is_editable(s_all_checks) && !context.is_content_locked();
}

// The viewport's working context when it takes new items, else the one
// context the user picks; null when there is none.
OfContext* get_destination_context(GuiApp& app, GuiViewportWidget& viewport)
{
    // The usual case needs no dialog. A working context that is missing or closed to new items
    // falls through to the picker, which still receives it as its context argument.
    const OfContext* working = viewport.get_working_context();
    if (working && is_open_for_creation(*working)) return const_cast<OfContext*>(working);
    GuiBrowserPicker& picker = app.get_browser_picker();
    picker.set_selection_mode(GuiBrowserPicker::SELECTION_MODE_CONTEXTS);
    CoreVector<OfItem*> chosen;
    picker.show(CoreVector<OfItem*>(), chosen, CoreVector<const OfClass*>(), working, CoreVector<OfItem*>(), false,
                CoreString("Choose Destination Context..."));
    // Closing the dialog without a choice leaves the list empty, and several choices name no
    // single destination; both count as none, and the caller then stops.
    if (chosen.get_count() != 1 || !chosen[0]) return nullptr;
    return chosen[0]->to_context();
}

// Positions belong to a slot, so the record's slot goes along with its coordinates. The command
// takes two lists paired by index, hence the one-element vectors.
void place(GuiApp& app, OfObject* object, const GuiItemActions::CreateItemNodalPosition& at)
{
    CoreVector<OfItem*> items;
    items.add(object);
    CoreVector<RUzuzVec2<int>> positions;
    positions.add(at.position);
    app.get_builtin_commands().set_items_positions(items, positions, at.position_slot, nullptr);
}

// Combine, group and shading rules: one new object in the destination,
// placed at the preferred node position.
template <class Make>
void make_one_object(GuiWidget& widget, const char* batch_name, Make make)
{
    // The make callback receives the application, the destination and the selection, and returns
    // the new object or null. It runs before this function returns, which is why callers may
    // capture their arguments by reference.
    GuiViewportWidget* viewport = GuiItemActions::find_viewport(widget);
    if (!viewport) return;
    GuiApp& app = widget.get_application();
    OfContext* destination = get_destination_context(app, *viewport);
    if (!destination) return;
    // Read only after the picker has returned, so no pointer to a selected item is held while the
    // user is choosing.
    const CoreVector<OfItem*> selection = GuiItemActions::get_selection(widget);
    const GuiItemActions::CreateItemNodalPosition* at = GuiItemActions::has_nodal_preferred_position(widget);
    // The scope must stay alive until the end of the function: place() is a second command and has
    // to fall into the same batch as the creation.
    BatchScope batch(app, at != nullptr, batch_name);
    OfObject* object = make(app, *destination, selection);
    if (object && at) place(app, object, *at);
}

// Starting from (0, 0) gives a defined result even when get_position() writes nothing for this
// slot.
RUzuzVec2<int> position_in(const OfItem& item, const CoreString& slot)
{
    RUzuzVec2<int> position(0, 0);
    item.get_position(slot, position);
    return position;
}

}  // namespace

// ---- Selection ----------------------------------------------------------------------------------

CoreVector<OfItem*> GuiItemActions::get_selection(GuiWidget& widget)
{
    CoreVector<OfItem*> selection;
    // A preselected item removed meanwhile leaves nothing to act on.
    if (widget.has_custom_data(gui_item_actions_common::preselected())) {
        if (OfItem* item = get_preselected_item(widget)) selection.add(item);
        return selection;
    }
    // Without a viewport the result stays empty, so callers that index the selection must first
    // make sure it holds something.
    if (GuiViewportWidget* viewport = find_viewport(widget)) selection = viewport->get_active_selection();
    return selection;
}

// ---- Actions that make one object -------------------------------------------------------------------

void GuiItemActions::combine_items(GuiWidget& widget, const int& kind)
{
    make_one_object(widget, "Combine Items",
                    [&kind](GuiApp& app, OfContext& destination, const CoreVector<OfItem*>& items) {
                        return SdkHelpers::combine_items(app, destination, items, kind);
                    });
}

void GuiItemActions::group_items(GuiWidget& widget)
{
    make_one_object(widget, "Group Items", [](GuiApp& app, OfContext& destination, const CoreVector<OfItem*>& items) {
        return SdkHelpers::group_items(app, destination, items);
    });
}

void GuiItemActions::create_shading_rules_for_items(GuiWidget& widget, const int& naming_mode)
{
    make_one_object(widget, "Create ShR for Items",
                    [&naming_mode](GuiApp& app, OfContext& destination, const CoreVector<OfItem*>& items) {
                        return SdkHelpers::create_shading_rules_for_items(app, destination, items, naming_mode);
                    });
}

// ---- Instances --------------------------------------------------------------------------------------

void GuiItemActions::instantiate_items(GuiWidget& widget)
{
    // Unlike the actions that make one object, this one asks for no destination. The viewport is
    // needed for the slot its selection belongs to.
    GuiViewportWidget* viewport = find_viewport(widget);
    if (!viewport) return;
    GuiApp& app = widget.get_application();
    CoreString slot = viewport->get_active_selection_slot();
    // The local slot's label is a text for display, not a slot name, so it is cleared before the
    // helper sees it.
    if (slot == AppSelection::get_local_slot_label()) slot.clear();
    const CoreVector<OfItem*> selection = get_selection(widget);
    const CreateItemNodalPosition* at = has_nodal_preferred_position(widget);
    BatchScope batch(app, at != nullptr, "Instantiate Items");
    const CoreArray<OfItem*> instances = SdkHelpers::instantiate_items(app, selection, slot);
    // Without a preferred position the instances stay where the helper put them. The check for an
    // empty selection protects selection[0] below.
    if (!at || instances.get_count() == 0 || selection.is_empty()) return;
    // Each instance keeps its own source's offset from the first selected
    // item: refused items leave gaps in the instances, not in the layout.
    const RUzuzVec2<int> origin = position_in(*selection[0], at->position_slot);
    // The two vectors grow together, one entry each per placed instance, because the command pairs
    // them by index.
    CoreVector<OfItem*> placed;
    CoreVector<RUzuzVec2<int>> positions;
    for (OfItem* instance : instances) {
        if (!instance) continue;
        // Asking the instance for its source, rather than using the loop index, keeps the pairing
        // right when entries are null or missing. An instance whose source is not in the selection
        // has no offset to keep and is left alone.
        const OfItem* source = instance->get_source();
        if (!source || !selection.exists(const_cast<OfItem*>(source))) continue;
        const RUzuzVec2<int> offset = position_in(*source, at->position_slot);
        placed.add(instance);
        // With the preferred position at (100, 50), the first selected item at (10, 20) and this
        // source at (40, 25), the instance lands at (130, 55). The first item's own instance lands
        // exactly on (100, 50).
        positions.add(RUzuzVec2<int>(at->position[0] + offset[0] - origin[0], at->position[1] + offset[1] - origin[1]));
    }
    if (!placed.is_empty())
        app.get_builtin_commands().set_items_positions(placed, positions, at->position_slot, nullptr);
}

void GuiItemActions::make_instance_items(GuiWidget& widget)
{
    GuiApp& app = widget.get_application();
    const CoreVector<OfItem*> selection = get_selection(widget);
    // The first object in the selection fixes the class, compared by address, so only that exact
    // class counts. A selection of classes A, B, A gives two sources, both of class A.
    const OfClass* source_class = nullptr;
    CoreVector<OfObject*> sources;
    for (OfItem* item : selection) {
        OfObject* object = item ? item->to_object() : nullptr;
        if (!object) continue;
        if (!source_class) source_class = &object->get_class();
        if (&object->get_class() == source_class) sources.add(object);
    }
    if (sources.is_empty()) return;
    // The picker must not offer the sources themselves or their instances: an object made an
    // instance of itself, or of something that depends on it, would form a loop.
    CoreVector<OfItem*> hidden;
    for (OfObject* source : sources) {
        // A selected object can also be an instance of another selected one, so both additions
        // check for duplicates.
        if (!hidden.exists(source)) hidden.add(source);
        CoreVector<OfObject*> instances;
        source->get_all_instances(instances, true);
        for (OfObject* instance : instances)
            if (!hidden.exists(instance)) hidden.add(instance);
    }
    CoreVector<const OfClass*> classes;
    classes.add(source_class);
    CoreVector<OfItem*> chosen;
    // Handed out in the objects-only mode.
    GuiBrowserPicker& picker = app.get_browser_picker();
    // The list was checked for being empty above, so the last index is valid. That object's
    // context is the one given to the picker.
    const OfItem& last_source = *sources[sources.get_count() - 1];
    picker.show(CoreVector<OfItem*>(), chosen, classes, &last_source.get_context(), hidden, true, CoreString());
    if (chosen.is_empty() || !chosen[0]) return;
    // The sources only steer the picker; the helper receives the whole selection and the first
    // chosen item.
    SdkHelpers::make_instance_items(app, selection, chosen[0]);
}

// ---- Contexts ---------------------------------------------------------------------------------------

void GuiItemActions::contextualize_items(GuiWidget* widget)
{
    if (!widget) return;
    GuiViewportWidget* viewport = find_viewport(*widget);
    if (!viewport) return;
    GuiApp& app = widget->get_application();
    const CoreVector<OfItem*> selection = get_selection(*widget);
    // Contexts and objects of kind ProjectItem are kept, once each and in selection order; other
    // items stay where they are. is_object() comes before to_object() so that the kind is asked of
    // a real object.
    CoreVector<OfItem*> kept;
    for (OfItem* item : selection) {
        if (!item || kept.exists(item)) continue;
        if (item->is_context() || (item->is_object() && item->to_object()->is_kindof(CoreString("ProjectItem"))))
            kept.add(item);
    }
    if (kept.is_empty()) return;
    const OfContext* working = viewport->get_working_context();
    if (!working) return;
    const OfContext* destination = working;
    // A context cannot be moved into its own child. When the working context is itself among the
    // kept items, the new context is made beside it, in its parent.
    if (kept.exists(const_cast<OfItem*>(static_cast<const OfItem*>(working)))) destination = working->get_parent();
    // A working context without a parent ends here too, with the same error, before anything has
    // changed.
    if (!destination || !is_open_for_creation(*destination)) {
        CORE_LOG_ERROR("Can't create a context in a locked or a read only context.\n");
        return;
    }
    // The new context takes the name of the last selected item, even if that item was not kept:
    // selecting "a" and then "b" gives a context named "b". A kept item implies a non-empty
    // selection, so the index is valid.
    const CoreString name = selection[selection.get_count() - 1]->get_name();
    // Always batched, whether or not a node position exists, since creating, moving and renaming
    // are separate commands that should undo together.
    BatchScope batch(app, true, "Contextualize Items");
    OfContext* made = process_create_context(*widget, destination, false);
    if (!made) return;
    AppBuiltinCommands& commands = app.get_builtin_commands();
    // The move comes before the rename: an item that sat beside the new context has then left that
    // level, and its name is free for the context to take. The full name is read at the time of
    // the rename.
    commands.move_items_to(kept, *made, nullptr);
    commands.rename_item(made->get_full_name(), name, nullptr);
}

void GuiItemActions::context_to_reference(GuiWidget& widget)
{
    const CoreVector<OfItem*> selection = get_selection(widget);
    OfContext* context = nullptr;
    // Searches backwards for the last selected context. The counter runs from the count down to 1
    // and the index is one less, so the unsigned value never wraps and an empty selection skips
    // the loop.
    for (unsigned int i = selection.get_count(); i > 0 && !context; --i)
        if (selection[i - 1] && selection[i - 1]->is_context()) context = selection[i - 1]->to_context();
    if (!context) return;
    GuiApp& app = widget.get_application();
    const CoreString path = GuiWidget::save_file(app, CoreString(), CoreString("Export Context As Project..."),
                                                 CoreString("Orvanta Project\t*.project"), nullptr);
    // An empty path means that no file was chosen; leaving here, before the application is
    // disabled, needs no cleanup.
    if (path.is_empty()) return;
    // The application stays disabled during the export. A return added between the two calls would
    // have to enable it again.
    app.disable();
    SdkHelpers::export_context_as_reference(app, *context, path);
    app.enable();
}

void GuiItemActions::reference_to_context(GuiWidget& widget)
{
    // The command works on names rather than pointers, so the selection is converted first.
    CoreVector<CoreString> names;
    OfObjectFactory::get_items_names(get_selection(widget), names);
    widget.get_application().get_builtin_commands().make_local_context(names, nullptr);
}

// ---- Forwarding actions -------------------------------------------------------------------------------

void GuiItemActions::colortag_items(GuiWidget& widget, const CoreString& tag)
{
    // Like the other forwarding actions below, this passes the selection on unchecked, even when
    // it is empty.
    SdkHelpers::colortag_items(widget.get_application(), get_selection(widget), tag);
}

void GuiItemActions::copy_items(GuiWidget& widget, const bool& with_dependencies)
{
    SdkHelpers::copy_items(widget.get_application(), get_selection(widget), with_dependencies);
}

void GuiItemActions::cut_items(GuiWidget& widget) { SdkHelpers::cut_items(widget.get_application(), get_selection(widget)); }

void GuiItemActions::delete_items(GuiWidget& widget)
{
    SdkHelpers::delete_items(widget.get_application(), get_selection(widget));
}

void GuiItemActions::trash_items(GuiWidget& widget)
{
    SdkHelpers::trash_items(widget.get_application(), get_selection(widget));
}

// The items come from the caller here, so neither the preselected item nor the viewport's
// selection plays a part.
void GuiItemActions::enable_disable_items(GuiWidget& widget, const CoreVector<OfItem*>& items, const bool& disable)
{
    SdkHelpers::enable_disable_items(widget.get_application(), items, disable);
}

void GuiItemActions::isolate_items(GuiWidget& widget, const int& mode)
{
    SdkHelpers::isolate_items(widget.get_application(), get_selection(widget), mode);
}

void GuiItemActions::isolate_items(GuiWidget& widget, const int& mode, const CoreVector<OfItem*>& items)
{
    SdkHelpers::isolate_items(widget.get_application(), items, mode);
}

// The modes 1, 2 and 3 are numbers that SdkHelpers::isolate_items() interprets; they must stay in
// step with it.
void GuiItemActions::isolate_more_items(GuiWidget& widget) { isolate_items(widget, 1); }
void GuiItemActions::isolate_less_items(GuiWidget& widget) { isolate_items(widget, 2); }
void GuiItemActions::isolate_swap_items(GuiWidget& widget) { isolate_items(widget, 3); }

void GuiItemActions::make_local_items(GuiWidget& widget)
{
    SdkHelpers::make_local_items(widget.get_application(), get_selection(widget));
}

void GuiItemActions::revert_items_overrides(GuiWidget& widget)
{
    SdkHelpers::revert_items_overrides(widget.get_application(), get_selection(widget));
}

void GuiItemActions::revert_sub_items_overrides(GuiWidget& widget)
{
    SdkHelpers::revert_sub_items_overrides(widget.get_application(), get_selection(widget));
}

void GuiItemActions::toggle_items_display(GuiWidget& widget, const bool& display)
{
    SdkHelpers::toggle_items_display(widget.get_application(), get_selection(widget), display);
}

// Neither the widget nor the selection matters here: what is pasted comes from the clipboard.
void GuiItemActions::paste_items(GuiWidget&) { Gui::paste_from_clipboard(); }

// ---- Predicates ---------------------------------------------------------------------------------------

namespace {

// True as soon as one of the kinds matches. An item that is not an object answers false, so
// predicates that also accept contexts test is_context() themselves.
bool is_object_of_kind(const OfItem& item, std::initializer_list<const char*> kinds)
{
    const OfObject* object = item.is_object() ? item.to_object() : nullptr;
    if (!object) return false;
    for (const char* kind : kinds)
        if (object->is_kindof(CoreString(kind))) return true;
    return false;
}

}  // namespace

bool GuiItemActions::is_item_action_combine_allowed(const OfItem& item)
{
    return item.is_context() || is_object_of_kind(item, {"SceneObject", "ShadingRules", "Group"});
}

bool GuiItemActions::is_item_action_create_shading_rules_allowed(const OfItem& item)
{
    return is_object_of_kind(item, {"SceneObject", "Image", "Group"});
}

// The same test by which contextualize_items() keeps items; a change to one probably belongs in
// the other.
bool GuiItemActions::is_item_action_group_allowed(const OfItem& item)
{
    return item.is_context() || is_object_of_kind(item, {"ProjectItem"});
}

bool GuiItemActions::is_item_action_make_instance_allowed(const OfItem& item)
{
    // Beyond being an object, the item itself is not examined: what decides is whether its context
    // is locked or remote.
    if (!item.is_object()) return false;
    const OfContext& context = item.get_context();
    return !context.is_content_locked() && !context.is_remote();
}

bool GuiItemActions::is_item_action_localize_allowed(const OfItem& item)
{
    return item.is_instance() && item.get_can_localize();
}

// Two separate grounds: any remote item qualifies, while a context that is not remote qualifies
// only as an override.
bool GuiItemActions::is_item_action_revert_overrides_allowed(const OfItem& item)
{
    return item.is_remote() || (item.is_context() && item.to_context()->is_override());
}

// Exact opposites, so for a given item one of disable and enable is offered and never both.
bool GuiItemActions::is_item_action_disable_allowed(const OfItem& item) { return !item.is_disabled(); }
bool GuiItemActions::is_item_action_enable_allowed(const OfItem& item) { return item.is_disabled(); }
bool GuiItemActions::is_item_action_copy_allowed(const OfItem& item) { return item.get_can_copy(); }
bool GuiItemActions::is_item_action_delete_allowed(const OfItem& item) { return item.get_can_delete(); }
bool GuiItemActions::is_item_action_paste_allowed(const OfItem& item) { return item.get_can_paste(); }
bool GuiItemActions::is_item_action_rename_allowed(const OfItem& item) { return item.get_can_rename(); }
// Asks the item alone; the overload below that takes a context also weighs the place where the
// instance would go.
bool GuiItemActions::is_item_action_instantiate_allowed(const OfItem& item) { return item.get_can_instantiate(); }

// The rules for a given destination live with the commands that carry them out, so this and the
// following checks only forward.
bool GuiItemActions::is_item_action_copy_to_allowed(const OfItem& item, const OfContext& context, const bool& flag)
{
    return AppBuiltinCommands::is_item_copy_to_allowed(item, context, flag);
}

bool GuiItemActions::is_item_action_move_allowed(const OfItem& item, const OfContext& context)
{
    return AppBuiltinCommands::is_item_move_allowed(item, context);
}

bool GuiItemActions::is_item_action_instantiate_allowed(const OfItem& item, const OfContext& context)
{
    return AppBuiltinCommands::is_item_instantiate_allowed(item, context);
}

bool GuiItemActions::is_context_writable(const OfContext& context)
{
    return AppBuiltinCommands::is_context_writable(context);
}
