// Registration of the geometry pack: the 25 stages with their attribute
// and dependency lists in the class's order and the sharings a fresh object
// starts from; the callbacks, icon, cache and thread records; the tag
// candidates; a class text the factory refuses registers nothing; and the
// plug-in file loaded by the class factory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry_pack_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_geometry.h"
#include "qd_of/of_attr.h"

namespace {

// Compares the class the plug-in registers with a hand-written table, then checks what an object
// of that class starts with, what a refused definition leaves behind and that the built plug-in
// file loads. The table tests use a fixture that has already registered the class; the last two
// tests set up an application of their own, because the key and the way of loading are what they
// vary. There the key and the base classes have to be in place before registration runs. Attribute
// and dependency lists are compared as ordered vectors, so a reordered or dropped entry fails as
// surely as a wrong one.
typedef ModuleGeometryPack M;

// One expected stage. The shared field holds the id of the stage that serves this one, or -1 where
// the stage is built for itself.
struct Row {
    int id;
    std::vector<std::string> attrs;
    std::vector<int> deps;
    int shared;
};

// Both fur stages list these 14 names, in this order. Keeping one list means the plain and the
// deformed stage cannot drift apart in the expectations.
const std::vector<std::string> s_tube = {"segment_count", "flatness", "radius_values", "base_radius", "tip_radius",
                                         "radius_multiplier", "decimate", "use_normal_map",
                                         "adaptive_subdivision_quality", "tessellation_mode", "shape",
                                         "adaptive_subdivision_mode", "smoothing_mode", "smoothing_angle"};
// The surface and the tessellation topology share these ten names. In the surface's list they sit
// between other names, which is why they are a separate part to be joined in.
const std::vector<std::string> s_levels = {
    "raytrace_tessellation_level", "subdivision_level_mode", "property_driven_max_subdivision",
    "property_driven_min_subdivision", "subdivision_level_property", "property_driven_subdivision_offset",
    "activate_crease_driven_subdivision", "crease_driven_max_subdivision", "crease_driven_min_subdivision",
    "crease_driven_subdivision_offset"};

// Joins the parts in the given order and keeps duplicates. For the surface stage that is 3 names,
// the 10 level names and 2 smoothing names, 15 in all.
std::vector<std::string> cat(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The class's declarations, as declared (SURFACE names FUR twice: its list
// continues SURFACE_GEOMETRY's).
std::vector<Row> expected_table()
{
    // Row order is part of the expectation, since records are matched by position and not looked
    // up by id. Sharings name the direct server only: the deformed geometry points to the animated
    // one, which in turn points to the plain geometry. A new stage needs its row at the same
    // position as in the class's declaration.
    return {
        {M::RESOURCE_ID_LITE_MANAGER, {}, {}, -1},
        {M::RESOURCE_ID_GEOMETRY, {}, {}, -1},
        {M::RESOURCE_ID_GEOMETRY_ANIMATED, {}, {}, M::RESOURCE_ID_GEOMETRY},
        {M::RESOURCE_ID_GEOMETRY_DEFORMED, {}, {}, M::RESOURCE_ID_GEOMETRY_ANIMATED},
        {M::RESOURCE_ID_GEOMETRY_PROPERTIES, {}, {}, -1},
        {M::RESOURCE_ID_FUR, s_tube, {M::RESOURCE_ID_GEOMETRY}, -1},
        {M::RESOURCE_ID_FUR_DEFORMED, s_tube, {M::RESOURCE_ID_GEOMETRY_DEFORMED}, -1},
        {M::RESOURCE_ID_SURFACE_TOPOLOGY, {"__subdivision_mode__", "boundary_interpolation", "crease_mode"},
         {M::RESOURCE_ID_FUR}, -1},
        {M::RESOURCE_ID_SURFACE_MAPS, {"uv_interpolation", "__subdivision_mode__", "property_interpolation"},
         {M::RESOURCE_ID_SURFACE_TOPOLOGY}, -1},
        {M::RESOURCE_ID_SURFACE_GEOMETRY, {"geometry_interpolation", "__subdivision_mode__"},
         {M::RESOURCE_ID_FUR, M::RESOURCE_ID_SURFACE_TOPOLOGY}, -1},
        {M::RESOURCE_ID_SURFACE,
         cat({{"geometry_interpolation", "__subdivision_mode__", "raytrace_mode"}, s_levels,
              {"smoothing_mode", "smoothing_angle"}}),
         {M::RESOURCE_ID_FUR, M::RESOURCE_ID_SURFACE_TOPOLOGY, M::RESOURCE_ID_FUR, M::RESOURCE_ID_SURFACE_MAPS,
          M::RESOURCE_ID_SURFACE_GEOMETRY},
         -1},
        {M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED, {},
         {M::RESOURCE_ID_FUR_DEFORMED, M::RESOURCE_ID_SURFACE_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY}, -1},
        {M::RESOURCE_ID_SURFACE_DEFORMED, {},
         {M::RESOURCE_ID_SURFACE_MAPS, M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED, M::RESOURCE_ID_SURFACE}, -1},
        {M::RESOURCE_ID_SURFACE_PROPERTIES, {}, {M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_GEOMETRY_PROPERTIES}, -1},
        {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, s_levels, {M::RESOURCE_ID_SURFACE_TOPOLOGY}, -1},
        {M::RESOURCE_ID_TESSELLATION_MAPS, {}, {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_MAPS}, -1},
        {M::RESOURCE_ID_TESSELLATION_GEOMETRY, {},
         {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY}, -1},
        {M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED, {},
         {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED,
          M::RESOURCE_ID_TESSELLATION_GEOMETRY},
         -1},
        {M::RESOURCE_ID_TESSELLATION, {},
         {M::RESOURCE_ID_FUR, M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_TESSELLATION_MAPS}, -1},
        {M::RESOURCE_ID_TESSELLATION_DEFORMED, {},
         {M::RESOURCE_ID_FUR_DEFORMED, M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED, M::RESOURCE_ID_TESSELLATION_MAPS,
          M::RESOURCE_ID_TESSELLATION},
         -1},
        {M::RESOURCE_ID_TESSELLATION_PROPERTIES, {},
         {M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_SURFACE_PROPERTIES}, -1},
        {M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY,
         {"displacement_mode", "displacement_storage_mode", "displacement_tessellation_mode",
          "displacement_uniform_span_count", "displacement_adaptive_span_count", "displacement_triangulation_mode"},
         {M::RESOURCE_ID_TESSELLATION_DEFORMED}, -1},
        // The shells and the structure follow the displacement topology.
        {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, {}, {M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY},
         M::RESOURCE_ID_TESSELLATION_DEFORMED},
        {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK, {}, {M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY},
         M::RESOURCE_ID_TESSELLATION_DEFORMED},
        {M::RESOURCE_ID_GAS, {},
         {M::RESOURCE_ID_TESSELLATION_DEFORMED, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT,
          M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK, M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY},
         -1},
    };
}

class GeometryPackRegistrationTest : public GeometryPackAppTest {};

TEST_F(GeometryPackRegistrationTest, TheClassDeclaresExactlyTheTwentyFiveStagesInOrder)
{
    // The class pointer comes from the fixture's registration. Stopping here on null avoids a
    // crash in the lines that dereference it.
    ASSERT_NE(cls, nullptr);
    ASSERT_EQ(classes.get_count(), 1u);
    EXPECT_EQ(classes[0], cls);
    EXPECT_NE(cls->get_icon(), nullptr);
    const std::vector<Row> table = expected_table();
    const CoreBasicArray<OfClass::Resource*>& records = cls->get_resources();
    // The counts must agree before the loop, because it indexes the records by the table's length.
    ASSERT_EQ(records.get_count(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        // Rows are reported counting from 1, so the first entry of the table shows as row 1 in a
        // failure message.
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const OfClass::Resource& record = *records[static_cast<unsigned int>(i)];
        EXPECT_EQ(record.id, table[i].id);
        EXPECT_EQ(record.shared_id, table[i].shared);
        std::vector<std::string> attrs;
        // Names are collected into a vector so that one comparison covers their number, order and
        // spelling, while the dirtiness, which is the same for each attribute of the class, is
        // checked on the way.
        for (const OfAttrNameDirtiness& a : record.attrs) {
            attrs.emplace_back(a.name.get_data());
            EXPECT_EQ(a.dirtiness, 0x3fff) << a.name.get_data();
        }
        EXPECT_EQ(attrs, table[i].attrs);
        // Comparing vectors and not sets keeps repeats significant: the surface stage's second
        // mention of the fur stage has to be there, at its position.
        EXPECT_EQ(std::vector<int>(record.deps.begin(), record.deps.end()), table[i].deps);
    }
}

TEST_F(GeometryPackRegistrationTest, AFreshObjectStartsFromTheClassSharings)
{
    // The sharings are read here from the object's module and not from the class, which shows that
    // a new object takes over the declared ones before any attribute has been changed.
    OfObject& object = make("pack");
    ModuleGeometryPack& pack = module(object);
    const struct {
        int id;
        int served_by;
    } cases[] = {
        {M::RESOURCE_ID_GEOMETRY_ANIMATED, M::RESOURCE_ID_GEOMETRY},
        {M::RESOURCE_ID_GEOMETRY_DEFORMED, M::RESOURCE_ID_GEOMETRY_ANIMATED},
        {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, M::RESOURCE_ID_TESSELLATION_DEFORMED},
        {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK, M::RESOURCE_ID_TESSELLATION_DEFORMED},
        {M::RESOURCE_ID_GAS, -1},
        {M::RESOURCE_ID_SURFACE, -1},
    };
    for (const auto& c : cases) {
        CoreArray<OfAttrNameDirtiness> attrs;
        CoreArray<int> deps;
        // Starts at a value other than -1, so for the two unshared stages a call that left the
        // output untouched would not pass by accident.
        int shared = -2;
        ASSERT_TRUE(pack.get_resource_record(c.id, attrs, deps, shared)) << c.id;
        // The answer is the next stage in the chain and not its end: for the deformed geometry it
        // is the animated stage, although that one is itself served by the plain geometry.
        EXPECT_EQ(shared, c.served_by) << c.id;
    }
}

TEST_F(GeometryPackRegistrationTest, TheTableHoldsTheCallbacksAndTheObjectItsCacheAndThreadRecords)
{
    ASSERT_NE(cls, nullptr);
    // The class hands out a general callbacks pointer, and the cast gives null if the table is
    // absent or of another kind.
    const auto* table = dynamic_cast<const ModuleGeometryPackCallbacks*>(cls->get_callbacks_or_null());
    ASSERT_NE(table, nullptr);
    typedef _ModuleGeometryPackCallbacks_ C;
    // Comparing addresses catches entries that were exchanged but still compile, such as the two
    // ray tests, which are called with the same kinds of arguments.
    EXPECT_EQ(table->create_module, &C::declare_module);
    EXPECT_EQ(table->destroy_module, &C::destroy_module);
    EXPECT_EQ(table->module_constructor, &C::module_constructor);
    EXPECT_EQ(table->module_destructor, &C::module_destructor);
    EXPECT_EQ(table->create_module_data, &C::create_module_data);
    EXPECT_EQ(table->destroy_module_data, &C::destroy_module_data);
    EXPECT_EQ(table->on_attribute_change, &C::on_attribute_change);
    EXPECT_EQ(table->on_deserialize_object, &C::on_deserialize_object);
    EXPECT_EQ(table->create_resource, &C::create_resource);
    EXPECT_EQ(table->create_resource_override, &C::create_resource_override);
    EXPECT_EQ(table->create_oda, &C::create_oda);
    EXPECT_EQ(table->create_thread_data, &C::create_thread_data);
    EXPECT_EQ(table->destroy_thread_data, &C::destroy_thread_data);
    EXPECT_EQ(table->ray_hit, &C::ray_hit);
    EXPECT_EQ(table->ray_hit_nearest, &C::ray_hit_nearest);
    EXPECT_EQ(table->frustum_hit, &C::frustum_hit);
    EXPECT_EQ(table->get_geometry_override, &C::get_geometry_override);

    OfObject& object = make("pack");
    // The module-data callback is in the table, yet a new object carries no such data, so code
    // that reads it has to expect null.
    EXPECT_EQ(object.get_module_data(), nullptr);
    attr(object, "segment_count").set_long(9);
    attr(object, "smoothing_angle").set_double(12.5);
    // The array gets its two elements first; the writes to index 0 and 1 below need them to exist.
    attr(object, "shading_groups").set_value_count(2, nullptr);
    attr(object, "shading_groups").set_string("left", 0);
    attr(object, "shading_groups").set_string("right", 1);
    // Sets the second component alone, so a record that mixed up the axes would not show 3.0 at
    // index 1.
    attr(object, "translate").set_double(3.0, 1);
    CtxEval ctx(app.get_factory(), 2);
    // The record belongs to a context made for this module under the outer one. It is created
    // after the attributes are set, so the values read from it below are the changed ones.
    CtxEval child(object.get_module(), ctx, false);
    const OdaGeometryPack* oda = child.get_oda<OdaGeometryPack>();
    ASSERT_NE(oda, nullptr);
    EXPECT_EQ(oda->object, &object);
    EXPECT_EQ(oda->segment_count, 9);
    EXPECT_EQ(oda->smoothing_angle, 12.5);
    ASSERT_EQ(oda->shading_groups.get_count(), 2u);
    EXPECT_EQ(oda->shading_groups[1], "right");
    EXPECT_EQ(oda->scene.translate[1], 3.0);
    // Untouched attributes must arrive as well: the scale and the stitching mode are expected at
    // their class defaults, 1.0 and 1, beside the values set above.
    EXPECT_EQ(oda->scene.scale[2], 1.0);
    EXPECT_EQ(oda->displacement_stitching_mode, 1);

    // One scratch record per evaluation thread.
    void* first = C::create_thread_data(object, ctx);
    // The same object and context are passed again on purpose: a second call has to give a record
    // of its own, not the first one once more. Each of them is then handed back by its own destroy
    // call.
    void* second = C::create_thread_data(object, ctx);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    C::destroy_thread_data(object, ctx, first);
    C::destroy_thread_data(object, ctx, second);
    // Destroying null must do nothing, so a caller need not check whether a record was ever made.
    C::destroy_thread_data(object, ctx, nullptr);
}

TEST_F(GeometryPackRegistrationTest, TheLevelPropertyOffersTheGlobalPropertyNamesAllFlagged)
{
    // The names live in a list shared by the whole process, so names added by other tests may be
    // there too. That is why the checks below compare with the current list and ask for at least
    // two entries, not exactly two.
    ModuleGeometry::add_global_property_name("density");
    ModuleGeometry::add_global_property_name("crease_weight");
    OfObject& object = make("pack");
    const OfAttr& property = attr(object, "subdivision_level_property");
    ASSERT_NE(property.get_tag_candidate_callback(), nullptr);
    CoreVector<CoreString> names;
    CoreArray<bool> flags;
    // The candidates are fetched through the attribute's own callback, which fills two parallel
    // outputs. Their lengths are compared before the loop, as it uses one index for both.
    property.get_tag_candidate_callback()(object, property, names, flags);
    CoreVector<CoreString> global;
    ModuleGeometry::get_global_property_names(global);
    ASSERT_EQ(names.get_count(), global.get_count());
    EXPECT_GE(names.get_count(), 2u);
    ASSERT_EQ(flags.get_count(), names.get_count());
    for (unsigned int i = 0; i < names.get_count(); ++i) {
        EXPECT_EQ(names[i], global[i]);
        EXPECT_TRUE(flags[i]);
    }
}

TEST(GeometryPackRegistration, ARefusedClassTextLogsAndRegistersNothing)
{
    OfTestApp app;
    // Any text that differs from the build's key will do here. The base classes are still declared
    // below, so the key is left as the one reason for a refusal.
    app.set_class_definition_key("not the build's key");
    declare_scene_object_classes(app);
    CoreVector<OfClass*> classes;
    // Capturing starts after the base classes are declared, so the single message expected further
    // down can come only from the registration.
    CoreLogCapture log;
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    // Both results matter: the output list stays empty and the factory does not know the name, so
    // no half-registered class is left for a later look-up to find.
    EXPECT_EQ(app.get_factory().get_classes().exists("GeometryPack"), nullptr);
    const std::vector<CoreString> errors = log.get_texts(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "GeometryPack: the class factory refused the class definition: the class is not registered.\n");
    // Nothing was connected: the application's events reach no handler.
    log.clear();
    app.set_project_geometry_subdivision_mode(2);
    EXPECT_EQ(log.get_count(), 0u);
}

TEST(GeometryPackLoad, TheClassFactoryLoadsThePluginFile)
{
    OfTestApp app;
    // The key has to be set before the file is loaded, because the plug-in's class definition is
    // checked while it registers.
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    declare_scene_object_classes(app);
    OfClassFactory& classes = app.get_factory().get_classes();
    // Registration happens inside this call, by way of the file's own entry point, and not by the
    // direct call the refusal test makes.
    ASSERT_TRUE(classes.add_module(CoreString(GEOMETRY_PACK_FOLDER) + "/geometry_pack.so"));
    OfClass* cls = classes.exists("GeometryPack");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->is_kindof("SceneObject"));
    EXPECT_EQ(cls->get_resources().get_count(), 25u);
    OfObject* object = app.get_factory().add_object("loaded", "GeometryPack");
    ASSERT_NE(object, nullptr);
    // The module is created by code in the loaded file, while the cast is made in the test
    // program. It succeeds only if both agree on the type's identity at run time, which a string
    // comparison of class names would not show.
    EXPECT_NE(dynamic_cast<ModuleGeometryPack*>(object->get_module()), nullptr);
    // Removes the object while the application and its class are still alive, since destroying its
    // module goes through the callbacks of that class.
    app.get_factory().remove_all_objects();
}

} // namespace
