/*
 * Checks that class descriptors, custom data keys and unique strings are created once when many
 * threads ask for them together. Each thread records the pointers or keys it received in its own
 * row, and after the joins the rows are compared with each other and with a fresh lookup.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qd_base/core_base_object.h"
#include "qd_base/core_custom_data.h"
#include "qd_base/unique_string.h"

namespace {

class ThreadedClass : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(ThreadedClass, CoreBaseObject)
};

} // namespace

CORE_IMPLEMENT_CLASS(ThreadedClass, CoreBaseObject)

TEST(CoreBaseThreads, DescriptorsAndKeysAreMadeOnceUnderContention)
{
    constexpr int threads = 8;
    constexpr int names = 200;
    std::vector<const CoreClassInfo*> infos(threads);
    std::vector<std::vector<CoreCustomData::Key>> keys(threads, std::vector<CoreCustomData::Key>(names));
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            // Spins without yielding so that all eight threads reach the first class_info call
            // nearly together.
            while (ready.load() < threads) {
            }
            infos[t] = &ThreadedClass::class_info();
            for (int i = 0; i < names; ++i) {
                // 7 and 200 share no factor, so each thread visits every n once: thread 0 goes 0,
                // 7, 14 and thread 1 goes 13, 20, 27.
                const int n = (i * 7 + t * 13) % names;  // each thread in its own order
                CoreString name("threaded_key_");
                name += n;
                // Stored by n, not by i, so rows filled in different orders can be compared
                // directly.
                keys[t][n] = CoreCustomData::get_custom_data_key(name);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    for (int t = 1; t < threads; ++t) {
        EXPECT_EQ(infos[t], infos[0]);
        EXPECT_EQ(keys[t], keys[0]);
    }
    for (int n = 0; n < names; ++n) {
        CoreString name("threaded_key_");
        name += n;
        EXPECT_EQ(CoreCustomData::get_custom_data_key_name(keys[0][n]), name);
    }
    EXPECT_EQ(CoreClassInfo::get_class("ThreadedClass"), infos[0]);
}


// Threads making the same texts at once all get the one stored copy.
TEST(UniqueStringThreads, OneCopyPerText)
{
    std::vector<std::vector<const CoreString*>> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] {
            // The temporary UniqueString ends with this statement, but the address stays valid
            // because the stored text lives on. Each of the 16 labels is asked for four times per
            // thread.
            for (int i = 0; i < 64; ++i) seen[t].push_back(&UniqueString(("label_" + std::to_string(i % 16)).c_str()).get_string());
        });
    for (std::thread& t : threads) t.join();
    std::set<const CoreString*> distinct;
    for (const auto& list : seen) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), 16u);
    EXPECT_EQ(seen[3][5], &UniqueString("label_5").get_string());
}
