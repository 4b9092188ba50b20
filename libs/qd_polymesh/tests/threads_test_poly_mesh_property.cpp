/*
 * Checks that a property with a deferred load callback runs it once when eight threads first need
 * the same sample together. The callback counts its calls and fills the property through a back
 * pointer, which is set before the threads start. Odd threads request the values before
 * evaluating, even ones evaluate straight away, so both ways in compete for the one load.
 */
#include "poly_mesh_property_fixture.h"

#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_mesh_property.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

namespace {

struct Loader : GeometryProperty::LoadDataInfo {
    PolyMeshProperty* property = nullptr;
    std::atomic<int> calls{0};
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        Loader* self = static_cast<Loader*>(info);
        self->calls.fetch_add(1);
        auto values = property_fixture::values(ResourceProperty::FLOAT_32,
                                               {{0.0 + sample}, {1.0 + sample}, {2.0 + sample}, {3.0 + sample},
                                                {4.0 + sample}});
        // The array is let go only once init has accepted it; after a failure the smart pointer
        // still frees it.
        if (self->property->init(sample, values.get())) values.release();
    }
};

TEST(PolyMeshPropertyThreads, DeferredLoaderRunsOnceForEightThreads)
{
    PolyMesh mesh;
    poly_fixture::set(mesh, property_fixture::quad_and_triangle());
    PolyMeshProperty p(mesh, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, 1, 1, 0, CoreString("t"),
                       RUzuzTimeSampling(2, 0.0, 1.0), true);
    auto info = std::make_unique<Loader>();
    // Kept because info gives up its pointer below, while the counter is read after the join.
    Loader* loader = info.get();
    loader->property = &p;
    p.set_deferred_loading(&Loader::load, info.release());

    std::barrier start(8);
    std::vector<std::thread> threads;
    // No expected result is negative, so a thread that returns early or fails to evaluate shows up
    // as -1.
    std::vector<double> seen(8, -1.0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const GeometryFragment f = property_fixture::fragment(0, 0.75, 0.25);
            const CtxEval ctx;
            start.arrive_and_wait();
            double v = 0;
            // Half the threads ask for the values, half evaluate.
            if (t % 2 && !p.get_values_property(1)) return;
            if (p.evaluate(ctx, f, 1, &v, nullptr, nullptr, nullptr, 1) == 1) seen[t] = v;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(loader->calls.load(), 1);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t], 1.0 + 1.0) << t;  // 0.25 * 1 + 0.5 * 2 + 0.25 * 3
}

} // namespace
