#pragma once
// Writing a whole file safely: the bytes go to a new file in the target's
// folder, which is renamed over the target only when every byte is on disk.
// A target that is a symbolic link is written through to the file it names,
// and a replaced file keeps its permission bits.

#include "qd_base/core_string.h"
#include "qd_system/sys_file.h"

namespace parser_io {

// A file written piece by piece in place of a target: the pieces go to the
// temporary file, which commit() renames over the target. Left uncommitted,
// the temporary file is removed and the target stays as it was.
class Replacement {
public:
    // is_open() is false when the temporary file cannot be made.
    explicit Replacement(const CoreString& path);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool is_open() const { return m_open; }
    // False once a write came short; the later ones write nothing.
    bool write(const char* data, const unsigned long long& size);
    // Flushes, gives the file its bits and renames it over the target; false
    // (the temporary file removed) when any of it failed.
    bool commit();

private:
    void discard();

    CoreString m_target;
    CoreString m_temporary;
    unsigned int m_permissions = 0;
    SysFile m_file;
    bool m_open = false;
    bool m_failed = false;
};

// False when the temporary file cannot be made (nothing is written).
// Otherwise written becomes false on a short write or a failed rename.
bool write_file(const CoreString& filename, const char* data, const unsigned long long& size, bool& written);
}  // namespace parser_io
