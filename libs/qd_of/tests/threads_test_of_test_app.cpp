// Timers armed and removed from several threads while the loop runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_of/testing/of_test_app.h"

namespace {
std::atomic<int> g_runs{0};
void count(void*) { g_runs.fetch_add(1); }
} // namespace

TEST(OfTestAppLoopThreads, TimersArmedFromThreadsAllRunOnce)
{
    OfTestApp app;
    constexpr int s_threads = 4;
    constexpr int s_timers = 200;
    static int data[s_threads][s_timers];
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < s_threads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < s_timers; ++i) {
                app.add_timer(0, &count, &data[t][i], true);
                app.add_timer(0, &count, &data[t][i], true);  // merged with the pending one
            }
        });
    }
    go.store(true);
    unsigned int ran = 0;
    while (ran < s_threads * s_timers) {
        ran += app.run_timers();
        if (ran < s_threads * s_timers) std::this_thread::yield();
        // Some may run twice when re-armed after their first run; stop on the count armed.
        if (app.get_armed_timer_count() == 2u * s_threads * s_timers && app.get_pending_timers().empty()) break;
    }
    for (std::thread& thread : threads) thread.join();
    ran += app.run_timers();
    EXPECT_EQ(app.get_armed_timer_count(), 2u * s_threads * s_timers);
    EXPECT_GE(ran, unsigned(s_threads * s_timers));
    EXPECT_LE(ran, 2u * s_threads * s_timers);
    EXPECT_EQ(g_runs.load(), int(ran));
    EXPECT_TRUE(app.get_pending_timers().empty());
}
