// Switching a context's engine, the full-name set of a context, the default
// icon of contexts and the revert test of attribute events.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_group.h"

#include "of_context_test_access.h"

namespace {

// The type and the flag are varied separately: the revert bit on TYPE_OVERRIDEN or TYPE_ADD_VALUE
// gives false, and TYPE_SET_VALUE without the bit gives false. The second row shows that another
// bit beside the revert bit does not hide it, so the flags must be tested by mask and not by
// equality.
TEST(OfAttrEvents, OnlyASetValueWithTheRevertBitIsARevert)
{
    struct Case {
        int32_t type;
        uint8_t flags;
        bool revert;
    };
    const Case cases[] = {
        {OfAttrEvent::TYPE_SET_VALUE, OfAttrEvent::EVENT_FLAG_REVERT, true},
        {OfAttrEvent::TYPE_SET_VALUE, OfAttrEvent::EVENT_FLAG_REVERT | OfAttrEvent::EVENT_FLAG_LIVE, true},
        {OfAttrEvent::TYPE_SET_VALUE, OfAttrEvent::EVENT_FLAG_LIVE | OfAttrEvent::EVENT_FLAG_VALUE_STATE, false},
        {OfAttrEvent::TYPE_SET_VALUE, 0, false},
        {OfAttrEvent::TYPE_OVERRIDEN, OfAttrEvent::EVENT_FLAG_REVERT, false},
        {OfAttrEvent::TYPE_ADD_VALUE, OfAttrEvent::EVENT_FLAG_REVERT, false},
    };
    for (const Case& c : cases) {
        OfAttrEvent event(c.type);
        event.m_flags = c.flags;
        // The cast makes a failure print the flags as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(OfAttr::is_revert_event_info(event), c.revert) << c.type << " " << int(c.flags);
    }
}

// A scene holding a child context and a Node object whose x is 1.0. That 1.0 is the value to look
// for when no rule overrides the attribute, as the rules in these tests set 5.0.
class OfEngineSwitchTest : public ::testing::Test {
protected:
    OfEngineSwitchTest()
    {
        OfClassFactory& classes = factory().get_classes();
        classes.add("Generic", "", 0);
        classes.add("ProjectItem", "", 0);
        OfClass* node = classes.add("Node", "ProjectItem", 0);
        node->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        scene = factory().get_root().add_context("scene", nullptr);
        shot = scene->add_context("shot", nullptr);
        a = scene->add_object("a", "Node", 0, 0);
        a->get_attribute("x")->set_double(1.0);
    }
    // The icon is set through a static call and not on the application, so it is put back to null
    // here. Otherwise a later test could meet a pointer to the local array of the icon test.
    ~OfEngineSwitchTest() override { OfContextEngine::set_icon("Context", nullptr); }
    OfObjectFactory& factory() { return app.get_factory(); }
    // Adds a gain attribute and a rule that makes it override x on the objects directly in the
    // scene. The ASSERT_TRUE inside leaves this helper alone; the calling test runs on after a
    // failure.
    void add_gain_cam(const double& value)
    {
        OfAttr* gain = scene->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                            OfAttr::VISUAL_HINT_DEFAULT, OfContext::get_cam_group_name());
        gain->set_double(value);
        ASSERT_TRUE(scene->add_cam("gain", "./*.x", false));
    }
    OfAttr& ax() { return *a->get_attribute("x"); }
    OfTestApp app;
    OfContext* scene = nullptr;
    OfContext* shot = nullptr;
    OfObject* a = nullptr;
};

TEST_F(OfEngineSwitchTest, TheFullNameSetHoldsTheFullNameOnce)
{
    const std::vector<const OfContext*> contexts = {&factory().get_root(), &factory().get_default(), scene, shot};
    for (const OfContext* context : contexts) {
        const CoreVector<CoreString> names = OfContextTestAccess::full_names(*context);
        ASSERT_EQ(names.get_count(), 1u) << context->get_full_name().get_data();
        EXPECT_EQ(names[0], context->get_full_name());
    }
    // A parent walked already is not walked again.
    CoreSet<OfContext*> visited;
    // With the scene marked as visited, shot yields 0 names, yet the scene itself still yields its
    // own. The set therefore stops the walk up to a parent and not the context the walk starts
    // from.
    visited.add(scene);
    EXPECT_EQ(OfContextTestAccess::full_names(*shot, visited).get_count(), 0u);
    EXPECT_EQ(OfContextTestAccess::full_names(*scene, visited).get_count(), 1u);
}

TEST_F(OfEngineSwitchTest, ContextsFallBackToTheProjectEngineIcon)
{
    // Just the address of an element is used, as a recognisable non-null icon pointer. It points
    // at no real icon, so nothing in this test may draw or read it.
    const int marks[2] = {0, 0};
    const GuiIcon* project_icon = reinterpret_cast<const GuiIcon*>(&marks[0]);
    EXPECT_EQ(OfContext::get_default_icon(), nullptr);
    EXPECT_EQ(scene->get_item_icon(), nullptr);
    OfContextEngine::set_icon("Context", project_icon);
    EXPECT_EQ(OfContext::get_default_icon(), project_icon);
    EXPECT_EQ(scene->get_item_icon(), project_icon);
    // An engine with no icon of its own shows the default one.
    ASSERT_TRUE(shot->set_engine(OfUnknownContextEngine::class_info(), nullptr));
    EXPECT_EQ(shot->get_engine().get_icon(), nullptr);
    EXPECT_EQ(shot->get_item_icon(), project_icon);
}

TEST_F(OfEngineSwitchTest, SwitchingKeepsTheRulesAndRenewsTheOptions)
{
    add_gain_cam(5.0);
    EXPECT_EQ(ax().get_double(), 5.0);
    ASSERT_TRUE(scene->set_engine(CoreString("Reference"), nullptr));
    EXPECT_TRUE(scene->get_engine().is_kindof(OfFileReferenceContextEngine::class_info()));
    EXPECT_NE(scene->attribute_exists("filename"), nullptr);
    ASSERT_EQ(scene->get_cam_count(), 1u);
    EXPECT_EQ(scene->get_cam_rule(0), "./*.x");
    // Fetched again after the switch and compared with the attribute found by name, so the rule
    // and the context must agree on one attribute object, which still holds 5.0.
    OfAttr* gain = scene->get_cam_attr(0);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain, scene->attribute_exists("gain"));
    EXPECT_EQ(gain->get_double(), 5.0);

    // Back to the project engine: the reference options go, the rule stays.
    OfContextEngine::DescriptorGetter getter = &OfProjectContextEngine::get_descriptor;
    // Null settings mean that the present rules are carried over. Going by the descriptor getter
    // builds the project engine anew, which drops the filename option but leaves the gain rule and
    // its value.
    OfContextTestAccess::recreate(*scene, getter, nullptr);
    EXPECT_TRUE(scene->get_engine().is_kindof(OfProjectContextEngine::class_info()));
    EXPECT_FALSE(scene->get_engine().is_kindof(OfFileReferenceContextEngine::class_info()));
    EXPECT_EQ(scene->attribute_exists("filename"), nullptr);
    ASSERT_EQ(scene->get_cam_count(), 1u);
    EXPECT_EQ(scene->get_cam_rule(0), "./*.x");
    EXPECT_EQ(scene->get_cam_attr(0)->get_double(), 5.0);
}

TEST_F(OfEngineSwitchTest, GivenSettingsTheRulesComeFromThem)
{
    add_gain_cam(5.0);
    ParserGroup saved;
    ASSERT_TRUE(scene->serialize_cams(saved));
    // Changed after the rules were saved: a 5.0 seen later must come from the saved group, since
    // the live attribute held 7.0.
    scene->get_attribute("gain")->set_double(7.0);

    // An empty group is not the same as null. It is taken as settings that hold no rules, so the
    // rule and the gain attribute go, the override on x is cleared and x falls back to its own
    // 1.0.
    ParserGroup empty;
    ASSERT_TRUE(scene->set_engine(OfProjectContextEngine::class_info(), &empty));
    EXPECT_EQ(scene->get_cam_count(), 0u);
    EXPECT_EQ(scene->attribute_exists("gain"), nullptr);
    EXPECT_EQ(ax().get_override(), nullptr);
    EXPECT_EQ(ax().get_double(), 1.0);

    ASSERT_TRUE(scene->set_engine(OfProjectContextEngine::class_info(), &saved));
    ASSERT_EQ(scene->get_cam_count(), 1u);
    EXPECT_EQ(scene->get_cam_attr(0)->get_double(), 5.0);
    EXPECT_EQ(ax().get_double(), 5.0);
}

TEST_F(OfEngineSwitchTest, ObjectsAddedAfterTheRulesAreBackTakeTheirOverride)
{
    add_gain_cam(5.0);
    ParserGroup saved;
    ASSERT_TRUE(scene->serialize_cams(saved));
    ParserGroup empty;
    ASSERT_TRUE(scene->set_engine(OfProjectContextEngine::class_info(), &empty));
    ASSERT_TRUE(scene->set_engine(OfProjectContextEngine::class_info(), &saved));
    // This object did not exist when the rules were read back, so its override must be set as it
    // is added and not by the pass that restored the rules.
    OfObject* b = scene->add_object("b", "Node", 0, 0);
    EXPECT_EQ(b->get_attribute("x")->get_override(), scene->get_cam_attr(0));
    EXPECT_EQ(b->get_attribute("x")->get_double(), 5.0);

    // Kept through a switch without settings.
    ASSERT_TRUE(scene->set_engine(CoreString("Reference"), nullptr));
    OfContextEngine::DescriptorGetter getter = &OfProjectContextEngine::get_descriptor;
    OfContextTestAccess::recreate(*scene, getter, nullptr);
    OfObject* c = scene->add_object("c", "Node", 0, 0);
    EXPECT_EQ(c->get_attribute("x")->get_double(), 5.0);
}

} // namespace
