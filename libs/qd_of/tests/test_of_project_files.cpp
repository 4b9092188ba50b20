// Project files: engines and their serial data, contexts and objects written
// and read back, loading, saving, imports, copies and pastes, directives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_components/component_collection.h"
#include "qd_components/component_factory.h"
#include "qd_components/component_proxy.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_vars.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_of/tests/of_context_test_access.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_arenas.h"

namespace {

// Classes of a small project: items that the engines write, and one that is not.
void declare_classes(OfObjectFactory& factory)
{
    factory.get_classes().add("Generic", "", 0);
    // Has to be there before Thing and Part name it as their base. Descending from it is what gets
    // an object into a saved project: Scratch has no base and is left out.
    factory.get_classes().add("ProjectItem", "", 0);
    OfClass* thing = factory.get_classes().add("Thing", "ProjectItem", 0);
    thing->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    factory.get_classes().add("Part", "ProjectItem", 0);
    factory.get_classes().add("Scratch", "", 0);
}

// Gives full names in the order the context lists its items, so two results are equal when the
// same items stand in the same order. Tests take it before and after a failed read to show that
// nothing was added.
std::vector<std::string> child_names(const OfContext& context)
{
    CoreVector<OfItem*> items;
    context.get_all_items(items, OfItem::empty_flags_mask);
    std::vector<std::string> out;
    for (const OfItem* item : items) out.push_back(item->get_full_name().get_data());
    return out;
}

// Reads a project file's text into a fresh parser file.
bool read_text(ParserFile& file, const CoreTempFolder& folder, const std::string& name, const std::string& text)
{
    // Goes through a real file, so a test covers the reading of the file as well as the parsing.
    // The tree ends up in the caller's ParserFile, which has to live until the load that reads
    // from it is done.
    const std::string path = folder.get_file(name);
    write_file(path, text);
    return file.read(path.c_str(), CoreString(), nullptr);
}

// Gives each test an application that knows the classes above and a temporary folder. The usual
// path is to build a scene in app, save it into folder, load it into a second OfTestApp and
// compare the scenes or their texts; nothing but the file links the two applications.
class OfProjectFilesTest : public ::testing::Test {
protected:
    OfProjectFilesTest() { declare_classes(factory()); }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfContext& root() { return factory().get_root(); }

    // A project of nested contexts, a context instance placed before its
    // source, object instances and embedded objects, comments and locks.
    void build_project()
    {
        // shots is added before lib on purpose: in the saved file lib_copy and rock_copy then come
        // before their sources, so a load has to connect them to something it has not read yet.
        OfContext* shots = root().add_context("shots", nullptr);
        OfContext* lib = root().add_context("lib", nullptr);
        OfContext* inner = lib->add_context("inner", nullptr);
        shots->add_instance(*lib, "lib_copy");
        OfObject* rock = lib->add_object("rock", "Thing", 0, 0);
        rock->set_comment("a rock");
        rock->set_colortag("red");
        rock->add_embedded_object("chip", "Part", nullptr);
        OfObject* pebble = inner->add_object("pebble", "Thing", 0, 0);
        pebble->set_user_locked(true);
        OfObject* copy = shots->add_instance(*rock, "rock_copy", 0, 0);
        ASSERT_TRUE(copy);
        // A class without ProjectItem as its base. It is in the scene so that a save can be seen
        // to leave it out.
        OfObject* hidden = shots->add_object("scratch", "Scratch", 0, 0);
        ASSERT_TRUE(hidden);
        inner->set_comment("inner context");
        inner->set_disabled(true);
        lib->set_user_locked(true);
        // Values, a reference across contexts, a custom attribute and a variable.
        rock->get_attribute("size")->set_double(2.5, 0, nullptr);
        // The quotes inside the value have to be escaped in the file and come back unescaped.
        rock->get_attribute("label")->set_string("big \"one\"", 0, nullptr);
        pebble->get_attribute("target")->set_object(rock, 0, nullptr);
        // The instance gets a size of its own while its label is left alone, so a load can be
        // checked for both: 7.0 is its own, the label still comes from rock.
        copy->get_attribute("size")->set_double(7.0, 0, nullptr);
        OfAttr* extra = rock->add_attribute("extra", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                                            OfAttr::VISUAL_HINT_DEFAULT, "general");
        ASSERT_TRUE(extra);
        extra->set_long(42, 0, nullptr);
        // The factory's variables are set up before a custom one is added to them; load_fresh does
        // the same on the reading side.
        factory().init_vars();
        ASSERT_TRUE(app.add_custom_variable("SHOT", CoreVariant(CoreString("010")), OfAttr::TYPE_STRING));
    }

    // Reads a saved project into another application.
    static bool load_into(OfTestApp& other, const std::string& path, unsigned int& objects, unsigned int& contexts)
    {
        // Reads and loads without declaring a class, so a test can declare the classes itself and
        // put callbacks on them before the first object is read. Returns false when the file
        // cannot be read, and then leaves the counters alone.
        ParserFile file;
        if (!file.read(path.c_str(), CoreString(), nullptr)) return false;
        OfSerialOptions options(other, OfSerialOptions::MODE_DEFAULT);
        return other.get_factory().load_project(file, options, objects, contexts, nullptr);
    }

    // Reads a saved project into another application declaring the same classes and variables.
    static bool load_fresh(OfTestApp& other, const std::string& path, unsigned int& objects, unsigned int& contexts)
    {
        // The classes come before the load because the file names them by their serial names and
        // does not declare them.
        declare_classes(other.get_factory());
        other.get_factory().init_vars();
        return load_into(other, path, objects, contexts);
    }

    // Declared before app and therefore destroyed after it: the files are still there while the
    // application goes away.
    CoreTempFolder folder;
    OfTestApp app;
};

TEST(OfEngines, SerialDataSortsTheEntriesOfAContextGroup)
{
    ParserGroup group{CoreString()};
    // The last line of this text holds entries that must be passed over: a Thing without a name, a
    // copy_from with a number and a Thing without a group. They leave copy_from at the string read
    // earlier and the number of objects at three.
    ASSERT_TRUE(group.set_text("options { a 1 } options { b 2 } copy_from \"project://x\" "
                               "Context \"sub\" { } "
                               "Thing { name \"top\" source \"lib/src\" embedded_objects { Part { name \"mid\" "
                               "embedded_objects { Part { name \"low\" specialize \"p\" } } } } } "
                               "Thing { noname 1 } copy_from 3 Thing 4",
                               default_parser_serial_version, nullptr));
    CoreVector<ParserEntry*> entries;
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) entries.add(group.get_entry(i));
    CoreVector<ParserEntry*> sub_contexts;
    // The result is owned here, while the entries it points to belong to group, which therefore
    // has to outlive it.
    std::unique_ptr<OfContextEngine::ParseSerialData> data(OfContextEngine::parse_serial(sub_contexts, entries));
    ASSERT_TRUE(data->options_entry);
    EXPECT_TRUE(data->options_entry->get_group(0)->get_entry("b"));  // the last "options" wins
    EXPECT_EQ(data->copy_from, "project://x");
    ASSERT_EQ(sub_contexts.get_count(), 1u);
    EXPECT_EQ(sub_contexts[0]->get_string(0), "sub");
    // Nested objects are laid out in one flat list, an owner before what it embeds: index 0 is
    // top, 1 is top.mid and 2 is top.mid.low. A reader going through the list in order has met the
    // parent of each object before the object.
    ASSERT_EQ(data->objects_to_load.get_count(), 3u);
    const OfContextEngine::ObjectSerial& top = *data->objects_to_load[0];
    const OfContextEngine::ObjectSerial& low = *data->objects_to_load[2];
    EXPECT_EQ(top.source, "lib/src");
    EXPECT_FALSE(top.is_specialized);
    EXPECT_EQ(data->objects_to_load[1]->full_name, "top.mid");
    EXPECT_EQ(low.full_name, "top.mid.low");
    // The parent is the record in the same list, not a copy of it, so the two are compared as
    // pointers.
    EXPECT_EQ(low.parent, data->objects_to_load[1]);
    EXPECT_EQ(low.source, "p");
    // Both source and specialize fill in the source; this flag is what tells them apart, and it is
    // false for top.
    EXPECT_TRUE(low.is_specialized);
}

TEST(OfEngines, IconsSettingsAndDescriptors)
{
    OfTestApp app;
    CoreLogCapture log;
    // Any address that is not null will do as an icon, since the test compares the pointer and
    // does not look behind it.
    const GuiIcon* icon = reinterpret_cast<const GuiIcon*>(&log);
    EXPECT_EQ(app.get_factory().get_root().get_engine().get_icon(), nullptr);
    OfContextEngine::set_icon("Context", icon);
    EXPECT_EQ(app.get_factory().get_root().get_engine().get_icon(), icon);
    // Three ways to miss: a name that is not there, the base engine class, which is not found
    // under its name, and a class that is no engine at all. Each gives one line of its own, and
    // none of them touches the icon set above.
    OfContextEngine::set_icon("", icon);
    OfContextEngine::set_icon(OfContextEngine::class_info(), icon);
    OfContextEngine::set_icon(OfObject::class_info(), icon);
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{
                                    "Failed to set engine icon : '' not found.\n",
                                    "Failed to set engine icon : 'OfContextEngine' not found.\n",
                                    "Failed to set context engine icon: the specified class info (OfObject) is not "
                                    "a OfContextEngine class info.\n"}));
    // The icon was set through a static call and is the address of a local of this test, so it is
    // taken back before that local is gone.
    OfContextEngine::set_icon("Context", nullptr);
    EXPECT_EQ(app.get_factory().get_root().get_engine().get_settings(), nullptr);
    EXPECT_TRUE(app.get_factory().get_root().get_engine().is_project_engine());
    EXPECT_EQ(OfUnknownContextEngine::get_descriptor().serial_name, "");
}

TEST(OfEngines, ContextBoundingBoxStartsEmptyAndCannotBeSet)
{
    OfTestApp app;
    OfContext& root = app.get_factory().get_root();
    ComponentFactory& components = app.get_component_factory();
    const ComponentInterface* box = components.find_interface("bounding_box");
    ASSERT_TRUE(box);
    // The box is asked of the context and of its engine in turn, because either may be the one a
    // caller holds. Both have to answer with exactly one component.
    for (CoreBaseObject* answering : {static_cast<CoreBaseObject*>(&root), static_cast<CoreBaseObject*>(&root.get_engine())}) {
        const ComponentProxy proxy = components.get_proxy(*box, *answering);
        ASSERT_FALSE(proxy.is_null());
        EXPECT_EQ(proxy.get_component_count(), 1u);
        ComponentCollection out(*box, 0);
        ASSERT_TRUE(proxy.get_components(out));
        ASSERT_EQ(out.get_count(), 1u);
        // Nothing inside: minimum above maximum, never the origin.
        EXPECT_GT(out.get_value(0, "x_min").to_double(), out.get_value(0, "x_max").to_double());
    }
}

TEST_F(OfProjectFilesTest, HeaderLines)
{
    // Compared whole, the blank line included. The project version here is also the one imports
    // are measured against: ImportNamesAndVersionQuestion uses 0.95 to get a file that is newer
    // than 0.94.
    EXPECT_EQ(OfApp::get_project_header(), "#Kelvaran_Serial_Version 1.2\n\n#Kelvaran_Orvanta_Version 4.0\n"
                                           "#Kelvaran_Orvanta_Project_Version 0.94\n");
}

TEST_F(OfProjectFilesTest, SavedProjectLoadsIntoAFreshFactoryAndSavesAgainUnchanged)
{
    // The scene is saved, loaded into a second application and saved from there. The checks in
    // between name what went wrong when a part is lost; the comparison of the two texts at the end
    // also catches what no check looks at.
    build_project();
    const std::string first = folder.get_file("first.project");
    ASSERT_TRUE(factory().save_project(first.c_str()));
    const std::string text = read_file(first);
    EXPECT_NE(text.find("#Kelvaran_Orvanta_Project_Version"), std::string::npos);
    EXPECT_EQ(text.find("scratch"), std::string::npos);  // not a project item

    OfTestApp other;
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(load_fresh(other, first, objects, contexts));
    EXPECT_EQ(objects, 3u) << text;  // rock, pebble, rock_copy (embedded objects are not counted)
    EXPECT_EQ(contexts, 3u);         // shots, lib, inner (instances are not counted)

    OfContext& loaded = other.get_factory().get_root();
    OfObject* copy = loaded.get_object("shots/rock_copy");
    ASSERT_TRUE(copy);
    // Compared with the rock of the loaded scene, so a source that was merely similar, or a copy
    // of it, would not pass.
    EXPECT_EQ(copy->get_source(), loaded.get_object("lib/rock"));
    OfContext* instance = loaded.context_exists("shots/lib_copy");
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->get_source(), loaded.context_exists("lib"));
    EXPECT_EQ(loaded.get_object("lib/rock")->get_comment(), "a rock");
    EXPECT_TRUE(loaded.get_object("lib/inner/pebble")->is_user_locked());
    EXPECT_TRUE(loaded.context_exists("lib")->is_user_locked());
    EXPECT_TRUE(loaded.context_exists("lib/inner")->is_disabled());
    EXPECT_TRUE(loaded.get_object("lib/rock")->embedded_object_exists("chip", OfItem::empty_flags_mask));
    // The date has to come from the file. A load that stamped its objects anew would give the time
    // of the load.
    EXPECT_EQ(loaded.get_object("lib/rock")->get_creation_date(), root().get_object("lib/rock")->get_creation_date());
    OfObject* rock = loaded.get_object("lib/rock");
    EXPECT_EQ(rock->get_attribute("size")->get_double(), 2.5);
    EXPECT_EQ(rock->get_attribute("label")->get_string(), "big \"one\"");
    ASSERT_TRUE(rock->attribute_exists("extra"));
    EXPECT_EQ(rock->attribute_exists("extra")->get_long(), 42);
    // The reference crosses from lib/inner to lib and has to be resolved to the loaded object
    // itself, not to a placeholder.
    EXPECT_EQ(loaded.get_object("lib/inner/pebble")->get_attribute("target")->get_object(), rock);
    // The instance's own value wins over the 2.5 of its source, which shows that the file keeps
    // apart what the instance set and what it follows.
    EXPECT_EQ(copy->get_attribute("size")->get_double(), 7.0);
    EXPECT_EQ(copy->get_attribute("label")->get_string(), "big \"one\"");  // follows its source
    ASSERT_TRUE(other.get_factory().get_vars().get("SHOT"));
    EXPECT_EQ(other.get_factory().get_vars().get("SHOT")->get_string(), "010");

    const std::string second = folder.get_file("second.project");
    ASSERT_TRUE(other.get_factory().save_project(second.c_str()));
    EXPECT_EQ(read_file(second), text);
}

TEST_F(OfProjectFilesTest, ALoadKeepsTheModifiedDatesItRead)
{
    // The dates of the file stay, whatever the clock says during the load.
    build_project();
    const std::string first = folder.get_file("first.project");
    ASSERT_TRUE(factory().save_project(first.c_str()));
    std::string text = read_file(first);
    const std::string key = "#modified ";
    unsigned int dated = 0;
    // Replaces the digits after each key with 7. The position is first moved behind the key, so
    // the next search cannot find the same key again: "#modified 12345" becomes "#modified 7", and
    // the search goes on from the 7.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        // If digits ended the text this would be npos, and the replacement would then run to the
        // end of the text, as replace cuts a count that is too long.
        const size_t end = text.find_first_not_of("0123456789", at);
        text.replace(at, end - at, "7");
        ++dated;
    }
    // At least the three objects looked at below must have a date; with none found, the rest of
    // the test would compare nothing of interest.
    ASSERT_GE(dated, 3u) << text;
    ASSERT_TRUE(write_file(first, text));

    OfTestApp other;
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(load_fresh(other, first, objects, contexts));
    OfContext& loaded = other.get_factory().get_root();
    for (const char* path : {"lib/rock", "lib/inner/pebble", "shots/rock_copy"})
        EXPECT_EQ(loaded.get_object(path)->get_modified_date(), 7u) << path;
    const std::string second = folder.get_file("second.project");
    ASSERT_TRUE(other.get_factory().save_project(second.c_str()));
    // The second save has to write the 7s again. A date touched by the load, or by a value set
    // during it, would show up as a difference here.
    EXPECT_EQ(read_file(second), text);
}

// The class callbacks are plain functions and carry no data, so the recorder reaches the test's
// list through this pointer. Null means that nothing is being recorded.
std::vector<std::string>* g_reactions = nullptr;

// Writes one line for each reaction, such as "rock.size flags 2 type " followed by the number of
// the event. The event is read from the attribute during the call, so the line also shows which
// change was current at that moment.
void record_reaction(OfObject& object, const OfAttr& attr, int&, const int& flags)
{
    if (!g_reactions) return;
    g_reactions->push_back(std::string(object.get_name().get_data()) + "." + attr.get_name().get_data() + " flags " +
                           std::to_string(flags) + " type " + std::to_string(attr.get_event_info().m_type));
}

TEST_F(OfProjectFilesTest, ReadValuesReachTheirObjectsAndTheInstancesFollowingThem)
{
    build_project();
    const std::string path = folder.get_file("read.project");
    ASSERT_TRUE(factory().save_project(path.c_str()));

    OfTestApp other;
    // Done by hand instead of through load_fresh, because the callbacks have to be on Thing before
    // the file is read.
    declare_classes(other.get_factory());
    other.get_factory().init_vars();
    static OfClassCallbacks callbacks;  // outlives the objects
    callbacks.on_attribute_change = &record_reaction;
    other.get_factory().get_classes().get("Thing")->set_callbacks(callbacks);
    std::vector<std::string> reactions;
    // Set just around the load and cleared right after it. The list is a local, so a reaction that
    // came later, for example while the scene is taken down, must not reach it.
    g_reactions = &reactions;
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(load_into(other, path, objects, contexts));
    g_reactions = nullptr;
    // Counts whole lines, so a reaction that comes twice gives 2 and fails in the same way as one
    // that does not come.
    auto count = [&reactions](const std::string& line) {
        return std::count(reactions.begin(), reactions.end(), line);
    };
    const std::string set_value = " type " + std::to_string(OfAttrEvent::TYPE_SET_VALUE);
    // Each value read is seen once by the read's reaction (reason 2), with its change current.
    EXPECT_EQ(count("rock.label flags 2" + set_value), 1) << ::testing::PrintToString(reactions);
    EXPECT_EQ(count("rock.size flags 2" + set_value), 1);
    EXPECT_EQ(count("rock_copy.size flags 2" + set_value), 1);  // its own value
    // The instance reads its source's label: the source's read reaches it, once the read is over.
    EXPECT_EQ(count("rock_copy.label flags 2" + set_value), 1) << ::testing::PrintToString(reactions);
    // Values left at their defaults were not changed by the read.
    EXPECT_EQ(count("rock_copy.target flags 2" + set_value), 0);
}

TEST_F(OfProjectFilesTest, RulesOfContextsAndOfInstancesAreSavedAndReadBack)
{
    OfContext* lib = root().add_context("lib", nullptr);
    // The object's own size is 1 and the rule's attribute below holds 3. Two different numbers
    // show which of them is read after the load.
    lib->add_object("stone", "Thing", 0, 0)->get_attribute("size")->set_double(1.0, 0, nullptr);
    OfAttr* gain = lib->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                      OfAttr::VISUAL_HINT_DEFAULT, OfContext::get_cam_group_name());
    gain->set_double(3.0, 0, nullptr);
    // Ties the attribute gain to the attributes the path matches. The path starts at lib itself,
    // so it stays right wherever the context is read.
    ASSERT_TRUE(lib->add_cam("gain", "./stone.size", false));
    // An instance writes no content of its own, yet keeps its own rules.
    OfContext* instance = root().add_context("shots", nullptr)->add_instance(*lib, "lib_copy");
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->add_attribute("tint", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                        OfAttr::VISUAL_HINT_DEFAULT, OfContext::get_cam_group_name()));
    // Has a pattern and an exclusion, which are saved as two separate texts, and is made as a
    // built-in rule. All three are asked for again after the load.
    ASSERT_TRUE(instance->add_cam("tint", "./*.label", "./x*.label", true));
    const std::string first = folder.get_file("rules.project");
    ASSERT_TRUE(factory().save_project(first.c_str()));
    const std::string text = read_file(first);

    OfTestApp other;
    declare_classes(other.get_factory());
    ParserFile file;
    ASSERT_TRUE(file.read(first.c_str(), CoreString(), nullptr));
    OfSerialOptions options(other, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(other.get_factory().load_project(file, options, objects, contexts, nullptr));
    OfContext& loaded = other.get_factory().get_root();
    OfContext* lib_read = loaded.context_exists("lib");
    OfContext* instance_read = loaded.context_exists("shots/lib_copy");
    ASSERT_TRUE(lib_read && instance_read) << text;
    // Counted before anything is taken by index, so a rule that was lost or doubled stops the test
    // here with the file's text in the message.
    ASSERT_EQ(lib_read->get_cam_count(), 1u) << text;
    EXPECT_EQ(lib_read->get_cam_rule(0u), "./stone.size");
    OfAttr* gain_read = lib_read->get_cam_attr(0u);
    ASSERT_TRUE(gain_read);
    EXPECT_EQ(gain_read->get_double(), 3.0);
    OfAttr& size = *loaded.get_object("lib/stone")->get_attribute("size");
    // The override has to be the very attribute of the loaded rule. The size then reads 3.0, the
    // value of gain, although the object was saved with 1.0 of its own.
    EXPECT_EQ(size.get_override(), gain_read);
    EXPECT_EQ(size.get_double(), 3.0);
    ASSERT_EQ(instance_read->get_cam_count(), 1u) << text;
    EXPECT_EQ(instance_read->get_cam_rule(0u), "./*.label");
    EXPECT_EQ(instance_read->get_cam_exclusion_rule(0u), "./x*.label");
    EXPECT_TRUE(instance_read->is_cam_builtin(0u));
    ASSERT_TRUE(instance_read->get_cam_attr(0u));
    EXPECT_EQ(instance_read->get_cam_attr(0u)->get_name(), "tint");

    const std::string second = folder.get_file("rules_again.project");
    ASSERT_TRUE(other.get_factory().save_project(second.c_str()));
    EXPECT_EQ(read_file(second), text);
}

// A context's rules stand once in its file, in its options; a file that also
// holds them at context level, as older ones do, gives each rule once.
TEST_F(OfProjectFilesTest, EachRuleIsWrittenOnceAndASecondCopyReadsAsNothing)
{
    const std::string older = folder.get_file("older.project");
    // Holds the same rule twice, once in the options and once beside the objects, with the same
    // path, attribute and value.
    write_file(older, "#Kelvaran_Serial_Version 1.2\n#Kelvaran_Orvanta_Project_Version 0.94\n"
                      "Context \"lib\" { options { CAM { cam_rule \"./stone.size\" double \"gain\" { value 3.0 } } } "
                      "Thing { name \"stone\" size 1.0 } CAM { cam_rule \"./stone.size\" double \"gain\" { value 3.0 } } }\n");
    ParserFile file;
    ASSERT_TRUE(file.read(older.c_str(), CoreString(), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(factory().load_project(file, options, objects, contexts, nullptr));
    OfContext* lib = root().context_exists("lib");
    ASSERT_TRUE(lib);
    ASSERT_EQ(lib->get_cam_count(), 1u);
    // The one rule that was kept has to work as well: stone was read with size 1.0 and shows the
    // 3.0 of gain.
    EXPECT_EQ(root().get_object("lib/stone")->get_attribute("size")->get_double(), 3.0);

    const std::string saved = folder.get_file("saved.project");
    ASSERT_TRUE(factory().save_project(saved.c_str()));
    const std::string text = read_file(saved);
    size_t rules = 0;
    // Starts each search one character behind the last find, so the loop moves on and counts each
    // rule once.
    for (size_t at = text.find("cam_rule"); at != std::string::npos; at = text.find("cam_rule", at + 1)) ++rules;
    EXPECT_EQ(rules, 1u) << text;
    const size_t options_at = text.find("options");
    ASSERT_NE(options_at, std::string::npos) << text;
    // With a single rule in the text, its place behind the word options tells that the copy at
    // context level is the one that was dropped.
    EXPECT_GT(text.find("cam_rule"), options_at) << text;
}

// An entry no attribute reads is kept as text beside the object; a value of
// it that is not a number (whose text would be "nan") is refused with its
// place, and the values beside it are kept.
TEST_F(OfProjectFilesTest, AnEntryNoAttributeReadsKeepsItsNumbersAndRefusesWhatIsNone)
{
    const std::string path = folder.get_file("stray.project");
    // The lines are laid out with care: the warnings expected below give the line and the column
    // of the refused entries, so a line added or moved here changes them.
    write_file(path, "#Kelvaran_Serial_Version 1.2\n#Kelvaran_Orvanta_Project_Version 0.94\n"
                     "Context \"lib\" {\n  Thing {\n    name \"stone\"\n    lone -nan\n    first +nan 4.5\n"
                     "    plain 1.5\n    control 1.5 3.5\n    words \"a\" \"b\" \"c\"\n  }\n}\n");
    ParserFile file;
    ASSERT_TRUE(file.read(path.c_str(), CoreString(), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    // Started after the file has been parsed, so the list below holds the warnings of the load
    // alone.
    CoreLogCapture log;
    ASSERT_TRUE(factory().load_project(file, options, objects, contexts, nullptr));
    std::vector<std::string> warnings;
    for (const CoreString& text : log.get_texts(2)) warnings.push_back(text.get_data());
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "(5:5) The value 0 of 'project://lib/stone.lone' is not a number and was not read.\n",
                            "(6:5) The value 0 of 'project://lib/stone.first' is not a number and was not read.\n"}));
    OfObject* stone = root().get_object("lib/stone");
    ASSERT_TRUE(stone);
    // Gives the texts of the values an attribute holds, and an empty list when there is no such
    // attribute, so a lost entry fails the comparison instead of being read through null.
    const auto texts = [&](const char* name) {
        std::vector<std::string> out;
        const OfAttr* attr = stone->attribute_exists(name);
        for (unsigned int i = 0; attr && i < attr->get_value_count(); ++i) out.push_back(attr->get_string(i).get_data());
        return out;
    };
    EXPECT_EQ(texts("lone"), (std::vector<std::string>{"0"}));  // its default
    // The entry was "+nan 4.5". The refused value leaves no gap: the attribute has one value, and
    // 4.5 has moved to the front.
    EXPECT_EQ(texts("first"), (std::vector<std::string>{"4.5"}));
    EXPECT_EQ(texts("plain"), (std::vector<std::string>{"1.5"}));
    // Every value of the entry is kept, not only its first.
    EXPECT_EQ(texts("control"), (std::vector<std::string>{"1.5", "3.5"}));
    EXPECT_EQ(texts("words"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(OfProjectFilesTest, ValuesReadFromAFileAreNotKeyedAndMarkTheRevertStates)
{
    // Set on the class before the object is made, so that an edit of the object's size is one that
    // can be recorded.
    factory().get_classes().get("Thing")->get_attribute("size")->set_animatable(true);
    OfContext* lib = root().add_context("lib", nullptr);
    lib->add_object("stone", "Thing", 0, 0)->get_attribute("size")->set_double(4.0, 0, nullptr);
    factory().set_key_to_keyables();
    const std::string path = folder.get_file("keyed.project");
    ASSERT_TRUE(factory().save_project(path.c_str()));

    OfTestApp other;
    declare_classes(other.get_factory());
    // Has to be repeated for the second application, whose classes are its own. Otherwise the list
    // checked below would be empty whether or not the load kept out of it.
    other.get_factory().get_classes().get("Thing")->get_attribute("size")->set_animatable(true);
    ParserFile file;
    ASSERT_TRUE(file.read(path.c_str(), CoreString(), nullptr));
    OfSerialOptions options(other, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(other.get_factory().load_project(file, options, objects, contexts, nullptr));
    OfObject* stone = other.get_factory().get_root().get_object("lib/stone");
    ASSERT_TRUE(stone);
    EXPECT_EQ(stone->get_attribute("size")->get_double(), 4.0);
    // The value came from the file and not from a user's edit, so the load must not leave it
    // waiting to be keyed.
    EXPECT_TRUE(other.get_factory().get_keyables().is_empty());
    // The next edit of loaded content records its revert state anew.
    EXPECT_TRUE(stone->get_attribute("size")->is_revert_dirty());
    // An edit after the load is recorded again.
    stone->get_attribute("size")->set_double(5.0, 0, nullptr);
    // One edit gives one entry, which also shows that the load turned the recording off for itself
    // and not for good.
    EXPECT_EQ(other.get_factory().get_keyables().get_count(), 1u);
}

TEST_F(OfProjectFilesTest, BrokenProjectTextFailsAndLeavesTheSceneAsItWas)
{
    // A saved project cut off anywhere inside a group or a string fails with
    // a message before anything is made.
    OfContext* lib = root().add_context("lib", nullptr);
    OfObject* rock = lib->add_object("rock", "Thing", 0, 0);
    // The text has a line break, quotes and an opening brace. Inside a string none of them may end
    // the string or open a group, which a simple count of braces would get wrong.
    rock->set_comment("two\nlines and a \"quote\" { brace");
    const std::string saved = folder.get_file("whole.project");
    ASSERT_TRUE(factory().save_project(saved.c_str()));
    const std::string whole = read_file(saved);
    // The scene is emptied, so anything a cut file managed to create would be seen in the list of
    // names.
    root().remove_context(*lib);
    const std::vector<std::string> empty_scene = child_names(root());
    // The three cuts end the text just inside the group of lib, in the middle of the comment's
    // string, and two characters before the end, where the last closing brace is lost.
    for (const size_t cut : {whole.find("Context \"lib\"") + 16, whole.find("two") + 2, whole.size() - 2}) {
        const std::string path = folder.get_file("cut.project");
        write_file(path, whole.substr(0, cut));
        CoreLogCapture log;
        OfSerialOptions options;
        // Starts at a number that is not zero, so the check below can tell a counter that was
        // reset from one that was not touched.
        unsigned int objects = 7;
        unsigned int contexts = 7;
        EXPECT_FALSE(factory().load_project(path.c_str(), options, objects, contexts, nullptr)) << cut;
        EXPECT_EQ(objects + contexts, 0u);
        EXPECT_TRUE(log.contains(CoreString("Project file '") + path.c_str() +
                                     "' is incomplete or corrupt: its groups or strings do not close.\n",
                                 1))
            << cut;
        EXPECT_EQ(child_names(root()), empty_scene) << cut;
    }
    OfSerialOptions options;
    unsigned int objects = 0;
    unsigned int contexts = 0;
    // The uncut file loads with the same calls, so it is the cut and not the file or the options
    // that made the loads above fail.
    ASSERT_TRUE(factory().load_project(saved.c_str(), options, objects, contexts, nullptr));
    EXPECT_EQ(root().get_object("lib/rock")->get_comment(), "two\nlines and a \"quote\" { brace");
    root().remove_context(*root().context_exists("lib"));

    // A context entry of the wrong shape is refused whole.
    root().add_context("kept", nullptr);
    const std::vector<std::string> before = child_names(root());
    // These texts are well formed as text, which the assertion on set_text confirms; they are
    // wrong as a context. A number stands where the group should be, there is a value too many, or
    // the name is a number.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"Context \"a\" 1 2", "OfContext.deserialize: Too many values in context defintion.\n"},
        {"Context \"a\" 3", "OfContext.deserialize: Missing context group definition.\n"},
        {"Context 5 { }", "OfContext.deserialize: Too many values in context defintion.\n"},
    };
    OfContext* kept = root().context_exists("kept");
    for (const Case& c : cases) {
        CoreLogCapture log;
        ParserGroup group{CoreString()};
        ASSERT_TRUE(group.set_text(c.text, default_parser_serial_version, nullptr)) << c.text;
        EXPECT_FALSE(kept->deserialize(*group.get_entry(0), OfSerialOptions::get_default(), nullptr)) << c.text;
        // Two messages are expected in this order: first what is wrong with the entry, then the
        // context that was asked to read it.
        EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{
                                        c.message, "OfContext.deserialize: Failed to parse context serial for "
                                                   "'project://kept'.\n"}))
            << c.text;
        EXPECT_EQ(child_names(root()), before) << c.text;
    }
}

TEST_F(OfProjectFilesTest, ProjectCountsTheObjectsAndContextsItAdds)
{
    ParserFile file;
    // Has no version lines at its head, and loads all the same.
    ASSERT_TRUE(read_text(file, folder, "small.project",
                          "Context \"a\" { Thing { name \"x\" } Thing { name \"y\" } }"));
    OfSerialOptions options;
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(factory().load_project(file, options, objects, contexts, nullptr));
    EXPECT_EQ(objects, 2u);
    EXPECT_EQ(contexts, 1u);
}

// A save builds each top-level context's tree in an arena of its own while
// the context's objects are written, and lets go of it once its text is made.
std::vector<long> g_arenas_seen;
// Called for each Thing as it is written and notes how many arenas are alive at that moment. A
// plain function with a global list, since the callback carries no data of its own.
void note_arenas(const OfObject&) { g_arenas_seen.push_back(parser_get_live_arena_count()); }

TEST_F(OfProjectFilesTest, ASaveBuildsEachContextsTreeInAnArenaItLetsGo)
{
    build_project();
    static OfClassCallbacks callbacks;  // outlives the objects
    callbacks.on_serialize_object = &note_arenas;
    factory().get_classes().get("Thing")->set_callbacks(callbacks);
    // Taken before the save, because arenas of other trees may be alive already. The checks
    // compare with this number instead of a fixed one.
    const long before = parser_get_live_arena_count();
    // The list is global and outlives a test, so it is emptied before the calls to be counted.
    g_arenas_seen.clear();
    const std::string path = folder.get_file("arenas.project");
    ASSERT_TRUE(factory().save_project(path.c_str()));
    // Once the save is over, its arenas have all been let go.
    EXPECT_EQ(parser_get_live_arena_count(), before);
    // rock, its instance and pebble (in lib's sub-context, the same tree).
    EXPECT_EQ(g_arenas_seen, std::vector<long>(3, before + 1));

    OfTestApp other;
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(load_fresh(other, path, objects, contexts));
    EXPECT_EQ(objects, 3u);
    EXPECT_EQ(other.get_factory().get_root().get_object("lib/rock")->get_attribute("label")->get_string(),
              "big \"one\"");
    const std::string again = folder.get_file("again.project");
    ASSERT_TRUE(other.get_factory().save_project(again.c_str()));
    EXPECT_EQ(read_file(again), read_file(path));
}

// A project loaded from its file lets go of its tree as it reads: each
// object's part of it once the object is read, each top-level context's once
// the context is. The count of the tree's arenas never rises during the read
// and falls while the last context's objects are still being read, whether
// the objects stand in one context or in several; the scene is the same.
std::vector<long> g_parts_seen;
void note_parts(OfObject&, const CoreVersion&, const ParserGroup&, const OfSerialOptions&)
{
    // Runs as each Heavy is read, so the list follows the size of the tree over the whole load,
    // one number for each object in the order they are read.
    g_parts_seen.push_back(parser_get_live_arena_count());
}

TEST_F(OfProjectFilesTest, ALoadLetsGoOfTheTreeAsItReadsTheObjects)
{
    struct Case {
        int contexts;
        int per_context;
    };
    // Both cases have 900 objects, as 3 x 300 and as 1 x 900. The second shows that the tree
    // shrinks inside a context too, and not just when a context ends.
    for (const Case& c : {Case{3, 300}, Case{1, 900}}) {
        SCOPED_TRACE(std::to_string(c.contexts) + " contexts");
        OfTestApp other;
        declare_classes(other.get_factory());
        // A class of its own, so the callback counts these objects and nothing else.
        OfClass* heavy = other.get_factory().get_classes().add("Heavy", "ProjectItem", 0);
        heavy->add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        static OfClassCallbacks callbacks;
        callbacks.on_deserialize_object = &note_parts;
        heavy->set_callbacks(callbacks);
        // The objects' texts fill several parts of the tree.
        const std::string label(30000, 'x');
        std::string text;
        for (int k = 0; k < c.contexts; ++k) {
            text += "Context \"c" + std::to_string(k) + "\" {\n";
            // The number at the end makes each label different. An object that got the text of
            // another, or of a part already let go, would be found out by the comparison below.
            for (int i = 0; i < c.per_context; ++i)
                text += "Heavy { name \"o" + std::to_string(i) + "\" label \"" + label + std::to_string(i) + "\" }\n";
            text += "}\n";
        }
        ParserFile file;
        ASSERT_TRUE(read_text(file, folder, "heavy.project", text));
        // Taken when the whole tree has been built and nothing of it has been read, so it is the
        // highest count the load may see.
        const long read = parser_get_live_arena_count();
        g_parts_seen.clear();
        OfSerialOptions options(other, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0, contexts = 0;
        ASSERT_TRUE(other.get_factory().load_project(file, options, objects, contexts, nullptr));
        EXPECT_EQ(objects, 900u);
        ASSERT_EQ(g_parts_seen.size(), 900u);
        // Nothing may be let go before the first object has been read from it.
        EXPECT_EQ(g_parts_seen.front(), read);
        // Asserted, so that the first rise ends the test at its index instead of giving hundreds
        // of failures.
        for (size_t k = 1; k < g_parts_seen.size(); ++k) ASSERT_LE(g_parts_seen[k], g_parts_seen[k - 1]) << k;
        // The index is that of the first object of the last context: (3 - 1) x 300 = 600 in the
        // first case, 0 in the second. The last object has to see fewer arenas than that one, so
        // the count fell within the one context.
        EXPECT_LT(g_parts_seen.back(), g_parts_seen[static_cast<size_t>((c.contexts - 1) * c.per_context)]);
        const OfContext* last = other.get_factory().get_root().get_context(("c" + std::to_string(c.contexts - 1)).c_str());
        ASSERT_TRUE(last);
        // Takes the first, a middle and the last object: 450 % 300 gives 150 in the first case,
        // and 450 % 900 gives 450 in the second.
        for (const int i : {0, 450 % c.per_context, c.per_context - 1}) {
            const OfObject* object = last->get_object(("o" + std::to_string(i)).c_str());
            ASSERT_TRUE(object) << i;
            EXPECT_EQ(object->get_attribute("label")->get_string(), (label + std::to_string(i)).c_str()) << i;
        }
    }
}

// A context of thousands of objects reads its attributes a run of objects
// at a time, letting go of each object's part of the tree as it goes: its
// references to objects of earlier and later runs, its embedded objects and
// their values come back as saved, and its save is the file read.
TEST_F(OfProjectFilesTest, ALargeContextReadsBackAsSavedAcrossItsRuns)
{
    constexpr int s_count = 2600;
    // Forward references across runs, none, and backward ones (no loop).
    const auto target_of = [](const int& i) { return i < 1300 ? i + 1300 : i < 1950 ? -1 : i - 650; };
    OfContext* big = root().add_context("big", nullptr);
    std::vector<OfObject*> made;
    // The objects are all made before any target is set, because the first half refers to objects
    // of the second.
    for (int i = 0; i < s_count; ++i) made.push_back(big->add_object(("o" + std::to_string(i)).c_str(), "Thing", 0, 0));
    for (int i = 0; i < s_count; ++i) {
        made[i]->get_attribute("size")->set_double(i * 0.5, 0, nullptr);
        made[i]->get_attribute("label")->set_string(("item " + std::to_string(i)).c_str(), 0, nullptr);
        if (target_of(i) >= 0) made[i]->get_attribute("target")->set_object(made[target_of(i)], 0, nullptr);
        // Gives an embedded object to 0, 97, 194 and so on, 27 objects spread over the whole list.
        if (i % 97 == 0) {
            ASSERT_TRUE(made[i]->add_embedded_object("chip", "Part", nullptr));
        }
    }
    const std::string path = folder.get_file("big.project");
    ASSERT_TRUE(factory().save_project(path.c_str()));

    OfTestApp other;
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(load_fresh(other, path, objects, contexts));
    EXPECT_GE(objects, static_cast<unsigned int>(s_count));
    const OfContext* read = other.get_factory().get_root().get_context("big");
    ASSERT_TRUE(read);
    // Takes both ends, the neighbours on the two sides of 1024 and 2048, and edges of the ranges
    // in target_of. These are the places where a mistake at the border of a run would show.
    for (const int i : {0, 1, 1023, 1024, 1300, 1949, 1950, 2047, 2048, 2599}) {
        const OfObject* object = read->get_object(("o" + std::to_string(i)).c_str());
        ASSERT_TRUE(object) << i;
        EXPECT_EQ(object->get_attribute("size")->get_double(), i * 0.5) << i;
        EXPECT_EQ(object->get_attribute("label")->get_string(), ("item " + std::to_string(i)).c_str()) << i;
        const OfObject* target = object->get_attribute("target")->get_object();
        if (target_of(i) < 0) {
            EXPECT_FALSE(target) << i;
        } else {
            ASSERT_TRUE(target) << i;
            EXPECT_EQ(target->get_name(), ("o" + std::to_string(target_of(i))).c_str()) << i;
        }
        // Of the numbers looked at here only 0 is a multiple of 97; the others check that no
        // embedded object went to the wrong owner.
        EXPECT_EQ(object->get_embedded_object_count(), i % 97 == 0 ? 1u : 0u) << i;
    }
    const std::string again = folder.get_file("big_again.project");
    ASSERT_TRUE(other.get_factory().save_project(again.c_str()));
    EXPECT_EQ(read_file(again), read_file(path));
}

// A context's settings may stand anywhere among its objects' entries; the
// first entry of each name is the one read, even when its value is unusable.
TEST_F(OfProjectFilesTest, ContextSettingsAreReadWhereverTheyStandAndTheFirstOfEachCounts)
{
    struct Case {
        const char* text;
        const char* comment;
        const char* colortag;
        bool locked;
        bool disabled;
    } cases[] = {
        {"Context \"a\" { Thing { name \"x\" } comment \"c1\" colortag \"blue\" locked yes disabled yes "
         "Thing { name \"y\" } }",
         "c1", "blue", true, true},
        {"Context \"a\" { comment \"first\" Thing { name \"x\" } comment \"second\" locked no locked yes "
         "colortag \"one\" Thing { name \"y\" } colortag \"two\" disabled no disabled yes }",
         "first", "one", false, false},
        {"Context \"a\" { Thing { name \"x\" } comment 3 comment \"later\" disabled \"no\" disabled yes "
         "colortag \"t\" Thing { name \"y\" } }",
         "", "t", false, false},
    };
    for (const Case& c : cases) {
        // A new application for each row: the rows all make a context named a, and settings left
        // from the row before would blur the result.
        OfTestApp other;
        declare_classes(other.get_factory());
        ParserFile file;
        ASSERT_TRUE(read_text(file, folder, "settings.project", c.text)) << c.text;
        OfSerialOptions options(other, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0;
        unsigned int contexts = 0;
        ASSERT_TRUE(other.get_factory().load_project(file, options, objects, contexts, nullptr)) << c.text;
        const OfContext* a = other.get_factory().get_root().context_exists("a");
        ASSERT_TRUE(a) << c.text;
        // Settings standing between the objects must not end the reading of objects: both x and y
        // are there in each row.
        EXPECT_EQ(objects, 2u) << c.text;
        EXPECT_TRUE(a->get_object("x") && a->get_object("y")) << c.text;
        // In the third row the first comment is the number 3. It cannot be used, but it still
        // takes the place of "later", so the comment stays empty. In the same way the string "no"
        // keeps the later disabled yes from being read.
        EXPECT_EQ(a->get_comment(), c.comment) << c.text;
        EXPECT_EQ(a->get_colortag(), c.colortag) << c.text;
        EXPECT_EQ(a->is_user_locked(), c.locked) << c.text;
        EXPECT_EQ(a->is_disabled(), c.disabled) << c.text;
    }

    // A source named after the objects still makes the context an instance, without content of its own.
    ParserFile file;
    // Here the object z and the comment come before the source, so when they are met nothing yet
    // says that b is an instance.
    ASSERT_TRUE(read_text(file, folder, "instance.project",
                          "Context \"lib\" { Thing { name \"x\" } } "
                          "Context \"b\" { Thing { name \"z\" } comment \"kept\" source \"project://lib\" }"));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(factory().load_project(file, options, objects, contexts, nullptr));
    const OfContext* b = root().context_exists("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->get_source(), root().context_exists("lib"));
    // The object is dropped because an instance takes its content from its source; the comment is
    // a setting of the context itself and stays.
    EXPECT_FALSE(b->get_object("z"));
    EXPECT_EQ(b->get_comment(), "kept");
}

TEST_F(OfProjectFilesTest, UnknownEngineKeepsItsTextReadOnlyAndWritesItBack)
{
    const std::string body = "Mystery \"odd\" { strange 1 2 Context \"nested\" { Thing { name \"kept\" } } }";
    // Declared outside the block below, so the parsed tree lives on after the load and its log
    // capture are done.
    ParserFile file;
    {
        CoreLogCapture log;
        ASSERT_TRUE(read_text(file, folder, "odd.project", body));
        OfSerialOptions options;
        unsigned int objects = 0;
        unsigned int contexts = 0;
        ASSERT_TRUE(factory().load_project(file, options, objects, contexts, nullptr));
        EXPECT_EQ(objects, 0u);  // nothing inside is made: it stays text
        EXPECT_EQ(contexts, 1u);
    }
    OfContext* odd = root().context_exists("odd");
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->get_engine().is_unknown_engine());
    EXPECT_TRUE(odd->is_disabled());
    // The content cannot be understood here, so it is locked and the context disabled: an edit
    // inside it could not be written back in a form its own engine would read.
    EXPECT_TRUE(odd->is_content_locked());
    const OfAttr* content = odd->attribute_exists("content");
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->is_read_only());
    // What stood in the group is held as the text of one attribute, nested contexts included.
    EXPECT_NE(content->get_string().find("nested"), CoreBasicString::npos);

    std::unique_ptr<ParserEntry> written(odd->serialize(OfSerialOptions::get_default(), nullptr));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->get_name(), "Mystery");
    // The original text is parsed again and printed by the same call as the written entry. Spaces
    // and line breaks are then the same on both sides, and a difference means that content was
    // changed.
    ParserGroup expected{CoreString()};
    ASSERT_TRUE(expected.set_text(body.c_str(), default_parser_serial_version, nullptr));
    CoreString want;
    CoreString got;
    expected.get_entry(0)->get_text(want, true, 0);
    written->get_text(got, true, 0);
    EXPECT_EQ(got, want);
}

TEST_F(OfProjectFilesTest, InstanceSourcesComeLaterOrNever)
{
    ParserFile file;
    // One file holds the cases side by side: view has a source that comes later, lost has one that
    // does not come at all, skip follows the default context and self follows itself.
    ASSERT_TRUE(read_text(file, folder, "late.project",
                          "Context \"user\" { Context \"view\" { source \"project://lib\" } "
                          "Context \"lost\" { source \"project://nowhere/deep\" } } "
                          "Context \"lib\" { Thing { name \"x\" } } "
                          "Context \"skip\" { source \"project://default\" } "
                          "Context \"self\" { source \"project://self\" }"));
    CoreLogCapture log;
    OfSerialOptions options;
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(factory().load_project(file, options, objects, contexts, nullptr));
    OfContext* view = root().context_exists("user/view");
    ASSERT_TRUE(view);
    // lib stands behind view in the file, so this source could not be found at the moment view was
    // read.
    EXPECT_EQ(view->get_source(), root().context_exists("lib"));
    EXPECT_TRUE(view->get_object("x"));
    EXPECT_FALSE(root().context_exists("skip"));  // an instance of the default context is dropped
    // An instance of itself is refused; its placeholder stays pending.
    ASSERT_TRUE(root().context_exists("self"));
    EXPECT_EQ(root().context_exists("self")->get_source(), nullptr);
    EXPECT_TRUE(log.contains("OfContext.add_instance: Context 'project://self' cannot be instanced inside itself.\n", 2));
    // A missing source leaves a pending placeholder to fill later.
    OfContext* lost = root().context_exists("user/lost");
    ASSERT_TRUE(lost);
    // The instance keeps a link to a placeholder and not a null source, so that it still knows
    // what it is waiting for.
    EXPECT_TRUE(lost->get_source() && lost->get_source()->is_pending());
}

// Objects that are each other's instance sources are refused as an instance
// of itself is: the object that would close the ring is not loaded, the
// message names the ring, and the rest of the file loads and saves.
TEST(OfProjectInstanceRings, ARingOfInstanceSourcesIsRefusedAndTheRestLoads)
{
    // A row is one file with a ring and an object z outside it. message is the whole line expected
    // in the log, and waiting is null where no other object depends on the refused one.
    struct Case {
        const char* what;
        const char* text;
        const char* refused;  // the object not loaded, by its path
        const char* message;
        const char* waiting;  // an object of the ring that waits for its source
    };
    // The object read last is the one that closes a ring. With three, a waits for b and b waits
    // for c; then c is read with the source a, and the way c, a, b comes back to c. So c is
    // refused, and b is left with the placeholder of c as its source. The message lists the way in
    // that order, with the first object again at its end.
    const Case cases[] = {
        {"itself", "Context \"lib\" { Thing { name \"a\" source \"project://lib/a\" } Thing { name \"z\" } }",
         "lib/a", "Failed to load object 'a'.\n", nullptr},
        {"itself, an instance of it read before",
         "Context \"lib\" { Thing { name \"c\" source \"project://lib/a\" } "
         "Thing { name \"a\" source \"project://lib/a\" } Thing { name \"z\" } }",
         "lib/a", "Failed to load object 'a': its instance sources make a ring: 'project://lib/a' -> 'project://lib/a'.\n",
         "lib/c"},
        {"two in one context",
         "Context \"lib\" { Thing { name \"a\" source \"project://lib/b\" } "
         "Thing { name \"b\" source \"project://lib/a\" } Thing { name \"z\" } }",
         "lib/b",
         "Failed to load object 'b': its instance sources make a ring: 'project://lib/b' -> 'project://lib/a' -> "
         "'project://lib/b'.\n",
         "lib/a"},
        {"three in one context",
         "Context \"lib\" { Thing { name \"a\" source \"project://lib/b\" } "
         "Thing { name \"b\" source \"project://lib/c\" } Thing { name \"c\" source \"project://lib/a\" } "
         "Thing { name \"z\" } }",
         "lib/c",
         "Failed to load object 'c': its instance sources make a ring: 'project://lib/c' -> 'project://lib/a' -> "
         "'project://lib/b' -> 'project://lib/c'.\n",
         "lib/b"},
        {"two in two contexts",
         "Context \"a\" { Thing { name \"x\" source \"project://b/y\" } } "
         "Context \"b\" { Thing { name \"y\" source \"project://a/x\" } } Context \"lib\" { Thing { name \"z\" } }",
         "b/y",
         "Failed to load object 'y': its instance sources make a ring: 'project://b/y' -> 'project://a/x' -> "
         "'project://b/y'.\n",
         "a/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder, the application and the log are made anew for each row, so the placeholders
        // of one ring cannot take part in the next.
        CoreTempFolder folder;
        OfTestApp app;
        declare_classes(app.get_factory());
        ParserFile file;
        ASSERT_TRUE(read_text(file, folder, "ring.project", c.text));
        CoreLogCapture log;
        OfSerialOptions options;
        unsigned int objects = 0, contexts = 0;
        app.get_factory().load_project(file, options, objects, contexts, nullptr);
        EXPECT_TRUE(log.contains(c.message, 2)) << log.get_all_text().get_data();
        OfContext& root = app.get_factory().get_root();
        const OfObject* refused = root.object_exists(c.refused);
        // Both ends are allowed: no object at all, or the placeholder that another object of the
        // ring still points to.
        EXPECT_TRUE(!refused || refused->is_pending());
        ASSERT_TRUE(root.object_exists("lib/z"));
        if (c.waiting) {
            const OfObject* waiting = root.object_exists(c.waiting);
            ASSERT_TRUE(waiting);
            ASSERT_TRUE(waiting->get_source());
            // The object before the refused one in the ring is loaded and follows a placeholder,
            // just as it would with a source that is missing from the file.
            EXPECT_TRUE(waiting->get_source()->is_pending());
        }
        const std::string saved = folder.get_file("saved.project");
        EXPECT_TRUE(app.get_factory().save_project(saved.c_str()));
        EXPECT_NE(read_file(saved).find("name \"z\""), std::string::npos);
    }
}

// A chain of instances, each of the one before, read sources first and
// instances first: each object is checked for a ring without walking the
// chain above it again (no placeholder of its name waits, or its walk ends
// at the placeholder).
TEST(OfProjectInstanceRings, AChainOfInstancesIsCheckedForRingsWithoutWalkingItAgain)
{
    constexpr int s_count = 2000;
    for (const bool instances_first : {false, true}) {
        SCOPED_TRACE(instances_first ? "instances first" : "sources first");
        std::string objects;
        for (int k = 0; k < s_count; ++k) {
            // Writes o0 to o1999 in rising or in falling order. In both orders o0 has no source
            // and each other object follows the one numbered below it, so the chain is the same
            // and just the order of reading differs.
            const int i = instances_first ? s_count - 1 - k : k;
            objects += "Thing { name \"o" + std::to_string(i) + "\"" +
                       (i ? " source \"project://lib/o" + std::to_string(i - 1) + "\"" : std::string()) + " } ";
        }
        CoreTempFolder folder;
        OfTestApp app;
        declare_classes(app.get_factory());
        ParserFile file;
        ASSERT_TRUE(read_text(file, folder, "chain.project", "Context \"lib\" { " + objects + "}"));
        CoreLogCapture log;
        OfSerialOptions options;
        unsigned int loaded = 0, contexts = 0;
        // The counter runs on over the whole process, so the steps of this load are the difference
        // from here.
        const unsigned long long walked = OfContextTestAccess::ring_check_steps();
        app.get_factory().load_project(file, options, loaded, contexts, nullptr);
        // Allows two steps for each object, 4000 in all. Walking the chain above each object again
        // would take 0 + 1 + ... + 1999 steps, nearly two million.
        EXPECT_LE(OfContextTestAccess::ring_check_steps() - walked, 2ull * s_count);
        EXPECT_FALSE(log.contains("Failed to load object", 2)) << log.get_all_text().get_data();
        // The last object's chain of sources goes back to the first.
        int depth = 0;
        const OfObject* at = app.get_factory().get_root().object_exists(("lib/o" + std::to_string(s_count - 1)).c_str());
        // Follows the sources from the last object down. It ends at o0, or at null when the chain
        // is broken, which the assertion behind the loop then reports.
        for (; at && at->get_name() != "o0"; at = at->get_source()) ++depth;
        ASSERT_TRUE(at);
        EXPECT_FALSE(at->is_pending());
        // From o1999 to o0 there are 1999 steps, so no link was skipped or left out.
        EXPECT_EQ(depth, s_count - 1);
    }
}

TEST_F(OfProjectFilesTest, ExportWritesPathsAsIfTheContextWereTheRoot)
{
    OfContext* lib = root().add_context("lib", nullptr);
    OfObject* rock = lib->add_object("rock", "Thing", 0, 0);
    OfContext* sub = lib->add_context("sub", nullptr);
    // An instance in a context below its source, so that the exported file has to hold a path to
    // rock.
    sub->add_instance(*rock, "copy", 0, 0);
    const std::string path = folder.get_file("lib.project");
    {
        CoreLogCapture log;
        lib->export_project(path.c_str());
        EXPECT_TRUE(log.contains(CoreString("Successfully saved project '") + path.c_str() + "'.\n", 3));
    }
    const std::string text = read_file(path);
    // Inside the file the source is written without the exported context in front, so the paths
    // hold wherever the file is read.
    EXPECT_EQ(text.find("lib/"), std::string::npos);
    EXPECT_NE(text.find("#Kelvaran_Orvanta_Project_Version 0.94"), std::string::npos);

    // Imported elsewhere, the exported content lands under the importing context.
    OfContext* target = root().add_context("imported", nullptr);
    CoreVector<OfItem*> items;
    ASSERT_TRUE(target->import_project(path.c_str(), OfSerialOptions::MODE_DEFAULT,
                                       OfImportOptions::VARIABLE_MODE_SKIP, OfImportOptions::AOV_MODE_SKIP, items));
    OfContext* content = target;
    OfObject* copy = content->get_object("sub/copy");
    ASSERT_TRUE(copy);
    // The copy follows the rock that was imported beside it. The original in lib is still in the
    // scene, and a path that had kept lib would have led to that one.
    EXPECT_EQ(copy->get_source(), content->get_object("rock"));
    EXPECT_TRUE(target->is_import_point());
    // The file's directives are run once for the import, not once for each item.
    EXPECT_EQ(app.get_execute_directives_count(), 1u);

    CoreLogCapture log;
    // The folder "missing" was not made, so the file cannot be opened; the failure is reported as
    // an error.
    lib->export_project((folder.get_path() + "missing/lib.project").c_str());
    EXPECT_TRUE(log.contains("Can't save project '", 1));
}

TEST_F(OfProjectFilesTest, ImportNamesAndVersionQuestion)
{
    write_file(folder.get_file("my.scene.project"), "Context \"top\" { }");
    // One step above the version of this application, which is what makes the import ask first.
    write_file(folder.get_file("newer.project"), "#Kelvaran_Orvanta_Project_Version 0.95\nContext \"n\" { }");
    OfContext* target = root().add_context("target", nullptr);
    CoreVector<OfItem*> items;
    EXPECT_FALSE(target->import_project("", OfSerialOptions::MODE_DEFAULT, OfImportOptions::VARIABLE_MODE_SKIP,
                                        OfImportOptions::AOV_MODE_SKIP, items));
    ASSERT_TRUE(target->import_project(folder.get_file("my.scene.project").c_str(), OfSerialOptions::MODE_DEFAULT,
                                       OfImportOptions::VARIABLE_MODE_SKIP, OfImportOptions::AOV_MODE_SKIP, items));
    EXPECT_TRUE(target->context_exists("top"));
    const CoreVector<CoreString> lookup = app.get_lookup_paths();

    // The answer is queued before the import that asks for it, as nobody is there to press a
    // button.
    app.push_message_box_answer(AppDialog::no());
    EXPECT_FALSE(target->import_project(folder.get_file("newer.project").c_str(), OfSerialOptions::MODE_DEFAULT,
                                        OfImportOptions::VARIABLE_MODE_SKIP, OfImportOptions::AOV_MODE_SKIP, items));
    // One box in all, so the import before this one, of a file without a version, did not ask.
    ASSERT_EQ(app.get_message_box_calls().size(), 1u);
    EXPECT_EQ(app.get_message_box_calls()[0].title, "Warning");
    EXPECT_FALSE(target->context_exists("newer"));
    // Answering no ends the import before it has added to the application's lookup paths.
    EXPECT_EQ(app.get_lookup_paths().get_count(), lookup.get_count());

    // The content is read into the context itself, in replace mode too.
    ASSERT_TRUE(target->import_project(folder.get_file("my.scene.project").c_str(), OfSerialOptions::MODE_REPLACE,
                                       OfImportOptions::VARIABLE_MODE_SKIP, OfImportOptions::AOV_MODE_SKIP, items));
    EXPECT_TRUE(target->context_exists("top1") || target->context_exists("top"));

    CoreLogCapture log;
    EXPECT_FALSE(target->import_project(folder.get_file("absent.project").c_str(), OfSerialOptions::MODE_DEFAULT,
                                        OfImportOptions::VARIABLE_MODE_SKIP, OfImportOptions::AOV_MODE_SKIP, items));
    EXPECT_TRUE(log.contains(CoreString("Failed to import project '") + folder.get_file("absent.project").c_str() +
                             "'.\n", 1));
    // Both kinds of separator end the folder part, and the name is cut at the first dot, not at
    // the last: "scene.final.project" gives "scene".
    EXPECT_EQ(OfContext::get_name_from_filename("a\\b/scene.final.project"), "scene");
    // Without a file name there is nothing to name the context after; it is still made, under a
    // fixed name.
    EXPECT_EQ(root().reference_file("", OfImportOptions::VARIABLE_MODE_APPEND, OfImportOptions::AOV_MODE_IMPORT)
                  ->get_name(),
              "reference");
}

// The file's variables join or replace the custom ones, in the plain form of
// a "variables" group and in the wrapped form a saved project has.
TEST_F(OfProjectFilesTest, ImportReadsTheFilesVariables)
{
    factory().init_vars();
    write_file(folder.get_file("plain.project"), "variables { vv \"long\" 4 ww \"long\" 5 }\nContext \"c\" { }\n");
    write_file(folder.get_file("wrapped.project"), "variables { variables { vv \"long\" 4 ww \"long\" 5 } }\n");
    // vv is 1 in the application and 4 in the file; ww, 5, is in the file alone. Skipping gives 1
    // and no ww, appending keeps 1 and adds ww, replacing gives 4 and 5. The two forms of the file
    // have to give the same results.
    const struct {
        const char* file;
        OfImportOptions::VariableMode mode;
        int vv, ww;  // -1: no such variable
    } rows[] = {
        {"plain.project", OfImportOptions::VARIABLE_MODE_SKIP, 1, -1},
        {"plain.project", OfImportOptions::VARIABLE_MODE_APPEND, 1, 5},
        {"plain.project", OfImportOptions::VARIABLE_MODE_REPLACE, 4, 5},
        {"wrapped.project", OfImportOptions::VARIABLE_MODE_APPEND, 1, 5},
        {"wrapped.project", OfImportOptions::VARIABLE_MODE_REPLACE, 4, 5},
    };
    OfVars& vars = factory().get_vars();
    for (const auto& row : rows) {
        // The variables belong to the application and not to the context that imported them, so
        // those of the row before have to be cleared by hand.
        app.clear_custom_variables();
        ASSERT_TRUE(app.add_custom_variable("vv", CoreVariant(1), OfAttr::TYPE_LONG));
        OfContext* target = root().add_context("target", nullptr);
        CoreVector<OfItem*> items;
        ASSERT_TRUE(target->import_project(folder.get_file(row.file).c_str(), OfSerialOptions::MODE_DEFAULT, row.mode,
                                           OfImportOptions::AOV_MODE_SKIP, items));
        ASSERT_TRUE(vars.get("vv")) << row.file << " " << row.mode;
        EXPECT_EQ(vars.get("vv")->get_long(), row.vv) << row.file << " " << row.mode;
        EXPECT_EQ(vars.get("ww") ? vars.get("ww")->get_long() : -1, row.ww) << row.file << " " << row.mode;
        // The inner group of the wrapped form must be opened, not taken for a variable of that
        // name.
        EXPECT_FALSE(vars.get("variables"));
        // Frees the name, as the next row's context would otherwise be called target1.
        root().remove_context(*target);
    }
}

// A source not there yet leaves its placeholder at the source's own path.
TEST_F(OfProjectFilesTest, AMissingExternalSourceWaitsAtItsOwnPath)
{
    ParserFile file;
    ASSERT_TRUE(read_text(file, folder, "ext.project",
                          "Context \"shot\" { Thing { name \"o\" source \"ext://lib/x\" } }\n"));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(factory().load_project(file, options, objects, contexts, nullptr));
    OfObject* placeholder = factory().object_exists("project://lib/x");
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->is_pending());
    // Nothing in the file describes the missing object, so its class is that of the instance that
    // asks for it.
    EXPECT_EQ(placeholder->get_class_name(), "Thing");
    OfObject* o = factory().object_exists("project://shot/o");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->get_source(), placeholder);
    EXPECT_FALSE(root().context_exists("project_"));
    OfContext* lib = root().context_exists("lib");
    ASSERT_TRUE(lib);
    // The context was made just to hold the placeholder, so it is marked as waiting too.
    EXPECT_TRUE(lib->is_pending());
}

TEST_F(OfProjectFilesTest, SerialModesShapeTheContextEntry)
{
    OfContext* lib = root().add_context("lib", nullptr);
    lib->add_object("rock", "Thing", 0, 0);
    OfObject* still = lib->add_object("still", "Thing", 0, 0);
    still->set_static(true);
    // Makes one object that a save leaves out and a copy takes along, so that the two modes differ
    // in what they hold as well as in how they write it.
    still->set_cap_copy(true);
    lib->set_comment("c");
    lib->set_colortag("t");
    // Writes the same context in the mode given and returns its text. The scene is not changed
    // between the calls, so differences between the texts come from the mode.
    auto text_of = [&](const int32_t& mode) {
        OfSerialOptions options;
        options.m_mode = mode;
        std::unique_ptr<ParserEntry> entry(lib->serialize(options, nullptr));
        CoreString text;
        entry->get_text(text, false, 0);
        return std::string(text.get_data());
    };
    const std::string plain = text_of(OfSerialOptions::MODE_DEFAULT);
    EXPECT_NE(plain.find("#created"), std::string::npos);
    EXPECT_LT(plain.find("comment"), plain.find("colortag"));
    EXPECT_EQ(plain.find("copy_from"), std::string::npos);
    EXPECT_EQ(plain.find("still"), std::string::npos);  // static objects stay out of saves
    const std::string copy = text_of(OfSerialOptions::MODE_COPY);
    // A copy leaves out the creation dates and instead names where it was taken from, for the
    // context and for the objects in it.
    EXPECT_EQ(copy.find("#created"), std::string::npos);
    EXPECT_NE(copy.find("copy_from \"project://lib\""), std::string::npos);
    EXPECT_NE(copy.find("still"), std::string::npos);  // static, but copyable
    EXPECT_NE(copy.find("copy_from \"project://lib/rock\""), std::string::npos);
    EXPECT_EQ(text_of(OfSerialOptions::MODE_FLATTEN_TOP).find("Context \"lib\""), 0u);

    // A reference read keeps what the file lacks; a plain read does not.
    lib->set_user_locked(true);
    // An entry with a name and an empty group: it says nothing about the lock or the comment, so
    // what changes below is what the read does with settings that are absent.
    ParserEntry bare("Context", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    bare.add_string("lib");
    bare.add_group(nullptr);
    OfSerialOptions reference(app, OfSerialOptions::MODE_REFERENCE);
    ASSERT_TRUE(lib->deserialize(bare, reference, nullptr));
    EXPECT_TRUE(lib->is_user_locked());
    EXPECT_EQ(lib->get_comment(), "c");
    // The same entry read without the reference mode: an absent lock now counts as unlocked.
    ASSERT_TRUE(lib->deserialize(bare, OfSerialOptions::get_default(), nullptr));
    EXPECT_FALSE(lib->is_user_locked());
    EXPECT_EQ(lib->get_comment(), "c");  // an absent comment is never applied
}

TEST_F(OfProjectFilesTest, DeferredReadReplaysWithItsOwnOptions)
{
    OfContext* lib = root().add_context("lib", nullptr);
    lib->set_user_locked(true);
    // The context is protected and an evaluation is running, so the read below cannot change it at
    // once and has to be put off.
    lib->protect(true);
    app.set_evaluating(true);
    ParserEntry bare("Context", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    bare.add_string("lib");
    ParserGroup* group = bare.add_group(nullptr);
    group->set_text("Thing { name \"later\" }", default_parser_serial_version, nullptr);
    OfSerialOptions reference(app, OfSerialOptions::MODE_REFERENCE);
    // True means here that the read was accepted. The object is not there yet, as the next check
    // shows.
    EXPECT_TRUE(lib->deserialize(bare, reference, nullptr));
    EXPECT_FALSE(lib->get_object("later"));
    // The put-off read also asks the running evaluation to stop, so that the change does not have
    // to wait for its end.
    EXPECT_GT(app.get_stop_evaluation_count(), 0u);
    app.set_evaluating(false);
    lib->protect(false);
    // The evaluation is over and the protection taken off before this call, which carries out the
    // read that was put off.
    factory().flush();
    EXPECT_TRUE(lib->get_object("later"));
    EXPECT_TRUE(lib->is_user_locked());  // kept: the replay read as a reference
}

TEST_F(OfProjectFilesTest, CopiesAndPastes)
{
    OfContext* lib = root().add_context("lib", nullptr);
    OfObject* rock = lib->add_object("rock", "Thing", 0, 0);
    OfObject* copy_of_rock = lib->add_instance(*rock, "follower", 0, 0);
    ASSERT_TRUE(copy_of_rock);
    lib->add_context("sub", nullptr)->add_object("deep", "Thing", 0, 0);
    OfContext* target = root().add_context("target", nullptr);

    // Objects copied with their source: the pasted instance follows the pasted source.
    CoreVector<OfObject*> objects;
    // The source and its instance go into the same paste. That is the case where the link has to
    // be moved to the pasted source instead of staying with the original.
    objects.add(rock);
    objects.add(copy_of_rock);
    CoreVector<OfItem*> pasted;
    ASSERT_TRUE(target->process_copy_paste(CoreVector<OfContext*>(), objects, pasted));
    ASSERT_EQ(pasted.get_count(), 2u);
    OfObject* pasted_rock = target->get_object("rock");
    OfObject* pasted_follower = target->get_object("follower");
    ASSERT_TRUE(pasted_rock && pasted_follower);
    EXPECT_EQ(pasted_follower->get_source(), pasted_rock);

    // A copy into the same context gets a new name.
    OfObject* again = lib->add_copy(*rock);
    ASSERT_TRUE(again);
    EXPECT_NE(again, rock);
    EXPECT_EQ(again->get_context(), lib);

    OfContext* context_copy = target->add_copy(*lib);
    ASSERT_TRUE(context_copy);
    // The copy goes all the way down: deep lies in a context inside the one that was copied.
    EXPECT_TRUE(context_copy->get_object("sub/deep"));
    EXPECT_FALSE(lib->add_copy(*lib) && lib->context_exists("lib"));  // never into itself

    OfContext* locked = root().add_context("locked", nullptr);
    locked->set_content_locked(true);
    OfContext* free_target = root().add_context("free", nullptr);
    CoreLogCapture log;
    CoreVector<OfContext*> targets;
    // The locked context stands first, so the test also shows that being refused by one target
    // does not keep the next from getting its content.
    targets.add(locked);
    targets.add(free_target);
    lib->copy_content_to(targets, true, false);
    EXPECT_TRUE(log.contains("Context 'project://locked' cannot copy the content from 'project://lib' as it is "
                             "content locked.\n",
                             2));
    EXPECT_TRUE(free_target->get_object("rock"));
    EXPECT_TRUE(free_target->context_exists("sub"));
    EXPECT_FALSE(locked->get_object("rock"));

    ParserEntry plain("Thing", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    // An entry with the name of a class but with a number where its group should be: it is neither
    // an object nor a context that could be pasted.
    plain.add_int(3);
    EXPECT_EQ(target->paste_item(plain, OfSerialOptions::get_default()), nullptr);
    EXPECT_TRUE(log.contains("OfContext.paste_item: Unrecognized serialization.\n", 2));
}

// A custom number that holds NaN is copied as a save writes it ("+nan",
// which no reader takes for a number): the pasted object ends as the
// object a save and load of the original gives, the values beside it kept.
TEST_F(OfProjectFilesTest, ANaNEditOfACustomNumberIsRefusedSoCopiesSavesPastesAndLoadsAgree)
{
    OfContext* lib = root().add_context("lib", nullptr);
    OfContext* target = root().add_context("target", nullptr);
    OfObject* rock = lib->add_object("rock", "Thing", 0, 0);
    OfAttr* gain = rock->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                       OfAttr::VISUAL_HINT_DEFAULT, "general");
    OfAttr* triple = rock->add_attribute("triple", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY,
                                         OfAttr::VISUAL_HINT_DEFAULT, "general");
    ASSERT_TRUE(gain && triple);
    // The array gets its three places before the loop below fills them with 1.5, 2.5 and 3.5.
    triple->set_value_count(3, nullptr);
    gain->set_double(2.0, 0, nullptr);
    for (unsigned int i = 0; i < 3; ++i) triple->set_double(1.5 + i, i, nullptr);
    // Neither a set nor a live edit stores NaN: each says so and keeps the value.
    {
        CoreLogCapture log;
        // Both signs are tried, one on a single value and one on a value in the middle of an
        // array.
        gain->change_double(std::nan(""), 0, nullptr);
        triple->change_double(-std::nan(""), 1, nullptr);
        std::vector<std::string> errors;
        for (const CoreString& text : log.get_texts(1)) errors.push_back(text.get_data());
        EXPECT_EQ(errors, (std::vector<std::string>{
                              "Attribute 'project://lib/rock.gain': can't set value. The value given is not a number.\n",
                              "Attribute 'project://lib/rock.triple': can't set value. The value given is not a number.\n"}));
    }
    EXPECT_EQ(gain->get_double(), 2.0);
    // Still the value the loop gave it, 1.5 + 1.
    EXPECT_EQ(triple->get_double(1), 2.5);

    CoreVector<CoreString> paths;
    paths.add("project://lib/rock");
    CoreString copied;
    ASSERT_TRUE(factory().get_copy_buffer(copied, paths, nullptr, true));
    const std::string save_path = folder.get_file("nan.project");
    ASSERT_TRUE(factory().save_project(save_path.c_str()));
    // The declarations' lines, as each text writes them.
    const auto declarations = [](const std::string& text) {
        // Finds each declaration by its quoted name and cuts out the line around it, without the
        // blanks in front, as the two texts may indent it differently. On the first line rfind
        // finds nothing, and npos + 1 wraps to 0, the start of the text. A name that is not found
        // adds no line, so the lists differ.
        std::vector<std::string> lines;
        for (const char* name : {"\"gain\"", "\"triple\""}) {
            const size_t at = text.find(name);
            if (at == std::string::npos) continue;
            const size_t begin = text.find_first_not_of(' ', text.rfind('\n', at) + 1);
            lines.push_back(text.substr(begin, text.find('\n', at) - begin));
        }
        return lines;
    };
    EXPECT_EQ(declarations(copied.get_data()),
              (std::vector<std::string>{"double \"gain\" { value 2.0 }", "double[3] \"triple\" { value 1.5 2.5 3.5 }"}))
        << copied.get_data();
    // The copy buffer and the saved file have to write the declarations alike; this is why the
    // paste and the load can be expected to agree.
    EXPECT_EQ(declarations(copied.get_data()), declarations(read_file(save_path)));

    CoreVector<OfItem*> pasted;
    ASSERT_TRUE(factory().paste_copy_buffer(copied, *target, pasted));
    const OfObject* pasted_rock = target->get_object("rock");
    OfTestApp other;
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(load_fresh(other, save_path, objects, contexts));
    const OfObject* loaded_rock = other.get_factory().object_exists("project://lib/rock");
    ASSERT_TRUE(pasted_rock && loaded_rock);
    // Gives the values of the two attributes with their names in front, so a lost value cannot be
    // hidden by one from the other attribute.
    const auto values = [](const OfObject& object) {
        std::vector<std::string> out;
        for (const char* name : {"gain", "triple"}) {
            const OfAttr* attr = object.attribute_exists(name);
            for (unsigned int i = 0; attr && i < attr->get_value_count(); ++i)
                out.push_back(std::string(name) + " " + attr->get_string(i).get_data());
        }
        return out;
    };
    EXPECT_EQ(values(*pasted_rock), values(*loaded_rock));
    // The comparison above shows that both ways agree, this one that what they agree on is right.
    // Read through the attribute the text is "2", while the file writes 2.0.
    EXPECT_EQ(values(*pasted_rock), (std::vector<std::string>{"gain 2", "triple 1.5", "triple 2.5", "triple 3.5"}));
}

TEST_F(OfProjectFilesTest, InterruptedSaveKeepsThePreviousProject)
{
    build_project();
    // Enough objects that a save takes a while to write.
    OfContext* many = root().add_context("many", nullptr);
    for (int i = 0; i < 20000; ++i) many->add_object(CoreString("o") + i, "Thing", 0, 0);
    const std::string path = folder.get_file("scene.project");
    ASSERT_TRUE(factory().save_project(path.c_str()));
    const std::string previous = read_file(path);
    // Marks the saves made from now on: the previous file does not hold this name, a complete new
    // one does.
    many->add_object("one_more", "Thing", 0, 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child saves over the same file without end and does not return into the test; the
        // signal from the parent is what stops it.
        for (;;) factory().save_project(path.c_str());
    }
    // Kill the child while a temporary file of its save exists, that is while
    // it is writing, before the rename.
    bool seen = false;
    // Looks at the folder over and over, with a limit, so that a save that leaves no trace ends
    // the loop instead of hanging the test.
    for (long round = 0; round < 100000000 && !seen; ++round) {
        DIR* dir = opendir(folder.get_path().c_str());
        for (dirent* item = dir ? readdir(dir) : nullptr; item; item = readdir(dir)) {
            const std::string name = item->d_name;
            // The folder holds nothing but the project, so any other name is the file a save is
            // writing to at this moment.
            if (name != "." && name != ".." && name != "scene.project") seen = true;
        }
        if (dir) closedir(dir);
        if (read_file(path) != previous) break;  // a whole save landed first: still intact
    }
    kill(child, SIGKILL);
    int status = 0;
    // Waits for the end of the child, so that nothing is writing any more when the file is read
    // below. The status then shows that a signal ended it.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::string after = read_file(path);
    // Either the old file or a complete new one, never a torn one.
    if (after != previous) {
        EXPECT_NE(after.find("one_more"), std::string::npos);
    }
    ParserFile file;
    // Whichever version is there, it has to be readable from start to end.
    EXPECT_TRUE(file.read(path.c_str(), CoreString(), nullptr));
}

TEST_F(OfProjectFilesTest, Directives)
{
    OfObjectFactory::register_directives(app);
    OfContext* lib = root().add_context("lib", nullptr);
    OfObject* rock = lib->add_object("rock", "Thing", 0, 0);
    // The callbacks are fetched by name, so the cases below go through the same functions the
    // application would call for a directive.
    OfApp::DirectiveCallback set_value = app.get_directive_callback("set_value");
    OfApp::DirectiveCallback import = app.get_directive_callback("import_project");
    OfApp::DirectiveCallback reference = app.get_directive_callback("reference_file");
    ASSERT_TRUE(set_value && import && reference);
    // Returns the whole group and not the entry, because the group owns the entry and has to be
    // alive while the directive is carried out.
    auto entry = [](const char* text) {
        auto group = std::make_unique<ParserGroup>(CoreString());
        group->set_text(text, default_parser_serial_version, nullptr);
        return group;
    };
    // on_object chooses whether the directive is run on rock or on lib. Some are refused for their
    // arguments, others for the kind of item they stand in.
    struct Case {
        OfApp::DirectiveCallback callback;
        bool on_object;
        const char* text;
        const char* message;
    } cases[] = {
        {set_value, true, "set_value(\"a\")", "Directive 'set_value': Wrong number of arguments.\n"},
        {set_value, true, "set_value(1, 2)", "Directive 'set_value': Argument 1 type mismatch.\n"},
        // Its text would be "nan": no number, and neither attribute takes it.
        {set_value, true, "set_value(\"size\", -nan)", "Directive 'set_value': Argument 2 is not a number.\n"},
        {set_value, true, "set_value(\"label\", +nan)", "Directive 'set_value': Argument 2 is not a number.\n"},
        {import, true, "import_project(\"f\", \"skip\", \"skip\")",
         "Directive 'import_project': projects cannot be imported into objects.\n"},
        {import, false, "import_project(\"f\", \"skip\")", "Directive 'import_project': wrong number of arguments.\n"},
        {import, false, "import_project(\"f\", \"Skip\", \"skip\")",
         "Directive 'import_project': unrecognize variable_import_mode. Either use: \"skip\"|\"append\"|\"replace\"\n"},
        {import, false, "import_project(\"f\", \"skip\", \"both\")",
         "Directive 'import_project': unrecognize aov_import_mode. Either use: \"skip\"|\"import\"\n"},
        {import, false, "import_project(\"\", \"skip\", \"skip\")", "Directive 'import_project': empty filename.\n"},
        {reference, true, "reference_file(\"f\")",
         "Directive 'reference_project': projects cannot be referenced into objects.\n"},
        {reference, false, "reference_file(1)",
         "Directive 'reference_project': argument type mismatch: filename requires a string.\n"},
    };
    for (const Case& c : cases) {
        CoreLogCapture log;
        auto group = entry(c.text);
        ASSERT_EQ(group->get_all_entries().get_count(), 1u) << c.text;
        const ParserEntry& directive = *group->get_all_entries()[0];
        OfItem& item = c.on_object ? static_cast<OfItem&>(*rock) : static_cast<OfItem&>(*lib);
        EXPECT_FALSE(c.callback(directive, item)) << c.text;
        // Exactly one message: a directive stops at the first thing that is wrong and does not go
        // on to complain about the rest.
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{c.message}) << c.text;
    }
    // None of the refused directives left a trace in the attributes they named.
    EXPECT_EQ(rock->get_attribute("size")->get_double(), 0.0);
    EXPECT_EQ(rock->get_attribute("label")->get_string(), "");
    // The group is a temporary here, which lives to the end of this statement and so through the
    // call.
    EXPECT_TRUE(set_value(*entry("set_value(\"size\", 2.5)")->get_all_entries()[0], *rock));
    EXPECT_EQ(rock->get_attribute("size")->get_double(), 2.5);
    write_file(folder.get_file("parts.project"), "Context \"inside\" { }");
    auto import_entry = entry(("import_project(\"" + folder.get_file("parts.project") + "\", \"append\", \"skip\")").c_str());
    EXPECT_TRUE(import(*import_entry->get_all_entries()[0], *lib));
    // The directive puts the content into a context named after the file, below the one it was run
    // on. A direct import_project, as used in the tests above, reads into the context itself.
    EXPECT_TRUE(lib->context_exists("parts/inside"));
    CoreLogCapture log;
    OfObjectFactory::register_directives(app);
    // The three names are those fetched above. Registering them again gives one message for each.
    EXPECT_EQ(log.get_texts(2).size(), 3u);  // every name is already there
}

}  // namespace

namespace {
TEST(OfProjectNames, RepeatedNamesCountOn)
{
    OfTestApp app;
    declare_classes(app.get_factory());
    OfContext& root = app.get_factory().get_root();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(root.add_context("a", nullptr)->get_name().get_data());
    for (int i = 0; i < 3; ++i) names.push_back(root.add_object("o", "Thing", 0, 0)->get_name().get_data());
    // The first of a name gets it as it is, and the number starts at 1 with the second: a, a1, a2.
    // Contexts and objects count in the same manner.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a1", "a2", "o", "o1", "o2"}));
}
}  // namespace

namespace {
TEST(OfProjectVariables, CustomVariablesAndTheirFile)
{
    OfTestApp app;
    declare_classes(app.get_factory());
    app.get_factory().init_vars();
    OfVars& vars = app.get_factory().get_vars();
    CoreLogCapture log;
    EXPECT_FALSE(app.remove_custom_variable("NOPE"));
    EXPECT_TRUE(log.contains("Couldn't remove variable named 'NOPE'.\n", 1));
    ASSERT_TRUE(app.add_custom_variable("RATE", CoreVariant(2.5), OfAttr::TYPE_DOUBLE));
    EXPECT_EQ(vars.get("RATE")->get_double(), 2.5);
    // Without leave to replace, a variable that exists is refused and keeps its number.
    EXPECT_FALSE(app.append_custom_variable("RATE", "x", false));
    EXPECT_EQ(vars.get("RATE")->get_double(), 2.5);
    CoreTempFolder folder;
    const std::string path = folder.get_file("vars.txt");
    ASSERT_TRUE(app.save_custom_variables(path.c_str()));
    // Cleared between the save and the load, so what is found afterwards can only have come from
    // the file.
    app.clear_custom_variables();
    EXPECT_FALSE(vars.get("RATE"));
    EXPECT_FALSE(app.load_custom_variables(""));
    ASSERT_TRUE(app.load_custom_variables(path.c_str()));
    ASSERT_TRUE(vars.get("RATE"));
    EXPECT_EQ(vars.get("RATE")->get_type(), OfAttr::TYPE_STRING);  // read back as text
    EXPECT_EQ(vars.get("RATE")->get_string(), "2.5");
    EXPECT_TRUE(app.append_custom_variable("RATE", "x", true));
    // With the last argument true the old value is replaced and not extended: the text is "x", not
    // "2.5x".
    EXPECT_EQ(vars.get("RATE")->get_string(), "x");
}

TEST(OfProjectVariables, AVariablesFileSetsCustomVariablesOnly)
{
    OfTestApp app;
    declare_classes(app.get_factory());
    app.get_factory().init_vars();
    OfVars& vars = app.get_factory().get_vars();
    ASSERT_EQ(vars.get_type("PDIR"), OfVars::TYPE_BUILTIN);
    // The value is noted before the load and compared with afterwards, as it is not a fixed one.
    const CoreString pdir = vars.get("PDIR")->get_string();
    CoreTempFolder folder;
    const std::string path = folder.get_file("shared_vars.txt");
    write_file(path, "PDIR \"/evil\"\nSHOT \"010\"\n");
    CoreLogCapture log;
    // The load counts as a success although one of its lines was passed over; the warning below is
    // how that line is reported.
    ASSERT_TRUE(app.load_custom_variables(path.c_str()));
    EXPECT_EQ(vars.get_type("PDIR"), OfVars::TYPE_BUILTIN);
    EXPECT_EQ(vars.get("PDIR")->get_string(), pdir);
    // The line after the one that was refused is still read, and makes a custom variable.
    EXPECT_EQ(vars.get_type("SHOT"), OfVars::TYPE_CUSTOM);
    EXPECT_EQ(vars.get("SHOT")->get_string(), "010");
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{"Variable 'PDIR' of file '" + CoreString(path.c_str()) +
                                                         "' is not a custom variable: left unchanged.\n"}));
}
}  // namespace

namespace {
OfObject& thing(OfContext& lib, const std::string& name)
{
    return *lib.add_object(name.c_str(), "Thing", 0, 0);
}

// Declares extra on the object and gives it a value. A failed assertion returns from this helper
// alone, so whoever calls it has to ask for failures if it must not go on.
void add_extra(OfObject& object, int32_t value)
{
    OfAttr* attr = object.add_attribute("extra", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                                        OfAttr::VISUAL_HINT_DEFAULT, "general");
    ASSERT_TRUE(attr);
    attr->set_long(value, 0, nullptr);
}
} // namespace

// An instance has every custom attribute of its source, however the two came
// together, follows its value until it sets one of its own, and keeps all of
// this through a save and a load.
TEST_F(OfProjectFilesTest, InstancesHaveTheCustomAttributesOfTheirSources)
{
    // A row builds one source and one instance in its own order of steps and tells what the
    // instance must then show. The builders take their names as arguments, so the rows can share
    // one context.
    struct Case {
        const char* name;
        // Makes the source s and the instance i of the case in lib.
        void (*build)(OfContext& lib, const std::string& s, const std::string& i);
        bool has;        // whether the instance has "extra"
        int32_t value;   // what it reads when it has
        bool local;      // whether that value is its own
    };
    const Case cases[] = {
        {"declared before", [](OfContext& lib, const std::string& s, const std::string& i) {
             OfObject& source = thing(lib, s);
             add_extra(source, 42);
             ASSERT_TRUE(thing(lib, i).make_instance(source));
         }, true, 42, false},
        {"declared after", [](OfContext& lib, const std::string& s, const std::string& i) {
             OfObject& source = thing(lib, s);
             ASSERT_TRUE(thing(lib, i).make_instance(source));
             add_extra(source, 42);
         }, true, 42, false},
        {"removed", [](OfContext& lib, const std::string& s, const std::string& i) {
             OfObject& source = thing(lib, s);
             add_extra(source, 42);
             ASSERT_TRUE(thing(lib, i).make_instance(source));
             // Taken away from the source after the instance got it, so it has to vanish from the
             // instance as well.
             source.remove_attribute("extra");
         }, false, 0, false},
        {"changed on the source", [](OfContext& lib, const std::string& s, const std::string& i) {
             OfObject& source = thing(lib, s);
             add_extra(source, 42);
             ASSERT_TRUE(thing(lib, i).make_instance(source));
             source.get_attribute("extra")->set_long(9, 0, nullptr);
         }, true, 9, false},
        {"set on the instance", [](OfContext& lib, const std::string& s, const std::string& i) {
             OfObject& source = thing(lib, s);
             add_extra(source, 42);
             OfObject& instance = thing(lib, i);
             ASSERT_TRUE(instance.make_instance(source));
             OfAttr* attr = instance.attribute_exists("extra");
             ASSERT_TRUE(attr);
             attr->set_long(7, 0, nullptr);
         }, true, 7, true},
        {"its own before", [](OfContext& lib, const std::string& s, const std::string& i) {
             OfObject& source = thing(lib, s);
             add_extra(source, 42);
             OfObject& instance = thing(lib, i);
             // The instance declares the attribute with a 7 before it gets its source. Joining the
             // two must not put the source's 42 in its place.
             add_extra(instance, 7);
             ASSERT_TRUE(instance.make_instance(source));
         }, true, 7, true},
        {"an instance's instance", [](OfContext& lib, const std::string& s, const std::string& i) {
             OfObject& source = thing(lib, s);
             add_extra(source, 42);
             OfObject& middle = thing(lib, s + "_middle");
             // The chain is joined from its far end: the instance follows the middle object before
             // that one has a source. The attribute then has to pass through two steps when the
             // last link is made.
             ASSERT_TRUE(thing(lib, i).make_instance(middle));
             ASSERT_TRUE(middle.make_instance(source));
         }, true, 42, false},
    };
    OfContext* lib = root().add_context("lib", nullptr);
    ASSERT_TRUE(lib);
    for (unsigned int c = 0; c < std::size(cases); ++c) {
        // The number of the row goes into the names, as source0 and instance0, so that the checks
        // below can find each pair again in both scenes.
        cases[c].build(*lib, "source" + std::to_string(c), "instance" + std::to_string(c));
        // An assertion that fails in a builder ends just that builder; without this the test would
        // go on with a scene that is half built.
        if (HasFatalFailure()) return;
    }
    const std::string path = folder.get_file("custom.project");
    ASSERT_TRUE(factory().save_project(path.c_str()));
    OfTestApp other;
    unsigned int objects = 0;
    unsigned int contexts = 0;
    ASSERT_TRUE(load_fresh(other, path, objects, contexts));
    // The same checks run on the scene as it was built and on the one that was loaded, so a
    // mistake in building is told apart from one in saving or loading.
    for (OfContext* context : {lib, other.get_factory().get_root().context_exists("lib")}) {
        const bool loaded = context != lib;
        ASSERT_TRUE(context);
        for (unsigned int c = 0; c < std::size(cases); ++c) {
            const Case& test = cases[c];
            SCOPED_TRACE(std::string(test.name) + (loaded ? ", loaded" : ""));
            OfObject* instance = context->get_object(("instance" + std::to_string(c)).c_str());
            ASSERT_TRUE(instance);
            EXPECT_TRUE(instance->is_instance());
            const OfAttr* attr = instance->attribute_exists("extra");
            // Compares whether it is there with whether it should be; the row "removed" is the one
            // that expects nothing, and it ends at the next line.
            ASSERT_EQ(attr != nullptr, test.has) << read_file(path);
            if (!attr) continue;
            EXPECT_EQ(attr->get_long(), test.value);
            // The value alone would not show this: an instance whose save wrote the followed 42 as
            // its own would read the same but no longer follow its source.
            EXPECT_EQ(attr->is_local(), test.local);
            EXPECT_EQ(attr->get_type(), OfAttr::TYPE_LONG);
        }
    }
}
