// Framework variables: the five variable objects, declaring with priorities,
// look-ups, removal events, the "variables" group of project files, and the
// value of an object's local variable.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

// Checks the framework variables, which live as attributes on five objects of the root context,
// one per type. The fixture declares the class those objects need, starts the variables up, and
// then records their events as plain strings. Tests declare variables through a short helper and
// look at which type ends up owning a name, which events follow, and what is written to or read
// from parser groups. The last test is separate: it deals with the variable of a single object and
// the expressions attached to it.
struct Seen {
    std::string event;
    std::string attr;  // "-" without data
};

// Names are copied into strings because the attribute may be destroyed before the test reads the
// list. An event without data is recorded as "-".
void on_vars_event(EventObject&, const EventObject::EventInfo& info, void* user)
{
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    static_cast<std::vector<Seen>*>(user)->push_back(
        {info.get_name().get_data(), attr ? attr->get_name().get_data() : "-"});
}

// Trimmed, so that white space around the group does not matter in comparisons.
std::string text_of(const ParserGroup& group)
{
    CoreString out;
    group.get_text(out, false, false, 0);
    return std::string(out.get_trim().get_data());
}

// Every test starts with the ten built-in variables already declared. The class must be added
// before init_vars, since without it no variable is declared at all.
class OfVarsTest : public ::testing::Test {
protected:
    OfVarsTest()
    {
        // The variables live on generic objects, whose class the host's modules declare.
        app.get_factory().get_classes().add_from_cid("class \"Generic\"");
        app.get_factory().init_vars();
        // Connected after the start-up, so the list does not contain the events of the built-in
        // variables.
        for (const char* name : {"EVT_ID_VARS_ADD_VARIABLE", "EVT_ID_VARS_VARIABLE_CHANGED", "EVT_ID_VARS_REMOVE_VARIABLE"})
            EventObject::connect(vars(), name, &on_vars_event, &seen);
    }
    OfVars& vars() { return app.get_factory().get_vars(); }
    // Passes on the result of the declaration unchanged: it can be an attribute that already
    // existed under a stronger type, or null when there is no object to hold the variable.
    OfAttr* add(const OfVars::Type& type, const char* name, const OfAttr::Type& attr_type = OfAttr::TYPE_STRING)
    {
        return vars().add(type, name, attr_type, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT);
    }
    std::vector<Seen> seen;  // outlives the application, whose teardown still raises events
    OfTestApp app;
};

TEST_F(OfVarsTest, FiveReadOnlyStaticPrivateObjectsOfTheRootContext)
{
    // Listed in the order of the type values, since the loop uses the type as index and the checks
    // after it use 3 and 4 for the two kinds of preferences.
    const char* names[] = {"project://__system_vars", "project://__builtin_vars", "project://__custom_vars",
                           "project://__app_prefs_vars", "project://__project_prefs_vars"};
    for (unsigned int k = 0; k < OfVars::TYPE_COUNT; ++k) {
        OfObject* object = app.get_factory().object_exists(names[k]);
        ASSERT_NE(object, nullptr) << names[k];
        EXPECT_TRUE(object->is_read_only() && object->is_static() && object->is_private());
    }
    EXPECT_EQ(vars().get_app_prefs(), app.get_factory().object_exists(names[3]));
    EXPECT_EQ(vars().get_project_prefs(), app.get_factory().object_exists(names[4]));
    // The plain name keeps the "TYPE_" prefix and the one for the interface drops it; a value
    // outside the known types, such as 9, gives "UNKNOWN".
    EXPECT_STREQ(OfVars::get_type_name(OfVars::TYPE_APP_PREFS), "TYPE_APP_PREFS");
    EXPECT_EQ(OfVars::get_ui_type_name(OfVars::TYPE_PROJECT_PREFS), "PROJECT_PREFS");
    EXPECT_EQ(OfVars::get_ui_type_name(static_cast<OfVars::Type>(9)), "UNKNOWN");
}

TEST_F(OfVarsTest, StartUpDeclaresTheBuiltInVariablesWithTheirValues)
{
    // On Linux this link leads to the running program, so the expected folder is the one holding
    // the test executable, wherever it was built.
    const std::string bin_dir = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    const struct {
        const char* name;
        OfAttr::Type type;
        OfAttr::VisualHint hint;
        std::string value;  // empty: left to the host
    } cases[] = {
        {"F", OfAttr::TYPE_LONG, OfAttr::VISUAL_HINT_DEFAULT, ""},
        {"T", OfAttr::TYPE_DOUBLE, OfAttr::VISUAL_HINT_DEFAULT, ""},
        {"PDIR", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_DEFAULT, bin_dir},
        {"PNAME", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_DEFAULT, "untitled"},
        {"FPS", OfAttr::TYPE_DOUBLE, OfAttr::VISUAL_HINT_DEFAULT, ""},
        {"ORVANTA_BIN_DIR", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_DEFAULT, bin_dir},
        {"ORVANTA_USER_CONFIG_DIR", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_FILENAME_OPEN, ""},
        {"QD_CWD", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_DEFAULT, std::filesystem::current_path().string()},
        {"ORVANTA_DEFAULT_STARTUP_SCRIPT", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_FILENAME_OPEN,
         bin_dir + "/python/startup_script.py"},
        {"ORVANTA_STARTUP_SCRIPT", OfAttr::TYPE_STRING, OfAttr::VISUAL_HINT_FILENAME_OPEN, ""},
    };
    // Comparing the count first makes an additional built-in variable fail the test, not only a
    // missing one.
    ASSERT_EQ(vars().get_count(OfVars::TYPE_BUILTIN), std::size(cases));
    for (unsigned int i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        OfAttr* attr = vars().get(c.name);
        ASSERT_NE(attr, nullptr) << c.name;
        EXPECT_EQ(vars().get_by_index(OfVars::TYPE_BUILTIN, i), attr) << c.name;  // in declaration order
        EXPECT_EQ(attr->get_type(), c.type) << c.name;
        EXPECT_EQ(attr->get_visual_hint(), c.hint) << c.name;
        // Numbers are checked for type and hint only; FPS is compared with the clock further down.
        if (c.type == OfAttr::TYPE_STRING) {
            // Folders may end with their separator.
            std::string value = attr->get_raw_string(0).get_data();
            // The size check leaves a lone "/" whole, as it is the root folder itself and not a
            // trailing separator.
            if (value.size() > 1 && value.back() == '/') value.pop_back();
            EXPECT_EQ(value, c.value) << c.name;
        }
    }
    // The script keeps the text as written and follows the folder variable it names.
    EXPECT_EQ(vars().get("ORVANTA_DEFAULT_STARTUP_SCRIPT")->get_expression(0),
              "$ORVANTA_BIN_DIR/python/startup_script.py");
    EXPECT_DOUBLE_EQ(vars().get("FPS")->get_double(), app.get_factory().get_time().get_fps());
    // A second start-up keeps the one set of variables.
    OfAttr* frame = vars().get("F");
    app.get_factory().init_vars();
    // The same pointer and the same count show that nothing was declared again or replaced.
    EXPECT_EQ(vars().get("F"), frame);
    EXPECT_EQ(vars().get_count(), std::size(cases));
}

// Uses a bare application instead of the fixture, because the fixture declares the class. The
// variables object exists all the same, but it is empty and its holder objects were not created.
TEST(OfVarsStartUp, WithoutTheGenericClassNoVariableIsDeclared)
{
    OfTestApp app;
    app.get_factory().init_vars();
    ASSERT_NE(app.get_factory().find_vars(), nullptr);
    EXPECT_EQ(app.get_factory().get_vars().get_count(), 0u);
    EXPECT_EQ(app.get_factory().object_exists("project://__builtin_vars"), nullptr);
}

TEST_F(OfVarsTest, DeclaringFollowsThePriorityOfTypes)
{
    // Declares F again under its own type but as a double. The test goes on with the attribute
    // returned by this call, not with one looked up earlier.
    OfAttr* frame = add(OfVars::TYPE_BUILTIN, "F", OfAttr::TYPE_DOUBLE);
    ASSERT_NE(frame, nullptr);
    // The weaker declaration is not refused with null: the caller gets the built-in attribute,
    // whose type need not be the one asked for.
    EXPECT_EQ(add(OfVars::TYPE_CUSTOM, "F", OfAttr::TYPE_LONG), frame);  // built-in (4) keeps it
    EXPECT_EQ(vars().get_type("F"), OfVars::TYPE_BUILTIN);
    add(OfVars::TYPE_SYSTEM, "HOME_DIR");
    // Built-in is stronger than system, so the name moves: the new attribute sits on the built-in
    // object and the system type is left with none.
    OfAttr* replaced = add(OfVars::TYPE_BUILTIN, "HOME_DIR");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->get_parent_object()->get_name(), "__builtin_vars");
    EXPECT_EQ(vars().get_type("HOME_DIR"), OfVars::TYPE_BUILTIN);
    EXPECT_EQ(vars().get_count(OfVars::TYPE_SYSTEM), 0u);
    OfAttr* odd = add(OfVars::TYPE_CUSTOM, "my var!");
    ASSERT_NE(odd, nullptr);
    // The name is turned into an identifier on declaration, so later look-ups have to use the name
    // the attribute reports, not the text that was passed in.
    EXPECT_EQ(odd->get_name(), CoreString("my var!").get_identifier());
    EXPECT_EQ(vars().get(odd->get_name()), odd);
    EXPECT_EQ(vars().get_type("nothing"), OfVars::TYPE_UNKNOWN);
    EXPECT_EQ(vars().get_count(), 12u);  // the ten built-ins of the start, HOME_DIR and the odd one
    EXPECT_EQ(vars().get_by_index(OfVars::TYPE_CUSTOM, 0), odd);
    // An index past the last variable of the type gives null.
    EXPECT_EQ(vars().get_by_index(OfVars::TYPE_CUSTOM, 1), nullptr);
}

TEST_F(OfVarsTest, EventsOfAddingChangingAndRemoving)
{
    OfAttr* shot = add(OfVars::TYPE_CUSTOM, "SHOT");
    shot->set_string("sh010");
    vars().remove("SHOT");
    // One removal raises two events: the first still carries the attribute, the second comes
    // without data. A listener that reads the data has to allow for null.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"EVT_ID_VARS_ADD_VARIABLE", "SHOT"},
        {"EVT_ID_VARS_VARIABLE_CHANGED", "SHOT"},
        {"EVT_ID_VARS_REMOVE_VARIABLE", "SHOT"},
        {"EVT_ID_VARS_REMOVE_VARIABLE", "-"}};
    // Stops the test on a different length, as the loop below indexes both lists together.
    ASSERT_EQ(seen.size(), expected.size());
    for (unsigned int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].event, expected[i].first);
        EXPECT_EQ(seen[i].attr, expected[i].second);
    }
    EXPECT_EQ(vars().get("SHOT"), nullptr);
    // The variables remember the attribute of the current event; after the removal that must be
    // null, since the attribute no longer exists.
    EXPECT_EQ(vars().get_event_variable(), nullptr);  // names no destroyed attribute
}

TEST_F(OfVarsTest, EventsTellTheTypeOfTheirVariable)
{
    std::vector<std::pair<std::string, int>> types;
    auto record = [](EventObject& sender, const EventObject::EventInfo& info, void* user) {
        // The type is asked of the sender during the event, while it still describes the variable
        // being reported.
        const OfVars& vars = static_cast<const OfVars&>(sender);
        static_cast<std::vector<std::pair<std::string, int>>*>(user)->emplace_back(
            info.get_name().get_data(), vars.get_event_variable_type());
    };
    // A named function pointer fixes the signature and gives connect and disconnect the very same
    // handler.
    void (*handler)(EventObject&, const EventObject::EventInfo&, void*) = record;
    for (const char* name : {"EVT_ID_VARS_ADD_VARIABLE", "EVT_ID_VARS_VARIABLE_CHANGED", "EVT_ID_VARS_REMOVE_VARIABLE"})
        EventObject::connect(vars(), name, handler, &types);
    add(OfVars::TYPE_CUSTOM, "SHOT")->set_string("sh010");
    add(OfVars::TYPE_PROJECT_PREFS, "QUALITY");
    vars().remove("QUALITY");
    const std::vector<std::pair<std::string, int>> expected = {
        {"EVT_ID_VARS_ADD_VARIABLE", OfVars::TYPE_CUSTOM},
        {"EVT_ID_VARS_VARIABLE_CHANGED", OfVars::TYPE_CUSTOM},
        {"EVT_ID_VARS_ADD_VARIABLE", OfVars::TYPE_PROJECT_PREFS},
        {"EVT_ID_VARS_REMOVE_VARIABLE", OfVars::TYPE_PROJECT_PREFS},
        {"EVT_ID_VARS_REMOVE_VARIABLE", OfVars::TYPE_PROJECT_PREFS}};
    EXPECT_EQ(types, expected);
    // The list is local to the test and dies before the application in the fixture, whose teardown
    // raises more events.
    for (const char* name : {"EVT_ID_VARS_ADD_VARIABLE", "EVT_ID_VARS_VARIABLE_CHANGED", "EVT_ID_VARS_REMOVE_VARIABLE"})
        EventObject::disconnect(vars(), name, handler, &types);
}

TEST_F(OfVarsTest, ClearingTheSceneRemovesOnlyCustomVariables)
{
    add(OfVars::TYPE_CUSTOM, "A");
    add(OfVars::TYPE_CUSTOM, "B");
    add(OfVars::TYPE_BUILTIN, "T", OfAttr::TYPE_DOUBLE);
    // Resetting the scene drops A and B but leaves T, which belongs to the application.
    app.get_factory().reset();
    EXPECT_EQ(vars().get_count(OfVars::TYPE_CUSTOM), 0u);
    EXPECT_EQ(vars().get("A"), nullptr);
    EXPECT_NE(vars().get("T"), nullptr);
    // Removing every object takes the variable objects along; nothing dangles.
    app.get_factory().remove_all_objects();
    // With the holder objects gone, look-ups and declarations both answer with null instead of
    // reaching for destroyed objects.
    EXPECT_EQ(vars().get("T"), nullptr);
    EXPECT_EQ(add(OfVars::TYPE_CUSTOM, "C"), nullptr);
}

TEST_F(OfVarsTest, VariablesGroupIsWrittenAndReadBack)
{
    ParserGroup empty;
    // Without custom variables not even an empty "variables" group is written, although ten
    // built-in ones exist.
    vars().serialize(&empty);
    EXPECT_EQ(empty.get_entry_count(), 0u);
    add(OfVars::TYPE_CUSTOM, "N", OfAttr::TYPE_LONG)->set_long(7);
    add(OfVars::TYPE_CUSTOM, "ON", OfAttr::TYPE_BOOL)->set_bool(true);
    add(OfVars::TYPE_CUSTOM, "GAIN", OfAttr::TYPE_DOUBLE)->set_double(0.5);
    add(OfVars::TYPE_CUSTOM, "SHOT")->set_string("sh010");
    // Declared in the midst of the custom ones to show that it does not appear in the text.
    add(OfVars::TYPE_BUILTIN, "F", OfAttr::TYPE_DOUBLE);
    ParserGroup group;
    vars().serialize(&group);
    // Variables are written in the order of their declaration, each as name, type keyword and
    // value, with booleans as yes or no.
    EXPECT_EQ(text_of(group),
              "variables { N \"long\" 7 ON \"bool\" yes GAIN \"double\" 0.5 SHOT \"string\" \"sh010\" }");
}

TEST_F(OfVarsTest, ReadingMergesOrReplacesCustomVariablesOnly)
{
    add(OfVars::TYPE_CUSTOM, "SHOT")->set_string("sh010");
    OfAttr* bin = vars().get("ORVANTA_BIN_DIR");  // declared at start-up
    ASSERT_NE(bin, nullptr);
    bin->set_string("/opt/bin");
    OfAttr* host = add(OfVars::TYPE_SYSTEM, "HOST_ROOT");
    host->set_string("/opt/host");
    ParserGroup group;
    // One text holds several cases: a custom name that exists already, names owned by the built-in
    // and system types, a lone string without a type, a typed number, and an entry of three
    // numbers that is no valid form.
    group.set_text("variables { SHOT \"string\" \"sh020\" ORVANTA_BIN_DIR \"/tmp/evil\" OLD \"legacy\" "
                   "N \"long\" 3 WRONG 1 2 3 HOST_ROOT \"/tmp/evil\" }",
                   default_parser_serial_version, nullptr);
    vars().deserialize(&group, false);
    EXPECT_EQ(vars().get("SHOT")->get_string(), "sh010");  // merge keeps what exists
    EXPECT_EQ(vars().get("OLD")->get_string(), "legacy");  // the one-string form
    EXPECT_EQ(vars().get("OLD")->get_type(), OfAttr::TYPE_STRING);
    EXPECT_EQ(vars().get("N")->get_long(), 3);
    // The malformed entry is left out without stopping the others, so OLD and N were still read.
    EXPECT_EQ(vars().get("WRONG"), nullptr);
    // With true, existing custom variables take the value of the file, so SHOT goes from "sh010"
    // to "sh020".
    vars().deserialize(&group, true);
    EXPECT_EQ(vars().get("SHOT")->get_string(), "sh020");
    // A file never replaces or changes a variable of the application's own.
    EXPECT_EQ(vars().get("ORVANTA_BIN_DIR"), bin);
    EXPECT_EQ(vars().get_type("ORVANTA_BIN_DIR"), OfVars::TYPE_BUILTIN);
    EXPECT_EQ(bin->get_string(), "/opt/bin");
    EXPECT_EQ(vars().get("HOST_ROOT"), host);
    EXPECT_EQ(vars().get_type("HOST_ROOT"), OfVars::TYPE_SYSTEM);
    EXPECT_EQ(host->get_string(), "/opt/host");
    ParserGroup none;
    vars().deserialize(&none, true);
    // Replacing from a group that has no variables in it removes nothing: SHOT, OLD and N are
    // still there.
    EXPECT_EQ(vars().get_count(OfVars::TYPE_CUSTOM), 3u);
}

// A variable whose value does not fit its type keyword, or a keyword
// without a value, refuses the whole group with one error naming the
// variable and its line: nothing of the group is read (a double of 0.0, or
// a string "string", used to be saved in their place).
TEST_F(OfVarsTest, AVariableThatDoesNotFitItsTypeRefusesTheGroup)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"variables { variables {\nGOOD \"long\" 3\nA \"double\" \"1.5\" } }",
         "The variable 'A' at line 3 has the type \"double\" but its value is not a number.\n"},
        {"variables { variables {\nGOOD \"long\" 3\nA \"string\" } }",
         "The variable 'A' at line 3 has the type \"string\" but no value.\n"},
        {"variables {\nGOOD \"long\" 3\nA \"long\" 1.5 }",
         "The variable 'A' at line 3 has the type \"long\" but its value is not a whole number.\n"},
        {"variables {\nGOOD \"long\" 3\nA \"bool\" \"yes\" }",
         "The variable 'A' at line 3 has the type \"bool\" but its value is not a boolean.\n"},
        {"variables {\nGOOD \"long\" 3\nA \"string\" 5 }",
         "The variable 'A' at line 3 has the type \"string\" but its value is not a string.\n"},
        {"variables {\nGOOD \"long\" 3\nA \"double\" }",
         "The variable 'A' at line 3 has the type \"double\" but no value.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParserGroup group;
        group.set_text(c.text, default_parser_serial_version, nullptr);
        // Made anew for each case, so the single message expected belongs to that case alone.
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        vars().deserialize(&group, true);
        const std::vector<CoreString> texts = log.get_texts();
        // Stops here when nothing was logged, as the next check reads the first message.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.message);
        EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR).size(), 1u);
        EXPECT_EQ(vars().get("GOOD"), nullptr);
        EXPECT_EQ(vars().get("A"), nullptr);
    }
    // Values of their kind (a whole number for a double too) still read.
    ParserGroup group;
    // The whole number 2 is accepted for a double and reads as 2.0. D has an unknown type keyword
    // followed by a string; it raises no message and is read as that string.
    group.set_text("variables { A \"double\" 2 B \"bool\" no C \"string\" \"x\" D \"other\" \"y\" }",
                   default_parser_serial_version, nullptr);
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    vars().deserialize(&group, true);
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_EQ(vars().get("A")->get_double(), 2.0);
    EXPECT_FALSE(vars().get("B")->get_bool());
    EXPECT_EQ(vars().get("C")->get_string(), "x");
    EXPECT_EQ(vars().get("D")->get_string(), "y");
}

TEST_F(OfVarsTest, ApplicationPreferencesReferenceTheirGeneralObject)
{
    ASSERT_TRUE(app.populate_prefs());
    // The variable is a reference: its object is a child of the application preferences object,
    // and is itself generic.
    OfAttr* general = vars().get("general");
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(vars().get_type("general"), OfVars::TYPE_APP_PREFS);
    OfObject* object = general->get_object();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->get_parent(), vars().get_app_prefs());
    EXPECT_EQ(object->get_class_name(), "Generic");
}

// Adds no behaviour; it only lets the test create the base class directly.
struct TestVariable : public OfObjectVariableValue {
    TestVariable() : OfObjectVariableValue("v", 1) {}
    ~TestVariable() override = default;
};

TEST(OfObjectVariableValueTest, ExpressionsAttachOnceAndDetachByMovingTheLast)
{
    TestVariable variable;
    // Made-up addresses that serve as identities. The test works only as long as attaching and
    // detaching compare the pointers and never follow them.
    auto* e1 = reinterpret_cast<OfExpression::Expression*>(0x10);
    auto* e2 = reinterpret_cast<OfExpression::Expression*>(0x20);
    variable.attach_expression(e1);
    variable.attach_expression(e1);
    EXPECT_EQ(variable.get_attached_expression_count(), 1u);
    variable.attach_expression(e2);
    // Detaching an expression that was never attached changes nothing, so the count stays at two.
    variable.detach_expression(reinterpret_cast<OfExpression::Expression*>(0x30));
    EXPECT_EQ(variable.get_attached_expression_count(), 2u);
    // Taking out the first of two leaves a gap that the last one fills, so the order of the
    // attached expressions is not kept.
    variable.detach_expression(e1);
    EXPECT_EQ(variable.get_attached_expression_count(), 1u);
    // Detached as well, so that no made-up pointer is meant to remain when the variable is
    // destroyed.
    variable.detach_expression(e2);
    CoreVariant value[2];
    // The array is wrapped together with its length, and both elements must come back in the
    // count.
    variable.set_variable_value(CoreBasicArray<CoreVariant>(value, 2));
    EXPECT_EQ(variable.get_variable_value().get_count(), 2u);
}

} // namespace
