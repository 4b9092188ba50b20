// The kinds' members that the plug-ins of the geometry, material, tool and
// small-module families call: scaling and the getters of the placement per
// space, the module's own sub-box table, displacements and override
// resources, geometry property names, the geometry pack's displaced test
// and default material, tools' options and reset, scripts run, the
// completion member of languages, the evaluator bound to an attribute and
// the stage source asked before the class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_modules/module_language.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_shading_rules.h"
#include "qd_modules/module_stage_source.h"
#include "qd_modules/module_tool.h"
#include "qd_modules/of_attr_dyn_evaluator.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_resources/resource_manager.h"

namespace {

typedef RUzuzVec3<double> V3;

// Compares each component with its own tolerance of 1e-9, since a rotation by 90 degrees leaves
// about 6e-17 where the exact answer is 0. A failure is reported at the lines in here and not at
// the caller's, so the label is what tells which check it was. The checks are EXPECT ones, so the
// test goes on after a miss.
void expect_near(const V3& a, const V3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

// Sets values in one space and reads them in both, with the parent moved by (1, 0, 0) and scaled
// by (2, 4, 1). The unequal factors make a swapped axis or a missed division visible. Later checks
// build on the state left by earlier ones, so the order of the blocks matters.
TEST(ModuleKindsPlacement, ScalingAndTheGettersPerSpaceUnderAScaledParent)
{
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    register_module_test_classes(classes);
    OfClass* placed = classes.add_from_cid(
        "class \"ScaledItem\" { double[3] \"translate\" double[3] \"rotate\" double[3] \"scale\" }");
    // The class made from text gets the callbacks of "SceneItem", so its objects carry a
    // ModuleSceneItem. Without them the dynamic_cast to a reference below would have no such
    // module to bind to.
    placed->set_callbacks(classes.get("SceneItem")->get_callbacks());
    auto& parent = *dynamic_cast<ModuleSceneItem*>(app.get_factory().add_object("parent", "ScaledItem")->get_module());
    auto& child = *dynamic_cast<ModuleSceneItem*>(app.get_factory().add_object("child", "ScaledItem")->get_module());
    child.set_parent(&parent);
    parent.set_translation(V3(1, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);
    parent.set_scaling(V3(2, 4, 1), ModuleSceneItem::SPACE_OBJECT, nullptr);
    child.set_translation(V3(0, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);  // follows the parent now

    // A world scaling is divided by the parent's before it is stored: (4/2, 4/4, 4/1) gives the
    // own scaling (2, 1, 4). The "scale" attribute has to hold that own value and not the world
    // one.
    child.set_scaling(V3(4, 4, 4), ModuleSceneItem::SPACE_WORLD, nullptr);
    expect_near(child.get_scaling(ModuleSceneItem::SPACE_OBJECT), V3(2, 1, 4), "own scaling");
    expect_near(child.get_scaling(ModuleSceneItem::SPACE_WORLD), V3(4, 4, 4), "world scaling");
    const OfAttr& scale = *child.get_object()->attribute_exists("scale");
    expect_near(V3(scale.get_double(0), scale.get_double(1), scale.get_double(2)), V3(2, 1, 4), "attribute");
    // Visible at once in the world matrix.
    expect_near(child.get_global_matrix().transform_point(V3(1, 1, 1)), V3(1 + 4, 4, 4), "world matrix");

    // The vector is the world position to reach, not an offset. The parent's placement is undone
    // to get the own translation: (3 - 1) / 2 = 1 in x and 4 / 4 = 1 in y.
    child.change_translation(V3(3, 4, 0), ModuleSceneItem::SPACE_WORLD, nullptr);
    expect_near(child.get_translation(ModuleSceneItem::SPACE_OBJECT), V3(1, 1, 0), "own translation");
    expect_near(child.get_translation(ModuleSceneItem::SPACE_WORLD), V3(3, 4, 0), "world translation");
    child.set_rotation(V3(0, 0, 45), ModuleSceneItem::SPACE_OBJECT, nullptr);
    expect_near(child.get_rotation(ModuleSceneItem::SPACE_OBJECT), V3(0, 0, 45), "own rotation");
    // Without a parent both spaces agree.
    expect_near(parent.get_scaling(ModuleSceneItem::SPACE_WORLD), V3(2, 4, 1), "root scaling");
    // With no parent there is nothing to divide out, so the vector comes back as it went in,
    // although the item has a scaling of its own.
    expect_near(parent.to_object_space(V3(5, 6, 7), ModuleSceneItem::SPACE_WORLD, ModuleSceneItem::PART_SCALING),
                V3(5, 6, 7), "root's own space");
}

// Drives the placement from the attribute side: the values are written with set_double, and the
// matrices and getters of the module must follow without a call to its setters. The last part
// checks that attributes with the right names but the wrong shape are ignored.
TEST(ModuleKindsPlacement, AnEditOfTranslateRotateOrScaleMovesTheItem)
{
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    register_module_test_classes(classes);
    // The default scale of 1 1 1 matters here, because the first edit touches only "translate" and
    // the matrix must still be invertible for the check of the inverse.
    OfClass* placed = classes.add_from_cid("class \"PlacedItem\" { double[3] \"translate\" double[3] \"rotate\" "
                                           "double[3] \"scale\" { value 1 1 1 } }");
    ASSERT_NE(placed, nullptr);
    placed->set_callbacks(classes.get("SceneItem")->get_callbacks());
    // Both attributes have a name the module looks for but too few components: one double for
    // "translate" and two for "scale".
    OfClass* odd = classes.add_from_cid("class \"OddItem\" { double \"translate\" double[2] \"scale\" }");
    ASSERT_NE(odd, nullptr);
    odd->set_callbacks(classes.get("SceneItem")->get_callbacks());
    OfObject* object = app.get_factory().add_object("item", "PlacedItem");
    auto& item = *dynamic_cast<ModuleSceneItem*>(object->get_module());
    // Writes one component at a time, so the item passes through half-edited states. The matrices
    // are looked at only after the third write.
    const auto edit = [&](const char* name, const V3& v) {
        OfAttr& attr = *object->get_attribute(name);
        attr.set_double(v.x, 0, nullptr);
        attr.set_double(v.y, 1, nullptr);
        attr.set_double(v.z, 2, nullptr);
    };
    // Each edit in turn, the earlier ones kept: where the point (1, 0, 0)
    // of the item goes in the world.
    const struct {
        const char* name;
        V3 value;
        V3 point;
    } cases[] = {
        {"translate", V3(5, 0, 0), V3(6, 0, 0)},
        {"scale", V3(2, 1, 1), V3(7, 0, 0)},
        {"rotate", V3(0, 0, 90), V3(5, 2, 0)},
        {"translate", V3(0, 1, 0), V3(0, 3, 0)},
        {"scale", V3(1, 1, 1), V3(0, 2, 0)},
    };
    for (const auto& c : cases) {
        edit(c.name, c.value);
        expect_near(item.get_global_matrix().transform_point(V3(1, 0, 0)), c.point, c.name);
        // The inverse is checked after each edit as well, so an inverse left over from the
        // previous state would show up.
        expect_near(item.get_inv_global_matrix().transform_point(c.point), V3(1, 0, 0), c.name);
    }
    expect_near(item.get_translation(ModuleSceneItem::SPACE_OBJECT), V3(0, 1, 0), "the transform follows");
    expect_near(item.get_rotation(ModuleSceneItem::SPACE_OBJECT), V3(0, 0, 90), "the transform follows");

    // Under a parent that places it, the parent's matrix comes first.
    OfObject* parent_object = app.get_factory().add_object("parent", "PlacedItem");
    auto& parent = *dynamic_cast<ModuleSceneItem*>(parent_object->get_module());
    // Only z is written, so the parent contributes exactly 10 in z. The item still has its
    // translation (0, 1, 0) and unit scale, and with the rotation set back to zero the point (1,
    // 0, 0) lands on (1, 1, 10).
    parent_object->get_attribute("translate")->set_double(10.0, 2, nullptr);
    item.set_parent(&parent);
    edit("rotate", V3(0, 0, 0));
    expect_near(item.get_global_matrix().transform_point(V3(1, 0, 0)), V3(1, 1, 10), "under the parent");
    // With inheritance off, the parent's 10 in z must drop out. The own placement is back to zero
    // translation, zero rotation and unit scale, so the point stays where it is.
    item.set_inherit_transform(false);
    edit("translate", V3(0, 0, 0));
    expect_near(item.get_global_matrix().transform_point(V3(1, 0, 0)), V3(1, 0, 0), "not inheriting");

    // Attributes of those names but not of three doubles move nothing.
    OfObject* other = app.get_factory().add_object("other", "OddItem");
    auto& odd_item = *dynamic_cast<ModuleSceneItem*>(other->get_module());
    // Were these values used, the point would leave x = 1: a translation by 4 or a scale of 3
    // would both move it.
    other->get_attribute("translate")->set_double(4.0, 0, nullptr);
    other->get_attribute("scale")->set_double(3.0, 0, nullptr);
    expect_near(odd_item.get_global_matrix().transform_point(V3(1, 0, 0)), V3(1, 0, 0), "other kinds");
}

// Counts calls over the whole process and is not set back, so the test below can expect exactly 1
// only as long as nothing else calls module_indices before it.
int g_module_sub_box_calls = 0;
// Adds index 7, which the class default does not give (that one adds node 0), so the result alone
// tells which of the two functions answered.
void module_indices(const ModuleSceneObject&, GeometryOverride*, CoreVector<unsigned int>& nodes, const float&)
{
    ++g_module_sub_box_calls;
    nodes.add(7u);
}
// Counts what it builds and what of it is destroyed.
int g_override_builds = 0;
int g_override_destroyed = 0;
struct CountedStage : public ResourceData {
    ~CountedStage() override { ++g_override_destroyed; }
};
// Builds only for the GAS id of a displaced override and counts only what it really builds. The
// new object is handed over to the caller, and nothing here keeps a pointer to it.
ResourceData* override_resource(OfObject&, const int& id, GeometryResourceOverride& o, void*)
{
    if (id != ModuleSceneObject::RESOURCE_ID_GAS || !o.is_displaced()) return nullptr;
    ++g_override_builds;
    return new CountedStage();
}

// Works through one geometry pack in three stages: who answers for the sub-boxes, when the object
// counts as displaced, and what an override of its resources builds, keeps and drops. The
// displacements set in the second stage are still in place for the third, which relies on them.
TEST(ModuleKindsSceneObjects, SubBoxesDisplacementsAndOverrides)
{
    OfTestApp app;
    // Static, so the table outlives the class that holds it, which goes with the app at the end of
    // the test.
    static ModuleGeometryPackCallbacks table;
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleGeometryPack>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    table.create_resource_override = &override_resource;
    app.get_factory().get_classes().add_from_cid("class \"Pack\" { long \"displacement_mode\" }")->set_callbacks(table);
    OfObject* object = app.get_factory().add_object("pack", "Pack");
    auto& pack = *dynamic_cast<ModuleGeometryPack*>(object->get_module());
    ResourceManager resources(app);
    app.get_factory().set_resource_manager(&resources);

    CoreVector<unsigned int> nodes;
    pack.get_sub_bbox_indices(nullptr, nodes, 1.0f);
    EXPECT_EQ(nodes.get_count(), 1u);  // the class default: node 0
    // The entry is written into the table of this one module, not into the class's, and from then
    // on it is taken before the class default. The count of one index below shows that the default
    // does not add its own as well.
    pack.get_sub_box_callbacks().get_sub_bbox_indices = &module_indices;
    nodes.clear();
    pack.get_sub_bbox_indices(nullptr, nodes, 1.0f);
    ASSERT_EQ(nodes.get_count(), 1u);
    EXPECT_EQ(nodes[0], 7u);
    EXPECT_EQ(g_module_sub_box_calls, 1);

    ModuleDisplacement on, off;
    off.set_off(true);
    EXPECT_FALSE(pack.is_displaced(false));
    // A null entry and one that is switched off both count as no displacement, so the list as a
    // whole gives false. Exchanging the second entry for one that is on is enough to make it true.
    pack.set_displacements(CoreVector<ModuleDisplacement*>{nullptr, &off});
    EXPECT_FALSE(pack.is_displaced(false));
    pack.set_displacements(CoreVector<ModuleDisplacement*>{nullptr, &on});
    EXPECT_TRUE(pack.is_displaced(false));
    EXPECT_FALSE(pack.is_displaced(true));  // "displacement_mode" 0
    // With the argument true, "displacement_mode" must be set in addition to an active
    // displacement. With false the attribute is not taken into account, as the checks above show
    // while it is still 0.
    object->get_attribute("displacement_mode")->set_long(1);
    EXPECT_TRUE(pack.is_displaced(true));

    // An override's displacement list: the link's, the object's for an
    // invalid link, none for the empty one.
    GeometryResourceOverride geometry_override(*object);
    CoreArray<ShadingGroupLinks> links(2);
    links[0].displacement = ShadingGroupLinks::displacement_empty;
    links[1].displacement = ShadingGroupLinks::displacement_invalid;
    // The links are resolved against the object's current displacements, {null, on}, so these must
    // be set before. Link 0 is marked empty and gives null, and link 1 is marked invalid and gives
    // the object's entry 1.
    geometry_override.configure(links, 0.5);
    ASSERT_EQ(geometry_override.get_displacements().get_count(), 2u);
    EXPECT_EQ(geometry_override.get_displacements()[0], nullptr);
    EXPECT_EQ(geometry_override.get_displacements()[1], &on);
    EXPECT_TRUE(geometry_override.is_displaced());
    EXPECT_EQ(geometry_override.get_scalar(), 0.5);
    // This leads to override_resource, which finds the GAS id and a displaced override and builds
    // a stage. That the build count is still 1 after the second call shows that the answer was
    // kept and not built anew.
    ResourceData* gas = pack.get_gas_data(&geometry_override);
    EXPECT_NE(gas, nullptr);
    // Kept by the override: asked again, the same one.
    EXPECT_EQ(pack.get_gas_data(&geometry_override), gas);
    EXPECT_EQ(g_override_builds, 1);
    {
        // Another override's answer is its own, and goes with it.
        GeometryResourceOverride other(*object);
        other.configure(links, 0.5);
        EXPECT_FALSE(pack.get_gas_data(&other) == gas);
        EXPECT_EQ(g_override_builds, 2);
    }
    EXPECT_EQ(g_override_destroyed, 1);
    GeometryResourceOverride undisplaced(*object);
    // A link that names a displacement itself is used in place of the object's. Here it is the one
    // switched off, so the override is not displaced even though the object is, and no stage comes
    // back.
    links[1].displacement = &off;
    undisplaced.configure(links, 0.0);
    EXPECT_FALSE(undisplaced.is_displaced());
    EXPECT_EQ(pack.get_gas_data(&undisplaced), nullptr);

    // The default material is one shared instance that belongs to no object, so callers must be
    // ready for a null get_object().
    EXPECT_NE(ModuleGeometryPack::get_default_material(), nullptr);
    EXPECT_EQ(ModuleGeometryPack::get_default_material(), ModuleGeometryPack::get_default_material());
    EXPECT_EQ(ModuleGeometryPack::get_default_material()->get_object(), nullptr);
    // The manager was declared after the app and is therefore destroyed before it. The objects
    // have to go while it lives, and the factory must not be left with a pointer to it.
    app.get_factory().remove_all_objects();
    app.get_factory().set_resource_manager(nullptr);
}

// The same path as above, but with no manager set on the factory. The class is still asked and
// still builds, yet the caller gets null and the stage is destroyed within the call.
TEST(ModuleKindsSceneObjects, AnOverrideKeepsNothingWithoutAResourceManager)
{
    OfTestApp app;
    static ModuleGeometryPackCallbacks table;
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleGeometryPack>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    table.create_resource_override = &override_resource;
    app.get_factory().get_classes().add_from_cid("class \"Kept\" { }")->set_callbacks(table);
    OfObject* object = app.get_factory().add_object("kept", "Kept");
    auto& pack = *dynamic_cast<ModuleGeometryPack*>(object->get_module());
    // Made before the object has any displacement, so the list cannot have been read in the
    // constructor. It is configure that must come after set_displacements.
    GeometryResourceOverride geometry_override(*object);
    ModuleDisplacement on;
    pack.set_displacements(CoreVector<ModuleDisplacement*>{&on});
    CoreArray<ShadingGroupLinks> links(1);
    links[0].displacement = ShadingGroupLinks::displacement_invalid;  // the object's
    geometry_override.configure(links, 1.0);
    ASSERT_TRUE(geometry_override.is_displaced());
    // Nowhere to keep it: what the class built goes at once.
    const int builds = g_override_builds, destroyed = g_override_destroyed;
    EXPECT_EQ(pack.get_gas_data(&geometry_override), nullptr);
    EXPECT_EQ(g_override_builds, builds + 1);
    EXPECT_EQ(g_override_destroyed, destroyed + 1);
    app.get_factory().remove_all_objects();
}

// The names live in a table shared by the process, hence the prefix that keeps these apart from
// others. Adding a known name returns its first id, and looking up an unknown one gives -1 without
// adding it.
TEST(ModuleKindsGeometry, GlobalPropertyNamesKeepTheirIds)
{
    const unsigned int first = ModuleGeometry::add_global_property_name("kinds_test_density");
    const unsigned int second = ModuleGeometry::add_global_property_name("kinds_test_level");
    EXPECT_EQ(ModuleGeometry::add_global_property_name("kinds_test_density"), first);
    EXPECT_EQ(ModuleGeometry::get_property_id("kinds_test_level"), int(second));
    EXPECT_EQ(ModuleGeometry::get_property_id("kinds_test_missing"), -1);
    CoreVector<CoreString> names;
    ModuleGeometry::get_global_property_names(names);
    // Ids serve as indices into the list, so it must be longer than the last id handed out before
    // names[first] may be read.
    ASSERT_GT(names.get_count(), second);
    EXPECT_EQ(names[first], "kinds_test_density");
    // Twenty-five stage ids, all different.
    const int16_t ids[] = {ModuleGeometry::RESOURCE_ID_LITE_MANAGER, ModuleGeometry::RESOURCE_ID_GEOMETRY,
                           ModuleGeometry::RESOURCE_ID_TESSELLATION_DEFORMED, ModuleGeometry::RESOURCE_ID_GAS};
    EXPECT_EQ(ModuleGeometry::RESOURCE_ID_COUNT, 25u);
    // The highest id here equals the count, so the ids do not stop at count - 1. An array indexed
    // directly by id needs one entry more than RESOURCE_ID_COUNT.
    EXPECT_EQ(ids[3], 25);
    EXPECT_NE(ids[0], ids[1]);
}

// Returns the parent itself, so the test can recognise the answer by its address and no real
// widget is needed.
GuiWidget* made_options(OfObject&, GuiWidget& parent) { return &parent; }

TEST(ModuleKindsTools, OptionsThroughTheClassAndResetToTheFrameworksDefault)
{
    OfTestApp app;
    static ModuleToolCallbacks table;
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleTool>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    table.get_options = &made_options;
    app.get_factory().get_classes().add_from_cid("class \"Brush\" { double \"size\" { value 2 } double \"hardness\" { value 0.5 } }")->set_callbacks(table);
    OfObject* object = app.get_factory().add_object("brush", "Brush");
    auto& tool = *dynamic_cast<ModuleTool*>(object->get_module());
    alignas(64) unsigned char storage[64];  // never read
    GuiWidget& parent = *reinterpret_cast<GuiWidget*>(storage);
    EXPECT_EQ(tool.get_options(parent), &parent);
    object->get_attribute("size")->set_double(9.0);
    object->get_attribute("hardness")->set_double(0.9);
    // Naming an attribute resets that one alone: "size" goes from 9 to its class default 2 while
    // "hardness" keeps 0.9. The null call further down names none and brings "hardness" back to
    // 0.5 too.
    tool.reset_attribute(object->get_attribute("size"));
    EXPECT_EQ(object->get_attribute("size")->get_double(), 2.0);
    EXPECT_EQ(object->get_attribute("hardness")->get_double(), 0.9);
    tool.reset_attribute(nullptr);
    EXPECT_EQ(object->get_attribute("hardness")->get_double(), 0.5);
    app.get_factory().remove_all_objects();
}

// Fills the completion list of the language behind the object from its own keywords. The cast is
// not checked, so the function may be installed only on classes whose modules are languages.
void complete_with_keywords(OfObject& object)
{
    auto* language = dynamic_cast<ModuleLanguage*>(object.get_module());
    language->add_completion(language->get_keywords());
}

TEST(ModuleKindsLanguages, ScriptsAreRecordedAndTheCompletionMemberFillsTheLanguage)
{
    OfTestApp app;
    static ModuleLanguageCallbacks table;
    table.build_completion_list = &complete_with_keywords;
    app.get_factory().get_classes().add("Lang", "", 0)->set_callbacks(table);
    OfObject* object = app.get_factory().add_object("lang", "Lang");
    auto* language = dynamic_cast<ModuleLanguage*>(object->get_module());
    ASSERT_NE(language, nullptr);  // the kind's table makes the module
    language->set_keywords(CoreVector<CoreString>{"if", "else"});
    // The engine stands alone without an object. Its fill call goes through the language to that
    // language's class table, here to complete_with_keywords, which is why the two keywords turn
    // up as completion entries.
    ModuleScripting engine;
    EXPECT_FALSE(engine.fill_completion_from_language());  // no language
    engine.set_language(language);
    EXPECT_TRUE(engine.fill_completion_from_language());
    EXPECT_EQ(language->get_completion().get_count(), 2u);
    EXPECT_TRUE(engine.execute_single_script("print(1)"));
    EXPECT_TRUE(engine.execute_single_script("print(2)"));
    ASSERT_EQ(engine.get_executed_scripts().get_count(), 2u);
    EXPECT_EQ(engine.get_executed_scripts()[1], "print(2)");
    app.get_factory().remove_all_objects();
}

// The evaluator holds a copy of the attribute's value, taken on binding and on resynchronising, so
// a later edit is not seen by itself. The values 0.25 and 0.75 are exact in binary, which allows
// comparing float and double for equality.
TEST(ModuleKindsEvaluators, AnEvaluatorBoundToAnAttributeHoldsItsValue)
{
    OfTestApp app;
    app.get_factory().get_classes().add_from_cid("class \"Normals\" { double \"weight\" { value 0.25 } double[3] \"tint\" }");
    OfObject* object = app.get_factory().add_object("n", "Normals");
    OfAttrDynEvaluator evaluator;
    evaluator.set_attribute(object->get_attribute("weight"));
    EXPECT_EQ(evaluator.m_value, 0.25);
    // Filled with 9 so that a component the evaluator fails to write is noticed. A single number
    // is spread over the colour components, and alpha becomes 1.
    float rgba[4] = {9, 9, 9, 9};
    evaluator.evaluate_rgba(CtxEval(), *reinterpret_cast<CtxShader*>(rgba), rgba);
    EXPECT_EQ(rgba[0], 0.25f);
    EXPECT_EQ(rgba[2], 0.25f);
    EXPECT_EQ(rgba[3], 1.0f);
    object->get_attribute("weight")->set_double(0.75);
    EXPECT_EQ(evaluator.m_value, 0.25);  // until resynchronised
    evaluator.resync_attribute();
    EXPECT_EQ(evaluator.m_value, 0.75);
    evaluator.set_attribute(nullptr);
    EXPECT_EQ(evaluator.m_value, 0.0);
}

TEST(ModuleKindsShadingRules, ColumnsReadAndWrittenBackAndTheStaticOnes)
{
    OfTestApp app;
    static ModuleObjectCallbacks table;
    // The module's constructor takes the object, as the plug-in's slot 1 makes it.
    table.create_module = [](OfObject& object, OfObjectFactory&) -> ModuleObject* {
        return new ModuleShadingRules(object);
    };
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    app.get_factory().get_classes().add_from_cid("class \"Rules\" { string[] \"selected_columns\" }")->set_callbacks(table);
    OfObject* object = app.get_factory().add_object("rules", "Rules");
    object->get_attribute("selected_columns")->set_string(CoreVector<CoreString>{"material", "displacement"}, nullptr);
    auto& rules = *dynamic_cast<ModuleShadingRules*>(object->get_module());
    EXPECT_EQ(rules.get_object(), object);
    // init copies the attribute into the module and fill_object copies it back. In between,
    // set_columns changes the module only, and writing back one column must also shrink the stored
    // array from two values to one.
    rules.init(*object);
    ASSERT_EQ(rules.get_columns().get_count(), 2u);
    rules.set_columns(CoreVector<CoreString>{"is_visible"});
    rules.fill_object(*object);
    EXPECT_EQ(object->get_attribute("selected_columns")->get_value_count(), 1u);
    EXPECT_EQ(object->get_attribute("selected_columns")->get_string(0), "is_visible");
    CoreVector<CoreString> names;
    ModuleShadingRules::get_static_column_names(names);
    ASSERT_EQ(names.get_count(), 2u);
    EXPECT_EQ(names[0], "material");
    EXPECT_EQ(names[1], "is_visible");
    // Called twice on purpose: repeating it must not move the entries. "displacement" is expected
    // at index 2, the first place after the two static names.
    ModuleShadingRules::init_available_columns(app);
    ModuleShadingRules::init_available_columns(app);
    ModuleShadingRules::get_available_columns(names);
    EXPECT_EQ(names[0], "material");
    EXPECT_EQ(names.find("displacement"), 2u);
    app.get_factory().remove_all_objects();
}

// Answers for id 2 only and refuses the rest, which sends the module on to its class. The data is
// a member of the source, so owned is set to false: a module that deleted it would free memory
// that was never allocated on its own.
class CountingSource : public ModuleStageSource {
public:
    bool supply(ModuleObject&, const int& id, void*, ResourceData*& data, bool& owned) override
    {
        if (id != 2) return false;
        ++calls;
        data = &shared;
        owned = false;
        return true;
    }
    ResourceData shared;
    int calls = 0;
};

// Makes a new object at each call, whatever the id, so its answers can never be mistaken for the
// source's shared one.
ResourceData* class_stage(OfObject&, const int&, void*) { return new ResourceData(); }

TEST(ModuleKindsStages, TheInstalledSourceAnswersBeforeTheClass)
{
    OfTestApp app;
    static ModuleGeometryCallbacks table;
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleGeometry>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    table.create_resource = &class_stage;
    app.get_factory().get_classes().add("Geo", "", 0)->set_callbacks(table);
    ModuleObject& module = *app.get_factory().add_object("geo", "Geo")->get_module();
    CountingSource source;
    // The installed source is shared by the process, so the earlier one is remembered and put back
    // at the end. The checks in between are EXPECT ones, so a failing one does not return before
    // that. The local source must not stay installed past this function.
    ModuleStageSource* before = ModuleStageSource::get_installed();
    ModuleStageSource::install(&source);
    EXPECT_EQ(module.get_resource(2), &source.shared);  // kept by the source, never deleted by the module
    EXPECT_EQ(module.get_resource(2), &source.shared);
    // One call for two requests: the module remembers the first answer per id.
    EXPECT_EQ(source.calls, 1);
    EXPECT_NE(module.get_resource(3), nullptr);  // the class's
    // Clearing makes the module forget the pointer without deleting what it points to, so the next
    // request goes to the source again and the count rises to 2.
    module.clear_resource(2);
    EXPECT_EQ(module.get_resource(2), &source.shared);
    EXPECT_EQ(source.calls, 2);
    ModuleStageSource::install(before);
    app.get_factory().remove_all_objects();
}

} // namespace
