// The import entry points over archives written into a lookup folder: the
// contexts of an import and of a reference, file lists that partly or
// wholly fail, the loader of referenced files, the refused directive and
// the statistics.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "abc_scene_archives.h"
#include "abc_scene_test_support.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/tests/abc_hostile_archives.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_value.h"

namespace {

using namespace abc_scene_test;

// These tests call the import entry points with file names relative to a temporary lookup folder
// into which the fixture has written one small archive. Results are judged by the context
// returned, the objects found in it and the text a log capture collected. The root context and the
// application settings are shared by all steps of a test, so loops clear what a case made before
// the next one starts, and some blocks rely on the objects an earlier block left. The input layer
// is set up before the first load and torn down after the objects are removed.
class AbcImportTest : public AbcSceneTest {
protected:
    AbcImportTest()
    {
        AbcInput::init(&app);
        // The file format registry is the process's; the directive is the application's.
        static const bool registered = [this] {
            // The initialiser of the static runs once per process, while the first fixture is
            // built; later fixtures skip it, so the captured `this` is used during that one
            // construction alone.
            AbcScene::register_directives(app);
            return true;
        }();
        (void)registered;
        // The options class of reference contexts.
        factory().get_classes().add("Generic", "", 0);
        CoreVector<CoreString> paths;
        paths.add(folder.get_path().c_str());
        app.set_lookup_paths(paths);
        // Opening a file for writing creates no directories, so the subfolder has to exist before
        // the archive is written.
        std::filesystem::create_directories(folder.get_file("shots"));
        // shots/a.abc: a transform over a mesh, and a camera at the top.
        write_archive(folder.get_file("shots/a.abc"), [](Abc::OObject& top) {
            G::OXform a(top, "a");
            G::XformSample sample;
            a.getSchema().set(sample);
            G::OPolyMesh mesh(a, "m");
            // One triangle: the single count of 3 consumes the three indices, which address the
            // three positions. The sample refers to these arrays without copying them, so they are
            // named locals that live past the set() call.
            const std::vector<G::V3f> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
            const std::vector<int32_t> indices = {0, 1, 2}, counts = {3};
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(positions, indices, counts));
            G::OCamera cam(top, "cam");
            cam.getSchema().set(G::CameraSample());
        });
    }
    ~AbcImportTest() override
    {
        factory().remove_all_objects();
        AbcInput::destroy();
    }
    OfContext& root() { return factory().get_root(); }

    // As a member, the folder is ready before the constructor body writes into it and is destroyed
    // after the destructor body, so the files outlast the objects that were read from them.
    CoreTempFolder folder;
};

TEST_F(AbcImportTest, LoadMakesAnImportOrAReferenceContextNamedAfterTheFile)
{
    struct Case {
        int mode;
        const char* context;
        bool reference;
    };
    // Modes 0 and 2 expect an ordinary context named after the whole file name with its dot as an
    // underscore (a.abc gives a_abc); mode 1 expects a file reference named by the stem alone (a).
    for (const Case& c : {Case{0, "a_abc", false}, Case{2, "a_abc", false}, Case{1, "a", true}}) {
        SCOPED_TRACE(c.mode);
        OfContext* parent = root().add_context(("mode" + std::to_string(c.mode)).c_str(), nullptr);
        ASSERT_TRUE(parent);
        OfContext* context = AbcScene::load("shots/a.abc", *parent, static_cast<AbcScene::Mode>(c.mode), nullptr);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->get_name(), c.context);
        EXPECT_EQ(context->get_parent(), parent);
        EXPECT_EQ(context->get_engine().is_file_reference_engine(), c.reference);
        if (c.reference) {
            EXPECT_TRUE(context->is_content_locked());
            // A reference keeps the path as the caller gave it, whereas filename_sys of an
            // imported object, checked below, holds the path resolved against the lookup folder.
            EXPECT_EQ(static_cast<OfFileReferenceContextEngine&>(context->get_engine()).get_filename(), "shots/a.abc");
        } else {
            OfObject* m = context->get_object("m");
            ASSERT_TRUE(m);
            EXPECT_EQ(m->get_class_name(), "GeometryAbcMesh");
            EXPECT_EQ(m->get_state(), 0);
            EXPECT_EQ(m->get_attribute("object_name")->get_string(0), "/a/m");
            EXPECT_EQ(m->get_attribute("filename_sys")->get_string(0), (folder.get_path() + "shots/a.abc").c_str());
            OfObject* cam = context->get_object("cam");
            ASSERT_TRUE(cam);
            EXPECT_EQ(cam->get_state(), 0);
            // The archive holds three objects but two items are expected, the mesh and the camera:
            // the transform gets no item of its own and shows up only in the mesh's object_name,
            // /a/m.
            EXPECT_EQ(context->get_object_count(OfItem::enabled_flags_mask), 2u);
        }
        factory().remove_all_objects();
    }
}

TEST_F(AbcImportTest, FileListsThatFailWarnAndAPartialOneStillImports)
{
    OfContext* target = root().add_context("target", nullptr);
    ASSERT_TRUE(target);
    {
        CoreLogCapture log(2);
        CoreVector<OfObject*> objects;
        const CoreArray<CoreString> files{CoreString("shots/a.abc"), CoreString("shots/missing.abc")};
        AbcScene::load_reference(files, *target, objects, nullptr);
        // The warning quotes the whole list joined by semicolons, including the entry that did
        // resolve.
        EXPECT_TRUE(log.contains("Invalid Alembic file list: [shots/a.abc;shots/missing.abc].\n", 2))
            << log.get_all_text().get_data();
        EXPECT_EQ(objects.get_count(), 2u);
        EXPECT_TRUE(target->get_object("m"));
    }
    {
        // Nothing resolves: a context that holds objects is cleared in state 0 only.
        for (const int state : {1, 0}) {
            CoreLogCapture log(2);
            CoreVector<OfObject*> objects;
            // State 1 has to come first: it must leave the two objects of the block above in
            // place, and state 0 then clears them. In the reverse order the context would already
            // be empty when state 1 expects it not to be.
            target->set_state(state);
            AbcScene::load_reference(CoreString("shots/missing.abc"), *target, objects, nullptr);
            EXPECT_TRUE(log.contains("Invalid Alembic file list: [shots/missing.abc].\n", 2));
            EXPECT_EQ(objects.get_count(), 0u);
            EXPECT_EQ(target->is_empty(), state == 0);
        }
    }
    {
        CoreLogCapture log(2);
        EXPECT_EQ(AbcScene::load("shots/missing.abc", root(), AbcScene::MODE_IMPORT, nullptr), nullptr);
        EXPECT_TRUE(log.contains("Invalid Alembic file list: [shots/missing.abc].\n", 2));
        EXPECT_EQ(root().get_context("missing_abc"), nullptr);
    }
}

// An archive that opens but whose objects cannot be read is refused, by an
// import and by a reference's load: one error naming the file, the object
// and the reader's reason; no context and no object are left.
TEST_F(AbcImportTest, AnArchiveWhoseObjectsCannotBeReadIsRefusedWithTheReadersReason)
{
    using abc_hostile::RawArchive;
    const auto past_the_end = [](const int& depth) {
        RawArchive r;
        // A group no file of this size holds, below depth readable levels.
        uint64_t level = r.group({0, 0xFFFFFFu, r.data(RawArchive::headers({"b"}))});
        // Groups are written from the innermost outwards, because a parent refers to its child by
        // the position group() returned. Each round wraps the result in one more level named a:
        // depth 0 gives /b, depth 1 gives /a/b and depth 3 gives /a/a/a/b.
        for (int d = 0; d < depth; ++d) level = r.group({0, level, r.data(RawArchive::headers({"a"}))});
        return r.finish(level);
    };
    const struct {
        const char* file;
        int depth;
        const char* object;
    } cases[] = {{"top_child.abc", 0, "/b"}, {"grandchild.abc", 1, "/a/b"}, {"deeper.abc", 3, "/a/a/a/b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the load. Binary mode keeps the bytes, and with them the positions stored inside,
        // unchanged.
        std::ofstream(folder.get_file(c.file), std::ios::binary) << past_the_end(c.depth);
        // The object's path appears twice, once from the import and once within the reader's
        // reason; 16777215 is the 0xFFFFFF written above as the child's position.
        const std::string error = "AbcScene import: '" + folder.get_file(c.file) + "' refused: the object '" +
                                  c.object + "' cannot be read: the object \"" + c.object +
                                  "\": group at 16777215 lies outside the file.\n";
        {
            CoreLogCapture log(2);
            EXPECT_EQ(AbcScene::load(c.file, root(), AbcScene::MODE_IMPORT, nullptr), nullptr);
            std::vector<std::string> texts;
            for (const CoreString& text : log.get_texts()) texts.push_back(text.get_data());
            // Comparing the whole list also proves that nothing else was logged at the captured
            // levels.
            EXPECT_EQ(texts, std::vector<std::string>{error});
            // This constructor takes a character count: for top_child.abc the dot is at 9, which
            // leaves top_child and so the context name top_child_abc.
            const std::string name(c.file, std::string(c.file).find('.'));
            EXPECT_EQ(root().get_context((name + "_abc").c_str()), nullptr);
        }
        {
            OfContext* target = root().add_context("target", nullptr);
            ASSERT_TRUE(target);
            CoreLogCapture log(2);
            CoreVector<OfObject*> objects;
            AbcScene::load_reference(CoreString(c.file), *target, objects, nullptr);
            std::vector<std::string> texts;
            for (const CoreString& text : log.get_texts()) texts.push_back(text.get_data());
            EXPECT_EQ(texts, std::vector<std::string>{error});
            EXPECT_EQ(objects.get_count(), 0u);
            EXPECT_TRUE(target->is_empty());
            // The next case adds a context of the same name to the root, so this one has to go
            // first.
            root().remove_context(*target);
        }
        EXPECT_EQ(root().get_object_count(OfItem::enabled_flags_mask), 0u);
    }
}

TEST_F(AbcImportTest, TheLoaderHidesTheFileNameAndRevertsDirtiness)
{
    OfContext* target = root().add_context("target", nullptr);
    ASSERT_TRUE(target);
    // An entry the caller put there before is handled too.
    OfObject& earlier = add("earlier", "AbcXform");
    CoreVector<OfObject*> objects;
    objects.add(&earlier);
    const CoreArray<CoreString> files(1u, CoreString("shots/a.abc"));
    abc_load_reference_files(files, *target, objects, nullptr);
    // The entry put in beforehand plus the mesh and the camera from the file. The loop below
    // therefore also checks an object that the file did not supply.
    ASSERT_EQ(objects.get_count(), 3u);
    for (OfObject* object : objects) {
        SCOPED_TRACE(object->get_name().get_data());
        EXPECT_TRUE(object->get_attribute("filename")->is_hidden());
        EXPECT_TRUE(object->get_attribute("object_name")->is_revert_dirty());
    }
}

TEST_F(AbcImportTest, TheImportDirectiveWarnsAndImportsNothing)
{
    ParserEntry with_file("import_abc", ParserEntry::TYPE_KEYWORD, 1, 1);
    // release() gives up ownership, so the test itself does not free the value after handing it to
    // the entry.
    with_file.add_value(std::make_unique<ParserValue>(CoreString("shots/a.abc")).release());
    const ParserEntry without("import_abc", ParserEntry::TYPE_KEYWORD, 1, 1);
    const std::string refused =
        "The directive 'import_abc' is not supported since 4.0. Use the directive 'reference_file' instead.\n";
    struct Case {
        const ParserEntry* entry;
        std::vector<std::string> warnings;
    };
    // The second warning names the file held by the entry's value, so an entry without a value
    // logs the first one alone. The order of the warnings counts in the comparison.
    for (const Case& c : {Case{&with_file, {refused, "The file 'shots/a.abc' was not imported.\n"}},
                          Case{&without, {refused}}}) {
        CoreLogCapture log(2);
        EXPECT_FALSE(abc_import_abc_directive(*c.entry, root()));
        std::vector<std::string> texts;
        for (const CoreString& text : log.get_texts()) texts.push_back(text.get_data());
        EXPECT_EQ(texts, c.warnings);
    }
    EXPECT_EQ(root().get_object_count(OfItem::enabled_flags_mask), 0u);
}

TEST_F(AbcImportTest, StatisticsOnlyAtAlembicLevelZeroAndInfo)
{
    struct Case {
        int alembic_level;
        int log_level;
        size_t lines;
    };
    // Statistics are expected when both conditions hold; the other two cases each break one of
    // them, the Alembic level in the second and the log level in the third.
    for (const Case& c : {Case{0, 3, 7}, Case{1, 3, 0}, Case{0, 2, 0}}) {
        SCOPED_TRACE(c.alembic_level * 10 + c.log_level);
        app.set_alembic_log_level(c.alembic_level);
        CoreLogCapture log(c.log_level);
        ASSERT_TRUE(AbcScene::load("shots/a.abc", root(), AbcScene::MODE_IMPORT, nullptr));
        size_t lines = 0;
        for (const CoreString& text : log.get_texts(3)) {
            const std::string line = text.get_data();
            // rfind with position 0 matches only at the start of the line, so it serves as a
            // prefix test. The result adds 1 for the heading or a dash line and 0 for other text.
            lines += line.rfind("Alembic import statistics", 0) == 0 || line.rfind("- ", 0) == 0;
        }
        EXPECT_EQ(lines, c.lines) << log.get_all_text().get_data();
        if (c.lines) {
            // The two items are the mesh and the camera; the match stops after "in ", leaving open
            // what follows.
            EXPECT_TRUE(log.contains("- Created 2 items in ", 3));
        }
        factory().remove_all_objects();
    }
}

} // namespace
