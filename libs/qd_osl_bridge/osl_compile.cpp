// osl_compile_shader: a source or compiled shader into a new, uniquely named
// compiled file of the caller's temporary folder.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>

#include "qd_base/core_log.h"
#include "qd_osl_bridge/osl_backend.h"
#include "qd_osl_bridge/osl_bridge.h"
#include "qd_osl_bridge/osl_error_handler.h"
#include "qd_osl_bridge/oso_reader.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_timer.h"

namespace {

constexpr unsigned int s_unique_attempts = 100;
constexpr unsigned int s_unique_length = 8;
constexpr char s_unique_alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::atomic<OslUniquePartSource> s_unique_part_source{nullptr};
std::atomic<OslClockSource> s_clock_source{nullptr};

CoreString random_unique_part(std::mt19937& random)
{
    CoreString part;
    std::uniform_int_distribution<unsigned int> pick(0, sizeof(s_unique_alphabet) - 2);
    for (unsigned int i = 0; i < s_unique_length; ++i) part += s_unique_alphabet[pick(random)];
    return part;
}

// The base name borrowed from the source, cut so that it and tail make a
// name of at most 255 bytes; a cut lands on the first byte of a character.
CoreString fit_name(const CoreString& base, const CoreString& tail)
{
    static const unsigned int s_name_max = 255;
    const unsigned int length = base.get_length();
    const unsigned int fixed = tail.get_length();
    unsigned int borrowed = fixed >= s_name_max ? 0 : std::min(length, s_name_max - fixed);
    if (borrowed < length)
        while (borrowed > 0 && (static_cast<unsigned char>(base[borrowed]) & 0xC0) == 0x80) --borrowed;
    CoreString name = base.sub_string(0, borrowed);
    name += tail;
    return name;
}

// Creates folder + base + stamp + unique part + ".oso" exclusively (never
// through a link, readable by the owner only) and leaves it open in file;
// the base is shortened where the whole name would pass the file-name
// limit. path is the last name tried.
bool create_unique(const CoreString& folder, const CoreString& base, const CoreString& stamp, SysFile& file,
                   CoreString& path)
{
    const OslUniquePartSource source = s_unique_part_source.load();
    std::random_device device;
    std::mt19937 random(device());
    for (unsigned int attempt = 0; attempt < s_unique_attempts; ++attempt) {
        CoreString tail(stamp);
        tail += source ? source(attempt) : random_unique_part(random);
        tail += ".oso";
        path = folder;
        path += fit_name(base, tail);
        if (SysFileTools::open_no_follow(file, path, SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY, true, 0600))
            return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// The whole of a regular file into the open target; one larger than the
// reader takes is refused before it can fill the folder.
bool copy_into(const CoreString& source, SysFile& target)
{
    if (!SysFilesystem::is_regular_file(source)) return false;
    SysFile in;
    if (!SysFileTools::open_no_follow(in, source, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY, false) &&
        !in.open(source, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY))
        return false;
    char buffer[1 << 16];
    unsigned long long total = 0;
    for (;;) {
        const long long got = in.read(static_cast<void*>(buffer), 1, static_cast<long long>(sizeof(buffer)));
        if (got < 0) return false;
        if (got == 0) break;
        total += static_cast<unsigned long long>(got);
        if (total > OsoReader::s_max_file_size) return false;
        if (target.write(buffer, got) != got) return false;
    }
    return target.flush();
}

}  // namespace

void osl_set_unique_part_source(OslUniquePartSource source) { s_unique_part_source.store(source); }
void osl_set_clock_source(OslClockSource source) { s_clock_source.store(source); }

bool osl_compile_shader(const CoreString& temporary_folder, const CoreString& shader_file,
                        const CoreString& standard_header, const CoreVector<CoreString>& include_paths,
                        CoreString& compiled_file)
{
    CoreString folder(temporary_folder), source(shader_file), header(standard_header);
    SysFilesystem::windows_path_to_unix(folder);
    SysFilesystem::windows_path_to_unix(source);
    SysFilesystem::windows_path_to_unix(header);
    compiled_file = "";

    const CoreString extension = SysFilesystem::get_file_extension(source);
    const bool is_oso = extension == "oso";
    if (source.get_length() < 5 || (!is_oso && !(extension == "osl"))) {
        CORE_LOG_INFO("OSL invalid shader file :" << source << "\n");
        return false;
    }

    // An unreadable time counts as 0: the unique part keeps names apart.
    long long modification_time = 0;
    SysFilesystem::get_file_modification_time(source, modification_time);
    uint32_t seconds = 0, milliseconds = 0;
    if (const OslClockSource clock = s_clock_source.load())
        clock(seconds, milliseconds);
    else
        sys_time(seconds, milliseconds);
    CoreString stamp("-");
    stamp += static_cast<unsigned long long>(modification_time);
    stamp += "-";
    stamp += static_cast<unsigned long long>(seconds);
    stamp += "-";
    stamp += static_cast<unsigned long long>(milliseconds);
    stamp += "-";

    SysFile target;
    if (!create_unique(folder, SysFilesystem::get_filename_without_extension(source), stamp, target, compiled_file)) {
        CORE_LOG_WARNING("OSL temporary shader file creation failure : " << compiled_file << "\n");
        return false;
    }

    if (is_oso) {
        const bool copied = copy_into(source, target);
        target.close();
        if (copied) return true;
        SysFilesystem::remove_file(compiled_file);
        compiled_file = "";
        CORE_LOG_INFO("OSL shader file copy failure for : " << source << "\n");
        return false;
    }

    // The compiler writes the file itself.
    target.close();
    std::vector<std::string> options;
    options.emplace_back("-o");
    options.emplace_back(compiled_file.get_data());
    options.emplace_back("-O2");
    options.emplace_back(std::string("-I") + SysFilesystem::get_folder(source).get_data());
    options.emplace_back(std::string("-I") + SysFilesystem::get_folder(header).get_data());
    for (const CoreString& include : include_paths) {
        // An empty piece of a list names no folder.
        if (include.get_length() == 0) continue;
        CoreString path(include);
        SysFilesystem::windows_path_to_unix(path);
        options.emplace_back(std::string("-I") + path.get_data());
    }
    OSLErrorHandler handler;
    if (!osl_backend().compile(source.get_data(), options, header.get_data(), handler)) {
        SysFilesystem::remove_file(compiled_file);
        CORE_LOG_INFO("OSL shader compilation failed for : " << source << "\n");
        return false;
    }
    CORE_LOG_INFO("OSL shader successfully compiled : " << source << "\n");
    return true;
}
