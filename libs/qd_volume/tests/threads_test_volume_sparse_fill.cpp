// Filling a sparse volume on the workers: the tiles of a node's rows run in
// parallel, the hierarchy comes out the same as on one worker.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "qd_system/sys_thread_manager.h"
#include "qd_volume/volume_sparse/volume_sparse_data.h"
#include "volume_sparse_test_fields.h"

namespace {

std::string describe_child(const VolumeSparseData& data, const uint32_t& child)
{
    const uint32_t type = child & VolumeSparseConst::CHILD_TYPE_MASK;
    const uint32_t id = child & VolumeSparseConst::CHILD_INDEX_MASK;
    if (child == VolumeSparseConst::CHILD_NO_DATA) return "-";
    if (type == VolumeSparseConst::CHILD_LEAF_MASK) {
        std::string out = "T" + std::to_string(id) + ":";
        for (const uint16_t& v : data.get_leaf(id).values) out += std::to_string(v) + ",";
        return out;
    }
    if (type == VolumeSparseConst::CHILD_NODE_MASK) {
        const VolumeSparseNode& node = data.get_node(id);
        std::string out = "N" + std::to_string(id) + "(";
        for (const uint16_t& v : node.values) out += std::to_string(v) + ",";
        for (const uint32_t& c : node.children) out += describe_child(data, c) + " ";
        return out + ")";
    }
    return "C" + std::to_string(child);
}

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
    std::string out;
    for (unsigned i = 0; i < data.get_primitive_count(); ++i) out += describe_child(data, data.get_primitive(i).child) + "\n";
    return out;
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
