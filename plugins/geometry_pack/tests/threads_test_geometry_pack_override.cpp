// Render threads asking one override stage at once: one object, built once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#define SURFACE_FIXTURE_CLASS_DEFINED_ELSEWHERE
#include "surface_fixture.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_modules/scene_object_shading.h"
#include "qd_resources/resource_manager.h"

namespace {

typedef _ModuleGeometryPackCallbacks_ C;
typedef GeometryPackSurfaceTest GeometryPackOverrideThreadsTest;

TEST_F(GeometryPackOverrideThreadsTest, SixteenThreadsAskingOneOverrideStageGetOneObject)
{
    OfObject& object = make("pack");
    ResourceManager resources(app);
    app.get_factory().set_resource_manager(&resources);
    struct Unset {
        OfObjectFactory& factory;
        ~Unset() { factory.set_resource_manager(nullptr); }
    } unset{app.get_factory()};
    GeometryResourceOverride geometry_override(object);
    geometry_override.configure(CoreArray<ShadingGroupLinks>(), 1.0);
    const std::unique_ptr<GeometrySceneInfo> info = scene("override");
    std::vector<GeometryObjectBundle*> seen(16, nullptr);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (unsigned int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            seen[t] = C::create_displacement_topology(geometry_override, info.get());
        });
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (GeometryObjectBundle* bundle : seen) EXPECT_EQ(bundle, seen[0]);
    EXPECT_EQ(seen[0]->get_geometry_count(), info->get_geometry_count());
    // Asked again later: the kept one.
    EXPECT_EQ(C::create_displacement_topology(geometry_override, info.get()), seen[0]);
}

} // namespace
