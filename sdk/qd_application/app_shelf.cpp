/*
 * Keeps items in named categories within eight slots, each slot an ordered vector that owns its
 * categories, which own their items. Calls that name an item by index go through one search over
 * the whole shelf, and calls that name a category go through one lookup by slot and name. Items
 * also carry their own slot and category, so whatever moves or renames a container updates those
 * copies too. Changes are made first and announced through the sender afterwards. Saving flattens
 * the shelf into text entries, and loading checks them all before replacing the contents. A small
 * helper at the end splits path variables.
 */
#include "qd_application/app_shelf.h"

#include <algorithm>

#include "qd_base/core_log.h"
#include "qd_events/event_object.h"
#include "qd_system/sys_environment.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

const char* const AppShelf::s_event_item_added = "EVT_ID_APPLICATION_SHELF_ITEM_ADDED";
const char* const AppShelf::s_event_item_removed = "EVT_ID_APPLICATION_SHELF_ITEM_REMOVED";
const char* const AppShelf::s_event_item_moved = "EVT_ID_APPLICATION_SHELF_ITEM_MOVED";
const char* const AppShelf::s_event_item_changed = "EVT_ID_APPLICATION_SHELF_ITEM_CHANGED";
const char* const AppShelf::s_event_category_added = "EVT_ID_APPLICATION_SHELF_CATEGORY_ADDED";
const char* const AppShelf::s_event_category_moved = "EVT_ID_APPLICATION_SHELF_CATEGORY_MOVED";
const char* const AppShelf::s_event_category_removed = "EVT_ID_APPLICATION_SHELF_CATEGORY_REMOVED";
const char* const AppShelf::s_event_category_renamed = "EVT_ID_APPLICATION_SHELF_CATEGORY_RENAMED";

namespace {

// Guards the indexing of m_slots: 0 to 7 pass, while -1 and 8 do not.
bool valid_slot(const int& slot) { return slot >= 0 && slot < AppShelf::SLOT_COUNT; }

// Serial entries: one per slot state, category and item.
const char* const s_state_entry = "shelf";
// Reading picks entries by these exact names and skips others, so a renamed one would leave
// entries already saved unread.
const char* const s_category_entry = "shelf_category";
const char* const s_item_entry = "shelf_item";
// Must equal the number of values write puts in an item row, since read refuses a row of any other
// length.
constexpr unsigned int s_item_values = 11;

// Gives an insertion point from 0 to count inclusive. With a count of 3, position 2 stays 2, while
// -1 and 7 both become 3, which is the end. The sign is tested first because a negative int cast
// to size_t would turn into a huge number.
size_t clamp_position(const int& position, const size_t& count)
{
    return position < 0 || static_cast<size_t>(position) > count ? count : static_cast<size_t>(position);
}

} // namespace

void AppShelf::raise(const char* name) const
{
    if (m_sender) m_sender->raise_event(name);
}

// Points at the live vector, so later changes to the shelf show through it, and pointers to its
// elements may not outlive such a change.
const std::vector<AppShelfCategory>* AppShelf::get_categories(const int& slot) const
{
    return valid_slot(slot) ? &m_slots[slot] : nullptr;
}

// Returns copies, which stay usable whatever happens to the shelf afterwards.
std::vector<AppShelfItem> AppShelf::get_items(const int& slot, const CoreString& category) const
{
    if (!valid_slot(slot)) return {};
    for (const AppShelfCategory& c : m_slots[slot])
        if (c.m_name == category) return c.m_items;
    return {};
}

// The pointer leads into the slot's vector, so adding or erasing a category there can invalidate
// it.
AppShelfCategory* AppShelf::find(const int& slot, const CoreString& name)
{
    if (!valid_slot(slot)) return nullptr;
    for (AppShelfCategory& c : m_slots[slot])
        if (c.m_name == name) return &c;
    return nullptr;
}

// The slot must be checked by the caller: find gives null for a bad slot just as for a missing
// name, and the code below would then index m_slots out of range. Adding can reallocate the slot's
// categories, so references to them or to their item vectors must not be used after this call.
AppShelfCategory& AppShelf::find_or_add(const int& slot, const CoreString& name)
{
    if (AppShelfCategory* found = find(slot, name)) return *found;
    m_slots[slot].emplace_back();
    m_slots[slot].back().m_name = name;
    return m_slots[slot].back();
}

// Searches slot by slot, using the output parameters as loop counters. They mark the item's place
// only on true; on false, slot has run to SLOT_COUNT and must not index anything.
bool AppShelf::locate(const int& index, int& slot, size_t& category, size_t& position) const
{
    for (slot = 0; slot < SLOT_COUNT; ++slot)
        for (category = 0; category < m_slots[slot].size(); ++category) {
            const std::vector<AppShelfItem>& items = m_slots[slot][category].m_items;
            for (position = 0; position < items.size(); ++position)
                if (items[position].get_index() == index) return true;
        }
    return false;
}

// The pointer leads into the category's vector and holds only until the shelf next changes.
const AppShelfItem* AppShelf::get_item(const int& index) const
{
    int slot = 0;
    size_t category = 0, position = 0;
    return locate(index, slot, category, position) ? &m_slots[slot][category].m_items[position] : nullptr;
}

unsigned int AppShelf::get_item_count() const
{
    size_t count = 0;
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        for (const AppShelfCategory& category : m_slots[slot]) count += category.m_items.size();
    return static_cast<unsigned int>(count);
}

int AppShelf::add_item(const AppShelfItem& item)
{
    if (!valid_slot(item.get_slot())) return -1;
    // What a load would refuse is not taken: the next save must read back.
    if (get_item_count() >= s_max_items) {
        CORE_LOG_ERROR("AppShelf.add_item: the shelf holds " << s_max_items
                                                             << " items, the most a configuration reads back: '"
                                                             << item.get_title() << "' is not added.\n");
        return -1;
    }
    // The index goes into a local copy, as the caller's item is const. The return value is read
    // from that copy too, so it does not depend on what the event's receivers do to the shelf.
    AppShelfItem copy = item;
    copy.set_index(m_next_index++);
    find_or_add(item.get_slot(), item.get_category()).m_items.push_back(copy);
    raise(s_event_item_added);
    return copy.get_index();
}

// Goes through add_item, so the slot check, the item limit, the event and the returned index are
// the same as for other items.
int AppShelf::add_separator(const int& slot, const CoreString& category)
{
    AppShelfItem separator;
    separator.set_slot(slot);
    separator.set_category(category);
    separator.set_separator(true);
    separator.set_kind(1);
    return add_item(separator);
}

// The category stays even when its last item goes.
bool AppShelf::remove_item(const int& index)
{
    int slot = 0;
    size_t category = 0, position = 0;
    if (!locate(index, slot, category, position)) return false;
    std::vector<AppShelfItem>& items = m_slots[slot][category].m_items;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
    raise(s_event_item_removed);
    return true;
}

bool AppShelf::set_item(const int& index, const AppShelfItem& item)
{
    int slot = 0;
    size_t category = 0, position = 0;
    if (!locate(index, slot, category, position) || !valid_slot(item.get_slot())) return false;
    // The index is forced onto the copy, so whatever index the passed item carries cannot replace
    // the one the shelf gave.
    AppShelfItem copy = item;
    copy.set_index(index);
    std::vector<AppShelfItem>& items = m_slots[slot][category].m_items;
    // The same slot and category means replacing in place, which keeps the order. Otherwise the
    // item leaves its old category and goes to the end of the new one.
    if (copy.get_slot() == slot && copy.get_category() == m_slots[slot][category].m_name) {
        if (items[position] == copy) return true;  // nothing changed
        items[position] = copy;
    } else {
        // Erase before find_or_add: a new category can reallocate the slot's vector and leave the
        // items reference dangling.
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
        find_or_add(copy.get_slot(), copy.get_category()).m_items.push_back(copy);
    }
    raise(s_event_item_changed);
    return true;
}

bool AppShelf::rename_item(const int& index, const CoreString& title)
{
    const AppShelfItem* item = get_item(index);
    if (!item) return false;
    // Edits a copy, so that set_item can compare it with the stored item and raise nothing when
    // the title is the same.
    AppShelfItem copy = *item;
    copy.set_title(title);
    return set_item(index, copy);
}

bool AppShelf::move_item(const AppShelfItem& item, const int& slot, const CoreString& category, const int& position)
{
    int from_slot = 0;
    size_t from_category = 0, from_position = 0;
    if (!valid_slot(slot) || !locate(item.get_index(), from_slot, from_category, from_position)) return false;
    std::vector<AppShelfItem>& from = m_slots[from_slot][from_category].m_items;
    // Only the index of the passed item is used; the contents come from the shelf, so stale fields
    // in the caller's copy are not written back. The copy is taken before the erase destroys the
    // original, and from is not used once find_or_add may have reallocated the categories.
    AppShelfItem moved = from[from_position];
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(from_position));
    moved.set_slot(slot);
    moved.set_category(category);
    std::vector<AppShelfItem>& to = find_or_add(slot, category).m_items;
    // The position counts the items left after the removal. Within one category holding x, y, z,
    // moving x to position 1 gives y, x, z.
    to.insert(to.begin() + static_cast<std::ptrdiff_t>(clamp_position(position, to.size())), moved);
    raise(s_event_item_moved);
    return true;
}

bool AppShelf::add_category(const int& slot, const CoreString& name, const bool& always_shown)
{
    if (!valid_slot(slot) || find(slot, name)) return false;
    find_or_add(slot, name).m_always_shown = always_shown;
    raise(s_event_category_added);
    return true;
}

// The category's items go with it, and only the one category event is raised for them all.
bool AppShelf::remove_category(const int& slot, const CoreString& name)
{
    AppShelfCategory* found = find(slot, name);
    if (!found) return false;
    // The elements of a vector lie side by side, so the distance from data() is the category's
    // position.
    m_slots[slot].erase(m_slots[slot].begin() + (found - m_slots[slot].data()));
    raise(s_event_category_removed);
    return true;
}

bool AppShelf::rename_category(const int& slot, const CoreString& name, const CoreString& new_name)
{
    AppShelfCategory* found = find(slot, name);
    // The test for an existing new_name keeps names unique within a slot, which find relies on as
    // it stops at the first match.
    if (!found || name == new_name || find(slot, new_name)) return false;
    found->m_name = new_name;
    // Each item holds its category's name as well. Left at the old name, an item read back and
    // passed to set_item would be moved to a category of that name.
    for (AppShelfItem& item : found->m_items) item.set_category(new_name);
    raise(s_event_category_renamed);
    return true;
}

bool AppShelf::move_category(const CoreString& name, const int& from_slot, const int& to_slot, const int& position)
{
    AppShelfCategory* found = find(from_slot, name);
    if (!found || !valid_slot(to_slot)) return false;
    // Checked only between different slots, because within one slot the search would find the
    // category being moved.
    if (from_slot != to_slot && find(to_slot, name)) return false;
    std::vector<AppShelfCategory>& from = m_slots[from_slot];
    // Position and contents are taken before the erase, after which found no longer points at this
    // category.
    const size_t at = static_cast<size_t>(found - from.data());
    AppShelfCategory moved = std::move(*found);
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(at));
    for (AppShelfItem& item : moved.m_items) item.set_slot(to_slot);
    std::vector<AppShelfCategory>& to = m_slots[to_slot];
    // Clamped after the removal, so the position counts the remaining categories. With A, B, C in
    // one slot, moving A to 1 gives B, A, C, while moving B to 1 puts it back where it was and
    // raises no event.
    const size_t target = clamp_position(position, to.size());
    to.insert(to.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
    if (from_slot == to_slot && target == at) return true;  // back where it was
    raise(s_event_category_moved);
    return true;
}

bool AppShelf::set_category_always_shown(const int& slot, const CoreString& name, const bool& always_shown)
{
    AppShelfCategory* found = find(slot, name);
    if (!found) return false;
    found->m_always_shown = always_shown;
    return true;
}

// The index counter and the toolbar state are kept, so indexes handed out before are not given to
// later items.
void AppShelf::clear()
{
    for (std::vector<AppShelfCategory>& slot : m_slots) slot.clear();
}

// Each category entry comes before its items, so reading rebuilds the order and keeps empty
// categories. Slot and category name in an item row come from the container. Item indexes are not
// saved; reading hands out new ones.
void AppShelf::write(ParserGroup& group) const
{
    ParserEntry* state = group.add_entry(s_state_entry);
    state->add_int(m_slot);
    state->add_int(m_style);
    state->add_int(m_view);
    state->add_string(m_toolbar_category);
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        for (const AppShelfCategory& category : m_slots[slot]) {
            ParserEntry* entry = group.add_entry(s_category_entry);
            entry->add_int(slot);
            entry->add_string(category.m_name);
            entry->add_bool(category.m_always_shown);
            for (const AppShelfItem& item : category.m_items) {
                ParserEntry* row = group.add_entry(s_item_entry);
                row->add_int(slot);
                row->add_string(category.m_name);
                row->add_int(item.get_kind());
                row->add_bool(item.is_separator());
                row->add_string(item.get_title());
                row->add_string(item.get_description());
                row->add_string(item.get_script_filename());
                row->add_string(item.get_icon_filename());
                row->add_string(item.get_preset_icon());
                row->add_string(item.get_working_directory());
                row->add_string(CoreString());  // kept free for later fields
            }
        }
}

bool AppShelf::read(const ParserGroup& group)
{
    // Checked whole before anything changes.
    unsigned int items = 0;
    for (const ParserEntry* entry : group.get_all_entries()) {
        if (!entry) continue;
        const CoreString& name = entry->get_name();
        bool good = true;
        if (name == s_state_entry) {
            // The && chain tests count and type first, so get_int is reached only for a value
            // known to be an int.
            good = entry->get_value_count() == 4 && entry->is_value_int(0) && entry->is_value_int(1) &&
                   entry->is_value_int(2) && entry->is_value_string(3) && valid_slot(entry->get_int(0));
        } else if (name == s_category_entry) {
            good = entry->get_value_count() == 3 && entry->is_value_int(0) && entry->is_value_string(1) &&
                   entry->is_value_bool(2) && valid_slot(entry->get_int(0));
        } else if (name == s_item_entry) {
            good = entry->get_value_count() == s_item_values && entry->is_value_int(0) && entry->is_value_string(1) &&
                   entry->is_value_int(2) && entry->is_value_bool(3) && valid_slot(entry->get_int(0));
            for (unsigned int i = 4; good && i < s_item_values; ++i) good = entry->is_value_string(i);
            // Counts only well-formed item rows: the 100000th passes and the next one refuses the
            // whole group.
            if (good && ++items > s_max_items) {
                CORE_LOG_ERROR("AppShelf.read: more than " << s_max_items << " shelf items: the shelf is not read.\n");
                return false;
            }
        } else {
            continue;
        }
        if (!good) {
            CORE_LOG_ERROR("AppShelf.read: malformed '" << name << "' entry: the shelf is not read.\n");
            return false;
        }
    }
    // Reached only once every entry has passed, so the loop below reads values without checking
    // again. A group with no shelf entries also gets here: it empties the slots, leaves the
    // toolbar state as it was and returns true.
    clear();
    for (const ParserEntry* entry : group.get_all_entries()) {
        if (!entry) continue;
        const CoreString& name = entry->get_name();
        if (name == s_state_entry) {
            m_slot = entry->get_int(0);
            m_style = entry->get_int(1);
            m_view = entry->get_int(2);
            m_toolbar_category = entry->get_string(3);
        } else if (name == s_category_entry) {
            // A category named by two entries is made once and takes the flag of the later one.
            find_or_add(entry->get_int(0), entry->get_string(1)).m_always_shown = entry->get_bool(2);
        } else if (name == s_item_entry) {
            AppShelfItem item;
            item.set_slot(entry->get_int(0));
            item.set_category(entry->get_string(1));
            item.set_kind(entry->get_int(2));
            item.set_separator(entry->get_bool(3));
            item.set_title(entry->get_string(4));
            item.set_description(entry->get_string(5));
            item.set_script_filename(entry->get_string(6));
            item.set_icon_filename(entry->get_string(7));
            item.set_preset_icon(entry->get_string(8));
            item.set_working_directory(entry->get_string(9));
            // Numbering continues from the running counter, so an index held from before the read
            // finds nothing instead of a different item.
            item.set_index(m_next_index++);
            // An item row whose category had no entry of its own still gets one, with always_shown
            // left false.
            find_or_add(item.get_slot(), item.get_category()).m_items.push_back(item);
        }
    }
    return true;
}

// Keeps the order of the variable. A value of "/a::/b:" gives "/a" and "/b", as the empty pieces
// between and after the colons are dropped.
CoreVector<CoreString> AppEnv::get_path_list(const CoreString& env_name)
{
    CoreVector<CoreString> paths;
    if (env_name.is_empty()) return paths;
    for (const CoreString& piece : sys_get_env(env_name.get_data()).split(":"))
        if (!piece.is_empty()) paths.add(piece);
    return paths;
}
