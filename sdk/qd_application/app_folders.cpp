/*
 * Makes one private temporary folder on first request, hands out sub-folders of it and removes it
 * on release or at process exit. The caller's private_folder text is the state between calls:
 * empty means not made yet. Each made folder is also listed in a process-wide record under a lock,
 * which release and the exit handler both work from.
 */
#include "qd_application/app_folders.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_system/sys_filesystem.h"

namespace {

// The private temporary folders alive: a process that leaves without
// destroying its application (the host's quick exit after a run) removes
// them still.
struct PrivateTempFolders {
    std::mutex lock;
    std::vector<CoreString> folders;
};

PrivateTempFolders& private_temp_folders()
{
    static PrivateTempFolders folders;
    return folders;
}

void remove_private_temp_folders()
{
    PrivateTempFolders& all = private_temp_folders();
    const std::lock_guard<std::mutex> guard(all.lock);
    for (const CoreString& folder : all.folders) SysFilesystem::remove_folder(folder, true);
    all.folders.clear();
}

void keep_private_temp_folder(const CoreString& folder)
{
    // Fetched before the handlers are registered: the static record is then built first, so at
    // exit it is destroyed only after the atexit handler has used it.
    PrivateTempFolders& all = private_temp_folders();
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(&remove_private_temp_folders);
        std::at_quick_exit(&remove_private_temp_folders);
    });
    const std::lock_guard<std::mutex> guard(all.lock);
    all.folders.push_back(folder);
}

}  // namespace

bool app_request_temp_sub_folder(const AppBase& app, CoreString& private_folder, const CoreString& name,
                                 CoreString& folder)
{
    // The name must be a single path component, so "cache" passes and "a/b" or ".." fails before
    // anything is created.
    if (name.is_empty() || name == "." || name == ".." || name.find('/') != CoreBasicString::npos) return false;
    if (private_folder.is_empty()) {
        CoreString made;
        if (!SysFilesystem::create_unique_folder(made, app.get_temp_folder(), "qd-", false)) return false;
        if (!SysFilesystem::set_file_permissions(made, 0700)) {
            SysFilesystem::remove_folder(made, true);
            return false;
        }
        // Set only once the permissions hold, so a failed attempt leaves the text empty and the
        // next request starts over. The recorded text has the same trailing "/", which release
        // needs to find it by equality.
        private_folder = made + "/";
        keep_private_temp_folder(private_folder);
    }
    const CoreString sub = private_folder + name;
    if (!SysFilesystem::folder_exists(sub) && !SysFilesystem::create_folder(sub, false)) return false;
    if (!SysFilesystem::set_file_permissions(sub, 0700)) return false;
    folder = sub + "/";
    return true;
}

void app_release_private_temp_folder(CoreString& private_folder)
{
    if (private_folder.is_empty()) return;
    PrivateTempFolders& all = private_temp_folders();
    const std::lock_guard<std::mutex> guard(all.lock);
    SysFilesystem::remove_folder(private_folder, true);
    for (auto it = all.folders.begin(); it != all.folders.end(); ++it)
        if (*it == private_folder) {
            all.folders.erase(it);
            break;
        }
    private_folder = CoreString();
}
