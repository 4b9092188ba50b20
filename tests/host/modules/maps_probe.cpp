// A module that registers no class and, when the process exits, writes the
// process's memory map (/proc/self/maps) to its standard output between two
// marker lines, the allocator settings it ran with and those the programs
// it starts inherit, then the names of the threads still running: the
// host's tests read which libraries a run mapped, how its heap was asked
// for, what its children get and which threads it left to its exit. The
// terminal host leaves through quick_exit, which runs no destructor of a
// library: the map is written from its handler there.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_system/sys_memory.h"

namespace {

void write_all(const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

std::string read_all(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

// One line a thread: its name (each ends in a new line).
std::string thread_names()
{
    std::string names;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return names;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') names += read_all(std::string("/proc/self/task/") + entry->d_name + "/comm");
    ::closedir(tasks);
    return names;
}

// At exit, once every library the run opened is mapped.
__attribute__((destructor)) void write_maps()
{
    const std::string maps = read_all("/proc/self/maps");
    // The heap's own settings, and what a program this one starts inherits.
    const auto quoted = [](const char* text) { return text ? std::string("'") + text + "'" : std::string("none"); };
    write_all("--- maps\n" + maps + "--- end of maps\n--- allocator settings " +
              quoted(SysMemory::get_heap_settings()) + "\n--- inherited allocator settings " +
              quoted(std::getenv("GLIBC_TUNABLES")) + "\n--- inherited restart marker " +
              quoted(std::getenv("QD_HEAP_RESTARTED_FROM")) + "\n--- threads\n" + thread_names() +
              "--- end of threads\n");
}

} // namespace

extern "C" void on_register_module(OfApp&, CoreVector<OfClass*>&) { std::at_quick_exit(write_maps); }
