#pragma once
// The host's main menu shown on a toolbar: a menu button per top-level
// menu, sub-menus, separators and command entries with icons, shortcuts,
// check marks, radio groups, enabled states and descriptions. Built once
// from the host's tree, then kept in step with the host's events (added,
// removed, changed, moved); a chosen entry runs its item's command.
//
// Entries are recorded with their host item, so removal and update find
// their own entry even when two items share a path (look-ups by path find
// the first). A removed menu takes everything below it along, actions
// included; a top-level one keeps its (empty) button and runs no show
// hook any more. Icon files are loaded once for every main menu until
// release_icons. GUI thread only.

#include <list>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_events/event_object.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_img/image_icon.h"

class AppMainMenu;
class AppMainMenuItem;
class GuiAction;
class GuiApp;
class GuiImage;
class GuiMenu;
class GuiMenuItem;
class GuiMenuRadioGroup;
class GuiToolbar;

class GuiAppMainMenu : public EventObject {
public:
    GuiAppMainMenu(GuiApp& app, AppMainMenu& menu);
    ~GuiAppMainMenu() override;
    GuiAppMainMenu(const GuiAppMainMenu&) = delete;
    GuiAppMainMenu& operator=(const GuiAppMainMenu&) = delete;

    // Taken (and owned) only when none is set yet. A toolbar destroyed
    // elsewhere reads as none: the host's events are then only reported.
    void set_toolbar(GuiToolbar* toolbar);
    GuiToolbar* get_toolbar() const;
    // Builds every menu and follows the host's events; false with a warning
    // when no toolbar is set.
    bool build_menus();
    GuiMenu* get_gui_menu(const CoreString& path) const;
    GuiMenuItem* get_gui_item(const CoreString& path) const;
    // Deletes every icon image loaded from a file; the host items and the
    // entries of the main menus still alive forget them first.
    static void release_icons();

private:
    struct Menu {
        CoreString path;
        GuiMenu* menu;
        AppMainMenuItem* item;
    };
    // The path is the item's: an entry never outlives its host item.
    struct Entry {
        GuiMenuItem* gui;
        AppMainMenuItem* item;
        GuiAction* action;
        GuiWidgetHandle action_window;
        uint64_t order;
    };
    struct PathHash {
        size_t operator()(const CoreString& path) const;
    };

    void build_sub_menus_recursive(AppMainMenuItem* item);
    bool create_gui_item(AppMainMenuItem* item);
    void update_gui_item(AppMainMenuItem* item);
    bool remove_gui_item(AppMainMenuItem* item);
    // Forgets the first entry of that path; true when one was removed.
    bool remove_gui_items_from_list(CoreString path);
    static const GuiImage* get_icon_from_file(CoreString path, ImageIcon::ImageIconSize size);
    // The host items showing one of the images (icons loaded from files)
    // lose it, and with entries_too this menu's entries and menus as well.
    void forget_icons(const std::set<const GuiImage*>& images, const bool& entries_too);

    void main_menu_added_command(AppMainMenu& menu, const EventObject::EventInfo& info, void* data);
    void main_menu_removed_command(AppMainMenu& menu, const EventObject::EventInfo& info, void* data);
    void main_menu_changed(AppMainMenu& menu, const EventObject::EventInfo& info, void* data);
    void main_menu_item_moved(AppMainMenu& menu, const EventObject::EventInfo& info, void* data);
    void on_show_menu(GuiMenu& menu, const CoreString& event, void* item);
    static void on_command_action(GuiWidget& widget, const GuiAction& action, void* data);

    typedef std::list<Entry>::iterator EntryAt;
    void add_entry(Entry entry);
    void erase_entry(EntryAt at);
    Menu* find_menu(const CoreString& path);
    const Menu* find_menu(const CoreString& path) const;
    Entry* find_entry(const AppMainMenuItem* item);
    const Entry* find_entry(const CoreString& path) const;
    // Removes (from their menus and windows) and forgets every entry and
    // menu below the path; the menus themselves go with their parents.
    void forget_below(const CoreString& path, const bool& remove_entries);
    void remove_entry_action(Entry& entry);
    void touch_toolbar();
    // A new menu takes the line count the first one worked out, so that a
    // build asks the screen under the mouse once, not once per menu.
    void set_line_count(GuiMenu& menu);

    GuiApp& m_app;
    AppMainMenu& m_menu;
    std::unordered_map<CoreString, Menu, PathHash> m_menus;
    // In the order recorded, with indices by host item and by the hash of
    // the path; among equal keys a look-up finds the first recorded.
    std::list<Entry> m_entries;
    std::unordered_multimap<const AppMainMenuItem*, EntryAt> m_entries_by_item;
    std::unordered_multimap<size_t, EntryAt> m_entries_by_path;
    uint64_t m_next_order = 0;
    std::map<CoreString, std::unique_ptr<GuiMenuRadioGroup>> m_radio_groups;
    GuiWidgetHandle m_toolbar;
    bool m_connected = false;
    // While build_menus runs: the toolbar is marked once at its end.
    bool m_building = false;
    int m_line_count = -1;
};
