/*
 * Checks tile lookup by grid coordinates, the pointer-sized tile handle, and the evaluation
 * objects that hold channel buffers and last accessed tiles. Expected lookup results come from a
 * linear scan or a first-wins map over the same coordinates, so an answer of the tree is a
 * position in the list given to build. The fixtures own tiles, windows and counters while the
 * lists hold raw pointers to them, so each fixture stays in scope as long as anything made from it
 * is queried.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "image_test_support.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_tile_handle.h"
#include "qd_img/image_map_tile_tree.h"

namespace {

using qd_img_test::TestTile;

// Tiles at given coordinates on one channel.
struct Tiles {
    // Position i in the argument, in owned and in list is the same tile. The expected indices rely
    // on that order, so coordinates must not be sorted or merged here.
    explicit Tiles(const std::vector<std::pair<int, int>>& at) : map(4)
    {
        channel = map.add_channel("r", ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT);
        for (const auto& [x, y] : at) {
            owned.push_back(std::make_unique<TestTile>(channel, x, y));
            list.add(owned.back()->get());
        }
    }
    // Returns the lowest matching position, or the same NONE the tree uses, so that both results
    // compare directly for hits and misses.
    uint32_t linear(const int& x, const int& y) const
    {
        for (uint32_t i = 0; i < list.get_count(); ++i)
            if (list[i]->get_tile_x() == x && list[i]->get_tile_y() == y) return i;
        return ImageMapTileTree::NONE;
    }
    // Members are destroyed in reverse order: the list first, then the tiles, and last the map
    // whose channel the tiles were made with.
    ImageMap map;
    ImageMapChannel* channel;
    std::vector<std::unique_ptr<TestTile>> owned;
    CoreVector<ImageMapTile*> list;
};

TEST(ImageMapTileTree, SmallTrees)
{
    ImageMapTileTree tree;
    // A tree that was never built answers like one built from an empty list.
    EXPECT_EQ(tree.find_tile_index(0, 0), ImageMapTileTree::NONE);
    tree.build(CoreVector<ImageMapTile*>());
    EXPECT_EQ(tree.get_node_count(), 0u);
    EXPECT_EQ(tree.find_tile_index(0, 0), ImageMapTileTree::NONE);

    Tiles one({{3, -2}});
    // The same tree object is built again and again here. Each build has to replace the former
    // content, which the exact node counts would show if nodes piled up.
    tree.build(one.list);
    EXPECT_EQ(tree.get_node_count(), 1u);
    EXPECT_EQ(tree.find_tile_index(3, -2), 0u);
    EXPECT_EQ(tree.find_tile_index(3, -1), ImageMapTileTree::NONE);

    Tiles grid({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}});
    tree.build(grid.list);
    // The count is that of a binary tree with one tile per leaf, 2n - 1 nodes: 2 * 6 - 1 = 11.
    EXPECT_EQ(tree.get_node_count(), 11u);
    // The probe adds a border one place wide around the 3 x 2 grid: 5 * 4 = 20 places, of which 14
    // must give NONE.
    for (int y = -1; y <= 2; ++y)
        for (int x = -1; x <= 3; ++x) EXPECT_EQ(tree.find_tile_index(x, y), grid.linear(x, y)) << x << " " << y;

    // Tiles on one place are not merged: two of them still make 2 * 2 - 1 = 3 nodes, and the
    // lookup returns the lower index.
    Tiles twins({{5, 5}, {5, 5}});
    tree.build(twins.list);
    EXPECT_EQ(tree.get_node_count(), 3u);
    EXPECT_EQ(tree.find_tile_index(5, 5), 0u);

    tree.clear();
    EXPECT_EQ(tree.get_node_count(), 0u);
    EXPECT_EQ(tree.find_tile_index(5, 5), ImageMapTileTree::NONE);
}

// Random sets with many duplicates, up to 10^4 tiles: the tree answers what
// a linear search answers, the first of tiles that share a place.
TEST(ImageMapTileTree, AnswersAsALinearSearch)
{
    // The fixed seed gives the engine the same sequence in every run, so a failure can be
    // repeated.
    std::mt19937 random(3);
    // Sets spread wide (few shared places), one packed into 25 places and
    // one filling most of its box (both looked up through the grid).
    for (const auto& [size, spread] :
         std::vector<std::pair<int, int>>{{2, 2}, {3, 2}, {17, 4}, {200, 27}, {1000, 2}, {4096, 31}, {10000, 1252}}) {
        // There are (2 * spread + 1)^2 places to draw from: spread 2 gives 25 for 1000 tiles,
        // spread 31 gives 3969 for 4096, and spread 1252 gives over six million for 10000.
        std::uniform_int_distribution<int> coordinate(-spread, spread);
        std::vector<std::pair<int, int>> at;
        // The compiler may draw the two arguments in either order, so the sets can differ between
        // builds. Nothing below depends on it, as the expected answers are taken from the same
        // vector.
        for (int i = 0; i < size; ++i) at.emplace_back(coordinate(random), coordinate(random));
        Tiles tiles(at);
        // The linear search's answers, once: the first tile at each place.
        std::map<std::pair<int, int>, uint32_t> first;
        // emplace leaves an existing key alone, which keeps the lowest index; assigning through
        // operator[] would keep the last one.
        for (uint32_t i = 0; i < at.size(); ++i) first.emplace(at[i], i);
        ImageMapTileTree tree;
        tree.build(tiles.list);
        // Duplicates do not lower the count: 1000 tiles on 25 places still make 1999 nodes.
        EXPECT_EQ(tree.get_node_count(), 2u * size - 1) << size;
        auto expected = [&](int x, int y) {
            const auto found = first.find({x, y});
            return found == first.end() ? ImageMapTileTree::NONE : found->second;
        };
        // Every place of the set, a band around it and random points beyond.
        for (const auto& [x, y] : at) ASSERT_EQ(tree.find_tile_index(x, y), expected(x, y)) << size;
        // Reaching three places past the spread brings in coordinates no tile can have, so misses
        // outside the bounds are tested as well as holes inside.
        std::uniform_int_distribution<int> probe(-spread - 3, spread + 3);
        for (int n = 0; n < 20000; ++n) {
            const int x = probe(random), y = probe(random);
            ASSERT_EQ(tree.find_tile_index(x, y), expected(x, y)) << size << ": " << x << " " << y;
        }
    }
}

// A handle carries just the address: emptying the copy leaves the first handle on its tile, and
// the size check leaves no room for a count or a second field.
TEST(ImageMapTileHandle, IsAPlainPointer)
{
    ImageMapTileHandle empty;
    EXPECT_TRUE(empty.is_empty());
    EXPECT_FALSE(empty.has_object());
    Tiles one({{1, 2}});
    ImageMapTileHandle handle(one.list[0]);
    ImageMapTileHandle copy = handle;
    EXPECT_TRUE(copy.has_object());
    EXPECT_EQ(copy.get_object(), one.list[0]);
    EXPECT_EQ(copy->get_tile_y(), 2);
    copy = empty;
    EXPECT_TRUE(copy.is_empty());
    EXPECT_EQ(handle.get_object(), one.list[0]);
    EXPECT_EQ(ImageMapTileHandle::class_info().get_name(), "ImageMapTileHandle");
    EXPECT_EQ(sizeof(ImageMapTileHandle), sizeof(void*));
}

TEST(ImageMapCtx, BuffersPerChannel)
{
    ImageMap map(16);
    for (const char* name : {"r", "g", "b", "a"}) map.add_channel(name, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT);

    ImageMapCtx all(map);
    EXPECT_EQ(all.get_count(), 4u);
    // Each buffer holds one float per pixel of a tile: 16 * 16 = 256.
    EXPECT_EQ(all.get_buffer_size(), 256u);
    EXPECT_EQ(all.get_image(), &map);
    EXPECT_EQ(all.get_window(), RUzuzVec4<int>(0, 0, 0, 0));
    for (unsigned i = 0; i < 4; ++i) {
        // A fatal check, since the loop below reads through this pointer.
        ASSERT_NE(all.get_buffer(i), nullptr);
        for (unsigned k = 0; k < 256; ++k) ASSERT_EQ(all.get_buffer(i)[k], 0.0f);
    }
    EXPECT_EQ(all.get_buffer(4), nullptr);

    const short listed[] = {3, 1};
    ImageMapCtx some(map, RUzuzVec4<int>(1, 2, 3, 4), 2, listed);
    // The count stays that of the image's channels even when two are listed. Buffers are found by
    // channel number, not by position in the list, and channels left out read null.
    EXPECT_EQ(some.get_count(), 4u);
    EXPECT_EQ(some.get_window(), RUzuzVec4<int>(1, 2, 3, 4));
    EXPECT_EQ(some.get_buffer(0), nullptr);
    EXPECT_NE(some.get_buffer(1), nullptr);
    EXPECT_EQ(some.get_buffer(2), nullptr);
    EXPECT_NE(some.get_buffer(3), nullptr);

    // Without a list, the count means that many channels from the start, here 0 and 1.
    ImageMapCtx first_two(map, RUzuzVec4<int>(), 2, nullptr);
    EXPECT_NE(first_two.get_buffer(1), nullptr);
    EXPECT_EQ(first_two.get_buffer(2), nullptr);
    // Indices the image does not have are ignored.
    const short wrong[] = {9, -1, 2};
    ImageMapCtx checked(map, RUzuzVec4<int>(), 3, wrong);
    EXPECT_NE(checked.get_buffer(2), nullptr);
    EXPECT_EQ(checked.get_buffer(0), nullptr);

    // A copy takes over neither the image nor the buffers; it starts with a count of zero, and
    // asking it for a buffer gives null.
    const ImageMapCtx copy(some);
    EXPECT_EQ(copy.get_count(), 0u);
    EXPECT_EQ(copy.get_buffer_size(), 0u);
    EXPECT_EQ(copy.get_image(), nullptr);
    EXPECT_EQ(copy.get_buffer(0), nullptr);

    EXPECT_EQ(ImageMapCtx::get_mode_name(ImageMapCtx::MODE_READ), "MODE_READ");
    EXPECT_EQ(ImageMapCtx::get_mode_name(ImageMapCtx::MODE_WRITE), "MODE_WRITE");
    EXPECT_EQ(ImageMapCtx::get_mode_name(ImageMapCtx::MODE_RANDOM), "MODE_RANDOM");
    EXPECT_EQ(ImageMapCtx::get_mode_name(static_cast<ImageMapCtx::Mode>(3)), "MODE_UNKNOWN");
}

// A canvas's parts: per-level windows and one counter per thread index.
struct CanvasParts {
    // Window i is 512 >> i wide, so nine levels go from 512 down to 2. The two lists hold the same
    // pointers but are separate objects, which lets the tests tell them apart by address.
    explicit CanvasParts(const unsigned& levels, const unsigned& threads) : counters(threads)
    {
        for (unsigned i = 0; i < levels; ++i) {
            windows.push_back(std::make_unique<RUzuzVec4<int>>(0, 0, 512 >> i, 512 >> i));
            visible.add(windows.back().get());
            data.add(windows.back().get());
        }
    }
    // Each window has its own allocation, so the addresses in the lists stay valid while this
    // vector grows.
    std::vector<std::unique_ptr<RUzuzVec4<int>>> windows;
    ImageEvalContext::WindowList visible, data;
    // Contexts hand out addresses of these elements, so the vector gets its full size at
    // construction and is not resized afterwards.
    std::vector<CoreAtomic32> counters;
};

TEST(ImageEvalContext, LastAccessedTilesPerChannelAndLevel)
{
    CanvasParts canvas(9, 4);
    ImageEvalContext ctx(nullptr, canvas.counters.data(), 4, 0, canvas.visible, canvas.data, 3);
    // One entry per level and channel: 9 * 3 = 27.
    EXPECT_EQ(ctx.get_last_accessed_tiles().get_count(), 27u);
    Tiles tiles({{0, 0}, {1, 0}});
    ctx.set_current_level(2);
    ctx.set_last_accessed_tile(1, tiles.list[0]);
    // The entry is level * channel count + channel: 2 * 3 + 1 = 7.
    EXPECT_EQ(ctx.get_last_accessed_tiles()[7].get_object(), tiles.list[0]);
    EXPECT_EQ(ctx.get_last_accessed_tile(1).get_object(), tiles.list[0]);
    EXPECT_TRUE(ctx.get_last_accessed_tile(0).is_empty());
    // Indices at or beyond the channel count and levels beyond the windows
    // read null and store nothing.
    ctx.set_last_accessed_tile(3, tiles.list[1]);
    EXPECT_TRUE(ctx.get_last_accessed_tile(3).is_empty());
    // Levels run from 0 to 8, so 9 is the first one without a window; its entries would start at 9
    // * 3 = 27, just past the end.
    ctx.set_current_level(9);
    ctx.set_last_accessed_tile(0, tiles.list[1]);
    EXPECT_TRUE(ctx.get_last_accessed_tile(0).is_empty());
    // An unchecked write for channel 3 on level 2 would have landed in entry 2 * 3 + 3 = 9, which
    // belongs to level 3. Looking at every entry catches that.
    for (unsigned i = 0; i < 27; ++i) {
        if (i != 7) {
            EXPECT_TRUE(ctx.get_last_accessed_tiles()[i].is_empty()) << i;
        }
    }
    // Back to the level whose channel 1 is filled; otherwise the copy's empty cache would prove
    // nothing.
    ctx.set_current_level(2);

    // A copy keeps level and counter, with an empty cache and no scratch buffer.
    float* scratch = ctx.get_scratch_buffer();
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(ctx.get_scratch_buffer(), scratch);
    const ImageEvalContext copy(ctx);
    EXPECT_EQ(copy.get_current_level(), 2u);
    EXPECT_EQ(copy.get_clean_map_counter(), &canvas.counters[0]);
    EXPECT_EQ(copy.get_thread_id(), 0u);
    EXPECT_FALSE(copy.has_scratch_buffer());
    EXPECT_EQ(copy.get_last_accessed_tiles().get_count(), 27u);
    EXPECT_TRUE(copy.get_last_accessed_tile(1).is_empty());
    // Visible windows are held by reference, so the list has to outlive the context and its
    // copies.
    EXPECT_EQ(&copy.get_visible_windows(), &canvas.visible);
}

TEST(ImageEvalContext, CountersAndWindows)
{
    CanvasParts canvas(3, 2);
    ImageEvalContext zero(nullptr, canvas.counters.data(), 2, 0, canvas.visible, canvas.data, 4);
    ImageEvalContext one(nullptr, canvas.counters.data(), 2, 1, canvas.visible, canvas.data, 4);
    EXPECT_EQ(zero.get_clean_map_counter(), &canvas.counters[0]);
    EXPECT_EQ(one.get_clean_map_counter(), &canvas.counters[1]);
    EXPECT_EQ(one.get_thread_id(), 1u);

    // Beyond the counters: a counter of its own, never past the array.
    ImageEvalContext beyond(nullptr, canvas.counters.data(), 2, 5, canvas.visible, canvas.data, 4);
    CoreAtomic32* own = beyond.get_clean_map_counter();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own < canvas.counters.data() || own >= canvas.counters.data() + 2);
    EXPECT_EQ(own->get(), 0u);
    // A value other than the initial zero shows that the copy takes over the count while having a
    // counter at another address.
    own->set(3);
    const ImageEvalContext beyond_copy(beyond);
    EXPECT_NE(beyond_copy.get_clean_map_counter(), own);
    EXPECT_EQ(beyond_copy.get_clean_map_counter()->get(), 3u);

    // The data windows are the context's own list.
    EXPECT_EQ(zero.get_data_windows().get_count(), 3u);
    EXPECT_NE(&zero.get_data_windows(), &canvas.data);
    RUzuzVec4<int> other(5, 5, 10, 10);
    ImageEvalContext::WindowList replaced;
    replaced.add(&other);
    zero.set_data_windows(replaced);
    ASSERT_EQ(zero.get_data_windows().get_count(), 1u);
    EXPECT_EQ(zero.get_data_windows()[0], &other);
    // Setting the list to itself must keep its content; clearing before copying would lose the
    // window.
    zero.set_data_windows(zero.get_data_windows());
    EXPECT_EQ(zero.get_data_windows().get_count(), 1u);
    zero.set_data_windows(canvas.visible);
    EXPECT_EQ(zero.get_data_windows()[2], canvas.visible[2]);
    EXPECT_EQ(canvas.data.get_count(), 3u);

    // Without windows the cache stays empty.
    ImageEvalContext::WindowList none;
    // A channel count of 0 is raised to 1, yet with no levels the cache still has 1 * 0 = 0
    // entries.
    ImageEvalContext bare(nullptr, canvas.counters.data(), 2, 0, none, none, 0);
    EXPECT_EQ(bare.get_channel_count(), 1u);
    EXPECT_EQ(bare.get_last_accessed_tiles().get_count(), 0u);
    EXPECT_TRUE(bare.get_last_accessed_tile(0).is_empty());
}

} // namespace
