// The application's state check over the archive cache: the resync prompt
// for single and layered archives, and the reload of exactly the
// file-reference contexts that name the changed files.
#include <map>

#include "abc_io_test_support.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"

namespace {

using namespace abc_io_test;

// A reference engine that reads ".abc" files: one object per load whose
// path attribute names the files (the one that counts is chosen by
// attribute_of), and a count of the loads of each context.
class AbcTestEngine : public OfFileReferenceContextEngine {
public:
    // Pairs with CORE_IMPLEMENT_CLASS below. The class_info() used here is what register_engine,
    // add_file_format and add_context all take to identify this engine.
    CORE_DECLARE_CLASS(AbcTestEngine, OfFileReferenceContextEngine)
    static const Descriptor& get_descriptor()
    {
        // A function-local static, so the lambda and its add_file_format call run once, on the
        // first request for the descriptor, however many tests follow.
        static const Descriptor descriptor = [] {
            Descriptor d;
            d.class_info = &class_info();
            d.serial_name = "AbcTest";
            d.create_engine = &create;
            d.parse_serial = &OfFileReferenceContextEngine::parse_serial;
            add_file_format(class_info(), "abc", &load, true, false);
            return d;
        }();
        return descriptor;
    }
    static void register_once()
    {
        // The fixture constructor calls this for each test, but the static makes the registration
        // happen once per process.
        static const bool done = [] {
            OfContext::register_engine(class_info(), &get_descriptor);
            return true;
        }();
        (void)done;
    }
    static std::map<const OfContext*, int>& loads()
    {
        // Keyed by the context's address and alive across tests. The fixture clears it, since a
        // later context could be allocated at an old address and would then start with a stale
        // count.
        static std::map<const OfContext*, int> counts;
        return counts;
    }
    static std::map<const OfContext*, const char*>& attribute_of()
    {
        // Holds bare pointers without copying the text, so the names must outlive the map entries;
        // the tests pass string literals.
        static std::map<const OfContext*, const char*> names;
        return names;
    }
    static void load(const CoreBasicArray<CoreString>& files, OfContext& context, CoreVector<OfObject*>&,
                     AppProgressBar*)
    {
        // operator[] starts a missing entry at 0, so the first load counts as 1 and a reload as 2.
        // The number also goes into the name of the object added.
        const int n = ++loads()[&context];
        OfObject* thing = context.add_object(CoreString("loaded") + n, "Thing", 0, 0);
        // count() is asked first because operator[] alone would insert a null name for a context
        // that was never set up; such a context falls back to "file".
        const char* attribute = attribute_of().count(&context) ? attribute_of()[&context] : "file";
        // Only the first file is written to the attribute, so a reference with several files would
        // name just one of them.
        if (thing && !files.is_empty()) thing->get_attribute(attribute)->set_string(files[0]);
    }

private:
    explicit AbcTestEngine(OfContext& context) : OfFileReferenceContextEngine(context) {}
    static OfContextEngine* create(OfContext& context) { return new AbcTestEngine(context); }
};

}  // namespace

// Stands at global scope, between two blocks of the unnamed namespace; the class is still found by
// its plain name within this source file.
CORE_IMPLEMENT_CLASS(AbcTestEngine, OfFileReferenceContextEngine)

namespace {

class ArchiveResyncTest : public AbcIoTest {
protected:
    ArchiveResyncTest()
    {
        AbcTestEngine::register_once();
        // Both maps are static and would otherwise carry entries over from the previous test.
        AbcTestEngine::loads().clear();
        AbcTestEngine::attribute_of().clear();
        // The options' class and the items' base, as the framework defines them.
        app.get_factory().get_classes().add("Generic", "", 0);
        app.get_factory().get_classes().add("ProjectItem", "", 0);
        // Names ProjectItem as its base, so that class is added first. The attributes that follow
        // differ in visual hint or hidden flag, which decides whether a path in them counts as a
        // file reference.
        OfClass* thing = app.get_factory().get_classes().add("Thing", "ProjectItem", 0);
        thing->add_attribute("file", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_FILENAME_OPEN, "");
        thing->add_attribute("saved", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_FILENAME_SAVE,
                             "");
        thing->add_attribute("text", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        // Same type and hint as "file"; only the hidden flag sets it apart, so the reload test
        // sees the effect of that flag alone.
        thing->add_attribute("hidden_file", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                             OfAttr::VISUAL_HINT_FILENAME_OPEN, "")
            ->set_hidden(true);
    }
    AppBase* application() override { return &app; }

    // Creates a context, points it at the files and loads it once, so each reference starts with a
    // load count of 1.
    OfContext& reference(const char* name, const std::vector<std::string>& files, const char* attribute = "file")
    {
        OfContext& context = *app.get_factory().get_root().add_context(name, &AbcTestEngine::class_info());
        // Must be set before update_content, because load() reads it while the content is being
        // built.
        AbcTestEngine::attribute_of()[&context] = attribute;
        auto& engine = static_cast<OfFileReferenceContextEngine&>(context.get_engine());
        CoreVector<CoreString> names;
        for (const std::string& file : files) names.add(file.c_str());
        engine.set_filenames(names);
        engine.update_content(OfSerialOptions::get_default());
        return context;
    }
    // With ask false the result is only reported; with ask true a stale archive brings up the
    // prompt, so an answer has to be queued beforehand.
    bool check(bool ask) { return app.verify_state(AppBase::VERIFIABLE_STATE_ARCHIVE_CACHE, ask); }

    OfTestApp app;
};

TEST_F(ArchiveResyncTest, UnchangedArchivesNeedNoResync)
{
    const std::string a = temp_path("a.abc");
    write_value_archive(a, 1);
    // The check looks at the archive cache, so the archive is first fetched through the manager.
    Handle handle = get(files_of({a}));
    EXPECT_TRUE(check(false));
    EXPECT_TRUE(check(true));
    EXPECT_TRUE(app.get_message_box_calls().empty());
    // Asked without asking, a changed file answers false with no dialog.
    set_file_time(a, 1000000000);
    EXPECT_FALSE(check(false));
    EXPECT_TRUE(app.get_message_box_calls().empty());
}

TEST_F(ArchiveResyncTest, ThePromptNamesSingleAndLayeredArchives)
{
    const std::string a = temp_path("a.abc"), b = temp_path("b.abc"), c = temp_path("c.abc");
    for (const std::string& path : {a, b, c}) write_value_archive(path, 1);
    Handle single = get(files_of({a}));
    Handle layered = get(files_of({b, c}));
    set_file_time(a, 1000000000);
    // Only c of the layered pair is touched, yet the message expected below lists b as well: a
    // layered archive is reported whole as soon as one layer changes.
    set_file_time(c, 1000000000);
    // Queued before the check, since the prompt is raised and answered inside verify_state.
    app.push_message_box_answer(AppDialog::no());
    EXPECT_FALSE(check(true));
    const std::vector<OfTestApp::MessageBoxCall> calls = app.get_message_box_calls();
    // One dialog covers both archives. This is an ASSERT because calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::string(calls[0].message.get_data()),
              "The following Alembic file(s) need to be resynced:\n\n" + a + "\nLayered archive:\n    - " + b +
                  "\n    - " + c + "\n\nWould you like to resync them?");
    EXPECT_EQ(calls[0].title, "Alembic Resync");
    EXPECT_EQ(calls[0].style, AppDialog::STYLE_YES_NO);
}

TEST_F(ArchiveResyncTest, YesReloadsTheReferencesThatNameTheChangedFiles)
{
    const std::string a = temp_path("a.abc"), b = temp_path("b.abc"), c = temp_path("c.abc");
    for (const std::string& path : {a, b, c}) write_value_archive(path, 1);
    // Path attributes name a (open and save hints), b (unchanged) and c; a
    // plain text and a hidden path name c but do not count.
    OfContext& names_a = reference("names_a", {a});
    OfContext& saves_a = reference("saves_a", {a}, "saved");
    OfContext& names_b = reference("names_b", {b});
    OfContext& names_c = reference("names_c", {c});
    OfContext& text_c = reference("text_c", {c}, "text");
    OfContext& hidden_c = reference("hidden_c", {c}, "hidden_file");
    // The baseline for the counts below: one load from reference() and none from fetching
    // archives.
    ASSERT_EQ(AbcTestEngine::loads()[&names_a], 1);
    // The engine's load() never opens the archive, so the cache is filled separately here, one
    // single-file entry for each path.
    Handle ha = get(files_of({a}));
    Handle hb = get(files_of({b}));
    Handle hc = get(files_of({c}));
    set_file_time(a, 1000000000);
    set_file_time(c, 1000000000);

    app.push_message_box_answer(AppDialog::no());
    EXPECT_FALSE(check(true));
    // Answering no returns false and reloads nothing, so the same files are still stale for the
    // second prompt.
    EXPECT_EQ(AbcTestEngine::loads()[&names_a], 1);

    app.push_message_box_answer(AppDialog::yes());
    // Answering yes makes the check succeed once the contexts are reloaded, although the cache
    // entries are still out of date, as shown below.
    EXPECT_TRUE(check(true));
    EXPECT_EQ(AbcTestEngine::loads()[&names_a], 2);
    EXPECT_EQ(AbcTestEngine::loads()[&saves_a], 2);
    // b kept its file time, so its reference stays at one load even though its archive is cached
    // too.
    EXPECT_EQ(AbcTestEngine::loads()[&names_b], 1);
    EXPECT_EQ(AbcTestEngine::loads()[&names_c], 2);
    // c did change, and names_c went to 2, so the count of 1 here comes from the attribute's kind
    // and not from the file.
    EXPECT_EQ(AbcTestEngine::loads()[&text_c], 1);
    EXPECT_EQ(AbcTestEngine::loads()[&hidden_c], 1);
    // The cache itself is unchanged: the reloaded contexts ask again.
    EXPECT_FALSE(manager().is_cached_archive_up_to_date(files_of({a})));
    // Fetching the archive again is what refreshes the cache: the entry turns up to date, and the
    // handle taken before the change loses its archive.
    Handle fresh(AbcInput::get_archive(files_of({a})));
    EXPECT_TRUE(manager().is_cached_archive_up_to_date(files_of({a})));
    EXPECT_FALSE(ha->is_archive_valid());
}

}  // namespace
