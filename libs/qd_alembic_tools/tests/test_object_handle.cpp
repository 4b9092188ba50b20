// The object handle: lazy loading, the pivot caches, file changes, missing
// objects, visibility, scalar variables and the archive going stale.

#include <type_traits>

#include "abc_tools_test_support.h"
#include "qd_alembic_tools/abc_tools_object_handle.h"

using namespace abc_tools_test;

namespace {

// The archive made here has 24 samples, one per second from 1 s, and x starts at 10 and grows by 1
// per sample. The translation at a time t in that range is therefore 9 + t, for example 12 at 3 s,
// and the tests' expected numbers follow from this.
class ObjectHandleTest : public AbcToolsTest {
protected:
    void SetUp() override
    {
        AbcToolsTest::SetUp();
        m_path = temp_path("xform.abc");
        write_xform_archive(m_path, 10.0, 24);
        m_files = files_of(m_path);
    }
    std::string m_path;
    AbcFileList m_files;
};

// Checked while compiling, so making the handle copyable breaks the build of this test and not a
// run of it.
static_assert(!std::is_copy_constructible_v<AbcToolsObjectHandle>);
static_assert(!std::is_copy_assignable_v<AbcToolsObjectHandle>);

TEST_F(ObjectHandleTest, LoadsOnFirstQueryAndFindsTheTransformOfTheObject)
{
    // The second name is a geometry below the transform. Both must answer the x of "/xform" at 2
    // s, which is 10 + 1 = 11.
    for (const char* name : {"/xform", "/xform/mesh"}) {
        SCOPED_TRACE(name);
        AbcToolsObjectHandle handle;
        handle.set_files(m_files, name);
        // set_files just stores the names. The first query below does the load.
        EXPECT_FALSE(handle.is_loaded());
        RUzuzMatrix4x4<double> matrix;
        EXPECT_TRUE(handle.get_pivot_matrix(2.0, matrix, false));
        EXPECT_TRUE(handle.is_loaded());
        EXPECT_TRUE(handle.is_valid());
        EXPECT_DOUBLE_EQ(translation_x(matrix), 11.0);
    }
}

// Non-forced queries within 1e-4 of the remembered time evaluate once;
// forced ones always evaluate and leave the remembered values.
TEST_F(ObjectHandleTest, PivotQueriesRememberTheLastTime)
{
    AbcToolsObjectHandle handle;
    handle.set_files(m_files, "/xform");
    AbcPivotData data;
    EXPECT_TRUE(handle.get_pivot_values(1.0, data, false));
    EXPECT_DOUBLE_EQ(data.m_transform.translation.x, 10.0);
    // Spoiling the caller's value shows that the next query writes the remembered result into it
    // and doesn't merely leave it alone.
    data.m_transform.translation.x = -1.0;
    // False means here that nothing was evaluated anew, not that the query failed: the result is
    // still filled in. Callers can't use the return value alone to tell a remembered answer from a
    // failure.
    EXPECT_FALSE(handle.get_pivot_values(1.00005, data, false));
    EXPECT_DOUBLE_EQ(data.m_transform.translation.x, 10.0);

    EXPECT_TRUE(handle.get_pivot_values(3.0, data, true));
    EXPECT_DOUBLE_EQ(data.m_transform.translation.x, 12.0);
    // The forced query at 3 s did not replace the remembered time 1, so this one is answered from
    // memory with 10 and not with 12.
    EXPECT_FALSE(handle.get_pivot_values(1.0, data, false));
    EXPECT_DOUBLE_EQ(data.m_transform.translation.x, 10.0);

    RUzuzMatrix4x4<double> matrix;
    EXPECT_TRUE(handle.get_pivot_matrix(4.0, matrix, false));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 13.0);
    EXPECT_TRUE(handle.get_pivot_matrix(5.0, matrix, true));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 14.0);
    // The difference to the remembered time 4 is 0.00009, just inside the tolerance, and the
    // forced query at 5 s did not move that time. The answer is therefore the x of 4 s, 13.
    EXPECT_FALSE(handle.get_pivot_matrix(4.00009, matrix, false));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 13.0);
}

// The matrix and the pivot values keep a remembered time each.
TEST_F(ObjectHandleTest, MatrixAndPivotValuesAtOneTimeAreEachEvaluated)
{
    {
        AbcToolsObjectHandle handle;
        handle.set_files(m_files, "/xform");
        RUzuzMatrix4x4<double> matrix;
        AbcPivotData data;
        // With one remembered time for both kinds of query, the second query at 6 s would count as
        // already answered, return false and leave its result unset. The two blocks use fresh
        // handles to test both orders.
        EXPECT_TRUE(handle.get_pivot_matrix(6.0, matrix, false));
        EXPECT_TRUE(handle.get_pivot_values(6.0, data, false));
        EXPECT_DOUBLE_EQ(data.m_transform.translation.x, 15.0);
    }
    {
        AbcToolsObjectHandle handle;
        handle.set_files(m_files, "/xform");
        RUzuzMatrix4x4<double> matrix(RUzuzMatrix4x4<double>::identity());
        // A value the file's transform can't have in this corner. Finding 1 there afterwards shows
        // that the whole matrix was written, not just its translation.
        matrix.m[3][3] = 7.0;
        AbcPivotData data;
        EXPECT_TRUE(handle.get_pivot_values(6.0, data, false));
        EXPECT_TRUE(handle.get_pivot_matrix(6.0, matrix, false));
        EXPECT_DOUBLE_EQ(translation_x(matrix), 15.0);
        EXPECT_DOUBLE_EQ(matrix.m[3][3], 1.0);
    }
}

TEST_F(ObjectHandleTest, SetFilesClearsOnlyOnAChangeAndReloadsOnlyALoadedHandle)
{
    const std::string other = temp_path("other.abc");
    write_xform_archive(other, 100.0);
    AbcToolsObjectHandle handle;
    handle.set_files(m_files, "/xform");
    // This query is made for its side effect of loading the handle, since the first half of the
    // test needs a loaded one.
    EXPECT_TRUE(handle.is_visible_at(1.0));
    ASSERT_TRUE(handle.is_loaded());

    // The load count is shared by all handles, so the test compares it with a value taken just
    // before and not with a fixed number.
    unsigned long long loads = AbcToolsObjectHandle::get_load_count();
    handle.set_files(m_files, "/xform");
    EXPECT_TRUE(handle.is_loaded());
    // The same files and the same name are no change, so the loaded archive stays in use.
    EXPECT_EQ(AbcToolsObjectHandle::get_load_count(), loads);

    // Loaded, another name: reloaded at once.
    handle.set_files(m_files, "/xform/mesh");
    EXPECT_TRUE(handle.is_loaded());
    EXPECT_TRUE(handle.is_valid());
    EXPECT_EQ(handle.get_object_name(), CoreString("/xform/mesh"));
    // One more load than before: the new name was loaded by set_files itself, and is_loaded and
    // is_valid above did not add another.
    EXPECT_EQ(AbcToolsObjectHandle::get_load_count(), loads + 1);

    // Loaded, other files: reloaded from them.
    handle.set_files(files_of(other), "/xform");
    EXPECT_TRUE(handle.is_loaded());
    RUzuzMatrix4x4<double> matrix;
    // The query is forced so that the result has to be evaluated from the new file and can't come
    // from a remembered time.
    handle.get_pivot_matrix(1.0, matrix, true);
    EXPECT_DOUBLE_EQ(translation_x(matrix), 100.0);

    // Unloaded: only stored.
    handle.clear();
    EXPECT_FALSE(handle.is_loaded());
    // Taken again because the changes above have loaded since. A cleared handle must now take new
    // files without raising the count.
    loads = AbcToolsObjectHandle::get_load_count();
    handle.set_files(m_files, "/xform");
    EXPECT_FALSE(handle.is_loaded());
    EXPECT_EQ(AbcToolsObjectHandle::get_load_count(), loads);
    EXPECT_TRUE(handle.get_filenames() == m_files);
}

// A missing object or unreadable files: loaded, invalid, one warning; the
// queries answer nothing, visible, and leave their results.
TEST_F(ObjectHandleTest, MissingObjectsAndFilesGiveAnInvalidVisibleHandle)
{
    // A file that exists but has no archive content, so the load fails on reading and not on a
    // missing path.
    const std::string broken = temp_path("broken.abc");
    FILE* file = std::fopen(broken.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fputs("not an archive", file);
    std::fclose(file);
    // The two ways to fail: a readable archive without the object, and a file that can't be read.
    // They differ in the warning but must leave the handle in the same state.
    struct Case {
        AbcFileList files;
        const char* name;
        const char* warning;
    };
    const Case cases[] = {
        {m_files, "/nothing", "The Xform object '/nothing' was not found in the Alembic file.\n"},
        {files_of(broken), "/xform", "Unable to load Alembic object '/xform'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the first case's warning out of the second one's list.
        CoreLogCapture log;
        AbcToolsObjectHandle handle;
        handle.set_files(c.files, c.name);
        EXPECT_TRUE(handle.is_visible_at(1.0));
        // Loaded says that the load was carried out, valid that it found the object. A caller that
        // needs data must therefore ask is_valid, since is_loaded is true here as well.
        EXPECT_TRUE(handle.is_loaded());
        EXPECT_FALSE(handle.is_valid());
        RUzuzMatrix4x4<double> matrix;
        // A marker that a failing query must leave in place, even when it is forced.
        matrix.m[0][3] = 42.0;
        EXPECT_FALSE(handle.get_pivot_matrix(1.0, matrix, true));
        EXPECT_DOUBLE_EQ(translation_x(matrix), 42.0);
        AbcPivotData data;
        EXPECT_FALSE(handle.get_pivot_values(1.0, data, false));
        CoreVector<AbcInput::AbcVariable> variables;
        EXPECT_FALSE(handle.load_scalar_properties(variables, 1.0));
        const std::vector<CoreString> warnings = log.get_texts(2);
        ASSERT_FALSE(warnings.empty());
        // The comparison is with the last warning, so other warnings logged before it don't fail
        // the test.
        EXPECT_EQ(warnings.back(), CoreString(c.warning));
    }
}

TEST_F(ObjectHandleTest, VisibilityAndScalarVariablesComeFromTheTransform)
{
    const std::string path = temp_path("hidden.abc");
    write_archive(path, [](Abc::OObject& top) {
        G::OXform shown(top, "shown");
        shown.getSchema().set(translate_sample(1.0));
        const int32_t value = 7;
        // The property sits on the transform object itself, next to its schema, under the name
        // that the query asks for below.
        Abc::OScalarProperty(shown.getProperties(), "answer", Abc::DataType(Util::kInt32POD)).set(&value);
        G::OXform hidden(top, "hidden");
        hidden.getSchema().set(translate_sample(2.0));
        const int8_t off = G::kVisibilityHidden;
        G::CreateVisibilityProperty(hidden).set(&off);
    });
    AbcToolsObjectHandle shown, hidden;
    shown.set_files(files_of(path), "/shown");
    hidden.set_files(files_of(path), "/hidden");
    // This transform has no visibility property, and an object without one counts as visible.
    EXPECT_TRUE(shown.is_visible_at(0.0));
    EXPECT_FALSE(hidden.is_visible_at(0.0));

    CoreVector<AbcInput::AbcVariable> variables;
    // The caller adds one entry for each property it wants and fills in the name. The query then
    // fills in the values and is_found of the entries.
    variables.add(AbcInput::AbcVariable());
    variables.add(AbcInput::AbcVariable());
    variables[0].name = "answer";
    variables[1].name = "question";
    // True although "question" does not exist in the file: one found property is enough, so a
    // caller has to look at is_found of each entry.
    EXPECT_TRUE(shown.load_scalar_properties(variables, 0.0));
    EXPECT_TRUE(variables[0].is_found);
    ASSERT_EQ(variables[0].values.get_count(), 1u);
    EXPECT_FALSE(variables[1].is_found);
}

// The size is taken before and after the load on the same handle. The difference must be exactly
// what the archive handle reports about itself, and an unloaded handle must not try to ask for it.
TEST_F(ObjectHandleTest, MemoryOfAHandleNeverLoadedCountsNoArchiveHandle)
{
    AbcToolsObjectHandle handle;
    handle.set_files(m_files, "/xform");
    const unsigned long long unloaded = handle.get_memory_size();
    EXPECT_GE(unloaded, sizeof(AbcToolsObjectHandle));
    // Loading explicitly, without a query, leaves the names as the one other thing the handle
    // holds.
    handle.load_files(true);
    ASSERT_TRUE(handle.is_valid());
    EXPECT_EQ(handle.get_memory_size(), unloaded + handle.get_archive_handle().get_memory_size());
}

// The cache reopens a rewritten archive: the handle forgets the old archive
// handle without giving it back, and the next query loads the new file.
TEST_F(ObjectHandleTest, AStaleArchiveIsForgottenAndTheNextQueryLoadsAgain)
{
    AbcToolsObjectHandle handle;
    handle.set_files(m_files, "/xform");
    RUzuzMatrix4x4<double> matrix;
    ASSERT_TRUE(handle.get_pivot_matrix(1.0, matrix, true));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 10.0);

    write_xform_archive(m_path, 20.0, 24);
    // Setting the file time by hand makes it differ from that of the first write, even if both
    // writes fall within the resolution of the file system's clock.
    set_file_time(m_path, 1000000000);
    // Asking the cache for the same files makes it notice the new time and reopen the archive. No
    // method of the handle is called between this and the checks below, so the reopening itself
    // reset the handle.
    AbcInputArchiveHandle* other = AbcInput::get_archive(m_files);
    EXPECT_FALSE(handle.is_loaded());
    EXPECT_FALSE(handle.is_valid());

    ASSERT_TRUE(handle.get_pivot_matrix(1.0, matrix, true));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 20.0);
    EXPECT_TRUE(handle.is_loaded());
    // The archive handle obtained above belongs to the test: it is first given back to the cache
    // and then deleted, as the cache needs it alive for the release.
    AbcInput::release_archive(other);
    delete other;
    handle.clear();
    EXPECT_FALSE(handle.is_loaded());
}

// The cache reopens the archive right after it handed the loading thread
// its archive handle, before the handle's block is set (the block is never
// called): the load is overtaken, not failed. The query answers the new
// transform, warns of nothing, and the handle stays loaded and valid.
TEST_F(ObjectHandleTest, AReopeningBeforeTheBlockIsSetOvertakesTheLoadWithoutFailingIt)
{
    // Covers a handle that never loaded as well as one that was loaded and cleared before, which
    // is the state a reused handle is in.
    for (const bool loaded_before : {false, true}) {
        SCOPED_TRACE(loaded_before);
        // The round before left the file with 50 and a newer time, so the start state is written
        // again.
        write_xform_archive(m_path, 10.0, 24);
        set_file_time(m_path, 1000000000);
        AbcToolsObjectHandle handle;
        handle.set_files(m_files, "/xform");
        RUzuzMatrix4x4<double> matrix;
        if (loaded_before) {
            ASSERT_TRUE(handle.get_pivot_matrix(1.0, matrix, true));
            handle.clear();
        }
        int opens = 0;
        AbcToolsObjectHandle::set_open_hook([&] {
            // The first opening is overtaken by a rewritten file. Later ones are just counted, so
            // the retry can finish.
            if (opens++ > 0) return;
            write_xform_archive(m_path, 50.0, 24);
            set_file_time(m_path, 1000000001);
            reopen(m_files);
        });
        CoreLogCapture log;
        // The result is kept and the hook removed before the assertion, because the hook is
        // static, refers to locals of this loop, and a failed ASSERT leaves the function at once.
        const bool answered = handle.get_pivot_matrix(2.0, matrix, true);
        AbcToolsObjectHandle::set_open_hook(nullptr);
        ASSERT_TRUE(answered);
        // The new file starts at 50 for 1 s, so 2 s gives 51. The old file would have given 11.
        EXPECT_DOUBLE_EQ(translation_x(matrix), 51.0);
        // One opening that was overtaken and one that succeeded.
        EXPECT_EQ(opens, 2);
        EXPECT_TRUE(handle.is_loaded());
        EXPECT_TRUE(handle.is_valid());
        EXPECT_TRUE(log.get_texts(2).empty());
    }
}

// A cache that reopens the archive under every load: the query reports a
// failure (false, results and remembered values untouched, no warning),
// and the first query after the reopenings stop answers the new data.
TEST_F(ObjectHandleTest, ReopeningsUnderEveryLoadFailTheQueryAndTheNextOneRecovers)
{
    AbcToolsObjectHandle handle;
    handle.set_files(m_files, "/xform");
    RUzuzMatrix4x4<double> matrix;
    // Not forced, so the handle starts the failing phase with time 1 remembered.
    ASSERT_TRUE(handle.get_pivot_matrix(1.0, matrix, false));
    handle.clear();
    long long seconds = 1000000000;
    AbcToolsObjectHandle::set_open_hook([&] {
        write_xform_archive(m_path, 50.0, 24);
        // A new time on each opening makes the cache see a changed file again, so no attempt to
        // load can finish.
        set_file_time(m_path, ++seconds);
        reopen(m_files);
    });
    CoreLogCapture log;
    struct Query {
        const char* name;
        bool force;
    };
    for (const Query& q : {Query{"forced", true}, Query{"remembered", false}}) {
        SCOPED_TRACE(q.name);
        // Set in each round, so that both the forced and the remembered query have to leave it
        // untouched.
        matrix.m[0][3] = -1.0;
        EXPECT_FALSE(handle.get_pivot_matrix(3.0, matrix, q.force));
        EXPECT_DOUBLE_EQ(translation_x(matrix), -1.0);
        AbcPivotData data;
        data.m_transform.translation.x = -1.0;
        EXPECT_FALSE(handle.get_pivot_values(3.0, data, q.force));
        EXPECT_DOUBLE_EQ(data.m_transform.translation.x, -1.0);
        EXPECT_FALSE(handle.is_loaded());
    }
    // Removed before the assertions below, since the hook holds references to locals and those
    // queries have to load normally.
    AbcToolsObjectHandle::set_open_hook(nullptr);
    EXPECT_TRUE(log.get_texts(2).empty());
    // The failed non-forced query did not remember time 3.
    ASSERT_TRUE(handle.get_pivot_matrix(3.0, matrix, false));
    // 50 at 1 s plus two samples of 1 gives 52 at 3 s.
    EXPECT_DOUBLE_EQ(translation_x(matrix), 52.0);
    ASSERT_TRUE(handle.get_pivot_matrix(1.0, matrix, true));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 50.0);
}

}  // namespace
