/*
 * Checks the one-pixel ring around each tile and the pixel lookups that read across tile borders.
 * Tiles are filled from plain float arrays, a Levels object supplies the windows and counters for
 * an evaluation context, and finalize or make_half then works on the channel. Results are compared
 * with values computed straight from the arrays. The context is built on pointers into Levels, so
 * Levels must outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "image_test_support.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile.h"

namespace {

using P = ImagePixel;

RUzuzVec4<int> rect(int x, int y, int w, int h)
{
    return RUzuzVec4<int>(x, y, w, h);
}

// The channel pointer comes from the map held beside it, so it may be used only while this object
// lives.
struct OneChannel {
    explicit OneChannel(const int& ts) : map(ts)
    {
        map.init(P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, ts);
        channel = map.add_channel("r", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
        map.set_auto_check_uniformity(false);
    }
    ImageMap map;
    ImageMapChannel* channel;
};

// Per-level windows and counters of a canvas.
struct Levels {
    // The lists are given the addresses of this object's own window copies, not of the arguments.
    // Don't resize those vectors or copy the object: the windows would move, or the copy's lists
    // would still refer to the source.
    Levels(const std::vector<RUzuzVec4<int>>& data, const std::vector<RUzuzVec4<int>>& visible)
        : data_windows(data), visible_windows(visible), counters(2)
    {
        for (const auto& w : data_windows) data_list.add(&w);
        for (const auto& w : visible_windows) visible_list.add(&w);
    }
    ImageEvalContext context(const unsigned& channels = 1)
    {
        // The visible list goes before the data list here, the reverse of the constructor's order.
        // Both have the same type, so a swap would compile silently.
        return ImageEvalContext(nullptr, counters.data(), 2, 0, visible_list, data_list, channels);
    }
    std::vector<RUzuzVec4<int>> data_windows, visible_windows;
    ImageEvalContext::WindowList data_list, visible_list;
    std::vector<CoreAtomic32> counters;
};

// Takes pixel coordinates, not a tile column and row, and gives nullptr where no tile exists.
ImageMapTile* tile_of(const ImageMapChannel& channel, const int& x, const int& y)
{
    const unsigned index = channel.get_tile_index(x, y);
    return index < channel.get_tile_count() ? channel.get_tile(index).get_object() : nullptr;
}

// Pixel (x, y) holds 1 + x + 100 * y, for example 204 at (3, 2). Up to a width of 100 the values
// are all different, and none is 0, so a zero in a ring can't be mistaken for image data.
std::vector<float> ramp(const int& w, const int& h)
{
    std::vector<float> v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[size_t(y) * w + x] = 1.0f + float(x) + 100.0f * float(y);
    return v;
}

TEST(ImageMapChannelBorders, FinalizeFillsRingsFromNeighbours)
{
    constexpr int ts = 4;
    OneChannel c(ts);
    const std::vector<float> image = ramp(8, 8);
    // Written without edges, tile by tile: the rings are left to finalize.
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 2; ++tx) {
            // Cuts one 4 x 4 tile out of the 8-wide image, row by row.
            std::vector<float> part;
            for (int y = 0; y < ts; ++y)
                for (int x = 0; x < ts; ++x) part.push_back(image[size_t(ty * ts + y) * 8 + tx * ts + x]);
            c.channel->fill_tiles(part.data(), rect(tx * ts, ty * ts, ts, ts), false);
        }
    // A data window other than the visible one: no region edges.
    Levels levels({rect(0, 0, 9, 9)}, {rect(0, 0, 8, 8)});
    ImageEvalContext ctx = levels.context();
    ImageMapTile* tl = tile_of(*c.channel, 0, 0);
    // A marker in the outer left column of the ring, where the image has no neighbour. It must
    // still be there after finalize.
    tl->set_data(*std::make_unique<ImageMapCtx>(c.map), -1, 2, 77.0f, false);
    // Makes all four tiles fully dirty, so that the zero counts checked below are the work of
    // finalize.
    c.channel->set_dirty(rect(0, 0, 8, 8));
    c.channel->finalize(ctx, rect(0, 0, 8, 8), true);
    auto pixel = [&](int x, int y) { return image[size_t(y) * 8 + x]; };
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 2; ++tx) {
            ImageMapTile* t = tile_of(*c.channel, tx * ts, ty * ts);
            EXPECT_EQ(t->get_dirty_pixel_count(), 0);
            // Walks the tile and its ring, 6 x 6 positions, and compares those that fall inside
            // the image. For the tile at column 1, a = -1 is image column 3, which belongs to its
            // left neighbour.
            for (int b = -1; b <= ts; ++b)
                for (int a = -1; a <= ts; ++a) {
                    const int x = tx * ts + a, y = ty * ts + b;
                    if (x >= 0 && x < 8 && y >= 0 && y < 8) {
                        ASSERT_EQ(t->get_color(a, b, false), pixel(x, y)) << tx << ty << " " << a << " " << b;
                    }
                }
        }
    // The top-left tile: its outer left column and top row kept, three corners zero.
    EXPECT_EQ(tl->get_color(-1, 2, false), 77.0f);
    EXPECT_EQ(tl->get_color(-1, -1, false), 0.0f);
    EXPECT_EQ(tl->get_color(ts, -1, false), 0.0f);
    EXPECT_EQ(tl->get_color(-1, ts, false), 0.0f);
}

TEST(ImageMapChannelBorders, RegionEdgesFollowTheRepeatModes)
{
    // One tile covers the whole image, so there are no neighbours and the ring values depend on
    // the repeat mode alone.
    constexpr int ts = 64;
    const std::vector<float> image = ramp(64, 64);
    const P::RepeatMode modes[3] = {P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_NONE};
    for (const P::RepeatMode mode : modes) {
        SCOPED_TRACE(mode);
        OneChannel c(ts);
        c.map.set_repeat_mode(mode, mode);
        c.channel->fill_tiles(image.data(), rect(0, 0, 64, 64), false);
        // Data and visible windows are equal here, so finalize also treats the edges of the
        // region.
        Levels levels({rect(0, 0, 64, 64)}, {rect(0, 0, 64, 64)});
        ImageEvalContext ctx = levels.context();
        c.channel->finalize(ctx, rect(0, 0, 64, 64), true);
        ImageMapTile* t = tile_of(*c.channel, 0, 0);
        // Steps of 9 sample 0, 9 and so on up to 63, so both ends of each edge are included.
        for (int r = 0; r < 64; r += 9) {
            // In row 9 the left ring holds 964 when periodic, copied from column 63, 901 when
            // clamped, copied from column 0, and 0 without repeat.
            const float left = mode == P::REPEAT_MODE_PERIODIC ? t->get_color(63, r, false)
                               : mode == P::REPEAT_MODE_CLAMP  ? t->get_color(0, r, false)
                                                               : 0.0f;
            EXPECT_EQ(t->get_color(-1, r, false), left) << r;
            const float right = mode == P::REPEAT_MODE_PERIODIC ? t->get_color(0, r, false)
                                : mode == P::REPEAT_MODE_CLAMP  ? t->get_color(63, r, false)
                                                                : 0.0f;
            EXPECT_EQ(t->get_color(64, r, false), right) << r;
            const float below = mode == P::REPEAT_MODE_PERIODIC ? t->get_color(r, 0, false)
                                : mode == P::REPEAT_MODE_CLAMP  ? t->get_color(r, 63, false)
                                                                : 0.0f;
            EXPECT_EQ(t->get_color(r, 64, false), below) << r;
        }
    }
}

TEST(ImageMapChannelBorders, MakeHalfMeansAndClampedEdges)
{
    for (const P::RepeatMode mode : {P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_CLAMP}) {
        SCOPED_TRACE(mode);
        OneChannel finer(4), coarse(4);
        finer.map.set_repeat_mode(mode, mode);
        coarse.map.set_repeat_mode(mode, mode);
        std::vector<float> image(16);
        // Scattered values from 0 to 10 starting 0, 7, 3, 10, so that reading a wrong pixel
        // changes the result.
        for (int i = 0; i < 16; ++i) image[i] = float((i * 7) % 11);
        finer.channel->fill_tiles(image.data(), rect(0, 0, 4, 4), true);
        Levels levels({rect(0, 0, 4, 4), rect(0, 0, 2, 2)}, {rect(0, 0, 4, 4), rect(0, 0, 2, 2)});
        ImageEvalContext ctx = levels.context();
        // The second pair of windows, 2 x 2, belongs to level 1, the one that make_half writes. It
        // must be current before the call.
        ctx.set_current_level(1);
        ImageMapChannelTestAccess::make_half(*coarse.channel, ctx, *finer.channel, rect(0, 0, 2, 2));
        EXPECT_EQ(ctx.get_clean_map_counter()->get(), 1u);
        auto px = [&](int x, int y) { return image[size_t(y) * 4 + x]; };
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                const float a = px(2 * x, 2 * y), b = px(2 * x + 1, 2 * y), cc = px(2 * x, 2 * y + 1), d = px(2 * x + 1, 2 * y + 1);
                float mean;
                ImageMapTile* finer_tile = tile_of(*finer.channel, 0, 0);
                // The point midway between four finer pixels weighs them equally. Coarse pixel (0,
                // 0) takes 0, 7, 6 and 2, with mean 3.75. This computed mean, not the plain sum,
                // goes into the expected value, because the final comparison is exact.
                finer_tile->get_bilinear_color(float(2 * x) + 0.5f, float(2 * y) + 0.5f, mean);
                EXPECT_NEAR(mean, (a + b + cc + d) / 4.0f, 1e-5f);
                float expected = mean;
                if (mode == P::REPEAT_MODE_CLAMP) {
                    // These are 1 / 102 and 1 / 72, the inverse sums of the weights 12 + 3 * 30
                    // and 12 + 2 * 30, so a constant image stays constant. Coarse pixel (0, 0)
                    // becomes (12 * 3.75 + 30 * 13) / 102, about 4.265.
                    const float k102 = 0.009803922f, k72 = 0.013888889f;
                    if (x == 1 && y == 1)
                        expected = 12.0f * mean * k102 + (30.0f * cc + 30.0f * b + 30.0f * d) * k102;
                    else if (x == 1)
                        expected = 12.0f * mean * k72 + (30.0f * d + 30.0f * b) * k72;
                    else if (y == 1)
                        expected = 12.0f * mean * k72 + (30.0f * d + 30.0f * cc) * k72;
                    else
                        expected = 12.0f * mean * k102 + (30.0f * a + 30.0f * cc + 30.0f * b) * k102;
                    if (x == 1 && y == 1) {
                        // 12 times the mean is 3 times the sum of the four pixels, so the inner
                        // pixel weighs 3 and the other three weigh 33 each.
                        EXPECT_NEAR(expected, (3 * a + 33 * b + 33 * cc + 33 * d) / 102.0f, 1e-4f);
                    }
                }
                EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*coarse.channel, x, y), expected) << x << " " << y;
            }
        EXPECT_EQ(tile_of(*coarse.channel, 0, 0)->get_dirty_pixel_count(), 0);
    }
}

TEST(ImageMapChannelBorders, PixelCoordinatesAndOnePixelWindows)
{
    OneChannel c(8);
    float x, y;
    // Plain wrapping would give about 9.99999. The expected 9.999 shows that a wrapped coordinate
    // is held a little further below the window's width.
    c.channel->get_pixel_coordinates(-0.00001f, 3.0f, x, y, P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_PERIODIC, rect(0, 0, 10, 10));
    EXPECT_EQ(x, 9.999f);
    EXPECT_EQ(y, 3.0f);
    c.channel->get_pixel_coordinates(12.5f, 4.25f, x, y, P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_NONE, rect(0, 0, 10, 10));
    EXPECT_EQ(x, 2.5f);
    for (const P::RepeatMode mode : {P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_NONE}) {
        // The window's pixels run from 2 to 11 and from 3 to 12. Both modes bring a coordinate
        // outside it to the nearest end, the last pixel being 3 + 10 - 1 = 12.
        c.channel->get_pixel_coordinates(-5.0f, 25.0f, x, y, mode, mode, rect(2, 3, 10, 10));
        EXPECT_EQ(x, 2.0f);
        EXPECT_EQ(y, 12.0f);
    }
    // A window of no pixels, a NaN: the window's corner.
    c.channel->get_pixel_coordinates(std::nanf(""), 1.0f, x, y, P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_CLAMP, rect(0, 0, 0, 0));
    EXPECT_EQ(x, 0.0f);

    const float one[1] = {0.625f};
    c.channel->fill_tiles(one, rect(3, 5, 1, 1), true);
    Levels levels({rect(3, 5, 1, 1)}, {rect(3, 5, 1, 1)});
    ImageEvalContext ctx = levels.context();
    // The same u serves both axes, and as y each value lies outside the window's single row 5.
    // Clamping or wrapping must still end at the one pixel.
    for (float u : {-10.0f, 3.0f, 3.9f, 50.0f}) {
        float out = -1.0f;
        c.channel->get_pixel_bilinear(ctx, u, u, rect(3, 5, 1, 1), out, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_PERIODIC);
        EXPECT_EQ(out, 0.625f) << u;
        c.channel->get_pixel_nearest(ctx, u, u, rect(3, 5, 1, 1), out, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
        EXPECT_EQ(out, 0.625f) << u;
    }
    // No tile: zero.
    float none = -1.0f;
    // The point is inside the window given, but no tile was created there. Starting from -1 shows
    // that the call writes the zero itself.
    c.channel->get_pixel_nearest(ctx, 100.0f, 100.0f, rect(90, 90, 20, 20), none, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    EXPECT_EQ(none, 0.0f);
}

// After finalize, bilinear lookups anywhere in the image, across tile
// borders too, equal a bilinear read of the dense image with clamped edges.
TEST(ImageMapChannelBorders, BilinearLookupsAcrossTilesMatchADenseReference)
{
    // Neither side is a multiple of the tile sizes below, so the last column and row of tiles are
    // partly filled; at size 16 the bottom tiles hold a single image row.
    constexpr int W = 23, H = 17;
    for (int ts : {4, 7, 16}) {
        SCOPED_TRACE(ts);
        OneChannel c(ts);
        c.map.set_repeat_mode(P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
        std::mt19937 random(ts);
        std::vector<float> image(W * H);
        for (float& v : image) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        c.channel->fill_tiles(image.data(), rect(0, 0, W, H), true);
        Levels levels({rect(0, 0, W, H)}, {rect(0, 0, W, H)});
        ImageEvalContext ctx = levels.context();
        c.channel->finalize(ctx, rect(0, 0, W, H), true);
        // Clamping the index handles the neighbour past the last pixel: column 23 reads column 22
        // again.
        auto dense = [&](int x, int y) { return image[size_t(std::clamp(y, 0, H - 1)) * W + std::clamp(x, 0, W - 1)]; };
        for (int n = 0; n < 2000; ++n) {
            // Points reach up to 2 pixels outside the image, so the clamping of lookups is
            // exercised as well.
            const float u = std::uniform_real_distribution<float>(-2.0f, float(W) + 2.0f)(random);
            const float v = std::uniform_real_distribution<float>(-2.0f, float(H) + 2.0f)(random);
            const float x = std::clamp(u, 0.0f, float(W - 1)), y = std::clamp(v, 0.0f, float(H - 1));
            const int cx = int(std::floor(x)), cy = int(std::floor(y));
            const float fx = x - float(cx), fy = y - float(cy);
            // Weights the four surrounding pixels by distance. At tile size 4, x = 3.25 mixes
            // columns 3 and 4 at 0.75 and 0.25; column 4 belongs to the next tile, and the first
            // tile holds it just in its ring.
            const float expected = (1 - fy) * (1 - fx) * dense(cx, cy) + (1 - fy) * fx * dense(cx + 1, cy) +
                                   fy * (1 - fx) * dense(cx, cy + 1) + fy * fx * dense(cx + 1, cy + 1);
            float out;
            c.channel->get_pixel_bilinear(ctx, u, v, rect(0, 0, W, H), out, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
            ASSERT_NEAR(out, expected, 1e-6f) << u << " " << v;
        }
    }
}

} // namespace
