// The application object's services: the private temporary folder, the
// log history, statistic loggers, the evaluation state, the configuration
// texts, the resource manager and the associations' change event.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qd_application/app_associations.h"
#include "qd_application/app_object.h"
#include "qd_base/core_log.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_manager.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"

namespace {

// Checks what an AppObject offers to the rest of a program, with a new application in each test.
// The temporary folder gets the closest look: its permissions, that two applications do not share
// one, and that it disappears both with its application and when a process leaves without
// destroying it. For this, mode_of reads the entry itself rather than the target of a link, and
// gives 0 on failure, which cannot match the expected 0700. The callbacks report and count_event
// get their state through the data pointer they were registered with.
unsigned int mode_of(const CoreString& path)
{
    struct stat info;
    return lstat(path.get_data(), &info) == 0 ? (info.st_mode & 07777u) : 0u;
}

TEST(AppObjectServices, TemporarySubFoldersAreThePrivateFolderOfTheApplication)
{
    CoreString kept;
    {
        AppObject app;
        CoreString osl, again, other;
        ASSERT_TRUE(app.request_temp_sub_folder("osl", osl));
        ASSERT_TRUE(app.request_temp_sub_folder("osl", again));
        EXPECT_EQ(osl, again);
        ASSERT_TRUE(osl.ends_with("/osl/"));
        // The path ends in a slash, which is cut off first so that get_folder gives the parent:
        // from ".../osl" it returns the private folder that holds "osl".
        const CoreString root = SysFilesystem::get_folder(osl.sub_string(0, osl.get_length() - 1));
        EXPECT_NE(root, app.get_temp_folder());  // never the shared folder itself
        EXPECT_TRUE(root.begins_with(app.get_temp_folder()));
        EXPECT_EQ(mode_of(root), 0700u);
        EXPECT_EQ(mode_of(osl), 0700u);
        // A second application gets a folder of its own.
        AppObject second;
        ASSERT_TRUE(second.request_temp_sub_folder("osl", other));
        EXPECT_NE(other, osl);
        // Only a single plain folder name is accepted. A refused name must also leave the output
        // string as it was.
        for (const char* bad : {"", ".", "..", "a/b", "../x"}) {
            CoreString refused = "unchanged";
            EXPECT_FALSE(app.request_temp_sub_folder(bad, refused)) << bad;
            EXPECT_EQ(refused, "unchanged");
        }
        kept = root;
    }
    EXPECT_FALSE(SysFilesystem::folder_exists(kept));  // left empty: removed with the application

    // What was written in it goes too (the built-in LUTs of the colour
    // start-up, an image history's autosave): no later run finds the folder.
    CoreString written;
    {
        AppObject app;
        ASSERT_TRUE(app.request_temp_sub_folder("luts", written));
        std::FILE* file = std::fopen((written + "srgb.spi1d").get_data(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    EXPECT_FALSE(SysFilesystem::folder_exists(SysFilesystem::get_folder(written.sub_string(0, written.get_length() - 1))));

    // A process that leaves at once, without destroying its application,
    // removes the folder on its way out.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // The exit has to happen in a process of its own, as it would end the test program too. The
    // child sends its folder's path through the pipe and reports a failed step by its exit status,
    // 2, 3 or 4, instead of through test macros.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_ends[0]);
        AppObject app;
        CoreString folder;
        if (!app.request_temp_sub_folder("osl", folder)) std::_Exit(2);
        std::FILE* file = std::fopen((folder + "shader.oso").get_data(), "w");
        if (!file) std::_Exit(3);
        std::fclose(file);
        const ssize_t sent = write(pipe_ends[1], folder.get_data(), folder.get_length());
        // quick_exit runs the handlers registered with at_quick_exit, but neither the destructor
        // of app nor the atexit handlers. The removal checked below can therefore not come from
        // destroying the application. The _Exit calls above run no handlers at all.
        std::quick_exit(sent == static_cast<ssize_t>(folder.get_length()) ? 0 : 4);
    }
    // The parent has to close its own write end. A pipe reports its end only when all write ends
    // are closed, so the loop below would otherwise wait for ever.
    close(pipe_ends[1]);
    std::string left;
    char buffer[512];
    // A read may return only part of the path, so the pieces are joined until read gives 0 at the
    // end or a negative value on error.
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof(buffer))) > 0;) left.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    // The folder is removed while the child exits, so the parent has to wait for that exit before
    // it looks.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Fatal, because the last line cuts one character off: with an empty text, size() - 1 would
    // wrap around.
    ASSERT_TRUE(left.ends_with("/osl/")) << left;
    EXPECT_FALSE(SysFilesystem::folder_exists(SysFilesystem::get_folder(CoreString(left.substr(0, left.size() - 1).c_str()))));
}

TEST(AppObjectServices, TheLogHistoryKeepsTheLastMessagesInOrder)
{
    AppObject app;
    app.get_log_history_logger().clear();
    app.get_log_history_logger().set_capacity(3);
    // The messages go to the process-wide log handler, not to the application, which must pick
    // them up from there. With room for three, "four" pushes out "one" and leaves "two", "three",
    // "four".
    for (const char* text : {"one\n", "two\n", "three\n", "four\n"}) CoreLogHandler::s_main_log_handler.log(1, text);
    const std::vector<AppLogMessage> history = app.get_log_history();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].text, "two\n");
    EXPECT_EQ(history[2].text, "four\n");
    EXPECT_EQ(history[2].level, 1);
}

// Joins the text given at registration with the application's state, so one string such as "osl2
// evaluating" shows that both arguments reached the callback.
CoreString report(const AppObject& app, void* data)
{
    return CoreString(static_cast<const char*>(data)) + (app.is_evaluating() ? " evaluating" : " idle");
}

TEST(AppObjectServices, StatisticLoggersReportInOrderAndByName)
{
    AppObject app;
    // The cast is needed because the data parameter is a plain void pointer. It refers to a string
    // literal, so the callback may only read it.
    app.add_statistic_logger("OSL", &report, const_cast<char*>("osl"));
    app.add_statistic_logger("GPU", &report, const_cast<char*>("gpu"));
    app.add_statistic_logger("OSL", &report, const_cast<char*>("osl2"));  // replaces, keeps its place
    app.set_evaluating(true);
    const auto reports = app.log_statistics();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].first, "OSL");
    EXPECT_EQ(reports[0].second, "osl2 evaluating");
    EXPECT_EQ(reports[1].second, "gpu evaluating");
    EXPECT_TRUE(app.remove_statistic_logger("GPU"));
    EXPECT_FALSE(app.remove_statistic_logger("GPU"));
    EXPECT_EQ(app.log_statistics().size(), 1u);
}

TEST(AppObjectServices, EvaluationStateAndStopRequests)
{
    AppObject app;
    EXPECT_FALSE(app.is_evaluating());
    app.set_evaluating(true);
    EXPECT_TRUE(app.is_evaluating());
    EXPECT_FALSE(app.must_stop_evaluation());
    app.stop_evaluation(true);
    EXPECT_TRUE(app.must_stop_evaluation());
    // A stop request is counted as well as flagged, so one call gives a count of 1.
    EXPECT_EQ(app.get_stop_evaluation_count(), 1u);
}

TEST(AppObjectServices, ConfigurationTextsAndTheResourceManager)
{
    AppObject app;
    // Before anything is set, "bin_dir" gives the folder of the running executable.
    EXPECT_EQ(app.get_config().get_string("bin_dir", 0), SysFilesystem::get_folder(sys_get_executable_full_path()));
    EXPECT_FALSE(app.get_config().get_string("bin_dir").is_empty());
    app.get_config().set_string("bin_dir", "/opt/bin");
    EXPECT_EQ(app.get_config().get_string("bin_dir"), "/opt/bin");
    // The second argument is an index among the texts of one name. Setting a single text fills
    // index 0 only, and both a missing index and an unknown name give an empty string.
    EXPECT_TRUE(app.get_config().get_string("bin_dir", 1).is_empty());
    EXPECT_TRUE(app.get_config().get_string("unknown").is_empty());

    ResourceManager& manager = app.get_resources();
    EXPECT_EQ(app.get_factory().get_resource_manager(), &manager);
    EXPECT_EQ(&app.get_resources(), &manager);
}

void count_event(EventObject&, const EventObject::EventInfo&, void* data) { ++*static_cast<int*>(data); }

TEST(AppObjectServices, AssociationsRaiseTheirEventOncePerChange)
{
    AppObject app;
    int heard = 0;
    // The listener is connected to the application, not to the table: the table raises its event
    // on the application it was built with.
    EventObject::connect(app, AssociationsData::s_event_changed, &count_event, &heard);
    AppOpenWithAssociations table(app);
    table.add("Light", "LightEditor", false);
    EXPECT_EQ(heard, 1);
    table.add("Light", "LightEditor", false);  // already there
    EXPECT_EQ(heard, 1);
    // Adding an entry and making it the default in one call counts as one change.
    table.add("Light", "Other", true);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(table.get_default("Light"), "Other");
    EXPECT_TRUE(table.remove("Light", "Other"));
    EXPECT_EQ(heard, 3);
    const CoreString text = "association \"A\" \"B\" yes 0\nassociation \"A\" \"C\" no 0\n";
    ASSERT_TRUE(table.load_text(text.get_data(), text.get_length()));
    EXPECT_EQ(heard, 4);  // one for the whole load
    table.clear();
    // Clearing an empty table is no change and stays silent. The total of 5 is two adds, one
    // removal, one load and one clear.
    table.clear();
    EXPECT_EQ(heard, 5);
}

} // namespace
