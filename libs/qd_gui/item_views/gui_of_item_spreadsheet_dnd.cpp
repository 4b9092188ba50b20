// Dragging items out of the item spreadsheet, deciding while a drag moves
// over it where its items may go, and carrying out a drop one event-loop
// turn after the release: moved, copied or instantiated as the framework
// allows (left button), or as chosen in a menu (right button).
//
// A release that finds no target item schedules nothing. The record of a
// scheduled drop stays the sheet's until its timer runs: items removed
// meanwhile leave it, a removed target cancels it, and a destroyed sheet
// takes its timers with it.
#include <algorithm>

#include "qd_application/app_builtin_commands.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {
bool is_right_button() { return Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_RIGHT; }

// Gives null both for a null pointer and for an object of another class, so callers need a single
// test. The class check has to come before the cast, because drag data is a list of plain
// CoreBaseObject pointers.
OfItem* as_item(CoreBaseObject* object)
{
    return object && object->is_kindof(OfItem::class_info()) ? static_cast<OfItem*>(object) : nullptr;
}

// The context a drop on the target goes to: the target itself or its object's context.
OfContext* target_context(OfItem* target)
{
    // A record's target may be null by the time its timer runs. The null context then leaves the
    // left-button drop without work and the menu with nothing but Cancel.
    if (!target) return nullptr;
    if (OfContext* context = target->to_context()) return context;
    OfObject* object = target->to_object();
    return object ? object->get_context() : nullptr;
}

// Keeps the order of the drag data and leaves out what is not an item. The result holds raw
// pointers that go stale once a command or the menu's loop removes an item, so callers filter or
// rebuild it before using it again.
CoreVector<OfItem*> dragged_items(const CoreVector<CoreBaseObject*>& objects)
{
    CoreVector<OfItem*> items;
    for (CoreBaseObject* object : objects)
        if (OfItem* item = as_item(object)) items.add(item);
    return items;
}
}  // namespace

// Finds the record by address alone, without reading it, so a pointer to a record no longer listed
// just gives null. The caller becomes the owner: ignoring the result destroys the record at once,
// which is how dnd_release_timer ends.
std::unique_ptr<GuiOfItemSpreadsheet::DndReleaseData> GuiOfItemSpreadsheet::take_pending(DndReleaseData* record)
{
    for (auto at = m_pending_drops.begin(); at != m_pending_drops.end(); ++at)
        if (at->get() == record) {
            // Ownership leaves the list before the erase, which would otherwise destroy the
            // record.
            std::unique_ptr<DndReleaseData> owned = std::move(*at);
            m_pending_drops.erase(at);
            return owned;
        }
    return nullptr;
}

// ---- Starting a drag -----------------------------------------------------------------------------------------------

bool GuiOfItemSpreadsheet::do_initiate_dnd_event()
{
    const int pressed = get_preselection_row();
    GuiOfItemSpreadsheetRow* row = as_item_row(get_row(pressed));
    if (!row) return false;
    // Pressing a selected row drags the whole selection, pressing another row drags that row's
    // item alone. With rows 2, 5 and 7 selected, a drag begun on 5 takes three items, and one
    // begun on 4 takes a single item.
    if (is_row_selected(pressed)) {
        CoreVector<unsigned int> selected;
        get_selected_rows(selected);
        CoreVector<CoreBaseObject*> objects;
        // Rows without an item, such as attribute, string or removed rows, are skipped, so the
        // list may be shorter than the selection.
        for (const unsigned& index : selected)
            if (GuiOfItemSpreadsheetRow* r = as_item_row(get_row(static_cast<int>(index))))
                if (OfItem* item = r->get_item()) objects.add(item);
        return initiate_dnd_event(objects);
    }
    OfItem* item = row->get_item();
    return item ? initiate_dnd_event(item) : false;
}

// ---- Validation ------------------------------------------------------------------------------------------------------

int GuiOfItemSpreadsheet::find_context_ancestor(const int& row) const
{
    // Climbs by parent index to the nearest context row and returns its index, or -1. With row 7
    // under object row 5 under context row 2, the steps visit 5, then 2, and give 2.
    const GuiSpreadsheetRow* r = get_row(row);
    // Every step goes to a row above; the count bounds a malformed chain.
    for (unsigned steps = 0; r && steps <= get_row_count(); ++steps) {
        const int parent = r->get_parent_index();
        // The parent is compared with the starting row and not with the row just visited, so this
        // test alone does not rule out a loop among the rows above; the step count does.
        GuiOfItemSpreadsheetRow* p = parent >= 0 && parent < row ? as_item_row(get_row(parent)) : nullptr;
        if (!p) return -1;
        if (p->is_context()) return parent;
        r = p;
    }
    return -1;
}

// Answers which context a drop at this place would go to, null meaning refused. Empty space stands
// for the current context and a context row for itself; beside other rows a place exists only
// while rows can be reordered. Although const, it switches the sheet to insert mode when it finds
// such a place, so calling it has an effect.
const OfContext* GuiOfItemSpreadsheet::find_drop_context(const int& column, const int& row, const bool& lower) const
{
    if (column == -1 || row == -1) return m_current_context;
    GuiOfItemSpreadsheetRow* r = as_item_row(get_row(row));
    if (!r) return nullptr;
    if (r->is_context()) return r->get_context();
    if (!can_reorder_rows()) return nullptr;
    const OfContext* target = nullptr;
    if (is_tree_mode()) {
        const int parent = r->get_parent_index();
        GuiOfItemSpreadsheetRow* p = as_item_row(get_row(parent));
        if (p && p->is_context()) {
            const bool open_subtree = r->has_children() && r->is_show_children();
            if (lower && open_subtree) {
                // The lower half of a row with its children shown is accepted only when the row's
                // index is the last of the parent's subtree: a parent at 4 with 6 rows below it
                // accepts row 10 and no other.
                if (parent + p->get_total_sub_children_count() != row) return nullptr;
                target = p->get_context();
            } else {
                const OfObject* object = r->get_object();
                target = object ? object->get_context() : nullptr;
            }
        } else {
            // Without a context among the ancestors there is nowhere to insert.
            const int ancestor = find_context_ancestor(row);
            GuiOfItemSpreadsheetRow* a = as_item_row(get_row(ancestor));
            // The same sum for a context further up: with the ancestor at 3 and 5 rows below it,
            // only the lower half of row 8 counts as the end of that context.
            if (!a || !lower || ancestor + a->get_total_sub_children_count() != row) return nullptr;
            target = a->get_context();
        }
    } else {
        const OfObject* object = r->get_object();
        if (!object) return nullptr;
        target = object->get_context();
    }
    // Reached only for places beside a row. Empty space and context rows have returned above and
    // keep the row mode set by is_valid_dnd_data.
    if (target) const_cast<GuiOfItemSpreadsheet*>(this)->set_dnd_mode(DND_MODE_INSERT);
    return target;
}

// Tells whether a drop at the mouse position could do anything. One permitted item is enough, so a
// mixed selection passes; a left-button drop later sorts out item by item what is allowed.
bool GuiOfItemSpreadsheet::is_valid_dnd_data()
{
    if (is_read_only() && is_column_can_read_only(get_column_index_under_mouse())) return false;
    bool lower = false;
    const int row = get_row_index_under_mouse(lower);
    const int column = get_column_index_under_mouse();
    const bool right = is_right_button();
    // Has to come before find_drop_context, which may change the mode to insert; setting it
    // afterwards would undo that. At release, find_release_target reads the mode again.
    set_dnd_mode(DND_MODE_ROW);
    const OfContext* target = find_drop_context(column, row, lower);
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    if (!target || !GuiItemActions::is_context_writable(*target) || data.is_empty()) return false;
    for (CoreBaseObject* object : data) {
        const OfItem* item = as_item(object);
        if (!item) continue;
        // When rows cannot be reordered, a move within the item's own context does not count. Such
        // a drag can still be valid through copying or instantiating.
        if ((can_reorder_rows() || &item->get_context() != target) &&
            GuiItemActions::is_item_action_move_allowed(*item, *target))
            return true;
        if (GuiItemActions::is_item_action_copy_to_allowed(*item, *target, right)) return true;
        if (GuiItemActions::is_item_action_instantiate_allowed(*item, *target)) return true;
        // Grouping and combining exist only in the right-button menu, so they cannot make a
        // left-button drag valid.
        if (right && (GuiItemActions::is_item_action_group_allowed(*item) ||
                      GuiItemActions::is_item_action_combine_allowed(*item)))
            return true;
    }
    return false;
}

int GuiOfItemSpreadsheet::on_dnd_enter() { return GuiSpreadsheet::on_dnd_enter(); }

int GuiOfItemSpreadsheet::on_dnd_drag() { return GuiSpreadsheet::on_dnd_drag(); }

int GuiOfItemSpreadsheet::on_dnd_leave() { return GuiSpreadsheet::on_dnd_leave(); }

// ---- Release -------------------------------------------------------------------------------------------------------

OfItem* GuiOfItemSpreadsheet::find_release_target(const int& column, const int& row) const
{
    if (column == -1 || row == -1) return const_cast<OfContext*>(m_current_context);
    GuiOfItemSpreadsheetRow* under = as_item_row(get_row(row));
    if (!under) return nullptr;
    // In row mode a context row is the only kind that gives a target: get_context returns null for
    // the others, and on_dnd_release then schedules nothing.
    if (get_dnd_mode() == DND_MODE_ROW) return under->get_context();
    int dnd_row = -1, dnd_column = -1;
    bool after = false;
    get_dnd_info(dnd_row, dnd_column, after);
    // The index of the row the drop lands in front of. Without a marked row it is the row count,
    // one past the last row.
    int index = dnd_row == -1 ? static_cast<int>(get_row_count()) : dnd_row;
    // A drop after a row skips its subtree too: after row 4 with 3 rows below it, the index is 4 +
    // 3 + 1 = 8.
    if (after && dnd_row != -1) index = dnd_row + (under->has_children() ? under->get_total_sub_children_count() : 0) + 1;
    GuiOfItemSpreadsheetRow* at = as_item_row(get_row(index));
    // The object itself is returned and not its context, which keeps the position in the target.
    // target_context finds the context later for the permission checks.
    if (at && at->get_type() == GuiOfItemSpreadsheetRow::TYPE_OBJECT) return at->get_object();
    // An attribute or string row there gives no place to go.
    if (at && !at->is_context()) return nullptr;
    // No object marks the position here, as at the end of the sheet or in front of a context row,
    // so the surrounding context is the target.
    if (is_tree_mode()) {
        GuiOfItemSpreadsheetRow* context_row = as_item_row(get_row(find_context_ancestor(row)));
        return context_row ? context_row->get_context() : nullptr;
    }
    const OfObject* object = under->get_object();
    return object ? object->get_context() : nullptr;
}

int GuiOfItemSpreadsheet::on_dnd_release()
{
    const int column = get_column_index_under_mouse();
    const int row = get_row_index_under_mouse();
    if (OfItem* target = find_release_target(column, row)) {
        auto record = std::make_unique<DndReleaseData>();
        record->m_items = get_dnd_event_data();
        record->m_target = target;
        record->m_spreadsheet = this;
        // Taken before the move, which leaves record null. The address stays good inside the list
        // because moving a unique_ptr does not move what it points to.
        DndReleaseData* data = record.get();
        m_pending_drops.push_back(std::move(record));
        // The button is read now, while the release is being handled, and decides which callback
        // runs; the callbacks do not ask for it again.
        get_application().add_timer(0, is_right_button() ? &GuiOfItemSpreadsheet::dnd_menu
                                                         : &GuiOfItemSpreadsheet::dnd_release_timer,
                                    data, true);
    }
    // A sorted sheet keeps its order: a drop never permutes its rows.
    if (!can_reorder_rows()) set_dnd_mode(DND_MODE_ROW);
    return GuiSpreadsheet::on_dnd_release();
}

void GuiOfItemSpreadsheet::dnd_release_timer(void* data)
{
    auto* record = static_cast<DndReleaseData*>(data);
    GuiOfItemSpreadsheet* sheet = record->m_spreadsheet;
    if (!sheet->is_pending(record)) return;
    // The record stays pending while the commands run, so that what they
    // remove leaves it before the next command reads it.
    OfContext* context = target_context(record->m_target);
    CoreVector<OfItem*> to_move, to_copy, to_instantiate;
    if (context)
        for (OfItem* item : dragged_items(record->m_items)) {
            // The order sets the preference: move, else copy, else instantiate. An item lands in
            // one list at most, and one that allows none of the three is left out.
            if (GuiItemActions::is_item_action_move_allowed(*item, *context)) to_move.add(item);
            else if (GuiItemActions::is_item_action_copy_to_allowed(*item, *context, false)) to_copy.add(item);
            else if (GuiItemActions::is_item_action_instantiate_allowed(*item, *context)) to_instantiate.add(item);
        }
    AppBuiltinCommands& commands = sheet->get_application().get_builtin_commands();
    bool carried_out = false;
    // Runs one command on what is left of its list. An earlier command may have removed items, so
    // the pointers are looked up in the record by address and not read until they are found there.
    auto run = [&](CoreVector<OfItem*>& list, bool (AppBuiltinCommands::*command)(const CoreVector<OfItem*>&, OfItem&, void*)) {
        CoreVector<OfItem*> alive;
        for (OfItem* item : list)
            if (record->m_items.find(item) != CoreVector<CoreBaseObject*>::npos) alive.add(item);
        // The target is tested anew for each command, since an earlier one may have removed it.
        if (alive.is_empty() || !record->m_target) return;
        (commands.*command)(alive, *record->m_target, nullptr);
        carried_out = true;
    };
    run(to_move, &AppBuiltinCommands::move_items_to);
    run(to_copy, &AppBuiltinCommands::copy_items_to);
    run(to_instantiate, &AppBuiltinCommands::create_instances_to);
    if (carried_out) record->redraw();
    // The returned owner is dropped here, which destroys the record; nothing may touch it after
    // this line.
    sheet->take_pending(record);
}

// Compares addresses only and never reads the record passed in.
bool GuiOfItemSpreadsheet::is_pending(const DndReleaseData* record) const
{
    for (const std::unique_ptr<DndReleaseData>& pending : m_pending_drops)
        if (pending.get() == record) return true;
    return false;
}

void GuiOfItemSpreadsheet::dnd_menu(void* data)
{
    auto* live = static_cast<DndReleaseData*>(data);
    GuiOfItemSpreadsheet* sheet = live->m_spreadsheet;
    // The record stays pending while the menu is up: removals still reach it.
    if (!sheet->is_pending(live)) return;
    // Both widgets are held through handles because popup runs a loop in which either may be
    // destroyed; the handles are asked again afterwards, and the plain pointers are not used then.
    GuiWidgetHandle sheet_handle(*sheet);
    GuiWidgetHandle menu_handle(*new GuiMenu(sheet));
    GuiMenu& menu = *static_cast<GuiMenu*>(menu_handle.get());
    OfContext* context = target_context(live->m_target);
    const CoreVector<OfItem*> items = dragged_items(live->m_items);
    // An entry is enabled as soon as one dragged item allows its action. The predicate is a
    // template parameter, so lambdas with different captures all fit.
    auto any = [&](auto allowed) {
        for (OfItem* item : items)
            if (allowed(*item)) return true;
        return false;
    };
    GuiMenuItem* copy = nullptr;
    GuiMenuItem* move = nullptr;
    GuiMenuItem* instantiate = nullptr;
    GuiMenuItem* group = nullptr;
    GuiMenuItem* combine = nullptr;
    if (context) {
        copy = menu.add_item(CoreString("Copy Here"));
        move = menu.add_item(CoreString("Move Here"));
        menu.add_separator(CoreString());
        instantiate = menu.add_item(CoreString("Create Instances Here"));
        group = menu.add_item(CoreString("Group Here"));
        combine = menu.add_item(CoreString("Combine Here"));
        menu.add_separator(CoreString());
        for (GuiMenuItem* entry : {copy, move, instantiate, group, combine}) entry->disable();
        if (any([&](OfItem& i) { return GuiItemActions::is_item_action_copy_to_allowed(i, *context, true); }))
            copy->enable();
        if (any([&](OfItem& i) { return GuiItemActions::is_item_action_move_allowed(i, *context); })) move->enable();
        if (any([&](OfItem& i) { return GuiItemActions::is_item_action_instantiate_allowed(i, *context); }))
            instantiate->enable();
        if (any([](OfItem& i) { return GuiItemActions::is_item_action_group_allowed(i); })) group->enable();
        if (any([](OfItem& i) { return GuiItemActions::is_item_action_combine_allowed(i); })) combine->enable();
        // The bold entry shows what a left-button drop would prefer, in the same order: move,
        // copy, instantiate. Group and combine never become bold.
        GuiMenuItem* bold = move->is_enabled()          ? move
                            : copy->is_enabled()        ? copy
                            : instantiate->is_enabled() ? instantiate
                                                        : nullptr;
        if (bold) bold->set_bold(true);
    }
    menu.add_item(CoreString("Cancel"));
    int x = 0, y = 0;
    Gui::get_mouse_screen_position(x, y);
    menu.popup(x, y);

    // The menu's loop may have destroyed the sheet (and with it the record).
    auto* still_sheet = static_cast<GuiOfItemSpreadsheet*>(sheet_handle.get());
    auto* still_menu = static_cast<GuiMenu*>(menu_handle.get());
    if (!still_sheet) return;
    // Null when the record left the list while the menu was up. The address is only compared, so a
    // stale pointer does no harm here.
    std::unique_ptr<DndReleaseData> owned = still_sheet->take_pending(live);
    GuiMenuItem* chosen = still_menu ? still_menu->get_last_selected_item() : nullptr;
    // The context is tested for null only, as a sign that the action entries were made; it is not
    // read after the loop. Cancel passes this test too but matches none of the entries below.
    if (owned && chosen && chosen->is_enabled() && owned->m_target && context) {
        // The items still alive, the target still there.
        const CoreVector<OfItem*> now = dragged_items(owned->m_items);
        // Built anew from the record, as the list made before the popup may hold items that are
        // gone.
        AppBuiltinCommands& commands = still_sheet->get_application().get_builtin_commands();
        if (!now.is_empty()) {
            if (chosen == copy) commands.copy_items_to(now, *owned->m_target, nullptr);
            else if (chosen == move) commands.move_items_to(now, *owned->m_target, nullptr);
            else if (chosen == instantiate) commands.create_instances_to(now, *owned->m_target, nullptr);
            else if (chosen == group || chosen == combine) {
                // These two commands take names instead of pointers, so the names are collected
                // before either one runs.
                CoreVector<CoreString> names;
                OfObjectFactory::get_items_names(now, names);
                const CoreString target_name = owned->m_target->get_full_name();
                if (chosen == group) commands.group_items(names, target_name, nullptr);
                else commands.combine_items(names, target_name, nullptr);
            }
        }
    }
    still_sheet->redraw();
    // The menu was made for this one drop. It goes last because the chosen entry belongs to it.
    if (still_menu) still_menu->destroy();
}
