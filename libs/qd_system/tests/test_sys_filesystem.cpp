/*
 * Checks the static functions of SysFilesystem and the file stamp of SysFileStamp. The text tests
 * run tables of paths through functions that format, split and classify them, with no file needed.
 * The disk tests build files, folders, links and a fifo in a temporary folder through plain system
 * calls, so that the results are compared with a state set up independently. Failure cases matter
 * as much as successes: many check that an output argument keeps its old value, or that a refused
 * removal has deleted nothing. Two tests change the current folder, which the whole process
 * shares, and must put it back before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_file_stamp.h"
#include "qd_system/sys_filesystem.h"

namespace {

// A folder is listed in no guaranteed order, so names are sorted before they are compared with a
// fixed list.
std::vector<std::string> sorted(const CoreVector<CoreString>& names)
{
    std::vector<std::string> out;
    for (const CoreString& name : names) out.push_back(str(name));
    std::sort(out.begin(), out.end());
    return out;
}

CoreVector<CoreString> list(std::initializer_list<const char*> items)
{
    CoreVector<CoreString> out;
    for (const char* item : items) out.add(CoreString(item));
    return out;
}

}  // namespace

TEST(SysFilesystemText, FormatPathKeepsNetworkPrefixAndDropsDotSegments)
{
    // Backslashes become "/", except for the leading pair of a network path. In "a/././b" the two
    // dot segments share a separator, so a single pass that skips past each "/./" it replaces
    // would leave one behind.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\a\\b\\c.txt", "C:/a/b/c.txt"},
        {"\\\\server\\share\\x", "\\\\server/share/x"},
        {"a/./b/./c", "a/b/c"},
        {"a/././b", "a/b"},
        {"a//b/../c/", "a//b/../c/"},  // doubled separators, ".." and a trailing "/" stay
        {"\\", "/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        CoreString path(c.in);
        SysFilesystem::format_path(path);
        EXPECT_EQ(str(path), c.out) << c.in;
    }
    CoreString mixed("a/b\\c");
    SysFilesystem::windows_path_to_unix(mixed);
    EXPECT_EQ(str(mixed), "a/b/c");
    SysFilesystem::format_path_to_platform(mixed);
    EXPECT_EQ(str(mixed), "a\\b\\c");
    EXPECT_EQ(str(SysFilesystem::get_folder_separator()), "/");
}

TEST(SysFilesystemText, PartsOfAPath)
{
    // The name starts after the last separator of either kind, and the extension after the last
    // "." within that name. So "archive.tar.gz" gives "archive.tar" and "gz", "a.b/c" has no
    // extension because its dot is in the folder, and ".hidden" is all extension with an empty
    // stem. The folder comes back without its final separator.
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* stem;
        const char* extension;
    } cases[] = {
        {"/x/archive.tar.gz", "/x", "archive.tar.gz", "archive.tar", "gz"},
        {"C:/x/y.txt", "C:/x", "y.txt", "y", "txt"},
        {"y.txt", "", "y.txt", "y", "txt"},
        {"a.b/c", "a.b", "c", "c", ""},
        {"name.", "", "name.", "name", ""},
        {"/x/.hidden", "/x", ".hidden", "", "hidden"},
        {"C:\\dir\\file.EXR", "C:\\dir", "file.EXR", "file", "EXR"},
        {"noext", "", "noext", "noext", ""},
    };
    for (const auto& c : cases) {
        const CoreString path(c.path);
        EXPECT_EQ(str(SysFilesystem::get_folder(path)), c.folder) << c.path;
        EXPECT_EQ(str(SysFilesystem::get_filename(path)), c.name) << c.path;
        EXPECT_EQ(str(SysFilesystem::get_filename_without_extension(path)), c.stem) << c.path;
        EXPECT_EQ(str(SysFilesystem::get_file_extension(path)), c.extension) << c.path;
    }
}

TEST(SysFilesystemText, RelativeAndAbsoluteForms)
{
    // A leading separator or a ":" at any position makes a path absolute, so "C:a" and even
    // "a/b:c" count as absolute, while the empty path is relative. The loop also checks that the
    // two functions are exact opposites.
    const struct {
        const char* path;
        bool relative;
    } cases[] = {
        {"", true}, {"a/b", true}, {"./a", true}, {"/a", false}, {"\\a", false},
        {"C:a", false}, {"C:\\a", false}, {"\\\\server\\share", false}, {"a/b:c", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SysFilesystem::is_relative(c.path), c.relative) << c.path;
        EXPECT_EQ(SysFilesystem::is_absolute(c.path), !c.relative) << c.path;
    }
    // The two dot names are refused as folder names, but three dots are an ordinary name. The
    // empty string passes as well, so a caller that needs a name must test for that itself.
    EXPECT_FALSE(SysFilesystem::is_valid_folder("."));
    EXPECT_FALSE(SysFilesystem::is_valid_folder(".."));
    EXPECT_TRUE(SysFilesystem::is_valid_folder("..."));
    EXPECT_TRUE(SysFilesystem::is_valid_folder(""));
}

TEST(SysFilesystemText, ExtensionChecks)
{
    EXPECT_TRUE(SysFilesystem::check_file_extension("photo.JPG", CoreString("jpg"), false));
    EXPECT_FALSE(SysFilesystem::check_file_extension("photo.JPG", CoreString("jpg"), true));
    EXPECT_TRUE(SysFilesystem::check_file_extension("photo.JPG", CoreString("JPG"), true));

    const CoreVector<CoreString> images = list({"exr", "tif"});
    // An empty list works in both roles: as extensions it accepts no file, and as files it fails
    // the check instead of passing for want of a mismatch.
    const CoreVector<CoreString> none;
    EXPECT_TRUE(SysFilesystem::check_file_extension("a.TIF", images, false));
    EXPECT_FALSE(SysFilesystem::check_file_extension("a.png", images, false));
    EXPECT_FALSE(SysFilesystem::check_file_extension("a.exr", none, false));

    EXPECT_FALSE(SysFilesystem::check_files_extension(none, CoreString("exr"), false));
    // Each file has to match, but with several extensions allowed they may match different ones:
    // a.exr and b.tif fail against "exr" and pass against "exr" with "tif".
    EXPECT_TRUE(SysFilesystem::check_files_extension(list({"a.exr", "b.EXR"}), CoreString("exr"), false));
    EXPECT_FALSE(SysFilesystem::check_files_extension(list({"a.exr", "b.tif"}), CoreString("exr"), false));
    EXPECT_TRUE(SysFilesystem::check_files_extension(list({"a.exr", "b.tif"}), images, false));
    EXPECT_FALSE(SysFilesystem::check_files_extension(list({"a.exr"}), none, false));
    EXPECT_FALSE(SysFilesystem::check_files_extension(none, images, false));
}

// The extension is the text after the last "." of the file's own name:
// none after a separator, an empty one after a final ".", ASCII letters
// alone matched without case.
TEST(SysFilesystemText, ExtensionChecksAtTheNamesEdges)
{
    // Upper and lower case ASCII letters differ by 0x20, but so do other pairs of bytes. "@"
    // (0x40) and "`" (0x60), or 0xc9 and 0xe9, must therefore not match, while the Z inside "[Z]"
    // still does. "a.ab" and "a.abcd" against "abc" catch a comparison that ignores the length.
    // The extensions with a separator in them catch one that compares the end of the path without
    // looking for the name's start.
    const struct {
        const char* path;
        const char* extension;
        bool without_case, with_case;
    } cases[] = {
        {"a.tar.GZ", "gz", true, false},     {"a.tar.GZ", "tar.gz", false, false},
        {"dir.abc/file", "abc/file", false, false}, {"dir.abc\\file", "abc\\file", false, false},
        {"dir.abc/file", "", true, true},    {"file.", "", true, true},
        {"noext", "", true, true},           {".hidden", "HIDDEN", true, false},
        {"a.ab", "abc", false, false},       {"a.abcd", "abc", false, false},
        {"a.\xc9t\xc9", "\xe9t\xe9", false, false}, {"a.\xc9T", "\xc9t", true, false},
        {"a.[Z]", "[z]", true, false},       {"a.@", "`", false, false},
        {"", "", true, true},                {"/", "", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SysFilesystem::check_file_extension(CoreString(c.path), CoreString(c.extension), false),
                  c.without_case)
            << c.path << " " << c.extension;
        EXPECT_EQ(SysFilesystem::check_file_extension(CoreString(c.path), CoreString(c.extension), true), c.with_case)
            << c.path << " " << c.extension;
    }
}

// Gives the disk tests a suite name apart from the text tests, as googletest refuses to mix TEST
// and TEST_F under one name.
class SysFilesystemDisk : public CoreTempFolderTest {};

TEST_F(SysFilesystemDisk, ExistenceSizesAndTimes)
{
    write_file(temp_path("a.txt"), "hello");
    const CoreString file = temp_path_string("a.txt");
    const CoreString folder = temp_folder_string();
    EXPECT_TRUE(SysFilesystem::file_exists(file));
    EXPECT_FALSE(SysFilesystem::folder_exists(file));
    EXPECT_TRUE(SysFilesystem::folder_exists(folder));
    EXPECT_FALSE(SysFilesystem::file_exists(folder));
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("missing")));
    EXPECT_FALSE(SysFilesystem::file_exists(""));
    // As with the extension checks, a list passes if each file exists, and an empty list fails.
    EXPECT_TRUE(SysFilesystem::files_exist(CoreVector<CoreString>{file}));
    EXPECT_FALSE(SysFilesystem::files_exist(CoreVector<CoreString>{file, temp_path_string("missing")}));
    EXPECT_FALSE(SysFilesystem::files_exist(CoreVector<CoreString>()));

    EXPECT_EQ(SysFilesystem::get_file_size(file), 5u);
    EXPECT_EQ(SysFilesystem::get_file_size(temp_path_string("missing")), 0u);

    // The 42 is a marker: a failed query must return false and leave the caller's variable alone.
    long long before = 0, after = 0, untouched = 42;
    ASSERT_TRUE(SysFilesystem::get_file_modification_time(file, before));
    // Moves the modification time back to a fixed second in 2001, so that it surely differs from
    // the time of the write above. The same value is expected in the file information further
    // down.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.get_data(), times, 0), 0);
    ASSERT_TRUE(SysFilesystem::get_file_modification_time(file, after));
    EXPECT_NE(before, after);
    EXPECT_FALSE(SysFilesystem::get_file_modification_time(temp_path_string("missing"), untouched));
    EXPECT_EQ(untouched, 42);
    long long created = 0, accessed = 0;
    EXPECT_TRUE(SysFilesystem::get_file_creation_time(file, created));
    EXPECT_TRUE(SysFilesystem::get_file_access_time(folder, accessed));

    SysFilesystem::FileInformations info;
    ASSERT_TRUE(SysFilesystem::get_file_information(file, &info));
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(str(info.name), "a.txt");
    EXPECT_EQ(info.modification_time, 1000000000);
    // Details are given for files alone; a folder, a null output and a blank path are each refused
    // with false.
    EXPECT_FALSE(SysFilesystem::get_file_information(folder, &info));
    EXPECT_FALSE(SysFilesystem::get_file_information(file, nullptr));
    EXPECT_FALSE(SysFilesystem::get_file_information("  ", &info));

    EXPECT_FALSE(SysFilesystem::get_file_owner(file).is_empty());
    // A missing file yields "-" as its owner, not an empty string, so testing for empty does not
    // detect it.
    EXPECT_EQ(str(SysFilesystem::get_file_owner(temp_path_string("missing"))), "-");
}

TEST_F(SysFilesystemDisk, EntriesAndLinksAreSeenWithoutFollowingTheLastLink)
{
    write_file(temp_path("plain"), "x");
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("folder"), false));
    // The fifo shows that file_exists takes in entries that are neither regular files nor folders.
    ASSERT_EQ(mkfifo(temp_path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(temp_path("plain").c_str(), temp_path("to_plain").c_str()), 0);
    ASSERT_EQ(symlink(temp_path("folder").c_str(), temp_path("to_folder").c_str()), 0);
    ASSERT_EQ(symlink(temp_path("gone").c_str(), temp_path("dangling").c_str()), 0);
    // The target is relative, so the system resolves it from the folder that holds the link. This
    // makes a chain of two links: to_link, to_plain, plain.
    ASSERT_EQ(symlink("to_plain", temp_path("to_link").c_str()), 0);
    // entry_exists and is_symbolic_link look at the entry itself, file_exists at what it leads to.
    // The dangling link sets them apart: it exists and is a link, yet there is no file behind it.
    // With a final "/" the system follows the link first, so "to_folder/" is a folder and no link,
    // and "dangling/" does not exist.
    const struct {
        const char* name;
        bool exists;
        bool link;
        bool file;  // file_exists, which follows links, beside them
    } cases[] = {
        {"plain", true, false, true},     {"folder", true, false, false},  {"fifo", true, false, true},
        {"to_plain", true, true, true},   {"to_folder", true, true, false}, {"dangling", true, true, false},
        {"to_link", true, true, true},    {"missing", false, false, false},
        {"to_folder/", true, false, false},  // a final "/" goes through the link to the folder
        {"dangling/", false, false, false},
    };
    for (const auto& c : cases) {
        const CoreString path = temp_path_string(c.name);
        EXPECT_EQ(SysFilesystem::entry_exists(path), c.exists) << c.name;
        EXPECT_EQ(SysFilesystem::is_symbolic_link(path), c.link) << c.name;
        EXPECT_EQ(SysFilesystem::file_exists(path), c.file) << c.name;
    }
    EXPECT_FALSE(SysFilesystem::entry_exists(""));
    EXPECT_FALSE(SysFilesystem::is_symbolic_link(""));
}

TEST_F(SysFilesystemDisk, FullPathResolvesExistingFilesOnly)
{
    write_file(temp_path("f"), "x");
    const std::string real = str(SysFilesystem::get_full_file_path(temp_path_string("f")));
    // The temporary folder may itself be reached through a link, so the resolved path need not
    // begin with temp_path; the test relies on its first and last characters.
    EXPECT_EQ(real.substr(real.size() - 2), "/f");
    EXPECT_EQ(real[0], '/');
    EXPECT_EQ(str(SysFilesystem::get_full_file_path("")), "");
    // Failure has two forms: a missing file gives the path back unchanged, while a folder or an
    // empty path gives an empty string.
    EXPECT_EQ(str(SysFilesystem::get_full_file_path(temp_path_string("missing"))), temp_path("missing"));
    EXPECT_EQ(str(SysFilesystem::get_full_file_path(temp_folder_string())), "");  // a folder, not a file
}

TEST_F(SysFilesystemDisk, ListingsSeparateFilesFromFoldersAndHideDotEntries)
{
    // The three files have 3, 7 and 2 bytes, so each size, and the sum of 12, can be told apart.
    write_file(temp_path("a.txt"), "123");
    write_file(temp_path("b.bin"), "1234567");
    write_file(temp_path(".hidden"), "12");
    ASSERT_EQ(mkdir(temp_path("sub").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(temp_path(".cache").c_str(), 0777), 0);
    const CoreString folder = temp_folder_string();

    EXPECT_EQ(sorted(SysFilesystem::get_files(folder, false, nullptr)), (std::vector<std::string>{"a.txt", "b.bin"}));
    EXPECT_EQ(sorted(SysFilesystem::get_files(folder, true, nullptr)),
              (std::vector<std::string>{".hidden", "a.txt", "b.bin"}));
    EXPECT_EQ(sorted(SysFilesystem::get_folders(folder, false, nullptr)), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(sorted(SysFilesystem::get_folders(folder, true, nullptr)), (std::vector<std::string>{".cache", "sub"}));

    CoreVector<SysFilesystem::FileInformations> details;
    // This entry must be gone after the call: if it stayed, there would be three details for two
    // names.
    details.add(SysFilesystem::FileInformations());  // cleared first
    const CoreVector<CoreString> names = SysFilesystem::get_files(folder, false, &details);
    ASSERT_EQ(details.get_count(), names.get_count());
    for (unsigned int i = 0; i < names.get_count(); ++i) {
        // Details are matched by index without sorting, because both lists must come back in the
        // same order.
        EXPECT_EQ(str(details[i].name), str(names[i]));
        EXPECT_EQ(details[i].size, names[i] == "a.txt" ? 3u : 7u);
    }
    // 3 + 7 + 2 = 12: the hidden file counts towards the size although a plain listing leaves it
    // out.
    EXPECT_EQ(SysFilesystem::get_folder_size(folder), 12u);
    EXPECT_EQ(SysFilesystem::get_folder_size(temp_path_string("missing")), 0u);
    EXPECT_TRUE(SysFilesystem::get_files(temp_path_string("missing"), true, nullptr).is_empty());
    EXPECT_TRUE(SysFilesystem::get_files(" ", true, nullptr).is_empty());
}

TEST_F(SysFilesystemDisk, CreateFolderRecursivelyAndLogFailures)
{
    CoreLogCapture log(3);
    const CoreString nested = temp_path_string("a/b/c");
    EXPECT_TRUE(SysFilesystem::create_folder(nested, true));
    EXPECT_TRUE(SysFilesystem::folder_exists(temp_path_string("a")));
    EXPECT_TRUE(SysFilesystem::folder_exists(temp_path_string("a/b")));
    EXPECT_TRUE(SysFilesystem::folder_exists(nested));
    // The recursive form takes a folder that is already there as success and logs nothing. The
    // plain form below fails on the same path and logs one entry.
    EXPECT_TRUE(SysFilesystem::create_folder(nested, true));
    EXPECT_EQ(log.get_count(), 0u);

    EXPECT_FALSE(SysFilesystem::create_folder(nested, false));
    // This has to be an ASSERT, since the next lines read entry 0.
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_entries()[0].level, 1);
    // The end of the message is the system's own text for EEXIST, so the expected string depends
    // on the C library and on its language setting.
    EXPECT_EQ(str(log.get_entries()[0].text),
              "Unable to create the folder '" + temp_path("a/b/c") + "'. Error Code: File exists\n");

    // A file in the way of a level stops the recursive form.
    write_file(temp_path("blocker"), "");
    EXPECT_FALSE(SysFilesystem::create_folder(temp_path_string("blocker/x"), true));
}

TEST_F(SysFilesystemDisk, UniqueFolderGetsPrefixAndIdentifier)
{
    CoreString result("unchanged");
    std::string no_slash = temp_folder();
    // This relies on temp_folder() ending in a separator; without one, the last letter of the name
    // would be cut off. The size check below counts that separator again, which proves that the
    // call has added it.
    no_slash.pop_back();  // no trailing separator: one is added
    ASSERT_TRUE(SysFilesystem::create_unique_folder(result, no_slash.c_str(), "job_", false));
    const std::string made = str(result);
    // 4 characters for "job_" and 36 for the identifier: 32 lower case hexadecimal digits and 4
    // hyphens, which split it into groups of 8, 4, 4, 4 and 12.
    ASSERT_EQ(made.size(), temp_folder().size() + 4 + 36);
    EXPECT_EQ(made.substr(0, temp_folder().size() + 4), temp_folder() + "job_");
    const std::string id = made.substr(temp_folder().size() + 4);
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(id[i], '-');
        else EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[i])) && !std::isupper(id[i])) << id;
    }
    EXPECT_TRUE(SysFilesystem::folder_exists(result));

    CoreString other;
    ASSERT_TRUE(SysFilesystem::create_unique_folder(other, temp_folder().c_str(), "job_", false));
    // The same parent and prefix must still give a new name on a second call.
    EXPECT_NE(str(other), made);

    CoreString untouched("same");
    // An empty parent is refused, and the caller's string keeps its value.
    EXPECT_FALSE(SysFilesystem::create_unique_folder(untouched, "", "job_", false));
    EXPECT_EQ(str(untouched), "same");
}

TEST_F(SysFilesystemDisk, RemoveFolderKeepsLinkTargets)
{
    // outside/keep.txt is reached from the tree through two links.
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("outside"), false));
    write_file(temp_path("outside/keep.txt"), "precious");
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("tree/sub/deeper"), true));
    write_file(temp_path("tree/top.txt"), "1");
    write_file(temp_path("tree/sub/inner.txt"), "2");
    write_file(temp_path("tree/sub/deeper/.hidden"), "3");
    // The links sit at two depths and lead to a folder and to a file. Removal has to unlink them
    // as entries; going through folder_link would delete keep.txt outside the tree.
    ASSERT_EQ(symlink(temp_path("outside").c_str(), temp_path("tree/sub/folder_link").c_str()), 0);
    ASSERT_EQ(symlink(temp_path("outside/keep.txt").c_str(), temp_path("tree/file_link").c_str()), 0);

    EXPECT_TRUE(SysFilesystem::remove_folder(temp_path_string("tree"), true));
    EXPECT_FALSE(SysFilesystem::folder_exists(temp_path_string("tree")));
    EXPECT_TRUE(SysFilesystem::file_exists(temp_path_string("outside/keep.txt")));
    // "precious" is 8 bytes long, so the size shows that the target was not emptied through the
    // file link either.
    EXPECT_EQ(SysFilesystem::get_file_size(temp_path_string("outside/keep.txt")), 8u);

    // A link to a folder is not emptied when handed over as the tree itself.
    ASSERT_EQ(symlink(temp_path("outside").c_str(), temp_path("top_link").c_str()), 0);
    EXPECT_FALSE(SysFilesystem::remove_folder(temp_path_string("top_link"), true));
    // With a final "/" the system looks through the link and reports a folder, so the separator
    // has to be dealt with before the test for a link.
    EXPECT_FALSE(SysFilesystem::remove_folder(temp_path_string("top_link/"), true));
    EXPECT_TRUE(SysFilesystem::file_exists(temp_path_string("outside/keep.txt")));

    EXPECT_FALSE(SysFilesystem::remove_folder(temp_path_string("missing"), true));
}

TEST_F(SysFilesystemDisk, RemoveFolderResolvesDotsBeforeRefusingLinks)
{
    // outside holds a file and a sub-folder; link points at it.
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("outside/sub"), true));
    write_file(temp_path("outside/keep.txt"), "precious");
    write_file(temp_path("outside/sub/keep.txt"), "precious");
    ASSERT_EQ(symlink(temp_path("outside").c_str(), temp_path("link").c_str()), 0);
    // Each spelling ends at outside by way of link, but its last part is a dot segment and not the
    // link's own name. A link test on the path as written would see a real folder and let it be
    // emptied.
    for (const char* path : {"link/.", "link/./", "link/sub/..", "link//.", "./link/sub/../."}) {
        const CoreString full = temp_path_string(path);
        EXPECT_FALSE(SysFilesystem::remove_folder(full, true)) << path;
        // The plain form has to refuse as well, because it deletes the files directly inside a
        // folder even when it goes no deeper.
        EXPECT_FALSE(SysFilesystem::remove_folder(full, false)) << path;
        EXPECT_TRUE(SysFilesystem::file_exists(temp_path_string("outside/keep.txt"))) << path;
        EXPECT_TRUE(SysFilesystem::file_exists(temp_path_string("outside/sub/keep.txt"))) << path;
    }

    // Dots between real folders name the folder they resolve to.
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("tree/a/b"), true));
    write_file(temp_path("tree/a/b/x"), "1");
    // The path resolves to tree/a/b, which is removed with its file. That leaves tree/a standing,
    // and "tree/a/.." then names tree itself.
    EXPECT_TRUE(SysFilesystem::remove_folder(temp_path_string("tree/./a/b/../b/"), true));
    EXPECT_FALSE(SysFilesystem::folder_exists(temp_path_string("tree/a/b")));
    EXPECT_TRUE(SysFilesystem::remove_folder(temp_path_string("tree/a/.."), true));
    EXPECT_FALSE(SysFilesystem::folder_exists(temp_path_string("tree")));
}

TEST_F(SysFilesystemDisk, RemoveFolderRefusesTheCurrentFolderAndItsParents)
{
    // These cannot be removed themselves; they used to be emptied.
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("work/inner"), true));
    write_file(temp_path("work/file"), "1");
    write_file(temp_path("top"), "1");
    char previous[4096];
    // The current folder belongs to the whole process, so it is saved here and restored before the
    // results are checked.
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(temp_path("work").c_str()), 0);
    // Seen from work, the first three paths name work itself and the last two its parent, the
    // temporary folder. The loop uses EXPECT, as an ASSERT would leave the test before the chdir
    // that goes back.
    for (const char* path : {".", "./", "inner/..", "..", "inner/../.."})
        EXPECT_FALSE(SysFilesystem::remove_folder(path, true)) << path;
    ASSERT_EQ(chdir(previous), 0);
    // Files are checked at both levels, work/file and top, because a refusal that came after the
    // emptying would also return false.
    EXPECT_TRUE(SysFilesystem::file_exists(temp_path_string("work/file")));
    EXPECT_TRUE(SysFilesystem::folder_exists(temp_path_string("work/inner")));
    EXPECT_TRUE(SysFilesystem::file_exists(temp_path_string("top")));
}

TEST_F(SysFilesystemDisk, RemoveFolderNotRecursiveDeletesOnlyFiles)
{
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("f/sub"), true));
    write_file(temp_path("f/one"), "1");
    write_file(temp_path("f/.two"), "2");
    write_file(temp_path("f/sub/three"), "3");
    // The plain form deletes one and .two but does not enter sub. The folder is then not empty and
    // cannot be removed, hence the false result even though files are gone. A caller must not read
    // false as "nothing changed".
    EXPECT_FALSE(SysFilesystem::remove_folder(temp_path_string("f"), false));
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("f/one")));
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("f/.two")));
    EXPECT_TRUE(SysFilesystem::file_exists(temp_path_string("f/sub/three")));
    EXPECT_TRUE(SysFilesystem::remove_folder(temp_path_string("f"), true));
}

TEST_F(SysFilesystemDisk, RenameRemoveAndWritableTests)
{
    write_file(temp_path("a"), "x");
    EXPECT_TRUE(SysFilesystem::rename_file(temp_path_string("a"), temp_path_string("b")));
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("a")));
    // Renamed back so that "a" is there for the writable and removal checks below.
    EXPECT_TRUE(SysFilesystem::rename_file(temp_path_string("b"), temp_path_string("a")));
    EXPECT_FALSE(SysFilesystem::rename_file(temp_path_string("missing"), temp_path_string("c")));
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("d1"), false));
    EXPECT_TRUE(SysFilesystem::rename_folder(temp_path_string("d1"), temp_path_string("d2")));
    EXPECT_TRUE(SysFilesystem::folder_exists(temp_path_string("d2")));

    EXPECT_TRUE(SysFilesystem::is_file_writable(temp_path_string("a")));
    // A file that does not exist counts as writable if its folder would take it: not_yet passes,
    // no_folder/x does not. The answer must come without a trace on disk.
    EXPECT_TRUE(SysFilesystem::is_file_writable(temp_path_string("not_yet")));
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("not_yet")));  // asking created nothing
    EXPECT_FALSE(SysFilesystem::is_file_writable(temp_path_string("d2")));
    EXPECT_FALSE(SysFilesystem::is_file_writable(temp_path_string("no_folder/x")));
    EXPECT_TRUE(SysFilesystem::is_folder_writable(temp_path_string("d2")));
    // Each test is strict about the kind of entry: a file is no writable folder, just as the
    // folder d2 above is no writable file.
    EXPECT_FALSE(SysFilesystem::is_folder_writable(temp_path_string("a")));
    EXPECT_FALSE(SysFilesystem::is_folder_writable(temp_path_string("missing")));

    EXPECT_TRUE(SysFilesystem::remove_file(temp_path_string("a")));
    // A second removal of the same path reports false, so the result tells whether this call
    // removed the file.
    EXPECT_FALSE(SysFilesystem::remove_file(temp_path_string("a")));
}

TEST(SysFilesystemVolumes, RootComesFirst)
{
    const CoreVector<CoreString> volumes = SysFilesystem::get_volumes();
    ASSERT_FALSE(volumes.is_empty());
    EXPECT_EQ(str(volumes[0]), "/");
    CoreString name("kept");
    // For an unknown root the call returns false and the name given in stays as it was.
    EXPECT_FALSE(SysFilesystem::get_volume_name("/nonexistent_root_for_test", name));
    EXPECT_EQ(str(name), "kept");
}

// The current folder as the system has it, and empty once it is removed.
TEST_F(SysFilesystemDisk, CurrentFolder)
{
    // Kept for the last line, which takes the process back; later tests would otherwise start in a
    // folder that is gone.
    const CoreString start = SysFilesystem::get_current_folder();
    ASSERT_FALSE(start.is_empty());
    const std::string inside = temp_path("here");
    ASSERT_EQ(mkdir(inside.c_str(), 0700), 0);
    ASSERT_EQ(chdir(inside.c_str()), 0);
    // The system reports the current folder with links resolved, so the expected path is resolved
    // too. With a null buffer realpath allocates the result, which the test has to free.
    char* resolved = realpath(inside.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(str(SysFilesystem::get_current_folder()), resolved);
    std::free(resolved);
    // The folder is removed while it is still the current one. The process stays in it, but there
    // is no path left to report.
    ASSERT_EQ(rmdir(inside.c_str()), 0);
    EXPECT_TRUE(SysFilesystem::get_current_folder().is_empty());
    ASSERT_EQ(chdir(start.get_data()), 0);
}

// A file's stamp is its modification time as kept, to the nanosecond; a
// folder or a missing path has none and leaves the stamp as it was.
TEST_F(SysFilesystemDisk, AFileStampIsItsModificationTimeToTheNanosecond)
{
    write_file(temp_path("stamped.txt"), "x");
    const CoreString file = temp_path_string("stamped.txt");
    // The third time is one nanosecond before the first, and the second one after it. Rounding to
    // seconds would merge all three, and so would a double, which cannot hold the 19 digits of
    // such a time in nanoseconds.
    const struct { time_t seconds; long nanoseconds; } cases[] = {{1000000000, 0}, {1000000000, 1}, {999999999, 999999999}};
    for (const auto& c : cases) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {c.seconds, c.nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.get_data(), times, 0), 0);
        SysFileStamp stamp;
        ASSERT_TRUE(SysFileStamp::get_modification(file, stamp));
        EXPECT_EQ(stamp.seconds, c.seconds);
        EXPECT_EQ(stamp.nanoseconds, c.nanoseconds);
    }
    for (const CoreString& none : {temp_folder_string(), temp_path_string("missing"), CoreString()}) {
        SysFileStamp stamp;
        stamp.seconds = 7;
        EXPECT_FALSE(SysFileStamp::get_modification(none, stamp));
        EXPECT_EQ(stamp.seconds, 7);
        // Only seconds was set by the test, so -1 is the default of a new stamp, a value that a
        // real time's nanoseconds cannot have.
        EXPECT_EQ(stamp.nanoseconds, -1);
    }
}
