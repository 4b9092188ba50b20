#pragma once
// Test support: runs the current test again in a fresh process of the same
// test program, for tests that need a process of their own (to be killed, or
// to exit). A fresh run, not a fork: a forked copy has none of the threads
// that libraries started earlier in the run, and waits for them forever.

#include <sys/types.h>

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
