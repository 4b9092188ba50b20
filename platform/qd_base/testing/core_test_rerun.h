#pragma once
// Test support: runs the current test again in a fresh process of the same
// test program, for tests that need a process of their own (to be killed, or
// to exit). A fresh run, not a fork: a forked copy has none of the threads
// that libraries started earlier in the run, and waits for them forever.

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Starts the child with the parent's environment, where each "NAME=value"
// of env replaces the inherited one of that name, and its standard output
// discarded. A descriptor `fd` >= 0 of the parent is the child's
// `child_fd`. The child's process id, or -1 when it cannot be started.
pid_t core_rerun_current_test(const std::vector<std::string>& env, const int& fd = -1, const int& child_fd = -1);

// The same run with env, waited for: its wait status, or -1 when it cannot
// be started. A child that may hang bounds itself first (alarm()), so that a
// hang ends it with SIGALRM rather than holding the test.
int core_run_test_child(const std::vector<std::string>& env);

// Runs the current test again as above (env marks the child) and waits for
// it at most `seconds`; outside the sanitizers, whose shadow memory an
// address-space limit would break, the child also gets at most `memory_mb`
// of address space. Success when the child exits with 0; a child still
// running at the bound is killed, and the failure says it hung or how it
// ended.
::testing::AssertionResult core_rerun_current_test_bounded(const std::vector<std::string>& env, const int& seconds,
                                                           const unsigned long long& memory_mb);
// Whether the bounded rerun limits the child's memory (not under the
// sanitizers).
bool core_test_memory_is_bounded();

// In a test body: the parent runs the rest of the test in a bounded child
// (marked by the environment variable child_variable) and returns; the
// child goes on with the body.
#define CORE_RUN_REST_OF_TEST_BOUNDED(child_variable, seconds, memory_mb)                                \
    if (!std::getenv(child_variable)) {                                                              \
        EXPECT_TRUE(core_rerun_current_test_bounded({std::string(child_variable) + "=1"}, seconds, memory_mb)); \
        return;                                                                                      \
    }
