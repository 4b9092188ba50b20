/*
 * Forwards to app_set_value, which registers the value command and holds the last refusal's text.
 */
#include "qd_host/host_commands.h"

#include "qd_application/app_set_value.h"

namespace host_commands {

const char* const s_set_value = "SetValue";

void register_commands(OfApp& app) { app_set_value::register_command(app); }

const CoreString& get_last_refusal() { return app_set_value::get_last_refusal(); }

} // namespace host_commands
