#include "qd_dynlib/dso_file.h"

#include <dlfcn.h>

#include "qd_base/core_log.h"

struct DsoFile::Handle {
    explicit Handle(void* library) : m_library(library) {}
    ~Handle()
    {
        // Opened with RTLD_NODELETE: this drops the loader's count but the
        // library stays mapped.
        dlclose(m_library);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    void* m_library;
};

namespace {

// dlopen searches the system's folders for a name without "/"; a bare name
// is meant as a file of the working folder.
CoreString loader_path(const CoreString& path)
{
    if (path.find('/') != CoreBasicString::npos) return path;
    CoreString local("./");
    local += path;
    return local;
}

} // namespace

DsoFile::DsoFile(const CoreString& path) : m_filename(path)
{
    if (path.is_empty()) return;
    void* library = dlopen(loader_path(path).get_data(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        const char* reason = dlerror();
        CORE_LOG_ERROR("DsoFile: Couldn't open library '" << path << "': " << (reason != nullptr ? reason : "unknown reason")
                                                          << "\n");
        return;
    }
    m_handle = std::make_shared<const Handle>(library);
}

DsoFile::DsoFile(const DsoFile& other) = default;
DsoFile& DsoFile::operator=(const DsoFile& other) = default;
DsoFile::~DsoFile() = default;

void* DsoFile::get_pointer(const CoreString& name) const
{
    if (!m_handle || name.is_empty()) return nullptr;
    return dlsym(m_handle->m_library, name.get_data());
}
