/*
 * Starts programs directly from an argument vector, waits for them, and answers questions about
 * processes and memory through /proc and system calls. Launches go through spawn(): the plain
 * launch hands the pid to a detached thread that reaps the child, while the waiting and capturing
 * launches share run_and_wait(), which blocks in wait_child() and turns the wait status into one
 * exit code. Capturing differs only in the file actions it prepares for the child's streams.
 */
#include "qd_system/sys_process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qd_base/core_log.h"

// The C library's environment of this process; spawn() passes it on, so a child inherits it as it
// stands at the launch.
extern char** environ;

namespace {

// The command line as it appears in messages: the program in double
// quotes, then each argument after a blank.
CoreString command_line(const CoreString& program, const CoreVector<CoreString>& arguments)
{
    // For messages only: arguments are not quoted, so a single argument holding a blank reads like
    // two. The child gets the vector itself, not this text.
    CoreString text("\"");
    text += program;
    text += '"';
    for (const CoreString& argument : arguments) {
        text += ' ';
        text += argument;
    }
    return text;
}

// Starts the program from an argument vector; the search follows PATH for a
// name without "/". Returns 0 or the error number.
int spawn(const CoreString& program, const CoreVector<CoreString>& arguments, pid_t& pid,
          const posix_spawn_file_actions_t* actions = nullptr)
{
    // An empty name reports the error of a program that was not found, so callers need no separate
    // case for it.
    if (program.is_empty()) return ENOENT;
    std::vector<char*> argv;
    // Room for the program name, the arguments and the closing null pointer.
    argv.reserve(arguments.get_count() + 2);
    argv.push_back(const_cast<char*>(program.get_data()));
    for (const CoreString& argument : arguments) argv.push_back(const_cast<char*>(argument.get_data()));
    argv.push_back(nullptr);
    // The vector points into the caller's strings, which must stay unchanged during this call. The
    // error comes back as the return value, not in errno. With null actions the child keeps this
    // process's streams.
    return posix_spawnp(&pid, program.get_data(), actions, nullptr, argv.data(), environ);
}

// Waits for the child; false with the error number when it cannot be read.
bool wait_child(const pid_t& pid, int& status, int& error)
{
    for (;;) {
        // A signal handler may interrupt the wait, which then starts over; another error, such as
        // ECHILD, ends it. The status means something only when true is returned.
        if (waitpid(pid, &status, 0) == pid) return true;
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
}

}  // namespace

// True says only that the child was started; how it ends is not reported.
bool sys_launch_process(const CoreString& program, const CoreVector<CoreString>& arguments)
{
    pid_t pid = 0;
    const int error = spawn(program, arguments, pid);
    if (error != 0) {
        CORE_LOG_ERROR("[sys_launch_process] Failed to launch process '" << command_line(program, arguments)
                                                                         << "'. Error " << error << ".\n");
        return false;
    }
    // Nobody waits for this child: reap it when it ends so that no zombie stays.
    std::thread([pid]() {
        // The pid is captured by value because the thread outlives this call.
        int status = 0, ignored = 0;
        wait_child(pid, status, ignored);
    }).detach();
    return true;
}

bool launch_process(const CoreString& program, const CoreString& argument)
{
    CoreVector<CoreString> arguments;
    arguments.add(argument);
    return sys_launch_process(program, arguments);
}

namespace {

// exit_code is written only once the child's end is known. After a failed launch or wait it keeps
// the caller's value, so false alone does not tell such a failure from a non-zero code.
bool run_and_wait(const char* caller, const CoreString& program, const CoreVector<CoreString>& arguments,
                  int& exit_code, const posix_spawn_file_actions_t* actions)
{
    pid_t pid = 0;
    int error = spawn(program, arguments, pid, actions);
    if (error != 0) {
        CORE_LOG_ERROR("[" << caller << "] Failed to launch process '" << command_line(program, arguments)
                           << "'. Error " << error << ".\n");
        return false;
    }
    int status = 0;
    if (!wait_child(pid, status, error)) {
        CORE_LOG_ERROR("[" << caller << "] Failed to get the exit code for process'"
                           << command_line(program, arguments) << "'. Error " << error << ".\n");
        return false;
    }
    // A child returning 3 gives 3; one ended by SIGKILL (9) gives 128 + 9 = 137.
    if (WIFEXITED(status)) exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exit_code = 128 + WTERMSIG(status);
    else exit_code = -1;
    return exit_code == 0;
}

}  // namespace

bool sys_launch_process_and_wait_result(const CoreString& program, const CoreString&,
                                        const CoreVector<CoreString>& arguments, int& exit_code)
{
    return run_and_wait("sys_launch_process_and_wait_result", program, arguments, exit_code, nullptr);
}

bool sys_launch_process_and_capture(const CoreString& program, const CoreVector<CoreString>& arguments,
                                    const CoreString& output_file, const CoreString& error_file, int& exit_code)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    // These actions are carried out in the child in the order they were added, so stream 1 is
    // already open when it is copied to stream 2.
    bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 1, output_file.get_data(), flags, 0644) == 0;
    // One file for both streams: the second is a copy of the first, so
    // that their writes interleave instead of overwriting each other.
    if (ready && error_file == output_file) ready = posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
    else if (ready) ready = posix_spawn_file_actions_addopen(&actions, 2, error_file.get_data(), flags, 0644) == 0;
    // If an action could not be added, nothing is started and exit_code stays as it was.
    const bool ok = ready && run_and_wait("sys_launch_process_and_capture", program, arguments, exit_code, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

bool sys_is_terminal(const int& stream) { return (stream == 1 || stream == 2) && isatty(stream) == 1; }

bool launch_process_and_wait_result(const CoreString& program, const CoreString& unused,
                                    const CoreVector<CoreString>& arguments, int& exit_code)
{
    return sys_launch_process_and_wait_result(program, unused, arguments, exit_code);
}

bool sys_process_exists(unsigned int process_id)
{
    // 0 and values beyond pid_t would address process groups.
    if (process_id == 0 || process_id > static_cast<unsigned int>(INT_MAX)) return false;
    const pid_t pid = static_cast<pid_t>(process_id);
    // Signal 0 delivers nothing and only checks the pid. EPERM means that the process exists but
    // may not be signalled by us, so it counts as existing.
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    // An ended process that nobody reaped yet is not running.
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    FILE* stat = std::fopen(path, "re");
    // Without a stat file to read, the answer of kill() stands.
    if (!stat) return true;
    char line[512];
    bool running = true;
    if (std::fgets(line, sizeof(line), stat)) {
        // The program name stands in parentheses and may itself hold blanks or ")", so the state
        // letter is looked for after the last one: "12 (a) b) Z 1" gives Z, an ended process.
        const char* end = std::strrchr(line, ')');
        if (end && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X')) running = false;
    }
    std::fclose(stat);
    return running;
}

unsigned int sys_get_current_process_id() { return static_cast<unsigned int>(getpid()); }

unsigned long long sys_get_available_memory()
{
    FILE* info = std::fopen("/proc/meminfo", "re");
    if (info) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        // A line "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
        while (!found && std::fgets(line, sizeof(line), info))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(info);
        if (found) return kib * 1024ull;
    }
    // Used when /proc gives no figure. sysconf returns -1 on failure, so both values are checked
    // before they become unsigned.
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size)
                                      : 0ull;
}

unsigned long long sys_get_memory_usage()
{
    FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm) return 0;
    unsigned long long size = 0, resident = 0;
    // Both fields count pages; the first is read only to reach the second. 2560 resident pages of
    // 4096 bytes make 10485760 bytes.
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    if (read != 2) return 0;
    const long page_size = sysconf(_SC_PAGESIZE);
    return resident * static_cast<unsigned long long>(page_size > 0 ? page_size : 4096);
}

unsigned long long sys_get_peak_memory_usage()
{
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<unsigned long long>(usage.ru_maxrss) * 1024ull;  // reported in KiB
}

unsigned long long sys_get_memory_limit() { return 18446744073709551615ull; }

void sys_release_unused_memory() {}
