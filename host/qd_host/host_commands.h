#pragma once
// The host's own commands, registered through CommandRegistrar so that they
// run through the command manager: undoable and echoed.
//
//     SetValue(paths, value): writes the text value into each attribute,
//     named by its full path with an optional "[index]". A value that the
//     attribute cannot hold as it is given (not a number, outside the
//     attribute's range, no such object, a read-only attribute) refuses the
//     whole command, which then changes nothing and is not recorded.

#include "qd_base/core_string.h"

class OfApp;

namespace host_commands {

// The name under which the value command is registered.
extern const char* const s_set_value;

// Registers the host's commands that no library has registered yet.
void register_commands(OfApp& app);

// Why the last command of this process was refused; empty when it was not.
const CoreString& get_last_refusal();

} // namespace host_commands
