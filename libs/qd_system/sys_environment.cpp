#include "qd_system/sys_environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "qd_system/sys_filesystem.h"

extern char** environ;

namespace {

CoreString formatted(CoreString path)
{
    SysFilesystem::format_path(path);
    return path;
}

}  // namespace

CoreVector<CoreString> sys_get_env()
{
    CoreVector<CoreString> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.add(CoreString(*entry));
    return entries;
}

CoreString sys_get_env(const char* name)
{
    if (!name) return CoreString();
    const char* value = std::getenv(name);
    return value ? CoreString(value) : CoreString();
}

void sys_set_env(const char* name, const char* value)
{
    if (!name || !*name || std::strchr(name, '=')) return;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

CoreString sys_get_executable_full_path()
{
    char path[2049];
    const ssize_t length = readlink("/proc/self/exe", path, 2048);
    if (length <= 0) return CoreString();
    path[length] = '\0';
    return formatted(CoreString(path));
}

CoreString sys_get_home_dir()
{
    const CoreString home = sys_get_env("HOME");
    return home.is_empty() ? home : formatted(home);
}

CoreString sys_get_desktop_dir()
{
    const CoreString home = sys_get_env("HOME");
    return home.is_empty() ? home : formatted(home + "/Desktop/");
}

CoreString sys_get_application_preferences_dir()
{
    const CoreString config = sys_get_env("XDG_CONFIG_HOME");
    if (!config.is_empty()) return formatted(config);
    const CoreString home = sys_get_env("HOME");
    return home.is_empty() ? home : formatted(home + "/.config");
}

CoreString sys_get_temp_folder()
{
    CoreString folder = sys_get_env("TMPDIR");
    if (folder.is_empty()) folder = "/tmp";
    char* resolved = realpath(folder.get_data(), nullptr);
    if (!resolved) return CoreString();
    CoreString result;
    if (std::strlen(resolved) <= 2048) result = resolved;
    std::free(resolved);
    return result.is_empty() || !SysFilesystem::folder_exists(result) ? CoreString() : formatted(result);
}

bool sys_get_username(CoreString& name)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::string buffer(static_cast<size_t>(size), '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    name = found->pw_name;
    return true;
}

bool sys_get_os_info(CoreString& name, CoreString& version)
{
    name.clear();
    version.clear();
    struct utsname system;
    if (uname(&system) != 0) return false;
    name = system.sysname;
    // "6.1.0-18-amd64" gives 6.1.0.18: the first four numbers of the release.
    unsigned int numbers[4] = {0, 0, 0, 0};
    unsigned int found = 0;
    const char* c = system.release;
    while (*c && found < 4) {
        if (*c >= '0' && *c <= '9') {
            unsigned long value = std::strtoul(c, const_cast<char**>(&c), 10);
            numbers[found++] = static_cast<unsigned int>(value);
        } else {
            ++c;
        }
    }
    if (numbers[0] == 0) return false;
    for (unsigned int i = 0; i < 4; ++i) {
        if (i) version += '.';
        version += numbers[i];
    }
    return true;
}
