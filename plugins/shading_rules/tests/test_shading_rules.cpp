// The shading rules plug-in: its slots; the upgrades of tables saved at
// 0.90, 0.93 and 0.94 with the resulting columns and state counts; paste
// against load of "override_info"; the override path rewrite (leading,
// embedded, already rewritten, empty root); and a refused text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qd_base/core_version.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_modules/module_shading_rules.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "shading_rules/shading_rules_module.h"

namespace P = ModuleCallbackPosition;

namespace {

typedef _ModuleShadingRulesCallbacks_ C;

// The callbacks have different signatures, so they are cast to one common pointer type. The result
// serves for comparison only and must not be called.
template <class F>
ModuleCallbackSlot slot_of(F f)
{
    return reinterpret_cast<ModuleCallbackSlot>(f);
}

// Copies into standard strings so that a whole list can be compared, and printed on failure, in
// one expectation.
std::vector<std::string> strings(const OfAttr& attr)
{
    CoreVector<CoreString> values;
    attr.get_values(values, OfAttr::VALUE_PAGE_LIVE, true);
    std::vector<std::string> out;
    for (const CoreString& value : values) out.push_back(value.get_data());
    return out;
}

CoreVector<CoreString> list(std::initializer_list<const char*> words)
{
    CoreVector<CoreString> out;
    for (const char* word : words) out.add(word);
    return out;
}

// Registers the class in a fresh application for each test and calls the callbacks directly,
// without reading a file. Attribute values set by a test stand for what the parser would have
// loaded.
class ShadingRulesTest : public ::testing::Test {
protected:
    ShadingRulesTest()
    {
        // The key must be set before registration, which needs it to accept the class text; the
        // last test shows the refusal under another key.
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        on_register_module(app, classes);
    }
    // Objects go first, while the application and the class list they depend on still exist.
    ~ShadingRulesTest() override { app.get_factory().remove_all_objects(); }
    OfObject& rules(const CoreVector<CoreString>& selected)
    {
        OfObject* object = app.get_factory().add_object("rules", "ShadingRules");
        EXPECT_NE(object, nullptr);
        attr(*object, "selected_columns").set_string(selected, nullptr);
        // One state per selected column is the starting condition of a consistent table, so a
        // later mismatch can only come from the callback under test.
        attr(*object, "values_states").set_value_count(selected.get_count(), nullptr);
        return *object;
    }
    // The attribute is dereferenced unchecked, so the name must be one the object has.
    OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(CoreString(name)); }
    // The group stays empty because the deserialize callback does not read it; only the version
    // and the mode steer the result.
    void load(OfObject& object, const double& version, const int32_t& mode = OfSerialOptions::MODE_DEFAULT)
    {
        ParserGroup group(CoreString("object"));
        OfSerialOptions options;
        options.m_mode = mode;
        C::on_deserialize_object(object, CoreVersion(version), group, options);
    }

    OfTestApp app;
    CoreVector<OfClass*> classes;
};

TEST_F(ShadingRulesTest, TheClassHasItsIconAndSlots)
{
    ASSERT_EQ(classes.get_count(), 1u);
    EXPECT_EQ(classes[0]->get_name(), "ShadingRules");
    // Addresses are compared, which works because the icon is a single static object.
    EXPECT_EQ(classes[0]->get_icon(), &get_shading_rules_icon());
    // A cast to a reference throws when the type differs, so a wrong callback table fails the test
    // here.
    const C& table = dynamic_cast<const C&>(classes[0]->get_callbacks());
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE), slot_of(&C::declare_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE), slot_of(&C::destroy_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::ON_SERIALIZE_OBJECT), slot_of(&C::on_serialize_object));
    EXPECT_EQ(get_module_callbacks_slot(table, P::ON_DESERIALIZE_OBJECT), slot_of(&C::on_deserialize_object));
    EXPECT_EQ(get_module_callbacks_slot(table, P::ON_PRE_DESERIALIZE), slot_of(&C::on_pre_deserialize));
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_shading_rules_new));
    CoreVector<CoreString> available;
    // The list is filled by the last step of registration, so it is also a sign that the slots
    // above were all reached.
    ModuleShadingRules::get_available_columns(available);
    EXPECT_FALSE(available.is_empty());
}

TEST_F(ShadingRulesTest, OlderTablesLoadWithTheirColumnsUpgraded)
{
    struct Case {
        double version;
        std::vector<const char*> selected;
        std::vector<std::string> expected;
    };
    // At 0.90 the selection is replaced outright. At 0.93 only the displacement step and the
    // static columns apply: lights becomes displacement, lights and then gains material and
    // is_visible. At 0.94 only missing static columns are added, so the last case, which has both
    // in another order, stays as it is.
    const std::vector<Case> cases = {
        {0.90, {"whatever"}, {"material", "displacement", "is_visible"}},
        {0.93, {"material", "is_visible"}, {"material", "displacement", "is_visible"}},
        {0.93, {"lights"}, {"displacement", "lights", "material", "is_visible"}},
        {0.93, {}, {"displacement", "material", "is_visible"}},
        {0.94, {"lights", "material"}, {"lights", "material", "is_visible"}},
        {0.94, {"is_visible", "material"}, {"is_visible", "material"}},
    };
    for (const Case& c : cases) {
        CoreVector<CoreString> selected;
        for (const char* name : c.selected) selected.add(name);
        OfObject& object = rules(selected);
        load(object, c.version);
        EXPECT_EQ(strings(attr(object, "selected_columns")), c.expected) << c.version;
        // The state count has to follow each upgrade; in the last case nothing is written and the
        // 2 set by rules() remains.
        EXPECT_EQ(attr(object, "values_states").get_value_count(), c.expected.size()) << c.version;
        const ModuleShadingRules* module = dynamic_cast<const ModuleShadingRules*>(object.get_module());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->get_columns().get_count(), c.expected.size()) << c.version;  // re-initialised
        // Clears the object so that the next case can add "rules" again from a clean start.
        app.get_factory().remove_all_objects();
    }
}

TEST_F(ShadingRulesTest, A090TableTakesItsFormerAttributes)
{
    OfObject& object = rules(list({"material", "is_visible"}));
    // The former attributes are not part of the class, so they are added by hand as an old file
    // would bring them. The one for visibility is left out, which that copy must tolerate.
    object
        .add_attribute("ShadingRulesFilters", OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT,
                       CoreString("general"))
        ->set_string(list({"/a/*", "/b/*"}), nullptr);
    // Two empty strings stand for two rules without a material; the count must survive the copy
    // even though there is nothing to refer to.
    object
        .add_attribute("ShadingRulesMaterials", OfAttr::TYPE_STRING, OfAttr::CONTAINER_ARRAY,
                       OfAttr::VISUAL_HINT_DEFAULT, CoreString("general"))
        ->set_string(list({"", ""}), nullptr);
    load(object, 0.90);
    EXPECT_EQ(strings(attr(object, "shading_rules_filters")), (std::vector<std::string>{"/a/*", "/b/*"}));
    EXPECT_EQ(attr(object, "material").get_value_count(), 2u);
    // The selection already had both columns, so the only visible change is displacement, placed
    // before the last one.
    EXPECT_EQ(strings(attr(object, "selected_columns")),
              (std::vector<std::string>{"material", "displacement", "is_visible"}));
}

TEST_F(ShadingRulesTest, PastingEmptiesTheOverrideInformationAndLoadingKeepsIt)
{
    struct Case {
        int32_t mode;
        unsigned int count;
    };
    // Both cases use version 0.95, above every upgrade limit, so the mode alone accounts for the
    // difference.
    for (const Case c : {Case{OfSerialOptions::MODE_PASTE, 0}, Case{OfSerialOptions::MODE_DEFAULT, 2}}) {
        OfObject& object = rules(list({"material", "is_visible"}));
        attr(object, "override_info").set_string(list({"project:/a", "project:/b"}), nullptr);
        load(object, 0.95, c.mode);
        EXPECT_EQ(attr(object, "override_info").get_value_count(), c.count) << c.mode;
        app.get_factory().remove_all_objects();
    }
}

TEST_F(ShadingRulesTest, TheOverridePathsAreRewrittenOnceAndOnlyAtTheStart)
{
    struct Case {
        const char* root;
        const char* path;
        const char* expected;
    };
    // The cases in turn: a leading token is replaced, a token inside a path is left, a path
    // already under the root is left although it begins with the token, and without a root nothing
    // happens.
    const Case cases[] = {
        {"project://ref/", "project:/a/b", "project://ref/a/b"},
        {"project://ref/", "/x/project:/a/b", "/x/project:/a/b"},
        {"project://ref/", "project://ref/a/b", "project://ref/a/b"},
        {"", "project:/a/b", "project:/a/b"},
    };
    for (const Case& c : cases) {
        OfObject& object = rules(list({"material", "is_visible"}));
        // For the empty root the custom data is not set at all, which takes the callback's first
        // way out on a missing root.
        if (*c.root) object.set_custom_data(C::s_project_root_key, c.root);
        ParserGroup group(CoreString("object"));
        ParserEntry* entry = group.add_entry("override_info");
        // Two equal values show that every index is rewritten in its own place, not just the
        // first.
        entry->add_string(c.path);
        entry->add_string(c.path);
        CoreLogCapture logs(3);
        C::on_pre_deserialize(object, CoreVersion(0.95), group);
        EXPECT_EQ(entry->get_string(0), c.expected) << c.path;
        EXPECT_EQ(entry->get_string(1), c.expected) << c.path;
        const bool rewritten = std::string(c.path) != c.expected;
        const std::vector<CoreString> infos = logs.get_texts(3);
        // One message per rewritten value: 2 for a rewritten case, none for an unchanged one.
        EXPECT_EQ(infos.size(), rewritten ? 2u : 0u) << c.path;
        if (rewritten && !infos.empty()) {
            EXPECT_EQ(infos[0], CoreString("replace_search_token: project:/ entry: ") + c.expected + " \n");
        }
        // A second load changes nothing more.
        C::on_pre_deserialize(object, CoreVersion(0.95), group);
        // After the first pass the path starts with the root, so the second pass must skip it;
        // otherwise "ref/" would be put in twice.
        EXPECT_EQ(entry->get_string(0), c.expected) << c.path;
        app.get_factory().remove_all_objects();
    }
}

TEST_F(ShadingRulesTest, TheCacheReadsTheColumns)
{
    OfObject& object = rules(list({"material", "is_visible"}));
    attr(object, "data_source_priority").set_long(3);
    attr(object, "shading_rules_filters").set_string(list({"/a/*"}), nullptr);
    // The test takes the ownership that the module system would otherwise have.
    std::unique_ptr<ModuleOda> made(oda_shading_rules_new());
    OdaShadingRules& oda = dynamic_cast<OdaShadingRules&>(*made);
    // A new cache is empty until refresh() is called; creating it reads nothing.
    EXPECT_TRUE(oda.selected_columns.is_empty());
    oda.refresh(object);
    EXPECT_EQ(oda.get_object(), &object);
    EXPECT_EQ(oda.selected_columns.get_count(), 2u);
    // The two states are those rules() made for the two selected columns.
    EXPECT_EQ(oda.values_states.get_count(), 2u);
    ASSERT_EQ(oda.shading_rules_filters.get_count(), 1u);
    EXPECT_EQ(oda.shading_rules_filters[0], "/a/*");
    EXPECT_EQ(oda.data_source_priority, 3);
    // No lookup paths were set on the object, so the pointer is null.
    EXPECT_EQ(oda.lookup_paths, nullptr);
}

// Stands outside the fixture, whose constructor would already have registered the class under the
// right key.
TEST(ShadingRulesRegistration, ARefusedClassTextAppendsNothingAndIsLogged)
{
    OfTestApp app;
    app.set_class_definition_key("not the build's key");
    CoreVector<OfClass*> classes;
    CoreLogCapture logs;
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    const std::vector<CoreString> errors = logs.get_texts(1);
    ASSERT_FALSE(errors.empty());
    // Only the last error is compared, as the refusal itself may log others before it.
    EXPECT_EQ(errors.back(), "ShadingRules: the class factory refused the class definition: nothing registered.\n");
}

}  // namespace
