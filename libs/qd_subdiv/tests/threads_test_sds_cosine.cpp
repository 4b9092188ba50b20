/*
 * Eight threads wait at a latch, construct a mesh each, and note the cosine table's address and
 * the sum of its entries in slots of their own. After the joins the main thread compares the slots
 * and then checks the table entry by entry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <thread>
#include <vector>

#include "qd_subdiv/sds_mesh_base.h"

// The first meshes of the process, made by eight threads at once, make one
// complete table that every thread reads without a lock.
TEST(SdsCosineTable, MadeOnceByEightThreadsAtOnce)
{
    constexpr unsigned int threads = 8;
    std::latch start(threads);
    std::vector<const float*> tables(threads, nullptr);
    std::vector<float> sums(threads, 0.0f);
    std::vector<std::thread> workers;
    for (unsigned int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            SdsMeshBase mesh;
            const float* table = SdsMeshBase::get_cosine_table();
            tables[t] = table;
            float sum = 0.0f;
            for (unsigned int k = 0; k < SdsMeshBase::s_cosine_table_size; ++k) sum += table[k];
            sums[t] = sum;
        });
    }
    for (std::thread& w : workers) w.join();
    for (unsigned int t = 1; t < threads; ++t) {
        EXPECT_EQ(tables[t], tables[0]);
        EXPECT_EQ(sums[t], sums[0]);
    }
    const float* table = tables[0];
    EXPECT_EQ(table[0], 1.0f);
    EXPECT_NEAR(table[256], 4.28e-15, 0.01e-15);
    EXPECT_EQ(table[512], -1.0f);
    // The comparison is exact, so x must grow by repeated addition: the rounding gathered over 256
    // steps gives entry 256 its 4.28e-15, where cos(256 * pi / 512) would give about 6.1e-17.
    double x = 0.0;
    for (unsigned int k = 0; k < SdsMeshBase::s_cosine_table_size; ++k, x += 3.14159265358979323846 / 512.0)
        EXPECT_EQ(table[k], static_cast<float>(std::cos(x))) << k;
}
