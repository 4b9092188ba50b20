#pragma once
// Starting other programs and asking about processes. Programs start
// without a shell, from an argument vector; every child is reaped.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

// Starts program with the arguments and returns at once.
bool sys_launch_process(const CoreString& program, const CoreVector<CoreString>& arguments);
bool launch_process(const CoreString& program, const CoreString& argument);
// Starts program, waits for its end and stores its exit code (128 + the
// signal for a child ended by a signal); true exactly when the code is 0.
// The second text is accepted and not used.
bool sys_launch_process_and_wait_result(const CoreString& program, const CoreString& unused,
                                        const CoreVector<CoreString>& arguments, int& exit_code);
bool launch_process_and_wait_result(const CoreString& program, const CoreString& unused,
                                    const CoreVector<CoreString>& arguments, int& exit_code);
// As above, with the child's standard output and error written to the two
// files (created or emptied; the same path may be given twice) and its
// standard input empty.
bool sys_launch_process_and_capture(const CoreString& program, const CoreVector<CoreString>& arguments,
                                    const CoreString& output_file, const CoreString& error_file, int& exit_code);
// Whether the standard stream (1 output, 2 error) of this process is a terminal.
bool sys_is_terminal(const int& stream);
// Whether a process with that identifier is running (an ended, unreaped
// child is not).
bool sys_process_exists(unsigned int process_id);
unsigned int sys_get_current_process_id();

// Memory in bytes.
unsigned long long sys_get_available_memory();
unsigned long long sys_get_memory_usage();       // resident set of this process
unsigned long long sys_get_peak_memory_usage();  // its peak
unsigned long long sys_get_memory_limit();       // no limit: all bits set
void sys_release_unused_memory();
