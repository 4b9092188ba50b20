// The create menu over a category tree (merging by "max_menu_items_count",
// filtered and locked cases, one create action per name across builds),
// the creation shortcuts, and creation with and without a preferred node
// position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_item_actions_test_support.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_action.h"
#include "qd_of/of_command.h"

namespace {

// The menu as lines: "--Title" for a separator, "Name>" before a sub-menu's
// lines (indented), the name of an entry.
void dump(const GuiMenu& menu, std::vector<std::string>& out, const std::string& indent)
{
    // An item that is not a separator counts as a sub-menu as soon as get_menu() gives one, so an
    // empty sub-menu still leaves its "Name>" line and can't slip through a comparison unseen.
    for (const GuiMenuItem* item : menu.get_items()) {
        if (item->is_separator()) {
            out.push_back(indent + "--" + item->get_name().get_data());
        } else if (GuiMenu* sub = item->get_menu()) {
            out.push_back(indent + item->get_name().get_data() + ">");
            // Each level adds two spaces: "Mesh" reads "  Mesh" when merged into Geometry and "
            // Mesh" when it sits in a Files sub-menu below it. The indent is what tells the two
            // layouts apart.
            dump(*sub, out, indent + "  ");
        } else {
            out.push_back(indent + item->get_name().get_data());
        }
    }
}

// Flattens the tree so that one EXPECT_EQ checks names, nesting and order together.
std::vector<std::string> lines(const GuiMenu& menu)
{
    std::vector<std::string> out;
    dump(menu, out, "");
    return out;
}

class ItemCreationTest : public ItemActionsTest {
protected:
    // The preference belongs to the application, not to a menu, so a value set here holds for the
    // later builds of the same test until it is set again.
    void set_max_items(const int& count)
    {
        app().get_preferences().set_long_value(CoreString("user_interface"), CoreString("max_menu_items_count"),
                                               count);
    }
    // Holds the addresses of the classes that cls() refers to, not copies, so the result may not
    // outlive the loaded classes.
    CoreVector<const OfClass*> filter(std::initializer_list<const char*> names)
    {
        CoreVector<const OfClass*> out;
        for (const char* name : names) out.add(&cls(name));
        return out;
    }
    // Walks the whole action list because get_action() gives a single action for a name and would
    // hide a second one of that name.
    int count_actions(const char* name) const
    {
        int n = 0;
        for (const GuiAction* a : window->get_actions()) n += a->get_name() == name ? 1 : 0;
        return n;
    }
};

TEST_F(ItemCreationTest, TheMenuMergesLeafCategoriesUpToThePreferenceAndLeavesFilteredOnesOut)
{
    // Only the children of Geometry change form with the preference. Helpers and Lights are leaves
    // at the top level and keep their own sub-menu at 0 and at 100 alike. The title separators
    // stay in both forms, so a merged category can still be told from its neighbour.
    const struct {
        int max_items;
        std::vector<std::string> expected;
    } cases[] = {
        {100,
         {"Context", "Geometry>", "  --Files", "  Mesh", "  --Primitives", "  Cube", "  Sphere", "Helpers>",
          "  --Helpers", "  Group", "  Locator", "Lights>", "  --Lights", "  Light"}},
        {0,
         {"Context", "Geometry>", "  Files>", "    --Files", "    Mesh", "  Primitives>", "    --Primitives",
          "    Cube", "    Sphere", "Helpers>", "  --Helpers", "  Group", "  Locator", "Lights>", "  --Lights",
          "  Light"}},
        // Three leaf entries under Geometry: merged at 3, not at 2.
        {3,
         {"Context", "Geometry>", "  --Files", "  Mesh", "  --Primitives", "  Cube", "  Sphere", "Helpers>",
          "  --Helpers", "  Group", "  Locator", "Lights>", "  --Lights", "  Light"}},
        {2,
         {"Context", "Geometry>", "  Files>", "    --Files", "    Mesh", "  Primitives>", "    --Primitives",
          "    Cube", "    Sphere", "Helpers>", "  --Helpers", "  Group", "  Locator", "Lights>", "  --Lights",
          "  Light"}},
        // A negative preference never forces a sub-menu (compared unsigned).
        {-1,
         {"Context", "Geometry>", "  --Files", "  Mesh", "  --Primitives", "  Cube", "  Sphere", "Helpers>",
          "  --Helpers", "  Group", "  Locator", "Lights>", "  --Lights", "  Light"}},
    };
    for (const auto& c : cases) {
        set_max_items(c.max_items);
        // A new menu for each row keeps the entries of one build out of the lines compared for the
        // next.
        GuiMenu* menu = new GuiMenu(viewport);
        GuiItemActions::build_item_creation_menu(*menu, filter({"ProjectItem"}), nullptr, true,
                                                 &GuiItemActions::on_create_item);
        EXPECT_EQ(lines(*menu), c.expected) << c.max_items;
        menu->destroy();
    }

    // Only lights asked: the other categories leave no empty sub-menu.
    GuiMenu* menu = new GuiMenu(viewport);
    // The single-class form, still under the -1 of the last row. "Context" is gone too, as the
    // fourth argument is false here and true in the builds of the table.
    GuiItemActions::build_item_creation_menu(*menu, &cls("Light"), nullptr, false, &GuiItemActions::on_create_item);
    EXPECT_EQ(lines(*menu), (std::vector<std::string>{"Lights>", "  --Lights", "  Light"}));
    // No class of the filter anywhere: null, and the caller's menu as it was.
    GuiMenu* none = new GuiMenu(viewport);
    // One entry is put in first, so that the comparison below catches a menu that was emptied as
    // well as one that was added to.
    none->add_item(CoreString("Kept"));
    // Children are counted apart from the items: a sub-menu created for a category and then
    // dropped could remain a child widget without showing among the lines.
    const unsigned int children = none->get_children().get_count();
    CoreVector<const OfClass*> nothing_matches;
    nothing_matches.add(&cls("LightRig"));
    EXPECT_EQ(GuiItemActions::populate_classes_categories(*none, *none, CoreString(), nothing_matches, nullptr,
                                                          &GuiItemActions::on_create_item),
              nullptr);
    EXPECT_EQ(lines(*none), (std::vector<std::string>{"Kept"}));
    EXPECT_EQ(none->get_children().get_count(), children);
}

TEST_F(ItemCreationTest, AClosedContextGivesAnEmptyMenuUnderADisabledEntryAndNoWindowGivesNothing)
{
    // Each row closes the context by one flag alone, which shows that each of the four is enough
    // by itself.
    const struct {
        const char* name;
        void (*close)(OfContext&);
    } cases[] = {
        {"locked", [](OfContext& c) { c.set_content_locked(true); }},
        {"private", [](OfContext& c) { c.set_private(true); }},
        {"remote", [](OfContext& c) { c.set_remote(true); }},
        {"read only", [](OfContext& c) { c.set_read_only(true); }},
    };
    for (const auto& c : cases) {
        // A context made for this row and removed at its end, so that no flag set by an earlier
        // row is still on it.
        OfContext* closed = root->add_context(CoreString("closed"), nullptr);
        c.close(*closed);
        GuiMenu* parent = new GuiMenu(viewport);
        // The menu is built inside a parent because the disabled state is read from the parent's
        // "New" entry, not from the sub-menu itself.
        GuiMenu* sub = parent->add_sub_menu(CoreString("New"), nullptr);
        GuiItemActions::build_item_creation_menu(*sub, filter({"ProjectItem"}), closed, true,
                                                 &GuiItemActions::on_create_item);
        EXPECT_TRUE(sub->get_items().is_empty()) << c.name;
        EXPECT_TRUE(parent->get_item(CoreString("New"))->is_disabled()) << c.name;
        parent->destroy();
        root->remove_context(*closed);
    }
    // Actions live on the window and outlast the menus, so one registered by a refused build would
    // still be here after the parents were destroyed.
    EXPECT_TRUE(window->get_actions().is_empty());

    // A menu with no window among its owners.
    GuiWidget* loose = new GuiWidget(app(), 0, 0, 10, 10);
    GuiMenu* menu = new GuiMenu(loose);
    // The scene is open and the filter matches, so the missing window is what leaves this menu
    // empty.
    GuiItemActions::build_item_creation_menu(*menu, filter({"ProjectItem"}), scene, true,
                                             &GuiItemActions::on_create_item);
    EXPECT_TRUE(menu->get_items().is_empty());
    loose->destroy();
}

TEST_F(ItemCreationTest, BuildsKeepOneCreateActionPerNameAndADeletedContextFallsBackToTheWorkingOne)
{
    OfContext* first = scene->add_context(CoreString("first"), nullptr);
    // The first build names one context and the nine after it another: a change of context must
    // not add a second action for the same name.
    for (int i = 0; i < 10; ++i) {
        GuiMenu* menu = new GuiMenu(viewport);
        GuiItemActions::build_item_creation_menu(*menu, filter({"ProjectItem"}), i == 0 ? first : scene, true,
                                                 &GuiItemActions::on_create_item);
        // Destroying the menu leaves its actions on the window, which is why repeated builds could
        // pile them up.
        menu->destroy();
    }
    for (const char* name : {"Context", "Sphere", "Cube", "Mesh", "Light", "Group", "Locator"})
        EXPECT_EQ(count_actions(name), 1) << name;
    // The total of 7 is "Context" plus the six classes named above, so an extra action under
    // another name fails here even though each count is 1.
    EXPECT_EQ(window->get_actions().get_count(), 7u);
    GuiAction* group = window->get_action(CoreString("Group"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->get_shortcut(), "Ctrl+Shift+G");
    EXPECT_EQ(GuiItemActions::get_create_class(*group), &cls("Group"));

    // The last build's context is taken again; once it is gone, the window's
    // rule (the application's working context) holds.
    GuiMenu* menu = new GuiMenu(viewport);
    GuiItemActions::build_item_creation_menu(*menu, filter({"ProjectItem"}), first, true,
                                             &GuiItemActions::on_create_item);
    menu->destroy();
    scene->remove_context(*first);
    // Drops what was recorded so far, leaving just the two calls made next to compare.
    commands().clear_calls();
    ASSERT_TRUE(group->call(*window));
    ASSERT_TRUE(window->get_action(CoreString("Context"))->call(*window));
    const CoreString working = app().get_working_context().get_full_name();
    // Both calls end in the application's working context, though the actions were last built for
    // the removed one: an action may outlive its context and still be called.
    EXPECT_EQ(command_calls(), (std::vector<std::string>{
                                   std::string("CreateObject group Group global ") + working.get_data(),
                                   std::string("CreateContext context  ") + working.get_data()}));
}

TEST_F(ItemCreationTest, ShortcutsCreateTheirClassAnyCaseAndAnUnloadedClassOnlyWarns)
{
    // The result tells whether the text is a known shortcut, not whether something was made:
    // "ctrl+shift+i" gives true with no command at all. The path in the calls only fills the place
    // of the scene's real name, put in below.
    const struct {
        const char* text;
        bool result;
        std::vector<std::string> calls;
    } cases[] = {
        {"CTRL+SHIFT+G", true, {"CreateObject group Group  /project/scene"}},
        {"ctrl+shift+g", true, {"CreateObject group Group  /project/scene"}},
        {"ctrl+shift+l", true, {"CreateObject locator Locator  /project/scene"}},
        {"Ctrl+Shift+C", true, {"CreateContext context  /project/scene"}},
        // "Image" is not loaded here.
        {"ctrl+shift+i", true, {}},
        {"ctrl+shift+x", false, {}},
        {"ctrl+g", false, {}},
        {"", false, {}},
    };
    const std::string scene_name = scene->get_full_name().get_data();
    for (const auto& c : cases) {
        commands().clear_calls();
        // A capture per row, so that the warning of one shortcut is not found again in the log of
        // the next.
        CoreLogCapture log;
        EXPECT_EQ(GuiItemActions::process_shortcut_creation_class(*viewport, CoreString(c.text), nullptr), c.result)
            << c.text;
        std::vector<std::string> expected;
        for (std::string call : c.calls) {
            // Swaps all that follows the last space for the real scene name: "CreateContext
            // context  /project/scene" keeps "CreateContext context  " and gets the new ending.
            // This needs the path to stay the last word of each call in the table.
            call.replace(call.rfind(' ') + 1, std::string::npos, scene_name);
            expected.push_back(call);
        }
        EXPECT_EQ(command_calls(), expected) << c.text;
        const bool warned = log.get_all_text().find("Image") != CoreString::npos;
        // Checked both ways: the row of the missing class must warn, and no other row may name it
        // in the log.
        EXPECT_EQ(warned, std::string(c.text) == "ctrl+shift+i") << c.text;
    }
}

TEST_F(ItemCreationTest, APreferredNodePositionMakesCreationAndPlacementOneUndoStep)
{
    // The menu keeps the address of this local record, so the record has to live as long as the
    // menu can still look it up.
    GuiItemActions::CreateItemNodalPosition at{CoreString("nodal"), RUzuzVec2<int>(120, 40)};
    GuiMenu* menu = new GuiMenu(viewport);
    GuiMenu* sub = menu->add_sub_menu(CoreString("New"), nullptr);
    GuiItemActions::set_nodal_preferred_position(*menu, &at);
    // Set on the outer menu and found from the sub-menu through its owner. The very same address
    // comes back, not a copy.
    EXPECT_EQ(GuiItemActions::has_nodal_preferred_position(*sub), &at);
    OfCommandManager& manager = app().get_command_manager();
    // The later checks are relative to this cursor, so steps already in the history do not matter.
    const int cursor = manager.get_history_cursor();

    OfObject* made = GuiItemActions::process_create_item(*sub, cls("Sphere"), nullptr);
    ASSERT_NE(made, nullptr);
    RUzuzVec2<int> position(0, 0);
    ASSERT_TRUE(made->get_position(CoreString("nodal"), position));
    EXPECT_EQ(position, RUzuzVec2<int>(120, 40));
    EXPECT_EQ(manager.get_history_cursor(), cursor + 1);
    // Level 0 means the batch was closed again; one left open would take in the commands that
    // follow.
    EXPECT_EQ(manager.get_batch_level(), 0u);
    const auto* batch = dynamic_cast<const OfCommandManager::Batch*>(manager.get_current_command().get());
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->get_batch_name(), "CreateObjectAtPosition");
    // The two commands are the creation and the placement; the history cursor moved by one for
    // both, so one undo takes back both.
    EXPECT_EQ(batch->get_commands().get_count(), 2u);
    // Read before the undo, because the object is gone afterwards and can only be asked for by
    // name.
    const CoreString full_name = made->get_full_name();
    manager.undo();
    EXPECT_EQ(app().get_factory().item_exists(full_name), nullptr);
    EXPECT_EQ(manager.get_history_cursor(), cursor);

    // A context and a file reference, placed the same way.
    commands().clear_calls();
    // The last argument chooses between a plain context (false) and a file reference (true).
    OfContext* context = GuiItemActions::process_create_context(*sub, nullptr, false);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->get_position(CoreString("nodal"), position));
    EXPECT_EQ(position, RUzuzVec2<int>(120, 40));
    OfContext* reference = GuiItemActions::process_create_context(*sub, nullptr, true);
    ASSERT_NE(reference, nullptr);
    ASSERT_TRUE(reference->get_position(CoreString("nodal"), position));
    const std::vector<std::string> calls = command_calls();
    // Two creations with two commands each, creation then placement, both under the batch name of
    // their kind.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_NE(calls[0].find("[CreateContextAtPosition]"), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find("[CreateContextAtPosition]"), std::string::npos) << calls[1];
    EXPECT_EQ(calls[2], std::string("CreateFileReference ") + scene->get_full_name().get_data() +
                            " [] [CreateReferenceAtPosition]");
    EXPECT_NE(calls[3].find("[CreateReferenceAtPosition]"), std::string::npos) << calls[3];

    // Without the record: no batch, no placement.
    GuiItemActions::set_nodal_preferred_position(*menu, nullptr);
    commands().clear_calls();
    OfObject* plain = GuiItemActions::process_create_item(*sub, cls("Cube"), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->has_position(CoreString("nodal")));
    EXPECT_EQ(command_calls(),
              (std::vector<std::string>{std::string("CreateObject cube Cube  ") + scene->get_full_name().get_data()}));
    menu->destroy();
}

TEST_F(ItemCreationTest, LockedDestinationsRefuseAGivenContextBecomesTheViewportsAndAFailedReferenceGivesNull)
{
    CoreLogCapture log;
    scene->set_content_locked(true);
    EXPECT_EQ(GuiItemActions::process_create_item(*viewport, cls("Sphere"), nullptr), nullptr);
    EXPECT_EQ(GuiItemActions::process_create_context(*viewport, nullptr, false), nullptr);
    // The whole list is compared, so each refusal logs its message once, in the order of the
    // calls.
    EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{
                                    "Item creation is impossible in a locked or a read only context.\n",
                                    "Context creation is impossible in a locked or read only context.\n"}));
    // The refusal comes before a command is issued, so nothing reaches the history.
    EXPECT_TRUE(commands().get_calls().empty());
    scene->set_content_locked(false);

    // A context given from inside a viewport becomes its working context.
    OfContext* other = root->add_context(CoreString("other"), nullptr);
    OfObject* made = GuiItemActions::process_create_item(*viewport, cls("Light"), other);
    ASSERT_NE(made, nullptr);
    // The cast picks OfItem's get_context(), which gives a reference; OfObject has its own form
    // that gives a pointer.
    EXPECT_EQ(&static_cast<const OfItem*>(made)->get_context(), other);
    EXPECT_EQ(viewport->get_working_context(), other);

    // A reference refused by the command: null, the batch-free call recorded.
    other->set_read_only(true);
    commands().clear_calls();
    EXPECT_EQ(GuiItemActions::process_create_context(*viewport, nullptr, true), nullptr);
    other->set_read_only(false);
    other->set_content_locked(false);
    // Outside a viewport, the application's working context takes it.
    OfContext* loose = GuiItemActions::process_create_context(*window, nullptr, true);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->get_parent(), &app().get_working_context());
}

}  // namespace
