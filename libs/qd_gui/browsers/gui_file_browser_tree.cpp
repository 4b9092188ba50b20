/*
 * Shows the browser's folders as a tree of favourites and volumes, and turns clicks, keys and menu
 * choices on its items into changes on disk, in the application's favourites list or in the
 * browser widget. Items carry a path, a kind and a favourite index, and the commands branch on
 * these. The folders tree is built once per call from a list of volumes, and the sub-folders of an
 * item are read when it is expanded. Menus and questions run their own loop, during which items
 * may be destroyed, so paths and indices are copied before and widget handles tested after.
 * Changes on disk end in refresh_after_change, changes to favourites in the widget's
 * fill_favorites.
 */
#include "qd_gui/browsers/gui_file_browser_tree.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "qd_application/app_preferences.h"
#include "qd_appcore/app_dialog.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/browsers/private/gui_file_browser_icons.h"
#include "qd_gui/browsers/private/gui_file_browser_paths.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"

CORE_IMPLEMENT_CLASS(FileBrowserTreeItem, GuiTreeItem)
CORE_IMPLEMENT_CLASS(FileBrowserTree, GuiTree)
CORE_IMPLEMENT_CLASS(FileBrowserFoldersTree, FileBrowserTree)

namespace {

// These have the values of the X11 keysyms and are compared with Gui::get_last_key_pressed in
// FileBrowserTree::process_event.
constexpr int s_key_backspace = 0xFF08;
constexpr int s_key_f2 = 0xFFBF;
constexpr int s_key_enter = 0xFF0D;
constexpr int s_key_keypad_enter = 0xFF8D;
constexpr int s_key_delete = 0xFFFF;

CoreString separator() { return SysFilesystem::get_folder_separator(); }

// Folder paths are kept with a closing separator here, so comparing two of them needs both sides
// passed through this. A path that already ends with one comes back unchanged.
CoreString with_separator(CoreString path)
{
    if (!path.ends_with(separator())) path += separator();
    return path;
}

// The question of a deletion, as the file list asks it too.
void deletion_question(const unsigned& folders, const unsigned& others, CoreString& title, CoreString& text)
{
    title = folders && others ? "Delete Multiple Items" : folders ? "Delete Folder(s)" : "Delete File(s)";
    text = "Are you sure you want to delete ";
    // The first matching case wins: 2 folders and 1 file give "3 items?", 4 files alone give "4
    // files?", 1 folder alone gives "this folder?". The last branch is for several folders; both
    // counts at zero does not reach it, as delete_selection returns on an empty selection.
    if (folders && others) text += folders + others, text += " items?";
    else if (others == 1) text += "this file?";
    else if (others > 1) text += others, text += " files?";
    else if (folders == 1) text += "this folder?";
    else text += folders, text += " folders?";
}

} // namespace

// ---- Items ---------------------------------------------------------------------------------------------

FileBrowserTreeItem::FileBrowserTreeItem(GuiTreeItem* parent, const CoreString& text, const GuiImage* icon)
    : GuiTreeItemBasic(*parent, text, icon), m_raw_label(text)
{
}

// Null when the item sits in a tree of another type; callers test for it.
FileBrowserTree* FileBrowserTreeItem::file_tree() const { return dynamic_cast<FileBrowserTree*>(get_tree()); }

// Returns 1 when the release was used up here and 0 when the base class should have it. Both
// process_event and on_mouse_up come through this, so the two routes behave alike.
int FileBrowserTreeItem::on_mouse_release()
{
    FileBrowserTree* tree = file_tree();
    if (!tree) return 0;
    const Gui::MouseButtonId button = Gui::get_event_mouse_button();
    if (button == Gui::MOUSE_BUTTON_ID_LEFT && Gui::is_double_click()) {
        tree->on_item_double_click(this);
        return 1;
    }
    // The pointer must still be over the item, so a right press that is dragged off and released
    // elsewhere opens no menu.
    if (button == Gui::MOUSE_BUTTON_ID_RIGHT && Gui::is_mouse_over_widget(this)) {
        // The menu's commands can refill the favourites and destroy this very item, so it is
        // redrawn only if the handle still finds it.
        GuiWidgetHandle alive(*this);
        popup_menu();
        if (alive.get() && !is_recursive_destroyed()) redraw();
        return 1;
    }
    return 0;
}

int FileBrowserTreeItem::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_up)
        if (const int handled = on_mouse_release()) return handled;
    return GuiTreeItemBasic::process_event(event);
}

int FileBrowserTreeItem::on_mouse_up()
{
    // The label takes the row's clicks: its release comes here.
    if (const int handled = on_mouse_release()) return handled;
    return GuiTreeItemBasic::on_mouse_up();
}

// Builds the menu for the item's kind, runs it, then carries out the choice from local copies.
// After the popup no member of the item may be read.
void FileBrowserTreeItem::popup_menu()
{
    FileBrowserTree* tree = file_tree();
    GuiFileBrowserWidget* widget = tree ? tree->get_browser_widget() : nullptr;
    if (!widget) return;
    enum Action { NONE, ADD, CONTENT, EDIT, REMOVE };
    auto* menu = new FileBrowserTreeItemMenu(tree);
    // The favourites root has the kind KIND_PLACE like its children and is told apart by its path,
    // which is a label and not a folder. It must therefore be tested before the KIND_PLACE branch,
    // or it would get the edit and remove entries.
    const bool favorites_root = m_path == GuiFileBrowserWidget::s_favorites_label;
    GuiMenuItem *add = nullptr, *content = nullptr, *edit = nullptr, *remove = nullptr;
    if (m_kind == KIND_FOLDER || favorites_root) {
        add = menu->add_item("Add Favorite...");
        menu->add_separator(CoreString());
        content = menu->add_item("Set As Content Directory");
        // The root stands for no folder: there is nothing to store.
        if (favorites_root) content->disable();
    } else if (m_kind == KIND_PLACE) {
        edit = menu->add_item("Edit...");
        menu->add_separator(CoreString());
        remove = menu->add_item("Remove");
        // Built-in places are not in the application's favourites list, so there is no entry to
        // edit or remove; both commands stay visible but disabled.
        if (m_built_in) {
            edit->disable();
            remove->disable();
        }
    }
    // The menu's loop may rebuild the tree (this item goes): what the
    // entries need is copied first.
    const CoreString path = m_path, label = m_raw_label;
    const int index = m_favorite_index;
    GuiWidgetHandle widget_alive(*widget);
    int mx = 0, my = 0;
    Gui::get_mouse_screen_position(mx, my);
    menu->popup(mx, my);
    const GuiMenuItem* chosen = menu->get_last_selected_item();
    // Compared before the menu is destroyed, while the pointers still name its entries. Entries
    // not added for this kind are null, and a null choice is dealt with first, so they cannot
    // match by accident.
    const Action action = !chosen               ? NONE
                          : chosen == add       ? ADD
                          : chosen == content   ? CONTENT
                          : chosen == edit      ? EDIT
                          : chosen == remove    ? REMOVE
                                                : NONE;
    menu->destroy();
    // The browser itself may have been closed while the menu was open, and every action below goes
    // through it.
    if (action == NONE || !widget_alive.get() || widget->is_recursive_destroyed()) return;
    GuiApp& app = widget->get_application();
    switch (action) {
    // The index unsigned(-1) stands for a favourite that is not in the list yet; from the root the
    // path is empty too, as there is no folder to propose.
    case ADD: widget->open_favorite_window(favorites_root ? CoreString() : path, CoreString(), unsigned(-1)); break;
    case EDIT: widget->open_favorite_window(path, label, unsigned(index)); break;
    case REMOVE:
        // The index is -1 for places outside the list, and turned into unsigned it would be a huge
        // position.
        if (index >= 0) app.remove_favorites_folders(unsigned(index));
        widget->fill_favorites();
        break;
    case CONTENT:
        app.get_preferences().set_string_value("project", "content_directory", path);
        widget->fill_favorites();
        break;
    case NONE: break;
    }
}

// Takes the edited label and applies it to what the item stands for: the favourites entry for a
// place, the folder or file on disk for the rest. The base class gets the new label only after the
// checks and the disk rename have passed; on a refusal the method returns with path and label as
// they were.
void FileBrowserTreeItem::on_rename(const CoreString& text)
{
    // Volumes and the system's places keep their names.
    if (m_built_in || m_kind == KIND_SPACER) return;
    FileBrowserTree* tree = file_tree();
    if (m_kind == KIND_PLACE) {
        GuiFileBrowserWidget* widget = tree ? tree->get_browser_widget() : nullptr;
        if (!widget || m_favorite_index < 0) return;
        const CoreString path = with_separator(m_path);
        CoreString shown = text;
        // An entry is the path, then "|" and the label if there is one. With "/" as separator,
        // path "/data/shots" and text "Shots" give "/data/shots/|Shots", which fill_places splits
        // again at the first bar. An empty text stores the path alone, and the name shown is then
        // taken from the expanded path.
        CoreString entry = path;
        if (text.is_empty()) {
            shown = file_browser_place_name(OfExpression::compute_path(path, widget->get_application().get_factory()));
        } else {
            entry += "|";
            entry += text;
        }
        widget->get_application().rename_favorites_folders(unsigned(m_favorite_index), entry);
        m_raw_label = text;
        GuiTreeItemBasic::on_rename(shown);
        return;
    }
    // A new name is one entry of the same folder: nothing that climbs out,
    // goes into another folder or replaces an entry already there.
    if (!file_browser_is_plain_name(text) || text == get_name()) return;
    const CoreString own = file_browser_without_separator(m_path);
    // A file system root has no parent folder in which it could get another name.
    if (own.is_empty() || own == separator()) return;
    // For a folder "/a/b/" renamed to "c", own is "/a/b" and target becomes "/a/c".
    const CoreString target = with_separator(SysFilesystem::get_folder(own)) + text;
    if (SysFilesystem::entry_exists(target)) return;
    if (m_kind == KIND_FOLDER) {
        if (!SysFilesystem::rename_folder(own, target)) return;
        // The path must be updated before refresh_after_change, which reads it from the selected
        // item. The closing separator is put back because folder items keep one. Nothing of the
        // item is used after the refresh, since it may rebuild the branch.
        m_path = with_separator(target);
        GuiTreeItemBasic::on_rename(text);
        if (tree) tree->refresh_after_change();
        return;
    }
    if (!SysFilesystem::rename_file(own, target)) return;
    m_path = target;
    GuiTreeItemBasic::on_rename(text);
}

// ---- The tree's commands -------------------------------------------------------------------------------

FileBrowserTree::FileBrowserTree(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiTree(parent, x, y, w, h)
{
}

// Climbs the parents to the nearest browser widget; null when the tree stands outside one, in
// which case the commands do nothing.
GuiFileBrowserWidget* FileBrowserTree::get_browser_widget() const
{
    for (GuiWidget* w = get_parent(); w; w = w->get_parent())
        if (auto* widget = dynamic_cast<GuiFileBrowserWidget*>(w)) return widget;
    return nullptr;
}

// Keeps the selection's order and leaves out items of other types.
CoreVector<FileBrowserTreeItem*> FileBrowserTree::get_selected_file_items() const
{
    CoreVector<FileBrowserTreeItem*> items;
    for (GuiTreeItem* item : get_selection())
        if (auto* file_item = dynamic_cast<FileBrowserTreeItem*>(item)) items.add(file_item);
    return items;
}

// Handles key presses while the tree is active; other events, and the keys not listed, go on to
// the base class.
int FileBrowserTree::process_event(const CoreString& event)
{
    GuiFileBrowserWidget* widget = get_browser_widget();
    if (!widget || event != GuiEvents::s_key_down || !is_active()) return GuiTree::process_event(event);
    const CoreVector<FileBrowserTreeItem*> items = get_selected_file_items();
    switch (Gui::get_last_key_pressed()) {
    case s_key_backspace: widget->goto_parent_folder(); return GuiTree::process_event(event);
    case s_key_f2:
        // Acts on a single item that is not built in. A favourite opens its window, where path and
        // label are edited together; a folder is renamed in place through on_rename. The key is
        // used up even when nothing could be renamed.
        if (items.get_count() == 1 && !items[0]->is_built_in()) {
            FileBrowserTreeItem& item = *items[0];
            if (item.get_kind() == FileBrowserTreeItem::KIND_PLACE)
                widget->open_favorite_window(item.get_path(), item.get_raw_label(), unsigned(item.get_favorite_index()));
            else
                item.rename();
        }
        return 1;
    case s_key_enter:
    case s_key_keypad_enter:
        // With none or several selected there is no one target, so the base class gets the key.
        // Otherwise a folder becomes the current directory and anything else is passed on as the
        // chosen entry.
        if (items.get_count() != 1) break;
        if (items[0]->get_kind() == FileBrowserTreeItem::KIND_FOLDER) widget->set_directory(items[0]->get_path(), true);
        else widget->valid_selection(items[0]->get_path());
        return 1;
    case s_key_delete: delete_selection(); return 1;
    default: break;
    }
    return GuiTree::process_event(event);
}

// Sorts the selection into disk entries and favourite indices, asks once, then removes the disk
// entries first and the favourites after.
void FileBrowserTree::delete_selection()
{
    GuiFileBrowserWidget* widget = get_browser_widget();
    const CoreVector<FileBrowserTreeItem*> items = get_selected_file_items();
    if (!widget || items.is_empty()) return;
    // Holds copies and not item pointers, because the question runs a loop in which the tree's
    // items may be rebuilt.
    struct Entry {
        CoreString path;
        bool folder;
    };
    CoreVector<Entry> entries;
    // A favourite is an entry of the application's list, not the folder it
    // names: deleting it removes the entry and touches nothing on disk.
    std::vector<unsigned> favorites;
    unsigned folders = 0, others = 0;
    for (FileBrowserTreeItem* item : items) {
        // One built-in item in the selection calls off the whole deletion, before any question is
        // asked and before anything is removed.
        if (item->is_built_in()) return;
        const bool folder = item->get_kind() == FileBrowserTreeItem::KIND_FOLDER;
        (folder ? folders : others) += 1;
        if (item->get_kind() == FileBrowserTreeItem::KIND_PLACE) {
            if (item->get_favorite_index() >= 0) favorites.push_back(unsigned(item->get_favorite_index()));
            // Skipping the rest is what keeps a favourite's folder out of the list of paths to
            // remove from disk.
            continue;
        }
        entries.add(Entry{item->get_path(), folder});
    }
    CoreString title, text;
    deletion_question(folders, others, title, text);
    GuiFileBrowser& window = widget->get_file_browser_window();
    GuiWidgetHandle alive(*this);
    auto* box = new GuiMessageBox(window, 0, 0, title, text);
    box->set_style(AppDialog::STYLE_YES_NO);
    box->set_position(window.get_x() + window.get_width() / 2 - box->get_width() / 2,
                      window.get_y() + window.get_height() / 2 - box->get_height() / 2, true);
    box->show();
    const int answer = box->get_value().get_value();
    box->destroy();
    // Any answer but yes leaves everything alone. The tree is tested as well, since it may have
    // been destroyed while the question was open.
    if (answer != AppDialog::VALUE_YES || !alive.get() || is_recursive_destroyed()) return;
    for (const Entry& entry : entries) {
        // A link goes as a link: the recursive removal refuses it, and its
        // target is no folder of this tree.
        if (!entry.folder || file_browser_is_link(entry.path))
            SysFilesystem::remove_file(file_browser_without_separator(entry.path));
        else
            SysFilesystem::remove_folder(entry.path, true);
    }
    if (!entries.is_empty()) refresh_after_change();
    if (favorites.empty()) return;
    // Last first, so that each index still names its entry.
    std::sort(favorites.begin(), favorites.end(), std::greater<unsigned>());
    // The sort has put equal indices side by side, as unique needs: 3, 3, 1 becomes 3, 1. Removing
    // index 3 twice would also take the entry that moved up into its place.
    favorites.erase(std::unique(favorites.begin(), favorites.end()), favorites.end());
    GuiApp& app = widget->get_application();
    for (const unsigned index : favorites) app.remove_favorites_folders(index);
    widget->fill_favorites();
}

// ---- The folders tree ----------------------------------------------------------------------------------

FileBrowserFoldersTree::FileBrowserFoldersTree(GuiWidget& parent, GuiFileBrowserWidget& widget, const int& x,
                                               const int& y, const int& w, const int& h)
    : FileBrowserTree(parent, x, y, w, h), m_widget(&widget)
{
}

// Makes the whole tree anew: the favourites branch, a blank spacer, then one item per volume.
// Volumes count as folders but are built in, so they can be opened but not renamed or deleted.
void FileBrowserFoldersTree::build_tree(const CoreVector<CoreString>& volumes)
{
    // Cleared before its item is destroyed, so that fill_places and add_place, which test it for
    // null, cannot work on a dead item in between.
    m_favorites_root = nullptr;
    get_root()->remove_children(true);
    m_favorites_root = new FileBrowserTreeItem(get_root(), "Favorites", file_browser_image(FileBrowserIcon::FAVORITES));
    // Set before the item is expanded: on_item_expand knows the favourites root by this path and
    // would otherwise list it as a folder.
    m_favorites_root->set_path(GuiFileBrowserWidget::s_favorites_label);
    m_favorites_root->set_expandable(true);
    m_favorites_root->set_selectable(false);
    m_favorites_root->set_kind(FileBrowserTreeItem::KIND_PLACE);
    // Expanded while still empty because fill_places reopens the branch only if it found it open.
    m_favorites_root->expand();
    fill_places();
    auto* spacer = new FileBrowserTreeItem(get_root(), CoreString(), nullptr);
    spacer->set_expandable(false);
    spacer->set_selectable(false);
    spacer->set_focus_receiver(false);
    for (const CoreString& volume : volumes) {
        CoreString name;
        CoreString text = volume;
        // A volume "D:" named "Data" shows as "Data (D:)"; without a name, or when the query
        // fails, the volume's own text is shown.
        if (SysFilesystem::get_volume_name(volume, name) && !name.is_empty()) text = name + " (" + volume + ")";
        auto* item = new FileBrowserTreeItem(get_root(), text, file_browser_image(FileBrowserIcon::VOLUME));
        item->set_path(with_separator(file_browser_format_folder(volume)));
        // Offered as expandable without looking inside, so building the tree does not read the
        // volumes' folders.
        item->set_expandable(true);
        item->set_kind(FileBrowserTreeItem::KIND_FOLDER);
        item->set_built_in(true);
    }
    refresh();
    redraw();
}

// Empties and refills the favourites branch: the fixed places first, then the application's list
// in its own order, so that each item's index is its position in that list. It does nothing before
// build_tree has made the root.
void FileBrowserFoldersTree::fill_places()
{
    if (!m_favorites_root) return;
    // An emptied branch collapses: it opens again once refilled.
    const bool open = m_favorites_root->is_expanded();
    m_favorites_root->remove_children(true);
    GuiApp& app = m_widget->get_application();
    OfObjectFactory& factory = app.get_factory();
    auto built_in = [](FileBrowserTreeItem* item) {
        if (item) item->set_built_in(true);
        return item;
    };
    // Passing unsigned(-1) leaves the item with the favourite index -1, which the rename, remove
    // and delete commands read as "not in the list".
    built_in(add_place(unsigned(-1), sys_get_desktop_dir(), "Desktop"));
    const OfVars* vars = factory.find_vars();
    if (const OfAttr* cdir = vars ? vars->get("CDIR") : nullptr) {
        // The stored path may be an expression; it is expanded for the existence test, while the
        // item keeps the unexpanded form.
        const CoreString path = cdir->get_string(0);
        FileBrowserTreeItem* item = built_in(add_place(unsigned(-1), path, "Content Directory"));
        if (item && !SysFilesystem::folder_exists(OfExpression::compute_path(path, factory))) item->disable();
    }
    if (const OfAttr* pdir = vars ? vars->get("PDIR") : nullptr)
        built_in(add_place(unsigned(-1), pdir->get_string(0), "Project Directory"));
    built_in(add_place(unsigned(-1), sys_get_home_dir(), "User Home", file_browser_image(FileBrowserIcon::HOME)));
    const CoreArray<CoreString> favorites = app.get_favorites_folders();
    for (unsigned i = 0; i < favorites.get_count(); ++i) {
        CoreString entry = favorites[i];
        SysFilesystem::format_path(entry);
        CoreString path = entry, label;
        // The first bar separates path and label: "/data/shots/|Shots" gives "/data/shots/" and
        // "Shots". Without a bar the whole entry is the path and the empty label makes add_place
        // derive a name.
        const unsigned int bar = entry.find('|');
        if (bar != CoreBasicString::npos) {
            path = entry.sub_string(0, bar);
            label = entry.sub_string(bar + 1);
        }
        // The closing separator goes, but a path of that one character stays whole, as it is the
        // root folder.
        if (path.get_length() >= 2 && path.ends_with(separator())) path = path.sub_string(0, path.get_length() - 1);
        add_place(i, path, label, nullptr);
    }
    if (open) m_favorites_root->expand();
    refresh();
}

FileBrowserTreeItem* FileBrowserFoldersTree::add_place(const unsigned& index, const CoreString& path,
                                                      const CoreString& label, const GuiImage* icon)
{
    if (!m_favorites_root) return nullptr;
    OfObjectFactory& factory = m_widget->get_application().get_factory();
    CoreString formatted = path;
    SysFilesystem::format_path(formatted);
    // The expanded path serves for the name and the existence test only. The item keeps the
    // formatted, unexpanded path and the raw label, so that editing the favourite later starts
    // from what was stored.
    const CoreString expanded = OfExpression::compute_path(formatted, factory);
    const CoreString text = label.is_empty() ? file_browser_place_name(expanded) : OfExpression::compute_path(label, factory);
    auto* item = new FileBrowserTreeItem(m_favorites_root, text,
                                         icon ? icon : file_browser_image(FileBrowserIcon::FOLDER));
    item->m_raw_label = label;
    item->set_path(formatted);
    item->set_expandable(false);
    item->set_kind(FileBrowserTreeItem::KIND_PLACE);
    item->set_favorite_index(int(index));
    // A favourite whose folder is missing stays in the list with a greyed icon, so it can still be
    // edited or removed.
    if (!SysFilesystem::folder_exists(expanded)) item->set_draw_icon_disabled(true);
    return item;
}

// Selects the item for the path, or marks the nearest visible ancestor when a branch on the way is
// closed. It opens no branch itself, so the expand and collapse handlers can call it without
// setting each other off.
void FileBrowserFoldersTree::reveal_path(const CoreString& path)
{
    deselect_all(true);
    clear_preselection();
    const CoreString wanted = with_separator(file_browser_format_folder(path));
    GuiTreeItem* current = get_root();
    // Grows the path one separator at a time. For "/a/b/" the prefixes are "/", "/a/" and "/a/b/",
    // each looked up among the children of the last match. A prefix without an item is passed
    // over, so a volume whose own path holds several separators is still found.
    for (unsigned int at = 0; at + 1 <= wanted.get_length();) {
        const unsigned int next = wanted.find(separator(), at);
        if (next == CoreBasicString::npos) break;
        const CoreString prefix = wanted.sub_string(0, next + 1);
        at = next + 1;
        FileBrowserTreeItem* match = nullptr;
        for (GuiTreeItem* child : current->get_children_items()) {
            auto* item = dynamic_cast<FileBrowserTreeItem*>(child);
            if (item && item->get_kind() == FileBrowserTreeItem::KIND_FOLDER &&
                with_separator(file_browser_format_folder(item->get_path())) == prefix) {
                match = item;
                break;
            }
        }
        if (match) {
            if (!match->is_expanded()) {
                // Children of a closed item cannot be seen, so the search stops here: the item is
                // selected if it is the wanted folder and merely preselected if the folder lies
                // deeper.
                if (prefix != wanted) preselect_item(match);
                else match->select(false);
                return;
            }
            current = match;
        }
        if (at + 1 >= wanted.get_length()) break;
    }
    // Reached when every match was open: this is the wanted folder itself, or the deepest ancestor
    // found when the tree has no item for the rest. With no match at all it is the root.
    current->select(false);
}

void FileBrowserFoldersTree::on_item_expand(GuiTreeItem* tree_item)
{
    auto* item = dynamic_cast<FileBrowserTreeItem*>(tree_item);
    if (!item || tree_item == get_root() || item->get_path() == GuiFileBrowserWidget::s_favorites_label) return;
    // The sub-folders are read when the item has no children; once filled, closing and opening it
    // again keeps the same items until the branch is rebuilt.
    if (item->get_children_items().is_empty()) {
        CoreVector<CoreString> folders =
            SysFilesystem::get_folders(item->get_path(), m_widget->is_show_hidden_folder_and_files(), nullptr);
        CoreString::alpha_sort(folders, true);
        const GuiImage* folder_image = file_browser_image(FileBrowserIcon::FOLDER);
        for (const CoreString& name : folders) {
            auto* child = new FileBrowserTreeItem(item, name, folder_image);
            const CoreString child_path = with_separator(item->get_path()) + name + separator();
            child->set_path(child_path);
            child->set_kind(FileBrowserTreeItem::KIND_FOLDER);
            // Hidden sub-folders count: the expander tells that there is more.
            child->set_expandable(!SysFilesystem::get_folders(child_path, true, nullptr).is_empty());
        }
        refresh();
    }
    // Opening a branch can bring the current folder's item into view, so the mark moves from the
    // ancestor down to it.
    if (m_widget->is_tree_sync()) reveal_path(m_widget->get_current_path());
}

void FileBrowserFoldersTree::on_item_collapse(GuiTreeItem*)
{
    // The current folder may now lie in the closed branch; the mark then moves up to the item that
    // hides it.
    if (m_widget->is_tree_sync()) reveal_path(m_widget->get_current_path());
}

void FileBrowserFoldersTree::on_item_double_click(FileBrowserTreeItem* item)
{
    if (item && item->get_kind() == FileBrowserTreeItem::KIND_FOLDER) item->expand();
}

// Rebuilds around the one selected item. With none or several selected, or with the root, there is
// no single folder to start from and nothing is rebuilt.
void FileBrowserFoldersTree::refresh_after_change()
{
    const CoreVector<GuiTreeItem*>& selection = get_selection();
    if (selection.get_count() != 1 || selection[0] == get_root()) return;
    const auto* item = dynamic_cast<const FileBrowserTreeItem*>(selection[0]);
    if (!item) return;
    // Copied because the rebuild may destroy the item that owns the string.
    const CoreString path = item->get_path();
    m_widget->refresh_and_rebuild_parent_directory(path);
}
