// The stages the module system supplies: one lite manager per factory, a
// geometry from a scene info set by the test or from an OBJ file (one mesh
// per shape, shared by key between objects reading the same file), the
// animated and deformed stages equal to it, an empty property bundle, a
// volume's box; a file that cannot be read logs and gives null; the
// geometry a loader gave a geometry module, a plain geometry's structure
// and the stages an override of an object is given.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_resources/resource_bundle.h"

namespace {

typedef ModuleSceneObject S;

const char* const s_two_shapes =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\n"
    "g first\nf 1 2 3 4\n"
    "g second\nf 5 6 7\nf 5 7 3\n";

class ModuleStagesTest : public CoreTempFolderTest {
protected:
    ModuleStagesTest() : source(ModuleStagesSource::install_default())
    {
        for (ModuleObjectCallbacks* table : {&shape_table, &volume_table})
            table->destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        shape_table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleGeometry>;
        volume_table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleVolume>;
        app.get_factory().get_classes().add_from_cid("class \"Shape\" { string \"filename\" }")->set_callbacks(shape_table);
        app.get_factory().get_classes().add("Voxels", "", 0)->set_callbacks(volume_table);
    }
    ~ModuleStagesTest() override
    {
        app.get_factory().remove_all_objects();
        source.release_lite_manager(app.get_factory());
    }
    std::string write(const char* name, const std::string& text)
    {
        const std::string path = temp_path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    ModuleObject& shape(const char* name, const std::string& path)
    {
        OfObject* object = app.get_factory().add_object(name, "Shape");
        object->get_attribute("filename")->set_string(path.c_str());
        return *object->get_module();
    }
    static const GeometrySceneInfo* info(ModuleObject& module, const int& id = S::RESOURCE_ID_GEOMETRY)
    {
        return dynamic_cast<const GeometrySceneInfo*>(module.get_resource(id));
    }

    ModuleStagesSource& source;
    ModuleObjectCallbacks shape_table, volume_table;
    OfTestApp app;
};

TEST_F(ModuleStagesTest, ATwoShapeFileGivesTwoGeometriesWithTheirCounts)
{
    ModuleObject& module = shape("a", write("two.obj", s_two_shapes));
    const GeometrySceneInfo* scene = info(module);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->get_geometry_count(), 2u);
    EXPECT_EQ(scene->get_item_count(), 2u);
    const PolyMesh* first = dynamic_cast<const PolyMesh*>(scene->get_geometries()[0]);
    const PolyMesh* second = dynamic_cast<const PolyMesh*>(scene->get_geometries()[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get_polygon_count(), 1u);
    EXPECT_EQ(first->get_vertex_count(), 4u);
    EXPECT_EQ(second->get_polygon_count(), 2u);
    EXPECT_EQ(second->get_vertex_count(), 4u);  // 5, 6, 7 and the shared 3
    EXPECT_EQ(scene->get_item_name(1), "second");
    // The key is the path, the file's time and the shape index.
    EXPECT_TRUE(scene->get_geometry_hash_key(1).begins_with(temp_path_string("two.obj") + ":"));
    EXPECT_TRUE(scene->get_geometry_hash_key(1).ends_with(":1"));
    // Deformed and animated equal rest.
    EXPECT_EQ(module.get_resource(S::RESOURCE_ID_GEOMETRY_DEFORMED), scene);
    EXPECT_EQ(module.get_resource(S::RESOURCE_ID_GEOMETRY_ANIMATED), scene);
    EXPECT_NE(dynamic_cast<GeometryPropertyBundle*>(module.get_resource(S::RESOURCE_ID_GEOMETRY_PROPERTIES)), nullptr);
    // A rebuilt geometry takes the stages handed its data along (never a
    // pointer to the dropped one).
    module.clear_resource(S::RESOURCE_ID_GEOMETRY);
    EXPECT_FALSE(module.is_resource_built(S::RESOURCE_ID_GEOMETRY_DEFORMED));
    const GeometrySceneInfo* again = info(module);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(module.get_resource(S::RESOURCE_ID_GEOMETRY_DEFORMED), again);
    // Stages the source does not supply are the class's (none here).
    EXPECT_EQ(module.get_resource(S::RESOURCE_ID_GAS), nullptr);
}

TEST_F(ModuleStagesTest, ObjectsReadingOneFileShareItsMeshesAndTheirFactorysManager)
{
    const std::string path = write("two.obj", s_two_shapes);
    ModuleObject& a = shape("a", path);
    ModuleObject& b = shape("b", path);
    const GeometrySceneInfo* first = info(a);
    const GeometrySceneInfo* second = info(b);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->get_geometries()[0], second->get_geometries()[0]);
    EXPECT_EQ(a.get_resource(S::RESOURCE_ID_LITE_MANAGER), b.get_resource(S::RESOURCE_ID_LITE_MANAGER));
    EXPECT_EQ(a.get_resource(S::RESOURCE_ID_LITE_MANAGER), &source.get_lite_manager(app.get_factory()));
    OfTestApp other;
    EXPECT_NE(&source.get_lite_manager(other.get_factory()), &source.get_lite_manager(app.get_factory()));
    source.release_lite_manager(other.get_factory());
}

TEST_F(ModuleStagesTest, AFileThatCannotBeReadLogsAndGivesNull)
{
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"truncated.obj", "v 0 0 0\nv 1 0 0\nv 1 1", "is not a readable OBJ file: no geometry.\n"},
        {"beyond.obj", "v 0 0 0\nf 1 2 3\n", "is not a readable OBJ file: no geometry.\n"},
        {"empty.obj", "v 0 0 0\n", "holds no face: no geometry.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.text);
        CoreLogCapture capture;
        ModuleObject& module = shape(c.name, path);
        EXPECT_EQ(module.get_resource(S::RESOURCE_ID_GEOMETRY), nullptr);
        const std::string expected = "ModuleStagesSource: '" + path + "' " + c.message;
        const std::string logged = capture.get_all_text().get_data();
        EXPECT_NE(logged.find(expected), std::string::npos) << logged;
    }
    CoreLogCapture capture;
    ModuleObject& missing = shape("missing", temp_path("none.obj"));
    EXPECT_EQ(missing.get_resource(S::RESOURCE_ID_GEOMETRY), nullptr);
    EXPECT_NE(std::string(capture.get_all_text().get_data()).find("is not a regular file: no geometry.\n"),
              std::string::npos);
}

TEST_F(ModuleStagesTest, ASceneInfoSetByTheTestAndAVolumesBox)
{
    ModuleObject& module = shape("scripted", "");
    EXPECT_EQ(module.get_resource(S::RESOURCE_ID_GEOMETRY), nullptr);  // no file named
    GeometrySceneInfo scripted(&source.get_lite_manager(app.get_factory()));
    source.set_scene_info(*module.get_object(), &scripted);
    module.clear_resource(S::RESOURCE_ID_GEOMETRY);
    EXPECT_EQ(module.get_resource(S::RESOURCE_ID_GEOMETRY), &scripted);
    source.set_scene_info(*module.get_object(), nullptr);
    module.clear_resource(S::RESOURCE_ID_GEOMETRY);
    EXPECT_EQ(module.get_resource(S::RESOURCE_ID_GEOMETRY), nullptr);

    OfObject* voxels = app.get_factory().add_object("voxels", "Voxels");
    auto* volume = dynamic_cast<ModuleVolume*>(voxels->get_module());
    ASSERT_NE(volume, nullptr);
    volume->set_volume_bound(RUzuzBbox3<double>(RUzuzVec3<double>(-1, -2, -3), RUzuzVec3<double>(1, 2, 3)));
    const GeometrySceneInfo* box = info(*volume);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->get_geometry_count(), 1u);
    const PolyMesh* mesh = dynamic_cast<const PolyMesh*>(box->get_geometries()[0]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->get_polygon_count(), 6u);
    EXPECT_EQ(mesh->get_vertex_count(), 8u);
}

TEST_F(ModuleStagesTest, ALoadersGeometryAPlainGeometrysStructureAndAnOverridesStages)
{
    const std::string path = write("two.obj", s_two_shapes);
    ModuleObject& module = shape("given", path);
    auto& geometry = dynamic_cast<ModuleGeometry&>(module);
    // The geometry its loader gave the module comes before the file.
    PolyMesh own, overriding;
    geometry.set_geometry(&own);
    EXPECT_EQ(module.get_resource(S::RESOURCE_ID_GEOMETRY), &own);

    // The structure: a plain geometry's is the source's (none without its
    // surfaces); a volume's is left to its class.
    ResourceData* data = nullptr;
    bool owned = false;
    EXPECT_TRUE(source.supply(module, S::RESOURCE_ID_GAS, nullptr, data, owned));
    EXPECT_EQ(data, nullptr);
    OfObject* voxels = app.get_factory().add_object("voxels", "Voxels");
    EXPECT_FALSE(source.supply(*voxels->get_module(), S::RESOURCE_ID_GAS, nullptr, data, owned));

    // An override: a scalar of 0 keeps the object's geometry, any other its
    // own; deformed and animated follow it; the properties are the object's.
    GeometryResourceOverride geometry_override(*module.get_object());
    geometry_override.set_geometry(&overriding);
    const struct {
        double scalar;
        const ResourceData* geometry;
    } cases[] = {{0.0, &own}, {-0.0, &own}, {0.5, &overriding}};
    for (const auto& c : cases) {
        SCOPED_TRACE("scalar " + std::to_string(c.scalar));
        geometry_override.configure(CoreArray<ShadingGroupLinks>(), c.scalar);
        for (const int id : {S::RESOURCE_ID_GEOMETRY, S::RESOURCE_ID_GEOMETRY_ANIMATED, S::RESOURCE_ID_GEOMETRY_DEFORMED}) {
            ASSERT_TRUE(source.supply_override(module, id, geometry_override, nullptr, data, owned)) << id;
            EXPECT_EQ(data, c.geometry) << id;
            EXPECT_FALSE(owned) << id;
        }
        ASSERT_TRUE(source.supply_override(module, S::RESOURCE_ID_GEOMETRY_PROPERTIES, geometry_override, nullptr, data,
                                           owned));
        EXPECT_EQ(data, module.get_resource(S::RESOURCE_ID_GEOMETRY_PROPERTIES));
        ASSERT_TRUE(source.supply_override(module, S::RESOURCE_ID_LITE_MANAGER, geometry_override, nullptr, data, owned));
        EXPECT_EQ(data, &source.get_lite_manager(app.get_factory()));
    }
    EXPECT_FALSE(source.supply_override(module, S::RESOURCE_ID_SURFACE, geometry_override, nullptr, data, owned));
    geometry.set_geometry(nullptr);
}

} // namespace
