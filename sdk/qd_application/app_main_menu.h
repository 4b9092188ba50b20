#pragma once
// The host's main menu: a tree of items under a root, addressed by paths of
// names joined with ">" ("File>Open"). Items are commands (kinds 0 plain,
// 1 checkable, 2 radio), menus (3) and separators (4). Adding, removing,
// changing and moving an item raise, on the menu,
// "EVT_ID_MAIN_MENU_ADDED_COMMAND", "EVT_ID_MAIN_MENU_REMOVED_COMMAND",
// "EVT_ID_MAIN_MENU_CHANGED" (data: the item) and
// "EVT_ID_MAIN_MENU_ITEM_MOVED" (data: a MoveInfo); a removed item (and what
// is below it) is deleted only after its event returns.
//
// An item's command and show hook are virtual: the base runs the function
// set for them, if any. Used on the application thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class AppBase;
class AppMainMenu;
class GuiIcon;
class GuiImage;
class GuiMenu;

class AppMainMenuItem {
public:
    enum Kind : int32_t { KIND_COMMAND = 0, KIND_CHECK = 1, KIND_RADIO = 2, KIND_MENU = 3, KIND_SEPARATOR = 4 };
    typedef void (*Command)(AppMainMenuItem& item, void* data);
    typedef void (*ShowHook)(GuiMenu* menu, const CoreString& event_name, AppMainMenuItem& item, void* data);

    virtual ~AppMainMenuItem();
    AppMainMenuItem(const AppMainMenuItem&) = delete;
    AppMainMenuItem& operator=(const AppMainMenuItem&) = delete;

    const Kind& get_kind() const { return m_kind; }
    bool is_command() const { return m_kind <= KIND_RADIO; }
    const CoreString& get_path() const { return m_path; }
    // The last name of the path.
    const CoreString& get_name() const { return m_name; }
    // Empty for a top-level item.
    const CoreString& get_parent_menu_path() const { return m_parent_path; }
    // A menu's items, in order.
    unsigned int get_children_count() const { return static_cast<unsigned int>(m_children.size()); }
    AppMainMenuItem* get_child(const unsigned int& index) const;
    AppMainMenu& get_menu() const { return m_menu; }

    const CoreString& get_shortcut() const { return m_shortcut; }
    const CoreString& get_description() const { return m_description; }
    const CoreString& get_radio_group() const { return m_radio_group; }
    const CoreString& get_icon_path() const { return m_icon_path; }
    // The icon file resolved through the application's lookup folders; empty
    // without an icon path or when no file is found.
    CoreString get_icon_fullpath() const;
    GuiIcon* get_icon() const { return m_icon; }
    // The image the GUI made from the icon file, kept here for reuse; not owned.
    const GuiImage* get_image() const { return m_image; }
    void set_image(const GuiImage* image) { m_image = image; }
    bool is_checkable() const { return m_checkable; }
    bool is_checked() const { return m_checked; }
    bool is_enabled() const { return m_enabled; }

    // Each setter that changes something raises the changed event.
    void set_shortcut(const CoreString& shortcut);
    void set_description(const CoreString& description);
    void set_radio_group(const CoreString& group);
    void set_icon_path(const CoreString& path);
    void set_icon(GuiIcon* icon);
    void set_checkable(const bool& checkable);
    void set_checked(const bool& checked);
    void set_enabled(const bool& enabled);

    void set_command(Command command, void* data);
    void set_show_hook(ShowHook hook, void* data);
    // Runs the command function (a command item).
    virtual void command();
    // Runs the show hook when a menu of the item opens (menu null for the
    // root's call at build time).
    virtual void show(GuiMenu* menu, const CoreString& event_name);

protected:
    AppMainMenuItem(AppMainMenu& menu, const Kind& kind, const CoreString& path);

private:
    friend class AppMainMenu;
    void changed();

    AppMainMenu& m_menu;
    Kind m_kind;
    CoreString m_path;
    CoreString m_name;
    CoreString m_parent_path;
    std::vector<std::unique_ptr<AppMainMenuItem>> m_children;
    CoreString m_shortcut;
    CoreString m_description;
    CoreString m_radio_group;
    CoreString m_icon_path;
    GuiIcon* m_icon = nullptr;
    const GuiImage* m_image = nullptr;
    bool m_checkable = false;
    bool m_checked = false;
    bool m_enabled = true;
    Command m_command = nullptr;
    void* m_command_data = nullptr;
    ShowHook m_show_hook = nullptr;
    void* m_show_data = nullptr;
};

class AppMainMenu : public EventObject {
public:
    static const char* const s_event_added;    // "EVT_ID_MAIN_MENU_ADDED_COMMAND"
    static const char* const s_event_removed;  // "EVT_ID_MAIN_MENU_REMOVED_COMMAND"
    static const char* const s_event_changed;  // "EVT_ID_MAIN_MENU_CHANGED"
    static const char* const s_event_moved;    // "EVT_ID_MAIN_MENU_ITEM_MOVED"

    // The data of the moved event: the entry goes after the neighbour (after
    // true) or before it; without a neighbour, last or first.
    struct MoveInfo {
        AppMainMenuItem* item;
        AppMainMenuItem* neighbour;
        bool after;
    };

    explicit AppMainMenu(AppBase& app);
    ~AppMainMenu() override;
    CORE_DECLARE_CLASS(AppMainMenu, EventObject)
    AppBase& get_application() const { return m_app; }

    // A menu at the path, with the menus above it made when missing (each
    // raising the added event); the one there when it exists.
    AppMainMenuItem* add_menu(const CoreString& path);
    // A command (kinds 0-2) at the path, its menus made when missing; null
    // for another kind, an empty name, or a path already taken.
    AppMainMenuItem* add_command(const CoreString& path, const AppMainMenuItem::Kind& kind,
                                 const CoreString& shortcut, const CoreString& description);
    // A separator at the end of the menu; its path is the menu's with a
    // name of its own ("separator1", ...). Null for a missing menu.
    AppMainMenuItem* add_separator(const CoreString& menu_path);
    // False for a missing item.
    bool remove_item(const CoreString& path);
    // Moves the item next to a neighbour of the same menu (empty: to the end
    // with after, the front without); false when either is missing or they
    // are in different menus.
    bool move_item(const CoreString& path, const CoreString& neighbour_path, const bool& after);

    // The item at the path, or null (also for the empty path). With
    // recursive false only top-level items are found.
    AppMainMenuItem* get_item(const CoreString& path, const bool& recursive) const;
    // The top-level items, in order.
    unsigned int get_item_count() const { return m_root->get_children_count(); }
    AppMainMenuItem* get_item(const unsigned int& index) const { return m_root->get_child(index); }

    // The root item's path ("<main menu>"): get_item finds the root under it.
    static const CoreString& get_main_menu_item_path();

private:
    friend class AppMainMenuItem;
    class Item;
    AppMainMenuItem* find(const CoreString& path) const;
    AppMainMenuItem* insert(const AppMainMenuItem::Kind& kind, const CoreString& path);

    AppBase& m_app;
    std::unique_ptr<AppMainMenuItem> m_root;
    unsigned int m_separators = 0;
};
