#pragma once
// Operations on whole files: copy and move, unique names, new temporary
// files and frame-numbered names. No state.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_system/sys_file.h"

class SysFileTools {
public:
    // The destination is written beside itself and renamed into place, so a
    // failed copy leaves an existing destination as it was.
    static bool copy_file(const CoreString& source, const CoreString& destination, const bool& overwrite);
    // A copy, then the source is removed; false when either step fails. A
    // file moved onto itself stays as it is.
    static bool move_file(const CoreString& source, const CoreString& destination, const bool& overwrite);
    // The path of a temporary file beside target: target's folder, then
    // prefix, as much of target's own name as fits, and suffix. The borrowed
    // part is cut (never inside a UTF-8 sequence) so that the temporary's
    // name stays within the 255 bytes a file name may hold; a legal target
    // name always gets a legal temporary one.
    static CoreString get_temporary_name(const CoreString& target, const CoreString& prefix,
                                         const CoreString& suffix);
    // prefix, seconds since 1970, "_", millisecond, "_", process id, suffix.
    static CoreString generate_random_filename(const CoreString& prefix, const CoreString& suffix);
    // Creates a new file folder + 30 random characters + "." + extension
    // (the folder with its trailing separator) and opens it in file. The file
    // is created exclusively: an existing name or a planted link is never used.
    static bool generate_tmp_file(SysFile& file, const CoreString& folder, const CoreString& extension,
                                  const SysFile::Mode& mode, const SysFile::Type& type);
    // Opens path in file as SysFile::open does, but never through a link at
    // its last component (a planted link is not followed). With create_new
    // the file must not exist yet (a dangling link counts as existing) and
    // is created. False leaves the file closed, with errno telling why
    // (EEXIST for a name in use, ELOOP for a link). A created file gets
    // permissions less the process's creation mask.
    static bool open_no_follow(SysFile& file, const CoreString& path, const SysFile::Mode& mode,
                               const SysFile::Type& type, const bool& create_new,
                               const unsigned int& permissions = 0666);
    // Opens an existing regular file in file as SysFile::open does, without
    // creating or truncating it, never through a link at its last component.
    // Anything else at the path (a FIFO, a device, a socket, a folder, a
    // link) is refused before anything is read or written, and open() does
    // not wait on it. False leaves the file closed, with errno telling why
    // (ELOOP for a link, EINVAL for what is not a regular file).
    static bool open_regular_no_follow(SysFile& file, const CoreString& path, const SysFile::Mode& mode,
                                       const SysFile::Type& type);
    // pattern with its "#" runs replaced by the zero-padded frame (or the
    // frame appended in 5 digits), "." + extension, made absolute under the
    // executable's folder when relative.
    static CoreString get_fullpath(const CoreString& pattern, const CoreString& extension, const int32_t& frame);
};
