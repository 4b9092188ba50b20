/*
 * Runs real child processes, mostly small /bin/sh scripts, and checks what comes back through exit
 * codes, captured streams, files and a FIFO. Scripts that write a result receive its path as $0,
 * and the test then reads that file from the fixture's temporary folder. Other tests compare the
 * process's own environment, folders, memory figures and host identity with what the system
 * reports. The environment is shared by the whole test process, so tests that change a variable
 * restore or remove it before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_process.h"

extern char** environ;

namespace {

// Sets a variable for the life of the object, then restores it.
class ScopedEnv {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // a change to the environment. A null value removes the variable. m_had keeps "was unset"
    // apart from "was set to an empty text".
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Two objects in one scope restore in reverse order of construction, so nesting them on the
    // same variable also ends at the first value.
    ~ScopedEnv()
    {
        if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

// The program name is not part of the list: callers start with the first real argument, such as
// "-c".
CoreVector<CoreString> args(std::initializer_list<const char*> items)
{
    CoreVector<CoreString> out;
    for (const char* item : items) out.add(CoreString(item));
    return out;
}

}  // namespace

class SysProcessTest : public CoreTempFolderTest {};

TEST_F(SysProcessTest, ExitCodesComeBack)
{
    // Success means exit code 0 alone. A child ended by a signal reports 128 plus the signal
    // number, so SIGTERM gives 128 + 15 = 143.
    const struct {
        const char* script;
        int code;
        bool ok;
    } cases[] = {{"exit 0", 0, true}, {"exit 3", 3, false}, {"kill -TERM $$", 128 + 15, false}};
    for (const auto& c : cases) {
        // No case expects -99, so a call that leaves the code unset fails the comparison.
        int code = -99;
        EXPECT_EQ(sys_launch_process_and_wait_result("/bin/sh", "", args({"-c", c.script}), code), c.ok) << c.script;
        EXPECT_EQ(code, c.code) << c.script;
    }
    int code = -99;
    EXPECT_TRUE(launch_process_and_wait_result("true", "ignored", CoreVector<CoreString>(), code));  // found on PATH
    EXPECT_EQ(code, 0);
}

TEST_F(SysProcessTest, ArgumentsArePassedWithoutAShell)
{
    // Blanks, quotes and shell characters arrive as they are, one argument each.
    const std::string out = temp_path("args.txt");
    int code = -1;
    // After "sh -c script" the next argument becomes $0 and the others "$@". printf repeats its
    // format for each of those, so four arguments give four bars, and "$HOME" stays unexpanded.
    ASSERT_TRUE(sys_launch_process_and_wait_result(
        "/bin/sh", "", args({"-c", "printf '%s|' \"$@\" > \"$0\"", out.c_str(), "a b", "$HOME", "x;rm -rf y", "'q'"}),
        code));
    EXPECT_EQ(read_file(out), "a b|$HOME|x;rm -rf y|'q'|");
}

TEST_F(SysProcessTest, CapturedStreamsGoToTheirFiles)
{
    // Apart, together (in the order written), and an input that is empty.
    const std::string out = temp_path("out.txt"), err = temp_path("err.txt"), both = temp_path("both.txt");
    // Text already in the file shows whether the capture replaces it or appends to it.
    write_file(out, "old text that is replaced");
    // The cat would wait forever on an open terminal. It ends at once on empty input, and only
    // then can exit 4 be reached.
    const char* script = "printf 'a\\n'; printf 'b\\n' >&2; printf 'c\\n'; cat; exit 4";
    int code = 0;
    EXPECT_FALSE(sys_launch_process_and_capture("/bin/sh", args({"-c", script}), out.c_str(), err.c_str(), code));
    EXPECT_EQ(code, 4);
    EXPECT_EQ(read_file(out), "a\nc\n");
    EXPECT_EQ(read_file(err), "b\n");
    // One path for both streams keeps a, b, c in order only if they share a file position; two
    // separate ones would overwrite each other.
    EXPECT_FALSE(sys_launch_process_and_capture("/bin/sh", args({"-c", script}), both.c_str(), both.c_str(), code));
    EXPECT_EQ(read_file(both), "a\nb\nc\n");
    CoreLogCapture log;
    // The folder "missing" does not exist, so the output file cannot be opened. The call must fail
    // with one logged error although the program itself would succeed.
    EXPECT_FALSE(sys_launch_process_and_capture("/bin/true", CoreVector<CoreString>(),
                                                temp_path_string("missing/out.txt"), err.c_str(), code));
    EXPECT_EQ(log.get_texts(1).size(), 1u);
}

TEST_F(SysProcessTest, MissingProgramsAreLoggedAndRefused)
{
    CoreLogCapture log(3);
    const CoreString program = temp_path_string("no such program");
    // A failed launch must leave the caller's code alone, so 7 has to survive.
    int code = 7;
    EXPECT_FALSE(sys_launch_process_and_wait_result(program, "", args({"-v"}), code));
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(launch_process(program, "-v"));
    const std::vector<CoreString> errors = log.get_texts(1);
    ASSERT_EQ(errors.size(), 2u);
    // The path holds blanks and is quoted in the message, while -v is not. Error 2 is ENOENT, no
    // such file.
    const std::string line = "\"" + temp_path("no such program") + "\" -v";
    EXPECT_EQ(str(errors[0]), "[sys_launch_process_and_wait_result] Failed to launch process '" + line + "'. Error 2.\n");
    EXPECT_EQ(str(errors[1]), "[sys_launch_process] Failed to launch process '" + line + "'. Error 2.\n");
}

TEST_F(SysProcessTest, LaunchedProcessRunsWithoutWaiting)
{
    // The child reports through a pipe; reading it blocks until it wrote.
    const std::string fifo = temp_path("report");
    // The FIFO must exist before the launch, or the shell's redirection would create a plain file
    // and the read would no longer wait.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(sys_launch_process("/bin/sh", args({"-c", "echo $$ \"$1\" > \"$0\"", fifo.c_str(), "a b"})));
    std::ifstream in(fifo);
    // The child writes its id and then "a b". Extraction splits at blanks, so that single argument
    // lands in two strings and is joined again below.
    std::string pid, argument, rest;
    in >> pid >> argument >> rest;
    EXPECT_NE(std::stoul(pid), static_cast<unsigned long>(sys_get_current_process_id()));
    EXPECT_EQ(argument + " " + rest, "a b");
}

TEST(SysProcess, ProcessExistence)
{
    EXPECT_TRUE(sys_process_exists(sys_get_current_process_id()));
    EXPECT_EQ(sys_get_current_process_id(), static_cast<unsigned int>(getpid()));
    EXPECT_FALSE(sys_process_exists(0));           // would address our process group
    EXPECT_FALSE(sys_process_exists(0xFFFFFFFFu));  // would address every process

    pid_t child = 0;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(posix_spawnp(&child, "true", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // A finished child keeps its id until it is reaped, so the check below is meaningful only
    // after waitpid.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(sys_process_exists(static_cast<unsigned int>(child)));
}

TEST(SysProcess, MemoryFigures)
{
    EXPECT_EQ(sys_get_memory_limit(), 18446744073709551615ull);
    EXPECT_GT(sys_get_memory_usage(), 0u);
    // Usage can change between the two calls, so the peak is held only to half of it.
    EXPECT_GE(sys_get_peak_memory_usage(), sys_get_memory_usage() / 2);
    EXPECT_GT(sys_get_available_memory(), 0u);
    sys_release_unused_memory();
}

TEST_F(SysProcessTest, EnvironmentRoundTripsIntoAChild)
{
    // The "=" inside the value catches code that splits an entry at the wrong one.
    sys_set_env("QD_SYS_TEST_VAR", "value with = and blanks");
    EXPECT_EQ(str(sys_get_env("QD_SYS_TEST_VAR")), "value with = and blanks");
    bool listed = false;
    for (const CoreString& entry : sys_get_env()) listed |= entry == "QD_SYS_TEST_VAR=value with = and blanks";
    EXPECT_TRUE(listed);

    const std::string out = temp_path("env.txt");
    int code = -1;
    // The child sees the variable by inheritance. printf %s adds no newline, so the file equals
    // the value exactly.
    ASSERT_TRUE(sys_launch_process_and_wait_result("/bin/sh", "",
                                                   args({"-c", "printf %s \"$QD_SYS_TEST_VAR\" > \"$0\"", out.c_str()}), code));
    EXPECT_EQ(read_file(out), "value with = and blanks");

    // A null value removes the variable, which also cleans up for later tests.
    sys_set_env("QD_SYS_TEST_VAR", nullptr);
    EXPECT_TRUE(sys_get_env("QD_SYS_TEST_VAR").is_empty());
    EXPECT_TRUE(sys_get_env("QD_SYS_TEST_NEVER_SET").is_empty());
    EXPECT_TRUE(sys_get_env(nullptr).is_empty());
}

TEST(SysEnvironment, UserFolders)
{
    {
        // Without XDG_CONFIG_HOME the preferences folder falls back to .config under the home
        // folder. Only the desktop path ends in a slash.
        ScopedEnv home("HOME", "/home/ann");
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(str(sys_get_home_dir()), "/home/ann");
        EXPECT_EQ(str(sys_get_desktop_dir()), "/home/ann/Desktop/");
        EXPECT_EQ(str(sys_get_application_preferences_dir()), "/home/ann/.config");
    }
    {
        // Backslashes turn into slashes, "/./" is folded away, and XDG_CONFIG_HOME wins over HOME.
        ScopedEnv home("HOME", "C:\\Users\\ann");
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg/./app");
        EXPECT_EQ(str(sys_get_home_dir()), "C:/Users/ann");
        EXPECT_EQ(str(sys_get_desktop_dir()), "C:/Users/ann/Desktop/");
        EXPECT_EQ(str(sys_get_application_preferences_dir()), "/cfg/app");
    }
    {
        // Without a home the results are empty, not a path such as "/Desktop/" built on nothing.
        ScopedEnv home("HOME", nullptr);
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(str(sys_get_home_dir()), "");
        EXPECT_EQ(str(sys_get_desktop_dir()), "");
        EXPECT_EQ(str(sys_get_application_preferences_dir()), "");
    }
}

TEST_F(SysProcessTest, TemporaryFolder)
{
    {
        ScopedEnv tmp("TMPDIR", temp_folder().c_str());
        std::string expected = temp_folder();
        expected.pop_back();
        // The expected path is resolved too, since the temporary folder may lie behind a symbolic
        // link. realpath allocates the result, hence the free below.
        char* real = realpath(expected.c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(str(sys_get_temp_folder()), real);
        free(real);
    }
    {
        // A TMPDIR that names a missing folder gives an empty result; only an unset one falls back
        // to /tmp.
        ScopedEnv tmp("TMPDIR", temp_path("missing").c_str());
        EXPECT_EQ(str(sys_get_temp_folder()), "");
    }
    {
        ScopedEnv tmp("TMPDIR", nullptr);
        EXPECT_EQ(str(sys_get_temp_folder()), "/tmp");
    }
}

TEST(SysEnvironment, IdentityOfProcessAndHost)
{
    const CoreString exe = sys_get_executable_full_path();
    // This is the name of the test executable, so renaming that target means changing it here.
    EXPECT_EQ(str(SysFilesystem::get_filename(exe)), "qd_system_tests");
    EXPECT_TRUE(SysFilesystem::file_exists(exe));

    CoreString user("unchanged");
    EXPECT_TRUE(sys_get_username(user));
    EXPECT_FALSE(user.is_empty());

    CoreString name("x"), version("y");
    ASSERT_TRUE(sys_get_os_info(name, version));
    EXPECT_EQ(str(name), "Linux");
    const std::string v = str(version);
    // Three dots mean a version of four parts, in the form 1.2.3.4.
    EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 3) << v;
}
