// Picking through the image view: the gate of paused evaluation and
// history images, the ray casts through the bound image's 3D layers (top
// first, scripted hits), and the colour under a position on the displayed
// canvas, including a reduced level and a canvas held by a render thread.

#include "image_view_history_test_support.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qd_accel_base/gas_object.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_color/color_io.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_integrator.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_renderer.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/module_widget_query.h"
#include "qd_shading/raycast_script.h"

namespace {
// Builds a scene in which widget position, layer pixel and image pixel share the same numbers, so
// a test can script a hit at a pixel and pick at that same position. Hits are not traced from
// geometry: ShaderRaycastScript holds them by layer and pixel, and also records the casts that the
// view makes. That script is static state shared between tests, so it is cleared on the way in and
// on the way out. The tests then compare what the view answered with which layers were really
// cast.
class ImageViewPickingTest : public ImageViewHistoryTest {
protected:
    void SetUp() override
    {
        ImageViewHistoryTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        OfClassFactory& classes = app().get_factory().get_classes();
        // The classes and their callbacks have to be in place before the first object of either
        // class is made, because the callbacks decide which module type an object gets. The casts
        // to ModuleLayer3d and ModuleSceneObject further down rely on it.
        ASSERT_TRUE(classes.add_from_cid("class \"Layer3d\" \"Layer\" { }"));
        ASSERT_TRUE(classes.add_from_cid("class \"Geometry\" \"SceneItem\" { }"));
        m_tables[0].create_module = &ModuleObjectCallbacks::create_module_of<ModuleLayer3d>;
        m_tables[0].destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes.get("Layer3d")->set_callbacks(m_tables[0]);
        m_tables[1].create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneObject>;
        m_tables[1].destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes.get("Geometry")->set_callbacks(m_tables[1]);
        view->set_image(image);
        ASSERT_TRUE(finished());
        // The order of adding matters: the layer added last is the one picks search first, so
        // "top" must come second.
        bottom = add_layer("bottom");
        top = add_layer("top");
        ASSERT_TRUE(bottom && top);
        // Position (x, y) over pixel (x, y).
        ImageViewGlWidget& d = display();
        d.resize(d.get_x(), d.get_y(), 96, 64);
        d.set_image_size(96, 64);
        d.set_zoom(1.0f);
        d.set_pan(0, 0);
        ShaderRaycastScript::clear();
        // One evaluation context with a single thread context, number 0, serves the picks of a
        // test. The fixture keeps the thread context as a plain pointer and does not delete it.
        eval = std::make_unique<CtxEval>(app().get_factory(), 1);
        thread = eval->create_thread_ctx(0);
        ASSERT_NE(thread, nullptr);
    }
    void TearDown() override
    {
        // The script still points at layers and scene objects of this test, so it is emptied
        // before the base class tears down the application that made them.
        ShaderRaycastScript::clear();
        ImageViewHistoryTest::TearDown();
    }
    static std::string full_name(OfObject* object) { return object->get_full_name().get_data(); }
    // Gives null if the image makes no layer or one whose module is not a ModuleLayer3d; SetUp
    // asserts on that. The size equals that of the display, which keeps layer pixels and widget
    // positions the same.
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
        hit.set_scene_object_count(unsigned(objects.size()));
        for (unsigned i = 0; i < objects.size(); ++i)
            hit.set_scene_object(i, dynamic_cast<ModuleSceneObject*>(objects[i]->get_module()), 0, nullptr);
        hit.m_t = t;
        hit.set_shading_opacity(1.0f);
        return hit;
    }
    // Sets the position alone; size, items and flags keep the defaults of the query until a test
    // changes them.
    static ModuleWidgetQuery at(const int& x, const int& y)
    {
        ModuleWidgetQuery query;
        query.m_x = x;
        query.m_y = y;
        return query;
    }
    // Returns the full names in the order the pick delivered them, so comparisons also check order
    // and duplicates. The pick's own return value goes to answer, since an empty result can come
    // with either true or false.
    std::vector<std::string> picked(const ModuleWidgetQuery& query, bool* answer = nullptr)
    {
        CoreVector<OfItem*> items;
        const bool ok = view->pick_items(*thread, items, query);
        if (answer) *answer = ok;
        std::vector<std::string> out;
        for (OfItem* item : items) out.push_back(item->get_full_name().get_data());
        return out;
    }

    // One table for each class: SetUp fills 0 and 1, and the integrator test fills 2 to 4.
    OfClassCallbacks m_tables[5];
    ModuleLayer3d* bottom = nullptr;
    ModuleLayer3d* top = nullptr;
    std::unique_ptr<CtxEval> eval;
    const CtxEval* thread = nullptr;
};
} // namespace

// Both states must stop the three tools, pick_items, raycast and pick_vertices, before any ray is
// cast, while pick_color stays usable. A hit is scripted at the picked pixel, so an empty result
// can't be put down to a miss.
TEST_F(ImageViewPickingTest, PausedOrHistoryPicksAnswerFalseWithTheirWarning)
{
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
            // The same view runs both cases, so evaluation is switched on again first; otherwise
            // the warning about paused evaluation could still be the one that appears.
            view->on_auto_evaluation(true);
            add_listed_entry("old");
            drawn_list();
            H::history_list(*view).select_item_index(1);
            ASSERT_TRUE(view->is_showing_history_entry());
        }
        // This query still answers true in both states, so the refusals below come from the picks
        // themselves. It runs before the log capture starts and so can't add to the count of
        // warnings.
        ASSERT_TRUE(view->check_tool_allowed(false)) << c.warning;
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        bool answer = true;
        EXPECT_TRUE(picked(at(10, 20), &answer).empty());
        EXPECT_FALSE(answer);
        GeometryIntersection hit;
        EXPECT_FALSE(view->raycast(*thread, hit, at(10, 20)));
        CoreVector<GeometryVertex> vertices;
        EXPECT_FALSE(view->pick_vertices(*thread, vertices, at(10, 20)));
        EXPECT_EQ(vertices.get_count(), 0u);
        // The colour under the mouse is no tool: it is read without a warning.
        RUzuzVec4<float> color;
        view->pick_color(*thread, color, at(10, 20));
        const std::vector<CoreString> warnings = log.get_texts(CoreLogHandler::LEVEL_WARNING);
        // Three warnings are one each from pick_items, raycast and pick_vertices. A fourth would
        // mean that the colour pick warns too.
        ASSERT_EQ(warnings.size(), 3u) << c.warning;
        for (const CoreString& warning : warnings) EXPECT_EQ(warning, CoreString(c.warning));
        // The refusal has to come before the cast, not after it with the result thrown away.
        EXPECT_TRUE(ShaderRaycastScript::get_casts().empty());
    }
}

// The answer and the items are separate results. Position (50, 5) lies on the image but hits
// nothing, so both layers are cast and the answer is true with no items. Position (96, 5) is one
// past the last column, 95, so the answer is false and no layer is cast.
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
        // The layers expected to be cast, in order. At (10, 20) both layers have a hit, yet the
        // bottom one must not be cast because the top one already yielded an object.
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
        // Clearing drops the hits together with the casts recorded by the case before, so the hits
        // have to be scripted again each time round.
        ShaderRaycastScript::clear();
        ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({tree, leaf})});
        ShaderRaycastScript::set_hits(bottom, 10, 20, {hit_through({rock})});
        ShaderRaycastScript::set_hits(bottom, 30, 40, {hit_through({rock})});
        ModuleWidgetQuery query = at(c.x, c.y);
        query.m_take_last = c.take_last;
        query.m_threshold = 0.5f;
        // Starts as the opposite of what is expected, so the check can't pass on a value left
        // untouched.
        bool answer = !c.answer;
        EXPECT_EQ(picked(query, &answer), c.items) << what;
        EXPECT_EQ(answer, c.answer) << what;
        const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
        ASSERT_EQ(casts.size(), c.cast_layers.size()) << what;
        for (size_t i = 0; i < casts.size(); ++i) {
            EXPECT_EQ(casts[i].layer, c.cast_layers[i]) << what;
            EXPECT_EQ(casts[i].x, c.x);
            EXPECT_EQ(casts[i].y, c.y);
            // The cast is given the size of the layer, which the picked pixel is relative to.
            EXPECT_EQ(casts[i].width, 96);
            EXPECT_EQ(casts[i].height, 64);
            EXPECT_FLOAT_EQ(casts[i].opacity_threshold, 0.5f);
            // The query lists no items, and the cast must not be told that it has a list to
            // restrict itself to.
            EXPECT_FALSE(casts[i].has_items);
        }
    }
}

// Layer order beats distance: at (10, 20) the bottom layer's hit is nearer, t 1.0 against 2.0, but
// the top layer's hit is returned and the bottom layer is never cast.
TEST_F(ImageViewPickingTest, TheRayCastReturnsTheTopmostLayersHitAndPassesTheQuerysItems)
{
    OfObject* rock = geometry("rock");
    OfObject* tree = geometry("tree");
    ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({tree}, 2.0)});
    ShaderRaycastScript::set_hits(bottom, 10, 20, {hit_through({rock}, 1.0)});
    ShaderRaycastScript::set_hits(bottom, 30, 40, {hit_through({rock}, 3.0)});
    ModuleWidgetQuery query = at(10, 20);
    // The listed item is the very object that is hit. The test checks that the list and the flag
    // reach the cast, not that the list filters anything.
    query.m_items.add(dynamic_cast<ModuleSceneItem*>(tree->get_module()));
    query.m_cast_flag = true;
    GeometryIntersection hit;
    ASSERT_TRUE(view->raycast(*thread, hit, query));
    EXPECT_EQ(hit.get_first_scene_object(), tree->get_module());
    std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_TRUE(casts[0].has_items);
    EXPECT_EQ(casts[0].item_count, 1u);
    EXPECT_TRUE(casts[0].cast_flag);

    GeometryIntersection below;
    // The script is still the same here: the top layer has no hit at (30, 40), so the cast falls
    // through to the bottom one.
    ASSERT_TRUE(view->raycast(*thread, below, at(30, 40)));
    EXPECT_EQ(below.get_first_scene_object(), rock->get_module());
    GeometryIntersection none;
    EXPECT_FALSE(view->raycast(*thread, none, at(50, 5)));
    // Unlike a point pick, the ray cast answers false both for a miss on the image, as above, and
    // for a position outside it, as here.
    EXPECT_FALSE(view->raycast(*thread, none, at(-1, 5)));
}

namespace {
// Lets a cast through unless its shading context is picking (a handle only
// picks should meet), recording the flag at each shade.
class PickOnlyMaterial : public ModuleMaterial {
public:
    void shade(const CtxEval&, CtxShader& shader, MaterialOutput& output) const override
    {
        // The flag is noted before the decision, so the list has one entry for each shade, in
        // order, whether or not the cast was let through.
        m_seen.push_back(shader.m_picking);
        output.set_flag(!shader.m_picking);
    }
    // Mutable because shade() is const; the test reads it to learn how often and in which state
    // the material was asked.
    mutable std::vector<bool> m_seen;
};
} // namespace

// A point pick can only find a light if its cast carries the light acceleration, and that takes a
// group on the layer, a renderer on the layer and an integrator on the renderer. The cases leave
// out one link at a time; with a link missing the pick still works but falls back to the wall
// behind the lamp.
TEST_F(ImageViewPickingTest, APointPickSeesTheLightsOfTheLayersIntegrator)
{
    OfClassFactory& classes = app().get_factory().get_classes();
    ASSERT_TRUE(classes.add_from_cid("class \"IntegratorPath\" \"ProjectItem\" { }"));
    // Ties a class to the module type its objects are to have. It must run before the add_object
    // calls below, or the casts to ModuleGroup and ModuleIntegrator would have nothing to find.
    const auto give = [&](const char* name, OfClassCallbacks& table, OfClassCallbacks::CreateModule make) {
        table.create_module = make;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes.get(name)->set_callbacks(table);
    };
    give("IntegratorPath", m_tables[2], &ModuleObjectCallbacks::create_module_of<ModuleIntegrator>);
    give("RendererRaytracer", m_tables[3], &ModuleObjectCallbacks::create_module_of<ModuleRenderer>);
    give("Group", m_tables[4], &ModuleObjectCallbacks::create_module_of<ModuleGroup>);
    OfObjectFactory& factory = app().get_factory();
    OfObject* wall = geometry("wall");
    OfObject* lamp = geometry("lamp");
    OfObject* group_object = factory.add_object("scene", "Group");
    OfObject* renderer = factory.add_object("rt", "RendererRaytracer");
    OfObject* integrator_object = factory.add_object("pt", "IntegratorPath");
    ASSERT_TRUE(group_object && renderer && integrator_object);
    auto* group = dynamic_cast<ModuleGroup*>(group_object->get_module());
    auto* integrator = dynamic_cast<ModuleIntegrator*>(integrator_object->get_module());
    ASSERT_TRUE(group && integrator);
    // The lamp in front of the wall, seen only through the lights.
    const auto script = [&] {
        ShaderRaycastScript::clear();
        ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({wall}, 2.0)});
        ShaderRaycastScript::set_light_hits(top, 10, 20, {hit_through({lamp}, 1.0)});
    };
    const struct {
        const char* name;
        bool grouped, renderer, integrator;
        OfObject* picked;
    } cases[] = {
        {"no group", false, true, true, wall},
        {"no renderer", true, false, false, wall},
        {"a renderer without an integrator", true, true, false, wall},
        {"the renderer's integrator", true, true, true, lamp},
    };
    for (const auto& c : cases) {
        script();
        // The cases share the same objects, so all three links are set or cleared in each one and
        // nothing carries over from the case before.
        top->set_group(c.grouped ? group : nullptr);
        top->get_object()->get_attribute("renderer")->set_object(c.renderer ? renderer : nullptr);
        renderer->get_attribute("integrator")->set_object(c.integrator ? integrator_object : nullptr);
        EXPECT_EQ(picked(at(10, 20)), std::vector<std::string>{full_name(c.picked)}) << c.name;
        const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
        ASSERT_EQ(casts.size(), 1u) << c.name;
        // A group can give an acceleration for the integrator even where the layer doesn't lead to
        // it, so the next check compares with it only in the case that picks the lamp and expects
        // null in the others.
        const ModuleLightAccel* made = c.grouped ? group->get_las(integrator->get_index()) : nullptr;
        EXPECT_EQ(casts[0].light_accel, c.picked == lamp ? made : nullptr) << c.name;
        // Seeing the lights doesn't make this a picking cast; that flag belongs to raycast().
        EXPECT_FALSE(casts[0].picking) << c.name;
    }
    // Made once for the integrator, over the group's objects, and kept.
    const ModuleLightAccel* made = group->get_las(integrator->get_index());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_integrator_index, integrator->get_index());
    EXPECT_EQ(picked(at(10, 20)), std::vector<std::string>{full_name(lamp)});
    // The same pointer after another pick shows that the acceleration is reused and not built
    // anew.
    EXPECT_EQ(group->get_las(integrator->get_index()), made);
}

// The same pixel gives different objects to the two calls. The material lets a cast pass unless
// the picking flag is set, so the point pick goes through the handle to the wall and the ray cast
// stops at the handle.
TEST_F(ImageViewPickingTest, OnlyTheRayCastPicksWithThePickingFlagSet)
{
    OfObject* wall = geometry("wall");
    OfObject* handle = geometry("handle");
    PickOnlyMaterial pick_only;
    GeometryIntersection shape = hit_through({handle}, 0.5);
    shape.set_shading_material(&pick_only);
    // The handle is listed second but lies nearer, t 0.5 against 2.0, so its material is asked
    // before the wall can be reached.
    ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({wall}, 2.0), shape});
    // The point pick casts without it: through the handle.
    EXPECT_EQ(picked(at(10, 20)), std::vector<std::string>{full_name(wall)});
    GeometryIntersection hit;
    ASSERT_TRUE(view->raycast(*thread, hit, at(10, 20)));
    EXPECT_EQ(hit.get_first_scene_object(), handle->get_module());
    // One shade for each call: false from the point pick, then true from the ray cast.
    EXPECT_EQ(pick_only.m_seen, (std::vector<bool>{false, true}));
    std::vector<bool> flags;
    for (const ShaderRaycastScript::Cast& cast : ShaderRaycastScript::get_casts()) flags.push_back(cast.picking);
    EXPECT_EQ(flags, (std::vector<bool>{false, true}));
    // The flag stays with the ray cast: a later point pick casts without it.
    EXPECT_EQ(picked(at(10, 20)), std::vector<std::string>{full_name(wall)});
    EXPECT_EQ(pick_only.m_seen.back(), false);
}

namespace {
// A canvas whose first channel holds x + 1000 y at each pixel.
ImageHandle coded_canvas(const int& width, const int& height)
{
    ImageHandle canvas(unsigned(width), unsigned(height), 4);
    std::vector<float> values(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) values[size_t(y) * size_t(width) + size_t(x)] = float(x + 1000 * y);
    // Only channel 0 is written, so tests compare the x component of a picked colour and leave the
    // others alone.
    canvas->get_map()->get_channels()[0]->fill_tiles(values.data(), RUzuzVec4<int>(0, 0, width, height), false);
    return canvas;
}
} // namespace

// Positions stay in full-size pixels while the canvas may be smaller, so the pick has to scale
// down. With a 24 x 16 canvas for a 96 x 64 image the factor is 4: (10, 20) reads pixel (2, 5),
// which holds 5002, and the last pixel (95, 63) reads (23, 15), which holds 15023. Column 96 is
// outside and gives false.
TEST_F(ImageViewPickingTest, TheColourPickReadsAReducedLevelAtItsOwnScale)
{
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
        // The canvas has its own size, but the image size passed along stays 96 x 64; the ratio of
        // the two is what the pick has to scale by.
        ASSERT_TRUE(display().set_image(coded_canvas(c.width, c.height), c.quality, 96, 64, 0));
        ASSERT_EQ(display().get_current_quality(), c.quality);
        RUzuzVec4<float> color(-1.0f, -1.0f, -1.0f, -1.0f);
        EXPECT_EQ(view->pick_color(*thread, color, at(c.x, c.y)), c.answer) << c.quality << " " << c.x;
        if (c.answer) {
            EXPECT_FLOAT_EQ(color.x, c.value) << c.quality << " " << c.x;
        }
    }
}

// The worker lets go only after the first pick has returned, so a pick that waited for the canvas
// would hang this test instead of failing an expectation.
TEST_F(ImageViewPickingTest, TheColourPickAnswersFalseWithoutWaitingWhileAWorkerHoldsTheCanvas)
{
    ASSERT_TRUE(display().set_image(coded_canvas(96, 64), 4, 96, 64, 0));
    const ImageCanvas& canvas = *display().get_current_image();
    std::mutex lock;
    std::condition_variable changed;
    // Both flags are guarded by the mutex and drive the handshake: held tells the test that the
    // canvas is locked, release tells the worker to unlock it.
    bool held = false, release = false;
    std::thread worker([&] {
        // The canvas is locked before held is set, so once the test sees held the lock is
        // certainly taken.
        canvas.lock();
        std::unique_lock<std::mutex> hold(lock);
        held = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
        canvas.unlock();
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate covers the case where the worker has already notified before this wait
        // begins.
        changed.wait(hold, [&] { return held; });
    }
    RUzuzVec4<float> color;
    EXPECT_FALSE(view->pick_color(*thread, color, at(10, 20)));
    {
        const std::lock_guard<std::mutex> hold(lock);
        release = true;
        changed.notify_all();
    }
    // Joining first makes sure that the canvas is unlocked, so the second pick must succeed; it
    // reads 10 + 1000 * 20 = 20010.
    worker.join();
    EXPECT_TRUE(view->pick_color(*thread, color, at(10, 20)));
    EXPECT_FLOAT_EQ(color.x, 20010.0f);
}

namespace {
// An acceleration over scripted world points, each standing for a scene
// object (by its index among the layer's scene objects) and one of its
// vertices. A frustum test reports what lies inside the query's world
// frustum and passes its object filters, and records each query's mode.
class PointsGas : public GasObject {
public:
    // One primitive of the scripted scene. Several entries may share an index, which stands for
    // one object with several primitives.
    struct Entry {
        RUzuzVec3<double> position;
        // Has to match the object's place in the group's list, since this number is what a query
        // gathers for the object; place() keeps the two in step.
        unsigned int index = 0;
        // Passed to the object filters; may be null for an entry that only repeats an index.
        ModuleSceneObject* object = nullptr;
        uint32_t vertex = 0;
    };
    PointsGas() { set_frustum_callback(&PointsGas::frustum); }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }

    std::vector<Entry> entries;
    // One element for each frustum query, so the size counts how often the layer was tested.
    // Mutable because the callback gets the acceleration as const.
    mutable std::vector<GeometryFrustumData::GatherMode> modes;

private:
    // Visits the entries in the order they were added and reports the survivors in that order,
    // without removing duplicates; that is left to the pick. A query asks for objects, points or
    // both by which of the two output lists is not null.
    static void frustum(const GasObject* gas, const CtxEval& eval, CtxShader&, GeometryFrustumCtx& ctx)
    {
        const PointsGas& self = static_cast<const PointsGas&>(*gas);
        GeometryFrustumData& data = *ctx.get_data();
        // Noted before any entry is tested, so a query that finds nothing is counted as well.
        self.modes.push_back(data.m_gather_mode);
        for (const Entry& entry : self.entries) {
            if (!ctx.get_world_frustum()->is_inside(entry.position)) continue;
            GeometryObjectDescriptor path;
            path.scene_objects.set_count(1);
            path.scene_objects[0].index = entry.index;
            path.scene_objects[0].object = entry.object;
            // The filters read the object from the context, so the description is attached for
            // this call only. It is a local of the loop body, and the pointer is reset before it
            // goes out of scope.
            ctx.m_object_desc = &path;
            const bool kept = ctx.apply_object_filters(eval);
            ctx.m_object_desc = nullptr;
            if (!kept) continue;
            if (data.m_objects) data.m_objects->add(entry.index);
            if (data.m_points) {
                GeometryVertex vertex;
                vertex.m_position = entry.position;
                vertex.m_vertex = entry.vertex;
                data.m_points->add(vertex);
            }
        }
    }
};

// A group whose scene is traced through a given acceleration.
class PointsGroup : public ModuleGroup {
public:
    void get_shading_gas_ctx(const CtxEval&, CtxShader&, CtxGas& gas) const override
    {
        gas.init(m_gas, nullptr, nullptr);
    }
    // Not owned: it points at one of the two accelerations held by the fixture.
    const GasObject* m_gas = nullptr;
};

// Both 3D layers look through one camera at the origin down -z with a 90
// degree horizontal view, each at its own group of scene objects.
class ImageViewFrustumPickingTest : public ImageViewPickingTest {
protected:
    void SetUp() override
    {
        ImageViewPickingTest::SetUp();
        if (HasFatalFailure()) return;
        OfClassFactory& classes = app().get_factory().get_classes();
        // Replaces the module type for new "Group" objects, so it has to precede the add_object
        // calls below; the cast to PointsGroup checks that it took effect.
        m_group_table.create_module = &ModuleObjectCallbacks::create_module_of<PointsGroup>;
        m_group_table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes.get("Group")->set_callbacks(m_group_table);
        m_camera_table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleCamera>;
        m_camera_table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes.get("CameraPerspective")->set_callbacks(m_camera_table);
        OfObject* camera_object = app().get_factory().add_object("camera", "CameraPerspective");
        ASSERT_NE(camera_object, nullptr);
        camera = dynamic_cast<ModuleCamera*>(camera_object->get_module());
        ASSERT_NE(camera, nullptr);
        CameraConfig lens;
        lens.focal_length = 0.035;
        // Half the aperture over the focal length is 0.035 / 0.035 = 1, the tangent of 45 degrees,
        // hence 90 degrees across. The vertical aperture is smaller by 64 / 96, which keeps pixels
        // square, and seen_at() depends on both.
        lens.horizontal_aperture = 0.07;
        lens.vertical_aperture = 0.07 * 64.0 / 96.0;
        camera->set_camera_configuration(lens);
        for (ModuleLayer3d* layer : {bottom, top}) {
            OfObject* group_object =
                app().get_factory().add_object(layer == top ? "top_group" : "bottom_group", "Group");
            ASSERT_NE(group_object, nullptr);
            auto* group = dynamic_cast<PointsGroup*>(group_object->get_module());
            ASSERT_NE(group, nullptr);
            group->m_gas = layer == top ? &top_gas : &bottom_gas;
            layer->set_group(group);
            layer->set_camera(camera);
            (layer == top ? top_group : bottom_group) = group;
        }
    }
    // The world point seen at the centre of pixel (x, y) of the 96 x 64
    // layers, at that depth in front of the camera.
    static RUzuzVec3<double> seen_at(const double& x, const double& y, const double& depth)
    {
        return RUzuzVec3<double>(depth * (2.0 * (x + 0.5) / 96.0 - 1.0), depth * (1.0 - 2.0 * (y + 0.5) / 64.0) / 1.5,
                                 -depth);
    }
    // A scene object of the layer's group, seen at pixel (x, y); pickable
    // objects carry the flag picks look for.
    ModuleSceneObject* place(const char* name, PointsGroup& group, PointsGas& gas, const double& x, const double& y,
                             const double& depth = 10.0, const bool& pickable = true)
    {
        OfObject* object = geometry(name);
        auto* scene_object = dynamic_cast<ModuleSceneObject*>(object->get_module());
        if (pickable) scene_object->set_item_flags(0x4000u);
        CoreVector<OfObject*> members;
        group.get_objects(members);
        members.add(object);
        // The list is set as a whole, so the members already there are read first and passed again
        // together with the new one.
        group.set_inclusion_objects(members);
        const uint32_t vertex = uint32_t(gas.entries.size());
        gas.entries.push_back({seen_at(x, y, depth), members.get_count() - 1, scene_object, vertex});
        return scene_object;
    }
    // Returns vertex numbers in the order the pick gave them. Positions, if asked for, are
    // appended in the same order, so the two lists match index by index when the caller's list
    // starts empty.
    std::vector<uint32_t> picked_vertices(const ModuleWidgetQuery& query, bool* answer = nullptr,
                                          std::vector<RUzuzVec3<double>>* positions = nullptr)
    {
        CoreVector<GeometryVertex> vertices;
        const bool ok = view->pick_vertices(*thread, vertices, query);
        if (answer) *answer = ok;
        std::vector<uint32_t> out;
        for (const GeometryVertex& vertex : vertices) {
            out.push_back(vertex.m_vertex);
            if (positions) positions->push_back(vertex.m_position);
        }
        return out;
    }
    // Width and height may be negative: (x, y) is then the right or bottom side and the rectangle
    // extends left or up from it.
    static ModuleWidgetQuery rectangle(const int& x, const int& y, const int& width, const int& height)
    {
        ModuleWidgetQuery query = at(x, y);
        query.m_width = width;
        query.m_height = height;
        return query;
    }

    OfClassCallbacks m_group_table;
    OfClassCallbacks m_camera_table;
    ModuleCamera* camera = nullptr;
    PointsGas top_gas;
    PointsGas bottom_gas;
    PointsGroup* top_group = nullptr;
    PointsGroup* bottom_group = nullptr;
};
} // namespace

TEST_F(ImageViewFrustumPickingTest, ARectangleGathersThePickableObjectsInsideItsFrustumFromEitherCorner)
{
    // The rectangle reaches from the sample of pixel (4, 16) to that of
    // pixel (9, 19): what is seen at pixels 5 to 8 and 17 to 18 is inside.
    place("inside", *top_group, top_gas, 5, 17);
    place("deep", *top_group, top_gas, 8, 18, 30.0);
    place("right_of_it", *top_group, top_gas, 10, 17);
    place("below_it", *top_group, top_gas, 6, 20);
    place("unpickable", *top_group, top_gas, 6, 18, 10.0, false);
    // A second primitive of "inside", reported again.
    top_gas.entries.push_back({seen_at(8, 17, 12.0), 0, nullptr, 99});
    // The order is that of the first report for each object. "unpickable" at (6, 18) lies in the
    // rectangle too but is left out because it lacks the flag.
    const std::vector<std::string> inside = {"project://inside", "project://deep"};
    const struct {
        int x, y, width, height;
        std::vector<std::string> items;
    } cases[] = {
        {4, 16, 6, 4, inside},
        {10, 20, -6, -4, inside},
        {4, 20, 6, -4, inside},
        {10, 16, -6, 4, inside},
        // Only the second primitive of "inside" is in this one.
        {7, 16, 6, 4, {"project://deep", "project://right_of_it", "project://inside"}},
        {20, 30, -6, -4, {}},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) +
                                 "x" + std::to_string(c.height);
        ShaderRaycastScript::clear();
        top_gas.modes.clear();
        bool answer = false;
        std::vector<std::string> names = picked(rectangle(c.x, c.y, c.width, c.height), &answer);
        // A rectangle answers true even when it catches nothing, as in the last case.
        EXPECT_TRUE(answer) << what;
        EXPECT_EQ(names, c.items) << what;
        ASSERT_EQ(top_gas.modes.size(), 1u) << what;
        EXPECT_EQ(top_gas.modes[0], GeometryFrustumData::GATHER_MODE_OVERLAP) << what;
        // The layer below only when the top one gave nothing.
        EXPECT_EQ(bottom_gas.modes.size(), c.items.empty() ? 1u : 0u) << what;
        bottom_gas.modes.clear();
        // Rectangles are decided by the frustum test alone; no ray is cast.
        EXPECT_TRUE(ShaderRaycastScript::get_casts().empty()) << what;
    }
}

TEST_F(ImageViewFrustumPickingTest, ARectangleTheTopLayerLeavesEmptyIsTriedOnTheLayerBelow)
{
    place("above", *top_group, top_gas, 40, 40);
    place("below", *bottom_group, bottom_gas, 5, 5);
    const struct {
        int x, y;
        std::vector<std::string> items;
        size_t bottom_queries;
    } cases[] = {
        {38, 38, {"project://above"}, 0},
        {3, 3, {"project://below"}, 1},
        {70, 50, {}, 1},
    };
    for (const auto& c : cases) {
        top_gas.modes.clear();
        bottom_gas.modes.clear();
        bool answer = false;
        EXPECT_EQ(picked(rectangle(c.x, c.y, 5, 5), &answer), c.items) << c.x;
        EXPECT_TRUE(answer);
        EXPECT_EQ(top_gas.modes.size(), 1u) << c.x;
        EXPECT_EQ(bottom_gas.modes.size(), c.bottom_queries) << c.x;
    }
    // A layer without a camera has no frustum: nothing is tested there.
    top->set_camera(nullptr);
    top_gas.modes.clear();
    // The bottom layer keeps its camera, but its object at (5, 5) is outside this rectangle, so
    // the result is empty as well.
    EXPECT_EQ(picked(rectangle(38, 38, 5, 5)), std::vector<std::string>{});
    EXPECT_TRUE(top_gas.modes.empty());
}

// Candidates are gathered within a radius around the ray, cut off at the surface a ray cast finds,
// and sorted by how near the ray they are. At (48, 32) the offsets are 2.2 pixels for vertex 0,
// 1.4 for vertex 1, none for vertex 2 and 12 for vertex 3.
TEST_F(ImageViewFrustumPickingTest, AVertexPickGivesTheVertexNearestTheRayFirstAndNoneBehindTheSurface)
{
    // Vertex 0 beside the ray, 1 far behind it, 2 on it at the surface, 3
    // out of reach; the radius is 3 pixels.
    place("beside", *top_group, top_gas, 46, 31);
    place("behind", *top_group, top_gas, 49, 33, 30.0);
    place("on_ray", *top_group, top_gas, 48, 32);
    place("far", *top_group, top_gas, 60, 32);
    OfObject* wall = geometry("wall");
    ModuleWidgetQuery query = at(48, 32);
    // For a vertex pick the width is the radius, not the side of a rectangle.
    query.m_width = 3;
    query.m_height = 1;
    const struct {
        const char* what;
        bool surface;
        bool gather_edges;
        std::vector<uint32_t> vertices;
        GeometryFrustumData::GatherMode mode;
    } cases[] = {
        {"surface at 10.2", true, false, {2, 0}, GeometryFrustumData::GATHER_MODE_POINTS},
        {"no surface", false, false, {2, 1, 0}, GeometryFrustumData::GATHER_MODE_POINTS},
        {"edges", true, true, {2, 0}, GeometryFrustumData::GATHER_MODE_POINT_CLOUD_VERTICES},
    };
    for (const auto& c : cases) {
        ShaderRaycastScript::clear();
        top_gas.modes.clear();
        if (c.surface) ShaderRaycastScript::set_hits(top, 48, 32, {hit_through({wall}, 10.2)});
        query.m_gather_edges = c.gather_edges;
        bool answer = false;
        EXPECT_EQ(picked_vertices(query, &answer), c.vertices) << c.what;
        EXPECT_TRUE(answer) << c.what;
        ASSERT_EQ(top_gas.modes.size(), 1u) << c.what;
        EXPECT_EQ(top_gas.modes[0], c.mode) << c.what;
        const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
        // One ray to look for the surface, cast whether or not there is one to find.
        ASSERT_EQ(casts.size(), 1u) << c.what;
        EXPECT_EQ(std::make_tuple(casts[0].flag_a, casts[0].flag_b), std::make_tuple(false, false));
        EXPECT_TRUE(bottom_gas.modes.empty()) << c.what;
    }

    // The radius is in widget pixels: at zoom 2 it reaches half as far in
    // the image (4 pixels, not 8).
    place("near", *top_group, top_gas, 64, 41);
    place("five_away", *top_group, top_gas, 69, 41);
    query = at(64, 41);
    query.m_width = 8;
    // At zoom 1 a radius of 8 covers both new vertices, the second being 5 pixels away. They are
    // numbers 4 and 5 because four entries were placed before them.
    EXPECT_EQ(picked_vertices(query), (std::vector<uint32_t>{4, 5}));
    display().set_zoom(2.0f);
    display().set_pan(0, 0);
    int px = 0, py = 0;
    display().get_pixel_at(80, 50, px, py);
    // Checks the zoomed mapping before relying on it: zooming by 2 about the centre takes (80, 50)
    // to 48 + 32 / 2 = 64 and 32 + 18 / 2 = 41, the pixel of "near".
    ASSERT_EQ(std::make_pair(px, py), std::make_pair(64, 41));
    query = at(80, 50);
    query.m_width = 8;
    EXPECT_EQ(picked_vertices(query), std::vector<uint32_t>{4});
}

// Both vertices lie within the radius, and "a" is exactly at the picked pixel, so getting only
// vertex 1 shows that the item list filters the result and not just the order.
TEST_F(ImageViewFrustumPickingTest, AVertexPickKeepsTheListedItemsAndProjectsScaledByTheAspect)
{
    place("a", *top_group, top_gas, 72, 16);
    ModuleSceneObject* b = place("b", *top_group, top_gas, 73, 17);
    ModuleWidgetQuery query = at(72, 16);
    query.m_width = 4;
    query.m_items.add(b);
    EXPECT_EQ(picked_vertices(query), std::vector<uint32_t>{1});
    ASSERT_EQ(ShaderRaycastScript::get_casts().size(), 1u);
    // The ray that looks for the surface is limited to the same list.
    EXPECT_EQ(ShaderRaycastScript::get_casts()[0].item_count, 1u);

    query.m_items.remove_all();
    query.m_project = true;
    std::vector<RUzuzVec3<double>> positions;
    ASSERT_EQ(picked_vertices(query, nullptr, &positions), (std::vector<uint32_t>{0, 1}));
    // Normalised device x across the image, times width / height.
    EXPECT_NEAR(positions[0].x, (2.0 * 72.5 / 96.0 - 1.0) * 1.5, 1e-9);
    EXPECT_NEAR(positions[0].y, 1.0 - 2.0 * 16.5 / 64.0, 1e-9);
    EXPECT_NEAR(positions[1].x, (2.0 * 73.5 / 96.0 - 1.0) * 1.5, 1e-9);

    // Nothing near: false; paused: false with the warning and no cast.
    ShaderRaycastScript::clear();
    bool answer = true;
    EXPECT_TRUE(picked_vertices(at(10, 50), &answer).empty());
    // Unlike a rectangle pick, a vertex pick that finds nothing answers false.
    EXPECT_FALSE(answer);
    view->on_auto_evaluation(false);
    ImageViewTestAccess::set_live_display_off(*view, true);
    // Drops the casts of the picks above, so the empty list checked at the end speaks for the
    // paused pick alone.
    ShaderRaycastScript::clear();
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    EXPECT_TRUE(picked_vertices(query, &answer).empty());
    EXPECT_FALSE(answer);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_WARNING).size(), 1u);
    EXPECT_TRUE(ShaderRaycastScript::get_casts().empty());
}

// Without an accelerator in the query the cast uses the one of the layer's group. The hit is
// scripted for the layer and pixel, so it is found either way, and only the recorded acceleration
// tells the two cases apart.
TEST_F(ImageViewFrustumPickingTest, TheRayCastRunsOnTheQuerysAcceleratorWhenItNamesOne)
{
    OfObject* rock = geometry("rock");
    ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({rock})});
    const PointsGas accelerator;
    const struct {
        const GasObject* accelerator;
        const GasObject* used;
    } cases[] = {{nullptr, &top_gas}, {&accelerator, &accelerator}};
    for (const auto& c : cases) {
        ShaderRaycastScript::clear();
        ShaderRaycastScript::set_hits(top, 10, 20, {hit_through({rock})});
        ModuleWidgetQuery query = at(10, 20);
        query.m_accelerator = c.accelerator;
        GeometryIntersection hit;
        EXPECT_TRUE(view->raycast(*thread, hit, query));
        const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
        ASSERT_EQ(casts.size(), 1u);
        EXPECT_EQ(casts[0].gas, c.used);
    }
}

namespace {
// A second view inside a viewport widget, as a floating window opens one
// for a history item it keeps the address of.
class ImageViewFloatingHistoryTest : public ImageViewHistoryTest {
protected:
    void SetUp() override
    {
        ImageViewHistoryTest::SetUp();
        if (HasFatalFailure()) return;
        host = new GuiViewportWidget(*window, 0, 0, 600, 300);  // the window owns it
        OfObject* other = app().get_factory().add_object("floating", "ImageViewPanel");
        ASSERT_NE(other, nullptr);
        // Creating the widget inside the host comes first; the view fetched below is the one
        // belonging to this second panel, apart from the fixture's own view.
        ASSERT_NE(dynamic_cast<ModuleWidget*>(other->get_module())->create_widget(*host), nullptr);
        floating = get_object_image_view(*other);
        ASSERT_NE(floating, nullptr);
        // Static state, so TearDown sets it back to -1 for the tests that follow. The value 1
        // stands for a display that has the features and 0 for one that lacks them.
        ImageViewGlWidget::set_required_gl_features_for_tests(1);
    }
    void TearDown() override
    {
        ImageViewGlWidget::set_required_gl_features_for_tests(-1);
        ImageViewHistoryTest::TearDown();
    }
    void keep_address(const void* address)
    {
        // Room for a 64-bit pointer in hexadecimal with prefix and terminator; snprintf would cut
        // off anything longer.
        char text[32];
        std::snprintf(text, sizeof(text), "%p", address);
        host->set_custom_data(GuiFloatingWindow::get_key(&GuiFloatingWindow::s_has_custom_data), text);
    }
    std::string selected_view() const
    {
        // List 0 of the floating view holds the view names; the result is the text of its selected
        // entry.
        GuiListButton& list = ImageViewTestAccess::list(*floating, 0);
        return list.get_item_name(unsigned(list.get_selected_item_index())).get_data();
    }

    GuiViewportWidget* host = nullptr;
    ImageView* floating = nullptr;
};
} // namespace

// An item stored with a known view name selects that view. One with an unknown name falls back to
// the "Use Default" entry, and the transform is then the application's default.
TEST_F(ImageViewFloatingHistoryTest, TheFloatingWindowsHistoryItemIsShownWithTheViewOfItsColourSpace)
{
    const CoreBasicArray<CoreString>& views = ColorIO::get_display_view_names();
    ASSERT_GE(views.get_count(), 2u);
    // The last name is used, and at least two are required, so that a list which simply stays on
    // the first view can't pass by accident.
    const CoreString& last = views[views.get_count() - 1];
    ImageHandle canvas(8u, 8u, 4);
    const unsigned with_view = history().add_image(canvas, image, last, "with_view");
    const unsigned without = history().add_image(ImageHandle(8u, 8u, 4), image, "no such view", "without");
    ASSERT_NE(with_view, GuiImageHistory::NO_ITEM);
    ASSERT_NE(without, GuiImageHistory::NO_ITEM);
    const struct {
        unsigned id;
        std::string view_name;
        std::string transform;
    } cases[] = {
        {with_view, last.get_data(), last.get_data()},
        {without, "Use Default", app().get_default_view_transform().get_data()},
    };
    for (const auto& c : cases) {
        keep_address(history().get_item(c.id));
        floating->display_items();
        EXPECT_TRUE(floating->is_showing_history_entry()) << c.id;
        EXPECT_EQ(ImageViewHistoryTestAccess::shown_id(*floating), int(c.id)) << c.id;
        EXPECT_EQ(selected_view(), c.view_name) << c.id;
        EXPECT_EQ(floating->get_view_transform().get_data(), c.transform) << c.id;
        // One entry more than there are view names, the extra one being "Use Default". The second
        // case shows a second item in the same view, so the count also proves that the names are
        // not added again.
        EXPECT_EQ(ImageViewTestAccess::list(*floating, 0).get_item_count(), views.get_count() + 1) << c.id;
    }
}

// Each case takes away one condition: an address that the history holds, an address at all, or the
// GL features. The view must then show no entry and leave its list as it was.
TEST_F(ImageViewFloatingHistoryTest, NoItemIsShownWithoutOneTheHistoryHoldsOrWithoutTheDisplaysGlFeatures)
{
    const unsigned id = history().add_image(ImageHandle(8u, 8u, 4), image, "", "kept");
    ASSERT_NE(id, GuiImageHistory::NO_ITEM);
    const GuiImageHistoryItem* item = history().get_item(id);
    // A real object of the right type, but not one of the history's, so having a valid address
    // isn't enough to be shown.
    const GuiImageHistoryItem stranger;
    const struct {
        const char* what;
        const void* address;
        int gl_features;
    } cases[] = {
        {"an address the history does not hold", &stranger, 1},
        {"no address", nullptr, 1},
        {"without the GL features", item, 0},
    };
    for (const auto& c : cases) {
        if (c.address)
            keep_address(c.address);
        else
            host->set_custom_data(GuiFloatingWindow::get_key(&GuiFloatingWindow::s_has_custom_data), "");
        ImageViewGlWidget::set_required_gl_features_for_tests(c.gl_features);
        // Taken before the call, since the list may hold entries already; what counts is that the
        // call doesn't change it.
        const unsigned items = ImageViewTestAccess::list(*floating, 0).get_item_count();
        floating->display_items();
        EXPECT_FALSE(floating->is_showing_history_entry()) << c.what;
        EXPECT_EQ(ImageViewTestAccess::list(*floating, 0).get_item_count(), items) << c.what;
    }
    // The view that is no floating window's shows nothing either.
    keep_address(item);
    ImageViewGlWidget::set_required_gl_features_for_tests(1);
    view->display_items();
    EXPECT_FALSE(view->is_showing_history_entry());
}
