#include <gtest/gtest.h>

#include <string>

#include "qd_base/core_log.h"
#include "qd_system/sys_logger.h"

namespace {

// What the logger writes to standard output for one message.
std::string written(SysLogger& logger, const int& level, const std::string& text)
{
    testing::internal::CaptureStdout();
    logger.output(CoreLogMessage(level, CoreString(text.c_str())));
    return testing::internal::GetCapturedStdout();
}

SysLogger plain(const unsigned int& width)
{
    SysLogger logger(width);
    logger.enable_print_timer(false);
    logger.enable_print_memory(false);
    return logger;
}

}  // namespace

TEST(SysLogger, Defaults)
{
    SysLogger logger;
    EXPECT_EQ(logger.get_width(), 80u);
    EXPECT_TRUE(logger.is_print_timer());
    EXPECT_TRUE(logger.is_print_memory());
    logger.set_width(20);
    EXPECT_EQ(logger.get_width(), 20u);
}

TEST(SysLogger, PrefixesAndPlainText)
{
    SysLogger logger = plain(80);
    const struct {
        int level;
        const char* out;
    } cases[] = {
        {3, "abc\n"}, {4, "abc\n"}, {7, "abc\n"}, {0, "FATAL: abc\n"}, {1, "ERROR: abc\n"}, {2, "WARNING: abc\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(logger, c.level, "abc\n"), c.out) << c.level;
    EXPECT_EQ(written(logger, 3, ""), "");
}

TEST(SysLogger, WrapsAtTheWidth)
{
    const std::string text(40, 'x');
    SysLogger logger = plain(20);
    // Lines of 18, 20 and 2 characters.
    EXPECT_EQ(written(logger, 3, text), std::string(18, 'x') + "\n" + std::string(20, 'x') + "\n" + "xx");
    // The prefix counts: "FATAL: " and 13 characters, then 20, then 7.
    EXPECT_EQ(written(logger, 0, text),
              "FATAL: " + std::string(13, 'x') + "\n" + std::string(20, 'x') + "\n" + std::string(7, 'x'));
    // An inner line end restarts the count (from 1).
    EXPECT_EQ(written(logger, 3, std::string(5, 'a') + "\n" + std::string(25, 'b')),
              "aaaaa\n" + std::string(18, 'b') + "\n" + std::string(7, 'b'));
    logger.set_width(0);
    EXPECT_EQ(written(logger, 3, std::string(300, 'y')), std::string(300, 'y'));
}

TEST(SysLogger, ColumnsAndContinuationIndent)
{
    SysLogger logger(80);
    const std::string out = written(logger, 2, "abc\n");
    // Time "HH:MM:SS  ", memory right-aligned in 13 and two blanks, then the line.
    ASSERT_EQ(out.size(), 10u + 15u + 13u) << out;
    EXPECT_EQ(out.substr(0, 7), "00:00:0");
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(out[7])));
    EXPECT_EQ(out.substr(8, 2), "  ");
    const std::string memory = out.substr(10, 13);
    const size_t digits = memory.find_first_not_of(' ');
    ASSERT_NE(digits, std::string::npos);
    EXPECT_EQ(memory.substr(memory.size() - 2), "MB");
    EXPECT_EQ(memory.substr(digits, memory.size() - 2 - digits).find_first_not_of("0123456789/"), std::string::npos);
    EXPECT_EQ(out.substr(23), "  WARNING: abc\n");

    // With both columns the wrap limit is the width less 24, and continuation
    // lines start under the message column.
    SysLogger wrapped(30);
    wrapped.enable_print_memory(false);
    const std::string two = written(wrapped, 3, std::string(20, 'z') + "\nq");
    const std::string indent(12, ' ');
    EXPECT_EQ(two.substr(10), std::string(16, 'z') + "\n" + indent + "zzzz\n" + indent + "q");

    SysLogger narrow(10);  // narrower than the columns: wrap as if 80 wide
    narrow.enable_print_timer(false);
    const std::string wide = written(narrow, 3, std::string(70, 'w'));
    EXPECT_EQ(wide.substr(15), std::string(66, 'w') + "\n" + indent + "wwww");
}

TEST(SysLogger, InstalledLoggersReplaceEachOther)
{
    CoreLogger* before = CoreLogHandler::s_main_log_handler.get_logger();
    SysLogger::set_trace_logger(132);
    CoreLogger* first = SysLogger::s_logger;
    ASSERT_NE(dynamic_cast<SysLogger*>(first), nullptr);
    EXPECT_EQ(static_cast<SysLogger*>(first)->get_width(), 80u);  // the width given is not used
    EXPECT_EQ(CoreLogHandler::s_main_log_handler.get_logger(), first);
    SysLogger::set_trace_logger(80);  // the first one is deleted (sanitizers watch)
    EXPECT_NE(SysLogger::s_logger, nullptr);
    EXPECT_EQ(CoreLogHandler::s_main_log_handler.get_logger(), SysLogger::s_logger);
    SysLogger::set_default_logger();
    EXPECT_NE(dynamic_cast<CoreLoggerStdout*>(SysLogger::s_logger), nullptr);
    EXPECT_EQ(CoreLogHandler::s_main_log_handler.get_logger(), SysLogger::s_logger);
    CoreLogHandler::s_main_log_handler.set_logger(before);
}
