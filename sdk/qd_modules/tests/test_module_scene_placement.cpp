// Placing scene items (translation and rotation per space, the locks and
// constraint bits), the camera's projected points and rays, the groups'
// counts and light accelerations, tools' actions, per-object data, the
// pass-through attributes and the widgets' selection groups and filters.
#include <gtest/gtest.h>

#include <cmath>

#include "qd_modules/module_camera_rays.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_widget.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/of_serial_options.h"
#include "qd_samplers/image_sampler.h"
#include "qd_text_parser/parser_file.h"

namespace {

// Short name for the double vector that the placement and camera tests use.
typedef RUzuzVec3<double> V3;

// Scene items of a class with the attributes placement writes.
struct PlacedScene {
    OfTestApp app;
    PlacedScene()
    {
        OfClassFactory& classes = app.get_factory().get_classes();
        // Must come first: the line that sets the callbacks of "PlacedItem" takes them from the
        // "SceneItem" class registered here.
        register_module_test_classes(classes);
        OfClass* placed = classes.add_from_cid("class \"PlacedItem\" { double[3] \"translate\" double[3] \"rotate\" }");
        // With the callbacks of "SceneItem", objects of this class get the same module type, which
        // is what the cast in item() relies on.
        placed->set_callbacks(classes.get("SceneItem")->get_callbacks());
    }
    TestSceneItem& item(const char* name)
    {
        OfObject* object = app.get_factory().add_object(name, "PlacedItem");
        return *dynamic_cast<TestSceneItem*>(object->get_module());
    }
    // Reads the object's attribute and not the module's transform, so a test can check that both
    // hold the same value. The class must have the attribute.
    static V3 attr(const ModuleSceneItem& item, const char* name)
    {
        const OfAttr& a = *item.get_object()->attribute_exists(name);
        return V3(a.get_double(0), a.get_double(1), a.get_double(2));
    }
};

// Compares with a tolerance because rotations pass through sines and cosines, which leave small
// rounding errors where the exact result is 0 or 1.
void expect_near(const V3& a, const V3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

TEST(ModuleSceneItemPlacement, TranslationAndRotationPerSpaceUnderAParent)
{
    PlacedScene scene;
    TestSceneItem& parent = scene.item("parent");
    TestSceneItem& child = scene.item("child");
    child.set_parent(&parent);
    parent.set_translation(V3(1, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);
    parent.set_rotation(V3(0, 0, 90), ModuleSceneItem::SPACE_OBJECT, nullptr);
    // A quarter turn about z takes (1, 0, 0) to (0, 1, 0), and the parent's translation then adds
    // (1, 0, 0).
    expect_near(parent.get_global_matrix().transform_point(V3(1, 0, 0)), V3(1, 1, 0), "parent places x on y");

    // World values are converted into the parent's space. The world point (1, 3, 0) lies (0, 3, 0)
    // from the parent, and turning that back by 90 degrees gives (3, 0, 0). The world point (1, 0,
    // 0) is the parent's own origin, so the local value is zero. A world rotation of 120 under the
    // parent's 90 leaves 30.
    const struct {
        bool rotation;
        ModuleSceneItem::Space space;
        bool commit;
        V3 value;
        V3 local;  // what the item's own values become
    } cases[] = {
        {false, ModuleSceneItem::SPACE_OBJECT, true, V3(2, 0, 0), V3(2, 0, 0)},
        {false, ModuleSceneItem::SPACE_WORLD, true, V3(1, 3, 0), V3(3, 0, 0)},
        {false, ModuleSceneItem::SPACE_WORLD, false, V3(1, 0, 0), V3(0, 0, 0)},
        {true, ModuleSceneItem::SPACE_OBJECT, true, V3(0, 0, 30), V3(0, 0, 30)},
        {true, ModuleSceneItem::SPACE_WORLD, false, V3(0, 0, 90), V3(0, 0, 0)},
        {true, ModuleSceneItem::SPACE_WORLD, true, V3(0, 0, 120), V3(0, 0, 30)},
    };
    for (const auto& c : cases) {
        // Puts the child back to zero, so that each case starts from the same place whatever the
        // one before it wrote.
        child.set_translation(V3(0, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);
        child.set_rotation(V3(0, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);
        if (c.rotation) {
            // The two ways of writing a value, set and change, must end in the same state: the
            // checks below do not distinguish between them.
            if (c.commit) child.set_rotation(c.value, c.space, &scene);
            else child.change_rotation(c.value, c.space, &scene);
        } else {
            if (c.commit) child.set_translation(c.value, c.space, &scene);
            else child.change_translation(c.value, c.space, &scene);
        }
        const RUzuzTransform t = child.get_transform_at(0.0);
        expect_near(c.rotation ? t.rotation : t.translation, c.local, "transform");
        // Both calls have to write the attribute too, and in the item's own space, even when the
        // value was given in world space.
        expect_near(PlacedScene::attr(child, c.rotation ? "rotate" : "translate"), c.local, "attribute");
        // The world matrix is the parent's times the item's own.
        RUzuzMatrix4x4<double> own;
        // Built from the item's own transform only; the parent comes in through the product on the
        // next line.
        t.compute_global_matrix(own);
        const RUzuzMatrix4x4<double> world = parent.get_global_matrix() * own;
        // A point off the axes shows an error in rotation as well as in translation. The origin,
        // used for the model matrix below, shows translation only.
        expect_near(child.get_global_matrix().transform_point(V3(0.5, 0.25, 1)), world.transform_point(V3(0.5, 0.25, 1)),
                    "world matrix");
        expect_near(child.get_model_matrix_at(0.0).transform_point(V3(0, 0, 0)), world.transform_point(V3(0, 0, 0)),
                    "model matrix");
    }
}

// Items placed by their objects alone: made with a class's placement, loaded
// with one under a parent, and moved with it.
TEST(ModuleSceneItemPlacement, ItemsAreWhereTheirObjectsAndParentsPutThem)
{
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    register_module_test_classes(classes);
    // The first class declares the attributes that tie an item to a parent, with inheriting on by
    // default. The second has a placement in its defaults and no parent.
    const char* const texts[] = {
        "class \"ParentedItem\" { double[3] \"translate\" double[3] \"rotate\" double[3] \"scale\" { value 1 1 1 }\n"
        "  reference \"parent\" bool \"inherit_transform\" { value yes } }",
        "class \"RaisedItem\" { double[3] \"translate\" { value 0 0 7 } double[3] \"scale\" { value 2 2 2 } }",
    };
    for (const char* text : texts) {
        OfClass* cls = classes.add_from_cid(text);
        ASSERT_NE(cls, nullptr) << text;
        cls->set_callbacks(classes.get("SceneItem")->get_callbacks());
    }
    // Looks an object up by its project path, so the same helper serves objects added by code and
    // those loaded from text.
    const auto item = [&](const char* name) -> ModuleSceneItem& {
        OfObject* object = app.get_factory().get_object(CoreString("project://") + name);
        EXPECT_NE(object, nullptr) << name;
        return *dynamic_cast<ModuleSceneItem*>(object->get_module());
    };
    const auto at = [&](const char* name, const V3& local) {
        return item(name).get_global_matrix().transform_point(local);
    };

    // Made: the class's placement.
    app.get_factory().add_object("raised", "RaisedItem");
    // Nothing was set on the object: the scale of 2 and the height of 7 come from the class's
    // defaults, and (1, 0, 0) becomes (2, 0, 7).
    expect_near(at("raised", V3(1, 0, 0)), V3(2, 0, 7), "made with the class's placement");

    ParserFile file;
    // Covers a parent with a scale, a child, a grandchild and one item that names a parent but
    // does not inherit from it.
    ASSERT_TRUE(file.get_root().set_text(
        CoreString("ParentedItem { name \"base\" translate 1 2 3 scale 2 2 2 }\n"
                   "ParentedItem { name \"arm\" parent \"project://base\" translate 0 0 1 }\n"
                   "ParentedItem { name \"hand\" parent \"project://arm\" translate 0 1 0 }\n"
                   "ParentedItem { name \"free\" parent \"project://base\" inherit_transform no translate 5 0 0 }\n"),
        CoreVersion(0.94), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr));
    struct Case {
        const char* name;
        V3 loaded;  // where the item's origin is, as loaded
        V3 moved;   // once the base has moved to (10, 0, 0) and turned a quarter about z
    };
    // The base doubles what lies under it. The arm's (0, 0, 1) becomes (0, 0, 2) and lands at (1,
    // 2, 5). The hand is at (0, 1, 1) in the base's space, becomes (0, 2, 2) and lands at (1, 4,
    // 5). Once the base is turned, (0, 2, 2) becomes (-2, 0, 2), and with the base at (10, 0, 0)
    // the hand is at (8, 0, 2).
    const Case cases[] = {
        {"base", V3(1, 2, 3), V3(10, 0, 0)},
        {"arm", V3(1, 2, 5), V3(10, 0, 2)},
        {"hand", V3(1, 4, 5), V3(8, 0, 2)},
        {"free", V3(5, 0, 0), V3(5, 0, 0)},
    };
    for (const Case& c : cases) expect_near(at(c.name, V3(0, 0, 0)), c.loaded, c.name);
    OfObject* base = app.get_factory().get_object("project://base");
    ASSERT_NE(base, nullptr);
    const V3 translate(10, 0, 0), rotate(0, 0, 90);
    // Only attributes are written here, one component at a time, and no placement method is
    // called. The matrices of the base and of what hangs on it must follow by themselves.
    for (unsigned int i = 0; i < 3; ++i) base->get_attribute("translate")->set_double(translate[i], i);
    for (unsigned int i = 0; i < 3; ++i) base->get_attribute("rotate")->set_double(rotate[i], i);
    for (const Case& c : cases) expect_near(at(c.name, V3(0, 0, 0)), c.moved, c.name);
    // Let go of its parent, the arm is at its own place.
    OfObject* arm = app.get_factory().get_object("project://arm");
    // This cuts the base's translation, turn and scale off from the arm at once. The hand still
    // inherits from the arm, so it moves along to (0, 1, 1).
    arm->get_attribute("inherit_transform")->set_bool(false);
    expect_near(at("arm", V3(0, 0, 0)), V3(0, 0, 1), "arm, not inheriting");
    expect_near(at("hand", V3(0, 0, 0)), V3(0, 1, 1), "hand under the arm");
    app.get_factory().remove_all_objects();
}

TEST(ModuleSceneItemPlacement, LockedItemsAndConstraintBits)
{
    PlacedScene scene;
    TestSceneItem& item = scene.item("item");
    EXPECT_TRUE(item.is_translatable());
    EXPECT_TRUE(item.is_rotatable());
    EXPECT_EQ(item.get_xform_constraint_modifier(), 0u);
    // The lock holds for both ways of writing and for both spaces, as the next two calls check.
    // They return without an error and leave the attribute at zero.
    item.set_translatable(false);
    item.set_translation(V3(4, 5, 6), ModuleSceneItem::SPACE_WORLD, nullptr);
    item.change_translation(V3(4, 5, 6), ModuleSceneItem::SPACE_OBJECT, nullptr);
    expect_near(PlacedScene::attr(item, "translate"), V3(0, 0, 0), "locked translation");
    item.set_rotation(V3(10, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);  // rotation still free
    expect_near(PlacedScene::attr(item, "rotate"), V3(10, 0, 0), "free rotation");
    item.set_rotatable(false);
    // The locked item keeps the rotation it had when it was locked, 10 about x, and does not fall
    // back to zero.
    item.change_rotation(V3(20, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);
    expect_near(item.get_transform_at(0.0).rotation, V3(10, 0, 0), "locked rotation");
    item.set_xform_constraint_modifier(3);
    EXPECT_EQ(item.get_xform_constraint_modifier(), 3u);
    // Shown when made; only bit 0 of the state word hides it.
    EXPECT_TRUE(item.is_shown());
    // Each bit except bit 0 is set, so an item shown here would mean that some other bit counts as
    // well.
    item.set_state_flags(0xFFFFFFFEu);
    EXPECT_FALSE(item.is_shown());
    item.set_state_flags(ModuleSceneItem::STATE_FLAG_SHOWN);
    EXPECT_TRUE(item.is_shown());
    // An item without the attributes still moves.
    OfObject* bare = scene.app.get_factory().add_object("bare", "SceneItem");
    auto& plain = *dynamic_cast<ModuleSceneItem*>(bare->get_module());
    // The class has no translate attribute, so the value can only live in the module's own
    // transform. Without a parent, world and local space are the same.
    plain.set_translation(V3(0, 2, 0), ModuleSceneItem::SPACE_WORLD, nullptr);
    expect_near(plain.get_global_matrix().transform_point(V3(0, 0, 0)), V3(0, 2, 0), "bare item");
}

TEST(ModuleCameraRays, ProjectedPointsAndRaysAgree)
{
    TestCamera camera;
    CameraConfig config;
    config.focal_length = 0.035;
    config.horizontal_aperture = 0.036;
    config.vertical_aperture = 0.024;
    camera.set_camera_configuration(config);
    RUzuzMatrix4x4<double> placed;
    // The translation is in the last column: the indices are row, then column.
    placed(0, 3) = 1.0;
    placed(2, 3) = 5.0;  // at (1, 0, 5), looking down -z
    camera.set_global_matrix(placed);
    // About 0.514: half the aperture over the focal length. At a distance of 10 the image's right
    // edge is therefore about 5.14 from the axis.
    const double half = 0.036 / (2 * 0.035);  // tan of half the horizontal view
    // The camera stands at z 5, so a point at z -5 is 10 away and one at z 0 is 5 away; the
    // offsets scale with that distance to land on the image's edge. The width of the view is
    // fixed, and its height is the width over the aspect: the top edge at distance 10 is at about
    // 3.43 for 1.5 and at about 2.57 for 2.0.
    const struct {
        V3 point;
        double aspect;
        double x, y;
    } points[] = {
        {V3(1, 0, -5), 1.5, 0.0, 0.0},
        {V3(1 + 10 * half, 0, -5), 1.5, 1.0, 0.0},
        {V3(1 - 5 * half, 0, 0), 1.5, -1.0, 0.0},
        {V3(1, 10 * half / 1.5, -5), 1.5, 0.0, 1.0},
        {V3(1, 10 * half / 2.0, -5), 2.0, 0.0, 1.0},
    };
    for (const auto& p : points) {
        const V3 ndc = camera.project_point(p.point, p.aspect);
        EXPECT_NEAR(ndc.x, p.x, 1e-9) << p.point.x << " " << p.point.y;
        EXPECT_NEAR(ndc.y, p.y, 1e-9) << p.point.x << " " << p.point.y;
    }
    // The ray through the right edge of the image meets those points.
    const std::unique_ptr<RayGeneratorCamera> rays = camera.create_ray_generator(300, 200, 1, 0.0);
    ASSERT_NE(rays, nullptr);
    EXPECT_EQ(rays->get_pixel_sample_count(), 1u);
    // Positions run from 0 to 1 across the image: its centre, and the middle of its right edge.
    // The 300 by 200 image has the aspect 1.5 used for the points above.
    const RUzuzVec2<double> positions[] = {RUzuzVec2<double>(0.5, 0.5), RUzuzVec2<double>(1.0, 0.5)};
    const ImagePixelSample samples[] = {ImagePixelSample(0, 0, 0.0), ImagePixelSample(0, 0, 0.0)};
    RUzuzRay out[2];
    unsigned int indices[2] = {0, 0};
    ASSERT_EQ(rays->get_rays(positions, samples, 2, out, indices, nullptr), 2u);
    expect_near(out[0].get_origin(), V3(1, 0, 5), "origin");
    const V3 centre = out[0].get_direction(), edge = out[1].get_direction();
    // Dividing by the depth makes the check independent of the direction's length.
    EXPECT_NEAR(centre.x / -centre.z, 0.0, 1e-9);
    EXPECT_NEAR(edge.x / -edge.z, half, 1e-9);
    // The way back: a point along the edge ray, projected with the same aspect, lands on the right
    // edge again.
    EXPECT_NEAR(camera.project_point(out[1].get_origin() + edge * 3.0, 1.5).x, 1.0, 1e-9);
}

TEST(ModuleGroup, CountsOfItsSceneObjectsAndLightAccelerations)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    OfObject* a = app.get_factory().add_object("a", "GeometryPolymesh");
    OfObject* b = app.get_factory().add_object("b", "GeometryPolymesh");
    OfObject* item = app.get_factory().add_object("item", "SceneItem");
    // The meshes' counts come from the scene objects the group finds.
    auto* mesh_a = dynamic_cast<TestGeometry*>(a->get_module());
    auto* mesh_b = dynamic_cast<TestGeometry*>(b->get_module());
    ASSERT_TRUE(mesh_a && mesh_b);
    // The first number is the mesh's geometry count and the second its primitive count.
    mesh_a->script_counts(1, 120);
    mesh_b->script_counts(2, 4000);
    OfObject* group_object = app.get_factory().add_object("group", "Group");
    ModuleGroup& group = *dynamic_cast<ModuleGroup*>(group_object->get_module());
    // A new group has counted nothing yet, so it is dirty and its counts are 0.
    EXPECT_TRUE(group.is_scene_object_info_dirty());
    EXPECT_EQ(group.get_geometry_count(), 0.0);
    group.set_inclusion_objects(CoreVector<OfObject*>{a, b, item});
    group.update_scene_object_info();
    EXPECT_FALSE(group.is_scene_object_info_dirty());
    // The plain scene item adds to neither sum: 1 and 2 make 3, and 120 and 4000 make 4120.
    EXPECT_EQ(group.get_geometry_count(), 3.0);
    EXPECT_EQ(group.get_primitive_count(), 4120.0);
    mesh_b->script_counts(5, 10);
    // The group keeps sums and does not ask its meshes on each call. A change in a mesh shows only
    // after the next update, when 120 and 10 make 130.
    EXPECT_EQ(group.get_primitive_count(), 4120.0);  // as last counted
    group.update_scene_object_info();
    EXPECT_EQ(group.get_primitive_count(), 130.0);
    group.set_scene_object_info_dirty();
    EXPECT_TRUE(group.is_scene_object_info_dirty());
    app.get_factory().remove_object(*b);
    // The removed mesh must leave the list too, since the group was given plain object pointers.
    // From here on mesh_b must not be used either.
    group.set_inclusion_objects(CoreVector<OfObject*>{a, item});
    EXPECT_TRUE(group.is_scene_object_info_dirty());

    // Asking does not create: get_las answers null until create_las has been called for that
    // index.
    EXPECT_EQ(group.get_las(2), nullptr);
    const ModuleGroup::LightAccel* las = group.create_las(2);
    ASSERT_NE(las, nullptr);
    EXPECT_EQ(las->m_integrator_index, 2u);
    // Both remaining objects are counted, the mesh and the plain scene item, unlike in the
    // geometry count above.
    EXPECT_EQ(las->m_object_count, 2u);
    EXPECT_EQ(group.create_las(2), las);  // kept
    EXPECT_EQ(group.get_las(2), las);
    // There is one acceleration per integrator index, so index 0 gets one of its own.
    EXPECT_NE(group.create_las(0), las);
}

// Does not override refresh, so the test sees what the base class does by itself.
struct PanelData : ModuleOda {
    int value = 5;
};

TEST(ModuleKinds, ToolActionsModuleDataPassThroughAndWidgetGroups)
{
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    register_module_test_classes(classes);
    OfObject* tool_object = app.get_factory().add_object("tool", "Tool");
    auto& tool = *dynamic_cast<TestTool*>(tool_object->get_module());
    alignas(64) unsigned char storage[256];  // never read
    CtxTool& ctx = *reinterpret_cast<CtxTool*>(storage);
    CoreVector<GuiAction*> actions;
    // The base tool adds no actions and leaves the array empty, so the two counted below come from
    // the scripted tool alone.
    ModuleTool plain;
    plain.get_actions(ctx, actions);
    EXPECT_TRUE(actions.is_empty());
    alignas(16) unsigned char a[16], b[16];  // never read
    // The pointers stand for actions only by their addresses, which are compared and not followed.
    tool.script_actions(CoreVector<GuiAction*>{reinterpret_cast<GuiAction*>(a), reinterpret_cast<GuiAction*>(b)});
    tool.get_actions(ctx, actions);
    ASSERT_EQ(actions.get_count(), 2u);
    EXPECT_EQ(actions[1], reinterpret_cast<GuiAction*>(b));
    EXPECT_EQ(tool.get_calls().back(), "get_actions");

    // Per-object data made and deleted through the class's slots.
    OfClass* panel = classes.add_from_cid("class \"Panel\" { bool \"bypass\" reference \"input\" string \"input_value\" }");
    // Static, so that it outlives the factory, which is a local of the test. The lambda fills it
    // once, when control first gets here.
    static ModuleObjectCallbacks table = [] {
        ModuleObjectCallbacks made;
        made.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
        made.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        made.create_module_data = &ModuleOda::create_module_data_of<PanelData>;
        made.destroy_module_data = &ModuleOda::destroy_module_data;
        return made;
    }();
    panel->set_callbacks(table);
    OfObject* object = app.get_factory().add_object("panel", "Panel");
    auto* data = static_cast<ModuleOda*>(object->get_module_data());
    ASSERT_NE(data, nullptr);
    // PanelData declares no class information of its own, so it is asked about the base class.
    EXPECT_TRUE(data->is_kindof(ModuleOda::class_info()));
    EXPECT_EQ(static_cast<PanelData*>(data)->value, 5);
    // Called by hand, without an evaluation: the base refresh alone counts itself and records the
    // object.
    data->refresh(*object);
    EXPECT_EQ(data->get_refresh_count(), 1u);
    EXPECT_EQ(data->get_object(), object);

    ModuleObject& module = *object->get_module();
    // Having an attribute called "bypass" is not enough: the module must first be told the names.
    EXPECT_EQ(module.get_pass_through(), nullptr);
    module.set_pass_through_names("bypass", "input", "input_value");
    EXPECT_EQ(module.get_pass_through(), object->attribute_exists("bypass"));
    EXPECT_EQ(module.get_master_input(), object->attribute_exists("input"));
    EXPECT_EQ(module.get_master_input_value(), object->attribute_exists("input_value"));
    // A name for which the object has no attribute gives null, and the input found under the
    // earlier name is not kept.
    module.set_pass_through_names("bypass", "missing", "");
    EXPECT_EQ(module.get_master_input(), nullptr);
    EXPECT_EQ(module.get_master_input_value(), nullptr);

    ModuleWidget widget;
    widget.add_selection_group("global");
    widget.add_selection_group("tools");
    widget.add_selection_group("global");
    // Adding a group that is already there does nothing, so three calls leave two groups.
    EXPECT_EQ(widget.get_selection_groups().get_count(), 2u);
    // Setting replaces the whole list, where adding extends it.
    widget.set_selection_group("images");
    ASSERT_EQ(widget.get_selection_groups().get_count(), 1u);
    EXPECT_EQ(widget.get_selection_groups()[0], "images");
    widget.add_item_filter("Image");
    widget.add_item_filter("Image");
    widget.add_item_filter("Layer");
    // Filters drop repeats in the same way and keep the order in which they were first added.
    ASSERT_EQ(widget.get_item_filters().get_count(), 2u);
    EXPECT_EQ(widget.get_item_filters()[1], "Layer");
}

}  // namespace
