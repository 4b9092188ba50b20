/*
 * Tests how log messages are filtered by level, built, delivered to loggers and turned into text.
 * Lower numbers are more severe, and a handler at level N admits levels up to N. Most tests go
 * through one global handler, so they hold a CoreLogCapture, which sets the level, records what
 * arrives and puts the former logger and level back when it goes out of scope.
 */
#include <gtest/gtest.h>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_capture.h"

namespace {

// Counts how often a message argument is evaluated, which shows whether a macro skipped the work.
int g_built = 0;
const char* build_text()
{
    ++g_built;
    return "built";
}

struct Counting : CoreLogger {
    CoreVector<CoreString> texts;
    void output(const CoreLogMessage& message) override { texts.add(message.get_text()); }
};

} // namespace

TEST(CoreLog, LevelNames)
{
    const struct {
        // Above 4 the name carries the level minus 4: 5 gives "Debug1" and 12 gives "Debug8". A
        // negative level has no name.
        int level;
        const char* name;
    } cases[] = {{0, "Fatal"}, {1, "Error"}, {2, "Warning"}, {3, "Info"}, {4, "Debug"}, {5, "Debug1"}, {12, "Debug8"}, {-1, "Unknown"}};
    for (const auto& c : cases) EXPECT_EQ(CoreLogHandler::get_level_name(c.level), c.name) << c.level;
}

TEST(CoreLog, CaptureRecordsLevelAndTextAndRestores)
{
    CoreLogger* before = CoreLogHandler::s_main_log_handler.get_logger();
    const int level_before = CoreLogHandler::s_main_log_handler.get_level();
    {
        // The inner scope ends the capture before the last two checks, which compare the handler
        // with the state saved above.
        CoreLogCapture capture(4);
        EXPECT_EQ(CoreLogHandler::s_main_log_handler.get_level(), 4);
        CoreLogHandler::s_main_log_handler.log(2, CoreLogStream() << "A.b: value " << 3 << " of " << 2.5 << "\n");
        CORE_LOG_ERROR("C.d: '" << CoreString("x") << "'\n");
        CoreLogHandler::s_main_log_handler.log(3, "plain\n");
        const std::vector<CoreLogCapture::Entry> entries = capture.get_entries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].level, 2);
        EXPECT_EQ(entries[0].text, "A.b: value 3 of 2.5\n");
        EXPECT_EQ(entries[1].level, 1);
        EXPECT_EQ(entries[1].text, "C.d: 'x'\n");
        EXPECT_EQ(entries[2].level, 3);
        // With a level given, only messages of that level are searched: "value 3" was logged at 2,
        // so looking at 1 finds nothing.
        EXPECT_TRUE(capture.contains("value 3", 2));
        EXPECT_FALSE(capture.contains("value 3", 1));
        EXPECT_EQ(capture.get_texts(1).size(), 1u);
        // The texts are joined in order of arrival with nothing between them; the line ends come
        // from the messages.
        EXPECT_EQ(capture.get_all_text(), "A.b: value 3 of 2.5\nC.d: 'x'\nplain\n");
        capture.clear();
        EXPECT_EQ(capture.get_count(), 0u);
    }
    EXPECT_EQ(CoreLogHandler::s_main_log_handler.get_logger(), before);
    EXPECT_EQ(CoreLogHandler::s_main_log_handler.get_level(), level_before);
}

TEST(CoreLog, MessagesAreBuiltAndDeliveredOnlyWhenTheLevelAdmitsThem)
{
    CoreLogCapture capture(2);
    g_built = 0;
    // The capture admits levels 0 to 2, so these three macros must not even call build_text.
    CORE_LOG_INFO(build_text());
    CORE_LOG_DEBUG(build_text());
    CORE_LOG(7, build_text());
    EXPECT_EQ(g_built, 0);
    CORE_LOG_WARNING(build_text());
    CORE_LOG_FATAL(build_text());
    EXPECT_EQ(g_built, 2);
    // log() itself drops what the level does not admit.
    CoreLogHandler::s_main_log_handler.log(3, "dropped");
    // Still the warning and the fatal message only.
    EXPECT_EQ(capture.get_count(), 2u);
    EXPECT_TRUE(core_log_admits(2));
    EXPECT_FALSE(core_log_admits(3));
    // Level 6 is now admitted and 7 is not, so the count rises by one, from 2 to 3.
    CoreLogHandler::s_main_log_handler.set_level(6);
    CORE_LOG(6, "deep");
    CORE_LOG(7, "deeper");
    EXPECT_EQ(capture.get_texts(6).size(), 1u);
    EXPECT_EQ(capture.get_count(), 3u);
}

TEST(CoreLog, AttachedLoggersSeeEveryMessage)
{
    CoreLogCapture capture(3);
    Counting extra;
    EXPECT_TRUE(CoreLogHandler::s_main_log_handler.add_logger(extra));
    // A logger is attached once at most; the second attempt reports false and "one" still arrives
    // a single time.
    EXPECT_FALSE(CoreLogHandler::s_main_log_handler.add_logger(extra));
    CORE_LOG_INFO("one");
    EXPECT_TRUE(CoreLogHandler::s_main_log_handler.remove_logger(extra));
    EXPECT_FALSE(CoreLogHandler::s_main_log_handler.remove_logger(extra));
    CORE_LOG_INFO("two");
    ASSERT_EQ(extra.texts.get_count(), 1u);
    EXPECT_EQ(extra.texts[0], "one");
    EXPECT_EQ(capture.get_count(), 2u);
}

TEST(CoreLog, StreamWritesPointersInHex)
{
    CoreLogStream s;
    int x = 0;
    // A null pointer prints as 0x0, a bool as a word and a char as itself.
    s << static_cast<const void*>(nullptr) << ' ' << true << ' ' << 'c' << ' ' << -1 << ' ' << 1e-7;
    EXPECT_EQ(s.get_text(), "0x0 true c -1 1e-07");
    CoreLogStream p;
    p << &x;
    // The address differs from run to run, so only the prefix and a minimum length can be checked.
    EXPECT_TRUE(p.get_text().begins_with("0x"));
    EXPECT_GT(p.get_text().get_length(), 3u);
}

namespace {
// A logger that logs while it outputs must not deadlock.
struct Reentrant : CoreLogger {
    int depth = 0;
    CoreVector<CoreString> texts;
    void output(const CoreLogMessage& message) override
    {
        // Stored before the nested call, so "outer" comes ahead of "nested".
        texts.add(message.get_text());
        // depth is raised before log is called, so the nested output sees 1 and stops there.
        // Without that the logger would call itself without end.
        if (depth++ == 0) CoreLogHandler::s_main_log_handler.log(3, "nested");
    }
};
} // namespace

TEST(CoreLog, LoggingFromALoggerDoesNotDeadlock)
{
    CoreLogCapture capture(3);
    Reentrant logger;
    CoreLogHandler::s_main_log_handler.add_logger(logger);
    CORE_LOG_INFO("outer");
    CoreLogHandler::s_main_log_handler.remove_logger(logger);
    ASSERT_EQ(logger.texts.get_count(), 2u);
    EXPECT_EQ(logger.texts[0], "outer");
    EXPECT_EQ(logger.texts[1], "nested");
    // The capture gets the nested message as well, not just the logger that sent it.
    EXPECT_EQ(capture.get_count(), 2u);
}

TEST(CoreLog, StdoutLoggerPrintsTheTextAsItIs)
{
    CoreLoggerStdout logger;
    EXPECT_TRUE(logger.is_kindof(CoreLogger::class_info()));
    EXPECT_EQ(logger.get_class_info_name(), "CoreLoggerStdout");
    testing::internal::CaptureStdout();
    // Called directly, not through the handler, so no level filter applies. The second message
    // supplies the line end that the first lacks.
    logger.output(CoreLogMessage(2, "no prefix, no line end"));
    logger.output(CoreLogMessage(1, "\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no prefix, no line end\n");
}
