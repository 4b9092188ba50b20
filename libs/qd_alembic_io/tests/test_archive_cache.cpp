// The archive cache: sharing, keys, reopening stale archives, releasing,
// the object list, statistics and memory, file-list keys and failures.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "abc_io_test_support.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_base/core_hash.h"
#include "qd_base/core_hash_table.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_statistic.h"

namespace {

using namespace abc_io_test;

class ArchiveCacheTest : public AbcIoTest {};

// Two requests with equal file lists must give separate handles on one archive. The handles are
// then released one at a time, with the user count in the statistics followed down to the closing
// of the file.
TEST_F(ArchiveCacheTest, TwoHandlesShareOneArchiveUntilBothAreReleased)
{
    const std::string a = temp_path("a.abc");
    write_value_archive(a, 7);
    const AbcFileList files = files_of({a});
    Handle first = get(files);
    Handle second = get(files);
    ASSERT_TRUE(first->is_archive_valid());
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->get_archive(), second->get_archive());
    EXPECT_EQ(value_of(*second), 7);
    EXPECT_EQ(user_count_line(0), "  - User count: 2\n");

    // Only this handle is detached. The entry stays cached as long as another user holds it.
    manager().release_archive(first.get());
    EXPECT_FALSE(first->is_archive_valid());
    EXPECT_TRUE(manager().is_cached_archive_up_to_date(files));
    EXPECT_EQ(user_count_line(0), "  - User count: 1\n");
    // A second release of the detached handle changes nothing.
    manager().release_archive(first.get());
    EXPECT_EQ(user_count_line(0), "  - User count: 1\n");

    manager().release_archive(second.get());
    // With the last user gone the entry is removed, and a list without an entry is reported as not
    // up to date.
    EXPECT_FALSE(manager().is_cached_archive_up_to_date(files));
    EXPECT_EQ(statistics().at(4), "Open file(s): 0\n");
}

// Both files hold an object of the same path with different values, so the value read shows which
// file wins in each order.
TEST_F(ArchiveCacheTest, NamesInAnotherOrderAreAnotherArchiveAndTheFirstNameWins)
{
    const std::string a = temp_path("a.abc"), b = temp_path("b.abc");
    write_value_archive(a, 1);
    write_value_archive(b, 2);
    Handle ab = get(files_of({a, b}));
    Handle ba = get(files_of({b, a}));
    ASSERT_TRUE(ab->is_archive_valid());
    ASSERT_TRUE(ba->is_archive_valid());
    EXPECT_NE(ab->get_archive(), ba->get_archive());
    EXPECT_EQ(statistics().at(4), "Open file(s): 2\n");
    // The library gets the names last first and layers later over earlier.
    EXPECT_EQ(value_of(*ab), 1);
    // For the list b, a the library gets a, b. The later b lies over a, which gives 2.
    EXPECT_EQ(value_of(*ba), 2);
    EXPECT_EQ(files_of({a, b}).get_as_reversed_vector(), (std::vector<std::string>{b, a}));
}

// Follows a reopening through four kinds of users: a handle whose block keeps it, one whose block
// gives it to the cache, one without a block, and a plain reference to the archive.
TEST_F(ArchiveCacheTest, ARewriteReopensAndCallsTheOldBlocksOnceOutsideTheLock)
{
    const std::string a = temp_path("a.abc"), other = temp_path("other.abc");
    write_value_archive(a, 1);
    write_value_archive(other, 5);
    const AbcFileList files = files_of({a});
    Handle first = get(files);
    // Held as a bare pointer because its block below returns true, after which the cache deletes
    // it. A Handle would delete it a second time.
    AbcInputArchiveHandle* handed_over = manager().get_archive(files, true);
    first->set_object(new Abc::IObject(archive_of(*first)->getTop(), "o"), AbcInputArchiveHandle::OBJECT_TYPE_NONE);
    // This shared reference is taken before the rewrite and stands for a reader still busy with
    // the old archive.
    std::shared_ptr<void> reading = first->acquire_archive();

    int first_calls = 0, handed_calls = 0;
    bool lock_was_free = false;
    first->set_archive_invalidation_block([&] {
        // The list of the other file was never opened, so the answer is false and the flag becomes
        // true. Were the lock held during the call, the join would wait forever.
        ++first_calls;
        // Another thread can take the cache's lock meanwhile: the caller of
        // the reopening does not hold it.
        std::thread other_thread([&] { lock_was_free = !manager().is_cached_archive_up_to_date(files_of({other})); });
        other_thread.join();
        // False leaves the ownership with the test, whose Handle deletes it later.
        return false;
    });
    handed_over->set_archive_invalidation_block([&] {
        ++handed_calls;
        return true;  // the cache deletes the handle
    });

    write_value_archive(a, 2);
    // The time is set to a fixed value in 2001, so it differs from the one at opening even if both
    // writes fall into the same clock tick. It is also older, so only a comparison for difference
    // notices it.
    set_file_time(a, 1000000000);
    // Without the check the old archive is served.
    Handle unchecked = get(files, false);
    EXPECT_EQ(unchecked->get_archive(), first->get_archive());
    // Serving the stale archive unchecked did not refresh the entry, which is still reported as
    // outdated by both queries.
    EXPECT_FALSE(manager().is_cached_archive_up_to_date(files));
    const CoreArray<AbcFileList> invalid = manager().get_invalid_cache_archives();
    ASSERT_EQ(invalid.get_count(), 1u);
    EXPECT_TRUE(invalid[0] == files);

    // The request without the second argument checks the file times, so this is where the old
    // archive is dropped and the new one opened.
    Handle fresh(AbcInput::get_archive(files));
    ASSERT_TRUE(fresh->is_archive_valid());
    EXPECT_EQ(value_of(*fresh), 2);
    // Each block ran exactly once, although the old archive had several users.
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(handed_calls, 1);
    EXPECT_TRUE(lock_was_free);
    EXPECT_FALSE(first->is_archive_valid());
    EXPECT_FALSE(first->is_object_valid());
    EXPECT_EQ(first->get_object_type(), AbcInputArchiveHandle::OBJECT_TYPE_NONE);
    // A user without a block is detached all the same.
    EXPECT_FALSE(unchecked->is_archive_valid());
    // A reader's reference keeps the old archive readable.
    const auto* old = static_cast<const Abc::IArchive*>(reading.get());
    EXPECT_EQ(old->getTop().getNumChildren(), 1u);
    EXPECT_TRUE(manager().is_cached_archive_up_to_date(files));
    EXPECT_EQ(statistics().at(4), "Open file(s): 1\n");
    // The old users were not carried over to the new entry; only the fresh handle counts.
    EXPECT_EQ(user_count_line(0), "  - User count: 1\n");
}

// The file is replaced (a new file renamed over it) right after the cache
// opened the old one: the entry keeps the times the files had before they
// were read, so the next up-to-date request reopens and reads the new value
// instead of serving the old content as current.
TEST_F(ArchiveCacheTest, AFileReplacedWhileItOpensIsReopenedByTheNextRequest)
{
    const std::string a = temp_path("a.abc"), replacement = temp_path("a.abc.new");
    write_value_archive(a, 1);
    set_file_time(a, 1000000000);
    const AbcFileList files = files_of({a});
    // Counts the openings and lets the hook act on the first one only, so the second request finds
    // a file that no longer changes.
    int opens = 0;
    manager().set_after_open_hook([&] {
        if (opens++ > 0) return;
        write_value_archive(replacement, 2);
        // The new content is written under another name and renamed over the old one. The file
        // already open keeps its old content, whereas writing in place would change it under the
        // reader.
        ASSERT_EQ(std::rename(replacement.c_str(), a.c_str()), 0);
        // One full second is added, so the difference shows even where file times have no finer
        // resolution.
        set_file_time(a, 1000000001);
    });
    Handle first = get(files);
    EXPECT_EQ(value_of(*first), 1);
    // Times taken after the opening would already be those of the replacement, and the old value 1
    // would pass as current.
    EXPECT_FALSE(manager().is_cached_archive_up_to_date(files));
    Handle second = get(files);
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    manager().set_after_open_hook(nullptr);
    EXPECT_EQ(value_of(*second), 2);
    // Each of the two requests opened the archive once.
    EXPECT_EQ(opens, 2);
    EXPECT_FALSE(first->is_archive_valid());
    EXPECT_TRUE(manager().is_cached_archive_up_to_date(files));
}

// Only a file's time changes, forward and back again, in a single file and
// in the top layer of two: each change reopens the archive, and an unchanged
// time serves the entry as it is.
TEST_F(ArchiveCacheTest, AFileTouchedForwardAndBackIsReopenedEachTime)
{
    // The names make up the file list in order, and touched is the index of the one whose time
    // changes.
    struct Case {
        std::vector<std::string> names;
        size_t touched;
    };
    const Case cases[] = {{{"a.abc"}, 0}, {{"base.abc", "top.abc"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.back());
        std::vector<std::string> paths;
        for (size_t i = 0; i < c.names.size(); ++i) {
            paths.push_back(temp_path(c.names[i]));
            // The files get the values 1 and 2, so a mix-up of the files in a reopened archive
            // would change the value read.
            write_value_archive(paths.back(), static_cast<int32_t>(i + 1));
            set_file_time(paths.back(), 1000000000);
        }
        const AbcFileList files = files_of(paths);
        Handle previous = get(files);
        ASSERT_TRUE(previous->is_archive_valid());
        const int32_t value = value_of(*previous);
        // From the starting time these steps go 100 seconds forward, back to the start and forward
        // again. A check for newer files only would miss the second step, and a list of times
        // already seen would miss the last two.
        for (const long long seconds : {1000000100ll, 1000000000ll, 1000000100ll}) {
            SCOPED_TRACE(seconds);
            set_file_time(paths[c.touched], seconds);
            EXPECT_FALSE(manager().is_cached_archive_up_to_date(files));
            Handle next = get(files);
            ASSERT_TRUE(next->is_archive_valid());
            // The test holds the previous handle across the request, so it can see that the
            // reopening detached it.
            EXPECT_FALSE(previous->is_archive_valid());
            EXPECT_EQ(value_of(*next), value);
            EXPECT_TRUE(manager().is_cached_archive_up_to_date(files));
            // With the time unchanged since the last request, the same archive must come back and
            // the handles on it stay attached.
            Handle same = get(files);
            EXPECT_EQ(same->get_archive(), next->get_archive());
            EXPECT_TRUE(next->is_archive_valid());
            // The assignment releases the handle detached in this round; the new one is carried
            // into the next.
            previous = std::move(next);
        }
        // The handle named same ended with its round, so one user is left. Entry 0 is the only
        // entry in both cases, because the first case releases its archive before the second
        // begins.
        EXPECT_EQ(user_count_line(0), "  - User count: 1\n");
    }
}

TEST_F(ArchiveCacheTest, ReleasingAnEmptyHandleTouchesNothing)
{
    const std::string a = temp_path("a.abc");
    write_value_archive(a, 1);
    Handle held = get(files_of({a}));
    // The whole statistics text is compared, including the memory size and the user count, so any
    // trace left by an empty handle would show.
    const std::vector<std::string> before = statistics();
    {
        CoreLogCapture log;
        // The request fails but still gives a handle object, which can be passed to release like
        // any other. Its deleter releases it once more at the end of the block.
        Handle missing = get(files_of({temp_path("missing.abc")}));
        EXPECT_FALSE(missing->is_archive_valid());
        manager().release_archive(missing.get());
        manager().release_archive(nullptr);
        AbcInputArchiveHandle never;
        manager().release_archive(&never);
    }
    EXPECT_EQ(statistics(), before);
}

TEST_F(ArchiveCacheTest, InvalidListsAreRefusedWithTheirErrors)
{
    const std::string wrong = temp_path("scene.obj");
    // This file exists, so its extension is the only thing that can be refused about it.
    std::ofstream(wrong) << "x";
    const std::string missing = temp_path("missing.abc");
    struct Case {
        AbcFileList files;
        std::string message;
    };
    // The last list has a fault in each name and expects both in one message, in list order, so
    // the check must not stop at the first fault.
    const Case cases[] = {
        {AbcFileList(), "Invalid Alembic file list: [].\nempty file list\n"},
        {files_of({missing}), "Invalid Alembic file list: [" + missing + "].\nFile not found: \"" + missing + "\".\n"},
        {files_of({wrong, missing}), "Invalid Alembic file list: [" + wrong + ";" + missing +
                                         "].\nInvalid file extension: \"" + wrong + "\".\nFile not found: \"" +
                                         missing + "\".\n"},
    };
    for (const Case& c : cases) {
        CoreLogCapture log;
        Handle handle = get(c.files);
        EXPECT_FALSE(handle->is_archive_valid());
        // A refused list is not stored in the handle.
        EXPECT_TRUE(handle->get_filenames().is_empty());
        EXPECT_FALSE(manager().is_archive_valid(c.files));
        // The capture also covers the call of is_archive_valid above, so the single expected text
        // shows that this query adds none of its own here.
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{CoreString(c.message.c_str())});
    }
}

TEST_F(ArchiveCacheTest, UnreadableFilesFailWithTheLibraryErrorLog)
{
    // An archive of the old format, and bytes that are no archive.
    const std::string hdf5 = temp_path("old.abc"), junk = temp_path("junk.abc");
    {
        // The inner scope closes the stream, so the bytes are on disk before the file is opened
        // for reading.
        std::ofstream out(hdf5, std::ios::binary);
        const unsigned char signature[8] = {0x89, 'H', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};
        out.write(reinterpret_cast<const char*>(signature), 8);
        out << std::string(600, '\0');
    }
    std::ofstream(junk) << "not an archive at all";
    for (const std::string& path : {hdf5, junk}) {
        CoreLogCapture log;
        Handle handle = get(files_of({path}));
        EXPECT_FALSE(handle->is_archive_valid());
        const std::vector<CoreString> errors = log.get_texts(1);
        // One error names the files and the other passes on what the library reported.
        ASSERT_EQ(errors.size(), 2u) << path;
        EXPECT_EQ(std::string(errors[0].get_data()),
                  "Failed to load Alembic file(s) '" + path + "': one or more files are invalid.\n");
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix. The rest is the library's text and is not fixed here.
        EXPECT_EQ(std::string(errors[1].get_data()).rfind("Alembic error log:\n", 0), 0u);
        EXPECT_FALSE(manager().is_archive_valid(files_of({path})));
        // A failed opening must not leave an entry that later requests would be served from.
        EXPECT_EQ(statistics().at(4), "Open file(s): 0\n");
    }
    CoreLogCapture log;
    Handle handle = get(files_of({hdf5}));
    EXPECT_TRUE(log.contains("HDF5 archives are not supported", 1));
}

TEST_F(ArchiveCacheTest, ArchivesOfTheLockedFormatCarryARecursiveLockAndAWarning)
{
    const std::string a = temp_path("a.abc");
    write_value_archive(a, 3);
    // The test archives are written in the Ogawa format, so this switch is what makes the cache
    // treat one like an archive that needs the lock.
    manager().set_report_archives_as_locked_format(true);
    CoreLogCapture log;
    Handle first = get(files_of({a}));
    Handle second = get(files_of({a}));
    ASSERT_TRUE(first->is_archive_valid());
    // Two requests give one warning, because the second is served from the cache and does not open
    // the file again.
    EXPECT_EQ(log.get_texts(2),
              std::vector<CoreString>{CoreString(("The Alembic HDF5 format is deprecated. For improved performance, "
                                                  "please convert the file(s) \"" +
                                                  a + "\" to the Alembic Ogawa format using \"abcconvert\".\n")
                                                     .c_str())});
    // Both handles carry the one lock: taken twice on this thread, and held
    // against another thread until both levels are released.
    first->lock();
    // The same thread takes the lock a second time through the other handle. With a lock that is
    // not recursive this call would never return.
    second->lock();
    bool taken = true;
    std::thread([&] { taken = false; }).join();
    // Each level is given back through the handle that took it, and the lock is free only after
    // both calls.
    first->unlock();
    second->unlock();
    std::thread other([&] {
        second->lock();
        taken = true;
        second->unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
    const std::vector<std::string> lines = statistics();
    // The lock counts in the entry's share of the memory estimate.
    EXPECT_GT(first->get_memory_size(), AbcInputArchiveHandle().get_memory_size());
}

TEST_F(ArchiveCacheTest, ALockTakenBeforeADetachIsReleasedByItsUnlock)
{
    const std::string a = temp_path("a.abc");
    write_value_archive(a, 3);
    manager().set_report_archives_as_locked_format(true);
    CoreLogCapture log;
    Handle first = get(files_of({a}));
    Handle second = get(files_of({a}));
    // The lock is taken while the handle is attached, and the release in the next line then
    // removes its link to the cache entry.
    first->lock();
    manager().release_archive(first.get());
    // The lock that lock() took goes with the unlock, though the handle is
    // detached by now; the other handle can take it from any thread.
    first->unlock();
    bool taken = false;
    // The second handle still uses the entry and its lock. Were the first level still held, this
    // thread would wait forever and the join with it.
    std::thread([&] {
        second->lock();
        taken = true;
        second->unlock();
    }).join();
    EXPECT_TRUE(taken);
}

// The walk bound a handle gives is read from the disk once for the archive
// it holds: a file grown since keeps the bound it had until the handle
// holds another archive; another archive's bound is read, not kept.
TEST_F(ArchiveCacheTest, AHandleReadsItsArchivesWalkBoundOnce)
{
    const std::string a = temp_path("a.abc"), b = temp_path("b.abc");
    write_value_archive(a, 3);
    write_value_archive(b, 4);
    Handle handle = get(files_of({a}));
    Handle keeper = get(files_of({a}));  // keeps the archive open once handle lets go
    Handle other = get(files_of({b}));
    ASSERT_TRUE(handle->is_archive_valid());
    ASSERT_EQ(keeper->get_archive(), handle->get_archive());
    const Abc::IArchive& archive = *archive_of(*handle);
    // The bound is read here for the first time, while the file is still small, and the handle
    // keeps it.
    EXPECT_EQ(handle->get_walk_limit(&archive), 16384u);
    {
        // One MiB is appended to each file. Both streams are closed by the end of the block, so
        // the new sizes can be seen on disk.
        std::ofstream grow(b, std::ios::binary | std::ios::app);
        grow << std::string(1 << 20, '\0');
        std::ofstream(a, std::ios::binary | std::ios::app) << std::string(1 << 20, '\0');
    }
    // Asking without a handle reads the disk each time and gives the larger bound, which proves
    // that the file growth matters to it.
    const uint64_t grown = AbcInternal::get_walk_limit(archive);
    EXPECT_GT(grown, 65536u);
    EXPECT_EQ(handle->get_walk_limit(&archive), 16384u);
    const Abc::IArchive& b_archive = *archive_of(*other);
    // For an archive the handle does not hold, the answer equals a fresh reading.
    EXPECT_EQ(handle->get_walk_limit(&b_archive), AbcInternal::get_walk_limit(b_archive));
    // The question about the other archive has not displaced the bound kept for its own.
    EXPECT_EQ(handle->get_walk_limit(&archive), 16384u);
    manager().release_archive(handle.get());
    // The handle gets the very same address again, so this tells forgetting on release from a mere
    // comparison of addresses. The keeper has held the archive open meanwhile.
    handle->set_archive(const_cast<Abc::IArchive*>(&archive));
    EXPECT_EQ(handle->get_walk_limit(&archive), grown);
    // The keeper is destroyed before this handle, as locals go in reverse order. Without this line
    // the handle would be left with the address of a closed archive.
    handle->set_archive(nullptr);
}

// A handle remembers every parent a walk found, in whatever order, but only
// for the archive it holds: asked or given for another archive it answers
// none and keeps none, and it forgets them all when it lets its archive go.
TEST_F(ArchiveCacheTest, AHandleRemembersTheParentsOfItsOwnArchiveOnly)
{
    const std::string a = temp_path("a.abc"), b = temp_path("b.abc");
    write_value_archive(a, 1);
    write_value_archive(b, 2);
    Handle handle = get(files_of({a}));
    Handle other = get(files_of({b}));
    const void* mine = handle->get_archive();
    const void* theirs = other->get_archive();
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    // Gives the distinct paths /p0, /p1 and so on, each stored with its own number so that a wrong
    // match is noticed.
    const auto path = [](int i) { return CoreString(("/p" + std::to_string(i)).c_str()); };
    for (int i = 0; i < 10; ++i) handle->set_lookup_parent(mine, path(i), std::make_shared<int>(i));
    // The order differs from that of storing, and 3 comes twice, so an answer must neither depend
    // on the last entry nor use it up.
    for (int i : {3, 9, 0, 5, 3}) {
        const std::shared_ptr<void> found = handle->get_lookup_parent(mine, path(i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*static_cast<const int*>(found.get()), i);
    }
    // The path is known, but only for the handle's own archive.
    EXPECT_EQ(handle->get_lookup_parent(theirs, path(1)), nullptr);
    EXPECT_EQ(handle->get_lookup_parent(mine, "/p10"), nullptr);
    handle->set_lookup_parent(theirs, "/q", std::make_shared<int>(7));
    EXPECT_EQ(handle->get_lookup_parent(mine, "/q"), nullptr);
    // The refused entry has not reached the handle that does hold the other archive either.
    EXPECT_EQ(other->get_lookup_parent(theirs, "/q"), nullptr);
    manager().release_archive(handle.get());
    // After the release the handle holds no archive. Asking with null would match that state, so
    // the old parents must really be gone and not just hidden by the comparison.
    EXPECT_EQ(handle->get_lookup_parent(nullptr, path(1)), nullptr);
    EXPECT_EQ(handle->get_lookup_parent(mine, path(1)), nullptr);
}

TEST_F(ArchiveCacheTest, TheObjectListHoldsTransformsAndMeshesNotGroups)
{
    const std::string a = temp_path("a.abc");
    write_scene_archive(a);
    Handle handle = get(files_of({a}));
    ASSERT_TRUE(handle->is_archive_valid());
    CoreHashTable<CoreString, Abc::IObject> objects;
    AbcInputArchiveManager::build_file_object_list(archive_of(*handle)->getTop(), objects, nullptr);
    std::vector<std::string> names;
    for (auto it = objects.begin(); it != objects.end(); ++it) names.emplace_back(it.get_key().get_data());
    // A hash table has no useful order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // The mesh is found although its grandparent is a plain group, so the walk goes through groups
    // it does not list.
    EXPECT_EQ(names, (std::vector<std::string>{"/group/xform", "/group/xform/mesh"}));
    // The stored object is the mesh itself, recognized by its metadata, and not just a key with
    // its path.
    EXPECT_TRUE(G::IPolyMesh::matches(objects.get("/group/xform/mesh")->getMetaData()));
}

TEST_F(ArchiveCacheTest, StatisticsListEveryEntry)
{
    EXPECT_EQ(statistics(), (std::vector<std::string>{
                                "*******************************************\n",
                                "*    AbcInputArchiveManager Statistics    *\n",
                                "*******************************************\n",
                                "AbcInputArchiveManager memory size: " +
                                    std::string(SysStatistic::get_readable_size(manager().get_memory_size()).get_data()) +
                                    "\n",
                                "Open file(s): 0\n"}));
    const std::string a = temp_path("a.abc"), b = temp_path("b.abc");
    write_value_archive(a, 1);
    write_value_archive(b, 2);
    // The single file and the layered list share a.abc but are separate keys, so they make two
    // entries.
    Handle single = get(files_of({a}));
    Handle layered = get(files_of({a, b}));
    Handle again = get(files_of({a, b}));
    const std::vector<std::string> lines = statistics();
    // Five lines of header are followed by seven for each of the two entries, 19 in all.
    // user_count_line relies on the same layout.
    ASSERT_EQ(lines.size(), 5u + 14u);
    EXPECT_EQ(lines[4], "Open file(s): 2\n");
    std::string writer, version, date, description;
    uint32_t api = 0;
    // Date and library version change from run to run, so the expected lines are built from what
    // the archive itself says.
    Abc::GetArchiveInfo(*archive_of(*single), writer, version, api, date, description);
    EXPECT_EQ(writer, "writer test");
    // The memory line at index 7 is copied from the output and so matches itself; only its
    // beginning is checked, further down.
    const std::vector<std::string> expected_single = {
        "1. \"" + a + "\" (has layers: no)\n",
        "  - User count: 1\n",
        lines[7],
        "  - Version(s): " + version + ", API version " + std::to_string(api) + "\n",
        "  - App. writter(s): writer test\n",
        "  - Date(s) written: " + date + "\n",
        "  - User description(s): \"a description\"\n"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 12), expected_single);
    EXPECT_EQ(lines[7].rfind("  - Archive handle memory size: ", 0), 0u);
    EXPECT_EQ(lines[12], "2. \"" + a + ";" + b + "\" (has layers: yes)\n");
    EXPECT_EQ(lines[13], "  - User count: 2\n");
}

TEST_F(ArchiveCacheTest, TheMemoryEstimateCountsTheManagerTheTableAndEachEntry)
{
    using Entry = AbcInputArchiveManager::AbcCachedInputArchive;
    const unsigned long long empty = manager().get_memory_size();
    // An empty cache counts no storage beyond the manager object, so this value is the base for
    // the sum below.
    EXPECT_EQ(empty, sizeof(AbcInputArchiveManager));

    const std::string a = temp_path("a.abc");
    write_value_archive(a, 1);
    const AbcFileList files = files_of({a});
    Handle first = get(files);
    Handle second = get(files);
    // The same table, entry arrays and key, made by hand.
    CoreHashTable<AbcFileList, std::shared_ptr<Entry>> table;
    // One insertion of the same key makes the table grow just as the one in the cache did, so both
    // have the same size.
    table.set(files, nullptr);
    // The pointers are added one by one as the cache gains its users. What counts is the capacity,
    // which can exceed the two elements and depends on how the vector grew.
    CoreVector<AbcInputArchiveHandle*> handles;
    handles.add(nullptr);
    handles.add(nullptr);
    CoreArray<long long> times(1);
    // The raw times as stat gives them: seconds and nanoseconds a file.
    const unsigned long long raw_times = 1 * 2 * sizeof(long long);
    const unsigned long long entry = sizeof(Entry) + sizeof(Abc::IArchive) + files.get_memory_size() +
                                     times.get_capacity() * sizeof(long long) + raw_times +
                                     handles.get_capacity() * sizeof(AbcInputArchiveHandle*);
    // The table object is a member of the manager and already part of its size, so only the
    // storage behind it is added.
    EXPECT_EQ(manager().get_memory_size(), empty + (table.get_memory_size() - sizeof(table)) + entry);

    // A handle: itself, its block, the file list and the name's storage.
    AbcInputArchiveHandle handle;
    handle.set_filenames(files);
    handle.set_object_name("/a/long/enough/object/name");
    const unsigned long long plain = sizeof(AbcInputArchiveHandle) + files.get_memory_size() +
                                     handle.get_object_name().get_capacity();
    EXPECT_EQ(handle.get_memory_size(), plain);
    handle.set_archive_invalidation_block([] { return true; });
    // Setting a block adds the size of the function object and nothing else to the estimate.
    EXPECT_EQ(handle.get_memory_size(), plain + sizeof(AbcInputArchiveHandle::InvalidationBlock));
}

TEST(AbcFileListTest, KeysHashAndCompareByNamesInOrder)
{
    const CoreString a("/x/a.abc"), b("/y/b.abc");
    // One text with a semicolon between the names is split into two files.
    const AbcFileList list(CoreString("/x/a.abc;/y/b.abc"));
    ASSERT_EQ(list.get_count(), 2u);
    EXPECT_TRUE(list.get_files()[1] == b);
    // Both names end in the same extension, which is listed once.
    EXPECT_TRUE(list.get_extensions().get_count() == 1 && list.get_extensions()[0] == "abc");
    // The block step of MurmurHash3 over the names' Jenkins hashes.
    auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    uint32_t h = 0;
    for (const CoreString& name : {a, b}) {
        // The expected hash is worked out here step by step, so a change of the key function shows
        // up even if it stays consistent with itself.
        uint32_t k = CoreHash::generate_jenkins(name.get_data(), name.get_length());
        k = rotl(k * 0xcc9e2d51u, 15) * 0x1b873593u;
        h = rotl(h ^ k, 13) * 5u + 0xe6546b64u;
    }
    EXPECT_EQ(list.get_hash(), h);
    // Without names no round is run and the start value 0 remains.
    EXPECT_EQ(AbcFileList().get_hash(), 0u);
    const AbcFileList reversed(CoreString("/y/b.abc;/x/a.abc"));
    EXPECT_FALSE(list == reversed);
    // Each round rotates and multiplies what came before it, so the same names in another order
    // end in another hash.
    EXPECT_NE(list.get_hash(), reversed.get_hash());
    // A list made from separate names equals the one split from a text.
    EXPECT_TRUE(list == AbcFileList(CoreVector<CoreString>{a, b}));
    // Names are compared with their case; /X and /x are different files.
    EXPECT_FALSE(list == AbcFileList(CoreString("/X/a.abc;/y/b.abc")));
    AbcFileList cleared(list);
    cleared.clear();
    EXPECT_TRUE(cleared.is_empty());
    // Clearing removes the names but leaves the accepted extension.
    EXPECT_EQ(cleared.get_extensions().get_count(), 1u);
}

// Runs without the fixture, which would have created a cache already, so the test controls every
// creation and destruction itself.
TEST(AbcInputArchiveManagerLifeTest, CreateDestroyAndArchivesStillCached)
{
    {
        CoreLogCapture log;
        AbcInputArchiveManager::destroy();
        EXPECT_EQ(log.get_texts(1),
                  std::vector<CoreString>{"Cannot destroy AbcInputArchiveManager instance: there is none.\n"});
    }
    EXPECT_EQ(AbcInputArchiveManager::get(), nullptr);
    CoreTempFolder folder;
    const std::string a = folder.get_file("a.abc"), b = folder.get_file("b.abc");
    write_value_archive(a, 1);
    write_value_archive(b, 2);
    AbcInput::init(nullptr);
    AbcInputArchiveManager* first = AbcInputArchiveManager::get();
    ASSERT_NE(first, nullptr);
    {
        CoreLogCapture log;
        // The second call is refused with a message, and the existing cache stays in place with
        // its address unchanged.
        AbcInput::init(nullptr);
        EXPECT_EQ(log.get_texts(2),
                  std::vector<CoreString>{"Alembic initialization failed: cannot create a new AbcInputArchiveManager "
                                          "instance. The application is probably crashing or crashed already.\n"});
        EXPECT_EQ(AbcInputArchiveManager::get(), first);
    }
    // These are plain owners without a release on deletion, because the handles are meant to be
    // still in use when the cache is destroyed.
    std::unique_ptr<AbcInputArchiveHandle> ha(AbcInput::get_archive(files_of({a})));
    std::unique_ptr<AbcInputArchiveHandle> hb(AbcInput::get_archive(files_of({b})));
    std::shared_ptr<void> reading = ha->acquire_archive();
    CoreLogCapture log(3);
    // Both archives still have a user, so destroying the cache has to detach the handles as well
    // as close the entries.
    AbcInput::destroy();
    EXPECT_EQ(log.get_texts(3),
              std::vector<CoreString>{"AbcInputArchiveManager: closed 2 Alembic archive(s) still cached.\n"});
    EXPECT_EQ(AbcInputArchiveManager::get(), nullptr);
    EXPECT_FALSE(ha->is_archive_valid());
    EXPECT_FALSE(hb->is_archive_valid());
    // Without a cache the entry points give empty handles and refuse.
    std::unique_ptr<AbcInputArchiveHandle> none(AbcInput::get_archive(files_of({a})));
    EXPECT_FALSE(none->is_archive_valid());
    EXPECT_FALSE(AbcInput::is_archive_valid(files_of({a})));
    // Releasing an empty handle when there is no cache must simply return.
    AbcInput::release_archive(none.get());
    // The reference taken before the destruction outlives the cache and still reads its archive.
    EXPECT_EQ(static_cast<const Abc::IArchive*>(reading.get())->getTop().getNumChildren(), 1u);
}

TEST(AbcInputArchiveHandleTest, ObjectTypesBlocksAndObjects)
{
    // Values on both sides of the valid range, 8 and -1, must give the fallback name and not read
    // outside a table.
    const std::pair<int, const char*> names[] = {
        {0, "OBJECT_TYPE_NONE"},   {1, "OBJECT_TYPE_XFORM"},  {2, "OBJECT_TYPE_POLYMESH"},
        {3, "OBJECT_TYPE_SUBDIV_MESH"}, {4, "OBJECT_TYPE_CURVES"}, {5, "OBJECT_TYPE_POINTS"},
        {6, "OBJECT_TYPE_CAMERA"}, {7, "OBJECT_TYPE_COUNT"},  {8, "OBJECT_TYPE_UNKNOWN"},
        {-1, "OBJECT_TYPE_UNKNOWN"}};
    for (const auto& [value, name] : names)
        EXPECT_STREQ(AbcInputArchiveHandle::get_object_type_name(static_cast<AbcInputArchiveHandle::ObjectType>(value)),
                     name);

    AbcInputArchiveHandle handle;
    EXPECT_FALSE(handle.invalidate());
    handle.set_archive_invalidation_block(AbcInputArchiveHandle::InvalidationBlock());
    EXPECT_FALSE(handle.invalidate());  // an empty function counts as none
    int calls = 0;
    // Answers true on the first call and false afterwards, so the results below show that
    // invalidate passes the answer on.
    handle.set_archive_invalidation_block([&] { return ++calls == 1; });
    // The handle only keeps the address in these calls, so any object can take the place of an
    // archive.
    int archive = 0;
    handle.set_archive(&archive);
    handle.set_object(new G::IXform(), AbcInputArchiveHandle::OBJECT_TYPE_XFORM);
    EXPECT_TRUE(handle.is_archive_valid());
    EXPECT_TRUE(handle.is_object_valid());
    EXPECT_EQ(handle.get_object_type(), AbcInputArchiveHandle::OBJECT_TYPE_XFORM);
    EXPECT_TRUE(handle.invalidate());
    EXPECT_FALSE(handle.is_archive_valid());
    EXPECT_FALSE(handle.is_object_valid());
    EXPECT_EQ(handle.get_object_type(), AbcInputArchiveHandle::OBJECT_TYPE_NONE);
    // The block stays set after an invalidation. It is called again here, answers false, and
    // brings the count to 2.
    EXPECT_FALSE(handle.invalidate());
    EXPECT_EQ(calls, 2);
    handle.clear_archive_invalidation_block();
    EXPECT_FALSE(handle.invalidate());
    // Objects of every kind are deleted as their own class (ASan checks).
    const AbcInputArchiveHandle::ObjectType kinds[] = {
        AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH, AbcInputArchiveHandle::OBJECT_TYPE_SUBDIV_MESH,
        AbcInputArchiveHandle::OBJECT_TYPE_CURVES, AbcInputArchiveHandle::OBJECT_TYPE_POINTS,
        AbcInputArchiveHandle::OBJECT_TYPE_CAMERA};
    handle.set_object(new G::IPolyMesh(), kinds[0]);
    handle.delete_object();
    handle.set_object(new G::ISubD(), kinds[1]);
    handle.delete_object();
    handle.set_object(new G::ICurves(), kinds[2]);
    handle.delete_object();
    handle.set_object(new G::IPoints(), kinds[3]);
    // The extra reference is taken before the deletion, so the handle lets go of the object while
    // the object itself lives on.
    std::shared_ptr<void> kept = handle.acquire_object();
    handle.delete_object();
    EXPECT_FALSE(handle.is_object_valid());
    EXPECT_NE(kept, nullptr);
    handle.set_object(new G::ICamera(), kinds[4]);
    handle.delete_object();
}

}  // namespace
