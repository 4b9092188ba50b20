/*
 * Checks ImageMapTile against hand-worked values and against a small reference reader written in
 * the test itself. A table of named lambdas covers filling, clearing, clamping, lookups, blits,
 * copies and uniformity; a single test runs them in table order on one shared FormatMap and
 * ImageMapCtx, so state left in those two carries over to later cases. The other tests loop over
 * the storage formats for geometry, lookups and the write and read round trip. Regions for fills,
 * copies and packed blits are in map pixels, while write_data takes tile-local positions, and
 * local sample coordinates run from -1 to T because a one-sample border surrounds the pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_tile.h"

namespace {

using P = ImagePixel;
using qd_img_test::FormatMap;
using qd_img_test::storage_formats;
using qd_img_test::TestTile;

// Tile edge in pixels; with the border a buffer holds 10 x 10 = 100 samples. The cases need it
// even, because they split the tile at T / 2, and no larger than 10, so that patterns of the form
// x + 10 * y give each pixel its own value.
constexpr int T = 8;
// NaN never compares equal to itself, so a result that should be NaN has to be checked with
// std::isnan, not EXPECT_EQ.
const float s_nan = std::numeric_limits<float>::quiet_NaN();

// The last two values are a size, not a corner: rect(2, 2, 3, 3) covers pixels 2 to 4 on both
// axes.
RUzuzVec4<int> rect(int x, int y, int w, int h)
{
    return RUzuzVec4<int>(x, y, w, h);
}

// The float tile's T x T pixels, row by row.
std::vector<float> pixels(const ImageMapTile& tile)
{
    std::vector<float> out;
    // Stops at T - 1, so border samples take no part in a comparison of whole tiles; cases that
    // care about the border read coordinate -1 or T separately.
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) out.push_back(tile.get_color(x, y, false));
    return out;
}

// Pixel values given by a function of (x, y).
std::vector<float> pattern(const std::function<float(int, int)>& f)
{
    std::vector<float> out;
    // Same row order as pixels(), so the two vectors compare directly. Pixel (x, y) sits at
    // element y * T + x, which is also the layout write_data reads for a T x T block.
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) out.push_back(f(x, y));
    return out;
}

// One row of the table: the name is put into the failure trace, and the function receives the map
// and context shared by all cases. Tiles are made inside the function, so their contents do not
// carry over.
struct TileCase {
    const char* name;
    std::function<void(FormatMap&, ImageMapCtx&)> run;
};

// The float channel of a FormatMap is channel 4.
const ImageMapChannel* floats(FormatMap& formats)
{
    return formats.channels[4];
}

// The table is built on the first call and kept. An ASSERT that fails inside a lambda returns from
// that lambda only, so the cases after it still run.
const std::vector<TileCase>& tile_cases()
{
    static const std::vector<TileCase> cases = {
        {"a fresh tile is uniform, empty and reads 0",
         [](FormatMap& f, ImageMapCtx& ctx) {
             // With true as the last argument the tile starts with all 64 pixels dirty, which the
             // write cases depend on to watch the count fall to 0.
             TestTile tile(floats(f), 2, 3, true);
             EXPECT_TRUE(tile->is_uniform());
             EXPECT_TRUE(tile->is_empty());
             EXPECT_FALSE(tile->has_data_buffer());
             EXPECT_EQ(tile->get_dirty_pixel_count(), T * T);
             EXPECT_EQ(tile->get_color(3, 4, false), 0.0f);
             // The true flag marks map coordinates: (17, 24) less the tile's corner (16, 24) is
             // local pixel (1, 0). With false the coordinates are already local.
             EXPECT_EQ(tile->get_color(2 * T + 1, 3 * T, true), 0.0f);
             EXPECT_EQ(tile->get_x(), 2 * T);
             EXPECT_EQ(tile->get_y(), 3 * T);
             float* data = tile->get_data(ctx);
             ASSERT_NE(data, nullptr);
             for (int i = 0; i < T * T; ++i) EXPECT_EQ(data[i], 0.0f);
         }},
        {"a full write makes a tile clean once and again; quadrants clean on the last",
         [](FormatMap& f, ImageMapCtx&) {
             TestTile tile(floats(f), 0, 0, true);
             const std::vector<float> values = pattern([](int x, int y) { return float(x + 10 * y); });
             // The result says whether the tile is clean after the write. The second full write
             // meets a dirty count that is already 0, and the count has to stay there instead of
             // dropping below.
             EXPECT_TRUE(tile->write_data(values.data(), 0, 0, T, T));
             EXPECT_EQ(pixels(*tile.get()), values);
             EXPECT_TRUE(tile->write_data(values.data(), 0, 0, T, T));
             EXPECT_EQ(tile->get_dirty_pixel_count(), 0);
             // This is the first case in the table that writes, so no earlier write can account
             // for the map's answer. Moving a writing case ahead of it would weaken the check.
             EXPECT_TRUE(f.map.has_one_clean_tile());

             TestTile quads(floats(f), 0, 0, true);
             const std::vector<float> quarter(T * T / 4, 2.0f);
             // Each quadrant takes 16 off the count: 64, 48, 32, 16, 0, so only the fourth call
             // answers true. The null source must count as well, or 16 pixels would still be dirty
             // at the end.
             EXPECT_FALSE(quads->write_data(quarter.data(), 0, 0, T / 2, T / 2));
             EXPECT_FALSE(quads->write_data(quarter.data(), T / 2, 0, T / 2, T / 2));
             EXPECT_FALSE(quads->write_data(nullptr, 0, T / 2, T / 2, T / 2));  // delivered, no samples
             EXPECT_TRUE(quads->write_data(quarter.data(), T / 2, T / 2, T / 2, T / 2));
         }},
        {"a constant write leaves the tile uniform without buffer",
         [](FormatMap& f, ImageMapCtx&) {
             TestTile tile(floats(f), 0, 0, true);
             // The write that brings the dirty count to 0 also checks uniformity, so 64 equal
             // samples collapse into one stored value and no buffer remains.
             const std::vector<float> values(T * T, 0.75f);
             EXPECT_TRUE(tile->write_data(values.data(), 0, 0, T, T));
             EXPECT_TRUE(tile->is_uniform());
             EXPECT_FALSE(tile->has_data_buffer());
             EXPECT_EQ(tile->get_uniform_value(), 0.75f);
         }},
        {"fill of a covering region makes it uniform; of the left half keeps the right",
         [](FormatMap& f, ImageMapCtx&) {
             TestTile tile(floats(f), 1, 0, true);
             // The tile covers map columns 8 to 15 and rows 0 to 7. This region spans columns 5 to
             // 17 and rows -2 to 9, so it overhangs on all four sides and must be clipped before
             // it is judged to cover the tile.
             const RUzuzVec4<int> cover = rect(T - 3, -2, T + 5, T + 4);
             tile->fill(0.5f, &cover);
             EXPECT_TRUE(tile->is_uniform());
             EXPECT_EQ(tile->get_uniform_value(), 0.5f);
             EXPECT_EQ(tile->get_dirty_pixel_count(), 0);

             TestTile half(floats(f), 1, 0);
             half->fill(0.25f, nullptr);
             // Map columns 8 to 11, which are local columns 0 to 3. The tile is uniform at 0.25
             // beforehand, so that value has to be spread over the samples before half of them
             // change.
             const RUzuzVec4<int> left = rect(T, 0, T / 2, T);
             half->fill(0.5f, &left);
             EXPECT_EQ(pixels(*half.get()), pattern([](int x, int) { return x < T / 2 ? 0.5f : 0.25f; }));
             // A region that misses the tile changes nothing.
             TestTile untouched(floats(f), 1, 0, true);
             // Ends at map column 7, directly beside the tile's first column 8, so an end taken as
             // inclusive would show up here.
             const RUzuzVec4<int> away = rect(0, 0, T, T);
             untouched->fill(0.5f, &away);
             EXPECT_EQ(untouched->get_dirty_pixel_count(), T * T);
             EXPECT_TRUE(untouched->is_empty());
         }},
        {"clear of the top-left quadrant zeros it alone; dirty clears count, capped",
         [](FormatMap& f, ImageMapCtx&) {
             TestTile tile(floats(f));
             tile->fill(1.0f, nullptr);
             const RUzuzVec4<int> quadrant = rect(0, 0, T / 2, T / 2);
             // The flag chooses whether cleared pixels are added to the dirty count. With false
             // the samples become 0 and the count stays at 0; with true the same quadrant adds 16.
             tile->clear(false, &quadrant);
             EXPECT_EQ(pixels(*tile.get()), pattern([](int x, int y) { return x < T / 2 && y < T / 2 ? 0.0f : 1.0f; }));
             EXPECT_EQ(tile->get_dirty_pixel_count(), 0);
             tile->clear(true, &quadrant);
             EXPECT_EQ(tile->get_dirty_pixel_count(), T * T / 4);
             // The count adds up cleared pixels without noticing that they are the same ones: 16 +
             // 5 * 16 = 96, which is held at the tile's 64.
             for (int i = 0; i < 5; ++i) tile->clear(true, &quadrant);
             EXPECT_EQ(tile->get_dirty_pixel_count(), T * T);
             // Full-width rows are cleared with their border samples.
             TestTile rows(floats(f));
             rows->fill(1.0f, nullptr);
             // Covers rows 2 to 4 and reaches past both side edges, so columns -1 and T of those
             // rows go too. Rows 1 and 5 are the neighbours that must keep their 1.
             const RUzuzVec4<int> band = rect(-5, 2, T + 10, 3);
             rows->clear(false, &band);
             EXPECT_EQ(rows->get_color(-1, 3, false), 0.0f);
             EXPECT_EQ(rows->get_color(T, 4, false), 0.0f);
             EXPECT_EQ(rows->get_color(-1, 1, false), 1.0f);
             EXPECT_EQ(rows->get_color(3, 5, false), 1.0f);
         }},
        {"clear outside keeps the rectangle; an empty tile is left alone",
         [](FormatMap& f, ImageMapCtx&) {
             TestTile empty(floats(f), 0, 0, true);
             // The 5 is a marker. If the call did count, the 64 - 9 = 55 pixels outside the kept
             // square would raise it.
             empty->set_dirty_pixel_count(5);
             const RUzuzVec4<int> keep = rect(2, 2, 3, 3);
             empty->clear_outside(true, &keep);
             EXPECT_EQ(empty->get_dirty_pixel_count(), 5);
             EXPECT_FALSE(empty->has_data_buffer());

             TestTile tile(floats(f));
             tile->fill(1.0f, nullptr);
             // Only the 3 x 3 square survives. The border lies outside it and is zeroed too, yet
             // the count takes in the 55 pixels of the tile proper and no border samples.
             tile->clear_outside(true, &keep);
             EXPECT_EQ(pixels(*tile.get()),
                       pattern([](int x, int y) { return x >= 2 && x < 5 && y >= 2 && y < 5 ? 1.0f : 0.0f; }));
             EXPECT_EQ(tile->get_dirty_pixel_count(), T * T - 9);
             EXPECT_EQ(tile->get_color(-1, 3, false), 0.0f);

             TestTile band(floats(f));
             band->fill(1.0f, nullptr);
             // Rows 3 and 4, wider than the tile on both sides, so the border samples at the ends
             // of these rows belong to the kept region while the corner at (-1, -1) does not.
             const RUzuzVec4<int> rows = rect(-3, 3, T + 6, 2);
             band->clear_outside(false, &rows);
             EXPECT_EQ(pixels(*band.get()), pattern([](int, int y) { return y == 3 || y == 4 ? 1.0f : 0.0f; }));
             EXPECT_EQ(band->get_color(-1, 3, false), 1.0f);  // border of kept rows kept
             EXPECT_EQ(band->get_color(-1, -1, false), 0.0f);

             TestTile far(floats(f));
             far->fill(1.0f, nullptr);
             const RUzuzVec4<int> away = rect(3 * T, 0, 2, 2);
             far->clear_outside(true, &away);
             // Either outcome is accepted: the tile may give up its samples and become empty, or
             // hold a buffer of zeros. Only what a reader sees and the dirty count are fixed.
             EXPECT_TRUE(far->is_empty() || pixels(*far.get()) == std::vector<float>(T * T, 0.0f));
             EXPECT_EQ(far->get_dirty_pixel_count(), T * T);
         }},
        {"clamping: a uniform value and samples in the region, NaN to min",
         [](FormatMap& f, ImageMapCtx& ctx) {
             TestTile tile(floats(f));
             tile->fill(1.5f, nullptr);
             tile->clamp_values(0.2f, 0.8f, rect(0, 0, T, T));
             EXPECT_EQ(tile->get_uniform_value(), 0.8f);
             TestTile nan_tile(floats(f));
             // NaN fails every ordered comparison, so the bound it ends on depends on how the
             // comparisons are arranged. The rule held here is the lower bound, for uniform values
             // and for single samples.
             nan_tile->fill(s_nan, nullptr);
             nan_tile->clamp_values(0.2f, 0.8f, rect(0, 0, T, T));
             EXPECT_EQ(nan_tile->get_uniform_value(), 0.2f);

             TestTile buffered(floats(f));
             buffered->allocate_buffer(true);
             buffered->set_data(ctx, 1, 1, s_nan, false);
             buffered->set_data(ctx, 2, 1, 5.0f, false);
             buffered->set_data(ctx, 6, 6, 5.0f, false);
             buffered->set_data(ctx, -1, 1, 5.0f, false);
             // Covers columns and rows 0 to 3. Because it starts at column 0, the border sample at
             // column -1 is clamped along with it, while (6, 6) keeps its 5. Sample (0, 0) was not
             // set and must come up to the lower bound.
             buffered->clamp_values(0.2f, 0.8f, rect(0, 0, 4, 4));
             EXPECT_EQ(buffered->get_color(1, 1, false), 0.2f);
             EXPECT_EQ(buffered->get_color(2, 1, false), 0.8f);
             EXPECT_EQ(buffered->get_color(0, 0, false), 0.2f);
             EXPECT_EQ(buffered->get_color(-1, 1, false), 0.8f);  // the region reaches the left edge
             EXPECT_EQ(buffered->get_color(6, 6, false), 5.0f);   // outside
         }},
        {"bilinear has no half-pixel shift; smoothing is the binomial 3 x 3",
         [](FormatMap& f, ImageMapCtx&) {
             TestTile tile(floats(f), 0, 0, true);
             // Columns alternate 0, 1, 0, 1. At u = 2.5 the result is halfway between columns 2
             // and 3, and at u = 3.0 it is exactly column 3. A half-pixel shift would swap these,
             // giving 0 and then 0.5. The rows are alike, so v has no influence.
             const std::vector<float> stripes = pattern([](int x, int) { return float(x % 2); });
             tile->write_data(stripes.data(), 0, 0, T, T);
             float out = -1.0f;
             tile->get_bilinear_color(2.5f, 3.5f, out);
             EXPECT_EQ(out, 0.5f);
             tile->get_pixel_bilinear(3.0f, 2.0f, out);
             EXPECT_EQ(out, 1.0f);

             TestTile dot(floats(f), 0, 0, true);
             std::vector<float> one(T * T, 0.0f);
             // A single 1 at (3, 3) makes each lookup return the weight that pixel receives.
             // Weights per axis are 0.25, 0.5, 0.25 around the floored position: centre (3, 3)
             // gives 0.5 * 0.5 = 0.25, centre (4, 3) gives 0.125 and centre (2, 2) gives 0.0625.
             // The fraction of the coordinate plays no part.
             one[3 * T + 3] = 1.0f;
             dot->write_data(one.data(), 0, 0, T, T);
             ImageMapTileTestAccess::bicubic(dot.get(), 3.5f, 3.5f, out);
             EXPECT_EQ(out, 0.25f);
             ImageMapTileTestAccess::bicubic(dot.get(), 4.0f, 3.2f, out);
             EXPECT_EQ(out, 0.125f);
             ImageMapTileTestAccess::bicubic(dot.get(), 2.9f, 2.0f, out);
             EXPECT_EQ(out, 0.0625f);
         }},
        {"nearest reaches the border; uniform tiles answer their value",
         [](FormatMap& f, ImageMapCtx& ctx) {
             TestTile tile(floats(f));
             tile->allocate_buffer(true);
             tile->set_data(ctx, -1, 3, 9.0f, false);
             float out = 0.0f;
             // Needs a true floor: -0.5 goes to column -1, the border sample just set. A cast to
             // int would cut it to column 0.
             tile->get_pixel_nearest(-0.5f, 3.2f, out);
             EXPECT_EQ(out, 9.0f);
             TestTile uniform(floats(f));
             uniform->fill(0.3f, nullptr);
             uniform->get_pixel_nearest(1.0f, 1.0f, out);
             EXPECT_EQ(out, 0.3f);
             uniform->get_bilinear_color(1.0f, 1.0f, out);
             EXPECT_EQ(out, 0.3f);
         }},
        {"reads clip to the tile and start from element 0",
         [](FormatMap& f, ImageMapCtx& ctx) {
             TestTile tile(floats(f), 0, 0, true);
             const std::vector<float> values = pattern([](int x, int y) { return float(x + 10 * y); });
             tile->write_data(values.data(), 0, 0, T, T);
             EXPECT_EQ(tile->get_data(ctx, T + 1, 0, 4, 4), nullptr);
             // Asks for columns 6 to 15 and gets 6 and 7, packed from element 0. The element after
             // the delivered samples is expected to read 0.
             const float* two = tile->get_data(ctx, T - 2, 0, 10, 1);
             ASSERT_NE(two, nullptr);
             EXPECT_EQ(two[0], float(T - 2));
             EXPECT_EQ(two[1], float(T - 1));
             EXPECT_EQ(two[2], 0.0f);
             // Rows are packed at the clipped width of 2, not at the requested 3 or at T, so row 3
             // begins at element 2.
             const float* block = tile->get_data(ctx, -1, 2, 3, 2);  // clipped to columns 0-1, rows 2-3
             EXPECT_EQ(block[0], 20.0f);
             EXPECT_EQ(block[1], 21.0f);
             EXPECT_EQ(block[2], 30.0f);
             EXPECT_EQ(block[3], 31.0f);
         }},
        {"writes clip like reads: the end is x + w",
         [](FormatMap& f, ImageMapCtx&) {
             TestTile tile(floats(f), 0, 0, true);
             const std::vector<float> values(T * T, 4.0f);
             // The span is columns -2 to 0, with its end worked out before the start is clipped.
             // Clipping the start first and then adding the width would write columns 0 to 2 and
             // take 3 off the dirty count instead of 1.
             EXPECT_FALSE(tile->write_data(values.data(), -2, 0, 3, 1));  // column 0 only
             EXPECT_EQ(tile->get_color(0, 0, false), 4.0f);
             EXPECT_EQ(tile->get_color(1, 0, false), 0.0f);
             EXPECT_EQ(tile->get_dirty_pixel_count(), T * T - 1);
         }},
        {"blits from and into uniform tiles",
         [](FormatMap& f, ImageMapCtx& ctx) {
             TestTile source(floats(f));
             source->fill(2.0f, nullptr);
             TestTile target(floats(f), 0, 0, true);
             const std::vector<float> values = pattern([](int x, int y) { return float(x + y); });
             target->write_data(values.data(), 0, 0, T, T);
             // The uniform source supplies its one value for each target pixel and must not be
             // given a buffer for that.
             target->blit(ctx, ImageMapTileHandle(source.get()), ctx, P::BLIT_MODE_ADD);
             EXPECT_EQ(pixels(*target.get()), pattern([](int x, int y) { return float(x + y) + 2.0f; }));
             EXPECT_FALSE(source->has_data_buffer());

             TestTile uniform(floats(f));
             uniform->fill(1.0f, nullptr);
             // The target now holds x + y + 2, so multiplying a uniform 1 by it yields that
             // pattern, and the uniform tile has to turn into a buffered one to hold it.
             uniform->blit(ctx, ImageMapTileHandle(target.get()), ctx, P::BLIT_MODE_MULTIPLY);
             EXPECT_EQ(pixels(*uniform.get()), pattern([](int x, int y) { return float(x + y) + 2.0f; }));
             EXPECT_FALSE(uniform->is_uniform());
             // Both uniform: the value repeated into a materialised buffer.
             TestTile a(floats(f)), b(floats(f));
             a->fill(3.0f, nullptr);
             b->fill(0.5f, nullptr);
             // The source is taken from the target, 3 - 0.5 = 2.5. The reading at (T, -1) is a
             // border corner, so the result has to fill the border as well.
             a->blit(ctx, ImageMapTileHandle(b.get()), ctx, P::BLIT_MODE_SUBTRACT);
             EXPECT_EQ(a->get_color(T, -1, false), 2.5f);
             // Another format is refused.
             TestTile bytes(f.channels[0]);
             bytes->fill(1.0f, nullptr);
             a->blit(ctx, ImageMapTileHandle(bytes.get()), ctx, P::BLIT_MODE_COPY);
             EXPECT_EQ(a->get_color(1, 1, false), 2.5f);
         }},
        {"a blit of a packed block combines the overlap only",
         [](FormatMap& f, ImageMapCtx& ctx) {
             TestTile tile(floats(f), 1, 1);
             tile->fill(1.0f, nullptr);
             // A 4 x 3 block at (T - 2, T + 1): its columns 2-3 fall on tile columns 0-1.
             std::vector<float> block(12);
             for (int i = 0; i < 12; ++i) block[i] = float(i);
             // The tile starts at map (8, 8) and the block at (6, 9), so block element j * 4 + i
             // lands on local (i - 2, j + 1). Local (0, 1) gets element 2 and (1, 3) gets 2 * 4 +
             // 3 = 11. Row 0, row 4 and column 2 lie just outside the overlap. The block is passed
             // as raw bytes in the tile's own sample format.
             tile->blit(ctx, reinterpret_cast<const unsigned char*>(block.data()), rect(T - 2, T + 1, 4, 3),
                        P::BLIT_MODE_ADD);
             EXPECT_EQ(tile->get_color(0, 0, false), 1.0f);
             EXPECT_EQ(tile->get_color(0, 1, false), 1.0f + 2.0f);
             EXPECT_EQ(tile->get_color(1, 1, false), 1.0f + 3.0f);
             EXPECT_EQ(tile->get_color(1, 3, false), 1.0f + 11.0f);
             EXPECT_EQ(tile->get_color(2, 1, false), 1.0f);
             EXPECT_EQ(tile->get_color(0, 4, false), 1.0f);
         }},
        {"set_data on a tile without buffer keeps its value elsewhere",
         [](FormatMap& f, ImageMapCtx& ctx) {
             TestTile tile(floats(f));
             tile->fill(0.5f, nullptr);
             tile->set_data(ctx, 2 + T, 1, 7.0f, false);  // outside: ignored
             EXPECT_FALSE(tile->has_data_buffer());
             // The first sample to differ ends uniformity, so the old value must be copied to all
             // the others first. The check at (T, T) shows that this includes the border's far
             // corner.
             tile->set_data(ctx, 2, 1, 7.0f, true);
             ASSERT_TRUE(tile->has_data_buffer());
             EXPECT_FALSE(tile->is_uniform());
             EXPECT_EQ(tile->get_color(2, 1, false), 7.0f);
             EXPECT_EQ(tile->get_color(3, 1, false), 0.5f);
             EXPECT_EQ(tile->get_color(T, T, false), 0.5f);
         }},
        {"uniformity checks: NaN equals NaN only",
         [](FormatMap& f, ImageMapCtx& ctx) {
             TestTile tile(floats(f));
             // 63 NaN samples and one number. Two NaNs count as equal here, which plain == would
             // deny, but NaN and 1.0 do not, so the tile keeps its buffer until the last pixel is
             // NaN too.
             std::vector<float> values(T * T, s_nan);
             values[5 * T + 5] = 1.0f;
             // The write completes the tile, whose check finds two values.
             EXPECT_TRUE(tile->write_data(values.data(), 0, 0, T, T));
             ASSERT_TRUE(tile->has_data_buffer());
             EXPECT_FALSE(tile->check_uniformity_interior());
             EXPECT_EQ(tile->get_color(5, 5, false), 1.0f);
             tile->set_data(ctx, 5, 5, s_nan, false);
             EXPECT_TRUE(tile->check_uniformity_interior());
             EXPECT_TRUE(std::isnan(tile->get_uniform_value()));
             EXPECT_FALSE(tile->has_data_buffer());
             // The whole check reads the border too.
             TestTile bordered(floats(f));
             bordered->fill(1.0f, nullptr);
             bordered->set_data(ctx, -1, 0, 2.0f, false);
             // The order matters: the interior check that follows succeeds and makes the tile
             // uniform, after which the 2.0 in the border would no longer be there to tell the
             // checks apart.
             EXPECT_FALSE(bordered->check_uniformity());
             EXPECT_TRUE(bordered->check_uniformity_interior());
             EXPECT_EQ(bordered->get_uniform_value(), 1.0f);
         }},
        {"copies from another tile, whole or by region with the reached border",
         [](FormatMap& f, ImageMapCtx& ctx) {
             TestTile source(floats(f), 2, 1, true);
             // Values start at 1, so a 0 read from a copy can only mean the pixel was not copied.
             // The two border samples get different negative values to tell the sides apart.
             const std::vector<float> values = pattern([](int x, int y) { return float(1 + x + 10 * y); });
             source->write_data(values.data(), 0, 0, T, T);
             source->set_data(ctx, -1, 0, -5.0f, false);
             source->set_data(ctx, T, 0, -6.0f, false);
             // Set after the write, which brought the count to 0. The 3 is a marker to show that a
             // copy takes over the source's count instead of working out its own.
             source->set_dirty_pixel_count(3);

             TestTile whole(floats(f));
             // The destination was not built at the source's position; the copy has to bring the
             // position along with the pixels, border and count.
             ASSERT_TRUE(ImageMapTileTestAccess::copy_from(whole.get(), source.get(), nullptr));
             EXPECT_EQ(whole->get_tile_x(), 2);
             EXPECT_EQ(pixels(*whole.get()), values);
             EXPECT_EQ(whole->get_color(-1, 0, false), -5.0f);
             EXPECT_EQ(whole->get_dirty_pixel_count(), 3);

             // Columns 0-2 of the tile: the left border comes along, the right does not.
             TestTile part(floats(f));
             // Map columns 12 to 18 on a tile that starts at 16 are local columns -4 to 2. Pixel
             // (2, 3) holds 1 + 2 + 30 = 33, column 3 stays 0, and the border at T is not reached.
             const RUzuzVec4<int> region = rect(2 * T - 4, T, 7, T);
             ImageMapTileTestAccess::init_from(part.get(), floats(f), source.get(), &region);
             EXPECT_EQ(part->get_color(-1, 0, false), -5.0f);
             EXPECT_EQ(part->get_color(2, 3, false), 33.0f);
             EXPECT_EQ(part->get_color(3, 3, false), 0.0f);
             EXPECT_EQ(part->get_color(T, 0, false), 0.0f);
             EXPECT_EQ(part->get_dirty_pixel_count(), 3);

             // From a uniform source with a region: the region takes its value.
             TestTile uniform(floats(f), 2, 1);
             uniform->fill(0.5f, nullptr);
             TestTile from_uniform(floats(f));
             // Columns 0 to 2 take the 0.5 and the rest read 0, so the result cannot stay uniform.
             // The second call reuses the same tile without a region and must release that buffer
             // again.
             ImageMapTileTestAccess::init_from(from_uniform.get(), floats(f), uniform.get(), &region);
             EXPECT_EQ(from_uniform->get_color(0, 0, false), 0.5f);
             EXPECT_EQ(from_uniform->get_color(5, 0, false), 0.0f);
             ImageMapTileTestAccess::init_from(from_uniform.get(), floats(f), uniform.get(), nullptr);
             EXPECT_TRUE(from_uniform->is_uniform());
             EXPECT_FALSE(from_uniform->has_data_buffer());
             EXPECT_EQ(from_uniform->get_uniform_value(), 0.5f);

             // Sets the count to the overlap of tile and region, 3 columns by 8 rows = 24. This
             // works only because the tile took over the source's position earlier.
             ImageMapTileTestAccess::reset_dirtiness_count(from_uniform.get(), region);
             EXPECT_EQ(from_uniform->get_dirty_pixel_count(), 3 * T);
         }},
        {"process visits every sample once, border included",
         [](FormatMap& f, ImageMapCtx& ctx) {
             TestTile tile(floats(f));
             tile->fill(1.0f, nullptr);
             unsigned calls = 0;
             // Captures nothing; the running total travels through the data pointer. It adds up
             // samples, not invocations, so the check does not depend on how many chunks the tile
             // is handed over in.
             auto twice = [](float* values, const unsigned& count, void* data) {
                 for (unsigned i = 0; i < count; ++i) values[i] *= 2.0f;
                 *static_cast<unsigned*>(data) += count;
             };
             tile->process(ctx, twice, &calls);
             EXPECT_EQ(calls, 1u);
             EXPECT_EQ(tile->get_uniform_value(), 2.0f);
             // Spreads the uniform 2.0 over a buffer, border included, so that the next pass
             // handles 100 samples and doubles each to 4.0. Before this, one stored value stood
             // for the whole tile and the total was 1.
             tile->allocate_buffer(false);
             calls = 0;
             tile->process(ctx, twice, &calls);
             EXPECT_EQ(calls, unsigned((T + 2) * (T + 2)));
             EXPECT_EQ(tile->get_color(-1, T, false), 4.0f);
         }},
    };
    return cases;
}

TEST(ImageMapTile, Cases)
{
    FormatMap formats(T);
    ImageMapCtx ctx(formats.map);
    for (const TileCase& c : tile_cases()) {
        SCOPED_TRACE(c.name);
        c.run(formats, ctx);
    }
}

TEST(ImageMapTile, GeometryAndFormats)
{
    FormatMap formats(T);
    for (size_t i = 0; i < formats.channels.size(); ++i) {
        // A negative column checks that positions are signed: -2 tiles of 8 pixels start at map
        // pixel -16.
        TestTile tile(formats.channels[i], -2, 5);
        const unsigned bytes = static_cast<unsigned>(storage_formats()[i].depth);
        EXPECT_EQ(tile->get_width(), unsigned(T));
        EXPECT_EQ(tile->get_pixel_count(), unsigned(T * T));
        EXPECT_EQ(tile->get_count(), unsigned((T + 2) * (T + 2)));
        EXPECT_EQ(tile->get_line_size_bytes(), (T + 2) * bytes);
        EXPECT_EQ(tile->get_memory_size(), (T + 2) * (T + 2) * bytes);
        // Uses the bordered line length but adds no border offset: 2 * 10 + 3 = 23, counted from
        // the first pixel inside the border. Counted from the start of the buffer the same pixel
        // is at 3 * 10 + 4 = 34.
        EXPECT_EQ(tile->get_pixel_index(3, 2), 2 * (T + 2) + 3);
        EXPECT_EQ(tile->get_x(), -2 * T);
        EXPECT_EQ(tile->get_coordinates_tile(), RUzuzVec2<float>(-2.0f, 5.0f));
        EXPECT_EQ(tile->get_bounding_box_tile().min, RUzuzVec2<float>(-2.0f, 5.0f));
        // The box is in tile units and its maximum is inclusive, so a single tile has equal
        // corners.
        EXPECT_EQ(tile->get_bounding_box_tile().max, RUzuzVec2<float>(-2.0f, 5.0f));
        EXPECT_EQ(tile->get_channel_index(), i);
        tile->allocate_buffer(true);
        // Same size as before the allocation: it follows from the tile's geometry and format, not
        // from whether a buffer exists.
        EXPECT_EQ(tile->get_memory_size(), (T + 2) * (T + 2) * bytes);
    }
}

// Lookups of every format against a reader of the bordered buffer: raw
// integers weighted and scaled once, floats weighted as they are.
TEST(ImageMapTile, LookupsOfEveryFormatMatchABruteForceReader)
{
    FormatMap formats(T);
    // The fixed seed repeats the same samples and coordinates on each run with a given standard
    // library, so a failure can be reproduced.
    std::mt19937 random(5);
    // Each range fits the samples its lookup touches. Nearest may floor to anything from -1 to T.
    // Bilinear also reads the next column and row, so its floor must stop at T - 1. Smoothing
    // reads one sample to each side, so its centre stays within 0 to T - 1. The small margins keep
    // the upper end from flooring one step too far.
    std::uniform_real_distribution<float> inside(-1.0f, float(T) + 0.999f);
    std::uniform_real_distribution<float> bilinear_range(-1.0f, float(T) - 0.001f);
    std::uniform_real_distribution<float> centre(0.0f, float(T) - 0.001f);
    for (size_t f = 0; f < formats.channels.size(); ++f) {
        const auto& format = storage_formats()[f];
        SCOPED_TRACE(format.name);
        TestTile tile(formats.channels[f]);
        tile->allocate_buffer(false);
        const int line = T + 2;
        const size_t b = format.depth;
        for (int i = 0; i < line * line; ++i) {
            // Float samples are drawn as numbers because random bytes could form NaN or infinity,
            // which would spoil the equality checks. Integer formats take random bytes, so extreme
            // values and both signs can occur.
            if (format.type == P::BIT_TYPE_FLOAT)
                P::store(tile->get_data() + i * b, std::uniform_real_distribution<float>(-3.0f, 3.0f)(random), format.depth,
                         format.type);
            else
                for (size_t k = 0; k < b; ++k) tile->get_data()[i * b + k] = static_cast<unsigned char>(random());
        }
        const unsigned char* data = tile->get_data();
        // The buffer begins at border sample (-1, -1), hence the + 1 on both axes. One and two
        // byte integers are read as unsigned, four byte ones as signed. The double result matters
        // for the latter, since a float cannot hold every 32-bit integer exactly.
        auto raw = [&](int x, int y) -> double {
            const unsigned char* p = data + size_t((y + 1) * line + x + 1) * b;
            if (format.type == P::BIT_TYPE_FLOAT) return P::load(p, format.depth, format.type);
            if (b == 1) return *p;
            if (b == 2) {
                uint16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        };
        auto rawf = [&](int x, int y) { return static_cast<float>(raw(x, y)); };
        const float factor = format.type == P::BIT_TYPE_FLOAT ? 1.0f
                             : b == 1                         ? P::INT8_TO_FLOAT
                             : b == 2                         ? P::INT16_TO_FLOAT
                                                              : P::INT32_TO_FLOAT;
        auto value = [&](int x, int y) { return format.type == P::BIT_TYPE_FLOAT ? rawf(x, y) : rawf(x, y) * factor; };
        for (int n = 0; n < 300; ++n) {
            float out;
            const float u = inside(random), v = inside(random);
            tile->get_pixel_nearest(u, v, out);
            ASSERT_EQ(out, value(int(std::floor(u)), int(std::floor(v)))) << u << " " << v;

            const float bu = bilinear_range(random), bv = bilinear_range(random);
            const int x0 = int(std::floor(bu)), y0 = int(std::floor(bv));
            const float fx = bu - float(x0), fy = bv - float(y0);
            // Integers are weighted raw and scaled once at the end. The comparison below is exact,
            // so regrouping these products or scaling each term could change the last bits and
            // fail.
            const float sum = (1.0f - fy) * (1.0f - fx) * rawf(x0, y0) + (1.0f - fy) * fx * rawf(x0 + 1, y0) +
                              fy * (1.0f - fx) * rawf(x0, y0 + 1) + fy * fx * rawf(x0 + 1, y0 + 1);
            tile->get_bilinear_color(bu, bv, out);
            ASSERT_EQ(out, format.type == P::BIT_TYPE_FLOAT ? sum : sum * factor) << bu << " " << bv;

            const float cu = centre(random), cv = centre(random);
            const int cx = int(std::floor(cu)), cy = int(std::floor(cv));
            const float w[3] = {0.25f, 0.5f, 0.25f};
            float smooth;
            // Floats are summed in float and integers in double, again because the match must be
            // exact. The weight products are powers of two, so they carry no rounding of their
            // own.
            if (format.type == P::BIT_TYPE_FLOAT) {
                float s = 0.0f;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) s += w[j] * w[i] * rawf(cx - 1 + i, cy - 1 + j);
                smooth = s;
            } else {
                double s = 0.0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) s += double(w[j] * w[i]) * raw(cx - 1 + i, cy - 1 + j);
                smooth = float(s) * factor;
            }
            ImageMapTileTestAccess::bicubic(tile.get(), cu, cv, out);
            ASSERT_EQ(out, smooth) << cu << " " << cv;
        }
    }
}

// Writes and reads through a context in every format: integer formats
// truncate, halves round, floats are exact.
TEST(ImageMapTile, WritesAndReadsInEveryFormat)
{
    FormatMap formats(T);
    ImageMapCtx ctx(formats.map);
    // Runs from 0 to 7 / 8 + 7 / 80 = 0.9625, so the values stay below 1, and no two pixels share
    // one.
    const std::vector<float> values = pattern([](int x, int y) { return float(x) / 8.0f + float(y) / 80.0f; });
    for (size_t f = 0; f < formats.channels.size(); ++f) {
        SCOPED_TRACE(storage_formats()[f].name);
        TestTile tile(formats.channels[f], 0, 0, true);
        EXPECT_TRUE(tile->write_data(values.data(), 0, 0, T, T));
        const float* back = tile->get_data(ctx);
        ASSERT_NE(back, nullptr);
        for (int i = 0; i < T * T; ++i) {
            // The expected value is the input after one store and load in the same format, since
            // coarser formats do not give back the exact input.
            unsigned char sample[4];
            P::store(sample, values[i], storage_formats()[f].depth, storage_formats()[f].type);
            ASSERT_EQ(back[i], P::load(sample, storage_formats()[f].depth, storage_formats()[f].type)) << i;
        }
        // Through the context's write buffer and update_data.
        TestTile other(formats.channels[f], 0, 0, true);
        float* out = other->get_write_data(ctx);
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < T * T; ++i) out[i] = values[i];
        // The values written to the context's buffer reach the tile only with this call, so it
        // must come after the loop. It delivers the whole tile, which leaves nothing dirty.
        other->update_data(ctx);
        EXPECT_FALSE(other->is_dirty());
        EXPECT_EQ(other->get_color(3, 2, false), tile->get_color(3, 2, false));
    }
    // A context without a buffer for the channel reads nothing.
    const short only_first[] = {0};
    // Channel 0 is the only one listed, so the float tile on channel 4 finds no buffer, and both
    // the read and the write request answer null.
    ImageMapCtx partial(formats.map, rect(0, 0, T, T), 1, only_first);
    TestTile tile(formats.channels[4]);
    EXPECT_EQ(tile->get_data(partial), nullptr);
    EXPECT_EQ(tile->get_write_data(partial), nullptr);
}

} // namespace
