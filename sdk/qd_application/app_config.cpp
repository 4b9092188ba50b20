#include "qd_application/app_config.h"

#include "qd_system/sys_environment.h"

CoreString AppConfig::get_app_prefs_path() const
{
    CoreString base = sys_get_env("XDG_CONFIG_HOME");
    if (base.is_empty()) {
        base = sys_get_env("HOME");
        base += "/.config";
    }
    if (base.get_length() > 1 && base[base.get_length() - 1] == '/') base = base.sub_string(0, base.get_length() - 1);
    CoreString name = m_app.get_name();
    if (name.is_empty()) name = "qd";
    return base + "/" + name + "/";
}
