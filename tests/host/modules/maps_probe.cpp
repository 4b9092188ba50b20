// A module that registers no class and, when the process exits, writes the
// process's memory map (/proc/self/maps) to its standard output between two
// marker lines, the allocator settings it ran with and those the programs
// it starts inherit: the host's tests read which libraries a run mapped,
// how its heap was asked for and what its children get. The
// terminal host leaves through quick_exit, which runs no destructor of a
// library: the map is written from its handler there.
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

// At exit, once every library the run opened is mapped.
__attribute__((destructor)) void write_maps()
{
    std::string maps;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) maps.append(buffer, size_t(n));
        ::close(fd);
    }
    // The heap's own settings, and what a program this one starts inherits.
    const auto quoted = [](const char* text) { return text ? std::string("'") + text + "'" : std::string("none"); };
    write_all("--- maps\n" + maps + "--- end of maps\n--- allocator settings " +
              quoted(SysMemory::get_heap_settings()) + "\n--- inherited allocator settings " +
              quoted(std::getenv("GLIBC_TUNABLES")) + "\n--- inherited restart marker " +
              quoted(std::getenv("QD_HEAP_RESTARTED_FROM")) + "\n");
}

} // namespace

extern "C" void on_register_module(OfApp&, CoreVector<OfClass*>&) { std::at_quick_exit(write_maps); }
