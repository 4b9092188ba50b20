#pragma once
// One entry of a shelf: its category, title, description, script and icon
// files, preset icon, working folder, whether it is a separator, its slot,
// its index in the shelf (AppShelf gives it; 0 before) and its kind (1: a
// script item, which the user may edit, move and remove; the access value
// is the same number). The files resolve through the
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
    const CoreString& get_working_directory() const { return m_working_directory; }
    bool is_separator() const { return m_separator; }
    const int& get_access() const { return m_access; }
    const int& get_kind() const { return m_access; }
    const int& get_slot() const { return m_slot; }
    const int& get_index() const { return m_index; }

    void set_category(const CoreString& category) { m_category = category; }
    void set_title(const CoreString& title) { m_title = title; }
    void set_description(const CoreString& description) { m_description = description; }
    void set_script_filename(const CoreString& filename) { m_script_filename = filename; }
    void set_icon_filename(const CoreString& filename) { m_icon_filename = filename; }
    void set_preset_icon(const CoreString& icon) { m_preset_icon = icon; }
    void set_separator(const bool& separator) { m_separator = separator; }
    void set_access(const int& access) { m_access = access; }
    void set_kind(const int& kind) { m_access = kind; }
    void set_working_directory(const CoreString& folder) { m_working_directory = folder; }
    void set_slot(const int& slot) { m_slot = slot; }
    void set_index(const int& index) { m_index = index; }
    bool operator==(const AppShelfItem& other) const = default;

    CoreString get_icon_fullpath(const AppBase& app) const;
    CoreString get_script_fullpath(const AppBase& app) const;

private:
    CoreString m_category;
    CoreString m_title;
    CoreString m_description;
    CoreString m_script_filename;
    CoreString m_icon_filename;
    CoreString m_preset_icon;
    CoreString m_working_directory;
    bool m_separator = false;
    int m_access = 0;
    int m_slot = 0;
    int m_index = 0;
};
