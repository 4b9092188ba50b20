// The CAM commands: declared only with experimental features, creating,
// removing, editing, retargeting and disabling CAM attributes, saving and
// loading CAM sets, each with its messages and its undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_action.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"

namespace {

// Test application whose experimental features can be switched while it lives. The flag starts as
// true, so the fixture's constructor declares its commands with the features on. A test that wants
// them off must clear the flag before the call that reads it, be it declare_of_commands() or
// add_context().
class ExperimentalApp : public OfTestApp {
public:
    bool is_experimental_features_enabled() const override { return experimental; }
    bool experimental = true;
};

// Copies a braced list into the vector type the commands take, item by item, so order and
// duplicates are kept and an empty list gives an empty vector.
CoreVector<CoreString> paths(std::initializer_list<CoreString> items)
{
    CoreVector<CoreString> out;
    for (const CoreString& item : items) out.add(item);
    return out;
}

class OfCamCommandsTest : public ::testing::Test {
protected:
    OfCamCommandsTest()
    {
        OfClassFactory& classes = app.get_factory().get_classes();
        classes.add("Generic", "", 0);
        // ProjectItem comes before Node and CAMSet, which both name it as their parent.
        classes.add("ProjectItem", "", 0);
        OfClass* node = classes.add("Node", "ProjectItem", 0);
        node->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        // The class that saved sets are instances of. The saving and loading test needs it, and
        // cam_set_count() finds sets by this name.
        OfClass* set = classes.add("CAMSet", "ProjectItem", 0);
        set->add_attribute("stored", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        OfContext& root = app.get_factory().get_root();
        one = root.add_context("one", nullptr);
        two = root.add_context("two", nullptr);
        one->add_object("a", "Node", 0, 0);
        two->add_object("b", "Node", 0, 0);
        app.declare_of_commands();
    }
    OfCommandManager& manager() { return app.get_command_manager(); }
    // Creates a double CAM attribute in the contexts; returns the created paths.
    CoreVector<CoreString> create(const CoreVector<CoreString>& contexts, const char* name, const char* rule,
                                  const char* exclusion = "")
    {
        // Starts empty on each call, so the count a test reads is the number of CAMs made by that
        // call alone; a context that was skipped adds no path.
        CoreVector<CoreString> created;
        app.add_cam_attribute(created, contexts, name, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                              OfAttr::VISUAL_HINT_DEFAULT, "CAM", rule, exclusion, nullptr);
        return created;
    }
    std::vector<std::string> cam_names(const OfContext& context) const
    {
        std::vector<std::string> out;
        for (unsigned int i = 0; i < context.get_cam_count(); ++i) {
            const OfAttr* attr = context.get_cam_attr(i);
            out.push_back(std::string(attr->get_name().get_data()) + " " + context.get_cam_rule(i).get_data() + " " +
                          context.get_cam_exclusion_rule(i).get_data() + (context.is_cam_disabled(i) ? " off" : ""));
        }
        return out;
    }
    // Counts the objects of class CAMSet that the context lists, with no flag filter. Undo and
    // redo of a save are checked through this number.
    unsigned int cam_set_count(const OfContext& context) const
    {
        CoreArray<OfObject*> sets;
        context.get_objects("CAMSet", sets, OfItem::empty_flags_mask);
        return sets.get_count();
    }
    ExperimentalApp app;
    OfContext* one = nullptr;
    OfContext* two = nullptr;
};

// With the flag cleared before declaration, the creating command has no caller and the application
// method that relies on it must do nothing at all.
TEST(OfCamCommandsDeclaration, NothingIsDeclaredWithoutExperimentalFeatures)
{
    ExperimentalApp app;
    app.experimental = false;
    app.declare_of_commands();
    EXPECT_EQ(app.get_command_manager().get_caller("CreateCAMAttribute"), nullptr);
    // A marker already in the output vector shows both possible side effects: clearing it would
    // lose the marker, and appending a path would raise the count above one.
    CoreVector<CoreString> created = paths({"untouched"});
    app.add_cam_attribute(created, paths({"project://default"}), "gain", OfAttr::TYPE_DOUBLE,
                          OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "CAM", "./*.x", nullptr);
    ASSERT_EQ(created.get_count(), 1u);
    EXPECT_EQ(created[0], "untouched");
}

// The fixture made its contexts with the features on, so each listed name must exist on them as an
// action attribute in the CAM group, holding exactly one action with the same name and the
// expected callback.
TEST_F(OfCamCommandsTest, ContextOptionsCarryTheCamSetActionsWithExperimentalFeatures)
{
    const struct {
        const char* name;
        OfAction::Callback callback;
    } actions[] = {{"create_CAM_set", &OfContext::save_cam_set_cb},
                   {"load_CAM_set", &OfContext::load_cam_set_cb},
                   {"import_CAM_set", &OfContext::import_cam_set_cb},
                   {"remove_all_cams", &OfContext::clear_cam_cb}};
    for (const auto& action : actions) {
        const OfAttr* attr = one->attribute_exists(action.name);
        ASSERT_NE(attr, nullptr) << action.name;
        EXPECT_EQ(attr->get_type(), OfAttr::TYPE_ACTION);
        EXPECT_EQ(attr->get_group_name(), OfContext::get_cam_group_name());
        ASSERT_EQ(attr->get_actions().get_count(), 1u) << action.name;
        EXPECT_EQ(attr->get_actions()[0]->get_name(), action.name);
        EXPECT_EQ(attr->get_actions()[0]->get_callback(), action.callback) << action.name;
    }
    // The clearing action removes the context's CAMs and their attributes.
    ASSERT_EQ(create(paths({"project://one"}), "gain", "./*.x").get_count(), 1u);
    const OfAction& clear = *one->attribute_exists("remove_all_cams")->get_actions()[0];
    // Calls the callback directly, with the options object of the context as its only link to it,
    // so the callback has to find context one from there. It returns 1 when it has cleared the
    // CAMs.
    EXPECT_EQ(clear.get_callback()(clear, *one->get_options(), nullptr), 1);
    EXPECT_EQ(one->get_cam_count(), 0u);
    EXPECT_EQ(one->attribute_exists("gain"), nullptr);
    // Without experimental features a new context has none of them.
    app.experimental = false;
    // The flag counts at the moment a context is added: this one is created after it was cleared,
    // unlike the fixture's own two.
    OfContext* plain = app.get_factory().get_root().add_context("plain", nullptr);
    for (const auto& action : actions) EXPECT_EQ(plain->attribute_exists(action.name), nullptr) << action.name;
}

// One call over two contexts may succeed in part: a taken name costs only the context that has it.
// A malformed rule, by contrast, fails the command, which must leave neither an attribute nor a
// history entry.
TEST_F(OfCamCommandsTest, CreationSkipsTakenNamesAndUndoesExactly)
{
    // A plain attribute, not a CAM, is enough to take the name in the second context.
    two->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    CoreLogCapture log(2);
    const CoreVector<CoreString> created = create(paths({"project://one", "project://two"}), "gain", "./*.x");
    ASSERT_EQ(created.get_count(), 1u);
    EXPECT_EQ(created[0], "project://one.gain");
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{"Attribute 'gain' already exists in context 'project://two'\n"}));
    EXPECT_EQ(cam_names(*one), (std::vector<std::string>{"gain ./*.x "}));
    manager().undo();
    EXPECT_EQ(one->get_cam_count(), 0u);
    // Undo has to take back the attribute as well as the CAM, since creation made both; a leftover
    // attribute would block the name for the redo below.
    EXPECT_EQ(one->attribute_exists("gain"), nullptr);
    manager().redo();
    EXPECT_EQ(cam_names(*one), (std::vector<std::string>{"gain ./*.x "}));

    log.clear();
    // Read after the undo and redo above, so that only the failed creation can change the count.
    const unsigned int history = manager().get_history().get_count();
    EXPECT_EQ(create(paths({"project://one"}), "bad", "a.x").get_count(), 0u);
    // The text is the message of the rule check, double space included, followed by the whole rule
    // after the colon. Here the rule has a single part, so both quote a.x.
    EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{"CAM rule part 'a.x'  has to be relative : 'a.x'\n"}));
    EXPECT_EQ(one->attribute_exists("bad"), nullptr);
    EXPECT_EQ(manager().get_history().get_count(), history);  // a failed command is not kept
}

// The three CAMs get the indices 0, 1 and 2 in order of creation. They differ in exclusion and
// state, so an undo that loses either one shows up in the strings.
TEST_F(OfCamCommandsTest, RemovalsKeepBuiltinsAndUndoPutsCamsBackInPlace)
{
    create(paths({"project://one"}), "p", "./*.x");
    create(paths({"project://one"}), "q", "./a.x", "./b.x");
    create(paths({"project://one"}), "r", "./*.x");
    // Disables r directly on the context instead of through the application's command. Its state
    // must survive the removal of its neighbours, and later its own removal and undo.
    one->disable_cam(2u, true);
    // The position of the attribute within the context, noted before the removal. Undo must put q
    // back in this slot; appending it at the end would give another index.
    const unsigned int q_index = one->find_attribute_index(*one->attribute_exists("q"));
    app.remove_cam_attribute(paths({"project://one.p", "project://one.q"}), nullptr);
    EXPECT_EQ(cam_names(*one), (std::vector<std::string>{"r ./*.x  off"}));
    manager().undo();
    ASSERT_NE(one->attribute_exists("q"), nullptr);
    EXPECT_EQ(one->find_attribute_index(*one->attribute_exists("q")), q_index);
    EXPECT_EQ(cam_names(*one).size(), 3u);

    // All at once, last first; undo brings back rules, exclusions and states.
    std::vector<std::string> before = cam_names(*one);
    app.remove_all_cam_attributes(paths({"project://one"}), nullptr);
    EXPECT_EQ(one->get_cam_count(), 0u);
    manager().undo();
    std::vector<std::string> after = cam_names(*one);
    // Both lists are sorted because this check is about names, rules, exclusions and states. The
    // order of the CAMs after the undo is left open.
    std::sort(after.begin(), after.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before);

    one->set_cam_builtin(0u, true);
    CoreLogCapture log(2);
    // The name is read from index 0 instead of being assumed, as the undo above may have changed
    // which CAM comes first.
    const CoreString name = one->get_cam_attr(0u)->get_name();
    const unsigned int history = manager().get_history().get_count();
    app.remove_cam_attribute(paths({"project://one." + name}), nullptr);
    // Refusing a builtin CAM adds no history entry, so a following undo would not meet an empty
    // step.
    EXPECT_EQ(manager().get_history().get_count(), history);
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{"CAM '" + name +
                                                         "' of context 'project://one' is builtin and is then not "
                                                         "removeable.\n"}));
    log.clear();
    app.remove_cam_attribute(CoreVector<CoreString>(), nullptr);  // calls nothing
    EXPECT_EQ(log.get_count(), 0u);
}

// This form of the edit takes no exclusion rule, so the old one, ./b.x, has to be carried over to
// the renamed CAM.
TEST_F(OfCamCommandsTest, EditsKeepExclusionsAndRefuseTakenNames)
{
    create(paths({"project://one"}), "gain", "./*.x", "./b.x");
    create(paths({"project://one"}), "other", "./*.x");
    CoreVector<CoreString> created;
    app.edit_cam_attribute(created, paths({"project://one.gain"}), "boost", OfAttr::CONTAINER_SINGLE,
                           OfAttr::TYPE_DOUBLE, OfAttr::VISUAL_HINT_DEFAULT, "CAM", "./a.x", nullptr);
    ASSERT_EQ(created.get_count(), 1u);
    EXPECT_EQ(created[0], "project://one.boost");
    EXPECT_EQ(one->attribute_exists("gain"), nullptr);
    // The edited CAM now comes after other, although it was created first. Since a later CAM wins
    // within a context, an edit can change which CAM overrides an attribute both rules match.
    EXPECT_EQ(cam_names(*one), (std::vector<std::string>{"other ./*.x ", "boost ./a.x ./b.x"}));
    manager().undo();
    EXPECT_EQ(one->attribute_exists("boost"), nullptr);
    EXPECT_NE(one->attribute_exists("gain"), nullptr);

    CoreLogCapture log(1);
    created.remove_all();
    app.edit_cam_attribute(created, paths({"project://one.gain"}), "other", OfAttr::CONTAINER_SINGLE,
                           OfAttr::TYPE_DOUBLE, OfAttr::VISUAL_HINT_DEFAULT, "CAM", "./a.x", nullptr);
    EXPECT_TRUE(created.is_empty());
    EXPECT_EQ(log.get_texts(1),
              (std::vector<CoreString>{"Failed to edit Attribute 'project://one.gain' name into 'other'\n"}));
}

// A non-empty exclusion replaces that of each edited CAM, while an empty one means keep: each CAM
// then retains its own. The two start with different exclusions, so a value carried from one CAM
// to the next would be noticed.
TEST_F(OfCamCommandsTest, AGivenExclusionRuleAppliesToEveryEditedCam)
{
    // The exclusion passed to the edit, and what cam_names() must then give for each context.
    struct Case {
        const char* exclusion;
        std::vector<std::string> one_after, two_after;
    };
    const Case cases[] = {
        {"./z.z", {"boost ./a.x ./z.z"}, {"boost ./a.x ./z.z"}},
        {"", {"boost ./a.x ./x.y"}, {"boost ./a.x ./c.d"}},
    };
    for (const Case& c : cases) {
        create(paths({"project://one"}), "gain", "./*.x", "./x.y");
        create(paths({"project://two"}), "g2", "./*.x", "./c.d");
        CoreVector<CoreString> created;
        // Both CAMs take the same new name, which is possible because they live in different
        // contexts.
        app.edit_cam_attribute(created, paths({"project://one.gain", "project://two.g2"}), "boost",
                               OfAttr::CONTAINER_SINGLE, OfAttr::TYPE_DOUBLE, OfAttr::VISUAL_HINT_DEFAULT, "CAM", "./a.x",
                               c.exclusion, nullptr);
        EXPECT_EQ(created.get_count(), 2u) << c.exclusion;
        EXPECT_EQ(cam_names(*one), c.one_after) << c.exclusion;
        EXPECT_EQ(cam_names(*two), c.two_after) << c.exclusion;
        // Undone and done again, the edit gives the same rules.
        manager().undo();
        EXPECT_EQ(cam_names(*one), std::vector<std::string>{"gain ./*.x ./x.y"}) << c.exclusion;
        EXPECT_EQ(cam_names(*two), std::vector<std::string>{"g2 ./*.x ./c.d"}) << c.exclusion;
        // Redo must work out the exclusions per CAM again. In the second case that is ./x.y for
        // one and ./c.d for two, not a single value for both.
        manager().redo();
        EXPECT_EQ(cam_names(*one), c.one_after) << c.exclusion;
        EXPECT_EQ(cam_names(*two), c.two_after) << c.exclusion;
        // Each case starts from contexts without CAMs. If boost stayed behind, the edit of the
        // next case would run into a taken name.
        app.remove_all_cam_attributes(paths({"project://one", "project://two"}), nullptr);
        ASSERT_EQ(one->get_cam_count() + two->get_cam_count(), 0u);
    }
}

TEST_F(OfCamCommandsTest, RuleEditsAndDisablingUndo)
{
    create(paths({"project://one"}), "gain", "./*.x", "./b.x");
    // Without an exclusion argument only the rule changes and ./b.x stays; the longer call further
    // down replaces both.
    app.edit_cam_rule(paths({"project://one.gain"}), "./a.x", nullptr);
    EXPECT_EQ(cam_names(*one), (std::vector<std::string>{"gain ./a.x ./b.x"}));
    manager().undo();
    EXPECT_EQ(cam_names(*one), (std::vector<std::string>{"gain ./*.x ./b.x"}));
    app.edit_cam_rule(paths({"project://one.gain"}), "./a.x", "./c.x", nullptr);
    EXPECT_EQ(cam_names(*one), (std::vector<std::string>{"gain ./a.x ./c.x"}));
    CoreLogCapture log(1);
    app.edit_cam_rule(paths({"project://one.none"}), "./a.x", nullptr);
    EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{"Failed to retrieve attribute 'project://one.none'\n"}));

    const unsigned int history = manager().get_history().get_count();
    // Asking for the state a CAM already has is no change, so it must not add an undo step that
    // does nothing.
    app.disable_cam(paths({"project://one.gain"}), false, nullptr);  // already enabled
    EXPECT_EQ(manager().get_history().get_count(), history);
    app.disable_cam(paths({"project://one.gain"}), true, nullptr);
    EXPECT_TRUE(one->is_cam_disabled(0u));
    manager().undo();
    EXPECT_FALSE(one->is_cam_disabled(0u));
}

// Each context that is found gives one set, and all sets go into the target, here context one. The
// unknown path in the middle is reported and skipped without stopping the path after it.
TEST_F(OfCamCommandsTest, CamSetsSavedIntoATargetAndLoadedWithUndo)
{
    create(paths({"project://one"}), "gain", "./*.x");
    create(paths({"project://two"}), "lift", "./*.x");
    CoreLogCapture log(2);
    app.save_cam_set(paths({"project://one", "project://gone", "project://two"}), "project://one", nullptr);
    EXPECT_EQ(log.get_all_text(), "Failed to retrieve specified context : 'project://gone'\n");
    EXPECT_EQ(cam_set_count(*one), 2u);
    manager().undo();
    // A single undo removes both sets, so the whole save is one step in the history.
    EXPECT_EQ(cam_set_count(*one), 0u);
    manager().redo();
    EXPECT_EQ(cam_set_count(*one), 2u);

    log.clear();
    // The path leads to an existing object, but it is a Node, so the load is refused because of
    // its class and not because nothing was found.
    app.load_cam_set(paths({"project://two"}), "project://one/a", nullptr);
    EXPECT_EQ(log.get_texts(1),
              (std::vector<CoreString>{"Specify 'project://one/a' is not a CAM Set to be loaded.\n"}));
    CoreArray<OfObject*> sets;
    // The sets are fetched only now, after the undo and redo above, so the pointers are those of
    // the objects present.
    one->get_objects("CAMSet", sets, OfItem::empty_flags_mask);
    ASSERT_FALSE(sets.is_empty());
    const std::vector<std::string> before = cam_names(*two);
    // The first set has to be the one saved from context one: only its gain is new here, whereas
    // lift already exists in two and could not raise the count to 2.
    app.load_cam_set(paths({"project://two"}), sets[0]->get_full_name(), nullptr);
    EXPECT_EQ(cam_names(*two).size(), 2u);  // "gain" joins "lift"
    manager().undo();
    EXPECT_EQ(cam_names(*two), before);
    EXPECT_EQ(two->attribute_exists("gain"), nullptr);
}

} // namespace
