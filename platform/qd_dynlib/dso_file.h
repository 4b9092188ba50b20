#pragma once
// A shared library opened by path. Copies share one handle, so a copy keeps
// the library and every symbol taken from it valid after the original is
// gone, on any thread. Libraries are never unmapped before the process ends:
// plug-ins leave statics (icons, callback tables) that outlive their classes.
//
// The empty path opens nothing. A path without "/" names a file in the
// working folder; it is never searched for in the system's library folders.
// A failed open logs the path and the loader's reason at level 1 (Error).

#include <memory>

#include "qd_base/core_string.h"

class DsoFile {
public:
    explicit DsoFile(const CoreString& path);
    DsoFile(const DsoFile& other);
    DsoFile& operator=(const DsoFile& other);
    ~DsoFile();

    // The exported symbol's address; null, without a message, when the
    // library is not open or does not export the name.
    void* get_pointer(const CoreString& name) const;
    // The path given at construction (or by the last assignment).
    const CoreString& get_filename() const { return m_filename; }

private:
    struct Handle;
    CoreString m_filename;
    std::shared_ptr<const Handle> m_handle;
};
