/*
 * Keeps a list of rows in step with the items of the object framework and with the selection of
 * the viewport around it. A removal reported by the factory marks rows and drops pointers at once;
 * other changes only set the dirty flag, and widget_update later refills the item map and shows
 * the viewport's selection again. User selections travel the other way, from sheet to viewport,
 * and two flags shared by both directions stop the echo. Rows borrowed from the pool have to go
 * back to it before the base class deletes what remains in the list.
 */
#include "qd_gui/item_views/gui_of_item_spreadsheet.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiOfItemSpreadsheet, GuiSpreadsheet)

namespace {
// The comma expression runs class_info() while the program's static objects are initialised; the
// bool only gives that call a place to happen.
const bool s_classes_made = (GuiOfItemSpreadsheet::class_info(), true);

constexpr int k_enter = 65293, k_keypad_enter = 65421;
constexpr unsigned k_pool_block = 128;

// Factory events that change what the rows stand for.
const char* const k_change_events[] = {"EVT_ID_OF_ADD_OBJECT", "EVT_ID_OF_ADD_CONTEXT", "EVT_ID_OF_PASTE_OBJECT",
                                       "EVT_ID_OF_REMOVE_OBJECT", "EVT_ID_OF_REMOVE_CONTEXT",
                                       "EVT_ID_OF_OBJECT_RENAME"};
}  // namespace

// The row of each item: open addressing on the item's address. Emptying
// only moves to a new generation, so a rebuild reuses the slots as they are.
class GuiOfItemSpreadsheet::ItemRowIndex {
public:
    // A slot counts as taken only while its generation equals m_generation, so raising the counter
    // empties the table without touching its memory.
    void clear()
    {
        m_count = 0;
        if (++m_generation != 0) return;
        // The 32-bit counter has wrapped to 0, the stamp of slots never used. Old stamps could now
        // match a coming generation and revive dead keys, so each slot is reset and counting
        // restarts at 1.
        for (Slot& slot : m_slots) slot.generation = 0;
        m_generation = 1;
    }
    // Room for count keys without growing.
    void reserve(const size_t& count)
    {
        while (count * 2 > m_slots.size()) grow();
    }
    // Sets every pair in turn (a later pair of a key wins). A large table is
    // mostly out of cache: the pairs go in sorted by the slot they hash to
    // (a stable two-digit radix sort, so a key's pairs keep their order),
    // and the table is then written from its start to its end instead of
    // missing the cache at every pair.
    void fill(const std::vector<std::pair<const OfItem*, int>>& pairs)
    {
        // Growth has to come first: the slot a key hashes to depends on the table size, and the
        // sort below is only useful if that size then stays put. After a clear, n pairs fit in 2n
        // slots without another grow.
        reserve(pairs.size());
        if (pairs.size() < 4096) {
            for (const auto& pair : pairs) set(pair.first, pair.second);
            return;
        }
        // The slot number is split into two digits. With 4096 pairs the table has at least 8192
        // slots; at exactly 8192, bits is 13, low is 6, and the passes sort by 6 and then 7 bits.
        unsigned bits = 0;
        while ((size_t(1) << bits) < m_slots.size()) ++bits;
        const unsigned low = bits / 2;
        m_sorted.resize(pairs.size());
        m_spare.resize(pairs.size());
        for (size_t k = 0; k < pairs.size(); ++k)
            m_spare[k] = {pairs[k].first, pairs[k].second, static_cast<uint32_t>(slot_of(pairs[k].first))};
        auto pass = [&](std::vector<Pending>& from, std::vector<Pending>& to, const unsigned& shift,
                        const uint32_t& mask) {
            // Counts are stored one place past their digit, so the running sum leaves in
            // m_starts[d] the first output place of digit d. Digits 1, 0, 1 give starts 0, 1, 3:
            // the first 1 goes to place 1, the 0 to place 0, the second 1 to place 2.
            m_starts.assign(size_t(mask) + 2, 0);
            for (const Pending& p : from) ++m_starts[((p.home >> shift) & mask) + 1];
            for (size_t d = 0; d <= mask; ++d) m_starts[d + 1] += m_starts[d];
            for (const Pending& p : from) to[m_starts[(p.home >> shift) & mask]++] = p;
        };
        // The low digit goes first; the second pass keeps its order among equal high digits, which
        // yields the full slot order. The result ends up in m_spare, not in m_sorted.
        pass(m_spare, m_sorted, 0, (uint32_t(1) << low) - 1);
        pass(m_sorted, m_spare, low, (uint32_t(1) << (bits - low)) - 1);
        for (const Pending& p : m_spare) set(p.key, p.value);
    }
    void set(const OfItem* key, const int& value)
    {
        // The table is kept at most half full. That bounds the probe chains and guarantees find a
        // free slot to stop at. Erased keys still count, since their slots stay taken.
        if ((m_count + 1) * 2 > m_slots.size()) grow();
        Slot& slot = find(key);
        if (slot.generation != m_generation) {
            slot.key = key;
            slot.generation = m_generation;
            ++m_count;
        }
        slot.value = value;
    }
    // Gives -1 both for a key never set and for an erased one. The const_cast only reaches the
    // shared probe; nothing is written here.
    int get(const OfItem* key) const
    {
        // With no slots the mask in find would wrap to the largest size_t and the probe would
        // index an empty vector.
        if (m_slots.empty()) return -1;
        const Slot& slot = const_cast<ItemRowIndex*>(this)->find(key);
        return slot.generation == m_generation ? slot.value : -1;
    }
    // The slot stays taken (so that later keys are still found) without a row.
    void erase(const OfItem* key)
    {
        if (m_slots.empty()) return;
        Slot& slot = find(key);
        // An unknown key changes nothing. Setting an erased key again finds the same slot, so it
        // is not counted twice.
        if (slot.generation == m_generation) slot.value = -1;
    }
    // The items of a refresh, in row order: kept so that each refresh need not allocate.
    std::vector<std::pair<const OfItem*, int>>& scratch() { return m_scratch; }

private:
    // Generation 0 marks a slot that was never used: m_generation starts at 1 and skips 0 when it
    // wraps.
    struct Slot {
        const OfItem* key = nullptr;
        int value = -1;
        uint32_t generation = 0;
    };
    size_t slot_of(const OfItem* key) const
    {
        // Addresses come at regular strides: mixed so that the low bits vary.
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        // The mask replaces a modulo and works only because the size is a power of two: it starts
        // at 64 and doubles.
        return static_cast<size_t>(h) & (m_slots.size() - 1);
    }
    // Linear probing: returns the slot holding the key, or the first slot not taken in this
    // generation, where the key would go. It wraps at the end, so in a table of 64 slot 63 is
    // followed by slot 0. The caller must make sure the table is not empty and has a free slot.
    Slot& find(const OfItem* key)
    {
        const size_t mask = m_slots.size() - 1;
        size_t at = slot_of(key);
        while (m_slots[at].generation == m_generation && m_slots[at].key != key) at = (at + 1) & mask;
        return m_slots[at];
    }
    // Every taken slot is hashed anew, because its place depends on the size. The new slots all
    // carry generation 0, so the counter can restart at 1. The old table was at most half full, so
    // the set calls here cannot trigger another grow.
    void grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.resize(std::max<size_t>(64, old.size() * 2));
        const uint32_t live = m_generation;
        m_generation = 1;
        m_count = 0;
        for (const Slot& slot : old)
            if (slot.generation == live) set(slot.key, slot.value);
    }
    std::vector<Slot> m_slots;
    // A pair of fill with the slot it hashes to.
    struct Pending {
        const OfItem* key;
        int value;
        uint32_t home;
    };
    std::vector<std::pair<const OfItem*, int>> m_scratch;
    std::vector<Pending> m_sorted, m_spare;  // fill's pairs between the sort passes
    std::vector<size_t> m_starts;            // each digit's next place in a pass
    uint32_t m_generation = 1;
    size_t m_count = 0;
};

GuiOfItemSpreadsheet::GuiOfItemSpreadsheet(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                                           const CoreVector<const OfClass*>& filter_classes)
    : GuiSpreadsheet(parent, x, y, w, h, nullptr, nullptr), m_filter_classes(filter_classes),
      m_items_to_row(std::make_unique<ItemRowIndex>()), m_row_pool(k_pool_block), m_name_pool(k_pool_block)
{
    set_show_horizontal_grid(false);
    set_show_header_row(false);
    set_show_cursor(false);
    set_show_line_edit(false);
    set_full_row_select(true);
    enable_preselection(true);
    enable_copy_to_clipboard(false);
    set_shaded(true);
    set_resize_only_one_column(true);
    set_tree_mode(true);
    refresh_rows_visibility();
    set_padding_y(1);
    set_enable_focus_by_key(true);
    add_column(CoreString("Name"), true);
    set_column_sort_type(0, 0);
    // Matches the initial m_icon_size; later changes go through set_icon_size, which keeps the two
    // together.
    set_row_height(ImageIcon::get_image_icon_int_size(ImageIcon::IMAGE_ICON_SIZE_16));
    m_item_menu = new GuiOfItemMenu(*this, m_filter_classes);

    // The pointer is kept so that the destructor can disconnect from the same factory.
    m_factory = &get_application().get_factory();
    connect(*m_factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &GuiOfItemSpreadsheet::on_remove_all, nullptr);
    connect(*m_factory, "EVT_ID_OF_ITEM_FLAGS", &GuiOfItemSpreadsheet::on_of_item_status, nullptr);
    connect(*m_factory, "EVT_ID_OF_ITEM_COLORTAG_CHANGED", &GuiOfItemSpreadsheet::on_of_item_status, nullptr);
    for (const char* name : k_change_events)
        connect(*m_factory, name, &GuiOfItemSpreadsheet::on_factory_change, nullptr);
    // The sheet listens to its own selection event: this is how a user's selection reaches the
    // viewport.
    connect(*this, GuiEvents::s_spreadsheet_selection_changed, &GuiOfItemSpreadsheet::on_spreadsheet_selection_changed,
            nullptr);
}

GuiOfItemSpreadsheet::~GuiOfItemSpreadsheet()
{
    // Pending drops name this sheet: their timers go with it.
    for (const std::unique_ptr<DndReleaseData>& record : m_pending_drops) {
        // A timer is identified by its callback and the record's address, so both possible timers
        // are removed while the record still exists.
        get_application().remove_timer(&GuiOfItemSpreadsheet::dnd_release_timer, record.get());
        get_application().remove_timer(&GuiOfItemSpreadsheet::dnd_menu, record.get());
    }
    m_pending_drops.clear();
    if (m_factory) disconnect_all(*m_factory);
    // The base deletes only the rows the pool did not make.
    GuiOfItemSpreadsheet::remove_all_data(false);
    // The pooled rows have to be out of the sheet's list by now. The base destructor runs after
    // this body and must not meet pointers into the pool's memory.
    m_row_pool.clean();
    m_name_pool.clean();
}

void GuiOfItemSpreadsheet::DndReleaseData::redraw()
{
    if (m_spreadsheet) m_spreadsheet->redraw();
}

// ---- Rows and the item map -----------------------------------------------------------------------------------------

GuiOfItemSpreadsheetRow* GuiOfItemSpreadsheet::as_item_row(GuiSpreadsheetRow* row)
{
    if (!row) return nullptr;
    // Asked for every row of a rebuild: the pool's own class is told first.
    static const CoreClassInfo& s_item_row = GuiOfItemSpreadsheetRow::class_info();
    const CoreClassInfo& info = row->get_class_info();
    // Comparing addresses settles the common case; is_kindof is asked only for other classes, such
    // as ones derived from the item row. Plain rows and null both give null, so callers can pass
    // the result of get_row straight in.
    return &info == &s_item_row || info.is_kindof(s_item_row) ? static_cast<GuiOfItemSpreadsheetRow*>(row) : nullptr;
}

// Appending shifts no other row, so the indices already mapped stay right and only the new item is
// unknown. A plain row has no item and leaves the map valid.
int GuiOfItemSpreadsheet::add_row(GuiSpreadsheetRow& row)
{
    const int index = GuiSpreadsheet::add_row(row, false);
    // Mapped when next asked: a rebuild adding every row pays one pass.
    if (!m_items_to_row_stale && as_item_row(&row)) m_items_to_row_stale = true;
    return index;
}

// The map is refilled here if rows were added since the last fill, hence the const_cast. Null,
// unknown and forgotten items all give -1.
int GuiOfItemSpreadsheet::get_index_row(const OfItem* item) const
{
    if (!item) return -1;
    if (m_items_to_row_stale) const_cast<GuiOfItemSpreadsheet*>(this)->refresh_items_to_row_index();
    return m_items_to_row->get(item);
}

// Pairs are collected in row order and a later pair wins, so an item shown in rows 3 and 7 maps to
// 7. Rows without an item are left out.
void GuiOfItemSpreadsheet::refresh_items_to_row_index()
{
    m_items_to_row_stale = false;
    m_items_to_row->clear();
    const CoreVector<GuiSpreadsheetRow*>& rows = get_rows();
    std::vector<std::pair<const OfItem*, int>>& items = m_items_to_row->scratch();
    items.clear();
    items.reserve(rows.get_count());
    for (unsigned i = 0; i < rows.get_count(); ++i)
        if (GuiOfItemSpreadsheetRow* row = as_item_row(rows[i]))
            if (OfItem* item = row->get_item()) items.emplace_back(item, static_cast<int>(i));
    m_items_to_row->fill(items);
}

// This and the following overrides forward to the base and leave the item map and its stale flag
// alone; widget_update brings the map back in line with the row order.
void GuiOfItemSpreadsheet::insert_row(const unsigned& index, GuiSpreadsheetRow& row, const unsigned& parent)
{
    GuiSpreadsheet::insert_row(index, row, parent);
}

void GuiOfItemSpreadsheet::insert_row(const unsigned& index, GuiSpreadsheetRow& row)
{
    GuiSpreadsheet::insert_row(index, row);
}

void GuiOfItemSpreadsheet::move_row(const unsigned& from, const unsigned& to) { GuiSpreadsheet::move_row(from, to); }

void GuiOfItemSpreadsheet::remove_row(const int& index) { GuiSpreadsheet::remove_row(index); }

void GuiOfItemSpreadsheet::remove_rows(const int& first, const int& count) { GuiSpreadsheet::remove_rows(first, count); }

void GuiOfItemSpreadsheet::remove_all_data(bool reset_cursor)
{
    // An empty map is correct for an empty list, so the stale flag is dropped as well instead of
    // asking for a refill.
    m_items_to_row->clear();
    m_items_to_row_stale = false;
    // Pooled rows keep their cells for the next rebuild; rows made
    // elsewhere stay in the list for the base to delete.
    // The list is compacted in place: it keeps its room for the next rebuild.
    CoreVector<GuiSpreadsheetRow*>& rows = get_rows();
    // The write position never passes the read position, so no row is overwritten before it is
    // looked at. Pooled A, foreign B, pooled C, foreign D leaves B, D and a count of 2.
    unsigned kept = 0;
    for (unsigned i = 0; i < rows.get_count(); ++i) {
        GuiOfItemSpreadsheetRow* item_row = as_item_row(rows[i]);
        if (item_row && item_row->m_pooled) m_row_pool.free_item(item_row);
        else rows[kept++] = rows[i];
    }
    // The list is cut before the base call, so that the base sees only rows it may delete.
    rows.set_count(kept);
    GuiSpreadsheet::remove_all_data(reset_cursor);
}

GuiOfItemSpreadsheetRow* GuiOfItemSpreadsheet::get_new_row_from_pool(bool& reused)
{
    GuiOfItemSpreadsheetRow* row = m_row_pool.get_new(reused);
    // This mark decides ownership: marked rows go back to the pool, unmarked ones are left for the
    // base.
    row->m_pooled = true;
    return row;
}

// Null and rows from elsewhere are ignored. The row is not taken out of the sheet's list, so it
// must not be in there any more: remove_all_data would hand it back a second time.
void GuiOfItemSpreadsheet::free_row_from_pool(GuiOfItemSpreadsheetRow* row)
{
    if (row && row->m_pooled) m_row_pool.free_item(row);
}

void GuiOfItemSpreadsheet::clean_rows_pool()
{
    // The sheet's pooled rows are about to be destroyed.
    GuiOfItemSpreadsheet::remove_all_data(false);
    m_row_pool.clean();
}

GuiOfItemSpreadsheet::name_and_number_for_qsort* GuiOfItemSpreadsheet::get_new_name_and_number_from_pool(bool& reused)
{
    return m_name_pool.get_new(reused);
}

void GuiOfItemSpreadsheet::free_name_and_number_from_pool(name_and_number_for_qsort* record)
{
    m_name_pool.free_item(record);
}

// ---- Selection ---------------------------------------------------------------------------------------------------------

GuiViewportWidget* GuiOfItemSpreadsheet::get_viewport() const
{
    return GuiItemActions::find_viewport(const_cast<GuiOfItemSpreadsheet&>(*this));
}

// Takes the cursor's row as the latest choice, but only if that row is itself selected, still live
// and has a first cell; otherwise null.
OfItem* GuiOfItemSpreadsheet::get_last_selected_item() const
{
    int c = -1, r = -1;
    get_cursor_position(c, r);
    GuiOfItemSpreadsheetRow* row = as_item_row(get_row(r));
    if (!row || row->is_removed() || !row->get_item() || !row->get_cell(0) || !is_row_selected(r)) return nullptr;
    return row->get_item();
}

void GuiOfItemSpreadsheet::on_spreadsheet_selection_changed(GuiSpreadsheet&, const CoreString&, void*)
{
    // Selection events raised while set_selection is changing rows come from the program, not from
    // the user, and must not be sent on to the viewport.
    if (m_setting_selection) return;
    if (get_row_count() > 0) clear_highlight();
    GuiViewportWidget* viewport = get_viewport();
    if (!viewport) return;
    CoreVector<unsigned int> selected;
    get_ordered_row_selection(selected);
    CoreVector<OfItem*> items;
    CoreVector<unsigned int> plain_rows;
    for (const unsigned& index : selected) {
        GuiOfItemSpreadsheetRow* row = as_item_row(get_row(static_cast<int>(index)));
        OfItem* item = row && !row->is_removed() ? row->get_item() : nullptr;
        // An item with several selected rows is passed on once. Rows without a usable item are
        // remembered apart, since the viewport cannot select them.
        if (item && row->get_cell_count() > 0 && row->get_cell(0)) items.add_unique(item);
        else plain_rows.add(index);
    }
    // The rows come in list order, yet the last item of a selection is treated as the active one.
    // With Shift held the cursor's item is therefore moved to the end: A, B, C with the cursor on
    // A ends with A.
    if (Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT))
        if (OfItem* last = get_last_selected_item()) {
            const unsigned at = items.find(last);
            if (at != CoreVector<OfItem*>::npos) items.remove(at);
            items.add(last);
        }
    // An entirely empty selection takes this path too, so that the viewport learns of it.
    if (!items.is_empty() || plain_rows.is_empty()) {
        // While this is set, a call back into set_selection returns at once and the rows the user
        // chose stay as they are.
        m_selecting_from_spreadsheet = true;
        viewport->select_items(items, AppSelection::get_global_group_label(), true);
        m_selecting_from_spreadsheet = false;
        for (const unsigned& index : plain_rows) set_highlighted_row(static_cast<int>(index), true);
        return;
    }
    // Only plain rows were chosen, so the viewport's selection stays and is shown again in the
    // sheet, with the plain rows merely highlighted. The cursor is held during that step and then
    // put on the last plain row, which exists because the empty case left above.
    m_keep_cursor = true;
    const CoreVector<OfItem*> active = viewport->get_active_selection();
    set_selection(active, false);
    m_keep_cursor = false;
    for (const unsigned& index : plain_rows) set_highlighted_row(static_cast<int>(index), true);
    set_cursor_position(0, static_cast<int>(plain_rows[plain_rows.get_count() - 1]));
}

void GuiOfItemSpreadsheet::set_selection(const CoreVector<OfItem*>& items, const bool& propagate)
{
    if (m_selecting_from_spreadsheet) return;
    // The first flag blocks a nested call of this method, the second silences
    // on_spreadsheet_selection_changed. Both must stay up until the last row and cursor change,
    // and no path between here and the end returns early.
    m_selecting_from_spreadsheet = m_setting_selection = true;
    CoreVector<OfItem*> unique;
    for (OfItem* item : items)
        if (item) unique.add_unique(item);
    // The last distinct item is the active one: A, null, B, A is reduced to A, B and B gets the
    // cursor.
    OfItem* active = unique.is_empty() ? nullptr : unique[unique.get_count() - 1];
    unselect_all(false);
    int active_row = -1;
    for (OfItem* item : unique) {
        const int index = get_index_row(item);
        // Items not listed here are passed over but still go to the viewport when propagating. The
        // upper bound matters because the map may be behind after rows were removed.
        if (index < 0 || static_cast<unsigned>(index) >= get_row_count()) continue;
        set_selection_row(index, true);
        if (item == active) active_row = index;
    }
    if (propagate)
        if (GuiViewportWidget* viewport = get_viewport())
            viewport->select_items(unique, AppSelection::get_global_group_label(), true);
    if (active_row >= 0 && !m_keep_cursor) set_cursor_position(0, active_row);
    m_selecting_from_spreadsheet = m_setting_selection = false;
}

void GuiOfItemSpreadsheet::widget_update()
{
    GuiSpreadsheet::widget_update();
    // Has to run before set_selection, which finds each row through this map.
    refresh_items_to_row_index();
    if (GuiViewportWidget* viewport = get_viewport()) {
        // Restoring the selection normally must not pull the view to a row. A request made by
        // focus_on_selection_after_widget_update lifts that for one update; without a viewport the
        // request stays pending.
        set_is_disable_focus_on_row(!m_focus_after_update);
        const CoreVector<OfItem*> active = viewport->get_active_selection();
        set_selection(active, false);
        set_is_disable_focus_on_row(false);
        m_focus_after_update = false;
    }
}

// ---- Framework events ----------------------------------------------------------------------------------------------

void GuiOfItemSpreadsheet::on_of_item_status(OfObjectFactory& factory, const CoreString&, void*)
{
    OfItem* item = factory.get_last_event_object();
    if (!item) item = factory.get_last_event_context();
    const int index = get_index_row(item);
    GuiOfItemSpreadsheetRow* row = as_item_row(get_row(index));
    // Flags and colour tags alter how a row is drawn, so a redraw is enough here and the rows are
    // not marked dirty. Items without a row cause no work.
    if (row && row->get_item()) redraw();
}

void GuiOfItemSpreadsheet::on_remove_all(OfObjectFactory&, const CoreString&, void*) { clear(); }

void GuiOfItemSpreadsheet::clear()
{
    remove_all_data(false);
    set_is_dirty(true);
    redraw();
}

void GuiOfItemSpreadsheet::on_factory_change(OfObjectFactory& factory, const CoreString& event, void*)
{
    if (event == "EVT_ID_OF_REMOVE_OBJECT" || event == "EVT_ID_OF_REMOVE_CONTEXT") {
        // The factory's last event context is the one that sent the event;
        // the removed item is that context's last event item.
        OfContext* sender = factory.get_last_event_context();
        OfItem* item = sender ? sender->get_last_event_item() : nullptr;
        if (item) forget_item(*item);
        // Both current pointers are borrowed from the framework and are dropped when their item
        // goes, before anything can use them again.
        if (item && item == m_current_context_object) m_current_context_object = nullptr;
        if (item && item == m_current_context) m_current_context = nullptr;
    }
    // The subclasses rebuild their rows in the next update.
    set_is_dirty(true);
    redraw();
}

void GuiOfItemSpreadsheet::forget_item(const OfItem& item)
{
    // All rows are scanned instead of asking the map, which knows one row per item and nothing of
    // the attribute rows that belong to a removed object.
    const CoreVector<GuiSpreadsheetRow*>& rows = get_rows();
    bool marked = false;
    for (GuiSpreadsheetRow* r : rows) {
        GuiOfItemSpreadsheetRow* row = as_item_row(r);
        if (!row || row->is_removed()) continue;
        const void* data = row->m_data;
        // An attribute row goes with its object.
        const bool attr_of_item = row->is_attr() && row->get_attr() &&
                                  static_cast<const OfItem*>(row->get_attr()->get_parent_object()) == &item;
        if (data == &item || attr_of_item) {
            // The row is only marked and keeps its place, so the indices of the other rows hold
            // until the next rebuild.
            row->set_is_removed();
            marked = true;
        }
    }
    // The hook runs once, after the whole scan, so an override finds all rows of the item already
    // marked.
    if (marked) on_item_rows_removed(item);
    m_items_to_row->erase(&item);
    for (const std::unique_ptr<DndReleaseData>& record : m_pending_drops) {
        // Walking backwards keeps the indices still to be visited valid while entries are removed,
        // and catches an item listed more than once.
        for (unsigned i = record->m_items.get_count(); i-- > 0;)
            if (record->m_items[i] == &item) record->m_items.remove(i);
        if (record->m_target == &item) record->m_target = nullptr;
    }
}

void GuiOfItemSpreadsheet::set_context(const OfContext* context, const bool&)
{
    // The context object is dropped on each call, even for a null or unchanged context; the
    // current context itself is replaced only by a different, non-null one.
    m_current_context_object = nullptr;
    if (context && context != m_current_context) {
        m_current_context = context;
        redraw();
    }
}

void GuiOfItemSpreadsheet::set_context_object(const OfObject* object, const bool& notify)
{
    if (object == m_current_context_object) return;
    // Stored before the event is raised, so that listeners reading the current object get the new
    // one.
    m_current_context_object = object;
    if (notify) raise_event(GuiEvents::s_of_item_spreadsheet_context_object_changed);
    redraw();
}

void GuiOfItemSpreadsheet::set_filter_classes(const CoreVector<const OfClass*>& classes) { m_filter_classes = classes; }

void GuiOfItemSpreadsheet::set_icon_size(ImageIcon::ImageIconSize size)
{
    const bool changed = size != m_icon_size;
    m_icon_size = size;
    // The row height is applied even for an unchanged size; the costlier rebuild below is reserved
    // for a real change.
    set_row_height(ImageIcon::get_image_icon_int_size(size));
    if (!changed) return;
    refresh_rows_visibility();
    set_is_dirty(true);
    redraw();
}

// ---- Input ---------------------------------------------------------------------------------------------------------

int GuiOfItemSpreadsheet::process_event(const CoreString& event)
{
    // The cases are tried in turn: zoom, Enter, double click, context menu. Returning 1 ends the
    // handling here; whatever no case claims goes to the base.
    const bool over = Gui::is_mouse_over_widget(this);
    if (event == GuiEvents::s_mouse_wheel && over && Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL)) {
        // The wheel is swallowed during a rename, so the rows do not change height under the edit
        // field.
        if (is_renaming_cell()) return 1;
        const int dy = Gui::get_mouse_dy();
        const int size = static_cast<int>(m_icon_size);
        // A dy of zero or less enlarges, a positive one shrinks, one step per event. At either end
        // the size holds: size 0 with dy 1 matches neither branch, and the event still counts as
        // handled.
        if (dy <= 0 && size < static_cast<int>(ImageIcon::get_image_icon_size_max()))
            set_icon_size(static_cast<ImageIcon::ImageIconSize>(size + 1));
        else if (dy > 0 && size > 0)
            set_icon_size(static_cast<ImageIcon::ImageIconSize>(size - 1));
        set_is_dirty(true);
        redraw();
        return 1;
    }
    // A plain key press needs the focus, a shortcut does not; both need the pointer over the
    // sheet.
    if (over && ((event == GuiEvents::s_key_down && has_focus()) || event == GuiEvents::s_key_shortcut)) {
        const int key = Gui::get_last_key_pressed();
        if (key == k_enter || key == k_keypad_enter) {
            int c = -1, r = -1;
            get_cursor_position(c, r);
            if (GuiOfItemSpreadsheetRow* row = as_item_row(get_row(r))) {
                if (OfContext* context = row->get_context()) {
                    enter_into_context(*context);
                    return 1;
                }
                if (OfObject* object = row->get_object(); object && has_object(object)) {
                    // Set directly instead of through set_context_object, which returns early for
                    // the same object: pressing Enter on it again still raises the event.
                    m_current_context_object = object;
                    raise_event(GuiEvents::s_of_item_spreadsheet_context_object_changed);
                    return 1;
                }
            }
        }
    }
    const int column = get_column_index_under_mouse();
    const int row_index = get_row_index_under_mouse();
    if (event == GuiEvents::s_mouse_down && column >= 0 && row_index >= 0 && Gui::is_double_click()) {
        GuiOfItemSpreadsheetRow* row = as_item_row(get_row(row_index));
        OfItem* item = row ? row->get_item() : nullptr;
        if (item) {
            const bool shift = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
            const bool alt = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT);
            // Expanding wins over opening for any row with children. The exception is Shift on a
            // context while external widgets are allowed, which falls through to the opening
            // below.
            if (row->has_children() && !(row->is_context() && shift && m_open_in_external_widgets)) {
                toggle_show_children(row_index, !row->is_show_children());
                refresh_rows_visibility();
                set_is_dirty(true);
                redraw();
                return 1;
            }
            // Without Shift a context is entered. An object with content becomes the context
            // object unless Alt is held; Alt sends it to an external widget instead, if those are
            // allowed.
            if (row->is_context() && !shift) {
                enter_into_context(*row->get_context());
            } else if (OfObject* object = row->get_object(); object && has_object(object) && !alt) {
                m_current_context_object = object;
                raise_event(GuiEvents::s_of_item_spreadsheet_context_object_changed);
            } else if (m_open_in_external_widgets) {
                get_application().open_default_widget(item, alt, true, nullptr);
            }
            // Raised even if none of the branches applied; toggling children has already returned
            // without it.
            raise_event(GuiEvents::s_spreadsheet_click);
            return 1;
        }
    }
    if (event == GuiEvents::s_mouse_up && Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_RIGHT &&
        !is_drag_started() && is_pressed_inside()) {
        // The base does not get to see this release, so the pressed state is reset here.
        set_pressed_inside(false);
        // A release outside the cells opens the general menu. On a row without an item no menu
        // appears, but the event is consumed all the same.
        if (row_index >= 0 && column >= 0 && static_cast<unsigned>(column) < get_column_count()) {
            if (GuiOfItemSpreadsheetRow* row = as_item_row(get_row(row_index))) {
                if (OfItem* item = row->get_item()) popup_menu(item);
            }
        } else {
            popup_menu(nullptr);
        }
        return 1;
    }
    return GuiSpreadsheet::process_event(event);
}

void GuiOfItemSpreadsheet::popup_menu(OfItem* item)
{
    // set_filter_classes changes only the sheet's own copy, so the menu is given the classes again
    // each time. The same menu object is reused, hence the emptying before it is filled.
    m_item_menu->set_filter_classes(m_filter_classes);
    m_item_menu->remove_all_items();
    if (item) m_item_menu->populate(*item, true);
    else m_item_menu->populate(true);
    // The item commands come with their own build, after "New".
    m_item_menu->build_items_menu(item);
    m_item_menu->popup();
}

void GuiOfItemSpreadsheet::enter_into_context(OfContext& context)
{
    raise_event(GuiEvents::s_spreadsheet_item_activate);
    // Without a viewport the activate event has still gone out, but the selection and the working
    // context stay as they are.
    GuiViewportWidget* viewport = get_viewport();
    if (!viewport) return;
    bool changed = false;
    unselect_all_rows(changed, true);
    raise_event(GuiEvents::s_context_tree_select);
    viewport->change_working_context(context);
}

// ---- Renaming ------------------------------------------------------------------------------------------------------

void GuiOfItemSpreadsheet::start_edit_cell_content()
{
    int row_index = get_preselection_row();
    // The preselected row has priority; the cursor's row is used only when there is none.
    if (row_index == -1) {
        int c = -1;
        get_cursor_position(c, row_index);
        if (row_index == -1) return;
    }
    GuiOfItemSpreadsheetRow* row = as_item_row(get_row(row_index));
    OfItem* item = row ? row->get_item() : nullptr;
    // The root is refused separately, whatever get_can_rename says about it.
    if (!item || !item->get_can_rename() || item == &get_application().get_factory().get_root()) return;
    GuiSpreadsheet::start_edit_cell_content();
}

void GuiOfItemSpreadsheet::set_cell_content(GuiSpreadsheetCellBasic& cell, const CoreString& text)
{
    // Unchanged text issues no command. Otherwise the cell is not written here: the rename event
    // from the factory marks the sheet dirty, and the rebuild brings the new name.
    if (text == cell.get_text()) return;
    GuiOfItemSpreadsheetRow* row = as_item_row(cell.get_row());
    OfItem* item = row ? row->get_item() : nullptr;
    if (!item || !item->get_can_rename()) return;
    // The full name is taken now: the command may rename or remove the item.
    const CoreString full_name = item->get_full_name();
    get_application().get_builtin_commands().rename_item(full_name, text, nullptr);
}

// ---- Actions -------------------------------------------------------------------------------------------------------

void GuiOfItemSpreadsheet::create_item(GuiWidget& widget, const GuiAction& action, void*)
{
    // The handler is static and knows only the widget it was fired from, so the context to create
    // in is looked up from there; without a viewport it is null.
    GuiViewportWidget* viewport = GuiItemActions::find_viewport(widget);
    GuiItemActions::process_shortcut_creation_class(widget, action.get_shortcut(),
                                                    viewport ? viewport->get_working_context() : nullptr);
}

void GuiOfItemSpreadsheet::on_delete(GuiWidget& widget, const GuiAction&, void*) { GuiItemActions::delete_items(widget); }

void GuiOfItemSpreadsheet::on_trash(GuiWidget& widget, const GuiAction&, void*) { GuiItemActions::trash_items(widget); }

void GuiOfItemSpreadsheet::on_hide(GuiWidget& widget, const GuiAction&, void*)
{
    GuiItemActions::toggle_items_display(widget, false);
}

void GuiOfItemSpreadsheet::on_show(GuiWidget& widget, const GuiAction&, void*)
{
    GuiItemActions::toggle_items_display(widget, true);
}
