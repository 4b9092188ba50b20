// The main menu on a toolbar, built from a host tree: menus, separators,
// shortcuts, check marks, radio groups, icons from files; the host's add,
// remove, change and move events; removed menus that leave nothing behind;
// duplicate paths; disabled menus; no toolbar.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_application/app_main_menu.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/application/gui_app_main_menu.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/toolbars/gui_toolbar.h"

namespace {

// Checks how a tree of host menu items becomes menus, entries and actions on a toolbar, and how
// the two stay in step afterwards. A test fills the host tree, sets the toolbar and calls
// build_menus(); from then on the host's events carry each change across, and the results are read
// back by path. The toolbar has to be set before the build, which otherwise fails. The host
// belongs to the application and outlives the main menu built on it, so several tests look for
// pointers that host items or entries might keep to freed objects.
typedef AppMainMenuItem I;

// An item of the host made outside its tree (two items of one path).
class LooseItem : public AppMainMenuItem {
public:
    // The item knows its menu but is not in the menu's tree, so the test owns it and has to raise
    // the added and removed events itself.
    LooseItem(AppMainMenu& menu, const Kind& kind, const CoreString& path) : AppMainMenuItem(menu, kind, path) {}
};

// Commands and hooks are plain functions with a context pointer; the fixture's one record is that
// context and has to outlive the items' use of it.
struct Runs {
    static void command(AppMainMenuItem& item, void* self)
    {
        static_cast<Runs*>(self)->commands.push_back(item.get_path().get_data());
    }
    static void show(GuiMenu* menu, const CoreString& event, AppMainMenuItem& item, void* self)
    {
        // Path, event name, then whether a menu was passed. Opening Edit gives "Edit
        // EVT_ID_MENU_SHOW menu"; the call made during the build has an empty event name and no
        // menu, hence the two spaces in "<main menu>  none".
        static_cast<Runs*>(self)->shows.push_back(std::string(item.get_path().get_data()) + " " + event.get_data() +
                                                  (menu ? " menu" : " none"));
    }
    std::vector<std::string> commands, shows;
};

class GuiAppMainMenuTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 600, 300);
        // Owned by the application; the fixture only borrows it.
        host = &app().get_main_menu();
        main = std::make_unique<GuiAppMainMenu>(app(), *host);
        toolbar = new GuiToolbar(*window, 0, 0, 600, "main menu");
    }
    void TearDown() override
    {
        // Goes first, while the window, the toolbar and the host items it works with still exist.
        // In a test that has already reset it, this does nothing.
        main.reset();
        // The icons are shared by all main menus and are not freed with one, so they are dropped
        // here to keep one test's images out of the next.
        GuiAppMainMenu::release_icons();
        window->destroy();
        // destroy() only queues the window; this runs the deletions before the base class tears
        // down.
        pump_deletions();
        GuiAppTest::TearDown();
    }
    // Missing menus along the path are created by the host. After a build, the host's event puts
    // the entry in place at once, so a test can call this before or after build_menus().
    I* command(const char* path, const I::Kind& kind = I::KIND_COMMAND, const char* shortcut = "")
    {
        I* item = host->add_command(path, kind, shortcut, "");
        EXPECT_NE(item, nullptr) << path;
        item->set_command(&Runs::command, &runs);
        return item;
    }
    std::vector<std::string> names(const char* menu_path)
    {
        std::vector<std::string> out;
        GuiMenu* menu = main->get_gui_menu(menu_path);
        if (!menu) return {"<none>"};
        for (GuiMenuItem* item : menu->get_items()) out.push_back(item->is_separator() ? "-" : item->get_name().get_data());
        return out;
    }
    // Calls the entry's action directly, in place of a click. A failed assertion leaves only this
    // function, and the test itself goes on.
    void run(const char* path)
    {
        GuiMenuItem* entry = main->get_gui_item(path);
        ASSERT_TRUE(entry && entry->is_action()) << path;
        entry->get_action()->call(*window);
    }
    // For changes the host does not announce by itself: items added while it is muted, or items
    // outside its tree.
    void raise(const char* event, AppMainMenuItem* item) { host->raise_event(EventObject::EventInfo(event, item)); }

    TestWindow* window = nullptr;
    AppMainMenu* host = nullptr;
    // A unique_ptr, so that a test can end the main menu early and look at what the host items
    // hold afterwards.
    std::unique_ptr<GuiAppMainMenu> main;
    GuiToolbar* toolbar = nullptr;
    Runs runs;
};

TEST_F(GuiAppMainMenuTest, TheHostTreeBecomesMenusWithTheirEntries)
{
    command("File>Open", I::KIND_COMMAND, "ctrl+o")->set_description("Opens a project");
    host->add_separator("File");
    // Only the command is added; the menu "File>Recent" comes from its path.
    command("File>Recent>Last");
    command("View>Grid", I::KIND_CHECK)->set_checked(true);
    command("View>Mode>Solid", I::KIND_RADIO)->set_radio_group("mode");
    command("View>Mode>Wire", I::KIND_RADIO)->set_radio_group("mode");
    command("View>Slow")->set_enabled(false);
    host->add_menu("Help");
    // The root of the tree has a reserved path. Its hook runs once during the build, before any
    // menu is opened.
    host->get_item(AppMainMenu::get_main_menu_item_path(), true)->set_show_hook(&Runs::show, &runs);

    main->set_toolbar(toolbar);
    main->set_toolbar(nullptr);  // the first one stays
    EXPECT_EQ(main->get_toolbar(), toolbar);
    ASSERT_TRUE(main->build_menus());
    EXPECT_EQ(runs.shows, (std::vector<std::string>{"<main menu>  none"}));

    for (const char* top : {"File", "View", "Help"}) {
        ASSERT_NE(main->get_gui_menu(top), nullptr) << top;
        EXPECT_GE(toolbar->get_item_index(*main->get_gui_menu(top)), 0) << top;
    }
    EXPECT_EQ(names("File"), (std::vector<std::string>{"Open", "-", "Recent"}));
    EXPECT_EQ(names("File>Recent"), (std::vector<std::string>{"Last"}));
    EXPECT_EQ(names("View"), (std::vector<std::string>{"Grid", "Mode", "Slow"}));
    GuiMenuItem* open = main->get_gui_item("File>Open");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->get_action()->is_ctrl());
    // The key is the bare letter; ctrl is kept as a separate flag.
    EXPECT_EQ(open->get_action()->get_key(), int('o'));
    EXPECT_EQ(open->get_doc(), CoreString("Opens a project"));
    // The window holding the toolbar registers the action under the entry's name, "Open", and not
    // under its whole path.
    EXPECT_EQ(window->get_action("Open"), open->get_action());
    GuiMenuItem* grid = main->get_gui_item("View>Grid");
    EXPECT_TRUE(grid->get_checkable());
    EXPECT_TRUE(grid->is_checked());
    GuiMenuItem* solid = main->get_gui_item("View>Mode>Solid");
    GuiMenuItem* wire = main->get_gui_item("View>Mode>Wire");
    // Checked first, because two null groups would also compare equal on the next line.
    ASSERT_NE(solid->get_radio_group(), nullptr);
    EXPECT_EQ(solid->get_radio_group(), wire->get_radio_group());
    EXPECT_FALSE(main->get_gui_item("View>Slow")->is_enabled());
    // A separator's path is made by the host, so it is taken from the item: child 1 of File, after
    // Open at 0.
    EXPECT_TRUE(main->get_gui_item(host->get_item("File", true)->get_child(1)->get_path().get_data())->is_separator());
    EXPECT_EQ(main->get_gui_item("View"), nullptr);  // menus are no entries

    run("File>Open");
    run("View>Mode>Wire");
    EXPECT_EQ(runs.commands, (std::vector<std::string>{"File>Open", "View>Mode>Wire"}));
}

TEST_F(GuiAppMainMenuTest, HostEventsAddChangeMoveAndRemoveEntries)
{
    command("File>Open");
    command("File>Quit");
    host->add_menu("Help");
    main->set_toolbar(toolbar);
    ASSERT_TRUE(main->build_menus());

    // Added: its menus first, also when only the command's event comes.
    command("Edit>Undo", I::KIND_COMMAND, "ctrl+z");
    EXPECT_EQ(names("Edit"), (std::vector<std::string>{"Undo"}));
    // While muted, the host grows by Tools, Deep and Run without any event. Only Run is announced
    // afterwards, so the two menus above it must be created from its path.
    host->set_mute(true);
    I* deep = command("Tools>Deep>Run");
    host->set_mute(false);
    EXPECT_EQ(main->get_gui_menu("Tools"), nullptr);
    raise(AppMainMenu::s_event_added, deep);
    EXPECT_EQ(names("Tools"), (std::vector<std::string>{"Deep"}));
    EXPECT_EQ(names("Tools>Deep"), (std::vector<std::string>{"Run"}));

    // Changed.
    I* quit = host->get_item("File>Quit", true);
    // Each setter reaches the entry through a host event; build_menus() is not called again.
    quit->set_checkable(true);
    quit->set_checked(true);
    quit->set_enabled(false);
    quit->set_description("Leaves");
    GuiMenuItem* entry = main->get_gui_item("File>Quit");
    EXPECT_TRUE(entry->get_checkable());
    EXPECT_TRUE(entry->is_checked());
    EXPECT_FALSE(entry->is_enabled());
    EXPECT_EQ(entry->get_doc(), CoreString("Leaves"));
    host->get_item("Help", true)->set_enabled(false);
    // A menu is enabled or disabled through its parent item. The condition also holds when the
    // menu has no parent item.
    EXPECT_FALSE(main->get_gui_menu("Help")->get_parent_item() && main->get_gui_menu("Help")->get_parent_item()->is_enabled());

    // Moved: entries in their menu, top-level menus on the toolbar.
    ASSERT_TRUE(host->move_item("File>Quit", "File>Open", false));
    // With false as its last argument the move puts Quit before its target: Open, Quit becomes
    // Quit, Open. The next move passes true and brings Quit to the end again.
    EXPECT_EQ(names("File"), (std::vector<std::string>{"Quit", "Open"}));
    ASSERT_TRUE(host->move_item("File>Quit", "", true));
    EXPECT_EQ(names("File"), (std::vector<std::string>{"Open", "Quit"}));
    ASSERT_TRUE(host->move_item("Help", "File", false));
    // Help was added after File, so a lower index than File's can only come from the move.
    // Comparing the two avoids relying on fixed positions.
    EXPECT_LT(toolbar->get_item_index(*main->get_gui_menu("Help")), toolbar->get_item_index(*main->get_gui_menu("File")));

    // Removed: the entry and its action go.
    ASSERT_TRUE(host->remove_item("File>Open"));
    EXPECT_EQ(main->get_gui_item("File>Open"), nullptr);
    // The action has to go with the entry, or the window could still run a command whose host item
    // has been freed.
    EXPECT_EQ(window->get_action("Open"), nullptr);
    EXPECT_EQ(names("File"), (std::vector<std::string>{"Quit"}));
}

TEST_F(GuiAppMainMenuTest, ARemovedMenuLeavesNoEntryActionOrHookOfItsFreedItems)
{
    command("View>Grid", I::KIND_CHECK);
    command("View>Mode>Solid", I::KIND_RADIO)->set_radio_group("mode");
    command("View>Mode>Wire", I::KIND_RADIO)->set_radio_group("mode");
    command("File>Open");
    host->get_item("View", true)->set_show_hook(&Runs::show, &runs);
    host->get_item("View>Mode", true)->set_show_hook(&Runs::show, &runs);
    main->set_toolbar(toolbar);
    ASSERT_TRUE(main->build_menus());
    // Kept from before the removal: afterwards the path no longer finds this menu, though the
    // toolbar still holds it.
    GuiMenu* view = main->get_gui_menu("View");
    ASSERT_NE(view, nullptr);

    // Nested: removed with everything below it.
    ASSERT_TRUE(host->remove_item("View>Mode"));
    // Removing one menu takes out its sub-entries, their actions and their look-up paths as well.
    EXPECT_EQ(main->get_gui_menu("View>Mode"), nullptr);
    EXPECT_EQ(main->get_gui_item("View>Mode>Wire"), nullptr);
    EXPECT_EQ(window->get_action("Wire"), nullptr);
    EXPECT_EQ(names("View"), (std::vector<std::string>{"Grid"}));

    // Top-level: the button stays, empty, and opening it runs no hook.
    ASSERT_TRUE(host->remove_item("View"));
    EXPECT_GE(toolbar->get_item_index(*view), 0);
    EXPECT_TRUE(view->get_items().is_empty());
    EXPECT_EQ(main->get_gui_menu("View"), nullptr);
    EXPECT_EQ(main->get_gui_item("View>Grid"), nullptr);
    EXPECT_EQ(window->get_action("Grid"), nullptr);
    // Plays the opening of the menu. A connection that still pointed at the removed host item
    // would use freed memory here.
    view->raise_event(GuiMenuEvents::s_menu_show);
    // The record is empty from the start of the test, so the build did not run these two hooks
    // either.
    EXPECT_TRUE(runs.shows.empty());
    EXPECT_TRUE(runs.commands.empty());
    // What is left still works.
    run("File>Open");
    EXPECT_EQ(runs.commands, (std::vector<std::string>{"File>Open"}));
}

TEST_F(GuiAppMainMenuTest, ADuplicatePathIsReportedAndEachItemKeepsItsOwnEntry)
{
    command("File>Same");
    main->set_toolbar(toolbar);
    ASSERT_TRUE(main->build_menus());
    GuiMenuItem* first = main->get_gui_item("File>Same");
    {
        // Freed at the end of this block, so the removed event has to be raised before that.
        auto second = std::make_unique<LooseItem>(*host, I::KIND_COMMAND, "File>Same");
        second->set_command(&Runs::command, &runs);
        CoreLogCapture log;
        raise(AppMainMenu::s_event_added, second.get());
        EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{"MainMenu: the \"File>Same\" item already exists.\n"}));
        // The duplicate is reported but still gets its entry.
        EXPECT_EQ(names("File"), (std::vector<std::string>{"Same", "Same"}));
        EXPECT_EQ(main->get_gui_item("File>Same"), first);  // look-ups find the first
        raise(AppMainMenu::s_event_removed, second.get());
    }
    // The second item is freed; the first keeps its entry and its action.
    EXPECT_EQ(main->get_gui_item("File>Same"), first);
    EXPECT_EQ(names("File"), (std::vector<std::string>{"Same"}));
    // Both entries are named Same, and so are their actions. Running the first one shows that the
    // removal took the second item's action and not merely one of that name.
    run("File>Same");
    EXPECT_EQ(runs.commands, (std::vector<std::string>{"File>Same"}));
}

TEST_F(GuiAppMainMenuTest, OpeningAMenuRunsItsHookOnlyWhenEnabled)
{
    command("Edit>Undo");
    I* edit = host->get_item("Edit", true);
    edit->set_show_hook(&Runs::show, &runs);
    main->set_toolbar(toolbar);
    ASSERT_TRUE(main->build_menus());
    GuiMenu* menu = main->get_gui_menu("Edit");
    menu->raise_event(GuiMenuEvents::s_menu_show);
    // The hook gets the menu being opened, unlike the root's hook during the build.
    EXPECT_EQ(runs.shows, (std::vector<std::string>{"Edit EVT_ID_MENU_SHOW menu"}));

    edit->set_enabled(false);
    CoreLogCapture log(4);
    // The menu can still receive the event when its item is disabled; the hook is then skipped and
    // a message is logged, so the record stays at one.
    menu->raise_event(GuiMenuEvents::s_menu_show);
    EXPECT_EQ(runs.shows.size(), 1u);
    EXPECT_EQ(log.get_texts(4), (std::vector<CoreString>{"MainMenu::on_show_menu(): Item 'Edit' is not enabled.\n"}));
}

TEST_F(GuiAppMainMenuTest, OneIconFileLoadsOnceAndAMissingOneIsTriedAgain)
{
    CoreTempFolder folder;
    ASSERT_TRUE(folder.is_valid());
    const std::string icon = folder.get_file("icon.ppm");
    {
        std::ofstream out(icon, std::ios::binary);
        // A binary PPM: a text header for 4 by 4 pixels with a maximum of 255, then 16 pixels of
        // three bytes, 48 in all. Binary mode keeps the bytes from being translated.
        out << "P6\n4 4\n255\n";
        for (int i = 0; i < 16; ++i) out.put(char(200)).put(char(40)).put(char(10));
    }
    for (const char* path : {"File>A", "File>B", "File>C"}) command(path)->set_icon_path(icon.c_str());
    const std::string later = folder.get_file("later.ppm");
    // No such file exists yet, so the build leaves this entry without an icon and must not
    // remember the failure for good.
    command("File>D")->set_icon_path(later.c_str());
    main->set_toolbar(toolbar);
    ASSERT_TRUE(main->build_menus());
    const GuiImage* image = main->get_gui_item("File>A")->get_icon();
    ASSERT_NE(image, nullptr);
    // The same pointer, and not just an equal picture, is what shows that the file was loaded
    // once.
    EXPECT_EQ(main->get_gui_item("File>B")->get_icon(), image);
    EXPECT_EQ(main->get_gui_item("File>C")->get_icon(), image);
    EXPECT_EQ(host->get_item("File>C", true)->get_image(), image);
    EXPECT_EQ(main->get_gui_item("File>D")->get_icon(), nullptr);

    // The file appears: the next update finds it.
    std::ifstream in(icon, std::ios::binary);
    // The temporary stream is closed at the end of this statement, so the copy is complete before
    // the update below reads it.
    std::ofstream(later, std::ios::binary) << in.rdbuf();
    // The text does not matter; any change to the item updates its entry, and that tries the icon
    // again.
    host->get_item("File>D", true)->set_description("now");
    ASSERT_NE(main->get_gui_item("File>D")->get_icon(), nullptr);
    // Both files hold the same bytes, yet the images differ: they are shared by path and not by
    // content.
    EXPECT_NE(main->get_gui_item("File>D")->get_icon(), image);
}

// Released icons are forgotten by the host items (which outlive every main
// menu) and by the entries still shown; the next update loads them again.
TEST_F(GuiAppMainMenuTest, ReleasedIconsLeaveNoItemPointingAtThem)
{
    CoreTempFolder folder;
    ASSERT_TRUE(folder.is_valid());
    const std::string icon = folder.get_file("icon.ppm");
    {
        std::ofstream out(icon, std::ios::binary);
        out << "P6\n4 4\n255\n";
        for (int i = 0; i < 16; ++i) out.put(char(200)).put(char(40)).put(char(10));
    }
    // A menu can have an icon too; it is shown on the parent item that opens the menu.
    host->add_menu("Tools>Sub")->set_icon_path(icon.c_str());
    command("Tools>Sub>A")->set_icon_path(icon.c_str());
    command("File>B")->set_icon_path(icon.c_str());
    main->set_toolbar(toolbar);
    ASSERT_TRUE(main->build_menus());
    // All three places must hold an image first, or finding null after the release would prove
    // nothing.
    ASSERT_NE(main->get_gui_item("Tools>Sub>A")->get_icon(), nullptr);
    ASSERT_NE(host->get_item("File>B", true)->get_image(), nullptr);
    ASSERT_NE(main->get_gui_menu("Tools>Sub")->get_parent_item()->get_icon(), nullptr);

    // Frees the images while entries are still showing them, so both the host items and the
    // entries have to drop their pointers in the same call.
    GuiAppMainMenu::release_icons();
    for (const char* path : {"Tools>Sub", "Tools>Sub>A", "File>B"})
        EXPECT_EQ(host->get_item(path, true)->get_image(), nullptr) << path;
    EXPECT_EQ(main->get_gui_item("Tools>Sub>A")->get_icon(), nullptr);
    EXPECT_EQ(main->get_gui_item("File>B")->get_icon(), nullptr);
    EXPECT_EQ(main->get_gui_menu("Tools>Sub")->get_parent_item()->get_icon(), nullptr);

    // A change loads the file again: a live image, read whole.
    host->get_item("Tools>Sub>A", true)->set_description("again");
    const GuiImage* again = main->get_gui_item("Tools>Sub>A")->get_icon();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(host->get_item("Tools>Sub>A", true)->get_image(), again);
    // The file is 4 pixels wide and the image 16, so loading also scales the picture.
    EXPECT_EQ(again->get_width(), 16u);
    ASSERT_NE(again->get_data(), nullptr);
    // Compares the first two bytes by order only: the file has 200 for red and 40 for green.
    // Reading them also touches the pixel memory, which must still be alive.
    EXPECT_GT(again->get_data()[0], again->get_data()[1]);  // the file's red over its green

    // A main menu that goes leaves the host items no image either.
    main.reset();
    EXPECT_EQ(host->get_item("Tools>Sub>A", true)->get_image(), nullptr);
    // Has to work with no main menu left, as TearDown calls it in that state as well.
    GuiAppMainMenu::release_icons();
    EXPECT_EQ(host->get_item("Tools>Sub>A", true)->get_image(), nullptr);
}

TEST_F(GuiAppMainMenuTest, WithoutAToolbarNothingIsBuiltAndEachEventIsReported)
{
    I* open = command("File>Open");
    {
        // A second main menu on the same host. It ends with this block, so the events further down
        // are reported by the fixture's one alone.
        GuiAppMainMenu bare(app(), *host);
        CoreLogCapture log;
        EXPECT_FALSE(bare.build_menus());
        EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{"Toolbar is not set."}));
    }
    // A toolbar destroyed after the build reads as none.
    main->set_toolbar(toolbar);
    ASSERT_TRUE(main->build_menus());
    toolbar->destroy();
    // Reads as null right after destroy(), before any deletion pass has been run here.
    EXPECT_EQ(main->get_toolbar(), nullptr);
    CoreLogCapture log;
    // Made by hand to raise a moved event directly: the item, no target, and the flag for placing
    // it after.
    AppMainMenu::MoveInfo move{open, nullptr, true};
    command("File>Save");
    open->set_description("changed");
    host->raise_event(EventObject::EventInfo(AppMainMenu::s_event_moved, &move));
    ASSERT_TRUE(host->remove_item("File>Open"));
    // One message for each event: Save added, Open changed, Open moved, Open removed. The host
    // tree itself still changes, as remove_item() succeeds without a toolbar.
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>(4, "MainMenu: Toolbar is not set."));
}

}  // namespace
