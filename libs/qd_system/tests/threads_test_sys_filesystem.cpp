// File times taken on many threads at once: each conversion goes through
// the C library's time zone state, which threads must not share unguarded
// (the thread sanitizer saw mktime free and copy the zone's name on two
// threads at once).
#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_filesystem.h"

class SysFilesystemThreads : public CoreTempFolderTest {};

TEST_F(SysFilesystemThreads, ModificationTimesOnSixteenThreadsAgreeWithOneThread)
{
    const CoreString file = temp_path_string("f.txt");
    ASSERT_TRUE(write_file(temp_path("f.txt"), "x"));
    const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(file.get_data(), times), 0);
    long long expected = 0;
    ASSERT_TRUE(SysFilesystem::get_file_modification_time(file, expected));

    constexpr int kThreads = 16, kRounds = 500;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                long long time = 0;
                if (!SysFilesystem::get_file_modification_time(file, time) || time != expected) wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
