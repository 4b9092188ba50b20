/*
 * Checks SysFileList, which holds paths together with the extensions it accepts. The first tests
 * need no disk: they cover reading lists from semicolon text or arrays, then copying, moving and
 * comparing them. The fixture tests write small files to a temporary folder and ask the list about
 * extensions, existence and modification times, so files and times must be in place before the
 * list is queried.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_file_list.h"

namespace {

CoreVector<CoreString> list(std::initializer_list<std::string> items)
{
    CoreVector<CoreString> out;
    for (const std::string& item : items) out.add(CoreString(item.c_str()));
    return out;
}

// Sets the modification time alone; UTIME_OMIT leaves the access time as it is. A failed ASSERT
// here returns from this helper, not from the calling test, which carries on.
void set_mtime(const std::string& path, const long long& seconds)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// googletest does not allow TEST and TEST_F in one suite, so the disk tests have a suite of their
// own.
class SysFileListTest : public CoreTempFolderTest {};

TEST(SysFileList, TextFormTrimsAndDropsEmptyEntries)
{
    // The text splits at ";" into "a.exr", " ", "b.exr ", "" and ""; after trimming, two entries
    // are not empty.
    SysFileList files(CoreString("a.exr; ;b.exr ;;"), CoreVector<CoreString>());
    ASSERT_EQ(files.get_count(), 2u);
    EXPECT_EQ(str(files.get_files()[0]), "a.exr");
    EXPECT_EQ(str(files.get_files()[1]), "b.exr");
    EXPECT_EQ(str(files.to_string()), "a.exr;b.exr");
    EXPECT_EQ(str(files.get_first()), "a.exr");

    SysFileList arrays(list({" x ", "", "\ty"}), list({"EXR"}));
    EXPECT_EQ(str(arrays.to_string()), "x;y");
    EXPECT_EQ(str(arrays.get_extensions()[0]), "EXR");  // as given by the constructor

    files.set_files(CoreString(" c ;"));
    EXPECT_EQ(str(files.to_string()), "c");
    files.set_files(list({"", "d"}));
    EXPECT_EQ(str(files.to_string()), "d");

    SysFileList empty;
    EXPECT_TRUE(empty.is_empty());
    EXPECT_TRUE(empty.get_first().is_empty());
    EXPECT_FALSE(empty.is_valid());
    EXPECT_EQ(str(empty.get_errors(',')), "empty file list");
    EXPECT_GT(files.get_memory_size(), sizeof(SysFileList));
}

TEST(SysFileList, CopiesMovesAndComparison)
{
    SysFileList a(CoreString("p;q"), list({"exr"}));
    SysFileList b(CoreString("p;q"), list({"tif"}));
    EXPECT_TRUE(a == b);  // extensions are not compared
    SysFileList c(CoreString("q;p"), list({"exr"}));
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a == a);

    SysFileList copy(a);
    EXPECT_TRUE(copy == a);
    SysFileList moved(std::move(copy));
    EXPECT_TRUE(moved == a);
    // Reading a moved-from list is intended here: a move must leave both its files and its
    // extensions empty.
    EXPECT_TRUE(copy.is_empty());
    EXPECT_TRUE(copy.get_extensions().is_empty());

    SysFileList assigned;
    assigned = c;
    EXPECT_TRUE(assigned == c);
    assigned = std::move(moved);
    EXPECT_TRUE(assigned == a);
    EXPECT_TRUE(moved.is_empty());
    // Self-assignment must not clear the two entries before copying them.
    assigned = assigned;
    EXPECT_EQ(assigned.get_count(), 2u);

    assigned.clear();
    EXPECT_TRUE(assigned.is_empty());
    EXPECT_TRUE(assigned.get_extensions().is_empty());
}

TEST_F(SysFileListTest, ValidationByExtensionAndExistence)
{
    write_file(temp_path("shot.EXR"), "x");
    write_file(temp_path("plate.tif"), "x");
    write_file(temp_path("notes.txt"), "x");
    const std::string missing = temp_path("gone.exr");

    SysFileList files(list({temp_path("shot.EXR"), temp_path("plate.tif")}), CoreVector<CoreString>());
    // No extensions: nothing is accepted.
    EXPECT_FALSE(files.all_extensions_valid());
    EXPECT_EQ(str(files.get_errors(',')), "Invalid file extension: \"" + temp_path("shot.EXR") +
                                              "\".,Invalid file extension: \"" + temp_path("plate.tif") + "\".");
    // The setter lowers the case, unlike the constructor, and shot.EXR still matches "exr".
    files.set_extensions(list({"EXR", "Tif"}));
    EXPECT_EQ(str(files.get_extensions()[0]), "exr");
    EXPECT_EQ(str(files.get_extensions()[1]), "tif");
    EXPECT_TRUE(files.all_extensions_valid());
    EXPECT_TRUE(files.all_files_exist());
    EXPECT_TRUE(files.is_valid());
    EXPECT_EQ(str(files.get_errors(',')), "");

    // One message per faulty file, in list order: the missing file has a valid extension and is
    // reported for its absence alone, and shot.EXR gets no message.
    SysFileList bad(list({missing, temp_path("notes.txt"), temp_path("shot.EXR")}), list({"exr"}));
    EXPECT_FALSE(bad.all_files_exist());
    EXPECT_FALSE(bad.is_valid());
    EXPECT_EQ(str(bad.get_errors(',')),
              "File not found: \"" + missing + "\".,Invalid file extension: \"" + temp_path("notes.txt") + "\".");
}

TEST_F(SysFileListTest, ModificationTimesAtFullWidth)
{
    write_file(temp_path("a.exr"), "x");
    write_file(temp_path("b.exr"), "x");
    // Beyond 2038: a 32-bit time would wrap.
    set_mtime(temp_path("a.exr"), 4102444800ll);
    set_mtime(temp_path("b.exr"), 1000000000ll);
    SysFileList files(list({temp_path("a.exr"), temp_path("b.exr"), temp_path("missing.exr")}), list({"exr"}));
    const CoreArray<long long> times = files.get_modification_times();
    ASSERT_EQ(times.get_count(), 3u);
    EXPECT_GT(times[0], 4000000000ll);
    EXPECT_GT(times[0], times[1]);
    // A missing file keeps its slot with 0, so the times stay aligned with the files.
    EXPECT_EQ(times[2], 0);
    EXPECT_TRUE(files.modification_times_equal_to(times));

    set_mtime(temp_path("b.exr"), 1000000001ll);  // rewritten
    EXPECT_FALSE(files.modification_times_equal_to(times));
    // Two times against three files: the count alone must make the comparison fail.
    CoreArray<long long> shorter(2);
    EXPECT_FALSE(files.modification_times_equal_to(shorter));
}
