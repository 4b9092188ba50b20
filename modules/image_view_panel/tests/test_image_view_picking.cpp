// Picking through the image view: the gate of paused evaluation and
// history images, the ray casts through the bound image's 3D layers (top
// first, scripted hits), and the colour under a position on the displayed
// canvas, including a reduced level and a canvas held by a render thread.

#include "image_view_history_test_support.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/module_widget_query.h"
#include "qd_shading/raycast_script.h"

namespace {
// Gives each test a bound image with two 3D layers of 96 by 64 and a display that maps widget
// positions one to one onto its pixels. Ray casts are answered from ShaderRaycastScript, which
// also records them, so tests can check which layers were cast, in which order and with what
// arguments.
class ImageViewPickingTest : public ImageViewHistoryTest {
protected:
    void SetUp() override
    {
        ImageViewHistoryTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for here before its objects are used.
        if (HasFatalFailure()) return;
        OfClassFactory& classes = app().get_factory().get_classes();
        ASSERT_TRUE(classes.add_from_cid("class \"Layer3d\" \"Layer\" { }"));
        ASSERT_TRUE(classes.add_from_cid("class \"Geometry\" \"SceneItem\" { }"));
        // The callbacks make the layer's module a ModuleLayer3d. Both add_layer and the picking
        // code find layers by a cast to that type, so this has to come before the layers are
        // added.
        m_tables[0].create_module = &ModuleObjectCallbacks::create_module_of<ModuleLayer3d>;
        m_tables[0].destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes.get("Layer3d")->set_callbacks(m_tables[0]);
        m_tables[1].create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneObject>;
        m_tables[1].destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes.get("Geometry")->set_callbacks(m_tables[1]);
        view->set_image(image);
        ASSERT_TRUE(finished());
        // The order matters: picking takes the last layer in the image's list as the topmost.
        bottom = add_layer("bottom");
        top = add_layer("top");
        ASSERT_TRUE(bottom && top);
        // Position (x, y) over pixel (x, y).
        ImageViewGlWidget& d = display();
        d.resize(d.get_x(), d.get_y(), 96, 64);
        // Set before the zoom, whose 64-pixel floor depends on the shown width: 96 * 1.0 is above
        // it, so the zoom stays 1.
        d.set_image_size(96, 64);
        d.set_zoom(1.0f);
        d.set_pan(0, 0);
        // The script is static and shared by all tests, so hits and casts left by another test are
        // dropped first.
        ShaderRaycastScript::clear();
        eval = std::make_unique<CtxEval>(app().get_factory(), 1);
        thread = eval->create_thread_ctx(0);
        ASSERT_NE(thread, nullptr);
    }
    void TearDown() override
    {
        // Cleared before the base tear-down, so that no scripted hit outlasts the objects it
        // names.
        ShaderRaycastScript::clear();
        ImageViewHistoryTest::TearDown();
    }
    static std::string full_name(OfObject* object) { return object->get_full_name().get_data(); }
    ModuleLayer3d* add_layer(const char* name)
    {
        auto* layer = dynamic_cast<ModuleLayer3d*>(image->add_layer("Layer3d", name));
        if (layer) layer->set_size(96, 64);
        return layer;
    }
    OfObject* geometry(const char* name) { return app().get_factory().add_object(name, "Geometry"); }
    // A hit through the objects, outermost first.
    static GeometryIntersection hit_through(const std::vector<OfObject*>& objects, const double& t = 1.0)
    {
        GeometryIntersection hit;
        // The count is set first, since the loop then fills the objects in by index. The first one
        // is what get_first_scene_object returns and the last one is what m_take_last asks for.
        hit.set_scene_object_count(unsigned(objects.size()));
        for (unsigned i = 0; i < objects.size(); ++i)
            hit.set_scene_object(i, dynamic_cast<ModuleSceneObject*>(objects[i]->get_module()), 0, nullptr);
        hit.m_t = t;
        hit.set_shading_opacity(1.0f);
        return hit;
    }
    static ModuleWidgetQuery at(const int& x, const int& y)
    {
        // Width and height keep their defaults, which makes this a point pick; pick_items refuses
        // any other size.
        ModuleWidgetQuery query;
        query.m_x = x;
        query.m_y = y;
        return query;
    }
    std::vector<std::string> picked(const ModuleWidgetQuery& query, bool* answer = nullptr)
    {
        CoreVector<OfItem*> items;
        const bool ok = view->pick_items(*thread, items, query);
        if (answer) *answer = ok;
        std::vector<std::string> out;
        for (OfItem* item : items) out.push_back(item->get_full_name().get_data());
        return out;
    }

    OfClassCallbacks m_tables[2];
    ModuleLayer3d* bottom = nullptr;
    ModuleLayer3d* top = nullptr;
    std::unique_ptr<CtxEval> eval;
    const CtxEval* thread = nullptr;
};
} // namespace

TEST_F(ImageViewPickingTest, PausedOrHistoryPicksAnswerFalseWithTheirWarning)
{
    // A hit is waiting under the queried pixel, so an empty pick can only come from the gate.
    ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({geometry("rock")})});
    const struct {
        bool paused;
        const char* warning;
    } cases[] = {
        {true, "This tool can not be used when the Image view is in paused evaluation mode.\n"},
        {false, "This tool can not be used when the Image view is displaying an history image.\n"},
    };
    for (const auto& c : cases) {
        if (c.paused) {
            view->on_auto_evaluation(false);
            ImageViewTestAccess::set_live_display_off(*view, true);
        } else {
            // Evaluation is switched back on first, so that the history entry and not the pause is
            // the reason for the refusal.
            view->on_auto_evaluation(true);
            add_listed_entry("old");
            drawn_list();
            H::history_list(*view).select_item_index(1);
            ASSERT_TRUE(view->is_showing_history_entry());
        }
        // Asked before the log capture starts, so this call cannot add to the warnings counted
        // below.
        ASSERT_TRUE(view->check_tool_allowed(false)) << c.warning;
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        // Starts as the opposite of the expected answer, so the call itself has to set it to
        // false.
        bool answer = true;
        EXPECT_TRUE(picked(at(10, 20), &answer).empty());
        EXPECT_FALSE(answer);
        GeometryIntersection hit;
        EXPECT_FALSE(view->raycast(*thread, hit, at(10, 20)));
        const std::vector<CoreString> warnings = log.get_texts(CoreLogHandler::LEVEL_WARNING);
        // One warning comes from pick_items and one from raycast.
        ASSERT_EQ(warnings.size(), 2u) << c.warning;
        EXPECT_EQ(warnings[0], CoreString(c.warning));
        EXPECT_EQ(warnings[1], CoreString(c.warning));
        // The gate comes before the layer loop, so not even one ray is cast.
        EXPECT_TRUE(ShaderRaycastScript::get_casts().empty());
    }
}

TEST_F(ImageViewPickingTest, PointPicksSearchTheLayersFromTheTopUntilOneYieldsAnObject)
{
    OfObject* rock = geometry("rock");
    OfObject* tree = geometry("tree");
    OfObject* leaf = geometry("leaf");
    ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({tree, leaf})});
    ShaderRaycastScript::set_hits(bottom, 10, 20, {hit_through({rock})});
    ShaderRaycastScript::set_hits(bottom, 30, 40, {hit_through({rock})});
    const struct {
        int x, y;
        bool take_last;
        bool answer;
        std::vector<std::string> items;
        // Layers in the order they are cast. At (30, 40) the top layer misses and the bottom one
        // is tried; at (50, 5) both miss, yet the query still counts as answered. Column 96 and
        // row -1 lie just outside the image and cast nothing.
        std::vector<const ModuleLayer*> cast_layers;
    } cases[] = {
        {10, 20, false, true, {full_name(tree)}, {top}},
        {10, 20, true, true, {full_name(leaf)}, {top}},
        {30, 40, false, true, {full_name(rock)}, {top, bottom}},
        {50, 5, false, true, {}, {top, bottom}},
        {96, 5, false, false, {}, {}},
        {5, -1, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.x) + "," + std::to_string(c.y);
        // Starts an empty cast record, so each case counts only its own casts. The hits are
        // scripted again after it.
        ShaderRaycastScript::clear();
        ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({tree, leaf})});
        ShaderRaycastScript::set_hits(bottom, 10, 20, {hit_through({rock})});
        ShaderRaycastScript::set_hits(bottom, 30, 40, {hit_through({rock})});
        ModuleWidgetQuery query = at(c.x, c.y);
        query.m_take_last = c.take_last;
        query.m_threshold = 0.5f;
        bool answer = !c.answer;
        EXPECT_EQ(picked(query, &answer), c.items) << what;
        EXPECT_EQ(answer, c.answer) << what;
        const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
        // Fatal on purpose: the loop below indexes cast_layers by the number of casts.
        ASSERT_EQ(casts.size(), c.cast_layers.size()) << what;
        for (size_t i = 0; i < casts.size(); ++i) {
            EXPECT_EQ(casts[i].layer, c.cast_layers[i]) << what;
            EXPECT_EQ(casts[i].x, c.x);
            EXPECT_EQ(casts[i].y, c.y);
            EXPECT_EQ(casts[i].width, 96);
            EXPECT_EQ(casts[i].height, 64);
            EXPECT_FLOAT_EQ(casts[i].opacity_threshold, 0.5f);
            // The query names no items, and raycasts then get a null list.
            EXPECT_FALSE(casts[i].has_items);
        }
    }
}

TEST_F(ImageViewPickingTest, TheRayCastReturnsTheTopmostLayersHitAndPassesTheQuerysItems)
{
    OfObject* rock = geometry("rock");
    OfObject* tree = geometry("tree");
    // The top hit is farther, at 2.0 against 1.0 in the bottom layer, and still has to win: layer
    // order decides, not distance.
    ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({tree}, 2.0)});
    ShaderRaycastScript::set_hits(bottom, 10, 20, {hit_through({rock}, 1.0)});
    ShaderRaycastScript::set_hits(bottom, 30, 40, {hit_through({rock}, 3.0)});
    ModuleWidgetQuery query = at(10, 20);
    query.m_items.add(dynamic_cast<ModuleSceneItem*>(tree->get_module()));
    query.m_cast_flag = true;
    GeometryIntersection hit;
    ASSERT_TRUE(view->raycast(*thread, hit, query));
    EXPECT_EQ(hit.get_first_scene_object(), tree->get_module());
    std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
    // The hit in the top layer ends the search, so the bottom layer is never cast.
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_TRUE(casts[0].has_items);
    EXPECT_EQ(casts[0].item_count, 1u);
    EXPECT_TRUE(casts[0].cast_flag);

    GeometryIntersection below;
    ASSERT_TRUE(view->raycast(*thread, below, at(30, 40)));
    EXPECT_EQ(below.get_first_scene_object(), rock->get_module());
    GeometryIntersection none;
    // A miss in both layers is false here, whereas pick_items answers true with an empty list for
    // the same position.
    EXPECT_FALSE(view->raycast(*thread, none, at(50, 5)));
    EXPECT_FALSE(view->raycast(*thread, none, at(-1, 5)));
}

namespace {
// A canvas whose first channel holds x + 1000 y at each pixel.
ImageHandle coded_canvas(const int& width, const int& height)
{
    // Pixel (10, 20) holds 20010. Each value names one pixel as long as the width is at most 1000,
    // so a wrong column or row shows up in the number read.
    ImageHandle canvas(unsigned(width), unsigned(height), 4);
    std::vector<float> values(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) values[size_t(y) * size_t(width) + size_t(x)] = float(x + 1000 * y);
    canvas->get_map()->get_channels()[0]->fill_tiles(values.data(), RUzuzVec4<int>(0, 0, width, height), false);
    return canvas;
}
} // namespace

TEST_F(ImageViewPickingTest, TheColourPickReadsAReducedLevelAtItsOwnScale)
{
    // Level 2 keeps a quarter of each side, 24 by 16. Position (95, 63) scales to (23.75, 15.75)
    // and is cut to (23, 15), which holds 15023; rounding would leave the canvas. Position 96 is
    // one column past the image.
    const struct {
        int quality, width, height;
        int x, y;
        bool answer;
        float value;
    } cases[] = {
        {4, 96, 64, 10, 20, true, 10.0f + 20000.0f},
        {2, 24, 16, 10, 20, true, 2.0f + 5000.0f},
        {2, 24, 16, 95, 63, true, 23.0f + 15000.0f},
        {4, 96, 64, 96, 20, false, 0.0f},
    };
    for (const auto& c : cases) {
        // A coarser level never replaces a finer one: start from none.
        ImageViewGlWidgetTestAccess::forget_quality(display());
        ASSERT_TRUE(display().set_image(coded_canvas(c.width, c.height), c.quality, 96, 64, 0));
        ASSERT_EQ(display().get_current_quality(), c.quality);
        // The coded canvas holds no negative value in its first channel, so a colour left
        // unwritten cannot match an expected one.
        RUzuzVec4<float> color(-1.0f, -1.0f, -1.0f, -1.0f);
        EXPECT_EQ(view->pick_color(*thread, color, at(c.x, c.y)), c.answer) << c.quality << " " << c.x;
        if (c.answer) {
            EXPECT_FLOAT_EQ(color.x, c.value) << c.quality << " " << c.x;
        }
    }
}

TEST_F(ImageViewPickingTest, TheColourPickAnswersFalseWithoutWaitingWhileAWorkerHoldsTheCanvas)
{
    ASSERT_TRUE(display().set_image(coded_canvas(96, 64), 4, 96, 64, 0));
    const ImageCanvas& canvas = *display().get_current_image();
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, release = false;
    std::thread worker([&] {
        // Taken before held is set, so once the main thread sees the flag the canvas is surely
        // locked.
        canvas.lock();
        std::unique_lock<std::mutex> hold(lock);
        held = true;
        changed.notify_all();
        // The wait gives up the mutex while it sleeps, which lets the main thread set release. The
        // flag also covers a notification sent before the wait begins.
        changed.wait(hold, [&] { return release; });
        canvas.unlock();
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return held; });
    }
    RUzuzVec4<float> color;
    // The worker lets go only after this call returns, so a pick that waited for the canvas would
    // hang the test. The check is not fatal, because leaving here would destroy a thread that is
    // still joinable and end the process.
    EXPECT_FALSE(view->pick_color(*thread, color, at(10, 20)));
    {
        const std::lock_guard<std::mutex> hold(lock);
        release = true;
        changed.notify_all();
    }
    // Once the worker has ended the canvas is surely unlocked, so the next pick cannot fail by
    // timing.
    worker.join();
    EXPECT_TRUE(view->pick_color(*thread, color, at(10, 20)));
    EXPECT_FLOAT_EQ(color.x, 20010.0f);
}
