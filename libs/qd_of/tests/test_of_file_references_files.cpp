// Reference contexts: the file-list commands and their undo, the reference
// options and settings, and the reload of a reference whose file changed.
#include "qd_of/tests/of_file_reference_fixture.h"

#include <sys/time.h>

#include <functional>

#include "qd_of/of_expression.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_manager.h"
#include "qd_resources/tests/resource_test_support.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

using Engine = OfFileReferenceContextEngine;

// One file value cut down to what the tests compare. The attribute's values and the engine's
// records both reduce to this type, so the two lists can be checked directly against each other.
struct ValueState {
    std::string value, expression;
    bool active, disabled;
    bool operator==(const ValueState& o) const
    {
        return value == o.value && expression == o.expression && active == o.active && disabled == o.disabled;
    }
};

// GoogleTest prints the operands of a failed comparison through this operator. It has to stay in
// the namespace of its type, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const ValueState& v)
{
    return out << "{" << v.value << "," << v.expression << "," << v.active << "," << v.disabled << "}";
}

// What a file-list command changes: the attribute's values, the engine's
// records and the content.
struct FilesState {
    // Both lists have the same element type on purpose: a test can state that attribute and engine
    // agree with one comparison, flags and order included.
    std::vector<ValueState> values, records;
    std::vector<std::string> content;
    // The order of the elements counts in all three vectors, so a file that is restored at another
    // index makes two states unequal.
    bool operator==(const FilesState& o) const
    {
        return values == o.values && records == o.records && content == o.content;
    }
};

std::ostream& operator<<(std::ostream& out, const FilesState& s)
{
    out << "values";
    for (const ValueState& v : s.values) out << " " << v;
    out << " records";
    for (const ValueState& v : s.records) out << " " << v;
    out << " content";
    for (const std::string& c : s.content) out << " " << c;
    return out;
}

class OfFileListTest : public OfFileReferencesTest {
protected:
    // Builds a reference named "list" under the root: the first file goes in through init, the
    // others through one add command. The list must not be empty, since files[0] is read
    // unchecked. The name is fixed, so a caller that wants a second list removes the first context
    // before calling again.
    OfContext& list_reference(const std::vector<std::string>& files)
    {
        OfContext& context = *root().add_context("list", &TestListEngine::class_info());
        engine_of(context).init(CoreString(files[0].c_str()));
        CoreVector<CoreString> rest;
        for (size_t i = 1; i < files.size(); ++i) rest.add(CoreString(files[i].c_str()));
        // The command hands back an undo record that the caller owns. Nothing here is undone, so
        // it is deleted at once; a list of one file skips the command.
        if (!rest.is_empty()) delete engine_of(context).do_add_filename(rest, nullptr);
        engine_of(context).update_content(OfSerialOptions::get_default());
        return context;
    }
    // Takes a full copy as plain strings and flags, so a snapshot stays valid after the command
    // under test has changed or rebuilt the values, records and content. The context must have a
    // "filename" attribute, which is dereferenced unchecked.
    static FilesState state(OfContext& context)
    {
        FilesState out;
        const OfAttr& attr = *context.attribute_exists("filename");
        for (unsigned int i = 0; i < attr.get_value_count(); ++i)
            out.values.push_back({attr.get_string(i).get_data(), attr.get_expression(i).get_data(),
                                  attr.is_expression_activated(i), attr.is_value_disabled(i)});
        const Engine& engine = engine_of(context);
        // The records are walked by their own count, not by that of the values, so a record too
        // many or too few shows up as a difference.
        for (unsigned int i = 0; i < engine.get_file_record_count(); ++i) {
            const Engine::FileRecord& r = *engine.get_file_record(i);
            out.records.push_back({r.filename.get_data(), r.expression.get_data(), r.expression_activated,
                                   r.value_disabled});
        }
        out.content = names_below(context);
        return out;
    }
    // Just the file names in list order, for checks where expressions and flags do not matter.
    static std::vector<std::string> values(OfContext& context)
    {
        std::vector<std::string> out;
        for (const ValueState& v : state(context).values) out.push_back(v.value);
        return out;
    }
};

TEST_F(OfFileListTest, CommandsAreUndoneAndRedoneExactly)
{
    // A command takes the engine and either null or the record of an earlier run, and returns the
    // record. Both the first run and the redo go through this one signature.
    typedef std::function<Engine::CmdFilenameUndoData*(Engine&, Engine::CmdFilenameUndoData*)> Command;
    struct Case {
        const char* name;
        Command run;
        std::vector<std::string> values_after;
        std::vector<std::string> content_after;
    };
    const Case cases[] = {
        {"add",
         [](Engine& e, Engine::CmdFilenameUndoData* u) { return e.do_add_filename(core_strings({"d.lst"}), u); },
         {"a.lst", "b.lst", "c.lst", "d.lst"},
         {"project://list/a", "project://list/b", "project://list/d"}},
        {"remove the middle",
         [](Engine& e, Engine::CmdFilenameUndoData* u) {
             // Index 1 is b.lst. What is left is a.lst and c.lst, and as c.lst is disabled, only
             // the object of a.lst remains in the content.
             CoreVector<unsigned int> indices;
             indices.add(1u);
             return e.do_remove_filename(indices, u);
         },
         {"a.lst", "c.lst"},
         {"project://list/a"}},
        {"set",
         [](Engine& e, Engine::CmdFilenameUndoData* u) {
             // Indices and names go in pairs: index 0 takes x.lst in place of a.lst. The content
             // then lists b before x although x.lst comes first among the values, so the order of
             // the names does not show the order of the files.
             CoreVector<unsigned int> indices;
             indices.add(0u);
             return e.do_set_filenames(indices, core_strings({"x.lst"}), u);
         },
         {"x.lst", "b.lst", "c.lst"},
         {"project://list/b", "project://list/x"}},
        {"permute",
         [](Engine& e, Engine::CmdFilenameUndoData* u) {
             // Each entry is the old index of the file that moves to that place. With {2, 0, 1}
             // place 0 takes old 2, place 1 old 0 and place 2 old 1, so a, b, c becomes c, a, b.
             // Read the other way round it would give b, c, a.
             CoreVector<unsigned int> order;
             for (unsigned int i : {2u, 0u, 1u}) order.add(i);
             return e.do_permute_reference_filename(order, u);
         },
         {"c.lst", "a.lst", "b.lst"},
         {"project://list/a", "project://list/b"}},
    };
    for (const Case& c : cases) {
        OfContext& context = list_reference({"a.lst", "b.lst", "c.lst"});
        OfAttr& attr = *context.attribute_exists("filename");
        // The third file is disabled.
        attr.set_value_disabled(2, true, nullptr);
        // Taken after the third file is disabled, so the undo has to bring back that flag as well
        // as the names.
        const FilesState before = state(context);
        ASSERT_EQ(before.content, (std::vector<std::string>{"project://list/a", "project://list/b"}));

        // With a null record the command makes a new one. The checks below pass it on to the undo,
        // so a null result has to end the test here.
        Engine::CmdFilenameUndoData* undo = c.run(engine_of(context), nullptr);
        ASSERT_TRUE(undo) << c.name;
        const FilesState after = state(context);
        EXPECT_EQ(values(context), c.values_after) << c.name;
        EXPECT_EQ(after.content, c.content_after) << c.name;
        // Attribute and engine must agree after the command too, which includes the disabled flag
        // following c.lst to its new index.
        EXPECT_EQ(after.values, after.records) << c.name;

        // Undoing does not use up the record: it is passed to the redo and undone from once more
        // before it is deleted.
        EXPECT_TRUE(engine_of(context).undo_cmd_filename(undo)) << c.name;
        EXPECT_EQ(state(context), before) << c.name;
        // A redo runs the command again with its record, which keeps the first state.
        EXPECT_EQ(c.run(engine_of(context), undo), undo) << c.name;
        EXPECT_EQ(state(context), after) << c.name;
        // A second undo from the same record shows that the redo left the stored state intact.
        engine_of(context).undo_cmd_filename(undo);
        EXPECT_EQ(state(context), before) << c.name;
        // The record goes after its last use, and the context goes too, so that the next case can
        // build its reference under the name "list" again.
        delete undo;
        root().remove_context(context);
    }
}

TEST_F(OfFileListTest, RemovingKeepsTheOtherValuesFlagsAndRemovingAllClearsTheContent)
{
    OfContext& context = list_reference({"a.lst", "b.lst", "c.lst"});
    OfAttr& attr = *context.attribute_exists("filename");
    attr.set_value_disabled(2, true, nullptr);
    CoreVector<unsigned int> middle;
    middle.add(1u);
    delete engine_of(context).do_remove_filename(middle, nullptr);
    // c.lst moves from index 2 to index 1 and its disabled flag moves with it. A flag tied to the
    // index would be lost with the old third value.
    EXPECT_EQ(state(context).values,
              (std::vector<ValueState>{{"a.lst", "", false, false}, {"c.lst", "", false, true}}));

    // Indices refer to the list as it stands now: after the first removal 0 is a.lst and 1 is
    // c.lst.
    CoreVector<unsigned int> both;
    both.add(0u);
    both.add(1u);
    Engine::CmdFilenameUndoData* undo = engine_of(context).do_remove_filename(both, nullptr);
    // Removing every file leaves no value at all, unlike a new reference, which starts with a
    // single empty one.
    EXPECT_EQ(attr.get_value_count(), 0u);
    EXPECT_EQ(names_below(context), std::vector<std::string>{});
    engine_of(context).undo_cmd_filename(undo);
    // The record holds the state just before its own command, so the undo gives back two files and
    // not the three the list began with. The content is a alone, because c.lst comes back
    // disabled.
    EXPECT_EQ(values(context), (std::vector<std::string>{"a.lst", "c.lst"}));
    EXPECT_EQ(names_below(context), std::vector<std::string>{"project://list/a"});
    delete undo;
}

TEST_F(OfFileListTest, ChangingTheValueCountRebuildsTheContentFromTheFilesLeft)
{
    OfContext& context = list_reference({"a.lst", "b.lst"});
    OfAttr& attr = *context.attribute_exists("filename");
    ASSERT_EQ(names_below(context), (std::vector<std::string>{"project://list/a", "project://list/b"}));
    // The attribute is changed directly here, with no command and no call of update_content, and
    // the content still has to follow the values.
    attr.set_value_count(1, nullptr);
    EXPECT_EQ(names_below(context), std::vector<std::string>{"project://list/a"});
    // A new value is empty: nothing more to read, and nothing read twice.
    attr.set_value_count(2, nullptr);
    EXPECT_EQ(names_below(context), std::vector<std::string>{"project://list/a"});
    // Filling the empty second value brings in the new file beside the first. Value and content of
    // a.lst stay as they were.
    attr.set_string("c.lst", 1, nullptr);
    EXPECT_EQ(names_below(context), (std::vector<std::string>{"project://list/a", "project://list/c"}));
    EXPECT_EQ(strings(engine_of(context).get_filenames()), (std::vector<std::string>{"a.lst", "c.lst"}));
}

TEST_F(OfFileListTest, UndoRestoresWhatTheSceneHeldOfTheRemovedFile)
{
    // The file gives size 4 and the instance below is set to 8, so a restored override can be told
    // from a value read afresh from the file.
    const CoreString a = write_project("a.project", "Thing { name \"top\" size 4 }");
    OfContext& ref = reference(a);
    OfContext& shot = *root().add_context("shot", nullptr);
    // The instance lives in "shot", outside the reference, but its source is an object of the
    // referenced file. It depends on content that the removal takes away.
    OfObject* copy = shot.add_instance(*ref.get_object("top"), "top_copy", 0, 0);
    ASSERT_TRUE(copy);
    copy->get_attribute("size")->set_double(8.0);
    OfObject* user = shot.add_object("user", "Thing", 0, 0);
    // The second kind of tie to the content: an attribute value of a separate object that points
    // straight at the referenced one.
    user->get_attribute("target")->set_object(ref.get_object("top"));

    CoreVector<unsigned int> first;
    first.add(0u);
    Engine::CmdFilenameUndoData* undo = engine_of(ref).do_remove_filename(first, nullptr);
    EXPECT_EQ(names_below(ref), std::vector<std::string>{});
    // The scene holds one value that points at "top" and one instance of it, and the record counts
    // one of each. Without them the undo could reload the file but not rejoin the scene to it.
    EXPECT_EQ(undo->dependent_names.get_count(), 1u);
    EXPECT_EQ(undo->external_instances.get_count(), 1u);

    engine_of(ref).undo_cmd_filename(undo);
    EXPECT_EQ(names_below(ref), std::vector<std::string>{"project://a/top"});
    // Looked up again by name, because the pointer taken before the removal need not be valid
    // after the undo.
    OfObject* restored = shot.get_object("top_copy");
    ASSERT_TRUE(restored);
    // The source is compared with the object the reference holds now, after reloading, so a link
    // to the old object would not pass.
    EXPECT_EQ(restored->get_source(), ref.get_object("top"));
    EXPECT_DOUBLE_EQ(restored->get_attribute("size")->get_double(), 8.0);
    EXPECT_EQ(shot.get_object("user")->get_attribute("target")->get_object(), ref.get_object("top"));
    delete undo;
}

// ---- Options and settings ----------------------------------------------------------------------------

TEST_F(OfFileReferencesTest, ANewReferenceCarriesItsFileOptions)
{
    // Both contexts stay under the same root, so each pass uses a name of its own.
    for (const bool experimental : {false, true}) {
        app.set_experimental(experimental);
        OfContext& context = *root().add_context(experimental ? "new_x" : "new", &Engine::class_info());
        std::vector<std::string> file_group, private_ones;
        const OfObject& options = *context.get_options();
        for (unsigned int i = 0; i < options.get_attribute_count(); ++i) {
            const OfAttr& attr = *options.get_attribute(i);
            // Names are collected in attribute order and compared as a vector, so the test fixes
            // the order of the options as well as their presence.
            if (attr.get_group_name() == "file") file_group.push_back(attr.get_name().get_data());
            if (attr.get_group_name() == "file" && attr.is_private()) private_ones.push_back(attr.get_name().get_data());
        }
        EXPECT_EQ(file_group,
                  (std::vector<std::string>{"filename", "load_current", "load_recursively", "unload", "reload"}));
        // The context has more attributes than the five of the file group, and the file name comes
        // first among its options.
        EXPECT_EQ(context.get_attribute_count() > 5 && options.get_attribute(0)->get_name() == "filename", true);
        // Without the experimental setting three of the five options are private, while "filename"
        // and "reload" are public in both passes.
        EXPECT_EQ(private_ones, experimental ? std::vector<std::string>{}
                                             : (std::vector<std::string>{"load_current", "load_recursively", "unload"}));
        const OfAttr& filename = *context.attribute_exists("filename");
        // A reference with no file chosen still has one value, the empty string. Later tests write
        // to index 0 without setting the count first.
        EXPECT_EQ(filename.get_value_count(), 1u);
        EXPECT_EQ(filename.get_string(0), CoreString());
        EXPECT_EQ(filename.get_container(), OfAttr::CONTAINER_LIST);
        EXPECT_EQ(filename.get_visual_hint(), OfAttr::VISUAL_HINT_FILENAME_OPEN);
        // Neither feature is offered until a file is chosen, since each depends on the format of
        // that file.
        EXPECT_FALSE(engine_of(context).supports_file_list());
        EXPECT_FALSE(engine_of(context).supports_localize());
    }
}

// The places a user gave a reference's items in a graph of the referring
// project are saved with the reference, never into the referenced file;
// they are read back, kept while the reference is unloaded, and given back
// when it loads again. Places in the reference's own graph are the file's.
TEST_F(OfFileReferencesTest, ThePlacesGivenToTheContentInOuterGraphsAreSavedWithTheReference)
{
    const CoreString file = write_project("backdrop.project", "Thing { name \"sky\" } Thing { name \"hills\" }");
    // Kept to compare with the file after the save, which must leave the referenced project
    // unchanged byte for byte.
    const std::string referenced = read_file(file.get_data());
    const OfNodalPositionManager& slots = app.get_nodal_position_manager();
    OfContext& shots = *root().add_context("shots", nullptr);
    OfContext& ref = reference(file);
    OfObject& sky = *ref.get_object("sky");
    // An item has a separate position for each graph, stored under the runtime slot of that
    // graph's context. The last number is left out of the saved text when it is -1: this place is
    // written as "40 50", the next one as "3 4 2".
    sky.set_position(slots.get_runtime_slot(root()), 40, 50, -1);
    sky.set_position(slots.get_runtime_slot(shots), 3, 4, 2);
    sky.set_position(slots.get_runtime_slot(ref), 1, 2, -1);
    // This call marks the item's places as given by the user. "hills" gets a position too but not
    // this call, and so must not appear in the saved text.
    OfOverridesContextEngine::keep_content_position(sky);
    // Laid out by a graph, never placed by the user.
    ref.get_object("hills")->set_position(slots.get_runtime_slot(root()), 7, 8, -1);
    const std::string path = folder.get_file("scene.project");
    ASSERT_TRUE(factory().save_project(path.c_str()));
    const std::string text = read_file(path);
    EXPECT_EQ(read_file(file.get_data()), referenced);
    // The text runs from the first place to the end of the line, so the place 1 2 in the
    // reference's own graph would break the match if it were written among the others.
    const std::string places = "content_positions {\n        item \"sky\" {\n            positions \"project:/\" 40 50 "
                               "\"project://shots\" 3 4 2\n";
    EXPECT_NE(text.find(places), std::string::npos) << text;
    EXPECT_EQ(text.find("hills"), std::string::npos) << text;

    // The project is read by a second application with its own factory, so nothing still held in
    // the first one can supply the places. The classes have to be registered again there.
    FileReferenceTestApp other;
    other.get_factory().get_classes().add("Generic", "", 0);
    other.get_factory().get_classes().add("ProjectItem", "", 0);
    other.get_factory().get_classes().add("Thing", "ProjectItem", 0);
    const OfNodalPositionManager& other_slots = other.get_nodal_position_manager();
    OfSerialOptions options(other, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    other.raise_project_load_start();
    ASSERT_TRUE(other.get_factory().load_project(path.c_str(), options, objects, contexts, nullptr));
    OfContext& read = *other.get_factory().context_exists(ref.get_full_name());
    OfContext& other_root = other.get_factory().get_root();
    // Gives the place of "sky" in the root graph as text, or "none" when the item or its position
    // is absent, so a failure prints a readable value and dereferences no null pointer. The slot
    // comes from the second application's manager, as slots belong to one application.
    auto sky_place = [&] {
        RUzuzVec3<int> place;
        const OfObject* item = read.get_object("sky");
        if (!item || !item->get_position(other_slots.get_runtime_slot(other_root), place)) return std::string("none");
        return std::to_string(place.x) + " " + std::to_string(place.y);
    };
    EXPECT_EQ(sky_place(), "40 50");
    engine_of(read).unload();
    // Saved while the reference is unloaded, the project must come out identical. That works only
    // if the reference keeps the places itself while the items are gone.
    ASSERT_TRUE(other.get_factory().save_project(path.c_str()));
    EXPECT_EQ(read_file(path), text);
    engine_of(read).load(false);
    EXPECT_EQ(sky_place(), "40 50");
}

TEST_F(OfFileReferencesTest, TheFileChosenNarrowsTheContainerAndFilter)
{
    OfContext& context = *root().add_context("list", &TestListEngine::class_info());
    OfAttr& filename = *context.attribute_exists("filename");
    struct Case {
        const char* file;
        OfAttr::Container container;
        std::vector<std::string> filter;
        bool file_list, localize;
    };
    // The cases run in order on one attribute, so each starts from the narrowing of the one
    // before: a.lst has to widen the container from single to list again, and the empty name has
    // to lift the filter of "lst". An empty filter here stands for the full filter of the class,
    // not for no extensions.
    const Case cases[] = {
        {"a.project", OfAttr::CONTAINER_SINGLE, {"project"}, false, true},
        {"a.lst", OfAttr::CONTAINER_LIST, {"lst"}, true, false},
        {"", OfAttr::CONTAINER_LIST, {}, false, false},
    };
    for (const Case& c : cases) {
        CoreLogCapture log;
        filename.set_string(c.file, 0, nullptr);
        EXPECT_EQ(filename.get_container(), c.container) << c.file;
        std::vector<std::string> filter = strings(filename.get_filename_extensions());
        if (c.filter.empty()) {
            // The full filter: every extension of the engine's class.
            CoreArray<CoreString> all;
            Engine::get_file_format_extensions(TestListEngine::class_info(), all);
            EXPECT_EQ(filter, strings(all)) << c.file;
        } else {
            EXPECT_EQ(filter, c.filter) << c.file;
        }
        EXPECT_EQ(engine_of(context).supports_file_list(), c.file_list) << c.file;
        EXPECT_EQ(engine_of(context).supports_localize(), c.localize) << c.file;
        // An empty file name counts as one entry: the list is {""} in the last case, not an empty
        // list.
        EXPECT_EQ(strings(engine_of(context).get_filenames()), std::vector<std::string>{c.file}) << c.file;
    }
    // Disabling a value is a change of the file list: the content follows.
    filename.set_string("a.lst", 0, nullptr);
    // The second value is added after a.lst is set, while the container is a list and can hold
    // more than one file.
    filename.set_value_count(2, nullptr);
    filename.set_string("b.lst", 1, nullptr);
    EXPECT_EQ(names_below(context), (std::vector<std::string>{"project://list/a", "project://list/b"}));
    filename.set_value_disabled(1, true, nullptr);
    EXPECT_EQ(names_below(context), std::vector<std::string>{"project://list/a"});
    // A disabled value is left out of the names the engine reports, though the attribute still
    // holds it.
    EXPECT_EQ(strings(engine_of(context).get_filenames()), std::vector<std::string>{"a.lst"});
    EXPECT_EQ(engine_of(context).get_filename(), CoreString("a.lst"));
}

TEST_F(OfFileReferencesTest, SettingUpFromAFileOrFromSettings)
{
    OfContext& context = *root().add_context("two", &TestListEngine::class_info());
    {
        CoreLogCapture log;
        // An extension that no format knows is refused with a message. The refused name leaves no
        // trace: no record is made and the value stays empty.
        engine_of(context).init(CoreString("scene.obj"));
        EXPECT_EQ(log.get_texts(1),
                  std::vector<CoreString>{"Unknown reference file format extension 'obj' (filename: 'scene.obj').\n"});
        EXPECT_EQ(engine_of(context).get_file_record_count(), 0u);
        EXPECT_EQ(context.attribute_exists("filename")->get_string(0), CoreString());
    }
    // A file name is never evaluated as an expression, only its variables resolved.
    const CoreString odd("eval(get_name())/x.lst");
    EXPECT_EQ(OfExpression::compute_path(odd, factory()), odd);
    // The same engine accepts a proper file after the refusal, so a failed init does not spoil the
    // reference.
    engine_of(context).init(odd);
    EXPECT_EQ(engine_of(context).get_filename(), odd);
    CoreVector<CoreString> files;
    files.add("b.lst");
    delete engine_of(context).do_add_filename(files, nullptr);

    // Only the first file is written beside the options, which hold the list.
    std::unique_ptr<ParserGroup> settings(static_cast<OfContextEngine&>(engine_of(context)).get_settings());
    ASSERT_TRUE(settings);
    const ParserEntry* filename = settings->get_entry("filename");
    ASSERT_TRUE(filename);
    // The reference has two files by now, and this entry still has one value. The second file can
    // be recovered from the options alone.
    ASSERT_EQ(filename->get_value_count(), 1u);
    EXPECT_EQ(filename->get_string(0), odd);
    ASSERT_TRUE(settings->get_entry("options"));

    // Read back, the settings give the same list without rebuilding twice.
    OfContext& copy = *root().add_context("copy", nullptr);
    // The context is created without an engine and gets it together with the settings, so the list
    // is filled while the engine is being set.
    ASSERT_TRUE(copy.set_engine(TestListEngine::class_info(), settings.get()));
    EXPECT_EQ(strings(engine_of(copy).get_filenames()), (std::vector<std::string>{odd.get_data(), "b.lst"}));
    EXPECT_FALSE(engine_of(copy).is_content_dirty());

    ParserGroup empty("settings");
    OfContext& bare = *root().add_context("bare", nullptr);
    // Settings without any entry are accepted: the engine is set and simply has no file.
    ASSERT_TRUE(bare.set_engine(TestListEngine::class_info(), &empty));
    EXPECT_EQ(engine_of(bare).get_file_record_count(), 0u);
}

// ---- Watching files ------------------------------------------------------------------------------------

class OfReferenceWatchTest : public OfFileReferencesTest {
protected:
    // The manager belongs to this fixture and the application to the base, so the manager is
    // destroyed first. The destructor therefore has to take it away from the factory, which would
    // otherwise keep a dangling pointer.
    OfReferenceWatchTest() : manager(app) { factory().set_resource_manager(&manager); }
    ~OfReferenceWatchTest() override
    {
        // The references go before the manager that their watchers are linked to.
        CoreArray<OfContext*> contexts;
        root().get_contexts(contexts, OfItem::empty_flags_mask);
        for (OfContext* context : contexts)
            if (context->get_engine().is_file_reference_engine()) root().remove_context(*context);
        factory().set_resource_manager(nullptr);
    }
    // A fixed modification time, unlike the one the file was written with.
    static void set_time(const CoreString& file, const long seconds)
    {
        struct timeval times[2] = {};
        // Two writes in quick succession can end up with the same clock time, so the tests choose
        // the time themselves: set_time(c, 10) gives 2000000010. Another argument for the same
        // file is a change, the same argument is none.
        times[0].tv_sec = 2000000000 + seconds;
        times[1] = times[0];
        // A fatal assertion returns from this helper and not from the test that called it; the
        // test goes on with the failure recorded.
        ASSERT_EQ(utimes(file.get_data(), times), 0);
    }
    // Counts the watchers registered for a file under its resource key. A file that has no
    // resource gives 0, so "not watched" needs no separate check.
    unsigned int requesters(const CoreString& file) const
    {
        ResourceObject* resource = manager.resource_exists("referenced_project=" + file);
        return resource ? resource->get_requesters().get_count() : 0;
    }
    ResourceManager manager;
};

TEST_F(OfReferenceWatchTest, AChangedFileReloadsItsReference)
{
    const CoreString c = write_project("c.project", "Thing { name \"leaf\" }");
    // The first file itself contains a reference to the second, so loading a.project loads
    // c.project as well, nested below it.
    const CoreString a = write_project("a.project", "Thing { name \"top\" }" + reference_entry("c", c));
    OfContext& ref = reference(a);
    // Each file has one watcher, the nested one included, so a change in either can be noticed.
    EXPECT_EQ(requesters(a), 1u);
    EXPECT_EQ(requesters(c), 1u);

    write_project("c.project", "Thing { name \"leaf\" } Thing { name \"bud\" }");
    // The time is set after the write, since writing would replace it with the current time.
    set_time(c, 10);
    // Nothing reloads when the file is written; the reload happens in this check. "top" must
    // survive it, as a.project has not changed.
    ResourceManagerProbe::check_and_update(manager);
    EXPECT_EQ(names_below(ref), (std::vector<std::string>{"project://a/c", "project://a/c/bud", "project://a/c/leaf",
                                                          "project://a/top"}));

    // The top file changed: its reference and the one nested in it are read again.
    write_project("a.project", "Thing { name \"other\" }" + reference_entry("c", c));
    set_time(a, 20);
    ResourceManagerProbe::check_and_update(manager);
    // "bud" is still expected: c.project kept its second version, and the nested reference reads
    // it again from there.
    EXPECT_EQ(names_below(ref), (std::vector<std::string>{"project://a/c", "project://a/c/bud", "project://a/c/leaf",
                                                          "project://a/other"}));
}

TEST_F(OfReferenceWatchTest, AChangedFileReloadsItsReferenceThroughTheTracker)
{
    const CoreString a = write_project("a.project", "Thing { name \"top\" }");
    OfContext& ref = reference(a);
    EXPECT_EQ(requesters(a), 1u);
    write_project("a.project", "Thing { name \"top\" } Thing { name \"other\" }");
    set_time(a, 10);
    ResourceManagerProbe::check_and_update(manager);
    EXPECT_EQ(names_below(ref), (std::vector<std::string>{"project://a/other", "project://a/top"}));
    // A check that finds the same time reads nothing again.
    write_project("a.project", "Thing { name \"top\" }");
    // The file now lacks "other" but carries the same time as at the last check. That the old
    // names remain shows that the time decides and not the text.
    set_time(a, 10);
    ResourceManagerProbe::check_and_update(manager);
    EXPECT_EQ(names_below(ref), (std::vector<std::string>{"project://a/other", "project://a/top"}));
}

TEST_F(OfReferenceWatchTest, EachRecordWatchesItsFileAndSettingItRelinks)
{
    OfContext& context = *root().add_context("list", &TestListEngine::class_info());
    const CoreString x = write_project("x.lst", "");
    engine_of(context).init(x);
    CoreVector<CoreString> files;
    // The same path is added on purpose: duplicates are kept as separate records.
    files.add(x);
    delete engine_of(context).do_add_filename(files, nullptr);
    engine_of(context).update_content(OfSerialOptions::get_default());
    // Two records of one file: two watchers under one key.
    EXPECT_EQ(requesters(x), 2u);
    CoreVector<unsigned int> identity;
    identity.add(0u);
    identity.add(1u);
    // The order {0, 1} changes nothing in the list but still rewrites the records, so the test
    // sees whether the watchers are linked again. Lost watchers would give 0 and leftover ones
    // more than 2.
    Engine::CmdFilenameUndoData* undo = engine_of(context).do_permute_reference_filename(identity, nullptr);
    EXPECT_EQ(requesters(x), 2u);  // deleted with the records' values, made again by the update
    context.attribute_exists("filename")->set_value_disabled(1, true, nullptr);
    EXPECT_EQ(requesters(x), 1u);  // a disabled file is not watched
    delete undo;
}

} // namespace
