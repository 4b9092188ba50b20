/*
 * Runs SysLoggerFile against real files in a temporary folder and checks which file it opens, what
 * it writes there and what it reports to the main logger. The helpers at the top reduce the
 * varying parts of a log, its times and memory figures, to something that can be compared exactly.
 * A logger opens its file once it is both activated and wanted, in either order, and setters
 * called later can make it reopen. Some tests keep a logger in its own block, so that it is gone
 * before its file is read or the current folder changes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_logger_file.h"

namespace {

const std::string s_dashes = "-------------------------------------------\n";
const std::string s_stamp = "<T>";

// The text with every date and time ("2026-12-18 22:55:12") at a line start
// written as "<T>".
std::string unstamped(const std::string& text)
{
    // A 'd' stands for a digit and the other characters for themselves, 19 in all, which is the
    // length used below.
    static const char* const shape = "dddd-dd-dd dd:dd:dd";
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        // With fewer than 19 characters left there is no room for a stamp, and this check keeps
        // text[at + i] in range. A stamp has no line end in it, so a line that matches is at least
        // 19 long and next - at - 19 cannot wrap around.
        bool stamp = text.size() - at >= 19;
        for (size_t i = 0; stamp && i < 19; ++i)
            stamp = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[at + i])) != 0 : text[at + i] == shape[i];
        const size_t end = text.find('\n', at);
        // A last line without a line end runs to the end of the text, which also ends the loop.
        // "2026-12-18 22:55:12: Info: a\nb" becomes "<T>: Info: a\nb".
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        out += stamp ? s_stamp + text.substr(at + 19, next - at - 19) : text.substr(at, next - at);
        at = next;
    }
    return out;
}

// The memory column: right-aligned "<use>/<peak>MB" in 13, then two blanks.
bool is_memory_column(const std::string& text)
{
    // The "MB" required here also means that the search for a non-blank below finds something.
    if (text.size() < 15 || text.substr(text.size() - 4) != "MB  ") return false;
    const size_t digits = text.find_first_not_of(' ');
    const std::string figures = text.substr(digits, text.size() - 4 - digits);
    const size_t slash = figures.find('/');
    // Blanks in front are accepted only at the exact width: "12/345MB" has 8 characters, so 5
    // blanks precede it and digits is 5. Figures too wide for the column make it longer, and then
    // there must be no padding.
    return (digits == 0 || text.size() == 15) && slash != std::string::npos && slash > 0 &&
           figures.find_first_not_of("0123456789/") == std::string::npos;
}

bool matches(const std::string& text, const std::string& expected) { return unstamped(text) == expected; }

}  // namespace

// As a member, the capture is in place before a test body creates its SysLoggerFile and is still
// there when that local logger is destroyed.
class SysLoggerFileTest : public CoreTempFolderTest {
protected:
    // Captures the main logger's messages and admits every level.
    CoreLogCapture m_log{9};
};

TEST_F(SysLoggerFileTest, Defaults)
{
    SysLoggerFile logger;
    EXPECT_FALSE(logger.is_activated());
    EXPECT_FALSE(logger.get_enable_file_logging());
    EXPECT_EQ(logger.get_log_file_policy(), SysLoggerFile::POLICY_APPEND);
    EXPECT_TRUE(logger.get_log_file_path().is_empty());
    EXPECT_TRUE(logger.get_specified_log_file().is_empty());
    EXPECT_TRUE(logger.get_log_full_filename().is_empty());
    const struct {
        int policy;
        const char* name;
    } names[] = {{0, "Overwrite log file"}, {1, "Append log file"}, {2, "Use multiple log files"},
                 {3, "Specify file"}, {4, ""}, {-1, ""}};
    // Numbers on both sides of the range 0 to 3 must give an empty name, not a null pointer:
    // EXPECT_STREQ tells the two apart.
    for (const auto& n : names)
        EXPECT_STREQ(SysLoggerFile::get_log_file_policy_ui_name(static_cast<SysLoggerFile::LogFilePolicy>(n.policy)),
                     n.name);
}

TEST_F(SysLoggerFileTest, SessionHeaderAndMessageLines)
{
    // An empty folder means the current one.
    char* previous = getcwd(nullptr, 0);
    // The log goes to "./", so the test moves into the temporary folder to keep the file out of
    // the folder it was started in. Given a null buffer, getcwd allocates the old path, hence the
    // free after the move back.
    ASSERT_EQ(chdir(temp_folder().c_str()), 0);
    {
        SysLoggerFile logger;
        logger.set_logging_is_enabled(true);
        // Wanting a log does not open one yet: the file must not be there before activate.
        EXPECT_TRUE(SysFilesystem::file_exists("./app_default.log") == false);
        logger.activate();
        EXPECT_TRUE(logger.get_enable_file_logging());
        EXPECT_EQ(str(logger.get_log_full_filename()), "./app_default.log");
        CORE_LOG_WARNING("disk is full\n");
        CORE_LOG_INFO("two\nlines\n");
        CORE_LOG(6, "deep\n");
        CORE_LOG_FATAL("end\n");
        // Switching off is reported to the main logger at level 3. The expected text below ends
        // with the fatal message, so that report must not be in the file.
        logger.set_logging_is_enabled(false);
        CORE_LOG_ERROR("after\n");  // not in the file any more
    }
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
    const std::string text = read_file(temp_path("app_default.log"));
    // The stamp and label come once for a message, not once for a line: "lines" stands in the file
    // without them.
    EXPECT_TRUE(matches(text, s_dashes + s_stamp + ": Log session started.\n" + s_stamp + ": Warning: disk is full\n" +
                                  s_stamp + ": Info: two\nlines\n" + s_stamp + ": Debug2: deep\n" + s_stamp +
                                  ": Fatal: end\n"))
        << text;
    EXPECT_TRUE(m_log.contains("File Logging disabled.\n", 3));
    EXPECT_TRUE(m_log.contains("after\n", 1));  // the main logger still gets everything
}

TEST_F(SysLoggerFileTest, AppendOverwriteAndMultiplePolicies)
{
    // Three loggers work on this folder in turn, each with the files left by the one before. The
    // first must keep "old", the second must drop it, and the third must find app_default.log
    // taken.
    const std::string log = temp_path("app_default.log");
    std::ofstream(log) << "old\n";
    {
        SysLoggerFile logger;
        logger.set_log_file_path(temp_folder_string());
        logger.set_log_start_header_text("hello");
        logger.set_logging_is_enabled(true);
        logger.activate();
        EXPECT_EQ(str(logger.get_log_full_filename()), temp_folder() + "/app_default.log");
    }
    EXPECT_TRUE(matches(read_file(log), "old\n" + s_dashes + s_stamp + ": hello\n")) << read_file(log);
    {
        SysLoggerFile logger;
        logger.set_log_file_path(temp_folder_string());
        logger.set_log_file_policy(SysLoggerFile::POLICY_OVERWRITE);
        logger.set_enable_memory(true);
        logger.set_logging_is_enabled(true);
        logger.activate();
    }
    // The memory figures differ from run to run, so the line is checked in pieces: the dashes with
    // "<T>" and two blanks (the 5), the header text at the end, and the column left between them.
    const std::string overwritten = unstamped(read_file(log));
    ASSERT_EQ(overwritten.substr(0, s_dashes.size() + 5), s_dashes + "<T>  ") << overwritten;
    const std::string tail = ": Log session started.\n";
    ASSERT_EQ(overwritten.substr(overwritten.size() - tail.size()), tail) << overwritten;
    EXPECT_TRUE(is_memory_column(overwritten.substr(s_dashes.size() + 5, overwritten.size() - tail.size() - s_dashes.size() - 5)))
        << overwritten;

    // An empty file is enough to take a name. With app_default.log and app_default_1.log both
    // present, the number moves on to 2.
    std::ofstream(temp_path("app_default_1.log")) << "";
    SysLoggerFile logger;
    logger.set_log_file_path(temp_folder_string());
    logger.set_log_file_policy(SysLoggerFile::POLICY_MULTIPLE);
    logger.set_log_file_base_name("app_default");
    logger.activate();
    EXPECT_FALSE(logger.get_enable_file_logging());  // not wanted yet
    // The logger is already activated, so this call opens the file at once.
    logger.set_logging_is_enabled(true);
    EXPECT_EQ(str(logger.get_log_full_filename()), temp_folder() + "/app_default_2.log");
    EXPECT_TRUE(SysFilesystem::file_exists(temp_path_string("app_default_2.log")));
}

TEST_F(SysLoggerFileTest, FolderFallbacks)
{
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(temp_folder().c_str()), 0);
    {
        SysLoggerFile logger;
        // A missing folder is not an error that stops logging: the logger falls back to "./" and
        // warns at level 2. The move into the temporary folder keeps the fallback file there.
        logger.set_log_file_path(temp_path_string("missing"));
        logger.set_logging_is_enabled(true);
        logger.activate();
        EXPECT_EQ(str(logger.get_log_full_filename()), "./app_default.log");
        EXPECT_TRUE(m_log.contains("Specified log folder path '" + temp_path_string("missing") +
                                       "' is unreachable, log will output in application executable folder.\n",
                                   2));
    }
    ASSERT_EQ(chdir(previous), 0);
    free(previous);

    // A folder that names a file: the file's folder is used.
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("logs"), false));
    // The file is made first, so that the path names something that exists, unlike the missing
    // folder above.
    std::ofstream(temp_path("logs/some.txt")) << "x";
    SysLoggerFile logger;
    logger.set_log_file_path(temp_path_string("logs/some.txt"));
    logger.set_logging_is_enabled(true);
    logger.activate();
    EXPECT_EQ(str(logger.get_log_full_filename()), temp_path("logs/app_default.log"));
}

TEST_F(SysLoggerFileTest, SpecifiedFileAndReopening)
{
    SysLoggerFile logger;
    logger.set_log_file_path(temp_folder_string());
    logger.set_logging_is_enabled(true);
    logger.activate();
    const std::string first = temp_folder() + "/app_default.log";
    ASSERT_EQ(str(logger.get_log_full_filename()), first);

    // To the specified policy with no file given: nothing reopens.
    logger.set_log_file_policy(SysLoggerFile::POLICY_SPECIFY);
    EXPECT_EQ(str(logger.get_log_full_filename()), first);
    logger.set_log_file_policy(SysLoggerFile::POLICY_APPEND);

    // The chosen path counts only under POLICY_SPECIFY: storing it leaves the log on
    // app_default.log, and the change of policy then moves it to chosen.txt.
    const std::string chosen = temp_path("chosen.txt");
    logger.set_specified_log_file(chosen.c_str());  // restarts, still under the append policy
    EXPECT_EQ(str(logger.get_log_full_filename()), first);
    logger.set_log_file_policy(SysLoggerFile::POLICY_SPECIFY);
    EXPECT_EQ(str(logger.get_log_full_filename()), chosen);
    CORE_LOG_INFO("into the chosen file\n");
    // The logger still has the file open here, so a message must be readable as soon as the
    // logging call returns. The new file gets a session header of its own.
    EXPECT_TRUE(matches(read_file(chosen), s_dashes + s_stamp + ": Log session started.\n" + s_stamp +
                                               ": Info: into the chosen file\n"))
        << read_file(chosen);

    // A new folder while logging reopens there (under a non-specified policy).
    logger.set_log_file_policy(SysLoggerFile::POLICY_APPEND);
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("other"), false));
    logger.set_log_file_path(temp_path_string("other"));
    EXPECT_EQ(str(logger.get_log_full_filename()), temp_path("other") + "/app_default.log");

    // A specified file that cannot be opened leaves logging off, with an error.
    logger.set_log_file_policy(SysLoggerFile::POLICY_SPECIFY);
    // Emptied so that the error looked for below must come from the calls after this line.
    m_log.clear();
    // Under POLICY_SPECIFY a new path is opened at once. When that fails, the logger does not
    // return to the previous file: its file name is empty and the wish is switched off.
    logger.set_specified_log_file(temp_path_string("missing/file.log"));
    EXPECT_FALSE(logger.get_enable_file_logging());
    EXPECT_TRUE(logger.get_log_full_filename().is_empty());
    EXPECT_TRUE(m_log.contains("Error opening log file '" + temp_path_string("missing/file.log") + "'.\n", 1));
}

TEST_F(SysLoggerFileTest, SettersBeforeActivationOnlyStore)
{
    SysLoggerFile logger;
    logger.set_log_file_path(temp_folder_string());
    logger.set_specified_log_file(temp_path_string("x.log"));
    logger.set_logging_is_enabled(true);
    EXPECT_TRUE(logger.get_enable_file_logging());  // the wish
    EXPECT_TRUE(logger.get_log_full_filename().is_empty());
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("app_default.log")));
    EXPECT_EQ(str(logger.get_specified_log_file()), temp_path("x.log"));
    // The last wish counts: once it is taken back, activate opens nothing, although a folder and a
    // file are set.
    logger.set_logging_is_enabled(false);
    logger.activate();
    EXPECT_FALSE(logger.get_enable_file_logging());
    EXPECT_FALSE(SysFilesystem::file_exists(temp_path_string("app_default.log")));
}

TEST_F(SysLoggerFileTest, AnUnknownPolicyAppends)
{
    // A policy from a damaged setting never empties the log it finds.
    const std::string log = temp_path("app_default.log");
    std::ofstream(log) << "kept\n";
    SysLoggerFile logger;
    logger.set_log_file_path(temp_folder_string());
    // The number is stored as it is. The empty name below shows that it was not turned into
    // POLICY_APPEND, which has a name; it is the opening that treats it as append.
    logger.set_log_file_policy(7);
    EXPECT_STREQ(SysLoggerFile::get_log_file_policy_ui_name(logger.get_log_file_policy()), "");
    logger.set_logging_is_enabled(true);
    logger.activate();
    EXPECT_EQ(str(logger.get_log_full_filename()), temp_folder() + "/app_default.log");
    EXPECT_TRUE(matches(read_file(log), "kept\n" + s_dashes + s_stamp + ": Log session started.\n")) << read_file(log);
}

TEST_F(SysLoggerFileTest, PlantedLinksAreNeitherFollowedNorCreatedThrough)
{
    // logs/ is a shared folder where someone planted links under log names.
    const std::string victim = temp_path("victim.txt");
    std::ofstream(victim) << "precious\n";
    ASSERT_TRUE(SysFilesystem::create_folder(temp_path_string("logs"), false));
    const std::string logs = temp_path("logs");
    ASSERT_EQ(symlink(victim.c_str(), (logs + "/app_default.log").c_str()), 0);
    // This link lies outside logs, so a file named outright is covered as well as one built from
    // folder and base name.
    ASSERT_EQ(symlink(victim.c_str(), temp_path("chosen.log").c_str()), 0);

    // The multiple policy finds app_default.log taken by the link and goes on to number 1. That
    // leaves a real app_default_1.log, which is removed after the loop to make room for a link.
    const struct {
        SysLoggerFile::LogFilePolicy policy;
        std::string opened;  // "": refused
    } cases[] = {
        {SysLoggerFile::POLICY_OVERWRITE, ""},
        {SysLoggerFile::POLICY_APPEND, ""},
        {SysLoggerFile::POLICY_SPECIFY, ""},
        {SysLoggerFile::POLICY_MULTIPLE, logs + "/app_default_1.log"},
    };
    for (const auto& c : cases) {
        m_log.clear();
        SysLoggerFile logger;
        logger.set_log_file_path(logs.c_str());
        // Set in each case, so that the policies other than POLICY_SPECIFY also show that they
        // ignore it.
        logger.set_specified_log_file(temp_path_string("chosen.log"));
        logger.set_log_file_policy(c.policy);
        logger.set_logging_is_enabled(true);
        logger.activate();
        EXPECT_EQ(str(logger.get_log_full_filename()), c.opened) << c.policy;
        EXPECT_EQ(logger.get_enable_file_logging(), !c.opened.empty()) << c.policy;
        if (c.opened.empty()) {
            // The error gives the name of the link, not of the file it points to.
            const std::string named = c.policy == SysLoggerFile::POLICY_SPECIFY ? temp_path("chosen.log")
                                                                                : logs + "/app_default.log";
            const std::string error = "Error opening log file '" + named + "'.\n";
            EXPECT_TRUE(m_log.contains(CoreString(error.c_str()), 1)) << c.policy;
        }
        // Through a followed link, overwriting would empty this file and appending would add a
        // header to it.
        EXPECT_EQ(read_file(victim), "precious\n") << c.policy;
    }

    // A dangling link is a name in use, not a free one: its target is never made.
    ASSERT_EQ(unlink((logs + "/app_default_1.log").c_str()), 0);
    const std::string target = temp_path("made_through_link.txt");
    // The target does not exist, so a check that follows links would take app_default_1.log for a
    // free name.
    ASSERT_EQ(symlink(target.c_str(), (logs + "/app_default_1.log").c_str()), 0);
    SysLoggerFile logger;
    logger.set_log_file_path(logs.c_str());
    logger.set_log_file_policy(SysLoggerFile::POLICY_MULTIPLE);
    logger.set_logging_is_enabled(true);
    logger.activate();
    EXPECT_EQ(str(logger.get_log_full_filename()), logs + "/app_default_2.log");
    EXPECT_FALSE(SysFilesystem::file_exists(target.c_str()));
}
