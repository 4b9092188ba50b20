/*
 * Checks that the shared library handle survives being copied, assigned and released by many
 * threads. Every successful call adds 42 to a common sum, so a single failed lookup shows in the
 * total.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "qd_dynlib/dso_file.h"

namespace {

using AnswerFn = int (*)();

// Eight threads take copies of one library, use them and let them go while
// the original is released on another thread.
TEST(DsoFileThreads, CopiesReleasedOnEightThreads)
{
    constexpr int thread_count = 8;
    auto original = std::make_unique<DsoFile>(CoreString(QD_DYNLIB_TEST_PLUGIN));
    ASSERT_NE(original->get_pointer("dynlib_test_answer"), nullptr);

    std::vector<std::unique_ptr<DsoFile>> copies;
    for (int i = 0; i < thread_count; ++i) copies.push_back(std::make_unique<DsoFile>(*original));

    // Counts the eight workers and this thread, so the release of the original overlaps their
    // first copies.
    std::latch start(thread_count + 1);
    std::atomic<int> sum{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&, i] {
            // Each thread moves out its own element, so the vector needs no lock.
            std::unique_ptr<DsoFile> mine = std::move(copies[i]);
            start.arrive_and_wait();
            for (int round = 0; round < 200; ++round) {
                DsoFile local(*mine);
                auto answer = reinterpret_cast<AnswerFn>(local.get_pointer("dynlib_test_answer"));
                if (answer != nullptr) sum += answer();
                *mine = local;
            }
            mine.reset();
        });
    }
    start.arrive_and_wait();
    original.reset();
    for (std::thread& thread : threads) thread.join();
    // 8 threads * 200 rounds * 42 = 67200.
    EXPECT_EQ(sum.load(), thread_count * 200 * 42);
}

} // namespace
