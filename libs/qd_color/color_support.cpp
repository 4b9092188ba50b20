#include "qd_color/private/color_support.h"

#include <cstring>
#include <mutex>

#include "qd_base/core_log.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"

namespace color_support {

namespace {

// OpenColorIO prefixes its messages with "[OpenColorIO <Level>]: ".
int ocio_message_level(const char* message)
{
    static const struct {
        const char* prefix;
        int level;
    } prefixes[] = {{"[OpenColorIO Error]", CoreLogHandler::LEVEL_ERROR},
                    {"[OpenColorIO Warning]", CoreLogHandler::LEVEL_WARNING},
                    {"[OpenColorIO Info]", CoreLogHandler::LEVEL_INFO},
                    {"[OpenColorIO Debug]", CoreLogHandler::LEVEL_DEBUG}};
    for (const auto& p : prefixes)
        if (std::strncmp(message, p.prefix, std::strlen(p.prefix)) == 0) return p.level;
    return CoreLogHandler::LEVEL_INFO;
}

}  // namespace

void install_ocio_logging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OCIO::SetLoggingFunction([](const char* message) {
            if (!message) return;
            const int level = ocio_message_level(message);
            if (!core_log_admits(level)) return;
            CoreString text(message);
            if (text.is_empty() || text[text.get_length() - 1] != '\n') text += '\n';
            CoreLogHandler::s_main_log_handler.log(level, text);
        });
    });
}

void log_ocio_exception(const int& level, const std::exception& exception)
{
    CORE_LOG(level, "OCIO exception: " << exception.what() << "\n");
}

CoreString find_case_clash(const OCIO::Config& config, const CoreBasicString& name)
{
    const int count = config.getNumColorSpaces(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL);
    for (int i = 0; i < count; ++i) {
        const char* other = config.getColorSpaceNameByIndex(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL, i);
        if (!other) continue;
        const CoreBasicString existing(other);
        if (existing == name) return CoreString();
        if (existing.compare_no_case(name) == 0) return CoreString(existing);
    }
    return CoreString();
}

CoreString join_path(const CoreString& folder, const char* name)
{
    CoreString path(folder);
    if (path.is_empty() || path[path.get_length() - 1] != '/') path += '/';
    path += name;
    return path;
}

bool write_file_replacing(const CoreString& path, const char* data, const unsigned long long& size)
{
    const unsigned int slash = path.rev_find('/');
    const CoreString folder = slash == CoreBasicString::npos ? CoreString("./") : path.sub_string(0, slash + 1);
    if (size == 0 || !SysFilesystem::folder_exists(folder)) return false;
    SysFile file;
    if (!SysFileTools::generate_tmp_file(file, folder, "tmp", SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY))
        return false;
    const CoreString temporary = file.get_filename();
    const bool complete = file.write(data, static_cast<long long>(size)) == static_cast<long long>(size) && file.flush();
    file.close();
    // The temporary file is private to its owner; the result gets the usual bits.
    if (!complete || !SysFilesystem::set_file_permissions(temporary, SysFilesystem::get_new_file_permissions()) ||
        !SysFilesystem::rename_file(temporary, path)) {
        SysFilesystem::remove_file(temporary);
        return false;
    }
    return true;
}

}  // namespace color_support
