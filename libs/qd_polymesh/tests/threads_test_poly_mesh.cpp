// Eight threads asking a moving mesh for the same unloaded time sample load
// it once and all see it whole.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "poly_mesh_fixture.h"

namespace {

using namespace poly_fixture;

// Fills an 11 by 11 lattice whose height is ten times the sample index, so the height a thread
// reads tells which sample it got. The counter is atomic because calls could come from several
// threads at once.
class CountingSamples : public GeometryPointCloud::SampleLoader {
public:
    explicit CountingSamples(std::atomic<int>& loads) : m_loads(loads) {}
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, RUzuzVec3<float>* positions) override
    {
        ++m_loads;
        for (unsigned int i = 0; i < 121; ++i) positions[i] = F3(float(i % 11), float(i / 11), float(sample) * 10.0f);
    }

private:
    std::atomic<int>& m_loads;
};

TEST(PolyMeshThreads, EightThreadsLoadOneTimeSampleOnce)
{
    constexpr unsigned int THREADS = 8;
    // Declared before mesh, so it outlives the cloud whose loader keeps a reference to it.
    std::atomic<int> loads{0};
    PolyMesh mesh;
    set(mesh, grid(10, 10));
    GeometryPointCloud cloud(*mesh.get_point_cloud());
    cloud.init_sampling(RUzuzTimeSampling(3, 0.0, 1.0), GeometryPointCloud::LoaderPointer(new CountingSamples(loads)));
    ASSERT_TRUE(mesh.set_point_cloud(cloud, nullptr));
    // Loads made while the cloud was being set are subtracted later, leaving only those the
    // threads cause.
    const int before = loads.load();
    float seen[THREADS] = {};
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Time 1.0 is the end of the range and falls on sample 2, whose points all have z = 2
            // * 10 = 20.
            const GeometryPositionArray at = mesh.get_positions_at(1.0, RUzuzTimeSampling());
            float top = 0.0f;
            for (unsigned int i = 0; i < 121; ++i) top = std::max(top, at[i].z);
            seen[t] = top;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(loads.load() - before, 1);
    for (unsigned int t = 0; t < THREADS; ++t) EXPECT_EQ(seen[t], 20.0f) << t;
}

} // namespace
