// A project save writes the text of its objects and contexts without trees:
// byte for byte the text that their trees give, whatever they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_save_scope.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_modules/module_object.h"
#include "qd_resources/resource_manager.h"
#include "qd_resources/resource_object.h"

namespace {

// The base class is added first because the others name it. "Thing" has attributes of several
// types and containers so that the cases can set class values, while "Part" declares none of its
// own and serves for embedded objects and the throwing hook.
void declare_classes(OfObjectFactory& factory)
{
    factory.get_classes().add("ProjectItem", "", 0);
    OfClass* thing = factory.get_classes().add("Thing", "ProjectItem", 0);
    thing->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("count", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("on", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("targets", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("weights", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("path", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("color", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_COLOR, "");
    factory.get_classes().add("Part", "ProjectItem", 0);
}

// Adds an attribute to one object instead of its class. A save then has to write the declaration
// as well as the value, under custom_attributes and the given group.
OfAttr* custom(OfObject& object, const char* name, const OfAttr::Type& type, const char* group = "extra",
               const OfAttr::Container& container = OfAttr::CONTAINER_SINGLE,
               const OfAttr::VisualHint& hint = OfAttr::VISUAL_HINT_DEFAULT)
{
    return object.add_attribute(name, type, container, hint, group);
}

// One row of the table: what to put into the scene before it is saved both ways. The name also
// becomes part of the test's name.
struct Case {
    const char* name;
    std::function<void(OfContext& context, OfObject& object, OfObject& other)> setup;
};
// GoogleTest finds this through argument lookup when it prints a parameter. Without it, a failure
// would show the bytes of the struct instead of the case's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Objects and contexts holding each thing a save writes: values of each
// kind and form, text that needs escapes, custom declarations with their
// settings, and the parts still written from trees (other hints,
// expressions, locked, disabled and interface data, embedded objects,
// instances, sub-contexts).
const Case s_cases[] = {
    {"class values", [](OfContext&, OfObject& o, OfObject& t) {
         o.get_attribute("size")->set_double(2.5);
         o.get_attribute("label")->set_string("item 1 of 3");
         o.get_attribute("count")->set_long(-7);
         o.get_attribute("on")->set_bool(true);
         o.get_attribute("target")->set_object(&t);
         o.get_attribute("path")->set_string("/a/b.txt");
     }},
    {"texts with escapes", [](OfContext&, OfObject& o, OfObject&) {
         // The spaces after the two hex escapes matter. A hex escape takes every hex digit that
         // follows, so without the space the e of "end" would become part of the character.
         o.get_attribute("label")->set_string("q\"uote\\ tab\t nl\n cr\r apos' \x01 \x7f end");
         o.set_comment("a \"comment\"\n");
         o.set_colortag("red");
     }},
    {"doubles at the edges", [](OfContext&, OfObject& o, OfObject&) {
         // Covers the sign of negative zero, numbers that need an exponent, the smallest positive
         // double, infinity and NaN. The test compares saved text and not numbers, so NaN, which
         // is unequal to itself, does no harm.
         OfAttr* weights = o.get_attribute("weights");
         for (const double d : {0.0, -0.0, 0.1, 1e300, -1e-300, 123456789.0, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), 5e-324})
             weights->add_double(d);
     }},
    {"empty lists and unset references", [](OfContext&, OfObject& o, OfObject&) {
         // These values are set to nothing on purpose, which a save may have to treat differently
         // from values that nobody touched.
         o.get_attribute("weights")->set_value_count(0, nullptr);
         o.get_attribute("targets")->set_value_count(0, nullptr);
         o.get_attribute("target")->set_object(nullptr);
         o.get_attribute("label")->set_string("");
     }},
    {"reference lists", [](OfContext&, OfObject& o, OfObject& t) {
         o.get_attribute("targets")->add_object(&t);
         // The same object a second time: the list holds two values and both must be written.
         o.get_attribute("targets")->add_object(&t);
     }},
    {"references across contexts and to embedded objects", [](OfContext& c, OfObject& o, OfObject& t) {
         // The object being tested lives in context c. The targets are in a context beside it, in
         // one below it and embedded in another object, so the saved names have to reach in each
         // of these directions.
         OfContext* sibling = c.get_parent()->add_context("sibling", nullptr);
         OfObject* far = sibling->add_object("far", "Thing", 0, 0);
         OfObject* below = c.add_context("below", nullptr)->add_object("below", "Thing", 0, 0);
         OfObject* chip = t.add_embedded_object("chip", "Part", nullptr);
         // A failed ASSERT returns from this lambda only, not from the test that calls it. It also
         // needs the lambda to return void.
         ASSERT_TRUE(far && below && chip);
         o.get_attribute("target")->set_object(far);
         OfAttr* targets = o.get_attribute("targets");
         // Mixes the kinds of target in one list, so that one value's form cannot carry over to
         // the next unnoticed.
         for (OfObject* target : {below, chip, &t, far}) targets->add_object(target);
         custom(o, "r_far", OfAttr::TYPE_REFERENCE)->set_object(far);
         custom(o, "r_chip", OfAttr::TYPE_REFERENCE)->set_object(chip);
         below->get_attribute("target")->set_object(&t);
         far->get_attribute("target")->set_object(&t);
     }},
    {"object states", [](OfContext&, OfObject& o, OfObject&) {
         o.set_user_locked(true);
         o.set_disabled(true);
         o.set_private(true);
         // Flips whatever the default is, so that the state differs from it without the test
         // having to know it.
         o.set_cap_display(!o.is_cap_display());
         o.set_position("graph", 10, -20, 3);
     }},
    {"customs of each kind", [](OfContext&, OfObject& o, OfObject& t) {
         custom(o, "d0", OfAttr::TYPE_DOUBLE)->set_double(0.5);
         custom(o, "s0", OfAttr::TYPE_STRING)->set_string("s\"1");
         custom(o, "l0", OfAttr::TYPE_LONG)->set_long(12);
         custom(o, "b0", OfAttr::TYPE_BOOL)->set_bool(true);
         custom(o, "f0", OfAttr::TYPE_FILE)->set_string("x.png");
         custom(o, "r0", OfAttr::TYPE_REFERENCE)->set_object(&t);
         // Left unset, so that a declaration without a value is written too.
         custom(o, "r1", OfAttr::TYPE_REFERENCE);
     }},
    {"custom groups in first order", [](OfContext&, OfObject& o, OfObject&) {
         // The group "one" is opened by the first attribute and used again by the last, with two
         // other groups between them. Both must end up in the same block, at the place of its
         // first use.
         custom(o, "a", OfAttr::TYPE_DOUBLE, "one")->set_double(1.0);
         custom(o, "b", OfAttr::TYPE_DOUBLE, "general")->set_double(2.0);
         custom(o, "c", OfAttr::TYPE_DOUBLE, "two")->set_double(3.0);
         custom(o, "d", OfAttr::TYPE_DOUBLE, "one")->set_double(4.0);
     }},
    {"custom lists and arrays", [](OfContext&, OfObject& o, OfObject&) {
         OfAttr* list = custom(o, "ld", OfAttr::TYPE_DOUBLE, "extra", OfAttr::CONTAINER_LIST);
         list->add_double(1.5);
         list->add_double(-2.0);
         // Declared as a list and never given a value, next to a list that has two.
         custom(o, "le", OfAttr::TYPE_STRING, "extra", OfAttr::CONTAINER_LIST);
         OfAttr* array = custom(o, "ar", OfAttr::TYPE_LONG, "extra", OfAttr::CONTAINER_ARRAY);
         array->set_value_count(3, nullptr);
         // Sets value 2 of three to 9 and leaves values 0 and 1 at their default, so that a partly
         // set array is written.
         array->set_long(9, 2);
     }},
    {"custom settings", [](OfContext&, OfObject& o, OfObject&) {
         // The docs and the group weight are set through the class, which the object hands out as
         // const. The app is made anew for each case, so the change does not reach the others.
         OfClass& cls = const_cast<OfClass&>(o.get_class());
         cls.set_attr_doc("ranged", "docs \"here\"");
         cls.set_group_ui_weight("extra", 0.25);
         OfAttr* ranged = custom(o, "ranged", OfAttr::TYPE_DOUBLE);
         ranged->set_numeric_range(-1.0, 1.0);
         ranged->set_numeric_ui_range(0.0, 0.5);
         ranged->set_slider(true);
         ranged->set_read_only(true);
         ranged->add_preset("low", "0.1", nullptr);
         ranged->add_preset("high", "0.9", nullptr);
         // All the dirtiness bits except the lowest, so that the input setting is neither the full
         // mask nor zero. The output below takes zero.
         ranged->set_def_input_dirtiness(OfAttr::DIRTINESS_ALL & ~1);
         ranged->set_def_output_dirtiness(0);
         ranged->set_texture_mode(OfAttr::TEXTURE_MODE_MULTIPLY);
         // Adds a bit to the flags already there. Assigning the flag alone would undo what the
         // calls above may have set.
         ranged->set_flags(ranged->get_flags() | OfAttr::FLAG_TEXTURABLE);
         ranged->add_action("press");
         OfAttr* file = custom(o, "file", OfAttr::TYPE_FILE);
         CoreString extensions[] = {"png", "exr"};
         file->set_filename_extensions(CoreBasicArray<CoreString>(extensions, 2));
         OfAttr* link = custom(o, "link", OfAttr::TYPE_REFERENCE);
         CoreString filters[] = {"Thing"};
         link->set_object_filters(CoreBasicArray<CoreString>(filters, 1), nullptr);
         link->set_context_filter("c");
         link->set_group_filter("g");
         link->set_null_label("none");
         link->set_null_value("nil");
     }},
    {"customs written from trees", [](OfContext&, OfObject& o, OfObject&) {
         // Puts a plain attribute between two that are written from trees, all in one group, so
         // that the two ways of writing have to meet in the middle of a block.
         custom(o, "hinted", OfAttr::TYPE_DOUBLE, "extra", OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_COLOR)
             ->set_value_count(3, nullptr);
         custom(o, "plain", OfAttr::TYPE_DOUBLE)->set_double(3.0);
         custom(o, "expr", OfAttr::TYPE_DOUBLE)->set_expression("1 + 2", 0, true, nullptr);
     }},
    {"values locked, disabled and with interface data", [](OfContext&, OfObject& o, OfObject&) {
         OfAttr* weights = o.get_attribute("weights");
         // Two values are added so that the lock and the disabling fall on different ones: value 1
         // is locked and value 0 is disabled.
         weights->add_double(1.0);
         weights->add_double(2.0);
         weights->set_value_locked(1, true);
         weights->set_value_disabled(0, true);
         o.get_attribute("size")->set_ui_data("key", "value");
         OfAttr* locked = custom(o, "locked_one", OfAttr::TYPE_LONG);
         locked->set_value_locked(0, true);
         custom(o, "ui_one", OfAttr::TYPE_LONG)->set_ui_data("k", "v");
         o.get_attribute("count")->set_expression("2 * 3", 0, false, nullptr);
     }},
    {"a class colour and a custom colour", [](OfContext&, OfObject& o, OfObject&) {
         o.get_attribute("color")->set_value_count(3, nullptr);
         // Only the middle component is set, so the colour is 0, 0.25, 0 if the others start at
         // zero. The custom colour below sets its last component instead.
         o.get_attribute("color")->set_double(0.25, 1);
         OfAttr* rgb = custom(o, "rgb", OfAttr::TYPE_DOUBLE, "general", OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_RGB);
         rgb->set_value_count(3, nullptr);
         rgb->set_double(1.0, 2);
     }},
    {"embedded objects and instances", [](OfContext& c, OfObject& o, OfObject& t) {
         o.add_embedded_object("chip", "Part", nullptr);
         OfObject* copy = c.add_instance(t, "copy", 0, 0);
         ASSERT_TRUE(copy);
         // Gives the copy a size of its own, so that it has a local value to save besides what it
         // takes from its source.
         copy->get_attribute("size")->set_double(7.0);
     }},
    {"context states and sub-contexts", [](OfContext& c, OfObject&, OfObject& t) {
         c.set_comment("context \"one\"");
         c.set_colortag("blue");
         c.set_user_locked(true);
         c.set_disabled(true);
         c.set_position("graph", 1, 2, 0);
         OfContext* inner = c.add_context("inner", nullptr);
         OfObject* deep = inner->add_object("deep", "Thing", 0, 0);
         // A reference from a nested context up to an object in the context around it.
         deep->get_attribute("target")->set_object(&t);
         custom(*deep, "x", OfAttr::TYPE_LONG)->set_long(5);
     }},
};

// Saves the same scene by the direct writer or through trees. The tests declared with TEST_F share
// this fixture but must not call GetParam(), which has a value only in the TEST_P ones.
class OfSavedTextTest : public ::testing::TestWithParam<Case> {
protected:
    // The switch is global, so a test that ends while it is off would change how later tests save.
    // Turning it on here covers a test that leaves early.
    ~OfSavedTextTest() override { of_save_scope::set_writes_direct_text(true); }

    // Returns the saved file's text. The switch is set just for the call and turned on again
    // afterwards. A failed save is recorded but does not stop the test, which goes on to read
    // whatever is at the path.
    std::string save(OfTestApp& app, const std::string& name, const bool& direct)
    {
        of_save_scope::set_writes_direct_text(direct);
        const std::string path = folder.get_file(name);
        EXPECT_TRUE(app.get_factory().save_project(path.c_str()));
        of_save_scope::set_writes_direct_text(true);
        return read_file(path);
    }

    CoreTempFolder folder;
};

// Builds the scene once and saves it twice without touching it in between. Creation and
// modification dates are part of the text, so two scenes built one after the other might differ
// where the writers do not.
TEST_P(OfSavedTextTest, TheTextOfTheTreesComesOutWithoutThem)
{
    OfTestApp app;
    declare_classes(app.get_factory());
    OfContext& root = app.get_factory().get_root();
    OfContext* context = root.add_context("c", nullptr);
    ASSERT_TRUE(context);
    // The other object is added first, so references to it from the tested object point at
    // something that already exists.
    OfObject* other = context->add_object("t", "Thing", 0, 0);
    OfObject* object = context->add_object("o", "Thing", 0, 0);
    ASSERT_TRUE(other && object);
    GetParam().setup(*context, *object, *other);
    const std::string straight = save(app, "straight.project", true);
    const std::string from_trees = save(app, "trees.project", false);
    // Two empty texts would be equal as well, so this makes sure that something was written.
    EXPECT_FALSE(straight.empty());
    EXPECT_EQ(straight, from_trees);
}

INSTANTIATE_TEST_SUITE_P(Saves, OfSavedTextTest, ::testing::ValuesIn(s_cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so "class
                             // values" becomes "class_values". Two case names that differ only in
                             // punctuation would collide here.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Data that saves as a few bytes.
class NoteData : public ResourceData {
public:
    // Hands out a malloc'd block of four bytes without a terminating zero. The length goes back
    // through the argument, and nothing in this class frees the block.
    void* serialize(unsigned long long& size) const override
    {
        size = 4;
        void* bytes = std::malloc(4);
        std::memcpy(bytes, "note", 4);
        return bytes;
    }
};

// Resource data is written at the top, before the contexts whose objects
// name it: a scene holding some keeps its contexts' text until it is known.
TEST_F(OfSavedTextTest, ResourcesOfObjectsInContextsStandAtTheTop)
{
    OfTestApp app;
    // Declared after the app and so destroyed before it, which is why the factory has to be
    // detached from it at the end.
    ResourceManager manager(app);
    OfObjectFactory& factory = app.get_factory();
    factory.set_resource_manager(&manager);
    declare_classes(factory);
    OfClass* cls = factory.get_classes().add("Noted", "ProjectItem", 0);
    // Static, so that the callbacks outlive the class and the objects made with them.
    static ModuleObjectCallbacks callbacks;
    callbacks.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
    callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    cls->set_callbacks(callbacks);
    OfContext* first = factory.get_root().add_context("first", nullptr);
    first->add_object("plain", "Thing", 0, 0);
    // The object with the resource lies two contexts down, behind a context with none. The writer
    // has already passed the first context when it finds the data that must stand above it.
    OfContext* inner = factory.get_root().add_context("second", nullptr)->add_context("inner", nullptr);
    OfObject* noted = inner->add_object("noted", "Noted", 0, 0);
    // Called for its effect and not its result: it makes the object's module, which the next line
    // gives the resource data to.
    noted->get_module();
    noted->get_module_base()->set_resource_data(3, new NoteData(), "the_note");
    const std::string straight = save(app, "straight.project", true);
    const std::string from_trees = save(app, "trees.project", false);
    EXPECT_EQ(straight, from_trees);
    const size_t resources = straight.find("#resources");
    ASSERT_NE(resources, std::string::npos);
    EXPECT_LT(resources, straight.find("Context \"first\""));
    EXPECT_NE(straight.find("resource 3 \"the_note\""), std::string::npos);
    // The objects go while the manager is still attached, because one of them holds resource data.
    // Only then is the factory's pointer cleared, before the manager itself is destroyed.
    factory.remove_all_objects();
    factory.set_resource_manager(nullptr);
}

// A text that would not read back is refused as a whole save's is, with
// the same message after what was made past it, and the file kept.
TEST_F(OfSavedTextTest, ARefusedContextKeepsThePreviousFileAndSaysWhere)
{
    OfTestApp app;
    declare_classes(app.get_factory());
    OfContext& root = app.get_factory().get_root();
    // Ordinary contexts stand on both sides of the refused one, so the refusal comes when part of
    // the scene has been written and part has not.
    root.add_context("first", nullptr)->add_object("plain", "Thing", 0, 0);
    // Contexts nested deeper than a read takes.
    OfContext* deep = root.add_context("second", nullptr);
    for (unsigned int i = 0; i < 1000; ++i) deep = deep->add_context("d", nullptr);
    deep->add_object("odd", "Thing", 0, 0);
    root.add_context("third", nullptr)->add_object("last", "Thing", 0, 0);
    const std::string path = folder.get_file("kept.project");
    // Indexed by the bool of the loop below: 0 holds the messages of the save from trees and 1
    // those of the direct one.
    std::vector<CoreString> messages[2];
    for (const bool direct : {true, false}) {
        // Written anew for each round, so the second check does not depend on what the first save
        // did to the file.
        write_file(path, "previous");
        of_save_scope::set_writes_direct_text(direct);
        CoreLogCapture capture(1);
        EXPECT_FALSE(app.get_factory().save_project(path.c_str()));
        of_save_scope::set_writes_direct_text(true);
        messages[direct] = capture.get_texts(1);
        EXPECT_EQ(read_file(path), "previous");
    }
    EXPECT_EQ(messages[true], messages[false]);
    // First the reason, then the general message naming the project file. Comparing the two lists
    // above makes the order part of what both writers must agree on.
    ASSERT_EQ(messages[true].size(), 2u);
    EXPECT_NE(messages[true][0].find("its groups nest deeper than"), CoreBasicString::npos);
    EXPECT_EQ(messages[true][1], CoreString(("Can't save project '" + path + "'.\n").c_str()));
}

// Compares the direct text with a literal, where the other tests only compare the two writers with
// each other. A change of layout made to both would show up here.
TEST_F(OfSavedTextTest, AnObjectsCustomDeclarationsStandOnOneLineEach)
{
    OfTestApp app;
    declare_classes(app.get_factory());
    OfContext* context = app.get_factory().get_root().add_context("c", nullptr);
    OfObject* object = context->add_object("o", "Thing", 0, 0);
    object->get_attribute("size")->set_double(0.5);
    custom(*object, "d0", OfAttr::TYPE_DOUBLE)->set_double(2.0);
    // Added second and yet written first: attributes in "general" stand directly under
    // custom_attributes, ahead of the named groups.
    custom(*object, "s0", OfAttr::TYPE_STRING, "general")->set_string("s");
    const std::string text = save(app, "one.project", true);
    // The dates change from run to run, so they are read from the objects and cut to 32 bits as in
    // the file.
    const std::string created = "#created " + std::to_string(static_cast<uint32_t>(object->get_creation_date()));
    const std::string modified = "#modified " + std::to_string(static_cast<uint32_t>(object->get_modified_date()));
    const std::string expected = "Context \"c\" {\n"
                                 "    " + std::string("#created ") +
                                 std::to_string(static_cast<uint32_t>(context->get_creation_date())) +
                                 "\n"
                                 "    Thing {\n"
                                 "        name \"o\"\n"
                                 "        #version 0.0\n"
                                 "        " + created + "\n"
                                 "        " + modified + "\n"
                                 "        size 0.5\n"
                                 "        custom_attributes {\n"
                                 "            string \"s0\" { value \"s\" }\n"
                                 "            attribute_group \"extra\" {\n"
                                 "                double \"d0\" { value 2.0 }\n"
                                 "            }\n"
                                 "        }\n"
                                 "    }\n"
                                 "}";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// A class hook that throws while its object is written.
bool g_hook_throws = false;
// Fails only for the object named "boom" and only while the flag is set. The hook can then stay
// installed for the later saves, which have to succeed.
void throw_while_written(const OfObject& object)
{
    if (g_hook_throws && object.get_name() == "boom") throw std::runtime_error("hook");
}

// A save left half-way by an exception keeps the previous file, and what is
// written after it (an object's entry, saves of either form) is as before.
TEST_F(OfSavedTextTest, ASaveLeftByAnExceptionKeepsTheFileAndLaterWrites)
{
    // The first save is broken off by an exception in the middle. What follows checks that neither
    // the folder nor the writer's own state shows a trace of it.
    OfTestApp app;
    declare_classes(app.get_factory());
    static OfClassCallbacks callbacks;  // outlives the objects
    callbacks.on_serialize_object = &throw_while_written;
    app.get_factory().get_classes().get("Part")->set_callbacks(callbacks);
    OfContext& root = app.get_factory().get_root();
    // This context comes before the one that throws and holds a value to look for in the later
    // saves.
    OfObject* plain = root.add_context("first", nullptr)->add_object("plain", "Thing", 0, 0);
    plain->get_attribute("size")->set_double(2.5);
    root.add_context("second", nullptr)->add_object("boom", "Part", 0, 0);
    const std::string path = folder.get_file("kept.project");
    write_file(path, "previous");
    g_hook_throws = true;
    EXPECT_THROW(app.get_factory().save_project(path.c_str()), std::runtime_error);
    g_hook_throws = false;
    EXPECT_EQ(read_file(path), "previous");
    // Listing the folder shows whether the broken save left a partial or temporary file beside the
    // kept one.
    std::vector<std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(folder.get_path()))
        files.push_back(item.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"kept.project"});

    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    // Serializes one object on its own, outside a save. Had the exception left the writer in its
    // direct mode, this call might not give a proper tree entry. The caller owns the entry, hence
    // the unique_ptr.
    const std::unique_ptr<ParserEntry> entry(plain->serialize(options));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get_name(), CoreString("Thing"));
    // The hook no longer throws, so both forms must now write the whole scene, including the
    // object that stopped the first save.
    const std::string from_trees = save(app, "trees.project", false);
    const std::string straight = save(app, "straight.project", true);
    EXPECT_EQ(straight, from_trees);
    EXPECT_NE(straight.find("size 2.5"), std::string::npos);
    EXPECT_NE(straight.find("name \"boom\""), std::string::npos);
}

} // namespace
