// The log panel's logger from many threads: every message arrives, in each
// thread's order, through drains made while the threads log; and a panel
// may go while another thread logs, since the handler delivers under the
// lock that removing the logger takes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "log_panel_test_support.h"
#include "qd_base/testing/core_log_capture.h"

namespace {

constexpr int s_threads = 16;
constexpr int s_per_thread = 10000;

TEST_F(LogPanelTest, SixteenThreadsArriveCompleteAndInEachThreadsOrder)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    // Room for every message: none is dropped.
    app().set_max_log_widget_lines_number(s_threads * s_per_thread + 1);
    LogLogger logger(s_threads * s_per_thread);
    ASSERT_TRUE(CoreLogHandler::s_main_log_handler.add_logger(logger));
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (int t = 0; t < s_threads; ++t)
        threads.emplace_back([t, &done] {
            for (int i = 0; i < s_per_thread; ++i) CORE_LOG_INFO(t << " " << i << "\n");
            ++done;
        });
    std::vector<int> next(s_threads, 0);
    std::vector<AppLogMessage> taken;
    bool in_order = true;
    size_t count = 0;
    const auto read = [&] {
        logger.take(taken);
        for (const AppLogMessage& message : taken) {
            int t = -1, i = -1;
            if (std::sscanf(message.text.get_data(), "%d %d", &t, &i) != 2 || t < 0 || t >= s_threads) {
                in_order = false;
                continue;
            }
            in_order = in_order && i == next[t];
            next[t] = i + 1;
            ++count;
        }
    };
    while (done.load() < s_threads) read();
    for (std::thread& thread : threads) thread.join();
    read();
    ASSERT_TRUE(CoreLogHandler::s_main_log_handler.remove_logger(logger));
    EXPECT_TRUE(in_order);
    EXPECT_EQ(count, size_t(s_threads) * s_per_thread);
    for (int t = 0; t < s_threads; ++t) EXPECT_EQ(next[t], s_per_thread) << t;
}

TEST_F(LogPanelTest, ThePanelDrainsWhileThreadsLog)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    constexpr int per_thread = 500;
    app().set_max_log_widget_lines_number(4 * per_thread + 10);
    ProbeLog& panel = make_log();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i) CORE_LOG_INFO(t << " " << i << "\n");
        });
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(pump_until([&] { return panel.lines().size() == size_t(4 * per_thread); }));
    std::vector<int> next(4, 0);
    for (const std::string& line : panel.lines()) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < 4) << line;
        EXPECT_EQ(i, next[t]) << line;
        next[t] = i + 1;
    }
}

TEST_F(LogPanelTest, APanelGoesWhileAnotherThreadLogs)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    std::atomic<bool> stop{false}, active{false};
    std::atomic<int> logged{0};
    std::thread writer([&] {
        while (!stop.load()) {
            if (!active.load()) {
                std::this_thread::yield();
                continue;
            }
            CORE_LOG_INFO("busy\n");
            ++logged;
        }
    });
    for (int round = 0; round < 20; ++round) {
        // Deleted at once, not deferred, so that the writer is still logging.
        auto panel_owner = std::make_unique<ProbeLog>(*window, 0, 0, 400, 300);
        ProbeLog& panel = *panel_owner;
        const int before = logged.load();
        active = true;
        // The writer is in and out of the logger while the panel goes.
        while (logged.load() < before + 50) std::this_thread::yield();
        panel.drain();
        EXPECT_FALSE(panel.lines().empty());
        panel_owner.reset();
        active = false;
    }
    stop = true;
    writer.join();
}

}  // namespace
