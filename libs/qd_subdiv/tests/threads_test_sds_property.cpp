#include <thread>
#include <vector>

#include "sds_property_support.h"

using namespace sds_property_test;

// Eight threads evaluate one indexed vertex property of three time samples
// from the start: every sample loads once, the index data is built once,
// and every thread sees the same counts, indices and values.
TEST(SdsPropertyThreads, EvaluationWhileSamplesLoadAndIndicesBuild)
{
    const Cage cage = sds_cages::regular_grid(4, true);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    Items values;
    for (const F3& p : cage.positions) values.push_back({double(p.x), double(p.y), double(p.z)});
    auto src = source(scene.poly, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, values, cage.indices, 3);
    int loads = 0;
    auto p = bound(scene.mesh, *src, &loads);

    constexpr unsigned int thread_count = 8;
    const unsigned int quads = scene.built.base.get_primitive_count();
    struct Seen {
        unsigned int value_count = 0, index_count = 0;
        const unsigned int* indices = nullptr;
        std::vector<double> results;
    } seen[thread_count];
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            Seen& s = seen[t];
            const CtxEval ctx;
            for (unsigned int q = 0; q < quads; ++q) {
                // Half the threads build the index data first, half evaluate first.
                if (t % 2 == 0 && q == 0) s.value_count = p->get_value_count();
                const unsigned int sample = (q + t) % 3;
                double value[3], du[3];
                const unsigned int n = p->evaluate(ctx, hit(q, 0.25, 0.75), sample, value, du, nullptr, nullptr, 3);
                s.results.push_back(n);
                for (unsigned int k = 0; k < n; ++k) s.results.push_back(value[k] + 1000.0 * sample);
            }
            if (t % 2) s.value_count = p->get_value_count();
            s.index_count = p->get_index_count();
            s.indices = p->get_indices().get_data();
        });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(loads, 3);
    EXPECT_EQ(seen[0].index_count, 4 * unsigned(cage.indices.size()));
    EXPECT_EQ(seen[0].results.size(), 4u * quads);
    for (unsigned int t = 1; t < thread_count; ++t) {
        EXPECT_EQ(seen[t].value_count, seen[0].value_count);
        EXPECT_EQ(seen[t].index_count, seen[0].index_count);
        EXPECT_EQ(seen[t].indices, seen[0].indices);
    }
    // The same hit on the same sample gives the same values on every thread.
    for (unsigned int t = 1; t < thread_count; ++t) {
        for (unsigned int q = 0; q < quads; ++q) {
            const unsigned int sample_t = (q + t) % 3;
            // Thread 0 evaluated quad q on sample q % 3; compare with the thread whose sample matched.
            if (sample_t != q % 3) continue;
            for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(seen[t].results[4 * q + k], seen[0].results[4 * q + k]);
        }
    }
}
