// Sixteen threads building the counting stage at once, each for its own
// object over one source: each piece is built once and every object ends
// with the same pieces.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "piece_fixture.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace {

TEST_F(GeometryPackPiecesTest, SixteenThreadsBuildEachPieceOnce)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("threads");
    ASSERT_TRUE(info);
    constexpr unsigned int s_threads = 16;
    std::vector<OfObject*> objects;
    for (unsigned int t = 0; t < s_threads; ++t)
        objects.push_back(&make_over(("pack" + std::to_string(t)).c_str(), *info));
    // The geometry stage is made before the threads start: only the pieces are shared work.
    std::vector<const GeometryObjectBundle*> inputs;
    for (OfObject* object : objects) inputs.push_back(geometry(*object));

    CountingPieceBuilder builder;
    std::vector<std::unique_ptr<GeometryObjectBundle>> outputs(s_threads);
    std::atomic<unsigned int> ready{0};
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < s_threads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < s_threads) std::this_thread::yield();
            outputs[t].reset(builder.build(*objects[t], inputs[t]));
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(builder.m_builds.load(), 3u);
    for (unsigned int t = 0; t < s_threads; ++t) {
        ASSERT_TRUE(outputs[t]) << t;
        ASSERT_EQ(outputs[t]->get_geometry_count(), 3u);
        for (unsigned int i = 0; i < 3; ++i) {
            ASSERT_NE(outputs[t]->get_geometries()[i], nullptr);
            EXPECT_EQ(outputs[t]->get_geometries()[i], outputs[0]->get_geometries()[i]) << t << " " << i;
        }
    }
    const CoreString key = outputs[0]->get_geometry_hash_key(0);
    outputs.clear();
    EXPECT_EQ(lite_manager().get_item(key), nullptr);
}

} // namespace

namespace {

// One worker: builds asked from several threads, and from inside a task on
// that worker, all end.
TEST_F(GeometryPackPiecesTest, OneWorkerServesEveryBuild)
{
    SysThreadManager& workers = app.get_thread_manager();
    const unsigned int kept = workers.get_thread_count();
    workers.set_thread_count(1);
    const std::unique_ptr<GeometrySceneInfo> info = scene("one_worker");
    OfObject& a = make_over("a", *info);
    OfObject& b = make_over("b", *info);
    const GeometryObjectBundle* input_a = geometry(a);
    const GeometryObjectBundle* input_b = geometry(b);
    CountingPieceBuilder builder;
    std::unique_ptr<GeometryObjectBundle> first, second;
    std::thread other([&] { first.reset(builder.build(a, input_a)); });
    // The second build runs as a task on the only worker and waits there.
    struct Nested : SysThreadTask {
        std::function<void()> body;
        void run(const unsigned int&) override { body(); }
    } nested;
    nested.body = [&] { second.reset(builder.build(b, input_b)); };
    {
        SysThreadTaskManager tasks(&workers);
        tasks.add_task(nested, false, true);
        tasks.wait_until_completed();
    }
    other.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(builder.m_builds.load(), 3u);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(first->get_geometries()[i], second->get_geometries()[i]);
    workers.set_thread_count(kept);
}

} // namespace

namespace {

// The only worker is held by other work: a builder on a thread that is no
// worker runs its own tasks while it waits and ends.
TEST_F(GeometryPackPiecesTest, ABuilderThatIsNoWorkerRunsItsTasksWhileTheWorkerIsBusy)
{
    SysThreadManager& workers = app.get_thread_manager();
    const unsigned int kept = workers.get_thread_count();
    workers.set_thread_count(1);
    const std::unique_ptr<GeometrySceneInfo> info = scene("busy_worker");
    OfObject& object = make_over("pack", *info);
    const GeometryObjectBundle* input = geometry(object);
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    struct Hold : SysThreadTask {
        std::function<void()> body;
        void run(const unsigned int&) override { body(); }
    } hold;
    hold.body = [&] {
        started.store(true);
        while (!go.load()) std::this_thread::yield();
    };
    CountingPieceBuilder builder;
    std::unique_ptr<GeometryObjectBundle> out;
    {
        SysThreadTaskManager held(&workers);
        held.add_task(hold, false, true);
        while (!started.load()) std::this_thread::yield();
        out.reset(builder.build(object, input));
        // Built while the worker was still held.
        go.store(true);
        held.wait_until_completed();
    }
    ASSERT_TRUE(out);
    EXPECT_EQ(builder.m_builds.load(), 3u);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_NE(out->get_geometries()[i], nullptr) << i;
    workers.set_thread_count(kept);
}

} // namespace
