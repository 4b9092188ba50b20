#pragma once
// The application's configuration: where its preference files live,
// $XDG_CONFIG_HOME/<name> or, without it, ~/.config/<name>, the name being
// the application's ("qd" when it has none), and its named texts. Nothing
// is applied here.
//
// Texts: "bin_dir" is the running program's folder unless set; others are
// empty until set. The texts and the shelf are kept in one file,
// get_config_file_path() (AppObject::save_config and load_config).

#include <map>
#include <string>

#include "qd_base/core_string.h"
#include "qd_of/of_app.h"

class ParserGroup;

class AppConfig : public OfConfig {
public:
    explicit AppConfig(const AppBase& app) : m_app(app) {}
    void apply() override {}
    // The folder, with a trailing "/"; not created here.
    CoreString get_app_prefs_path() const;
    // The configuration file: "config.cfg" in that folder unless set.
    CoreString get_config_file_path() const;
    void set_config_file_path(const CoreString& path) { m_file_path = path; }

    // The value index is for lists of texts; only 0 is kept here.
    CoreString get_string(const CoreString& name, const unsigned int& index = 0) const;
    void set_string(const CoreString& name, const CoreString& value);

    // Serial text entries ("config" name value), appended to group.
    void write(ParserGroup& group) const;
    // Reads the entries write made, checked whole first; false and nothing
    // changed when one is malformed.
    bool read(const ParserGroup& group);

private:
    const AppBase& m_app;
    CoreString m_file_path;
    std::map<std::string, CoreString> m_strings;
};
