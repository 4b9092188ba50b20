/*
 * Makes legacy light modules through the scene's own object factory and builds one light tree over
 * them. A test calls add() for each light, then build(), then nearest() with a Batch of rays. The
 * modules live until the factory removes its objects, their geometries belong to the fixture, and
 * the lights vector holds plain pointers that are handed to the tree.
 */
#pragma once
// Test support for the light tree: test legacy lights whose geometries are
// boxes, made in the scene's factory, and the tree over them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gas_geometry_fixture.h"
#include "qd_accel/gas_light_tree.h"
#include "qd_legacy/module_light_legacy.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"

namespace light_fixture {

using namespace gas_fixture;

typedef RUzuzMatrix4x4<double> M4;

// A box geometry that reports the union of its boxes.
class LightGeometry : public BoxGeometry {
public:
    RUzuzBbox3<double> get_bbox() const override
    {
        // Starts inverted so that the first box replaces the bounds; with no boxes the result
        // stays inverted, min 1e308 above max -1e308.
        RUzuzBbox3<double> out(D3(1e308, 1e308, 1e308), D3(-1e308, -1e308, -1e308));
        for (const RUzuzBbox3<double>& b : boxes)
            for (unsigned a = 0; a < 3; ++a) {
                out.min[a] = std::min(out.min[a], b.min[a]);
                out.max[a] = std::max(out.max[a], b.max[a]);
            }
        return out;
    }
};

// Whether the next test light is made an emitter.
inline bool g_next_emitter = true;

class TestLight : public ModuleLightLegacy {
public:
    // The flag is read when the module is made, so a test sets g_next_emitter before add() and has
    // to restore it for later lights, because it outlives the fixture.
    TestLight() : ModuleLightLegacy(g_next_emitter) {}
    const GeometryObject* get_geometry() const override { return geometry; }
    const GeometryObject* geometry = nullptr;
};

inline Ray along_z(const double& x, const double& y, const double& time = 0.0) { return {D3(x, y, -10), D3(0, 0, 1), time}; }

struct LightTreeTest : ::testing::Test {
    LightTreeTest()
    {
        table.create_module = &ModuleObjectCallbacks::create_module_of<TestLight>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        OfClass* cls = factory().get_classes().add_from_cid(
            "class \"TestLight\" { bool \"affect_diffuse\" { value 1 } bool \"affect_specular\" { value 1 } }");
        EXPECT_TRUE(cls);
        cls->set_callbacks(table);
    }
    // Runs before the members are destroyed, so the lights go while the geometries they point to
    // and the callback table still exist.
    ~LightTreeTest() override { factory().remove_all_objects(); }
    OfObjectFactory& factory() { return scene.eval.get_factory(); }

    TestLight* add(const std::vector<RUzuzBbox3<double>>& boxes, const M4& matrix = M4())
    {
        OfObject* object = factory().add_object(("light" + std::to_string(lights.size())).c_str(), "TestLight");
        TestLight* light = dynamic_cast<TestLight*>(object->get_module());
        // With no boxes the light keeps a null geometry.
        if (!boxes.empty()) {
            geometries.emplace_back(new LightGeometry());
            geometries.back()->boxes = boxes;
            geometries.back()->groups.assign(boxes.size(), 0);
            light->geometry = geometries.back().get();
        }
        light->set_global_matrix(matrix);
        lights.push_back(light);
        return light;
    }
    // Passes the lights added so far; a later add() needs another build().
    void build() { tree.create(CoreBasicArray<ModuleLight*>(lights.data(), unsigned(lights.size())), nullptr); }
    void nearest(Batch& batch) { tree.ray_hit_nearest_static(scene.worker(), scene.shader(), batch.ctx()); }
    LightGeometry& geometry_of(const TestLight* light) { return *const_cast<LightGeometry*>(static_cast<const LightGeometry*>(light->geometry)); }

    Scene scene;
    ModuleLightLegacyCallbacks table;
    std::vector<std::unique_ptr<LightGeometry>> geometries;
    std::vector<ModuleLight*> lights;
    GasLightTree tree;
};

}  // namespace light_fixture
