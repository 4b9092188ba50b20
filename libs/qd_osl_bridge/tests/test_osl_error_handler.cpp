// The shading-language library's messages reach the log with their level
// name, at the level their code maps to, built only when the level admits
// them.

#include <gtest/gtest.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_osl_bridge/osl_error_handler.h"

namespace {

// Feeds a table of message codes to an OSLErrorHandler and checks, through a log capture, the text
// and level of what comes out. The table is run twice: once with the capture at 4, which admits
// each row, and once just below each row's level. A last test sends a message through the
// OIIO::ErrorHandler base.
struct Case {
    int code;
    const char* name;
    int level;
};

const Case s_cases[] = {
    {0, "message", 3},     {65536, "info", 3},   {131072, "warning", 2}, {196608, "error", 1},
    {262144, "severe", 1}, {327680, "debug", 4}, {12345, "unknown", 3},  {-1, "unknown", 3},
};

TEST(OslErrorHandler, EachCodeLogsItsLevelNameAtItsLevel)
{
    OSLErrorHandler handler;
    for (const Case& c : s_cases) {
        SCOPED_TRACE(c.code);
        CoreLogCapture capture(4);
        handler(c.code, "the text");
        const auto entries = capture.get_entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, c.level);
        EXPECT_STREQ(entries[0].text.get_data(), (std::string("OSL ") + c.name + " : the text\n").c_str());
    }
}

TEST(OslErrorHandler, NothingBelowTheHandlersLevel)
{
    OSLErrorHandler handler;
    for (const Case& c : s_cases) {
        SCOPED_TRACE(c.code);
        // A higher number is a more verbose level, so one less than the row's own must drop it: an
        // error at 1 is tried with 0, a debug message at 4 with 3.
        CoreLogCapture capture(c.level - 1);
        handler(c.code, "dropped");
        EXPECT_EQ(capture.get_count(), 0u);
    }
}

TEST(OslErrorHandler, IsTheImageLibrarysHandler)
{
    OSLErrorHandler handler;
    OIIO::ErrorHandler& base = handler;
    CoreLogCapture capture(4);
    base.warning("through the base");
    EXPECT_EQ(capture.get_texts(2), std::vector<CoreString>{CoreString("OSL warning : through the base\n")});
}

}  // namespace
