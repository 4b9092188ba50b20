// Sixteen threads building the surface stages of 100 objects over 10
// meshes at once: every object over one mesh ends with the same surface
// piece, one per mesh.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "surface_fixture.h"
#include "qd_subdiv/sds_mesh.h"

namespace {

TEST_F(GeometryPackSurfaceTest, SixteenThreadsBuildEachSurfacePieceOnce)
{
    constexpr unsigned int s_meshes = 10, s_objects = 100, s_threads = 16;
    std::vector<std::unique_ptr<GeometrySceneInfo>> scenes;
    for (unsigned int m = 0; m < s_meshes; ++m) scenes.push_back(scene(("mesh" + std::to_string(m)).c_str()));
    std::vector<OfObject*> objects;
    for (unsigned int o = 0; o < s_objects; ++o) {
        OfObject& object = make(("pack" + std::to_string(o)).c_str());
        attr(object, "subdivision_mode").set_long(2);
        objects.push_back(&object);
    }
    std::vector<Stages> stages(s_objects);
    std::atomic<unsigned int> next{0}, ready{0};
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < s_threads; ++t) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < s_threads) std::this_thread::yield();
            for (unsigned int o = next.fetch_add(1); o < s_objects; o = next.fetch_add(1))
                stages[o] = build(*objects[o], *scenes[o % s_meshes]);
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<const ResourceData*> pieces;
    for (unsigned int o = 0; o < s_objects; ++o) {
        const SdsMesh* mesh = entry<SdsMesh>(stages[o].surface.get(), 0);
        ASSERT_NE(mesh, nullptr) << o;
        EXPECT_EQ(mesh, entry<SdsMesh>(stages[o % s_meshes].surface.get(), 0)) << o;
        pieces.insert(mesh);
    }
    EXPECT_EQ(pieces.size(), s_meshes);
    stages.clear();
}

} // namespace
