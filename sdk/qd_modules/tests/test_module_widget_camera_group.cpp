// Widget modules' defaults and what they keep; the camera's projection; a
// layer's camera; groups of objects; the image's aspect ratio, limited
// region and layer flag; the tools' process-wide settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "qd_modules/module_group.h"
#include "qd_modules/module_widget.h"
#include "qd_modules/module_widget_query.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// The widget stands alone, with no object or class behind it, so each answer is its own default.
// The next test gives a widget slots to reach.
TEST(ModuleWidget, DefaultsAndWhatItKeeps)
{
    ModuleWidget widget;
    alignas(64) unsigned char storage[64];  // never read
    // create_widget takes a reference, so it needs an address to bind to; no GuiWidget is ever
    // constructed in the buffer.
    EXPECT_EQ(widget.create_widget(*reinterpret_cast<GuiWidget*>(storage)), nullptr);
    EXPECT_EQ(widget.get_widget(), nullptr);
    EXPECT_EQ(widget.get_scene_object(), nullptr);
    EXPECT_TRUE(widget.get_selection_groups().is_empty());
    EXPECT_FALSE(widget.use_auto_evaluation());
    EXPECT_FALSE(widget.use_sticky_selection());
    EXPECT_FALSE(widget.dnd_release());
    widget.set_selection_slot("global");
    EXPECT_EQ(widget.get_selection_slot(), "global");
    // The return value is the state now in effect, so without a slot it follows the argument: true
    // gives true, false gives false.
    EXPECT_TRUE(widget.auto_evaluation(true));
    EXPECT_TRUE(widget.is_auto_evaluation());
    EXPECT_FALSE(widget.auto_evaluation(false));
    CoreVector<CoreString> groups;
    groups.add("global");
    groups.add("tools");
    widget.set_selection_groups(groups);
    EXPECT_EQ(widget.get_selection_groups().get_count(), 2u);
    CoreVector<OfItem*> sticky;
    // The vector starts with one null entry, so finding it empty afterwards proves that the call
    // clears what the caller passed in, not just that it adds nothing.
    sticky.add(nullptr);
    widget.get_sticky_selection(sticky);
    EXPECT_TRUE(sticky.is_empty());
}

// A class whose table holds widget slots: its objects' modules are
// ModuleWidgets whose operations reach the slots with the widget object.
struct WidgetSlotCalls {
    // The slot lambdas capture nothing, so they reach their log through this static function. It
    // is only appended to, which makes the order of entries the order of the calls.
    static std::string& log()
    {
        static std::string s_log;
        return s_log;
    }
};

TEST(ModuleWidget, OperationsReachTheClassWidgetSlots)
{
    OfTestApp app;
    OfClass* cls = app.get_factory().get_classes().add_from_cid("class \"SlotWidget\" { double \"size\" }");
    ASSERT_NE(cls, nullptr);
    ModuleWidgetCallbacks table;
    // Handing back the parent lets the test recognise the result by its address without making a
    // widget.
    table.create_widget = [](OfObject& object, GuiWidget& parent) {
        WidgetSlotCalls::log() += "create " + std::string(object.get_name().get_data()) + ";";
        return &parent;
    };
    table.on_selection_change = [](OfObject&, const CoreString& group, const CoreVector<OfItem*>& items) {
        WidgetSlotCalls::log() += "change " + std::string(group.get_data()) + " " + std::to_string(items.get_count()) + ";";
    };
    table.on_auto_evaluation = [](OfObject&, const bool& enabled) {
        WidgetSlotCalls::log() += std::string("auto ") + (enabled ? "on;" : "off;");
        // Answers false even when asked to switch on. A widget without slots would answer true
        // here, so the caller can tell that the slot's answer wins over the argument.
        return false;
    };
    table.on_refresh_evaluation = [](OfObject&) { WidgetSlotCalls::log() += "refresh;"; };
    // Writes nothing to the log; the trace it leaves is the object itself in the caller's vector.
    table.get_sticky_selection = [](OfObject& object, CoreVector<OfItem*>& items) { items.add(&object); };
    table.display_items = [](OfObject&, const CoreVector<OfItem*>& items) {
        WidgetSlotCalls::log() += "display " + std::to_string(items.get_count()) + ";";
    };
    cls->set_callbacks(table);
    table.init_parent_callbacks(*cls);
    OfObject* object = app.get_factory().add_object("view", "SlotWidget");
    ASSERT_NE(object, nullptr);
    ModuleWidget* module = dynamic_cast<ModuleWidget*>(object->get_module());
    ASSERT_NE(module, nullptr);

    alignas(64) unsigned char storage[64];  // never read
    GuiWidget* parent = reinterpret_cast<GuiWidget*>(storage);
    EXPECT_EQ(module->create_widget(*parent), parent);
    // The widget keeps what the slot returned, so later callers get it without going through the
    // slot again.
    EXPECT_EQ(module->get_widget(), parent);
    CoreVector<OfItem*> items;
    items.add(object);
    module->on_selection_change("global", items);
    EXPECT_FALSE(module->auto_evaluation(true));  // the slot's answer
    module->refresh_evaluation();
    module->display_items(items);
    CoreVector<OfItem*> sticky;
    module->get_sticky_selection(sticky);
    ASSERT_EQ(sticky.get_count(), 1u);
    EXPECT_EQ(sticky[0], object);
    // Five operations in call order, each logged once. "change global 1" is the group's name and
    // the number of items passed; the sticky selection is missing because its slot does not log.
    EXPECT_EQ(WidgetSlotCalls::log(), "create view;change global 1;auto on;refresh;display 1;");

    // A table copied into another keeps the slots.
    ModuleWidgetCallbacks copy;
    table.init_callbacks(copy);
    EXPECT_EQ(copy.create_widget, table.create_widget);
    EXPECT_EQ(copy.display_items, table.display_items);
    // create_module was not assigned in this test, so this covers a slot beyond the widget ones
    // set above.
    EXPECT_EQ(copy.create_module, table.create_module);
    // Locals die in reverse order, so the table goes before the app. Without this removal the
    // object would still be there when its class's table dies.
    app.get_factory().remove_object(*object);
}

TEST(ModuleCamera, ProjectionMatrix)
{
    ModuleCamera camera;
    RUzuzMatrix4x4<double> m;
    camera.get_proj_matrix(0.5, m);
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) EXPECT_EQ(m(r, c), r == c ? 1.0 : 0.0);  // no lens: identity
    CameraConfig config;
    config.focal_length = 0.035;
    config.horizontal_aperture = 0.036;
    camera.set_camera_configuration(config);
    camera.get_proj_matrix(0.5, m);
    // The horizontal scale is focal length over half the aperture: 0.035 / 0.018, about 1.944.
    // Dividing by the height / width ratio of 0.5 gives the vertical scale, about 3.889; no
    // vertical aperture is set here.
    const double sx = 2.0 * 0.035 / 0.036;
    EXPECT_DOUBLE_EQ(m(0, 0), sx);
    EXPECT_DOUBLE_EQ(m(1, 1), sx / 0.5);
    // With -1 here and 0 beside it, the last row yields w = -z: the camera looks down the negative
    // z axis, and depth below divides by -z.
    EXPECT_EQ(m(3, 2), -1.0);
    EXPECT_EQ(m(3, 3), 0.0);
    // A point on the axis at the near plane goes to depth -1, at the far plane to 1.
    const auto depth = [&](double z) { return (m(2, 2) * z + m(2, 3)) / -z; };
    // The test sets no clip distances, so 0.1 and 100000 are the defaults in effect. They make
    // m(2, 2) about -1 and m(2, 3) about -0.2, hence (0.1 - 0.2) / 0.1 = -1 at the near plane.
    EXPECT_NEAR(depth(-0.1), -1.0, 1e-9);
    EXPECT_NEAR(depth(-100000.0), 1.0, 1e-9);
    // A zero ratio cannot divide the horizontal scale, so the result is the identity again
    // although a lens is set. It also overwrites the matrix left in m.
    camera.get_proj_matrix(0.0, m);
    EXPECT_EQ(m(0, 0), 1.0);
}

TEST(ModuleCamera, FieldsOfViewAndOffsetsMatchTheProjection)
{
    ModuleCamera camera;
    // The offsets start at 1 so that the zeros expected below can only come from get_offsets
    // writing them.
    double fov_x = 0.0, fov_y = 0.0, offset_x = 1.0, offset_y = 1.0;
    camera.get_fovs(1.5, fov_x, fov_y);
    // The identity's scale of 1 is the cotangent of 45 degrees, half of 90.
    EXPECT_EQ(fov_x, 90.0);  // no lens: the identity's
    EXPECT_EQ(fov_y, 90.0);
    camera.get_offsets(offset_x, offset_y);
    EXPECT_EQ(offset_x, 0.0);
    EXPECT_EQ(offset_y, 0.0);

    CameraConfig config;
    config.focal_length = 0.035;
    config.horizontal_aperture = 0.036;
    config.vertical_aperture = 0.024;
    config.horizontal_film_offset = 0.009;
    config.vertical_film_offset = -0.003;
    camera.set_camera_configuration(config);
    // get_fovs takes width / height, the inverse of what get_proj_matrix takes. For 1.5 the
    // vertical scale is 1.944 * 1.5, about 2.917, which is a vertical angle of about 37.8 degrees.
    for (const double aspect : {1.5, 1.0, 0.5}) {
        camera.get_fovs(aspect, fov_x, fov_y);
        // The projection's scales are the cotangents of the half angles
        // (its aspect ratio is height / width).
        RUzuzMatrix4x4<double> m;
        camera.get_proj_matrix(1.0 / aspect, m);
        // Turns a full angle in degrees into half of it in radians: 90 * half is pi / 4.
        const double half = 3.14159265358979323846 / 360.0;
        EXPECT_NEAR(1.0 / std::tan(fov_x * half), m(0, 0), 1e-12) << aspect;
        EXPECT_NEAR(1.0 / std::tan(fov_y * half), m(1, 1), 1e-12) << aspect;
    }
    camera.get_fovs(1.0, fov_x, fov_y);
    // Half the aperture over the focal length, 0.018 / 0.035, is the tangent of the half angle;
    // the whole is about 54.4 degrees.
    EXPECT_NEAR(fov_x, 2.0 * std::atan(0.036 / 0.07) * 180.0 / 3.14159265358979323846, 1e-12);
    // Equal although the apertures differ (0.036 and 0.024): the vertical angle follows from the
    // horizontal one and the aspect ratio, not from vertical_aperture.
    EXPECT_EQ(fov_x, fov_y);
    // A ratio of zero or below falls back to 90 degrees even with a lens set.
    camera.get_fovs(0.0, fov_x, fov_y);
    EXPECT_EQ(fov_x, 90.0);
    camera.get_fovs(-1.0, fov_x, fov_y);
    EXPECT_EQ(fov_y, 90.0);
    camera.get_offsets(offset_x, offset_y);
    // Offsets are measured in half apertures: 0.009 / 0.018 = 0.5 and -0.003 / 0.012 = -0.25.
    // Here, unlike in the angles, the vertical aperture does count.
    EXPECT_DOUBLE_EQ(offset_x, 0.5);
    EXPECT_DOUBLE_EQ(offset_y, -0.25);
    config.vertical_aperture = 0.0;  // a direction without aperture has no offset
    camera.set_camera_configuration(config);
    camera.get_offsets(offset_x, offset_y);
    EXPECT_DOUBLE_EQ(offset_x, 0.5);
    EXPECT_EQ(offset_y, 0.0);
}

TEST(ModuleWidgetQuery, AQueryMadeIsAPointPickWithoutRestriction)
{
    const ModuleWidgetQuery query;
    EXPECT_EQ(std::make_tuple(query.m_x, query.m_y, query.m_width, query.m_height), std::make_tuple(0, 0, 0, 0));
    EXPECT_EQ(query.m_threshold, 0.0f);
    EXPECT_EQ(query.m_accelerator, nullptr);
    EXPECT_EQ(query.m_items.get_count(), 0u);
    // The flags are joined with "or", so one that starts out true is enough to fail this.
    EXPECT_FALSE(query.m_take_last || query.m_cast_flag || query.m_gather_edges || query.m_project);
}

TEST(ModuleGroup, ObjectsByNameAndLayersCamera)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    OfClass* group_class = app.get_factory().get_classes().get("Group");  // a test class
    ASSERT_NE(group_class, nullptr);
    // Static, so the table outlives the app and the objects whose modules are made and destroyed
    // through it.
    static ModuleObjectCallbacks group_table = [] {
        ModuleObjectCallbacks t;
        t.create_module = &ModuleObjectCallbacks::create_module_of<ModuleGroup>;
        t.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        return t;
    }();
    // The table must be in place before the object is added, or its module would not be the
    // ModuleGroup that the cast below expects.
    group_class->set_callbacks(group_table);
    OfObject* group_object = app.get_factory().add_object("lights", "Group");
    ModuleGroup* group = dynamic_cast<ModuleGroup*>(group_object->get_module());
    ASSERT_NE(group, nullptr);
    OfObject* key = app.get_factory().add_object("key", "SceneItem");
    OfObject* fill = app.get_factory().add_object("fill", "SceneItem");
    CoreVector<OfObject*> lights;
    lights.add(key);
    lights.add(fill);
    group->set_inclusion_objects(lights);
    group->force_update_references();
    EXPECT_EQ(group->get_reference_update_count(), 1u);
    CoreVector<OfObject*> out;
    group->get_objects(out);
    ASSERT_EQ(out.get_count(), 2u);
    EXPECT_EQ(out[1], fill);
    key->get_context()->remove_object(*key, true);
    // No forced update comes between the removal and this call: the group drops a removed object
    // by itself, and fill moves up to index 0.
    group->get_objects(out);
    ASSERT_EQ(out.get_count(), 1u);
    EXPECT_EQ(out[0], fill);

    // A layer's camera, kept by name.
    OfObject* camera_object = app.get_factory().add_object("cam", "Camera");
    OfObject* layer_object = app.get_factory().add_object("layer", "Layer3d");
    ModuleLayer3d* layer = dynamic_cast<ModuleLayer3d*>(layer_object->get_module());
    ModuleCamera* camera = dynamic_cast<ModuleCamera*>(camera_object->get_module());
    ASSERT_TRUE(layer && camera);
    EXPECT_EQ(layer->get_camera(), nullptr);
    layer->set_camera(camera);
    // The qualified call runs ModuleLayer3d's own get_camera even if the layer's class overrides
    // it.
    EXPECT_EQ(layer->ModuleLayer3d::get_camera(), camera);
    camera_object->get_context()->remove_object(*camera_object, true);
    // Nobody resets the layer's camera; once the object is gone, the lookup gives null instead of
    // a stale pointer.
    EXPECT_EQ(layer->ModuleLayer3d::get_camera(), nullptr);
    app.get_factory().remove_all_objects();
}

TEST(ModuleImage, AspectRegionAndLayerFlag)
{
    ModuleImage image;
    EXPECT_EQ(image.get_pixel_aspect_ratio(), 1.0);
    image.set_pixel_aspect_ratio(2.0);
    EXPECT_EQ(image.get_pixel_aspect_ratio(), 2.0);
    EXPECT_FALSE(image.is_limited_region_enabled());
    image.set_limited_region(true, RUzuzVec4<int>(1, 2, 30, 40));
    EXPECT_TRUE(image.is_limited_region_enabled());
    EXPECT_EQ(image.get_limited_region().z, 30);
    EXPECT_FALSE(image.is_layers_dirty());
    image.set_layers_dirty();
    EXPECT_TRUE(image.is_layers_dirty());
    // Setting the flag only marks the layers; building them is what clears it.
    image.build_layers();
    EXPECT_FALSE(image.is_layers_dirty());
}

TEST(ModuleTool, ProcessWideSettings)
{
    ModuleTool::m_space = 1;
    ModuleTool::m_transform_space = 2;
    ModuleTool::m_linked_trs_transform_spaces = true;
    ModuleTool::m_gizmo_translate_increment = 0.5;
    EXPECT_EQ(ModuleTool::m_space, 1);
    EXPECT_TRUE(ModuleTool::m_linked_trs_transform_spaces);
    // The settings are static members, so values left behind would reach the tests that run later
    // in this process. The checks above are EXPECT, not ASSERT, so this part runs even when one
    // fails.
    ModuleTool::m_space = 0;
    ModuleTool::m_transform_space = 0;
    ModuleTool::m_linked_trs_transform_spaces = false;
    ModuleTool::m_gizmo_translate_increment = 1.0;
}

}  // namespace
