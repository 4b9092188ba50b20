// The host's SetValue command in the command manager: recorded once per
// call, undone and redone value by value, refused whole.
#include <gtest/gtest.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_host/host_commands.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Drives the command through the manager on a small in-memory project, then compares attribute
// values, history and captured log. The constructor registers the classes and the command and
// makes two items; each test calls the command through set(), which takes paths and one text for
// all of them. The starting sizes are written straight to the attributes, so the history is still
// empty when a test begins.
class HostCommandsTest : public ::testing::Test {
protected:
    HostCommandsTest()
    {
        OfClassFactory& classes = app.get_factory().get_classes();
        // Item names ProjectItem as its base, so this class is added first.
        classes.add("ProjectItem", "", 0);
        classes.add_from_cid("class \"Item\" \"ProjectItem\" { double \"size\" { numeric_range yes 0 10 } "
                             "double[3] \"extent\" long \"count\" bool \"visible\" string \"label\" "
                             "reference \"target\" }");
        host_commands::register_commands(app);
        OfContext* shot = app.get_factory().get_root().add_context("shot", nullptr);
        a = shot->add_object("a", "Item", 0, 0);
        b = shot->add_object("b", "Item", 0, 0);
        // Different starting sizes let the undo checks tell whether each item got its own value
        // back.
        a->get_attribute("size")->set_double(1.0);
        b->get_attribute("size")->set_double(2.0);
    }

    // False means either that no caller is found for the command or that the call handed back a
    // null value.
    bool set(std::initializer_list<const char*> paths, const char* value)
    {
        CoreArray<CoreString> list(static_cast<unsigned int>(paths.size()));
        unsigned int i = 0;
        for (const char* path : paths) list[i++] = path;
        OfCommandCaller* caller = manager().get_caller(host_commands::s_set_value);
        return caller && !caller->call(nullptr, OfCommandArgument(list), OfCommandArgument(value)).is_null();
    }
    OfCommandManager& manager() { return app.get_command_manager(); }

    OfTestApp app;
    OfObject* a = nullptr;
    OfObject* b = nullptr;
};

TEST_F(HostCommandsTest, OneCallIsOneStepOfTheHistory)
{
    CoreLogCapture log;  // the echo
    ASSERT_TRUE(set({"project://shot/a.size", "project://shot/b.size"}, "7.5"));
    // An index in the path sets one element: extent[1] becomes 4 while extent[0] stays 0. Without
    // an index, as for b below, all three elements take the value.
    ASSERT_TRUE(set({"project://shot/a.extent[1]"}, "4"));
    ASSERT_TRUE(set({"project://shot/b.extent"}, "3"));
    ASSERT_TRUE(set({"project://shot/a.target"}, "project://shot/b"));
    // One text is read by each attribute's own type: a boolean true for visible, the word itself
    // for label.
    ASSERT_TRUE(set({"project://shot/a.visible", "project://shot/a.label"}, "true"));
    // Seven paths went through five calls, and the history counts calls.
    ASSERT_EQ(manager().get_history().get_count(), 5u);
    EXPECT_EQ(manager().get_history()[0]->echo(),
              "SetValue([\"project://shot/a.size\", \"project://shot/b.size\"], \"7.5\")");
    EXPECT_EQ(a->get_attribute("size")->get_double(), 7.5);
    EXPECT_EQ(b->get_attribute("size")->get_double(), 7.5);
    EXPECT_EQ(a->get_attribute("extent")->get_double(1), 4.0);
    EXPECT_EQ(a->get_attribute("extent")->get_double(0), 0.0);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(b->get_attribute("extent")->get_double(i), 3.0);
    EXPECT_EQ(a->get_attribute("target")->get_object(), b);
    EXPECT_TRUE(a->get_attribute("visible")->get_bool());
    EXPECT_EQ(a->get_attribute("label")->get_string(), "true");

    for (int i = 0; i < 5; ++i) manager().undo();
    EXPECT_EQ(a->get_attribute("size")->get_double(), 1.0);
    EXPECT_EQ(b->get_attribute("size")->get_double(), 2.0);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(a->get_attribute("extent")->get_double(i), 0.0);
        EXPECT_EQ(b->get_attribute("extent")->get_double(i), 0.0);
    }
    EXPECT_EQ(a->get_attribute("target")->get_object(), nullptr);
    EXPECT_FALSE(a->get_attribute("visible")->get_bool());
    EXPECT_EQ(a->get_attribute("label")->get_string(), "");

    // The five undos ran back to the first call, so one redo applies that call again and both
    // sizes return to 7.5.
    manager().redo();
    EXPECT_EQ(a->get_attribute("size")->get_double(), 7.5);
    EXPECT_EQ(b->get_attribute("size")->get_double(), 7.5);
}

TEST_F(HostCommandsTest, ARefusedPathRefusesTheWholeCall)
{
    CoreLogCapture log;
    // The class limits size to 0 to 10, so 11 fits neither item.
    EXPECT_FALSE(set({"project://shot/a.size", "project://shot/b.size"}, "11"));
    // Here 3 is in range and a exists; only the missing c refuses, and a must still keep its 1.0.
    EXPECT_FALSE(set({"project://shot/a.size", "project://shot/c.size"}, "3"));
    EXPECT_EQ(host_commands::get_last_refusal(), "no attribute 'project://shot/c.size'");
    EXPECT_FALSE(set({"project://shot/a.visible"}, "maybe"));
    // Above 2147483647, the top of the whole-number range.
    EXPECT_FALSE(set({"project://shot/a.count"}, "99999999999"));
    EXPECT_TRUE(manager().get_history().is_empty());
    EXPECT_EQ(a->get_attribute("size")->get_double(), 1.0);
    EXPECT_EQ(b->get_attribute("size")->get_double(), 2.0);
    // Four refused calls leave four texts; one per path would give more, since two of the calls
    // name two paths.
    EXPECT_EQ(log.get_texts(1).size(), 4u);
    EXPECT_TRUE(log.contains("SetValue: the value 'maybe' is refused by 'project://shot/a.visible': it is not a "
                             "boolean (0, 1, true, false).\n",
                             1));
}

}  // namespace
