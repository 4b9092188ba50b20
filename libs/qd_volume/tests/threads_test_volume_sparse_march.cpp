// Marching one sparse volume from several threads at once, each with its own
// ray batch: the data is only read, every thread gets what one thread gets.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "qd_volume/volume_sparse/volume_sparse.h"
#include "qd_volume/volume_sparse/volume_sparse_data.h"
#include "volume_ray_batch.h"
#include "volume_sparse_test_fields.h"

namespace {

// Fills a sparse volume, marches it once on the main thread as the reference, then on four
// threads, and compares the hit lists entry by entry. march runs a batch through the volume's
// primitives in index order and returns the hits that batch gathered. The volume is shared and
// const, while a batch and a result slot belong to one thread each.
std::vector<VolumeTestHit> march(const VolumeSparse& volume, VolumeRayBatch& batch)
{
    GeometryRaytraceCtx& ctx = batch.ctx();
    for (unsigned p = 0; p < volume.get_primitive_count(); ++p) volume.intersect_primitive(batch.eval(), p, ctx);
    return batch.map_hits();
}

TEST(VolumeSparseMarchThreads, FourThreadsMarchWhatOneMarches)
{
    VolumeSparseData data(0.5f);
    data.fill_region(RUzuzBbox3<float>(RUzuzVec3<float>(-1.0f), RUzuzVec3<float>(1.0f)), 2, &sparse_test_ball,
                     nullptr);
    const VolumeSparse volume(&data);
    std::vector<std::unique_ptr<VolumeRayBatch>> batches;
    // Five batches with identical rays: batch 0 is for the serial run and batches 1 to 4 go to
    // threads 0 to 3, so no batch is marched twice or shared.
    for (unsigned b = 0; b < 5; ++b) {
        batches.push_back(std::make_unique<VolumeRayBatch>());
        for (unsigned i = 0; i < 64; ++i) {
            VolumeTestRay r;
            r.origin = RUzuzVec3<double>(-2.0, -0.8 + 0.025 * i, 0.1 * (i % 7) - 0.3);
            r.direction = RUzuzVec3<double>(1.0, 0.01 * (i % 5), -0.02);
            r.spot_size_diff = 0.001 * (i % 3);
            r.id = i;
            batches.back()->add(r);
        }
    }
    const std::vector<VolumeTestHit> serial = march(volume, *batches[0]);
    // Keeps the comparison from passing on empty or very short lists.
    ASSERT_GT(serial.size(), 1000u);
    std::vector<std::vector<VolumeTestHit>> results(4);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { results[t] = march(volume, *batches[t + 1]); });
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<VolumeTestHit>& result : results) {
        // Fatal, because the loop below indexes result by the serial size.
        ASSERT_EQ(result.size(), serial.size());
        for (size_t i = 0; i < serial.size(); ++i) {
            EXPECT_EQ(result[i].ray, serial[i].ray);
            EXPECT_EQ(result[i].t, serial[i].t);
            EXPECT_EQ(result[i].medium.density, serial[i].medium.density);
        }
    }
}

} // namespace
