#pragma once
// The environment, the folders of the user and the identity of the host.
// Folder texts come back in our own path form ("/" separators).

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

// Every entry of the environment, in its order, as name=value.
CoreVector<CoreString> sys_get_env();
// Empty when not set.
CoreString sys_get_env(const char* name);
// Failures are ignored.
void sys_set_env(const char* name, const char* value);

CoreString sys_get_executable_full_path();
// HOME; empty when not set.
CoreString sys_get_home_dir();
// HOME followed by "/Desktop/"; empty when HOME is not set.
CoreString sys_get_desktop_dir();
// XDG_CONFIG_HOME, else HOME/.config; empty when neither is set.
CoreString sys_get_application_preferences_dir();
// TMPDIR, else /tmp, resolved to its real path; empty when it does not exist.
CoreString sys_get_temp_folder();
bool sys_get_username(CoreString& name);
// The kernel's name and its version as four dot-separated numbers.
bool sys_get_os_info(CoreString& name, CoreString& version);
