// Timers asked from other threads: queued, applied in order on the GUI
// thread (the test's), none lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_application/app_object.h"
#include "qd_application/testing/app_fltk_pump.h"

namespace {

// The thread id is set before any timer is asked for and only read afterwards. The counters are
// atomic so that a callback run on a wrong thread is counted without a data race.
struct Record {
    std::thread::id gui;
    std::atomic<int> runs{0};
    std::atomic<int> off_thread{0};
};

void run(void* data)
{
    Record& r = *static_cast<Record*>(data);
    r.runs.fetch_add(1);
    if (std::this_thread::get_id() != r.gui) r.off_thread.fetch_add(1);
}

TEST(AppObjectTimerThreads, EightThreadsLoseNone)
{
    constexpr int threads = 8, per_thread = 200;
    AppObject app;
    // Sized once and never grown: the timers keep pointers to the elements, and a Record with
    // atomics could not be moved anyway.
    std::vector<Record> records(threads * per_thread);
    for (Record& r : records) r.gui = std::this_thread::get_id();
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                // Every request gets a record of its own, for example thread 2 with i = 5 uses
                // index 405, so a lost timer shows as a record with no runs.
                Record* r = &records[static_cast<size_t>(t * per_thread + i)];
                if (i % 2) app.add_timer(0, &run, r, true);
                else app.repeat_timer(1, &run, r);
            }
            finished.fetch_add(1);
        });
    }
    // The loop runs while the threads post.
    const bool done = app_fltk_pump_until([&] {
        if (finished.load() < threads) return false;
        for (const Record& r : records)
            if (r.runs.load() == 0) return false;
        return true;
    });
    // Joined before the assertion, because a failed ASSERT returns from the test and destroying a
    // joinable std::thread ends the program.
    for (std::thread& w : workers) w.join();
    ASSERT_TRUE(done);
    for (const Record& r : records) {
        // Exactly one run: zero would be a lost request, two a doubled one.
        EXPECT_EQ(r.runs.load(), 1);
        EXPECT_EQ(r.off_thread.load(), 0);
    }
}

TEST(AppObjectTimerThreads, RequestsOfAThreadApplyInOrder)
{
    AppObject app;
    Record removed, readded, sentinel;
    removed.gui = readded.gui = sentinel.gui = std::this_thread::get_id();
    std::thread worker([&] {
        // The two pairs are mirrored. Add then remove must leave nothing, remove then add must
        // leave one timer; applying them in another order would change a count.
        app.add_timer(0, &run, &removed, true);
        app.remove_timer(&run, &removed);
        app.remove_timer(&run, &readded);
        app.add_timer(0, &run, &readded, true);
        // Asked last and with the longest delay, so once it has run the other timers have had
        // their turn.
        app.add_timer(5, &run, &sentinel, true);
    });
    worker.join();
    ASSERT_TRUE(app_fltk_pump_until([&] { return sentinel.runs.load() == 1; }));
    EXPECT_EQ(removed.runs.load(), 0);
    EXPECT_EQ(readded.runs.load(), 1);
}

}  // namespace
