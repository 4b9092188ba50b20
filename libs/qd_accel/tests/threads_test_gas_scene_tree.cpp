#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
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
// render thread shrinks the cache and retires that slot: it still meets
// both objects. The querying thread stops in its first object until the
// slot is retired.
TEST(SceneTreeThreads, AQueryInFlightReadsTheSlotRetiredUnderIt)
{
    Scene scene(2);
    Objects objects(scene);
    // The queried blur takes the top slot, two above the kept one, so that
    // the kept blur's next user shrinks the table below it.
    Blur kept(app_of(scene), 2, 1.0);
    Blur filler(app_of(scene), 2, 0.75);
    Blur queried(app_of(scene), 2, 0.5);
    ASSERT_EQ(queried.slot, kept.slot + 2) << "slot table not fresh";
    ASSERT_EQ(CtxMotionBlur::get_slot_count(), queried.slot + 1);
    queried.apply(scene.shader(0));
    kept.apply(scene.shader(1));
    const double time = scene.shader(0).m_motion_blur.get_time_sampling().get_sample_time(0);
    BoxObject* left = objects.add({unit_box(D3(0, 0, 0))});
    BoxObject* right = objects.add({unit_box(D3(3, 0, 0))});
    GasSceneTree tree;
    tree.create(app_of(scene), objects.list(), nullptr);

    const std::thread::id querier = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool in_flight = false, retired = false;
    unsigned calls = 0;            // object queries on the querying thread
    bool met[2] = {false, false};  // the objects they reached
    const auto hook = [&](const unsigned& which) {
        if (std::this_thread::get_id() != querier) return;
        met[which] = true;
        if (++calls != 1) return;
        std::unique_lock<std::mutex> lock(mutex);
        in_flight = true;
        changed.notify_all();
        changed.wait(lock, [&] { return retired; });
    };
    left->record = right->record = false;
    left->on_trace = [&] { hook(0); };
    right->on_trace = [&] { hook(1); };

    std::thread other([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return in_flight; });
        }
        CtxMotionBlur::remove_key(queried.key);
        CtxMotionBlur::remove_key(filler.key);
        CtxMotionBlur::insert_key(app_of(scene), kept.key);
        const unsigned count = CtxMotionBlur::get_slot_count();
        Batch batch(scene, {{D3(0, 0, -10), D3(0, 0, 1), time}}, false);
        tree.ray_hit_motion(scene.worker(1), scene.shader(1), batch.ctx());
        CtxMotionBlur::remove_key(kept.key);
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_LE(count, queried.slot);
        retired = true;
        changed.notify_all();
    });
    Batch batch(scene, {{D3(0, 0, -10), D3(0, 0, 1), time}, {D3(3, 0, -10), D3(0, 0, 1), time}}, false);
    tree.ray_hit_motion(scene.worker(0), scene.shader(0), batch.ctx());
    bool stopped = false;
    {
        // Releases the other thread also when the query never stopped.
        std::lock_guard<std::mutex> lock(mutex);
        stopped = in_flight;
        in_flight = true;
        changed.notify_all();
    }
    other.join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(met[0] && met[1]);
}

}  // namespace
