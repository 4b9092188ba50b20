/*
 * Tests an application object's directive table, file lookup, log levels and temporary sub
 * folders. The lookup tests share a fixture that makes two folders on disk and hands both to the
 * application, so a test only has to create files and ask for them by name. Messages are checked
 * through a log capture object, whose number sets the highest message level that gets through. One
 * test changes the working directory of the process and has to put it back.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_system/sys_filesystem.h"

namespace {
// Both callbacks do nothing. The tests compare addresses alone, to see which of two registrations
// was kept.
void directive_f(ParserEntry*, OfItem*) {}
void directive_g(ParserEntry*, OfItem*) {}

void touch(const std::string& path)
{
    // The temporary stream closes at the end of the statement, so the file is on disk when the
    // function returns. The parent folder has to exist, since a stream doesn't create one.
    std::ofstream(path) << "x";
}

class AppPaths : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        ASSERT_EQ(mkdir(temp_path("first").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(temp_path("second").c_str(), 0700), 0);
        // The first folder without its trailing slash, the second with it.
        app.set_lookup_paths(CoreVector<CoreString>{temp_path_string("first"), temp_path_string("second/")});
    }
    AppTestApp app;
};
} // namespace

TEST(AppDirectives, FirstRegistrationWins)
{
    AppTestApp app;
    EXPECT_EQ(app.get_directive_callback("include"), nullptr);
    CoreLogCapture log(2);
    app.register_directive("include", &directive_f);
    EXPECT_EQ(log.get_count(), 0u);
    app.register_directive("include", &directive_g);
    EXPECT_EQ(app.get_directive_callback("include"), &directive_f);
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_entries()[0].level, 2);
    EXPECT_EQ(log.get_entries()[0].text, "Directive 'include' is already registered.\n");

    app.register_directive("other", &directive_g);
    EXPECT_EQ(app.get_directive_callback("other"), &directive_g);
    EXPECT_EQ(app.get_directive_callback("Include"), nullptr);

    // The limit is now 1 and the message has level 2, so nothing is recorded, yet the second
    // registration is still refused.
    CoreLogCapture quiet(1);
    app.register_directive("other", &directive_f);
    EXPECT_EQ(quiet.get_count(), 0u);
    EXPECT_EQ(app.get_directive_callback("other"), &directive_g);
}

TEST_F(AppPaths, ResolvePathTriesTheFoldersInOrder)
{
    touch(temp_path("second/only.txt"));
    EXPECT_EQ(app.resolve_path("only.txt"), temp_path_string("second/only.txt"));  // no doubled slash

    touch(temp_path("first/both.txt"));
    touch(temp_path("second/both.txt"));
    EXPECT_EQ(app.resolve_path("both.txt"), temp_path_string("first/both.txt"));

    EXPECT_TRUE(app.resolve_path("missing.txt").is_empty());
    EXPECT_TRUE(app.resolve_path("").is_empty());
    EXPECT_TRUE(app.resolve_path("first").is_empty());  // folders are no files

    // An absolute path that exists is taken as it is, not joined to a folder.
    const CoreString absolute = temp_path_string("first/both.txt");
    EXPECT_EQ(app.resolve_path(absolute), absolute);
    EXPECT_TRUE(app.resolve_path(temp_path_string("nowhere.txt")).is_empty());

    // A colon does not make a name absolute.
    touch(temp_path("second/shot:01.txt"));
    EXPECT_EQ(app.resolve_path("shot:01.txt"), temp_path_string("second/shot:01.txt"));

    // An empty folder in the list tries the relative path unchanged.
    ASSERT_EQ(chdir(temp_folder().c_str()), 0);
    app.set_lookup_paths(CoreVector<CoreString>{CoreString(""), temp_path_string("second")});
    touch(temp_path("here.txt"));
    // The result is relative to the working directory, which is why the process has just moved to
    // the folder that holds here.txt.
    EXPECT_EQ(app.resolve_path("here.txt"), "here.txt");
    // The working directory belongs to the whole process, so later tests would otherwise start
    // inside this test's folder.
    ASSERT_EQ(chdir(app.get_launching_directory().get_data()), 0);
}

TEST_F(AppPaths, ResolvePathsReportsTheFailures)
{
    touch(temp_path("second/found.txt"));
    const CoreVector<CoreString> inputs{CoreString(""), CoreString("found.txt"), CoreString("lost.txt")};
    {
        CoreLogCapture log(3);
        const CoreVector<CoreString> result = app.resolve_paths(inputs, true);
        // Failed inputs leave no gap: three inputs give one result, so a result's index need not
        // match its input's.
        ASSERT_EQ(result.get_count(), 1u);
        EXPECT_EQ(result[0], temp_path_string("second/found.txt"));
        const std::vector<CoreString> texts = log.get_texts(2);
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(log.get_count(), 3u);
        EXPECT_EQ(texts[0], "Failed to resolve the following file path(s):\n");
        // The bracketed number is the position in the input list, so lost.txt is 2 although it is
        // the second failure.
        EXPECT_EQ(texts[1], "Filename[0]: empty file path.\n");
        EXPECT_EQ(texts[2], "Filename[2]: file \"lost.txt\" not found.\n");
    }
    {
        CoreLogCapture log(3);
        EXPECT_EQ(app.resolve_paths(inputs, false).get_count(), 1u);
        EXPECT_EQ(log.get_count(), 0u);
    }
    {
        // Empty inputs alone never report.
        CoreLogCapture log(3);
        const CoreVector<CoreString> fine{CoreString(""), CoreString("found.txt")};
        EXPECT_EQ(app.resolve_paths(fine, true).get_count(), 1u);
        EXPECT_EQ(log.get_count(), 0u);
    }
    {
        CoreLogCapture log(1);
        EXPECT_EQ(app.resolve_paths(inputs, true).get_count(), 1u);
        EXPECT_EQ(log.get_count(), 0u);
    }
}

TEST(AppLogging, LevelsGateTheMessages)
{
    struct Case {
        int level;
        // A message passes when its level is at most the limit. With limit 2 the error (1) and the
        // warning (2) pass and the info (3) doesn't; limit 4 adds nothing, as 3 is the highest
        // level used here.
        size_t expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}};
    for (const Case& c : cases) {
        CoreLogCapture log(c.level);
        AppBase::log_error("e");
        AppBase::log_warning("w");
        AppBase::log_info("i");
        ASSERT_EQ(log.get_count(), c.expected) << c.level;
        if (c.expected >= 1) {
            EXPECT_EQ(log.get_entries()[0].text, "e\n");
            EXPECT_EQ(log.get_entries()[0].level, 1);
        }
        if (c.expected >= 2) {
            EXPECT_EQ(log.get_entries()[1].text, "w\n");
            EXPECT_EQ(log.get_entries()[1].level, 2);
        }
        if (c.expected >= 3) {
            EXPECT_EQ(log.get_entries()[2].text, "i\n");
            EXPECT_EQ(log.get_entries()[2].level, 3);
        }
    }
}

TEST_F(AppPaths, TempSubFolders)
{
    app.set_temp_root(temp_folder_string());
    CoreString folder;
    // The call creates the folder and writes its path, with a closing slash, into the second
    // argument.
    ASSERT_TRUE(app.request_temp_sub_folder("cache", folder));
    EXPECT_EQ(folder, temp_path_string("cache/"));
    EXPECT_TRUE(SysFilesystem::folder_exists(folder));
    EXPECT_FALSE(app.request_temp_sub_folder("", folder));
}
