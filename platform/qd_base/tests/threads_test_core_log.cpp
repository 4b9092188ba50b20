/*
 * Checks logging from many threads through the main log handler: messages arrive whole and in each
 * thread's order, and loggers can be added and removed while another thread writes.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_capture.h"

TEST(CoreLogThreads, MessagesFromManyThreadsArriveWholeAndOnce)
{
    CoreLogCapture capture(3);
    constexpr int threads = 8;
    constexpr int per_thread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i) {
                CORE_LOG_INFO("thread " << t << " message " << i << "\n");
                CORE_LOG_DEBUG("never " << t);
                // Sets the level from every thread in mid-run, to exercise the setter against
                // concurrent logging.
                if (i == per_thread / 2) CoreLogHandler::s_main_log_handler.set_level(3);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    const std::vector<CoreLogCapture::Entry> entries = capture.get_entries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(threads * per_thread));
    std::map<int, int> next;  // each thread's messages arrive in its order
    for (const CoreLogCapture::Entry& e : entries) {
        EXPECT_EQ(e.level, 3);
        const CoreVector<CoreString> words = e.text.split(" \n");
        // "thread 3 message 17\n" splits into four words; text mixed in from another message would
        // change the count or the numbers.
        ASSERT_EQ(words.get_count(), 4u) << e.text.get_data();
        const int t = words[1].to_int();
        // A thread absent from the map starts at 0, so its first message must be number 0.
        EXPECT_EQ(words[3].to_int(), next[t]++);
    }
    for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], per_thread);
}

TEST(CoreLogThreads, LoggersComeAndGoWhileOthersLog)
{
    CoreLogCapture capture(3);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        int i = 0;
        while (!stop.load()) CORE_LOG_INFO("tick " << i++);
        CORE_LOG_INFO("last");
    });
    struct Counter : CoreLogger {
        std::atomic<int> seen{0};
        void output(const CoreLogMessage&) override { seen.fetch_add(1); }
    };
    for (int round = 0; round < 200; ++round) {
        // Lives on the stack for one round, so after remove_logger returns no thread may still
        // call its output.
        Counter counter;
        CoreLogHandler::s_main_log_handler.add_logger(counter);
        CoreLogHandler::s_main_log_handler.remove_logger(counter);
    }
    stop.store(true);
    // The writer logs "last" after leaving its loop, so the join must come before the check.
    writer.join();
    EXPECT_TRUE(capture.contains("last"));
}
