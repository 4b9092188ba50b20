/*
 * Checks how pixels move in and out of a tiled image channel: bulk writes, buffer reads under the
 * repeat modes, copies between channels, uniform fills and blits. A test fills a small channel
 * with a known pattern, runs one transfer and compares the pixels with values worked out by hand
 * or recomputed beside it. Tiles carry a ring of one pixel around their own square that repeats
 * the neighbouring pixels, so a write has to update the rings as well as the squares. Regions may
 * start at negative positions and cut through tiles. Buffers that the channel hands out go back
 * through release_buffer, while a caller's own array stays with the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "image_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile.h"

namespace {

using P = ImagePixel;
using qd_img_test::OneChannel;
using qd_img_test::storage_formats;

// Order is x, y, width, height, so z is the width and w the height wherever a region is read
// below.
RUzuzVec4<int> rect(int x, int y, int w, int h)
{
    return RUzuzVec4<int>(x, y, w, h);
}


// Windows for an evaluation context: one level.
struct Windows {
    explicit Windows(const RUzuzVec4<int>& data_window, const RUzuzVec4<int>& visible_window)
        : data(data_window), visible(visible_window)
    {
        // The lists hold the addresses of this object's own members, so a Windows has to stay
        // alive and in place for as long as a context made from it is used.
        data_list.add(&data);
        visible_list.add(&visible);
    }
    ImageEvalContext context(const unsigned& channels = 1)
    {
        // The context takes the visible list before the data list, the reverse of this struct's
        // constructor. It also gets the address of counter, which is one more reason to keep the
        // object alive.
        return ImageEvalContext(nullptr, &counter, 1, 0, visible_list, data_list, channels);
    }
    RUzuzVec4<int> data, visible;
    ImageEvalContext::WindowList data_list, visible_list;
    CoreAtomic32 counter;
};

// A pixel's value as read from its tile (0 without one), bordered position
// (bx, by) of the tile of (column, row).
float ring_value(const ImageMapChannel& channel, const int& column, const int& row, const int& bx, const int& by)
{
    // bx and by run from 0 to ts + 1. The tile's own pixels start at 0, so bordered position 0 is
    // tile coordinate -1 and position ts + 1 is coordinate ts.
    const int ts = static_cast<int>(channel.get_tile_size());
    const unsigned index = channel.get_tile_index(column * ts, row * ts);
    if (index >= channel.get_tile_count()) return 0.0f;
    return channel.get_tile(index)->get_color(bx - 1, by - 1, false);
}

// Rounds towards minus infinity, where C++ division rounds towards zero. For -1 / 8 the quotient
// is 0 with remainder -1, so q becomes -1, the column left of the origin. It expects a positive b.
int floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return static_cast<int>(q);
}

// Maps v into start to start + size - 1. The C++ remainder takes the sign of the dividend, hence
// the correction: wrap(-1, 0, 4) gets -1, adds 4 and returns 3. A size of 0 would divide by zero.
int wrap(const int& v, const int& start, const int& size)
{
    int m = (v - start) % size;
    if (m < 0) m += size;
    return start + m;
}

// Every bordered sample of every tile touching the region after fill_tiles:
// inside the region the written value; next to it, with edges, the repeat
// mode's substitute (diagonal corners only for the periodic mode, which
// alone writes them); elsewhere untouched zeros.
TEST(ImageMapChannelTransfer, FillTilesKeepsBorderRingsAndRegionEdges)
{
    // The fixed seed repeats the same sequence on every run, so a failing region can be
    // reproduced.
    std::mt19937 random(2);
    const P::RepeatMode modes[3] = {P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_NONE};
    // Regions of up to 20 pixels span as many as 8 tiles of size 3 on one axis, but also fit
    // inside a single tile, so both inner and outer rings get exercised.
    for (int ts : {3, 7, 8}) {
        for (const P::RepeatMode u : modes)
            for (const P::RepeatMode v : modes)
                for (const bool with_edges : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "ts " << ts << " u " << u << " v " << v << " edges " << with_edges);
                    OneChannel c(ts);
                    c.map.set_repeat_mode(u, v);
                    c.map.set_auto_check_uniformity(false);
                    const RUzuzVec4<int> r = rect(std::uniform_int_distribution<int>(-10, 5)(random),
                                                  std::uniform_int_distribution<int>(-10, 5)(random),
                                                  std::uniform_int_distribution<int>(1, 20)(random),
                                                  std::uniform_int_distribution<int>(1, 20)(random));
                    std::vector<float> source(size_t(r.z) * r.w);
                    // Values from 1 to 2 are never 0, so a sample that was not written can't pass
                    // for a source pixel.
                    for (float& value : source) value = std::uniform_real_distribution<float>(1.0f, 2.0f)(random);
                    c.channel->fill_tiles(source.data(), r, with_edges);
                    // The source is stored row by row with the region's width as its stride, and
                    // its first element belongs to pixel (r.x, r.y).
                    auto src = [&](int x, int y) { return source[size_t(y - r.y) * r.z + (x - r.x)]; };
                    auto inside_x = [&](int x) { return x >= r.x && x < r.x + r.z; };
                    auto inside_y = [&](int y) { return y >= r.y && y < r.y + r.w; };
                    // Gives the value expected just outside the region. It clears known where the
                    // test makes no demand, which happens only at diagonal corners.
                    auto substitute = [&](int x, int y, bool& known) {
                        known = true;
                        const bool out_x = !inside_x(x), out_y = !inside_y(y);
                        // Without repetition the pixel beside an edge is 0. A corner is out on
                        // both axes, and there no value is asked for.
                        if ((out_x && u == P::REPEAT_MODE_NONE) || (out_y && v == P::REPEAT_MODE_NONE)) {
                            known = !(out_x && out_y);
                            return 0.0f;
                        }
                        // A corner has a defined value only when both axes are periodic, so any
                        // other mix is left unchecked.
                        if (out_x && out_y && (u != P::REPEAT_MODE_PERIODIC || v != P::REPEAT_MODE_PERIODIC)) {
                            known = false;
                            return 0.0f;
                        }
                        // For a region with x from -3 to 1, position 2 becomes -3 when periodic,
                        // since (2 + 3) % 5 is 0, and 1 when clamped. An axis that is inside the
                        // region keeps its own coordinate.
                        const int sx = !out_x ? x : u == P::REPEAT_MODE_PERIODIC ? wrap(x, r.x, r.z) : std::clamp(x, r.x, r.x + r.z - 1);
                        const int sy = !out_y ? y : v == P::REPEAT_MODE_PERIODIC ? wrap(y, r.y, r.w) : std::clamp(y, r.y, r.y + r.w - 1);
                        return src(sx, sy);
                    };
                    // Tile numbers must round down because regions can start below zero: with ts
                    // 8, a start of -10 lies in row -2. The end uses the last pixel of the region,
                    // not the one after it, so no untouched tile is visited.
                    for (int row = floor_div(r.y, ts); row <= floor_div(r.y + r.w - 1, ts); ++row)
                        for (int column = floor_div(r.x, ts); column <= floor_div(r.x + r.z - 1, ts); ++column)
                            for (int by = 0; by < ts + 2; ++by)
                                for (int bx = 0; bx < ts + 2; ++bx) {
                                    // Turns a bordered sample into an image position. With ts 8,
                                    // sample 0 of column 1 is x = 7, the last pixel of column 0,
                                    // so pixels near a tile border are checked in more than one
                                    // tile.
                                    const int x = column * ts + bx - 1, y = row * ts + by - 1;
                                    const float got = ring_value(*c.channel, column, row, bx, by);
                                    // This covers ring samples too: one whose position lies in the
                                    // region has to equal the neighbouring tile's pixel, even when
                                    // with_edges is false.
                                    if (inside_x(x) && inside_y(y)) {
                                        ASSERT_EQ(got, src(x, y)) << x << " " << y;
                                        continue;
                                    }
                                    // The band one pixel wide around the region is the only place
                                    // where substitutes may appear. Farther out, or without edges,
                                    // a tile made by the write has to keep its zeros.
                                    const bool next_to = x >= r.x - 1 && x <= r.x + r.z && y >= r.y - 1 && y <= r.y + r.w;
                                    if (!next_to || !with_edges) {
                                        ASSERT_EQ(got, 0.0f) << x << " " << y;
                                        continue;
                                    }
                                    bool known;
                                    const float expected = substitute(x, y, known);
                                    if (known) {
                                        ASSERT_EQ(got, expected) << x << " " << y;
                                    }
                                }
                    // Every tile is clean and the region is in the box.
                    for (unsigned i = 0; i < c.channel->get_tile_count(); ++i)
                        ASSERT_EQ(c.channel->get_tile(i)->get_dirty_pixel_count(), 0);
                    // The box begins at the region's own corner, not at the corner of the tile
                    // that holds it.
                    EXPECT_EQ(c.channel->get_bounding_box().min, RUzuzVec2<int>(r.x, r.y));
                }
    }
}

// Hand-worked cases with tiles of 64 and 8, each aimed at one ring or at the pixels a small write
// must leave alone.
TEST(ImageMapChannelTransfer, FillTilesListedCases)
{
    // 64 x 64 at (0, 0), clamp on both axes: the rings repeat the edge pixels.
    OneChannel c(64);
    c.map.set_repeat_mode(P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    c.map.set_auto_check_uniformity(false);
    std::vector<float> image(64 * 64);
    // Every pixel gets a different value, y * 64 + x, so a ring filled from the wrong row or
    // column shows up.
    for (size_t i = 0; i < image.size(); ++i) image[i] = float(i);
    c.channel->fill_tiles(image.data(), rect(0, 0, 64, 64), true);
    ImageMapTile* tile = c.channel->get_tile(0u).get_object();
    // The counters are bordered positions, so one is subtracted to get tile coordinates.
    // Coordinates -1 and 64 address the ring of a 64-pixel tile.
    for (int row = 1; row <= 64; ++row) {
        ASSERT_EQ(tile->get_color(-1, row - 1, false), tile->get_color(0, row - 1, false));
        ASSERT_EQ(tile->get_color(64, row - 1, false), tile->get_color(63, row - 1, false));
    }
    for (int column = 1; column <= 64; ++column) ASSERT_EQ(tile->get_color(column - 1, -1, false), tile->get_color(column - 1, 0, false));

    // A 128-pixel row: pixel 64 in tile 0's right border, pixel 63 in tile 1's left.
    OneChannel row(64);
    std::vector<float> line(128);
    for (int i = 0; i < 128; ++i) line[i] = float(i + 1);
    // Edges are off, yet the rings between the two tiles must be filled, because their pixels
    // belong to the region. Pixel i holds i + 1, so pixel 64 reads 65 and pixel 63 reads 64.
    row.channel->fill_tiles(line.data(), rect(0, 0, 128, 1), false);
    EXPECT_EQ(row.channel->get_tile(row.channel->get_tile_index(0, 0))->get_color(64, 0, false), 65.0f);
    EXPECT_EQ(row.channel->get_tile(row.channel->get_tile_index(64, 0))->get_color(-1, 0, false), 64.0f);

    // Rows 60 to 70: row 63 in the top ring of the tile below, row 64 in the bottom ring of the one above.
    OneChannel rows(64);
    std::vector<float> band(64 * 11);
    // Each row holds its own image y. Four rows, 60 to 63, fall in the upper tile and seven, 64 to
    // 70, in the lower one.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 64; ++x) band[size_t(y) * 64 + x] = float(60 + y);
    rows.channel->fill_tiles(band.data(), rect(0, 60, 64, 11), false);
    EXPECT_EQ(rows.channel->get_tile(rows.channel->get_tile_index(0, 64))->get_color(10, -1, false), 63.0f);
    EXPECT_EQ(rows.channel->get_tile(rows.channel->get_tile_index(0, 0))->get_color(10, 64, false), 64.0f);

    // A written part of a uniform tile keeps the tile's value elsewhere.
    OneChannel kept(8);
    kept.channel->fill_uniform_value(0.5f, rect(0, 0, 8, 8));
    const float one[1] = {2.0f};
    // The tile held one value for all its pixels until now. Writing a single pixel has to give it
    // separate pixels that start from that value, not from 0.
    kept.channel->fill_tiles(one, rect(3, 3, 1, 1), false);
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*kept.channel, 3, 3), 2.0f);
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*kept.channel, 0, 0), 0.5f);
}

// Reads regions back as native samples and as floats, with and without tiles below them, and
// expects exact equality.
TEST(ImageMapChannelTransfer, BufferReaders)
{
    // No tiles: zeros. A uniform 8-bit tile: its value in every pixel.
    OneChannel bytes(8, P::BIT_DEPTH_8, P::BIT_TYPE_INT);
    unsigned char* zeros = ImageMapChannelTestAccess::create_buffer(*bytes.channel, rect(-5, -5, 20, 3));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(zeros[i], 0);
    ImageMapChannel::release_buffer(zeros);
    bytes.channel->fill_uniform_value(0.5f, rect(0, 0, 8, 8));
    unsigned char* half = ImageMapChannelTestAccess::create_buffer(*bytes.channel, rect(2, 2, 4, 4));
    // 0.5 * 255 is 127.5, and the stored byte is 127: the conversion cuts the fraction off instead
    // of rounding up.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(half[i], 127);
    ImageMapChannel::release_buffer(half);
    // A region without width yields no buffer, so there is nothing to release here.
    EXPECT_EQ(ImageMapChannelTestAccess::create_buffer(*bytes.channel, rect(0, 0, 0, 4)), nullptr);

    // Float reads of every format against a dense image written first.
    std::mt19937 random(4);
    for (const auto& f : storage_formats()) {
        SCOPED_TRACE(f.name);
        OneChannel c(7, f.depth, f.type);
        // Covers x from -9 to 13 and y from -4 to 12. With tiles of 7 that is columns -2 to 1 and
        // rows -1 to 1, twelve tiles, some of them only partly covered.
        const RUzuzVec4<int> r = rect(-9, -4, 23, 17);
        std::vector<float> values(size_t(r.z) * r.w);
        for (float& value : values) value = std::uniform_real_distribution<float>(0.0f, 0.45f)(random);
        c.channel->fill_tiles(values.data(), r, true);
        // With neither a context nor a target array the channel supplies the buffer itself, and
        // the test has to release it.
        float* back = c.channel->create_float_buffer(nullptr, r, nullptr);
        ASSERT_NE(back, nullptr);
        for (size_t i = 0; i < values.size(); ++i) {
            unsigned char sample[4];
            // The expected value takes the same store and load as the channel's pixels. Precision
            // lost in a narrow format is then on both sides, and the comparison can be exact.
            P::store(sample, values[i], f.depth, f.type);
            ASSERT_EQ(back[i], P::load(sample, f.depth, f.type)) << i;
        }
        ImageMapChannel::release_buffer(back);
        // The native buffer keeps the stored samples bit for bit.
        unsigned char* native = ImageMapChannelTestAccess::create_buffer(*c.channel, r);
        for (size_t i = 0; i < values.size(); ++i) {
            unsigned char sample[4];
            P::store(sample, values[i], f.depth, f.type);
            // f.depth is also the size of a sample in bytes, so it serves as both the stride and
            // the length to compare.
            ASSERT_EQ(std::memcmp(native + i * f.depth, sample, f.depth), 0) << i;
        }
        ImageMapChannel::release_buffer(native);
    }
}

TEST(ImageMapChannelTransfer, RepeatModeReads)
{
    OneChannel c(4);
    std::vector<float> values(16);
    // Each value spells its position as column + 10 * row, so 13 is column 3 of row 1 and 32 is
    // column 2 of row 3.
    for (int i = 0; i < 16; ++i) values[i] = float(i % 4) + 10.0f * float(i / 4);
    c.channel->fill_tiles(values.data(), rect(0, 0, 4, 4), false);
    Windows windows(rect(0, 0, 4, 4), rect(0, 0, 4, 4));
    ImageEvalContext ctx = windows.context();

    // Filled with -1, which the channel doesn't contain, to tell an element that was zeroed from
    // one that was left alone.
    std::vector<float> out(8, -1.0f);
    // Asks for columns -1 to 5, seven pixels, but states room for eight. The element left over
    // must be cleared too.
    c.channel->create_float_buffer(ctx, rect(-1, 0, 7, 1), out.data(), 8, P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_PERIODIC);
    EXPECT_EQ(out[0], 3.0f);  // column -1: column 3
    EXPECT_EQ(out[6], 1.0f);  // column 5: column 1
    EXPECT_EQ(out[7], 0.0f);  // past the region: zeroed

    // Clamp, a region right of the window: the last column everywhere.
    std::vector<float> right(6, -1.0f);
    // Columns 10 to 12 all clamp to column 3, for rows 1 and 2: three times 13, then three times
    // 23.
    c.channel->create_float_buffer(ctx, rect(10, 1, 3, 2), right.data(), 6, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    for (float value : right) EXPECT_TRUE(value == 13.0f || value == 23.0f) << value;
    EXPECT_EQ(right[0], 13.0f);
    EXPECT_EQ(right[5], 23.0f);
    // Clamp rows: above the window copies row 0.
    std::vector<float> above(8, -1.0f);
    c.channel->create_float_buffer(ctx, rect(0, -2, 4, 2), above.data(), 8, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    EXPECT_EQ(above[1], 1.0f);
    EXPECT_EQ(above[5], 1.0f);
    // None: outside the window stays zero.
    std::vector<float> none(6, -1.0f);
    // Covers columns 2 to 4 and rows 3 to 4. Only (2, 3) and (3, 3) lie in the window, so the
    // result is 32, 33 and then four zeros.
    c.channel->create_float_buffer(ctx, rect(2, 3, 3, 2), none.data(), 6, P::REPEAT_MODE_NONE, P::REPEAT_MODE_NONE);
    EXPECT_EQ(none[0], 32.0f);
    EXPECT_EQ(none[2], 0.0f);
    EXPECT_EQ(none[3], 0.0f);
    // A count smaller than the region is never written past.
    std::vector<float> small(3, -1.0f);
    // The region has 16 pixels but the count allows 2, so the third element must keep its -1.
    c.channel->create_float_buffer(ctx, rect(0, 0, 4, 4), small.data(), 2, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    EXPECT_EQ(small[2], -1.0f);
    // A periodic window of no width repeats nothing.
    Windows empty(rect(0, 0, 0, 4), rect(0, 0, 0, 4));
    ImageEvalContext empty_ctx = empty.context();
    std::vector<float> zeros(4, -1.0f);
    c.channel->create_float_buffer(empty_ctx, rect(0, 0, 4, 1), zeros.data(), 4, P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_PERIODIC);
    for (float value : zeros) EXPECT_EQ(value, 0.0f);

    // With a border: the window's part placed at (1, 1), edges repeated.
    std::vector<float> bordered(6 * 6, -1.0f);
    // Pixel (x, y) lands at (y + 1) * 6 + x + 1. Index 4 * 6 + 5 is therefore the right border of
    // row 3, which repeats 33, and 5 * 6 + 3 is the bottom border under column 2, which repeats
    // 32.
    c.channel->create_float_buffer_with_border(&ctx, rect(0, 0, 4, 4), bordered.data());
    EXPECT_EQ(bordered[1 * 6 + 1], 0.0f);
    EXPECT_EQ(bordered[1 * 6 + 0], 0.0f);
    EXPECT_EQ(bordered[4 * 6 + 5], 33.0f);
    EXPECT_EQ(bordered[0 * 6 + 3], bordered[1 * 6 + 3]);
    EXPECT_EQ(bordered[5 * 6 + 3], 32.0f);
}

TEST(ImageMapChannelTransfer, CopiesFillsAndUniformValues)
{
    // copy_from: 3 tiles into a channel of 5 leaves 3.
    OneChannel from(8), to(8);
    from.channel->fill_uniform_value(0.25f, rect(0, 0, 24, 8));
    to.channel->create_tiles(rect(0, 0, 40, 8), nullptr, 0.0f);
    EXPECT_EQ(to.channel->get_tile_count(), 5u);
    // The copy replaces the target's set of tiles instead of merging into it: the two extra tiles
    // go, and pixel 30, in the former fourth tile, reads 0.
    ASSERT_TRUE(to.channel->copy_from(*from.channel, nullptr, false));
    EXPECT_EQ(to.channel->get_tile_count(), 3u);
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*to.channel, 20, 5), 0.25f);
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*to.channel, 30, 5), 0.0f);

    // fill_from: source (0, 0, 2, 2) into target (-1, -1, 4, 4), edges extended.
    OneChannel s(4), t(4);
    const float block[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    s.channel->fill_tiles(block, rect(0, 0, 2, 2), false);
    ASSERT_TRUE(t.channel->fill_from(*s.channel, rect(0, 0, 2, 2), rect(-1, -1, 4, 4)));
    // Target positions -1, 0, 1, 2 clamp to source positions 0, 0, 1, 1 on both axes, so each
    // source value fills a block of 2 x 2.
    const float expected[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    for (int y = -1; y < 3; ++y)
        for (int x = -1; x < 3; ++x)
            EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*t.channel, x, y), expected[y + 1][x + 1]) << x << " " << y;
    // From another format the values are converted, not reinterpreted.
    OneChannel bytes(4, P::BIT_DEPTH_8, P::BIT_TYPE_INT);
    const float quarter[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    OneChannel floats(4);
    floats.channel->fill_tiles(quarter, rect(0, 0, 2, 2), false);
    bytes.channel->fill_from(*floats.channel, rect(0, 0, 2, 2), rect(0, 0, 2, 2));
    // The float 1.0 has to arrive as byte 255. Copying raw bytes would put pieces of a float's bit
    // pattern into the tile.
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*bytes.channel, 1, 1), P::from_int8(255));

    // fill_uniform_value: whole tiles uniform, partial tiles written inside only.
    OneChannel u(8);
    // Covers x from 4 to 15: the right half of the first tile and the whole of the second.
    u.channel->fill_uniform_value(3.0f, rect(4, 0, 12, 8));
    ImageMapTile* partial = u.channel->get_tile(u.channel->get_tile_index(0, 0)).get_object();
    ImageMapTile* whole = u.channel->get_tile(u.channel->get_tile_index(8, 0)).get_object();
    EXPECT_TRUE(whole->is_uniform());
    EXPECT_EQ(whole->get_uniform_value(), 3.0f);
    EXPECT_EQ(partial->get_color(3, 3, false), 0.0f);
    EXPECT_EQ(partial->get_color(4, 3, false), 3.0f);
    // A full count of 8 * 8 pixels is still marked dirty, unlike after fill_tiles, which leaves
    // the count at 0 in the first test.
    EXPECT_EQ(partial->get_dirty_pixel_count(), 64);  // untouched by the fill

    // Clamping reaches only tiles that exist.
    u.channel->clamp_values(0.0f, 1.0f, rect(0, 0, 100, 100));
    EXPECT_EQ(whole->get_uniform_value(), 1.0f);
    EXPECT_EQ(u.channel->get_tile_count(), 2u);
}

// Blits one channel onto another for each format and mode, and predicts the result by running the
// per-sample blit function on bytes read beforehand.
TEST(ImageMapChannelTransfer, BlitsInEveryModeAndFormat)
{
    std::mt19937 random(9);
    for (const auto& f : storage_formats()) {
        for (int mode = 0; mode < P::BLIT_MODE_COUNT; ++mode) {
            SCOPED_TRACE(testing::Message() << f.name << " mode " << mode);
            OneChannel a(4, f.depth, f.type), b(4, f.depth, f.type);
            const RUzuzVec4<int> all = rect(0, 0, 12, 8);
            std::vector<float> va(96), vb(96);
            for (int i = 0; i < 96; ++i) {
                va[i] = std::uniform_real_distribution<float>(0.1f, 0.4f)(random);
                // Every fifth source value is 0, so each mode also meets a zero operand.
                vb[i] = i % 5 == 0 ? 0.0f : std::uniform_real_distribution<float>(0.1f, 0.4f)(random);
            }
            a.channel->fill_tiles(va.data(), all, true);
            b.channel->fill_tiles(vb.data(), all, true);
            // The source's top-right tile is uniform, and the region crosses tiles.
            b.channel->fill_uniform_value(0.2f, rect(8, 0, 4, 4));
            // Covers x from 2 to 10 and y from 1 to 7. Of the six tiles it touches, only the
            // middle one of the lower row is covered whole, so full and partial tiles are both
            // blitted.
            const RUzuzVec4<int> region = rect(2, 1, 9, 7);
            // Both buffers have to be read before the blit, which overwrites the target that the
            // prediction starts from.
            unsigned char* before_a = ImageMapChannelTestAccess::create_buffer(*a.channel, all);
            unsigned char* source_b = ImageMapChannelTestAccess::create_buffer(*b.channel, all);
            a.channel->blit(*b.channel, region, static_cast<P::BlitMode>(mode));
            unsigned char* after_a = ImageMapChannelTestAccess::create_buffer(*a.channel, all);
            // Called before the test indexes blit_func itself. The table is indexed by mode, then
            // depth, then type.
            ImageMapTile::init_callbacks();
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 12; ++x) {
                    const size_t at = (size_t(y) * 12 + x) * f.depth;
                    std::vector<unsigned char> expected(before_a + at, before_a + at + f.depth);
                    const bool inside = x >= 2 && x < 11 && y >= 1 && y < 8;
                    // Applies the mode to a single sample, in place on the copy. Outside the
                    // region the copy stays as it was, so the comparison also proves that the blit
                    // didn't spill over.
                    if (inside) ImageMapTile::blit_func[mode][f.depth][f.type](expected.data(), source_b + at, 1);
                    ASSERT_EQ(std::memcmp(after_a + at, expected.data(), f.depth), 0) << x << " " << y;
                }
            ImageMapChannel::release_buffer(before_a);
            ImageMapChannel::release_buffer(source_b);
            ImageMapChannel::release_buffer(after_a);
        }
    }
    // Channels of different formats: an add is a copy of the region.
    OneChannel floats(4), bytes(4, P::BIT_DEPTH_8, P::BIT_TYPE_INT);
    floats.channel->fill_uniform_value(0.25f, rect(0, 0, 4, 4));
    const unsigned char half[16] = {127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127};
    bytes.channel->fill_tiles(half, rect(0, 0, 4, 4), false);
    // A real addition of 0.25 and about 0.5 would give about 0.75. The expected result is the
    // byte's value alone, converted to float.
    floats.channel->blit(*bytes.channel, rect(0, 0, 4, 4), P::BLIT_MODE_ADD);
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*floats.channel, 1, 1), P::from_int8(127));
}

} // namespace
