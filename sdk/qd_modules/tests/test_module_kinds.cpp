// The module kinds and their callbacks tables: descriptors and the is_kindof
// chain, table defaults and what init_callbacks copies, the default
// sub-boxes of a scene object, world matrices over time, lights following
// "enable", materials' flags and AOV lists, id managers and the AOV change
// record.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_modules/aov_dirtiness_event_info.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_modules/module_group.h"
#include "qd_modules/module_id_manager.h"
#include "qd_modules/module_light.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_integrator.h"
#include "qd_modules/module_renderer.h"
#include "qd_modules/module_scene_object_tree.h"
#include "qd_modules/module_texture.h"
#include "qd_modules/volume_properties.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

typedef RUzuzMatrix4x4<double> Matrix;

// The stand-in's defaults never touch the shading context.
CtxShader& unused_shader()
{
    // These raw bytes are never constructed as a CtxShader, so the reference may only be passed
    // along. A slot that read a member through it would find no object there. The storage is
    // static so that the reference stays valid after the return.
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<CtxShader*>(storage);
}

TEST(ModuleKinds, DescriptorsChainUpToTheObjectModule)
{
    // Both descriptors are held by reference because a class is recognised by the address of its
    // descriptor. A copy in the row would make the address checks below fail.
    struct Row {
        const CoreClassInfo& info;
        const char* name;
        const CoreClassInfo& base;
    } rows[] = {
        {ModuleObject::class_info(), "ModuleObject", OfModule::class_info()},
        {ModuleProjectItem::class_info(), "ModuleProjectItem", ModuleObject::class_info()},
        {ModuleGlObject::class_info(), "ModuleGlObject", ModuleProjectItem::class_info()},
        {ModuleSceneItem::class_info(), "ModuleSceneItem", ModuleGlObject::class_info()},
        {ModuleSceneObject::class_info(), "ModuleSceneObject", ModuleSceneItem::class_info()},
        {ModuleGeometry::class_info(), "ModuleGeometry", ModuleSceneObject::class_info()},
        {ModuleParticle::class_info(), "ModuleParticle", ModuleGeometry::class_info()},
        {ModuleLight::class_info(), "ModuleLight", ModuleSceneItem::class_info()},
        {ModuleMaterial::class_info(), "ModuleMaterial", ModuleProjectItem::class_info()},
        {ModuleTexture::class_info(), "ModuleTexture", ModuleProjectItem::class_info()},
        {ModuleGroup::class_info(), "ModuleGroup", ModuleProjectItem::class_info()},
        {ModuleDisplacement::class_info(), "ModuleDisplacement", ModuleProjectItem::class_info()},
        {AovDirtinessEventInfo::class_info(), "AovDirtinessEventInfo", OfDirtinessEventInfo::class_info()},
    };
    // Each row checks three links: the descriptor's own name, the address of its direct base, and
    // the lookup by name, which must lead back to the same descriptor object.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.info.get_name(), row.name);
        EXPECT_EQ(row.info.get_base(), &row.base);
        EXPECT_EQ(CoreClassInfo::get_class(row.name), &row.info);
    }
    const ModuleParticle particle;
    // The virtual query must give the descriptor of the most derived class. is_kindof then has to
    // accept it and the whole chain up to OfModule.
    EXPECT_EQ(&particle.get_class_info(), &ModuleParticle::class_info());
    for (const CoreClassInfo* info : {&ModuleParticle::class_info(), &ModuleGeometry::class_info(), &ModuleSceneObject::class_info(),
                                      &ModuleSceneItem::class_info(), &ModuleGlObject::class_info(),
                                      &ModuleProjectItem::class_info(), &ModuleObject::class_info(), &OfModule::class_info()})
        EXPECT_TRUE(particle.is_kindof(*info)) << info->get_name().get_data();
    // Lights branch off at ModuleSceneItem, beside ModuleSceneObject, and materials branch off at
    // ModuleProjectItem, beside ModuleGlObject. Sharing an ancestor must not make one kind pass
    // for the other.
    EXPECT_FALSE(particle.is_kindof(ModuleLight::class_info()));
    EXPECT_FALSE(ModuleLight().is_kindof(ModuleSceneObject::class_info()));
    EXPECT_TRUE(ModuleLight().is_kindof(ModuleSceneItem::class_info()));
    EXPECT_FALSE(ModuleMaterial().is_kindof(ModuleGlObject::class_info()));
}

// Slot functions that tell themselves apart.
void indices_a(const ModuleSceneObject&, GeometryOverride*, CoreVector<unsigned int>& nodes, const float&) { nodes.add(7u); }
// Writes one box per node, with the node index as its minimum, so a test can tell which index
// arrived: node 7 gives a box from 7 to 9. The caller must provide room for nodes.get_count()
// boxes.
void boxes_a(const ModuleSceneObject&, GeometryOverride*, const CoreBasicArray<unsigned int>& nodes, RUzuzBbox3<float>* out)
{
    for (unsigned int i = 0; i < nodes.get_count(); ++i) out[i] = RUzuzBbox3<float>(RUzuzVec3<float>(float(nodes[i])), RUzuzVec3<float>(9.0f));
}
// Only the address of this function matters; the tests compare it and do not call it.
void boxes_at_a(const ModuleSceneObject&, GeometryOverride*, const CtxEval&, const double&, const CoreBasicArray<unsigned int>&,
                RUzuzBbox3<float>*)
{
}
void shade_basic_a(OfObject&, const CtxEval&, CtxShader&, RUzuzVec3<float>*, RUzuzVec3<float>*, CoreBasicArray<float>) {}
// Layer 3 is added twice on purpose: a list built from this slot must hold 3 and 5 once each.
void get_aovs_a(OfObject&, CoreVector<short>& layers)
{
    layers.add(3);
    layers.add(5);
    layers.add(3);
}
// This function and the four after it serve as recognisable addresses for the slots of the table
// test. Their null results are not used there.
void* thread_data_a(const OfObject&, const CtxEval&) { return nullptr; }
void destroy_thread_data_a(const OfObject&, const CtxEval&, void*) {}
void* class_data_a(const OfClass&, const CtxEval&) { return nullptr; }
void destroy_class_data_a(const OfClass&, const CtxEval&, void*) {}
ModuleObject* create_a(OfObject&, OfObjectFactory&) { return nullptr; }

// init_callbacks copies from the table it is called on into its argument, so the source is filled
// with functions that differ from the defaults, and the targets start fresh. A slot that was
// skipped would still show its initial value.
TEST(ModuleKinds, TablesStartWithTheirDefaultsAndInitCallbacksCopiesThemAfterTheBase)
{
    // The slots a kind adds start with that kind's static default functions, while the thread data
    // slot checked here starts as null.
    const ModuleSceneObjectCallbacks fresh_scene;
    EXPECT_EQ(fresh_scene.get_sub_bbox_indices, &ModuleSceneObjectCallbacks::default_sub_bbox_indices);
    EXPECT_EQ(fresh_scene.get_sub_bboxes, &ModuleSceneObjectCallbacks::default_sub_bboxes);
    EXPECT_EQ(fresh_scene.get_sub_bboxes_at, &ModuleSceneObjectCallbacks::default_sub_bboxes_at);
    EXPECT_EQ(fresh_scene.create_thread_data, nullptr);
    const ModuleMaterialCallbacks fresh_material;
    EXPECT_EQ(fresh_material.shade_basic, &ModuleMaterialCallbacks::default_shade_basic);
    EXPECT_EQ(fresh_material.get_aovs, &ModuleMaterialCallbacks::default_get_aovs);

    ModuleSceneObjectCallbacks scene;
    scene.create_module = &create_a;
    scene.create_thread_data = &thread_data_a;
    scene.destroy_thread_data = &destroy_thread_data_a;
    scene.create_class_eval_data = &class_data_a;
    scene.destroy_class_eval_data = &destroy_class_data_a;
    scene.get_sub_bbox_indices = &indices_a;
    scene.get_sub_bboxes = &boxes_a;
    scene.get_sub_bboxes_at = &boxes_at_a;

    ModuleSceneObjectCallbacks scene_target;
    scene.init_callbacks(scene_target);
    EXPECT_EQ(scene_target.create_module, &create_a);  // the object model's part
    EXPECT_EQ(scene_target.create_thread_data, &thread_data_a);
    EXPECT_EQ(scene_target.destroy_thread_data, &destroy_thread_data_a);
    EXPECT_EQ(scene_target.create_class_eval_data, &class_data_a);
    EXPECT_EQ(scene_target.destroy_class_eval_data, &destroy_class_data_a);
    EXPECT_EQ(scene_target.get_sub_bbox_indices, &indices_a);
    EXPECT_EQ(scene_target.get_sub_bboxes, &boxes_a);
    EXPECT_EQ(scene_target.get_sub_bboxes_at, &boxes_at_a);

    // A target of a base layout takes the part it has.
    ModuleSceneItemCallbacks item_target;
    // The target is a smaller table without the sub-box slots. The copy has to go by the target's
    // type, since writing all slots of the source would run past the end of this object.
    scene.init_callbacks(item_target);
    EXPECT_EQ(item_target.create_module, &create_a);
    EXPECT_EQ(item_target.create_thread_data, &thread_data_a);
    OfClassCallbacks plain_target;
    scene.init_callbacks(plain_target);
    EXPECT_EQ(plain_target.create_module, &create_a);

    ModuleMaterialCallbacks material;
    material.shade_basic = &shade_basic_a;
    material.get_aovs = &get_aovs_a;
    material.create_class_eval_data = &class_data_a;
    ModuleMaterialCallbacks material_target;
    material.init_callbacks(material_target);
    EXPECT_EQ(material_target.shade_basic, &shade_basic_a);
    EXPECT_EQ(material_target.get_aovs, &get_aovs_a);
    EXPECT_EQ(material_target.create_class_eval_data, &class_data_a);
    // ModuleGlObject is not a base of ModuleMaterial, so this target lies on a side branch. The
    // class data slot, which both tables have, must still be carried over.
    ModuleGlObjectCallbacks gl_target;
    material.init_callbacks(gl_target);
    EXPECT_EQ(gl_target.create_class_eval_data, &class_data_a);

    // Copies of a table copy its slots.
    const ModuleSceneObjectCallbacks copy(scene);
    EXPECT_EQ(copy.get_sub_bboxes, &boxes_a);
}

// A scene object whose box lies between floats.
class BoxedObject : public ModuleSceneObject {
public:
    // The bounds are chosen to be awkward for float: 0.1 and 1/3 fall between two floats, -1e-40
    // is smaller in size than the smallest normal float (about 1.2e-38), and 1e300 is far beyond
    // the largest (about 3.4e38). Without evaluate the box is empty, so a default that forgot to
    // ask for evaluation would fail the checks.
    RUzuzBbox3<double> get_bbox(const bool& evaluate, GeometryOverride*) const override
    {
        if (!evaluate) return RUzuzBbox3<double>();
        return RUzuzBbox3<double>(RUzuzVec3<double>(0.1, -1e-40, -1e300), RUzuzVec3<double>(1.0 / 3.0, 2.0, 1e300));
    }
    // The box moves with time, so the result shows that the time was passed on: time 2.0 gives 2.0
    // to 2.1 on every axis.
    RUzuzBbox3<double> get_bbox_at(const CtxEval&, const double& time, const bool&, GeometryOverride*) const override
    {
        return RUzuzBbox3<double>(RUzuzVec3<double>(time), RUzuzVec3<double>(time + 0.1));
    }
};

TEST(ModuleKinds, AScenObjectShowsNodeZeroWithItsBoxRoundedOutward)
{
    const BoxedObject object;
    CoreVector<unsigned int> nodes;
    // The default takes the object as a single node, so the list is just index 0, and the value
    // 0.3 has no effect on it.
    object.get_sub_bbox_indices(nullptr, nodes, 0.3f);
    ASSERT_EQ(nodes.get_count(), 1u);
    EXPECT_EQ(nodes[0], 0u);

    // Both entries name node 0. Two boxes must still be written, because the number of entries
    // decides how many are filled, not the number of distinct nodes.
    unsigned int two[2] = {0, 0};
    RUzuzBbox3<float> boxes[2];
    object.get_sub_bboxes(nullptr, CoreBasicArray<unsigned int>(two, 2), boxes);
    const RUzuzBbox3<double> exact = object.get_bbox(true, nullptr);
    for (const RUzuzBbox3<float>& box : boxes) {
        for (unsigned int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // The float box must enclose the double box, so the minimum may only move down and the
            // maximum only up. Rounding to the nearest float could cut off a sliver of the object.
            EXPECT_LE(double(box.min[i]), exact.min[i]);
            EXPECT_GE(double(box.max[i]), exact.max[i]);
            // The nearest floats on the outer side.
            if (std::isfinite(box.min[i]) && box.min[i] != -FLT_MAX) {
                // One float step back inwards must already cross the exact bound, so rounding
                // moved it no further than needed.
                EXPECT_GT(double(std::nextafter(box.min[i], INFINITY)), exact.min[i]);
            }
            if (std::isfinite(box.max[i]) && box.max[i] != FLT_MAX) {
                // The strict comparison also covers bounds that a float can hold. For the maximum
                // 2.0 on y, a result of 2.0 steps down to just under 2.0 and passes; a result one
                // float too high would step back to 2.0 and fail.
                EXPECT_LT(double(std::nextafter(box.max[i], -INFINITY)), exact.max[i]);
            }
        }
    }
    // The z axis is checked on its own because the guards in the loop skip infinite bounds.
    // Stopping at the largest float would leave part of the range up to 1e300 outside the box.
    EXPECT_EQ(boxes[0].min.z, -INFINITY);  // beyond the float range
    EXPECT_EQ(boxes[0].max.z, INFINITY);
    EXPECT_LT(boxes[0].min.y, 0.0f);       // below a subnormal double: the next float down

    const CtxEval none;
    // Only one node is asked for here, so only boxes[0] is expected to be written.
    object.get_sub_bboxes_at(nullptr, none, 2.0, CoreBasicArray<unsigned int>(two, 1), boxes);
    EXPECT_LE(double(boxes[0].min.x), 2.0);
    EXPECT_GE(double(boxes[0].max.x), 2.1);
    // The margin of 1e-5 leaves room for outward rounding, as neighbouring floats near 2 are about
    // 2.4e-7 apart, yet it still rejects a box that is clearly too large.
    EXPECT_LT(boxes[0].max.x, 2.1f + 1e-5f);

    // An object without a box keeps an empty float box.
    const ModuleSceneObject empty;
    // boxes[0] still holds the box from 2.0 to 2.1, so finding it empty proves that the call wrote
    // an empty box and did not merely leave the output alone.
    empty.get_sub_bboxes(nullptr, CoreBasicArray<unsigned int>(two, 1), boxes);
    EXPECT_TRUE(boxes[0].is_empty());
    EXPECT_EQ(empty.get_primitive_count(), 0.0);
    EXPECT_EQ(empty.get_wireframe_flag(), 1);
    EXPECT_FALSE(empty.is_matte());
}

TEST(ModuleKinds, AClassTableGivesTheSceneObjectItsSubBoxes)
{
    OfTestApp app;
    ModuleSceneObjectCallbacks table;
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleGeometry>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    table.get_sub_bbox_indices = &indices_a;
    table.get_sub_bboxes = &boxes_a;
    table.get_sub_bboxes_at = nullptr;  // an emptied slot falls back on the default
    OfClass* cls = app.get_factory().get_classes().add("Geo", "", 0);
    cls->set_callbacks(table);
    // The factory builds the module through the create_module slot of the class. That is why the
    // callbacks are set before the object is added.
    const ModuleGeometry& module = *dynamic_cast<ModuleGeometry*>(app.get_factory().add_object("geo", "Geo")->get_module());
    CoreVector<unsigned int> nodes;
    module.get_sub_bbox_indices(nullptr, nodes, 0.0f);
    ASSERT_EQ(nodes.get_count(), 1u);
    EXPECT_EQ(nodes[0], 7u);
    RUzuzBbox3<float> box;
    // The index 7 that indices_a supplied goes back in as the node, and boxes_a turns it into the
    // minimum 7.0. Both slots are thus shown to run in place of the defaults.
    module.get_sub_bboxes(nullptr, CoreBasicArray<unsigned int>(&nodes[0], 1), &box);
    EXPECT_EQ(box.min.x, 7.0f);
    // With the slot null, the default asks the geometry for its own box. A bare ModuleGeometry has
    // none, so the box holding 7 to 9 is replaced by an empty one.
    module.get_sub_bboxes_at(nullptr, CtxEval(), 0.0, CoreBasicArray<unsigned int>(&nodes[0], 1), &box);
    EXPECT_TRUE(box.is_empty());
    EXPECT_EQ(module.get_geometry(true), nullptr);
    // The table is declared after app and so is destroyed before it. The objects are removed here,
    // while the table with their destroy_module slot still exists.
    app.get_factory().remove_all_objects();
}

TEST(ModuleKinds, WorldMatricesBetweenAndOutsideTheirKeysAndSingularInverses)
{
    ModuleSceneItem item;
    EXPECT_EQ(item.get_global_matrix(), Matrix());
    EXPECT_EQ(item.get_inv_global_matrix(OfAttr::VALUE_PAGE_COMMITTED), Matrix());
    const Matrix scale = Matrix::scaling(RUzuzVec3<double>(2.0, 4.0, 0.5));
    item.set_global_matrix(scale);
    EXPECT_EQ(item.get_global_matrix(), scale);
    // The inverse of a scaling is the reciprocal of each factor: 2, 4 and 0.5 become 0.5, 0.25 and
    // 2. All are powers of two, so exact equality is a fair check.
    EXPECT_EQ(item.get_inv_global_matrix(), Matrix::scaling(RUzuzVec3<double>(0.5, 0.25, 2.0)));
    EXPECT_EQ(item.get_global_matrix(OfAttr::VALUE_PAGE_COMMITTED), Matrix());  // pages are apart
    // A zero scale on y makes the determinant zero, so there is no inverse to compute.
    item.set_global_matrix(Matrix::scaling(RUzuzVec3<double>(1.0, 0.0, 1.0)), OfAttr::VALUE_PAGE_COMMITTED);
    EXPECT_EQ(item.get_inv_global_matrix(OfAttr::VALUE_PAGE_COMMITTED), Matrix());  // singular: the identity
    Matrix nan;
    // NaN needs its own check, since comparing a NaN determinant with zero by "==" is false and
    // would let the matrix through as if it could be inverted.
    nan.m[0][0] = NAN;
    item.set_global_matrix(nan, OfAttr::VALUE_PAGE_COMMITTED);
    EXPECT_EQ(item.get_inv_global_matrix(OfAttr::VALUE_PAGE_COMMITTED), Matrix());

    EXPECT_EQ(item.get_global_matrix_at(5.0), scale);  // no keys: the live matrix
    const Matrix a = Matrix::translation(RUzuzVec3<double>(0.0, 0.0, 0.0));
    const Matrix b = Matrix::translation(RUzuzVec3<double>(4.0, 8.0, -2.0));
    const Matrix c = Matrix::scaling(RUzuzVec3<double>(3.0, 3.0, 3.0));
    // The keys are set out of order, 1 before 0, yet the lookups below need them ordered by time.
    // The second key at 2.0 takes the place of the first, so the count is 3 and not 4.
    item.set_global_matrix_key(1.0, b);
    item.set_global_matrix_key(0.0, a);
    item.set_global_matrix_key(2.0, scale);
    item.set_global_matrix_key(2.0, c);  // replaces
    EXPECT_EQ(item.get_global_matrix_key_count(), 3u);
    // Between two keys the matrices are blended element by element. At 0.25 the translation is a
    // quarter of (4, 8, -2), that is (1, 2, -0.5). At 1.5, halfway from b to c, the diagonal is (1
    // + 3) / 2 = 2 and the translation (2, 4, -1). These weights are exact in binary, so the
    // results can be compared with "==".
    struct Case {
        double time;
        Matrix expected;
    } cases[] = {
        {-1.0, a},
        {0.0, a},
        {0.25, Matrix::translation(RUzuzVec3<double>(1.0, 2.0, -0.5))},
        {1.0, b},
        {1.5, Matrix(2.0, 0, 0, 2.0, 0, 2.0, 0, 4.0, 0, 0, 2.0, -1.0, 0, 0, 0, 1)},
        {2.0, c},
        {9.0, c},
        {NAN, a},
    };
    // Times outside the keys take the nearest end key without extrapolating: -1 gives a and 9
    // gives c. NaN is neither before nor after a key, so it needs a fixed answer, which is the
    // first key.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.time);
        EXPECT_EQ(item.get_global_matrix_at(row.time), row.expected);
    }
    item.clear_global_matrix_keys();
    // The keys were kept apart from the live matrix, so the scale set at the start is back once
    // they are gone.
    EXPECT_EQ(item.get_global_matrix_at(1.0), scale);
    EXPECT_EQ(item.get_ray_visibility_mask(), 0xFFFFFFFFu);
    EXPECT_EQ(item.get_item_flags(), 0u);
    EXPECT_EQ(item.get_ray_offset(), 0.0);
}

// Gives each test a table that builds ModuleLight modules and an application to hold one light
// object, whose attributes the test then changes.
class LightTest : public ::testing::Test {
protected:
    LightTest()
    {
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleLight>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    }
    // This body runs before the members are destroyed, so the objects go while both the
    // application and the table are still there.
    ~LightTest() override { app.get_factory().remove_all_objects(); }
    // Adds a class from its text description, then one object of it, and returns that object's
    // light module. The name in cls must match the name inside cid. The returned reference is good
    // only as long as the object exists.
    ModuleLight& make(const char* cid, const char* cls)
    {
        OfClass* made = app.get_factory().get_classes().add_from_cid(cid);
        EXPECT_TRUE(made);
        made->set_callbacks(table);
        object = app.get_factory().add_object("light", cls);
        return *dynamic_cast<ModuleLight*>(object->get_module());
    }
    // Declared before app and therefore destroyed after it, so the table is there for as long as
    // the classes that were given it.
    ModuleObjectCallbacks table;
    OfTestApp app;
    OfObject* object = nullptr;
};

TEST_F(LightTest, ALightFollowsItsEnableAttribute)
{
    ModuleLight& light = make("class \"Lamp\" { bool \"enable\" { value 0 } double \"power\" }", "Lamp");
    // The value 0 in the class description must count from the start, before the attribute has
    // been changed once.
    EXPECT_FALSE(light.is_enabled());
    object->get_attribute("enable")->set_bool(true);
    EXPECT_TRUE(light.is_enabled());
    // A change to an unrelated attribute must leave the state as it was.
    object->get_attribute("power")->set_double(2.0);
    EXPECT_TRUE(light.is_enabled());
    object->get_attribute("enable")->set_bool(false);
    EXPECT_FALSE(light.is_enabled());
}

TEST_F(LightTest, ALightWithoutEnableIsEnabled)
{
    CoreLogCapture log(2);
    ModuleLight& light = make("class \"Bulb\" { bool \"visible\" { value 0 } }", "Bulb");
    EXPECT_EQ(log.get_count(), 0u);  // asking whether there is one is no error
    EXPECT_TRUE(light.is_enabled());
    // Toggling another bool shows that the light reacts to the attribute's name and not to just
    // any switch. Ending on false would turn the light off if "visible" were mistaken for
    // "enable".
    object->get_attribute("visible")->set_bool(true);
    object->get_attribute("visible")->set_bool(false);
    EXPECT_TRUE(light.is_enabled());
    // A light with no object behind it has no attribute to ask, and counts as enabled too.
    EXPECT_TRUE(ModuleLight().is_enabled());
}

TEST(ModuleKinds, MaterialsReserveFlagBitsUntilTheWordIsFull)
{
    CoreLogCapture log(1);
    uint64_t seen = 0;
    // The reserved bits are shared by the whole process, so the test cannot count on getting all
    // 64. It takes bits until 0 comes back and checks that none is given twice.
    for (unsigned int i = 0; i < 64; ++i) {
        const uint64_t bit = ModuleMaterial::reserve_flag();
        // Clearing the lowest set bit leaves zero only for a single bit or for zero itself: 8 & 7
        // is 0, but 6 & 5 is 4. The end mark 0 thus passes here and is dealt with on the next
        // line.
        ASSERT_EQ(bit & (bit - 1), 0u) << i;  // one bit
        if (bit == 0) break;                  // another test of this process took some
        EXPECT_EQ(seen & bit, 0u);
        seen |= bit;
    }
    // Whichever way the loop ended, the word is now full. Asking twice shows that it stays full
    // and that the counter does not wrap round to bits already given out.
    EXPECT_EQ(ModuleMaterial::reserve_flag(), 0u);
    EXPECT_EQ(ModuleMaterial::reserve_flag(), 0u);
    EXPECT_EQ(log.get_texts().back(), "ModuleMaterial.reserve_flag: the 64 bits of the flag word are all reserved.\n");

    ModuleMaterial material;
    material.add_flags(4);
    // Adding must keep the bits already there: 4 | 1 is 5.
    material.add_flags(1);
    EXPECT_EQ(material.get_flags(), 5u);
    EXPECT_TRUE(material.is_aov_enabled());
    EXPECT_EQ(material.get_ray_type_mask(), 0u);
    EXPECT_EQ(material.get_opacity_reduction(), 0.0f);
}

TEST(ModuleKinds, AMaterialListsTheAovsOfItsClassAndClearsWhatItShades)
{
    OfTestApp app;
    ModuleMaterialCallbacks table;
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleMaterial>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    table.get_aovs = &get_aovs_a;
    app.get_factory().get_classes().add("Mat", "", 0)->set_callbacks(table);
    const ModuleMaterial& material = *dynamic_cast<ModuleMaterial*>(app.get_factory().add_object("m", "Mat")->get_module());
    CoreSet<short> layers;
    // The layer put in beforehand must survive. get_aovs_a adds 3, 5 and 3 again, so the set ends
    // up as 1, 3 and 5.
    layers.add(1);
    material.build_aov_list(layers);
    EXPECT_EQ(layers.get_count(), 3u);
    EXPECT_TRUE(layers.contains(5));
    // Without a set to add to, only the layers of the class remain, 3 and 5.
    EXPECT_EQ(material.build_aov_list().get_count(), 2u);
    EXPECT_EQ(ModuleMaterial().build_aov_list().get_count(), 0u);  // no object, no class

    MaterialOutput output;
    // The output is filled with values other than the defaults first, as otherwise the clearing
    // could not be seen. The table leaves shade_basic at its default, and it is the resulting
    // shade call that must reset the colour and the flag.
    output.get_color(3) = RUzuzVec3<float>(1.0f);
    output.set_flag(true);
    const CtxEval none;
    CtxShader& shader = unused_shader();
    material.shade(none, shader, output);
    EXPECT_EQ(output.get_color(3).x, 0.0f);
    EXPECT_FALSE(output.get_flag());
    VolumeProperties volume;
    // Nonzero values again, so that the zeros below can only come from the call.
    volume.m_anisotropy = 0.5f;
    volume.m_density = RUzuzVec3<float>(2.0f);
    material.evaluate_volume_properties(none, shader, volume);
    EXPECT_EQ(volume.m_anisotropy, 0.0f);
    EXPECT_EQ(volume.m_density.y, 0.0f);
    app.get_factory().remove_all_objects();
}

TEST(ModuleKinds, GeometryGroupsAreShownUnlessHiddenAndDisplacementsStartOn)
{
    ModuleGeometry geometry;
    EXPECT_TRUE(geometry.get_shading_group_visibility(0));
    geometry.set_shading_group_visibility(3, false);
    EXPECT_FALSE(geometry.get_shading_group_visibility(3));
    // Group 2 was never set, although a higher index was, and 400 lies far above any index used so
    // far. Both must read as visible, so hiding one group may not hide its neighbours.
    EXPECT_TRUE(geometry.get_shading_group_visibility(2));
    EXPECT_TRUE(geometry.get_shading_group_visibility(400));
    geometry.set_shading_group_visibility(3, true);
    geometry.set_shading_group_visibility(500, true);
    EXPECT_TRUE(geometry.get_shading_group_visibility(3));

    ModuleDisplacement displacement;
    EXPECT_FALSE(displacement.is_off());
    EXPECT_EQ(displacement.get_bound().x, 0.0);
    TextureOutput output;
    const CtxEval none;
    // A texture with no object has no class whose slot could run, so it reports that nothing was
    // evaluated.
    EXPECT_FALSE(ModuleTexture().evaluate(none, unused_shader(), output));
}

// What a texture's evaluate slot was handed.
struct SeenByTexture {
    const ModuleObject* module = nullptr;
    unsigned int thread = 0;
    void* thread_data = nullptr;
    int calls = 0;
};
// A slot is a plain function that gets no place to store results, so what it saw goes into this
// global. The test must reset it before each call.
SeenByTexture g_seen_by_texture;

bool record_texture_context(OfObject&, const CtxEval& ctx, CtxShader&, TextureOutput& output)
{
    g_seen_by_texture.module = ctx.get_module();
    g_seen_by_texture.thread = ctx.get_thread_index();
    g_seen_by_texture.thread_data = ctx.get_thread_data();
    ++g_seen_by_texture.calls;
    // These fractions are exact in binary, so the test can compare the colour with "==".
    output.m_color = RUzuzVec4<float>(0.5f, 0.25f, 0.125f, 1.0f);
    return true;
}
void* texture_thread_datum(const OfObject&, const CtxEval&)
{
    // The address of a static gives thread data that is not null and can be recognised, and there
    // is nothing to free afterwards.
    static int datum;
    return &datum;
}
void no_thread_datum(const OfObject&, const CtxEval&, void*) {}

// A material evaluates its texture with the context it was itself given:
// the texture reads its own module's evaluation and thread data from it.
TEST(ModuleKinds, ATextureIsEvaluatedInItsOwnContextWhateverItsCallerHolds)
{
    // The tables outlive the classes that hold them.
    ModuleTextureCallbacks texture_table;
    ModuleObjectCallbacks material_table;
    OfTestApp app;
    // This table is given no create_module, unlike the material's below. The cast to ModuleTexture
    // further down shows that its own default already builds a texture.
    texture_table.evaluate = &record_texture_context;
    texture_table.create_thread_data = &texture_thread_datum;
    texture_table.destroy_thread_data = &no_thread_datum;
    material_table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleMaterial>;
    material_table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    app.get_factory().get_classes().add("SeenTexture", "", 0)->set_callbacks(texture_table);
    app.get_factory().get_classes().add("SeenMaterial", "", 0)->set_callbacks(material_table);
    OfObject* texture = app.get_factory().add_object("tex", "SeenTexture");
    OfObject* material = app.get_factory().add_object("mat", "SeenMaterial");
    ASSERT_TRUE(texture && material);
    const ModuleTexture* module = dynamic_cast<const ModuleTexture*>(texture->get_module());
    ASSERT_NE(module, nullptr);
    {
        // The contexts live in an inner block so that they are gone before the objects, whose
        // modules they point to, are removed.
        const CtxEval root(app.get_factory(), 2);
        // Index 1 is used because the record starts with thread 0. A thread index that was never
        // written would otherwise look right.
        const CtxEval* thread = root.create_thread_ctx(1);
        ASSERT_NE(thread, nullptr);
        // This is the context the slot should see: the texture's module on the same thread. Its
        // thread data is the reference value for all three cases.
        const CtxEval own(module, *thread, false);
        const CtxEval of_material(material->get_module(), *thread, false);
        const CtxEval of_nobody(nullptr, *thread, false);
        struct Case {
            const char* what;
            const CtxEval* given;
        };
        const Case cases[] = {{"the material's", &of_material}, {"the texture's own", &own}, {"no module's", &of_nobody}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            g_seen_by_texture = SeenByTexture();
            TextureOutput output;
            // evaluate must replace a context that belongs to another module, or to none, by one
            // of the texture's own, while keeping the caller's thread.
            EXPECT_TRUE(module->evaluate(*c.given, unused_shader(), output));
            EXPECT_EQ(output.m_color, RUzuzVec4<float>(0.5f, 0.25f, 0.125f, 1.0f));
            EXPECT_EQ(g_seen_by_texture.calls, 1);
            EXPECT_EQ(g_seen_by_texture.module, module);
            EXPECT_EQ(g_seen_by_texture.thread, 1u);
            EXPECT_EQ(g_seen_by_texture.thread_data, own.get_thread_data());
        }
    }
    app.get_factory().remove_all_objects();
}

// A scene object with a given number of shading groups.
class GroupedObject : public ModuleSceneObject {
public:
    explicit GroupedObject(const unsigned int& count) : m_count(count) {}
    unsigned int get_shading_group_count() const override { return m_count; }
    unsigned int m_count;
};

TEST(ModuleKinds, TreeGroupsNumberTheBaseObjectsGroupsInTurnAndPackMatricesDefaultToTheIdentity)
{
    GroupedObject two(2), none(0), three(3);
    ModuleSceneObjectTree tree;
    CoreVector<ModuleSceneObject*> bases;
    bases.add(&two);
    // A base without groups and a null entry both take up a position but no group numbers, so the
    // position of three stays 3.
    bases.add(&none);
    bases.add(nullptr);
    bases.add(&three);
    tree.set_base_objects(bases);
    // Groups 0-1 in base 0, 2-4 in base 3 (bases 1 and 2 hold none), 5 past them.
    const struct {
        unsigned int group, sub_object;
    } groups[] = {{0, 0}, {1, 0}, {2, 3}, {4, 3}, {5, 4}, {0xFFFFFFFFu, 4}};
    // Each base starts where the groups before it end, so the bases begin at 0, 2, 2 and 2. Group
    // 2 belongs to base 3 because bases 1 and 2 are empty ranges. A group past the last one, 5 or
    // even 0xFFFFFFFF, gives 4, the number of bases.
    for (const auto& c : groups)
        EXPECT_EQ(tree.get_shading_group_sub_object_index(c.group), c.sub_object) << "group " << c.group;
    // Entry k is the sum of the counts before base k: 0, 2, 2, 2, then 2 + 3 = 5. Index 4 gives
    // the total, and an index beyond it stays at that total.
    const unsigned int offsets[] = {0, 2, 2, 2, 5, 5};
    for (unsigned int k = 0; k < 6; ++k) EXPECT_EQ(tree.get_sub_object_shading_group_offset(k), offsets[k]) << k;

    ModuleGeometryPack pack;
    RUzuzMatrix4x4<double> moved;
    moved.set_translation(RUzuzVec3<double>(1.0, 2.0, 3.0));
    pack.set_shading_group_inverse_matrix(2, moved);
    EXPECT_EQ(pack.get_shading_group_inverse_matrix(2, true).get_translation().y, 2.0);
    // Setting group 2 must not disturb the groups below it, and groups above it that were never
    // set still give the identity.
    for (const unsigned int group : {0u, 1u, 3u, 100u})
        EXPECT_TRUE(pack.get_shading_group_inverse_matrix(group, false) == RUzuzMatrix4x4<double>()) << group;
    EXPECT_TRUE(ModuleRenderer().is_kindof(ModuleProjectItem::class_info()));
    // Each integrator keys its own light accelerations.
    const ModuleIntegrator first, second;
    EXPECT_TRUE(first.is_kindof(ModuleProjectItem::class_info()));
    EXPECT_NE(first.get_index(), second.get_index());
}

TEST(ModuleIdManager, TheSmallestFreeIdFromOne)
{
    ModuleIdManager manager;
    OfModuleId ids[4];
    for (OfModuleId& id : ids) manager.new_id(id);
    EXPECT_EQ(ids[0].m_id, 1u);
    EXPECT_EQ(ids[3].m_id, 4u);
    EXPECT_EQ(manager.get_id_count(), 4u);
    // With 3 and 2 freed, the ids held are 1 and 4. The next id must fill the lowest gap, 2, and
    // not continue with 5.
    manager.free_id(ids[2]);
    manager.free_id(ids[1]);
    // free_id also clears the caller's id, so 0 means that no id is held.
    EXPECT_EQ(ids[1].m_id, 0u);
    EXPECT_FALSE(manager.is_held(2));
    OfModuleId again;
    manager.new_id(again);
    EXPECT_EQ(again.m_id, 2u);
    // Ids not held change nothing.
    OfModuleId stranger{9}, none, twice{2};
    manager.free_id(stranger);
    manager.free_id(none);
    // The id is cleared even though the manager never gave out 9. The count stays at 3 for the ids
    // 1, 2 and 4.
    EXPECT_EQ(stranger.m_id, 0u);
    EXPECT_EQ(manager.get_id_count(), 3u);
    // The manager knows ids only by number and not by who holds them, so any OfModuleId with the
    // value 2 releases it.
    manager.free_id(twice);  // 2 is held (by again): freed
    OfModuleId twice_more{2};
    // The second release of 2 finds it already free, so the count drops by one in total, leaving 1
    // and 4.
    manager.free_id(twice_more);
    EXPECT_EQ(manager.get_id_count(), 2u);
    // Freeing the top gives the range back.
    manager.free_id(ids[3]);
    manager.free_id(ids[0]);
    EXPECT_EQ(manager.get_id_count(), 0u);
    OfModuleId fresh;
    manager.new_id(fresh);
    EXPECT_EQ(fresh.m_id, 1u);
}

TEST(ModuleIdManager, EachApplicationHasItsLegacyLightManager)
{
    // The applications are held by pointers so that one can be destroyed and made anew in the
    // middle of the test.
    auto first = std::make_unique<OfTestApp>();
    auto second = std::make_unique<OfTestApp>();
    // Asking again for the same application must return this same manager. The reference belongs
    // to the first application and is not used once that one is gone.
    ModuleIdManager& one = LightLegacyIdManager::get_id_manager(*first);
    EXPECT_EQ(&LightLegacyIdManager::get_id_manager(*first), &one);
    EXPECT_NE(&LightLegacyIdManager::get_id_manager(*second), &one);
    OfModuleId id;
    one.new_id(id);
    EXPECT_EQ(LightLegacyIdManager::get_id_count(*first), 1u);
    EXPECT_EQ(LightLegacyIdManager::get_id_count(*second), 0u);
    // A new application, maybe at the same address, starts with no id held.
    first.reset();
    first = std::make_unique<OfTestApp>();
    EXPECT_EQ(LightLegacyIdManager::get_id_count(*first), 0u);
}

TEST(AovDirtinessEventInfo, AChangeRecordKeepsItsKindAndLayer)
{
    OfAttrEvent event;
    event.add_dg_info(new AovDirtinessEventInfo(2, CoreString()));
    event.add_dg_info(new AovDirtinessEventInfo(1, "diffuse"));
    // The records are picked by their class and come back in the order they were added, so the one
    // of kind 2 is found first.
    const CoreVector<OfDirtinessEventInfo*>& found = event.get_dg_info(AovDirtinessEventInfo::class_info());
    ASSERT_EQ(found.get_count(), 2u);
    const AovDirtinessEventInfo* first = dynamic_cast<const AovDirtinessEventInfo*>(found[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_kind(), 2);
    EXPECT_TRUE(first->get_layer_name().is_empty());
    EXPECT_EQ(dynamic_cast<const AovDirtinessEventInfo*>(found[1])->get_layer_name(), "diffuse");
    const AovDirtinessEventInfo copy(*first);
    EXPECT_EQ(copy.get_kind(), 2);
    // A copy is a new object and starts its own count at 1, whatever the count of the record it
    // was made from.
    EXPECT_EQ(copy.get_ref_counter(), 1);
}

} // namespace
