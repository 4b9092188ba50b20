/*
 * Checks a canvas that lays a grid of square tiles over a pixel rectangle and keeps, for each
 * tile, a chain of the buckets whose top left pixel falls in it. A definition or a set of stored
 * settings supplies the region and tile size, init turns them into tile coordinates and empty
 * chains, and a bucket is accepted only after that. Reading a tile's buckets then builds a list
 * from its chain. The cases compare the grid arithmetic with hand-worked numbers and with a brute
 * force scan, and cover refused grids, settings, copies and moves. Private steps are reached
 * through one access class.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_tile_cache/image_cache_canvas.h"

// The canvas's private operations, as the disk cache and the reader use them.
class ImageCacheCanvasAccess {
public:
    static bool init(ImageCacheCanvas& c) { return c.init(); }
    static void clear(ImageCacheCanvas& c) { c.clear(); }
    static ImageCacheBucket add(ImageCacheCanvas& c, const RUzuzVec4<int>& rect, const unsigned int& file_id)
    {
        // The returned bucket carries the new index, or 0xFFFFFFFF when the canvas refuses the
        // rectangle, so callers here judge success by the index alone.
        return c.add_bucket(rect, file_id);
    }
    static void add_progress(ImageCacheCanvas& c, const unsigned int& n) { c.add_progress(n); }
    // Gives the index of the newest bucket node of a tile, or -1 for an empty chain. The tile
    // index is not checked here, so it must be below the tile count of an initialised canvas.
    static int32_t head(const ImageCacheCanvas& c, const unsigned int& tile) { return c.m_tile_heads[tile]; }
};

namespace {

using Access = ImageCacheCanvasAccess;

// Regions are x, y, width, height. Tests that care only about the grid leave the display region at
// its default. The fixed bucket edge of 16 is what makes the maximum bucket pixel count 16 * 16 =
// 256.
ImageCacheCanvasDef definition(const RUzuzVec4<int>& data, const int& tile, const RUzuzVec4<int>& display = RUzuzVec4<int>(0, 0, 64, 64))
{
    ImageCacheCanvasDef def;
    def.data_region = data;
    def.display_region = display;
    def.tile_size = tile;
    def.max_bucket_size = 16;
    return def;
}

int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    // C++ division drops the fraction towards zero, so an inexact quotient of mixed signs is one
    // too high. For -10 / 8 the quotient is -1 with remainder -2, and the step down gives -2.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

TEST(CacheCanvas, GridCases)
{
    struct Case {
        RUzuzVec4<int> data;
        int tile;
        int min_x, min_y, max_x, max_y;
        unsigned int count_x, count_y, count, progress_max;
    };
    // The first row covers pixels -10 to 9, which with tiles of 8 touch tiles -2 to 1, so 4 by 4
    // tiles. Its progress maximum is 20 * 20 = 400 because pixels of the region are counted, not
    // pixels of the tiles. The last row ends exactly on INT_MAX and starts on INT_MIN; INT_MIN
    // divides by 1024 without remainder, so plain division gives the right expected tile there.
    const Case cases[] = {
        {RUzuzVec4<int>(-10, -10, 20, 20), 8, -2, -2, 1, 1, 4, 4, 16, 400},
        {RUzuzVec4<int>(0, 0, 16, 16), 16, 0, 0, 0, 0, 1, 1, 1, 256},
        {RUzuzVec4<int>(0, 0, 17, 16), 16, 0, 0, 1, 0, 2, 1, 2, 272},
        {RUzuzVec4<int>(-1, 5, 1, 1), 4, -1, 1, -1, 1, 1, 1, 1, 1},
        {RUzuzVec4<int>(INT_MAX - 9, INT_MIN, 10, 3), 1024, INT_MAX / 1024, INT_MIN / 1024, INT_MAX / 1024,
         INT_MIN / 1024, 1, 1, 1, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>{c.data.x, c.data.y, c.data.z, c.data.w, c.tile}));
        ImageCacheCanvas canvas(definition(c.data, c.tile));
        // Construction only takes the definition; the grid exists once init has answered true.
        EXPECT_FALSE(canvas.is_init());
        EXPECT_FALSE(canvas.is_live());
        ASSERT_TRUE(Access::init(canvas));
        EXPECT_TRUE(canvas.is_init());
        EXPECT_EQ(canvas.get_tile_coord_min_x(), c.min_x);
        EXPECT_EQ(canvas.get_tile_coord_min_y(), c.min_y);
        EXPECT_EQ(canvas.get_tile_coord_max_x(), c.max_x);
        EXPECT_EQ(canvas.get_tile_coord_max_y(), c.max_y);
        EXPECT_EQ(canvas.get_tile_count_x(), c.count_x);
        EXPECT_EQ(canvas.get_tile_count_y(), c.count_y);
        EXPECT_EQ(canvas.get_tile_count(), c.count);
        EXPECT_EQ(canvas.get_progress_max(), c.progress_max);
        EXPECT_EQ(canvas.get_progress_count(), 0u);
        EXPECT_EQ(canvas.get_bucket_count(), 0u);
        // Each head must start at -1, since a walk along a chain stops at the first negative index
        // and 0 would name a real bucket.
        for (unsigned int t = 0; t < canvas.get_tile_count(); ++t) EXPECT_EQ(Access::head(canvas, t), -1);
    }
    ImageCacheCanvas canvas(definition(RUzuzVec4<int>(-10, -10, 20, 20), 8));
    ASSERT_TRUE(Access::init(canvas));
    int tx, ty;
    // Both coordinates are negative and must round down: -1 / 8 gives tile -1 and -9 / 8 gives
    // tile -2.
    canvas.get_tile_coords(-1, -9, tx, ty);
    EXPECT_EQ(tx, -1);
    EXPECT_EQ(ty, -2);
    // Indices count from the lowest tile, row by row: (-1 + 2) + (-2 + 2) * 4 = 1. Pixel (9, 9)
    // below lies in tile (1, 1), giving 3 + 3 * 4 = 15, the last of the 16.
    EXPECT_EQ(canvas.get_tile_idx(tx, ty), 1);
    EXPECT_EQ(canvas.get_tile_idx(RUzuzVec4<int>(9, 9, 1, 1)), 15);
    EXPECT_EQ(canvas.get_name(), CoreString("canvas"));
    EXPECT_EQ(canvas.get_id(), 0xD00D4242u);
    EXPECT_EQ(canvas.get_max_bucket_pixel_count(), 256);
}

TEST(CacheCanvas, ProgressAndClear)
{
    ImageCacheCanvas canvas(definition(RUzuzVec4<int>(-10, -10, 20, 20), 8));
    ASSERT_TRUE(Access::init(canvas));
    // The region has 400 pixels, so 100 of them are a quarter and 300 remain.
    Access::add_progress(canvas, 100);
    EXPECT_FLOAT_EQ(canvas.get_progress_percent(), 0.25f);
    // With an argument the fraction is taken from that count instead of the stored one: 200 / 400.
    EXPECT_FLOAT_EQ(canvas.get_progress_percent(200), 0.5f);
    EXPECT_EQ(canvas.get_progress_remaining(), 300u);
    EXPECT_FALSE(canvas.is_complete());
    // Progress adds up, so this call brings the total to 400 and completes the canvas.
    Access::add_progress(canvas, 300);
    EXPECT_TRUE(canvas.is_complete());
    Access::add(canvas, RUzuzVec4<int>(0, 0, 4, 4), 0);
    // Clearing empties the chains, the buckets and the progress but keeps the grid: the 16 tiles
    // stay and no second init is needed before new buckets.
    Access::clear(canvas);
    EXPECT_EQ(canvas.get_progress_count(), 0u);
    EXPECT_EQ(canvas.get_bucket_count(), 0u);
    EXPECT_EQ(Access::head(canvas, canvas.get_tile_idx(RUzuzVec4<int>(0, 0, 4, 4))), -1);
    EXPECT_EQ(canvas.get_tile_count(), 16u);
    EXPECT_TRUE(canvas.is_init());
    // Even without a usable region the fraction has to be a plain 0, and the pixel aspect ratio
    // starts at 1.
    ImageCacheCanvas empty(ImageCacheCanvasDef{});
    EXPECT_EQ(empty.get_progress_percent(), 0.0f);
    EXPECT_EQ(empty.get_pixel_aspect_ratio(), 1.0f);
}

TEST(CacheCanvas, SameTopLeftPixelKeepsBothNewestFirst)
{
    ImageCacheCanvas canvas(definition(RUzuzVec4<int>(0, 0, 32, 32), 16));
    ASSERT_TRUE(Access::init(canvas));
    // Pixel (16, 0) with tiles of 16 is the first pixel of tile (1, 0), so both buckets go into
    // the same chain and tile (0, 0) stays empty.
    const ImageCacheBucket first = Access::add(canvas, RUzuzVec4<int>(16, 0, 8, 8), 3);
    // A file id with all bits set is accepted like any other; that value means refusal only in a
    // bucket's index.
    const ImageCacheBucket second = Access::add(canvas, RUzuzVec4<int>(16, 0, 8, 8), 0xFFFFFFFFu);
    EXPECT_EQ(first.index, 0u);
    EXPECT_EQ(second.index, 1u);
    // The bucket handed back does not carry the file id passed in, which was 3. The stored id is
    // found through the tile's list, as checked below.
    EXPECT_EQ(first.file_id, 0xFFFFFFFFu);
    const CoreBasicArray<const ImageCacheBucket> list = canvas.get_buckets(1, 0);
    ASSERT_EQ(list.get_count(), 2u);
    EXPECT_EQ(list[0].index, 1u);
    EXPECT_EQ(list[1].index, 0u);
    EXPECT_EQ(list[1].file_id, 3u);
    EXPECT_EQ(canvas.get_buckets(0, 0).get_count(), 0u);
    // The list is not rebuilt for later buckets.
    Access::add(canvas, RUzuzVec4<int>(20, 4, 8, 8), 1);
    // Pixel (20, 4) is also in tile (1, 0), yet the list built by the first call still holds two
    // entries. Code that needs later buckets must walk the nodes, which do have the third one,
    // linked to node 1.
    EXPECT_EQ(canvas.get_buckets(1, 0).get_count(), 2u);
    EXPECT_EQ(canvas.get_bucket_count(), 3u);
    EXPECT_EQ(canvas.get_bucket_nodes()[2].next, 1);
}

TEST(CacheCanvas, BucketOutsideTheGridIsRefused)
{
    ImageCacheCanvas canvas(definition(RUzuzVec4<int>(-10, -10, 20, 20), 8));
    // Copied before init, so this one has a definition but no grid.
    ImageCacheCanvas uninitialised(canvas);
    ASSERT_TRUE(Access::init(canvas));
    // The grid covers pixels -16 to 15 on both axes. The first four corners are one pixel beyond
    // one side each, for example -17 falls in tile -3 while the lowest is -2. The last one tries
    // the extreme ends of int.
    const RUzuzVec4<int> outside[] = {RUzuzVec4<int>(-17, 0, 4, 4), RUzuzVec4<int>(16, 0, 4, 4), RUzuzVec4<int>(0, 16, 4, 4),
                                      RUzuzVec4<int>(0, -17, 4, 4), RUzuzVec4<int>(INT_MIN, INT_MAX, 1, 1)};
    for (const RUzuzVec4<int>& rect : outside) {
        // A capture made anew for each rectangle lets the count of exactly one message belong to
        // that rectangle.
        CoreLogCapture log(1);
        const ImageCacheBucket bucket = Access::add(canvas, rect, 0);
        EXPECT_EQ(bucket.index, 0xFFFFFFFFu);
        ASSERT_EQ(log.get_count(), 1u);
        EXPECT_EQ(log.get_entries()[0].level, 1);
        const std::string name = "(" + std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", 4, 4)";
        // The expected text has the size 4, 4 written into it, so it only applies to the
        // rectangles of that size and the 1 by 1 one is left out.
        if (rect.z == 4) {
            EXPECT_TRUE(log.contains(CoreString(name.c_str()))) << log.get_all_text().get_data();
        }
    }
    // A refused bucket must leave no trace: no node, and no head pointing at one.
    EXPECT_EQ(canvas.get_bucket_count(), 0u);
    for (unsigned int t = 0; t < canvas.get_tile_count(); ++t) EXPECT_EQ(Access::head(canvas, t), -1);
    // The grid edge, which rounds down, is inside.
    EXPECT_EQ(Access::add(canvas, RUzuzVec4<int>(-16, -16, 4, 4), 0).index, 0u);
    // Only the top left pixel decides. This rectangle reaches to pixel 18, beyond the grid, and is
    // still taken because (15, 15) is inside.
    EXPECT_EQ(Access::add(canvas, RUzuzVec4<int>(15, 15, 4, 4), 0).index, 1u);
    CoreLogCapture log(1);
    EXPECT_EQ(Access::add(uninitialised, RUzuzVec4<int>(0, 0, 4, 4), 0).index, 0xFFFFFFFFu);
    EXPECT_EQ(uninitialised.get_bucket_count(), 0u);
    EXPECT_EQ(uninitialised.get_buckets(0, 0).get_count(), 0u);
    // Tile column 5 is beyond the last column, 1, and gives an empty list rather than another
    // tile's buckets.
    EXPECT_EQ(canvas.get_buckets(5, 0).get_count(), 0u);
}

// For random regions (negative origins among them) and tile sizes: each
// pixel's tile index and each bucket's place in its chain against a brute
// force scan, and the built list showing each tile's buckets newest first.
TEST(CacheCanvas, IndexMatchesBruteForce)
{
    // The seed is fixed so that a failing round comes back on the next run; the trace below prints
    // its region and tile size.
    std::mt19937 random(20261229);
    for (int round = 0; round < 60; ++round) {
        // Sizes start at 1, as a region or tile of size 0 would be refused by init and end the
        // test.
        std::uniform_int_distribution<int> origin(-300, 300), size(1, 90), tile_size(1, 40);
        const RUzuzVec4<int> region(origin(random), origin(random), size(random), size(random));
        const int t = tile_size(random);
        SCOPED_TRACE(testing::PrintToString(std::vector<int>{region.x, region.y, region.z, region.w, t}));
        ImageCacheCanvas canvas(definition(region, t));
        ASSERT_TRUE(Access::init(canvas));
        const int nx = int(canvas.get_tile_count_x());
        // Brute force: the tiles in index order, each with its pixel range.
        std::vector<RUzuzVec4<int>> tiles;  // x0, y0, x1, y1 (exclusive)
        for (int ty = canvas.get_tile_coord_min_y(); ty <= canvas.get_tile_coord_max_y(); ++ty)
            for (int tx = canvas.get_tile_coord_min_x(); tx <= canvas.get_tile_coord_max_x(); ++tx)
                tiles.emplace_back(tx * t, ty * t, tx * t + t, ty * t + t);
        // The rows are the outer loop above, so a position in the vector equals the canvas's own
        // tile index. The comparisons below rely on that order.
        ASSERT_EQ(tiles.size(), canvas.get_tile_count());
        EXPECT_EQ(canvas.get_tile_coord_min_x(), floor_div(region.x, t));
        // The last row is y + height - 1, as the height counts the first row too. The sum is made
        // in 64 bits.
        EXPECT_EQ(canvas.get_tile_coord_max_y(), floor_div(int64_t(region.y) + region.w - 1, t));
        // Finds the tile by comparing ranges, without any division, so a rounding error in the
        // canvas cannot be repeated here. The answer -1 means no tile holds the pixel.
        auto brute_tile = [&](int x, int y) {
            for (size_t i = 0; i < tiles.size(); ++i)
                if (x >= tiles[i].x && x < tiles[i].z && y >= tiles[i].y && y < tiles[i].w) return int(i);
            return -1;
        };
        for (int y = region.y; y < region.y + region.w; ++y)
            for (int x = region.x; x < region.x + region.z; ++x) {
                const int expected = brute_tile(x, y);
                ASSERT_GE(expected, 0);
                ASSERT_EQ(canvas.get_tile_idx(RUzuzVec4<int>(x, y, 1, 1)), expected) << x << " " << y;
            }
        // Random buckets inside the region, a few at the same corner.
        std::uniform_int_distribution<int> px(region.x, region.x + region.z - 1), py(region.y, region.y + region.w - 1),
            edge(1, 16);
        std::vector<RUzuzVec4<int>> added;
        std::vector<unsigned int> files;
        const int bucket_count = std::uniform_int_distribution<int>(0, 80)(random);
        for (int b = 0; b < bucket_count; ++b) {
            // Buckets 3, 10, 17 and so on repeat the rectangle before them, which puts equal
            // corners into one chain.
            const RUzuzVec4<int> rect = (b % 7 == 3 && !added.empty()) ? added.back()
                                                                       : RUzuzVec4<int>(px(random), py(random), edge(random), edge(random));
            const unsigned int file = unsigned(b % 3);
            const ImageCacheBucket bucket = Access::add(canvas, rect, file);
            // Indices follow the order of adding, which lets the two vectors below be looked up by
            // bucket index.
            ASSERT_EQ(bucket.index, unsigned(b));
            added.push_back(rect);
            files.push_back(file);
        }
        // Chains: newest first, exactly the buckets whose corner is in the tile.
        const CoreBasicArray<const ImageCacheCanvas::BucketNode> nodes = canvas.get_bucket_nodes();
        for (size_t tile = 0; tile < tiles.size(); ++tile) {
            std::vector<int> expected;
            // Counting down yields the newest bucket first, the order in which a chain is walked.
            for (int b = int(added.size()) - 1; b >= 0; --b)
                if (brute_tile(added[size_t(b)].x, added[size_t(b)].y) == int(tile)) expected.push_back(b);
            std::vector<int> chain;
            for (int32_t n = Access::head(canvas, unsigned(tile)); n >= 0; n = nodes[unsigned(n)].next) chain.push_back(n);
            ASSERT_EQ(chain, expected) << "tile " << tile;
            // Turns the index back into tile coordinates: the remainder by the row length is the
            // column, the quotient the row, both counted from the lowest tile.
            const int tx = canvas.get_tile_coord_min_x() + int(tile) % nx;
            const int ty = canvas.get_tile_coord_min_y() + int(tile) / nx;
            // The list is asked for only after the last bucket was added, since it is not rebuilt
            // for later ones.
            const CoreBasicArray<const ImageCacheBucket> list = canvas.get_buckets(tx, ty);
            ASSERT_EQ(list.get_count(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(list[unsigned(i)].index, unsigned(expected[i]));
                EXPECT_EQ(list[unsigned(i)].file_id, files[size_t(expected[i])]);
                EXPECT_EQ(list[unsigned(i)].rect, added[size_t(expected[i])]);
            }
        }
    }
}

TEST(CacheCanvas, RefusedGrids)
{
    struct Case {
        const char* what;
        RUzuzVec4<int> data;
        int tile;
        bool accepted;
    };
    // Rows come in pairs around each limit. INT_MAX - 9 with width 10 ends on pixel INT_MAX and
    // passes, while INT_MAX - 5 would end 4 beyond it. 65536 * 65536 is 2^32 and no longer fits
    // the unsigned progress maximum; one row less does. 4097 * 4096 tiles are just above 2^24, and
    // exactly 2^24 are accepted.
    const Case cases[] = {
        {"tile size 0", RUzuzVec4<int>(0, 0, 16, 16), 0, false},
        {"tile size -8", RUzuzVec4<int>(0, 0, 16, 16), -8, false},
        {"width 0", RUzuzVec4<int>(0, 0, 0, 16), 8, false},
        {"height -5", RUzuzVec4<int>(0, 0, 16, -5), 8, false},
        {"x + w past int", RUzuzVec4<int>(INT_MAX - 5, 0, 10, 16), 8, false},
        {"y + h past int", RUzuzVec4<int>(0, INT_MAX, 16, 2), 8, false},
        {"x + w at the int limit", RUzuzVec4<int>(INT_MAX - 9, 0, 10, 16), 1 << 20, true},
        {"2^32 pixels", RUzuzVec4<int>(0, 0, 65536, 65536), 1 << 20, false},
        {"just under 2^32 pixels", RUzuzVec4<int>(0, 0, 65536, 65535), 4096, true},
        {"more than 2^24 tiles", RUzuzVec4<int>(0, 0, 4097, 4096), 1, false},
        {"2^24 tiles", RUzuzVec4<int>(0, 0, 1 << 24, 1), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageCacheCanvas canvas(definition(c.data, c.tile));
        CoreLogCapture log(1);
        EXPECT_EQ(Access::init(canvas), c.accepted);
        EXPECT_EQ(canvas.is_init(), c.accepted);
        // A refusal logs one message and an accepted grid none.
        EXPECT_EQ(log.get_count(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(canvas.get_tile_count(), 0u);
            EXPECT_EQ(canvas.get_progress_max(), 0u);
            // The corner lies in the requested region, but without a grid there is no tile to link
            // it to.
            EXPECT_EQ(Access::add(canvas, RUzuzVec4<int>(c.data.x, c.data.y, 1, 1), 0).index, 0xFFFFFFFFu);
        }
    }
    ImageCacheCanvas big(definition(RUzuzVec4<int>(0, 0, 65536, 65535), 4096));
    ASSERT_TRUE(Access::init(big));
    // 65536 * 65535 has to come out whole as an unsigned number; it is more than a signed int can
    // hold.
    EXPECT_EQ(big.get_progress_max(), 4294901760u);
}

// Writes the canvas's settings into a table that bears its id and name, as a reader would find
// them.
ImageCacheObjectSettings stored(ImageCacheCanvas& canvas)
{
    ImageCacheObjectSettings settings(canvas.get_id(), canvas.get_name());
    canvas.store_settings(settings);
    return settings;
}

TEST(CacheCanvas, SettingsRoundTrip)
{
    ImageCacheCanvasDef def = definition(RUzuzVec4<int>(-10, -20, 300, 200), 32, RUzuzVec4<int>(0, 0, 280, 180));
    def.max_bucket_size = 24;
    def.pixel_aspect_ratio = 0.75f;
    def.metadata.add("artist", ImageCacheSetting("me"));
    def.metadata.add("frame", ImageCacheSetting(12));
    ImageCacheCanvas canvas(def);
    const ImageCacheObjectSettings settings = stored(canvas);
    // The expected order is the canvas's own five settings and then the metadata, each key with
    // its prefix.
    const char* keys[] = {"settings.data_region", "settings.display_region", "settings.pixel_aspect_ratio",
                          "settings.tile_size", "settings.max_bucket_size", "metadata.artist", "metadata.frame"};
    unsigned int k = 0;
    for (auto it = settings.begin(); it != settings.end(); ++it, ++k) {
        // This has to stop the test before an extra setting would index past the seven keys.
        ASSERT_LT(k, 7u);
        EXPECT_EQ(it.get_key(), CoreString(keys[k]));
        // Only the five settings of the canvas itself must not be overridable; the metadata
        // entries are not judged.
        EXPECT_FALSE(it.get_value().is_overridable() && k < 5);
    }
    EXPECT_EQ(k, 7u);
    EXPECT_EQ(settings.get_setting_value_as_string("settings.data_region"), CoreString("-10 -20 300 200"));
    EXPECT_EQ(settings.find("settings.tile_size")->get_type(), uint32_t(ImageCacheSetting::TYPE_INT));
    // Built from the object: its id, its name and what it stores.
    const ImageCacheObjectSettings from_object(canvas);
    EXPECT_EQ(from_object.get_id(), 0xD00D4242u);
    EXPECT_EQ(from_object.get_name(), CoreString("canvas"));
    EXPECT_EQ(from_object.get_count(), 7u);
    EXPECT_TRUE(from_object.is_match(settings));

    // Starts without a disk cache or a definition, so the values compared below come from the
    // settings.
    ImageCacheCanvas back(static_cast<ImageCacheDisk*>(nullptr));
    back.fetch_settings(settings);
    EXPECT_EQ(back.get_data_region(), def.data_region);
    EXPECT_EQ(back.get_display_region(), def.display_region);
    EXPECT_EQ(back.get_tile_size(), 32);
    EXPECT_EQ(back.get_max_bucket_size(), 24);
    EXPECT_EQ(back.get_pixel_aspect_ratio(), 0.75f);
    EXPECT_TRUE(back.get_metadata() == def.metadata);
    EXPECT_TRUE(stored(back).is_match(settings));
    ASSERT_TRUE(Access::init(back));
    // Columns run over pixels -10 to 289 and rows over -20 to 179; 289 / 32 rounds down to 9 and
    // 179 / 32 to 5.
    EXPECT_EQ(back.get_tile_count(), 11u * 7u);  // tiles -1..9 by -1..5
}

// Canvases read from a file: settings of the wrong type keep the field as
// an absent key does; values that make no grid are refused by init.
TEST(CacheCanvas, FileCanvases)
{
    ImageCacheCanvas base(definition(RUzuzVec4<int>(0, 0, 64, 64), 16, RUzuzVec4<int>(0, 0, 64, 64)));
    // Four entries match the count of a region, so here only the type can make the setting
    // unusable.
    CoreVector<CoreString> four_empty;
    for (int i = 0; i < 4; ++i) four_empty.add(CoreString());
    struct Case {
        const char* what;
        const char* key;
        ImageCacheSetting value;
        int tile_size;
        RUzuzVec4<int> data;
        bool init;
    };
    // Four floats have the size of four ints and are taken bit for bit, so 1.0f becomes
    // 0x3F800000. The resulting y plus height, 0x40000000 + 0x40800000, is beyond int, and init
    // refuses the grid. Three floats are too few and leave the region as it was.
    const Case cases[] = {
        {"tile size as an array", "settings.tile_size", ImageCacheSetting(RUzuzVec4<int>(1, 2, 3, 4)), 16, RUzuzVec4<int>(0, 0, 64, 64), true},
        {"tile size as a text", "settings.tile_size", ImageCacheSetting("32"), 16, RUzuzVec4<int>(0, 0, 64, 64), true},
        {"tile size 0", "settings.tile_size", ImageCacheSetting(0), 0, RUzuzVec4<int>(0, 0, 64, 64), false},
        {"tile size -3", "settings.tile_size", ImageCacheSetting(-3), -3, RUzuzVec4<int>(0, 0, 64, 64), false},
        {"region of three", "settings.data_region", ImageCacheSetting(RUzuzVec3<float>(1, 2, 3)), 16, RUzuzVec4<int>(0, 0, 64, 64), true},
        {"region of four floats", "settings.data_region", ImageCacheSetting(RUzuzVec4<float>(1, 2, 3, 4)), 16,
         RUzuzVec4<int>(0x3F800000, 0x40000000, 0x40400000, 0x40800000), false},
        {"region of four empty texts", "settings.data_region", ImageCacheSetting(four_empty), 16, RUzuzVec4<int>(0, 0, 64, 64), true},
        {"overflowing region", "settings.data_region", ImageCacheSetting(RUzuzVec4<int>(INT_MAX, 0, 64, 64)), 16,
         RUzuzVec4<int>(INT_MAX, 0, 64, 64), false},
        {"huge region", "settings.data_region", ImageCacheSetting(RUzuzVec4<int>(0, 0, 1 << 30, 1 << 30)), 16,
         RUzuzVec4<int>(0, 0, 1 << 30, 1 << 30), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file's setting of that key replaced; read into a canvas whose
        // fields are those of the base.
        ImageCacheObjectSettings settings = stored(base);
        settings.store(c.key, c.value);
        ImageCacheCanvas canvas(base);
        canvas.fetch_settings(settings);
        // Fetching stores bad numbers such as 0 or -3 unchanged. Judging them is left to init, so
        // the fields are compared before it runs.
        EXPECT_EQ(canvas.get_tile_size(), c.tile_size);
        EXPECT_EQ(canvas.get_data_region(), c.data);
        CoreLogCapture log(1);
        EXPECT_EQ(Access::init(canvas), c.init);
        EXPECT_EQ(canvas.is_init(), c.init);
    }
    // A canvas that was initialised and then meets a bad file grid is
    // uninitialised again, its index gone.
    ImageCacheCanvas canvas(base);
    ASSERT_TRUE(Access::init(canvas));
    Access::add(canvas, RUzuzVec4<int>(0, 0, 8, 8), 0);
    ImageCacheObjectSettings bad = stored(base);
    bad.store("settings.tile_size", ImageCacheSetting(0));
    // The bucket above was linked under tiles of 16, so the old index must not outlive the changed
    // tile size.
    canvas.fetch_settings(bad);
    CoreLogCapture log(1);
    EXPECT_FALSE(Access::init(canvas));
    EXPECT_FALSE(canvas.is_init());
    EXPECT_EQ(canvas.get_bucket_count(), 0u);
    EXPECT_EQ(canvas.get_buckets(0, 0).get_count(), 0u);
}

TEST(CacheCanvas, CopyAndMove)
{
    ImageCacheCanvas canvas(definition(RUzuzVec4<int>(0, 0, 32, 32), 16));
    ASSERT_TRUE(Access::init(canvas));
    Access::add(canvas, RUzuzVec4<int>(0, 0, 8, 8), 2);
    Access::add_progress(canvas, 64);
    // The copy takes the grid, the buckets and the progress, so it accepts a bucket without an
    // init of its own.
    ImageCacheCanvas copy(canvas);
    EXPECT_EQ(copy.get_bucket_count(), 1u);
    EXPECT_EQ(copy.get_progress_count(), 64u);
    Access::add(copy, RUzuzVec4<int>(0, 0, 8, 8), 3);
    // The bucket added to the copy must not show up here, which proves that the two do not share
    // nodes.
    EXPECT_EQ(canvas.get_bucket_count(), 1u);
    // The address is noted before the move. Finding it again in the new canvas shows that the
    // nodes were handed over and not copied.
    const ImageCacheCanvas::BucketNode* nodes = copy.get_bucket_nodes().get_data();
    ImageCacheCanvas moved(std::move(copy));
    EXPECT_EQ(moved.get_bucket_nodes().get_data(), nodes);
    EXPECT_EQ(moved.get_buckets(0, 0).get_count(), 2u);
    // Reading the source after the move is intended: it must be an empty, uninitialised canvas,
    // not one whose heads name nodes it no longer has.
    EXPECT_EQ(copy.get_bucket_count(), 0u);
    EXPECT_FALSE(copy.is_init());
}

}  // namespace
