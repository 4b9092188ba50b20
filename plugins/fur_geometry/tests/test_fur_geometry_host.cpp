// A fur object in the host: read from a project by the host's application
// object, its class from the plug-in file in the host's module folder, it
// gets its acceleration structure from the module system and rays hit the
// tube grown from its curves; an override with curves of its own traces its
// own surface, built once, kept by the override and gone with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fur_fixture.h"
#include "gas_geometry_fixture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_curve/tube_mesh.h"
#include "qd_host/host_app.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_of/of_serial_options.h"
#include "qd_resources/resource_manager.h"

namespace {

typedef ModuleGeometry M;
using gas_fixture::D3;

const char* const s_project = "#Kelvaran_Orvanta_Version 4.0\n"
                              "#Kelvaran_Orvanta_Project_Version 0.94\n"
                              "FurGeometry {\n"
                              "    name \"hair\"\n"
                              "    base_radius 0.1\n"
                              "    tip_radius 0.1\n"
                              "    shape 1\n"
                              "}\n";

class FurGeometryInTheHostTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        CoreVector<CoreString> folders;
        folders.add(FUR_GEOMETRY_FOLDER);
        app = std::make_unique<HostApp>(folders);
        app->set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        app->get_factory().get_classes().scan_modules();
        ASSERT_TRUE(write_file(temp_path("hair.project"), s_project));
        OfSerialOptions options(*app, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0, contexts = 0;
        ASSERT_TRUE(app->get_factory().load_project(temp_path_string("hair.project"), options, objects, contexts,
                                                    nullptr));
        object = app->get_factory().get_root().get_object("hair");
        ASSERT_NE(object, nullptr);
        module = dynamic_cast<ModuleGeometry*>(object->get_module());
        ASSERT_NE(module, nullptr);
        // As its loader does: the curves the fur grows from.
        module->set_geometry(curves.get());
    }
    void TearDown() override
    {
        app.reset();
        CoreTempFolderTest::TearDown();
    }

    // The nearest distance of each ray along +y from (x, -5, z), traced
    // through the class's own nearest-hit member for the override.
    std::vector<double> trace(const std::vector<std::pair<double, double>>& xz, GeometryOverride* geometry_override)
    {
        const auto& table = dynamic_cast<const ModuleSceneObjectCallbacks&>(object->get_class().get_callbacks());
        EXPECT_NE(table.ray_hit_nearest, nullptr);
        gas_fixture::Scene scene(1);
        scene.shade_all(1);
        std::vector<gas_fixture::Ray> rays;
        for (const auto& at : xz) rays.push_back({D3(at.first, -5.0, at.second), D3(0.0, 1.0, 0.0)});
        gas_fixture::Batch batch(scene, rays, true);
        batch.ctx().m_accel_pointer = geometry_override;
        const CtxEval eval(module, scene.worker(), false);
        if (table.ray_hit_nearest) table.ray_hit_nearest(*object, eval, scene.shader(), batch.ctx());
        std::vector<double> out;
        for (unsigned int r = 0; r < rays.size(); ++r) out.push_back(batch.nearest_t(r));
        return out;
    }

    // One curve along z from 0 to 1 at x = 0; the override's at x = 2.
    std::unique_ptr<CurveMesh> curves = make_fur_curves({{FurF3(0, 0, 0), FurF3(0, 0, 1)}});
    std::unique_ptr<CurveMesh> moved = make_fur_curves({{FurF3(2, 0, 0), FurF3(2, 0, 1)}});
    std::unique_ptr<HostApp> app;
    OfObject* object = nullptr;
    ModuleGeometry* module = nullptr;
};

TEST_F(FurGeometryInTheHostTest, ALoadedFurObjectHasItsStructureAndIsHit)
{
    EXPECT_TRUE(object->get_class().is_kindof("Geometry"));
    EXPECT_EQ(object->get_attribute("base_radius")->get_double(), 0.1);
    EXPECT_NE(module->get_gas_data(), nullptr);
    const std::vector<double> t = trace({{0.0, 0.5}, {0.05, 0.25}, {2.0, 0.5}}, nullptr);
    EXPECT_NEAR(t[0], 4.9, 1e-5);
    EXPECT_NEAR(t[1], 5.0 - std::sqrt(0.1 * 0.1 - 0.05 * 0.05), 1e-5);
    EXPECT_EQ(t[2], 1e308);  // beside the tube

    // An edit of the radius reaches the structure.
    object->get_attribute("base_radius")->set_double(0.2);
    object->get_attribute("tip_radius")->set_double(0.2);
    EXPECT_NEAR(trace({{0.0, 0.5}}, nullptr)[0], 4.8, 1e-5);
}

TEST_F(FurGeometryInTheHostTest, AnOverrideWithItsOwnCurvesIsHitWhereThoseGrow)
{
    ResourceManager* resources = app->get_factory().get_resource_manager();
    ASSERT_NE(resources, nullptr);
    const unsigned int before = resources->get_resource_count();
    {
        GeometryResourceOverride geometry_override(*object);
        geometry_override.configure(CoreArray<ShadingGroupLinks>(), 1.0);
        geometry_override.set_geometry(moved.get());
        const std::vector<double> t = trace({{0.0, 0.5}, {2.0, 0.5}}, &geometry_override);
        EXPECT_EQ(t[0], 1e308);  // the object's own tube is not the override's
        EXPECT_NEAR(t[1], 4.9, 1e-5);
        // The object itself still has its own.
        const std::vector<double> own = trace({{0.0, 0.5}, {2.0, 0.5}}, nullptr);
        EXPECT_NEAR(own[0], 4.9, 1e-5);
        EXPECT_EQ(own[1], 1e308);

        // Batch after batch the same structure over the same surface: built
        // once and kept by the override, not made again for every batch.
        ResourceData* gas = module->get_gas_data(&geometry_override);
        ASSERT_NE(gas, nullptr);
        EXPECT_NE(gas, module->get_gas_data());
        const ResourceData* surface = module->get_resource_override(M::RESOURCE_ID_SURFACE, geometry_override, nullptr);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(dynamic_cast<const TubeMesh*>(surface)->get_curves(), moved.get());
        const unsigned int kept = resources->get_resource_count();
        EXPECT_GT(kept, before);
        EXPECT_NEAR(trace({{2.0, 0.5}}, &geometry_override)[0], 4.9, 1e-5);
        EXPECT_EQ(module->get_gas_data(&geometry_override), gas);
        EXPECT_EQ(module->get_resource_override(M::RESOURCE_ID_SURFACE, geometry_override, nullptr), surface);
        EXPECT_EQ(resources->get_resource_count(), kept);
    }
    // Its stages went with it.
    EXPECT_EQ(resources->get_resource_count(), before);
}

// An override made before an edit of its object traces the object as
// edited: a new radius for its own curves, new curves for the object's.
TEST_F(FurGeometryInTheHostTest, AnEditOfTheObjectReachesTheStagesAnOverrideKept)
{
    std::unique_ptr<CurveMesh> far = make_fur_curves({{FurF3(4, 0, 0), FurF3(4, 0, 1)}});
    GeometryResourceOverride own_curves(*object);
    own_curves.configure(CoreArray<ShadingGroupLinks>(), 1.0);
    own_curves.set_geometry(moved.get());
    GeometryResourceOverride object_curves(*object);
    object_curves.configure(CoreArray<ShadingGroupLinks>(), 0.0);
    EXPECT_NEAR(trace({{2.0, 0.5}}, &own_curves)[0], 4.9, 1e-5);
    EXPECT_NEAR(trace({{0.0, 0.5}}, &object_curves)[0], 4.9, 1e-5);

    object->get_attribute("base_radius")->set_double(0.2);
    object->get_attribute("tip_radius")->set_double(0.2);
    EXPECT_NEAR(trace({{2.0, 0.5}}, &own_curves)[0], 4.8, 1e-5);
    EXPECT_NEAR(trace({{0.0, 0.5}}, &object_curves)[0], 4.8, 1e-5);
    // Built again once, then kept batch after batch.
    ResourceData* gas = module->get_gas_data(&own_curves);
    ASSERT_NE(gas, nullptr);
    EXPECT_NEAR(trace({{2.0, 0.5}}, &own_curves)[0], 4.8, 1e-5);
    EXPECT_EQ(module->get_gas_data(&own_curves), gas);

    // The object's curves move where the override's grow.
    module->set_geometry(far.get());
    const std::vector<double> own = trace({{0.0, 0.5}, {4.0, 0.5}}, nullptr);
    EXPECT_EQ(own[0], 1e308);
    EXPECT_NEAR(own[1], 4.8, 1e-5);
    const std::vector<double> t = trace({{0.0, 0.5}, {4.0, 0.5}}, &object_curves);
    EXPECT_EQ(t[0], 1e308);
    EXPECT_NEAR(t[1], 4.8, 1e-5);
    // The override with curves of its own keeps those.
    EXPECT_NEAR(trace({{2.0, 0.5}}, &own_curves)[0], 4.8, 1e-5);
    module->set_geometry(curves.get());  // back before these curves go
}

TEST_F(FurGeometryInTheHostTest, CurvesOrAScalarGivenToAnOverrideReachTheStagesItKept)
{
    std::unique_ptr<CurveMesh> far = make_fur_curves({{FurF3(4, 0, 0), FurF3(4, 0, 1)}});
    GeometryResourceOverride geometry_override(*object);
    geometry_override.configure(CoreArray<ShadingGroupLinks>(), 1.0);
    geometry_override.set_geometry(moved.get());
    EXPECT_NEAR(trace({{2.0, 0.5}}, &geometry_override)[0], 4.9, 1e-5);
    // Other curves of its own.
    geometry_override.set_geometry(far.get());
    std::vector<double> t = trace({{2.0, 0.5}, {4.0, 0.5}}, &geometry_override);
    EXPECT_EQ(t[0], 1e308);
    EXPECT_NEAR(t[1], 4.9, 1e-5);
    // A scalar of 0: the object's curves.
    geometry_override.configure(CoreArray<ShadingGroupLinks>(), 0.0);
    t = trace({{0.0, 0.5}, {4.0, 0.5}}, &geometry_override);
    EXPECT_NEAR(t[0], 4.9, 1e-5);
    EXPECT_EQ(t[1], 1e308);
    // And its own again.
    geometry_override.configure(CoreArray<ShadingGroupLinks>(), 1.0);
    t = trace({{0.0, 0.5}, {4.0, 0.5}}, &geometry_override);
    EXPECT_EQ(t[0], 1e308);
    EXPECT_NEAR(t[1], 4.9, 1e-5);
}

TEST_F(FurGeometryInTheHostTest, AScalarOf0KeepsTheObjectsOwnCurves)
{
    GeometryResourceOverride geometry_override(*object);
    geometry_override.configure(CoreArray<ShadingGroupLinks>(), 0.0);
    geometry_override.set_geometry(moved.get());
    const std::vector<double> t = trace({{0.0, 0.5}, {2.0, 0.5}}, &geometry_override);
    EXPECT_NEAR(t[0], 4.9, 1e-5);
    EXPECT_EQ(t[1], 1e308);
}

} // namespace
