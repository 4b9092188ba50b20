#include "qd_application/app_folders.h"

#include "qd_appcore/app_base.h"
#include "qd_system/sys_filesystem.h"

bool app_request_temp_sub_folder(const AppBase& app, const CoreString& name, CoreString& folder)
{
    CoreString root = app.get_temp_folder();
    if (root.is_empty() || name.is_empty() || name.find("..") != CoreBasicString::npos) return false;
    if (root[root.get_length() - 1] != '/') root += '/';
    folder = root + name + "/";
    return SysFilesystem::folder_exists(folder) || SysFilesystem::create_folder(folder, true);
}
