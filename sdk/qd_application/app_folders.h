#pragma once
// Folders the host's application objects hand out, shared by the host
// program and the application object.

#include "qd_base/core_string.h"

class AppBase;

// The sub-folder name of the private temporary folder private_folder, with a
// trailing "/", created when missing. The private folder is made on the first
// request (private_folder empty): a fresh folder of a random name under the
// application's temporary folder (TMPDIR or /tmp) that the user alone may
// enter, so no other local user can have made it or put a link in its place.
// It goes with app_release_private_temp_folder, or at exit. An empty name, "."
// or "..", a name with a "/" or no folder made: false. The caller serialises
// the calls for one private folder.
bool app_request_temp_sub_folder(const AppBase& app, CoreString& private_folder, const CoreString& name,
                                 CoreString& folder);

// Removes the private folder and everything in it, and empties the text.
void app_release_private_temp_folder(CoreString& private_folder);
