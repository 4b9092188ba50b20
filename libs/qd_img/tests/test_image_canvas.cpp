/*
 * Puts small canvases, most of them filled from a formula, through window changes, copies, clears
 * and lookups, and compares windows, counters and single pixels with values worked out beforehand.
 * Within a test the steps often build on each other: the dirtiness, clean counters and windows one
 * step leaves are where the next one starts, so reordering them changes what is checked. The first
 * test pins how the number of levels follows from the visible window, and later expectations about
 * levels rest on the same rule.
 */
#include <gtest/gtest.h>

#include <vector>

#include "canvas_test_support.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_ctx.h"
#include "qd_img/image_map_pyramid.h"
#include "qd_system/sys_thread.h"

namespace {

using namespace qd_img_test;
using P = ImagePixel;

// The vector's z and w hold width and height, not the far corner.
RUzuzVec4<int> rect(int x, int y, int w, int h)
{
    return RUzuzVec4<int>(x, y, w, h);
}

// Copies the windows by value, because the list holds pointers to windows that the canvas frees
// when it rebuilds them.
std::vector<RUzuzVec4<int>> windows(const ImageCanvas::WindowList& list)
{
    std::vector<RUzuzVec4<int>> out;
    for (const RUzuzVec4<int>* w : list) out.push_back(*w);
    return out;
}

void expect_window(const RUzuzVec4<int>& got, const RUzuzVec4<int>& want)
{
    // EXPECT rather than ASSERT, so one run reports every field that differs.
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.w, want.w);
}

TEST(ImageCanvas, WindowListsPerLevel)
{
    // An empty want_data means that the data windows should equal the visible ones; `data` is null
    // when the canvas gets no data window.
    struct Case {
        RUzuzVec4<int> visible;
        const RUzuzVec4<int>* data;
        std::vector<RUzuzVec4<int>> want_visible, want_data;
    };
    const RUzuzVec4<int> small_data = rect(0, 0, 1, 1);
    // Sizes halve rounding down, and a further level is expected only while both sides are at
    // least 4: 7x4 gives 3x2 and stops there, and 3x3 stays alone. Origins round toward zero, so
    // -3 becomes -1 and then 0, where rounding down would give -2. A 1x1 data window shrinks to
    // 0x0 but keeps one entry per visible level.
    const std::vector<Case> cases = {
        {rect(0, 0, 1920, 1080), nullptr,
         {rect(0, 0, 1920, 1080), rect(0, 0, 960, 540), rect(0, 0, 480, 270), rect(0, 0, 240, 135),
          rect(0, 0, 120, 67), rect(0, 0, 60, 33), rect(0, 0, 30, 16), rect(0, 0, 15, 8), rect(0, 0, 7, 4),
          rect(0, 0, 3, 2)},
         {}},
        {rect(0, 0, 2, 2), nullptr, {rect(0, 0, 2, 2)}, {}},
        {rect(0, 0, 3, 3), nullptr, {rect(0, 0, 3, 3)}, {}},
        {rect(0, 0, 4, 4), nullptr, {rect(0, 0, 4, 4), rect(0, 0, 2, 2)}, {}},
        {rect(0, 0, 1, 7), nullptr, {rect(0, 0, 1, 7)}, {}},
        {rect(0, 0, 0, 9), nullptr, {rect(0, 0, 0, 9)}, {}},
        {rect(-3, 5, 15, 15), nullptr, {rect(-3, 5, 15, 15), rect(-1, 2, 7, 7), rect(0, 1, 3, 3)}, {}},
        {rect(0, 0, 8, 8), &small_data, {rect(0, 0, 8, 8), rect(0, 0, 4, 4), rect(0, 0, 2, 2)},
         {rect(0, 0, 1, 1), rect(0, 0, 0, 0), rect(0, 0, 0, 0)}},
    };
    for (const Case& c : cases) {
        ImageCanvas canvas;
        canvas.set_canvas(c.visible, c.data);
        const auto visible = windows(canvas.get_visible_windows()), data = windows(canvas.get_data_windows());
        // The sizes are asserted first because the loop below indexes both lists and the expected
        // ones with the same i.
        ASSERT_EQ(visible.size(), c.want_visible.size()) << c.visible.z << "x" << c.visible.w;
        ASSERT_EQ(data.size(), visible.size());
        for (size_t i = 0; i < visible.size(); ++i) {
            expect_window(visible[i], c.want_visible[i]);
            // Without a data window the data windows follow the visible ones.
            expect_window(data[i], c.want_data.empty() ? c.want_visible[i] : c.want_data[i]);
        }
    }
    ImageCanvas canvas(100, 100, P::DEPTH_RGBA, 64);
    // Partly covered tiles count: 100 pixels need two tiles of 64 in each direction, hence 4. The
    // 128x64 window below fits exactly in 2x1.
    EXPECT_EQ(canvas.get_theoric_tile_count(), 4u);
    EXPECT_FLOAT_EQ(canvas.get_inv_width(), 0.01f);
    canvas.set_canvas(0, 0, 128, 64, nullptr);
    EXPECT_EQ(canvas.get_theoric_tile_count(), 2u);
    canvas.set_canvas(0, 0, 1920, 1080, nullptr);
    // 1920x1080 has ten levels, and each has a visible and a data window, which makes the 20
    // rectangles.
    EXPECT_EQ(canvas.get_memory_size(),
              canvas.get_pyramid()->get_memory_size() + 20 * sizeof(RUzuzVec4<int>) + sizeof(ImageCanvas));
}

TEST(ImageCanvas, ConstructionAndImageCreation)
{
    ImageCanvas plain;
    expect_window(plain.get_visible_window(), rect(0, 0, 1, 1));
    EXPECT_TRUE(plain.is_dirty());
    EXPECT_FALSE(plain.is_invalid());
    ASSERT_NE(plain.get_map(), nullptr);
    // One counter per hardware core, and still one if the system reports no cores.
    EXPECT_EQ(plain.get_clean_map_count(), std::max(1u, sys_get_hardware_core_count()));
    // Constructed with true, the canvas starts with neither a map nor any windows, until
    // create_image supplies both.
    ImageCanvas none(true);
    EXPECT_EQ(none.get_map(), nullptr);
    EXPECT_EQ(none.get_visible_windows().get_count(), 0u);
    // Without a window: zero windows, one level, a map without data.
    EXPECT_TRUE(none.create_image(nullptr, P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 64));
    expect_window(none.get_visible_window(), rect(0, 0, 0, 0));
    EXPECT_EQ(none.get_visible_windows().get_count(), 1u);
    // A width of zero has no inverse; 1 is expected in its place.
    EXPECT_EQ(none.get_inv_width(), 1.0f);
    ASSERT_NE(none.get_map(), nullptr);
    EXPECT_EQ(none.get_map()->get_channel_count(), 0u);
    ImageCanvas sized(-4, 2, 32, 16, P::DEPTH_RGBA, 16);
    expect_window(sized.get_data_window(), rect(-4, 2, 32, 16));
    EXPECT_EQ(sized.get_tile_size(), 16u);
    EXPECT_EQ(sized.get_map()->get_channel_count(), 4u);
    // Lookups on a canvas of zero size leave the result alone.
    ImageEvalContext ctx(none, 0);
    // The 7s are a marker: a lookup that wrote anything else to x, even zero, would be noticed.
    RUzuzVec4<float> out(7, 7, 7, 7);
    MapEvalCtx m;
    none.get_pixel_bilinear(ctx, m, out);
    none.get_pixel_mipmap_ewa(ctx, m, out, 0.0, 0);
    EXPECT_EQ(out.x, 7.0f);
}

TEST(ImageCanvas, CopiesAreIndependent)
{
    auto source = make_canvas(32, 16, [](int x, int y, int c) { return float(x + 100 * y + 1000 * c); }, 16);
    source->set_canvas(rect(0, 0, 32, 16), nullptr);
    source->add_meta_data("comment", CoreVector<CoreVariant>());
    // Asking for level 2 brings the pyramid to levels 0, 1 and 2, which is why the copy is
    // expected to hold 3.
    source->get_map(2);
    source->get_clean_maps()[0].set(2);
    ImageCanvas copy;
    copy.copy_from(*source);
    EXPECT_EQ(copy.get_pyramid()->get_count(), 3u);
    EXPECT_NE(copy.get_map(), source->get_map());
    EXPECT_NE(copy.get_clean_maps(), source->get_clean_maps());
    EXPECT_EQ(copy.get_clean_maps()[0].get(), 2u);
    EXPECT_EQ(copy.get_visible_windows().get_count(), source->get_visible_windows().get_count());
    // The lists hold pointers, so this compares addresses: the copy needs windows of its own, or a
    // rebuild on one canvas would free those of the other.
    EXPECT_NE(copy.get_visible_windows()[0], source->get_visible_windows()[0]);
    EXPECT_TRUE(copy.get_meta_data().contains("comment"));
    // Red is x + 100 * y, so pixel (3, 2) reads 203. The write to the source below must not show
    // through in the copy.
    EXPECT_EQ(pixel(copy.get_map()->get_red_channel(), 3, 2), 203.0f);
    source->get_map()->get_red_channel()->fill_uniform_value(-1.0f, rect(0, 0, 32, 16));
    EXPECT_EQ(pixel(copy.get_map()->get_red_channel(), 3, 2), 203.0f);

    // create_from with an offset moves the pixels; with a region keeps it only.
    auto fresh = make_canvas(32, 16, [](int x, int y, int) { return float(x + 100 * y); }, 16);
    ImageCanvas moved;
    moved.create_from(*fresh, 4, 2, nullptr, nullptr);
    // With an offset of (4, 2), pixel (7, 5) comes from source pixel (3, 3), whose value is 303.
    EXPECT_EQ(pixel(moved.get_map()->get_red_channel(), 7, 5), 303.0f);
    const RUzuzVec4<int> region = rect(0, 0, 8, 8);
    ImageCanvas part;
    part.create_from(*fresh, 0, 0, &region, nullptr);
    EXPECT_EQ(pixel(part.get_map()->get_red_channel(), 5, 5), 505.0f);
    // Named channels become red, green, blue and alpha.
    CoreString names[4] = {CoreString("b"), CoreString("b"), CoreString("r"), CoreString()};
    ImageCanvas swizzled;
    const CoreBasicArray<CoreString> list(names, 4);
    swizzled.create_from(*fresh, 0, 0, nullptr, &list);
    EXPECT_EQ(pixel(swizzled.get_map()->get_blue_channel(), 1, 1),
              pixel(fresh->get_map()->get_red_channel(), 1, 1));
    // A source without a map leaves the canvas as it was.
    ImageCanvas empty(true), target;
    target.set_canvas(rect(0, 0, 5, 5), nullptr);
    target.create_from(empty, 0, 0, nullptr, nullptr);
    // The width is still the 5 set just before, which shows that the windows were kept as well.
    EXPECT_EQ(target.get_width(), 5);
}

TEST(ImageCanvas, ClearsDirtinessAndCounters)
{
    auto canvas = make_canvas(16, 16, [](int, int, int) { return 0.5f; }, 16);
    ImageMap* map = canvas->get_map();
    // Dirty and valid of the same shape: left alone.
    canvas->clear(rect(0, 0, 16, 16), nullptr, 16);
    EXPECT_EQ(pixel(map->get_red_channel(), 1, 1), 0.5f);
    // A tile size of 0 never matches: always cleared, tile size kept.
    canvas->clear(rect(0, 0, 16, 16), nullptr, 0);
    EXPECT_EQ(pixel(map->get_red_channel(), 1, 1), 0.0f);
    EXPECT_EQ(canvas->get_tile_size(), 16u);
    // The canvas has to be clean here, because dirty_image returns true only when it turns a clean
    // canvas dirty.
    canvas->finalize(true);
    EXPECT_FALSE(canvas->is_dirty());
    canvas->get_clean_maps()[0].set(3);
    EXPECT_TRUE(canvas->dirty_image());
    EXPECT_EQ(canvas->get_clean_maps()[0].get(), 0u);
    // On a canvas that is already dirty the call returns false and leaves the counters alone, so
    // the 3 set here survives.
    canvas->get_clean_maps()[0].set(3);
    EXPECT_FALSE(canvas->dirty_image());
    EXPECT_EQ(canvas->get_clean_maps()[0].get(), 3u);
    // The counters stay where contexts point; changes only zero them.
    CoreAtomic32* counters = canvas->get_clean_maps();
    canvas->set_canvas(rect(0, 0, 32, 32), nullptr);
    // The address is compared as well as the value: replacing the array would leave contexts with
    // a dangling pointer even if the new counters were zero.
    EXPECT_EQ(canvas->get_clean_maps(), counters);
    EXPECT_EQ(counters[0].get(), 0u);
    // clear() leaves a dirty valid canvas alone; an invalid one is cleared.
    canvas->invalidate();
    canvas->add_meta_data("k", CoreVector<CoreVariant>());
    canvas->clear();
    EXPECT_FALSE(canvas->is_invalid());
    EXPECT_FALSE(canvas->get_meta_data().contains("k"));
    // An invalid source gives nothing to fill_clean_data.
    auto source = make_canvas(16, 16, [](int, int, int) { return 2.0f; }, 16);
    auto target = make_canvas(16, 16, [](int, int, int) { return 1.0f; }, 16);
    source->invalidate();
    target->fill_clean_data(*source, rect(0, 0, 16, 16));
    EXPECT_EQ(pixel(target->get_map()->get_red_channel(), 2, 2), 1.0f);
}

TEST(ImageCanvas, LongLivedContextsFollowWindowChanges)
{
    auto canvas = make_canvas(64, 64, smooth, 16);
    ImageEvalContext ctx(*canvas, 0);
    MapEvalCtx m;
    m.lod_bias = 1.0;
    // The derivative covers 4 of the 64 pixels, so the lookup calls for levels coarser than the
    // full image and thus depends on the per-level windows and maps. The same context serves all
    // the lookups below on purpose.
    m.du_dx = 4.0 / 64;
    RUzuzVec4<float> before, after;
    canvas->get_pixel_mipmap_trilinear(ctx, m, before, 0);
    // Rebuilt windows (freed and made again) and a replaced image.
    canvas->set_canvas(rect(0, 0, 64, 64), nullptr);
    canvas->get_pixel_mipmap_trilinear(ctx, m, after, 0);
    // Exact equality is meant: the rebuilt windows have the same values, so the result must not
    // change at all.
    EXPECT_EQ(before.x, after.x);
    auto other = make_canvas(64, 64, [](int, int, int) { return 0.125f; }, 16);
    canvas->copy_from(*other);
    canvas->get_pixel_mipmap_trilinear(ctx, m, after, 0);
    // The replacement image is constant, so filtering at any level gives 0.125, and a leftover of
    // the old image would show.
    EXPECT_FLOAT_EQ(after.x, 0.125f);
    canvas->set_canvas(rect(0, 0, 8, 8), nullptr);
    // An 8x8 window has the levels 8, 4 and 2, numbered 0 to 2, so level 3 no longer exists
    // although the 64x64 window had it.
    EXPECT_EQ(canvas->get_pyramid()->get_map(ctx, 3), nullptr);
}

// Callback for process_visible: it changes the samples in place and ignores the user pointer,
// which the test passes as null.
void add_one(float* values, const unsigned& count, void*)
{
    for (unsigned i = 0; i < count; ++i) values[i] += 1.0f;
}

TEST(ImageCanvas, ProcessVisibleTakesFractionsOfTheWindow)
{
    auto canvas = make_canvas(100, 100, [](int, int, int) { return 0.0f; }, 16);
    ImageMapCtx ctx(*canvas->get_map());
    // Start and size as fractions of the window: on 100 pixels this is 25 up to and including 74,
    // the two corners checked below.
    const RUzuzVec4<float> region(0.25f, 0.25f, 0.5f, 0.5f);
    canvas->process_visible(ctx, add_one, nullptr, &region);
    const ImageMapChannel* red = canvas->get_map()->get_red_channel();
    EXPECT_EQ(pixel(red, 25, 25), 1.0f);
    EXPECT_EQ(pixel(red, 74, 74), 1.0f);
    // The map processes the tiles the region touches.
    EXPECT_EQ(pixel(red, 10, 10), 0.0f);
    // With tiles of 16 the touched ones span pixels 16 to 79. Pixels 10 and 90 lie beyond that and
    // stay 0, whereas pixel 20 would be no proof, since it shares a tile with 25.
    EXPECT_EQ(pixel(red, 90, 90), 0.0f);
}

TEST(ImageCanvas, DefaultCanvasHoldsTheTestGrid)
{
    std::unique_ptr<ImageCanvas> canvas = ImageCanvas::get_default_canvas(P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_CLAMP);
    expect_window(canvas->get_visible_window(), rect(0, 0, 512, 512));
    // Halving 512 down to 2 gives nine levels.
    EXPECT_EQ(canvas->get_visible_windows().get_count(), 9u);
    EXPECT_EQ(canvas->get_pyramid()->get_u_repeat_mode(), P::REPEAT_MODE_PERIODIC);
    EXPECT_EQ(pixel(canvas->get_map()->get_alpha_channel(), 100, 100), 1.0f);
}

} // namespace
