#include "qd_base/testing/core_test_rerun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

pid_t core_rerun_current_test(const std::vector<std::string>& env, const int& fd, const int& child_fd)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return -1;
    std::vector<std::string> text;
    for (char** e = environ; *e; ++e) {
        const char* equals = std::strchr(*e, '=');
        const size_t name = equals ? size_t(equals - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const std::string& own : env) replaced = replaced || own.compare(0, name, *e, name) == 0;
        if (!replaced) text.emplace_back(*e);
    }
    text.insert(text.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}
