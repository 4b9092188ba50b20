/*
 * Writes small cache files with ImageCacheDisk, then cuts, damages or swaps their bytes and checks
 * what ImageCacheReader makes of them. A writing session sets the definition, attaches the object,
 * reads an existing cache if it resumes one, and then calls start, store_bucket and finish in that
 * order. Most expectations turn on the reader's live flag: a plain read leaves files as they are,
 * while a live read may cut a bad tail or delete a file whose header is cut, so that a render can
 * go on. The expected counts follow from a canvas of 64 buckets with 64 pixels each. The later
 * tests cover session history, target writing and the canvas's file streams.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_system/sys_filesystem.h"
#include "qd_tile_cache/image_cache_reader.h"
#include "tile_cache_test_kind.h"

using namespace tile_cache_test;

namespace {

constexpr int BUCKETS = 64;  // 8 x 8 buckets of 8 x 8 pixels

// The tile size is the one value callers vary. A cache written with 8 and read with 16 is the
// canvas mismatch case.
ImageCacheCanvasDef definition(const int& tile_size = 8)
{
    ImageCacheCanvasDef def;
    def.display_region = RUzuzVec4<int>(0, 0, 64, 64);
    def.data_region = def.display_region;
    def.tile_size = tile_size;
    def.max_bucket_size = 8;
    return def;
}

// Buckets run row by row, eight to a row, and the last two numbers are a size and not a corner:
// bucket 10 is at (16, 8) and is 8 by 8.
RUzuzVec4<int> bucket_rect(const int& i) { return RUzuzVec4<int>((i % 8) * 8, (i / 8) * 8, 8, 8); }

Object* add_test_object(ImageCacheDisk& cache, const int& mode = 1)
{
    register_kind();
    ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, KIND_ID, 1);
    if (!object) return nullptr;
    // The mode has to be set before start or read_cache, because a cache written with mode 1 does
    // not match an object with mode 2.
    static_cast<Object*>(object)->m_mode = mode;
    // Gives back only the caller's reference. The cache holds its own, so the returned pointer
    // stays good for as long as the cache lives.
    ImageCache::destroy_object(object);
    return static_cast<Object*>(object);
}

// A render of buckets [first, last) that flushes after every bucket.
void render(const CoreString& name, const int& first, const int& last, const bool& with_object = true)
{
    ImageCacheDisk cache(name, false, 1);
    // A failed ASSERT leaves this helper but not the test that called it, so a caller carries on
    // with whatever files exist.
    ASSERT_TRUE(cache.set_definition(definition()));
    if (with_object) add_test_object(cache);
    ASSERT_TRUE(cache.start(1));
    for (int i = first; i < last; ++i) cache.store_bucket(bucket_rect(i), 0, false);
    ASSERT_TRUE(cache.finish());
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so it can be read straight afterwards.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every bucket of the canvas, counted by rectangle.
std::map<std::tuple<int, int, int, int>, int> canvas_buckets(const ImageCacheCanvas& canvas)
{
    // A bucket indexed twice gives a count of 2, while the size of the map gives the number of
    // distinct buckets. Tests check both to rule out gaps and repeats.
    std::map<std::tuple<int, int, int, int>, int> seen;
    for (const ImageCacheCanvas::BucketNode& node : canvas.get_bucket_nodes())
        ++seen[{node.rect.x, node.rect.y, node.rect.z, node.rect.w}];
    return seen;
}

// A reader on a fresh cache with the test object; answers the buckets read.
struct Read {
    ImageCacheReader::Status status;
    unsigned int buckets;
    unsigned int progress;
    unsigned int slots;
};

Read read_back(const CoreString& name, const bool& live, const int& mode = 1, const int& tile_size = 8)
{
    ImageCacheDisk cache(name, false, 1);
    cache.set_definition(definition(tile_size));
    add_test_object(cache, mode);
    ImageCacheReader reader(cache, live, nullptr);
    const ImageCacheReader::Status status = reader.read_cache();
    // The figures are copied out because the cache, and the object it holds, end with this
    // function.
    return Read{status, cache.get_canvas().get_bucket_count(), cache.get_canvas().get_progress_count(),
                cache.get_file_slot_count()};
}

}  // namespace

class CacheReader : public CoreTempFolderTest {};

TEST_F(CacheReader, FolderScanGapsAndForeignNames)
{
    CoreLogCapture log(3);
    {
        // Three files through rollover, the middle one removed.
        ImageCacheDisk cache(temp_path_string("shot"), false, 1);
        ASSERT_TRUE(cache.set_definition(definition()));
        add_test_object(cache);
        ASSERT_TRUE(cache.start(1));
        // The limit is the size of file 0 right after start plus 400 bytes, so a few buckets fill
        // a file and the next ones roll over. It has to come after start, when file 0 exists.
        ImageCacheFile::s_max_file_sz_bytes.store(cache.get_file(0)->get_size() + 400);
        for (int i = 0; i < 12; ++i) cache.store_bucket(bucket_rect(i), 0, false);
        // The limit is static and outlives this cache. It is put back before the next ASSERT,
        // since an early return with the small limit would make later tests roll over too.
        ImageCacheFile::s_max_file_sz_bytes.store(4294967295u);
        ASSERT_TRUE(cache.finish());
        // With three files or more, file 01 is in the middle, so removing it leaves a real gap and
        // not just a shorter cache.
        ASSERT_GE(cache.get_file_slot_count(), 3u);
    }
    const std::string first = read_bytes(temp_path("shot.qd.00.dat"));
    // The three copies hold valid cache bytes, so only their names can keep them out: a part that
    // is not a number, another cache's name and a number far too large.
    write_bytes(temp_path("shot.qd.xx.dat"), first);
    write_bytes(temp_path("other.qd.00.dat"), first);
    write_bytes(temp_path("shot.qd.99999999.dat"), first);
    ASSERT_EQ(std::remove(temp_path("shot.qd.01.dat").c_str()), 0);

    ImageCacheDisk cache(temp_path_string("shot"), false, 1);
    ASSERT_TRUE(cache.set_definition(definition()));
    add_test_object(cache);
    ImageCacheReader reader(cache, false, nullptr);
    ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
    ASSERT_GE(cache.get_file_slot_count(), 3u);
    EXPECT_NE(cache.get_file(0), nullptr);
    // A slot follows the number in the file name. The missing file leaves a null slot, and file 2
    // is not moved down to 1.
    EXPECT_EQ(cache.get_file(1), nullptr);
    EXPECT_NE(cache.get_file(2), nullptr);
    const std::string names(reader.get_cache_file_names().get_data());
    EXPECT_EQ(names.find("other"), std::string::npos);
    EXPECT_EQ(names.find(".xx."), std::string::npos);
    EXPECT_EQ(names.find("99999999"), std::string::npos);
    // Every bucket read once, none of file 1.
    for (const auto& b : canvas_buckets(cache.get_canvas())) EXPECT_EQ(b.second, 1);
    // Twelve buckets were written and those of the removed file are gone, so fewer than twelve but
    // more than none must be found.
    EXPECT_LT(cache.get_canvas().get_bucket_count(), 12u);
    EXPECT_GT(cache.get_canvas().get_bucket_count(), 0u);

    ImageCacheDisk empty(temp_path_string("none"), false, 1);
    ImageCacheReader nothing(empty, false, nullptr);
    EXPECT_EQ(nothing.read_cache(), ImageCacheReader::STATUS_FAILED);
    EXPECT_TRUE(log.contains("No cache files found.\n", 3));
}

TEST_F(CacheReader, CutAtEveryByteOfTheLastTwoRecords)
{
    CoreLogCapture log(1);
    const CoreString master = temp_path_string("master");
    render(master, 0, BUCKETS);
    const std::string bytes = read_bytes(temp_path("master.qd.00.dat"));
    std::vector<Record> records;
    ASSERT_TRUE(parse_records(bytes, records));
    ASSERT_GE(records.size(), 3u);
    // The render flushes after each bucket, so the file ends with a bucket record and its time
    // stamp. The cuts below run through these two.
    ASSERT_EQ(records.back().kind, ImageCacheRecord::TIME_STAMP);
    ASSERT_EQ(records[records.size() - 2].kind, ImageCacheRecord::BUCKET);
    const size_t from = records[records.size() - 2].offset;
    std::vector<size_t> ends;
    for (const Record& r : records) ends.push_back(r.offset + r.size);

    // Starts with the last bucket record missing completely and ends one byte short of the full
    // file.
    for (size_t cut = from; cut < bytes.size(); ++cut) {
        // Records begin at byte 8, after the file's opening bytes. The loop then raises this to
        // the last record end that does not lie beyond the cut.
        size_t whole = 8;
        for (const size_t e : ends)
            if (e <= cut) whole = e;
        const std::string path = temp_path("cut.qd.00.dat");
        const CoreString name = temp_path_string("cut");
        // Not live: the file stays as it is.
        write_bytes(path, bytes.substr(0, cut));
        const Read quiet = read_back(name, false);
        EXPECT_EQ(quiet.status, ImageCacheReader::STATUS_OK);
        EXPECT_EQ(read_bytes(path), bytes.substr(0, cut)) << cut;
        // If whole is greater than from, the last bucket record survived and only the time stamp
        // is cut, so 64 buckets are found. Otherwise the last bucket is lost and 63 remain.
        EXPECT_EQ(quiet.buckets, whole > from ? 64u : 63u) << cut;

        // Live: cut back to the last whole record, then the render resumes.
        {
            ImageCacheDisk cache(name, false, 1);
            ASSERT_TRUE(cache.set_definition(definition()));
            add_test_object(cache);
            ImageCacheReader reader(cache, true, nullptr);
            ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
            EXPECT_EQ(read_bytes(path).size(), whole) << cut;
            ASSERT_TRUE(cache.start(1));
            // Draws only what the read did not find: one bucket when the last record was cut, none
            // when only the time stamp was.
            for (int i = 0; i < BUCKETS; ++i)
                if (!cache.has_bucket(bucket_rect(i))) cache.store_bucket(bucket_rect(i), 0, false);
            ASSERT_TRUE(cache.finish());
        }
        // A fresh cache is used so that the result comes from the file alone and not from what the
        // resumed render still had in memory.
        ImageCacheDisk cache(name, false, 1);
        ASSERT_TRUE(cache.set_definition(definition()));
        Object* object = add_test_object(cache);
        ImageCacheReader reader(cache, false, nullptr);
        ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
        const auto seen = canvas_buckets(cache.get_canvas());
        EXPECT_EQ(seen.size(), size_t(BUCKETS)) << cut;
        // A count of 2 would mean that the resumed render stored a bucket the file already had.
        for (const auto& b : seen) EXPECT_EQ(b.second, 1) << cut;
        EXPECT_TRUE(cache.is_complete()) << cut;
        EXPECT_EQ(object->read_rects.size(), size_t(BUCKETS)) << cut;
        // parse_records walks the file on its own, so leftovers of the cut between old and new
        // records would show here even if the reader passed over them.
        std::vector<Record> again;
        EXPECT_TRUE(parse_records(read_bytes(path), again)) << cut;
    }
}

TEST_F(CacheReader, FilesThatDoNotBelongAreIgnored)
{
    CoreLogCapture log(2);
    render(temp_path_string("shot"), 0, 10);
    const std::string bytes = read_bytes(temp_path("shot.qd.00.dat"));
    render(temp_path_string("bare"), 0, 10, false);
    // Each case differs from the written cache in one point: tile size 16 instead of 8, mode 2
    // instead of 1, or a file written without the object.
    struct Case {
        const char* name;
        CoreString cache;
        int mode;
        int tile_size;
        const char* line;
    } const cases[] = {
        {"canvas", temp_path_string("shot"), 1, 16, "ImageCacheDisk: Canvas settings mismatch.\n"},
        {"object", temp_path_string("shot"), 2, 8, "ImageCacheDisk: 'test' settings mismatch.\n"},
        {"missing object", temp_path_string("bare"), 1, 8, "Cache file is missing object 'test'.Ignoring cache file '"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a line logged by an earlier one cannot satisfy the check.
        log.clear();
        const Read read = read_back(c.cache, true, c.mode, c.tile_size);
        // A file that is ignored is not a failed read. The status is OK with no buckets, unlike a
        // folder with no cache files.
        EXPECT_EQ(read.status, ImageCacheReader::STATUS_OK) << c.name;
        EXPECT_EQ(read.buckets, 0u) << c.name;
        EXPECT_TRUE(log.contains(c.line, 2)) << c.name;
    }
    // Ignored files stay on disk, unchanged.
    EXPECT_EQ(read_bytes(temp_path("shot.qd.00.dat")), bytes);
    // A matching cache reads all ten.
    EXPECT_EQ(read_back(temp_path_string("shot"), false).buckets, 10u);
}

TEST_F(CacheReader, ALiveReaderTakesAndDeletesOnlyRegularFilesOfItsOwn)
{
    // A device node (or a link to one) under a cache file's name was opened
    // read-write, read as a cut header and deleted.
    render(temp_path_string("whole"), 0, 10);
    const std::string whole = read_bytes(temp_path("whole.qd.00.dat"));
    // Five bytes are fewer than the eight that come before the first record, so this is a file
    // whose header is cut, the kind a live reader deletes.
    write_bytes(temp_path("cut_target"), whole.substr(0, 5));
    struct Case {
        const char* cache;
        mode_t type;
        const char* status;  // what the scan says of the file
    };
    std::vector<Case> cases{{"pipe", S_IFIFO, "FAILED_TO_OPEN"},
                            {"to_cut", S_IFLNK, "FAILED_TO_OPEN"},
                            {"to_whole", S_IFLNK, "FAILED_TO_OPEN"}};
    ASSERT_EQ(mkfifo(temp_path("pipe.qd.00.dat").c_str(), 0600), 0);
    ASSERT_EQ(symlink(temp_path("cut_target").c_str(), temp_path("to_cut.qd.00.dat").c_str()), 0);
    // This link leads to a perfectly good cache file, so its refusal can only come from its being
    // a link.
    ASSERT_EQ(symlink(temp_path("whole.qd.00.dat").c_str(), temp_path("to_whole.qd.00.dat").c_str()), 0);
    // As root a device node can be made: a null device of our own, and a link to it.
    if (mknod(temp_path("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        ASSERT_EQ(mknod(temp_path("dev.qd.00.dat").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
        ASSERT_EQ(symlink(temp_path("null").c_str(), temp_path("to_dev.qd.00.dat").c_str()), 0);
        // Added only if the device node could be made. Without that right the loop still covers
        // the pipe and the two links.
        cases.push_back({"dev", S_IFCHR, "FAILED_TO_OPEN"});
        cases.push_back({"to_dev", S_IFLNK, "FAILED_TO_OPEN"});
    }
    for (const Case& c : cases) {
        const std::string file = temp_path(std::string(c.cache) + ".qd.00.dat");
        CoreLogCapture log(3);
        const Read read = read_back(temp_path_string(c.cache), true);
        EXPECT_EQ(read.status, ImageCacheReader::STATUS_FAILED) << c.cache;
        EXPECT_EQ(read.buckets, 0u) << c.cache;
        EXPECT_TRUE(log.contains(CoreString(("'" + file + "': " + c.status + "\n").c_str()), 1)) << c.cache;
        EXPECT_FALSE(log.contains("Deleting")) << c.cache;
        struct stat st;
        // lstat describes the entry itself. stat would follow a link and report the type of its
        // target, and would not notice that the link had been replaced.
        ASSERT_EQ(lstat(file.c_str(), &st), 0) << c.cache;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.cache;
    }
    // Neither the cut file nor the whole one may be changed through the links that lead to them.
    EXPECT_EQ(read_bytes(temp_path("cut_target")), whole.substr(0, 5));
    EXPECT_EQ(read_bytes(temp_path("whole.qd.00.dat")), whole);
    // Reading alone follows a link to a cache file.
    EXPECT_EQ(read_back(temp_path_string("to_whole"), false).buckets, 10u);
    // The cache's own cut file is still deleted.
    write_bytes(temp_path("cut.qd.00.dat"), whole.substr(0, 5));
    CoreLogCapture log(3);
    // A plain file this time, so the live read removes it. With no other file of that name the
    // read itself still fails.
    EXPECT_EQ(read_back(temp_path_string("cut"), true).status, ImageCacheReader::STATUS_FAILED);
    EXPECT_TRUE(log.contains(CoreString(("Deleting '" + temp_path("cut.qd.00.dat") + "'... \n").c_str()), 3));
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("cut.qd.00.dat")));
}

TEST_F(CacheReader, DamagedTails)
{
    render(temp_path_string("base"), 0, 10);
    const std::string bytes = read_bytes(temp_path("base.qd.00.dat"));
    // Packs the 12 bytes in front of a record: tag, kind and size, four bytes each in the
    // machine's own byte order.
    auto header = [](uint32_t tag, uint32_t kind, uint32_t size) {
        std::string h(12, '\0');
        std::memcpy(&h[0], &tag, 4);
        std::memcpy(&h[4], &kind, 4);
        std::memcpy(&h[8], &size, 4);
        return h;
    };
    std::string nested;
    // A hundred section begins of 20 bytes each, none of them closed. The length 8 is given
    // explicitly, because without it the text would end at its first zero byte.
    for (int i = 0; i < 100; ++i) nested += header(ImageCacheRecord::TAG, ImageCacheRecord::SECTION_BEGIN, 8) + std::string("\x01\0\0\0x\0\0\0", 8);
    // The size is 0 although 16 bytes follow: a bucket's size counts what comes after its
    // rectangle. The rectangle is all zeros and so has no area.
    std::string bad_rect = header(ImageCacheRecord::TAG, ImageCacheRecord::BUCKET, 0) + std::string(16, '\0');
    std::string chunks_short = header(ImageCacheRecord::TAG, ImageCacheRecord::BUCKET, 20);
    {
        const int32_t r[4] = {0, 0, 8, 8};
        chunks_short.append(reinterpret_cast<const char*>(r), 16);
        // The bucket claims 20 bytes, which fits this 12 byte chunk header and 8 bytes of data,
        // but the chunk itself claims 30.
        chunks_short += header(ImageCacheRecord::TAG, KIND_ID, 30) + std::string(8, 'z');
    }
    std::string bad_setting = header(ImageCacheRecord::TAG, ImageCacheRecord::SETTING, 8) + std::string("abcdefgh", 8);
    struct Case {
        const char* name;
        std::string tail;
        // The position is just behind the part that gave the damage away: 12 after a bad tag, 28
        // after header and rectangle (12 + 16), 40 with the chunk header on top. A tail that
        // merely stops too soon has 0 here.
        size_t corrupted_at;  // bytes into the tail; 0: not reported as corrupted
    } const cases[] = {
        {"size beyond the file", header(ImageCacheRecord::TAG, 0x12345678, 1000000000), 0},
        {"bucket size beyond the file", header(ImageCacheRecord::TAG, ImageCacheRecord::BUCKET, 0xFFFFFFF0u), 0},
        {"bad tag", header(0xDEADBEEF, ImageCacheRecord::BUCKET, 0), 12},
        {"nested sections", nested, 0},
        {"one unterminated section", header(ImageCacheRecord::TAG, ImageCacheRecord::SECTION_BEGIN, 8) + std::string("\x07\0\0\0x\0\0\0", 8), 0},
        {"empty bucket rectangle", bad_rect, 28},
        {"chunk past its bucket", chunks_short, 40},
        {"setting without its fields", bad_setting, 20},
    };
    for (const Case& c : cases) {
        CoreLogCapture log(2);
        const std::string damaged = bytes + c.tail;
        const std::string path = temp_path("d.qd.00.dat");
        write_bytes(path, damaged);
        Read read;
        // Has to be paired with GetCapturedStdout before the next round, so nothing in between may
        // leave the loop early.
        testing::internal::CaptureStdout();
        read = read_back(temp_path_string("d"), false);
        EXPECT_EQ(read.buckets, 10u) << c.name;
        EXPECT_EQ(read_bytes(path), damaged) << c.name;
        // The plain read comes first because this one changes the file. In the other order the
        // plain read would find the tail already gone.
        read = read_back(temp_path_string("d"), true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        // A record that is not one is reported by each read, at the byte where it was found.
        const std::vector<CoreString> warnings = log.get_texts(2);
        const CoreString corrupted =
            "File is corrupted @" + CoreString(std::to_string(bytes.size() + c.corrupted_at).c_str()) + "\n";
        // Both reads meet the damage, so the line appears twice. For the bad tag it names the
        // undamaged length plus 12.
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), corrupted), c.corrupted_at ? 2 : 0) << c.name;
        EXPECT_EQ(log.contains("File is corrupted"), c.corrupted_at != 0) << c.name;
        EXPECT_EQ(read.buckets, 10u) << c.name;
        // The rewind goes back to the end of the last good record, so the file is again exactly
        // what the render wrote.
        EXPECT_EQ(read_bytes(path), bytes) << c.name;
        EXPECT_TRUE(log.contains(": file is truncated. Rewinding to " + CoreString(std::to_string(bytes.size()).c_str())))
            << c.name;
    }
}

// A whole section begin after the buckets: the live reader cuts it off and
// keeps the buckets, and the resumed render ends with every bucket.
TEST_F(CacheReader, AnUnterminatedSectionTailResumesWhole)
{
    CoreLogCapture log(2);
    render(temp_path_string("tail"), 0, 10);
    const std::string bytes = read_bytes(temp_path("tail.qd.00.dat"));
    std::string section(12, '\0');
    const uint32_t fields[3] = {ImageCacheRecord::TAG, ImageCacheRecord::SECTION_BEGIN, 8};
    // Tag, kind and size lie next to each other in the array, so one copy fills the 12 byte
    // header.
    std::memcpy(&section[0], fields, 12);
    section += std::string("\x07\0\0\0x\0\0\0", 8);
    write_bytes(temp_path("tail.qd.00.dat"), bytes + section);
    {
        ImageCacheDisk cache(temp_path_string("tail"), false, 1);
        ASSERT_TRUE(cache.set_definition(definition()));
        add_test_object(cache);
        ImageCacheReader reader(cache, true, nullptr);
        ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
        EXPECT_EQ(cache.get_canvas().get_bucket_count(), 10u);
        // Progress is counted in pixels, so ten buckets make 640.
        EXPECT_EQ(cache.get_canvas().get_progress_count(), 10u * 64u);
        EXPECT_EQ(read_bytes(temp_path("tail.qd.00.dat")), bytes);
        ASSERT_TRUE(cache.start(1));
        // The 54 buckets missing from the file are drawn, and they are appended where the section
        // was cut off.
        for (int i = 0; i < BUCKETS; ++i)
            if (!cache.has_bucket(bucket_rect(i))) cache.store_bucket(bucket_rect(i), 0, false);
        ASSERT_TRUE(cache.finish());
    }
    ImageCacheDisk cache(temp_path_string("tail"), false, 1);
    ASSERT_TRUE(cache.set_definition(definition()));
    Object* object = add_test_object(cache);
    ImageCacheReader reader(cache, false, nullptr);
    ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
    const auto seen = canvas_buckets(cache.get_canvas());
    EXPECT_EQ(seen.size(), size_t(BUCKETS));
    for (const auto& b : seen) EXPECT_EQ(b.second, 1);
    EXPECT_TRUE(cache.is_complete());
    EXPECT_EQ(object->read_rects.size(), size_t(BUCKETS));
}

// A file given up after some of its buckets were read (an object section
// after them that does not match) leaves none of them in the index, so the
// resumed render draws them again.
TEST_F(CacheReader, BucketsOfAFileNotKeptAreNotIndexed)
{
    CoreLogCapture log(2);
    render(temp_path_string("first"), 0, 6);
    const std::string bytes = read_bytes(temp_path("first.qd.00.dat"));
    // The object's section of a cache whose object has other settings.
    {
        ImageCacheDisk cache(temp_path_string("other"), false, 1);
        ASSERT_TRUE(cache.set_definition(definition()));
        add_test_object(cache, 2);
        // Started and finished without a bucket, which is enough to get a file with the object's
        // section for mode 2 in it.
        ASSERT_TRUE(cache.start(1));
        ASSERT_TRUE(cache.finish());
    }
    const std::string other = read_bytes(temp_path("other.qd.00.dat"));
    std::vector<Record> records;
    ASSERT_TRUE(parse_records(other, records));
    // The last section of the header is the object's.
    size_t begin = 0, end = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        // Later sections overwrite begin and end, and the loop stops at the first SESSION, so the
        // pair left over is the last one before it.
        if (records[i].kind == ImageCacheRecord::SECTION_BEGIN) begin = i;
        if (records[i].kind == ImageCacheRecord::SESSION) break;
        if (records[i].kind == ImageCacheRecord::SECTION_END) end = i;
    }
    ASSERT_LT(begin, end);
    // The name starts 16 bytes into the record, after the 12 byte header and four more bytes.
    // Comparing five bytes includes the closing zero, so a longer name starting with "test" would
    // not pass.
    ASSERT_EQ(other.substr(records[begin].offset + 16, 5), std::string("test\0", 5));
    const std::string section =
        other.substr(records[begin].offset, records[end].offset + records[end].size - records[begin].offset);
    // A second file of the same cache: its own buckets, then that section.
    render(temp_path_string("second"), 6, 10);
    // The file is sound until its very end, so buckets 6 to 9 have already been read when the
    // mismatch turns up and have to be taken back.
    write_bytes(temp_path("first.qd.01.dat"), read_bytes(temp_path("second.qd.00.dat")) + section);

    ImageCacheDisk cache(temp_path_string("first"), false, 1);
    ASSERT_TRUE(cache.set_definition(definition()));
    add_test_object(cache);
    ImageCacheReader reader(cache, true, nullptr);
    // File 0 is good, so losing file 1 does not make the read fail.
    ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
    EXPECT_TRUE(log.contains("ImageCacheDisk: 'test' settings mismatch.\n", 2));
    EXPECT_EQ(cache.get_file(1), nullptr);
    const auto seen = canvas_buckets(cache.get_canvas());
    EXPECT_EQ(seen.size(), 6u);
    // Buckets 0 to 5 all lie in the first row, hence y is 0.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(seen.count({i * 8, 0, 8, 8}), 1u) << i;
    // Pixel progress has to be taken back along with the index, or the cache would seem further on
    // than its six buckets.
    EXPECT_EQ(cache.get_canvas().get_progress_count(), 6u * 64u);
    for (int i = 6; i < 10; ++i) EXPECT_FALSE(cache.has_bucket(bucket_rect(i))) << i;
    // The session recorded in the file that was dropped must not appear in the history either.
    EXPECT_EQ(reader.get_history().size(), 1u);
}

TEST_F(CacheReader, HistoryAndStatistics)
{
    render(temp_path_string("h"), 0, 20);
    {
        ImageCacheDisk cache(temp_path_string("h"), false, 1);
        ASSERT_TRUE(cache.set_definition(definition()));
        add_test_object(cache);
        ImageCacheReader reader(cache, true, nullptr);
        ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
        // Starting on a cache that has been read opens a second session in the same file, which
        // the summary below confirms with files[1].
        ASSERT_TRUE(cache.start(1));
        for (int i = 0; i < BUCKETS; ++i)
            if (!cache.has_bucket(bucket_rect(i))) cache.store_bucket(bucket_rect(i), 0, false);
        ASSERT_TRUE(cache.finish());
    }
    CoreLogCapture log(3);
    ImageCacheDisk cache(temp_path_string("h"), false, 1);
    ASSERT_TRUE(cache.set_definition(definition()));
    add_test_object(cache);
    ImageCacheReader reader(cache, false, nullptr);
    ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
    ASSERT_EQ(reader.get_history().size(), 2u);
    EXPECT_EQ(reader.get_history()[0].start_progress, 0u);
    // The second session starts where the first ended, at 20 buckets or 1280 pixels.
    EXPECT_EQ(reader.get_history()[1].start_progress, 20u * 64u);
    EXPECT_EQ(reader.get_history()[0].time_stamps.size(), 20u);
    // One time stamp for each of the 44 buckets the first session left over.
    EXPECT_EQ(reader.get_history()[1].time_stamps.size(), 44u);
    EXPECT_EQ(reader.get_history()[1].time_stamps.back().progress, 64u * 64u);
    log.clear();
    reader.print_history();
    const std::vector<CoreString> lines = log.get_texts(3);
    // One line for each of the two sessions and one for each of the 64 time stamps.
    ASSERT_EQ(lines.size(), 2u + 64u);
    EXPECT_NE(std::string(lines[0].get_data()).find(" : Render started ["), std::string::npos);
    EXPECT_NE(std::string(lines[0].get_data()).find("] : progress 0.00%\n"), std::string::npos);
    EXPECT_NE(std::string(lines[21].get_data()).find(" : Render resumed ["), std::string::npos);
    EXPECT_NE(std::string(lines[21].get_data()).find("] : progress 31.25%\n"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(std::string(lines[0].get_data()).rfind("History : ", 0), 0u);
    ImageCacheReader::ProgressStats stats;
    ASSERT_TRUE(reader.get_progress_stats(stats));
    EXPECT_EQ(stats.session_count, 2u);
    EXPECT_FLOAT_EQ(stats.progress, 1.0f);
    EXPECT_GE(stats.job_duration, stats.total_render_time);
    // Down time is what remains of the whole job after rendering, which is why the duration must
    // not be smaller than the render time.
    EXPECT_EQ(stats.down_time, stats.job_duration - stats.total_render_time);
    log.clear();
    reader.print_history_summary();
    EXPECT_TRUE(log.contains("History : Render sessions[2] Total render time [", 3));
    EXPECT_TRUE(log.contains("]: progress 100.00%\n", 3));

    log.clear();
    reader.print_summary();
    const std::vector<CoreString> summary = log.get_texts(3);
    ASSERT_EQ(summary.size(), 4u);
    EXPECT_EQ(summary[0], "Cache ('" + temp_path_string("h") + "') files[1] [progress 100.00%] :\n");
    EXPECT_EQ(summary[1], CoreString("header\n"));
    EXPECT_EQ(summary[2], CoreString("canvas\n"));
    // Only the start is compared, because the rest of the line holds the object's settings.
    EXPECT_EQ(std::string(summary[3].get_data()).rfind("test : {", 0), 0u);

    log.clear();
    reader.set_verbosity(0);
    reader.print("canvas, history", false);
    const std::vector<CoreString> printed = log.get_texts(3);
    ASSERT_GE(printed.size(), 2u);
    EXPECT_EQ(printed[0], CoreString(".canvas ........................................................................\n"));
    EXPECT_EQ(printed[1], CoreString(".history .......................................................................\n"));
    // 80 characters and the line break, whatever the length of the title.
    EXPECT_EQ(printed[0].get_length(), 81u);
}

// Times are read from the file: extreme ones saturate the statistics rather than overflow.
TEST_F(CacheReader, ExtremeSessionTimesSaturate)
{
    render(temp_path_string("t"), 0, 20);
    std::string bytes = read_bytes(temp_path("t.qd.00.dat"));
    const uint32_t tag[2] = {ImageCacheRecord::TAG, ImageCacheRecord::SESSION};
    // Tag and kind together mark the start of the session record; the tag alone would match the
    // first record of any kind.
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(tag), 8));
    ASSERT_NE(at, std::string::npos);
    const int64_t start = INT64_MIN;
    // The start time is the first 8 bytes after the header. The same number of bytes is put back,
    // so later records keep their places.
    bytes.replace(at + ImageCacheRecord::HEADER_SIZE, 8, reinterpret_cast<const char*>(&start), 8);
    write_bytes(temp_path("t.qd.00.dat"), bytes);

    CoreLogCapture log(3);
    ImageCacheDisk cache(temp_path_string("t"), false, 1);
    ASSERT_TRUE(cache.set_definition(definition()));
    add_test_object(cache);
    ImageCacheReader reader(cache, false, nullptr);
    ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
    ASSERT_EQ(reader.get_history().size(), 1u);
    ImageCacheReader::ProgressStats stats;
    ASSERT_TRUE(reader.get_progress_stats(stats));
    // The time from INT64_MIN to the last time stamp does not fit into 64 bits, so it is held at
    // INT64_MAX. The job duration is held there too, which leaves a down time of 0.
    EXPECT_EQ(stats.total_render_time, INT64_MAX);
    EXPECT_EQ(stats.job_duration, INT64_MAX);
    EXPECT_EQ(stats.down_time, 0);
    reader.print_history();
    reader.print_history_summary();
    EXPECT_TRUE(log.contains("History : BAD TIMESTAMP", 3));
    // INT64_MAX taken as seconds is 2562047788015215 hours with 1807 seconds left over, and those
    // are 30 minutes and 7 seconds.
    EXPECT_TRUE(log.contains("Total render time [2562047788015215:30:07]", 3));
}

namespace {

// A kind with a target whose state the test sets; writes are counted.
constexpr unsigned int TARGET_KIND_ID = 0x7E57C0DFu;
// Globals, because the object is made by the registered function and the test sets its answers
// from outside, between calls.
std::atomic<int> g_target_status{ImageCacheTarget::TARGET_COMPLETE};
std::atomic<unsigned int> g_target_remaining{0};
std::atomic<int> g_target_writes{0};
std::atomic<bool> g_target_write_fails{false};

class TargetObject : public Object {
public:
    bool has_target() const override { return true; }
    void query_target(ImageCacheTarget& target) override
    {
        target.set_name("out.exr");
        target.set_status(ImageCacheTarget::Status(g_target_status.load()), CoreString(), int(g_target_remaining.load()));
    }
    bool write_target() override
    {
        // Counted before the result is decided, so a write that fails still counts as one attempt.
        ++g_target_writes;
        return !g_target_write_fails.load();
    }
};

}  // namespace

TEST_F(CacheReader, TargetsVerifiedAndWritten)
{
    // The static runs the registration once per process. If the test is repeated, a second attempt
    // would be refused because the id is taken.
    static const bool registered = ImageCache::register_object([]() -> ImageCacheObject* { return new TargetObject(); },
                                                               create_data, TARGET_KIND_ID, "target");
    (void)registered;
    CoreLogCapture log(3);
    ImageCacheDisk cache(temp_path_string("t"), false, 1);
    ASSERT_TRUE(cache.set_definition(definition()));
    ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, TARGET_KIND_ID, 1);
    ASSERT_NE(object, nullptr);
    // The cache keeps the object alive from here on, and the reader finds it there.
    ImageCache::destroy_object(object);
    ImageCacheReader reader(cache, false, nullptr);
    struct Case {
        ImageCacheTarget::Status status;
        unsigned int remaining;
        // When false, the write goes ahead even though the target is complete, as the last case
        // shows.
        bool skip_existing;
        bool fails;
        int writes;
        ImageCacheReader::Status answer;
        const char* line;
    } const cases[] = {
        {ImageCacheTarget::TARGET_COMPLETE, 0, true, false, 0, ImageCacheReader::STATUS_OK,
         "Skipping write : file target 'out.exr' exists.\n"},
        // Nothing rendered yet: the whole canvas remains, as in the target.
        {ImageCacheTarget::TARGET_INCOMPLETE, 64 * 64, true, false, 0, ImageCacheReader::STATUS_OK,
         "Skipping write : file target 'out.exr' is synchronized with cache.\n"},
        {ImageCacheTarget::TARGET_INCOMPLETE, 10, true, false, 1, ImageCacheReader::STATUS_OK, "Overwriting target file...\n"},
        {ImageCacheTarget::TARGET_MISSING, 0, true, false, 1, ImageCacheReader::STATUS_OK, "Written in {"},
        {ImageCacheTarget::TARGET_COMPLETE, 0, false, true, 1, ImageCacheReader::STATUS_FAILED,
         "Failure to write target for object('target')\n"},
    };
    for (const Case& c : cases) {
        log.clear();
        g_target_status.store(c.status);
        // An incomplete target is left alone only if it lacks as many pixels as the cache. Nothing
        // is drawn here, so 4096 matches and is skipped, while 10 does not and is overwritten.
        g_target_remaining.store(c.remaining);
        g_target_writes.store(0);
        g_target_write_fails.store(c.fails);
        EXPECT_EQ(reader.write_targets(nullptr, c.skip_existing), c.answer) << c.line;
        // Together with the line, this separates a target that was skipped from one that was
        // written, as both can answer STATUS_OK.
        EXPECT_EQ(g_target_writes.load(), c.writes) << c.line;
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    }
    g_target_status.store(ImageCacheTarget::TARGET_MISSING);
    EXPECT_EQ(reader.verify_targets().get_status(), ImageCacheTarget::TARGET_MISSING);
    EXPECT_TRUE(log.contains("Target('out.exr') does not exist.\n", 3));
}

// What the object kinds read their planes through after a read: the canvas's
// stream on each cache file and its objects.
TEST_F(CacheReader, CanvasStreamsOnTheCacheFiles)
{
    render(temp_path_string("shot"), 0, 4);
    ImageCacheDisk cache(temp_path_string("shot"), false, 1);
    ASSERT_TRUE(cache.set_definition(definition()));
    Object* object = add_test_object(cache);
    ImageCacheReader reader(cache, false, nullptr);
    ASSERT_EQ(reader.read_cache(), ImageCacheReader::STATUS_OK);
    const ImageCacheCanvas& canvas = cache.get_canvas();
    EXPECT_EQ(canvas.get_object(KIND_ID), object);
    EXPECT_EQ(canvas.get_object(0x12345678u), nullptr);

    const std::string bytes = read_bytes(temp_path("shot.qd.00.dat"));
    ImageCacheDataStream stream = canvas.get_filestream(0);
    EXPECT_EQ(stream.get_length(), bytes.size());
    EXPECT_EQ(stream.get_max_length(), bytes.size());
    // The stream's id is the index of the file it was opened on; a stream without a file has -1.
    EXPECT_EQ(stream.get_id(), 0);
    EXPECT_EQ(std::string(stream.get_name().get_data()), temp_path("shot.qd.00.dat"));
    ASSERT_TRUE(stream.jump_to(8));
    EXPECT_EQ(stream.get_position(), 8u);
    uint32_t tag = 0;
    // The window lies directly over the variable, so reading four bytes at position 8 fills in the
    // first record's tag.
    ImageCacheDataSerialize window(reinterpret_cast<char*>(&tag), 4);
    ASSERT_TRUE(stream.read(window));
    EXPECT_EQ(tag, ImageCacheRecord::TAG);
    EXPECT_TRUE(stream.jump_to(12)) << "already there";
    // Reading the tag moved the stream from 8 to 12, and four more bytes bring it to 16.
    EXPECT_TRUE(stream.skip(4));
    EXPECT_EQ(stream.get_position(), 16u);
    // From 16 a skip of the whole file length would end beyond the file. It is refused as a whole
    // and the position stays.
    EXPECT_FALSE(stream.skip(unsigned(bytes.size()))) << "past the end";
    EXPECT_EQ(stream.get_position(), 16u);
    ASSERT_TRUE(stream.jump_to(unsigned(bytes.size()) - 2));
    // Two bytes remain and the window takes four.
    EXPECT_FALSE(stream.read(window)) << "a short read";

    // No file of that index (and none for a bucket of the running render).
    for (const unsigned int id : {1u, 0xFFFFFFFFu}) {
        // Index 1 has no file, and the all-ones value is the file id of a default
        // ImageCacheBucket. Both must give a stream that can be used without a crash but refuses
        // each request, even a skip of 0.
        ImageCacheDataStream none = canvas.get_filestream(id);
        EXPECT_EQ(none.get_file(), nullptr);
        EXPECT_EQ(none.get_max_length(), 0u);
        EXPECT_EQ(none.get_id(), -1);
        EXPECT_FALSE(none.jump_to(0));
        EXPECT_FALSE(none.skip(0));
        EXPECT_FALSE(none.read(window));
    }
    // A canvas of no cache has neither.
    ImageCacheCanvas alone(definition());
    // Built from a definition alone, with no cache behind it to ask for objects or files, so both
    // lookups have to answer null.
    EXPECT_EQ(alone.get_object(KIND_ID), nullptr);
    EXPECT_EQ(alone.get_filestream(0).get_file(), nullptr);
}
