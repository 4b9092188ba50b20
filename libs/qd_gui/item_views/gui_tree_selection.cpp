// The tree's selection, preselection and highlighting, the arrow keys,
// type-ahead, deleting the selection and dropping it onto a row.
#include <FL/Enumerations.H>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/item_views/gui_tree.h"

namespace {
// One null or foreign entry fails the whole list, so set_selection and set_preselection take a
// list entirely or not at all. An empty list passes and so serves to clear.
bool belongs_to(const CoreVector<GuiTreeItem*>& items, const GuiTree* tree)
{
    for (const GuiTreeItem* item : items) {
        if (!item || item->get_tree() != tree) return false;
    }
    return true;
}
}  // namespace

// Makes item the sole selection. The preselection goes first, even when the item is then refused
// by get_is_item_selectable; a refused item (null, unselectable, or already the sole selected one)
// raises no event. An item that is one of several selected passes: it gets a deselect event with
// the others, then a select event.
void GuiTree::select_item(GuiTreeItem* item)
{
    clear_preselection();
    if (!get_is_item_selectable(item)) return;
    // No change notice here: listeners would see an empty selection for a moment. The one notice
    // follows below, when the new item is in the list.
    deselect_all_items(false);
    // raise_event carries only the event's name, so this member is what tells a listener which
    // item is meant. It has to be set before each select or deselect event.
    m_last_event_item = item;
    m_selection.add(item);
    item->m_selected = true;
    raise_event(GuiEvents::s_tree_item_select);
    redraw();
    on_selection_changed();
    raise_event(GuiEvents::s_tree_selection_changed);
}

// Adds without clearing the others. item must not be null, and its m_selected flag is left as it
// is here, so the caller has to see to the flag.
void GuiTree::add_item_to_selection(GuiTreeItem* item)
{
    if (!item->m_selectable) return;
    m_last_event_item = item;
    m_selection.add(item);
    raise_event(GuiEvents::s_tree_item_select);
    on_selection_changed();
    // select_all holds this event back while it adds many rows, then raises it once. The virtual
    // on_selection_changed still runs for each item added.
    if (!m_selection_issuer_disabled) raise_event(GuiEvents::s_tree_selection_changed);
    redraw();
}

void GuiTree::add_item_to_preselection(GuiTreeItem* item)
{
    if (!item->m_selectable) return;
    m_preselection.add(item);
    item->m_preselected = true;
    redraw();
}

// The flag and the list entry are gone before the event and on_item_deselect run, so handlers
// already see the tree without the item.
void GuiTree::deselect_item(GuiTreeItem* item)
{
    m_last_event_item = item;
    item->m_selected = false;
    m_selection.remove_item(item);
    raise_event(GuiEvents::s_tree_item_deselect);
    on_item_deselect(item);
    on_selection_changed();
    raise_event(GuiEvents::s_tree_selection_changed);
    redraw();
}

// Empties the selection and the preselection with it, then tells of each item in turn. With
// nothing selected it returns at once, and a preselection made on its own stays.
void GuiTree::deselect_all_items(const bool& notify)
{
    if (m_selection.get_count() == 0) return;
    // The loop below needs its own list: m_selection is emptied before the first event, and
    // handlers may select something again.
    const CoreVector<GuiTreeItem*> selected = m_selection;
    for (GuiTreeItem* item : m_preselection) item->m_preselected = false;
    m_selection.remove_all();
    m_preselection.remove_all();
    for (GuiTreeItem* item : selected) {
        item->m_selected = false;
        m_last_event_item = item;
        raise_event(GuiEvents::s_tree_item_deselect);
        on_item_deselect(item);
    }
    // Callers that go on to select other items pass false and send the change notice themselves,
    // so one user action gives one notice.
    if (notify) {
        on_selection_changed();
        raise_event(GuiEvents::s_tree_selection_changed);
    }
}

// on_deselect_all runs whenever notify is set, even if nothing was selected and deselect_all_items
// returned early.
void GuiTree::deselect_all(const bool& notify)
{
    deselect_all_items(notify);
    if (notify) on_deselect_all();
}

void GuiTree::select_all()
{
    deselect_all_items(false);
    // Must be reset after the children are done, or add_item_to_selection would go on withholding
    // the change event for later single additions.
    m_selection_issuer_disabled = true;
    m_root->select_children(true);
    m_selection_issuer_disabled = false;
    on_selection_changed();
    raise_event(GuiEvents::s_tree_selection_changed);
}

// Replaces the selection by the given list. A foreign or null entry leaves the old selection
// untouched; m_selectable is not consulted, unlike in select_item.
void GuiTree::set_selection(const CoreVector<GuiTreeItem*>& items, const bool& notify)
{
    if (!belongs_to(items, this)) return;
    deselect_all_items(false);
    m_selection = items;
    for (GuiTreeItem* item : items) {
        // The old selection was just unflagged, so a flag already set here marks an item listed
        // twice: it gets its select event once.
        if (item->m_selected) continue;
        m_last_event_item = item;
        item->m_selected = true;
        raise_event(GuiEvents::s_tree_item_select);
    }
    redraw();
    if (notify) {
        on_selection_changed();
        raise_event(GuiEvents::s_tree_selection_changed);
    }
}

void GuiTree::clear_preselection()
{
    for (GuiTreeItem* item : m_preselection) item->m_preselected = false;
    m_preselection.remove_all();
}

// A null or unselectable item still clears what was preselected before.
void GuiTree::preselect_item(GuiTreeItem* item)
{
    clear_preselection();
    if (!item || !item->m_selectable) return;
    m_preselection.add(item);
    item->m_preselected = true;
    redraw();
}

void GuiTree::set_preselection(const CoreVector<GuiTreeItem*>& items)
{
    if (!belongs_to(items, this)) return;
    // Old flags are cleared before the new ones are set, so an item in both lists ends up flagged.
    for (GuiTreeItem* item : m_preselection) item->m_preselected = false;
    m_preselection = items;
    for (GuiTreeItem* item : m_preselection) item->m_preselected = true;
    redraw();
}

// Highlighting stands apart from the selection: it raises no event and does not look at
// m_selectable.
void GuiTree::highlight_item(GuiTreeItem* item, const bool& on)
{
    if (!item) return;
    if (on) {
        m_highlighted.add(item);
    } else {
        m_highlighted.remove_item(item);
    }
    item->m_highlighted = on;
    redraw();
}

void GuiTree::clear_highlighted_items()
{
    for (GuiTreeItem* item : m_highlighted) item->m_highlighted = false;
    m_highlighted.remove_all();
    redraw();
}

// False also for the item that is already the whole selection, which makes selecting it again a
// quiet no-op. With two items selected either of them passes, so that select_item can narrow the
// selection down to it.
bool GuiTree::get_is_item_selectable(GuiTreeItem* item)
{
    if (!item || !item->m_selectable) return false;
    return !(item->m_selected && m_selection.get_count() == 1);
}

namespace {
// Calls visit for the displayed rows numbered lo..hi, in row order,
// skipping whole subtrees above lo by their totals.
template <class Visit>
void walk_rows(GuiTreeItem* parent, long long& row, const long long& lo, const long long& hi, Visit& visit)
{
    for (GuiTreeItem* child : parent->get_children_items()) {
        // row is shared by reference through the recursion, so once a subtree runs past hi the
        // loops of the parents stop here as well.
        if (row > hi) return;
        if (!child->is_displayed()) continue;
        // get_total has to count the child's own row plus the displayed rows under it. With row 2,
        // a total of 5 and lo 10, rows 2 to 6 are passed over and counting goes on at 7.
        if (row + child->get_total() <= lo) {
            row += child->get_total();
            continue;
        }
        if (row >= lo) visit(child);
        ++row;
        if (child->is_expanded()) walk_rows(child, row, lo, hi, visit);
    }
}
}  // namespace

// Selects the rows from a to b, in either order, with one change event at the end: the rows are
// worked through muted, and the mute is lifted before that event is raised.
void GuiTree::add_range_to_selection(GuiTreeItem* a, GuiTreeItem* b)
{
    if (a == b) return;
    set_mute(true);
    const long long ia = static_cast<int>(a->get_global_index()), ib = static_cast<int>(b->get_global_index());
    const long long lo = ia < ib ? ia : ib, hi = ia < ib ? ib : ia;
    // Collected first and selected afterwards, so the calls on the items cannot disturb the child
    // lists while walk_rows is still going through them.
    CoreVector<GuiTreeItem*> rows;
    auto collect = [&rows](GuiTreeItem* item) { rows.add(item); };
    long long row = 0;
    walk_rows(m_root, row, lo, hi, collect);
    for (GuiTreeItem* item : rows) {
        // A row that was selected already is taken out first, so that it is added anew in row
        // order and not held twice.
        item->deselect();
        item->add_to_selection();
    }
    // b goes last because the arrow keys continue from the last entry of m_selection. With a on
    // row 7 and b on row 3 the order becomes 4, 5, 6, 7, 3, and the next arrow key starts from row
    // 3.
    b->deselect();
    b->add_to_selection();
    on_selection_changed();
    set_mute(false);
    raise_event(GuiEvents::s_tree_selection_changed);
}

// Adds during the walk itself, with no mute and no list in between: add_item_to_preselection
// raises no event.
void GuiTree::add_range_to_preselection(GuiTreeItem* a, GuiTreeItem* b)
{
    if (a == b) return;
    const long long ia = static_cast<int>(a->get_global_index()), ib = static_cast<int>(b->get_global_index());
    const long long lo = ia < ib ? ia : ib, hi = ia < ib ? ib : ia;
    auto add = [](GuiTreeItem* item) { item->add_to_preselection(); };
    long long row = 0;
    walk_rows(m_root, row, lo, hi, add);
    b->add_to_preselection();
}

// ---- Keys ---------------------------------------------------------------------------------------------------------

int GuiTree::on_navigate_down()
{
    // The starting point is the item added last, which need not be the lowest selected row. With
    // nothing selected the first item is taken.
    if (m_selection.get_count() > 0) {
        select_next_item(m_selection[m_selection.get_count() - 1]);
    } else if (GuiTreeItem* first = get_first_item()) {
        first->select(true);
    }
    return 1;
}

int GuiTree::on_navigate_up()
{
    if (m_selection.get_count() > 0) {
        select_previous_item(m_selection[m_selection.get_count() - 1]);
    } else if (GuiTreeItem* last = get_last_item(true)) {
        last->select(true);
    }
    return 1;
}

int GuiTree::on_navigate_left()
{
    // Works on a copy, since collapsing an item may change m_selection under the loop.
    const CoreVector<GuiTreeItem*> selected = m_selection;
    for (GuiTreeItem* item : selected) item->collapse();
    return 1;
}

int GuiTree::on_navigate_right()
{
    const CoreVector<GuiTreeItem*> selected = m_selection;
    for (GuiTreeItem* item : selected) item->expand();
    return 1;
}

void GuiTree::select_next_item(GuiTreeItem* item)
{
    // Brings the item into m_visible_rows first; the row numbers and m_offset used below are valid
    // only after this.
    show_item(item);
    const unsigned n = m_visible_rows.get_count();
    if (n <= 1) return;
    unsigned i = 0;
    while (i + 1 < n && m_visible_rows[i] != item) ++i;
    if (i + 1 >= n) return;  // not there, or the last visible row
    // Scrolls one row early, at the last but one row, so that a row stays in view below the
    // selection. m_total counts the root, which has no row, hence the -1. With 10 rows in view of
    // 100, offset 0 and i 8, the offset becomes 1 and i stays 8; at the end of the tree i steps on
    // instead.
    if (m_offset + static_cast<int>(n) < m_root->m_total - 1 && i >= n - 2) {
        set_offset(m_offset + 1);  // row i now holds the next item
    } else {
        ++i;
    }
    if (i < m_visible_rows.get_count()) m_visible_rows[i]->select(false);
}

void GuiTree::select_previous_item(GuiTreeItem* item)
{
    show_item(item);
    const unsigned at = m_visible_rows.find(item);
    if (at == CoreVector<GuiTreeItem*>::npos) return;
    unsigned i = at;
    // On the top row the tree scrolls up by one and i stays 0, where the previous item now is;
    // elsewhere the view stays and i steps up.
    if (at == 0) {
        if (m_offset == 0) return;  // the first row: nothing above
        set_offset(m_offset - 1);
    } else {
        --i;
    }
    if (i < m_visible_rows.get_count()) m_visible_rows[i]->select(false);
}

// Picks the next item starting with c, in tree order, collapsed branches included. With rows ab,
// ba, ac and ab selected, "a" picks ac; pressed again, no match follows the selected row and the
// search wraps to the first match, ab.
void GuiTree::type_ahead(const char& c)
{
    GuiTreeItem* first_match = nullptr;
    bool passed_selected = false;
    const bool empty = m_selection.get_count() == 0;
    GuiTreeItem* chosen = nullptr;
    // A lambda cannot name itself, so it is handed itself as self. True means chosen is set and
    // unwinds all levels.
    auto walk = [&](GuiTreeItem* parent, auto& self) -> bool {
        for (GuiTreeItem* child : parent->get_children_items()) {
            const bool match = child->text_starts_with(c);
            if (match && !first_match) first_match = child;
            if (match && empty) {
                chosen = child;
                return true;
            }
            if (match && passed_selected && !child->is_selected()) {
                chosen = child;
                return true;
            }
            // Set after the tests above, so the selected item does not count as a match behind
            // itself.
            if (child->is_selected()) passed_selected = true;
            if (child->get_children_items().get_count() > 0 && self(child, self)) return true;
        }
        return false;
    };
    walk(m_root, walk);
    if (!chosen) chosen = first_match;
    if (chosen) chosen->select(true);
}

// ---- Deleting -------------------------------------------------------------------------------------------------------

void GuiTree::destroy_selected_items()
{
    if (m_selection.get_count() == 0) return;
    // Raised before anything is deleted, while m_selection is still whole. Without
    // m_item_delete_enabled the tree deletes nothing itself, but the notices here and at the end
    // are sent all the same.
    raise_event(GuiEvents::s_tree_selection_remove);
    on_remove_selection();
    if (m_item_delete_enabled) {
        const CoreVector<GuiTreeItem*> selected = m_selection;
        for (GuiTreeItem* item : selected) {
            // A selected row under another selected row may have gone already with its parent.
            if (item->is_destroyed()) continue;
            forget_subtree(item);
            item->m_selected = item->m_preselected = item->m_highlighted = false;
            // Detached before it is destroyed, so gather_visibles below walks a tree without it.
            item->set_parent_item(nullptr);
            item->destroy();
        }
        // Preselected rows that were not deleted still carry the flag, while their list is about
        // to be emptied.
        for (GuiTreeItem* item : m_preselection) item->m_preselected = false;
        m_selection.remove_all();
        m_preselection.remove_all();
        gather_visibles();
        redraw();
    }
    on_selection_changed();
    raise_event(GuiEvents::s_tree_selection_changed);
}

// ---- Dragging the selection ----------------------------------------------------------------------------------------

void GuiTree::drag()
{
    // Called repeatedly while the mouse is dragged. The first call on a row only records the
    // source; the drag proper starts when the pointer reaches another row, so a slightly shaky
    // click moves nothing.
    if (!m_dnd_enabled) return;
    const int n = static_cast<int>(m_visible_rows.get_count());
    if (n == 0) return;
    const int rel = Gui::get_absolute_mouse_y(this) - m_inner[1];
    // Rounds down for positions above the first row too. With a line height of 20, -1 gives row
    // -1, where plain division would give 0 and take the pointer to be on the first row.
    int row = rel >= 0 ? rel / m_line_height : -((-rel + m_line_height - 1) / m_line_height);
    if (row < 0 || row > n - 1) {
        // Once a source is set, a pointer above or below the rows counts as being on the first or
        // last one.
        row = row < 0 ? 0 : n - 1;
        if (!m_drag_source) return;  // a drag starts only on a row
    }
    if (!m_drag_source) {
        m_drag_source = m_visible_rows[row];
        m_drag_source_row = row;
        return;
    }
    if (!m_dragging) {
        if (row == m_drag_source_row) return;
        m_dragging = true;
    }
    m_drag_bar->bring_to_front();
    // Drops place the items after the target, so the bar marks the gap below it.
    const int bar_y = m_visible_rows[row]->get_y() + m_line_height;
    if (row == m_drag_source_row) {
        m_drag_bar->hide();
    } else {
        m_drag_bar->resize(m_inner[0], bar_y - 1, row_width(), 2);
        m_drag_bar->show();
    }
    // Stored before the event and on_selection_drag, so that both can read the present target.
    m_drag_over_item = m_visible_rows[row];
    m_drag_over_row = row;
    raise_event(GuiEvents::s_tree_selection_drag);
    on_selection_drag();
    redraw();
}

void GuiTree::on_selection_drop(GuiTreeItem* target)
{
    if (!target) return;
    const CoreVector<GuiTreeItem*> selected = m_selection;
    // Goes backwards because each item lands directly behind the target. For items 1, 2, 3 the
    // steps give target 3, then target 2 3, then target 1 2 3, which keeps their order.
    for (unsigned i = selected.get_count(); i-- > 0;) {
        GuiTreeItem* item = selected[i];
        if (item == target || item->is_destroyed()) continue;
        item->move_after(*target);
    }
}
