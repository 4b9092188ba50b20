#include "qd_text_parser/private/parser_io.h"

#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"

namespace parser_io {

bool write_file(const CoreString& path, const char* data, const unsigned long long& size, bool& written)
{
    written = false;
    // Through a symbolic link the file it ends at is replaced, not the link.
    const CoreString filename = SysFilesystem::resolve_link(path);
    if (filename.is_empty()) return false;
    // The replaced file's permission bits stay; a new file gets the usual ones.
    unsigned int permissions = 0;
    if (!SysFilesystem::get_file_permissions(filename, permissions))
        permissions = SysFilesystem::get_new_file_permissions();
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
    // The temporary file is made readable by its owner only; it gets the
    // final bits before it takes the target's place.
    if (!complete || !SysFilesystem::set_file_permissions(temporary, permissions) ||
        !SysFilesystem::rename_file(temporary, filename)) {
        SysFilesystem::remove_file(temporary);
        return true;
    }
    written = true;
    return true;
}

}  // namespace parser_io
