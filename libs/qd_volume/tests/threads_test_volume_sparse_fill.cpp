// Filling a sparse volume on the workers: the tiles of a node's rows run in
// parallel, the hierarchy comes out the same as on one worker.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "qd_system/sys_thread_manager.h"
#include "qd_volume/volume_sparse/volume_sparse_data.h"
#include "volume_sparse_test_fields.h"

namespace {

std::string filled_on(const unsigned& workers, std::atomic<int>& calls)
{
    SysThreadManager manager(workers);
    VolumeSparseData data(1.0f);
    data.fill_region(RUzuzBbox3<float>(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.3f)), 3,
                     [](const unsigned& thread, VolumeSparseTile& tile, const RUzuzBbox3<float>& box, void* user) {
                         static_cast<std::atomic<int>*>(user)->fetch_add(1);
                         static_cast<void>(thread);
                         sparse_test_ball(thread, tile, box, nullptr);
                     },
                     &calls);
    return sparse_test_describe(data);
}

TEST(VolumeSparseFillThreads, EightWorkersFillWhatOneFills)
{
    std::atomic<int> one{0}, eight{0};
    const std::string serial = filled_on(1, one);
    const std::string parallel = filled_on(8, eight);
    EXPECT_GT(one.load(), 1000);
    EXPECT_EQ(one.load(), eight.load());
    EXPECT_TRUE(serial == parallel);
}

} // namespace
