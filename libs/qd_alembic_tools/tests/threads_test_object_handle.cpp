// The object handle under threads: one load for concurrent first queries,
// and queries that go on while the cache reopens the rewritten archive.

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

#include "abc_tools_test_support.h"
#include "qd_alembic_tools/abc_tools_object_handle.h"
#include "qd_base/testing/core_test_watchdog.h"

using namespace abc_tools_test;

namespace {

using ObjectHandleThreadsTest = AbcToolsTest;

TEST_F(ObjectHandleThreadsTest, ThreadsQueryingAnUnloadedHandleLoadItOnce)
{
    const std::string path = temp_path("xform.abc");
    write_xform_archive(path, 10.0, 24);
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        AbcToolsObjectHandle handle;
        handle.set_files(files_of(path), "/xform");
        const unsigned long long loads = AbcToolsObjectHandle::get_load_count();
        std::barrier start(kThreads);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                RUzuzMatrix4x4<double> matrix;
                if (!handle.get_pivot_matrix(1.0 + t, matrix, true) || translation_x(matrix) != 10.0 + t)
                    wrong.fetch_add(1);
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(AbcToolsObjectHandle::get_load_count(), loads + 1);
        EXPECT_EQ(wrong.load(), 0);
    }
}

// Eight threads query while the file is replaced and a ninth asks the cache
// for the same list (which reopens it): no deadlock, and every answer is
// the old or the new transform.
TEST_F(ObjectHandleThreadsTest, QueriesWhileTheCacheReopensTheArchiveAnswerOldOrNewData)
{
    const std::string path = temp_path("xform.abc");
    write_xform_archive(path, 10.0, 24);
    const AbcFileList files = files_of(path);
    AbcToolsObjectHandle handle;
    handle.set_files(files, "/xform/mesh");
    ASSERT_TRUE(handle.is_visible_at(1.0));

    const CoreTestWatchdog watchdog(std::chrono::minutes(5), "the handle's threads deadlocked");
    constexpr int kThreads = 8;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, new_answers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            int k = 0;
            while (!stop.load()) {
                const double time = 1.0 + (t + k++) % 24;
                RUzuzMatrix4x4<double> matrix;
                matrix.m[0][3] = -1.0;
                AbcPivotData data;
                const bool evaluated = handle.get_pivot_matrix(time, matrix, true);
                handle.get_pivot_values(time, data, true);
                handle.is_visible_at(time);
                const double x = translation_x(matrix);
                if (!evaluated || (x != 10.0 + (time - 1.0) && x != 50.0 + (time - 1.0))) wrong.fetch_add(1);
                if (x == 50.0 + (time - 1.0)) new_answers.fetch_add(1);
            }
        });
    }
    for (int rewrite = 1; rewrite <= 5; ++rewrite) {
        write_xform_archive(path, rewrite % 2 ? 50.0 : 10.0, 24);
        set_file_time(path, 1000000000 + rewrite);
        std::thread asker([&] {
            AbcInputArchiveHandle* other = AbcInput::get_archive(files);
            AbcInput::release_archive(other);
            delete other;
        });
        asker.join();
    }
    // The last rewrite holds the new data; wait for a thread to see it.
    while (new_answers.load() == 0 && wrong.load() == 0) std::this_thread::yield();
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    RUzuzMatrix4x4<double> matrix;
    ASSERT_TRUE(handle.get_pivot_matrix(1.0, matrix, true));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 50.0);
}

}  // namespace
