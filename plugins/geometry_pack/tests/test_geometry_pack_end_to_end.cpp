// Two geometry packs over one OBJ sphere through the module system: the
// surface, tessellation and acceleration stages, the pieces both objects
// share, the structure's box against the sphere, a displaced sphere met
// where its displacement puts it, and the structure dropped with the
// deformed scene it points into.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gas_geometry_fixture.h"
#include "piece_fixture.h"
#include "qd_accel/gas_geometry_pack.h"
#include "qd_displace/displacement_mesh.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_stage_source.h"

namespace {

typedef ModuleGeometryPack M;

// A unit sphere of rings x segments quads (triangles at the poles).
std::string sphere_obj(const unsigned int& rings, const unsigned int& segments)
{
    const double pi = 3.14159265358979323846;
    std::string text = "v 0 0 1\n";
    for (unsigned int r = 1; r < rings; ++r)
        for (unsigned int s = 0; s < segments; ++s) {
            const double theta = pi * r / rings, phi = 2.0 * pi * s / segments;
            text += "v " + std::to_string(std::sin(theta) * std::cos(phi)) + " " +
                    std::to_string(std::sin(theta) * std::sin(phi)) + " " + std::to_string(std::cos(theta)) + "\n";
        }
    text += "v 0 0 -1\n";
    const unsigned int south = 2 + (rings - 1) * segments;
    const auto at = [&](const unsigned int& r, const unsigned int& s) { return 2 + (r - 1) * segments + s % segments; };
    text += "g sphere\n";
    for (unsigned int s = 0; s < segments; ++s) {
        text += "f 1 " + std::to_string(at(1, s)) + " " + std::to_string(at(1, s + 1)) + "\n";
        for (unsigned int r = 1; r + 1 < rings; ++r)
            text += "f " + std::to_string(at(r, s)) + " " + std::to_string(at(r + 1, s)) + " " +
                    std::to_string(at(r + 1, s + 1)) + " " + std::to_string(at(r, s + 1)) + "\n";
        text += "f " + std::to_string(at(rings - 1, s + 1)) + " " + std::to_string(at(rings - 1, s)) + " " +
                std::to_string(south) + "\n";
    }
    return text;
}

// The tube stages are not built here: the fur stages are the scene's
// geometries as they are (a sphere has no curves to turn into tubes).
class FurAsGeometry : public ModuleStageSource {
public:
    explicit FurAsGeometry(ModuleStagesSource& source) : m_source(source) { install(this); }
    ~FurAsGeometry() override { install(&m_source); }
    bool supply(ModuleObject& module, const int& id, void* user, ResourceData*& data, bool& owned) override
    {
        if (id != M::RESOURCE_ID_FUR && id != M::RESOURCE_ID_FUR_DEFORMED)
            return m_source.supply(module, id, user, data, owned);
        const auto* scene = dynamic_cast<const GeometrySceneInfo*>(module.get_resource(M::RESOURCE_ID_GEOMETRY));
        if (!scene) return false;
        data = new GeometrySceneInfo(*scene);
        owned = true;
        return true;
    }

private:
    ModuleStagesSource& m_source;
};

class GeometryPackEndToEndTest : public GeometryPackPiecesTest {
protected:
    GeometryPackEndToEndTest() : fur(source) {}
    FurAsGeometry fur;

    std::unique_ptr<GeometrySceneInfo> sphere(const char* prefix)
    {
        const std::string text = sphere_obj(16, 32);
        return std::unique_ptr<GeometrySceneInfo>(
            ModuleStagesSource::read_obj_scene_info(text.data(), text.size(), "sphere.obj", prefix, lite_manager()));
    }
    static const GeometryObjectBundle* bundle(OfObject& object, const int& id)
    {
        return dynamic_cast<const GeometryObjectBundle*>(object.get_module()->get_resource(id));
    }
};

TEST_F(GeometryPackEndToEndTest, TwoObjectsOverOneFileShareTheirPiecesAndGetAStructureOverTheSphere)
{
    const std::unique_ptr<GeometrySceneInfo> info = sphere("sphere");
    ASSERT_TRUE(info);
    OfObject& a = make_over("a", *info);
    OfObject& b = make_over("b", *info);
    for (OfObject* object : {&a, &b}) {
        SCOPED_TRACE(object->get_name().get_data());
        for (const int id : {M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_TESSELLATION})
            ASSERT_NE(bundle(*object, id), nullptr) << id;
        ASSERT_NE(object->get_module()->get_resource(M::RESOURCE_ID_GAS), nullptr);
    }
    for (const int id : {M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_TESSELLATION}) {
        const GeometryObjectBundle* x = bundle(a, id);
        const GeometryObjectBundle* y = bundle(b, id);
        ASSERT_EQ(x->get_geometry_count(), y->get_geometry_count());
        for (unsigned int i = 0; i < x->get_geometry_count(); ++i) {
            EXPECT_EQ(x->get_geometry_hash_key(i), y->get_geometry_hash_key(i));
            EXPECT_EQ(geometry_pack_entry_data(x, i), geometry_pack_entry_data(y, i));
        }
    }
    const auto* gas = dynamic_cast<const GasGeometryPack*>(a.get_module()->get_resource(M::RESOURCE_ID_GAS));
    ASSERT_NE(gas, nullptr);
    ASSERT_EQ(gas->get_item_count(), 1u);
    const RUzuzBbox3<double> box = gas->get_bbox();
    for (unsigned int k = 0; k < 3; ++k) {
        EXPECT_NEAR(box.max[k], 1.0, 1e-2) << k;
        EXPECT_NEAR(box.min[k], -1.0, 1e-2) << k;
    }
}

TEST_F(GeometryPackEndToEndTest, ACameraRayThroughTheNearestTestHitsTheSphereWhereItShould)
{
    const std::unique_ptr<GeometrySceneInfo> info = sphere("traced");
    ASSERT_TRUE(info);
    OfObject& object = make_over("pack", *info);
    ASSERT_NE(object.get_module()->get_resource(M::RESOURCE_ID_GAS), nullptr);
    gas_fixture::Scene scene(1);
    scene.shade_all(1);
    // Down onto the pole, a vertex of the tessellation: distance 4 exactly.
    gas_fixture::Batch batch(scene, {{gas_fixture::D3(0, 0, 5), gas_fixture::D3(0, 0, -1)}}, true);
    _ModuleGeometryPackCallbacks_::ray_hit_nearest(object, scene.worker(), scene.shader(), batch.ctx());
    EXPECT_NEAR(batch.nearest_t(0), 4.0, 1e-4);
    // A ray past the sphere meets nothing.
    gas_fixture::Batch miss(scene, {{gas_fixture::D3(3, 0, 5), gas_fixture::D3(0, 0, -1)}}, true);
    _ModuleGeometryPackCallbacks_::ray_hit_nearest(object, scene.worker(), scene.shader(), miss.ctx());
    EXPECT_EQ(miss.nearest_t(0), 1e308);
}

TEST_F(GeometryPackEndToEndTest, ADisplacedSphereIsMetItsDisplacementNearer)
{
    const std::unique_ptr<GeometrySceneInfo> info = sphere("displaced");
    ASSERT_TRUE(info);
    OfObject& object = make_over("pack", *info);
    // The stand-in moves every vertex out along its normal by the bound's length.
    ModuleDisplacement displacement;
    displacement.set_bound(RUzuzVec3<double>(0.1, 0.0, 0.0));
    ModuleDisplacement* list[1] = {&displacement};
    module(object).set_displacements(CoreBasicArray<ModuleDisplacement*>(list, 1));
    module(object).set_shading_group(0, "sphere", nullptr);
    attr(object, "displacement_mode").set_long(1);
    // The class serves the shells from the deformed tessellation: here they
    // are stages of their own, built from the displacement topology.
    for (const int id : {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK})
        module(object).set_resource_deps(id, CoreArray<int>{M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY});
    const auto* gas = dynamic_cast<const GasGeometryPack*>(object.get_module()->get_resource(M::RESOURCE_ID_GAS));
    ASSERT_NE(gas, nullptr);
    ASSERT_EQ(gas->get_item_count(), 1u);
    EXPECT_TRUE(gas->is_displaced(0));
    const GeometryObjectBundle* front = bundle(object, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT);
    ASSERT_NE(front, nullptr);
    EXPECT_NE(dynamic_cast<const DisplacementMesh*>(geometry_pack_entry_data(front, 0)), nullptr);
    gas_fixture::Scene scene(1);
    scene.shade_all(1);
    gas_fixture::Batch batch(scene, {{gas_fixture::D3(0, 0, 5), gas_fixture::D3(0, 0, -1)}}, true);
    _ModuleGeometryPackCallbacks_::ray_hit_nearest(object, scene.worker(), scene.shader(), batch.ctx());
    EXPECT_NEAR(batch.nearest_t(0), 3.9, 1e-4);
    // Off, the displacement moves nothing: the undisplaced sphere again.
    displacement.set_off(true);
    module(object).clear_resource(M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY);
    ASSERT_NE(object.get_module()->get_resource(M::RESOURCE_ID_GAS), nullptr);
    gas_fixture::Batch plain(scene, {{gas_fixture::D3(0, 0, 5), gas_fixture::D3(0, 0, -1)}}, true);
    _ModuleGeometryPackCallbacks_::ray_hit_nearest(object, scene.worker(), scene.shader(), plain.ctx());
    EXPECT_NEAR(plain.nearest_t(0), 4.0, 1e-4);
}

// The structure's box holds the shell its rays meet: a ray that passes
// just below the displaced pole, above the undisplaced sphere, meets the
// shell (it missed the box when the box grew by each axis's component of
// the bound alone).
TEST_F(GeometryPackEndToEndTest, ADisplacedSphereIsInsideItsStructuresBox)
{
    struct Case {
        const char* name;
        RUzuzVec3<double> bound;
        double pole;    // where the shell's pole lies: 1 + the bound's length
        double height;  // of a ray along x, between the sphere's top and the shell's
    };
    const Case cases[] = {
        {"one_axis", RUzuzVec3<double>(0.1, 0.0, 0.0), 1.1, 1.05},
        {"three_axes", RUzuzVec3<double>(0.2, 0.2, 0.2), 1.0 + std::sqrt(0.12), 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<GeometrySceneInfo> info = sphere(c.name);
        ASSERT_TRUE(info);
        OfObject& object = make_over(c.name, *info);
        ModuleDisplacement displacement;
        displacement.set_bound(c.bound);
        ModuleDisplacement* list[1] = {&displacement};
        module(object).set_displacements(CoreBasicArray<ModuleDisplacement*>(list, 1));
        module(object).set_shading_group(0, "sphere", nullptr);
        attr(object, "displacement_mode").set_long(1);
        for (const int id : {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK})
            module(object).set_resource_deps(id, CoreArray<int>{M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY});
        const auto* gas = dynamic_cast<const GasGeometryPack*>(object.get_module()->get_resource(M::RESOURCE_ID_GAS));
        ASSERT_NE(gas, nullptr);
        ASSERT_TRUE(gas->is_displaced(0));
        gas_fixture::Scene scene(1);
        scene.shade_all(1);
        gas_fixture::Batch down(scene, {{gas_fixture::D3(0, 0, 5), gas_fixture::D3(0, 0, -1)}}, true);
        _ModuleGeometryPackCallbacks_::ray_hit_nearest(object, scene.worker(), scene.shader(), down.ctx());
        EXPECT_NEAR(down.nearest_t(0), 5.0 - c.pole, 1e-4);
        EXPECT_GE(gas->get_bbox().max.z, c.pole - 1e-6);
        gas_fixture::Batch across(scene, {{gas_fixture::D3(-5, 0, c.height), gas_fixture::D3(1, 0, 0)}}, true);
        _ModuleGeometryPackCallbacks_::ray_hit_nearest(object, scene.worker(), scene.shader(), across.ctx());
        EXPECT_LT(across.nearest_t(0), 5.0);
    }
}

// Through the class's own stage table (no wiring by hand): a sphere loaded
// with a displacement linked is met where its displacement put it; the
// displacement edited, where the edit put it; displacement switched off on
// the pack, the sphere itself; on again, the edited shell. Links and edits
// of a linked displacement reach the pack as changes of "displacements".
TEST_F(GeometryPackEndToEndTest, ADisplacedSphereIsMetWhereItsDisplacementAndItsEditPutIt)
{
    const std::unique_ptr<GeometrySceneInfo> info = sphere("shells");
    ASSERT_TRUE(info);
    OfObject& object = make_over("pack", *info);
    ASSERT_EQ(attr(object, "displacement_mode").get_long(), 1);
    ModuleDisplacement displacement;
    displacement.set_bound(RUzuzVec3<double>(0.1, 0.0, 0.0));
    ModuleDisplacement* list[1] = {&displacement};
    module(object).set_displacements(CoreBasicArray<ModuleDisplacement*>(list, 1));
    module(object).set_shading_group(0, "sphere", nullptr);
    const auto relinked = [&] {
        int dirtiness = 0x3fff;
        object.on_attribute_change(attr(object, "displacements"), dirtiness, 0);
    };
    relinked();
    gas_fixture::Scene scene(1);
    scene.shade_all(1);
    // Down onto the pole, a vertex of every shell: the distance is 4 less
    // the displacement.
    const auto nearest = [&] {
        gas_fixture::Batch batch(scene, {{gas_fixture::D3(0, 0, 5), gas_fixture::D3(0, 0, -1)}}, true);
        _ModuleGeometryPackCallbacks_::ray_hit_nearest(object, scene.worker(), scene.shader(), batch.ctx());
        return batch.nearest_t(0);
    };
    const auto displaced_structure = [&] {
        const auto* gas = dynamic_cast<const GasGeometryPack*>(object.get_module()->get_resource(M::RESOURCE_ID_GAS));
        return gas && gas->get_item_count() == 1 && gas->is_displaced(0);
    };
    EXPECT_TRUE(displaced_structure());
    EXPECT_NEAR(nearest(), 3.9, 1e-4);
    const GeometryObjectBundle* front = bundle(object, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT);
    ASSERT_NE(front, nullptr);
    EXPECT_NE(front, bundle(object, M::RESOURCE_ID_TESSELLATION_DEFORMED));
    EXPECT_NE(dynamic_cast<const DisplacementMesh*>(geometry_pack_entry_data(front, 0)), nullptr);

    displacement.set_bound(RUzuzVec3<double>(0.0, 0.3, 0.0));
    relinked();
    EXPECT_NEAR(nearest(), 3.7, 1e-4);

    attr(object, "displacement_mode").set_long(0);
    EXPECT_FALSE(displaced_structure());
    EXPECT_NEAR(nearest(), 4.0, 1e-4);
    attr(object, "displacement_mode").set_long(1);
    EXPECT_TRUE(displaced_structure());
    EXPECT_NEAR(nearest(), 3.7, 1e-4);
}

TEST_F(GeometryPackEndToEndTest, TheStructureGoesWithTheDeformedSceneItPointsInto)
{
    const std::unique_ptr<GeometrySceneInfo> info = sphere("moving");
    ASSERT_TRUE(info);
    OfObject& object = make_over("pack", *info);
    ModuleObject& module = *object.get_module();
    ASSERT_NE(module.get_resource(M::RESOURCE_ID_GAS), nullptr);
    const unsigned int builds = module.get_resource_build_count(M::RESOURCE_ID_GAS);
    module.clear_resource(M::RESOURCE_ID_GEOMETRY_DEFORMED);
    EXPECT_FALSE(module.is_resource_built(M::RESOURCE_ID_GAS));
    ASSERT_NE(module.get_resource(M::RESOURCE_ID_GAS), nullptr);
    EXPECT_EQ(module.get_resource_build_count(M::RESOURCE_ID_GAS), builds + 1);
}

} // namespace
