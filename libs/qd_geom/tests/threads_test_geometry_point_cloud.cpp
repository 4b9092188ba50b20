/*
 * Checks that point clouds sharing one geometry record can be read, copied and destroyed by eight
 * threads at once. Half the readers use a cloud and half its copy, yet the loader may run only
 * once. The second test makes and drops copies of one source, after which only the source may
 * still hold the record.
 */
#include "qd_geom/geometry_point_cloud.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

typedef RUzuzVec3<float> F3;

class CountingLoader : public GeometryPointCloud::SampleLoader {
public:
    explicit CountingLoader(std::atomic<int>* calls) : m_calls(calls) {}
    // Writes 64 positions without knowing the size of the buffer, so the cloud must have at least
    // 64 points. Each position encodes its point in x and its sample in y.
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, F3* positions) override
    {
        m_calls->fetch_add(1);
        for (unsigned i = 0; i < 64; ++i) positions[i] = F3(float(i), float(sample), 0.0f);
    }

private:
    std::atomic<int>* m_calls;
};

RUzuzTimeSampling two_samples()
{
    const double t[2] = {0.5, 1.5};
    CoreArray<double> a;
    a.copy_from(t, 2);
    return RUzuzTimeSampling(a);
}

TEST(GeometryPointCloudThreads, OneLoaderCallWhenManyThreadsWantOneSample)
{
    std::atomic<int> calls{0};
    GeometryPointCloud cloud(64);
    cloud.init_positions(F3(0, 0, 0));
    cloud.init_sampling(two_samples(), GeometryPointCloud::LoaderPointer(new CountingLoader(&calls)));
    GeometryPointCloud sharer(cloud);  // same geometry record

    std::barrier start(8);
    std::vector<std::thread> threads;
    std::vector<F3> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Time 0 lies before the first sample at 0.5 and must give sample 0, hence the
            // expected (5, 0, 0).
            const GeometryPositionArray p = (t % 2 ? sharer : cloud).get_positions_at(0.0);
            seen[t] = p[5];
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(calls.load(), 1);
    for (const F3& p : seen) EXPECT_EQ(p, F3(5, 0, 0));
}

TEST(GeometryPointCloudThreads, CloudsSharingRecordsCopiedAndDestroyedOnManyThreads)
{
    std::atomic<int> calls{0};
    auto source = std::make_unique<GeometryPointCloud>(64);
    source->init_positions(F3(1, 2, 3));
    source->init_sampling(two_samples(), GeometryPointCloud::LoaderPointer(new CountingLoader(&calls)));
    // Stays valid after the threads end because source still holds the record.
    const GeometryPointCloud::Geometry* record = &source->get_geometry();

    std::barrier start(8);
    std::vector<std::thread> threads;
    std::atomic<int> compatible{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int k = 0; k < 200; ++k) {
                GeometryPointCloud plain(*source);
                GeometryPointCloud deformed(*source, true);  // shares the loader
                GeometryPointCloud again(plain);
                again = deformed;
                if (k == 0 && plain.is_compatible_with(deformed)) compatible.fetch_add(1);
                (void)t;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(compatible.load(), 8);
    // The copies died inside the loops, so source is the one holder left.
    EXPECT_EQ(record->m_ref_count.load(), 1);
    EXPECT_EQ(record->m_loader.get_count(), 1u);
    source.reset();  // the last holder frees the loader (ASan/LSan see a leak otherwise)
}

} // namespace
