/*
 * Mirrors the host's AppMainMenu tree as menus and items of a GuiToolbar. build_menus walks the
 * tree once and then connects to the host's events, so later additions, removals, changes and
 * moves are applied one item at a time. Menus are recorded by path, while separators and commands
 * are entries in a list with two indexes, by item and by path hash, that have to change together
 * with it. In the other direction, on_show_menu and on_command_action pass what the user does back
 * to the host item. Icons loaded from files sit in one cache shared by the live menus, and
 * release_icons empties it after every pointer to them has been dropped.
 */
#include "qd_gui/application/gui_app_main_menu.h"

#include <algorithm>
#include <string_view>

#include "qd_application/app_main_menu.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_img/image_canvas.h"
#include "qd_img_files/image_io.h"
#include "qd_system/sys_filesystem.h"

namespace {

// Images made from icon files, shared by every main menu.
std::map<CoreString, std::unique_ptr<GuiImage>>& icon_files()
{
    // The map owns the images and get_icon_from_file hands out plain pointers to them, which hold
    // until release_icons clears the map.
    static std::map<CoreString, std::unique_ptr<GuiImage>> s_images;
    return s_images;
}

// The main menus alive, which release_icons reaches (GUI thread only).
std::vector<GuiAppMainMenu*>& live_menus()
{
    static std::vector<GuiAppMainMenu*> s_menus;
    return s_menus;
}

// Used to tell icons owned by the file cache from images that came from elsewhere, which must stay
// on their items when the cache goes.
std::set<const GuiImage*> file_icon_images()
{
    std::set<const GuiImage*> images;
    for (const auto& [path, image] : icon_files()) images.insert(image.get());
    return images;
}

void forget_item_icons(AppMainMenuItem& item, const std::set<const GuiImage*>& images)
{
    if (images.count(item.get_image())) item.set_image(nullptr);
    for (unsigned int i = 0; i < item.get_children_count(); ++i)
        if (AppMainMenuItem* child = item.get_child(i)) forget_item_icons(*child, images);
}

// Tells whether path lies at any depth under menu_path. For "File", "File>Open" matches because
// index 4 holds '>', "Files>Open" fails there, and "File" itself is not longer and so is not below
// itself. The length test comes first and keeps path[n] in range.
bool is_below(const CoreString& path, const CoreString& menu_path)
{
    const unsigned int n = menu_path.get_length();
    return path.get_length() > n && path[n] == '>' && path.sub_string(0, n) == menu_path;
}

bool is_top_level(const AppMainMenuItem& item) { return item.get_parent_menu_path().is_empty(); }

// Hashes the characters, so equal paths give equal hashes. Different paths may share a hash too,
// which is why find_entry compares the full path as well.
size_t path_hash(const CoreString& path)
{
    return std::hash<std::string_view>()(std::string_view(path.get_data(), path.get_length()));
}

} // namespace

// Builds nothing yet: set_toolbar has to supply a toolbar before build_menus can succeed.
// Registering here lets release_icons reach this menu from the start.
GuiAppMainMenu::GuiAppMainMenu(GuiApp& app, AppMainMenu& menu) : m_app(app), m_menu(menu)
{
    live_menus().push_back(this);
}

GuiAppMainMenu::~GuiAppMainMenu()
{
    std::vector<GuiAppMainMenu*>& menus = live_menus();
    menus.erase(std::remove(menus.begin(), menus.end(), this), menus.end());
    // The host items outlive this menu: none keeps an icon release_icons frees.
    forget_icons(file_icon_images(), false);
    if (m_connected) {
        disconnect(m_menu, AppMainMenu::s_event_added, &GuiAppMainMenu::main_menu_added_command, nullptr);
        disconnect(m_menu, AppMainMenu::s_event_removed, &GuiAppMainMenu::main_menu_removed_command, nullptr);
        disconnect(m_menu, AppMainMenu::s_event_changed, &GuiAppMainMenu::main_menu_changed, nullptr);
        disconnect(m_menu, AppMainMenu::s_event_moved, &GuiAppMainMenu::main_menu_item_moved, nullptr);
    }
    // No action outlives the entries whose items it names.
    for (Entry& entry : m_entries) remove_entry_action(entry);
    // A group that goes lets its entries go.
    m_radio_groups.clear();
    // Destroyed last, after the actions and radio groups tied to its items have been let go.
    if (GuiToolbar* toolbar = get_toolbar()) toolbar->destroy();
}

void GuiAppMainMenu::set_toolbar(GuiToolbar* toolbar)
{
    // The first toolbar is kept for as long as its handle yields it; a later call with another
    // one, or with null, changes nothing.
    if (!get_toolbar() && toolbar) m_toolbar = GuiWidgetHandle(*toolbar);
}

GuiToolbar* GuiAppMainMenu::get_toolbar() const { return static_cast<GuiToolbar*>(m_toolbar.get()); }

bool GuiAppMainMenu::build_menus()
{
    GuiToolbar* toolbar = get_toolbar();
    if (!toolbar) {
        CORE_LOG_WARNING("Toolbar is not set.");
        return false;
    }
    // While this is set, touch_toolbar does nothing and set_line_count copies the first menu's
    // limit to the others. It has to be cleared before the touch_toolbar call below, which then
    // marks the toolbar dirty once for the whole build.
    m_building = true;
    m_line_count = -1;
    for (unsigned int i = 0; i < m_menu.get_item_count(); ++i) {
        AppMainMenuItem* item = m_menu.get_item(i);
        create_gui_item(item);
        if (item && item->get_kind() == AppMainMenuItem::KIND_MENU) build_sub_menus_recursive(item);
    }
    m_building = false;
    m_line_count = -1;
    touch_toolbar();
    if (AppMainMenuItem* root = m_menu.get_item(AppMainMenu::get_main_menu_item_path(), true))
        root->show(nullptr, CoreString());
    // The flag keeps a repeated build from connecting the handlers twice, and tells the destructor
    // whether there is anything to disconnect.
    if (!m_connected) {
        connect(m_menu, AppMainMenu::s_event_added, &GuiAppMainMenu::main_menu_added_command, nullptr);
        connect(m_menu, AppMainMenu::s_event_removed, &GuiAppMainMenu::main_menu_removed_command, nullptr);
        connect(m_menu, AppMainMenu::s_event_changed, &GuiAppMainMenu::main_menu_changed, nullptr);
        connect(m_menu, AppMainMenu::s_event_moved, &GuiAppMainMenu::main_menu_item_moved, nullptr);
        m_connected = true;
    }
    return true;
}

// Each child is created before its own children are visited, so a parent menu is already recorded
// when the items inside it look it up. The item passed in must not be null.
void GuiAppMainMenu::build_sub_menus_recursive(AppMainMenuItem* item)
{
    for (unsigned int i = 0; i < item->get_children_count(); ++i) {
        AppMainMenuItem* child = item->get_child(i);
        create_gui_item(child);
        if (child && child->get_kind() == AppMainMenuItem::KIND_MENU) build_sub_menus_recursive(child);
    }
}

GuiMenu* GuiAppMainMenu::get_gui_menu(const CoreString& path) const
{
    const Menu* menu = find_menu(path);
    return menu ? menu->menu : nullptr;
}

// Finds separators and commands only. Menus are not entries, so a menu's path gives nullptr here
// and is answered by get_gui_menu.
GuiMenuItem* GuiAppMainMenu::get_gui_item(const CoreString& path) const
{
    const Entry* entry = find_entry(path);
    return entry ? entry->gui : nullptr;
}

GuiAppMainMenu::Menu* GuiAppMainMenu::find_menu(const CoreString& path)
{
    auto found = m_menus.find(path);
    return found == m_menus.end() ? nullptr : &found->second;
}

const GuiAppMainMenu::Menu* GuiAppMainMenu::find_menu(const CoreString& path) const
{
    auto found = m_menus.find(path);
    return found == m_menus.end() ? nullptr : &found->second;
}

size_t GuiAppMainMenu::PathHash::operator()(const CoreString& path) const { return path_hash(path); }

// One item may have several entries. The lowest order number wins, which is the entry added first,
// whatever sequence the index yields them in.
GuiAppMainMenu::Entry* GuiAppMainMenu::find_entry(const AppMainMenuItem* item)
{
    Entry* first = nullptr;
    for (auto [at, end] = m_entries_by_item.equal_range(item); at != end; ++at)
        if (!first || at->second->order < first->order) first = &*at->second;
    return first;
}

const GuiAppMainMenu::Entry* GuiAppMainMenu::find_entry(const CoreString& path) const
{
    const Entry* first = nullptr;
    for (auto [at, end] = m_entries_by_path.equal_range(path_hash(path)); at != end; ++at)
        if (at->second->item->get_path() == path && (!first || at->second->order < first->order)) first = &*at->second;
    return first;
}

// Both indexes hold iterators into m_entries, so that container must keep its iterators valid
// while other entries come and go. The order set by the caller is overwritten with a running
// number.
void GuiAppMainMenu::add_entry(Entry entry)
{
    entry.order = m_next_order++;
    const EntryAt at = m_entries.insert(m_entries.end(), std::move(entry));
    m_entries_by_item.emplace(at->item, at);
    m_entries_by_path.emplace(path_hash(at->item->get_path()), at);
}

// The index records go first, because their keys are read through the list element that the last
// step destroys. The item must still exist and have the path it was added with, since that path is
// hashed again to find the record. Records are matched by iterator, as other entries may share the
// item or the path.
void GuiAppMainMenu::erase_entry(EntryAt at)
{
    for (auto [i, end] = m_entries_by_item.equal_range(at->item); i != end; ++i)
        if (i->second == at) {
            m_entries_by_item.erase(i);
            break;
        }
    for (auto [i, end] = m_entries_by_path.equal_range(path_hash(at->item->get_path())); i != end; ++i)
        if (i->second == at) {
            m_entries_by_path.erase(i);
            break;
        }
    m_entries.erase(at);
}

void GuiAppMainMenu::set_line_count(GuiMenu& menu)
{
    if (!m_building) return;
    // A negative count means that no menu has been read yet in this build. If the first menu
    // reports 30 lines, that 30 is stored and set on each menu made after it.
    if (m_line_count < 0) m_line_count = menu.get_max_line_count();
    else menu.set_max_line_count(unsigned(m_line_count));
}

void GuiAppMainMenu::touch_toolbar()
{
    if (m_building) return;
    if (GuiToolbar* toolbar = get_toolbar()) {
        toolbar->set_is_dirty(true);
        toolbar->redraw();
    }
}

// ---- Entries -------------------------------------------------------------------------------------

bool GuiAppMainMenu::create_gui_item(AppMainMenuItem* item)
{
    // The code below uses the toolbar without a check, so callers make sure there is one:
    // build_menus and the event handlers return early without it.
    if (!item) return true;
    const CoreString& path = item->get_path();
    const CoreString& parent_path = item->get_parent_menu_path();
    // A missing parent menu is created first, and that call does the same for its own parent. An
    // item can therefore arrive before its menu: "File>Recent>A" brings in "File", then
    // "File>Recent". If the host has no such parent either, parent stays null below.
    if (!parent_path.is_empty() && !find_menu(parent_path)) create_gui_item(m_menu.get_item(parent_path, true));
    Menu* parent = parent_path.is_empty() ? nullptr : find_menu(parent_path);
    const int kind = item->get_kind();
    if (kind == AppMainMenuItem::KIND_MENU) {
        GuiMenu* made = nullptr;
        if (!parent_path.is_empty()) {
            if (parent) made = parent->menu->add_sub_menu(item->get_name(), nullptr);
        } else {
            made = get_toolbar()->create_menu(item->get_name(), GuiToolbar::ANCHOR_LEFT);
        }
        if (made) {
            set_line_count(*made);
            // The record is keyed by path, and the item is also given to the show event as its
            // data. on_show_menu runs the item only if menu and item still match a record here.
            m_menus[path] = Menu{path, made, item};
            connect(*made, GuiMenuEvents::s_menu_show, &GuiAppMainMenu::on_show_menu, item);
        }
    } else if (kind == AppMainMenuItem::KIND_SEPARATOR) {
        if (parent) {
            if (GuiMenuItem* separator = parent->menu->add_separator(item->get_name()))
                add_entry(Entry{separator, item, nullptr, GuiWidgetHandle(), 0});
        } else {
            CORE_LOG_WARNING("MainMenu: Parent don't exists: " << path << "\n");
        }
    } else if (kind <= AppMainMenuItem::KIND_RADIO) {
        GuiWidget* window = get_toolbar()->get_window();
        GuiWidget& action_window = window ? *window : static_cast<GuiWidget&>(*get_toolbar());
        // A second item with the same path is reported but still added. Lookups by path keep
        // answering with the earlier entry.
        if (find_entry(path)) CORE_LOG_WARNING("MainMenu: the \"" << path << "\" item already exists.\n");
        if (parent) {
            GuiAction* action = action_window.register_action(item->get_name(), &GuiAppMainMenu::on_command_action,
                                                              item->get_shortcut(), CoreString(), nullptr, nullptr);
            if (action) {
                GuiMenuItem* entry = parent->menu->add_item(*action, CoreString());
                // The host item travels in the action's data, where on_command_action picks it up.
                action->set_data(item);
                if (entry) add_entry(Entry{entry, item, action, GuiWidgetHandle(action_window), 0});
                else action_window.remove_action(action, true);
            }
        }
    }
    update_gui_item(item);
    touch_toolbar();
    return true;
}

// Brings the shown item in line with the host item, calling a setter only where the two differ.
// The target is the item's entry or, for a menu, the parent item that opens it. The check of
// menu->item keeps an item from changing a menu that another item with the same path owns.
void GuiAppMainMenu::update_gui_item(AppMainMenuItem* item)
{
    if (!item) return;
    GuiMenuItem* target = nullptr;
    if (Entry* entry = find_entry(item)) target = entry->gui;
    else if (item->get_kind() == AppMainMenuItem::KIND_MENU)
        if (Menu* menu = find_menu(item->get_path()); menu && menu->item == item) target = menu->menu->get_parent_item();
    if (!target) return;

    // An image already set on the item wins, then the icon file, then the icon object. The icon
    // object is not tried when a path is given but its file fails to load. The result is stored on
    // the item, so later updates skip this, while a failed load is tried again at the next update.
    if (!item->get_image()) {
        if (!item->get_icon_path().is_empty()) {
            item->set_image(get_icon_from_file(item->get_icon_fullpath(), ImageIcon::IMAGE_ICON_SIZE_16));
        } else if (const GuiIcon* icon = item->get_icon()) {
            item->set_image(icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16));
        }
    }
    if (target->get_icon() != item->get_image()) target->set_icon(item->get_image());
    if (target->get_checkable() != item->is_checkable()) target->set_checkable(item->is_checkable());
    if (!item->get_radio_group().is_empty()) {
        // The first item that names a group creates it, and later items with that name join the
        // same object. m_radio_groups owns the groups, and the shown items get plain pointers to
        // them.
        std::unique_ptr<GuiMenuRadioGroup>& group = m_radio_groups[item->get_radio_group()];
        if (!group) group = std::make_unique<GuiMenuRadioGroup>();
        if (target->get_radio_group() != group.get()) target->set_radio_group(group.get());
    }
    if (target->is_checked() != item->is_checked()) target->check(item->is_checked());
    if (target->is_enabled() != item->is_enabled()) {
        if (item->is_enabled()) target->enable();
        else target->disable();
    }
    if (target->get_doc() != item->get_description()) target->set_doc(item->get_description());
}

// The action is removed from the window it was registered on, which the entry remembers.
// Separators have no action, and clearing the pointer makes a second call harmless.
void GuiAppMainMenu::remove_entry_action(Entry& entry)
{
    GuiWidget* window = entry.action_window.get();
    if (entry.action && window) window->remove_action(entry.action, true);
    entry.action = nullptr;
}

// Drops the records of everything under path, at any depth, but not the record of path itself.
// With remove_entries the direct children are also taken out of the menu, which is needed when
// that menu stays; without it the caller removes the whole sub-menu afterwards.
void GuiAppMainMenu::forget_below(const CoreString& path, const bool& remove_entries)
{
    Menu* menu = find_menu(path);
    for (auto at = m_entries.begin(); at != m_entries.end();) {
        if (!is_below(at->item->get_path(), path)) {
            ++at;
            continue;
        }
        remove_entry_action(*at);
        // Entries of nested menus go with their sub-menus.
        if (remove_entries && menu && at->item->get_parent_menu_path() == path) menu->menu->remove_item(at->gui);
        // The iterator steps on before the entry is erased, so the loop never advances from a dead
        // element.
        erase_entry(at++);
    }
    // The paths are copied out first, because the loop below erases from m_menus and must not do
    // so while walking it.
    std::vector<CoreString> nested;
    for (const auto& pair : m_menus)
        if (is_below(pair.first, path)) nested.push_back(pair.first);
    // The outermost first: removing it destroys those inside.
    std::sort(nested.begin(), nested.end(),
              [](const CoreString& a, const CoreString& b) { return a.get_length() < b.get_length(); });
    for (const CoreString& inner : nested) {
        Menu* found = find_menu(inner);
        if (!found) continue;
        disconnect(*found->menu, GuiMenuEvents::s_menu_show, &GuiAppMainMenu::on_show_menu, found->item);
        if (remove_entries && menu && found->item->get_parent_menu_path() == path) menu->menu->remove_sub_menu(found->menu);
        m_menus.erase(inner);
    }
}

bool GuiAppMainMenu::remove_gui_item(AppMainMenuItem* item)
{
    if (!item) return false;
    const CoreString path = item->get_path();
    Menu* parent = item->get_parent_menu_path().is_empty() ? nullptr : find_menu(item->get_parent_menu_path());
    const int kind = item->get_kind();
    if (kind == AppMainMenuItem::KIND_MENU) {
        Menu* menu = find_menu(path);
        // Another item with the same path may have taken over the record, and its menu must not be
        // removed on behalf of this one.
        if (!menu || menu->item != item) return false;
        if (is_top_level(*item)) {
            // The button stays; what was below it goes, and it opens on nothing.
            forget_below(path, true);
            disconnect(*menu->menu, GuiMenuEvents::s_menu_show, &GuiAppMainMenu::on_show_menu, item);
            m_menus.erase(path);
        } else if (parent) {
            // The pointer is saved because erasing the record from m_menus ends the life of *menu.
            // The records below are forgotten before remove_sub_menu takes the widgets away.
            GuiMenu* sub_menu = menu->menu;
            disconnect(*sub_menu, GuiMenuEvents::s_menu_show, &GuiAppMainMenu::on_show_menu, item);
            forget_below(path, false);
            m_menus.erase(path);
            parent->menu->remove_sub_menu(sub_menu);
        }
        return false;
    }
    Entry* entry = find_entry(item);
    if (!entry) return false;
    remove_entry_action(*entry);
    if (parent) parent->menu->remove_item(entry->gui);
    // erase_entry needs an iterator while find_entry gives a pointer, so the same entry is found
    // again by its address. The shown item was removed above, while the entry could still name it.
    for (auto [at, end] = m_entries_by_item.equal_range(item); at != end; ++at)
        if (&*at->second == entry) {
            erase_entry(at->second);
            break;
        }
    return false;
}

// Forgets only the record of the earliest entry with this path; the shown item and its action are
// not touched. With two entries for one path, the first call drops the older and a second call the
// newer. Returns false when none is left.
bool GuiAppMainMenu::remove_gui_items_from_list(CoreString path)
{
    const Entry* first = find_entry(path);
    if (!first) return false;
    for (auto [at, end] = m_entries_by_path.equal_range(path_hash(path)); at != end; ++at)
        if (&*at->second == first) {
            erase_entry(at->second);
            return true;
        }
    return false;
}

const GuiImage* GuiAppMainMenu::get_icon_from_file(CoreString path, ImageIcon::ImageIconSize size)
{
    auto& images = icon_files();
    // The key is the path without the size, so the size of a path's first request holds for later
    // ones until release_icons. Failed loads are not stored, and a file that appears later is
    // picked up.
    if (auto found = images.find(path); found != images.end()) return found->second.get();
    if (path.is_empty() || !SysFilesystem::file_exists(path)) return nullptr;
    ImageLoadOptions options;
    options.color_space = ColorIO::get_default_color_space_name();
    const std::unique_ptr<ImageCanvas> loaded(ImageIO::load_image(path, options, nullptr, nullptr,
                                                                  ImagePixel::REPEAT_MODE_NONE, ImagePixel::REPEAT_MODE_NONE));
    if (!loaded) return nullptr;
    const int side = ImageIcon::get_image_icon_int_size(size);
    const unsigned pixels = static_cast<unsigned>(side);
    ImageCanvas canvas(pixels, pixels, ImagePixel::DEPTH_RGBA, 64);
    ImageCanvas::resize(*loaded, canvas, side, side, 3);
    auto image = std::make_unique<GuiImage>(pixels, pixels, 4u);
    image->set_image(canvas, ColorIO::get_default_color_space_name());
    // The plain pointer is taken before the image moves into the map, since the local owner is
    // empty afterwards.
    const GuiImage* made = image.get();
    images[path] = std::move(image);
    return made;
}

// Clears the given images from the host items at every depth and, with entries_too, from the shown
// items as well. The destructor passes false because its toolbar is about to be destroyed with the
// shown items.
void GuiAppMainMenu::forget_icons(const std::set<const GuiImage*>& images, const bool& entries_too)
{
    if (images.empty()) return;
    for (unsigned int i = 0; i < m_menu.get_item_count(); ++i)
        if (AppMainMenuItem* item = m_menu.get_item(i)) forget_item_icons(*item, images);
    // The entries live in the toolbar's menus: gone with it.
    if (!entries_too || !get_toolbar()) return;
    const GuiImage* const none = nullptr;
    for (Entry& entry : m_entries)
        if (entry.gui && images.count(entry.gui->get_icon())) entry.gui->set_icon(none);
    // A menu's icon is on the parent item that opens it, which is not among the entries, so the
    // menus need a pass of their own. Menus without a parent item are skipped.
    for (auto& [path, menu] : m_menus) {
        GuiMenuItem* shown = menu.menu ? menu.menu->get_parent_item() : nullptr;
        if (shown && images.count(shown->get_icon())) shown->set_icon(none);
    }
}

// The cache is shared, so every live menu has to drop its pointers before clear() frees the
// images; the reverse order would leave items pointing at freed images. The next update of an item
// with an icon path loads its file again.
void GuiAppMainMenu::release_icons()
{
    const std::set<const GuiImage*> images = file_icon_images();
    for (GuiAppMainMenu* menu : live_menus()) menu->forget_icons(images, true);
    icon_files().clear();
}

// ---- Host events ---------------------------------------------------------------------------------

void GuiAppMainMenu::main_menu_added_command(AppMainMenu&, const EventObject::EventInfo& info, void*)
{
    if (!get_toolbar()) {
        CORE_LOG_WARNING("MainMenu: Toolbar is not set.");
        return;
    }
    create_gui_item(static_cast<AppMainMenuItem*>(info.get_data()));
}

void GuiAppMainMenu::main_menu_removed_command(AppMainMenu&, const EventObject::EventInfo& info, void*)
{
    if (!get_toolbar()) {
        CORE_LOG_WARNING("MainMenu: Toolbar is not set.");
        return;
    }
    // The host has to send this event while the item still exists, because its path, parent path
    // and kind are read to find what to remove.
    remove_gui_item(static_cast<AppMainMenuItem*>(info.get_data()));
}

void GuiAppMainMenu::main_menu_changed(AppMainMenu&, const EventObject::EventInfo& info, void*)
{
    if (!get_toolbar()) {
        CORE_LOG_WARNING("MainMenu: Toolbar is not set.");
        return;
    }
    update_gui_item(static_cast<AppMainMenuItem*>(info.get_data()));
}

void GuiAppMainMenu::main_menu_item_moved(AppMainMenu&, const EventObject::EventInfo& info, void*)
{
    if (!get_toolbar()) {
        CORE_LOG_WARNING("MainMenu: Toolbar is not set.");
        return;
    }
    const AppMainMenu::MoveInfo* move = static_cast<const AppMainMenu::MoveInfo*>(info.get_data());
    if (!move || !move->item) return;
    AppMainMenuItem& item = *move->item;
    AppMainMenuItem* neighbour = move->neighbour;
    // Top-level menus are buttons of the toolbar and are moved by it. Other items move inside
    // their parent menu further down. A neighbour that is not a top-level menu itself leaves the
    // button where it is.
    if (is_top_level(item) && item.get_kind() == AppMainMenuItem::KIND_MENU) {
        Menu* moved = find_menu(item.get_path());
        if (!neighbour) {
            if (moved) get_toolbar()->move_menu(moved->menu, nullptr, move->after);
        } else if (is_top_level(*neighbour) && neighbour->get_kind() == AppMainMenuItem::KIND_MENU) {
            Menu* target = find_menu(neighbour->get_path());
            if (moved && target) get_toolbar()->move_menu(moved->menu, target->menu, move->after);
        }
        return;
    }
    GuiMenuItem* entry = nullptr;
    // A sub-menu has no entry, so it is moved through the parent item that opens it. The
    // comparison with &item makes sure the record found by path belongs to this very item.
    if (Entry* recorded = find_entry(&item)) entry = recorded->gui;
    else if (Menu* menu = find_menu(item.get_path()); menu && menu->item == &item) entry = menu->menu->get_parent_item();
    Menu* parent = find_menu(item.get_parent_menu_path());
    if (!entry || !parent) return;
    if (neighbour) {
        Entry* target = find_entry(neighbour);
        if (!target) return;
        if (!parent->menu->move_item(entry, target->gui, move->after))
            CORE_LOG_DEBUG("move_item() " << item.get_path() << "  " << neighbour->get_path() << " error.\n");
    } else if (!parent->menu->move_item(entry, nullptr, move->after)) {
        CORE_LOG_DEBUG("move_item() " << item.get_path() << " error.\n");
    }
}

// The item pointer is only compared until a record matches, and is followed after that. An event
// that still carries a removed item thus never reaches into it.
void GuiAppMainMenu::on_show_menu(GuiMenu& menu, const CoreString& event, void* data)
{
    AppMainMenuItem* item = static_cast<AppMainMenuItem*>(data);
    // Only a menu still recorded for that item: a removed one runs nothing.
    const auto known = std::find_if(m_menus.begin(), m_menus.end(), [&](const std::pair<const CoreString, Menu>& pair) {
        return pair.second.menu == &menu && pair.second.item == item;
    });
    if (known == m_menus.end()) return;
    if (item->is_enabled()) item->show(&menu, event);
    else CORE_LOG_DEBUG("MainMenu::on_show_menu(): Item '" << item->get_name() << "' is not enabled.\n");
}

void GuiAppMainMenu::on_command_action(GuiWidget&, const GuiAction& action, void*)
{
    // create_gui_item sets the data after registering the action; an action without data does
    // nothing.
    if (AppMainMenuItem* item = static_cast<AppMainMenuItem*>(action.get_data())) item->command();
}
