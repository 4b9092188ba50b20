/*
 * Checks the factory that hands out tile records and pixel buffers, from the first allocation to
 * page release, compaction, refusal and statistics. Buffers are blocks cut from pages, with one
 * list of pages per block size, while tile records sit in pages of their own. The factory is one
 * shared object, so the fixture destroys it around the tests; otherwise page and list counts would
 * depend on what ran before. Giving back a tile or buffer only makes its place free again: pages
 * and lists go in free_unused_tiles, which also moves live buffers when its argument is true.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_tile_factory.h"

namespace {

using qd_img_test::TestTile;

// Every test starts and ends without a factory.
class ImageTileFactoryTest : public testing::Test {
protected:
    // Also runs when there is no factory, as after the TearDown of the previous test, so destroy
    // must accept being called twice in a row.
    void SetUp() override { ImageTileFactory::destroy(); }
    void TearDown() override { ImageTileFactory::destroy(); }
    // Creates the factory on first use: most tests never call init and rely on this after SetUp
    // has destroyed the old one.
    ImageTileFactory& factory() { return *ImageTileFactory::get_factory(); }
};

// A map whose 8-bit tiles of size 14 have 256-byte buffers: pages of
// 16384 blocks stay small enough to fill.
struct SmallTiles {
    SmallTiles() : map(14)
    {
        // Tiles carry a border of one sample on each side, so a size of 14 gives 16 x 16 samples
        // of one byte, 256 bytes, and a full page takes 16384 x 256 bytes = 4 MiB.
        map.init(ImagePixel::DEPTH_LUMINANCE, ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT, 14);
        channel = map.add_channel("l", ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT);
    }
    // Declared before the tiles in the tests that use it, so it is destroyed after them and their
    // channel pointer stays good.
    ImageMap map;
    ImageMapChannel* channel;
};

TEST_F(ImageTileFactoryTest, ListsPerBlockSizeWithTheirPageSizes)
{
    // Asking for the existing factory does not create one, unlike get_factory.
    EXPECT_EQ(ImageTileFactory::get_existing_factory(), nullptr);
    ImageTileFactory::init();
    ASSERT_NE(ImageTileFactory::get_existing_factory(), nullptr);
    EXPECT_EQ(factory().get_list_count(), 0u);
    // A fresh factory already owns one tile page but no buffer list; lists appear with the first
    // request for their size.
    EXPECT_EQ(factory().get_tile_page_count(), 1u);

    unsigned char* a = factory().allocate_temp_data(17424);  // a 64-pixel float tile: 66 x 66 x 4
    unsigned char* b = factory().allocate_temp_data(17424);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(factory().get_list_count(), 1u);
    ASSERT_NE(factory().allocate_temp_data(100000), nullptr);
    EXPECT_EQ(factory().get_list_count(), 2u);

    ImageTileFactory::ListInfo info;
    // A page has 16384 blocks as long as it stays within 1 GiB. With 17424 bytes it takes about
    // 272 MiB, so the full count is used.
    ASSERT_TRUE(factory().get_list_info(17424, info));
    EXPECT_EQ(info.blocks_per_page, 16384u);
    EXPECT_EQ(info.page_count, 1u);
    EXPECT_EQ(info.used_blocks, 2u);
    ASSERT_TRUE(factory().get_list_info(100000, info));
    // 16384 blocks of 100000 bytes would need about 1.64 GB, above 1 GiB, so the count is halved
    // to 8192, which needs 819200000 bytes.
    EXPECT_EQ(info.blocks_per_page, 8192u);
    // Looking up a size nobody asked for reports false and does not add a list.
    EXPECT_FALSE(factory().get_list_info(256, info));
    // 128-byte alignment of the page, blocks one after the other.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 128, 0u);
    EXPECT_EQ(b, a + 17424);
    // Usage counts whole pages, not blocks in use: one page of 131072 tile records and one full
    // page for each of the two lists, though just three blocks were taken.
    EXPECT_EQ(factory().get_memory_usage(), uint64_t(131072) * sizeof(ImageMapTile) + 16384ull * 17424 + 8192ull * 100000);
}

TEST_F(ImageTileFactoryTest, BlocksComeInAscendingOrderAndAFreedOneComesNext)
{
    SmallTiles small;
    std::vector<std::unique_ptr<TestTile>> tiles;
    std::vector<const unsigned char*> addresses;
    for (int i = 0; i < 6; ++i) {
        tiles.push_back(std::make_unique<TestTile>(small.channel, i, 0));
        (*tiles.back())->allocate_buffer(true);
        addresses.push_back((*tiles.back())->get_data());
    }
    // The step of 256 bytes is exactly one block, so there is no header or padding between
    // neighbours.
    for (int i = 1; i < 6; ++i) EXPECT_EQ(addresses[i], addresses[i - 1] + 256) << i;
    // Tiles too come in order.
    for (int i = 1; i < 6; ++i) EXPECT_EQ(tiles[i]->get(), tiles[i - 1]->get() + 1) << i;

    // Remembered before the buffer goes, because the tile no longer has it afterwards.
    const unsigned char* freed = (*tiles[2])->get_data();
    (*tiles[2])->free_buffer();
    EXPECT_FALSE((*tiles[2])->has_data_buffer());
    (*tiles[4])->free_buffer();
    (*tiles[2])->allocate_buffer(false);
    EXPECT_EQ((*tiles[2])->get_data(), addresses[4]);  // last freed, first handed out
    (*tiles[4])->allocate_buffer(false);
    // Free blocks work as a stack: tile 2 was freed before tile 4, so tile 2 now holds the old
    // block of tile 4 and tile 4 gets the one tile 2 had. The two have swapped buffers.
    EXPECT_EQ((*tiles[4])->get_data(), freed);

    // The pointer is taken first because pop_back destroys the TestTile, which returns its tile to
    // the factory. It is compared afterwards as an address and not followed.
    ImageMapTile* given_back = tiles[5]->get();
    tiles.pop_back();
    TestTile again(small.channel);
    EXPECT_EQ(again.get(), given_back);
    // A released tile kept no buffer.
    EXPECT_FALSE(again->has_data_buffer());
}

// A uniform tile's value is materialised in every sample, border included;
// a zero value gives zeros only when asked for.
TEST_F(ImageTileFactoryTest, NewBuffersHoldTheUniformValue)
{
    // A tile size of 8 gives 10 x 10 samples with the border, which is the range from -1 to 8 read
    // below.
    qd_img_test::FormatMap formats(8);
    for (size_t f = 0; f < formats.channels.size(); ++f) {
        TestTile tile(formats.channels[f]);
        tile->set_uniform_value(0.5f);
        tile->allocate_buffer(false);
        ASSERT_TRUE(tile->has_data_buffer());
        // Once the value is written out in a buffer, the tile no longer counts as uniform.
        EXPECT_FALSE(tile->is_uniform());
        // The reference is the first stored sample and not 0.5 itself, since integer formats
        // round: in 8 bits the nearest values are 127/255 = 0.498 and 128/255 = 0.502. The other
        // samples must equal it exactly, and it may differ from 0.5 by 0.01.
        const float expected = ImagePixel::load(tile->get_data(), formats.channels[f]->get_bit_depth(),
                                                formats.channels[f]->get_bit_type());
        for (int y = -1; y <= 8; ++y)
            for (int x = -1; x <= 8; ++x) ASSERT_EQ(tile->get_color(x, y, false), expected) << f;
        EXPECT_NEAR(expected, 0.5f, 0.01f);
    }
    TestTile zero(formats.channels[4]);
    zero->allocate_buffer(true);
    // The tile has 100 samples of at least one byte, so these 100 bytes lie within the buffer
    // whatever the format.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(zero->get_data()[i], 0);
}

TEST_F(ImageTileFactoryTest, FreeingUnusedPagesKeepsTheFirstTilePageAndMovesNothing)
{
    SmallTiles small;
    // Two tile pages and two buffer pages.
    std::vector<ImageMapTile*> tiles;
    // 131072 tiles fill the first tile page, and the 16385 more open a second one.
    for (uint32_t i = 0; i < ImageTileFactory::TILES_PER_PAGE + 16385; ++i) {
        ImageMapTile* tile = factory().allocate_tile();
        ASSERT_NE(tile, nullptr);
        // A tile straight from allocate_tile has no channel yet. It must get one before
        // allocate_buffer, as the block size follows from the channel's format.
        ImageMapTileTestAccess::init(tile, small.channel, 0, 0, false);
        tiles.push_back(tile);
    }
    // One buffer more than a page holds, so tiles[16384] has the only block in use on the second
    // buffer page.
    for (uint32_t i = 0; i < 16385; ++i) tiles[i]->allocate_buffer(true);
    EXPECT_EQ(factory().get_tile_page_count(), 2u);
    ImageTileFactory::ListInfo info;
    ASSERT_TRUE(factory().get_list_info(256, info));
    EXPECT_EQ(info.page_count, 2u);

    // Nothing is free yet: nothing goes.
    factory().free_unused_tiles(false);
    EXPECT_EQ(factory().get_tile_page_count(), 2u);

    // The buffer on the second page and every tile of the second tile page go.
    const unsigned char* kept = tiles[0]->get_data();
    tiles[16384]->free_buffer();
    for (uint32_t i = ImageTileFactory::TILES_PER_PAGE; i < tiles.size(); ++i) factory().free_tile(tiles[i]);
    // The records past this point vanish with their page. Dropping the pointers keeps the last
    // loop from freeing them a second time.
    tiles.resize(ImageTileFactory::TILES_PER_PAGE);
    factory().free_unused_tiles(false);
    EXPECT_EQ(factory().get_tile_page_count(), 1u);
    ASSERT_TRUE(factory().get_list_info(256, info));
    EXPECT_EQ(info.page_count, 1u);
    EXPECT_EQ(info.used_blocks, 16384u);
    // An unchanged address shows that without compaction the live buffers stay where they are.
    EXPECT_EQ(tiles[0]->get_data(), kept);

    // With every tile free the first tile page stays; the empty list goes.
    for (ImageMapTile* tile : tiles) factory().free_tile(tile);
    // The tiles were freed with their buffers still attached, so the list can only be empty if
    // free_tile gives the buffer back too.
    factory().free_unused_tiles(false);
    EXPECT_EQ(factory().get_tile_page_count(), 1u);
    EXPECT_EQ(factory().get_list_count(), 0u);
    EXPECT_FALSE(factory().get_list_info(256, info));
    // And it works as before.
    TestTile tile(small.channel);
    // The 256-byte list was removed above, so this request has to build it anew.
    tile->allocate_buffer(true);
    EXPECT_TRUE(tile->has_data_buffer());
}

// The list table closes its gaps: the last list moves into a removed one.
TEST_F(ImageTileFactoryTest, EmptiedListsLeaveTheTable)
{
    qd_img_test::FormatMap formats(14);  // buffers of 256, 512 and 1024 bytes
    // Works on bare tiles instead of TestTile, so that the test itself decides when each one is
    // given back.
    auto tile_with_buffer = [&](int f) {
        ImageMapTile* tile = factory().allocate_tile();
        ImageMapTileTestAccess::init(tile, formats.channels[f], 0, 0, false);
        tile->allocate_buffer(true);
        return tile;
    };
    ImageMapTile* a = tile_with_buffer(0);
    ImageMapTile* b = tile_with_buffer(1);
    ImageMapTile* c = tile_with_buffer(3);
    EXPECT_EQ(factory().get_list_count(), 3u);
    // This empties the 256-byte list, but its page and table entry remain until free_unused_tiles
    // runs.
    factory().free_tile(a);
    factory().free_unused_tiles(false);
    EXPECT_EQ(factory().get_list_count(), 2u);
    ImageTileFactory::ListInfo info;
    // The lists were made in the order 256, 512, 1024. Removing the first moves the 1024 list to
    // its place, and both remaining sizes must still be found.
    EXPECT_TRUE(factory().get_list_info(512, info));
    EXPECT_TRUE(factory().get_list_info(1024, info));
    EXPECT_FALSE(factory().get_list_info(256, info));
    // The moved list still takes its blocks back.
    factory().free_tile(c);
    ASSERT_TRUE(factory().get_list_info(1024, info));
    // An emptied list is still reported, with no blocks in use, because no release ran after the
    // tile was freed.
    EXPECT_EQ(info.used_blocks, 0u);
    factory().free_tile(b);
}

TEST_F(ImageTileFactoryTest, CompactionMovesBuffersIntoTheFullerPage)
{
    SmallTiles small;
    std::vector<ImageMapTile*> tiles;
    for (uint32_t i = 0; i < 2 * 16384; ++i) {
        ImageMapTile* tile = factory().allocate_tile();
        // The index is stored as the tile's x position, so the expected bytes can be worked out
        // from the tile alone after its buffer has moved.
        ImageMapTileTestAccess::init(tile, small.channel, static_cast<int>(i), 0, false);
        tile->allocate_buffer(false);
        // The remainder is at most 250 and fits a byte; tile 100, for example, is filled with 700
        // % 251 = 198.
        std::memset(tile->get_data(), static_cast<int>(i * 7 % 251), 256);
        tiles.push_back(tile);
    }
    // The first page keeps 8193 buffers, the second 8191: the second moves.
    std::vector<ImageMapTile*> live;
    for (uint32_t i = 0; i < tiles.size(); ++i) {
        const bool first_page = i < 16384;
        // The first page keeps its 8192 even tiles and tile 1, the second its 8192 odd ones
        // without tile 16387. Together that is 16384 buffers, exactly one page, so the free blocks
        // also add up to one whole page.
        const bool keep = first_page ? i % 2 == 0 || i == 1 : i % 2 == 1 && i != 16385 + 2;
        if (keep)
            live.push_back(tiles[i]);
        else
            tiles[i]->free_buffer();
    }
    ImageTileFactory::ListInfo info;
    ASSERT_TRUE(factory().get_list_info(256, info));
    ASSERT_EQ(info.page_count, 2u);
    ASSERT_EQ(info.used_blocks, 8193u + 8191u);
    // Tile 0 is even and stays live, and it got the lowest block, so its address is the start of
    // the page.
    const unsigned char* first_page_begin = tiles[0]->get_data();

    factory().free_unused_tiles(true);
    ASSERT_TRUE(factory().get_list_info(256, info));
    EXPECT_EQ(info.page_count, 1u);
    EXPECT_EQ(info.used_blocks, 16384u);
    for (ImageMapTile* tile : live) {
        ASSERT_TRUE(tile->has_data_buffer());
        EXPECT_GE(tile->get_data(), first_page_begin);
        EXPECT_LT(tile->get_data(), first_page_begin + 16384 * 256);
        const int expected = static_cast<int>(static_cast<uint32_t>(tile->get_tile_x()) * 7 % 251);
        // Steps of 51 read bytes 0, 51, 102, 153, 204 and 255, both ends of the block included.
        for (int k = 0; k < 256; k += 51) ASSERT_EQ(tile->get_data()[k], expected) << tile->get_tile_x();
    }
    // Covers the tiles that lost their buffers as well; a tile can be given back with or without
    // one.
    for (ImageMapTile* tile : tiles) factory().free_tile(tile);
}

TEST_F(ImageTileFactoryTest, CompactionLeavesSinglePagesAndSparseFreeSpaceAlone)
{
    SmallTiles small;
    std::vector<ImageMapTile*> tiles;
    for (uint32_t i = 0; i < 2 * 16384; ++i) {
        ImageMapTile* tile = factory().allocate_tile();
        ImageMapTileTestAccess::init(tile, small.channel, 0, 0, false);
        tile->allocate_buffer(true);
        tiles.push_back(tile);
    }
    // Free blocks add up to less than a page: nothing moves.
    for (uint32_t i = 0; i < 100; ++i) {
        tiles[i]->free_buffer();
        tiles[16384 + i]->free_buffer();
    }
    // Tile 16584 lies beyond the 100 freed on the second page, so it still has a buffer that
    // compaction could have moved.
    const unsigned char* second = tiles[16384 + 200]->get_data();
    factory().free_unused_tiles(true);
    ImageTileFactory::ListInfo info;
    ASSERT_TRUE(factory().get_list_info(256, info));
    EXPECT_EQ(info.page_count, 2u);
    EXPECT_EQ(tiles[16384 + 200]->get_data(), second);

    // One page left: nothing to compact into.
    for (uint32_t i = 16384; i < tiles.size(); ++i) tiles[i]->free_buffer();
    const unsigned char* first = tiles[500]->get_data();
    factory().free_unused_tiles(true);
    ASSERT_TRUE(factory().get_list_info(256, info));
    EXPECT_EQ(info.page_count, 1u);
    // The second page was empty and went, while the 100 holes in the first page remain.
    EXPECT_EQ(info.used_blocks, 16384u - 100u);
    EXPECT_EQ(tiles[500]->get_data(), first);
    for (ImageMapTile* tile : tiles) factory().free_tile(tile);
}

// Sizes that cannot be served are refused with an error, never a page of
// no blocks or a table overrun.
TEST_F(ImageTileFactoryTest, OversizedBlocksAndA1025thSizeAreRefused)
{
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    // Float tiles of 2^14 pixels: 16386^2 x 4 bytes, above 1 GiB.
    const unsigned huge = 16386u * 16386u * 4u;
    // The size is 1074003984 bytes, 262160 above 1 GiB, so not even one block fits. It still fits
    // an unsigned int, so the refusal is not caused by a wrapped value.
    EXPECT_EQ(factory().allocate_temp_data(huge), nullptr);
    EXPECT_TRUE(log.contains("does not fit a page of at most 1 GiB", CoreLogHandler::LEVEL_ERROR));
    EXPECT_EQ(factory().get_list_count(), 0u);
    // Cleared so that the next search cannot match the earlier error.
    log.clear();
    for (unsigned size = 1; size <= 1024; ++size) ASSERT_TRUE(ImageTileFactoryTestAccess::make_list(size)) << size;
    EXPECT_EQ(factory().get_list_count(), 1024u);
    EXPECT_FALSE(ImageTileFactoryTestAccess::make_list(2000));
    EXPECT_TRUE(log.contains("no room for a list of 2000-byte blocks", CoreLogHandler::LEVEL_ERROR));
    EXPECT_TRUE(ImageTileFactoryTestAccess::make_list(1024));  // known sizes still work
    EXPECT_EQ(factory().get_list_count(), 1024u);
}

TEST_F(ImageTileFactoryTest, PrintStatsOfAFreshFactory)
{
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    factory().print_stats();
    char summary[128];
    // 131072 records divided by 1048576 bytes per megabyte make one eighth of the record size. The
    // sum is done in float first, so that the rounded digits agree with the printed ones.
    std::snprintf(summary, sizeof(summary), "tiles<%d> pages[1] [0/131072] mem[%0.2fmb]\n\n",
                  static_cast<int>(sizeof(ImageMapTile)),
                  static_cast<double>(static_cast<float>(131072ull * sizeof(ImageMapTile)) * (1.0f / 1048576.0f)));
    const std::vector<CoreString> texts = log.get_texts(CoreLogHandler::LEVEL_INFO);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], summary);
    EXPECT_EQ(texts[1], "\t[0/131072] empty\n");

    // With a list: its summary and page lines follow.
    log.clear();
    SmallTiles small;
    TestTile tile(small.channel);
    tile->allocate_buffer(true);
    factory().print_stats();
    const std::vector<CoreString> more = log.get_texts(CoreLogHandler::LEVEL_INFO);
    // Two lines for the tiles and two for the single list: a summary and one page line each.
    ASSERT_EQ(more.size(), 4u);
    EXPECT_EQ(more[1], "\t[1/131072] partial\n");
    // 16384 x 256 bytes print as 4.00mb. This summary ends in one newline, the one for tiles in
    // two.
    std::snprintf(summary, sizeof(summary), "tile data<256> pages[1] [1/16384] mem[%0.2fmb]\n",
                  static_cast<double>(static_cast<float>(16384 * 256) * (1.0f / 1048576.0f)));
    EXPECT_EQ(more[2], summary);
    EXPECT_EQ(more[3], "\t[1/16384] partial\n");

    // Nothing is built when the level does not admit Info.
    CoreLogCapture quiet(CoreLogHandler::LEVEL_WARNING);
    factory().print_stats();
    EXPECT_EQ(quiet.get_count(), 0u);
}

TEST_F(ImageTileFactoryTest, NotifiedImages)
{
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    ImageMap a, b;
    a.add_channel("r", ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT);
    factory().notify_image(&a);
    factory().notify_image(&b);
    factory().notify_image(&a);
    // The same image may be registered more than once, and each registration counts.
    EXPECT_EQ(factory().get_image_count(), 3u);
    // Takes away one registration of a and leaves the other.
    factory().denotify_image(&a);
    EXPECT_EQ(factory().get_image_count(), 2u);
    factory().denotify_image(&b);
    factory().denotify_image(&b);  // absent now: nothing happens
    EXPECT_EQ(factory().get_image_count(), 1u);
    factory().print_image_stats();
    const std::vector<CoreString> texts = log.get_texts(CoreLogHandler::LEVEL_INFO);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Images[1]....................\n");
    // Only the end of the text is compared, as the part before the bracket is not fixed here.
    EXPECT_TRUE(texts[1].find(") channels[1]\n\ttiles{ 0(with-data)/0(occupied)/0(total)\n") != CoreString::npos)
        << texts[1].get_data();
    // The factory lives until TearDown, longer than the local maps, so the last pointer is
    // withdrawn before a is destroyed.
    factory().denotify_image(&a);
    EXPECT_EQ(factory().get_image_count(), 0u);
}

} // namespace
