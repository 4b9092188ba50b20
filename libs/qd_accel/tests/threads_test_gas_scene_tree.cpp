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

// A query in flight keeps reading the slot it started with while another
// render thread shrinks the slot table and so retires that slot: it still
// meets both objects.
TEST(SceneTreeThreads, AQueryInFlightReadsTheSlotRetiredUnderIt)
{
    Scene scene(2);
    Objects objects(scene);
    ShrinkingBlurs blurs(app_of(scene));
    ASSERT_TRUE(blurs.laid_out());
    blurs.queried->apply(scene.shader(0));
    blurs.kept->apply(scene.shader(1));
    const double time = scene.shader(0).m_motion_blur.get_time_sampling().get_sample_time(0);
    BoxObject* left = objects.add({unit_box(D3(0, 0, 0))});
    BoxObject* right = objects.add({unit_box(D3(3, 0, 0))});
    GasSceneTree tree;
    tree.create(app_of(scene), objects.list(), nullptr);

    InFlightQuery query(2);
    left->record = right->record = false;
    left->on_trace = [&] { query.hook(0); };
    right->on_trace = [&] { query.hook(1); };
    const auto trace = [&](const unsigned& k, const std::vector<Ray>& rays) {
        Batch batch(scene, rays, false);
        tree.ray_hit_motion(scene.worker(k), scene.shader(k), batch.ctx());
    };
    unsigned count = ~0u;
    EXPECT_TRUE(query.run(
        [&] {
            trace(0, {{D3(0, 0, -10), D3(0, 0, 1), time}, {D3(3, 0, -10), D3(0, 0, 1), time}});
        },
        [&] {
            count = blurs.shrink();
            trace(1, {{D3(0, 0, -10), D3(0, 0, 1), time}});
        }));
    EXPECT_LE(count, blurs.queried->slot);
    EXPECT_TRUE(query.met_all());
}

}  // namespace
