/*
 * Checks that eight threads evaluating one sample of a deferred point property cause a single
 * loader call and all read the loaded values. The loader struct derives from the info type passed
 * back to the callback, so it carries the property to fill and the call counter. A barrier
 * releases the threads together, and results are read after the joins.
 */
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_point_property.h"

#include "qd_modules/ctx_eval.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Loader : GeometryProperty::LoadDataInfo {
    GeometryPointProperty* property = nullptr;
    std::atomic<int> calls{0};
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        Loader* self = static_cast<Loader*>(info);
        self->calls.fetch_add(1);
        auto r = std::make_unique<ResourceProperty>();
        r->init(ResourceProperty::FLOAT_32, 1, 64);
        std::vector<float> v(64);
        // Each value encodes its sample and index: vertex 5 of sample 2 holds 205.
        for (unsigned int i = 0; i < 64; ++i) v[i] = float(i + 100 * sample);
        r->set_values(v.data());
        // On true the pointer is let go without freeing; otherwise the unique_ptr still frees the
        // resource.
        if (self->property->init(sample, r.get())) r.release();
    }
};

TEST(GeometryPointPropertyThreads, OneLoaderCallWhenManyThreadsEvaluateOneSample)
{
    GeometryPointProperty p(CoreString("t"), RUzuzTimeSampling(3, 0.0, 1.0), ResourceProperty::FLOAT_32, 64, 1, 0);
    auto info = std::make_unique<Loader>();
    Loader* loader = info.get();
    loader->property = &p;
    p.set_deferred_loading(&Loader::load, info.release());

    std::barrier start(8);
    std::vector<std::thread> threads;
    // A slot left at -1 marks a thread whose evaluate did not return 1.
    std::vector<double> seen(8, -1.0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            GeometryFragment f;
            GeometrySampleDescriptor d;
            d.vertex_id = unsigned(t);
            f.set_sample_desc(d);
            const CtxEval ctx;
            start.arrive_and_wait();
            double v = 0;
            if (p.evaluate(ctx, f, 2, &v, nullptr, nullptr, nullptr, 1) == 1) seen[t] = v;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(loader->calls.load(), 1);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t], double(t + 200));
}

} // namespace
