// The image, layer, shading, scene-item and tree kinds, the evaluation's
// motion blur, and the test doubles: their classes, scripts and call logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_evalctx/ctx_draw.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/of_attr_dyn_evaluator.h"
#include "qd_modules/shading_output.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// A default-made Matrix serves as the identity in these tests: an unscripted item's global matrix
// must equal Matrix().
typedef RUzuzMatrix4x4<double> Matrix;
// Call logs are compared whole with get_calls(), so a missing, extra or reordered call fails the
// test, and so does a query added above such a comparison.
typedef std::vector<std::string> Calls;

// Adds an object of the named class and gives its module as the asked type. The result is null
// when the object can't be made, and also when its module is of another type, so callers assert on
// it before use. The module goes with its object, so the pointer must not be used after the object
// is removed.
template <class Module>
Module* module_of(OfTestApp& app, const char* name, const char* cls)
{
    OfObject* object = app.get_factory().add_object(name, cls);
    return object ? dynamic_cast<Module*>(object->get_module()) : nullptr;
}

// Gives evaluate() a reference to pass where it wants a shader. No CtxShader is constructed in the
// bytes, so a callback that gets this reference must leave it unread, as the one below does by not
// naming the parameter.
CtxShader& unused_shader()
{
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<CtxShader*>(storage);
}

} // namespace

// Ties the class names given to the factory to the module types they yield. The table covers the
// objects it makes; the checks after it cover the kind hierarchy itself, on modules made without a
// factory.
TEST(ModuleDoubles, TestClassesMakeModulesOfTheirKinds)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    register_module_test_classes(app.get_factory().get_classes());  // a second time adds nothing
    // Pairs a class name with the general module kind that callers ask for and the double that
    // must stand behind it. Two names may share a double: Material and MaterialSwitch both give a
    // TestMaterial, the combiner and the scatterer both a TestSceneObjectTree.
    const struct {
        const char* cls;
        const CoreClassInfo& kind;
        const CoreClassInfo& double_kind;
    } rows[] = {
        {"SceneItem", ModuleSceneItem::class_info(), TestSceneItem::class_info()},
        {"SceneObjectCombiner", ModuleSceneObjectTree::class_info(), TestSceneObjectTree::class_info()},
        {"SceneObjectScatterer", ModuleSceneObjectTree::class_info(), TestSceneObjectTree::class_info()},
        {"GeometryPolymesh", ModulePolymesh::class_info(), TestGeometry::class_info()},
        {"FurGeometry", ModuleGeometry::class_info(), TestFurGeometry::class_info()},
        {"GeometryParticleContainer", ModuleParticle::class_info(), TestParticles::class_info()},
        {"Camera", ModuleCamera::class_info(), TestCamera::class_info()},
        {"Material", ModuleMaterial::class_info(), TestMaterial::class_info()},
        {"MaterialSwitch", ModuleMaterial::class_info(), TestMaterial::class_info()},
        {"Layer3d", ModuleLayer3d::class_info(), TestLayer3d::class_info()},
        {"Image", ModuleImage::class_info(), TestImage::class_info()},
        {"Tool", ModuleTool::class_info(), TestTool::class_info()},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cls);
        // The running number gives the objects the names o0, o1 and so on, so no two rows ask for
        // the same name.
        OfObject* object = app.get_factory().add_object(("o" + std::to_string(n++)).c_str(), row.cls);
        ASSERT_NE(object, nullptr);
        // The object is asked by class name, its module below by class info. These are separate
        // checks: a class could exist under the right name and still make the wrong module.
        EXPECT_TRUE(object->is_kindof(CoreString(row.cls)));
        ModuleObject* module = object->get_module();
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(module->is_kindof(row.kind));
        EXPECT_TRUE(module->is_kindof(row.double_kind));
        EXPECT_TRUE(module->is_kindof(ModuleObject::class_info()));
        // The link must also lead back from the module to the object that holds it.
        EXPECT_EQ(module->get_object(), object);
    }
    EXPECT_TRUE(TestLayer3d().is_kindof(ModuleLayer::class_info()));
    // Kinds go one way: a 3D layer is a layer, but a plain layer is no 3D layer. An image holds
    // layers without being one.
    EXPECT_FALSE(ModuleLayer().is_kindof(ModuleLayer3d::class_info()));
    EXPECT_FALSE(ModuleImage().is_kindof(ModuleLayer::class_info()));
    EXPECT_TRUE(ModuleSceneObjectTree().is_kindof(ModuleSceneObject::class_info()));
    // A camera is a scene item but not a scene object, so code that collects scene objects passes
    // it by.
    EXPECT_FALSE(ModuleCamera().is_kindof(ModuleSceneObject::class_info()));
    EXPECT_TRUE(ModuleCamera().is_kindof(ModuleSceneItem::class_info()));
    // The filter class is checked through its object alone, since nothing here relies on it having
    // a module.
    OfObject* filter = app.get_factory().add_object("filter", "SubsampleFilterCryptomatte");
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->is_kindof(CoreString("SubsampleFilterCryptomatte")));
    app.get_factory().remove_all_objects();
}

// Callers that walk trees, transforms and motion blur: the answers are the
// scripted ones and the calls are logged in order.
TEST(ModuleDoubles, ScriptedSceneItemsAndTreesRecordTheirCallsInOrder)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    TestSceneObjectTree* scatterer = module_of<TestSceneObjectTree>(app, "scatter", "SceneObjectScatterer");
    TestGeometry* mesh = module_of<TestGeometry>(app, "mesh", "GeometryPolymesh");
    TestFurGeometry* fur = module_of<TestFurGeometry>(app, "fur", "FurGeometry");
    ASSERT_TRUE(scatterer && mesh && fur);

    // The order matters, as instances name their base by its index here: mesh is 0 and fur is 1.
    CoreVector<ModuleSceneObject*> bases;
    bases.add(mesh);
    bases.add(fur);
    scatterer->set_base_objects(bases);
    Matrix moved;
    // One element off the identity is enough to tell this instance's matrix from the identity that
    // an index out of range gives.
    moved[0][3] = 5.0;
    // The bases are taken in reverse on purpose: instance 0 uses base 1 and instance 1 uses base
    // 0. Code that mixes up the two kinds of index then gives wrong answers here.
    scatterer->add_instance(1, moved);
    scatterer->add_instance(0, Matrix());
    mesh->set_parent(scatterer);
    mesh->set_constrained(true);
    mesh->set_inherit_transform(false);
    RUzuzTransform early, late;
    early.translation = RUzuzVec3<double>(1.0, 0.0, 0.0);
    late.translation = RUzuzVec3<double>(2.0, 0.0, 0.0);
    // Two scripted times with different x values let the checks below tell which one answered a
    // query.
    mesh->script_transform_at(0.0, early);
    mesh->script_transform_at(1.0, late);
    mesh->script_item_flag_bits(2 | 4);

    // The queries go through the base type, as a tree walker would make them, so they reach the
    // double by its virtual methods.
    const ModuleSceneObjectTree& tree = *scatterer;
    ASSERT_EQ(tree.get_base_objects().get_count(), 2u);
    EXPECT_EQ(tree.get_base_objects()[1], fur);
    ASSERT_EQ(tree.get_instances().get_count(), 2u);
    EXPECT_EQ(tree.get_instances()[0], 1u);
    EXPECT_EQ(tree.get_instances()[1], 0u);
    EXPECT_EQ(tree.get_instance_matrix(0)[0][3], 5.0);
    EXPECT_EQ(tree.get_instance_matrix(9), Matrix());  // beyond the instances
    // Repeated queries are logged again: the count and the element read above make two entries for
    // the base objects, and the instances make three. The setup calls set_base_objects and
    // add_instance leave no entry.
    EXPECT_EQ(scatterer->get_calls(),
              (Calls{"get_base_objects", "get_base_objects", "get_instances", "get_instances", "get_instances",
                     "get_instance_matrix 0", "get_instance_matrix 9"}));

    const ModuleSceneItem& item = *mesh;
    EXPECT_EQ(item.get_parent(), scatterer);
    EXPECT_TRUE(item.is_constrained());
    EXPECT_FALSE(item.is_inherit_transform());
    // The scripted transforms are held, not blended: 0.5 lies between the times 0 and 1 and gives
    // x 1.0, where a blend would give 1.5. A time before the first script gets the first one too.
    EXPECT_EQ(item.get_transform_at(0.5).translation.x, 1.0);
    EXPECT_EQ(item.get_transform_at(-1.0).translation.x, 1.0);
    RUzuzTransform out;
    // This logs two entries, compute_transform_at 1 and then get_transform_at 1, because the
    // computation asks the scripted query for its answer.
    item.compute_transform_at(1.0, out);
    EXPECT_EQ(out.translation.x, 2.0);
    // The mask limits the check to the scripted bits, 2 | 4 = 6, whatever other flags the item
    // reports.
    EXPECT_EQ(item.get_item_flags() & 6u, 6u);
    // Requirements are counted, not switched: 1 + 1 - 1 leaves 1, so one user that withdraws does
    // not turn motion blur off for the other.
    mesh->require_motion_blur(1);
    mesh->require_motion_blur(1);
    mesh->require_motion_blur(-1);
    EXPECT_EQ(mesh->get_motion_blur_requirement(), 1);
    mesh->update_animation_motion_blur(true);
    EXPECT_TRUE(mesh->get_animation_motion_blur());
    // Dirtiness is kept by value page. Marking the committed page leaves the live one as it was,
    // and setting a global matrix for the committed page makes that page clean again.
    mesh->set_matrices_as_dirty(OfAttr::VALUE_PAGE_COMMITTED);
    EXPECT_TRUE(mesh->are_matrices_dirty(OfAttr::VALUE_PAGE_COMMITTED));
    EXPECT_FALSE(mesh->are_matrices_dirty(OfAttr::VALUE_PAGE_LIVE));
    mesh->set_global_matrix(moved, OfAttr::VALUE_PAGE_COMMITTED);
    EXPECT_FALSE(mesh->are_matrices_dirty(OfAttr::VALUE_PAGE_COMMITTED));
    unsigned int loaded[] = {7, 9};
    unsigned int unloaded[] = {3};
    // The log tells the two lists apart by sign: loaded variables appear as +7 +9 and the unloaded
    // one as -3.
    mesh->udpate_variables_status(CoreBasicArray<unsigned int>(loaded, 2), CoreBasicArray<unsigned int>(unloaded, 1));
    CoreString names[] = {"uv", "Cd"};
    mesh->register_properties(CoreBasicArray<CoreString>(names, 2));
    ASSERT_EQ(mesh->get_registered_properties().get_count(), 2u);
    EXPECT_EQ(mesh->get_registered_properties()[1], "Cd");
    // Registering names does not make properties: the item still has none to give.
    EXPECT_EQ(mesh->get_properties(), nullptr);
    // State read back through the double's own helpers, such as get_motion_blur_requirement and
    // are_matrices_dirty, is absent from the log, and so are get_item_flags and set_global_matrix.
    // Requests that change nothing in the end, like the paired 1 and -1, are still listed one by
    // one.
    EXPECT_EQ(mesh->get_calls(),
              (Calls{"get_parent", "is_constrained", "is_inherit_transform", "get_transform_at 0.5",
                     "get_transform_at -1", "compute_transform_at 1", "get_transform_at 1", "require_motion_blur 1",
                     "require_motion_blur 1", "require_motion_blur -1", "update_animation_motion_blur 1",
                     "set_matrices_as_dirty 1", "udpate_variables_status +7 +9 -3", "register_properties uv Cd"}));
    // An unscripted item has the identity transform and inherits.
    ModuleSceneItem plain;
    EXPECT_EQ(plain.get_parent(), nullptr);
    EXPECT_TRUE(plain.is_inherit_transform());
    Matrix global;
    // An item without scripts gives the same transform whatever the time, so 3.0 is as good as
    // any.
    plain.get_transform_at(3.0).compute_global_matrix(global);
    EXPECT_EQ(global, Matrix());
    app.get_factory().remove_all_objects();
}

TEST(ModuleDoubles, CameraConfigurationHoldsTwelveValuesInOrder)
{
    // Stops the build when a member is added, dropped or changes size, since the loop below treats
    // the configuration as twelve doubles in a row.
    static_assert(sizeof(CameraConfig) == 12 * sizeof(double));
    CameraConfig config;
    double* values = &config.focal_length;
    // Gives each member its place counted from 1, so the checks read as positions: the lens
    // squeeze ratio is sixth, the focus distance eighth and the bottom overscan twelfth. Members
    // that swap places would fail them.
    for (int i = 0; i < 12; ++i) values[i] = i + 1;
    EXPECT_EQ(config.lens_squeeze_ratio, 6.0);
    EXPECT_EQ(config.focus_distance, 8.0);
    EXPECT_EQ(config.overscan_bottom, 12.0);
    TestCamera camera;
    camera.set_camera_configuration(config);
    EXPECT_EQ(camera.get_camera_configuration().vertical_film_offset, 5.0);
    // Setting the configuration is test setup and is not logged; reading it is.
    EXPECT_EQ(camera.get_calls(), (Calls{"get_camera_configuration"}));
}

// The hook gets exactly the hierarchy, group and weight given, with its user.
TEST(ModuleDoubles, ShadingOutputHandsTheAccumulationCallbackWhatWasPassed)
{
    // The callback captures nothing and fills this through its user pointer. The counter is what
    // proves that a call did not happen, as the other members would just keep their old values.
    struct Seen {
        const GeometrySourceHierarchy* hierarchy = nullptr;
        unsigned int group = 0;
        RUzuzVec3<float> weight;
        int calls = 0;
    } seen;
    ShadingOutput output;
    GeometrySourceHierarchy hierarchy;
    output.accumulate_object(hierarchy, 1, RUzuzVec3<float>(1.0f));  // no hook: nothing
    output.set_accumulate_object_callback(
        [](const GeometrySourceHierarchy& h, const unsigned int& group, const RUzuzVec3<float>& weight, void* user) {
            Seen& s = *static_cast<Seen*>(user);
            s.hierarchy = &h;
            s.group = group;
            s.weight = weight;
            ++s.calls;
        },
        &seen);
    EXPECT_EQ(output.get_accumulate_object_user_data(), &seen);
    // The values are picked to show up conversions on the way: 4000000000 doesn't fit a signed
    // 32-bit integer, and the weight has a negative part and a tiny one that must be neither
    // clamped nor rounded to zero.
    output.accumulate_object(hierarchy, 4000000000u, RUzuzVec3<float>(0.25f, -1.0f, 3e-38f));
    EXPECT_EQ(seen.calls, 1);
    // Compares addresses: the callback must get the caller's own hierarchy and not a copy.
    EXPECT_EQ(seen.hierarchy, &hierarchy);
    EXPECT_EQ(seen.group, 4000000000u);
    EXPECT_EQ(seen.weight, RUzuzVec3<float>(0.25f, -1.0f, 3e-38f));
    // Taking the hook away brings back the state before it was set: the next accumulation goes
    // nowhere and the counter stays at 1.
    output.set_accumulate_object_callback(nullptr, nullptr);
    output.accumulate_object(hierarchy, 2, RUzuzVec3<float>(1.0f));
    EXPECT_EQ(seen.calls, 1);
}

TEST(ModuleDoubles, DynamicEvaluatorCallsItsCallbackWithItsUserData)
{
    // Starts away from zero, so the zeros checked next must have been written by the evaluator
    // that has no callback.
    float out[3] = {9.0f, 9.0f, 9.0f};
    OfAttrDynEvaluator none;
    none.evaluate(CtxEval(), unused_shader(), out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0f);
    int user = 3;
    // The three outputs show three routes: the first comes from the user data (3), the second from
    // the context, whose thread count is 0 when made by default, and the third is a constant of
    // the callback.
    OfAttrDynEvaluator evaluator(
        [](void* data, const CtxEval& ctx, CtxShader&, float values[3]) {
            values[0] = float(*static_cast<int*>(data));
            values[1] = float(ctx.get_thread_count());
            values[2] = 0.5f;
        },
        &user);
    EXPECT_EQ(evaluator.get_user_data(), &user);
    evaluator.evaluate(CtxEval(), unused_shader(), out);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.5f);
}

// Switches resolve through a chain to the first material that is no
// switch; a switch without a choice resolves to none; a loop stops.
TEST(ModuleDoubles, SwitchChainsResolveOnAFixture)
{
    // The materials need no scene objects here, as resolving follows the scripted pointers alone.
    // The chain is outer to inner to skin, and the two loop materials point at each other.
    TestMaterial skin, inner, outer, empty, loop_a, loop_b;
    skin.set_physical_material(true);
    skin.set_subsurface_group_id(4);
    inner.script_switch(&skin);
    outer.script_switch(&inner);
    // The cast picks the form that takes a material, since script_switch also accepts a callback.
    empty.script_switch(static_cast<ModuleMaterial*>(nullptr));
    loop_a.script_switch(&loop_b);
    loop_b.script_switch(&loop_a);
    GeometryIntersection hit;
    EXPECT_EQ(resolve_test_switch(&outer, hit), &skin);
    // A material that is no switch resolves to itself, while a switch with no choice and a null
    // start both resolve to null.
    EXPECT_EQ(resolve_test_switch(&skin, hit), &skin);
    EXPECT_EQ(resolve_test_switch(&empty, hit), nullptr);
    EXPECT_EQ(resolve_test_switch(nullptr, hit), nullptr);
    ModuleMaterial* stopped = resolve_test_switch(&loop_a, hit);
    // What counts is that the walk ends. Which of the two materials it ends on depends on how many
    // steps it takes, so either is accepted.
    EXPECT_TRUE(stopped == &loop_a || stopped == &loop_b);
    // Outer has been through one resolve, so it was asked whether it is a switch and then for its
    // choice. Skin was met twice, at the end of outer's chain and as a start of its own, and is
    // never asked for a choice. Resolving more materials above this point would change both logs.
    EXPECT_EQ(outer.get_calls(), (Calls{"is_switch", "get_switch_choice"}));
    EXPECT_EQ(skin.get_calls(), (Calls{"is_switch", "is_switch"}));
    EXPECT_TRUE(skin.is_physical_material());
    EXPECT_EQ(skin.get_subsurface_group_id(), 4);
    // Without a script the group id is -1, which keeps it apart from any id counted from 0.
    EXPECT_EQ(ModuleMaterial().get_subsurface_group_id(), -1);
    EXPECT_FALSE(ModuleMaterial().is_physical_material());
    EXPECT_FALSE(ModuleMaterial().is_switch());
    EXPECT_EQ(ModuleMaterial().get_switch_choice(hit), nullptr);

    // A choice made from the intersection.
    TestMaterial by_distance;
    // The callback gets the second argument back as its data and returns it as the choice, without
    // reading the intersection.
    by_distance.script_switch([](const GeometryIntersection&, void* data) { return static_cast<ModuleMaterial*>(data); },
                              &skin);
    EXPECT_EQ(resolve_test_switch(&by_distance, hit), &skin);

    // Shading groups name their material.
    ModuleSceneObject object;
    // Setting group 1 first leaves group 0 as a gap. The gap and an index past the end, such as 7,
    // answer alike: no material and an empty name.
    object.set_shading_group(1, "body", &outer);
    EXPECT_EQ(object.get_material(1), &outer);
    EXPECT_EQ(object.get_shading_group(1), "body");
    EXPECT_EQ(object.get_material(0), nullptr);
    EXPECT_EQ(object.get_shading_group(0), "");
    EXPECT_EQ(object.get_material(7), nullptr);
    EXPECT_EQ(object.get_shading_group(7), "");
    // The two enums give smooth simple shading different numbers, 3 and 5, so a display mode can't
    // stand in for a shading mode.
    EXPECT_EQ(int(ModuleSceneObject::DISPLAY_MODE_SIMPLE_SHADING_SMOOTH), 3);
    EXPECT_EQ(int(ModuleSceneObject::SHADING_MODE_SIMPLE_SHADING_SMOOTH), 5);
}

TEST(ModuleDoubles, LayersGiveTheirCanvasPerQualityTheirImageChannelsAndFilters)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    TestLayer3d* layer = module_of<TestLayer3d>(app, "layer", "Layer3d");
    ModuleImage* image = module_of<ModuleImage>(app, "image", "Image");
    OfObject* filter = app.get_factory().add_object("filter", "SubsampleFilterCryptomatte");
    ASSERT_TRUE(layer && image && filter);
    // Only the address matters: the layer stores and returns the pointer, and nothing here reads a
    // canvas from it.
    alignas(64) static unsigned char canvas_storage[8];
    ImageCanvas* canvas = reinterpret_cast<ImageCanvas*>(canvas_storage);
    // Files the canvas under quality 4 alone, so a peek at quality 2 must find nothing and not
    // fall back to another level.
    layer->set_source_image(4, canvas);
    layer->set_parent_image(image);
    CoreVector<OfChannelManager::Channel> channels;
    // The indices go in out of order, 12 before 3, so the first one read back shows that the list
    // is kept as given.
    channels.add(OfChannelManager::Channel{12});
    channels.add(OfChannelManager::Channel{3});
    layer->set_selected_aovs_channels(channels);
    CoreVector<OfObject*> filters;
    filters.add(filter);
    layer->set_subpixel_filters(filters);

    const ModuleLayer& as_layer = *layer;
    EXPECT_EQ(as_layer.peek_source_image(4), canvas);
    EXPECT_EQ(as_layer.peek_source_image(2), nullptr);
    EXPECT_EQ(as_layer.get_parent_image(), image);
    ASSERT_EQ(layer->get_selected_aovs_channels().get_count(), 2u);
    EXPECT_EQ(layer->get_selected_aovs_channels()[0].index, 12);
    // A channel made without an index is marked invalid, so it can't be taken for channel 0.
    EXPECT_EQ(OfChannelManager::Channel().index, OfChannelManager::INVALID_INDEX);
    ASSERT_EQ(layer->get_subpixel_filters().get_count(), 1u);
    EXPECT_EQ(layer->get_subpixel_filters()[0], filter);
    // Setting null takes the canvas away again; the peek after it gets null and is logged like the
    // others.
    layer->set_source_image(4, nullptr);
    EXPECT_EQ(as_layer.peek_source_image(4), nullptr);
    // Canvas peeks carry their quality in the log. The two reads of the filters give an entry
    // each, while the parent image and the selected channels are read without one.
    EXPECT_EQ(layer->get_calls(), (Calls{"peek_source_image 4", "peek_source_image 2", "get_subpixel_filters",
                                         "get_subpixel_filters", "peek_source_image 4"}));
    app.get_factory().remove_all_objects();
}

// A filter object removed from the scene leaves the layer's list at once,
// whichever way it goes: no pointer to a deleted object stays behind.
TEST(ModuleDoubles, ALayersSubpixelFiltersFollowTheirObjectsRemoval)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    TestLayer3d* layer = module_of<TestLayer3d>(app, "layer", "Layer3d");
    OfObjectFactory& factory = app.get_factory();
    OfObject* a = factory.add_object("a", "SubsampleFilterCryptomatte");
    OfObject* b = factory.add_object("b", "SubsampleFilterCryptomatte");
    OfObject* c = factory.add_object("c", "SubsampleFilterCryptomatte");
    ASSERT_TRUE(layer && a && b && c);
    // The qualified call reads the list that ModuleLayer3d itself keeps and goes past any override
    // in the double. Names are copied out as strings, so a result stays valid after its filters
    // are removed.
    auto names = [&] {
        std::vector<std::string> out;
        for (OfObject* filter : layer->ModuleLayer3d::get_subpixel_filters())
            out.push_back(filter->get_name().get_data());
        return out;
    };
    CoreVector<OfObject*> filters;
    // The filter a is listed twice so that its removal must take out both entries: a, b, a, c
    // becomes b, c, with the order of the rest kept.
    for (OfObject* f : {a, b, a, c}) filters.add(f);
    layer->set_subpixel_filters(filters);
    factory.remove_object(*a);
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c"}));
    // A list set again follows its own objects only: one left out may go.
    filters.remove_all();
    filters.add(c);
    layer->set_subpixel_filters(filters);
    // The list now holds c alone, so removing b must leave it unchanged.
    factory.remove_object(*b);
    EXPECT_EQ(names(), std::vector<std::string>{"c"});
    // The layer goes first: its filter's removal calls nothing of it.
    factory.remove_object(*layer->get_object());
    // The layer pointer is dead from here on, so names() must not be called again. This removal
    // would reach into the deleted layer if the layer had not stopped following its filters when
    // it went.
    factory.remove_object(*c);
    EXPECT_EQ(factory.object_exists("c"), nullptr);
    factory.remove_all_objects();
}

// Every context of an evaluation sees the motion blur set for it.
TEST(ModuleDoubles, EvaluationMotionBlurOfTheCurrentSlot)
{
    // A context made without an evaluation still has a motion blur to return, a disabled one, so
    // callers need no null check.
    EXPECT_FALSE(CtxEval().get_motion_blur().is_enabled());
    OfTestApp app;
    CtxEval root(app.get_factory(), 2);
    EXPECT_FALSE(root.get_motion_blur().is_enabled());
    // The key is made from the same count, direction and length that init gets below, so the two
    // must be changed together.
    const unsigned int key = CtxMotionBlur::make_key(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5);
    CtxMotionBlur::insert_key(app, key);
    CtxMotionBlur blur;
    blur.init(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5, 0.0, 24.0);
    ASSERT_TRUE(blur.is_enabled());
    root.set_motion_blur(&blur);
    // The evaluation keeps the pointer and makes no copy, as the equal addresses show. The blur
    // must therefore outlive its use by these contexts.
    EXPECT_EQ(&root.get_motion_blur(), &blur);
    const CtxEval* thread = root.create_thread_ctx(1);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(&thread->get_motion_blur(), &blur);
    EXPECT_EQ(&CtxEval(root).get_motion_blur(), &blur);
    // Clearing it through the thread's context clears it for root as well, so the setting belongs
    // to the evaluation that the contexts share and not to one context.
    thread->set_motion_blur(nullptr);
    EXPECT_FALSE(root.get_motion_blur().is_enabled());
    CtxEval().set_motion_blur(&blur);  // no evaluation: nothing
    EXPECT_FALSE(CtxEval().get_motion_blur().is_enabled());
    // Undoes the insert_key above, so the key does not outlast this test.
    CtxMotionBlur::remove_key(key);
}

TEST(ModuleDoubles, ToolCallsAreRecordedAndInstancesGetTheirOwnTool)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    OfObject* object = app.get_factory().add_object("move_tool", "Tool");
    ASSERT_NE(object, nullptr);
    TestTool* tool = dynamic_cast<TestTool*>(object->get_module());
    ASSERT_NE(tool, nullptr);
    // An instance must get a module of its own. If it shared the source's, the calls made on the
    // tool below would show up in the instance's log.
    OfObject* instance = app.get_factory().add_instance(*object, "move_tool_instance", 0);
    ASSERT_NE(instance, nullptr);
    TestTool* private_tool = dynamic_cast<TestTool*>(instance->get_module());
    ASSERT_NE(private_tool, nullptr);
    EXPECT_NE(private_tool, tool);

    CtxTool ctx(app);
    int actions = 0;
    // The action runs on every call logged below, eight in all, and checks that the tool was
    // handed this very context.
    tool->script_action([&](CtxTool& given) {
        EXPECT_EQ(&given, &ctx);
        ++actions;
    });
    // A result other than 0 is needed here, since the base tool answers an event with 0.
    tool->script_event_result(1);
    CtxToolEvent event;
    event.name = "EVT_ID_MOUSE_DOWN";
    event.x = 3;
    event.y = 4;
    event.button = 1;
    event.buttons = 1;
    event.pressure = 0.5f;
    CtxDraw draw;
    tool->enter(ctx);
    EXPECT_EQ(tool->process_event(ctx, event), 1);
    tool->draw(ctx, draw);
    tool->draw_2d(ctx);
    tool->draw_3d(ctx);
    tool->update(ctx);
    tool->leave(ctx);
    tool->pre_destroy(ctx);
    // The event entry holds the name, x, y, button and buttons. Pressure is not part of it and is
    // checked through get_last_event.
    EXPECT_EQ(tool->get_calls(), (Calls{"enter", "process_event EVT_ID_MOUSE_DOWN 3 4 1 1", "draw", "draw_2d",
                                        "draw_3d", "update", "leave", "pre_destroy"}));
    EXPECT_EQ(actions, 8);
    EXPECT_EQ(tool->get_last_event().pressure, 0.5f);
    EXPECT_TRUE(private_tool->get_calls().empty());

    // The base kind takes no event and draws nothing.
    ModuleTool plain;
    EXPECT_EQ(plain.process_event(ctx, event), 0);
}

TEST(ModuleDoubles, AToolsBoxIsScriptedAndTheBaseToolHasNone)
{
    OfTestApp app;
    CtxTool ctx(app);
    RUzuzBbox3<double> box;
    // The box starts at values that are neither empty nor the scripted ones, so a write by a tool
    // that reports no box would be seen.
    box.min = RUzuzVec3<double>(7.0, 7.0, 7.0);
    box.max = RUzuzVec3<double>(8.0, 8.0, 8.0);
    const RUzuzBbox3<double> before = box;
    ModuleTool plain;
    EXPECT_FALSE(plain.get_bbox(ctx, box));
    EXPECT_EQ(box, before);  // untouched

    TestTool tool;
    // A double without a scripted box answers as the base tool does: false, with the caller's box
    // left alone.
    EXPECT_FALSE(tool.get_bbox(ctx, box));
    EXPECT_EQ(box, before);
    RUzuzBbox3<double> scripted;
    scripted.min = RUzuzVec3<double>(-1.0, -2.0, -3.0);
    scripted.max = RUzuzVec3<double>(1.0, 2.0, 3.0);
    tool.script_bbox(scripted);
    ASSERT_TRUE(tool.get_bbox(ctx, box));
    EXPECT_EQ(box, scripted);
    // The query that found no box is logged too, so the log counts questions and not answers.
    EXPECT_EQ(tool.get_calls(), (Calls{"get_bbox", "get_bbox"}));
}

TEST(ModuleDoubles, GlDataDropsAreRecorded)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    TestSceneItem* item = module_of<TestSceneItem>(app, "item", "SceneItem");
    ASSERT_NE(item, nullptr);
    // Dropping the data through the base type shows that the call reaches the scene item's double
    // virtually.
    ModuleGlObject& gl_object = *item;
    alignas(64) unsigned char storage[64];  // the context is never read
    gl_object.destroy_gl_data(*reinterpret_cast<GlUtilsGlCtx*>(storage));
    EXPECT_EQ(item->get_calls(), (Calls{"destroy_gl_data"}));
}
