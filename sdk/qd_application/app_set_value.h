#pragma once
// The application's value command, shared by the host program and the
// application object:
//
//     SetValue(paths, value): writes the text value into each attribute,
//     named by its full path with an optional "[index]". A value that the
//     attribute cannot hold as it is given (not a number, outside the
//     attribute's range, no such object, a read-only attribute) refuses the
//     whole command, which then changes nothing and is not recorded. Undo
//     finds the attributes again by their paths and skips those gone.
//
//     SetValue(paths, values): the array form. Path k takes text k of the
//     list when it has an index, or when its attribute holds one value and
//     the list holds one text per path; any other path takes the whole list,
//     text i into value i, and the list must hold exactly as many texts as
//     the attribute has values, except that an array of references takes
//     the list whatever its count, which its count then follows. Any other
//     count (the list against the paths, or against the values) refuses the
//     whole command.
//
//     The values are written with the command's requester, so that the
//     attribute events carry the issuer.

#include "qd_base/core_string.h"

class OfApp;

namespace app_set_value {

// The name under which the command is registered.
extern const char* const s_set_value;

// Registers the command unless a command of that name exists.
void register_command(OfApp& app);

// Why the last command of this process was refused; empty when it was not.
const CoreString& get_last_refusal();
// How many commands this process refused: a change tells a new refusal,
// even one of the same words.
unsigned int get_refusal_count();

} // namespace app_set_value
