#include "qd_text_parser/private/parser_io.h"

#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"

namespace parser_io {

bool write_file(const CoreString& filename, const char* data, const unsigned long long& size, bool& written)
{
    written = false;
    const unsigned int slash = filename.rev_find('/');
    const CoreString folder = slash == CoreBasicString::npos ? CoreString() : filename.sub_string(0, slash + 1);
    // The temporary file's maker retries and logs each attempt in a missing folder.
    if (!SysFilesystem::folder_exists(folder.is_empty() ? CoreString(".") : folder)) return false;
    SysFile file;
    if (!SysFileTools::generate_tmp_file(file, folder, "tmp", SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY))
        return false;
    const CoreString temporary = file.get_filename();
    const long long count = size ? file.write(data, static_cast<long long>(size)) : 0;
    const bool complete = count == static_cast<long long>(size) && file.flush();
    file.close();
    if (!complete || !SysFilesystem::rename_file(temporary, filename)) {
        SysFilesystem::remove_file(temporary);
        return true;
    }
    written = true;
    return true;
}

}  // namespace parser_io
