/*
 * Starts the running program again with a filter that names the current test, so that its body
 * runs in a new process. core_rerun_current_test() builds the environment and arguments and spawns
 * the child; the other two runners call it and then wait. One waits without a limit, while the
 * bounded one polls a pipe whose closing tells it that the child has ended.
 */
#include "qd_base/testing/core_test_rerun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

pid_t core_rerun_current_test(const std::vector<std::string>& env, const int& fd, const int& child_fd)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no name to filter by.
    if (!test) return -1;
    std::vector<std::string> text;
    for (char** e = environ; *e; ++e) {
        const char* equals = std::strchr(*e, '=');
        // The length includes the equals sign: for "PATH=/bin" it is 5, so an own "PATHX=1" does
        // not replace it.
        const size_t name = equals ? size_t(equals - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const std::string& own : env) replaced = replaced || own.compare(0, name, *e, name) == 0;
        if (!replaced) text.emplace_back(*e);
    }
    text.insert(text.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // These pointers lead into the strings of text, which must not grow or change from here until
    // the spawn.
    for (std::string& e : text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate does not inherit close-on-exec, so it stays open in the new program even when
    // fd itself is closed there.
    if (fd >= 0 && child_fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, child_fd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int error = posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

int core_run_test_child(const std::vector<std::string>& env)
{
    const pid_t child = core_rerun_current_test(env);
    if (child < 0) return -1;
    int status = 0;
    // A signal may interrupt the wait; only other errors end it.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// The test is nested because a compiler without __has_feature could not parse it in the same
// condition.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// The child's copy of the pipe's write end; it stays open until the child ends.
constexpr int CHILD_END = 97;

}  // namespace

::testing::AssertionResult core_rerun_current_test_bounded(const std::vector<std::string>& env, const int& seconds,
                                                           const unsigned long long& memory_mb)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "no pipe";
    const pid_t child = core_rerun_current_test(env, ends[1], CHILD_END);
    // The parent's write end must be closed before polling, or the pipe would stay open after the
    // child's end and each wait would run to the limit.
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        return ::testing::AssertionFailure() << "the child did not start";
    }
    // Set as the child starts, long before the test body runs.
    if (!SANITIZED) {
        // Megabytes to bytes: 512 << 20 is 536870912.
        const rlimit limit{memory_mb << 20, memory_mb << 20};
        prlimit(child, RLIMIT_AS, &limit, nullptr);
    }
    // No data is expected: the hang-up that poll reports, asked for or not, is the signal.
    pollfd end{ends[0], POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&end, 1, seconds * 1000);
    } while (ready < 0 && errno == EINTR);
    close(ends[0]);
    int status = 0;
    // Zero means that the time ran out. The wait after the kill collects the child, so no zombie
    // is left.
    if (ready == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return ::testing::AssertionFailure() << "the child did not finish within " << seconds << " s: it hangs";
    }
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    // An exit code exists only for a child that exited, so death by a signal is told apart first.
    if (WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the child died of signal " << WTERMSIG(status);
    return ::testing::AssertionFailure() << "the child exited with " << WEXITSTATUS(status);
}

bool core_test_memory_is_bounded() { return !SANITIZED; }
