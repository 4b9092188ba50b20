/*
 * Runs the plain file class, its block-buffered variant and the file tools against real files in a
 * temporary folder. Most tests prepare a file with the helpers, act on it through the class under
 * test and read it back with the helpers, so they check the bytes on disk and not just what the
 * object reports. A writer must be closed, by close or by the end of an inner scope, before its
 * bytes are compared. Tests of the tools also capture the log, because some failures must be
 * reported and others must stay silent. The last tests only build names and compare text.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"

namespace {

}  // namespace

// Tests that touch the disk use this fixture; the plain TEST cases at the end need no folder.
class SysFileTest : public CoreTempFolderTest {};

// An object without an open file answers each call with zero, false or an empty text instead of
// failing hard.
TEST_F(SysFileTest, ClosedStateAndNames)
{
    SysFile file;
    EXPECT_FALSE(file.is_opened());
    EXPECT_EQ(file.get_position(), 0);
    EXPECT_EQ(file.get_size(), 0);
    EXPECT_TRUE(file.get_filename().is_empty());
    EXPECT_EQ(file.get_type(), SysFile::FILE_TYPE_BINARY);
    EXPECT_EQ(file.get_mode(), SysFile::FILE_MODE_READ);
    // With nothing open the end counts as reached, so a loop that reads until is_eof stops at
    // once.
    EXPECT_TRUE(file.is_eof());
    EXPECT_FALSE(file.flush());
    EXPECT_FALSE(file.skip(1));
    char bytes[4];
    EXPECT_EQ(file.read(bytes, 1, 4), 0);
    // Starts non-empty to show that a failed read clears the text rather than leaving old content
    // in it.
    CoreString text("x");
    EXPECT_EQ(file.read(text, 4), 0);
    EXPECT_TRUE(text.is_empty());
    EXPECT_EQ(file.write(CoreString("abc")), 0);

    EXPECT_EQ(str(SysFile::get_mode_name(SysFile::FILE_MODE_READWRITE)), "FILE_MODE_READWRITE");
    // Values outside the enumeration, here 7 and below -1, fall back to the name of the count
    // entry.
    EXPECT_EQ(str(SysFile::get_mode_name(static_cast<SysFile::Mode>(7))), "FILE_MODE_COUNT");
    EXPECT_EQ(str(SysFile::get_type_name(SysFile::FILE_TYPE_ASCII)), "FILE_TYPE_ASCII");
    EXPECT_EQ(str(SysFile::get_type_name(static_cast<SysFile::Type>(-1))), "FILE_TYPE_COUNT");

    // A failed open leaves the closed state.
    EXPECT_FALSE(file.open(temp_path_string("missing"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY));
    EXPECT_TRUE(file.get_filename().is_empty());
    // A folder is refused at the open itself, although Linux lets one be opened for reading.
    EXPECT_FALSE(file.open(temp_folder_string(), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY));
}

TEST_F(SysFileTest, WritesReadsAndPositions)
{
    const CoreString path = temp_path_string("data.txt");
    {
        SysFile file(path, SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_ASCII);
        ASSERT_TRUE(file.is_opened());
        EXPECT_EQ(str(file.get_filename()), str(path));
        EXPECT_EQ(file.write(CoreString("head ")), 5);
        EXPECT_EQ(file.get_position(), 5);
        // The result counts the 4 characters of the text, but the position moves by 5 because the
        // newline is written as well.
        EXPECT_EQ(file.write_line(CoreString("line")), 4);
        EXPECT_EQ(file.write_fmt("%d-%s", 42, "x"), 4);
        char raw[] = {'A', 'B', 'C', 'D'};
        // Two elements of two bytes: the result counts elements, so it is 2 while the position
        // moves by 4.
        EXPECT_EQ(file.write(raw, 2, 2), 2);
        EXPECT_EQ(file.write("zz", 2), 2);
        // In order: "head ", "line" with its newline, "42-x", "ABCD" and "zz", 20 bytes in all,
        // which is the size checked after reopening.
        EXPECT_EQ(file.get_position(), 5 + 5 + 4 + 4 + 2);
        EXPECT_TRUE(file.flush());
    }
    EXPECT_EQ(read_file(str(path)), "head line\n42-xABCDzz");

    SysFile file(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY);
    ASSERT_TRUE(file.is_opened());
    EXPECT_EQ(file.get_size(), 20);
    EXPECT_EQ(file.write(CoreString("no")), 0);  // opened for reading
    EXPECT_EQ(file.write("no", 2), 0);
    char pairs[10];
    EXPECT_EQ(file.read(pairs, 2, 2), 2);  // whole elements
    EXPECT_EQ(std::string(pairs, 4), "head");
    EXPECT_EQ(file.get_position(), 4);
    EXPECT_TRUE(file.skip(1));
    EXPECT_EQ(file.get_position(), 5);
    CoreString text;
    // Position 5 is just past the blank, so five characters are the word and its newline; the text
    // read does not stop at line ends.
    EXPECT_EQ(file.read(text, 5), 5);
    EXPECT_EQ(str(text), "line\n");
    file.set_position(18);
    EXPECT_EQ(file.get_position(), 18);
    EXPECT_FALSE(file.is_eof());
    EXPECT_EQ(file.read(pairs, 4, 1), 0);  // only two bytes left: no whole element
    // At position 18 of 20 the end was not yet reported; it is the attempt to read beyond the last
    // byte that sets it.
    EXPECT_TRUE(file.is_eof());

    // Skipping before the start fails and leaves the position at the start.
    file.set_position(3);
    EXPECT_FALSE(file.skip(-10));
    EXPECT_EQ(file.get_position(), 0);
}

// On a binary file write_line writes neither the text nor a newline and returns 0.
TEST_F(SysFileTest, WriteLineNeedsATextFile)
{
    const CoreString path = temp_path_string("bin");
    SysFile file(path, SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY);
    ASSERT_TRUE(file.is_opened());
    EXPECT_EQ(file.write_line(CoreString("abc")), 0);
    // Closed by hand because the file is read back while the object is still in scope.
    file.close();
    EXPECT_EQ(read_file(str(path)), "");
    EXPECT_FALSE(file.is_opened());
}

TEST_F(SysFileTest, ReadTextStopsAtZeroByteButCountsAll)
{
    // The explicit length keeps the zero byte and the two bytes after it; built from the bare
    // literal, the string would end after "ab".
    write_file(temp_path("z"), std::string("ab\0cd", 5));
    SysFile file(temp_path_string("z"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY);
    CoreString text;
    // All five bytes are consumed and counted although the text ends at the zero byte. The count
    // therefore can't be used as the length of the text, and the next read finds the end.
    EXPECT_EQ(file.read(text, 100), 5);
    EXPECT_EQ(str(text), "ab");
    EXPECT_EQ(file.read(text, 100), 0);
    EXPECT_TRUE(text.is_empty());

    // Large requests read through a heap block.
    const std::string big(10000, 'q');
    write_file(temp_path("big"), big);
    SysFile large(temp_path_string("big"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY);
    // Asks for twice what the file holds; the result is the number of bytes really read.
    EXPECT_EQ(large.read(text, 20000), 10000);
    EXPECT_EQ(str(text), big);
}

TEST_F(SysFileTest, AppendAndReadWriteModes)
{
    write_file(temp_path("f"), "one");
    {
        SysFile file(temp_path_string("f"), SysFile::FILE_MODE_APPEND, SysFile::FILE_TYPE_ASCII);
        // The size covers the existing bytes before anything is written, so append mode has not
        // emptied the file.
        EXPECT_EQ(file.get_size(), 3);
        EXPECT_EQ(file.write(CoreString("two")), 3);
    }
    EXPECT_EQ(read_file(temp_path("f")), "onetwo");
    {
        SysFile file(temp_path_string("f"), SysFile::FILE_MODE_READWRITE, SysFile::FILE_TYPE_BINARY);
        // Moves to the first byte of "two", so the write replaces bytes 3 to 5 in place and leaves
        // "one" alone.
        file.set_position(3);
        EXPECT_EQ(file.write("TWO", 3), 3);
    }
    EXPECT_EQ(read_file(temp_path("f")), "oneTWO");
    // Writing mode empties the file.
    SysFile emptied(temp_path_string("f"), SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY);
    EXPECT_EQ(emptied.get_size(), 0);
    EXPECT_TRUE(emptied.is_eof());
}

// A cut has to deal with bytes that were written but may not have reached the file yet, and it has
// to move the position along with the end.
TEST_F(SysFileTest, TruncateCutsUnflushedWritesAndMovesThere)
{
    write_file(temp_path("t"), "0123456789");
    {
        SysFile file(temp_path_string("t"), SysFile::FILE_MODE_READWRITE, SysFile::FILE_TYPE_BINARY);
        // Position 10 is the end of the ten digits, so the next write would grow the file to 13
        // bytes.
        file.set_position(10);
        EXPECT_EQ(file.write("abc", 3), 3);  // still in the stream's buffer
        EXPECT_TRUE(file.truncate(4));
        EXPECT_EQ(file.get_position(), 4);
        EXPECT_EQ(file.get_size(), 4);
        // Must land at byte 4, right behind "0123". With the old position 13 kept, the file would
        // get a gap of zero bytes, and a late flush of "abc" would bring back bytes that were cut.
        EXPECT_EQ(file.write("X", 1), 1);
    }
    EXPECT_EQ(read_file(temp_path("t")), "0123X");
    // A cut is refused on a closed file, on one opened for reading and for a negative length. The
    // final comparison shows that none of the three refusals changed the file.
    SysFile closed;
    EXPECT_FALSE(closed.truncate(0));
    SysFile reading(temp_path_string("t"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY);
    EXPECT_FALSE(reading.truncate(1));
    EXPECT_FALSE(SysFile(temp_path_string("t"), SysFile::FILE_MODE_READWRITE, SysFile::FILE_TYPE_BINARY).truncate(-1));
    EXPECT_EQ(read_file(temp_path("t")), "0123X");
}

TEST_F(SysFileTest, BufferReadsShortEmptyAndLargeRequests)
{
    write_file(temp_path("six"), "abcdef");
    SysFileBuffer small(temp_path_string("six"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY, 4);
    ASSERT_TRUE(small.is_opened());
    char out[16] = {};
    // The request exceeds both the block of 4 bytes and the 6 bytes in the file, so it ends short
    // with what is there.
    EXPECT_EQ(small.read(out, 1, 10), 6);  // bytes, stopping at the end
    EXPECT_EQ(std::string(out, 6), "abcdef");
    EXPECT_TRUE(small.is_eof());
    EXPECT_EQ(small.read(out, 1, 1), 0);
    EXPECT_EQ(small.get_capacity(), 4);  // the large request went straight to the caller

    write_file(temp_path("empty"), "");
    SysFileBuffer empty(temp_path_string("empty"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY, 8);
    // An empty file is at its end before the first read, so a caller may test is_eof first.
    EXPECT_TRUE(empty.is_eof());
    EXPECT_EQ(empty.read(out, 1, 4), 0);

    SysFileBuffer closed;
    EXPECT_EQ(closed.get_capacity(), SysFileBuffer::DEFAULT_FILE_BUFFER_SIZE);
    EXPECT_EQ(closed.read(out, 1, 4), 0);
    EXPECT_FALSE(closed.skip(1));

    // Element counts multiply into bytes; inherited text reads go through the block.
    SysFileBuffer counted(temp_path_string("six"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY, 2);
    // The result is in bytes here: two elements of two bytes give 4, where the same call on a
    // plain SysFile gives 2.
    EXPECT_EQ(counted.read(out, 2, 2), 4);
    CoreString text;
    // Continues at byte 4, so the two kinds of read share one position and only "ef" is left of
    // the six bytes.
    EXPECT_EQ(counted.read(text, 10), 2);
    EXPECT_EQ(str(text), "ef");

    // A byte count beyond any buffer is refused, not wrapped.
    EXPECT_EQ(counted.read(out, 1ll << 40, 1ll << 40), 0);

    // A capacity of zero still has to deliver the bytes asked for.
    SysFileBuffer none(temp_path_string("six"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY, 0);
    EXPECT_EQ(none.read(out, 1, 3), 3);
    EXPECT_EQ(std::string(out, 3), "abc");

    // Buffered bytes first, then a large request from the stream.
    SysFileBuffer mixed(temp_path_string("six"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY, 3);
    // Asks for one byte through a block of 3. The next request for five then has to join the rest
    // of the block, "bc", with "def" from the stream, without losing or repeating a byte at the
    // seam.
    EXPECT_EQ(mixed.read(out, 1, 1), 1);
    EXPECT_EQ(mixed.read(out + 1, 1, 5), 5);
    EXPECT_EQ(std::string(out, 6), "abcdef");
    EXPECT_TRUE(mixed.is_eof());
}

// A skip is relative to the byte the caller would read next, not to where the underlying stream
// stands after filling a block. Confusing the two would show here as a wrong digit.
TEST_F(SysFileTest, BufferSkipAndSetPositionLandOnTheRightByte)
{
    std::string bytes;
    // Byte i holds the last digit of i, so a read that lands a few bytes off gives a different
    // character.
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('0' + i % 10);
    write_file(temp_path("digits"), bytes);
    SysFileBuffer file(temp_path_string("digits"), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY, 16);
    char c = 0;
    // (skip before the read, expected byte index of the read)
    const struct {
        long long skip;
        int index;
    } steps[] = {
        {0, 0},    // first block 0..15
        {4, 5},    // inside the block
        {-3, 3},   // backwards inside the block
        {20, 24},  // past the block: from the stream
        {-10, 15}, // backwards before the block start
        {0, 16},
    };
    // Each read moves one byte on, so a skip counts from the last index plus 1: after index 0, a
    // skip of 4 gives 5; after 5, a skip of -3 gives 3; after 24, a skip of -10 gives 15. The
    // steps build on each other and can't be reordered without new indexes.
    for (const auto& step : steps) {
        EXPECT_TRUE(file.skip(step.skip)) << step.skip;
        ASSERT_EQ(file.read(&c, 1, 1), 1);
        EXPECT_EQ(c, bytes[step.index]) << "after skip " << step.skip;
    }
    // In the last, partial block.
    file.set_position(90);
    ASSERT_EQ(file.read(&c, 1, 1), 1);
    EXPECT_EQ(c, bytes[90]);
    // The read of byte 90 left the position at 91, and 91 + 5 is 96.
    EXPECT_TRUE(file.skip(5));
    ASSERT_EQ(file.read(&c, 1, 1), 1);
    EXPECT_EQ(c, bytes[96]);
    char rest[8];
    // The position is 97 of 100, so three of the eight bytes asked for are left.
    EXPECT_EQ(file.read(rest, 1, 8), 3);
    EXPECT_TRUE(file.is_eof());
}

TEST_F(SysFileTest, CopyAndMoveFiles)
{
    CoreLogCapture log(3);
    write_file(temp_path("src"), "source bytes");
    write_file(temp_path("dst"), "old");
    // Differs from the common default of 0644, so the check of the new file further down shows
    // that the copy takes over the permission bits of the source.
    chmod(temp_path("src").c_str(), 0640);

    // Without the overwrite flag an existing destination is left as it is, and the refusal is not
    // logged.
    EXPECT_FALSE(SysFileTools::copy_file(temp_path_string("src"), temp_path_string("dst"), false));
    EXPECT_EQ(read_file(temp_path("dst")), "old");
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_TRUE(SysFileTools::copy_file(temp_path_string("src"), temp_path_string("dst"), true));
    EXPECT_EQ(read_file(temp_path("dst")), "source bytes");
    EXPECT_TRUE(SysFileTools::copy_file(temp_path_string("src"), temp_path_string("new"), false));
    EXPECT_EQ(read_file(temp_path("new")), "source bytes");
    struct stat st;
    ASSERT_EQ(stat(temp_path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A destination whose folder part is "." or ".." is refused without trying.
    EXPECT_FALSE(SysFileTools::copy_file(temp_path_string("src"), "./name", true));
    EXPECT_FALSE(SysFileTools::copy_file(temp_path_string("src"), "../name", true));
    EXPECT_EQ(log.get_count(), 0u);

    // A missing source is logged once, with the destination's path and the system's error text,
    // and must not leave an empty destination behind.
    EXPECT_FALSE(SysFileTools::copy_file(temp_path_string("missing"), temp_path_string("x"), true));
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(str(log.get_texts(1)[0]),
              "Unable to create the destination file '" + temp_path("x") + "', error: No such file or directory\n");
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("x")));

    // The longest name allowed still copies.
    const std::string long_name(255, 'n');
    // A file name on the usual Linux file systems holds at most 255 bytes, so a name made from
    // this one by adding a prefix or suffix would be too long unless it is shortened.
    EXPECT_TRUE(SysFileTools::copy_file(temp_path_string("src"), temp_path_string(long_name.c_str()), false));
    EXPECT_EQ(read_file(temp_path(long_name.c_str())), "source bytes");
    // Removed so that the count at the end covers just "src", "dst" and "moved".
    ASSERT_TRUE(SysFilesystem::remove_file(temp_path_string(long_name.c_str())));

    EXPECT_TRUE(SysFileTools::move_file(temp_path_string("new"), temp_path_string("moved"), false));
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("new")));
    EXPECT_EQ(read_file(temp_path("moved")), "source bytes");

    // No leftovers of the copies beside their destinations.
    EXPECT_EQ(SysFilesystem::get_files(temp_folder_string(), true, nullptr).get_count(), 3u);
}

TEST_F(SysFileTest, MoveReportsASourceThatCannotBeRemoved)
{
    // A file of the process table reads like any file but no one may remove it.
    const CoreString source("/proc/self/cmdline");
    ASSERT_TRUE(SysFilesystem::file_exists(source));
    // A rename can't cross from the process table to another file system, so the bytes have to be
    // copied and the source removed afterwards. False means here that the source is still in
    // place, not that the destination is missing.
    EXPECT_FALSE(SysFileTools::move_file(source, temp_path_string("dst"), false));
    EXPECT_TRUE(SysFilesystem::file_exists(source));
    EXPECT_FALSE(read_file(temp_path("dst")).empty());  // the copy is kept: nothing lost
}

// Copying a file onto itself and then removing the source would destroy the only copy, so the move
// has to notice that both paths lead to one file.
TEST_F(SysFileTest, MoveOntoItselfKeepsTheFile)
{
    write_file(temp_path("only"), "only copy");
    // The same file spelled with a "./" part: comparing the two path texts would not reveal that
    // they are one.
    const CoreString other_spelling = (temp_folder() + "./only").c_str();
    EXPECT_TRUE(SysFileTools::move_file(temp_path_string("only"), temp_path_string("only"), true));
    EXPECT_TRUE(SysFileTools::move_file(temp_path_string("only"), other_spelling, true));
    EXPECT_EQ(read_file(temp_path("only")), "only copy");
    // Without the overwrite flag the destination counts as existing even when it is the source
    // itself.
    EXPECT_FALSE(SysFileTools::move_file(temp_path_string("only"), temp_path_string("only"), false));  // exists
    EXPECT_EQ(read_file(temp_path("only")), "only copy");

    // A link moved onto its target: the target takes the bytes, the link goes.
    ASSERT_EQ(symlink(temp_path("only").c_str(), temp_path("link").c_str()), 0);
    // A bare rename would put the link in the place of the file, leaving a link that points to
    // itself and no bytes.
    EXPECT_TRUE(SysFileTools::move_file(temp_path_string("link"), temp_path_string("only"), true));
    EXPECT_EQ(read_file(temp_path("only")), "only copy");
    struct stat st;
    // lstat looks at the link itself, while stat would follow it to the target.
    EXPECT_NE(lstat(temp_path("link").c_str(), &st), 0);
}

TEST_F(SysFileTest, TemporaryFilesAreNewAndRandomlyNamed)
{
    CoreLogCapture log(3);
    // The letters q to t occur twice; that does not matter here, since the loop below only asks
    // whether a character is in the set.
    const std::string alphabet = "123456789abcdefghijklmnopqrstuvwxyzqrst_-";
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        SysFile file;
        ASSERT_TRUE(SysFileTools::generate_tmp_file(file, temp_folder_string(), "tmp", SysFile::FILE_MODE_WRITE,
                                                    SysFile::FILE_TYPE_BINARY));
        // The folder path ends with a slash, so cutting it off leaves the bare name: 30 random
        // characters and ".tmp" make 34. The extension is passed without its dot.
        const std::string name = str(file.get_filename()).substr(temp_folder().size());
        ASSERT_EQ(name.size(), 34u) << name;
        EXPECT_EQ(name.substr(30), ".tmp");
        for (char c : name.substr(0, 30)) EXPECT_NE(alphabet.find(c), std::string::npos) << name;
        EXPECT_EQ(file.write("x", 1), 1);
        names.insert(name);
    }
    // A set drops duplicates, so 20 entries mean that no name came up twice.
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(log.get_count(), 0u);

    SysFile file;
    // In a folder that does not exist no name can be opened. The failed open is logged and the
    // summary comes last, hence the look at the last text; the file object stays closed.
    EXPECT_FALSE(SysFileTools::generate_tmp_file(file, temp_path_string("missing/"), "tmp", SysFile::FILE_MODE_WRITE,
                                                 SysFile::FILE_TYPE_BINARY));
    EXPECT_FALSE(file.is_opened());
    EXPECT_TRUE(log.contains("Unable to open file: " + temp_path_string("missing/"), 1));
    EXPECT_EQ(str(log.get_texts(1).back()),
              "Unable to generate a valid tmp filename in directory: " + temp_path("missing/") + "\n");
}

// Checks each kind of refused path in each mode, by the result, by errno and by what is left on
// disk afterwards.
TEST_F(SysFileTest, OpeningOnlyARegularFileRefusesEverythingElseUntouched)
{
    write_file(temp_path("plain"), "bytes");
    // A plain open of a pipe for reading or for writing alone waits until the other end is opened,
    // so without special care this case would hang instead of failing.
    ASSERT_EQ(mkfifo(temp_path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(temp_path("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(temp_path("plain").c_str(), temp_path("to_plain").c_str()), 0);
    struct Case {
        const char* name;
        int error;
    };
    // The link is refused with ELOOP although it points to a regular file, while a pipe or folder
    // gives EINVAL. The missing name must give ENOENT in the write and append modes too, so these
    // may not create a file.
    std::vector<Case> cases{{"pipe", EINVAL}, {"folder", EINVAL}, {"to_plain", ELOOP}, {"missing", ENOENT}};
    // As root a device node can be made: a null device of our own.
    if (mknod(temp_path("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) cases.push_back({"null", EINVAL});
    const SysFile::Mode modes[] = {SysFile::FILE_MODE_READ, SysFile::FILE_MODE_WRITE, SysFile::FILE_MODE_READWRITE,
                                   SysFile::FILE_MODE_APPEND};
    for (const Case& c : cases)
        for (const SysFile::Mode mode : modes) {
            SysFile file;
            // Cleared so that the value compared below comes from this call and not from an
            // earlier one.
            errno = 0;
            EXPECT_FALSE(SysFileTools::open_regular_no_follow(file, temp_path_string(c.name), mode,
                                                              SysFile::FILE_TYPE_BINARY))
                << c.name << " " << mode;
            EXPECT_EQ(errno, c.error) << c.name << " " << mode;
            EXPECT_FALSE(file.is_opened());
        }
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("missing")));
    // The link was also tried in write mode; had it been followed, its target would be empty now.
    EXPECT_EQ(read_file(temp_path("plain")), "bytes");

    // A regular file opens in every mode; only the write mode empties it.
    SysFile file;
    ASSERT_TRUE(SysFileTools::open_regular_no_follow(file, temp_path_string("plain"), SysFile::FILE_MODE_READWRITE,
                                                     SysFile::FILE_TYPE_BINARY));
    EXPECT_EQ(file.get_size(), 5);
    char head[2] = {0, 0};
    EXPECT_EQ(file.read(head, 1, 2), 2);
    EXPECT_EQ(std::string(head, 2), "by");
    // Moves from byte 2 to the end, so the write adds a sixth byte instead of replacing the third.
    file.set_position(5);
    EXPECT_EQ(file.write("!", 1), 1);
    file.close();
    EXPECT_EQ(read_file(temp_path("plain")), "bytes!");
    // The same object is opened again after its close, this time in the mode that empties the
    // file.
    ASSERT_TRUE(SysFileTools::open_regular_no_follow(file, temp_path_string("plain"), SysFile::FILE_MODE_WRITE,
                                                     SysFile::FILE_TYPE_BINARY));
    file.close();
    EXPECT_EQ(read_file(temp_path("plain")), "");
}

TEST(SysFileTools, RandomFilenameParts)
{
    const std::string name = str(SysFileTools::generate_random_filename("pre_", ".ext"));
    // pre_<seconds>_<millisecond>_<pid>.ext
    ASSERT_EQ(name.substr(0, 4), "pre_");
    ASSERT_EQ(name.substr(name.size() - 4), ".ext");
    // Drops the four characters of the prefix and the four of the extension.
    const std::string middle = name.substr(4, name.size() - 8);
    const size_t first = middle.find('_'), second = middle.rfind('_');
    // Two different underscores are needed to split the middle into its three numbers; the
    // substrings below rely on it.
    ASSERT_NE(first, second);
    // The bound tells seconds since the epoch from a second of the day, which stays below 86400.
    EXPECT_GT(std::stoll(middle.substr(0, first)), 1600000000);
    EXPECT_LT(std::stoi(middle.substr(first + 1, second - first - 1)), 1000);
    EXPECT_EQ(std::stoul(middle.substr(second + 1)), static_cast<unsigned long>(getpid()));
}

TEST(SysFileTools, TemporaryNamesFitAFileName)
{
    const std::string n250(250, 'n');
    // "\xc3\xa9" is one character of two bytes: a cut never splits it.
    std::string accented(120, 'a');
    // 65 characters of two bytes after 120 single ones make 250 bytes, and each accented character
    // starts at an even offset.
    for (int i = 0; i < 65; ++i) accented += "\xc3\xa9";
    // Prefix and suffix stay whole and only the target's own name is cut, to 255 bytes in total.
    // With "." and ".XXXXXX" that leaves 255 - 1 - 7 = 247 bytes; with ".~" and the suffix of 24
    // bytes it leaves 229. In the accented name byte 247 would be the first half of a character,
    // so 246 bytes remain. The last case fits exactly and is not cut.
    const struct {
        std::string target, prefix, suffix, expected;
    } cases[] = {
        {"/r/shot.abc", ".", ".XXXXXX", "/r/.shot.abc.XXXXXX"},
        {"shot.abc", ".~", ".tmp", ".~shot.abc.tmp"},
        {"/shot", ".", ".copy_XXXXXX", "/.shot.copy_XXXXXX"},
        {"/r/" + n250, ".", ".XXXXXX", "/r/." + std::string(247, 'n') + ".XXXXXX"},
        {"/r/" + n250, ".~", ".123456.abcdefghijkl.tmp", "/r/.~" + std::string(229, 'n') + ".123456.abcdefghijkl.tmp"},
        {"/r/" + accented, ".", ".XXXXXX", "/r/." + accented.substr(0, 246) + ".XXXXXX"},
        {"/r/" + std::string(247, 'n'), ".", ".XXXXXX", "/r/." + std::string(247, 'n') + ".XXXXXX"},
    };
    for (const auto& c : cases) {
        const std::string name = str(
            SysFileTools::get_temporary_name(c.target.c_str(), c.prefix.c_str(), c.suffix.c_str()));
        EXPECT_EQ(name, c.expected) << c.target;
        // The limit applies to the part after the last slash; a name without a slash is measured
        // whole.
        EXPECT_LE(name.size() - (name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1), 255u);
    }
}

TEST(SysFileTools, FrameNumberedNames)
{
    // Each run of # becomes the frame, padded with zeros to the length of that run; a longer
    // number is kept whole, so 12345 fills "###" as it is. Without a run, a number five characters
    // wide is added, and the minus sign counts towards the width: -42 gives "-0042". An extension
    // already in the pattern is not added twice.
    const struct {
        const char* pattern;
        int frame;
        const char* end;
    } cases[] = {
        {"/r/shot_###", 7, "/r/shot_007.exr"},
        {"/r/shot_###", 12345, "/r/shot_12345.exr"},
        {"/r/img", 42, "/r/img00042.exr"},
        {"/r/img", -42, "/r/img-0042.exr"},
        {"/r/a_##_b_#", 3, "/r/a_03_b_3.exr"},
        {"/r/x_#.exr", 1, "/r/x_1.exr"},
        {"C:\\r\\shot_##", 5, "C:\\r\\shot_05.exr"},
        // Runs longer than any number keep the frame, padded to the run.
        {"/r/f_################################", 7, "/r/f_00000000000000000000000000000007.exr"},
        {"/r/f_########################################", -2147483647 - 1,
         "/r/f_-000000000000000000000000000002147483648.exr"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(SysFileTools::get_fullpath(c.pattern, "exr", c.frame)), c.end) << c.pattern;

    // A relative pattern starts from the folder of the executable, not from the working directory.
    // Its backslashes become slashes and the "." part is dropped, whereas the drive-letter pattern
    // above keeps its backslashes and gets no folder in front.
    const std::string folder = str(SysFilesystem::get_folder(sys_get_executable_full_path()));
    EXPECT_EQ(str(SysFileTools::get_fullpath("sub\\.\\f_#", "png", 9)), folder + "/sub/f_9.png");
}
