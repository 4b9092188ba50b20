/*
 * Switches file logging on and off 200 times while a second thread logs without pause, then reads
 * the file back. Each session must leave one header, and no line may be torn by the race between
 * the two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_system/sys_logger_file.h"

class SysLoggerFileThreads : public CoreTempFolderTest {};

TEST_F(SysLoggerFileThreads, TogglingWhileAnotherThreadLogs)
{
    CoreLogCapture log(3);
    SysLoggerFile logger;
    logger.set_log_file_path(temp_folder_string());
    logger.set_log_start_header_text("start");
    logger.activate();

    std::atomic<bool> stop{false};
    std::thread writer([&]() {
        while (!stop.load()) CORE_LOG_INFO("tick\n");
    });
    const int sessions = 200;
    for (int i = 0; i < sessions; ++i) {
        logger.set_logging_is_enabled(true);
        logger.set_logging_is_enabled(false);
    }
    stop.store(true);
    writer.join();

    // Every session opened the file once, and each line is whole: a header,
    // its rule, or one message.
    std::ifstream in(temp_path("app_default.log"));
    std::string line;
    int headers = 0, lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        const bool rule = line == "-------------------------------------------";
        const bool header = line.size() > 7 && line.substr(line.size() - 7) == ": start";
        // The suffix has 12 characters, so the strict comparison also demands some text in front
        // of it; a bare ": Info: tick" would count as a broken line.
        const bool tick = line.size() > 12 && line.substr(line.size() - 12) == ": Info: tick";
        EXPECT_TRUE(rule || header || tick) << line;
        headers += header;
    }
    EXPECT_EQ(headers, sessions);
    // Header and rule give at least 400 lines for 200 sessions; how many ticks land in between
    // depends on timing.
    EXPECT_GE(lines, 2 * sessions);
}
