// Tearing scenes down: instances and their sources in any order of reading,
// instances that outlive their source.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/tests/of_context_test_access.h"
#include "qd_of/tests/of_project_item_classes.h"
#include "qd_text_parser/parser_file.h"

namespace {

// Writes project texts, loads them into a test application, and destroys the result either whole
// or piece by piece while event handlers count what they hear. The first test generates scene
// text, reads it back from a file, spot-checks values seen through instances, and then destroys
// the application with a destroy handler connected. The other two build objects directly in a
// factory, remove a source or a chain of references, and look at the objects that remain. The
// handlers reach their counters through the user pointer, so a counter has to live for as long as
// its handler can still be called.
const char* const s_header = "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n";

// Where the n sources and their n instances stand in the project text.
enum class Layout { INSTANCES_IN_FIRST_CONTEXT, SOURCES_IN_FIRST_CONTEXT, INSTANCES_FIRST, SOURCES_FIRST };

std::string instances_text(const int& n, const char* sources_context)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "    Item {\n        name \"i" + std::to_string(i) + "\"\n        source \"project://" +
                sources_context + "/s" + std::to_string(i) + "\"\n    }\n";
    return text;
}

// Values are derived from the index so that the test can recompute them without a table: s97 gets
// size 7.5 and the label "label of s97". Sizes repeat every ten objects, while labels are unique
// and would reveal a link to the wrong source.
std::string sources_text(const int& n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "    Item {\n        name \"s" + std::to_string(i) + "\"\n        size " + std::to_string(i % 10) +
                ".5\n        label \"label of s" + std::to_string(i) + "\"\n    }\n";
    return text;
}

// The context handed to instances_text must be the one that sources_text is written into,
// otherwise the source paths lead nowhere. With instances in the first context the paths point
// forward to "c1", which has not been read yet at that point.
std::string scene_text(const int& n, const Layout& layout)
{
    switch (layout) {
    case Layout::INSTANCES_IN_FIRST_CONTEXT:
        return std::string(s_header) + "Context \"c0\" {\n" + instances_text(n, "c1") + "}\nContext \"c1\" {\n" +
               sources_text(n) + "}\n";
    case Layout::SOURCES_IN_FIRST_CONTEXT:
        return std::string(s_header) + "Context \"c0\" {\n" + sources_text(n) + "}\nContext \"c1\" {\n" +
               instances_text(n, "c0") + "}\n";
    case Layout::INSTANCES_FIRST:
        return std::string(s_header) + "Context \"c0\" {\n" + instances_text(n, "c0") + sources_text(n) + "}\n";
    case Layout::SOURCES_FIRST:
        return std::string(s_header) + "Context \"c0\" {\n" + sources_text(n) + instances_text(n, "c0") + "}\n";
    }
    // Reached only by a value outside the four enumerators; it gives the function a result on that
    // path too.
    return std::string();
}

// Counts the objects destroyed while an instance of theirs is still there.
void on_destroy(OfObjectFactory& factory, const EventObject::EventInfo&, void* user)
{
    // The event info is not used here: the factory itself tells which object the event is about.
    const OfObject* object = factory.get_last_event_object();
    // A source that still has instances at this moment is going before them, which is the order
    // the first test counts as wrong.
    if (object && !object->get_instances().is_empty()) ++*static_cast<int*>(user);
}

TEST(OfTeardownTest, ScenesOfInstancesReadBeforeOrAfterTheirSourcesTearDownInstancesFirst)
{
    struct Case {
        Layout layout;
        const char* instances;
        const char* sources;
    };
    // The two context names have to agree with what scene_text writes for the layout, since the
    // lookups below build their paths from them.
    const Case cases[] = {{Layout::INSTANCES_IN_FIRST_CONTEXT, "c0", "c1"},
                          {Layout::SOURCES_IN_FIRST_CONTEXT, "c1", "c0"},
                          {Layout::INSTANCES_FIRST, "c0", "c0"},
                          {Layout::SOURCES_FIRST, "c0", "c0"}};
    CoreTempFolder folder;
    for (const int n : {1024, 2048, 4096}) {
        for (const Case& c : cases) {
            // The loop variable is a reference into the array, so the pointer difference is the
            // index of the case.
            SCOPED_TRACE("n " + std::to_string(n) + ", case " + std::to_string(&c - cases));
            const std::string path = folder.get_file("scene.project");
            ASSERT_TRUE(write_file(path, scene_text(n, c.layout)));
            // Held by pointer so that the application can be destroyed in mid-scope, while the
            // counter that its teardown writes to is still alive.
            auto app = std::make_unique<OfTestApp>();
            // Classes come before loading, because the scene text creates objects of a class by
            // its name.
            declare_project_items(app->get_factory().get_classes());
            ParserFile file;
            ASSERT_TRUE(file.read(path.c_str(), CoreString(), nullptr));
            OfSerialOptions options(*app, OfSerialOptions::MODE_DEFAULT);
            unsigned int objects = 0, contexts = 0;
            ASSERT_TRUE(app->get_factory().load_project(file, options, objects, contexts, nullptr));
            OfContext& root = app->get_factory().get_root();
            int wrong = 0;
            // Steps of 97 keep the check cheap and still meet every size: for n 1024 they visit 0,
            // 97, 194 up to 970, eleven objects whose last digits run 0, 7, 4, 1, 8, 5, 2, 9, 6,
            // 3, 0.
            for (int i = 0; i < n; i += 97) {
                const std::string index = std::to_string(i);
                OfObject* instance = root.get_object((std::string(c.instances) + "/i" + index).c_str());
                OfObject* source = root.get_object((std::string(c.sources) + "/s" + index).c_str());
                ASSERT_TRUE(instance && source);
                // Exact comparison is fine here, since values such as 7.5 for i 97 have an exact
                // binary form. Mismatches are counted instead of reported one by one, so a broken
                // scene gives one failure.
                if (instance->get_source() != source || instance->get_attribute("size")->get_double() != i % 10 + 0.5 ||
                    instance->get_attribute("label")->get_string() != CoreString(("label of s" + index).c_str()))
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0);
            int before_instances = 0;
            // Connected only after loading and checking, so the counter sees nothing but the
            // teardown.
            EventObject::connect(app->get_factory(), "EVT_ID_OF_OBJECT_DESTROY", &on_destroy, &before_instances);
            // The whole teardown: the factory clears its contexts as it goes.
            app.reset();
            EXPECT_EQ(before_instances, 0);
        }
    }
}

// None of the three attributes is given a value here, so one that nobody sets reads 0.0, as the
// test checks with y.
OfClass* valued_class(OfClassFactory& classes)
{
    OfClass* cls = classes.add("Valued", "", 0);
    for (const char* name : {"x", "y", "z"})
        cls->add_attribute(name, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    return cls;
}

// A source destroyed alone, as a teardown that meets it before its
// instances does: what they read through it stays theirs, whatever takes the
// memory it had, and an instance of theirs goes on reading them.
TEST(OfTeardownTest, InstancesLeftByTheirSourceKeepWhatTheyReadThroughIt)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    valued_class(factory.get_classes());
    OfObject* source = factory.add_object("source", "Valued");
    OfObject* follower = factory.add_object("follower", "Valued");
    OfObject* second = factory.add_object("second", "Valued");
    // Two levels of instancing: second reads through follower, which reads through source.
    ASSERT_TRUE(follower->make_instance(*source));
    ASSERT_TRUE(second->make_instance(*follower));
    // Set on the source after the instances were made, so follower holds no x of its own. Together
    // with z on follower and y set nowhere, this gives three cases: inherited, own and default.
    source->get_attribute("x")->set_double(6.0);
    follower->get_attribute("z")->set_double(7.0);
    // Destroys the source alone; follower and second stay in the scene.
    OfContextTestAccess::destroy_object(*source->get_context(), *source);
    // New objects take the slots that the source's values gave back.
    for (int i = 0; i < 64; ++i) {
        // The 192 values of 9.0 make a stale read visible: a follower still looking at the old
        // slot of x could show 9.0 where 6.0 is expected.
        OfObject* other = factory.add_object(("other" + std::to_string(i)).c_str(), "Valued");
        for (const char* name : {"x", "y", "z"}) other->get_attribute(name)->set_double(9.0);
    }
    // Only the link to the destroyed source is cut; the one between second and follower stays.
    EXPECT_FALSE(follower->is_instance());
    EXPECT_TRUE(second->is_instance(*follower));
    for (OfObject* object : {follower, second}) {
        SCOPED_TRACE(object->get_name().get_data());
        EXPECT_EQ(object->get_attribute("x")->get_double(), 6.0);
        EXPECT_EQ(object->get_attribute("y")->get_double(), 0.0);
        EXPECT_EQ(object->get_attribute("z")->get_double(), 7.0);
    }
    // The value read through the source has become follower's own, whereas y, which was never set,
    // has not been turned into a local value.
    EXPECT_TRUE(follower->get_attribute("x")->is_local());
    EXPECT_FALSE(follower->get_attribute("y")->is_local());
    // Proves that second did not receive a copy: it shows the new 8.0 through follower and has no
    // local x.
    follower->get_attribute("x")->set_double(8.0);
    EXPECT_EQ(second->get_attribute("x")->get_double(), 8.0);
    EXPECT_FALSE(second->get_attribute("x")->is_local());
}

// Changes heard per object name.
void on_change(OfObjectFactory& factory, const EventObject::EventInfo&, void* user)
{
    // Indexing the map creates a missing name with a count of zero before adding one.
    if (const OfObject* object = factory.get_last_event_object())
        ++(*static_cast<std::map<std::string, int>*>(user))[object->get_name().get_data()];
}

// A chain of objects each naming the one before is deleted whole: each hears
// the changes of its own and its neighbours' references going, not those of
// every object up the chain, while what survives the chain hears its
// reference repaired and passes it on.
TEST(OfTeardownTest, AChainDeletedWholeIsToldStepByStepAndItsSurvivorsHearTheirRepair)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    OfClass* cls = factory.get_classes().add("Linked", "", 0);
    cls->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    const int n = 200;
    CoreVector<OfItem*> chain;
    OfObject* previous = nullptr;
    for (int i = 0; i < n; ++i) {
        OfObject* object = factory.add_object(("c" + std::to_string(i)).c_str(), "Linked");
        // c1 refers to c0, c2 to c1 and so on up to c199; c0 refers to nothing.
        if (previous) object->get_attribute("ref")->set_object(previous);
        chain.add(object);
        previous = object;
    }
    OfObject* survivor = factory.add_object("survivor", "Linked");
    OfObject* above = factory.add_object("above", "Linked");
    // The survivor hangs on c100, in the middle of the chain, and above reaches the chain only
    // through the survivor.
    survivor->get_attribute("ref")->set_object(static_cast<OfObject*>(chain[n / 2]));
    above->get_attribute("ref")->set_object(survivor);
    std::map<std::string, int> heard;
    // Connected after the references are set, so building the chain is not counted.
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &heard);
    factory.remove_items(chain, nullptr);
    // The map is declared after the application and so is destroyed before it; a handler left
    // connected could write into a dead map during teardown.
    EventObject::disconnect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &heard);
    EXPECT_EQ(factory.get_root().get_object("c0"), nullptr);
    EXPECT_EQ(factory.get_root().get_object(("c" + std::to_string(n - 1)).c_str()), nullptr);
    int most = 0;
    for (int i = 0; i < n; ++i) most = std::max(most, heard["c" + std::to_string(i)]);
    // The bound does not depend on n. If each removal were passed along the whole chain, objects
    // near its end would hear a number of changes that grows with its length.
    EXPECT_LE(most, 3);
    EXPECT_EQ(survivor->get_attribute("ref")->get_object(), nullptr);
    EXPECT_GE(heard["survivor"], 1);
    // The reference held by above never changes, as the last check shows; it hears only that the
    // survivor it names has changed.
    EXPECT_GE(heard["above"], 1);
    EXPECT_EQ(above->get_attribute("ref")->get_object(), survivor);
}

} // namespace
