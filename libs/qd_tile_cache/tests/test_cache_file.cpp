/*
 * Checks the bytes of cache records and the handling of the files that hold them. Expected records
 * are put together by a small byte builder and compared with what the record writers leave in a
 * memory buffer, including padding and the sizes announced in the headers. The file cases use a
 * temporary folder and go through opening, writing, reading, skipping, truncating and deleting,
 * with the log captured to check messages. Whether a file reports its opening and closing is a
 * setting shared by the whole process, so the last case sets it first and restores it at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_system/sys_filesystem.h"
#include "qd_tile_cache/image_cache_file.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Little-endian byte builder for the expected records.
struct Bytes {
    std::string b;
    Bytes& u32(uint32_t v)
    {
        // Copies the number as it lies in memory, so the result is little-endian on a machine that
        // is.
        b.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& u8(uint8_t v)
    {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& text(const char* t)
    {
        // The added 1 takes in the closing zero, so an empty text still gives one byte.
        b.append(t, std::strlen(t) + 1);
        return *this;
    }
    // Copies the object's own bytes and therefore suits plain numbers only; it serves the 64-bit
    // and floating point values.
    template <class T>
    Bytes& raw(const T& v)
    {
        b.append(reinterpret_cast<const char*>(&v), sizeof(T));
        return *this;
    }
    // Fills with zeros up to a multiple of 4, counted from the start of this builder. A payload
    // built without its header still pads correctly, as the header has 12 bytes.
    Bytes& pad()
    {
        while (b.size() % 4) b.push_back('\0');
        return *this;
    }
};

// Runs a writer on a buffer and returns the bytes up to where it stopped. The writer's own answer
// is passed on only through the optional pointer, so a record that failed part way shows up as a
// difference in bytes.
std::string written(const std::function<bool(ImageCacheDataSerialize&)>& f, bool* ok = nullptr)
{
    // The filler is not zero, so padding that a writer skips instead of writing becomes visible in
    // the comparison.
    std::vector<char> buffer(4096, '\x55');
    ImageCacheDataSerialize out(buffer.data(), static_cast<unsigned int>(buffer.size()));
    const bool result = f(out);
    if (ok) *ok = result;
    return std::string(buffer.data(), out.get_position() - buffer.data());
}

std::string setting_record(const char* key, const ImageCacheSetting& setting)
{
    return written([&](ImageCacheDataSerialize& out) { return ImageCacheRecord::write_setting(out, key, setting); });
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes can be read back by
    // the next one.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(CacheFile, FileNamesAndCacheNames)
{
    struct Case {
        const char* path;
        int index;
        const char* cache_name;
        // The cache name ends before the first mark, so "/x/s.qd.01.qd.02.dat" gives "/x/s", and a
        // path without a mark is kept whole. Indices are filled up to two digits, and 123 simply
        // takes three.
        const char* file_name;
    } const cases[] = {
        {"/a/b.qd.03.dat", 0, "/a/b", "/a/b.qd.00.dat"},
        {"/a/b.qd.03.dat", 7, "/a/b", "/a/b.qd.07.dat"},
        {"/a/b", 123, "/a/b", "/a/b.qd.123.dat"},
        {"/renders/shot", 0, "/renders/shot", "/renders/shot.qd.00.dat"},
        {"/x/s.qd.01.qd.02.dat", 2, "/x/s", "/x/s.qd.02.dat"},
        {"rel.qd.", 10, "rel", "rel.qd.10.dat"},
    };
    for (const Case& c : cases) {
        const CoreString name = ImageCacheFile::get_cache_name(c.path);
        // The name found here is used to build the file name on the next line, so a path from one
        // file of a cache leads to any other of its files.
        EXPECT_STREQ(name.get_data(), c.cache_name) << c.path;
        EXPECT_STREQ(ImageCacheFile::get_cache_file_name(name, c.index, "dat").get_data(), c.file_name) << c.path;
    }
    EXPECT_STREQ(ImageCacheFile::get_identifier(), ".qd.");
}

TEST(CacheFile, SectionRecords)
{
    ImageCacheObjectSettings canvas(ImageCacheObjectBase::ID_CANVAS, "canvas");
    // The begin record announces 12 bytes: 4 for the id, 7 for the name with its zero and 1 of
    // padding. The end record holds only the id. Neither size counts the 12-byte header before it,
    // so the whole section takes 24 + 16 = 40 bytes.
    const std::string begin_end =
        Bytes().u32(0xD00DF00D).u32(0xF00D4EAD).u32(12).u32(0xD00D4242).text("canvas").u8(0)
            .u32(0xD00DF00D).u32(0x4EADF00D).u32(4).u32(0xD00D4242).b;
    EXPECT_EQ(ImageCacheRecord::get_section_begin_size("canvas"), 12u);
    EXPECT_EQ(written([&](ImageCacheDataSerialize& out) { return ImageCacheRecord::write_section(out, canvas); }),
              begin_end);
    // The size worked out in advance has to equal the bytes written, as a buffer of that size must
    // just hold the section.
    EXPECT_EQ(ImageCacheRecord::get_section_size(canvas), begin_end.size());

    // An empty name is a single zero; names of 3 and 4 letters pad to 8.
    EXPECT_EQ(ImageCacheRecord::get_section_begin_size(""), 8u);
    // Three letters and the zero fill 4 bytes exactly, which with the id makes 8.
    EXPECT_EQ(ImageCacheRecord::get_section_begin_size("abc"), 8u);
    // The fifth byte, the zero, starts a new group of four: 4 + 8 = 12.
    EXPECT_EQ(ImageCacheRecord::get_section_begin_size("abcd"), 12u);

    // Settings follow the begin in table order; a null setting is not written.
    ImageCacheObjectSettings object(7, "obj");
    object.store("a", ImageCacheSetting(3));
    // The null setting remains in the table, so both the writer and the size calculation have to
    // pass over it.
    object.store("n", ImageCacheSetting());
    const std::string with_setting =
        written([&](ImageCacheDataSerialize& out) { return ImageCacheRecord::write_section(out, object); });
    const std::string expected = Bytes().u32(0xD00DF00D).u32(0xF00D4EAD).u32(8).u32(7).text("obj").b +
                                 setting_record("a", ImageCacheSetting(3)) +
                                 Bytes().u32(0xD00DF00D).u32(0x4EADF00D).u32(4).u32(7).b;
    EXPECT_EQ(with_setting, expected);
    EXPECT_EQ(ImageCacheRecord::get_section_size(object), expected.size());

    // A buffer one byte short writes nothing past it and answers false.
    std::vector<char> small(expected.size() - 1);
    // The missing byte belongs to the end record, so the writer has to notice the lack of room
    // even after the begin and the setting have fitted.
    ImageCacheDataSerialize out(small.data(), static_cast<unsigned int>(small.size()));
    EXPECT_FALSE(ImageCacheRecord::write_section(out, object));
}

TEST(CacheFile, SettingPayloadOfEveryType)
{
    const Bytes tag = Bytes().u32(0xD00DF00D).u32(0xBEEFDADA);
    const std::string tile = setting_record("settings.tile_size", ImageCacheSetting(64));
    // The payload is 19 bytes of key, 4 of type, 1 for the overridable flag, 1 for the empty doc
    // text and 4 of value, 29 in all, padded to 32.
    ASSERT_EQ(tile.size(), 12u + 32u);
    EXPECT_EQ(tile, Bytes(tag).u32(32).text("settings.tile_size").u32(1).u8(0).text("").i32(64).pad().b);
    // These are the three padding bytes after the value, which would still show the buffer's
    // filler if they had not been written.
    EXPECT_EQ(tile.substr(12 + 29), std::string(3, '\0'));

    // Serves the double row below, the one place where the flag byte is 1 and a doc text precedes
    // the value.
    ImageCacheSetting documented(2.5);
    documented.set_doc("doc");
    documented.set_is_overridable(true);
    CoreString texts[] = {"x", "yz"};
    int ints[] = {1, -2, 3};
    // Each payload starts with key, type number, flag and doc text. Single numbers follow
    // directly, a bool as a 4-byte 1, while an array puts the size of its element type and its
    // count first. For the string array that size is the total of the texts: "x" and "yz" with
    // their zeros are 2 + 3 = 5 bytes.
    struct Case {
        const char* name;
        ImageCacheSetting setting;
        std::string payload;  // after the 12-byte header
    } const cases[] = {
        {"int", ImageCacheSetting(-5), Bytes().text("k").u32(1).u8(0).text("").i32(-5).pad().b},
        {"long int", ImageCacheSetting(-6ll), Bytes().text("k").u32(2).u8(0).text("").raw<int64_t>(-6).pad().b},
        {"float", ImageCacheSetting(1.5f), Bytes().text("k").u32(3).u8(0).text("").raw(1.5f).pad().b},
        {"double", documented, Bytes().text("k").u32(4).u8(1).text("doc").raw(2.5).pad().b},
        {"bool", ImageCacheSetting(true), Bytes().text("k").u32(5).u8(0).text("").i32(1).pad().b},
        {"time", ImageCacheSetting(1234567ull, ImageCacheSetting::TYPE_TIME),
         Bytes().text("k").u32(6).u8(0).text("").raw<uint64_t>(1234567).pad().b},
        // Count (length + 1), no type size.
        {"string", ImageCacheSetting("abc"), Bytes().text("k").u32(7).u8(0).text("").u32(4).text("abc").pad().b},
        {"int array", ImageCacheSetting(CoreBasicArray<int>(ints, 3)),
         Bytes().text("k").u32(8).u8(0).text("").u32(4).u32(3).i32(1).i32(-2).i32(3).pad().b},
        {"float array", ImageCacheSetting(RUzuzVec3<float>(1, 2, 3)),
         Bytes().text("k").u32(10).u8(0).text("").u32(4).u32(3).raw(1.0f).raw(2.0f).raw(3.0f).pad().b},
        // The texts with their zeros (type size bytes), no offsets table.
        {"string array", ImageCacheSetting(CoreBasicArray<CoreString>(texts, 2)),
         Bytes().text("k").u32(14).u8(0).text("").u32(5).u32(2).text("x").text("yz").pad().b},
    };
    for (const Case& c : cases) {
        const std::string record = setting_record("k", c.setting);
        EXPECT_EQ(record, Bytes(tag).u32(static_cast<uint32_t>(c.payload.size())).b + c.payload) << c.name;
        // The calculated size is that of the padded payload; the 12-byte header has to be added by
        // whoever reserves room.
        EXPECT_EQ(c.payload.size(), ImageCacheMetadata::get_record_size("k", c.setting)) << c.name;
    }
    // A null setting leaves nothing at all, not even a header.
    EXPECT_EQ(setting_record("k", ImageCacheSetting()), "");
}

TEST(CacheFile, BucketRecords)
{
    // No object data: 12 + 16 bytes, size 0.
    const RUzuzVec4<int> rect(16, 32, 8, 4);
    EXPECT_EQ(written([&](ImageCacheDataSerialize& out) { return ImageCacheRecord::write_bucket_header(out, rect, 0); }),
              Bytes().u32(0xD00DF00D).u32(0x900DBEEF).u32(0).i32(16).i32(32).i32(8).i32(4).b);
    // Objects writing 100 and 60 bytes: 12 + 16 + 112 + 72 = 212, size 184.
    const std::string record = written([&](ImageCacheDataSerialize& out) {
        // The bucket's size has to be known before its header is written. It counts each object's
        // bytes plus that object's own header: 112 + 72 = 184.
        const uint32_t size = (100 + 12) + (60 + 12);
        const std::string a(100, 'a'), b(60, 'b');
        // The chain runs from left to right and stops at the first failure, which fixes the order
        // of the parts in the record.
        return ImageCacheRecord::write_bucket_header(out, rect, size) && ImageCacheRecord::write_header(out, 5, 100) &&
               out.write(a.data(), 100) && ImageCacheRecord::write_header(out, 6, 60) && out.write(b.data(), 60);
    });
    ASSERT_EQ(record.size(), 212u);
    EXPECT_EQ(record.substr(0, 28), Bytes().u32(0xD00DF00D).u32(0x900DBEEF).u32(184).i32(16).i32(32).i32(8).i32(4).b);
    // The first object starts after the 28 bytes of bucket header and rectangle. Its header ends
    // at 40 and its 100 bytes at 140, where the second one begins.
    EXPECT_EQ(record.substr(28, 12), Bytes().u32(0xD00DF00D).u32(5).u32(100).b);
    EXPECT_EQ(record.substr(140, 12), Bytes().u32(0xD00DF00D).u32(6).u32(60).b);
}

class CacheFileIo : public CoreTempFolderTest {};

TEST_F(CacheFileIo, OpenReadStatuses)
{
    CoreLogCapture log;
    // A file starts with 8 bytes, the magic number and then the version.
    const std::string header = Bytes().u32(0xC0DEF00D).u32(1003).b;
    struct Case {
        const char* name;
        std::string bytes;
        ImageCacheFile::Status status;
        const char* text;
    } const cases[] = {
        {"good", header + "abcd", ImageCacheFile::OPENED, "OPENED"},
        {"five", header.substr(0, 5), ImageCacheFile::HEADER_EOF, "HEADER_EOF"},
        {"empty", "", ImageCacheFile::HEADER_EOF, "HEADER_EOF"},
        {"magic", Bytes().u32(0xC0DEF00E).u32(1003).b, ImageCacheFile::BADMAGIC, "BADMAGIC"},
        {"v1002", Bytes().u32(0xC0DEF00D).u32(1002).b, ImageCacheFile::VERSION_MISMATCH, "VERSION_MISMATCH"},
    };
    for (const Case& c : cases) {
        // The name of the case also serves as its file name, so the cases do not overwrite each
        // other.
        write_bytes(temp_path(c.name), c.bytes);
        ImageCacheFile file(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 0);
        const ImageCacheFile::Status status = file.open_read(temp_path_string(c.name), false);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_STREQ(ImageCacheFile::get_error_str(status), c.text) << c.name;
        // The size is known for refused files too, even where the header could not be read.
        EXPECT_EQ(file.get_size(), c.bytes.size()) << c.name;
    }
    ImageCacheFile missing(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 0);
    // A name with nothing at it fails in the same way with true as the second argument, and the
    // object stays closed.
    EXPECT_EQ(missing.open_read(temp_path_string("none"), true), ImageCacheFile::FAILED_TO_OPEN);
    EXPECT_FALSE(missing.is_open());
    // A folder is no cache file.
    EXPECT_EQ(missing.open_read(temp_folder_string(), false), ImageCacheFile::FAILED_TO_OPEN);
}

// A cache file for writing is taken only where a regular file of that name
// is, or nothing: a link (to a file or a device) or a device planted at the
// name is refused with a message naming it, and left as it was.
TEST_F(CacheFileIo, WritingRefusesLinksAndDevicesAtTheName)
{
    const std::string target = temp_path("kept.txt");
    { std::ofstream(target) << "user data"; }
    std::vector<std::string> planted{temp_path("to_file.qd.00.dat")};
    ASSERT_EQ(symlink(target.c_str(), planted[0].c_str()), 0);
    // The target of this link does not exist. Writing through the link would create it, which is
    // looked for after the loop.
    ASSERT_EQ(symlink(temp_path("nothing").c_str(), temp_path("dangling.qd.00.dat").c_str()), 0);
    planted.push_back(temp_path("dangling.qd.00.dat"));
    // As root a device node can be made: a null device of our own, and a link to it.
    if (mknod(temp_path("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        // Reached only when the device node could be made. Without that right the two device cases
        // drop out and the links are still tested.
        planted.push_back(temp_path("null"));
        ASSERT_EQ(symlink(temp_path("null").c_str(), temp_path("to_dev.qd.00.dat").c_str()), 0);
        planted.push_back(temp_path("to_dev.qd.00.dat"));
    }
    for (const std::string& path : planted) {
        // Each path gets its own capture, so a message about an earlier path cannot satisfy the
        // check.
        CoreLogCapture log;
        ImageCacheFile file(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 0);
        EXPECT_FALSE(file.open_write(path.c_str())) << path;
        EXPECT_FALSE(file.is_open()) << path;
        EXPECT_TRUE(log.contains(CoreString(("Image cache file '" + path + "' is not a regular file: it is not written\n").c_str()), 1))
            << path;
        struct stat st;
        // Looks at the entry itself and does not follow links. An ordinary stat would report the
        // regular file behind the first link.
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_FALSE(S_ISREG(st.st_mode)) << path;
    }
    // The text behind the link must be whole. This has to be checked before the loop below, which
    // rewrites that very file.
    EXPECT_EQ(read_bytes(target), "user data");
    EXPECT_FALSE(SysFilesystem::entry_exists(temp_path_string("nothing")));
    // A regular file of the name is rewritten, and a new name made.
    for (const std::string& path : {target, temp_path("new.qd.00.dat")}) {
        ImageCacheFile file(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 0);
        ASSERT_TRUE(file.open_write(path.c_str())) << path;
        file.close();
        // The old text had 9 bytes and the header has 8, so a file that was not emptied first
        // would show a leftover byte.
        EXPECT_EQ(read_bytes(path), Bytes().u32(0xC0DEF00D).u32(1003).b) << path;
    }
}

TEST_F(CacheFileIo, WriteReadSkipTruncateAndDelete)
{
    const CoreString path = temp_path_string("c.qd.00.dat");
    ImageCacheFile::set_verbose(true);  // a reader earlier in the process turns it off
    {
        CoreLogCapture log(3);
        // The index 4 comes from the constructor and is not taken from the file name, which says
        // 00.
        ImageCacheFile file(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 4);
        ASSERT_TRUE(file.open_write(path));
        // Opening for writing puts the 8-byte header into the file at once, so data begins at
        // offset 8.
        EXPECT_EQ(file.get_size(), 8u);
        char payload[20];
        for (int i = 0; i < 20; ++i) payload[i] = char('a' + i);
        ImageCacheDataSerialize data(payload, 20);
        // Moves the position over the first 12 letters without changing them. The flush then
        // writes what lies before the position, so the file grows from 8 to 20 bytes.
        data.advance(12);
        EXPECT_TRUE(file.write_flush(data));
        EXPECT_EQ(file.get_size(), 20u);
        // This call takes a plain pointer and answers with the number of bytes written, here the
        // remaining 8 letters.
        EXPECT_EQ(file.write(payload + 12, 8), 8);
        EXPECT_EQ(file.get_size(), 28u);
        EXPECT_EQ(file.get_index(), 4);
        file.close();
        EXPECT_EQ(file.get_size(), 0u);
        EXPECT_TRUE(log.contains("Opening image cache file for writing '" + path + "'\n", 3));
        EXPECT_TRUE(log.contains("Closed image cache file '" + path + "'\n", 3));
    }
    EXPECT_EQ(read_bytes(std::string(path.get_data())),
              Bytes().u32(0xC0DEF00D).u32(1003).b + "abcdefghijklmnopqrst");

    CoreLogCapture quiet_reads;
    ImageCacheFile file(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 0);
    ASSERT_EQ(file.open_read(path, true), ImageCacheFile::OPENED);
    // Opening has already read and checked the header, so the first read delivers data.
    EXPECT_EQ(file.get_position(), 8u);
    EXPECT_EQ(file.get_size(), 28u);
    char four[4];
    // The length of the window sets how much a read takes, here 4 bytes.
    ImageCacheDataSerialize window(four, 4);
    EXPECT_TRUE(file.read(window));
    EXPECT_EQ(std::string(four, 4), "abcd");
    // A skip past the data does not move.
    EXPECT_FALSE(file.skip(17));
    // From 12 a skip of 17 would end at 29, one past the 28 bytes. The skip of 16 below lands
    // exactly on the end and is allowed.
    EXPECT_EQ(file.get_position(), 12u);
    EXPECT_TRUE(file.skip(16));
    EXPECT_TRUE(file.is_eof());
    EXPECT_FALSE(file.read(window));
    // Cutting the file to 14 bytes keeps the header and six letters. The position, which was at
    // 28, has to come back with it, or the next write would leave a gap.
    EXPECT_TRUE(file.truncate(14));
    EXPECT_EQ(file.get_position(), 14u);
    EXPECT_EQ(file.get_size(), 14u);
    EXPECT_EQ(file.write("XY", 2), 2);
    EXPECT_EQ(file.get_size(), 16u);
    // The bytes are read back through another stream while this one is still open, so they must
    // have left its buffer first.
    EXPECT_TRUE(file.flush());
    EXPECT_EQ(read_bytes(std::string(path.get_data())), Bytes().u32(0xC0DEF00D).u32(1003).b + "abcdefXY");

    CoreLogCapture log(3);
    EXPECT_TRUE(file.delete_from_filesystem());
    // Deleting also closes the file and forgets its name, which is why a second call finds nothing
    // to delete and answers false.
    EXPECT_TRUE(file.get_name().is_empty());
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(log.contains("Deleting '" + path + "'... \n", 3));
    EXPECT_FALSE(file.delete_from_filesystem());
    EXPECT_TRUE(read_bytes(std::string(path.get_data())).empty());

    // Quiet while not verbose.
    ImageCacheFile::set_verbose(false);
    ImageCacheFile quiet(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, 1);
    EXPECT_TRUE(quiet.open_write(path));
    quiet.close();
    // The setting outlives this test, so it is put back for whatever runs later in the process.
    ImageCacheFile::set_verbose(true);
    // The capture began after the file had been opened for reading, so the quiet open is the only
    // one that could have left such a message in it.
    EXPECT_FALSE(log.contains("Opening image cache file"));
}
