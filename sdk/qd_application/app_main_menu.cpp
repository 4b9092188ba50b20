/*
 * Builds and edits a tree of menu items and raises an event on the menu for each change, so that
 * listeners can follow it. Each item is owned by its parent's child list, and the menu owns the
 * root. Paths are resolved by walking names down from the root, and an item's stored parent path
 * leads back to the list that holds it. Edits finish changing the tree before they raise their
 * event, so a listener that looks items up sees the new state.
 */
#include "qd_application/app_main_menu.h"

#include <algorithm>

#include "qd_appcore/app_base.h"

CORE_IMPLEMENT_CLASS(AppMainMenu, EventObject)

const char* const AppMainMenu::s_event_added = "EVT_ID_MAIN_MENU_ADDED_COMMAND";
const char* const AppMainMenu::s_event_removed = "EVT_ID_MAIN_MENU_REMOVED_COMMAND";
const char* const AppMainMenu::s_event_changed = "EVT_ID_MAIN_MENU_CHANGED";
const char* const AppMainMenu::s_event_moved = "EVT_ID_MAIN_MENU_ITEM_MOVED";

// The concrete item (the base's constructor is protected for kinds of the host).
class AppMainMenu::Item : public AppMainMenuItem {
public:
    Item(AppMainMenu& menu, const Kind& kind, const CoreString& path) : AppMainMenuItem(menu, kind, path) {}
};

// ---- Items --------------------------------------------------------------------------------------

AppMainMenuItem::AppMainMenuItem(AppMainMenu& menu, const Kind& kind, const CoreString& path)
    : m_menu(menu), m_kind(kind), m_path(path)
{
    // Splits at the last ">": "File>Recent>Clear" gives the name "Clear" and the parent path
    // "File>Recent". Without a ">" the item is top-level and its parent path stays empty.
    const unsigned int mark = path.rev_find('>');
    if (mark == CoreBasicString::npos) {
        m_name = path;
    } else {
        m_name = path.sub_string(mark + 1);
        m_parent_path = path.sub_string(0, mark);
    }
}

AppMainMenuItem::~AppMainMenuItem() = default;

AppMainMenuItem* AppMainMenuItem::get_child(const unsigned int& index) const
{
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

CoreString AppMainMenuItem::get_icon_fullpath() const
{
    return m_icon_path.is_empty() ? CoreString() : m_menu.get_application().resolve_path(m_icon_path);
}

void AppMainMenuItem::changed()
{
    m_menu.raise_event(EventObject::EventInfo(AppMainMenu::s_event_changed, this));
}

// The comparison comes first so that setting an equal value raises nothing; a listener that writes
// the same value back does not start another round of events.
#define QD_MAIN_MENU_SETTER(setter, type, member) \
    void AppMainMenuItem::setter(const type& value) \
    {                                              \
        if (member == value) return;               \
        member = value;                            \
        changed();                                 \
    }
QD_MAIN_MENU_SETTER(set_shortcut, CoreString, m_shortcut)
QD_MAIN_MENU_SETTER(set_description, CoreString, m_description)
QD_MAIN_MENU_SETTER(set_radio_group, CoreString, m_radio_group)
QD_MAIN_MENU_SETTER(set_icon_path, CoreString, m_icon_path)
QD_MAIN_MENU_SETTER(set_checkable, bool, m_checkable)
QD_MAIN_MENU_SETTER(set_checked, bool, m_checked)
QD_MAIN_MENU_SETTER(set_enabled, bool, m_enabled)
#undef QD_MAIN_MENU_SETTER

void AppMainMenuItem::set_icon(GuiIcon* icon)
{
    if (m_icon == icon) return;
    m_icon = icon;
    m_image = nullptr;  // made from the old icon
    changed();
}

// Raises no changed event, and data is kept as a bare pointer, so it must outlive its use by the
// command.
void AppMainMenuItem::set_command(Command command, void* data)
{
    m_command = command;
    m_command_data = data;
}

void AppMainMenuItem::set_show_hook(ShowHook hook, void* data)
{
    m_show_hook = hook;
    m_show_data = data;
}

void AppMainMenuItem::command()
{
    // Menus and separators do nothing here, even with a function set.
    if (is_command() && m_command) m_command(*this, m_command_data);
}

void AppMainMenuItem::show(GuiMenu* menu, const CoreString& event_name)
{
    if (m_show_hook) m_show_hook(menu, event_name, *this, m_show_data);
}

// ---- The menu ------------------------------------------------------------------------------------

const CoreString& AppMainMenu::get_main_menu_item_path()
{
    static const CoreString s_path("<main menu>");
    return s_path;
}

AppMainMenu::AppMainMenu(AppBase& app)
    : m_app(app), m_root(std::make_unique<Item>(*this, AppMainMenuItem::KIND_MENU, get_main_menu_item_path()))
{
    // The root's path itself ends in ">", so the item constructor took "<main menu" for a parent
    // path. Clearing it leaves the root without a parent.
    m_root->m_parent_path.clear();
}

AppMainMenu::~AppMainMenu() = default;

AppMainMenuItem* AppMainMenu::find(const CoreString& path) const
{
    if (path.is_empty()) return nullptr;
    // Tested before the split below, which would cut the root's path at its closing ">".
    if (path == get_main_menu_item_path()) return m_root.get();
    AppMainMenuItem* at = m_root.get();
    for (const CoreString& name : path.split(">", true)) {
        AppMainMenuItem* next = nullptr;
        for (const auto& child : at->m_children)
            if (child->get_name() == name) {
                next = child.get();
                break;
            }
        if (!next) return nullptr;
        at = next;
    }
    return at;
}

AppMainMenuItem* AppMainMenu::get_item(const CoreString& path, const bool& recursive) const
{
    AppMainMenuItem* item = find(path);
    if (!item || recursive || item == m_root.get()) return item;
    // The full path is resolved first and then refused if it has a parent: with recursive false,
    // "File" is found but "File>Open" gives null.
    return item->get_parent_menu_path().is_empty() ? item : nullptr;
}

// Works with add_menu by mutual recursion, each call going one level up until a menu exists or the
// root is reached. For "A>B>C" in an empty menu, the added events come as "A", "A>B", "A>B>C",
// parents before children.
AppMainMenuItem* AppMainMenu::insert(const AppMainMenuItem::Kind& kind, const CoreString& path)
{
    auto made = std::make_unique<Item>(*this, kind, path);
    // Checked before the parents are made, so a path such as "File>" fails without leaving a new
    // "File" menu behind.
    if (made->get_name().is_empty()) return nullptr;
    AppMainMenuItem* parent = made->get_parent_menu_path().is_empty() ? m_root.get()
                                                                      : add_menu(made->get_parent_menu_path());
    if (!parent || parent->get_kind() != AppMainMenuItem::KIND_MENU) return nullptr;
    AppMainMenuItem* item = made.get();
    parent->m_children.push_back(std::move(made));
    raise_event(EventObject::EventInfo(s_event_added, item));
    return item;
}

AppMainMenuItem* AppMainMenu::add_menu(const CoreString& path)
{
    if (AppMainMenuItem* there = find(path))
        return there->get_kind() == AppMainMenuItem::KIND_MENU && there != m_root.get() ? there : nullptr;
    return insert(AppMainMenuItem::KIND_MENU, path);
}

AppMainMenuItem* AppMainMenu::add_command(const CoreString& path, const AppMainMenuItem::Kind& kind,
                                          const CoreString& shortcut, const CoreString& description)
{
    // A taken path is refused whatever its kind, which keeps find unambiguous, as it returns the
    // first child with a given name.
    if (kind > AppMainMenuItem::KIND_RADIO || kind < AppMainMenuItem::KIND_COMMAND || find(path)) return nullptr;
    // Set before the added event, so that its listeners see the whole item.
    auto made = std::make_unique<Item>(*this, kind, path);
    if (made->get_name().is_empty()) return nullptr;
    made->m_shortcut = shortcut;
    made->m_description = description;
    made->m_checkable = kind != AppMainMenuItem::KIND_COMMAND;
    AppMainMenuItem* parent = made->get_parent_menu_path().is_empty() ? m_root.get()
                                                                      : add_menu(made->get_parent_menu_path());
    if (!parent) return nullptr;
    AppMainMenuItem* item = made.get();
    parent->m_children.push_back(std::move(made));
    raise_event(EventObject::EventInfo(s_event_added, item));
    return item;
}

AppMainMenuItem* AppMainMenu::add_separator(const CoreString& menu_path)
{
    AppMainMenuItem* menu = find(menu_path);
    // The root is refused and an empty path finds nothing, so separators exist only inside menus.
    if (!menu || menu == m_root.get() || menu->get_kind() != AppMainMenuItem::KIND_MENU) return nullptr;
    CoreString path;
    do {
        path = menu_path + ">separator";
        // One counter serves all menus and never goes back: after "File>separator1" the next one
        // in Edit is "Edit>separator2". The loop passes over names that other items already hold.
        path += ++m_separators;
    } while (find(path));
    return insert(AppMainMenuItem::KIND_SEPARATOR, path);
}

bool AppMainMenu::remove_item(const CoreString& path)
{
    AppMainMenuItem* item = find(path);
    if (!item || item == m_root.get()) return false;
    AppMainMenuItem* parent = item->get_parent_menu_path().is_empty() ? m_root.get() : find(item->get_parent_menu_path());
    if (!parent) return false;
    auto at = std::find_if(parent->m_children.begin(), parent->m_children.end(),
                           [item](const std::unique_ptr<AppMainMenuItem>& child) { return child.get() == item; });
    if (at == parent->m_children.end()) return false;
    // Out of the tree first, deleted after the event: listeners read it whole.
    std::unique_ptr<AppMainMenuItem> removed = std::move(*at);
    // The move above left a null pointer in this slot. It has to go before the event, since find
    // dereferences every child and a listener may call it.
    parent->m_children.erase(at);
    raise_event(EventObject::EventInfo(s_event_removed, removed.get()));
    return true;
}

bool AppMainMenu::move_item(const CoreString& path, const CoreString& neighbour_path, const bool& after)
{
    AppMainMenuItem* item = find(path);
    if (!item || item == m_root.get()) return false;
    AppMainMenuItem* neighbour = neighbour_path.is_empty() ? nullptr : find(neighbour_path);
    // Comparing parent paths keeps a move within one menu, so the stored paths of the item and
    // everything below it stay right.
    if (!neighbour_path.is_empty() && (!neighbour || neighbour == item ||
                                       neighbour->get_parent_menu_path() != item->get_parent_menu_path()))
        return false;
    AppMainMenuItem* parent = item->get_parent_menu_path().is_empty() ? m_root.get() : find(item->get_parent_menu_path());
    auto& children = parent->m_children;
    auto at = std::find_if(children.begin(), children.end(),
                           [item](const std::unique_ptr<AppMainMenuItem>& child) { return child.get() == item; });
    // Only ownership moves; the item stays at its address, so item and other pointers to it remain
    // valid.
    std::unique_ptr<AppMainMenuItem> moving = std::move(*at);
    children.erase(at);
    auto place = children.end();
    if (neighbour) {
        // Searched after the erase, which shifts positions and invalidates iterators. Moving A
        // after C in A, B, C leaves B, C; place steps past C to the end, giving B, C, A.
        place = std::find_if(children.begin(), children.end(),
                             [neighbour](const std::unique_ptr<AppMainMenuItem>& child) { return child.get() == neighbour; });
        if (after) ++place;
    } else if (!after) {
        place = children.begin();
    }
    children.insert(place, std::move(moving));
    // Lives on this stack frame, so listeners must copy what they need before they return.
    MoveInfo info{item, neighbour, after};
    raise_event(EventObject::EventInfo(s_event_moved, &info));
    return true;
}
