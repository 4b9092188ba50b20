/*
 * Checks how an image channel creates, finds, dirties and drops its tiles, first in hand-worked
 * cases and then against a simple model. The fixed cases run several calls in a row on one channel
 * and read back tile counts, coordinates and dirty pixel counts, so later expectations rest on the
 * tiles that earlier calls left behind. The closing case feeds the same seeded random operations
 * to a channel and to a GridModel and compares the two after each step. Regions are given in
 * pixels, may be negative, and are turned into tile columns and rows by floor division.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "image_test_support.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile.h"

namespace {

using P = ImagePixel;
using qd_img_test::OneChannel;

RUzuzVec4<int> rect(int x, int y, int w, int h)
{
    return RUzuzVec4<int>(x, y, w, h);
}


// C++ division truncates toward zero, so a negative value with a remainder needs one less: -22 / 7
// gives -3 with remainder -1 and becomes -4, while -21 stays at -3. b must be positive. The 64-bit
// a lets callers pass x + width - 1 without int overflow.
int floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return static_cast<int>(q);
}

// Finds a tile by column and row, by asking for the index at its first pixel. An index at or past
// the tile count means no such tile and gives nullptr. The result is a plain pointer, so don't use
// it after a call that drops tiles.
ImageMapTile* tile_at(const ImageMapChannel& channel, const int& column, const int& row)
{
    const int ts = static_cast<int>(channel.get_tile_size());
    const unsigned index = channel.get_tile_index(column * ts, row * ts);
    return index < channel.get_tile_count() ? channel.get_tile(index).get_object() : nullptr;
}

TEST(ImageMapChannel, TileGridAndTileCreation)
{
    OneChannel c(64);
    // Pixels -64 to -1 fill column -1 exactly and rows 0 to 9 lie in row 0, so one tile is enough.
    c.channel->create_tiles(rect(-64, 0, 64, 10), nullptr, 0.0f);
    ASSERT_EQ(c.channel->get_tile_count(), 1u);
    EXPECT_EQ(c.channel->get_tile(0u)->get_tile_x(), -1);
    // Column -1 exists by now, but pixel y = -1 belongs to row -1. A lookup that rounded toward
    // zero would wrongly land in row 0 and find the tile.
    EXPECT_EQ(c.channel->get_tile_index(-1, -1), ImageMap::NO_INDEX);
    c.channel->create_tiles(rect(-1, -1, 1, 1), nullptr, 0.0f);
    const unsigned index = c.channel->get_tile_index(-1, -1);
    ASSERT_LT(index, c.channel->get_tile_count());
    EXPECT_EQ(c.channel->get_tile(index)->get_tile_x(), -1);
    EXPECT_EQ(c.channel->get_tile(index)->get_tile_y(), -1);

    // Tile columns are an integer floor division, also where a float
    // reciprocal of a tile size that is not a power of two is off.
    for (const auto& [ts, x] : std::vector<std::pair<int, int>>{{7, -21}, {7, -22}, {12, 12582923}, {12, 12582912}, {3, -1}}) {
        // The expected columns are -3, -4, 1048576, 1048576 and -1. The two large values are the
        // last and first pixel of one column, as 12 * 1048576 = 12582912.
        OneChannel odd(ts);
        odd.channel->create_tiles(rect(x, 0, 1, 1), nullptr, 0.0f);
        ASSERT_EQ(odd.channel->get_tile_count(), 1u);
        EXPECT_EQ(odd.channel->get_tile(0u)->get_tile_x(), floor_div(x, ts)) << ts << " " << x;
        // With a single tile in the channel, an index below 1 shows that lookup and creation agree
        // on the column.
        EXPECT_LT(odd.channel->get_tile_index(x, 0), 1u);
    }

    // Created tiles are dirty, listed row-major, and a second call reuses them.
    OneChannel d(8);
    CoreVector<ImageMapTileHandle> out;
    // Pixels x from -3 to 16 and y from 4 to 13 are touched, which at tile size 8 gives four
    // columns and two rows. Entry 4 of the list is therefore the first tile of row 1.
    d.channel->create_tiles(rect(-3, 4, 20, 10), &out, 0.0f);
    ASSERT_EQ(out.get_count(), 4u * 2u);  // columns -1 to 2, rows 0 and 1
    EXPECT_EQ(out[0]->get_tile_x(), -1);
    EXPECT_EQ(out[1]->get_tile_x(), 0);
    EXPECT_EQ(out[3]->get_tile_x(), 2);
    EXPECT_EQ(out[4]->get_tile_y(), 1);
    // The region covers 3 x 4 pixels of this tile, yet all 64 count as dirty: create_tiles dirties
    // whole tiles.
    EXPECT_EQ(out[0]->get_dirty_pixel_count(), 64);
    CoreVector<ImageMapTileHandle> again;
    d.channel->create_tiles(rect(0, 0, 1, 1), &again, 0.5f);
    EXPECT_EQ(again[0].get_object(), out[1].get_object());
    EXPECT_EQ(d.channel->get_tile_count(), 8u);
    // A fill value fills only the new tiles, over the region.
    d.channel->create_tiles(rect(20, 20, 4, 4), &again, 0.5f);
    // The list held an entry from the call before, so a count of 1 also shows that it is replaced
    // and not appended to.
    ASSERT_EQ(again.get_count(), 1u);
    // Colours are read in tile-local coordinates. The tile holding pixel 20 starts at 16, so the
    // region begins at local 4, and local 3 lies just outside it and stays zero.
    EXPECT_EQ(again[0]->get_color(4, 4, false), 0.5f);
    EXPECT_EQ(again[0]->get_color(3, 3, false), 0.0f);

    // The creating get_tile: a dirty tile with a zeroed buffer.
    ImageMapTileHandle made = d.channel->get_tile(100, 100, nullptr, true);
    ASSERT_TRUE(made.has_object());
    EXPECT_TRUE(made->has_data_buffer());
    EXPECT_EQ(made->get_dirty_pixel_count(), 64);
    // Rows 100 and 101 both lie in the tile spanning 96 to 103, so the same object must come back.
    // With the last argument false, a missing tile gives an empty handle instead of a new tile.
    EXPECT_EQ(d.channel->get_tile(100, 101, &made, false).get_object(), made.get_object());
    EXPECT_FALSE(d.channel->get_tile(200, 200, nullptr, false).has_object());
}

TEST(ImageMapChannel, SortedCleanAndDirtyQueries)
{
    OneChannel c(64);
    CoreArray<ImageMapTileHandle> slots(3);
    // A width of 130 reaches pixel 129 and so touches columns 0 to 2. With the last argument true
    // the channel without tiles fills no slot; with false the same query creates the tiles.
    c.channel->get_sorted_tiles(rect(0, 0, 130, 64), slots, 3, true);
    EXPECT_TRUE(slots[0].is_empty() && slots[1].is_empty() && slots[2].is_empty());
    c.channel->get_sorted_tiles(rect(0, 0, 130, 64), slots, 3, false);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(slots[i].has_object()) << i;
        EXPECT_EQ(slots[i]->get_tile_x(), i);
        EXPECT_TRUE(slots[i]->is_empty());
        // Tiles created by this query start clean, whereas those from create_tiles start fully
        // dirty.
        EXPECT_EQ(slots[i]->get_dirty_pixel_count(), 0);
    }
    // Never more slots than the caller has.
    CoreArray<ImageMapTileHandle> two(2);
    // The region spans four columns and asks for 4 slots, but the array holds 2. The count staying
    // at 3 shows that column 3 was not created.
    c.channel->get_sorted_tiles(rect(0, 0, 200, 64), two, 4, false);
    EXPECT_EQ(c.channel->get_tile_count(), 3u);

    // Clean everywhere: nothing to compute, no slot filled.
    CoreArray<ImageMapTileHandle> tiles(3);
    CoreArray<bool> dirty(3);
    EXPECT_FALSE(c.channel->get_dirty_tiles(rect(0, 0, 130, 64), tiles, dirty, 3));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tiles[i].is_empty());
    CoreArray<ImageMapTileHandle> clean(3);
    c.channel->get_clean_tiles(rect(0, 0, 130, 64), clean, 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(clean[i].has_object());

    // Where no tile is, every one is made dirty.
    CoreArray<ImageMapTileHandle> fresh(2);
    CoreArray<bool> fresh_dirty(2);
    EXPECT_TRUE(c.channel->get_dirty_tiles(rect(0, 64, 100, 30), fresh, fresh_dirty, 2));
    ASSERT_TRUE(fresh[0].has_object() && fresh[1].has_object());
    EXPECT_TRUE(fresh_dirty[0] && fresh_dirty[1]);
    // Column 0 keeps 64 x 30 = 1920 dirty pixels. The region ends at x = 99, so column 1 keeps 36
    // x 30 = 1080.
    EXPECT_EQ(fresh[0]->get_dirty_pixel_count(), 64 * 30);  // only the region's pixels stay dirty
    EXPECT_EQ(fresh[1]->get_dirty_pixel_count(), 36 * 30);

    // An invalid channel clears every tile first.
    c.channel->invalidate();
    CoreArray<ImageMapTileHandle> after(3);
    // These three tiles were listed as clean before invalidate. Now no slot is filled, and the
    // channel counts as valid again after the query.
    c.channel->get_clean_tiles(rect(0, 0, 130, 64), after, 3);
    EXPECT_FALSE(c.channel->is_invalid());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(after[i].is_empty());
}

TEST(ImageMapChannel, DirtinessOfSinglePixelsAndBorders)
{
    OneChannel c(64);
    // The slot array is a temporary that lives until the call returns, which is enough, since the
    // query is made just to leave four clean tiles in the channel.
    c.channel->get_sorted_tiles(rect(0, 0, 128, 128), *std::make_unique<CoreArray<ImageMapTileHandle>>(4), 4, false);
    // Pixel (70, 5) lies in column 1, and marking that one pixel dirties the whole tile.
    c.channel->set_dirty(rect(70, 5, 1, 1));
    EXPECT_EQ(tile_at(*c.channel, 1, 0)->get_dirty_pixel_count(), 64 * 64);
    EXPECT_EQ(tile_at(*c.channel, 0, 0)->get_dirty_pixel_count(), 0);
    // The count for a region is limited to the part of each dirty tile inside it: 1 for a single
    // pixel, 4096 once the region covers the tile.
    EXPECT_EQ(ImageMapChannelTestAccess::dirty_pixel_count(*c.channel, rect(70, 5, 1, 1)), 1u);
    EXPECT_EQ(ImageMapChannelTestAccess::dirty_pixel_count(*c.channel, rect(0, 0, 128, 128)), 4096u);

    // From (0, 0, 63, 63) to (0, 0, 127, 63): the tile at column 1 becomes dirty.
    OneChannel v(64);
    v.channel->get_sorted_tiles(rect(0, 0, 128, 64), *std::make_unique<CoreArray<ImageMapTileHandle>>(2), 2, false);
    // Box corners are inclusive, so 63 to 127 means growing from 64 to 128 pixels. Column 0 was
    // already visible and stays clean.
    v.channel->on_update_visible(RUzuzBbox2<int>(RUzuzVec2<int>(0, 0), RUzuzVec2<int>(63, 63)),
                                 RUzuzBbox2<int>(RUzuzVec2<int>(0, 0), RUzuzVec2<int>(127, 63)));
    EXPECT_EQ(tile_at(*v.channel, 0, 0)->get_dirty_pixel_count(), 0);
    EXPECT_EQ(tile_at(*v.channel, 1, 0)->get_dirty_pixel_count(), 4096);
}

TEST(ImageMapChannel, ClearingResetAndBoundingBox)
{
    OneChannel c(64);
    c.channel->create_tiles(rect(0, 0, 200, 10), nullptr, 0.0f);
    EXPECT_EQ(c.channel->get_tile_count(), 4u);
    c.channel->clear(rect(0, 0, 0, 0), 0, false, false);
    EXPECT_EQ(c.channel->get_tile_count(), 0u);
    c.channel->create_tiles(rect(0, 0, 10, 10), nullptr, 0.0f);
    c.channel->clear(rect(0, 0, 5, 5), 32, false, false);  // another tile size drops the tiles first
    EXPECT_EQ(c.channel->get_tile_count(), 0u);

    // A box of (0, 0, 0, 0) is empty and replaced; a real pixel at (0, 0) is kept.
    OneChannel b(8);
    EXPECT_TRUE(b.channel->is_bounding_box_empty());
    // One pixel at the origin gives an inclusive box whose corners are both (0, 0), so the corner
    // values alone can't tell it from an empty box.
    b.channel->create_tiles(rect(0, 0, 1, 1), nullptr, 0.0f);
    EXPECT_FALSE(b.channel->is_bounding_box_empty());
    b.channel->create_tiles(rect(9, 10, 2, 2), nullptr, 0.0f);
    EXPECT_EQ(b.channel->get_bounding_box().min, RUzuzVec2<int>(0, 0));
    EXPECT_EQ(b.channel->get_bounding_box().max, RUzuzVec2<int>(10, 11));
    // The box is replaced here, not joined with the old one: its far corner is -2 + 4 - 1 = 1 and
    // -3 + 5 - 1 = 1, no longer (10, 11).
    b.channel->clear(rect(-2, -3, 4, 5), 0, true, true);
    EXPECT_EQ(b.channel->get_bounding_box().min, RUzuzVec2<int>(-2, -3));
    EXPECT_EQ(b.channel->get_bounding_box().max, RUzuzVec2<int>(1, 1));

    b.channel->reset();
    EXPECT_EQ(b.channel->get_tile_count(), 0u);
    EXPECT_TRUE(b.channel->is_bounding_box_empty());
    EXPECT_EQ(b.channel->get_bit_depth(), P::BIT_DEPTH_UNKNOWN);
    EXPECT_EQ(b.channel->get_bit_type(), P::BIT_TYPE_INT);

    // Clear of a format: tiles go, the new format stays.
    OneChannel f(8);
    f.channel->create_tiles(rect(0, 0, 8, 8), nullptr, 0.0f);
    f.channel->clear(P::BIT_DEPTH_16, P::BIT_TYPE_FLOAT);
    EXPECT_EQ(f.channel->get_tile_count(), 0u);
    EXPECT_EQ(f.channel->get_bit_depth(), P::BIT_DEPTH_16);
}

TEST(ImageMapChannel, MemoryFormulaAndCompatibility)
{
    OneChannel c(8);
    // Taken before any tile exists, so that the channel's fixed size drops out of the comparison.
    const unsigned long long empty = c.channel->get_memory_size();
    c.channel->create_tiles(rect(0, 0, 16, 8), nullptr, 0.0f);
    ImageMapTileHandle tile = c.channel->get_tile(0u);
    // Two tiles exist but one buffer is counted. Its side is 8 pixels plus one border pixel at
    // each end, hence 10 x 10 x 4 = 400 bytes, and the total growth is 612.
    tile->allocate_buffer(true);
    // Header 12, 16 slots of 8 bytes, one buffer of 10 x 10 floats, 3 tree entries of 24.
    EXPECT_EQ(c.channel->get_memory_size(), empty + 12 + 16 * 8 + 400 + 3 * 24);

    OneChannel same(8), other(16), ints(8, P::BIT_DEPTH_32, P::BIT_TYPE_INT);
    EXPECT_TRUE(c.channel->is_tile_compatible(*same.channel));
    EXPECT_FALSE(c.channel->is_tile_compatible(*other.channel));
    EXPECT_FALSE(c.channel->is_tile_compatible(*ints.channel));
    // The format differs from that of c.channel, yet the pair is compatible because both belong to
    // one map. The separate maps above need equal tile size and format.
    ImageMapChannel* g = c.map.add_channel("g", P::BIT_DEPTH_8, P::BIT_TYPE_INT);
    EXPECT_TRUE(c.channel->is_tile_compatible(*g));  // one map
}

// A sparse grid of tiles and their dirty counts, the model the channel's
// tile creation, queries and dirtiness operations follow.
struct GridModel {
    int ts;
    // A count of 0 is a clean tile that exists; a missing entry is no tile. The map's size is
    // therefore the expected tile count.
    std::map<std::pair<int, int>, int64_t> dirty;  // tile -> dirty count

    int64_t full() const { return int64_t(ts) * ts; }
    // Pixels shared by tile t and region r, whose z and w are width and height. At tile size 64,
    // tile (1, 0) and region (0, 0, 100, 30) give (100 - 64) * 30 = 1080. Without overlap the
    // result is 0.
    int64_t inside(const std::pair<int, int>& t, const RUzuzVec4<int>& r) const
    {
        const int64_t fx = int64_t(t.first) * ts, fy = int64_t(t.second) * ts;
        const int64_t w = std::min<int64_t>(fx + ts, int64_t(r.x) + r.z) - std::max<int64_t>(fx, r.x);
        const int64_t h = std::min<int64_t>(fy + ts, int64_t(r.y) + r.w) - std::max<int64_t>(fy, r.y);
        return w > 0 && h > 0 ? w * h : 0;
    }
    bool touches(const std::pair<int, int>& t, const RUzuzVec4<int>& r) const { return inside(t, r) > 0; }
    // Visits tiles row by row, missing ones included. Width and height must be at least 1: a zero
    // width starting inside a tile would still visit that tile.
    template <class F>
    void each_in_range(const RUzuzVec4<int>& r, F f) const
    {
        for (int row = floor_div(r.y, ts); row <= floor_div(int64_t(r.y) + r.w - 1, ts); ++row)
            for (int column = floor_div(r.x, ts); column <= floor_div(int64_t(r.x) + r.z - 1, ts); ++column)
                f(std::make_pair(column, row));
    }
    void create(const RUzuzVec4<int>& r)
    {
        // emplace leaves an existing entry alone, so a clean tile stays clean when its region is
        // created again.
        each_in_range(r, [&](const auto& t) { dirty.emplace(t, full()); });
    }
    void sorted(const RUzuzVec4<int>& r)
    {
        each_in_range(r, [&](const auto& t) { dirty.emplace(t, 0); });
    }
    // Returns whether r holds anything to compute: a tile that is missing, or one with dirty
    // pixels. Clean tiles in the range are left as they are.
    bool dirty_query(const RUzuzVec4<int>& r)
    {
        bool any = false;
        each_in_range(r, [&](const auto& t) {
            auto found = dirty.find(t);
            if (found == dirty.end()) {
                dirty.emplace(t, full());
                any = true;
            } else if (found->second > 0) {
                found->second = inside(t, r);
                any = true;
            }
        });
        // Runs over the whole map, not just the range: a dirty tile that r doesn't reach has an
        // overlap of 0 and so becomes clean.
        for (auto& [t, count] : dirty)
            if (count != 0) count = inside(t, r);
        return any;
    }
    void set_dirty(const RUzuzVec4<int>& r)
    {
        each_in_range(r, [&](const auto& t) {
            auto found = dirty.find(t);
            // Missing tiles are not created here; marking affects existing tiles, and those as a
            // whole.
            if (found != dirty.end()) found->second = full();
        });
    }
    // The region must reach one pixel past the tile at the right and bottom, but needs no margin
    // at the left and top. At size 64, tile (0, 0) is not inside (0, 0, 64, 64), as last pixel 63
    // < 64; a width and height of 65 suffice.
    bool strictly_inside(const std::pair<int, int>& t, const RUzuzVec4<int>& r) const
    {
        const int64_t fx = int64_t(t.first) * ts, fy = int64_t(t.second) * ts;
        return !(fx < r.x || fy < r.y || int64_t(r.x) + r.z - 1 < fx + ts || int64_t(r.y) + r.w - 1 < fy + ts);
    }
    void set_dirty_outside(const RUzuzVec4<int>& r)
    {
        for (auto& [t, count] : dirty)
            if (!strictly_inside(t, r)) count = full();
    }
    // Tiles that r cuts through become fully dirty. Those wholly covered or not touched keep their
    // counts.
    void dirty_border(const RUzuzVec4<int>& r)
    {
        for (auto& [t, count] : dirty)
            if (touches(t, r) && inside(t, r) != full()) count = full();
    }
    uint64_t dirty_pixels(const RUzuzVec4<int>& r) const
    {
        uint64_t sum = 0;
        // The model knows how many pixels are dirty but not which, so each tile adds the smaller
        // of its count and its overlap with r.
        for (const auto& [t, count] : dirty)
            if (count > 0 && touches(t, r)) sum += std::min(count, inside(t, r));
        return sum;
    }
};

TEST(ImageMapChannel, TilesAndDirtinessFollowASparseGridModel)
{
    std::mt19937 random(11);
    for (int ts : {3, 7, 64, 100}) {
        SCOPED_TRACE(ts);
        OneChannel c(ts);
        GridModel model{ts, {}};
        // Starts reach six tiles either way and sizes up to three tiles, so regions often overlap
        // earlier ones and negative columns occur.
        const int spread = ts * 6;
        std::uniform_int_distribution<int> position(-spread, spread);
        std::uniform_int_distribution<int> size(1, ts * 3);
        std::uniform_int_distribution<int> op(0, 6);
        for (int step = 0; step < 120; ++step) {
            const RUzuzVec4<int> r = rect(position(random), position(random), size(random), size(random));
            const int which = op(random);
            // Slots needed for the region: columns times rows, found from its first and last
            // pixels. At size 7, x = 5 and width 10 end at pixel 14, so columns 0 to 2 take three
            // slots.
            const unsigned n = static_cast<unsigned>((floor_div(int64_t(r.x) + r.z - 1, ts) - floor_div(r.x, ts) + 1) *
                                                     (floor_div(int64_t(r.y) + r.w - 1, ts) - floor_div(r.y, ts) + 1));
            CoreArray<ImageMapTileHandle> slots(n);
            CoreArray<bool> flags(n);
            switch (which) {
            case 0:
                c.channel->create_tiles(r, nullptr, 0.0f);
                model.create(r);
                break;
            case 1:
                c.channel->get_sorted_tiles(r, slots, n, false);
                model.sorted(r);
                for (unsigned s = 0; s < n; ++s) ASSERT_TRUE(slots[s].has_object());
                break;
            case 2: {
                const bool expected = model.dirty_query(r);
                ASSERT_EQ(c.channel->get_dirty_tiles(r, slots, flags, n), expected) << step;
                break;
            }
            case 3:
                c.channel->set_dirty(r);
                model.set_dirty(r);
                break;
            case 4:
                c.channel->set_dirty_outside(r);
                model.set_dirty_outside(r);
                break;
            case 5:
                c.channel->dirty_border(r);
                model.dirty_border(r);
                break;
            default: {
                // Listing clean tiles has no counterpart that changes the model, so the checks
                // after the switch also prove that it neither creates tiles nor alters dirtiness.
                c.channel->get_clean_tiles(r, slots, n);
                unsigned listed = 0;
                for (unsigned s = 0; s < n; ++s) listed += slots[s].has_object();
                unsigned expected = 0;
                model.each_in_range(r, [&](const auto& t) {
                    auto found = model.dirty.find(t);
                    expected += found != model.dirty.end() && found->second < 1;
                });
                ASSERT_EQ(listed, expected) << step;
            }
            }
            // Equal counts, together with finding each model tile below, mean that the channel
            // holds exactly the model's tiles.
            ASSERT_EQ(c.channel->get_tile_count(), model.dirty.size()) << step;
            for (const auto& [t, count] : model.dirty) {
                ImageMapTile* tile = tile_at(*c.channel, t.first, t.second);
                ASSERT_NE(tile, nullptr) << step;
                ASSERT_EQ(tile->get_dirty_pixel_count(), count) << step << ": " << t.first << " " << t.second;
            }
            ASSERT_EQ(ImageMapChannelTestAccess::dirty_pixel_count(*c.channel, r), model.dirty_pixels(r)) << step;
        }
    }
}

} // namespace
