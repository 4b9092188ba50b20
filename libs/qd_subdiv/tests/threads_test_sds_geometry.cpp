#include <thread>
#include <vector>

#include "sds_geometry_support.h"

using namespace sds_test;

// Two threads asking at once for the corners of one sample get one buffer,
// computed once, whose values are complete.
TEST(SdsGeometryThreads, OneCornerBufferPerSampleComputedOnce)
{
    const Cage cage = wave_grid();
    Built b(cage, Geometry::INTERPOLATION_SMOOTH);
    Geometry& g = b.g();
    int loads = 0;
    g.set_positions_sampling(RUzuzTimeSampling(3, 0.0, 1.0), shift_loader(cage.positions, nullptr, &loads));
    const F3* seen[2] = {nullptr, nullptr};
    F3 first[2];
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            seen[t] = GProbe::corners_sample(g, 2);
            first[t] = seen[t][0];
        });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(GProbe::filled_slots(g), 1u);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(first[0], GProbe::corners(g)[0] + F3(0.0f, 0.0f, 2.0f));
}
