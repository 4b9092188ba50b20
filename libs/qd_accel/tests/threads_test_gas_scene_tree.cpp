#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "scene_tree_fixture.h"

using namespace gas_fixture;
using namespace scene_fixture;

namespace {

// Eight render threads bring the same new motion-blur key at once: the slot
// is rebuilt once (one sub-box call per sample) and every thread traces the
// moved object.
TEST(SceneTreeThreads, ConcurrentQueriesWithANewKeyRebuildTheSlotOnce)
{
    const unsigned threads = 8;
    Scene scene(threads);
    Objects objects(scene);
    Blur blur(app_of(scene), 2, 1.0);
    for (unsigned k = 0; k < threads; ++k) blur.apply(scene.shader(k));
    const RUzuzTimeSampling& sampling = scene.shader(0).m_motion_blur.get_time_sampling();
    BoxObject* object = objects.add({unit_box(D3(0, 0, 0))});
    object->record = false;
    object->set_item_flags(1u << 13);
    object->set_global_matrix_key(sampling.get_sample_time(0), M4::translation(D3(0, 0, 0)));
    object->set_global_matrix_key(sampling.get_sample_time(1), M4::translation(D3(2, 0, 0)));
    GasSceneTree tree;
    tree.create(app_of(scene), objects.list(), nullptr);
    const double middle = 0.5 * (sampling.get_sample_time(0) + sampling.get_sample_time(1));

    std::vector<double> found(threads, 0.0);
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < threads; ++k)
        workers.emplace_back([&, k] {
            Batch batch(scene, {{D3(1, 0, -10), D3(0, 0, 1), middle}}, true);
            tree.ray_hit_nearest_motion(scene.worker(k), scene.shader(k), batch.ctx());
            found[k] = batch.nearest_t(0);
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(object->boxes_at_calls.load(), 2u);
    for (const double& t : found) EXPECT_DOUBLE_EQ(t, 9.5);
}

}  // namespace
