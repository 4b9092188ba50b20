// Context rules (CAMs): rule checks, which CAM wins, what is never targeted,
// disabling and removing, changes passed to the targets, CAM sets saved and
// loaded, the serial entries, and edits deferred during an evaluation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "of_context_test_access.h"

namespace {

// One received event, kept as plain string copies so that it can be checked after the event data
// is gone.
struct CamEvent {
    std::string name;
    std::string rule;
};

// Listener for the CAM events of the factory. The event data is read as a Cam, whose rule is held
// in parts; they are joined with nothing between them, and the result is appended to the vector
// passed as user data.
void on_cam(EventObject&, const EventObject::EventInfo& info, void* user)
{
    const auto* cam = static_cast<const OfContext::Cam*>(info.get_data());
    CoreString rule;
    for (unsigned int i = 0; i < cam->rule.get_count(); ++i) rule += cam->rule[i];
    static_cast<std::vector<CamEvent>*>(user)->push_back({info.get_name().get_data(), rule.get_data()});
}

// The context shot lies inside scene and each holds one Node, so rules can be tried on their own
// level and from above. The x values differ, 1.0 for a and 2.0 for b: reading them back proves
// that no override is left, as the CAMs use other numbers.
class OfCamTest : public ::testing::Test {
protected:
    OfCamTest()
    {
        OfClassFactory& classes = factory().get_classes();
        classes.add("Generic", "", 0);  // the options objects
        classes.add("ProjectItem", "", 0);
        OfClass* node = classes.add("Node", "ProjectItem", 0);
        node->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        node->add_attribute("y", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        // A number with the enumeration hint, there to show that even a rule matching everything
        // passes over it.
        node->add_attribute("mode", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_ENUM, "");
        OfClass* set = classes.add("CAMSet", "ProjectItem", 0);
        // Saved sets are objects of this class and keep their content in this string.
        set->add_attribute("stored", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        scene = factory().get_root().add_context("scene", nullptr);
        shot = scene->add_context("shot", nullptr);
        a = scene->add_object("a", "Node", 0, 0);
        b = shot->add_object("b", "Node", 0, 0);
        a->get_attribute("x")->set_double(1.0);
        b->get_attribute("x")->set_double(2.0);
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    // A custom double attribute of the context, to carry a rule.
    OfAttr* cam_attr(OfContext& context, const char* name, const double& value)
    {
        // This only makes the attribute. It becomes a CAM once a test passes its name to
        // add_cam(), which is refused for a name the context does not have.
        OfAttr* attr = context.add_attribute(name, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                             OfAttr::VISUAL_HINT_DEFAULT, OfContext::get_cam_group_name());
        // Set before a rule exists, so targets read this value from the moment they are
        // overridden.
        attr->set_double(value);
        return attr;
    }
    OfAttr& ax() { return *a->get_attribute("x"); }
    OfAttr& bx() { return *b->get_attribute("x"); }
    OfTestApp app;
    OfContext* scene = nullptr;
    OfContext* shot = nullptr;
    OfObject* a = nullptr;
    OfObject* b = nullptr;
};

// A rule is a list of parts split at semicolons, and each part is checked by itself. In ./a.x;./b
// the first part passes and the second is the one named, as it has no attribute after a dot. Steps
// such as .. and . inside a path are refused too.
TEST_F(OfCamTest, RuleChecksNameTheFailingPart)
{
    const struct {
        const char* rule;
        bool exclusion;
        bool valid;
        const char* message;
    } cases[] = {
        {"./*.x", false, true, ""},
        {"./a.x;./b.*", false, true, ""},
        {"", false, false, "CAM rule cannot be empty"},
        {"", true, true, ""},
        {"a.x", false, false, "CAM rule part 'a.x'  has to be relative"},
        {"./", false, false, "CAM rule part './'  has to be relative"},
        {"./a.x;./b", false, false, "CAM rule part './b'  has to define attribute filtering"},
        {"./a.", false, false, "CAM rule part './a.'  has to define attribute filtering"},
        {"./a/../b.x", false, false, "CAM rule part './a/../b.x'  is not valid"},
        {"./a/./b.x", true, false, "CAM exclusion rule part './a/./b.x'  is not valid"},
    };
    for (const auto& c : cases) {
        // Starts with a leftover text, so the valid cases also prove that the check empties the
        // message on success.
        CoreString message("stale");
        // Both checks share their conditions in this table except for the empty rule, which is an
        // error for a CAM but simply means no exclusion for the other.
        const bool valid = c.exclusion ? OfContext::check_cam_exclusion_rule(c.rule, message)
                                       : OfContext::check_cam_rule(c.rule, message);
        EXPECT_EQ(valid, c.valid) << c.rule;
        EXPECT_EQ(message, c.message) << c.rule;
    }
    CoreLogCapture log(2);
    // The attribute exists and the main rule is well formed, so the bad exclusion is the only
    // reason left for the refusal.
    cam_attr(*scene, "gain", 5.0);
    EXPECT_FALSE(scene->add_cam("gain", "./*.x", "nope", false));
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{"CAM exclusion rule part 'nope'  has to be relative : 'nope'\n"}));
    EXPECT_EQ(scene->get_cam_count(), 0u);
    EXPECT_FALSE(scene->add_cam("missing", "./*.x", false));
}

// Within one context the last added CAM wins. Here a.x goes from its own 1.0 to 10.0 and then
// 20.0, and each removal steps back the same way: 10.0, then 1.0.
TEST_F(OfCamTest, TheLaterCamWinsAndRemovingItHandsTheAttributeBack)
{
    OfAttr* first = cam_attr(*scene, "first", 10.0);
    OfAttr* second = cam_attr(*scene, "second", 20.0);
    std::vector<CamEvent> events;
    // Connected before the first add_cam(), as the count and the positions checked at the end
    // include the two targeting events.
    EventObject::connect(factory(), "EVT_ID_OF_CAM_TARGETED", &on_cam, &events);
    EventObject::connect(factory(), "EVT_ID_OF_CAM_REMOVED", &on_cam, &events);
    ASSERT_TRUE(scene->add_cam("first", "./*.x", false));
    ASSERT_TRUE(scene->add_cam("second", "./a.x", false));
    EXPECT_FALSE(scene->add_cam("second", "./a.x", false));  // already a CAM
    EXPECT_EQ(ax().get_override(), second);
    EXPECT_EQ(ax().get_double(), 20.0);
    EXPECT_EQ(scene->get_object("a")->get_attribute("y")->get_override(), nullptr);
    EXPECT_EQ(bx().get_override(), first);  // in a sub-context
    // Index 1 is the second CAM. The false argument removes the CAM but leaves its attribute in
    // the context.
    scene->remove_cam(1u, false);
    EXPECT_EQ(ax().get_override(), first);
    EXPECT_EQ(ax().get_double(), 10.0);
    EXPECT_EQ(scene->attribute_exists("second"), second);  // kept when not asked to remove
    // Removes by attribute this time, and true deletes that attribute as well, so the pointer must
    // not be followed after this line.
    scene->remove_cam(*first, true);
    EXPECT_EQ(ax().get_override(), nullptr);
    EXPECT_EQ(ax().get_double(), 1.0);
    EXPECT_EQ(scene->attribute_exists("first"), nullptr);
    // Two targeting events and two removal events. The refused second attempt to add the same CAM
    // raised none.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].name, "EVT_ID_OF_CAM_TARGETED");
    EXPECT_EQ(events[2].name, "EVT_ID_OF_CAM_REMOVED");
    // The removal event still carries the rule of the CAM being removed, which lets a listener
    // know what it applied to.
    EXPECT_EQ(events[2].rule, "./a.x");
}

// Depth decides before order: inner is added later and sits closer to b, yet outer wins because
// its context is higher. The values 4.0, 3.0 and 2.0 stand for outer, inner and no override.
TEST_F(OfCamTest, TheOuterContextWinsAndDisablingHandsOver)
{
    OfAttr* inner = cam_attr(*shot, "inner", 3.0);
    OfAttr* outer = cam_attr(*scene, "outer", 4.0);
    ASSERT_TRUE(scene->add_cam("outer", "./shot/*.x", false));
    ASSERT_TRUE(shot->add_cam("inner", "./*.x", false));
    EXPECT_EQ(bx().get_override(), outer);
    // Indices count within one context, so 0 is outer here and inner in the call on shot below.
    scene->disable_cam(0u, true);
    EXPECT_TRUE(scene->is_cam_disabled(0u));
    EXPECT_EQ(bx().get_override(), inner);
    shot->disable_cam(0u, true);
    EXPECT_EQ(bx().get_override(), nullptr);
    EXPECT_EQ(bx().get_double(), 2.0);
    scene->disable_cam(7u, false);  // out of range: ignored
    scene->disable_cam(0u, false);
    EXPECT_EQ(bx().get_override(), outer);
    // A CAM value change reaches the attributes it overrides.
    outer->set_double(6.0);
    EXPECT_EQ(bx().get_double(), 6.0);
    // Untargeting drops the overrides but keeps the CAM in the list, which is why it can be given
    // a new rule by index right after.
    scene->untarget_cam(0u);
    EXPECT_EQ(bx().get_override(), nullptr);
    EXPECT_EQ(scene->get_cam_count(), 1u);
    // The new rule names only y, so outer moves to that attribute and x stays free.
    scene->retarget_cam(0u, "./shot/b.y");
    EXPECT_EQ(b->get_attribute("y")->get_override(), outer);
    EXPECT_EQ(bx().get_override(), nullptr);  // losing a CAM does not re-apply others
}

TEST_F(OfCamTest, WhatIsNeverTargeted)
{
    OfAttr* gain = cam_attr(*scene, "gain", 5.0);
    OfAttr* own = cam_attr(*scene, "own", 1.0);
    OfObject* in_default = factory().get_default().add_object("d", "Node", 0, 0);
    OfObject* set = scene->add_object("set", "CAMSet", 0, 0);
    ASSERT_TRUE(scene->add_cam("gain", "./*.*", false));
    EXPECT_EQ(ax().get_override(), gain);
    EXPECT_EQ(a->get_attribute("mode")->get_override(), nullptr);  // enumerations are not managed
    EXPECT_EQ(own->get_override(), nullptr);  // the context's own attributes answer to its parent
    EXPECT_EQ(set->get_attribute("stored")->get_override(), nullptr);
    // The root's rules govern the default context's objects, yet never target them.
    cam_attr(factory().get_root(), "top", 9.0);
    // The rule is accepted although it ends up with no target: a true result says that the CAM was
    // added, not that something is overridden.
    ASSERT_TRUE(factory().get_root().add_cam("top", "./default/*.x", false));
    EXPECT_EQ(in_default->get_attribute("x")->get_override(), nullptr);
}

// Follows one builtin CAM through a write to its target, an object added later and its removal.
TEST_F(OfCamTest, NewAndLocalizedAttributesAreTargetedAndRemovingAllClearsThem)
{
    OfAttr* gain = cam_attr(*scene, "gain", 5.0);
    ASSERT_TRUE(scene->add_cam("gain", "./*.y", true));
    EXPECT_TRUE(scene->is_cam_builtin(0u));
    OfAttr& ay = *a->get_attribute("y");
    EXPECT_EQ(ay.get_override(), gain);
    // Writing localizes, which drops the override and lets the CAMs apply again.
    ay.set_double(0.5);
    EXPECT_EQ(ay.get_override(), gain);
    EXPECT_EQ(ay.get_double(), 5.0);
    OfObject* late = scene->add_object("late", "Node", 0, 0);
    // Applying the rules by hand to an object that is already in the context must end with the
    // same CAM in place.
    OfContext::_apply_cams(late);
    EXPECT_EQ(late->get_attribute("y")->get_override(), gain);
    // Being builtin does not protect a CAM from this call; the refusal for builtin CAMs is seen
    // with the removing command. The true argument takes the attribute away too.
    scene->remove_all_cams(true);
    EXPECT_EQ(scene->get_cam_count(), 0u);
    EXPECT_FALSE(OfContextTestAccess::any_cams_held());  // none held anywhere: nothing looks for them
    EXPECT_EQ(ay.get_override(), nullptr);
    EXPECT_EQ(ay.get_double(), 0.5);
    EXPECT_EQ(scene->attribute_exists("gain"), nullptr);
}

TEST_F(OfCamTest, EntriesReadBackAndMalformedOnesAreSkipped)
{
    cam_attr(*scene, "gain", 5.0);
    ASSERT_TRUE(scene->add_cam("gain", "./*.x", "./b.x", false));
    scene->disable_cam(0u, true);
    // The caller owns the returned entry, hence the unique pointer.
    std::unique_ptr<ParserEntry> entry(scene->serialize_cam(0u));
    ASSERT_TRUE(entry);
    const ParserEntry* attribute = nullptr;
    CoreString rule, exclusion;
    // Both flags start as the opposite of what is expected, so the checks below can pass only if
    // the call wrote them.
    bool disabled = false, builtin = true;
    ASSERT_TRUE(OfContext::deserialize_cam(*entry, attribute, rule, exclusion, disabled, builtin));
    EXPECT_EQ(rule, "./*.x");
    EXPECT_EQ(exclusion, "./b.x");
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(builtin);
    ASSERT_NE(attribute, nullptr);

    // Read into another context: a disabled CAM is created but targets nothing.
    OfAttr* read = shot->deserialize_cam(*entry);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->get_group_name(), "CAM");
    EXPECT_EQ(shot->get_cam_count(), 1u);
    EXPECT_EQ(bx().get_override(), nullptr);
    EXPECT_EQ(shot->deserialize_cam(*entry), nullptr);  // the attribute exists already

    // An entry built by hand with a state and an attribute but no rule. Reading must fail, because
    // a CAM cannot exist without a rule.
    ParserEntry no_rule(CoreString("CAM"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ParserGroup* group = no_rule.add_group(nullptr);
    group->add_entry("cam_disabled")->add_bool(true);
    group->add_entry("gain")->add_double(1.0);
    EXPECT_FALSE(OfContext::deserialize_cam(no_rule, attribute, rule, exclusion, disabled, builtin));
    EXPECT_EQ(scene->deserialize_cam(no_rule), nullptr);
}

TEST_F(OfCamTest, CamSetsAreSavedAndLoadedOntoAnotherContext)
{
    OfObject* set = scene->create_empty_CAM_set();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->get_name(), "cam_set");
    EXPECT_FALSE(scene->create_CAM_set(*set));  // no CAM: nothing stored
    EXPECT_EQ(set->get_attribute("stored")->get_string(), "");
    OfContext* other = factory().get_root().add_context("other", nullptr);
    OfObject* c = other->add_object("c", "Node", 0, 0);
    // Nothing was stored in the set, so there is nothing to load and the result is false.
    EXPECT_FALSE(other->load_CAM_set(*set));

    cam_attr(*scene, "gain", 5.0);
    ASSERT_TRUE(scene->add_cam("gain", "./*.x", false));
    EXPECT_FALSE(scene->create_CAM_set(*a));  // not a CAM set
    ASSERT_TRUE(scene->create_CAM_set(*set));
    EXPECT_NE(set->get_attribute("stored")->get_string(), "");

    // Loading recreates the attribute with its value and rule in the other context and applies it
    // at once: c.x reads 5.0 from the new attribute, not from the one in scene.
    ASSERT_TRUE(other->load_CAM_set(*set));
    ASSERT_EQ(other->get_cam_count(), 1u);
    EXPECT_EQ(other->get_cam_rule(0u), "./*.x");
    OfAttr* loaded = other->get_cam_attr(0u);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_name(), "gain");
    EXPECT_EQ(loaded->get_double(), 5.0);  // the value the set stored
    EXPECT_EQ(c->get_attribute("x")->get_override(), loaded);
    EXPECT_EQ(c->get_attribute("x")->get_double(), 5.0);
    // Loading the same set again adds nothing: its attributes exist.
    EXPECT_FALSE(other->load_CAM_set(*set));
    EXPECT_EQ(other->get_cam_count(), 1u);
}

// While an evaluation runs, edits of a protected context are put off: each stops the evaluation,
// changes nothing yet and, for add_cam(), returns false. They are carried out once the end of the
// evaluation is announced.
TEST_F(OfCamTest, EditsDuringAnEvaluationReplayInOrder)
{
    cam_attr(*scene, "gain", 5.0);
    cam_attr(*scene, "other", 7.0);
    scene->protect(true);
    app.set_evaluating(true);
    const unsigned int stops = app.get_stop_evaluation_count();
    EXPECT_FALSE(scene->add_cam("gain", "./*.x", false));
    app.set_evaluating(true);  // stopping it ends it
    EXPECT_FALSE(scene->add_cam("other", "./*.x", false));
    app.set_evaluating(true);
    // No CAM exists at this point, so index 0 makes sense only if this edit is replayed after the
    // first add_cam(); it then marks gain.
    scene->set_cam_builtin(0u, true);
    EXPECT_EQ(scene->get_cam_count(), 0u);
    EXPECT_EQ(app.get_stop_evaluation_count(), stops + 3);
    // Cleared before the end is announced, so the replayed edits find no evaluation running.
    app.set_evaluating(false);
    app.raise_evaluation_ended();
    ASSERT_EQ(scene->get_cam_count(), 2u);
    EXPECT_TRUE(scene->is_cam_builtin(0u));
    // Both rules match a.x, and other wins only if it was added last, which shows that the replay
    // kept the order of the calls.
    EXPECT_EQ(ax().get_override(), scene->attribute_exists("other"));
    // Undoes the protect(true) from the start of the test.
    scene->protect(false);
}

// Rules match by name and place, so a rename or a move must both drop overrides that no longer fit
// and pick up those that now do.
TEST_F(OfCamTest, RenamedAndMovedObjectsTakeTheRulesOfTheirNewNameAndPlace)
{
    OfAttr* named = cam_attr(*scene, "named", 7.0);
    OfAttr* inner = cam_attr(*shot, "inner", 8.0);
    ASSERT_TRUE(scene->add_cam("named", "./hero.x", false));
    ASSERT_TRUE(shot->add_cam("inner", "./*.y", false));
    EXPECT_EQ(ax().get_override(), nullptr);

    ASSERT_TRUE(a->rename("hero"));
    EXPECT_EQ(ax().get_override(), named);
    EXPECT_EQ(ax().get_double(), 7.0);
    // The new name matches no rule, so the override goes and a.x reads its own 1.0 again.
    ASSERT_TRUE(a->rename("zero"));
    EXPECT_EQ(ax().get_override(), nullptr);
    EXPECT_EQ(ax().get_double(), 1.0);

    // Into the shot: its rule applies; back out: it no longer does.
    OfAttr& ay = *a->get_attribute("y");
    a->set_context(*shot);
    EXPECT_EQ(ay.get_override(), inner);
    a->set_context(*scene);
    EXPECT_EQ(ay.get_override(), nullptr);

    // An embedded object renamed under a rule that names it.
    OfAttr* deep = cam_attr(*scene, "deep", 9.0);
    // An embedded object is addressed through its owner with dots, the last piece being the
    // attribute. The owner is called zero since the second rename, so ./zero.part.x waits for an
    // embedded object named part.
    ASSERT_TRUE(scene->add_cam("deep", "./zero.part.x", false));
    OfObject* part = a->add_embedded_object("piece", "Node", nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->get_attribute("x")->get_override(), nullptr);
    ASSERT_TRUE(part->rename("part"));
    EXPECT_EQ(part->get_attribute("x")->get_override(), deep);
}

// The rules exist before the objects do, and nothing applies them by hand: add_object() alone has
// to match a new object against its own context and those above it.
TEST_F(OfCamTest, ObjectsAddedLaterTakeTheRulesOfTheirContextAndThoseAbove)
{
    OfAttr* outer = cam_attr(*scene, "outer", 7.0);
    OfAttr* inner = cam_attr(*shot, "inner", 8.0);
    ASSERT_TRUE(scene->add_cam("outer", "./*.x", false));
    ASSERT_TRUE(shot->add_cam("inner", "./*.y", false));
    // A sibling of scene, outside the reach of both rules, so objects added there must stay free.
    OfContext* free = factory().get_root().add_context("free", nullptr);
    // The expected override of x and y per context. An object in shot gets outer from above and
    // inner from its own context, while one in scene is not touched by the rule of the context
    // below it.
    const struct {
        OfContext* context;
        const OfAttr* x;
        const OfAttr* y;
    } cases[] = {{scene, outer, nullptr}, {shot, outer, inner}, {free, nullptr, nullptr}};
    for (const auto& c : cases) {
        OfObject* late = c.context->add_object("late", "Node", 0, 0);
        ASSERT_TRUE(late);
        EXPECT_EQ(late->get_attribute("x")->get_override(), c.x) << c.context->get_full_name().get_data();
        EXPECT_EQ(late->get_attribute("y")->get_override(), c.y) << c.context->get_full_name().get_data();
    }
    EXPECT_EQ(shot->object_exists("late")->get_attribute("x")->get_double(), 7.0);
}

} // namespace
