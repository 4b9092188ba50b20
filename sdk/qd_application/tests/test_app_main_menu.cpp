// The main menu's tree, paths, setters and their events, removal after the
// event, moves, commands and show hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_application/app_main_menu.h"
#include "qd_application/app_object.h"

namespace {

// Takes one AppMainMenu through adding, changing, moving, running and removing items, and compares
// the events of each stage with an exact list. The callback on_event turns an event into one line
// of text in a Log shared by four connections, so order and count are both checked. The log is
// cleared between stages, but the tree is not: later stages work on the items left by earlier
// ones. The callbacks run and show write to a counter and a list of their own, reached through the
// data pointer given at registration.
struct Log {
    std::vector<std::string> events;
};

// The payload depends on the event name: a move carries a MoveInfo, the other three connected
// events carry the item itself. The name therefore has to be tested before the cast, and
// connecting an event with another payload here needs a branch of its own.
void on_event(EventObject&, const EventObject::EventInfo& info, void* data)
{
    Log& log = *static_cast<Log*>(data);
    std::string text = info.get_name().get_data();
    if (text == "EVT_ID_MAIN_MENU_ITEM_MOVED") {
        const AppMainMenu::MoveInfo& move = *static_cast<AppMainMenu::MoveInfo*>(info.get_data());
        // Moving Quit in front of Open is written as "File>Quit File>Open before". A null
        // neighbour, which a move to the end of the menu gives, is written as "-".
        text += std::string(" ") + move.item->get_path().get_data() + " " +
                (move.neighbour ? move.neighbour->get_path().get_data() : "-") + (move.after ? " after" : " before");
    } else {
        // The item is whole while its event runs, also the removed one.
        text += std::string(" ") + static_cast<AppMainMenuItem*>(info.get_data())->get_path().get_data();
    }
    log.events.push_back(text);
}

// Takes direct children only, in menu order, so comparing the result checks the order as well as
// which items are there.
std::vector<std::string> names_of(const AppMainMenuItem& menu)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < menu.get_children_count(); ++i) out.push_back(menu.get_child(i)->get_name().get_data());
    return out;
}

void run(AppMainMenuItem&, void* data) { ++*static_cast<int*>(data); }
void show(GuiMenu* menu, const CoreString& event_name, AppMainMenuItem& item, void* data)
{
    static_cast<std::vector<std::string>*>(data)->push_back(std::string(item.get_path().get_data()) + " " +
                                                            event_name.get_data() + (menu ? " menu" : " none"));
}

TEST(AppMainMenu, TreeEventsMovesAndCommands)
{
    AppObject app;
    AppMainMenu& menu = app.get_main_menu();
    Log log;
    // One callback and one log serve all four names, which keeps the order between events of
    // different kinds.
    for (const char* name : {"EVT_ID_MAIN_MENU_ADDED_COMMAND", "EVT_ID_MAIN_MENU_REMOVED_COMMAND",
                             "EVT_ID_MAIN_MENU_CHANGED", "EVT_ID_MAIN_MENU_ITEM_MOVED"})
        EventObject::connect(menu, name, &on_event, &log);

    // File does not exist yet, so this call creates the menu before the command in it. That is why
    // the expected list starts with an event for File and then one for File>Open.
    AppMainMenuItem* open = menu.add_command("File>Open", AppMainMenuItem::KIND_COMMAND, "ctrl+o", "Opens a project");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->get_name(), "Open");
    EXPECT_EQ(open->get_parent_menu_path(), "File");
    EXPECT_EQ(open->get_shortcut(), "ctrl+o");
    EXPECT_FALSE(open->is_checkable());
    // Two levels are missing here, so this one call raises three events, outermost first: View,
    // View>Show, View>Show>Grid.
    AppMainMenuItem* grid = menu.add_command("View>Show>Grid", AppMainMenuItem::KIND_CHECK, "", "");
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->is_checkable());
    // The caller gives no name for a separator, so the checks below read its name and path back
    // from the item.
    AppMainMenuItem* separator = menu.add_separator("File");
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->get_kind(), AppMainMenuItem::KIND_SEPARATOR);
    menu.add_command("File>Quit", AppMainMenuItem::KIND_COMMAND, "ctrl+q", "");
    // This call and the next two are refused with null and must leave no trace: the list below has
    // seven entries, one for each item created, and none for a refusal.
    EXPECT_EQ(menu.add_command("File>Open", AppMainMenuItem::KIND_COMMAND, "", ""), nullptr);  // taken
    EXPECT_EQ(menu.add_command("File>Odd", AppMainMenuItem::KIND_MENU, "", ""), nullptr);       // no command
    EXPECT_EQ(menu.add_separator("Nothing"), nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{
                              "EVT_ID_MAIN_MENU_ADDED_COMMAND File",
                              "EVT_ID_MAIN_MENU_ADDED_COMMAND File>Open",
                              "EVT_ID_MAIN_MENU_ADDED_COMMAND View",
                              "EVT_ID_MAIN_MENU_ADDED_COMMAND View>Show",
                              "EVT_ID_MAIN_MENU_ADDED_COMMAND View>Show>Grid",
                              "EVT_ID_MAIN_MENU_ADDED_COMMAND " + std::string(separator->get_path().get_data()),
                              "EVT_ID_MAIN_MENU_ADDED_COMMAND File>Quit",
                          }));
    ASSERT_EQ(menu.get_item_count(), 2u);
    EXPECT_EQ(menu.get_item(0u)->get_path(), "File");
    EXPECT_EQ(names_of(*menu.get_item("File", true)), (std::vector<std::string>{"Open", separator->get_name().get_data(), "Quit"}));
    EXPECT_EQ(menu.get_item("View>Show>Grid", true), grid);
    EXPECT_EQ(menu.get_item("View>Show>Grid", false), nullptr);  // not top-level
    EXPECT_EQ(menu.get_item("", true), nullptr);
    EXPECT_EQ(menu.get_item("File>Nothing", true), nullptr);

    log.events.clear();
    grid->set_checked(true);
    grid->set_checked(true);  // unchanged: no event
    open->set_enabled(false);
    EXPECT_EQ(log.events, (std::vector<std::string>{"EVT_ID_MAIN_MENU_CHANGED View>Show>Grid",
                                                    "EVT_ID_MAIN_MENU_CHANGED File>Open"}));

    log.events.clear();
    // The order starts as Open, separator, Quit. Putting Quit before Open gives Quit, Open,
    // separator. An empty neighbour path with the last argument true then sends Open to the end:
    // Quit, separator, Open.
    ASSERT_TRUE(menu.move_item("File>Quit", "File>Open", false));
    ASSERT_TRUE(menu.move_item("File>Open", "", true));
    EXPECT_FALSE(menu.move_item("File>Open", "View", true));  // another menu
    EXPECT_EQ(names_of(*menu.get_item("File", true)), (std::vector<std::string>{"Quit", separator->get_name().get_data(), "Open"}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"EVT_ID_MAIN_MENU_ITEM_MOVED File>Quit File>Open before",
                                                    "EVT_ID_MAIN_MENU_ITEM_MOVED File>Open - after"}));

    int runs = 0;
    open->set_command(&run, &runs);
    open->command();
    menu.get_item("View", true)->command();  // a menu runs nothing
    EXPECT_EQ(runs, 1);
    std::vector<std::string> shown;
    menu.get_item("View", true)->set_show_hook(&show, &shown);
    menu.get_item("View", true)->show(nullptr, "EVT_ID_MENU_SHOW");
    EXPECT_EQ(shown, (std::vector<std::string>{"View EVT_ID_MENU_SHOW none"}));

    log.events.clear();
    // The whole branch goes, but only its top raises an event. The callback reads the item's path,
    // so the item must still exist at that moment. The pointer grid belongs to the removed branch
    // and is not used past this point.
    ASSERT_TRUE(menu.remove_item("View"));
    EXPECT_FALSE(menu.remove_item("View"));
    EXPECT_EQ(log.events, (std::vector<std::string>{"EVT_ID_MAIN_MENU_REMOVED_COMMAND View"}));
    EXPECT_EQ(menu.get_item("View>Show>Grid", true), nullptr);
    EXPECT_EQ(menu.get_item_count(), 1u);
}

}  // namespace
