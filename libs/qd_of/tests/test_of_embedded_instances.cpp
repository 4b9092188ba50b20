// Embedded objects of instances: an instance's object-valued attribute holds
// objects of its own that follow the source's (creation, edits, removals,
// reorders, renames), become the instance's own when the attribute is
// localized, and save and load unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_file.h"

namespace {

// Registers the classes for the tests, and again for the second application in the save test,
// which has to know them before it can load the project. The base class ProjectItem comes before
// Part and Holder, which derive from it.
void declare_classes(OfObjectFactory& factory)
{
    OfClassFactory& classes = factory.get_classes();
    classes.add("Generic", "", 0);
    classes.add("ProjectItem", "", 0);
    classes.add("Part", "ProjectItem", 0)
        ->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfClass* holder = classes.add("Holder", "ProjectItem", 0);
    OfAttr* parts =
        holder->add_attribute("parts", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
    // Limits the values of parts to objects of class Part.
    CoreArray<CoreString> filters(1);
    filters[0] = "Part";
    parts->set_object_filters(filters, nullptr);
}

class OfEmbeddedInstancesTest : public ::testing::Test {
protected:
    // Builds a chain of two instances: inst follows src, and again follows inst. The source starts
    // with a at size 2 and b at the default 0, so a change to src has to pass through inst to
    // reach again.
    OfEmbeddedInstancesTest()
    {
        declare_classes(app.get_factory());
        src = root().add_object("src", "Holder", 0, 0);
        parts(*src)->add_string("Part", "a", nullptr);
        parts(*src)->add_string("Part", "b", nullptr);
        size(*parts(*src)->get_object(0), 2.0);
        inst = root().add_instance(*src, "inst", 0, 0);
        again = root().add_instance(*inst, "again", 0, 0);
    }
    OfContext& root() { return app.get_factory().get_root(); }
    static OfAttr* parts(OfObject& object) { return object.get_attribute("parts"); }
    static void size(OfObject& object, const double& value) { object.get_attribute("size")->set_double(value); }

    // Each value as name:size<-source, "local" for a value without an object source.
    static std::string held(OfObject& object)
    {
        // Besides building the text, this checks that each embedded object knows its holder, its
        // attribute and its index. A reorder that moved the values but left stale indexes fails
        // here.
        std::string out;
        OfAttr* attr = parts(object);
        for (unsigned int i = 0; i < attr->get_value_count(); ++i) {
            OfObject* part = attr->get_object(i);
            // A value without an object is written as a dash, so that the position stays visible.
            if (!part) {
                out += "- ";
                continue;
            }
            EXPECT_EQ(part->get_parent(), &object);
            EXPECT_EQ(part->get_parent_attribute(), attr);
            EXPECT_EQ(part->get_parent_attribute_index(), i);
            char value[32];
            std::snprintf(value, sizeof(value), "%g", part->get_attribute("size")->get_double());
            const OfObject* from = part->get_source();
            out += std::string(part->get_name().get_data()) + ":" + value + "<-" +
                   (from->is_proto() ? std::string("proto") : std::string(from->get_full_name().get_data()).substr(10)) +
                   " ";
        }
        // The object must embed exactly as many objects as the attribute has values. Objects left
        // over from a removal add a mark that makes the comparison fail.
        if (object.get_embedded_object_count() != attr->get_value_count()) out += "(stray objects)";
        return out;
    }

    OfTestApp app;
    OfObject* src = nullptr;
    OfObject* inst = nullptr;
    OfObject* again = nullptr;
};

TEST_F(OfEmbeddedInstancesTest, InstancesFollowTheEmbeddedObjectsOfTheirSource)
{
    ASSERT_TRUE(inst && again);
    EXPECT_FALSE(parts(*inst)->is_local());
    EXPECT_FALSE(inst->has_local_attrs());
    // One edit on src, with the text expected from inst and from again after it. The two differ
    // just in the source named: again must follow the objects of inst, not those of src.
    struct Step {
        const char* what;
        std::function<void(OfObject&)> edit;
        const char* inst;
        const char* again;
    };
    const std::vector<Step> steps = {
        {"made", [](OfObject&) {}, "a:2<-src.a b:0<-src.b ", "a:2<-inst.a b:0<-inst.b "},
        {"edited", [](OfObject& s) { size(*parts(s)->get_object(1), 5.0); }, "a:2<-src.a b:5<-src.b ",
         "a:2<-inst.a b:5<-inst.b "},
        {"added", [](OfObject& s) { parts(s)->add_string("Part", "c", nullptr); },
         "a:2<-src.a b:5<-src.b c:0<-src.c ", "a:2<-inst.a b:5<-inst.b c:0<-inst.c "},
        {"moved", [](OfObject& s) { parts(s)->move_item(2, 0); }, "c:0<-src.c a:2<-src.a b:5<-src.b ",
         "c:0<-inst.c a:2<-inst.a b:5<-inst.b "},
        {"removed", [](OfObject& s) { parts(s)->remove_item(1); }, "c:0<-src.c b:5<-src.b ",
         "c:0<-inst.c b:5<-inst.b "},
        {"renamed", [](OfObject& s) { parts(s)->get_object(1)->rename("bee"); }, "c:0<-src.c bee:5<-src.bee ",
         "c:0<-inst.c bee:5<-inst.bee "},
        {"cleared", [](OfObject& s) { parts(s)->remove_all(); }, "", ""},
    };
    // The steps build on each other. After the move the order is c, a, b; removing index 1 takes
    // out a; index 1 is then b, which the next step renames to bee.
    for (const Step& step : steps) {
        step.edit(*src);
        EXPECT_EQ(held(*inst), step.inst) << step.what;
        EXPECT_EQ(held(*again), step.again) << step.what;
    }
    // All these changes arrived by following, so none of them may have made the attribute the
    // instance's own.
    EXPECT_FALSE(parts(*inst)->is_local());
}

TEST_F(OfEmbeddedInstancesTest, CountsAndDisabledValuesFollowToo)
{
    parts(*src)->set_value_disabled(1, true);
    EXPECT_TRUE(parts(*inst)->is_value_disabled(1));
    EXPECT_TRUE(parts(*again)->is_value_disabled(1));
    // Passing true leaves disabled values out: two values less one disabled gives 1.
    EXPECT_EQ(parts(*inst)->get_value_count(true), 1u);
    parts(*src)->set_value_disabled(1, false);
    EXPECT_FALSE(parts(*again)->is_value_disabled(1));

    // Growing from two values to three makes a new object, named after the attribute and with the
    // default size 0. The instances get one as well.
    parts(*src)->set_value_count(3, nullptr);
    EXPECT_EQ(held(*again), "a:2<-inst.a b:0<-inst.b parts:0<-inst.parts ");
    // Shrinking drops values from the end, so a stays and the objects of the other two go.
    parts(*src)->set_value_count(1, nullptr);
    EXPECT_EQ(held(*inst), "a:2<-src.a ");
    EXPECT_EQ(held(*again), "a:2<-inst.a ");
}

// An edit inside an embedded object of inst overrides that one size and nothing else. The later 4
// in src doesn't replace the 9, yet the new object c still arrives, and again takes the 9 from
// inst.
TEST_F(OfEmbeddedInstancesTest, AnEditedEmbeddedInstanceKeepsItsValueAndTheAttributeStillFollows)
{
    size(*parts(*inst)->get_object(1), 9.0);
    EXPECT_TRUE(inst->has_local_attrs());  // through what it holds
    EXPECT_FALSE(parts(*inst)->is_local());
    size(*parts(*src)->get_object(1), 4.0);
    parts(*src)->add_string("Part", "c", nullptr);
    EXPECT_EQ(held(*inst), "a:2<-src.a b:9<-src.b c:0<-src.c ");
    EXPECT_EQ(held(*again), "a:2<-inst.a b:9<-inst.b c:0<-inst.c ");
}

TEST_F(OfEmbeddedInstancesTest, LocalisingMakesTheObjectsTheInstancesOwnAndUnlocalisingFollowsAgain)
{
    parts(*inst)->localize(true, nullptr);
    ASSERT_TRUE(parts(*inst)->is_local());
    // The first value takes the source's values as its own; the others still follow.
    EXPECT_EQ(held(*inst), "a:2<-proto b:0<-src.b ");
    // An object that is now the instance's own may be renamed, since its name no longer follows
    // the source.
    EXPECT_TRUE(parts(*inst)->get_object(0)->is_cap_rename());
    size(*parts(*src)->get_object(0), 3.0);
    size(*parts(*src)->get_object(1), 6.0);
    parts(*src)->add_string("Part", "c", nullptr);
    // The own object a stays at 2 though src now has 3, while b still follows and takes the 6. The
    // new c doesn't appear, because the list itself is local.
    EXPECT_EQ(held(*inst), "a:2<-proto b:6<-src.b ");
    // Instances of the instance now follow it.
    EXPECT_EQ(held(*again), "a:2<-inst.a b:6<-inst.b ");
    parts(*inst)->add_string("Part", "d", nullptr);
    EXPECT_EQ(held(*again), "a:2<-inst.a b:6<-inst.b d:0<-inst.d ");

    // Giving up the local list drops what inst had of its own, including d and the size 2 of a,
    // and takes the three objects of src with their present values.
    parts(*inst)->localize(false, nullptr);
    EXPECT_FALSE(parts(*inst)->is_local());
    EXPECT_EQ(held(*inst), "a:3<-src.a b:6<-src.b c:0<-src.c ");
    EXPECT_EQ(held(*again), "a:3<-inst.a b:6<-inst.b c:0<-inst.c ");
}

// Resetting a localized attribute has to undo both the added object and the separation of a, and
// the change must reach again as well.
TEST_F(OfEmbeddedInstancesTest, ResettingBindsTheObjectsToTheSourceAgain)
{
    parts(*inst)->localize(true, nullptr);
    parts(*inst)->add_string("Part", "d", nullptr);
    parts(*inst)->reset();
    EXPECT_FALSE(parts(*inst)->is_local());
    EXPECT_EQ(held(*inst), "a:2<-src.a b:0<-src.b ");
    EXPECT_EQ(held(*again), "a:2<-inst.a b:0<-inst.b ");
    // The object d is really gone from inst, not just missing from the attribute's values.
    EXPECT_FALSE(inst->embedded_object_exists("d", OfItem::empty_flags_mask));
}

TEST_F(OfEmbeddedInstancesTest, MakingAnObjectAnInstanceTakesTheSourcesEmbeddedObjects)
{
    OfObject* plain = root().add_object("plain", "Holder", 0, 0);
    // The object was made without a source and has no parts; becoming an instance gives it objects
    // that follow those of src.
    ASSERT_TRUE(plain->make_instance(*src));

    EXPECT_EQ(held(*plain), "a:2<-src.a b:0<-src.b ");
    // Making the whole object local cuts each embedded object off from src, with the values kept.
    // Localizing just the attribute, as tested above, leaves b following.
    ASSERT_TRUE(plain->make_local());
    EXPECT_EQ(held(*plain), "a:2<-proto b:0<-proto ");
    parts(*src)->add_string("Part", "c", nullptr);
    // Nothing connects the object to src any more, so the added c doesn't show up here.
    EXPECT_EQ(held(*plain), "a:2<-proto b:0<-proto ");
}

TEST_F(OfEmbeddedInstancesTest, AnInstanceWithEmbeddedObjectsSavesAndLoadsUnchanged)
{
    // Prepares two kinds of instance for the file: inst follows its source but for one changed
    // size, and own has a localized list with an object that src doesn't have.
    size(*parts(*inst)->get_object(1), 9.0);
    OfObject* own = root().add_instance(*src, "own", 0, 0);
    parts(*own)->localize(true, nullptr);
    parts(*own)->add_string("Part", "extra", nullptr);
    CoreTempFolder folder;
    const std::string first = folder.get_file("first.project");
    ASSERT_TRUE(app.get_factory().save_project(first.c_str()));

    // Loading into a second application makes sure that what is found there comes from the file
    // and not from objects still in memory.
    OfTestApp other;
    declare_classes(other.get_factory());
    ParserFile file;
    ASSERT_TRUE(file.read(first.c_str(), CoreString(), nullptr));
    OfSerialOptions options(other, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(other.get_factory().load_project(file, options, objects, contexts, nullptr));
    OfContext& loaded = other.get_factory().get_root();
    OfObject* read_inst = loaded.get_object("inst");
    OfObject* read_again = loaded.get_object("again");
    OfObject* read_own = loaded.get_object("own");
    ASSERT_TRUE(read_inst && read_again && read_own);
    // Saved before anything reads the embedded objects: a first read makes them
    // and dates their holders, which would differ from the file when the clock's
    // second turns in between.
    const std::string second = folder.get_file("second.project");
    ASSERT_TRUE(other.get_factory().save_project(second.c_str()));
    // The whole text is compared, so anything lost, added or reordered by the load shows up, even
    // where the checks below don't look.
    EXPECT_EQ(read_file(second), read_file(first));
    EXPECT_EQ(held(*read_inst), "a:2<-src.a b:9<-src.b ");
    EXPECT_EQ(held(*read_again), "a:2<-inst.a b:9<-inst.b ");
    // All three relations survive in one list: a is the instance's own, b still follows src, and
    // extra was never in src.
    EXPECT_EQ(held(*read_own), "a:2<-proto b:0<-src.b extra:0<-proto ");
    EXPECT_FALSE(parts(*read_inst)->is_local());
    EXPECT_TRUE(parts(*read_own)->is_local());

    // Still in step after the read (edits date the objects: after the save).
    parts(*loaded.get_object("src"))->add_string("Part", "c", nullptr);
    // The new object passes from src through inst to again, so the links restored by the load work
    // for later edits and not just for the values that were saved.
    EXPECT_EQ(held(*read_again), "a:2<-inst.a b:9<-inst.b c:0<-inst.c ");
}

} // namespace
