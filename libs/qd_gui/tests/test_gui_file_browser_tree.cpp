// The file browser's folders tree: the places and favourites, expanding
// folders, revealing the current directory, the keys (delete with its
// question, F2), renames, the items' menus and the favourite window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include "gui_menu_test_support.h"
#include "gui_modal_script_test_support.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/browsers/gui_favorite_window.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_file_browser_spreadsheet.h"
#include "qd_gui/browsers/gui_file_browser_tree.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"

namespace {

std::string str(const CoreString& s) { return s.get_data(); }

// An application that keeps its favourites in memory.
class FavoritesApp : public GuiApp {
public:
    FavoritesApp() : GuiApp(0, nullptr) {}
    using GuiApp::remove_favorites_folders;
    using GuiApp::rename_favorites_folders;
    CoreArray<CoreString> get_favorites_folders() const override { return CoreArray<CoreString>(favorites); }
    bool add_favorites_folders(const CoreString& folder) override
    {
        favorites.add(folder);
        return true;
    }
    bool rename_favorites_folders(const unsigned int& index, const CoreString& name) override
    {
        if (index >= favorites.get_count()) return false;
        favorites[index] = name;
        return true;
    }
    bool remove_favorites_folders(const unsigned int& index) override
    {
        if (index >= favorites.get_count()) return false;
        favorites.remove(index);
        return true;
    }
    CoreVector<CoreString> favorites;
};

class FileBrowserTreeTest : public GuiAppTest {
protected:
    std::unique_ptr<GuiApp> make_app() override { return std::make_unique<FavoritesApp>(); }
    void SetUp() override
    {
        GuiAppTest::SetUp();
        ASSERT_TRUE(temp.is_valid());
        dir = temp.get_path();
        browser = &app().get_file_browser();
        widget().set_mode(MODE_OPEN_FILE);
        ASSERT_TRUE(widget().set_directory(dir.c_str(), true));
    }
    FavoritesApp& favorites_app() { return static_cast<FavoritesApp&>(app()); }
    GuiFileBrowserWidget& widget() { return browser->get_file_browser_widget(); }
    FileBrowserFoldersTree& tree() { return widget().get_folders_tree(); }
    void folder(const std::string& name) { ASSERT_TRUE(SysFilesystem::create_folder((dir + name).c_str(), true)); }
    static FileBrowserTreeItem* item(GuiTreeItem* parent, const std::string& text)
    {
        for (GuiTreeItem* child : parent->get_children_items())
            if (auto* it = dynamic_cast<FileBrowserTreeItem*>(child); it && str(it->get_name()) == text) return it;
        return nullptr;
    }
    FileBrowserTreeItem* place(const std::string& text) { return item(tree().get_favorites_root(), text); }
    std::vector<std::string> place_names()
    {
        std::vector<std::string> out;
        for (GuiTreeItem* child : tree().get_favorites_root()->get_children_items())
            out.push_back(str(static_cast<FileBrowserTreeItem*>(child)->get_name()));
        return out;
    }
    // The item of the folder, expanding the volume "/" and each folder on
    // the way.
    FileBrowserTreeItem* folder_item(const std::string& path)
    {
        FileBrowserTreeItem* current = nullptr;
        for (GuiTreeItem* child : tree().get_root()->get_children_items())
            if (auto* it = dynamic_cast<FileBrowserTreeItem*>(child); it && str(it->get_path()) == "/") current = it;
        if (!current) return nullptr;
        size_t at = 1;
        while (current && at < path.size()) {
            current->expand();
            const size_t next = path.find('/', at);
            const std::string name = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
            current = item(current, name);
            if (next == std::string::npos) break;
            at = next + 1;
        }
        return current;
    }
    GuiMessageBox* shown_box()
    {
        for (GuiWindow* w : browser->get_subwindows())
            if (auto* box = dynamic_cast<GuiMessageBox*>(w); box && box->is_shown()) return box;
        return nullptr;
    }
    GuiFavoriteWindow* favorite_window()
    {
        for (GuiWindow* w : browser->get_subwindows())
            if (auto* window = dynamic_cast<GuiFavoriteWindow*>(w); window && window->is_shown()) return window;
        return nullptr;
    }
    // Deletes the selection with its question answered by key (none when
    // no question comes); returns the question.
    std::string delete_with(const int& key, const bool& asked = true)
    {
        std::string question;
        ModalScript script(app(), [this] {
            if (GuiMessageBox* box = shown_box()) box->hide();
        });
        if (asked)
            script.then([&] {
                GuiMessageBox* box = shown_box();
                if (!box) return false;
                question = str(box->get_title()) + "|" + str(box->get_message());
                send_key(*box, key);
                return true;
            });
        script.start();
        tree().set_focus();
        EXPECT_EQ(send_key(tree(), 0xFFFF), 1);
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(shown_box(), nullptr);
        return question;
    }
    void select(const std::vector<GuiTreeItem*>& items)
    {
        CoreVector<GuiTreeItem*> list;
        for (GuiTreeItem* it : items) list.add(it);
        tree().set_selection(list, false);
    }
    // Opens the item's menu and runs act in it.
    bool run_menu(FileBrowserTreeItem& it, std::function<void(GuiMenu&)> act)
    {
        OpenMenuDriver driver(app(), [this] { return running_menu(tree()); }, std::move(act));
        it.popup_menu();
        return driver.acted();
    }
    static std::vector<std::string> entries(const GuiMenu& menu)
    {
        std::vector<std::string> out;
        for (GuiMenuItem* entry : menu.get_items())
            out.push_back(str(entry->get_name()) + (entry->is_enabled() ? "" : " (off)"));
        return out;
    }
    static GuiMenuItem* entry(const GuiMenu& menu, const char* name)
    {
        for (GuiMenuItem* e : menu.get_items())
            if (str(e->get_name()) == name) return e;
        return nullptr;
    }

    CoreTempFolder temp;
    std::string dir;
    GuiFileBrowser* browser = nullptr;
};

TEST_F(FileBrowserTreeTest, PlacesThenFavouritesNamedByTheirLabelsOrFolders)
{
    folder("shots");
    folder("assets");
    favorites_app().favorites.add((dir + "shots").c_str());
    favorites_app().favorites.add((dir + "assets/|").c_str());
    favorites_app().favorites.add((dir + "shots|My Shots").c_str());
    favorites_app().favorites.add((dir + "missing").c_str());
    widget().fill_favorites();
    std::vector<std::string> expected{"Desktop", "Project Directory", "User Home", "shots", "assets", "My Shots",
                                      "missing"};
    EXPECT_EQ(place_names(), expected);
    EXPECT_TRUE(tree().get_favorites_root()->is_expanded());
    for (const char* name : {"Desktop", "Project Directory", "User Home"}) {
        EXPECT_TRUE(place(name)->is_built_in()) << name;
        EXPECT_EQ(place(name)->get_favorite_index(), -1) << name;
    }
    EXPECT_EQ(str(place("User Home")->get_path()), str(sys_get_home_dir()));
    EXPECT_EQ(place("assets")->get_favorite_index(), 1);
    EXPECT_EQ(str(place("assets")->get_path()), dir + "assets");
    EXPECT_EQ(str(place("My Shots")->get_raw_label()), "My Shots");
    EXPECT_FALSE(place("shots")->is_draw_icon_disabled());
    EXPECT_TRUE(place("missing")->is_draw_icon_disabled());

    // A content directory shows after the desktop, disabled while its
    // folder does not exist.
    OfAttr* cdir = app().get_factory().get_vars().add(OfVars::TYPE_CUSTOM, "CDIR", OfAttr::TYPE_STRING,
                                                      OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT);
    ASSERT_NE(cdir, nullptr);
    cdir->set_string((dir + "content").c_str());
    widget().fill_favorites();
    expected.insert(expected.begin() + 1, "Content Directory");
    EXPECT_EQ(place_names(), expected);
    EXPECT_FALSE(place("Content Directory")->is_enabled());
    folder("content");
    widget().fill_favorites();
    EXPECT_TRUE(place("Content Directory")->is_enabled());

    // Choosing a place enters its folder and keeps the place selected.
    place("shots")->select(false);
    EXPECT_EQ(str(widget().get_current_path()), dir + "shots/");
    ASSERT_EQ(tree().get_selection().get_count(), 1u);
    EXPECT_EQ(tree().get_selection()[0], place("shots"));

    // The tree's top level: the favourites, a spacer, then the volumes.
    const CoreVector<GuiTreeItem*>& top = tree().get_root()->get_children_items();
    ASSERT_GE(top.get_count(), 3u);
    EXPECT_EQ(top[0], tree().get_favorites_root());
    EXPECT_EQ(static_cast<FileBrowserTreeItem*>(top[1])->get_kind(), FileBrowserTreeItem::KIND_SPACER);
    EXPECT_EQ(top.get_count() - 2, widget().get_volumes().get_count());
    EXPECT_EQ(str(static_cast<FileBrowserTreeItem*>(top[2])->get_path()), "/");
}

TEST_F(FileBrowserTreeTest, FoldersExpandOnceAndTheCurrentDirectoryIsRevealed)
{
    folder("a/b");
    folder("a/c");
    folder("h/.secret");
    folder("e");
    FileBrowserTreeItem* a = folder_item(dir + "a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->is_expandable());
    // A double click on a folder's row opens it.
    Fl::e_keysym = FL_Button + 1;
    Fl::e_clicks = 1;
    EXPECT_EQ(a->on_mouse_up(), 1);
    Fl::e_clicks = 0;
    EXPECT_TRUE(a->is_expanded());
    ASSERT_EQ(a->get_children_items().get_count(), 2u);
    EXPECT_EQ(str(static_cast<FileBrowserTreeItem*>(a->get_children_items()[0])->get_path()), dir + "a/b/");
    EXPECT_FALSE(item(a, "b")->is_expandable());
    // Only hidden sub-folders: an expander, and nothing under it while hidden
    // entries are not shown.
    FileBrowserTreeItem* h = item(a->get_parent_item(), "h");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->is_expandable());
    h->expand();
    EXPECT_TRUE(h->get_children_items().is_empty());
    EXPECT_FALSE(item(a->get_parent_item(), "e")->is_expandable());
    // Listed once: a folder made later waits for a rebuild.
    folder("a/d");
    a->collapse();
    a->expand();
    EXPECT_EQ(a->get_children_items().get_count(), 2u);

    // Going into a/c selects its item; into a/c/x (not in the tree yet)
    // selects the deepest expanded folder on the way.
    ASSERT_TRUE(widget().set_directory((dir + "a/c").c_str(), true));
    ASSERT_EQ(tree().get_selection().get_count(), 1u);
    EXPECT_EQ(tree().get_selection()[0], item(a, "c"));
    folder("a/c/x");
    ASSERT_TRUE(widget().set_directory((dir + "a/c/x").c_str(), true));
    ASSERT_EQ(tree().get_selection().get_count(), 0u);
    ASSERT_EQ(tree().get_preselection().get_count(), 1u);
    EXPECT_EQ(tree().get_preselection()[0], item(a, "c"));
}

TEST_F(FileBrowserTreeTest, DeletionAsksAndNeverTouchesBuiltInItemsOrLinkTargets)
{
    folder("x");
    folder("y");
    folder("outside");
    std::ofstream((dir + "outside/precious").c_str()) << "keep";
    ASSERT_EQ(::symlink((dir + "outside").c_str(), (dir + "link").c_str()), 0);
    favorites_app().favorites.add((dir + "y").c_str());
    widget().fill_favorites();
    FileBrowserTreeItem* x = folder_item(dir + "x");
    FileBrowserTreeItem* parent = static_cast<FileBrowserTreeItem*>(x->get_parent_item());
    ASSERT_NE(x, nullptr);

    select({x, item(parent, "y")});
    EXPECT_EQ(delete_with(65307), "Delete Folder(s)|Are you sure you want to delete 2 folders?");
    EXPECT_TRUE(SysFilesystem::folder_exists((dir + "y").c_str()));
    select({x, place("y")});
    EXPECT_EQ(delete_with(65307), "Delete Multiple Items|Are you sure you want to delete 2 items?");

    // A volume or a system place in the selection: no question, nothing gone.
    for (GuiTreeItem* built_in : {static_cast<GuiTreeItem*>(tree().get_root()->get_children_items()[2]),
                                  static_cast<GuiTreeItem*>(place("Desktop"))}) {
        select({x, built_in});
        EXPECT_EQ(delete_with(65293, false), "");
        EXPECT_TRUE(SysFilesystem::folder_exists((dir + "x").c_str()));
    }

    // A link to a folder goes as a link; its target stays whole.
    select({item(parent, "link")});
    EXPECT_EQ(delete_with(65293), "Delete Folder(s)|Are you sure you want to delete this folder?");
    EXPECT_FALSE(SysFilesystem::folder_exists((dir + "link").c_str()));
    EXPECT_TRUE(SysFilesystem::file_exists((dir + "outside/precious").c_str()));
    x = folder_item(dir + "x");
    select({x});
    ASSERT_EQ(str(widget().get_current_path()), dir + "x/");
    EXPECT_EQ(delete_with(65293), "Delete Folder(s)|Are you sure you want to delete this folder?");
    EXPECT_FALSE(SysFilesystem::folder_exists((dir + "x").c_str()));
    // The browser was in the deleted folder: it goes to its parent.
    EXPECT_EQ(str(widget().get_current_path()), dir);
}

// A favourite is an entry of the list: deleting it removes the entry and
// nothing on disk, whatever it names (a folder, a link, a file).
TEST_F(FileBrowserTreeTest, DeletingFavouritesRemovesTheirEntriesOnly)
{
    folder("shots");
    folder("target");
    std::ofstream((dir + "target/precious").c_str()) << "keep";
    std::ofstream((dir + "notes.txt").c_str()) << "keep";
    ASSERT_EQ(::symlink((dir + "target").c_str(), (dir + "link").c_str()), 0);
    for (const char* name : {"shots", "link", "notes.txt", "kept"}) favorites_app().favorites.add((dir + name).c_str());
    folder("kept");
    widget().fill_favorites();

    select({place("link")});
    EXPECT_EQ(delete_with(65293), "Delete File(s)|Are you sure you want to delete this file?");
    std::vector<std::string> left;
    for (const CoreString& entry : favorites_app().favorites) left.push_back(str(entry));
    EXPECT_EQ(left, (std::vector<std::string>{dir + "shots", dir + "notes.txt", dir + "kept"}));
    EXPECT_EQ(place("link"), nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "link"));
    EXPECT_TRUE(SysFilesystem::file_exists((dir + "target/precious").c_str()));

    // Several at once, a folder's and a file's, whatever their order.
    select({place("notes.txt"), place("shots")});
    EXPECT_EQ(delete_with(65293), "Delete File(s)|Are you sure you want to delete 2 files?");
    ASSERT_EQ(favorites_app().favorites.get_count(), 1u);
    EXPECT_EQ(str(favorites_app().favorites[0]), dir + "kept");
    EXPECT_TRUE(SysFilesystem::folder_exists((dir + "shots").c_str()));
    EXPECT_TRUE(SysFilesystem::file_exists((dir + "notes.txt").c_str()));

    // Declined: the entry stays.
    select({place("kept")});
    EXPECT_EQ(delete_with(65307), "Delete File(s)|Are you sure you want to delete this file?");
    EXPECT_EQ(favorites_app().favorites.get_count(), 1u);

    // Beside a folder of the tree: the folder goes from the disk, the
    // favourite from the list only.
    FileBrowserTreeItem* shots = folder_item(dir + "shots");
    ASSERT_NE(shots, nullptr);
    select({shots, place("kept")});
    EXPECT_EQ(delete_with(65293), "Delete Multiple Items|Are you sure you want to delete 2 items?");
    EXPECT_FALSE(SysFilesystem::folder_exists((dir + "shots").c_str()));
    EXPECT_TRUE(favorites_app().favorites.is_empty());
    EXPECT_TRUE(SysFilesystem::folder_exists((dir + "kept").c_str()));
    EXPECT_EQ(place_names(), (std::vector<std::string>{"Desktop", "Project Directory", "User Home"}));
}

TEST_F(FileBrowserTreeTest, F2EditsAFavouriteOrRenamesAFolderInsideItsFolder)
{
    folder("shots");
    folder("taken");
    favorites_app().favorites.add((dir + "shots|Shots").c_str());
    widget().fill_favorites();
    tree().set_focus();
    select({place("User Home")});
    EXPECT_EQ(send_key(tree(), 0xFFBF), 1);
    EXPECT_EQ(favorite_window(), nullptr);

    select({place("Shots")});
    EXPECT_EQ(send_key(tree(), 0xFFBF), 1);
    GuiFavoriteWindow* window = favorite_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(str(window->get_title()), "Edit Favorite");
    EXPECT_FALSE(window->is_adding());
    EXPECT_EQ(window->get_favorite_index(), 0u);
    EXPECT_EQ(str(window->get_path_field().get_text()), dir + "shots");
    EXPECT_EQ(str(window->get_label_field().get_text()), "Shots");
    window->hide();

    // A favourite renamed to nothing keeps its path alone and shows the folder.
    place("Shots")->on_rename("");
    EXPECT_EQ(str(favorites_app().favorites[0]), dir + "shots/");
    widget().fill_favorites();
    EXPECT_NE(place("shots"), nullptr);

    // Folder renames stay in the folder and replace nothing.
    FileBrowserTreeItem* shots = folder_item(dir + "shots");
    ASSERT_NE(shots, nullptr);
    for (const char* bad : {"", ".", "..", "../up", "a/b", "taken"}) {
        shots->on_rename(bad);
        EXPECT_TRUE(SysFilesystem::folder_exists((dir + "shots").c_str())) << bad;
        EXPECT_EQ(str(shots->get_name()), "shots") << bad;
    }
    EXPECT_TRUE(SysFilesystem::folder_exists((dir + "taken").c_str()));
    // Enter goes into a folder, BackSpace up again.
    tree().set_focus();
    select({shots});
    EXPECT_EQ(send_key(tree(), 0xFF0D), 1);
    EXPECT_EQ(str(widget().get_current_path()), dir + "shots/");
    send_key(tree(), 0xFF08);
    EXPECT_EQ(str(widget().get_current_path()), dir);
    shots = folder_item(dir + "shots");
    ASSERT_NE(shots, nullptr);
    shots->on_rename("renamed");
    EXPECT_TRUE(SysFilesystem::folder_exists((dir + "renamed").c_str()));
    EXPECT_FALSE(SysFilesystem::folder_exists((dir + "shots").c_str()));
}

TEST_F(FileBrowserTreeTest, ItemMenusAddEditRemoveAndSetTheContentDirectory)
{
    folder("shots");
    favorites_app().favorites.add((dir + "shots").c_str());
    widget().fill_favorites();
    app().get_preferences().add_string("project", "content_directory", "", nullptr, nullptr, "");

    std::vector<std::string> seen;
    EXPECT_TRUE(run_menu(*tree().get_favorites_root(), [&](GuiMenu& menu) {
        seen = entries(menu);
        GuiMenuTestAccess::choose(menu, *entry(menu, "Add Favorite..."));
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"Add Favorite...", "", "Set As Content Directory (off)"}));
    GuiFavoriteWindow* window = favorite_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(str(window->get_title()), "Add Favorite");
    EXPECT_TRUE(window->get_path_field().get_text().is_empty());
    EXPECT_FALSE(window->get_ok_button().is_enabled());
    window->hide();

    EXPECT_TRUE(run_menu(*place("Desktop"), [&](GuiMenu& menu) { seen = entries(menu); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"Edit... (off)", "", "Remove (off)"}));

    FileBrowserTreeItem* shots = folder_item(dir + "shots");
    ASSERT_NE(shots, nullptr);
    EXPECT_TRUE(run_menu(*shots, [&](GuiMenu& menu) {
        GuiMenuTestAccess::choose(menu, *entry(menu, "Set As Content Directory"));
    }));
    EXPECT_EQ(str(app().get_preferences().get_string_value("project", "content_directory")), dir + "shots/");

    EXPECT_TRUE(run_menu(*place("shots"), [&](GuiMenu& menu) {
        seen = entries(menu);
        GuiMenuTestAccess::choose(menu, *entry(menu, "Remove"));
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"Edit...", "", "Remove"}));
    EXPECT_TRUE(favorites_app().favorites.is_empty());
    EXPECT_EQ(place("shots"), nullptr);
}

TEST_F(FileBrowserTreeTest, TheFavouriteWindowPreviewsVariablesAndStoresPathAndLabel)
{
    const OfAttr* pdir = app().get_factory().get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    const std::string expanded = str(pdir->get_string(0));
    widget().open_favorite_window(CoreString(), CoreString(), unsigned(-1));
    GuiFavoriteWindow* window = favorite_window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->get_ok_button().is_enabled());
    EXPECT_FALSE(window->get_path_preview().is_shown());

    window->get_path_field().set_text("$PDIR", false);
    window->update_previews();
    EXPECT_TRUE(window->get_ok_button().is_enabled());
    EXPECT_TRUE(window->get_path_preview().is_shown());
    EXPECT_EQ(str(window->get_path_preview().get_text()), expanded);
    // An empty label shows the name the favourite will get.
    CoreString tail = expanded.c_str();
    EXPECT_EQ(str(window->get_label_field().get_alias()), str(SysFilesystem::get_filename(tail)));

    window->get_path_field().set_text(dir.c_str(), false);
    window->update_previews();
    EXPECT_FALSE(window->get_path_preview().is_shown());
    window->get_label_field().set_text("Work", false);
    window->update_previews();
    EXPECT_FALSE(window->get_label_preview().is_shown());
    window->get_ok_button().raise_event(GuiEvents::s_push_button_click);
    ASSERT_EQ(favorites_app().favorites.get_count(), 1u);
    EXPECT_EQ(str(favorites_app().favorites[0]), dir + "|Work");
    EXPECT_EQ(favorite_window(), nullptr);
    EXPECT_NE(place("Work"), nullptr);

    // Escape closes without storing.
    widget().open_favorite_window(dir.c_str(), "Other", 0);
    window = favorite_window();
    ASSERT_NE(window, nullptr);
    send_key(*window, 65307);
    EXPECT_EQ(favorite_window(), nullptr);
    EXPECT_EQ(str(favorites_app().favorites[0]), dir + "|Work");
}

TEST_F(FileBrowserTreeTest, TheFileListsMenuActsOnFolderRowsAndTheCurrentFolder)
{
    folder("sub");
    std::ofstream((dir + "file.txt").c_str()) << "x";
    GuiFileBrowserSpreadsheet& list = widget().get_file_list();
    list.widget_update();
    ASSERT_EQ(list.get_row_count(), 2u);
    ASSERT_TRUE(list.get_file_row(1)->is_file());
    list.popup_menu(1);  // a file row: no menu at all
    EXPECT_EQ(running_menu(list), nullptr);
    EXPECT_EQ(favorite_window(), nullptr);

    std::vector<std::string> seen;
    {
        OpenMenuDriver driver(app(), [&list] { return running_menu(list); }, [&](GuiMenu& menu) {
            seen = entries(menu);
            GuiMenuTestAccess::choose(menu, *entry(menu, "Add Favorite..."));
        });
        list.popup_menu(-1);
        EXPECT_TRUE(driver.acted());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Add Favorite...", "", "Set As Content Directory"}));
    GuiFavoriteWindow* window = favorite_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(str(window->get_path_field().get_text()), dir);
    window->hide();
}

} // namespace
