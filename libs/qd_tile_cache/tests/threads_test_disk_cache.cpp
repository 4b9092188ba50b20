/*
 * Stores buckets from several threads at once and checks that the file holds each of them exactly
 * once and undamaged. Workers share one cache and split the bucket numbers between them; after
 * they have joined, the main thread flushes, finishes and parses the file. One test varies the
 * flush threshold, the other sets it out of reach so that the page pool runs full and stores have
 * to wait for a write.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_tile_cache/image_cache_disk.h"
#include "tile_cache_test_kind.h"

using namespace tile_cache_test;

// -1 stands for no pool, which keeps that apart from a pool without pages. The tests read it after
// the workers have joined.
class ImageCacheDiskAccess {
public:
    static int page_count(const ImageCacheDisk& cache) { return cache.m_pool ? cache.m_pool->page_count : -1; }
};

namespace {

// Tile and bucket size are equal, so each store covers one whole tile and buckets_x * buckets_y
// stores complete the canvas.
ImageCacheCanvasDef grid_definition(const int& buckets_x, const int& buckets_y, const int& bucket)
{
    ImageCacheCanvasDef def;
    def.display_region = RUzuzVec4<int>(0, 0, buckets_x * bucket, buckets_y * bucket);
    def.data_region = def.display_region;
    def.tile_size = bucket;
    def.max_bucket_size = bucket;
    return def;
}

void add_test_object(ImageCacheDisk& cache)
{
    register_kind();
    ImageCacheObject* object = ImageCache::create_object(nullptr, &cache, KIND_ID, 1);
    ASSERT_NE(object, nullptr);
    ImageCache::destroy_object(object);  // the cache keeps its reference
}

// Every thread stores the buckets i with i % threads == its index.
void store_all(ImageCacheDisk& cache, const int& threads, const int& buckets_x, const int& count, const int& bucket)
{
    // With 16 threads, worker 3 takes buckets 3, 19, 35 and so on. No bucket has two owners, so a
    // duplicate in the file cannot come from here.
    std::vector<std::thread> workers;
    // t is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the workers, which are joined before the return.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = t; i < count; i += threads)
                cache.store_bucket(RUzuzVec4<int>((i % buckets_x) * bucket, (i / buckets_x) * bucket, bucket, bucket), t,
                                   false);
        });
    for (std::thread& w : workers) w.join();
}

}  // namespace

class DiskCacheThreads : public CoreTempFolderTest {};

TEST_F(DiskCacheThreads, EveryBucketInExactlyOneRecord)
{
    // 1 keeps flushes competing with stores, while 1000 lets many buckets gather before a write.
    for (const int threshold : {1, 1000}) {
        CoreLogCapture log(2);
        const CoreString name = temp_path_string("t" + std::to_string(threshold));
        const int count = 10000, side = 100, bucket = 4, threads = 16;
        {
            ImageCacheDisk cache(name, false, threshold);
            ASSERT_TRUE(cache.set_definition(grid_definition(side, side, bucket)));
            add_test_object(cache);
            ASSERT_TRUE(cache.start(threads));
            store_all(cache, threads, side, count, bucket);
            EXPECT_LE(ImageCacheDiskAccess::page_count(cache), ImageCacheDisk::PAGE_COUNT);
            // Writes what is still pending below the threshold; the completeness and progress
            // checks depend on it.
            EXPECT_TRUE(cache.flush_to_disk());
            EXPECT_TRUE(cache.is_complete());
            // 10000 buckets of 16 pixels make 160000, the full 400 x 400 canvas.
            EXPECT_EQ(cache.get_canvas().get_progress_count(), unsigned(count * bucket * bucket));
            EXPECT_TRUE(cache.finish());
            EXPECT_FALSE(cache.is_fail());
            EXPECT_EQ(cache.get_file_count(), 1u);
        }
        std::vector<Record> records;
        ASSERT_TRUE(parse_records(read_bytes(temp_path("t" + std::to_string(threshold) + ".qd.00.dat")), records));
        std::map<std::tuple<int, int, int, int>, int> seen;
        int sessions = 0, stamps = 0;
        for (const Record& r : records) {
            if (r.kind == ImageCacheRecord::SESSION) ++sessions;
            if (r.kind == ImageCacheRecord::TIME_STAMP) ++stamps;
            if (r.kind != ImageCacheRecord::BUCKET) continue;
            // Keyed by the whole rectangle: 10000 keys with a count of 1 each mean that nothing
            // was lost or written twice.
            ++seen[{r.rect.x, r.rect.y, r.rect.z, r.rect.w}];
            ASSERT_EQ(r.chunks.size(), 1u);
            EXPECT_EQ(r.chunks[0].first, KIND_ID);
            ASSERT_EQ(r.chunks[0].second.size(), chunk_size(r.rect));
            // The pattern depends on the rectangle, so bytes of another bucket mixed into this
            // chunk would generally show up.
            for (unsigned int i = 0; i < chunk_size(r.rect); ++i)
                ASSERT_EQ((unsigned char)r.chunks[0].second[i], pattern(r.rect, i));
        }
        EXPECT_EQ(sessions, 1);
        // How many flushes happen depends on timing, so the stamps only have a lower bound.
        EXPECT_GE(stamps, 1);
        EXPECT_EQ(seen.size(), size_t(count)) << threshold;
        for (const auto& s : seen) EXPECT_EQ(s.second, 1);
    }
}

TEST_F(DiskCacheThreads, FullPoolWithEveryThreadStoringFinishes)
{
    // 128 KiB chunks in 2 MiB pages: 16 buckets fill a page, 256 the pool,
    // and no store ever reaches the flush threshold.
    fixed_chunk_size().store(131072);
    CoreLogCapture log(2);
    // 320 buckets are 64 more than the pool holds, so pages must be written out and used again
    // before the workers can end. They fill 16 of the 20 rows, so the canvas stays incomplete.
    const int threads = 2, count = 320, side = 20, bucket = 4;
    {
        ImageCacheDisk cache(temp_path_string("full"), true, INT_MAX);
        ASSERT_TRUE(cache.set_definition(grid_definition(side, side, bucket)));
        add_test_object(cache);
        ASSERT_TRUE(cache.start(threads));
        store_all(cache, threads, side, count, bucket);
        EXPECT_EQ(ImageCacheDiskAccess::page_count(cache), ImageCacheDisk::PAGE_COUNT);
        EXPECT_TRUE(cache.flush_to_disk());
        EXPECT_EQ(cache.get_canvas().get_progress_count(), unsigned(count * bucket * bucket));
        EXPECT_TRUE(cache.finish());
        // Parsed inside the block, because the cache was made to delete its file.
        std::vector<Record> records;
        ASSERT_TRUE(parse_records(read_bytes(temp_path("full.qd.00.dat")), records));
        int buckets = 0;
        for (const Record& r : records) buckets += r.kind == ImageCacheRecord::BUCKET;
        EXPECT_EQ(buckets, count);
    }
    // The size is shared by the whole process, so later tests need it back at 0.
    fixed_chunk_size().store(0);
    EXPECT_TRUE(log.contains("ImageCacheDisk: Buffer full! Disk write performance is probably poor. Waiting...\n", 2));
    // read_bytes gives an empty string for a file that is gone.
    EXPECT_TRUE(read_bytes(temp_path("full.qd.00.dat")).empty());
}
