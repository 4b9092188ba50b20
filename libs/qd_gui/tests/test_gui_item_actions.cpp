// The item actions over the recording support library: what each action
// hands on (a menu's preselected item over the viewport's selection), the
// placement of new instances, contextualizing, "Make Instance Of...",
// exporting a context, and the predicates.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui_item_actions_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_of/of_command.h"

namespace {

// Turns items into names so that a failed comparison prints readable lists. The order is kept, and
// a null item becomes "(null)" instead of being dereferenced.
std::vector<std::string> names_of(const CoreVector<OfItem*>& items)
{
    std::vector<std::string> out;
    for (const OfItem* item : items) out.push_back(item ? item->get_name().get_data() : "(null)");
    return out;
}

// Common scene for the action tests: a, b and c are selected in that order, while d stays outside
// the selection, so a result holding d can only come from a preselected item. The actions run
// against a recording library, so a test first scripts what an operation should return, runs the
// action on the menu, and then reads the recorded calls and commands.
class GuiItemActionsTest : public ItemActionsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it provides the scene and the viewport used below.
        ItemActionsTest::SetUp();
        a = object(*scene, "a", "Sphere");
        b = object(*scene, "b", "Sphere");
        c = object(*scene, "c", "Light");
        d = object(*scene, "d", "Cube");
        viewport->set_local_selection(items({a, b, c}));
        // Created under the viewport, which is how an action given this menu finds the selection.
        // The plain window used in the first test has no viewport to offer.
        menu = new GuiMenu(viewport);
    }
    RUzuzVec2<int> position_of(const OfItem& item)
    {
        // Starts at (-1, -1), a position that no case expects.
        RUzuzVec2<int> p(-1, -1);
        item.get_position(CoreString("nodal"), p);
        return p;
    }
    OfObject *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    GuiMenu* menu = nullptr;
};

TEST_F(GuiItemActionsTest, EachActionHandsOnTheSelectionOrTheMenusPreselectedItemAlone)
{
    // Each row pairs an action with the one library call it must end in. Several actions can share
    // a call and differ only in the number: isolate more, less and swap all arrive as
    // isolate_items with 1, 2 and 3.
    const struct {
        const char* action;
        std::function<void(GuiWidget&)> run;
        const char* call;
        int number;
        bool flag;
        const char* text;
    } cases[] = {
        {"colortag", [](GuiWidget& w) { GuiItemActions::colortag_items(w, CoreString("red")); }, "colortag_items", 0,
         false, "red"},
        {"copy", [](GuiWidget& w) { GuiItemActions::copy_items(w, true); }, "copy_items", 0, true, ""},
        {"cut", [](GuiWidget& w) { GuiItemActions::cut_items(w); }, "cut_items", 0, false, ""},
        {"delete", [](GuiWidget& w) { GuiItemActions::delete_items(w); }, "delete_items", 0, false, ""},
        {"trash", [](GuiWidget& w) { GuiItemActions::trash_items(w); }, "trash_items", 0, false, ""},
        {"isolate", [](GuiWidget& w) { GuiItemActions::isolate_items(w, 0); }, "isolate_items", 0, false, ""},
        {"isolate more", [](GuiWidget& w) { GuiItemActions::isolate_more_items(w); }, "isolate_items", 1, false, ""},
        {"isolate less", [](GuiWidget& w) { GuiItemActions::isolate_less_items(w); }, "isolate_items", 2, false, ""},
        {"isolate swap", [](GuiWidget& w) { GuiItemActions::isolate_swap_items(w); }, "isolate_items", 3, false, ""},
        {"make local", [](GuiWidget& w) { GuiItemActions::make_local_items(w); }, "make_local_items", 0, false, ""},
        {"revert", [](GuiWidget& w) { GuiItemActions::revert_items_overrides(w); }, "revert_items_overrides", 0,
         false, ""},
        {"revert sub", [](GuiWidget& w) { GuiItemActions::revert_sub_items_overrides(w); },
         "revert_sub_items_overrides", 0, false, ""},
        {"hide", [](GuiWidget& w) { GuiItemActions::toggle_items_display(w, false); }, "toggle_items_display", 0,
         false, ""},
        {"disable",
         [](GuiWidget& w) { GuiItemActions::enable_disable_items(w, GuiItemActions::get_selection(w), true); },
         "enable_disable_items", 0, true, ""},
        // The kind and the naming mode pass through unchanged.
        {"combine", [](GuiWidget& w) { GuiItemActions::combine_items(w, 3); }, "combine_items", 3, false, ""},
        {"group", [](GuiWidget& w) { GuiItemActions::group_items(w); }, "group_items", 0, false, ""},
        {"shading rules", [](GuiWidget& w) { GuiItemActions::create_shading_rules_for_items(w, 2); },
         "create_shading_rules_for_items", 2, false, ""},
        {"instantiate", [](GuiWidget& w) { GuiItemActions::instantiate_items(w); }, "instantiate_items", 0, false,
         ""},
    };
    // The plain round must run first, because the preselected item stays on the menu until it is
    // removed explicitly.
    for (const bool preselected : {false, true}) {
        if (preselected) GuiItemActions::set_preselected_item(*menu, *d);
        // The viewport still has a, b and c selected in the second round; the preselected item
        // replaces them and is not added to them.
        const std::vector<std::string> expected =
            preselected ? std::vector<std::string>{"d"} : std::vector<std::string>{"a", "b", "c"};
        for (const auto& c : cases) {
            // Clears the record so that the count of one below belongs to this action alone.
            SdkHelpers::reset();
            c.run(*menu);
            const std::vector<SdkHelpers::Call> calls = SdkHelpers::get_calls();
            // An assertion that stops the test, since the lines below read the first call.
            ASSERT_EQ(calls.size(), 1u) << c.action;
            EXPECT_EQ(calls[0].name, c.call) << c.action;
            EXPECT_EQ(calls[0].app, &app()) << c.action;
            EXPECT_EQ(names_of(calls[0].items), expected) << c.action << (preselected ? " preselected" : "");
            EXPECT_EQ(calls[0].number, c.number) << c.action;
            EXPECT_EQ(calls[0].flag, c.flag) << c.action;
            // The slot (local here) or the tag; combine and the like get the working context.
            if (calls[0].item) {
                EXPECT_EQ(calls[0].item, scene) << c.action;
            }
            EXPECT_EQ(calls[0].text, c.text) << c.action;
        }
    }
    // A preselected item removed meanwhile leaves nothing to act on.
    scene->remove_object(*d, true);
    // The menu still remembers the removed d, so the selection is empty and does not fall back to
    // a, b and c. An action aimed at one item must not spread to others because that item has
    // gone.
    EXPECT_TRUE(GuiItemActions::get_selection(*menu).is_empty());
    GuiItemActions::remove_preselected_item(*menu);
    // With the preselection removed, the same menu hands on the viewport's selection again.
    EXPECT_EQ(names_of(GuiItemActions::get_selection(*menu)), (std::vector<std::string>{"a", "b", "c"}));
    // Outside a viewport: no selection, and the viewport's actions do nothing.
    SdkHelpers::reset();
    EXPECT_TRUE(GuiItemActions::get_selection(*window).is_empty());
    GuiItemActions::group_items(*window);
    GuiItemActions::instantiate_items(*window);
    GuiItemActions::contextualize_items(*window);
    // The pointer form accepts null and does nothing.
    GuiItemActions::contextualize_items(nullptr);
    EXPECT_TRUE(SdkHelpers::get_calls().empty());
}

TEST_F(GuiItemActionsTest, InstancesKeepTheirOwnSourcesOffsetsFromThePreferredPosition)
{
    a->set_position(CoreString("nodal"), RUzuzVec2<int>(10, 10));
    b->set_position(CoreString("nodal"), RUzuzVec2<int>(30, 10));
    c->set_position(CoreString("nodal"), RUzuzVec2<int>(10, 50));
    // Offsets are measured from (10, 10), where a sits, and added to (100, 100). So b at (30, 10)
    // lands on (120, 100) and c at (10, 50) on (100, 140).
    GuiItemActions::CreateItemNodalPosition at{CoreString("nodal"), RUzuzVec2<int>(100, 100)};
    GuiItemActions::set_nodal_preferred_position(*menu, &at);
    // The last row leaves out a, yet b still goes to (120, 100) and not to (100, 100): the origin
    // comes from the sources, not from the instances that were made.
    const struct {
        const char* name;
        std::vector<OfObject*> instantiated;
        std::vector<RUzuzVec2<int>> expected;
    } cases[] = {
        {"all three", {a, b, c}, {RUzuzVec2<int>(100, 100), RUzuzVec2<int>(120, 100), RUzuzVec2<int>(100, 140)}},
        // The middle one refused: the last still sits below the first.
        {"middle refused", {a, c}, {RUzuzVec2<int>(100, 100), RUzuzVec2<int>(100, 140)}},
        {"first refused", {b, c}, {RUzuzVec2<int>(120, 100), RUzuzVec2<int>(100, 140)}},
    };
    // Counts on across the cases, giving i0 to i6, because the instances of earlier cases stay in
    // the scene and their names are taken.
    int made = 0;
    for (const auto& c : cases) {
        CoreArray<OfItem*> instances(static_cast<unsigned int>(c.instantiated.size()));
        // These are true instances of a, b and c, since the placement depends on which source each
        // one came from and not on its place in the array.
        for (size_t i = 0; i < c.instantiated.size(); ++i)
            instances[static_cast<unsigned int>(i)] =
                scene->add_instance(*c.instantiated[i], CoreString(("i" + std::to_string(made++)).c_str()), 0, 0);
        // The reset goes before the scripting, because it also drops a scripted result; the last
        // part of this test relies on that.
        SdkHelpers::reset();
        SdkHelpers::script_instances_result(instances);
        // Cleared after the instances were added, so that only the commands of the action are
        // counted.
        commands().clear_calls();
        GuiItemActions::instantiate_items(*menu);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(position_of(*instances[static_cast<unsigned int>(i)]), c.expected[i]) << c.name << " " << i;
        const std::vector<std::string> calls = command_calls();
        // One command places the whole set, whether two or three instances were made.
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_NE(calls[0].find("[Instantiate Items]"), std::string::npos) << calls[0];
    }
    // Nothing made: no placement, the batch still ended.
    SdkHelpers::reset();
    commands().clear_calls();
    GuiItemActions::instantiate_items(*menu);
    EXPECT_TRUE(commands().get_calls().empty());
    // The batch is closed even when nothing was created. A level left open would still be counted
    // here.
    EXPECT_EQ(app().get_command_manager().get_batch_level(), 0u);
}

TEST_F(GuiItemActionsTest, OneObjectActionsPlaceWhatTheyMadeInOneNamedBatch)
{
    // Each of these actions makes a single object, which goes exactly to the preferred position
    // with no offset.
    GuiItemActions::CreateItemNodalPosition at{CoreString("nodal"), RUzuzVec2<int>(7, 9)};
    GuiItemActions::set_nodal_preferred_position(*menu, &at);
    const struct {
        std::function<void(GuiWidget&)> run;
        const char* batch;
    } cases[] = {
        {[](GuiWidget& w) { GuiItemActions::combine_items(w, 1); }, "Combine Items"},
        {[](GuiWidget& w) { GuiItemActions::group_items(w); }, "Group Items"},
        {[](GuiWidget& w) { GuiItemActions::create_shading_rules_for_items(w, 0); }, "Create ShR for Items"},
    };
    for (const auto& c : cases) {
        OfObject* result = object(*scene, "result", "Group");
        SdkHelpers::reset();
        // The recording library returns this object as the outcome of the action, so the placement
        // can be checked on a real item.
        SdkHelpers::script_object_result(result);
        commands().clear_calls();
        c.run(*menu);
        EXPECT_EQ(position_of(*result), RUzuzVec2<int>(7, 9)) << c.batch;
        const std::vector<std::string> calls = command_calls();
        ASSERT_EQ(calls.size(), 1u) << c.batch;
        // The batch name shows up in square brackets in the recorded command, which ties the
        // placement to its action.
        EXPECT_NE(calls[0].find(std::string("[") + c.batch + "]"), std::string::npos) << calls[0];
        EXPECT_EQ(app().get_command_manager().get_batch_level(), 0u);
        // Frees the name "result" for the next case, which creates an object with the same name.
        scene->remove_object(*result, true);
    }
}

TEST_F(GuiItemActionsTest, ALockedWorkingContextAsksForOneDestinationContext)
{
    // Both candidates are created under the root, outside the scene that gets locked below.
    OfContext* target = root->add_context(CoreString("target"), nullptr);
    OfContext* second = root->add_context(CoreString("second"), nullptr);
    // The scene is the working context, so with its content locked the group can't be created
    // there and the action has to ask.
    scene->set_content_locked(true);
    const struct {
        const char* name;
        std::vector<OfItem*> chosen;
        OfContext* destination;  // null: nothing made
    } cases[] = {
        {"one context", {target}, target},
        {"two contexts", {target, second}, nullptr},
        {"none", {}, nullptr},
    };
    for (const auto& c : cases) {
        SdkHelpers::reset();
        CoreVector<OfItem*> chosen;
        for (OfItem* item : c.chosen) chosen.add(item);
        // The answer is set up beforehand because the picker is opened from within the action.
        answer_picker(chosen);
        GuiItemActions::group_items(*menu);
        EXPECT_EQ(picker_title, "Choose Destination Context...") << c.name;
        EXPECT_EQ(picker_mode, GuiBrowserPicker::SELECTION_MODE_CONTEXTS) << c.name;
        EXPECT_EQ(picker_start, scene) << c.name;
        // The picker is asked for a single choice, but the action still has to cope with two
        // returned contexts. It makes nothing then, rather than taking the first one.
        EXPECT_FALSE(picker_multi) << c.name;
        EXPECT_TRUE(picker_classes.is_empty()) << c.name;
        const std::vector<SdkHelpers::Call> calls = SdkHelpers::get_calls();
        // Anything but exactly one context means no call at all; there is no fallback to the
        // locked scene.
        ASSERT_EQ(calls.size(), c.destination ? 1u : 0u) << c.name;
        if (c.destination) {
            EXPECT_EQ(calls[0].item, c.destination) << c.name;
        }
    }
}

TEST_F(GuiItemActionsTest, ContextualizingMovesTheKeptItemsIntoANewContextNamedAfterTheLastSelected)
{
    OfContext* inner = scene->add_context(CoreString("inner"), nullptr);
    // Here a is given twice and c comes last, so c names the new context.
    viewport->set_local_selection(items({a, inner, a, c}));
    GuiItemActions::contextualize_items(*menu);
    const CoreString scene_name = scene->get_full_name();
    OfItem* made = app().get_factory().item_exists(scene_name + "/c");
    ASSERT_NE(made, nullptr);
    // The name alone proves little: an object c was at this path before, and would be found if
    // nothing had been made. Only the kind shows that the new context has taken its place, with
    // the object moved to "/c/c".
    ASSERT_TRUE(made->is_context());
    EXPECT_EQ(a->get_full_name(), scene_name + "/c/a");
    EXPECT_EQ(inner->get_full_name(), scene_name + "/c/inner");
    EXPECT_EQ(c->get_full_name(), scene_name + "/c/c");
    const std::vector<std::string> calls = command_calls();
    // Three commands for four selected entries, as many as there are distinct items: a, inner and
    // c.
    ASSERT_EQ(calls.size(), 3u);
    for (const std::string& call : calls) EXPECT_NE(call.find("[Contextualize Items]"), std::string::npos) << call;
    const int cursor = app().get_command_manager().get_history_cursor();
    app().get_command_manager().undo();
    // The three commands share one batch, so a single undo moves the history back by one step and
    // returns a to the scene.
    EXPECT_EQ(app().get_command_manager().get_history_cursor(), cursor - 1);
    EXPECT_EQ(a->get_full_name(), scene_name + "/a");

    // The working context itself among the items: the new one goes into its parent.
    viewport->change_working_context(*inner);
    viewport->set_local_selection(items({inner}));
    GuiItemActions::contextualize_items(*menu);
    // A context can't be moved into its own child. The new context, also named inner, is therefore
    // created in the scene, and the old one moves into it.
    EXPECT_EQ(inner->get_full_name(), scene_name + "/inner/inner");

    // A locked destination: the message, nothing made.
    commands().clear_calls();
    // The capture has to exist before the action runs, or the message would be missed.
    CoreLogCapture log;
    viewport->change_working_context(*scene);
    scene->set_content_locked(true);
    viewport->set_local_selection(items({b}));
    GuiItemActions::contextualize_items(*menu);
    EXPECT_EQ(log.get_texts(1),
              (std::vector<CoreString>{"Can't create a context in a locked or a read only context.\n"}));
    // The refusal comes before any command, so there is nothing to undo.
    EXPECT_TRUE(commands().get_calls().empty());
}

TEST_F(GuiItemActionsTest, MakeInstanceOfOffersTheFirstObjectsClassAndHidesTheSourcesAndTheirInstances)
{
    OfObject* spare = object(*scene, "spare", "Sphere");
    // An instance of a selected source, used to check that it can't be picked as the new source.
    OfObject* copy = scene->add_instance(*a, CoreString("copy"), 0, 0);
    ASSERT_NE(copy, nullptr);
    // A Sphere, a Light and another Sphere: the first one decides the class that is offered.
    viewport->set_local_selection(items({a, c, b}));
    // The scripted answer contains copy on purpose. It has to be filtered out, which leaves spare
    // as the source although it comes second.
    answer_picker(items({copy, spare}));
    GuiItemActions::make_instance_items(*menu);
    // One class only: the Light in the selection adds none.
    ASSERT_EQ(picker_classes.get_count(), 1u);
    EXPECT_EQ(picker_classes[0], &cls("Sphere"));
    EXPECT_EQ(picker_start, scene);
    EXPECT_TRUE(picker_multi);
    EXPECT_EQ(picker_mode, GuiBrowserPicker::SELECTION_MODE_OBJECTS);
    EXPECT_EQ(picker_title, "Choose your item...");
    // The hidden items (a, b and a's instance) leave the choice: spare stays.
    const std::vector<SdkHelpers::Call> calls = SdkHelpers::get_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "make_instance_items");
    // The class limits the choice of the source, not the items acted on, so the Light c is handed
    // on as well and the selection order is kept.
    EXPECT_EQ(names_of(calls[0].items), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(calls[0].item, spare);

    // No object selected: no picker, no call.
    SdkHelpers::reset();
    OfContext* inner = scene->add_context(CoreString("inner"), nullptr);
    viewport->set_local_selection(items({inner}));
    // A context is not an object, so there is no class to offer and the action ends early.
    GuiItemActions::make_instance_items(*menu);
    EXPECT_TRUE(SdkHelpers::get_calls().empty());
}

TEST_F(GuiItemActionsTest, ExportingTakesTheLastSelectedContextAndNeedsOne)
{
    // The selection from the set-up holds three objects and no context, so the action ends without
    // an export.
    GuiItemActions::context_to_reference(*menu);
    EXPECT_TRUE(SdkHelpers::get_calls().empty());

    CoreTempFolder temp;
    ASSERT_TRUE(temp.is_valid());
    OfContext* first = scene->add_context(CoreString("first"), nullptr);
    OfContext* last = scene->add_context(CoreString("last"), nullptr);
    // The last entry is the object b, which is skipped: the export takes the last context in the
    // selection, not the last item.
    viewport->set_local_selection(items({first, a, last, b}));
    const std::string path = temp.get_file("out.project");
    answer_save(path);
    GuiItemActions::context_to_reference(*menu);
    EXPECT_EQ(save_title, "Export Context As Project...");
    const std::vector<SdkHelpers::Call> calls = SdkHelpers::get_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "export_context_as_reference");
    EXPECT_EQ(calls[0].item, last);
    EXPECT_EQ(calls[0].text, path.c_str());
    // The application must be enabled again once the action has returned.
    EXPECT_TRUE(app().is_enabled());
}

TEST_F(GuiItemActionsTest, PredicatesFollowKindsStatesAndCapabilities)
{
    OfObject* group = object(*scene, "g", "Group");
    OfContext* inner = scene->add_context(CoreString("inner"), nullptr);
    OfObject* note = object(*scene, "n", "Note");
    OfObject* instance = scene->add_instance(*a, CoreString("inst"), 0, 0);
    // The disabled c separates the enable and disable predicates; a and inner, both enabled, must
    // give the opposite answers.
    c->set_disabled(true);
    // Each row lists items on both sides, so a predicate that gives one fixed answer fails.
    // Combining takes a group or a context but refuses the plain object a, while grouping accepts
    // all three and refuses the note. Localizing needs an instance, so its source a is refused.
    const struct {
        const char* name;
        bool (*predicate)(const OfItem&);
        std::vector<OfItem*> allowed, refused;
    } cases[] = {
        {"group", &GuiItemActions::is_item_action_group_allowed, {a, group, inner}, {note}},
        {"combine", &GuiItemActions::is_item_action_combine_allowed, {group, inner}, {a, note}},
        {"disable", &GuiItemActions::is_item_action_disable_allowed, {a, inner}, {c}},
        {"enable", &GuiItemActions::is_item_action_enable_allowed, {c}, {a, inner}},
        {"make instance", &GuiItemActions::is_item_action_make_instance_allowed, {a, note}, {inner}},
        {"localize", &GuiItemActions::is_item_action_localize_allowed, {instance}, {a, inner}},
    };
    for (const auto& c : cases) {
        for (OfItem* item : c.allowed) EXPECT_TRUE(c.predicate(*item)) << c.name << " " << item->get_name().get_data();
        for (OfItem* item : c.refused) EXPECT_FALSE(c.predicate(*item)) << c.name << " " << item->get_name().get_data();
    }
    // Locked only after the table, where a was still accepted for making instances. The same
    // object is now refused because its context can't take new content.
    scene->set_content_locked(true);
    EXPECT_FALSE(GuiItemActions::is_item_action_make_instance_allowed(*a));
    // Compares the two functions with each other while the scene is locked, so the interface and
    // the built-in commands can't drift apart on this case.
    EXPECT_EQ(GuiItemActions::is_context_writable(*scene), AppBuiltinCommands::is_context_writable(*scene));
}

}  // namespace
