// The volume class: registration (a refused text, the icon, the members),
// one volume module per object made and destroyed with it, the stand-in
// volume's box geometry, and the attribute cache.
#include <gtest/gtest.h>

#include <memory>

#include "geometry_voxels/geometry_voxels_module.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "testing/geometry_class.h"
#include "testing/plugin_registration_test.h"

namespace {

typedef _ModuleGeometryVoxelsCallbacks_ C;

class GeometryVoxelsTest : public PluginRegistrationTest {
protected:
    GeometryVoxelsTest() { EXPECT_NE(declare_geometry_class(app), nullptr); }
    ~GeometryVoxelsTest() override
    {
        app.get_factory().remove_all_objects();
        ModuleStagesSource::install_default().release_lite_manager(app.get_factory());
    }
    OfObject& make(const char* name)
    {
        if (classes.get_count() == 0) on_register_module(app, classes);
        OfObject* object = app.get_factory().add_object(name, "GeometryVoxels");
        EXPECT_NE(object, nullptr);
        return *object;
    }
};

TEST_F(GeometryVoxelsTest, ARefusedTextRegistersNothing)
{
    expect_a_refused_text_registers_nothing("GeometryVoxels");
}

TEST_F(GeometryVoxelsTest, TheClassIsAppendedWithItsIcon)
{
    expect_appended_with_icon("GeometryVoxels", get_geometry_voxels_icon());
}

TEST_F(GeometryVoxelsTest, TheMembersAreThePluginsAndTheRestTheGeometrys)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    const auto* table = dynamic_cast<const ModuleGeometryCallbacks*>(&cls->get_callbacks());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(slot_of(table->create_oda), slot_of(&C::create_oda));
    EXPECT_EQ(slot_of(table->create_module), slot_of(&C::declare_module));
    EXPECT_EQ(slot_of(table->destroy_module), slot_of(&C::destroy_module));
    EXPECT_EQ(table->create_resource, nullptr);
    EXPECT_EQ(table->ray_hit_nearest, nullptr);
    EXPECT_EQ(table->on_attribute_change, nullptr);
}

// Counts its destructions.
class CountedVolume : public ModuleVolume {
public:
    explicit CountedVolume(int& destroyed) : m_destroyed(destroyed) {}
    ~CountedVolume() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

TEST_F(GeometryVoxelsTest, EachObjectHasAVolumeModuleDestroyedWithIt)
{
    OfObject& object = make("smoke");
    const auto* volume = dynamic_cast<const ModuleVolume*>(object.get_module());
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(&volume->get_class_info(), &ModuleVolume::class_info());
    EXPECT_EQ(volume->get_object(), &object);
    EXPECT_NE(make("fog").get_module(), volume);

    // The destroy member deletes what it is given, and takes none as done.
    int destroyed = 0;
    EXPECT_TRUE(C::destroy_module(object, app.get_factory(), new CountedVolume(destroyed)));
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(C::destroy_module(object, app.get_factory(), nullptr));
    // Removing the object destroys its module (the leak checker sees the rest).
    app.get_factory().remove_object(object);
}

TEST_F(GeometryVoxelsTest, TheVolumesGeometryIsTheBoxOfItsBound)
{
    ModuleStagesSource::install_default();
    OfObject& object = make("cloud");
    auto* volume = dynamic_cast<ModuleVolume*>(object.get_module());
    ASSERT_NE(volume, nullptr);
    volume->set_volume_bound(RUzuzBbox3<double>(RUzuzVec3<double>(-1, -2, -3), RUzuzVec3<double>(1, 2, 3)));
    const auto* scene = dynamic_cast<const GeometrySceneInfo*>(volume->get_resource(ModuleVolume::RESOURCE_ID_GEOMETRY));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->get_geometry_count(), 1u);
    const GeometryObject* box = scene->get_geometries()[0];
    ASSERT_NE(box, nullptr);
    const RUzuzBbox3<double> b = box->get_bbox();
    EXPECT_EQ(b.min, RUzuzVec3<double>(-1, -2, -3));
    EXPECT_EQ(b.max, RUzuzVec3<double>(1, 2, 3));
}

TEST_F(GeometryVoxelsTest, TheCacheHoldsTheDisplacementAndShadingGroupAttributes)
{
    OfObject& object = make("smoke");
    object.get_attribute("shading_groups")->set_string(CoreVector<CoreString>{"density"}, nullptr);
    object.get_attribute("sg_shading_variables")->set_string(CoreVector<CoreString>{"temperature"}, nullptr);
    object.get_attribute("displacement_mode")->set_long(2);
    object.get_attribute("displacement_uniform_span_count")->set_long(9);
    object.get_attribute("translate")->set_double(5.0, 1);
    std::unique_ptr<ModuleOda> made(C::create_oda());
    auto* oda = dynamic_cast<OdaGeometryVoxels*>(made.get());
    ASSERT_NE(oda, nullptr);
    EXPECT_EQ(oda->object, nullptr);
    EXPECT_EQ(oda->geometry.displacement_mode, 0);
    oda->refresh(object);
    EXPECT_EQ(oda->object, &object);
    ASSERT_EQ(oda->geometry.shading_groups.get_count(), 1u);
    EXPECT_EQ(oda->geometry.shading_groups[0], "density");
    ASSERT_EQ(oda->geometry.sg_shading_variables.get_count(), 1u);
    EXPECT_EQ(oda->geometry.sg_shading_variables[0], "temperature");
    EXPECT_EQ(oda->geometry.displacement_mode, 2);
    EXPECT_EQ(oda->geometry.displacement_uniform_span_count, 9);
    EXPECT_EQ(oda->geometry.displacement_adaptive_span_count, 16);
    EXPECT_EQ(oda->scene.translate[1], 5.0);
    EXPECT_EQ(oda->scene.scale[2], 1.0);
}

// The plug-in file as the class factory loads it: its entry point and class.
TEST(GeometryVoxelsModuleFile, TheClassFactoryLoadsThePluginFile)
{
    OfTestApp app;
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    ASSERT_NE(declare_geometry_class(app), nullptr);
    OfClassFactory& classes = app.get_factory().get_classes();
    ASSERT_TRUE(classes.add_module(CoreString(GEOMETRY_VOXELS_FOLDER) + "/geometry_voxels.so"));
    OfClass* cls = classes.exists("GeometryVoxels");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->is_kindof("Geometry"));
    OfObject* object = app.get_factory().add_object("loaded", "GeometryVoxels");
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<ModuleVolume*>(object->get_module()), nullptr);
    app.get_factory().remove_all_objects();
}

} // namespace
