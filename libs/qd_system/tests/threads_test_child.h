#pragma once
// Runs the current test again in a child process and waits for it a bounded
// time: a test of something that used to hang fails instead of blocking the
// suite.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

// True in the child, where the test runs its body.
inline bool in_child_process() { return std::getenv("QD_THREADS_TEST_CHILD") != nullptr; }

inline testing::AssertionResult run_current_test_in_child(const int& seconds)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string program = "/proc/self/exe";
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    std::string marker = "QD_THREADS_TEST_CHILD=1";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(marker.data());
    envp.push_back(nullptr);

    // The child holds the write end until it ends; the read end sees that.
    int ends[2];
    if (pipe(ends) != 0) return testing::AssertionFailure() << "no pipe";
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        return testing::AssertionFailure() << "the child did not start";
    }
    pollfd end{ends[0], POLLIN, 0};
    const int ready = poll(&end, 1, seconds * 1000);
    close(ends[0]);
    int status = 0;
    if (ready == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return testing::AssertionFailure() << "the child did not finish within " << seconds << " s: it hangs";
    }
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the child failed, status " << status;
}
