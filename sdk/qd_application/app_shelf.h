#pragma once
// The application's shelf: eight slots, each an ordered list of categories
// (a name, whether the category is shown even when empty, its items), and
// the state the application toolbar's shelf keeps (slot, style, view and
// category). Items get an index when added, unique for the shelf's life,
// by which they are removed, replaced and moved.
//
// Every change that happens raises one event on the sender after the
// change (none when a call changes nothing):
//   add_item, add_separator          "EVT_ID_APPLICATION_SHELF_ITEM_ADDED"
//   remove_item                      "EVT_ID_APPLICATION_SHELF_ITEM_REMOVED"
//   move_item                        "EVT_ID_APPLICATION_SHELF_ITEM_MOVED"
//   set_item, rename_item            "EVT_ID_APPLICATION_SHELF_ITEM_CHANGED"
//   add_category                     "EVT_ID_APPLICATION_SHELF_CATEGORY_ADDED"
//   move_category                    "EVT_ID_APPLICATION_SHELF_CATEGORY_MOVED"
//   remove_category                  "EVT_ID_APPLICATION_SHELF_CATEGORY_REMOVED"
//   rename_category                  "EVT_ID_APPLICATION_SHELF_CATEGORY_RENAMED"
// Category names are matched exactly (case kept); an item added or moved to
// a category the slot lacks makes that category at the slot's end.
//
// Persisted with the application's configuration (AppObject::save_config)
// as serial text entries; read back whole or not at all.
//
// Used on the application thread.

#include <cstdint>
#include <vector>

#include "qd_application/app_shelf_item.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class EventObject;
class ParserGroup;

class AppShelfCategory {
public:
    const CoreString& get_name() const { return m_name; }
    bool is_always_shown() const { return m_always_shown; }
    const std::vector<AppShelfItem>& get_items() const { return m_items; }

private:
    friend class AppShelf;
    CoreString m_name;
    bool m_always_shown = false;
    std::vector<AppShelfItem> m_items;
};

class AppShelf {
public:
    static constexpr int SLOT_COUNT = 8;
    static const char* const s_event_item_added;
    static const char* const s_event_item_removed;
    static const char* const s_event_item_moved;
    static const char* const s_event_item_changed;
    static const char* const s_event_category_added;
    static const char* const s_event_category_moved;
    static const char* const s_event_category_removed;
    static const char* const s_event_category_renamed;

    // Events go to sender (none without one); not owned.
    explicit AppShelf(EventObject* sender = nullptr) : m_sender(sender) {}

    // The slot's categories in order; null for a slot outside 0 to 7.
    const std::vector<AppShelfCategory>* get_categories(const int& slot) const;
    // The items of one category; empty when there is none of that name.
    std::vector<AppShelfItem> get_items(const int& slot, const CoreString& category) const;
    // The item of that index; null when there is none.
    const AppShelfItem* get_item(const int& index) const;

    // The most items a configuration reads back.
    static constexpr unsigned int s_max_items = 100000;
    // Items in all slots and categories, separators included.
    unsigned int get_item_count() const;

    // Adds a copy of the item at the end of its slot and category; returns
    // the index it got (also written into the copy), -1 for a slot outside
    // the shelf or a shelf holding s_max_items already (with a message).
    int add_item(const AppShelfItem& item);
    // A separator item (kind 1) at the end of the category.
    int add_separator(const int& slot, const CoreString& category);
    bool remove_item(const int& index);
    // Replaces the item of that index, which keeps its index and place
    // unless the new slot or category differs (then it moves to its end).
    bool set_item(const int& index, const AppShelfItem& item);
    bool rename_item(const int& index, const CoreString& title);
    // Moves the item (by its index) to position in the slot's category (-1
    // or past the end: the end); the category is made when missing.
    bool move_item(const AppShelfItem& item, const int& slot, const CoreString& category, const int& position);

    // A new empty category at the slot's end; false when it exists.
    bool add_category(const int& slot, const CoreString& name, const bool& always_shown = false);
    bool remove_category(const int& slot, const CoreString& name);
    bool rename_category(const int& slot, const CoreString& name, const CoreString& new_name);
    // Moves the category from one slot to position in another (or the same)
    // slot (-1 or past the end: the end); its items follow. A target slot
    // holding a category of that name already refuses.
    bool move_category(const CoreString& name, const int& from_slot, const int& to_slot, const int& position);
    bool set_category_always_shown(const int& slot, const CoreString& name, const bool& always_shown);

    // The application toolbar's shelf state.
    const int& get_slot() const { return m_slot; }
    void set_slot(const int& slot) { m_slot = slot; }
    const int& get_style() const { return m_style; }
    void set_style(const int& style) { m_style = style; }
    const int& get_view() const { return m_view; }
    void set_view(const int& view) { m_view = view; }
    const CoreString& get_app_toolbar_category() const { return m_toolbar_category; }
    void set_app_toolbar_category(const CoreString& category) { m_toolbar_category = category; }

    // Serial text entries, appended to group.
    void write(ParserGroup& group) const;
    // Reads the entries that write made (other entries are left to their
    // readers); the whole set is checked first, so a malformed one changes
    // nothing and gives false with a message. No event is raised.
    bool read(const ParserGroup& group);
    // Empties every slot.
    void clear();

private:
    AppShelfCategory* find(const int& slot, const CoreString& name);
    AppShelfCategory& find_or_add(const int& slot, const CoreString& name);
    // The item's place: slot, category index, item index; false when absent.
    bool locate(const int& index, int& slot, size_t& category, size_t& position) const;
    void raise(const char* name) const;

    EventObject* m_sender;
    std::vector<AppShelfCategory> m_slots[SLOT_COUNT];
    int m_next_index = 1;
    int m_slot = 0;
    int m_style = 0;
    int m_view = 0;
    CoreString m_toolbar_category;
};

// The environment variables the shelf's files are searched in, and the
// application's folders as path variables.
class AppEnv {
public:
    static const char* get_shelf_script_path_env_name() { return "ORVANTA_SHELF_SCRIPT_PATH"; }
    static const char* get_shelf_icon_path_env_name() { return "ORVANTA_SHELF_ICON_PATH"; }
    static const char* get_bin_dir_env_name() { return "ORVANTA_BIN_DIR"; }
    // The folders the variable lists (":"-separated), empty ones dropped.
    static CoreVector<CoreString> get_path_list(const CoreString& env_name);
};
