// The fur class: registration (a refused text, the icon, the members and
// the class's stage wiring), the deformed surface shared with the surface
// until the object is deformed, the read-only rules of the tube attributes,
// the tube properties loaded on first read, the attribute cache, and nearest
// hits through a thread record grown to the batch.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fur_fixture.h"
#include "gas_geometry_fixture.h"
#include "qd_curve/curve_mesh_property.h"
#include "qd_curve/tube_mesh_3d.h"
#include "qd_curve/tube_mesh_fixed.h"
#include "qd_curve/tube_mesh_nakamaru.h"
#include "qd_resources/testing/resource_property_values.h"
#include "testing/plugin_registration_test.h"

namespace {

// Repeated at namespace scope because the registration tests and the plug-in file test do not
// derive from FurGeometryTest, where the same two names are protected members.
typedef ModuleGeometry M;
typedef _ModuleFurGeometryCallbacks_ C;

// ---- Registration --------------------------------------------------------------------------------

class FurGeometryRegistrationTest : public PluginRegistrationTest {
protected:
    // The fur class is a kind of Geometry, so that class has to be declared in the application
    // before any test registers the plug-in.
    FurGeometryRegistrationTest() { EXPECT_NE(declare_geometry_class(app), nullptr); }
};

TEST_F(FurGeometryRegistrationTest, ARefusedTextRegistersNothing)
{
    expect_a_refused_text_registers_nothing("FurGeometry");
}

TEST_F(FurGeometryRegistrationTest, TheClassIsAppendedWithItsIcon)
{
    expect_appended_with_icon("FurGeometry", get_fur_geometry_icon());
}

TEST_F(FurGeometryRegistrationTest, TheMembersAreThePluginsAndTheRestTheGeometrys)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    // get_callbacks() returns a reference, so the presence of a table is asserted before it is
    // asked for. The cast then shows that the table is a geometry one, with the resource and ray
    // slots compared below.
    ASSERT_TRUE(cls->has_callbacks());
    const auto* table = dynamic_cast<const ModuleGeometryCallbacks*>(&cls->get_callbacks());
    ASSERT_NE(table, nullptr);
    // Each slot is compared by address with the fur class's own member, so a member that was left
    // out of the table, or put in another member's slot, fails on its own line.
    EXPECT_EQ(slot_of(table->create_oda), slot_of(&C::create_oda));
    EXPECT_EQ(slot_of(table->on_attribute_change), slot_of(&C::on_attribute_change));
    EXPECT_EQ(slot_of(table->create_resource), slot_of(&C::create_resource));
    EXPECT_EQ(slot_of(table->create_resource_override), slot_of(&C::create_resource_override));
    EXPECT_EQ(slot_of(table->create_thread_data), slot_of(&C::create_thread_data));
    EXPECT_EQ(slot_of(table->destroy_thread_data), slot_of(&C::destroy_thread_data));
    EXPECT_EQ(slot_of(table->ray_hit_nearest), slot_of(&C::ray_hit_nearest));
    // The module is the geometry class's.
    EXPECT_EQ(slot_of(table->create_module), slot_of(&ModuleObjectCallbacks::create_module_of<ModuleGeometry>));
    // The class fills only the nearest-hit slot. Code that goes through the table has to test
    // ray_hit for null before calling it.
    EXPECT_EQ(table->ray_hit, nullptr);
}

// ---- Stages --------------------------------------------------------------------------------------

class FurStagesTest : public FurGeometryTest {
protected:
    // The stage source holds bare pointers, so the curves are owned here. Both sets have the same
    // two roots and differ in length, 1 against 2, and the tests tell them apart by the address
    // that get_curves() returns.
    FurStagesTest()
        : rest(make_fur_curves({{FurF3(0, 0, 0), FurF3(0, 0, 1)}, {FurF3(1, 0, 0), FurF3(1, 0, 1)}})),
          deformed(make_fur_curves({{FurF3(0, 0, 0), FurF3(0, 0, 2)}, {FurF3(1, 0, 0), FurF3(1, 0, 2)}}))
    {
        stages.rest = rest.get();
        stages.deformed = deformed.get();
    }
    // Asking for the stage builds it if it is not built yet, so a call here can change what
    // is_resource_built() and the build count report. Null means either that there is no resource
    // or that it is not a tube mesh.
    const TubeMesh* tube(OfObject& object, const int& id)
    {
        return dynamic_cast<const TubeMesh*>(module(object).get_resource(id));
    }

    std::unique_ptr<CurveMesh> rest, deformed;
};

TEST_F(FurStagesTest, TheClassWiresTheSurfaceToTheCurvesAndSharesTheDeformedSurface)
{
    CoreArray<OfAttrNameDirtiness> attrs;
    CoreArray<int> deps;
    int shared = -1;
    OfObject& object = make("fur");
    ASSERT_TRUE(module(object).get_resource_record(M::RESOURCE_ID_SURFACE, attrs, deps, shared));
    const char* names[] = {"segment_count", "flatness", "radius_values", "base_radius", "tip_radius",
                           "radius_multiplier", "decimate", "shape", "use_normal_map", "tessellation_mode",
                           "adaptive_subdivision_mode", "adaptive_subdivision_quality"};
    // The count is asserted first because the loop indexes attrs directly. The names are compared
    // position by position, so the order in which the class lists them matters too.
    ASSERT_EQ(attrs.get_count(), 12u);
    for (unsigned int i = 0; i < 12; ++i) EXPECT_EQ(attrs[i].name, names[i]) << i;
    EXPECT_EQ(std::vector<int>(deps.begin(), deps.end()), std::vector<int>{M::RESOURCE_ID_GEOMETRY});
    ASSERT_TRUE(module(object).get_resource_record(M::RESOURCE_ID_SURFACE_PROPERTIES, attrs, deps, shared));
    // Tube properties need both the mesh they belong to and the curve properties they come from,
    // so a change of either stage has to reach them.
    EXPECT_EQ(std::vector<int>(deps.begin(), deps.end()),
              (std::vector<int>{M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_GEOMETRY_PROPERTIES}));

    // A fresh object's deformed surface is its surface.
    const TubeMesh* surface = tube(object, M::RESOURCE_ID_SURFACE);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(&surface->get_class_info(), &TubeMeshFixed::class_info());
    EXPECT_EQ(surface->get_curves(), rest.get());
    // Two curves of four segments each, 4 being the segment_count of an object nobody has edited.
    EXPECT_EQ(surface->get_primitive_count(), 2u * 4u);
    // The same address, not an equal mesh: while the object is not deformed, the deformed stage
    // hands out the surface itself and no second mesh is made.
    EXPECT_EQ(tube(object, M::RESOURCE_ID_SURFACE_DEFORMED), surface);
}

TEST_F(FurStagesTest, ADeformedObjectBuildsItsDeformedSurfaceFromTheDeformedCurves)
{
    OfObject& object = make("fur");
    const TubeMesh* surface = tube(object, M::RESOURCE_ID_SURFACE);
    ASSERT_NE(surface, nullptr);
    // The module's flag is set before the change rule runs, because the rule decides from the
    // module's state whether the deformed surface may still be shared.
    module(object).set_deformed(true);
    change(object, "deformers");
    const TubeMesh* moved = tube(object, M::RESOURCE_ID_SURFACE_DEFORMED);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, surface);
    EXPECT_EQ(moved->get_curves(), deformed.get());
    // Read after the first separate build, so that the comparison below counts just the rebuild
    // caused by the attribute edit.
    const unsigned int builds = module(object).get_resource_build_count(M::RESOURCE_ID_SURFACE_DEFORMED);

    // The tube attributes reach the deformed surface.
    attr(object, "segment_count").set_long(6);
    // This has to be asked before the next tube() call, which would build the stage again and hide
    // that it was dropped.
    EXPECT_FALSE(module(object).is_resource_built(M::RESOURCE_ID_SURFACE_DEFORMED));
    moved = tube(object, M::RESOURCE_ID_SURFACE_DEFORMED);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(module(object).get_resource_build_count(M::RESOURCE_ID_SURFACE_DEFORMED), builds + 1);
    // Two curves of six segments make 12 primitives, where the mesh had 8 before the edit.
    EXPECT_EQ(moved->get_primitive_count(), 2u * 6u);

    // Neither deformed nor animated any more: shared again.
    module(object).set_deformed(false);
    // The deformed flag was cleared, yet the rule is run for the other attribute: a change of
    // either one looks at both conditions again.
    change(object, "is_geometry_animated");
    EXPECT_EQ(tube(object, M::RESOURCE_ID_SURFACE_DEFORMED), tube(object, M::RESOURCE_ID_SURFACE));
    // Animated as a whole counts as well.
    module(object).set_geometry_animated(true);
    change(object, "is_geometry_animated");
    ASSERT_NE(tube(object, M::RESOURCE_ID_SURFACE_DEFORMED), nullptr);
    // Comparing the curves shows that the stage was built from the deformed set, and so is no
    // longer the surface, which grows from the rest curves.
    EXPECT_EQ(tube(object, M::RESOURCE_ID_SURFACE_DEFORMED)->get_curves(), deformed.get());
}

TEST_F(FurStagesTest, WithoutCurvesThereIsNoSurface)
{
    // Both pointers are cleared because the stage source falls back to the rest curves when there
    // are no deformed ones. It is done before the object exists, so no stage can have been built
    // from the old curves.
    stages.rest = nullptr;
    stages.deformed = nullptr;
    OfObject& object = make("bald");
    EXPECT_EQ(module(object).get_resource(M::RESOURCE_ID_SURFACE), nullptr);
    // The member is also called directly with null curves, so the null result does not depend on
    // the module system stopping earlier. The properties stage below is null in turn, having no
    // surface to belong to.
    EXPECT_EQ(C::create_surface(object, nullptr), nullptr);
    EXPECT_EQ(module(object).get_resource(M::RESOURCE_ID_SURFACE_PROPERTIES), nullptr);
}

TEST_F(FurStagesTest, TheTubeAttributesReadOnlyRules)
{
    OfObject& object = make("fur");
    const auto read_only = [&](const char* name) { return attr(object, name).is_read_only(); };
    // The flags are the expected read-only states, true meaning locked. With shape 0 the mode
    // decides: mode 1 locks segment_count and frees the adaptive pair, modes 0 and 2 do the
    // reverse. With shape 1 or 3 the mode has no say: {1, 1} has the adaptive pair locked although
    // the mode is 1, and the mode itself is locked along with use_normal_map.
    const struct {
        int32_t shape, mode;
        bool segments, adaptive, normal_map, tessellation;
    } cases[] = {
        {0, 0, false, true, false, false},
        {0, 1, true, false, false, false},
        {0, 2, false, true, false, false},
        {1, 1, false, true, true, true},
        {3, 0, false, true, true, true},
    };
    // One object goes through all the cases, so each one starts from the flags the case before it
    // left. A rule that only sets flags and does not clear them would fail here.
    for (const auto& c : cases) {
        SCOPED_TRACE("shape " + std::to_string(c.shape) + " mode " + std::to_string(c.mode));
        // Either order of the two edits gives the same flags.
        for (const bool shape_first : {true, false}) {
            if (shape_first) {
                set_long(object, "shape", c.shape);
                set_long(object, "tessellation_mode", c.mode);
            } else {
                set_long(object, "tessellation_mode", c.mode);
                set_long(object, "shape", c.shape);
            }
            EXPECT_EQ(read_only("segment_count"), c.segments);
            EXPECT_EQ(read_only("adaptive_subdivision_mode"), c.adaptive);
            EXPECT_EQ(read_only("adaptive_subdivision_quality"), c.adaptive);
            EXPECT_EQ(read_only("use_normal_map"), c.normal_map);
            EXPECT_EQ(read_only("tessellation_mode"), c.tessellation);
            // The normal map is off throughout the loop, so the shape alone decides flatness here.
            // The other condition follows below.
            EXPECT_EQ(read_only("flatness"), c.shape != 0);
        }
    }
    // The last case left shape 3, which locks flatness by itself. Back at shape 0, only
    // use_normal_map can account for the flag checked next.
    set_long(object, "shape", 0);
    attr(object, "use_normal_map").set_bool(true);
    change(object, "use_normal_map");
    EXPECT_TRUE(read_only("flatness"));
    attr(object, "use_normal_map").set_bool(false);
    change(object, "use_normal_map");
    EXPECT_FALSE(read_only("flatness"));
    // 0 takes the curves' own radii and leaves the base and tip radii unused.
    set_long(object, "radius_values", 0);
    EXPECT_TRUE(read_only("base_radius"));
    EXPECT_TRUE(read_only("tip_radius"));
    set_long(object, "radius_values", 1);
    EXPECT_FALSE(read_only("base_radius"));
    EXPECT_FALSE(read_only("tip_radius"));
}

TEST_F(FurStagesTest, CurvePropertiesBecomeTubePropertiesLoadedWhenFirstRead)
{
    // The collections own their properties.
    const RUzuzTimeSampling one(0.0);
    auto width = std::make_unique<CurveMeshProperty>(*rest, CurveMeshProperty::TYPE_CURVE, ResourceProperty::FLOAT_64,
                                                     1, 1, 0, CoreString("width"), one, true);
    // The per-curve property holds one value for each of the two rest curves, 2 and 3, while the
    // constant one below holds a single value, 7, for the whole mesh.
    ASSERT_TRUE(width->init(0, resource_testing::values(ResourceProperty::FLOAT_64, {{2}, {3}}).release()));
    auto tint = std::make_unique<CurveMeshProperty>(*rest, CurveMeshProperty::TYPE_CONSTANT, ResourceProperty::FLOAT_64,
                                                    1, 1, 0, CoreString("tint"), one, true);
    ASSERT_TRUE(tint->init(0, resource_testing::values(ResourceProperty::FLOAT_64, {{7}}).release()));
    // The addresses are taken now because the list below releases both pointers, after which width
    // and tint are null. They serve later to show that the tube properties hand on these very
    // values, not copies.
    const ResourceProperty* width_values = width->get_values_property(0);
    const ResourceProperty* tint_values = tint->get_values_property(0);
    GeometryPropertyCollection properties;
    // The plain property stands between the two curve properties on purpose: it must be skipped
    // without leaving a gap, so that tint ends up at index 1 of a collection of two.
    CoreVector<GeometryProperty*> list = {
        width.release(), new GeometryProperty(CoreString("other"), one, ResourceProperty::FLOAT_64, 1, 1, 0),
        tint.release()};
    properties.set(list);
    // Set before the object is made, since the properties stage reads this pointer when it is
    // first built.
    stages.properties = &properties;

    OfObject& object = make("fur");
    const auto* tubes = dynamic_cast<const GeometryPropertyCollection*>(
        module(object).get_resource(M::RESOURCE_ID_SURFACE_PROPERTIES));
    ASSERT_NE(tubes, nullptr);
    ASSERT_EQ(tubes->get_property_count(), 2u);
    const auto* first = dynamic_cast<const TubeMeshProperty*>(tubes->get_property(0));
    const auto* second = dynamic_cast<const TubeMeshProperty*>(tubes->get_property(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get_name(), "width");
    EXPECT_EQ(second->get_name(), "tint");
    EXPECT_EQ(&first->get_mesh(), module(object).get_resource(M::RESOURCE_ID_SURFACE));
    // Building the stage makes the tube properties without their values. get_sample_values() only
    // reports what is there, so it gives null, while get_values_property() loads the sample and
    // returns it. The order of these lines matters, as the load cannot be undone by a later check.
    EXPECT_FALSE(first->is_loaded(0));
    EXPECT_EQ(first->get_sample_values(0), nullptr);
    EXPECT_EQ(first->get_values_property(0), width_values);
    EXPECT_TRUE(first->is_loaded(0));
    // Loading is per property: reading width leaves tint untouched until it is asked for itself.
    EXPECT_FALSE(second->is_loaded(0));
    EXPECT_EQ(second->get_values_property(0), tint_values);

    // No curve property: no collection at all.
    GeometryPropertyCollection plain;
    CoreVector<GeometryProperty*> only_other = {
        new GeometryProperty(CoreString("other"), one, ResourceProperty::FLOAT_64, 1, 1, 0)};
    plain.set(only_other);
    const TubeMesh* surface = tube(object, M::RESOURCE_ID_SURFACE);
    EXPECT_EQ(C::create_surface_properties(object, &plain, surface), nullptr);
    EXPECT_EQ(C::create_surface_properties(object, nullptr, surface), nullptr);
    EXPECT_EQ(C::create_surface_properties(object, &properties, nullptr), nullptr);
    // The collection is a local of this test, while the object lives until the fixture's
    // destructor removes it. The stage built from the collection is therefore dropped, and the
    // source's pointer cleared, before the collection goes. first and second must not be used
    // after this.
    module(object).clear_resource(M::RESOURCE_ID_SURFACE_PROPERTIES);
    stages.properties = nullptr;
}

TEST_F(FurStagesTest, TheCacheHoldsTheGeometryAndTubeAttributes)
{
    OfObject& object = make("fur");
    attr(object, "shading_groups").set_string(CoreVector<CoreString>{"skin", "tips"}, nullptr);
    attr(object, "displacement_mode").set_long(3);
    attr(object, "decimate").set_double(0.25);
    attr(object, "adaptive_subdivision_quality").set_double(0.5);
    std::unique_ptr<ModuleOda> made(C::create_oda());
    auto* oda = dynamic_cast<OdaFurGeometry*>(made.get());
    ASSERT_NE(oda, nullptr);
    // refresh() copies the attribute values into the record, so it comes after the edits. The
    // fields checked below mix edited values, such as displacement_mode 3 and decimate 0.25, with
    // ones left at their defaults, such as segment_count 4 and base_radius 0.01.
    oda->refresh(object);
    EXPECT_EQ(oda->object, &object);
    ASSERT_EQ(oda->geometry.shading_groups.get_count(), 2u);
    EXPECT_EQ(oda->geometry.shading_groups[1], "tips");
    EXPECT_EQ(oda->geometry.displacement_mode, 3);
    EXPECT_EQ(oda->geometry.raytrace_quality, 1);
    EXPECT_EQ(oda->scene.scale[0], 1.0);
    EXPECT_EQ(oda->decimate, 0.25);
    EXPECT_EQ(oda->segment_count, 4);
    EXPECT_EQ(oda->base_radius, 0.01);
    EXPECT_EQ(oda->adaptive_subdivision_quality, 0.5);
}

// ---- Nearest hits --------------------------------------------------------------------------------

class FurRaysTest : public FurGeometryTest {
protected:
    // Only the rest curves are given. With no deformed set, the stage source answers a request for
    // deformed curves with these same ones.
    FurRaysTest() : curves(make_fur_curves({{FurF3(0, 0, 0), FurF3(0, 0, 1)}})) { stages.rest = curves.get(); }

    // One straight tube of radius 0.1 along z from 0 to 1.
    OfObject& make_tube(const int32_t& shape, const int32_t& mode)
    {
        OfObject& object = make("hair");
        // Equal radii at both ends make a cylinder, whose hit distances can be worked out by hand.
        // The attributes are set before any stage is asked for, so the first build already sees
        // them.
        attr(object, "base_radius").set_double(0.1);
        attr(object, "tip_radius").set_double(0.1);
        attr(object, "shape").set_long(shape);
        attr(object, "tessellation_mode").set_long(mode);
        return object;
    }

    std::unique_ptr<CurveMesh> curves;
};

TEST_F(FurRaysTest, ARayMeetsAStraightTubeAtTheAnalyticDistance)
{
    OfObject& object = make_tube(1, 0);
    const TubeMesh* surface = dynamic_cast<const TubeMesh*>(module(object).get_resource(M::RESOURCE_ID_SURFACE));
    ASSERT_NE(surface, nullptr);
    // Shape 1 yields the round tube mesh, and the exact distances below hold for that one only.
    ASSERT_EQ(&surface->get_class_info(), &TubeMesh3d::class_info());
    gas_fixture::Scene scene(1);
    scene.shade_all(1);
    const CtxEval eval(&module(object), scene.worker(), false);
    gas_fixture::Batch batch(scene, {{gas_fixture::D3(0.0, -5.0, 0.5), gas_fixture::D3(0.0, 1.0, 0.0)},
                                     {gas_fixture::D3(0.05, -5.0, 0.25), gas_fixture::D3(0.0, 1.0, 0.0)},
                                     {gas_fixture::D3(1.0, -5.0, 0.5), gas_fixture::D3(0.0, 1.0, 0.0)}},
                             true);
    C::ray_hit_nearest(object, eval, scene.shader(), batch.ctx());
    // The ray starts at y = -5 and meets the front of the tube at y = -0.1, a distance of 4.9.
    EXPECT_NEAR(batch.nearest_t(0), 4.9, 1e-5);
    // At 0.05 beside the axis the half chord is sqrt(0.01 - 0.0025), about 0.0866, so the hit is
    // at about 4.9134.
    EXPECT_NEAR(batch.nearest_t(1), 5.0 - std::sqrt(0.1 * 0.1 - 0.05 * 0.05), 1e-5);
    EXPECT_EQ(batch.nearest_t(2), 1e308);  // beside the tube
    // A context naming no module reaches the tube as well.
    gas_fixture::Batch again(scene, {{gas_fixture::D3(0.0, -5.0, 0.5), gas_fixture::D3(0.0, 1.0, 0.0)}}, true);
    C::ray_hit_nearest(object, scene.worker(), scene.shader(), again.ctx());
    EXPECT_NEAR(again.nearest_t(0), 4.9, 1e-5);
}

TEST_F(FurRaysTest, TheThreadRecordGrowsToTheBatchAndASmallerOneClearsOnlyItsFlags)
{
    // Shape 0 with mode 1 selects the adaptive tessellation, whose rays need a projection frame
    // each. Those frames are what the thread record keeps.
    OfObject& object = make_tube(0, 1);
    gas_fixture::Scene scene(1);
    scene.shade_all(1);
    const CtxEval eval(&module(object), scene.worker(), false);
    std::vector<gas_fixture::Ray> rays;
    // The heights run from 0.1 to 0.8, inside the curve's range of 0 to 1, so all eight rays hit
    // and each needs its frame.
    for (unsigned int i = 0; i < 8; ++i)
        rays.push_back({gas_fixture::D3(0.0, -5.0, 0.1 + 0.1 * i), gas_fixture::D3(0.0, 1.0, 0.0)});
    gas_fixture::Batch batch(scene, rays, true);
    C::ray_hit_nearest(object, eval, scene.shader(), batch.ctx());
    // A static_cast checks nothing, so the type named here has to stay the one the class's thread
    // record really is.
    auto* record = static_cast<TubeMeshNakamaruThreadData*>(eval.get_thread_data());
    ASSERT_NE(record, nullptr);
    for (unsigned int i = 0; i < 8; ++i) {
        // The tessellated surface only approximates the round tube, so the distance is bounded,
        // not exact: no farther than the axis at 5.0 and at most a little nearer than the round
        // front at 4.9.
        EXPECT_GT(batch.nearest_t(i), 4.85) << i;
        EXPECT_LE(batch.nearest_t(i), 5.0) << i;
    }
    ASSERT_EQ(record->get_proj_matrices().get_count(), 8u);
    ASSERT_EQ(record->get_proj_matrices_avalability().get_count(), 8u);
    const NakamaruRayProjMat* matrices = record->get_proj_matrices().get_data();
    // The contents are copied as well as the address, because the second batch writes into the
    // same array and the pointer alone would show only the new state.
    const std::vector<NakamaruRayProjMat> before(matrices, matrices + 8);
    EXPECT_TRUE(record->get_proj_matrices_avalability()[7]);

    // Three rays: the arrays stay, every flag clears, and only the three
    // frames the batch needs are made again.
    gas_fixture::Batch small(scene, {{gas_fixture::D3(0, -5, 0.5), gas_fixture::D3(0, 1, 0)},
                                     {gas_fixture::D3(0, -5, 0.6), gas_fixture::D3(0, 1, 0)},
                                     {gas_fixture::D3(0, -5, 0.7), gas_fixture::D3(0, 1, 0)}},
                             true);
    C::ray_hit_nearest(object, eval, scene.shader(), small.ctx());
    EXPECT_EQ(eval.get_thread_data(), record);
    ASSERT_EQ(record->get_proj_matrices().get_count(), 8u);
    ASSERT_EQ(record->get_proj_matrices_avalability().get_count(), 8u);
    // The same address as before shows that the smaller batch did not allocate the array again.
    EXPECT_EQ(record->get_proj_matrices().get_data(), matrices);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_LE(small.nearest_t(i), 5.0) << i;
    for (unsigned int i = 0; i < 8; ++i) {
        // Flags 0 to 2 are set again by the new rays. Flags 3 to 7 were set by the first batch and
        // must now be clear, or a later, larger batch would take old frames for its own rays.
        EXPECT_EQ(record->get_proj_matrices_avalability()[i], i < 3) << i;
        if (i < 3) continue;
        // Frames 3 to 7 still hold the first batch's numbers: clearing a flag is enough to retire
        // a frame, so the matrices themselves are not wiped.
        for (unsigned int k = 0; k < 11; ++k) EXPECT_EQ(matrices[i].m[k], before[i].m[k]) << i << " " << k;
    }
}

TEST_F(FurRaysTest, WithoutAStructureNothingIsHit)
{
    // This undoes what the fixture's constructor set, before the object is made. Without curves
    // there is no surface, and the stage source then supplies a null structure.
    stages.rest = nullptr;
    OfObject& object = make_tube(1, 0);
    gas_fixture::Scene scene(1);
    scene.shade_all(1);
    const CtxEval eval(&module(object), scene.worker(), false);
    gas_fixture::Batch batch(scene, {{gas_fixture::D3(0.0, -5.0, 0.5), gas_fixture::D3(0.0, 1.0, 0.0)}}, true);
    C::ray_hit_nearest(object, eval, scene.shader(), batch.ctx());
    EXPECT_EQ(batch.nearest_t(0), 1e308);
    // The call leaves before a thread record is made, so an object with nothing to trace costs no
    // per-thread memory.
    EXPECT_EQ(eval.get_thread_data(), nullptr);
}

// The plug-in file as the class factory loads it: its entry point and class.
TEST(FurGeometryModuleFile, TheClassFactoryLoadsThePluginFile)
{
    OfTestApp app;
    // The key has to be in place before the module is added, since the class is registered from
    // its enciphered text while the file is loaded.
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    ASSERT_NE(declare_geometry_class(app), nullptr);
    OfClassFactory& classes = app.get_factory().get_classes();
    ASSERT_TRUE(classes.add_module(CoreString(FUR_GEOMETRY_FOLDER) + "/fur_geometry.so"));
    OfClass* cls = classes.exists("FurGeometry");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->is_kindof("Geometry"));
    OfObject* object = app.get_factory().add_object("loaded", "FurGeometry");
    ASSERT_NE(object, nullptr);
    auto* module = dynamic_cast<ModuleGeometry*>(object->get_module());
    ASSERT_NE(module, nullptr);
    CoreArray<OfAttrNameDirtiness> attrs;
    CoreArray<int> deps;
    int shared = -1;
    ASSERT_TRUE(module->get_resource_record(M::RESOURCE_ID_SURFACE_DEFORMED, attrs, deps, shared));
    // The deformed surface's record names the stage it is shared with. The variable started at -1,
    // so the value must have come from the record.
    EXPECT_EQ(shared, M::RESOURCE_ID_SURFACE);
    ASSERT_TRUE(module->get_resource_record(M::RESOURCE_ID_SURFACE, attrs, deps, shared));
    EXPECT_EQ(attrs.get_count(), 12u);
    // There is no fixture here to do this, so the objects are removed by hand while the
    // application and its classes still exist.
    app.get_factory().remove_all_objects();
}

} // namespace
