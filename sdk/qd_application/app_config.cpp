/*
 * Keeps the application's settings as a map of named strings and works out the folder and file
 * they belong to. Reading replaces the map with the config entries of a parser group, and writing
 * turns the map back into such entries. Lookups go to the map first, so a stored bin_dir takes
 * precedence over the executable's folder.
 */
#include "qd_application/app_config.h"

#include <cstring>

#include "qd_base/core_log.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
// Names and values are kept as C strings: one holding a NUL byte would be
// kept cut short and written back as another entry.
bool holds_nul(const CoreString& text) { return std::memchr(text.get_data(), 0, text.get_length()) != nullptr; }
const char* const s_config_entry = "config";
}

CoreString AppConfig::get_app_prefs_path() const
{
    CoreString base = sys_get_env("XDG_CONFIG_HOME");
    if (base.is_empty()) {
        base = sys_get_env("HOME");
        base += "/.config";
    }
    // Drops one trailing slash, since the return adds its own: /cfg/ with an unnamed application
    // gives /cfg/qd/. A lone / is kept.
    if (base.get_length() > 1 && base[base.get_length() - 1] == '/') base = base.sub_string(0, base.get_length() - 1);
    CoreString name = m_app.get_name();
    if (name.is_empty()) name = "qd";
    return base + "/" + name + "/";
}

CoreString AppConfig::get_config_file_path() const
{
    return m_file_path.is_empty() ? get_app_prefs_path() + "config.cfg" : m_file_path;
}

CoreString AppConfig::get_string(const CoreString& name, const unsigned int& index) const
{
    // A name holds a single value, so any other index reads as empty.
    if (index != 0) return CoreString();
    const auto found = m_strings.find(name.get_data());
    if (found != m_strings.end()) return found->second;
    if (name == "bin_dir") return SysFilesystem::get_folder(sys_get_executable_full_path());
    return CoreString();
}

void AppConfig::set_string(const CoreString& name, const CoreString& value) { m_strings[name.get_data()] = value; }

void AppConfig::write(ParserGroup& group) const
{
    for (const auto& [name, value] : m_strings) {
        ParserEntry* entry = group.add_entry(s_config_entry);
        entry->add_string(CoreString(name.c_str()));
        entry->add_string(value);
    }
}

bool AppConfig::read(const ParserGroup& group)
{
    // This first pass only checks, so one malformed entry leaves the current settings untouched.
    // Entries with other names are ignored.
    for (const ParserEntry* entry : group.get_all_entries()) {
        if (!entry || entry->get_name() != s_config_entry) continue;
        if (entry->get_value_count() != 2 || !entry->is_value_string(0) || !entry->is_value_string(1) ||
            entry->get_string(0).is_empty() || holds_nul(entry->get_string(0)) || holds_nul(entry->get_string(1))) {
            CORE_LOG_ERROR("AppConfig.read: malformed 'config' entry: the configuration is not read.\n");
            return false;
        }
    }
    m_strings.clear();
    // When a name occurs twice, the later entry wins.
    for (const ParserEntry* entry : group.get_all_entries())
        if (entry && entry->get_name() == s_config_entry) m_strings[entry->get_string(0).get_data()] = entry->get_string(1);
    return true;
}
