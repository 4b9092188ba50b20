/*
 * Takes a disk cache through its life from one thread and checks the bytes it leaves behind. A
 * cache gets its definition and objects first, then start, bucket stores, flushes and finish; the
 * tests read the file back and split it into records to compare with what was stored. The size
 * limit and the write hook are static, so a test that changes them has to put them back before
 * another cache is used.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_tile_cache/image_cache_disk.h"
#include "tile_cache_test_kind.h"

using namespace tile_cache_test;

// The hook is a static member, so one call affects each cache in the process until nullptr clears
// it.
class ImageCacheDiskAccess {
public:
    static void set_write_hook(std::function<bool()> hook) { ImageCacheDisk::s_write_hook = std::move(hook); }
};

namespace {

// Gives 64 x 64 pixels in 8 x 8 buckets, so 64 buckets complete the canvas and each adds 64 to the
// progress count.
ImageCacheCanvasDef small_definition()
{
    ImageCacheCanvasDef def;
    def.display_region = RUzuzVec4<int>(0, 0, 64, 64);
    def.data_region = def.display_region;
    def.tile_size = 8;
    def.max_bucket_size = 8;
    return def;
}

// Call this before start, which writes the object's section. A failed ASSERT_NE leaves only this
// helper, not the calling test.
void add_test_object(ImageCacheDisk& cache)
{
    register_kind();
    ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, KIND_ID, 1);
    ASSERT_NE(object, nullptr);
    // Drops the caller's reference; the object still gets its section and chunks because the cache
    // holds on to it.
    ImageCache::destroy_object(object);
}

// Numbers the buckets row by row, eight to a row: 9 gives x = (9 % 8) * 8 = 8 and y = (9 / 8) * 8
// = 8. On the small canvas i runs from 0 to 63.
RUzuzVec4<int> bucket_rect(const int& i) { return RUzuzVec4<int>((i % 8) * 8, (i / 8) * 8, 8, 8); }

// The bytes of the header and all sections at the start of a file.
size_t sections_end(const std::vector<Record>& records, const size_t& file_size)
{
    // The session record follows the sections in the first file only; later files go on to buckets
    // without one, so either kind marks the end.
    for (const Record& r : records)
        if (r.kind == ImageCacheRecord::SESSION || r.kind == ImageCacheRecord::BUCKET) return r.offset;
    return file_size;
}

// Lowers the limit for one scope. The destructor stores the 32-bit maximum, not the earlier value,
// so these scopes must not be nested.
struct MaxFileSize {
    explicit MaxFileSize(const unsigned int& n) { ImageCacheFile::s_max_file_sz_bytes.store(n); }
    ~MaxFileSize() { ImageCacheFile::s_max_file_sz_bytes.store(4294967295u); }
};

}  // namespace

class DiskCache : public CoreTempFolderTest {};

TEST_F(DiskCache, DefinitionsAndNames)
{
    ImageCacheDisk cache(temp_path_string("shot.qd.03.dat"), false, 10);
    // The .qd.03.dat ending is cut from the given name and file names are built afresh from the
    // base, so slot 7 gives 07 whatever number was passed in.
    EXPECT_STREQ(cache.get_name().get_data(), temp_path("shot").c_str());
    EXPECT_STREQ(cache.get_cache_file_name(7).get_data(), temp_path("shot.qd.07.dat").c_str());
    EXPECT_TRUE(cache.is_null());
    EXPECT_TRUE(cache.is_empty());
    ImageCacheCanvasDef bad = small_definition();
    bad.tile_size = 0;
    EXPECT_FALSE(cache.set_definition(bad));
    bad = small_definition();
    // Rectangles hold x, y, width and height, so w is the height; a canvas without area is
    // refused.
    bad.display_region.w = 0;
    EXPECT_FALSE(cache.set_definition(bad));
    // A refused definition must leave the cache as it was, without a canvas.
    EXPECT_TRUE(cache.is_null());
    EXPECT_TRUE(cache.set_definition(small_definition()));
    EXPECT_FALSE(cache.is_null());
    // Progress is counted in pixels, not buckets.
    EXPECT_EQ(cache.get_canvas().get_progress_max(), 64u * 64u);
    EXPECT_FALSE(cache.flush_to_disk());  // no pages before start
}

TEST_F(DiskCache, FileLayoutFlushesAndHasBucket)
{
    CoreLogCapture log(4);
    const CoreString name = temp_path_string("shot");
    {
        // With a threshold of 1000 the two stores below trigger no flush, so the explicit one is
        // the single write that the log reports.
        ImageCacheDisk cache(name, false, 1000);
        ASSERT_TRUE(cache.set_definition(small_definition()));
        cache.get_metadata().add("job", ImageCacheSetting("shot"));
        add_test_object(cache);
        ASSERT_TRUE(cache.start(2));
        // Read before any bucket is stored, to show later that start alone has put the sections on
        // disk.
        const std::string started = read_bytes(temp_path("shot.qd.00.dat"));
        // Nothing stored: true, nothing written.
        EXPECT_TRUE(cache.flush_to_disk());
        cache.store_bucket(bucket_rect(0), 0, false);
        cache.store_bucket(bucket_rect(1), 1, true);  // skip_objects: an empty record
        EXPECT_TRUE(cache.has_bucket(bucket_rect(0)));
        // The whole rectangle has to match: the same corner with a height of 4 is a different
        // bucket.
        EXPECT_FALSE(cache.has_bucket(RUzuzVec4<int>(0, 0, 8, 4)));
        EXPECT_EQ(cache.get_canvas().get_progress_count(), 0u);  // moves only when flushed
        EXPECT_TRUE(cache.flush_to_disk());
        // Two buckets of 64 pixels; the one stored without objects counts as well.
        EXPECT_EQ(cache.get_canvas().get_progress_count(), 128u);
        EXPECT_TRUE(cache.finish());

        std::vector<Record> records;
        const std::string bytes = read_bytes(temp_path("shot.qd.00.dat"));
        ASSERT_TRUE(parse_records(bytes, records));
        std::vector<uint32_t> kinds;
        for (const Record& r : records) kinds.push_back(r.kind == ImageCacheRecord::SETTING ? 0 : r.kind);
        // Header (one metadata entry), canvas, object, session, two buckets, stamp.
        ASSERT_GE(records.size(), 10u);
        EXPECT_EQ(u32_at(bytes, 0), 0xC0DEF00Du);
        EXPECT_EQ(u32_at(bytes, 4), 1003u);
        EXPECT_EQ(records[0].kind, ImageCacheRecord::SECTION_BEGIN);
        // Skips the 12 bytes of tag, kind and length; the first word of a section's payload is its
        // id.
        EXPECT_EQ(u32_at(bytes, records[0].offset + 12), ImageCacheObjectBase::ID_HEADER);
        size_t i = 1;
        while (records[i].kind == ImageCacheRecord::SETTING) ++i;
        EXPECT_EQ(i, 2u);  // the one metadata entry
        EXPECT_EQ(records[i++].kind, ImageCacheRecord::SECTION_END);
        EXPECT_EQ(u32_at(bytes, records[i].offset + 12), ImageCacheObjectBase::ID_CANVAS);
        // i is on the section's opening record here, so it steps first and then passes over the
        // settings up to the closing record.
        while (records[++i].kind == ImageCacheRecord::SETTING) {}
        EXPECT_EQ(records[i++].kind, ImageCacheRecord::SECTION_END);
        EXPECT_EQ(u32_at(bytes, records[i].offset + 12), KIND_ID);
        while (records[++i].kind == ImageCacheRecord::SETTING) {}
        EXPECT_EQ(records[i++].kind, ImageCacheRecord::SECTION_END);
        EXPECT_EQ(records[i].kind, ImageCacheRecord::SESSION);
        // The 12-byte record header plus 72 bytes of payload.
        EXPECT_EQ(records[i].size, 84u);
        EXPECT_GE(started.size(), records[i].offset);  // the sections are on disk at start
        // i stands on the session record, so four records must remain: session, two buckets and a
        // stamp. The ASSERT also keeps the indexing below in range.
        ASSERT_EQ(records.size(), i + 4);
        EXPECT_EQ(records[i + 1].kind, ImageCacheRecord::BUCKET);
        EXPECT_EQ(records[i + 1].chunks.size(), 1u);
        EXPECT_EQ(records[i + 2].kind, ImageCacheRecord::BUCKET);
        // 12 bytes of header and 16 of rectangle, with no chunk after them.
        EXPECT_EQ(records[i + 2].size, 28u);
        EXPECT_EQ(records[i + 3].kind, ImageCacheRecord::TIME_STAMP);
        EXPECT_EQ(records[i + 3].size, 20u);
    }
    EXPECT_TRUE(log.contains("Disk cache writes[1] buckets[2] "));
    EXPECT_TRUE(log.contains("Allocated new disk cache page [1/16] {2.00mb}\n", 4));
    EXPECT_FALSE(read_bytes(temp_path("shot.qd.00.dat")).empty());  // kept: not made to delete
}

TEST_F(DiskCache, RolloverStartsNewFileWithAllSections)
{
    CoreLogCapture log(2);
    {
        ImageCacheDisk cache(temp_path_string("roll"), true, 1);
        ASSERT_TRUE(cache.set_definition(small_definition()));
        add_test_object(cache);
        ASSERT_TRUE(cache.start(1));
        // Measured after start, when file 0 already holds its sections, so the limit follows their
        // size and not a fixed number.
        const unsigned int first_size = cache.get_file(0)->get_size();
        // Room for the sections, the session and about two buckets a file.
        MaxFileSize limit(first_size + 200);
        // Bucket 0 takes 12 + 16 bytes for header and rectangle, 12 for the chunk header and 12 of
        // data, 52 in all. Records run from 44 to 107 bytes, so 64 of them need many files.
        for (int i = 0; i < 64; ++i) cache.store_bucket(bucket_rect(i), 0, false);
        EXPECT_TRUE(cache.is_complete());
        EXPECT_GT(cache.get_file_count(), 3u);
        // Has to be read while the cache is alive, since the files go when it is destroyed.
        const std::string first = read_bytes(temp_path("roll.qd.00.dat"));
        std::vector<Record> first_records;
        ASSERT_TRUE(parse_records(first, first_records));
        const std::string head = first.substr(0, sections_end(first_records, first.size()));
        int buckets = 0;
        for (unsigned int f = 0; f < cache.get_file_slot_count(); ++f) {
            const std::string bytes = read_bytes(std::string(cache.get_cache_file_name(int(f)).get_data()));
            EXPECT_LE(bytes.size(), first_size + 200u) << f;
            // The sections are repeated byte for byte at the head of each file.
            EXPECT_EQ(bytes.substr(0, head.size()), head) << f;
            std::vector<Record> records;
            ASSERT_TRUE(parse_records(bytes, records)) << f;
            int sessions = 0;
            for (const Record& r : records) {
                buckets += r.kind == ImageCacheRecord::BUCKET;
                sessions += r.kind == ImageCacheRecord::SESSION;
            }
            EXPECT_EQ(sessions, f == 0 ? 1 : 0) << f;
        }
        // Summed over the whole series, so a bucket lost at a change of file would show here.
        EXPECT_EQ(buckets, 64);
    }
    // Made to delete its files: every file of the series is gone.
    for (int f = 0; f < 4; ++f) {
        // More than three files were counted above, so these four names were all in use and stat
        // has to fail for each.
        struct stat st;
        EXPECT_NE(stat(temp_path("roll.qd.0" + std::to_string(f) + ".dat").c_str(), &st), 0);
    }
}

// Makes the second flush fail in two ways: the write is refused, or the next file cannot be
// opened. Both must end in the same state, with the result of the first flush intact.
TEST_F(DiskCache, FailedFlushAnswersFalseAndStopsStoring)
{
    struct Case {
        const char* name;
        bool fail_write;
    } const cases[] = {{"write", true}, {"open", false}};
    for (const Case& c : cases) {
        CoreLogCapture log(2);
        const std::string base = std::string("f") + c.name;
        {
            ImageCacheDisk cache(temp_path_string(base), false, 1000);
            ASSERT_TRUE(cache.set_definition(small_definition()));
            add_test_object(cache);
            ASSERT_TRUE(cache.start(1));
            cache.store_bucket(bucket_rect(0), 0, false);
            ASSERT_TRUE(cache.flush_to_disk());
            // The file after one good flush; the failure must not change a byte of it.
            const std::string kept = read_bytes(temp_path(base + ".qd.00.dat"));
            // Declared after the cache, so the normal limit is back before the cache is destroyed.
            std::unique_ptr<MaxFileSize> limit;
            if (c.fail_write) {
                ImageCacheDiskAccess::set_write_hook([] { return false; });
            } else {
                // The next file's name is taken by a folder; the current file is full.
                ASSERT_EQ(mkdir(temp_path(base + ".qd.01.dat").c_str(), 0755), 0);
                // With the limit at the present size no further record fits, which forces the
                // change of file onto the blocked name.
                limit.reset(new MaxFileSize(static_cast<unsigned int>(kept.size())));
            }
            cache.store_bucket(bucket_rect(1), 0, false);
            EXPECT_FALSE(cache.flush_to_disk()) << c.name;
            // Cleared at once, so the refusals that follow come from the cache's own failed state
            // and not from the hook.
            ImageCacheDiskAccess::set_write_hook(nullptr);
            EXPECT_TRUE(cache.is_fail());
            EXPECT_FALSE(cache.flush_to_disk());
            cache.store_bucket(bucket_rect(2), 0, false);
            EXPECT_TRUE(cache.is_aborted());
            EXPECT_FALSE(cache.has_bucket(bucket_rect(2)));
            // Only bucket 0 reached the disk, which makes 64 pixels; bucket 1 was stored but its
            // flush failed.
            EXPECT_EQ(cache.get_canvas().get_progress_count(), 64u);
            EXPECT_EQ(read_bytes(temp_path(base + ".qd.00.dat")), kept) << c.name;
        }
        EXPECT_TRUE(log.contains(c.fail_write ? "Failed to write to file.\n" : "Failed to open new file.\n", 1)) << c.name;
        EXPECT_TRUE(log.contains("Aborting render...\n", 1));
    }
}

// 300 objects are more than an eight-bit count can hold; it would wrap to 44. Each object adds one
// chunk to the bucket's record.
TEST_F(DiskCache, MoreThan256ObjectsAreAllStored)
{
    register_kind();
    ImageCacheDisk cache(temp_path_string("many"), false, 1000);
    ASSERT_TRUE(cache.set_definition(small_definition()));
    for (int i = 0; i < 300; ++i) {
        ImageCacheObject* object = ImageCacheFactory::get_factory().create_object(&cache.get_canvas(), nullptr, KIND_ID,
                                                                                 &cache.get_context(), nullptr);
        ASSERT_NE(object, nullptr);
    }
    ASSERT_TRUE(cache.start(1));
    cache.store_bucket(bucket_rect(5), 0, false);
    ASSERT_TRUE(cache.finish());
    std::vector<Record> records;
    ASSERT_TRUE(parse_records(read_bytes(temp_path("many.qd.00.dat")), records));
    // The stamp comes last, so the bucket is the record before it.
    ASSERT_EQ(records[records.size() - 2].kind, ImageCacheRecord::BUCKET);
    // For bucket 5, at x = 40, each chunk has 36 bytes of data and a 12-byte header, so the record
    // takes 28 + 300 * 48 = 14428 bytes.
    EXPECT_EQ(records[records.size() - 2].chunks.size(), 300u);
}

// Small caches of the kinds the reader meets; with QD_FUZZ_SEED_DIR set they
// are copied there as the reader fuzz target's seeds.
TEST_F(DiskCache, SeedFiles)
{
    CoreLogCapture log;
    struct Case {
        const char* name;
        int buckets;
        bool skip_objects;
    } const cases[] = {{"one_bucket", 1, false}, {"four_buckets", 4, false}, {"empty_records", 2, true}};
    for (const Case& c : cases) {
        const std::string base = std::string("seed_") + c.name;
        {
            ImageCacheDisk cache(temp_path_string(base), false, 2);
            ASSERT_TRUE(cache.set_definition(small_definition()));
            cache.get_metadata().add("job", ImageCacheSetting("shot"));
            add_test_object(cache);
            ASSERT_TRUE(cache.start(1));
            // Fills the top row from the left; the largest case uses four of its eight columns.
            for (int i = 0; i < c.buckets; ++i) cache.store_bucket(RUzuzVec4<int>(i * 8, 0, 8, 8), 0, c.skip_objects);
            ASSERT_TRUE(cache.finish());
        }
        const std::string bytes = read_bytes(temp_path(base + ".qd.00.dat"));
        std::vector<Record> records;
        ASSERT_TRUE(parse_records(bytes, records)) << c.name;
        int buckets = 0;
        for (const Record& r : records) buckets += r.kind == ImageCacheRecord::BUCKET;
        EXPECT_EQ(buckets, c.buckets) << c.name;
        // Reached only when the file has parsed, so a broken one is not copied. The stream creates
        // no folder, so the named one must exist already.
        if (const char* seeds = std::getenv("QD_FUZZ_SEED_DIR"))
            std::ofstream(std::string(seeds) + "/" + c.name + ".qd.00.dat", std::ios::binary) << bytes;
    }
}
