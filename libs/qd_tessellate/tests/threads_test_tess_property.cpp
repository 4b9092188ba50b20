// Eight threads evaluate tessellated properties while their time samples
// (and the source's, and an indexed property's index data) load on first
// use: every sample loads once and every answer equals the one a single
// thread gets from an identical property.
#include <gtest/gtest.h>

#include <thread>

#include "tess_property_fixture.h"

namespace {

using namespace tess_property_fixture;

// Evaluates a tessellated property from eight threads at once while its samples are still
// unloaded, and compares the answers with those of a separate reference property. Each thread
// walks the samples from its own start, so different samples are first touched at the same time.
// evaluate_all records answers in visiting order, by_sample moves them back into sample order, and
// the test then compares them element by element. The two helpers share a fixed layout of seven
// doubles and two integers per hit.
constexpr unsigned int s_samples = 6;

struct Answers {
    std::vector<double> values;
    std::vector<long long> integers;
};

// Every sample at a spread of hits, from a thread-dependent start, in both
// flavours; the answers in a fixed order.
Answers evaluate_all(const TessellationMeshProperty& p, const TessellationMeshBase& base, const unsigned int& start)
{
    Answers a;
    const unsigned int primitives = base.get_primitive_count();
    const CtxEval ctx;
    for (unsigned int i = 0; i < s_samples; ++i) {
        // Rotates the order: start 4 visits samples 4, 5, 0, 1, 2, 3.
        const unsigned int s = (start + i) % s_samples;
        for (unsigned int prim = 0; prim < primitives; prim += 3) {
            // The remainders spread u and v over 0 to 1, both ends possible: prim 3 gives u =
            // 10/10 and v = 2/12.
            const double u = double((prim * 7) % 11) / 10.0, v = double((prim * 5) % 13) / 12.0;
            // As prim steps by 3, those divisible by 4 are 0, 12, 24 and so on, giving vertices 0,
            // 3, 6; other hits pass NONE.
            const unsigned int vertex = prim % 4 == 0 ? prim / 4 : NONE;
            double value[2] = {0, 0}, du[2] = {0, 0};
            long long value64[2] = {0, 0};
            const unsigned int n = p.evaluate(ctx, hit(prim, u, v, vertex), s, value, du, nullptr, nullptr, 2);
            p.evaluate(ctx, hit(prim, u, v, vertex), s, value64, nullptr, nullptr, nullptr, 2);
            // Seven doubles here and two integers below for each hit; by_sample uses the same
            // numbers as strides, so change them together.
            a.values.insert(a.values.end(), {double(s), double(prim), double(n), value[0], value[1], du[0], du[1]});
            a.integers.insert(a.integers.end(), {value64[0], value64[1]});
        }
    }
    return a;
}

// Answers of one thread, sorted back into sample order.
Answers by_sample(const Answers& a, const unsigned int& start, const unsigned int& per_sample)
{
    Answers out = a;
    for (unsigned int i = 0; i < s_samples; ++i) {
        const unsigned int s = (start + i) % s_samples;
        // Block i of the input belongs to sample s: with start 4, block 2 moves to place 0.
        std::copy(a.values.begin() + 7ull * per_sample * i, a.values.begin() + 7ull * per_sample * (i + 1),
                  out.values.begin() + 7ull * per_sample * s);
        std::copy(a.integers.begin() + 2ull * per_sample * i, a.integers.begin() + 2ull * per_sample * (i + 1),
                  out.integers.begin() + 2ull * per_sample * s);
    }
    return out;
}

TEST(TessellationMeshPropertyThreads, EightThreadsEvaluateWhileSamplesLoad)
{
    Scene scene(grid_cage(), 2);
    std::vector<unsigned int> split;
    Items face_varying, by_vertex;
    for (unsigned int i = 0; i < 16; ++i) {
        split.push_back(i);
        face_varying.push_back({double(i) * 0.5, double(i * i % 7)});
    }
    for (unsigned int i = 0; i < 9; ++i) by_vertex.push_back({double(i), -double(i * 3 % 5)});
    // The number of hits per sample, rounded up to match the step of 3: 8 primitives give 0, 3 and
    // 6, and (8 + 2) / 3 is 3.
    const unsigned int per_sample = (scene.base.get_primitive_count() + 2) / 3;
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed);
        const Items& items = indexed ? face_varying : by_vertex;
        const std::vector<unsigned int> indices = indexed ? split : std::vector<unsigned int>{};
        std::atomic<int> loads{0};
        Chain shared = chain(scene, vertex_kind, ResourceProperty::FLOAT_32, items, indices, s_samples, true, &loads);
        Chain reference = chain(scene, vertex_kind, ResourceProperty::FLOAT_32, items, indices, s_samples);
        // Start 0 leaves the answers in sample order, so the reference needs no sorting.
        const Answers expected = evaluate_all(*reference.tess, scene.base, 0);

        // Sized before the threads start: each writes its own element and the vector never
        // reallocates under them.
        std::vector<Answers> got(8);
        std::vector<unsigned int> value_counts(8, 0);
        std::vector<std::thread> threads;
        for (unsigned int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Odd threads ask for the value count first, so that query also runs against
                // samples still loading.
                if (t % 2) value_counts[t] = shared.tess->get_value_count();
                got[t] = evaluate_all(*shared.tess, scene.base, t);
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(loads.load(), int(s_samples));
        for (unsigned int t = 0; t < 8; ++t) {
            SCOPED_TRACE(t);
            // Threads 6 and 7 started at samples 0 and 1, hence the remainder.
            const Answers sorted = by_sample(got[t], t % s_samples, per_sample);
            ASSERT_EQ(sorted.values.size(), expected.values.size());
            for (size_t i = 0; i < expected.values.size(); ++i) ASSERT_EQ(sorted.values[i], expected.values[i]) << i;
            EXPECT_EQ(sorted.integers, expected.integers);
            if (t % 2) {
                EXPECT_EQ(value_counts[t], unsigned(items.size()));
            }
        }
    }
}

}  // namespace
