#pragma once
// One entry of a shelf: its category, title, description, script and icon
// files, preset icon, whether it is a separator, and its access value (1:
// the user may edit and remove it). The files resolve through the
// application's lookup folders (AppBase::resolve_path): an absolute path as
// it is, a relative one in the first folder that holds it, empty when none.

#include "qd_base/core_string.h"

class AppBase;

class AppShelfItem {
public:
    AppShelfItem() = default;

    const CoreString& get_category() const { return m_category; }
    const CoreString& get_title() const { return m_title; }
    const CoreString& get_description() const { return m_description; }
    const CoreString& get_script_filename() const { return m_script_filename; }
    const CoreString& get_icon_filename() const { return m_icon_filename; }
    CoreString get_preset_icon() const { return m_preset_icon; }
    bool is_separator() const { return m_separator; }
    const int& get_access() const { return m_access; }

    void set_category(const CoreString& category) { m_category = category; }
    void set_title(const CoreString& title) { m_title = title; }
    void set_description(const CoreString& description) { m_description = description; }
    void set_script_filename(const CoreString& filename) { m_script_filename = filename; }
    void set_icon_filename(const CoreString& filename) { m_icon_filename = filename; }
    void set_preset_icon(const CoreString& icon) { m_preset_icon = icon; }
    void set_separator(const bool& separator) { m_separator = separator; }
    void set_access(const int& access) { m_access = access; }

    CoreString get_icon_fullpath(const AppBase& app) const;
    CoreString get_script_fullpath(const AppBase& app) const;

private:
    CoreString m_category;
    CoreString m_title;
    CoreString m_description;
    CoreString m_script_filename;
    CoreString m_icon_filename;
    CoreString m_preset_icon;
    bool m_separator = false;
    int m_access = 0;
};
