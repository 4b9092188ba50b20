/*
 * Compares samplers built through a thread manager with ones built serially from the same weights,
 * then reads one finished sampler from four threads. The table comparison goes through the probe,
 * entry by entry and without tolerance. The concurrent reads are checked against samples taken
 * beforehand on the main thread.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "importance_probe.h"
#include "qd_system/sys_thread_manager.h"

namespace {

typedef ImportanceSampler2dProbe Probe;

// A failed ASSERT leaves only this helper, so the calling test goes on with its next step. The
// counts are compared before the rows and their tables are indexed.
void expect_same_tables(const ImportanceSampler2d& a, const ImportanceSampler2d& b)
{
    ASSERT_EQ(Probe::rows(a).get_count(), Probe::rows(b).get_count());
    for (unsigned int r = 0; r < Probe::rows(a).get_count(); ++r) {
        const CoreArray<float>& x = Probe::rows(a)[r];
        const CoreArray<float>& y = Probe::rows(b)[r];
        ASSERT_EQ(x.get_count(), y.get_count());
        for (unsigned int i = 0; i < x.get_count(); ++i) ASSERT_EQ(x[i], y[i]) << r << " " << i;
        const ImportanceSampler2d::LutData& p = Probe::row_luts(a)[r];
        const ImportanceSampler2d::LutData& q = Probe::row_luts(b)[r];
        ASSERT_EQ(p.cdf_max, q.cdf_max);
        ASSERT_EQ(p.cdf_max_inv, q.cdf_max_inv);
        ASSERT_EQ(p.table.get_count(), q.table.get_count());
        for (unsigned int i = 0; i < p.table.get_count(); ++i) ASSERT_EQ(p.table[i], q.table[i]);
    }
    for (unsigned int r = 0; r < Probe::marginal(a).get_count(); ++r) ASSERT_EQ(Probe::marginal(a)[r], Probe::marginal(b)[r]);
    for (unsigned int i = 0; i < Probe::marginal_lut(a).table.get_count(); ++i)
        ASSERT_EQ(Probe::marginal_lut(a).table[i], Probe::marginal_lut(b).table[i]);
    EXPECT_EQ(Probe::width_step(a), Probe::width_step(b));
    EXPECT_EQ(Probe::height_step(a), Probe::height_step(b));
}

// Rows built by tasks give the serial tables bit for bit, and the built
// sampler is read by several threads at once.
TEST(ImportanceSampler2dThreads, ThreadedInitEqualsSerial)
{
    SysThreadManager manager(4);
    std::mt19937 random(5);
    // About one weight in sixteen is negative (0.2 of a span of 3.2), so the builds are also
    // compared on such input.
    std::uniform_real_distribution<float> weight(-0.2f, 3.0f);
    for (const auto& size : {std::pair<unsigned, unsigned>{1, 1}, {64, 32}, {257, 3}, {3, 300}}) {
        std::vector<float> weights(size.first * size.second);
        for (float& v : weights) v = weight(random);
        ImportanceSampler2d serial, threaded;
        serial.init(weights.data(), size.first, size.second);
        threaded.init(manager, weights.data(), size.first, size.second);
        expect_same_tables(serial, threaded);
        // Starting again with a zero size on a sampler that already holds tables must drop the old
        // rows, not keep them.
        threaded.init(manager, weights.data(), 0, size.second);
        EXPECT_EQ(Probe::rows(threaded).get_count(), 0u);
    }

    std::vector<float> weights(128 * 64);
    for (float& v : weights) v = weight(random);
    ImportanceSampler2d sampler;
    sampler.init(manager, weights.data(), 128, 64);
    std::vector<RUzuzVec2<double>> expected(1000);
    // As 7 and 1000 share no factor, the second coordinate takes each of the thousand steps once,
    // in scattered order: i = 143 gives 1001 % 1000 = 1, so 0.001.
    for (unsigned int i = 0; i < 1000; ++i) expected[i] = sampler.get_sample(RUzuzVec2<double>(i / 1000.0, (i * 7 % 1000) / 1000.0));
    std::vector<std::thread> readers;
    // One counter per reader keeps the threads from writing to the same element; the counts are
    // looked at after the joins.
    std::vector<unsigned int> mismatches(4, 0);
    for (unsigned int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (unsigned int i = 0; i < 1000; ++i)
                if (sampler.get_sample(RUzuzVec2<double>(i / 1000.0, (i * 7 % 1000) / 1000.0)) != expected[i]) ++mismatches[t];
        });
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(mismatches, std::vector<unsigned int>(4, 0));
}

}  // namespace
