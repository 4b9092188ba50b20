#pragma once
// The application's configuration: where its preference files live,
// $XDG_CONFIG_HOME/<name> or, without it, ~/.config/<name>, the name being
// the application's ("qd" when it has none). Nothing is applied here.

#include "qd_base/core_string.h"
#include "qd_of/of_app.h"

class AppConfig : public OfConfig {
public:
    explicit AppConfig(const AppBase& app) : m_app(app) {}
    void apply() override {}
    // The folder, with a trailing "/"; not created here.
    CoreString get_app_prefs_path() const;

private:
    const AppBase& m_app;
};
