// Reference contexts: the engine and its file formats, loading, unloading
// and reloading referenced projects, and the cycle guard of nested references.
#include "qd_of/tests/of_file_reference_fixture.h"

#include <unistd.h>

#include <filesystem>

#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"

// Runs reference contexts against project files that the tests write themselves, and checks what
// gets loaded, what is refused and which folder an expression sees. A typical test writes the
// files, attaches the outermost one with reference(), then compares the sorted names below the
// context, the engine's loading state and the captured log. Files refer to each other by path, so
// an inner path must be known before the outer text is built; in a cycle the path is taken before
// the file exists. Registering the list engine's class information here lets contexts be created
// with that engine and lets file formats be attached to it.
CORE_IMPLEMENT_CLASS(TestListEngine, OfFileReferenceContextEngine)

namespace {

using Engine = OfFileReferenceContextEngine;

// ---- File formats ---------------------------------------------------------------------------

TEST_F(OfFileReferencesTest, LoadersAreFoundByExtensionInAnyCaseAndByEngineClass)
{
    {
        // The inner block limits the capture to the three registrations, so the queries further
        // down are not part of the compared log.
        CoreLogCapture log;
        // The two flags after the loader are file list support and localize support, in that
        // order, as the "lsx" rows below show. The extension is given in capitals and is still
        // found as "lsx".
        Engine::add_file_format(TestListEngine::class_info(), "LSX", &TestListEngine::load_third, true, false);
        // The first loader stays; the warning quotes the extension as given.
        Engine::add_file_format(TestListEngine::class_info(), "Lsx", &TestListEngine::load_other, false, true);
        // This engine class is not one that takes file formats, so the registration is dropped
        // with a warning, and the "xyz" row below finds nothing.
        Engine::add_file_format(OfProjectContextEngine::class_info(), "xyz", &TestListEngine::load_list, true, true);
        EXPECT_EQ(log.get_texts(2),
                  (std::vector<CoreString>{
                      "Failed to register loader for file extension 'Lsx' into engine 'TestListEngine': there is "
                      "already a registered loader.\n",
                      "Failed to register loader for file extension 'xyz': 'OfProjectContextEngine' is not a known "
                      "engine.\n"}));
    }
    struct Case {
        const CoreClassInfo* engine;
        const char* extension;
        bool manages, file_list, localize;
    };
    // Lookup climbs from the given class to its bases and never goes down: "project" is found for
    // the list engine, "lsx" is not found for its base. An unknown or empty extension answers no
    // to all three questions.
    const Case cases[] = {
        {&TestListEngine::class_info(), "lsx", true, true, false},
        {&TestListEngine::class_info(), "LsX", true, true, false},
        // A derived class reads its base's formats, the base not the derived one's.
        {&TestListEngine::class_info(), "project", true, false, true},
        {&Engine::class_info(), "lsx", false, false, false},
        {&Engine::class_info(), "PROJECT", true, false, true},
        {&OfProjectContextEngine::class_info(), "xyz", false, false, false},
        {&Engine::class_info(), "", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Engine::can_manage_file_format(*c.engine, c.extension), c.manages) << c.extension;
        EXPECT_EQ(Engine::file_format_supports_file_list(*c.engine, c.extension), c.file_list) << c.extension;
        EXPECT_EQ(Engine::file_format_supports_localize(*c.engine, c.extension), c.localize) << c.extension;
    }
    // One array serves all three calls, and each call replaces its content: after four entries the
    // second call leaves one, and the third leaves none.
    CoreArray<CoreString> extensions;
    Engine::get_file_format_extensions(TestListEngine::class_info(), extensions);
    // The class's own first (in table order), then its base's.
    std::vector<std::string> listed = strings(extensions);
    // This must stop the test on a wrong size, because back() and pop_back() on an empty vector
    // are undefined.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.back(), "project");
    listed.pop_back();
    // Only the position of the base's entry is fixed. The order of the class's own formats follows
    // the table, so they are sorted before comparing.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"lst", "lsx", "tst"}));
    // Without a class the call answers as for the file reference engine itself, which has only
    // "project".
    Engine::get_file_format_extensions(extensions);
    EXPECT_EQ(strings(extensions), (std::vector<std::string>{"project"}));
    Engine::get_file_format_extensions(OfProjectContextEngine::class_info(), extensions);
    EXPECT_TRUE(strings(extensions).empty());
}

TEST_F(OfFileReferencesTest, FileListsShareOneLoaderOrHaveNone)
{
    OfContext& context = *root().add_context("list", &TestListEngine::class_info());
    // The cast relies on the context having been created with this engine class one line above.
    TestListEngine& engine = static_cast<TestListEngine&>(context.get_engine());
    struct Case {
        std::vector<std::string> files;
        OfReferenceFileFormatLoader::LoadFunction expected;
        const char* error;
    };
    // Empty names are skipped, and a list with nothing else gives no loader and no message. Names
    // whose extensions lead to one loader are accepted whatever their case; different loaders or
    // an unknown extension give null and exactly one message.
    const Case cases[] = {
        {{"a.project", "", "b.PROJECT"}, TestListEngine::project_loader(), nullptr},
        {{"a.lst", "b.lst"}, &TestListEngine::load_list, nullptr},
        {{"a.project", "b.lst"}, nullptr, "The filename list contains mixed extensions with incompatible loaders.\n"},
        {{""}, nullptr, nullptr},
        {{}, nullptr, nullptr},
        {{"scene.obj"}, nullptr, "Unsupported reference file format extension 'obj' from file 'scene.obj'.\n"},
    };
    for (const Case& c : cases) {
        CoreLogCapture log;
        const OfReferenceFileFormatLoader* loader = engine.loader_of(core_strings(c.files));
        // A null loader is mapped to a null function, so rows with and without a result can share
        // one comparison.
        EXPECT_EQ(loader ? loader->load_function : nullptr, c.expected) << c.files.size();
        EXPECT_EQ(log.get_texts(1), c.error ? std::vector<CoreString>{c.error} : std::vector<CoreString>{});
    }
}

// ---- Loading, unloading, reloading -------------------------------------------------------------

// a.project holds "top" and a reference b to b.project, which holds "mid"
// and a reference c to c.project, which holds "leaf".
class OfReferenceChainTest : public OfFileReferencesTest {
protected:
    void SetUp() override
    {
        // Written from the inside out, because the text of each outer file contains the path of
        // the file it refers to.
        c = write_project("c.project", "Thing { name \"leaf\" size 3 }");
        b = write_project("b.project", "Thing { name \"mid\" size 2 }" + reference_entry("c", c));
        a = write_project("a.project", "Thing { name \"top\" size 1 }" + reference_entry("b", b));
    }
    // Sorted by full name, with the nested reference contexts listed next to the objects. Tests
    // that compare against this list depend on that order.
    const std::vector<std::string> all_loaded{"project://a/b",     "project://a/b/c", "project://a/b/c/leaf",
                                              "project://a/b/mid", "project://a/top"};
    CoreString a, b, c;
};

TEST_F(OfReferenceChainTest, ReferencedProjectsLoadWithTheirNestedReferences)
{
    CoreLogCapture log;
    OfContext& ref = reference(a);
    EXPECT_EQ(names_below(ref), all_loaded);
    EXPECT_EQ(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_LOADED);
    EXPECT_EQ(engine_of(*ref.context_exists("b/c")).get_loading_state(), Engine::LOADING_STATE_LOADED);
    EXPECT_DOUBLE_EQ(ref.get_object("b/c/leaf")->get_attribute("size")->get_double(), 3.0);
    // Referenced content is read-only in structure.
    for (const char* path : {"top", "b/mid", "b/c/leaf"}) {
        EXPECT_TRUE(ref.get_object(path)->is_remote()) << path;
        EXPECT_TRUE(ref.get_object(path)->is_content_locked()) << path;
    }
    EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{});
}

// A reference to a file that a reference above it reads is refused and left
// empty, however many plain contexts and other references lie between them.
TEST_F(OfFileReferencesTest, AReferenceToAFileReadAboveItIsRefused)
{
    // These two paths are taken before the files are written, because the files form a ring: q
    // refers to r, r to s, and s back to q.
    const CoreString q = folder.get_file("q.project").c_str(), r = folder.get_file("r.project").c_str();
    const CoreString s = write_project("s.project", "Thing { name \"deep\" } Context \"inner\" {" +
                                                        reference_entry("back", q) + " }");
    write_project("r.project", "Thing { name \"mid\" } Context \"plain\" { Context \"more\" {" +
                                   reference_entry("s", s) + " } }");
    write_project("q.project", "Thing { name \"top\" } Context \"plain\" {" + reference_entry("r", r) + " }");
    CoreLogCapture log;
    OfContext& ref = reference(q);
    // Traced through the files: q's "plain" holds r, r's "plain/more" holds s, and s's "inner"
    // holds the reference back to q. The refused reference still exists as a context, only with
    // nothing below it.
    OfContext* back = ref.context_exists("plain/r/plain/more/s/inner/back");
    ASSERT_TRUE(back);
    EXPECT_EQ(names_below(*back), std::vector<std::string>{});
    // The refusal concerns that one reference. Everything else in the same file is loaded.
    EXPECT_TRUE(ref.object_exists("plain/r/plain/more/s/deep"));
    const std::vector<CoreString> errors = log.get_texts(1);
    // Stops the test before errors[0] is read from an empty list.
    ASSERT_EQ(errors.size(), 1u);
    // The message names the refused context first, then the one that already reads the file. Here
    // that is the outermost reference, with r and s lying in between.
    EXPECT_EQ(errors[0], "Failed to use filename '" + q + "' on reference context '" + back->get_full_name() +
                             "' as this filename is already used by the parent context '" + ref.get_full_name() +
                             "'.\n");
}

TEST_F(OfReferenceChainTest, UnloadAndLoadRecursivelyOrNot)
{
    OfContext& ref = reference(a);
    engine_of(ref).unload();
    EXPECT_EQ(names_below(ref), std::vector<std::string>{});
    EXPECT_EQ(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_UNLOADED);
    // The read-only actions are the ones that cannot be used now: an unloaded reference can be
    // loaded, but neither unloaded nor reloaded.
    EXPECT_EQ(read_only_actions(ref), (std::vector<std::string>{"unload", "reload"}));

    // One load reads this reference's file only; the nested one stays unloaded.
    engine_of(ref).load(false);
    EXPECT_EQ(names_below(ref), (std::vector<std::string>{"project://a/b", "project://a/top"}));
    EXPECT_EQ(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_LOADED);
    // This context belongs to the loaded content of the outer reference. It outlives the recursive
    // load below, which does not rebuild the outer level, but it must not be used once the outer
    // reference is unloaded.
    OfContext& nested = *ref.context_exists("b");
    EXPECT_EQ(engine_of(nested).get_loading_state(), Engine::LOADING_STATE_UNLOADED);
    EXPECT_EQ(read_only_actions(ref), (std::vector<std::string>{"load_current", "load_recursively"}));
    EXPECT_EQ(read_only_actions(nested), (std::vector<std::string>{"unload", "reload"}));

    // A recursive load of a loaded reference reads nothing for itself and
    // loads the references nested in it.
    ref.get_object("top")->get_attribute("size")->set_double(9.0);
    engine_of(ref).load(true);
    EXPECT_EQ(names_below(ref), all_loaded);
    EXPECT_DOUBLE_EQ(ref.get_object("top")->get_attribute("size")->get_double(), 9.0);

    // Unloading the nested reference leaves its parent loaded.
    engine_of(nested).unload();
    EXPECT_EQ(names_below(ref), (std::vector<std::string>{"project://a/b", "project://a/top"}));
    EXPECT_EQ(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_LOADED);
    engine_of(ref).unload();
    EXPECT_EQ(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_UNLOADED);
    // Starts from the application instead of one context. The outer reference is unloaded at this
    // point, so this has to load it before the nested ones can be found.
    Engine::load_all(app);
    EXPECT_EQ(names_below(ref), all_loaded);
}

TEST_F(OfReferenceChainTest, ReloadReadsTheFilesAgainNestedOnesToo)
{
    OfContext& ref = reference(a);
    // Two of the three files change on disk while they are loaded. b.project stays as it was, yet
    // the new c.project must still be reached through it.
    write_project("c.project", "Thing { name \"leaf\" size 30 } Thing { name \"new_leaf\" }");
    write_project("a.project", "Thing { name \"top\" size 10 }" + reference_entry("b", b));
    engine_of(ref).reload();
    std::vector<std::string> expected = all_loaded;
    expected.insert(expected.begin() + 3, "project://a/b/c/new_leaf");
    EXPECT_EQ(names_below(ref), expected);
    EXPECT_DOUBLE_EQ(ref.get_object("top")->get_attribute("size")->get_double(), 10.0);
    EXPECT_DOUBLE_EQ(ref.get_object("b/c/leaf")->get_attribute("size")->get_double(), 30.0);
    // The reload runs through the action too.
    write_project("a.project", "Thing { name \"only\" }");
    call_action(ref, "reload");
    // The new file has no reference in it, so the nested context and everything below it disappear
    // together with "top".
    EXPECT_EQ(names_below(ref), std::vector<std::string>{"project://a/only"});
}

TEST_F(OfReferenceChainTest, UnloadKeepsWhatTheSceneStillUses)
{
    OfContext& ref = reference(a);
    // A plain context beside the reference, so the instance put into it is not touched by the
    // unload.
    OfContext& shot = *root().add_context("shot", nullptr);
    // An instance outside keeps its source pending; a weak reference does not keep.
    ASSERT_TRUE(shot.add_instance(*ref.get_object("b/mid"), "mid_copy", 0, 0));
    engine_of(ref).unload();
    // "mid" stays because of its instance, and "b" stays because it is the context that holds
    // "mid". The unused "top", "c" and "leaf" are gone.
    EXPECT_EQ(names_below(ref), (std::vector<std::string>{"project://a/b", "project://a/b/mid"}));
    EXPECT_TRUE(ref.get_object("b/mid")->is_pending());
    EXPECT_TRUE(ref.context_exists("b")->is_pending());
    // Content that is only kept pending does not count as loaded.
    EXPECT_EQ(engine_of(*ref.context_exists("b")).get_loading_state(), Engine::LOADING_STATE_UNLOADED);
}

// The check for a file read above follows what each reference names now: a
// reference given another file that reads itself below, and one whose
// relative name stands for another file once the working folder changed;
// two references side by side to one file both load.
TEST_F(OfFileReferencesTest, TheCheckForAFileReadAboveFollowsNamesAndTheWorkingFolder)
{
    // Builds the single message expected for a refusal: the file as the refused reference names
    // it, the refused context, and the context above that reads the file already.
    const auto refusal = [](const CoreString& file, const OfContext& at, const OfContext& above) {
        return std::vector<CoreString>{"Failed to use filename '" + file + "' on reference context '" +
                                       at.get_full_name() + "' as this filename is already used by the parent context '" +
                                       above.get_full_name() + "'.\n"};
    };
    {
        const CoreString x = write_project("x.project", "Thing { name \"x\" }");
        // The path is needed first, because y.project refers to itself.
        const CoreString y = folder.get_file("y.project").c_str();
        write_project("y.project", "Thing { name \"y\" } Context \"inner\" {" + reference_entry("back", y) + " }");
        OfContext& ref = reference(x);
        CoreLogCapture log;
        // Giving the loaded reference another file replaces its content at once. The check must
        // then compare with y, the current name, and no longer with x, otherwise the inner
        // reference would load the file again and again.
        engine_of(ref).set_filename(y);
        OfContext* back = ref.context_exists("inner/back");
        ASSERT_TRUE(back);
        EXPECT_EQ(names_below(*back), std::vector<std::string>{});
        EXPECT_EQ(log.get_texts(1), refusal(y, *back, ref));
        // Removed so that the next block starts without this reference in the project.
        root().remove_context(ref);
    }
    {
        // The same file is read twice, but neither reading lies above the other. Only the chain of
        // parents matters to the check, so both references load.
        const CoreString twice = write_project(
            "twice.project", "Context \"one\" {" + reference_entry("r", write_project("leaf.project", "Thing { name \"l\" }")) +
                                 " } Context \"two\" {" + reference_entry("r", folder.get_file("leaf.project").c_str()) +
                                 " }");
        CoreLogCapture log;
        OfContext& ref = reference(twice);
        EXPECT_TRUE(ref.object_exists("one/r/l"));
        EXPECT_TRUE(ref.object_exists("two/r/l"));
        EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{});
        root().remove_context(ref);
    }
    {
        // "q.project" names no file in the folder "elsewhere" (the lookup
        // folder finds it for the load), and the test's folder's q.project
        // once the working folder is that one.
        const std::string elsewhere = folder.get_file("elsewhere");
        std::filesystem::create_directory(elsewhere);
        const CoreString q = folder.get_file("q.project").c_str();
        const CoreString s = write_project("s.project", "Thing { name \"mid\" }" + reference_entry("back", q));
        write_project("q.project", "Thing { name \"top\" }" + reference_entry("s", s));
        CoreVector<CoreString> lookup;
        // With this folder as a lookup path, the bare name "q.project" can be found although the
        // working folder does not contain it.
        lookup.add(CoreString(folder.get_path().c_str()));
        app.set_lookup_paths(lookup);
        const std::filesystem::path before = std::filesystem::current_path();
        // The working folder belongs to the whole process, which is why the earlier one is kept
        // and set again further down.
        std::filesystem::current_path(elsewhere);
        OfContext* ref =
            root().reference_file("q.project", OfImportOptions::VARIABLE_MODE_APPEND, OfImportOptions::AOV_MODE_IMPORT);
        ASSERT_TRUE(ref);
        // A changed copy of the default options. With a load count of 1 only the outer file is
        // read, so the nested reference exists but stays unloaded until the working folder has
        // changed.
        OfSerialOptions once(OfSerialOptions::get_default());
        once.set_nb_load(1);
        engine_of(*ref).update_content(once);
        OfContext* nested = ref->context_exists("s");
        // From here on the relative name "q.project" stands for the very file that s.project
        // refers to by its full path.
        std::filesystem::current_path(folder.get_path());
        ASSERT_TRUE(nested);
        EXPECT_EQ(engine_of(*nested).get_loading_state(), Engine::LOADING_STATE_UNLOADED);
        CoreLogCapture log;
        // Reads s.project only now. Its reference back to q must be compared with what the outer
        // relative name means at this moment, not with what it meant when it was set.
        engine_of(*nested).load(false);
        std::filesystem::current_path(before);
        OfContext* back = nested->context_exists("back");
        ASSERT_TRUE(back);
        EXPECT_EQ(names_below(*back), std::vector<std::string>{});
        // The message shows the full path written in s.project, not the relative name that the
        // outer reference uses.
        EXPECT_EQ(log.get_texts(1), refusal(q, *back, *ref));
    }
}

TEST_F(OfFileReferencesTest, AReferenceCycleIsRefusedWithItsMessage)
{
    // An empty file is enough at first. Its path is needed for the link, and its real content is
    // written in the loop, once b's path is known.
    const CoreString a = write_project("a.project", "");
    const CoreString link = CoreString(folder.get_file("link.project").c_str());
    // symlink() returns 0 on success. Without the link the second case would not test anything.
    ASSERT_EQ(symlink(a.get_data(), link.get_data()), 0);
    struct Case {
        const char* through;
        CoreString inner_file;
    };
    // The ring closes once through the same path and once through another path to the same file,
    // so comparing the names as text would miss the second case.
    const Case cases[] = {{"the same name", a}, {"a symbolic link", link}};
    for (const Case& c : cases) {
        const CoreString b = write_project("b.project", "Thing { name \"mid\" }" + reference_entry("back", c.inner_file));
        // Rewriting a.project leaves the link usable, because a symbolic link points to a path and
        // not to the content.
        write_project("a.project", "Thing { name \"top\" }" + reference_entry("b", b));
        CoreLogCapture log;
        OfContext& ref = reference(a);
        // The message quotes the name as b.project gives it, so in the second case it shows the
        // link and not the file behind it.
        EXPECT_EQ(log.get_texts(1),
                  std::vector<CoreString>{"Failed to use filename '" + c.inner_file +
                                          "' on reference context 'project://a/b/back' as this filename is already "
                                          "used by the parent context 'project://a'.\n"})
            << c.through;
        EXPECT_EQ(names_below(ref), (std::vector<std::string>{"project://a/b", "project://a/b/back",
                                                              "project://a/b/mid", "project://a/top"}))
            << c.through;
        // Frees the context name "a", so the second case gets the same full names as the first.
        root().remove_context(ref);
    }
}

TEST_F(OfReferenceChainTest, OneFileIsLoadedUnloadedAndReloaded)
{
    CoreLogCapture log;
    OfContext& ref = reference(c);
    EXPECT_EQ(names_below(ref), std::vector<std::string>{"project://c/leaf"});
    EXPECT_EQ(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_LOADED);
    EXPECT_TRUE(ref.get_object("leaf")->is_remote());
    EXPECT_TRUE(ref.get_object("leaf")->is_content_locked());
    EXPECT_EQ(read_only_actions(ref), (std::vector<std::string>{"load_current", "load_recursively"}));

    call_action(ref, "unload");
    EXPECT_EQ(names_below(ref), std::vector<std::string>{});
    EXPECT_EQ(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_UNLOADED);
    EXPECT_EQ(read_only_actions(ref), (std::vector<std::string>{"unload", "reload"}));
    // An unloaded reference never rebuilds its content.
    engine_of(ref).reload();
    EXPECT_EQ(names_below(ref), std::vector<std::string>{});

    call_action(ref, "load_current");
    EXPECT_EQ(names_below(ref), std::vector<std::string>{"project://c/leaf"});
    EXPECT_EQ(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_LOADED);

    // Written only after the load, so the old content is in place and the new size and object can
    // come from the reload alone.
    write_project("c.project", "Thing { name \"leaf\" size 30 } Thing { name \"bud\" }");
    call_action(ref, "reload");
    EXPECT_EQ(names_below(ref), (std::vector<std::string>{"project://c/bud", "project://c/leaf"}));
    EXPECT_DOUBLE_EQ(ref.get_object("leaf")->get_attribute("size")->get_double(), 30.0);
    EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{});
}

TEST_F(OfReferenceChainTest, AFailedImportIsNotLoaded)
{
    CoreLogCapture log;
    // The context is created even though its file does not exist, so there is something to reload
    // later.
    OfContext& ref = reference(folder.get_file("missing.project").c_str());
    EXPECT_TRUE(log.contains("Failed to reference project '", 1));
    // Only "not loaded" is required; the test does not fix which other state follows a failed
    // import.
    EXPECT_NE(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_LOADED);
    // Once the file exists the next content update reads it.
    write_project("missing.project", "Thing { name \"late\" }");
    // This works here although a reload does nothing after an explicit unload: a failed import is
    // still due to be read.
    engine_of(ref).reload();
    EXPECT_EQ(names_below(ref), std::vector<std::string>{"project://missing/late"});
    EXPECT_EQ(engine_of(ref).get_loading_state(), Engine::LOADING_STATE_LOADED);
}

TEST_F(OfFileReferencesTest, TheCurrentProjectCannotBeReferenced)
{
    const CoreString a = write_project("a.project", "Thing { name \"top\" }");
    // Set before the reference is made, because the file name is checked against the current
    // project when the reference takes it.
    app.set_current_project(a);
    CoreLogCapture log;
    OfContext& ref = reference(a);
    EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{"Failed to use filename '" + a +
                                                        "' on reference context 'project://a' as this is the current "
                                                        "project filename.\n"});
    // As with a cycle, the context stays and has nothing below it.
    EXPECT_EQ(names_below(ref), std::vector<std::string>{});
}

// ---- The folder of $PDIR --------------------------------------------------------------------

// shot/shot.project holds "top" and a reference to assets/leaf.project,
// which holds "leaf"; both read $PDIR in an expression of their own.
TEST_F(OfFileReferencesTest, PdirNamesTheFolderOfTheFileTheContentCameFrom)
{
    // Has to come before the test asks for the PDIR variable, whose value is used in the table
    // below.
    factory().init_vars();
    OfClass& thing = *factory().get_classes().get("Thing");
    // The attributes are added to the class before any file is read, so "label" and "path" in the
    // project texts have something to fill.
    thing.add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing.add_attribute("path", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    // Both folders must exist before files can be written into them.
    ASSERT_TRUE(std::filesystem::create_directory(folder.get_file("shot")));
    ASSERT_TRUE(std::filesystem::create_directory(folder.get_file("assets")));
    const std::string reads_pdir = " label { value \"\" expression \"$PDIR\" }";
    // A path with a variable in it is read through eval.
    const std::string reads_path = " path \"$PDIR/tex.png\"";
    const CoreString leaf =
        write_project("assets/leaf.project", "Thing { name \"leaf\"" + reads_pdir + reads_path + " }");
    const CoreString shot =
        write_project("shot/shot.project", "Thing { name \"top\"" + reads_pdir + " }" + reference_entry("assets", leaf));
    CoreLogCapture log;
    OfContext& ref = reference(shot);
    ASSERT_TRUE(ref.object_exists("assets/leaf"));
    OfObject& here = *root().add_object("here", "Thing", 0, 0);
    // The instance lies in the project itself while its source lies in the nested file, so the two
    // candidate folders differ.
    OfObject& copy = *root().add_instance(*ref.object_exists("assets/leaf"), "copy", 0, 0);
    OfContext& nested = *ref.context_exists("assets");
    // This attribute sits on the reference context, not on what was loaded into it. The context is
    // described in shot.project, so its folder is "shot", although its content comes from
    // "assets".
    OfAttr* setting = nested.add_attribute("note", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                           OfAttr::VISUAL_HINT_DEFAULT, "");
    ASSERT_TRUE(setting);
    // These three get their expression from the test and not from a file, so the result depends on
    // where each attribute lives, not on where the expression was written.
    for (OfAttr* attr : {here.get_attribute("label"), copy.get_attribute("label"), setting})
        attr->set_expression("$PDIR", 0, true, nullptr);
    // The variable's own value, which is what content outside any reference is expected to see.
    const std::string variable = factory().get_vars().get("PDIR")->get_string(0).get_data();
    const struct {
        const char* what;
        const OfAttr* attr;
        std::string folder;
    } cases[] = {
        {"content of the outer file", ref.object_exists("top")->get_attribute("label"), folder.get_file("shot")},
        {"content of the nested file", ref.object_exists("assets/leaf")->get_attribute("label"),
         folder.get_file("assets")},
        {"a path with the variable in it", ref.object_exists("assets/leaf")->get_attribute("path"),
         folder.get_file("assets/tex.png")},
        {"an instance of referenced content", copy.get_attribute("label"), folder.get_file("assets")},
        {"a setting of the nested reference", setting, folder.get_file("shot")},
        {"the project's own content", here.get_attribute("label"), variable},
    };
    // Both sides are compared as std::string by content, and the text of the row names the case
    // that failed.
    for (const auto& c : cases) EXPECT_EQ(std::string(c.attr->get_string(0).get_data()), c.folder) << c.what;
    // Evaluating the expressions must not log anything either, since the capture began before the
    // reference was loaded.
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{});
}

} // namespace
