// Render threads asking an override for one stage at once: one object,
// built once by the class, kept by the override.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "qd_modules/module_geometry_override.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_resources/resource_manager.h"

namespace {

// A global because slow_structure is a plain function with no state of its own; atomic because
// several threads could be building at once.
std::atomic<int> g_builds{0};

ResourceData* slow_structure(OfObject&, const int& id, GeometryResourceOverride&, void*)
{
    // Other stages get nothing and are not counted, so g_builds counts gas builds alone.
    if (id != ModuleSceneObject::RESOURCE_ID_GAS) return nullptr;
    // Counted before the yields, so a second thread that started building meanwhile would show up
    // as 2.
    g_builds.fetch_add(1);
    // Long enough for the others to arrive while it builds.
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
    return new ResourceData();
}

TEST(ModuleOverrideThreads, EightThreadsAskingOneOverrideStageGetOneObjectBuiltOnce)
{
    constexpr unsigned int THREADS = 8;
    OfTestApp app;
    ResourceManager resources(app);
    app.get_factory().set_resource_manager(&resources);
    static ModuleGeometryPackCallbacks table;
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleGeometryPack>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    table.create_resource_override = &slow_structure;
    app.get_factory().get_classes().add_from_cid("class \"Raced\" { }")->set_callbacks(table);
    OfObject* object = app.get_factory().add_object("raced", "Raced");
    auto& module = *dynamic_cast<ModuleSceneObject*>(object->get_module());
    {
        // The block ends the override's life before the objects it was made from are removed.
        GeometryResourceOverride geometry_override(*object);
        geometry_override.configure(CoreArray<ShadingGroupLinks>(), 1.0);
        // Each thread writes only its own slot, so no lock is needed; the slots are read after the
        // joins.
        std::vector<ResourceData*> seen(THREADS, nullptr);
        std::latch start(THREADS);
        std::vector<std::thread> threads;
        for (unsigned int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                // No thread asks until all eight have arrived, so their requests overlap.
                start.arrive_and_wait();
                seen[t] = module.get_gas_data(&geometry_override);
            });
        for (std::thread& thread : threads) thread.join();
        // Eight nulls would also be equal to each other, so null is ruled out first.
        ASSERT_NE(seen[0], nullptr);
        for (ResourceData* data : seen) EXPECT_EQ(data, seen[0]);
        EXPECT_EQ(g_builds.load(), 1);
    }
    app.get_factory().remove_all_objects();
    // resources is declared after app and destroyed before it, so the factory must let go of the
    // pointer here.
    app.get_factory().set_resource_manager(nullptr);
}

} // namespace
